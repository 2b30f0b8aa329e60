// Scene files: every element block written and read back, older versions,
// names, the track's file set, scene indices and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/render/prim_draw.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_objects.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/scene_trigger.h"
#include "tests/common/error_capture.h"
#include "tests/game/common/world/world_data_folder.h"
#include "tools/lib/scene_writer.h"

namespace {

// A quarter turn about the y axis, stored by rows. It is neither the identity nor symmetric, so a
// rotation left at its default or read back transposed shows up. Its entries are only 0, 1 and -1,
// which text holds exactly, so tests may compare it with memcmp.
const float kTurn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};

// Sets mode, fov and direction away from the values a new camera has (12, 37.5 and 0), so a field
// lost between writing and reading cannot pass for one that was kept.
CCameraElem SampleCamera() {
  CCameraElem c;
  c.SetPosition(1.5f, 2.25f, -3);
  c.SetRotation(kTurn);
  c.mode = 11;
  c.switchMode = 0;
  c.liftOn = 1;
  c.lift = 2.5f;
  c.keepOrientation = 0;
  c.usePosition = 0;
  c.useRange = 1;
  c.range = 7.25f;
  c.useFov = 1;
  c.fov = 55;
  c.param = 0.125f;
  c.target = Vec3{4, 5, 6};
  c.direction = 2;
  c.SetName("Pit Camera");
  return c;
}

// The three scale percentages differ from each other and from the default 100, which lets a test
// tell a block that stores one percentage from a block that stores three.
CGeomElem SampleGeom() {
  CGeomElem g;
  g.SetPosition(10, 0, 20);
  g.SetRotation(kTurn);
  g.active = 1;
  // This is 2^32 - 16, above the signed 32-bit range, so it checks that an id with the top bit set
  // survives being written as a signed number.
  g.objectId = 0xFFFFFFF0u;
  g.reserved1 = 3;
  g.reserved2 = -4;
  g.reserved3 = 5;
  g.snapToGround = 0;
  g.alignToGround = 0;
  g.SetScale(Vec3{50, 150, 200});
  g.SetName("Barrier");
  return g;
}

// The gate ends and the two direction vectors are not set here by hand. The round trip compares
// them as well, so length and modes go through their setters, after the position and rotation are
// in place.
CTriggerElem SampleTrigger() {
  CTriggerElem t;
  t.SetPosition(7, 1, -7);
  t.SetRotation(kTurn);
  t.kind = kTriggerSceneObject;
  t.shape = 0;
  t.radius = 4.5f;
  t.SetLength(9);
  t.width = 0.5f;
  t.minSpeed = 10;
  t.maxSpeed = 90;
  t.sequence = 3;
  t.reservedA = 11;
  t.audioIndex = 2;
  t.reservedB = 12;
  t.cameraIndex = 1;
  t.geomIndex = 0;
  t.reservedC = 13;
  t.fixedSound = 1;
  t.acrossRoad = 1;
  t.once = 1;
  t.SetMovingMode(2);
  t.SetFacingMode(4);
  t.SetName("Gate");
  return t;
}

// Leaves voiceSlot and the rotation unset. Tests rely on voiceSlot then reading back as -1.
CAudioElem SampleAudio() {
  CAudioElem a;
  a.SetPosition(-1, 2, 3);
  a.params.playMode = 1;
  a.params.bankId = 42;
  a.params.radius = 30;
  a.params.innerRadius = 5;
  a.params.period = 6;
  a.params.randomPeriod = 7;
  a.params.repeats = 2;
  a.params.randomRepeats = 1;
  a.params.volume = 80;
  a.radiusDisplay = 1;
  a.SetName("Bell");
  return a;
}

// The system number doubles as a tag: tests that load several files give each file its own numbers
// and read them back to see which files were taken and in what order.
CParticleElem SampleParticle(int32_t system, const char* name = "Smoke") {
  CParticleElem p;
  p.SetPosition(0, 1, 0);
  p.system = system;
  p.SetName(name);
  return p;
}

// Gives null both for an index outside the scene and for an element of another type, since
// dynamic_cast of null is null. Where either could happen, check the result before using it.
template <class T>
T* At(int32_t i) {
  return dynamic_cast<T*>(Scene_ElementAt(i));
}

// The scene list and gGameSetup are global, so each test has to start from an empty scene and
// leave none of its changes for the next one.
class SceneFiles : public ::testing::Test {
 protected:
  // Recorded errors are cleared too, so that error_contains can only match a message from the
  // running test.
  void SetUp() override {
    Scene_Unload();
    testing_support::clear_errors();
  }
  // Runs after a failed ASSERT as well, so the setup fields that tests change go back to 0 even
  // when a test stops halfway.
  void TearDown() override {
    Scene_Unload();
    SceneObjects_Destroy();
    gGameSetup.reverse = 0;
    gGameSetup.raceType = 0;
    gGameSetup.linearTrack = 0;
    gGameSetup.sceneNumber = 0;
  }
  // Adds the text's elements to those already loaded; it does not empty the scene first. The base
  // is added to the trigger indices in the text, and the fixed file name is what error messages
  // quote.
  bool Read(const std::string& text, int32_t base = 0) {
    return Scene_LoadText(text, base, "test.scn");
  }
};

