// The picture controls: the animating picture's frames and pauses, the
// money display's pitch, the showcase's cycle and the camera set-up's
// clicks, double clicks and drags.
#include "frontend/common/controls/fe_picture_controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/fert/fert_fixture.h"

namespace {

using tools::FeTemplate;

// The tick count the controls see. Tests move it by hand, so timing is exact; being global, it
// carries over from test to test until SetUp puts it back to 1000.
int32_t g_now = 0;
int32_t Now() { return g_now; }

// "Tournament.Data" as the money display reads it.
class CashDouble : public FEAccessor {
 public:
  explicit CashDouble(const char* cash) : FEAccessor("Tournament.Data", 0, kFEAccessorLocal, nullptr), cash_(cash) {}
  const char* GetText() override { return ""; }
  // Answers the one keyword the money display is expected to ask for. Any other gives "?", which
  // would show up among the recorded letters instead of passing unnoticed.
  const char* GetField(const char* keyword) override { return std::string(keyword) == "CASH" ? cash_ : "?"; }
  void Save(ByteWriter&) override {}
  bool Read(ByteReader&, std::function<void()>*) override { return true; }

 private:
  // Held as a bare pointer, not copied: the text must outlive the double, as a string literal
  // does.
  const char* cash_;
};

// Places picture controls on a shown screen with a recording draw sink, a fake session and a clock
// that stands still unless a test moves it. A test sets g_now, then runs the Update, Draw or mouse
// event that makes the control look at the clock.
class PictureControlsTest : public fert_test::Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    FEParts_Register();
    ControlFactory_Init();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    AccessorRegistry_Create();
    FEAccessor_SetSession(&session_);
    // At 128 ticks a second, half a second is 64 ticks, the unit behind the tick numbers in the
    // tests below.
    FERT_SetTickClock(Now, 128);
    g_now = 1000;
    screen_ = std::make_unique<FEMenu>();
    screen_->SetFade(0, FEMenu::kShown);
  }
  void TearDown() override {
    // The screen goes first, so that its controls are destroyed while the accessor registry, the
    // draw list and the control factory still exist. The rest is then undone in roughly the
    // reverse order of SetUp.
    screen_.reset();
    FERT_SetTickClock(nullptr, 0);
    FEAccessor_SetSession(nullptr);
    AccessorRegistry_Destroy();
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    ControlFactory_Shutdown();
    Runtime::TearDown();
  }
  template <class T>
  T* Place(const char* id, FeTemplate t, const char* name, const char* pos) {
    // The templates in the tests leave their id empty; it is filled in here so that the template
    // and the placed control agree on it.
    t.id = id;
    return FEPage_Place<T>(screen_.get(), id, t, name, pos);
  }
  // Sends a move and then a button-up at the same point, with no button-down: the clicks in the
  // camera test are counted on the release alone.
  void Release(int32_t x, int32_t y) {
    screen_->HandleEvent(FERT::MouseMoveEvent(x, y));
    screen_->HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
  }

  fe_draw_test::Recorder rec_;
  fe_accessor_test::FakeSession session_;
  std::unique_ptr<FEMenu> screen_;
};

