// The bottom bar over the sample "bottombar" layout on the software display:
// its buttons and panels from the application's answers, the career tabs on
// the draw list's recorder, a layout missing controls, and a frame probed
// on the screen: the dialog's gradient, the bar's buttons and the pointer.
#include "frontend/common/app/fe_bottombar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/symbols.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/drawwin.h"
#include "library/bmgl2/include/camera.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_layout_writer.h"

namespace {

// What the application answers, per test.
struct Answers {
  bool back = false, oneLayer = false, command = false, options = false, playNow = false, plain = false;
  bool topScreen = false;
  int32_t canPlay = 0, gameType = 0, era = 0, year = 0;
} g;

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }

void InstallAnswers() {
  FEAppHooks h;
  h.canGoBack = [] { return g.back; };
  h.hasOneLayer = [] { return g.oneLayer; };
  h.hasCommandScreen = [] { return g.command; };
  h.isOptionsScreen = [] { return g.options; };
  h.canPlayNow = [] { return g.playNow; };
  h.usesPlainBottomBar = [] { return g.plain; };
  h.topScreenCanPlayGame = [](int32_t* v) {
    *v = g.canPlay;
    return g.topScreen;
  };
  h.gameType = [] { return g.gameType; };
  h.careerBackdropEra = [] { return g.era; };
  h.careerYear = [] { return g.year; };
  FEAppHooks_Set(h);
}

class BottomBarTest : public FEPageTest {
 protected:
  BottomBarTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    // The bar's cash is one of the common controls.
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageArt;
    o.clock = FakeTicks;
    o.now = &gNow;
    o.factories = o.runtime = true;
    o.controls = false;
    o.clearErrors = false;
    return o;
  }
  void StartFirst() override { g = Answers{}; }
  void StartData() override { FEScreen_SetMetrics(640, 480, 640, 480, 16); }
  void StartControls() override { FEControl_Register(); }
  void StartRuntime() override { InstallAnswers(); }
  void StopRuntime() override {
    bar_.reset();
    FEAppHooks_Set({});
  }
  void LoadBar(const char* layout = "bottombar.lay") {
    bar_ = std::make_unique<FEBottomBarMenu>();
    bar_->LoadLayout(layout);
    bar_->SetFade(0, FEMenu::kShown);
  }

  std::unique_ptr<FEBottomBarMenu> bar_;
};