// Each sample is written twice, by its own Serialize and by the tools writer. The two texts must
// match before one is read back, so a layout change made on one side only fails here.
TEST_F(SceneFiles, EveryElementWrittenByItselfReadsBackTheSame) {
  std::vector<std::unique_ptr<CSceneElem>> elems;
  elems.push_back(std::make_unique<CCameraElem>(SampleCamera()));
  elems.push_back(std::make_unique<CGeomElem>(SampleGeom()));
  elems.push_back(std::make_unique<CTriggerElem>(SampleTrigger()));
  elems.push_back(std::make_unique<CAudioElem>(SampleAudio()));
  elems.push_back(std::make_unique<CParticleElem>(SampleParticle(9)));
  SceneText out;
  tools::SceneWriter writer;
  for (auto& e : elems) {
    // With true, Serialize writes the element; with false it reads. 0 means success, while a
    // version it does not know gives 8.
    EXPECT_EQ(e->Serialize(out, true), 0);
    ASSERT_TRUE(writer.Add(*e));
  }
  // The element writers and the tools writer agree on the latest versions.
  EXPECT_EQ(out.Text(), writer.Text());
  ASSERT_TRUE(Read(out.Text()));
  ASSERT_EQ(Scene_GetElements().size(), 5u);

  const CCameraElem c = SampleCamera();
  const CCameraElem* rc = At<CCameraElem>(0);
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->mode, 11);
  EXPECT_EQ(rc->switchMode, 0);
  EXPECT_EQ(rc->liftOn, 1);
  EXPECT_FLOAT_EQ(rc->lift, c.lift);
  EXPECT_EQ(rc->keepOrientation, 0);
  EXPECT_EQ(rc->usePosition, 0);
  EXPECT_EQ(rc->useRange, 1);
  EXPECT_FLOAT_EQ(rc->range, c.range);
  EXPECT_EQ(rc->useFov, 1);
  EXPECT_FLOAT_EQ(rc->fov, 55.0f);
  EXPECT_FLOAT_EQ(rc->param, 0.125f);
  EXPECT_FLOAT_EQ(rc->target.z, 6.0f);
  EXPECT_EQ(rc->direction, 2);
  EXPECT_STREQ(rc->GetName(), "Pit Camera");
  EXPECT_FLOAT_EQ(rc->Position().y, 2.25f);
  // A bytewise comparison is stricter than comparing floats: even a zero that came back as -0
  // would fail.
  EXPECT_EQ(std::memcmp(rc->Rotation().m, kTurn, sizeof kTurn), 0);

  const CGeomElem* rg = At<CGeomElem>(1);
  ASSERT_NE(rg, nullptr);
  EXPECT_EQ(rg->active, 1);
  EXPECT_EQ(rg->objectId, 0xFFFFFFF0u);
  EXPECT_EQ(rg->reserved2, -4);
  EXPECT_EQ(rg->reserved3, 5);
  EXPECT_EQ(rg->snapToGround, 0);
  EXPECT_FLOAT_EQ(rg->scale.y, 150.0f);
  EXPECT_FLOAT_EQ(rg->scaledRotation.m[6], -0.5f);  // column 0 x 50 %
  EXPECT_STREQ(rg->GetName(), "Barrier");

  const CTriggerElem t = SampleTrigger();
  const CTriggerElem* rt = At<CTriggerElem>(2);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->kind, kTriggerSceneObject);
  EXPECT_EQ(rt->shape, 0);
  EXPECT_FLOAT_EQ(rt->radius, 4.5f);
  EXPECT_FLOAT_EQ(rt->length, 9.0f);
  EXPECT_FLOAT_EQ(rt->maxSpeed, 90.0f);
  EXPECT_EQ(rt->sequence, 3);
  EXPECT_EQ(rt->reservedA, 11);
  // Indices are not checked against element types when read. Here audio index 2 is the trigger
  // itself and camera index 1 is the geometry element, yet both come back unchanged because the
  // base is 0.
  EXPECT_EQ(rt->audioIndex, 2);
  EXPECT_EQ(rt->reservedB, 12);
  EXPECT_EQ(rt->cameraIndex, 1);
  EXPECT_EQ(rt->geomIndex, 0);
  EXPECT_EQ(rt->reservedC, 13);
  EXPECT_EQ(rt->fixedSound, 1);
  EXPECT_EQ(rt->acrossRoad, 1);
  EXPECT_EQ(rt->once, 1);
  EXPECT_EQ(rt->movingMode, 2);
  EXPECT_EQ(rt->facingMode, 4);
  // The ends and directions are taken from the file rather than worked out again, so the tolerance
  // allows for their trip through decimal text.
  EXPECT_NEAR(rt->gateEnd0.x, t.gateEnd0.x, 1e-5f);
  EXPECT_NEAR(rt->gateEnd1.z, t.gateEnd1.z, 1e-5f);
  EXPECT_NEAR(rt->facingDir.x, t.facingDir.x, 1e-5f);
  EXPECT_NEAR(rt->movingDir.z, t.movingDir.z, 1e-5f);
  EXPECT_EQ(rt->fired, 0);

  const CAudioElem* ra = At<CAudioElem>(3);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ra->params.bankId, 42);
  EXPECT_FLOAT_EQ(ra->params.innerRadius, 5.0f);
  EXPECT_EQ(ra->params.volume, 80);
  EXPECT_EQ(ra->params.voiceSlot, -1);
  EXPECT_EQ(ra->radiusDisplay, 1);
  EXPECT_FLOAT_EQ(ra->Position().x, -1.0f);
  EXPECT_STREQ(ra->GetName(), "Bell");

  const CParticleElem* rp = At<CParticleElem>(4);
  ASSERT_NE(rp, nullptr);
  EXPECT_EQ(rp->system, 9);
  EXPECT_STREQ(rp->GetName(), "Smoke");
}

