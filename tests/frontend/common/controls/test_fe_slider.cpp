// The scroll slider's behaviour over a list of its own (index clamped to the
// count): thumb sizes, the arrows' repeat, dragging and track clicks, short
// sliders; and the mouse pointer's states and frames on a fake tick clock.
#include "frontend/common/controls/fe_slider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/fert/event_pump.h"
#include "tests/common/error_capture.h"

namespace {

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }
std::vector<int32_t> gSounds;
void Listen(int32_t s) { gSounds.push_back(s); }
int gPostedMoves = 0;

class List : public FEPositionSource {
 public:
  explicit List(int32_t count) : count_(count) {}
  int32_t GetCount() override { return count_; }
  int32_t GetIndex() override { return index_; }
  void SetIndex(int32_t i) override { index_ = count_ ? std::clamp(i, 0, count_ - 1) : 0; }
  void StepBy(int32_t s) override { SetIndex(index_ + s); }
  int32_t count_, index_ = 0;
};

using Slider = FEEmbossedVerticalSlider_MainFunctionality;

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEShapeCache_Init();
    TimerList_Init();
    gNow = 100;
    FERT_SetTickClock(&FakeTicks, 128);
    gSounds.clear();
    gPostedMoves = 0;
    FESound_SetListener(Listen);
    FEAppHooks hooks;
    hooks.postMouseMove = [] { ++gPostedMoves; };
    FEAppHooks_Set(hooks);
  }
  void TearDown() override {
    FEAppHooks_Set({});
    FESound_SetListener(nullptr);
    FERT_SetTickClock(nullptr, 0);
    TimerList_Free();
    FEShapeCache_Shutdown();
    testing_support::clear_warnings();
  }
  static bool Down(Slider& s, int32_t x, int32_t y) {
    return s.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEDOWN, 0, x, y));
  }
  static bool Move(Slider& s, int32_t x, int32_t y) { return s.HandleEvent(FERT::MouseMoveEvent(x, y)); }
  static bool Up(Slider& s, int32_t x, int32_t y) {
    return s.HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
  }
  static bool Tick(Slider& s) { return s.HandleEvent(FERT::TimerEvent(s.RepeatTimer())); }
};

TEST_F(SliderTest, ThumbHeightAndPlace) {
  struct Case {
    int32_t height, count, index;
    int32_t thumbHeight, thumbY;
  } cases[] = {
      {200, 10, 0, 164, 13},              // one pixel shorter per item
      {200, 200, 0, 16, 13},              // at least 16
      {200, 0, 0, 30, 13},                // an empty list keeps 30 at the top
      {200, 10, 9, 164, 13 + 9 * 10 / 10},  // travel 200 - 26 - 164 = 10
      {200, 200, 199, 16, 13 + 199 * 158 / 200},
      {20, 50, 49, 16, 13 + 49 * (20 - 26 - 16) / 50},  // too short: the travel is negative
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.height << " high, " << k.count << " items");
    List list(k.count);
    list.index_ = k.index;
    Slider s(&list, 0, 0, k.height);
    EXPECT_EQ(s.Thumb().h, k.thumbHeight);
    EXPECT_EQ(s.Thumb().y, k.thumbY);
    EXPECT_EQ(s.Thumb().x, 1);
  }
}

TEST_F(SliderTest, HeldArrowRepeatsWhileThePointerStaysOnIt) {
  List list(50);
  Slider s(&list, 10, 20, 200);
  const int32_t downX = 18, downY = 20 + 200 - 6;  // inside the down arrow
  EXPECT_TRUE(Down(s, downX, downY));
  EXPECT_EQ(list.index_, 1);  // at once
  EXPECT_NE(s.RepeatTimer(), 0);
  EXPECT_EQ(gSounds, std::vector<int32_t>{FESOUND_STEP});
  EXPECT_TRUE(Tick(s));
  EXPECT_TRUE(Tick(s));
  EXPECT_EQ(list.index_, 3);
  EXPECT_FALSE(Move(s, 18, 100));  // off the arrow: the repeat pauses
  EXPECT_FALSE(Tick(s));
  EXPECT_EQ(list.index_, 3);
  EXPECT_NE(s.RepeatTimer(), 0);  // but the timer runs on
  Move(s, downX, downY);
  EXPECT_TRUE(Tick(s));
  EXPECT_EQ(list.index_, 4);
  EXPECT_TRUE(Up(s, downX, downY));
  EXPECT_EQ(s.RepeatTimer(), 0);
  EXPECT_FALSE(Tick(s));
  EXPECT_EQ(list.index_, 4);
  // The up arrow steps back.
  EXPECT_TRUE(Down(s, 18, 25));
  EXPECT_EQ(list.index_, 3);
  Up(s, 18, 25);
}

