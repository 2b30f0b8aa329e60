// Animations on the race clock and the camera tracks of a track pack.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/world/anim.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/scene_writer.h"

namespace {

// Keys whose position x is the key number, so a sample's x tells where on
// the track it lies.
std::vector<AnimKey> NumberedKeys(int n) {
  std::vector<AnimKey> keys;
  for (int i = 0; i < n; ++i)
    keys.push_back(AnimKey{{0, 0, 0, 1}, Vec3{static_cast<float>(i), 0, 0}, Vec3{1, 1, 1}});
  return keys;
}

// The manager gets the address of tick and a tick length of 1/64 s, so a test moves the clock by
// writing tick. The address must stay good while the manager exists, which holds because TearDown
// destroys the manager before the fixture's members go.
class AnimClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dropping any manager left over first gives each test a fresh one.
    CamAnimManager_Destroy();
    CamAnimManager_Create(&tick, 1.0f / 64.0f);
    // CameraTracksLoadFromThePackAndRotate expects an exact track order, so the rotation has to
    // start from its reset state.
    CamAnimManager_ResetRotation();
  }
  void TearDown() override { CamAnimManager_Destroy(); }
  int32_t tick = 0;
};

TEST_F(AnimClock, NonLoopingTrackRunsToItsLastKeyAndFinishes) {
  const auto keys = NumberedKeys(10);
  QuatAnim a(10, keys.data(), 0, 0, 0.1f, 0);
  // Ten keys of 0.1 s last 1 s, which is 64 ticks. The duration counts all ten keys, although the
  // track below already finishes at tick 52.
  EXPECT_EQ(a.GetDurationTicks(), 64);
  a.Start();
  AnimMatrix m;
  tick = 32;  // 6.4 ticks per key: exactly key 5
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
  EXPECT_FLOAT_EQ(m.translation.x, 5.0f);
  tick = 51;  // between keys 7 and 8, t = 0.96875
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
  EXPECT_NEAR(m.translation.x, 7.96875f, 1e-4f);
  tick = 52;  // k = 8: the last key is held
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimFinished);
  EXPECT_FLOAT_EQ(m.translation.x, 9.0f);
  // Long after the end the result stays the same: finished, with the last key held.
  tick = 500;
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimFinished);
  EXPECT_FLOAT_EQ(m.translation.x, 9.0f);
}

TEST_F(AnimClock, LoopingTrackCyclesOverAllButItsLastKey) {
  const auto keys = NumberedKeys(10);
  QuatAnim a(10, keys.data(), 0, kAnimLoop, 0.1f, 0);
  a.Start();
  AnimMatrix m;
  // k runs 0..7 and wraps: q = 8.5 is k 0 at t 0.5, q = 7.5 is k 7.
  tick = static_cast<int32_t>(std::lround(7.5 * 6.4));  // 48
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
  EXPECT_NEAR(m.translation.x, 7.5f, 1e-4f);
  // 8.5 * 6.4 = 54.4 rounds to tick 54, and 54 / 6.4 = 8.4375. Taking off the cycle of 8 leaves
  // 0.4375, the x expected below.
  tick = static_cast<int32_t>(std::lround(8.5 * 6.4));  // 54 -> q 8.4375
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
  EXPECT_NEAR(m.translation.x, 0.4375f, 1e-4f);
  // A cycle is 8 * 6.4 = 51.2 ticks, so steps of 7 meet it at many different phases over some 39
  // rounds. At k 7 the sample blends towards key 8 without reaching it, hence the strict bound.
  for (tick = 0; tick < 2000; tick += 7) {
    a.Evaluate(&m, nullptr);
    EXPECT_LT(m.translation.x, 8.0f) << "tick " << tick;
  }
}