// One scene holds every older version in turn, so the scene index gives the version: cameras 0 to
// 2, geometry 3 to 6, triggers 7 to 10, audio 11 to 13, and a closing particle element at 14.
// Adding a version shifts all later indices.
TEST_F(SceneFiles, OlderVersionsReadTheirFieldsAndLeaveTheRestAtDefaults) {
  tools::SceneWriter w;
  for (int v = 1; v <= 3; ++v) ASSERT_TRUE(w.Add(SampleCamera(), v));
  for (int v = 1; v <= 4; ++v) ASSERT_TRUE(w.Add(SampleGeom(), v));
  for (int v = 1; v <= 4; ++v) ASSERT_TRUE(w.Add(SampleTrigger(), v));
  for (int v = 1; v <= 3; ++v) ASSERT_TRUE(w.Add(SampleAudio(), v));
  ASSERT_TRUE(w.Add(SampleParticle(5, "End")));
  // The newest camera version is 4. A refused Add must leave the text untouched, or the count of
  // 15 below would be off.
  EXPECT_FALSE(w.Add(SampleCamera(), 5));
  ASSERT_TRUE(Read(w.Text()));
  ASSERT_EQ(Scene_GetElements().size(), 3u + 4 + 4 + 3 + 1);

  // Cameras: direction only in 4; the target from 2 (floats 3..5) and 3.
  for (int i = 0; i < 3; ++i) {
    const CCameraElem* c = At<CCameraElem>(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->direction, 0);
    EXPECT_EQ(c->mode, 11);
    EXPECT_FLOAT_EQ(c->fov, 55.0f);
    // The sample's target y is 5. Version 1 has no target, so element 0 keeps the default 0.
    EXPECT_FLOAT_EQ(c->target.y, i == 0 ? 0.0f : 5.0f) << "version " << i + 1;
    EXPECT_STREQ(c->GetName(), "Pit Camera") << "version " << i + 1;
  }
  // Geometry: no name in 1, active from 3, one scale percentage in 4.
  const CGeomElem* g1 = At<CGeomElem>(3);
  EXPECT_STREQ(g1->GetName(), "Geometry Element");
  EXPECT_EQ(g1->active, 0);
  EXPECT_EQ(g1->objectId, 0xFFFFFFF0u);  // written as -16 by "%d"
  EXPECT_FLOAT_EQ(g1->scale.x, 100.0f);
  // At the default 100 % on each axis, scaling changes nothing, so the scaled matrix must equal
  // the plain one bit for bit.
  EXPECT_EQ(std::memcmp(g1->scaledRotation.m, g1->Rotation().m, sizeof(Mat3)), 0);
  EXPECT_STREQ(At<CGeomElem>(4)->GetName(), "Barrier");
  EXPECT_EQ(At<CGeomElem>(5)->active, 1);
  const CGeomElem* g4 = At<CGeomElem>(6);
  // The sample's scale is 50, 150, 200. Version 4 stores only the 50, so z reads as 50 and not
  // 200.
  EXPECT_FLOAT_EQ(g4->scale.z, 50.0f);  // the x percentage for all three
  // Triggers: camera/geometry indices from 3, fixed sound and across-road
  // from 4, once only in 5; no name in 1.
  const CTriggerElem* t1 = At<CTriggerElem>(7);
  EXPECT_STREQ(t1->GetName(), "");
  EXPECT_EQ(t1->audioIndex, 2 + 0);
  // The sample has camera index 1, but this version does not store it, so the default -1, meaning
  // none, remains.
  EXPECT_EQ(t1->cameraIndex, -1);
  EXPECT_EQ(t1->reservedC, 13);
  EXPECT_EQ(t1->facingMode, 4);
  EXPECT_STREQ(At<CTriggerElem>(8)->GetName(), "Gate");
  EXPECT_EQ(At<CTriggerElem>(8)->fixedSound, 0);
  EXPECT_EQ(At<CTriggerElem>(9)->cameraIndex, 1);
  EXPECT_EQ(At<CTriggerElem>(9)->acrossRoad, 0);
  EXPECT_EQ(At<CTriggerElem>(10)->acrossRoad, 1);
  EXPECT_EQ(At<CTriggerElem>(10)->once, 0);
  // Audio: volume from 3, no name in 1.
  EXPECT_EQ(At<CAudioElem>(11)->params.volume, 100);
  EXPECT_STREQ(At<CAudioElem>(11)->GetName(), "Audio Element");
  EXPECT_STREQ(At<CAudioElem>(12)->GetName(), "Bell");
  EXPECT_EQ(At<CAudioElem>(13)->params.volume, 80);
  // The sample switches the radius display on. Version 3 does not carry it, so it stays at the
  // default 0.
  EXPECT_EQ(At<CAudioElem>(13)->radiusDisplay, 0);
  // Every block was read exactly once: the last one is whole.
  ASSERT_NE(At<CParticleElem>(14), nullptr);
  EXPECT_STREQ(At<CParticleElem>(14)->GetName(), "End");
}

