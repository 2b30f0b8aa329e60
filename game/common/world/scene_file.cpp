/*
 * Reads a track's scene files into one owning element list and answers lookups on it. A load runs
 * from a file name through the size checks in Scene_LoadFile to Scene_LoadText, which builds the
 * elements block by block and adds them to the shared gScene when the whole text has been read.
 * The derived camera, tick and placement lists hold plain pointers into that list and do not
 * follow it by themselves, so a Build call has to come after loading and before the derived lists
 * are read. Scene_LoadForRace shows the full order: unload, track files, then the skill test or
 * start file.
 */
#include "game/common/world/scene_file.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_objects.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/scene_trigger.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/ufilefind.h"

namespace {

// Owns the objects in elements through raw pointers; the other four lists borrow them. An
// element's place in elements is its scene index, so inserting or removing in the middle would
// break the indices stored in triggers.
struct SceneState {
  std::vector<CSceneElem*> elements;
  std::vector<CCameraElem*> cameras;
  std::vector<CTriggerElem*> cameraTriggers;
  std::vector<CTriggerElem*> tickTriggers;
  std::vector<CTriggerElem*> placementTriggers;
};
SceneState gScene;

// Scene files larger than this are refused (a scene holds at most
// kSceneMaxElements blocks of a few hundred bytes).
constexpr size_t kMaxSceneBytes = 16u << 20;

// A null path becomes an empty string, because constructing a std::string from null is undefined.
std::string TrackFolder() {
  const char* f = InstallPaths_Get(6);
  return f ? f : "";
}

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Callers check the name here before joining it to the track folder. A null name fails before
// DataPath_PlainName sees it and is printed as an empty string.
bool PlainTrackName(const char* name, const char* who) {
  if (name && DataPath_PlainName(name)) return true;
  KILN_ERROR("%s - track name \"%s\" is not a plain file name\n", who, name ? name : "");
  return false;
}

// Keywords match exactly, case included. Null tells Scene_LoadText to skip the word and try the
// next one.
std::unique_ptr<CSceneElem> MakeElement(const std::string& word) {
  if (word == "AUDIO_ELEMENT") return std::make_unique<CAudioElem>();
  if (word == "GEOM_ELEMENT") return std::make_unique<CGeomElem>();
  if (word == "CAMERA_ELEMENT") return std::make_unique<CCameraElem>();
  if (word == "PARTICLE_ELEMENT") return std::make_unique<CParticleElem>();
  if (word == "TRIGGER_ELEMENT") return std::make_unique<CTriggerElem>();
  return nullptr;
}

// A rebased scene index: negative indices mean none (-1); others get base
// added, and one that no 16-bit field can hold becomes none.  Indices past
// the end of the list are refused where they are used (Scene_ElementAt).
int32_t Rebase(int32_t index, int32_t base) {
  // With 40 elements already loaded, index 3 of a file becomes 43. The sum is taken in 64 bits so
  // that a large index cannot overflow before it is compared with the limit.
  if (index < 0) return -1;
  const int64_t i = int64_t{index} + base;
  return i > kSceneMaxElements ? -1 : static_cast<int32_t>(i);
}

}  // namespace

