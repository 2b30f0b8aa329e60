// Dialogs on the draw list's recorder (letters 8 wide, lines 18 + 2 high):
// the layout of each kind under its text, the stack's input routing, the
// text field's keys, answers taken once, the fades' hooks and the
// self-deleting kind's end, on a fake tick clock.
#include "frontend/common/base/fe_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_draw_recorder.h"

namespace fe_draw_test {
namespace {

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }
std::vector<int32_t> gSounds;
void Listen(int32_t s) { gSounds.push_back(s); }
std::vector<std::string> gHooks;

// Lines 18 high (20 with the gap), so two lines make a 40-pixel block.
class TallRecorder : public Recorder {
 public:
  void MeasureText(FEFont* font, const char* text, float* left, float* top, float* width, float* height) override {
    Recorder::MeasureText(font, text, left, top, width, height);
    *height = 18;
  }
};

// Two words of 30 letters: 240 pixels each, so they break into two lines
// in the 300-pixel block.
const std::string kTwoLines = std::string(30, 'a') + " " + std::string(30, 'b');

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    gNow = 1000;
    FERT_SetTickClock(&FakeTicks, 128);
    gSounds.clear();
    gHooks.clear();
    FESound_SetListener(Listen);
    FEAppHooks hooks;
    hooks.coverAllScreens = [] { gHooks.push_back("cover"); };
    hooks.updateCoveredScreens = [] { gHooks.push_back("uncover"); };
    hooks.postMouseMoves = [] { gHooks.push_back("moves"); };
    FEAppHooks_Set(hooks);
    FEDialogs_Init();
    FEDialogs_SetFonts(h_.font(1), h_.font(2));
    testing_support::clear_warnings();
  }
  void TearDown() override {
    FEDialogs_Shutdown();
    FEAppHooks_Set({});
    FESound_SetListener(nullptr);
    FERT_SetTickClock(nullptr, 0);
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
  }
  // Opens and lets the fade in run to the end.
  static void OpenShown(FEDialog* d) {
    d->Open();
    gNow += FEDialog::kFadeTicks;
    FEDialogs_UpdateAll();
  }
  static void MoveTo(int32_t x, int32_t y) { FEDialogs_HandleEvent(FERT::MouseMoveEvent(x, y)); }
  static bool Release(int32_t x, int32_t y) {
    return FEDialogs_HandleEvent(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, x, y));
  }
  // Clicks the middle of a button of the dialog.
  static bool Click(FEDialogButton* b) {
    MoveTo(b->Left() + 40, b->Top() + 9);
    return Release(b->Left() + 40, b->Top() + 9);
  }
  static bool Key(int32_t key) { return FEDialogs_HandleEvent(FERT::KeyPressEvent(key)); }

  TallRecorder rec_;
  Handles h_;
};