TEST_F(SceneFiles, HandWrittenOlderBlocksRead) {
  // Written out by hand from the block layouts, not by the writer.
  const std::string text =
      "CAMERA_ELEMENT 2\n1.0 2.0 3.0\n1 0 0\t0 1 0\t0 0 1\n"
      "1 0.5 0\n"
      "1 1 11 1 4.0 1 60.0 0.7\n"
      "9 0.1 0.2 7.0 8.0 9.0 0.3\n"
      "Old Cam\n"
      "GEOM_ELEMENT 1\n0 0 0\n1 0 0 0 1 0 0 0 1\n"
      "55 1 2 3 0 1\n"
      "TRIGGER_ELEMENT 3\n5 0 5\n1 0 0 0 1 0 0 0 1\n"
      "6 0 2.0 3.0 0.25 1.0 99.0 4 -1 70000 -1 0 1 8\n"
      "5 0 6.5 5 0 3.5\n"
      "1 1 0 0\t0 0 0 0\n"
      "Switch\n"
      "AUDIO_ELEMENT 1\n3 4 5\n1 12 50.0 10.0 1 2 3 4 5 6\n"
      "PARTICLE_ELEMENT 1\n0 0 0\n1 0 0 0 1 0 0 0 1\n17\nSpark\n";
  // The base of 10 stands for ten elements loaded earlier, so each trigger index in the text that
  // is not negative should come out 10 higher.
  ASSERT_TRUE(Read(text, 10));
  ASSERT_EQ(Scene_GetElements().size(), 5u);
  const CCameraElem* c = At<CCameraElem>(0);
  EXPECT_EQ(c->liftOn, 1);
  EXPECT_FLOAT_EQ(c->lift, 0.5f);
  EXPECT_EQ(c->mode, 11);
  EXPECT_FLOAT_EQ(c->range, 4.0f);
  EXPECT_FLOAT_EQ(c->fov, 60.0f);
  // The target is the fourth to sixth number of the line that starts with 9, here 7, 8 and 9. The
  // numbers around it must not shift it.
  EXPECT_FLOAT_EQ(c->target.x, 7.0f);
  EXPECT_FLOAT_EQ(c->target.z, 9.0f);
  EXPECT_STREQ(c->GetName(), "Old Cam");
  const CGeomElem* g = At<CGeomElem>(1);
  EXPECT_EQ(g->objectId, 55u);
  EXPECT_EQ(g->reserved3, 3);
  EXPECT_EQ(g->snapToGround, 0);
  EXPECT_STREQ(g->GetName(), "Geometry Element");
  const CTriggerElem* t = At<CTriggerElem>(2);
  EXPECT_EQ(t->kind, 6);
  EXPECT_EQ(t->sequence, 4);
  // Worked through: the low 16 bits of 70000 are 70000 - 65536 = 4464, and adding the base of 10
  // gives 4474.
  EXPECT_EQ(t->audioIndex, static_cast<int16_t>(70000 + 10));  // low 16 bits, then rebased
  EXPECT_EQ(t->cameraIndex, 10);
  EXPECT_EQ(t->geomIndex, 11);
  // Reserved fields are not indices, so the 8 stays as written while the camera and geometry
  // indices beside it move from 0 and 1 to 10 and 11.
  EXPECT_EQ(t->reservedC, 8);
  EXPECT_FLOAT_EQ(t->gateEnd0.z, 6.5f);  // stored as read, not derived
  EXPECT_FLOAT_EQ(t->movingDir.x, 1.0f);
  EXPECT_STREQ(t->GetName(), "Switch");
  const CAudioElem* a = At<CAudioElem>(3);
  EXPECT_EQ(a->params.bankId, 12);
  // The last number of the version 1 audio line. The slot is read from the file, so an element is
  // not certain to start with -1.
  EXPECT_EQ(a->params.voiceSlot, 6);
  EXPECT_EQ(a->params.volume, 100);
  EXPECT_STREQ(a->GetName(), "Audio Element");
  EXPECT_EQ(At<CParticleElem>(4)->system, 17);
  EXPECT_STREQ(At<CParticleElem>(4)->GetName(), "Spark");
}

TEST_F(SceneFiles, UnknownVersionKeepsDefaultsAndTheElement) {
  SceneText in("CAMERA_ELEMENT 9\n1 2 3\n", 23);
  std::string word;
  // Serialize reads from the version number onwards, so the caller must take the keyword off the
  // text first, as the scene reader does.
  ASSERT_TRUE(in.ReadWord(&word));
  CCameraElem c;
  EXPECT_EQ(c.Serialize(in, false), 8);
  EXPECT_EQ(c.mode, 12);
  // After an unknown version the reader keeps the element with its defaults and carries on. The
  // leftover "1 2 3" and "GEOM" are passed over as words that are no keyword, so the next block is
  // still found. Dropping the element instead would shift the scene indices after it.
  ASSERT_TRUE(Read("CAMERA_ELEMENT 9\n1 2 3\nGEOM_ELEMENT 0\nGEOM\n"));
  ASSERT_EQ(Scene_GetElements().size(), 2u);
  EXPECT_STREQ(At<CCameraElem>(0)->GetName(), "Replay Camera");
  EXPECT_FLOAT_EQ(At<CCameraElem>(0)->fov, 37.5f);
  EXPECT_EQ(At<CGeomElem>(1)->objectId, 0xFFFFFFFFu);
  // A lone word that is no keyword gives nothing.
  Scene_Unload();
  ASSERT_TRUE(Read("GEOM"));
  EXPECT_TRUE(Scene_GetElements().empty());
}

