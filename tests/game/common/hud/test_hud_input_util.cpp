// tsan: the HUD input hand-over from the window thread to the main thread.
// The HUD input hand-over driven from a second thread as the window thread
// would, race-time texts, the track outline and the drawing routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_util.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/headless.h"

namespace {

void Type(const std::string& chars) {
  std::thread window([&] {
    for (char c : chars)
      HudInput_OnChar(nullptr, nullptr, 258, static_cast<unsigned char>(c), 0, nullptr);
  });
  window.join();
}

intptr_t Pos(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF));
}

std::string TakeAllNameChars() {
  std::string got;
  for (;;) {
    uint32_t code = 0;
    bool ok = false, back = false;
    HudInput_TakeNameChar(&code, &ok, &back);
    if (!ok && code == 0) return got;
    got += ok ? static_cast<char>(code) : '#';
    code = 0;
  }
}

class HudInputTest : public testing::Test {
 protected:
  void SetUp() override {
    HudInput_Install();
    HudInput_Enable();
    HudInput_TakeMouseEvent(nullptr, nullptr);
  }
  void TearDown() override { HudInput_Remove(); }
};

TEST_F(HudInputTest, HooksAreInstalledOnTheWindowMessages) {
  EXPECT_EQ(GRAPH_getmsghandler(258), &HudInput_OnChar);
  EXPECT_EQ(GRAPH_getmsghandler(513), &HudInput_OnLeftButtonDown);
  EXPECT_EQ(GRAPH_getmsghandler(514), &HudInput_OnLeftButtonUp);
  HudInput_Install();  // a second race installs nothing twice
  EXPECT_EQ(GRAPH_getmsghandler(258), &HudInput_OnChar);
}

// The window system fills its message table on its first start, over the
// hooks a HUD made before put in (a test's reset makes the next start a
// first one again); the next HUD puts them back, in front of the window's
// own handlers.
TEST_F(HudInputTest, TheNextHudHooksInAgainAfterTheWindowTableIsRefilled) {
  GRAPH_shutdown();
  GRAPH_resetforTests();
  WindowBackend* const was = GRAPH_setbackend(HEADLESS_window());
  HEADLESS_window()->reset();
  ASSERT_NE(GRAPH_init(64, 48, 0), nullptr);
  while (GRAPH_getkey()) {
  }
  EXPECT_NE(GRAPH_getmsghandler(258), &HudInput_OnChar);
  HudInput_Install();
  EXPECT_EQ(GRAPH_getmsghandler(258), &HudInput_OnChar);
  EXPECT_EQ(GRAPH_getmsghandler(513), &HudInput_OnLeftButtonDown);
  EXPECT_EQ(GRAPH_getmsghandler(514), &HudInput_OnLeftButtonUp);
  HEADLESS_window()->inject(KWM_CHAR, 'k', GRAPH_keylparam(1, 37, false), 'k');
  HEADLESS_window()->inject(KWM_LBUTTONUP, 0, Pos(12, 7));
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(TakeAllNameChars(), "k");
  EXPECT_EQ(GRAPH_getkey(), (37u << 16) | 'k');  // the window's own handler had it too
  int32_t x = 0, y = 0;
  EXPECT_EQ(HudInput_TakeMouseEvent(&x, &y), kHudMouseReleased);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 7);
  GRAPH_shutdown();
  GRAPH_setbackend(was);
}

TEST_F(HudInputTest, CharactersQueueNewestFirstAndTheSixtyFifthIsDropped) {
  Type("ab");
  uint32_t code = 0;
  bool ok = false, back = false;
  HudInput_TakeNameChar(&code, &ok, &back);
  EXPECT_EQ(code, 'b');
  HudInput_TakeNameChar(&code, &ok, &back);
  EXPECT_EQ(code, 'a');

  std::string many;
  for (int i = 0; i < kHudInputChars; ++i) many += static_cast<char>('A' + i % 26);
  Type(many + "z");
  const std::string got = TakeAllNameChars();
  EXPECT_EQ(got.size(), static_cast<size_t>(kHudInputChars));
  EXPECT_EQ(got.front(), many.back());  // "z" never got in

  HudInput_Remove();  // after the HUD is gone nothing queues
  Type("q");
  HudInput_ClearChars();
  EXPECT_EQ(TakeAllNameChars(), "");
}