// Works all or nothing: new elements stay in a local list of unique_ptr, so an early return frees
// them and leaves gScene as it was. The derived lists are not rebuilt here.
bool Scene_LoadText(const std::string& bytes, int32_t base, const char* what) {
  SceneText text(bytes.data(), bytes.size());
  std::vector<std::unique_ptr<CSceneElem>> read;
  const size_t before = gScene.elements.size();
  std::string word;
  while (text.ReadWord(&word)) {
    std::unique_ptr<CSceneElem> e = MakeElement(word);
    if (!e) continue;
    e->Serialize(text, false);
    // The failing element is not in read yet, hence the + 1 that makes the block number count from
    // one.
    if (text.Failed()) {
      KILN_ERROR("Scene_LoadFile - %s: %s in %s block %zu (byte %zu); the file is refused\n",
                 what, text.Reason().c_str(), word.c_str(), read.size() + 1, text.Position());
      return false;
    }
    // The elements of earlier files count too: with 32760 already in the scene, the eighth block
    // of this file is refused.
    if (before + read.size() >= static_cast<size_t>(kSceneMaxElements)) {
      KILN_ERROR("Scene_LoadFile - %s: the scene would hold more than %d elements; the file is "
                 "refused\n", what, kSceneMaxElements);
      return false;
    }
    // Triggers refer to other elements by index, and those indices count from the start of their
    // own file. They are shifted before the element joins the list.
    if (auto* t = dynamic_cast<CTriggerElem*>(e.get())) {
      t->SetAudioIndex(Rebase(t->GetAudioIndex(), base));
      t->SetCameraIndex(Rebase(t->GetCameraIndex(), base));
      t->SetGeomIndex(Rebase(t->GetGeomIndex(), base));
    }
    read.push_back(std::move(e));
  }
  // Ownership passes to gScene here; Scene_Unload deletes the elements.
  for (auto& e : read) gScene.elements.push_back(e.release());
  return true;
}

bool Scene_LoadFile(const char* path, int32_t base) {
  if (!path || !path[0]) return false;
  // The size is asked first so that an oversized file is not read into memory. A negative size
  // passes this test and leaves the verdict to the load.
  const int64_t size = DataPath_FileSizeQuiet(path);
  if (size > static_cast<int64_t>(kMaxSceneBytes)) {
    KILN_ERROR("Scene_LoadFile - %s has %lld bytes, more than %zu; the file is refused\n", path,
               static_cast<long long>(size), kMaxSceneBytes);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!DataPath_LoadBytes(path, &bytes)) return false;
  // Checked again on the bytes really loaded, since the size asked for beforehand need not match
  // them.
  if (bytes.size() > kMaxSceneBytes) {
    KILN_ERROR("Scene_LoadFile - %s is larger than %zu bytes; the file is refused\n", path,
               kMaxSceneBytes);
    return false;
  }
  return Scene_LoadText(std::string(bytes.begin(), bytes.end()), base, path);
}

// Unloading comes before the name check, so a refused name leaves an empty scene and not the
// previous track's.
void Scene_LoadTrack(const char* trackName) {
  Scene_Unload();
  if (!PlainTrackName(trackName, "Scene_LoadTrack")) return;
  const std::string folder = TrackFolder();
  const std::string track = Upper(trackName);
  // The folder's other tracks whose names go on from this one's (a
  // "stadium_night" beside a "stadium"): their scene files begin with this
  // track's name too, but are theirs (their start gates and skill tests
  // would place this track's cars).
  std::vector<std::string> longer;
  {
    UFileFind packs((folder + "*.crp").c_str());
    std::string pack;
    while (packs.GetNext(&pack)) {
      const std::string upper = Upper(pack.substr(0, pack.size() - 4));
      // The length test keeps the track's own pack out of the list; otherwise all its scene files
      // would be skipped below.
      if (upper.size() > track.size() && upper.compare(0, track.size(), track) == 0) longer.push_back(upper);
    }
  }
  UFileFind find((folder + "*.scn").c_str());
  std::string name;
  while (find.GetNext(&name)) {
    const std::string upper = Upper(name);
    if (upper.compare(0, track.size(), track) != 0) continue;
    const std::string rest = upper.substr(track.size());
    // Start and skill test files are left to their own loaders, which pick one by direction or
    // number. Calling rfind with position 0 tests for a prefix only.
    if (rest.rfind("_FSTART", 0) == 0 || rest.rfind("_BSTART", 0) == 0 ||
        rest.rfind("_ST", 0) == 0)
      continue;
    bool other = false;
    for (const std::string& t : longer) other = other || upper.compare(0, t.size(), t) == 0;
    if (other) continue;
    // The base is taken afresh for each file: if the first gave 12 elements, the second starts at
    // 12. A refused file adds nothing, so the next one gets the same base. The name is opened in
    // its original case.
    Scene_LoadFile((folder + name).c_str(), static_cast<int32_t>(gScene.elements.size()));
  }
  Scene_BuildCameraLists();
  Scene_BuildTickTriggers();
  Scene_BuildPlacementTriggers();
}

