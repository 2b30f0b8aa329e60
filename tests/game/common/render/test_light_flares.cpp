// Light flares: the flare table file, blinking and fading, world flares and
// screen sprites, billboards, and the sun's visibility test on a fake
// read-back and clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/render_context.h"
#include "game/common/render/sun_flares.h"
#include "kiln/cmn/timer.h"
#include "tests/common/error_capture.h"
#include "tools/lib/flare_writer.h"

namespace {

// The array reference accepts only a literal of four characters plus its terminator. One texture
// slot is named and the rest keep FlareType's defaults, so a drawn flare gives the single quad
// that the tests below count.
FlareType Type(const char (&key)[5], uint32_t flags = 0) {
  FlareType t;
  t.key = FlareKey(key);
  t.textures[0] = FlareKey("BLUR");
  t.flags = flags;
  return t;
}

// A stand-in texture address: the sprites are only compared, never drawn.
Texture* FakeTexture(int k) { return reinterpret_cast<Texture*>(static_cast<uintptr_t>(0x1000 + 16 * k)); }

// Installs a table of these types (every sprite 1 with a texture) as the race's.
void InstallTable(const std::vector<FlareType>& types) {
  // The table must be created before FlareTable_Get can be loaded, and it stays installed until
  // FlareTable_Free, which the fixture's TearDown calls. Pass the types in ascending key order:
  // Load does not sort them, and Find misses in an unsorted table.
  FlareTable_Create();
  std::vector<uint8_t> bytes = FlareWriter_Table(types);
  FlareTable_Get()->Load(bytes.data(), bytes.size(), "test");
  // Entries exist only after Load, so the texture pointers go in here. They share one address that
  // must not be dereferenced.
  for (FlareTable::Entry& e : FlareTable_Get()->Entries()) e.sprites[0] = FakeTexture(0);
}

struct Tables : ::testing::Test {
  void SetUp() override {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    // The flares keep the address and not the value, so a test moves time by writing ticks before
    // its next draw.
    Flares_SetClock(&ticks);
    // Taking the drawn quads also empties the list, so quads left by an earlier test can't be
    // counted in this one.
    Flares_TakeDrawn();
  }
  void TearDown() override {
    // The clock pointer refers to a member of this fixture, so it has to be withdrawn before the
    // fixture is destroyed.
    Flares_SetClock(nullptr);
    FlareTable_Free();
    Flares_TakeDrawn();
  }
  int32_t ticks = 0;
};

}  // namespace

