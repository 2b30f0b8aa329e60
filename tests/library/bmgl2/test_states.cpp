// Render-state cache, state blocks, the material state table, mode states,
// the texture-stage cache and the driver switches, on the recording driver.
#include <vector>

#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

using States = BmglTest;
using Calls_t = std::vector<std::string>;

// The recorder logs each driver call as text, so comparing whole lists pins the order as well as
// the values. An extra send of state 2 (cull) or 24 (bias) would fail here too.
TEST_F(States, ApplySendsElevenStatesNeverCullOrBias) {
  OpenRecord();
  state_->Apply();
  Calls_t want = {"setstate 40 3", "setstate 4 1", "setstate 9 0", "setstate 21 0",
                  "setstate 14 0", "setstate 22 0", "setstate 23 " + F(0.99998474f),
                  "setstate 15 4294967295", "setstate 60 0", "setstate 57 1",
                  "setstate 67 " + F(1.0f)};
  EXPECT_EQ(Calls(), want);
}

TEST_F(States, CullModeIsGatedByTheCullEntry) {
  OpenRecord();
  state_->SetCullMode(2);  // cull entry 0: cached, not sent
  EXPECT_TRUE(Calls().empty());
  // Entry 3 is the cull entry. Going from 0 to 1 sends the mode 2 that SetCullMode had only
  // cached; the other entries cause no call.
  const int32_t culled[6] = {1, 2, 0, 1, 0, -1};
  rc_->ApplyStateBlock(culled);
  Calls_t want = {"setstate 2 2"};  // the display's mode through the table
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  state_->SetCullMode(2);  // unchanged: nothing even with entry 1
  EXPECT_TRUE(Calls().empty());
  state_->SetCullMode(3);
  want = {"setstate 2 3"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  // Entry 3 at 3 sends 0 although the cached display mode is also 3, so the entry decides whether
  // the display's mode is used at all.
  const int32_t none[6] = {1, 2, 0, 3, 0, -1};
  rc_->ApplyStateBlock(none);
  want = {"setstate 2 0"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  rc_->ApplyStateBlock(none);  // all cached
  EXPECT_TRUE(Calls().empty());
}

TEST_F(States, DepthBiasAddsTheBaseOrScalesForDx7) {
  OpenRecord();
  state_->SetDepthBias(0);
  EXPECT_TRUE(Calls().empty());
  // The base shows as 2 here: 3 + 2 gives the 5 sent.
  state_->SetDepthBias(3);
  Calls_t want = {"setstate 24 5"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  // A DX7 driver: entry 4 of 32768 with the display bias 0 gives 1.0.
  state_->SetDepthBias(0);
  ClearCalls();
  // With this flag the bias lands in mDepthBias instead of a driver call: 32768 / 32768 + 0 = 1.0.
  rc_->mFlags |= RC_DX7;
  const int32_t biased[6] = {1, 2, 0, 0, 32768, -1};
  rc_->ApplyStateBlock(biased);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(rc_->mDepthBias, 1.0f);
}

TEST_F(States, TableSettersBlendModeAndRefusedState6) {
  setenv("QUARRY_RECORD_REFUSE", "6", 1);
  OpenRecord();
  // Entry 0 goes to state 6, whose old value is read first so that it can be written back once 5
  // is refused. Entry 1 goes to state 10, and entry 5 produces the pair 404 and 405.
  const int32_t v[6] = {5, 3, -1, 0, 0, 7};
  rc_->ApplyStateBlock(v);
  Calls_t want = {"getstate 6", "setstate 6 5", "setstate 6 0", "setstate 10 3",
                  "setstate 404 7", "setstate 405 6"};
  EXPECT_EQ(Calls(), want);
  EXPECT_EQ(rc_->TableValue(0), 0);  // the refused value is not kept
  EXPECT_EQ(rc_->TableValue(5), 7);
}

TEST_F(States, StateBlockLayouts) {
  StateBlock b;
  // A marker in the seventh slot: InitMaterial must leave it alone, while the texture layout below
  // ends with 1 there.
  b.v[6] = 99;
  b.InitMaterial();
  const int32_t mat[7] = {1, 2, 0, 0, 0, -1, 99};
  EXPECT_EQ(std::memcmp(b.v, mat, sizeof mat), 0);
  b.InitTexture();
  b.SetTiling(1);
  const int32_t tex[7] = {0, 1, 0, 0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(b.v, tex, sizeof tex), 0);
}

TEST_F(States, ModeStatesSendOnlyChanges) {
  OpenRecord();
  rc_->ResetModeStates();
  Calls_t want = {"setstate 41 8", "setstate 65577 0", "setstate 42 0"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  rc_->SetModeStates(1);
  // The repeat adds no call, so one send is expected for the two.
  rc_->SetModeStates(1);
  want = {"setstate 42 1"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  rc_->SetModeStates(0);
  want = {"setstate 42 0"};  // stage operations still cached
  EXPECT_EQ(Calls(), want);
}

TEST_F(States, ConfigureForModeOversizedAndDx7) {
  struct Case {
    const char* surface;
    bool dx7;
    bool oversized;
  } cases[] = {{"960x720", false, false},  // exactly 1.5 times: not oversized
               {"961x721", false, true},
               {"", true, false}};
  for (const Case& c : cases) {
    if (*c.surface) {
      setenv("QUARRY_RECORD_SURFACE", c.surface, 1);
    } else {
      // Environment variables outlive an iteration, so without this the 961x721 surface would
      // carry over into the DX7 case.
      unsetenv("QUARRY_RECORD_SURFACE");
    }
    if (c.dx7) {
      setenv("QUARRY_RECORD_DX7", "1", 1);
    } else {
      unsetenv("QUARRY_RECORD_DX7");
    }
    OpenRecord();
    rc_->ConfigureForMode(1);  // 640 x 480
    EXPECT_EQ((rc_->mFlags & RC_OVERSIZED) != 0, c.oversized) << c.surface;
    EXPECT_EQ(rc_->mClipExtent, c.oversized ? 2.0f : 1.0f);
    EXPECT_EQ(rc_->mShift, c.oversized ? 1 : 0);
    EXPECT_EQ((rc_->mFlags & RC_DX7) != 0, c.dx7);
    // SetGuard returns the previous guard, so this reads what ConfigureForMode chose while putting
    // it back to 0.
    EXPECT_EQ(VertexPipe_SetGuard(0), c.oversized ? 1 : 0);
    // Rebuilds the fixture by hand so that no case inherits flags or caches; the last SetUp pairs
    // with the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(States, TextureStagesOverrideAndFallback) {
  OpenRecord();
  int32_t v[7] = {0, 1, 0, 1, 0x3e800000, 0, 0};
  TEXSTAGE_setoverride(true);
  TEXSTAGE_apply(v, 0);
  Calls_t want = {"setstate 11 3"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  TEXSTAGE_apply(v, 0);
  EXPECT_TRUE(Calls().empty());
  // Only entry 3 changes, so just state 11 is sent again, going from 3 to 0.
  v[3] = 0;
  TEXSTAGE_apply(v, 0);
  want = {"setstate 11 0"};
  EXPECT_EQ(Calls(), want);
  ClearCalls();
  TEXSTAGE_setfallback(true);
  v[5] = 1;
  TEXSTAGE_apply(v, 1);
  want = {"setstate 65549 1"};
  EXPECT_EQ(Calls(), want);
}

}  // namespace