// Adds to the scene already loaded, so Scene_LoadTrack has to run first. Number 0 on a track that
// is not linear loads nothing and sets the race type to 0.
void Scene_LoadSkillTest(const char* trackName, int32_t number) {
  if (!PlainTrackName(trackName, "Scene_LoadSkillTest")) return;
  if (number > 0) {
    char file[64];
    std::snprintf(file, sizeof file, "_ST%d.scn", number);
    const std::string path = TrackFolder() + trackName + file;
    if (DataPath_FileExists(path.c_str())) {
      Scene_LoadFile(path.c_str(), static_cast<int32_t>(gScene.elements.size()));
    } else {
      // A missing file is reported, yet the lists are still rebuilt from the elements the track
      // files gave.
      App_MessageBox("ERROR", ("Failed to load Skill Test:\n " + path).c_str());
    }
    Scene_BuildCameraLists();
    Scene_BuildTickTriggers();
    Scene_BuildPlacementTriggers();
  } else if (number == 0 && gGameSetup.linearTrack == 0) {
    gGameSetup.raceType = 0;
  } else {
    App_MessageBox("ERROR",
                   "Failed to load the Skill Test because it is linear and it's scene index is 0!!");
  }
}

// A missing start file is passed over without a message. Just the placement list is rebuilt; the
// camera and tick lists stay as Scene_LoadTrack left them.
void Scene_LoadStartFile(const char* trackName, int32_t reverse) {
  if (!PlainTrackName(trackName, "Scene_LoadStartFile")) return;
  const std::string path =
      TrackFolder() + trackName + (reverse == 1 ? "_BStart.scn" : "_FStart.scn");
  if (DataPath_FileExists(path.c_str()))
    Scene_LoadFile(path.c_str(), static_cast<int32_t>(gScene.elements.size()));
  Scene_BuildPlacementTriggers();
}

void Scene_LoadForRace(const char* trackName) {
  Scene_LoadTrack(trackName);
  if (gGameSetup.raceType == 4) {
    Scene_LoadSkillTest(trackName, gGameSetup.sceneNumber);
  } else {
    Scene_LoadStartFile(trackName, gGameSetup.reverse);
  }
}

// Assigning a fresh SceneState empties the derived lists together with the owner, so none keeps
// pointers to deleted elements. Pointers that callers obtained earlier become invalid.
void Scene_Unload() {
  for (CSceneElem* e : gScene.elements) delete e;
  gScene = SceneState();
}

void Scene_BuildCameraLists() {
  gScene.cameras.clear();
  gScene.cameraTriggers.clear();
  for (CSceneElem* e : gScene.elements) {
    if (auto* c = dynamic_cast<CCameraElem*>(e)) gScene.cameras.push_back(c);
    if (auto* t = dynamic_cast<CTriggerElem*>(e); t && t->GetKind() == kTriggerCamera)
      gScene.cameraTriggers.push_back(t);
  }
}

// Chosen by exclusion, so an unknown kind lands here and users of the list must test the kind
// themselves. Each trigger thus belongs to exactly one of the camera, tick and placement lists.
void Scene_BuildTickTriggers() {
  gScene.tickTriggers.clear();
  for (CSceneElem* e : gScene.elements) {
    auto* t = dynamic_cast<CTriggerElem*>(e);
    if (!t) continue;
    const int32_t k = t->GetKind();
    if (k != kTriggerCheckpoint && k != kTriggerFinish && k != kTriggerStart && k != kTriggerCamera)
      gScene.tickTriggers.push_back(t);
  }
}