TEST_F(SceneFiles, NamesKeepAtMost62CharactersOfTheirLine) {
  const std::string longName(70, 'n');
  std::string text = "PARTICLE_ELEMENT 1\n0 0 0\n1 0 0\t0 1 0\t0 0 1\n3\n" + longName + "\n";
  // Words after the system number are dropped up to the end of the line, since the name is the
  // whole of the next line.
  text += "PARTICLE_ELEMENT 1\n0 0 0\n1 0 0 0 1 0 0 0 1\n4 trailing words\nshort\n";
  ASSERT_TRUE(Read(text));
  ASSERT_EQ(Scene_GetElements().size(), 2u);
  EXPECT_EQ(std::string(At<CParticleElem>(0)->GetName()), std::string(62, 'n'));
  EXPECT_EQ(At<CParticleElem>(1)->system, 4);
  EXPECT_STREQ(At<CParticleElem>(1)->GetName(), "short");
  // SetName cuts a long name at 63 characters.
  CParticleElem p;
  // The result for a cut name is 64, one more than the 63 characters kept.
  EXPECT_EQ(p.SetName(longName.c_str()), 64);
  EXPECT_EQ(std::string(p.GetName()), std::string(63, 'n'));
}

// The folder mixes files that belong to the track with ones that must stay out: start files, skill
// test files, another prefix and another extension. Letter case in names is ignored when matching
// but still decides the load order.
TEST_F(SceneFiles, TrackFilesAreChosenByNameAndIndicesRebased) {
  WorldDataFolder folder("scenes");
  // Each file: a particle element numbering the file; the second file read
  // also holds a trigger whose indices count from its own start.
  auto particles = [](std::initializer_list<int> systems) {
    tools::SceneWriter w;
    for (int s : systems) w.Add(SampleParticle(s));
    return w;
  };
  folder.Write("track.scn", particles({10, 11, 12}).Text());
  tools::SceneWriter b = particles({20});
  CTriggerElem t = SampleTrigger();
  // Replaces the sample's 0 with a non-zero index. Together with -1 for audio and 0 for the
  // camera, this covers a normal index, none, and the lowest valid index, which must move as well.
  t.geomIndex = 3;
  t.audioIndex = -1;
  t.cameraIndex = 0;
  b.Add(t);
  folder.Write("track_b.scn", b.Text());
  folder.Write("track_FStart.scn", particles({30}).Text());
  folder.Write("track_BStart.scn", particles({31}).Text());
  folder.Write("track_ST2.scn", particles({40}).Text());
  folder.Write("other.scn", particles({50}).Text());
  folder.Write("TRACK2.scn", particles({60}).Text());
  folder.Write("track.txt", particles({70}).Text());

  // Expected layout: one element from "TRACK2.scn", three from "track.scn", then "track_b.scn"
  // with its particle element at 4 and its trigger at 5.
  Scene_LoadTrack("TRACK");
  std::vector<int> systems;
  for (CSceneElem* e : Scene_GetElements())
    if (auto* p = dynamic_cast<CParticleElem*>(e)) systems.push_back(p->system);
  // Byte order of names: "TRACK2.scn", "track.scn", "track_b.scn".
  EXPECT_EQ(systems, (std::vector<int>{60, 10, 11, 12, 20}));
  const CTriggerElem* rt = At<CTriggerElem>(5);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->geomIndex, 3 + 4);  // 4 elements before its file
  EXPECT_EQ(rt->cameraIndex, 0 + 4);
  EXPECT_EQ(rt->audioIndex, -1);
  // Nothing here calls Scene_BuildTickTriggers, so loading a track must build this list itself.
  EXPECT_EQ(Scene_GetTickTriggers().size(), 1u);

  // Another track whose name goes on from this one's (its pack is in the
  // folder) keeps its scene files, start files too; "TRACK2.scn", of no
  // such track, is still this one's.
  folder.Write("track_night.crp", "");
  folder.Write("track_night.scn", particles({80}).Text());
  folder.Write("track_night_BStart.scn", particles({81}).Text());
  folder.Write("track_night_ST1.scn", particles({82}).Text());
  // Loading a track replaces the scene. If it added to it, the five numbers below would appear
  // twice.
  Scene_LoadTrack("TRACK");
  systems.clear();
  for (CSceneElem* e : Scene_GetElements())
    if (auto* p = dynamic_cast<CParticleElem*>(e)) systems.push_back(p->system);
  EXPECT_EQ(systems, (std::vector<int>{60, 10, 11, 12, 20}));
  // The match works from the longer name too: only the one plain scene file is taken, not its
  // start or skill test file.
  Scene_LoadTrack("track_night");
  ASSERT_EQ(Scene_GetElements().size(), 1u);
  EXPECT_EQ(dynamic_cast<CParticleElem*>(Scene_GetElements().back())->system, 80);

  Scene_LoadStartFile("track", 0);
  EXPECT_EQ(dynamic_cast<CParticleElem*>(Scene_GetElements().back())->system, 30);
  Scene_LoadStartFile("track", 1);
  EXPECT_EQ(dynamic_cast<CParticleElem*>(Scene_GetElements().back())->system, 31);

  // Skill tests: a scene number loads its file; a missing one says so.
  App_CapturePrint(true);
  Scene_LoadTrack("track");
  Scene_LoadSkillTest("track", 2);
  EXPECT_EQ(dynamic_cast<CParticleElem*>(Scene_GetElements().back())->system, 40);
  Scene_LoadSkillTest("track", 3);
  std::string boxes = App_TakePrinted();
  EXPECT_NE(boxes.find("Failed to load Skill Test:\n tracks/track_ST3.scn"), std::string::npos)
      << boxes;
  gGameSetup.raceType = 4;
  gGameSetup.linearTrack = 0;
  // Scene number 0 names no skill test. On a circuit, race type 4 falls back to 0; on a linear
  // track, as tried next, a message is printed.
  Scene_LoadSkillTest("track", 0);
  EXPECT_EQ(gGameSetup.raceType, 0);
  gGameSetup.linearTrack = 1;
  Scene_LoadSkillTest("track", 0);
  boxes = App_TakePrinted();
  EXPECT_NE(boxes.find("because it is linear and it's scene index is 0!!"), std::string::npos);
  App_CapturePrint(false);

  // The world's scene step picks the start file by REVERSE.
  gGameSetup.raceType = 0;
  gGameSetup.reverse = 1;
  Scene_LoadForRace("track");
  EXPECT_EQ(dynamic_cast<CParticleElem*>(Scene_GetElements().back())->system, 31);
  // A track name that is not a plain name reads nothing.
  Scene_LoadTrack("../track");
  // The earlier scene is gone although the name was refused, so a failed load leaves an empty
  // scene and not the previous track's.
  EXPECT_TRUE(Scene_GetElements().empty());
  EXPECT_TRUE(testing_support::error_contains("Scene_LoadTrack - "));
}