TEST_F(DialogTest, LayoutUnderTheText) {
  struct Case {
    const char* what;
    std::function<FEDialog*()> make;
    int32_t height;
    std::vector<int32_t> offsets;  // the controls' y offsets, in event order
  } cases[] = {
      {"one button", [] { return new FEDialogOneItemNonSelfDeleting(kTwoLines.c_str(), 0); }, 81, {60}},
      {"two buttons", [] { return new FEDialogTwoItem(kTwoLines.c_str(), 0, 0); }, 102, {60, 81}},
      // second, first, field
      {"text field", [] { return new FEDialogInputCancel(kTwoLines.c_str(), 0, 10, 0, 0); }, 120, {99, 78, 60}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<FEDialog> d(k.make());
    ASSERT_EQ(d->GetTextBlock().GetLineCount(), 2);
    EXPECT_FLOAT_EQ(d->GetTextBlock().GetHeight(), 40);
    EXPECT_FLOAT_EQ(d->X(), 160);
    EXPECT_FLOAT_EQ(d->Width(), 320);
    EXPECT_FLOAT_EQ(d->Height(), float(k.height));
    EXPECT_FLOAT_EQ(d->Y(), float(240 - k.height / 2));
    ASSERT_EQ(d->GetControlCount(), int32_t(k.offsets.size()));
    for (size_t i = 0; i < k.offsets.size(); ++i)
      EXPECT_EQ(d->GetControl(int32_t(i))->Top(), int32_t(d->Y()) + k.offsets[i]) << "control " << i;
  }
  // A new text moves the field and both buttons under it: one line, h 40.
  FEDialogInputCancel input(kTwoLines.c_str(), 0, 10, 0, 0);
  input.SetText("short");
  EXPECT_FLOAT_EQ(input.Height(), 100);
  EXPECT_FLOAT_EQ(input.Y(), 190);
  EXPECT_EQ(input.Input()->Top(), 190 + 40);
  EXPECT_EQ(input.First()->Top(), 190 + 58);
  EXPECT_EQ(input.Second()->Top(), 190 + 79);
}

TEST_F(DialogTest, TopShownDialogTakesInputAndTheOneBelowGetsItBack) {
  FEDialogTwoItem first("first", 0, 0);
  FEDialogTwoItem second("second", 0, 0);
  EXPECT_FALSE(FEDialogs_AnyOpen());
  EXPECT_FALSE(Click(first.First()));  // nothing shown yet: the screens get it
  OpenShown(&first);
  EXPECT_EQ(gHooks, (std::vector<std::string>{"cover", "moves"}));
  EXPECT_TRUE(FEDialogs_AnyOpen());
  OpenShown(&second);
  EXPECT_EQ(FEDialogs_At(FEDialogs_Count() - 1), &second);
  // Both have the same layout; the click reaches the top one only.
  EXPECT_TRUE(Click(second.Second()));
  FEDialogs_UpdateAll();
  EXPECT_TRUE(second.TakeAnswered());
  EXPECT_EQ(second.GetResult(), 0);
  EXPECT_FALSE(first.TakeAnswered());
  EXPECT_EQ(gHooks.back(), "uncover");
  // The first is drawn under the second while it fades out, and gets input
  // again at once (it is still shown).
  EXPECT_TRUE(Click(first.First()));
  FEDialogs_UpdateAll();
  EXPECT_TRUE(first.TakeAnswered());
  EXPECT_FALSE(first.TakeAnswered());  // once per answer
  EXPECT_EQ(first.GetResult(), 1);
  // Both fade out over 32 ticks.
  gNow += 16;
  FEDialogs_UpdateAll();
  EXPECT_EQ(first.GetAlpha(), 255 - 16 * 8);
  gNow += 16;
  FEDialogs_UpdateAll();
  EXPECT_TRUE(first.IsClosed());
  EXPECT_TRUE(second.IsClosed());
  EXPECT_FALSE(FEDialogs_AnyOpen());
  EXPECT_EQ(gSounds, (std::vector<int32_t>{FESOUND_HOVER, FESOUND_SELECT, FESOUND_HOVER, FESOUND_SELECT}));
}

// Escape presses the button that declines (the only one of a one-button
// dialog) and is the dialog's: the page under it never sees it (there it
// would ask to quit).
TEST_F(DialogTest, EscapePressesTheDecliningButton) {
  struct Case {
    const char* what;
    std::function<FEDialog*()> make;
    int32_t result;
  } cases[] = {
      {"one button", [] { return new FEDialogOneItemNonSelfDeleting("done", 0); }, 1},
      {"two buttons", [] { return new FEDialogTwoItem("quit?", 0, 0); }, 0},
      {"text field", [] { return new FEDialogInputCancel("name?", 0, 8, 0, 0); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gSounds.clear();
    std::unique_ptr<FEDialog> d(k.make());
    EXPECT_FALSE(Key(27));  // not shown: the page's
    OpenShown(d.get());
    EXPECT_TRUE(Key(27));
    FEDialogs_UpdateAll();
    EXPECT_TRUE(d->TakeAnswered());
    EXPECT_EQ(d->GetResult(), k.result);
    EXPECT_EQ(gSounds, std::vector<int32_t>{FESOUND_SELECT});
    gNow += FEDialog::kFadeTicks;
    FEDialogs_UpdateAll();
    EXPECT_TRUE(d->IsClosed());
  }
  // The text typed stays for the owner to ignore.
  FEDialogInputCancel d("name?", 0, 8, 0, 0);
  OpenShown(&d);
  Key('a');
  Key(27);
  FEDialogs_UpdateAll();
  EXPECT_TRUE(d.TakeAnswered());
  EXPECT_EQ(d.GetResult(), 0);
  EXPECT_STREQ(d.GetInputText(), "a");
}

TEST_F(DialogTest, TextFieldKeys) {
  struct Case {
    const char* what;
    int32_t mode, max;
    std::vector<int32_t> keys;
    const char* text;
    std::vector<bool> handled;
    int32_t sounds;
  } cases[] = {
      {"letters and backspace", 0, 8, {'a', 'b', 8, 'c'}, "ac", {true, true, true, true}, 4},
      {"digits only drops a letter but sounds", 1, 8, {'1', 'a', '2'}, "12", {true, true, true}, 3},
      {"beyond the length is ignored", 0, 2, {'x', 'y', 'z'}, "xy", {true, true, true}, 3},
      {"percent is refused", 0, 8, {'a', '%', 'b'}, "ab", {true, false, true}, 2},
      {"keypad digits", 1, 8, {0x4700, 0x5200, 0x4F00}, "701", {true, true, true}, 3},
      {"other keys are swallowed silently", 0, 8, {0x4B01, 300}, "", {true, true}, 0},
      {"backspace on nothing", 0, 8, {8}, "", {true}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gSounds.clear();
    FEDialogInputCancel d("name?", k.mode, k.max, 0, 0);
    OpenShown(&d);
    std::vector<bool> handled;
    for (int32_t key : k.keys) handled.push_back(Key(key));
    EXPECT_STREQ(d.GetInputText(), k.text);
    EXPECT_EQ(handled, k.handled);
    EXPECT_EQ(int32_t(std::count(gSounds.begin(), gSounds.end(), FESOUND_TYPE)), k.sounds);
    FEDialogs_UpdateAll();
    EXPECT_FALSE(d.TakeAnswered());
  }
  // Enter answers with the first button's result; OpenClearing empties.
  FEDialogInputCancel d("name?", 0, 8, 0, 0);
  d.SetInputText("Jo");
  OpenShown(&d);
  EXPECT_TRUE(Key(13));
  FEDialogs_UpdateAll();
  EXPECT_TRUE(d.TakeAnswered());
  EXPECT_EQ(d.GetResult(), 1);
  EXPECT_STREQ(d.GetInputText(), "Jo");
  d.OpenClearing(true);
  EXPECT_STREQ(d.GetInputText(), "");
  d.SetInputText("a much longer text");
  EXPECT_STREQ(d.GetInputText(), "a much l");
}

// Counts its own deletion.
int gDeleted = 0;
class Counted : public FEDialogOneItemSelfDeleting {
 public:
  explicit Counted(const char* text) : FEDialogOneItemSelfDeleting(text, 0) {}
  ~Counted() override { ++gDeleted; }
};

TEST_F(DialogTest, SelfDeletingDialogsGoWhenFadedOutAndAtShutdown) {
  gDeleted = 0;
  new Counted("never opened");
  FEDialogs_UpdateAll();
  EXPECT_EQ(gDeleted, 1);
  EXPECT_EQ(FEDialogs_Count(), 0);

  Counted* answered = new Counted("answered");
  OpenShown(answered);
  EXPECT_TRUE(Click(answered->Button()));
  FEDialogs_UpdateAll();  // answers and starts fading out
  EXPECT_EQ(gDeleted, 1);
  gNow += FEDialog::kFadeTicks;
  FEDialogs_UpdateAll();
  EXPECT_EQ(gDeleted, 2);

  // Left open on the stack: the shutdown deletes it, not the owned one.
  Counted* left = new Counted("left open");
  OpenShown(left);
  auto* owned = new FEDialogOneItemNonSelfDeleting("owned", 0);
  owned->Open();
  FEDialogs_Shutdown();
  EXPECT_EQ(gDeleted, 3);
  EXPECT_EQ(FEDialogs_Count(), 0);
  delete owned;
  FEDialogs_Init();  // for the fixture's shutdown
}

}  // namespace
}  // namespace fe_draw_test