TEST_F(PictureControlsTest, AnimatingPictureRunsAndPauses) {
  struct Case {
    const char* what;
    const char* maxDelay;
    std::vector<std::pair<int32_t, int32_t>> frames;  // {ticks after the start, shape index}
  } cases[] = {
      // Frames 2 .. 6 over 8 ticks: 2 + t * 4 / 8 from the tick the run began.
      {"no pause", "0", {{0, 2}, {1, 2}, {5, 4}, {8, 5}, {9, 6}, {10, 2}, {14, 4}}},
      // A delay of 10 (minimum and maximum): the run ends at tick 10 and the
      // next starts after tick 20.
      {"paused", "10", {{0, 2}, {10, 2}, {11, 2}, {15, 4}, {19, 6}, {20, 2}, {25, 2}, {30, 2}, {31, 2}, {35, 4}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // mindelay and maxdelay get the same value, so only one delay is possible and the expected
    // frames are fixed.
    FeTemplate t{"", "d", {{"size", "20,20"}},
                 {{"picture", "SHAPE", {{"pos", "0,0"}, {"shapeIndex", "0"}}},
                  {"data", "DATA",
                   {{"start_frame", "2", "INT"},
                    {"end_frame", "6", "INT"},
                    {"numticks", "8", "INT"},
                    {"mindelay", k.maxDelay, "INT"},
                    {"maxdelay", k.maxDelay, "INT"}}}},
                 {{"normal", {"picture"}}}};
    // Ticks in the table count from here, since g_now is not reset between the cases. In the first
    // case the run begins at tick 1, so tick 8 is t = 7 and gives 2 + 28 / 8 = 5 in whole numbers;
    // tick 9 reaches the end frame 6, and tick 10 begins the next run at 2.
    const int32_t start = g_now;
    auto* p = Place<FEAnimatingPicture>("VLX5.AnimatingPicture", t, "ID_ANIM", "0,0");
    ASSERT_NE(p, nullptr);
    for (const auto& [after, frame] : k.frames) {
      g_now = start + after;
      p->Update();
      EXPECT_EQ(p->GetFrame(), frame) << "tick " << after;
    }
    // RemoveChild hands the control back to the caller, who must delete it. The next case then
    // places its own picture on an empty screen, and p is no longer valid.
    delete screen_->RemoveChild(0);
    g_now += 100;
  }
}

TEST_F(PictureControlsTest, MoneyDigitsOnANinePixelPitch) {
  // The double is not passed to the control, which has to find it by the name "Tournament.Data".
  CashDouble cash("1,234,567");
  FeTemplate t{"", "d", {{"size", "100,16"}}, {}, {{"normal", {}}}};
  Place<FEAccountDisplayControl>("VLX5.ACCOUNTTHING", t, "ID_CASH", "300,40");
  FEDraw_BeginFrame();
  screen_->Draw({0, 0});
  FEDraw_Flush();
  const auto texts = rec_.Texts();
  // Each character is a text of its own: seven digits and two commas.
  ASSERT_EQ(texts.size(), 9u);
  // Drawn from the last character: each x the previous less 9, or less 3
  // after a comma.
  const std::string order = "765,432,1";
  // Distances left of the last digit. The comma lies at 27, three digits along, and the 4 before
  // it only 3 further, at 30; the second comma at 57 puts the 1 at 60.
  const float steps[] = {0, 9, 18, 27, 30, 39, 48, 57, 60};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].text, std::string(1, order[i])) << i;
    EXPECT_FLOAT_EQ(texts[0].x - texts[i].x, steps[i]) << i;
    EXPECT_FLOAT_EQ(texts[i].y, 43.0f);
  }
}

TEST_F(PictureControlsTest, ShowcaseCyclesThroughFourPictures) {
  FeTemplate t{"", "d", {{"size", "200,100"}}, {}, {{"normal", {}}}};
  auto* s = Place<FEAnimatingShowcaseControl>("VLX5.ANIMSHOWCASEPICTURE", t, "ID_SHOW", "0,0");
  ASSERT_NE(s, nullptr);
  // The showcase moves on when it is drawn, not in Update, so each step draws before it checks.
  auto draw = [&] {
    FEDraw_BeginFrame();
    s->Draw({0, 0});
    FEDraw_Flush();
  };
  const int32_t start = g_now;
  // A picture stands for 128 ticks and the fade starts on the 129th; the fade still runs 64 ticks
  // later, at 193, and is over at 194, when next has become current. Each later picture repeats
  // this: 194 + 129 = 323, 323 + 65 = 388, and four rounds of 194 bring picture 0 back at 776.
  struct Step {
    int32_t tick;
    int32_t current, next;
    bool fading;
  } steps[] = {{128, 0, 1, false}, {129, 0, 1, true},  {193, 0, 1, true},  {194, 1, 1, false},
               {323, 1, 2, true},  {388, 2, 2, false}, {517, 2, 3, true},  {582, 3, 3, false},
               {711, 3, 0, true},  {776, 0, 0, false}};
  for (const Step& st : steps) {
    g_now = start + st.tick;
    draw();
    EXPECT_EQ(s->GetCurrent(), st.current) << st.tick;
    EXPECT_EQ(s->GetNext(), st.next) << st.tick;
    EXPECT_EQ(s->IsFading(), st.fading) << st.tick;
  }
}

