// Synthetic tracks written as real track packs.
//
// A model is made in memory (TrackGen_Make), then written as
// "<name>.crp" with its side files "<name>.edg" and "<name>.jnc" into a
// folder (TrackGen_WriteFiles).  Shapes:
//   "stadium"  flat loop: two 600 m straights joined by two half circles of
//              radius 100 m; one section.
//   "branch"   the stadium loop plus an infield loop of radius 60 m that
//              leaves and rejoins at the start line: two sections meeting at
//              one junction of four branches.
//   "bridge"   a figure of eight whose second crossing runs 8 m above the
//              first, so two ground faces lie above each other there.
//   "quarry"   the stadium's loop and its surroundings with a bypass beside
//              the far straight: it leaves the loop at z = 222, runs 24 m
//              outside it and rejoins it at z = -222 (the walls between the
//              roads left out where they part and meet).  The path cuts the
//              loop at both places: four sections, a fork and a rejoin of
//              three branches each; the junction file favours the loop at
//              the fork (0.75 against the bypass's 0.25).
//   "autobahn" the stadium's loop by day with its surroundings and a roof
//              over part of the start straight (TrackGen_AddRoof): a
//              collidable slab kRoofHeight above the road between the
//              nodes kRoofFirstNode and kRoofEndNode, on pillars beyond
//              the walls.  Its material's surface word is kCoverSurface
//              (no surface type: no car stands on it; the locator's roof
//              search finds it above the road).
// Every road has two 4 m lanes (one each side of the centre line), a 2 m
// verge each side and 1 m walls at the verge's outer edge.  The road's
// texture has white edge lines and a dashed centre line (a 6 m dash every
// 12 m).  The stadium also has its surroundings (TrackGen_AddScenery).
// "stadium_night" is the stadium at night (TrackGen_MakeNight).
// "Skidpad" (the file name the track list and the derby race name) is a
// ring of radius kSkidpadRadius on open ground: one section, no scenery
// but the ground.
//
// Pack contents: root items "SimD" (80-byte nodes about 6 m apart), "SimT"
// (node count per section) and "mt" + material index (a material record
// whose first 32-bit word is the surface word); "Arti" children of up to
// kSegmentsPerArticle road segments each, holding "Base" (one level of
// detail to kFarDistance), "vt" 0, "df" 0 and quad lists "pr" 0 (road,
// sorted bucket, priority 1), 1 (verges, sorted, priority 2), 2 (walls,
// cut-out bucket), each with the centre of its vertices.  The stadium's
// lamp articles (TrackGen_PlaceObjects: one every kLampSpacing path nodes
// round the loop, 3 m beyond the outer wall) each have a transparent glass piece
// ("pr" 0, material kMaterialCount, method "glass"), an indexed housing
// ("pr" 1, the next material, method "lamp") and three effects: a 'lamp'
// light flare, a particle emitter of the sample world's steam ("STEM") and
// a light source projecting the glass's "lamp" glow from above.  The stadium also has a
// "Vis " item (one wall along the infield's middle), two "CmAn" camera
// tracks and placed objects near the start line, inside the outer wall
// (TrackGen_PlaceObjects: the cones on the road, the rest on the verge): templates "CONE" (a cone's shape) and "BARQ" (a
// barrier's swing: "Anim" and three "Anqt" keys), then three cones, a
// "SIGN" board and a "BARR" barrier, each an article with its placement
// "tr" 0, its hull's vertices and drawn faces of the scenery material (an
// orange cone, a white board on a post, a red-and-white bar on two legs;
// the cones' faces drawn only, not solid).  The object definitions that make them
// smackable, a box and a swinging cylinder are the sample data's
// "animdefs.txt" (TrackGen_ObjectDefsText).
//
// Scene files (TrackGen_SceneFiles), for every shape, on its first section:
//   "<name>.scn"         checkpoint gates (kind 0, sequence 0, 1, 2) at a
//                        quarter, a half and three quarters of the section,
//                        the finish gate (kind 1, sequence 3) at node 0
//                        (each playing the fixed trigger sound when a skill
//                        test passes it), a
//                        replay camera for each direction and a camera-switch
//                        gate (kind 6) at the half-way node naming the first;
//                        on the shapes with placed objects, the chevron
//                        boards' geometry elements and their scene-object
//                        gates (kind 7), and a particle element; on the
//                        shapes with a grandstand, its crowd and cheer
//                        emitters and the cheer's sound cue (kind 4);
//   "<name>_FStart.scn"  the start gate (kind 2) at node 0, facing forward;
//   "<name>_BStart.scn"  the start gate at node 0 facing backward.
// Gates span the road between the walls and require the car to face the
// race direction (facing mode 1: the gate's local +x).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/world/anim.h"
#include "game/common/world/sim_path.h"
#include "tools/lib/world_writer.h"