TEST_F(HudInputTest, DigitAndNameFilters) {
  struct Case {
    char c;
    bool digit, name, back;
  } cases[] = {{'7', true, true, false}, {'a', false, true, false}, {' ', false, false, false},
               {'?', false, false, false}, {'\\', false, false, false}, {'|', false, false, false},
               {'.', false, true, false},  {'-', false, true, false},  {'_', false, true, false},
               {'Z', false, true, false},  {'+', false, false, false}, {'\xE9', false, false, false},
               {'\x08', true, true, true}, {'\x1F', false, false, false}};
  for (const Case& c : cases) {
    uint32_t code = 0;
    bool ok = true, back = true;
    Type(std::string(1, c.c));
    HudInput_TakeDigit(&code, &ok, &back);
    EXPECT_EQ(ok, c.digit) << int(c.c);
    EXPECT_EQ(back, c.back) << int(c.c);
    EXPECT_EQ(code, static_cast<unsigned char>(c.c));
    Type(std::string(1, c.c));
    HudInput_TakeNameChar(&code, &ok, &back);
    EXPECT_EQ(ok, c.name) << int(c.c);
  }
  // Codes past 255 are judged whole: U+012F and U+0141 would be '/' and 'A'
  // cut to a byte, and are refused.
  for (uintptr_t wide : {uintptr_t{0x12F}, uintptr_t{0x141}}) {
    std::thread window([wide] { HudInput_OnChar(nullptr, nullptr, 258, wide, 0, nullptr); });
    window.join();
    uint32_t code = 0;
    bool ok = true, back = true;
    HudInput_TakeNameChar(&code, &ok, &back);
    EXPECT_EQ(code, wide);
    EXPECT_FALSE(ok) << wide;
  }
  // An empty queue leaves the code alone and accepts nothing.
  uint32_t code = 1234;
  bool ok = true, back = true;
  HudInput_TakeDigit(&code, &ok, &back);
  EXPECT_EQ(code, 1234u);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(back);
}

TEST_F(HudInputTest, MouseKeepsTheNewestEventWithSignedPositions) {
  std::thread window([] {
    HudInput_OnLeftButtonDown(nullptr, nullptr, 513, 0, Pos(10, 20), nullptr);
    HudInput_OnLeftButtonUp(nullptr, nullptr, 514, 0, Pos(-5, -300), nullptr);
  });
  window.join();
  int32_t x = 0, y = 0;
  EXPECT_EQ(HudInput_TakeMouseEvent(&x, &y), kHudMouseReleased);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, -300);
  EXPECT_EQ(HudInput_TakeMouseEvent(&x, &y), kHudMouseNone);  // handed over once

  HudInput_Disable();
  std::thread off([] { HudInput_OnLeftButtonDown(nullptr, nullptr, 513, 0, Pos(1, 1), nullptr); });
  off.join();
  EXPECT_EQ(HudInput_TakeMouseEvent(&x, &y), kHudMouseNone);
  HudInput_Enable();
}

TEST(HudUtil, FormatsRaceTimes) {
  struct Case {
    int32_t ticks;
    bool sign;
    const char* text;
  } cases[] = {{3 * 64 + 32, false, "00:03.50"}, {-64, true, "-00:01.00"}, {0, true, "+00:00.00"},
               {60 * 60 * 64, false, "60:00.00"}, {61 * 60 * 64, false, "59:59.99"},
               {(59 * 60 + 59) * 64 + 63, false, "59:59.98"}, {INT32_MIN, true, "-59:59.99"}};
  for (const Case& c : cases) {
    char buf[16];
    HudUtil_FormatTime(c.ticks, buf, c.sign);
    EXPECT_STREQ(buf, c.text) << c.ticks;
  }
}

TEST(HudUtil, OutlineSpendsPointsWhereTheTrackTurns) {
  // A straight path: P(0), P(0), P(1), P(2), ... then the last node.
  std::vector<Vec3> straight;
  for (int i = 0; i < 50; ++i) straight.push_back(Vec3{static_cast<float>(i), 0, 0});
  HudUtil_BuildOutlineFrom(straight.data(), 50);
  EXPECT_EQ(HudTrackOutline[0][0], 0);
  EXPECT_EQ(HudTrackOutline[1][0], 0);
  EXPECT_EQ(HudTrackOutline[2][0], 1);
  EXPECT_EQ(HudTrackOutline[49][0], 48);
  EXPECT_EQ(HudTrackOutline[50][0], 49);
  EXPECT_EQ(HudTrackOutline[199][0], 49);
  EXPECT_EQ(HudTrackOutline[199][3], 1.0f);

  // An L: all the turning at the corner, so the first point after the start
  // is the corner node, and the carried turning spends one point a node
  // after it.
  std::vector<Vec3> ell;
  for (int i = 0; i <= 100; ++i) ell.push_back(Vec3{static_cast<float>(i), 0, 0});
  for (int i = 1; i < 100; ++i) ell.push_back(Vec3{100, 0, static_cast<float>(i)});
  HudUtil_BuildOutlineFrom(ell.data(), static_cast<int32_t>(ell.size()));
  EXPECT_EQ(HudTrackOutline[0][0], 0);
  EXPECT_EQ(HudTrackOutline[1][0], 100);
  EXPECT_EQ(HudTrackOutline[1][2], 0);
  EXPECT_EQ(HudTrackOutline[2][2], 1);
  EXPECT_EQ(HudTrackOutline[199][2], 99);

  // One node: every point on it; none: the origin.
  const Vec3 one{5, 6, 7};
  HudUtil_BuildOutlineFrom(&one, 1);
  for (auto& p : HudTrackOutline) ASSERT_EQ(p[2], 7);
  HudUtil_BuildOutlineFrom(nullptr, 0);
  EXPECT_EQ(HudTrackOutline[100][0], 0);
}