TEST_F(AnimClock, ShortLoopingTracksDoNotDivideByZero) {
  // Ten keys cycle over 8 intervals, two fewer than the keys. The same rule gives 0 for two keys
  // and -1 for one, neither usable as a divisor.
  for (int n : {1, 2}) {
    const auto keys = NumberedKeys(n);
    QuatAnim a(n, keys.data(), 0, kAnimLoop, 0.1f, 0);
    a.Start();
    AnimMatrix m;
    for (tick = 0; tick < 100; tick += 3) {
      EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
      EXPECT_TRUE(std::isfinite(m.translation.x));
      // The bound is the last key's number: 0 for a single key, 1 for two.
      EXPECT_LE(m.translation.x, static_cast<float>(n - 1));
    }
  }
  // No keys, or a zero frame time, give a placement, not a crash.
  QuatAnim none(5, nullptr, 0, kAnimLoop, 0.1f, 0);
  const auto three = NumberedKeys(3);
  QuatAnim still(3, three.data(), 0, 0, 0.0f, 0);
  none.Start();
  still.Start();
  AnimMatrix m;
  tick = 40;
  none.Evaluate(&m, nullptr);
  // This track claims five keys but has a null key pointer; its rotation must still start with 1,
  // as an identity does.
  EXPECT_FLOAT_EQ(m.rotation.m[0], 1.0f);
  // A zero key time never advances: key 0 is shown.
  EXPECT_EQ(still.Evaluate(&m, nullptr), kAnimRunning);
  EXPECT_FLOAT_EQ(m.translation.x, 0.0f);
}

TEST_F(AnimClock, StoppedAnimationShowsKeyZeroWithItsTurn) {
  auto keys = NumberedKeys(4);
  // Key 0 is moved off the y axis because a turn about y would not shift a point lying on it.
  keys[0].position = Vec3{2, 0, 0};
  QuatAnim a(4, keys.data(), 0, kAnimDirected, 0.1f, 0.25f);  // a quarter turn
  AnimMatrix m;
  // A nonzero start value shows that Evaluate really writes the 0 expected below.
  int32_t out = 7;
  tick = 100;
  EXPECT_EQ(a.Evaluate(&m, &out), kAnimStopped);
  EXPECT_EQ(out, 0);
  // Key 0 placement (2, 0, 0) turned a quarter about y: Ry rows (c,0,-s)...
  EXPECT_NEAR(m.translation.x, 0.0f, 1e-5f);
  // Only the size is checked, so either sense of the turn passes.
  EXPECT_NEAR(std::fabs(m.translation.z), 2.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(m.rotation.m[2]), 1.0f, 1e-5f);
  // Start only acts when stopped.
  a.Start();
  EXPECT_EQ(a.startTick, 100);
  // The second Start comes at a later tick, so a restart would show as startTick 120.
  tick = 120;
  a.Start();
  EXPECT_EQ(a.startTick, 100);
  a.Finish();
  EXPECT_FALSE(a.IsRunning());
}

TEST_F(AnimClock, CamAnimSetsItsFieldOfViewValue) {
  const auto keys = NumberedKeys(3);
  CamAnim c(3, keys.data(), 0, 0, 0.1f, 0);
  // Evaluate fills its second argument with a float here, where a QuatAnim fills an int32_t. The
  // 90 is written even though the animation was never started.
  float fov = 0;
  AnimMatrix m;
  c.Evaluate(&m, &fov);
  EXPECT_FLOAT_EQ(fov, 90.0f);
}

TEST_F(AnimClock, CameraTracksLoadFromThePackAndRotate) {
  CrpWriter w;
  // The tracks get 4, 5 and 6 keys, so a key count alone tells which track was picked.
  for (int t = 0; t < 3; ++t) tools::AddCameraTrack(w.Root(), NumberedKeys(4 + t), 77);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  UDataFile pack;
  ASSERT_TRUE(pack.LoadFromMemory(bytes.data(), bytes.size(), true));
  CamAnimManager* mgr = CamAnimManager_Get();
  ASSERT_TRUE(mgr->Load(pack.Root()));
  ASSERT_EQ(mgr->TrackCount(), 3u);
  EXPECT_EQ(mgr->tracks[2]->keys.size(), 6u);
  EXPECT_EQ(mgr->tracks[0]->kept, 77u);
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    // The caller owns the returned animation, and it is already running without a call to Start.
    // Repeating the same argument steps on through the tracks, beginning with track 1.
    std::unique_ptr<CamAnim> c(mgr->CreateCamAnim(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, kAnimRunning);
    order.push_back(c->track.keyCount);
  }
  EXPECT_EQ(order, (std::vector<int>{5, 6, 4, 5}));  // tracks 1, 2, 0, 1
  EXPECT_EQ(mgr->CreateCamAnim(5), nullptr);
  EXPECT_EQ(mgr->CreateCamAnim(-1), nullptr);

  // This pack is well formed but holds no camera track, and Load reports that as failure.
  CrpWriter empty;
  empty.Root().AddItem(UDATA_TAGS("SimD"));
  std::vector<uint8_t> other;
  ASSERT_TRUE(empty.Build(&other));
  UDataFile none;
  ASSERT_TRUE(none.LoadFromMemory(other.data(), other.size(), true));
  EXPECT_FALSE(mgr->Load(none.Root()));
}