TEST_F(Tables, TheFlareFileIsReadInOrderCappedAndLookedUpByKey) {
  const std::vector<FlareType> five = {Type("aaaa"), Type("blnk"), Type("lamp"), Type("suna"), Type("sunb")};
  std::vector<uint8_t> bytes = FlareWriter_Table(five);
  FlareTable t;
  t.Load(bytes.data(), bytes.size(), "five");
  EXPECT_EQ(t.Size(), 5u);
  for (const FlareType& f : five) ASSERT_NE(t.Find(f.key), nullptr);
  EXPECT_EQ(t.Find(FlareKey("lamq")), nullptr);
  EXPECT_TRUE(testing_support::errors().empty());

  // Keys out of order make the search miss.
  const std::vector<FlareType> shuffled = {Type("sunb"), Type("aaaa"), Type("lamp")};
  // The same table is loaded again, and each Load replaces what it held. 'sunb' is among these
  // records and still isn't found, which shows that a flare file's writer must put the keys in
  // ascending order.
  bytes = FlareWriter_Table(shuffled);
  t.Load(bytes.data(), bytes.size(), "shuffled");
  EXPECT_EQ(t.Find(FlareKey("sunb")), nullptr);

  // A missing file: one 'null' type with the defaults.
  t.Load(nullptr, 0, "missing");
  ASSERT_EQ(t.Size(), 1u);
  const FlareTable::Entry* n = t.Find(kFlareNull);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->type.flags, 4u);
  EXPECT_EQ(n->type.sizes[1], 100.0f);
  EXPECT_EQ(n->type.colours[0], 0xFFFFFFFFu);

  // Past 200 records, or a partial last record: the whole records that fit
  // are kept and the rest reported.
  std::vector<FlareType> many(201, Type("aaaa"));
  // Distinct ascending keys let each record be looked up by itself: 199 is the last one kept and
  // 200 the first one dropped. With 201 equal keys a lookup could not tell them apart.
  for (size_t i = 0; i < many.size(); ++i) many[i].key = 0x61000000u + static_cast<uint32_t>(i);
  bytes = FlareWriter_Table(many);
  t.Load(bytes.data(), bytes.size(), "many");
  EXPECT_EQ(t.Size(), 200u);
  EXPECT_NE(t.Find(0x61000000u + 199), nullptr);
  EXPECT_EQ(t.Find(0x61000000u + 200), nullptr);
  EXPECT_TRUE(testing_support::warning_contains("the first 200 are kept"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  bytes = FlareWriter_Table(five);
  // A record is longer than 70 bytes, so this cut leaves four whole records and a piece of the
  // fifth.
  bytes.resize(bytes.size() - 70);
  t.Load(bytes.data(), bytes.size(), "partial");
  EXPECT_EQ(t.Size(), 4u);
  EXPECT_TRUE(testing_support::warning_contains("partial record"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
}

TEST(FlareRules, BlinkingFollowsOnAndOffTimes) {
  FlareType t = Type("blnk");
  t.onTime = 10;
  t.offTime = 20;
  struct Case {
    int32_t extra, ticks;
    bool lit;
  };
  // The period is 10 + 20 = 30 ticks, and a flare is lit while (extra + ticks) modulo 30 is at
  // most 10, the end included. So 5 + 5 is lit, 5 + 6 = 11 is dark and 30 starts again at 0. For
  // -25 the remainder is -25 or 5 depending on the rounding, and both are lit.
  for (const Case& c : {Case{0, 0, true}, Case{0, 10, true}, Case{0, 11, false}, Case{0, 29, false},
                        Case{0, 30, true}, Case{5, 5, true}, Case{5, 6, false}, Case{0, -25, true}})
    EXPECT_EQ(Flare_BlinkLit(t, c.extra, c.ticks), c.lit) << c.extra << " " << c.ticks;
  // The type's own phase is added to the sum as well: 15 + 0 + 0 falls in the dark part.
  t.blinkPhase = 15;
  EXPECT_FALSE(Flare_BlinkLit(t, 0, 0));
  EXPECT_TRUE(Flare_BlinkLit(Type("lamp"), 0, 11));  // no times: always lit
}

TEST(FlareRules, VisibilityFadesInOrder) {
  // A constant in place of a varying number makes the flicker row repeatable.
  auto half = []() { return 0.5f; };
  struct Case {
    uint32_t flags;
    float facing, distance;
    bool fog, drawn;
    float alpha, size;
  };
  // Each row starts from size 10 and alpha 200. Fading by facing 0.5 gives alpha 100, while 0.05
  // gives 10, which is already too faint to draw. Scaling by facing 0.05 gives size 0.5. The alpha
  // and size of rows that aren't drawn are not compared.
  const Case cases[] = {
      {kFlareSharpFade, 0.95f, 0, false, false, 0, 0},        // (f - 0.95) x 20 = 0
      {kFlareSharpFade, 1.0f, 0, false, true, 200, 10},        // alpha x 1
      {kFlareFadeByFacing, 0.05f, 0, false, false, 0, 0},
      {kFlareFadeByFacing, 0.5f, 0, false, true, 100, 10},
      {kFlareScaleByFacing, 0.5f, 0, false, true, 200, 5},
      {kFlareScaleByFacing, 0.05f, 0, false, false, 0, 0},    // size below 1
      {kFlareSharpSize, 1.0f, 0, false, true, 200, 10},
      {0, 0.0f, 150, true, true, 100, 10},                     // fog halves at 150
      {0, 0.0f, 300, true, false, 0, 0},                       // and hides at 300
      {kFlareFlicker, 0.0f, 0, false, true, 190 + 32, 10},     // min(200, 190) + 0.5 x 64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " facing " + std::to_string(c.facing));
    // FlareVisibility changes both values in place, so they are set afresh for each row.
    float size = 10, alpha = 200;
    EXPECT_EQ(FlareVisibility(Type("test", c.flags), c.facing, &size, &alpha, c.distance, c.fog, half), c.drawn);
    if (!c.drawn) continue;
    EXPECT_NEAR(alpha, c.alpha, 1e-3f);
    EXPECT_NEAR(size, c.size, 1e-4f);
  }
}

TEST_F(Tables, ScreenSpritesFadeByIntensity) {
  GameDisplayMode& mode = GameDisplayMode_Get();
  // The display mode is global and held by reference, so a copy is kept for the last line to put
  // back.
  const GameDisplayMode saved = mode;
  mode.width = 640;
  mode.height = 480;
  FlareType t = Type("suna", 0);
  t.colours[0] = 0xC8102030u;  // alpha 200
  t.sizes[0] = 100.0f;          // half-size 10 pixels at 640 x 480
  InstallTable({t});
  const float at[4] = {100, 50, 0, 1};
  DrawFlareSprites(FlareKey("suna"), at, 0.5f, nullptr);
  std::vector<FlareQuad> q = Flares_TakeDrawn();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colours[0], 0x64102030u);  // alpha 100
  // Corner 0 is at the left, 100 - 10, and corner 2, diagonally opposite, is at the bottom, 50 +
  // 10.
  EXPECT_FLOAT_EQ(q[0].corners[0].x, 90.0f);
  EXPECT_FLOAT_EQ(q[0].corners[2].y, 60.0f);
  // The alpha would be 200 x 0.04 = 8, too faint to draw.
  DrawFlareSprites(FlareKey("suna"), at, 0.04f, nullptr);
  EXPECT_TRUE(Flares_TakeDrawn().empty());
  DrawFlareSprites(FlareKey("sunz"), at, 1.0f, nullptr);  // no such type
  EXPECT_TRUE(Flares_TakeDrawn().empty());
  mode = saved;
}

TEST_F(Tables, WorldFlaresFaceTheCameraAndOneAtTheEyeIsNotDrawn) {
  FlareType t = Type("lamp", kFlareFadeByFacing);
  t.colours[0] = 0xFF00FF00u;
  t.sizes[0] = 20.0f;  // a quad of side 2
  FlareType b = Type("blnk", 0);
  b.onTime = 10;
  b.offTime = 20;
  // 'blnk' goes before 'lamp' because the lookup needs ascending keys.
  InstallTable({b, t});
  CameraMatrix cam;
  cam.Identity();  // at the origin looking along +z
  FlareInstance lamp;
  lamp.position = V3(0, 0, 10);
  lamp.direction = V3(0, 0, -1);  // towards the camera: facing 1
  lamp.key = FlareKey("lamp");
  DrawFlareInView(lamp, cam, 1.0f);
  std::vector<FlareQuad> q = Flares_TakeDrawn();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colours[0] >> 24, 255u);
  float minX = 1e9f, maxX = -1e9f;
  for (const Vec4& c : q[0].corners) {
    EXPECT_NEAR(c.z, 10.0f, 1e-4f);  // in the plane facing the camera
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
  }
  EXPECT_GT(maxX - minX, 1.9f);
  // Facing away: faded out.
  lamp.direction = V3(0, 0, 1);
  DrawFlareInView(lamp, cam, 1.0f);
  EXPECT_TRUE(Flares_TakeDrawn().empty());
  // At the eye: not drawn (its depth bias would divide by zero).
  lamp.direction = V3(0, 0, -1);
  lamp.position = V3(0, 0, 0);
  DrawFlareInView(lamp, cam, 1.0f);
  EXPECT_TRUE(Flares_TakeDrawn().empty());
  // Blinking by the clock.
  FlareInstance blink = lamp;
  // The copied lamp sits at the eye, where nothing is drawn, so the blinking one is moved away
  // first. Its type has no facing flag, so the copied direction doesn't matter.
  blink.position = V3(0, 0, 10);
  blink.key = FlareKey("blnk");
  // With a period of 30, tick 15 lies in the dark part, and tick 31 below is tick 1 of the next
  // period.
  ticks = 15;
  DrawFlareInView(blink, cam, 1.0f);
  EXPECT_TRUE(Flares_TakeDrawn().empty());
  ticks = 31;
  DrawFlareInView(blink, cam, 1.0f);
  EXPECT_EQ(Flares_TakeDrawn().size(), 1u);
}

TEST(Billboards, QuadsSpanTheViewAxesAndBadCallsAreReported) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  BillboardPoint p;
  p.x = 1;
  p.y = 2;
  p.z = 3;
  p.size = 2;
  p.colour = 0x11223344u;
  Vec4 pos[4];
  uint32_t col[4];
  Billboard_MakeQuadsFromAxes(1, &p, V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), pos, col);
  // R and U are the view axes times half the size, here 2 / 2 = 1, so corner 0 is (1 - 1, 2 + 1) =
  // (0, 3).
  const float want[4][2] = {{0, 3}, {2, 3}, {2, 1}, {0, 1}};  // P + (U - R), P + (U + R), P + (R - U), P - (R + U)
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(pos[k].x, want[k][0]) << k;
    EXPECT_FLOAT_EQ(pos[k].y, want[k][1]) << k;
    EXPECT_FLOAT_EQ(pos[k].z, 3.0f);
    EXPECT_EQ(col[k], 0x11223344u);
  }
  // A quarter turn about the forward axis swaps the spans.
  p.angle = 90;
  Billboard_MakeQuadsFromAxes(1, &p, V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), pos, col);
  // Corners 0 and 1 lay 2 apart in x and level in y before the turn. Absolute differences are
  // compared, so either direction of turn passes.
  EXPECT_NEAR(std::fabs(pos[0].x - pos[1].x), 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(pos[0].y - pos[1].y), 2.0f, 1e-5f);

  EXPECT_FALSE(Billboard_MakeQuads(0, &p, pos, col));
  EXPECT_TRUE(testing_support::error_contains("must have at least 1 point"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_FALSE(Billboard_MakeQuads(1, &p, nullptr, col));
  EXPECT_TRUE(testing_support::error_contains("Must pass output array"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_FALSE(Billboard_MakeQuads(1, &p, pos, nullptr));
  EXPECT_TRUE(testing_support::error_contains("vertex colour output"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
}

// ---- the sun ---------------------------------------------------------------------------

namespace {

class FakeClock : public TimerClock {
 public:
  int64_t now_ms() override { return now; }
  // Sleeping jumps straight to the wanted time and never moves the clock back.
  void sleep_until_ms(int64_t when) override { now = std::max(now, when); }
  int64_t now = 1000;
};

// The reader is a plain function without a context argument, so it reaches the running test's
// clock and frame through these globals.
FakeClock* gClock = nullptr;
uint8_t gFrame[64];   // what the fake read-back returns
bool gReadOk = true;
int64_t gReadCost = 0;

bool FakeRead(int32_t, int32_t, int32_t w, int32_t h, void* out) {
  // Only a 4 x 4 block fits: 16 pixels of 4 bytes fill the 64 bytes of gFrame that are always
  // copied.
  if (!gReadOk || w != 4 || h != 4) return false;
  std::memcpy(out, gFrame, sizeof gFrame);
  // SunFlares is given this same clock, so moving it during the read is what makes the read look
  // slow.
  if (gClock) gClock->now += gReadCost;
  return true;
}

struct Sun : Tables {
  void SetUp() override {
    Tables::SetUp();
    savedCaps = GfxCaps_Get();
    savedLens = gGameSetup.lensFlare;
    GfxCaps_Get().readbackUsable = 1;
    gGameSetup.lensFlare = 1;
    gClock = &clock;
    gReadOk = true;
    gReadCost = 0;
    // No byte is zero and no two pixels are alike, so the first read finds four-byte pixels and
    // any later change shows.
    for (int i = 0; i < 64; ++i) gFrame[i] = static_cast<uint8_t>(i + 1);
    std::vector<FlareType> types = {Type("suna"), Type("sunb"), Type("sunc")};
    InstallTable(types);
  }
  void TearDown() override {
    GfxCaps_Get() = savedCaps;
    gGameSetup.lensFlare = savedLens;
    gClock = nullptr;
    Tables::TearDown();
  }
  SunFlares Make() {
    // The place (0.5, 0.3) is outside the dome centre, so the sun is enabled. The result holds a
    // pointer to the fixture's clock and must not outlive it.
    SunFlares s(0.5f, 0.3f, V3(0, 100, 1000));
    s.SetReader(&FakeRead);
    s.SetClock(&clock);
    return s;
  }
  GfxCaps savedCaps;
  int32_t savedLens = 0;
  FakeClock clock;
};

}  // namespace

TEST(SunPlace, TheSunIsEnabledOutsideTheDomeCentre) {
  struct Case {
    float x, y;
    bool on;
  };
  // Either coordinate reaching 0.02 in size is enough. The pair (0.019, 0.019) is about 0.027 from
  // the centre and still off, so the coordinates are tested one by one and not as a distance.
  for (const Case& c : {Case{0.02f, 0, true}, Case{-0.02f, 0, true}, Case{0.01f, -0.01f, false},
                        Case{0, 0.5f, true}, Case{0.019f, 0.019f, false}})
    EXPECT_EQ(SunFlares(c.x, c.y, V3(0, 0, 0)).enabled, c.on) << c.x << " " << c.y;
}

TEST_F(Sun, TheFirstReadIsTheReferenceOrSwitchesTheTestOff) {
  struct Case {
    bool readOk;
    int32_t caps;
    bool lastPixelSet;
    int32_t state, pixelSize;
  };
  for (const Case& c : {Case{true, 1, true, SunFlares::kTesting, 4}, Case{true, 1, false, SunFlares::kTesting, 2},
                        Case{false, 1, true, SunFlares::kOff, 2}, Case{true, 0, true, SunFlares::kOff, 2}}) {
    gReadOk = c.readOk;
    GfxCaps_Get().readbackUsable = c.caps;
    // Sixteen two-byte pixels end at byte 31, so a last four-byte pixel that stays zero makes the
    // size 2.
    for (int i = 60; i < 64; ++i) gFrame[i] = c.lastPixelSet ? 9 : 0;
    SunFlares s = Make();
    s.SunAt(100, 80, true);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.pixelSize, c.pixelSize);
    EXPECT_EQ(Flares_TakeDrawn().size(), 1u);  // the sun is drawn either way
  }
}

TEST_F(Sun, FlaresShineByTheVisiblePixelsAlongTheLineThroughTheSun) {
  SunFlares s = Make();
  s.SunAt(100, 80, true);
  ASSERT_EQ(s.state, SunFlares::kTesting);
  ASSERT_EQ(s.pixelSize, 4);
  // SunAt has drawn the sun itself; taking that quad leaves only the flares for the count below.
  Flares_TakeDrawn();
  // Eight of the sixteen pixels now differ: intensity 0.5.
  for (int i = 0; i < 32; ++i) gFrame[i] ^= 0xFF;
  s.FlaresAt(320, 240);
  EXPECT_EQ(s.visiblePixels, 8);
  EXPECT_TRUE(s.visible);
  std::vector<FlareQuad> q = Flares_TakeDrawn();
  ASSERT_EQ(q.size(), 2u);  // 'sunb' and 'sunc'; the others are absent
  // Half of 255 is 127.5, cut to 127.
  EXPECT_EQ(q[0].colours[0] >> 24, 127u);
  // Element 1 at the sun (position 1.0), element 2 at 0.75 of the way.
  auto centre = [](const FlareQuad& f) {
    return V3((f.corners[0].x + f.corners[2].x) / 2, (f.corners[0].y + f.corners[2].y) / 2, 0);
  };
  EXPECT_NEAR(centre(q[0]).x, 100.0f, 1e-3f);
  EXPECT_NEAR(centre(q[1]).x, 320.0f + (100.0f - 320.0f) * 0.75f, 1e-3f);
  EXPECT_NEAR(centre(q[1]).y, 240.0f + (80.0f - 240.0f) * 0.75f, 1e-3f);

  // Within 200 ms no new read: the count stays.
  for (int i = 0; i < 64; ++i) gFrame[i] = static_cast<uint8_t>(i + 1);
  clock.now += 150;
  s.FlaresAt(320, 240);
  EXPECT_EQ(s.visiblePixels, 8);
  // The reference read made by SunAt isn't counted here.
  EXPECT_EQ(s.reads, 1);
  clock.now += 100;
  s.FlaresAt(320, 240);
  // The frame is back at the reference values and all sixteen pixels count, so a visible pixel is
  // one that matches the reference. Now 250 ms have passed since the last read.
  EXPECT_EQ(s.visiblePixels, 16);
  EXPECT_EQ(s.reads, 2);
}

TEST_F(Sun, SlowReadsSwitchTheTestOffAfterTen) {
  SunFlares s = Make();
  s.SunAt(100, 80, true);
  // The cost is set after SunAt, so the reference read takes no time.
  gReadCost = 6;
  for (int i = 0; i < 10; ++i) {
    clock.now += 201;
    s.FlaresAt(320, 240);
    ASSERT_EQ(s.state, SunFlares::kTesting) << i;
  }
  clock.now += 201;
  // Ten slow reads are tolerated; the call after them switches the test off.
  s.FlaresAt(320, 240);
  EXPECT_EQ(s.state, SunFlares::kOff);
  // Reads of 5 ms on average keep it on.
  SunFlares fast = Make();
  fast.SunAt(100, 80, true);
  gReadCost = 5;
  for (int i = 0; i < 20; ++i) {
    clock.now += 201;
    fast.FlaresAt(320, 240);
  }
  EXPECT_EQ(fast.state, SunFlares::kTesting);
}

TEST(FlarePositionFile, MissingOrShortFilesKeepTheDefaults) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  FlarePositions p;
  EXPECT_FLOAT_EQ(p.at[1], 1.0f);
  EXPECT_FLOAT_EQ(p.at[9], -1.0f);
  EXPECT_FLOAT_EQ(p.at[10], 0.0f);
  float mine[14];
  for (int i = 0; i < 14; ++i) mine[i] = 0.1f * static_cast<float>(i);
  std::vector<uint8_t> bytes = FlareWriter_Positions(mine);
  // Index 3 lies within the bytes that are passed, yet it keeps its default: a short file is
  // dropped whole, not read as far as it goes.
  p.Load(bytes.data(), bytes.size() - 4, "short");
  EXPECT_FLOAT_EQ(p.at[3], -0.75f);
  EXPECT_TRUE(testing_support::warning_contains("default positions are kept"));
  testing_support::clear_errors();
  testing_support::clear_warnings();
  p.Load(bytes.data(), bytes.size(), "whole");
  EXPECT_FLOAT_EQ(p.at[3], 0.3f);
}