struct TrackGenFace {
  Vec4 v[4]{};
  float uv[4][2]{};  // texture coordinates per corner (0..1: textures are not repeated)
  uint16_t material = 0;
  uint32_t colour = 0;  // 0xRRGGBB, same at every corner
};

struct TrackGenEdge {
  Vec3 a{}, b{};
  uint8_t value = 0;
};

struct TrackGenModel {
  static constexpr int kSegmentsPerArticle = 16;
  // Materials and their surface words.
  // Ground and scenery faces sit in articles of their own, which have no
  // collision geometry (TrackGen_AddScenery).
  enum Material : uint16_t { kRoad = 0, kVerge = 1, kWall = 2, kGround = 3, kScenery = 4, kRoof = 5 };
  static constexpr uint16_t kMaterialCount = 6;
  static constexpr uint32_t kRoadSurface = 1;
  static constexpr uint32_t kVergeSurface = 2;
  static constexpr uint32_t kWallSurface = 0x10;
  static constexpr uint32_t kCoverSurface = 0x8000;  // a roof or cover: no surface type
  static constexpr float kRoofHeight = 6.0f;
  static constexpr int32_t kRoofFirstNode = 15, kRoofEndNode = 35;  // autobahn: the roofed nodes [first, end)
  static constexpr float kLaneWidth = 4.0f;
  static constexpr float kWallOffset = 6.0f;  // walls 2 m beyond the road
  static constexpr float kWallHeight = 1.0f;
  // The stadium shapes' placed objects (TrackGen_PlaceObjects): the cones
  // stand on the road a metre in from its outer edge, the sign and the
  // barrier on the verge between the road and the wall.
  static constexpr float kConeOffset = 3.0f;
  static constexpr float kVergeOffset = 5.0f;

  std::string name;
  std::vector<SimPathNode> nodes;
  std::vector<int32_t> sectionCounts;
  std::vector<uint32_t> materials;                  // surface word per material
  std::vector<std::vector<TrackGenFace>> articles;  // faces per article
  std::vector<TrackGenEdge> edges;
  // Junction weights for the ".jnc" file, per junction in path order; empty
  // when none is written.
  std::vector<std::vector<float>> junctionWeights;
  double centreLength = 0;  // metres of centre line over all sections
  // Visibility walls (start, end) and camera tracks of the pack.
  std::vector<std::pair<Vec3, Vec3>> visSegments;
  std::vector<std::vector<AnimKey>> cameraTracks;
  std::vector<WorldArticleDesc> placedObjects;  // written after the road articles
  // Distant scenery (TrackGen_AddScenery), articles of scenery faces after
  // the road's and the scenery's: a knoll beyond the start straight ("Base"
  // flag 0x2000: drawn while the camera is within 600 m of it) and a barn
  // beyond the far straight (0x4000: within 700 m).
  struct MidGround {
    uint32_t flags = 0;
    std::vector<TrackGenFace> faces;
  };
  std::vector<MidGround> midGround;
  static constexpr uint32_t kNearMidGround = 0x2000, kFarMidGround = 0x4000;
  // Lamps (at ground level; the glass hangs kLampHeight above), written after
  // the road articles.
  std::vector<Vec3> lamps;
  // Sound emitters of the scene ("AUDIO_ELEMENT" blocks after the others):
  // the grandstand's crowd (TrackGen_AddScenery), an ordinary emitter that
  // plays the track bank kCrowdBank again and again while the listener is
  // within kCrowdRadius of it.
  std::vector<Vec3> crowds;
  static constexpr int16_t kCrowdBank = 1;
  static constexpr float kCrowdRadius = 250.0f, kCrowdInner = 40.0f;
  // The creak of the weather vane on the grandstand's roof (an animated
  // "VANE" object, TrackGen_AddScenery): its sound in "animdefs.txt",
  // track bank kCreakBank, heard within kCreakRange.
  static constexpr int16_t kCreakBank = 2;
  static constexpr float kCreakRange = 60.0f;
  // The crowd's cheer: a sphere trigger on the road in front of the
  // grandstand's middle (a sound cue, once a race, for a car faster than
  // kCheerMinSpeed) rings a second emitter of the stand, one played when
  // triggered: track bank kCheerBank, heard within kCheerRadius.
  std::vector<Vec3> cheers;  // the emitter, above the stand's middle
  std::vector<Vec3> cheerCues;  // the trigger's centre, on the road
  static constexpr int16_t kCheerBank = 3;
  static constexpr float kCheerRadius = 200.0f, kCheerCueRadius = 7.0f, kCheerMinSpeed = 12.0f;
  // Chevron boards switched by the scene's triggers (TrackGen_PlaceObjects):
  // one on the outer verge where each bend begins, placed by a geometry
  // element of the scene; the "ARRW" template (the board's faces, drawn
  // only) is triggerable in "animdefs.txt", so the boards stand hidden
  // until a scene-object gate kBoardLead nodes before one shows it (and
  // hides the other).
  std::vector<int32_t> boardNodes;
  static constexpr int32_t kBoardLead = 12;
  // The steam over the lamp beside the placed objects: a particle element
  // of the scene naming system kSteamSystem (kept in the scene list; the
  // race reads nothing more of it).
  static constexpr int32_t kSteamSystem = 0;
  static constexpr float kLampHeight = 5.0f;
  static constexpr float kSkidpadRadius = 60.0f;
  static constexpr size_t kLampSpacing = 50;  // path nodes between two lamp posts
  static constexpr uint32_t kLampFlareKey = 0x6C616D70u;  // 'lamp', first character high
  static constexpr uint32_t kLampSteamId = 0x4D455453u;   // ParticleId("STEM"), the emitter's definition
  // Far distance of every article's one level of detail.
  static constexpr uint16_t kFarDistance = 2000;
  // Ground tiles reach this far from the origin on each axis.
  static constexpr float kGroundReach = 1800.0f;
  static constexpr float kGroundDepth = -0.3f;  // below the road, so the road always wins the depth test
  // A night track: every material lights its vertex colours with the
  // headlights and the police beacon (the headlight vertex-light layers),
  // the headlights lay their pool on it ("HEADLIGHTS" on), and the faces'
  // colours are darkened to night levels.
  bool night = false;
};