// Triggers fill scene indices 0 to 8, so for the first eight the kind equals the index. The two of
// kind 0 get sequence numbers 0 and 1, the others -1.
TEST_F(SceneFiles, DerivedListsAndLookups) {
  tools::SceneWriter w;
  const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  int seq = 0;
  for (int k : kinds) {
    CTriggerElem t;
    t.kind = k;
    t.sequence = static_cast<int16_t>(k == 0 ? seq++ : -1);
    w.Add(t);
  }
  CCameraElem fwd, rev;
  // The reverse camera is added first on purpose: simply taking the first camera would then give
  // the wrong answer for a forward race.
  fwd.direction = 1;
  rev.direction = 2;
  w.Add(rev);  // scene index 9
  w.Add(fwd);  // 10
  w.Add(SampleGeom());
  w.Add(SampleGeom());
  ASSERT_TRUE(Read(w.Text()));
  // Reading from text is followed by explicit calls to build the lists that the counts and lookups
  // below depend on.
  Scene_BuildCameraLists();
  Scene_BuildTickTriggers();
  Scene_BuildPlacementTriggers();
  EXPECT_EQ(Scene_CameraCount(), 2);
  EXPECT_EQ(Scene_GetCameraTriggers().size(), 1u);
  EXPECT_EQ(Scene_GetTickTriggers().size(), 4u);       // kinds 3, 4, 5, 7
  EXPECT_EQ(Scene_GetPlacementTriggers().size(), 4u);  // kinds 0, 1, 2, 0
  EXPECT_EQ(Scene_FindTriggerByKind(2), At<CTriggerElem>(2));
  EXPECT_EQ(Scene_FindTriggerByKind(6), nullptr);  // not a placement trigger
  EXPECT_EQ(Scene_FindTriggerBySequence(1), At<CTriggerElem>(8));
  EXPECT_EQ(Scene_FindTriggerBySequence(5), nullptr);
  EXPECT_EQ(Scene_GeomElementCount(), 2);
  EXPECT_EQ(Scene_GetCamera(9), At<CCameraElem>(9));
  // Scene_GetCamera takes a scene index, not a camera number. Index 8 exists but holds a trigger,
  // so the result is null.
  EXPECT_EQ(Scene_GetCamera(8), nullptr);
  EXPECT_EQ(Scene_GetCamera(1000), nullptr);
  gGameSetup.reverse = 0;
  EXPECT_EQ(Scene_FirstReplayCamera(), 10);
  gGameSetup.reverse = 1;
  EXPECT_EQ(Scene_FirstReplayCamera(), 9);

  // Geometry elements become placed scene objects, active or not.
  SceneObjects_Create();
  Scene_PlaceObjects();
  ASSERT_EQ(SceneObjects_Get()->Objects().size(), 2u);
  EXPECT_EQ(SceneObjects_Get()->Objects()[0].objectId, 0xFFFFFFF0u);
  EXPECT_FLOAT_EQ(SceneObjects_Get()->Objects()[0].scaledRotation.m[6], -0.5f);
  EXPECT_EQ(SceneObjects_Get()->FinishCount(), 1);

  // A forward race whose only camera is for reverse still starts with it;
  // no camera at all gives 0.
  Scene_Unload();
  tools::SceneWriter one;
  // The particle element pushes the camera to index 1, so finding it cannot be confused with the 0
  // returned when there is no camera.
  one.Add(SampleParticle(1));
  one.Add(rev);
  ASSERT_TRUE(Read(one.Text()));
  gGameSetup.reverse = 0;
  EXPECT_EQ(Scene_FirstReplayCamera(), 1);
  Scene_Unload();
  EXPECT_EQ(Scene_FirstReplayCamera(), 0);
}