TEST_F(SliderTest, DraggingAndTrackClicks) {
  List list(10);
  Slider s(&list, 0, 0, 200);  // thumb 164 high on a travel of 10
  // Drag from the thumb's middle to far below the track: the list clamps.
  EXPECT_TRUE(Down(s, 5, 100));
  EXPECT_TRUE(Move(s, 5, 105));  // 10 x 5 / 10 = 5
  EXPECT_EQ(list.index_, 5);
  EXPECT_EQ(s.Thumb().y, 13 + 5);
  Move(s, 5, 110 + 1);  // hovering the track below the thumb still drags
  EXPECT_EQ(list.index_, 9);
  EXPECT_TRUE(Up(s, 5, 111));
  EXPECT_FALSE(Move(s, 5, 50));  // no longer pressed
  EXPECT_EQ(list.index_, 9);
  EXPECT_TRUE(gSounds.empty());

  // A track click below the thumb: the thumb's top jumps under the pointer
  // and the posted move drags from where it was.
  List long_list(100);
  Slider t(&long_list, 0, 0, 300);  // thumb 300 - 26 - 100 = 174, travel 100
  EXPECT_TRUE(Down(t, 5, 250));
  EXPECT_EQ(gPostedMoves, 1);
  EXPECT_EQ(t.Thumb().y, 250);
  EXPECT_EQ(t.PressedZone(), Slider::ZONE_THUMB);
  EXPECT_TRUE(Move(t, 5, 250));  // 100 x (250 - 13) / 100
  EXPECT_EQ(long_list.index_, 99);
  EXPECT_FALSE(Down(t, 40, 40));  // outside: not handled

  // A slider too short for its thumb: dragging moves nothing.
  List many(30);
  Slider shortOne(&many, 0, 0, 40);
  many.index_ = 3;
  ASSERT_TRUE(Down(shortOne, 5, shortOne.Thumb().y + 2));
  Move(shortOne, 5, shortOne.Thumb().y + 10);
  EXPECT_EQ(many.index_, 3);
}

class PointerTest : public SliderTest {};

TEST_F(PointerTest, HighestRequestWinsAndFramesFollowTheClock) {
  FEMousePointer_BeginFrame();
  FEMousePointer_RequestState(3);
  FEMousePointer_RequestState(1);
  FEMousePointer_RequestState(10);  // not a state
  FEMousePointer_RequestState(-1);
  FEMousePointer_Draw(0, 0);
  EXPECT_EQ(FEMousePointer_CurrentState(), 3);

  // Hover: 5, 4, 3, 2 every 16 ticks, then again from 5.
  FEMousePointer_BeginFrame();
  FEMousePointer_RequestState(1);
  std::vector<int32_t> shapes;
  const int32_t start = gNow;
  for (int32_t t : {0, 15, 16, 32, 48, 64, 80}) {
    gNow = start + t;
    FEMousePointer_BeginFrame();
    FEMousePointer_RequestState(1);
    FEMousePointer_Draw(0, 0);
    shapes.push_back(FEMousePointer_CurrentShape());
  }
  EXPECT_EQ(shapes, (std::vector<int32_t>{5, 5, 4, 3, 2, 5, 4}));

  // With the button up a state runs its frames back one per 4 ticks to its
  // first: state 3 is frames 10..15.
  FEMousePointer_BeginFrame();
  FEMousePointer_Draw(0, 0);  // back to 0
  EXPECT_EQ(FEMousePointer_CurrentShape(), 0);
  shapes.clear();
  const int32_t s3 = gNow;
  for (int32_t t : {0, 4, 8, 20, 100}) {
    gNow = s3 + t;
    FEMousePointer_BeginFrame();
    FEMousePointer_RequestState(3);
    FEMousePointer_Draw(0, 0);
    shapes.push_back(FEMousePointer_CurrentShape());
  }
  EXPECT_EQ(shapes, (std::vector<int32_t>{15, 14, 13, 10, 10}));
}

}  // namespace