class RecordQuads : public HudBatchSink {
 public:
  void Quads(const float* xyzw, const uint32_t* colours, const float*, int32_t quads, Texture*) override {
    points.assign(xyzw, xyzw + 16 * quads);
    cols.assign(colours, colours + 4 * quads);
  }
  void Text(TextFont*, const char*, uint32_t, float, float, float, float) override {}
  void Line(const float*, uint32_t, const float*, uint32_t) override {}
  std::vector<float> points;
  std::vector<uint32_t> cols;
};

TEST(HudDraw, FramesEdgesAndLetterbox) {
  RecordQuads sink;
  HudBatch_SetSink(&sink);
  HudBatch_Init();

  HudDraw_Frame(10, 20, 100, 50, 1, 2);
  HudDraw_Frame(10, 20, 100, 50, 3, 2);  // unknown scheme: nothing
  HudBatch_Flush();
  ASSERT_EQ(sink.points.size(), 4u * 16);
  // The top quad: outer edge (8, 18)-(112, 18), inner edge (110, 20)-(10, 20).
  EXPECT_EQ((std::vector<float>(sink.points.begin(), sink.points.begin() + 16)),
            (std::vector<float>{8, 18, 0, 1, 112, 18, 0, 1, 110, 20, 0, 1, 10, 20, 0, 1}));
  EXPECT_EQ(sink.cols[0], 0x05FFFFFFu);
  EXPECT_EQ(sink.cols[2], 0x4CFFFFFFu);
  EXPECT_EQ(sink.cols[4], 0x05000000u);  // right quad, outer

  HudDraw_Gloss(0, 0, 10, 11, 100);
  HudBatch_Flush();
  ASSERT_EQ(sink.cols.size(), 8u);
  EXPECT_EQ(sink.cols[0], 0x7FFFFFFFu);
  EXPECT_EQ(sink.points[16 + 1], 5.0f);  // lower half starts at h / 2 (integer)
  EXPECT_EQ(sink.cols[7], 0x7F000000u);

  HudDraw_Letterbox(640, 480);
  HudBatch_Flush();
  ASSERT_EQ(sink.points.size(), 32u);
  EXPECT_EQ(sink.points[9], 74.0f);           // b = 480 * 0.15 + 2
  EXPECT_EQ(sink.points[16 + 1], 480 - 74.0f);
  EXPECT_EQ(sink.cols[5], 0xFF000000u);

  // On the wide modes the bars span the page's width at the same share of
  // its height: b = trunc(height * 0.15 + 2).
  const struct {
    int32_t w, h;
    float b;
  } wide[] = {{1280, 720, 110.0f}, {1920, 1080, 164.0f}, {2560, 1440, 218.0f}};
  for (const auto& m : wide) {
    SCOPED_TRACE(m.w);
    HudDraw_Letterbox(m.w, m.h);
    HudBatch_Flush();
    ASSERT_EQ(sink.points.size(), 32u);
    EXPECT_EQ((std::vector<float>(sink.points.begin(), sink.points.begin() + 16)),
              (std::vector<float>{0, 0, 0, 1, static_cast<float>(m.w), 0, 0, 1, static_cast<float>(m.w), m.b, 0, 1,
                                  0, m.b, 0, 1}));
    EXPECT_EQ(sink.points[16 + 1], static_cast<float>(m.h) - m.b);
    EXPECT_EQ(sink.points[16 + 9], static_cast<float>(m.h));
  }

  HudBatch_Shutdown();
  HudBatch_SetSink(nullptr);
}

}  // namespace