// Whether an article holds only ground and scenery faces (no collision).
bool TrackGen_IsScenery(const std::vector<TrackGenFace>& faces);
// The stadium's surroundings as articles after the road's: ground tiles to
// the horizon, a grandstand along the start straight, trees in the infield
// and beyond the outer walls, and a pole under each lamp of m->lamps.
void TrackGen_AddScenery(TrackGenModel* m);
// A roof over the nodes [first, end) of the first section: a slab
// kRoofHeight above the road from beyond one wall to beyond the other, on
// pillars, in collidable articles of material kRoof (at most 60 faces
// each).
void TrackGen_AddRoof(TrackGenModel* m, int32_t first, int32_t end);
// Turns a made model into its night version (TrackGenModel::night).
void TrackGen_MakeNight(TrackGenModel* m);

// The stadium's placed objects (see above), beside node `node`.
void TrackGen_PlaceObjects(TrackGenModel* m, int32_t node);
// "animdefs.txt" text for the placed objects: "CONE" smackable (mass 5),
// "SIGN" a box, "BARR" a cylinder whose one piece swings by "BARQ"; and the
// audio section of "VANE", the weather vane's creak (track bank
// kCreakBank).
std::string TrackGen_ObjectDefsText();

const std::vector<std::string>& TrackGen_Shapes();
// False (reported) for an unknown shape.
bool TrackGen_Make(const std::string& shape, TrackGenModel* out);
bool TrackGen_BuildPack(const TrackGenModel& model, std::vector<uint8_t>* out);
std::vector<uint8_t> TrackGen_EdgeFile(const TrackGenModel& model);
std::vector<uint8_t> TrackGen_JunctionFile(const TrackGenModel& model);
// The scene files: (file name, text) pairs.
std::vector<std::pair<std::string, std::string>> TrackGen_SceneFiles(const TrackGenModel& model);
// Writes "<dir>/<name>.crp", ".edg", with weights ".jnc", and the scene
// files.  The folder is created when missing.
bool TrackGen_WriteFiles(const TrackGenModel& model, const std::string& dir);
// Track names are plain file names: letters, digits, '_' and '-'.
bool TrackGen_ValidName(const std::string& name);