// Every case puts a valid block after the bad one and has an element loaded beforehand. A refusal
// must therefore drop the whole text, including its valid part, and leave the earlier element
// alone.
TEST_F(SceneFiles, HostileFilesAreRefusedWithAMessage) {
  const std::string good = [] {
    tools::SceneWriter w;
    w.Add(SampleParticle(1));
    return w.Text();
  }();
  // Some cases parse as numbers and fail on range: 1e39 is above the largest float, about 3.4e38;
  // 99999999999 is above 2147483647; and 1e9 is a valid float but too far out for a position. The
  // truncated blocks run into the next keyword where a number is due.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"letters for a number", "CAMERA_ELEMENT 4\n1 2 x\n"},
      {"not a number", "PARTICLE_ELEMENT 1\nnan 0 0\n1 0 0 0 1 0 0 0 1\n0\nn\n"},
      {"infinity", "PARTICLE_ELEMENT 1\n0 inf 0\n1 0 0 0 1 0 0 0 1\n0\nn\n"},
      {"float overflow", "PARTICLE_ELEMENT 1\n0 1e39 0\n1 0 0 0 1 0 0 0 1\n0\nn\n"},
      {"outside the world", "PARTICLE_ELEMENT 1\n1e9 0 0\n1 0 0 0 1 0 0 0 1\n0\nn\n"},
      {"int overflow", "PARTICLE_ELEMENT 1\n0 0 0\n1 0 0 0 1 0 0 0 1\n99999999999\nn\n"},
      {"truncated", "TRIGGER_ELEMENT 5\n0 0 0\n1 0 0 0 1 0 0 0 1\n0 1 1.0"},
      {"version missing", "GEOM_ELEMENT"},
      {"huge number token", "PARTICLE_ELEMENT 1\n0 0 " + std::string(200, '1') + "\n"},
  };
  for (const auto& c : cases) {
    Scene_Unload();
    ASSERT_TRUE(Read(good));
    // Without this, the message from the previous case would satisfy the check for this one.
    testing_support::clear_errors();
    EXPECT_FALSE(Read(c.text + "\n" + good, 1)) << c.name;
    EXPECT_TRUE(testing_support::error_contains("Scene_LoadFile - test.scn: ")) << c.name;
    // The refused file adds nothing; what was read before stays.
    EXPECT_EQ(Scene_GetElements().size(), 1u) << c.name;
  }
}

TEST_F(SceneFiles, LongWordsAndBadIndicesDoNoHarm) {
  // A word far beyond 255 characters is skipped whole.
  std::string text = std::string(100000, 'W') + " ";
  tools::SceneWriter w;
  w.Add(SampleParticle(3));
  CTriggerElem t;
  t.kind = kTriggerSceneObject;
  t.geomIndex = 30000;     // past the list
  t.audioIndex = -5;       // negative: none
  t.cameraIndex = 32767;   // past what 16 bits hold once rebased
  w.Add(t);
  // With a base of 2, 30000 becomes 30002 and is kept although no such element exists. 32767 would
  // become 32769, which does not fit 16 bits, so it turns into -1. The -5 also becomes -1 and is
  // not moved to -3.
  ASSERT_TRUE(Read(text + w.Text(), 2));
  ASSERT_EQ(Scene_GetElements().size(), 2u);
  EXPECT_EQ(At<CParticleElem>(0)->system, 3);
  const CTriggerElem* rt = At<CTriggerElem>(1);
  EXPECT_EQ(rt->geomIndex, 30002);
  EXPECT_EQ(rt->audioIndex, -1);
  EXPECT_EQ(rt->cameraIndex, -1);
  // An index past the list is only noticed on use: the lookup gives null and the update reports 0.
  EXPECT_EQ(rt->UpdateTargetObject(), 0);
  // Has no result to check; the call just has to return when the audio index is -1.
  rt->ActivateAudio();
  EXPECT_EQ(Scene_ElementAt(30002), nullptr);
  EXPECT_EQ(Scene_ElementAt(-1), nullptr);
}

// Trigger indices are signed 16-bit values, so a scene must not grow past what they can reach. One
// element too many refuses the whole text, not just the last block.
TEST_F(SceneFiles, MoreElementsThanTheSceneCanIndexAreRefused) {
  std::string text;
  // A block may sit on one line because numbers can be separated by any white space. The second
  // line break is needed: it ends the empty name line.
  for (int i = 0; i < kSceneMaxElements + 1; ++i) text += "PARTICLE_ELEMENT 1 0 0 0 1 0 0 0 1 0 0 0 1 0\n\n";
  EXPECT_FALSE(Read(text));
  EXPECT_TRUE(Scene_GetElements().empty());
  EXPECT_TRUE(testing_support::error_contains("more than 32767 elements"));
}

TEST_F(SceneFiles, ClonesKeepEveryValue) {
  const CTriggerElem t = SampleTrigger();
  // Clone hands over a new object that the caller must delete, so the smart pointer takes it at
  // once.
  std::unique_ptr<CSceneElem> c(t.Clone());
  auto* ct = dynamic_cast<CTriggerElem*>(c.get());
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->geomIndex, t.geomIndex);
  EXPECT_FLOAT_EQ(ct->gateEnd0.x, t.gateEnd0.x);
  EXPECT_STREQ(ct->GetName(), "Gate");
  const CGeomElem g = SampleGeom();
  std::unique_ptr<CSceneElem> cg(g.Clone());
  EXPECT_FLOAT_EQ(dynamic_cast<CGeomElem*>(cg.get())->scale.z, 200.0f);
  const CAudioElem a = SampleAudio();
  std::unique_ptr<CSceneElem> ca(a.Clone());
  EXPECT_EQ(dynamic_cast<CAudioElem*>(ca.get())->params.bankId, 42);
}