TEST_F(PictureControlsTest, CameraClicksDoubleClicksAndDrags) {
  // Holds the current slot counted from 0, while the slot accessors are named from 1: value 2
  // means slots[2], "Camera.3", which is also what accessornum 2 selects below.
  FEIntAccessor current("Camera.Current", 0, 0, 0, 3, kFEAccessorLocal, nullptr);
  std::vector<std::unique_ptr<FEIntAccessor>> slots;
  for (int i = 1; i <= 4; ++i)
    slots.push_back(std::make_unique<FEIntAccessor>(("Camera." + std::to_string(i)).c_str(), 0, 0, 0, 7,
                                                    kFEAccessorLocal, nullptr));
  FeTemplate pictureT{"", "d", {{"size", "40,30"}},
                      {{"data", "DATA", {{"picturenum", "5", "INT"}}}},
                      {{"normal", {}}, {"focused", {}}, {"highlighty", {}}}};
  FeTemplate slotT{"", "d", {{"size", "40,30"}},
                   {{"mylabel", "TEXT", {{"pos", "0,0"}, {"text", ""}}}, {"data", "DATA", {{"accessornum", "2", "INT"}}}},
                   {{"normal", {}}, {"highlighty", {}}}};
  auto* picture = Place<FECameraPicture>("VLX5.CAMERAPICTURE", pictureT, "ID_PIC5", "10,10");
  auto* slot = Place<FECameraSelect>("VLX5.CAMERASELECT", slotT, "ID_SLOT3", "200,10");
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(slot, nullptr);
  // Half a second is 64 ticks: 0.6 s apart (77) are two single clicks, each
  // assigning the picture to the current slot.
  Release(20, 20);
  EXPECT_EQ(slots[0]->GetIndex(), 5);
  // Cleared so that the second click has to assign the picture again for the check to pass.
  slots[0]->SetIndex(0);
  g_now += 77;
  Release(20, 20);
  EXPECT_EQ(slots[0]->GetIndex(), 5);
  EXPECT_FALSE(picture->IsFocused());
  // State names and labels are checked only after an Update, which brings them in line with the
  // accessors.
  screen_->Update();
  EXPECT_STREQ(picture->CurrentStateName(), "highlighty");
  // 0.4 s apart (51): a drag begins.
  g_now += 51;
  Release(20, 20);
  EXPECT_TRUE(picture->IsFocused());
  EXPECT_EQ(FECameraPicture_Dragged(), 5);
  // Released over slot 3: the drag ends and the slot becomes current.
  g_now += 200;
  Release(210, 20);
  EXPECT_FALSE(picture->IsFocused());
  // -1 stands for no picture being dragged.
  EXPECT_EQ(FECameraPicture_Dragged(), -1);
  EXPECT_EQ(current.GetIndex(), 2);
  screen_->Update();
  EXPECT_STREQ(slot->CurrentStateName(), "highlighty");
  // The label shows the slot's value plus one: slots[2] still holds 0 after the drop, giving "1",
  // and 6 gives "7" below.
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(slot->FindAttribute("mylabel.text"))->Value(), "1");
  slots[2]->SetIndex(6);
  screen_->Update();
  EXPECT_STREQ(static_cast<FERT::StringAttribute*>(slot->FindAttribute("mylabel.text"))->Value(), "7");
  // Making another slot current takes the highlight off this one at the next Update.
  current.SetIndex(0);
  screen_->Update();
  EXPECT_STREQ(slot->CurrentStateName(), "normal");
}

}  // namespace