void Scene_BuildPlacementTriggers() {
  gScene.placementTriggers.clear();
  for (CSceneElem* e : gScene.elements) {
    auto* t = dynamic_cast<CTriggerElem*>(e);
    if (!t) continue;
    const int32_t k = t->GetKind();
    if (k == kTriggerCheckpoint || k == kTriggerFinish || k == kTriggerStart)
      gScene.placementTriggers.push_back(t);
  }
}

// Old objects are cleared even when the scene has no geometry elements. Finish comes last, once
// all objects are in, and is left out when nothing was placed.
void Scene_PlaceObjects() {
  SceneObjects* objects = SceneObjects_Get();
  if (!objects) return;
  objects->ClearObjects();
  int32_t placed = 0;
  for (CSceneElem* e : gScene.elements) {
    auto* g = dynamic_cast<CGeomElem*>(e);
    if (!g) continue;
    float rotation[9];
    objects->Place(g->GetObjectId(), g->Position(), g->GetScaledRotation(rotation));
    ++placed;
  }
  if (placed) objects->Finish(0);
}

const std::vector<CSceneElem*>& Scene_GetElements() { return gScene.elements; }

CSceneElem* Scene_ElementAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gScene.elements.size()) return nullptr;
  return gScene.elements[static_cast<size_t>(index)];
}

int32_t Scene_CameraCount() { return static_cast<int32_t>(gScene.cameras.size()); }
const std::vector<CCameraElem*>& Scene_GetCameras() { return gScene.cameras; }
// Takes a scene index, not a position in Scene_GetCameras: a first camera at scene index 5 is
// entry 0 there but is fetched here with 5.
CCameraElem* Scene_GetCamera(int32_t index) {
  return dynamic_cast<CCameraElem*>(Scene_ElementAt(index));
}
const std::vector<CTriggerElem*>& Scene_GetCameraTriggers() { return gScene.cameraTriggers; }
const std::vector<CTriggerElem*>& Scene_GetTickTriggers() { return gScene.tickTriggers; }
const std::vector<CTriggerElem*>& Scene_GetPlacementTriggers() {
  return gScene.placementTriggers;
}

// With a direction 1 camera at index 3 and a direction 2 camera at 7, a reverse race gets 7;
// without the second it gets 3. The 0 returned for a scene without cameras need not name a camera,
// so Scene_GetCamera may still give null.
int32_t Scene_FirstReplayCamera() {
  const int32_t direction = gGameSetup.reverse == 0 ? 1 : 2;
  int32_t first = -1;
  for (size_t i = 0; i < gScene.elements.size(); ++i) {
    auto* c = dynamic_cast<CCameraElem*>(gScene.elements[i]);
    if (!c) continue;
    if (c->GetDirection() == direction) return static_cast<int32_t>(i);
    if (first < 0) first = static_cast<int32_t>(i);
  }
  return first < 0 ? 0 : first;
}

// Searches the placement list alone, so other kinds give null, as does a list not yet built. Among
// duplicates the first one loaded wins.
CTriggerElem* Scene_FindTriggerByKind(int32_t kind) {
  for (CTriggerElem* t : gScene.placementTriggers)
    if (t->GetKind() == kind) return t;
  return nullptr;
}

// Sequence numbers of camera and tick triggers are not considered; duplicates resolve as in
// Scene_FindTriggerByKind.
CTriggerElem* Scene_FindTriggerBySequence(int32_t sequence) {
  for (CTriggerElem* t : gScene.placementTriggers)
    if (t->GetSequence() == sequence) return t;
  return nullptr;
}

int32_t Scene_GeomElementCount() {
  int32_t n = 0;
  for (CSceneElem* e : gScene.elements)
    if (dynamic_cast<CGeomElem*>(e)) ++n;
  return n;
}
