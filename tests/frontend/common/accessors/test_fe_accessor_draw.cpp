// List rows the accessors draw: the row rectangle, then the item's text, the
// user list's text without its picture digit, the colour list's swatches
// and its custom entry, through the draw list's recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"

namespace {

// x, y, width, height and colour of a queued rectangle.
using Rect = std::tuple<float, float, float, float, uint32_t>;
// x, y, colour and text of a queued text.
using Text = std::tuple<float, float, uint32_t, std::string>;

class AccessorDrawTest : public fe_accessor_test::AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    FEDraw_BeginFrame();
    rec_.runs.clear();
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    AccessorTest::TearDown();
  }
  // What one row queued, sorted (the flush orders items its own way).
  void Flush(std::vector<Rect>* rects, std::vector<Text>* texts) {
    FEDraw_Flush();
    for (const auto& q : rec_.Quads()) {
      const float x0 = q.xyzw[0][0], y0 = q.xyzw[0][1];
      rects->emplace_back(x0, y0, q.xyzw[2][0] - x0, q.xyzw[2][1] - y0, q.colours[0]);
    }
    for (const auto& t : rec_.Texts()) texts->emplace_back(t.x, t.y, t.colour, t.text);
    std::sort(rects->begin(), rects->end());
    std::sort(texts->begin(), texts->end());
  }
  fe_draw_test::Recorder rec_;
  fe_draw_test::Handles h_;
};

constexpr uint32_t kRow = 0xFF203040, kInk = 0x80FFFFFF;

int32_t TwoColours() { return 2; }
uint32_t Colour(int32_t i) { return i == 0 ? 0xFFFF0000u : 0xFF00FF00u; }

TEST_F(AccessorDrawTest, ARowIsItsRectangleAndItsText) {
  FEIntAccessor a("Game.Laps", 0, 10, 10, 20, 0, nullptr);
  a.DrawItem(2, h_.font(1), 100, 50, 200, 6, kInk, kRow);
  std::vector<Rect> rects;
  std::vector<Text> texts;
  Flush(&rects, &texts);
  EXPECT_EQ(rects, (std::vector<Rect>{{100, 50, 200, 14, kRow}}));
  EXPECT_EQ(texts, (std::vector<Text>{{106, 52, kInk, "12"}}));
}

TEST_F(AccessorDrawTest, TheUserListShowsNamesWithoutTheirPictureDigit) {
  FESpecialUserListCharVectAccessor users("Profiles.Users", 0, true, 10, nullptr, nullptr);
  users.AddString("8Ann", true);
  users.DrawItem(0, h_.font(1), 0, 0, 80, 4, kInk, kRow);
  std::vector<Rect> rects;
  std::vector<Text> texts;
  Flush(&rects, &texts);
  EXPECT_EQ(texts, (std::vector<Text>{{4, 2, kInk, "Ann"}}));
}

TEST_F(AccessorDrawTest, ColourRowsAreSwatchesAndTheCustomEntryIsText) {
  PlayerInfo_SetCustomColour(3, 0xFF0000FF);
  FEColourAccessor c("GenericCar.Colour", 0, TwoColours, Colour, 0);
  // The ink's alpha 0x80 scales the swatch's alpha and makes the black.
  const uint32_t black = 0x80000000;
  struct Case {
    int32_t item;
    std::vector<Rect> rects;
    std::vector<Text> texts;
  } cases[] = {
      {1,
       {{10, 20, 100, 14, kRow}, {15, 22, 1, 10, black}, {15, 22, 20, 1, black}, {15, 22, 20, 10, 0x8000FF00},
        {15, 31, 20, 1, black}, {34, 22, 1, 10, black}},
       {}},
      {3,
       {{10, 20, 100, 14, kRow}, {15, 22, 1, 10, black}, {15, 22, 20, 1, black}, {15, 22, 20, 10, 0x800000FF},
        {15, 31, 20, 1, black}, {34, 22, 1, 10, black}},
       {}},
      {2, {{10, 20, 100, 14, kRow}}, {{15, 22, black, "Not Found"}}},  // no string bank loaded
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.item);
    rec_.runs.clear();
    FEDraw_BeginFrame();
    c.DrawItem(k.item, h_.font(1), 10, 20, 100, 5, kInk, kRow);
    std::vector<Rect> rects;
    std::vector<Text> texts;
    Flush(&rects, &texts);
    std::vector<Rect> expected = k.rects;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rects, expected);
    EXPECT_EQ(texts, k.texts);
  }
}

}  // namespace
