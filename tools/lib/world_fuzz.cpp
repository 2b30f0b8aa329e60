/*
 * Each parser here has a pair of functions: one feeds it arbitrary bytes and then calls the
 * lookups and playback that use the parsed result, the other builds valid inputs to start mutating
 * from. The scene and the camera track manager are reached through global functions, so their
 * entries clear that state before loading and again at the end, which keeps one input from
 * affecting the next. The return value only tells whether the input gave something usable.
 */
#include "tools/lib/world_fuzz.h"

#include <memory>
#include <string>

#include "game/common/audio/audio_elem.h"
#include "game/common/world/anim.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/track_spec.h"
#include "support/utility/udata_file.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/trackgen.h"

namespace {
using Bytes = std::vector<uint8_t>;
Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }
}  // namespace

// Reads the text as a scene, uses every list and action, then writes the
// elements and reads them back.
int WORLD_fuzzscene(const uint8_t* data, size_t size) {
  Scene_Unload();
  const bool ok = Scene_LoadText(std::string(reinterpret_cast<const char*>(data), size), 3, "fuzz");
  // These run even when the load failed, so they also meet whatever a rejected text left behind.
  Scene_BuildCameraLists();
  Scene_BuildTickTriggers();
  Scene_BuildPlacementTriggers();
  Scene_FirstReplayCamera();
  Scene_FindTriggerByKind(2);
  Scene_FindTriggerBySequence(0);
  SceneText out;
  for (CSceneElem* e : Scene_GetElements()) {
    if (auto* t = dynamic_cast<CTriggerElem*>(e)) {
      t->ActivateAudio();
      t->UpdateTargetObject();
      Scene_GetCamera(t->GetCameraIndex());
    }
    // Writing the clone rather than the element puts Clone under test as well; the clone is owned
    // here and freed on each turn.
    std::unique_ptr<CSceneElem> copy(e->Clone());
    copy->Serialize(out, true);
  }
  Scene_Unload();
  Scene_LoadText(out.Text(), 0, "fuzz copy");
  Scene_Unload();
  return ok ? 1 : 0;
}

namespace {
// Every element kind at every version it is read in.
Bytes AllVersionsSeed() {
  tools::SceneWriter w;
  CCameraElem cam;
  cam.direction = 1;
  CGeomElem geom;
  geom.active = 1;
  CTriggerElem trig;
  trig.kind = kTriggerSceneObject;
  trig.geomIndex = 1;
  trig.audioIndex = 3;
  CAudioElem audio;
  audio.params.playMode = 1;
  CParticleElem part;
  // The version ranges differ by kind, which makes 4 + 5 + 5 + 4 elements plus one particle
  // element, 19 in all.
  for (int v = 1; v <= 4; ++v) w.Add(cam, v);
  for (int v = 1; v <= 5; ++v) w.Add(geom, v);
  for (int v = 1; v <= 5; ++v) w.Add(trig, v);
  for (int v = 1; v <= 4; ++v) w.Add(audio, v);
  w.Add(part);
  return FromText(w.Text());
}
}  // namespace

std::vector<Bytes> WORLD_sceneseeds() {
  std::vector<Bytes> seeds = {AllVersionsSeed()};
  TrackGenModel m;
  // If the generator fails, the seed above is still returned.
  if (TrackGen_Make("stadium", &m))
    for (const auto& f : TrackGen_SceneFiles(m)) seeds.push_back(FromText(f.second));
  return seeds;
}

int WORLD_fuzzanimdefs(const uint8_t* data, size_t size) {
  AnimDefs d;
  d.Parse(std::string(reinterpret_cast<const char*>(data), size));
  // The tags match those in the first seed below, so inputs mutated from it can reach the found
  // case as well as the missing one.
  d.FindObject(AnimDefs_TagWord("SIGN"));
  d.FindAudio(AnimDefs_TagWord("BELL"));
  return d.Objects().empty() && d.Audios().empty() ? 0 : 1;
}

std::vector<Bytes> WORLD_animdefsseeds() {
  ObjectDef o;
  o.tag = AnimDefs_TagWord("SIGN");
  o.collideType = 2;
  o.speedCount = 1;
  o.speeds[0] = 4;
  // Each count agrees with the slots filled: one speed, and one piece belonging to it.
  o.pieceCount = 1;
  o.piecesPerSpeed[0] = 1;
  o.pieces[0] = std::make_unique<PieceDef>();
  o.pieces[0]->properties = 9;
  AudioDef a;
  a.tag = AnimDefs_TagWord("BELL");
  a.soundCount = 1;
  a.sounds[0] = std::make_unique<SoundDef>();
  return {FromText(tools::AnimDefsText({&o}, {&a})),
          FromText("section:other{ {x=1;} }\nsection:anim{tag=cone;radius=2.5;}// c\n")};
}

// Reads the pack, its visibility walls and camera tracks, and plays each
// track a few ticks.
int WORLD_fuzzpackitems(const uint8_t* data, size_t size) {
  // LoadFromMemory is given a writable copy; declared before the pack, it is destroyed after it.
  Bytes copy(data, data + size);
  UDataFile pack;
  if (!pack.LoadFromMemory(copy.data(), copy.size(), true)) return 0;
  VisSegments vis;
  vis.Load(pack.Root());
  vis.UpdateFlags(0, 0, 1e6f);
  vis.IsHidden(Vec3{10, 0, 10}, Vec3{-10, 0, -10}, true);
  int32_t tick = 0;
  CamAnimManager_Destroy();
  // The manager gets the address of tick, so the loop below moves its time by changing the
  // variable, which must outlive the manager.
  CamAnimManager_Create(&tick, 1.0f / 64.0f);
  CamAnimManager* m = CamAnimManager_Get();
  m->Load(pack.Root());
  for (size_t i = 0; i < m->TrackCount() && i < 8; ++i) {
    std::unique_ptr<CamAnim> c(m->CreateCamAnim(static_cast<int32_t>(i)));
    AnimMatrix out;
    // Evaluates at ticks 0, 37, 74, 111, 148 and 185; a track that could not be created is
    // skipped.
    for (tick = 0; c && tick < 200; tick += 37) c->Evaluate(&out, nullptr);
  }
  CamAnimManager_Destroy();
  return 1;
}

std::vector<Bytes> WORLD_packitemsseeds() {
  TrackGenModel m;
  Bytes pack;
  if (!TrackGen_Make("stadium", &m) || !TrackGen_BuildPack(m, &pack)) return {};
  return {pack};
}