TEST_F(SceneFiles, EditingOperations) {
  CGeomElem g;
  // Half of each amount is added to the percentage: 100 + 10 / 2 = 105 for x and 100 + 30 / 2 =
  // 115 for z.
  g.ScaleBy(10, 20, 30, 0);
  EXPECT_FLOAT_EQ(g.scale.x, 105.0f);
  EXPECT_FLOAT_EQ(g.scale.z, 115.0f);
  // With the last argument 1, the y amount works on all axes: x also drops to the floor of 1 %,
  // though its own amount is 0, which gives 0.01 in the scaled matrix.
  g.ScaleBy(0, -1000, 0, 1);
  EXPECT_FLOAT_EQ(g.scale.y, 1.0f);
  EXPECT_FLOAT_EQ(g.scaledRotation.m[0], 0.01f);
  CCameraElem c;
  // From 37.5, a step of 200 passes the upper limit, so the field of view stops at 135. In mode 3,
  // tried next, the same call leaves it alone.
  c.ScaleBy(0, 200, 0, 0);  // mode 12
  EXPECT_FLOAT_EQ(c.fov, 135.0f);
  c.mode = 3;
  c.ScaleBy(0, -200, 0, 0);
  EXPECT_FLOAT_EQ(c.fov, 135.0f);
  CTriggerElem t;
  t.ScaleBy(0, -100, 0, 0);  // gate: length, not below 0
  EXPECT_FLOAT_EQ(t.length, 0.0f);
  EXPECT_TRUE(t.HitTest(10, 10, 19, 1));
  EXPECT_FALSE(t.HitTest(10, 10, 20, 10));
  // A ground-aligned geometry element ignores the tilt angle.
  CGeomElem aligned;
  aligned.RotateBy(90, 0, 0);
  // m[4] is the y part of the up row. It stays 1 while the element is upright and falls to 0, the
  // cosine of 90 degrees, once the tilt is applied.
  EXPECT_NEAR(aligned.Rotation().m[4], 1.0f, 1e-5f);
  aligned.alignToGround = 0;
  aligned.RotateBy(90, 0, 0);
  EXPECT_NEAR(aligned.Rotation().m[4], 0.0f, 1e-5f);
  // A quarter turn about y by RotateBy keeps the rows unit and square.
  CParticleElem p;
  p.RotateBy(0, 90, 0);
  // The sign is the opposite of kTurn's 1 in the same place, so a positive angle here turns the
  // other way from that matrix.
  EXPECT_NEAR(p.Rotation().m[2], -1.0f, 1e-5f);
  EXPECT_NEAR(p.Rotation().m[4], 1.0f, 1e-5f);
}

}  // namespace

namespace {

TEST(SceneMarkers, ElementsDrawTheirMarkersInTheirStateColours) {
  // Taking the drawn list also empties it. This first call throws away whatever was drawn before,
  // so that the counts below cover one marker each.
  Prim_TakeDrawn();
  CParticleElem p;
  p.DrawMarker();
  auto drawn = Prim_TakeDrawn();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].colour, CSceneElem::kMarkerWhite);
  // A new element draws in white; state 0 turns it black. The dimmed marker is grey whatever the
  // state.
  p.SetState(0);
  p.DrawMarker();
  EXPECT_EQ(Prim_TakeDrawn()[0].colour, CSceneElem::kMarkerBlack);
  p.DrawMarkerDimmed();
  EXPECT_EQ(Prim_TakeDrawn()[0].colour, CSceneElem::kMarkerGrey);

  CCameraElem c;
  c.mode = 11;
  c.target = Vec3{5, 5, 5};
  c.DrawMarker();
  drawn = Prim_TakeDrawn();
  ASSERT_EQ(drawn.size(), 5u);
  // In mode 11 the last primitive ends at the camera's target.
  EXPECT_FLOAT_EQ(drawn[4].points[1].x, 5.0f);

  CTriggerElem gate;
  gate.kind = kTriggerFinish;
  gate.SetFacingMode(1);
  gate.DrawMarker();
  drawn = Prim_TakeDrawn();
  ASSERT_EQ(drawn.size(), 2u);  // the band and the facing arrow
  EXPECT_EQ(drawn[0].kind, 4);
  EXPECT_EQ(drawn[0].colour, 0xFFFF0000u);
  gate.shape = 0;
  gate.DrawMarkerDimmed();
  drawn = Prim_TakeDrawn();
  EXPECT_EQ(drawn.size(), 25u);  // two circles of 12 lines, the arrow
  EXPECT_EQ(drawn[0].colour, CSceneElem::kMarkerGrey);

  CAudioElem a;
  a.SetState(0);
  a.params.bankId = -1;
  a.radiusDisplay = 1;
  a.DrawMarker();
  drawn = Prim_TakeDrawn();
  // The radius display adds 24 primitives after the marker's own 2, so index 2 is the first of
  // them.
  ASSERT_EQ(drawn.size(), 2u + 24u);  // no ground here: no ground line
  EXPECT_EQ(drawn[0].colour, 0xFFAA0000u);
  EXPECT_EQ(drawn[2].kind, 3);
  EXPECT_EQ(drawn[2].colour, 0x55880000u);
  // With a bank chosen, the state 0 marker changes colour, which tells it apart from an audio
  // element whose bank is -1.
  a.params.bankId = 4;
  a.radiusDisplay = 0;
  a.DrawMarker();
  EXPECT_EQ(Prim_TakeDrawn()[0].colour, 0xFF0000AAu);
}

}  // namespace