TEST_F(AnimClock, CameraTrackWithMoreKeysThanDataIsRefused) {
  CrpWriter w;
  tools::AddCameraTrack(w.Root(), NumberedKeys(2));
  CrpItem& bad = w.Root().AddItem(UDATA_TAGS("CmAn"));
  // The key count follows 40 bytes of other track data, so all the bad tracks below are built
  // round that offset.
  bad.data.zeros(40);
  bad.data.i32(1000000);  // a million keys in 52 bytes
  tools::WriteAnimKeys(NumberedKeys(1), &bad.data.buffer());
  CrpItem& negative = w.Root().AddItem(UDATA_TAGS("CmAn"));
  negative.data.zeros(40);
  negative.data.i32(-3);
  CrpItem& truncated = w.Root().AddItem(UDATA_TAGS("CmAn"));
  // Twenty bytes end before the key count at offset 40 could be read.
  truncated.data.zeros(20);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  UDataFile pack;
  ASSERT_TRUE(pack.LoadFromMemory(bytes.data(), bytes.size(), true));
  testing_support::clear_errors();
  // Bad tracks are dropped one by one: Load still succeeds because the first track is sound, and
  // each of the other three leaves its own error.
  ASSERT_TRUE(CamAnimManager_Get()->Load(pack.Root()));
  EXPECT_EQ(CamAnimManager_Get()->TrackCount(), 1u);
  int refused = 0;
  for (const std::string& e : testing_support::errors())
    refused += e.find("CamAnimManager::Load - camera track") != std::string::npos;
  EXPECT_EQ(refused, 3);
}

TEST_F(AnimClock, SmackAnimFollowsItsBodyOnlyWhenItMoves) {
  SmackBody body;
  body.restRotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  body.restPosition = Vec3{10, 0, 5};
  body.offset = Vec3{0, 0.5f, 0};
  Vec3 position{10, 0, 5};
  // The body follows the bound position through its pointer, so assigning the local variable later
  // is what knocks it.
  body.Bind(nullptr, &position);
  SmackAnim a(&body);
  AnimMatrix m;
  tick = 10;
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimStopped);
  // At its placement the body's transform is the identity.
  EXPECT_NEAR(m.translation.x, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(m.rotation.m[0], 1.0f);
  EXPECT_EQ(a.lastChangeTick, 10);
  // Unmoved: the last matrix, not recomputed (the change tick stays).
  tick = 20;
  a.lastMatrix.translation.y = 42;  // a marker only a reuse can return
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimStopped);
  EXPECT_FLOAT_EQ(m.translation.y, 42.0f);
  EXPECT_EQ(a.lastChangeTick, 10);
  // Knocked 3 units along x: running, moved by 3, progress 3.
  position = Vec3{13, 0, 5};
  tick = 30;
  EXPECT_EQ(a.Evaluate(&m, nullptr), kAnimRunning);
  // The body stands at x = 13 against a rest position of 10, which gives the 3.
  EXPECT_NEAR(m.translation.x, 3.0f, 1e-5f);
  EXPECT_NEAR(a.GetProgress(), 3.0f, 0.2f);  // the fast square root
  EXPECT_TRUE(a.IsRunning());
  // The last change was at tick 30. After 64 ticks, one second, without another, the animation no
  // longer counts as running, and no Evaluate is needed to notice.
  tick = 30 + 64;
  EXPECT_FALSE(a.IsRunning());
}

TEST(AnimKeys, DecodeChecksTheCountAgainstTheData) {
  std::vector<uint8_t> bytes;
  tools::WriteAnimKeys(NumberedKeys(3), &bytes);
  std::vector<AnimKey> keys;
  ASSERT_TRUE(AnimKeys_Decode(bytes.data(), bytes.size(), 3, &keys));
  EXPECT_FLOAT_EQ(keys[2].position.x, 2.0f);
  EXPECT_FLOAT_EQ(keys[1].scale.z, 1.0f);
  testing_support::clear_errors();
  // The bytes hold three keys, so a count of four reaches past them.
  EXPECT_FALSE(AnimKeys_Decode(bytes.data(), bytes.size(), 4, &keys));
  EXPECT_FALSE(AnimKeys_Decode(bytes.data(), bytes.size(), -1, &keys));
  // The earlier success left three keys in the vector, so finding it empty shows that a refused
  // decode clears its output.
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(testing_support::error_contains("AnimKeys_Decode - "));
}

}  // namespace
