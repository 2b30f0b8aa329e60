// Scene files: the ".scn" text files of a track, read into one scene list.
//
// A scene file is a sequence of blocks, each a keyword ("CAMERA_ELEMENT",
// "GEOM_ELEMENT", "TRIGGER_ELEMENT", "PARTICLE_ELEMENT", "AUDIO_ELEMENT"),
// its version and its body (scene_elem.h, scene_trigger.h, audio_elem.h).
// Other words are skipped (words are read up to 255 characters; a longer
// word is skipped whole).  An element's index in the scene list is its scene
// index; triggers' scene indices in a file are relative to that file and are
// rebased when it is read.
//
// The scene list owns the elements; the derived lists (cameras, camera
// triggers of kind 6, tick triggers of kinds other than 0, 1, 2, 6, and
// placement triggers of kinds 0, 1, 2) point into it.
//
// A file with a number that cannot be read, a position outside the world,
// or more elements than the scene can index (32767 in all) is refused whole
// with a message; the list keeps what earlier files gave.
//
// The world load calls Scene_LoadForRace (track files, then the skill test or
// the start file) and Scene_Unload; the race reads the lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSceneElem;
class CCameraElem;
class CTriggerElem;

constexpr int32_t kSceneMaxElements = 32767;

// Reads one scene file (a data-path name) onto the scene list; base is
// added to its triggers' scene indices.  False when the file is missing or
// refused.
bool Scene_LoadFile(const char* path, int32_t base);
// Reads scene text from memory (what Scene_LoadFile does after loading).
bool Scene_LoadText(const std::string& text, int32_t base, const char* what);
// Unloads, then reads every "<track folder>*.scn" whose name begins with the
// track name (case-blind) and does not continue with "_FSTART", "_BSTART" or
// "_ST", in byte order; then rebuilds the derived lists.
void Scene_LoadTrack(const char* trackName);
void Scene_LoadSkillTest(const char* trackName, int32_t sceneNumber);
void Scene_LoadStartFile(const char* trackName, int32_t reverse);
// The world load's scene step: the track's files, then for RACE_TYPE 4 the
// skill test SCENENUMBER, else the start file for REVERSE.
void Scene_LoadForRace(const char* trackName);
void Scene_Unload();

void Scene_BuildCameraLists();
void Scene_BuildTickTriggers();
void Scene_BuildPlacementTriggers();
// Places the objects of all geometry elements in the scene-object manager.
void Scene_PlaceObjects();

const std::vector<CSceneElem*>& Scene_GetElements();
// The element at a scene index, or null when the index is out of range.
CSceneElem* Scene_ElementAt(int32_t index);
int32_t Scene_CameraCount();
const std::vector<CCameraElem*>& Scene_GetCameras();
// The element at a scene index when it is a camera element, else null.
CCameraElem* Scene_GetCamera(int32_t index);
const std::vector<CTriggerElem*>& Scene_GetCameraTriggers();
const std::vector<CTriggerElem*>& Scene_GetTickTriggers();
const std::vector<CTriggerElem*>& Scene_GetPlacementTriggers();
// Scene index of the first camera element for the race direction (REVERSE
// 0: direction 1, else 2), else of the first camera element, else 0.
int32_t Scene_FirstReplayCamera();
CTriggerElem* Scene_FindTriggerByKind(int32_t kind);
CTriggerElem* Scene_FindTriggerBySequence(int32_t sequence);
int32_t Scene_GeomElementCount();