TEST_F(BottomBarTest, ButtonsAndPanelsFollowTheApplication) {
  struct Case {
    const char* what;
    Answers a;
    bool backOn, optionsOn, playOn, panelsShown;
  } cases[] = {
      {"nothing to go back to, no command screen", {}, false, false, true, true},
      {"back possible", {.back = true}, true, false, true, true},
      {"options on a plain page of one layer",
       {.oneLayer = true, .command = true, .gameType = 4},
       false,
       true,
       true,
       true},
      {"no options from the options screen",
       {.oneLayer = true, .command = true, .options = true, .gameType = 4},
       false,
       false,
       true,
       true},
      {"no options over two layers", {.command = true, .gameType = 4}, false, false, true, true},
      {"play off", {.topScreen = true, .canPlay = 0}, false, false, false, true},
      {"play on", {.topScreen = true, .canPlay = 1}, false, false, true, true},
      {"play 2 asks the command screen: no",
       {.command = true, .topScreen = true, .canPlay = 2, .gameType = 4},
       false,
       false,
       false,
       true},
      {"play 2 asks the command screen: yes",
       {.command = true, .playNow = true, .topScreen = true, .canPlay = 2, .gameType = 4},
       false,
       false,
       true,
       true},
      {"outside career games the panels hide", {.command = true, .gameType = 3}, false, false, true, false},
      {"a plain bar hides them in career games", {.command = true, .plain = true, .gameType = 4}, false, false,
       true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoadBar();
    ASSERT_NE(bar_->Play(), nullptr);
    g = k.a;
    bar_->Update();
    bar_->UpdateBackAndOptions();
    EXPECT_EQ(!bar_->Back()->IsDisabled(), k.backOn);
    EXPECT_EQ(!bar_->Options()->IsDisabled(), k.optionsOn);
    EXPECT_EQ(!bar_->Play()->IsDisabled(), k.playOn);
    EXPECT_EQ(!bar_->Cash()->IsHidden(), k.panelsShown);
    EXPECT_EQ(!bar_->Account()->IsHidden(), k.panelsShown);
    EXPECT_STREQ(bar_->Play()->CurrentStateName(), k.playOn ? "normal" : "disabled");
  }
  // Without a top screen play keeps what it had, and panels shown again in
  // a career game come back.
  LoadBar();
  g = {.command = true, .topScreen = true, .canPlay = 0, .gameType = 3};
  bar_->Update();
  ASSERT_TRUE(bar_->Play()->IsDisabled());
  ASSERT_TRUE(bar_->Cash()->IsHidden());
  g = {.command = true, .gameType = 4};
  bar_->Update();
  EXPECT_TRUE(bar_->Play()->IsDisabled());
  EXPECT_FALSE(bar_->Cash()->IsHidden());
}

TEST_F(BottomBarTest, CareerTabs) {
  fe_draw_test::Recorder rec;
  FEDraw_SetSink(&rec);
  LoadBar();
  struct Case {
    const char* what;
    int32_t gameType, era;
    std::vector<uint32_t> labelColours;  // then the value's, when drawn
    int32_t tabs;
    float valueX;
  } cases[] = {
      {"not a career game", 3, 522, {}, 0, 0},
      {"era 0: labels only", 4, 0, {0xCC5A5A5A, 0xCC5A5A5A, 0xCC5A5A5A}, 0, 0},
      // "1950" is 32 wide in the recorder: centred on 320 less the bearing
      {"second era", 4, 522, {0xCC5A5A5A, 0xCCC3B898, 0xCC5A5A5A, 0xCCBBA25A}, 1, 320 - 1 - 16},
      {"third era", 4, 523, {0xCC5A5A5A, 0xCC5A5A5A, 0xCCC3B898, 0xCCBBA25A}, 1, 426 - 1 - 16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g = {.command = true, .gameType = k.gameType, .era = k.era, .year = 1950};
    rec.runs.clear();
    FEDraw_BeginFrame();
    rec.runs.clear();
    bar_->DrawCareerTabs();
    FEDraw_Flush();
    std::vector<uint32_t> colours;
    for (const auto& t : rec.Texts()) colours.push_back(t.colour);
    EXPECT_EQ(colours, k.labelColours);
    size_t textured = 0;
    for (const auto& r : rec.runs) textured += r.texture ? r.quads.size() : 0;
    EXPECT_EQ(textured, size_t(k.tabs));
    if (k.tabs) {
      ASSERT_EQ(rec.Texts().size(), 4u);
      EXPECT_EQ(rec.Texts()[3].text, "1950");
      EXPECT_FLOAT_EQ(rec.Texts()[3].x, k.valueX);
    }
  }
  FEDraw_SetSink(nullptr);
}

// The bar fades as a screen: what it draws takes the alpha of its own fade
// or the base screen's, whichever is further out.
int32_t gBaseFade = -1;
TEST_F(BottomBarTest, TabsFadeWithTheBarOrTheBaseScreen) {
  fe_draw_test::Recorder rec;
  FEDraw_SetSink(&rec);
  LoadBar();
  FEMenu_SetBaseFadeSource([] { return gBaseFade; });
  struct Case {
    int32_t barFade, baseFade;  // -1: no base screen
    uint32_t otherLabel;        // 0xCC5A5A5A at 255 - fade * 255 / 512
  } cases[] = {
      {0, -1, 0xCC5A5A5A}, {256, -1, 0x665A5A5A}, {0, 512, 0x005A5A5A}, {512, 0, 0x005A5A5A}, {128, 384, 0x335A5A5A},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.barFade << " " << k.baseFade);
    g = {.command = true, .gameType = 4, .era = 521};
    bar_->SetFade(k.barFade, FEMenu::kFadingIn);
    gBaseFade = k.baseFade;
    FEDraw_BeginFrame();
    rec.runs.clear();
    bar_->DrawCareerTabs();
    FEDraw_Flush();
    ASSERT_GE(rec.Texts().size(), 2u);
    EXPECT_EQ(rec.Texts()[1].colour, k.otherLabel);
  }
  FEMenu_SetBaseFadeSource(nullptr);
  FEDraw_SetSink(nullptr);
}

TEST_F(BottomBarTest, MissingControlsAreSkipped) {
  tools::FeLayout l = tools::FeLayoutWriter_BottomBarLayout();
  std::erase_if(l.controls, [](const tools::FeInstance& c) { return c.name == "ID_PLAYGAMEBUTTON" || c.name == "ID_CASHBKGD"; });
  ASSERT_EQ(l.controls.size(), 4u);
  Write("fe/layouts", "thin.lay", [&] {
    const std::string s = tools::FeLayoutWriter_Layout(l);
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  LayoutCache_Build();
  LoadBar("thin.lay");
  EXPECT_TRUE(testing_support::warning_contains("ID_PLAYGAMEBUTTON"));
  EXPECT_TRUE(testing_support::warning_contains("ID_CASHBKGD"));
  EXPECT_EQ(bar_->Play(), nullptr);
  EXPECT_EQ(bar_->Cash(), nullptr);
  ASSERT_NE(bar_->Account(), nullptr);
  g = {.back = true, .command = true, .topScreen = true, .canPlay = 1, .gameType = 3};
  bar_->Update();
  bar_->UpdateBackAndOptions();
  EXPECT_FALSE(bar_->Back()->IsDisabled());
  EXPECT_TRUE(bar_->Account()->IsHidden());
}

// One frame on the software display: the bar, an open dialog and the
// pointer, read back from a screenshot.
class FrameProbeTest : public BottomBarTest {
 protected:
  // The colour a vertical gradient from top to bottom (over `span` pixels
  // from `y0`) leaves at pixel row y over the background.
  static uint32_t Gradient(uint32_t top, uint32_t bottom, float y0, float span, int y) {
    const float t = (float(y) + 0.5f - y0) / span;
    auto ch = [&](int s) { return float((top >> s) & 0xFF) + t * (float((bottom >> s) & 0xFF) - float((top >> s) & 0xFF)); };
    const float a = ch(24) / 255.0f;
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8)
      out |= uint32_t(ch(s) * a + float((kBackground >> s) & 0xFF) * (1 - a) + 0.5f) << s;
    return out;
  }
};

TEST_F(FrameProbeTest, DialogGradientBarAndPointer) {
  LoadBar();
  g = {.topScreen = true, .canPlay = 1};  // back off, play on
  bar_->Update();
  bar_->UpdateBackAndOptions();
  FEDialogs_Init();
  auto* dialog = new FEDialogOneItemNonSelfDeleting("Quit the game?", 0);
  dialog->Open();
  gNow += FEDialog::kFadeTicks;
  FEDialogs_UpdateAll();
  ASSERT_TRUE(dialog->IsShown());
  FEMousePointer_Init();
  FEMousePointer_BeginFrame();
  Frame([&] {
    bar_->Draw({0, 0});
    FEDialogs_DrawAll();
    FEMousePointer_Draw(40, 60);
  });
  // The dialog's background inside its bevel, above the text: the gradient
  // from 0xFF82A2B0 at the outer top to 0xE5FED66B at the outer bottom.
  const int top = int(dialog->Y());
  const float y0 = dialog->Y() - 5, span = dialog->Height() + 10;
  for (int y : {top + 1, top + 4}) {
    const uint32_t want = Gradient(0xFF82A2B0, 0xE5FED66B, y0, span, y);
    EXPECT_TRUE(Near(At(170, y), want, 6)) << std::hex << At(170, y) << " want " << want << " at y " << std::dec << y;
    EXPECT_TRUE(Near(At(170, y), 0x82A2B0, 24)) << std::hex << At(170, y);
  }
  // The bar: back disabled (its dim face), play on (its face), the gap
  // between them the background.
  EXPECT_TRUE(Near(At(20, 470), 0x303030, 3)) << std::hex << At(20, 470);
  EXPECT_TRUE(Near(At(540, 470), 0x602020, 3)) << std::hex << At(540, 470);
  EXPECT_TRUE(Near(At(112, 470), kBackground & 0xFFFFFF, 3)) << std::hex << At(112, 470);
  // The pointer's first frame: an arrow below its diagonal.
  EXPECT_TRUE(Near(At(40 + 2, 60 + 10), tools::FEArt_PointerColour(0) & 0xFFFFFF, 3)) << std::hex << At(42, 70);
  EXPECT_TRUE(Near(At(40 + 20, 60 + 5), kBackground & 0xFFFFFF, 3)) << std::hex << At(60, 65);
  FEMousePointer_Release();
  delete dialog;
  FEDialogs_Shutdown();
}

}  // namespace
