// The modal panels: the panel base's opening, closing and auto-close, its
// footer texts; buttons (hover sound, one-frame clicks, borders) and text
// entries; the grid table's geometry and drawing; the pause, quit-choices,
// yes/no and information panels' button rows and result codes; the
// factory's real panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_cheat.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_congrats.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_replay.h"
#include "game/common/hud/hud_table.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/hud/hud_wrong_way.h"
#include "tests/game/common/hud/hud_fixture.h"
#include "tests/game/common/hud/hud_panel_fixture.h"
#include "tools/lib/ffn_writer.h"

namespace {

using namespace hud_panel_test;

// Low ids and the 18100 range go through one lookup. An unknown id gives an empty string and not a
// null pointer, so callers can draw or compare the result directly.
TEST_F(HudPanelTest, TheTextTableHoldsThePanelTextsBesideTheFirstStrings) {
  EXPECT_STREQ(HudPanel_Text(18100), "Corvane");
  EXPECT_STREQ(HudPanel_Text(18174), "Question");
  EXPECT_STREQ(HudPanel_Text(6), "QUIT RACE?");
  EXPECT_STREQ(HudPanel_Text(18107), "");  // no such text
}

// Each frame moves the height by 65, a fifth of 325. Opening would go from 300 to 365 and is held
// at 325; closing would go from 65 to 0 and is held at 40, the height a hidden panel also reports.
TEST_F(HudPanelTest, OpeningGrowsFromFortyPixelsAndClosingStopsThere) {
  HBillBoard b(500, 325, "", "Title", false, false, false);
  EXPECT_EQ(b.CurrentHeight(), 40);
  Frame(&b);
  EXPECT_TRUE(sink_.items.empty());  // hidden: nothing drawn
  b.SetState(kOverlayFadingIn);
  // The sound belongs to the SetState call and not to the frames: one when opening starts and one
  // more when closing starts.
  EXPECT_EQ(gSounds, std::vector<int32_t>{4});
  std::vector<int32_t> heights;
  while (b.GetState() == kOverlayFadingIn) {
    Frame(&b);
    heights.push_back(b.CurrentHeight());
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{105, 170, 235, 300, 325}));
  EXPECT_EQ(b.GetState(), kOverlayShown);
  EXPECT_EQ(gSounds.size(), 1u);  // reaching full size plays nothing
  b.SetState(kOverlayFadingOut);
  EXPECT_EQ(gSounds.size(), 2u);
  heights.clear();
  // The state turns hidden in the same frame that reaches the 40-pixel floor, so the loop ends
  // after five frames, as many as opening took.
  while (b.GetState() == kOverlayFadingOut) {
    Frame(&b);
    heights.push_back(b.CurrentHeight());
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{260, 195, 130, 65, 40}));
  EXPECT_EQ(b.GetState(), kOverlayHidden);
  EXPECT_TRUE(b.IsFinished());
}

TEST_F(HudPanelTest, AutoCloseStartsInTheFirstFrameAfterSixHundredFortyTicks) {
  struct Case {
    bool autoClose;
    int32_t ticksLater;
    int32_t state;
  };
  // The limit is exclusive: at 640 ticks the panel is still shown, at 641 it starts to close.
  // Without the flag no age closes it.
  for (const Case c : {Case{true, 640, kOverlayShown}, Case{true, 641, kOverlayFadingOut},
                       Case{false, 5000, kOverlayShown}}) {
    HBillBoard b(500, 325, "", "", false, false, c.autoClose);
    // Starting at 100 shows that the age counts from the opening: the first case ends at tick 740,
    // which would already be too late if the limit were compared with the clock itself.
    gTick = 100;
    Open(&b);
    gTick = 100 + c.ticksLater;
    Frame(&b);
    // The closing frame has already shrunk once.
    EXPECT_EQ(b.GetState(), c.state) << c.autoClose << " " << c.ticksLater;
  }
}

TEST_F(HudPanelTest, FooterTextsFollowTheirFlagAndTheContinueFlag) {
  struct Case {
    bool footer, cont;
    std::vector<std::string> shown;
  };
  // The continue line needs both flags: with the footer off, the continue flag alone adds nothing.
  // The title texts do not depend on either flag.
  for (const Case& c : {Case{false, true, {}}, Case{true, false, {"Corvane"}},
                        Case{true, true, {"Corvane", "Space to continue"}}}) {
    HBillBoard b(500, 325, "Left", "Right", c.footer, c.cont, false);
    b.SetState(kOverlayFadingIn);
    Frame(&b);
    EXPECT_TRUE(sink_.Texts().empty()) << "no texts while opening";
    // The panel is already part of the way open here; Open takes it on to the shown state, where
    // texts are drawn.
    Open(&b);
    Frame(&b);
    std::vector<std::string> expected = {"Left", "Right"};
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    // The whole list is compared, so this also fixes the drawing order: titles first, then the
    // footer texts.
    EXPECT_EQ(sink_.Texts(), expected);
  }
}

// The panels with footer texts have nothing to click: what they show asks
// for no click, and the network race's quit message names the key that
// leaves (Escape again; Space stays).
TEST_F(HudPanelTest, TheInformationPanelsAskOnlyForWhatThePlayerCanDo) {
  for (const bool cont : {true, false}) {
    HudOverlayArgs args;
    args.continueFlag = cont;
    std::unique_ptr<HOverlay> info(HudOverlayFactory_Create(HudOverlayClass::Info, args));
    HudOverlays_InfoSetMessage(info.get(), 18190);
    auto* b = dynamic_cast<HBillBoard*>(info.get());
    ASSERT_NE(b, nullptr);
    Open(b);
    Frame(b);
    std::string all;
    // The line break between texts keeps a search from matching across the end of one and the
    // start of the next.
    for (const std::string& t : sink_.Texts()) all += t + "\n";
    // Leaving out the first letter catches the word with a capital as well as without.
    EXPECT_EQ(all.find("lick"), std::string::npos) << all;
    EXPECT_NE(all.find("Escape"), std::string::npos) << all;
    EXPECT_EQ(all.find("Space to continue") != std::string::npos, cont) << all;
  }
}

TEST_F(HudPanelTest, ThePanelIsCentredWithItsBarsAndBody) {
  HBillBoard b(500, 325, "", "", false, false, false);
  Open(&b);
  int32_t ox, oy;
  b.GetOrigin(&ox, &oy);
  // (640 - 500) / 2 is 70, and (480 - 325) / 2 is 77.5, cut to 77.
  EXPECT_EQ(ox, 70);
  EXPECT_EQ(oy, 77);
  // Body between the title (77..99) and the footer (358..380).
  const auto body = sink_.QuadsAt(70, 99, 500, 259);
  ASSERT_EQ(body.size(), 1u);
  // The first two corners share one colour and the last two another, which makes the body a
  // gradient with a different alpha at each end.
  EXPECT_EQ(body[0]->colours, (std::vector<uint32_t>{0xB2FEDD81u, 0xB2FEDD81u, 0x8082A8B0u, 0x8082A8B0u}));
}

// The sound marks the change from outside to inside. Moving from x 150 to 151 stays inside and is
// silent; leaving and coming back plays it again, so six pointer positions give two sounds.
TEST_F(HudPanelTest, HoverSoundPlaysOnEachEntryOnly) {
  HButtonVisual b(100, 100, 142, 19, "OK", true);
  const int32_t path[][2] = {{50, 50}, {150, 110}, {151, 110}, {50, 50}, {150, 110}, {100, 110}};
  std::vector<bool> hovered;
  for (const auto& p : path) {
    gMouseX = p[0], gMouseY = p[1];
    b.Update();
    hovered.push_back(b.Hovered());
  }
  EXPECT_EQ(hovered, (std::vector<bool>{false, true, true, false, true, false}));  // x 100 is the border
  EXPECT_EQ(gSounds, (std::vector<int32_t>{9, 9}));
}

// Update records whether the pointer is over the button, and HandleClick combines that with the
// mouse event. The coordinates passed to HandleClick are 0, 0 throughout, so the hit test cannot
// come from them.
TEST_F(HudPanelTest, AClickLastsOneInputPassAndOnlyOverTheButton) {
  HButtonVisual a(100, 100, 142, 19, "A", true), b(100, 200, 142, 19, "B", true);
  gMouseX = 150, gMouseY = 110;
  a.Update(), b.Update();
  a.HandleClick(0, 0, kHudMouseReleased);
  b.HandleClick(0, 0, kHudMouseReleased);
  EXPECT_TRUE(a.WasClicked());
  EXPECT_FALSE(b.WasClicked());
  // Each input pass sets the click flag anew. A pass without an event clears it, so one release is
  // not answered twice.
  a.HandleClick(0, 0, kHudMouseNone);
  EXPECT_FALSE(a.WasClicked());
  // A press over the button is not a click; the release is what counts.
  a.HandleClick(0, 0, kHudMousePressed);
  EXPECT_FALSE(a.WasClicked());
  gMouseY = 50;  // released outside every button
  // Update has to run after the pointer moves, because the release is judged by the hover state it
  // last stored.
  a.Update(), b.Update();
  a.HandleClick(0, 0, kHudMouseReleased);
  EXPECT_FALSE(a.WasClicked());
}

TEST_F(HudPanelTest, ButtonColoursFollowHoverOverrideAndPress) {
  HButtonVisual b(100, 100, 142, 19, "A", true);
  // Draws the button once and gives its fill colour. The record is cleared first so that an
  // earlier draw cannot be picked up, and the flush hands the batched quads to the sink. No
  // matching quad gives 0, which equals none of the expected colours.
  auto fill = [&] {
    sink_.items.clear();
    b.Update();
    HudBatch_Flush();
    const auto q = sink_.QuadsAt(100, 100, 142, 19);
    return q.empty() ? 0u : q[0]->colours[0];
  };
  EXPECT_EQ(fill(), 0xFFBC0000u);
  gMouseX = 150, gMouseY = 110;
  EXPECT_EQ(fill(), 0xFFFAB400u);
  b.SetFillColour(0xFF123456u);
  // The pointer is still over the button here, so the set colour wins over the hover colour.
  EXPECT_EQ(fill(), 0xFF123456u);
}

// The length limit of 3 drops the fourth character silently, and Backspace on an empty entry does
// nothing, so the length never goes below 0.
TEST_F(HudPanelTest, EntriesHoldTheirLengthAndCountTheirBorderAsOver) {
  HTextEntryVisual e(100, 100, 142, 19, 3);
  e.Backspace();
  EXPECT_EQ(e.GetLength(), 0);
  for (char c : std::string("abcd")) e.AppendChar(c);
  EXPECT_STREQ(e.GetText(), "abc");
  e.Backspace();
  EXPECT_STREQ(e.GetText(), "ab");
  e.Clear();
  EXPECT_EQ(e.GetLength(), 0);
  EXPECT_STREQ(e.GetText(), "");

  HTextEntryVisual big(0, 0, 10, 10, 500);  // held below the 64-byte buffer
  // One byte of the 64 is kept for the terminator. The limit is cut when the entry is made, so a
  // hundred appended characters stop at 63 and the text still ends properly.
  EXPECT_EQ(big.MaxLength(), 63);
  for (int i = 0; i < 100; ++i) big.AppendChar('x');
  EXPECT_EQ(big.GetLength(), 63);
  EXPECT_EQ(std::string(big.GetText()).size(), 63u);

  // These are the two opposite corners: 100 + 142 is 242 and 100 + 19 is 119. Both count as over,
  // unlike the button, whose edge at x 100 is outside. WasClicked holds here without any
  // HandleClick call, just from the pointer position.
  for (const auto& p : {std::pair{100, 100}, std::pair{242, 119}}) {
    gMouseX = p.first, gMouseY = p.second;
    EXPECT_TRUE(e.IsPointerOver());
    EXPECT_TRUE(e.WasClicked());
  }
  gMouseX = 243;
  EXPECT_FALSE(e.IsPointerOver());
}

// ---- The grid table -----------------------------------------------------------------------

const int32_t kWidths[4] = {30, 90, 140, 80};
// The widths above add up to 340, and the columns start 0, 30, 120 and 260 pixels from the table's
// left edge; the positions expected in the table tests are built from these.
const char* const kTitles[4] = {"Pos", "Name", "Car", "Time"};

TEST_F(HudPanelTest, TheTableIsCentredInItsBox) {
  // The box is 500 by 325. Left is 70 + (500 - 340) / 2 = 150. The title row counts as a ninth
  // row, so the grid is 180 high and its top is 77 + 72 = 149.
  HTable t(70, 77, 570, 402, 4, 8, kWidths, kTitles);
  EXPECT_EQ(t.Width(), 340);
  EXPECT_EQ(t.Left(), 150);
  EXPECT_EQ(t.Top(), 77 + (325 - 9 * 20) / 2);
  int32_t x0, x1, y0, y1;
  t.GetCellRect(1, 2, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 150 + 30 + 90);
  EXPECT_EQ(x1, x0 + 140);
  // Row 1 is the second data row, so it lies below the title row and row 0: two rows of 20 pixels
  // down.
  EXPECT_EQ(y0, t.Top() + 40);
  EXPECT_EQ(y1, t.Top() + 60);
  struct Case {
    int32_t mx, my;
    bool inside;
  };
  // All four edges are outside the cell. Neighbouring cells share an edge, and the strict test
  // keeps a pointer on that line from being in two cells at once.
  for (const Case c : {Case{x0 + 1, y0 + 1, true}, Case{x0, y0 + 5, false}, Case{x1, y0 + 5, false},
                       Case{x0 + 5, y0, false}, Case{x0 + 5, y1, false}, Case{x1 - 1, y1 - 1, true}}) {
    gMouseX = c.mx, gMouseY = c.my;
    EXPECT_EQ(t.IsPointerInCell(1, 2), c.inside) << c.mx << "," << c.my;
  }
}

TEST_F(HudPanelTest, TheTableDrawsHighlightSwatchesAndBlanks) {
  HTable t(70, 77, 570, 402, 4, 3, kWidths, kTitles);
  const float x = 150, top = static_cast<float>(t.Top());
  // This looks at the strip just below the titles, which is the first data row.
  auto highlight = [&] { return sink_.QuadsAt(x, top + 20, 340, 20); };
  t.SetHighlightRow(-1);
  sink_.items.clear();
  t.Draw();
  HudBatch_Flush();
  EXPECT_TRUE(highlight().empty());
  // Never-written cells show one blank each: 4 titles + 12 cells.
  const auto texts = sink_.Texts();
  ASSERT_EQ(texts.size(), 16u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), " "), 12);

  std::snprintf(t.GetCell(0, 1), kHTableCellChars, "%s", "Ann");
  t.SetSwatch(0, 1, 0x00FF0000u);  // no alpha: drawn black
  t.SetSwatch(2, 3, 0xFF00FF00u);
  // Highlight rows count the title row as 0, while cells and swatches count from the first data
  // row. Highlight row 1 is therefore the same line as the cell written at row 0.
  t.SetHighlightRow(1);
  sink_.items.clear();
  t.Draw();
  HudBatch_Flush();
  ASSERT_EQ(highlight().size(), 1u);
  EXPECT_EQ(highlight()[0]->colours[0], 0x80FAB400u);
  // Column 1 starts at 150 + 30, and the swatch sits 4 pixels in, at 184. It is 6 high in a row of
  // 20, so 7 pixels above it centre it.
  const auto swatch0 = sink_.QuadsAt(184, top + 20 + 7, 18, 6);
  ASSERT_EQ(swatch0.size(), 1u);
  EXPECT_EQ(swatch0[0]->colours[0], 0xFF000000u);
  // Column 3 starts 260 pixels in. Data row 2 is below the title row and two data rows, so 60
  // pixels down.
  const auto swatch1 = sink_.QuadsAt(150 + 4 + 260, top + 60 + 7, 18, 6);
  ASSERT_EQ(swatch1.size(), 1u);
  EXPECT_EQ(swatch1[0]->colours[0], 0xFF00FF00u);
  const auto ann = std::find_if(sink_.items.begin(), sink_.items.end(), [](const Item& i) { return i.text == "Ann"; });
  ASSERT_NE(ann, sink_.items.end());
  // The text moves right by the swatch width of 18 and a gap of 4.
  EXPECT_EQ(ann->x, 184 + 22);  // text beside the swatch

  // Outside the grid: a scratch cell, never drawn, and no swatch.
  std::snprintf(t.GetCell(8, 0), kHTableCellChars, "%s", "hidden");
  // An index outside the grid still gives a buffer of kHTableCellChars characters, so callers may
  // write to the result without checking their row and column first.
  std::snprintf(t.GetCell(-1, 7), kHTableCellChars, "%s", "hidden");
  t.SetSwatch(99, -3, 0xFFFFFFFFu);
  sink_.items.clear();
  t.Draw();
  HudBatch_Flush();
  const auto after = sink_.Texts();
  EXPECT_EQ(std::count(after.begin(), after.end(), "hidden"), 0);
}

// ---- The decision panels ------------------------------------------------------------------

TEST_F(HudPanelTest, ButtonRowsOnAFourHundredEightyLineDisplay) {
  struct Case {
    const char* panel;
    std::vector<int32_t> tops;
  };
  HPause pause;
  HExit quit;
  HYesNoOverlay question;
  Open(&pause);
  Open(&quit);
  Open(&question);
  // Besides giving the top, this checks that every button is centred across the display: (640 -
  // 142) / 2 is 249.
  auto top = [](HButtonVisual* b) {
    int32_t x, y;
    b->GetPos(&x, &y);
    EXPECT_EQ(x, 249);
    return y;
  };
  // Buttons are 30 pixels apart. A fourth one moves the first up by half of that, from 194 to 179,
  // so both columns keep the same middle: 194 to 273 and 179 to 288 both centre on 233.5.
  EXPECT_EQ((std::vector<int32_t>{top(pause.Button(0)), top(pause.Button(1)), top(pause.Button(2))}),
            (std::vector<int32_t>{194, 224, 254}));
  EXPECT_EQ((std::vector<int32_t>{top(quit.Button(0)), top(quit.Button(1)), top(quit.Button(2)),
                                  top(quit.Button(3))}),
            (std::vector<int32_t>{179, 209, 239, 269}));
  EXPECT_EQ((std::vector<int32_t>{top(question.Yes()), top(question.No())}), (std::vector<int32_t>{238, 264}));  // rows 3 and 4 of 186, 212, 238, 264
}

TEST_F(HudPanelTest, EachButtonGivesItsResultCode) {
  HPause pause;
  HExit quit;
  HYesNoOverlay question;
  Open(&pause);
  Open(&quit);
  Open(&question);
  // A result code does not close the panel by itself. That is why the same panel can be clicked
  // several times in a row here without being opened again.
  EXPECT_EQ(ClickCentre(&pause, pause.Button(0)), kHudResultResume);
  EXPECT_EQ(ClickCentre(&pause, pause.Button(1)), kHudResultRestart);
  EXPECT_EQ(ClickCentre(&pause, pause.Button(2)), kHudResultPauseToQuit);
  EXPECT_EQ(ClickCentre(&quit, quit.Button(0)), kHudResultWatchReplay);
  EXPECT_EQ(ClickCentre(&quit, quit.Button(1)), kHudResultQuitProgram);
  EXPECT_EQ(ClickCentre(&quit, quit.Button(2)), kHudResultLeaveRace);
  EXPECT_EQ(ClickCentre(&quit, quit.Button(3)), kHudResultQuitToPause);
  EXPECT_EQ(ClickCentre(&question, question.Yes()), kHudResultYes);
  EXPECT_EQ(ClickCentre(&question, question.No()), kHudResultNo);
  // A release on no button; then the frame after a click answers nothing.
  gMouseX = 5, gMouseY = 5;
  // A frame with the pointer away from the buttons has to come first, since the release is judged
  // by the hover state of the last frame.
  Frame(&pause);
  EXPECT_EQ(pause.HandleInput(5, 5, kHudMouseReleased), kHudResultNone);
  EXPECT_EQ(pause.GetState(), kOverlayShown);
  ClickCentre(&pause, pause.Button(0));
  // The click before this gave a result; a pass without a mouse event must not repeat it, or the
  // caller would act on it twice.
  EXPECT_EQ(pause.HandleInput(0, 0, kHudMouseNone), kHudResultNone);
}

TEST_F(HudPanelTest, AnOpeningPanelNeitherDrawsNorAnswersItsButtons) {
  HPause pause;
  int32_t x, y;
  pause.Button(0)->GetPos(&x, &y);
  Open(&pause);
  // Going through hidden starts the opening again from its smallest height, so one frame later the
  // panel is still growing.
  pause.SetState(kOverlayHidden);
  pause.SetState(kOverlayFadingIn);
  // This is the centre of the first button at its final place: 142 / 2 is 71 and 19 / 2 is 9.
  gMouseX = 249 + 71, gMouseY = 194 + 9;
  Frame(&pause);
  ASSERT_EQ(pause.GetState(), kOverlayFadingIn);
  EXPECT_TRUE(sink_.QuadsAt(249, 194, 142, 19).empty());
  // Hover was last seen outside (the pointer at 0,0 while shown).
  EXPECT_EQ(pause.HandleInput(gMouseX, gMouseY, kHudMouseReleased), kHudResultNone);
  // Hidden: no answer even to a click the button saw.
  HExit quit;
  Open(&quit);
  // The third button spans 239 to 258, so this point is inside it. The frame is drawn while the
  // panel is shown, so the button does record the hover; the answer is then refused because of the
  // panel's state alone.
  gMouseX = 320, gMouseY = 248;
  Frame(&quit);
  quit.SetState(kOverlayHidden);
  EXPECT_EQ(quit.HandleInput(gMouseX, gMouseY, kHudMouseReleased), kHudResultNone);
}

TEST_F(HudPanelTest, QuestionLinesFollowTheirIds) {
  struct Case {
    int32_t first, second;
    std::vector<std::string> lines;
  };
  // An id of -1 leaves its line out altogether. It is not drawn as an empty text, so the last case
  // lists only the titles and the two buttons.
  for (const Case& c : {Case{18139, 18140, {"A replay of that name exists.", "Save over it?"}},
                        Case{18171, -1, {"Leave the game?"}}, Case{-1, -1, {}}}) {
    HYesNoOverlay q;
    q.SetLines(c.first, c.second);
    Open(&q);
    Frame(&q);
    // The empty first entry is the left title, which is recorded even though it has no characters.
    std::vector<std::string> expected = {"", "Question"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.insert(expected.end(), {"Yes", "No"});
    EXPECT_EQ(sink_.Texts(), expected);
  }
}

TEST_F(HudPanelTest, InformationClosesItselfAndOnSpaceWithItsContinueFlag) {
  // Static, so that the lambda below can read it without a capture.
  static bool space = false;
  HudOverlayEnv env;
  env.displaySize = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
  env.frames = [] { return 0; };
  env.replay = [] { return false; };
  env.spaceDown = [] { return space; };
  // This replaces the environment in use so that the test can control the space bar.
  HudOverlay_SetEnv(env);
  for (bool cont : {true, false}) {
    HInfo info(cont);
    info.SetMessage(HudPanel_Text(18157));
    gTick = 1000;
    Open(&info);
    space = true;
    // Both passes press the key in the same way; only the panel's continue flag decides whether
    // the press gives a result.
    EXPECT_EQ(info.HandleInput(0, 0, 0), cont ? kHudResultContinue : kHudResultNone);
    space = false;
    // One pass with the key up releases the shared latch, so the press in the next round of the
    // loop counts as new.
    info.HandleInput(0, 0, 0);
    // The panel opened at tick 1000, so this is 641 ticks later, the first tick past the limit.
    gTick = 1641;
    Frame(&info);
    EXPECT_EQ(info.GetState(), kOverlayFadingOut);
    HInfo held(cont);
    // With auto-close turned off, the panel is still shown 4000 ticks after opening.
    held.SetAutoClose(false);
    gTick = 1000;
    Open(&held);
    gTick = 5000;
    Frame(&held);
    EXPECT_EQ(held.GetState(), kOverlayShown);
    const auto texts = sink_.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Information"), texts.end());
  }
}

TEST_F(HudPanelTest, TheFactoryMakesTheDecisionPanelsAndTheOperationsReachThem) {
  HudOverlayArgs args;
  args.continueFlag = true;
  // The test takes ownership of each overlay the factory gives and deletes it through the HOverlay
  // base.
  std::unique_ptr<HOverlay> pause(HudOverlayFactory_Create(HudOverlayClass::Pause, args));
  std::unique_ptr<HOverlay> quit(HudOverlayFactory_Create(HudOverlayClass::Exit, args));
  std::unique_ptr<HOverlay> q(HudOverlayFactory_Create(HudOverlayClass::YesNo, args));
  std::unique_ptr<HOverlay> info(HudOverlayFactory_Create(HudOverlayClass::Info, args));
  std::unique_ptr<HOverlay> other(HudOverlayFactory_Create(HudOverlayClass::Replay, args));
  EXPECT_NE(dynamic_cast<HPause*>(pause.get()), nullptr);
  EXPECT_NE(dynamic_cast<HExit*>(quit.get()), nullptr);
  // This has to be an ASSERT, because the unchecked casts further down rely on the object being of
  // this class.
  ASSERT_NE(dynamic_cast<HYesNoOverlay*>(q.get()), nullptr);
  auto* i = dynamic_cast<HInfo*>(info.get());
  ASSERT_NE(i, nullptr);
  EXPECT_TRUE(i->GetContinueFlag());
  EXPECT_NE(dynamic_cast<HReplay*>(other.get()), nullptr);
  HudOverlays_YesNoSetLines(q.get(), 18171, -1);
  EXPECT_EQ(static_cast<HYesNoOverlay*>(q.get())->Line(0), 18171);
  EXPECT_EQ(static_cast<HYesNoOverlay*>(q.get())->Line(1), -1);
  HudOverlays_InfoSetMessage(info.get(), 18171);
  EXPECT_STREQ(i->Message(), "Leave the game?");
  HudOverlays_SetAutoClose(info.get(), false);
  EXPECT_FALSE(i->AutoClose());
  // Operations of other classes leave the panels alone.
  HudOverlays_YesNoSetLines(info.get(), 1, 2);
  HudOverlays_InfoSetMessage(q.get(), 18100);
  EXPECT_STREQ(i->Message(), "Leave the game?");
}

// ---- The wrong-way sign -------------------------------------------------------------------

TEST_F(HudPanelTest, TheWrongWaySignBlinksAndNeverShowsInADerby) {
  std::unique_ptr<HOverlay> made(HudOverlayFactory_Create(HudOverlayClass::WrongWay, HudOverlayArgs{}));
  auto* sign = dynamic_cast<HWrongWay*>(made.get());
  ASSERT_NE(sign, nullptr);
  int32_t x0, y0, x1, y1;
  sign->GetBrackets(&x0, &y0, &x1, &y1);
  // The two sides adding up to the display width means the brackets are centred, whatever the
  // width of the text. The left side is at most 315 because the margin of 5 lies outside the text,
  // which itself is around 320.
  EXPECT_EQ(x0 + x1, 640);  // 5 pixels either side of the text, centred
  EXPECT_LE(x0, 315);
  EXPECT_EQ(y0, 235);
  EXPECT_GE(y1, 245);
  // One draw a tick from tick 500: shown through 65 ticks, hidden 33, shown again.
  std::vector<std::pair<int32_t, bool>> changes;
  bool last = true;
  for (int32_t t = 500; t < 700; ++t) {
    gTick = t;
    Frame(sign);
    // Only changes are kept, as the number of ticks since the first draw and the new state. The
    // sign starts shown, which is why last begins as true.
    if (sign->Shown() != last) changes.emplace_back(t - 500, sign->Shown());
    last = sign->Shown();
    if (t == 510) {
      ASSERT_EQ(sink_.Texts(), std::vector<std::string>{"WRONG WAY"});
      EXPECT_EQ(std::count_if(sink_.items.begin(), sink_.items.end(), [](const Item& i) { return i.kind == "line"; }),
                8);
    }
  }
  // One period is 65 + 33 = 98 ticks, so the second one hides at 98 + 65 = 163 and ends at 196.
  EXPECT_EQ(changes, (std::vector<std::pair<int32_t, bool>>{{65, false}, {98, true}, {163, false}, {196, true}}));
  HudOverlays_WrongWayReset(sign);
  EXPECT_TRUE(sign->Shown());
  // The sign has just been reset to shown, so an empty frame can only come from the derby setting
  // and not from the blink.
  gGameSetup.derby = 1;
  Frame(sign);
  EXPECT_TRUE(sink_.items.empty());
}

// ---- The finish medal ---------------------------------------------------------------------

TEST_F(HudPanelTest, AFinishMedalFadesInItsPlaceAndHidesAfterItsTime) {
  for (int i = 0; i < 8; ++i) AddCar();
  gGameSetup.feGameType = 0;
  // The sheets have to be on disk before the medal first draws, since its graphic is loaded from
  // them.
  ASSERT_TRUE(HudWriter_WriteMedalSheets((tmp_ / "hud").string()));
  std::unique_ptr<HOverlay> made(HudOverlayFactory_Create(HudOverlayClass::Congrats, HudOverlayArgs{}));
  auto* medal = dynamic_cast<HCongrats*>(made.get());
  ASSERT_NE(medal, nullptr);
  HudOverlays_CongratsSetPlace(medal, 2);
  HudOverlays_CongratsSetPodium(medal, false);
  gTick = 1000;
  medal->SetState(kOverlayFadingIn);
  struct Step {
    int32_t tick;
    uint32_t alpha;
    bool finished;
    int32_t state;
  };
  HGraphicVisual* first = nullptr;
  // Alpha rises over 128 ticks: after 64 it is 64 * 255 / 128 = 127, cut down from 127.5. The
  // medal is finished once more than 176 ticks have passed and hidden once more than 192 have, so
  // it reports finished for a while before it disappears.
  for (const Step s : {Step{1000, 0, false, kOverlayFadingIn}, Step{1064, 127, false, kOverlayFadingIn},
                       Step{1128, 255, false, kOverlayFadingIn}, Step{1176, 255, false, kOverlayFadingIn},
                       Step{1177, 255, true, kOverlayFadingIn}, Step{1192, 255, true, kOverlayFadingIn},
                       Step{1193, 255, true, kOverlayHidden}}) {
    gTick = s.tick;
    Frame(medal);
    if (!first) first = medal->LastNumber();
    // The same graphic object has to serve every frame; a different pointer would mean the medal
    // was made again in the middle of the fade.
    EXPECT_EQ(medal->LastNumber(), first) << s.tick;
    EXPECT_EQ(medal->LastNumberAlpha(), s.alpha) << s.tick;
    EXPECT_EQ(medal->IsFinished(), s.finished) << s.tick;
    EXPECT_EQ(medal->GetState(), s.state) << s.tick;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Loaded());
  EXPECT_EQ(first->Colours()[0], 0xFFB4B4B4u);  // silver, at full alpha by then
  // Places past the podium (or past first in race type 3) are skipped.
  for (const auto& [raceType, place, skipped] :
       {std::tuple{0, 4, true}, std::tuple{0, 3, false}, std::tuple{3, 2, true}, std::tuple{3, 1, false}}) {
    gGameSetup.raceType = raceType;
    medal->SetPlace(place);
    medal->SetState(kOverlayFadingIn);
    Frame(medal);
    EXPECT_EQ(medal->GetState() == kOverlayHidden, skipped) << raceType << " " << place;
    // A skipped place hides in its first frame and leaves no graphic behind, not even the one from
    // the round before.
    EXPECT_EQ(medal->LastNumber() == nullptr, skipped);
    // Hiding it here makes the next SetState a new start for the next place.
    medal->SetState(kOverlayHidden);
  }
}

TEST_F(HudPanelTest, APodiumMedalRollsThenGlidesToTheUpperLeftAtHalfSize) {
  for (int i = 0; i < 4; ++i) AddCar();
  std::unique_ptr<HCongrats> medal = std::make_unique<HCongrats>();
  medal->SetPlace(1);
  medal->SetPodium(true);
  gTick = 2000;
  medal->SetState(kOverlayFadingIn);
  Frame(medal.get());
  // Nothing is recorded as the last number during the roll; 180 ticks later the medal has its
  // graphic and is still centred at x 320.
  EXPECT_EQ(medal->LastNumber(), nullptr);  // rolling
  gTick = 2180;
  Frame(medal.get());
  EXPECT_NE(medal->LastNumber(), nullptr);
  int32_t x, y;
  medal->GetMedalPos(&x, &y);
  EXPECT_EQ(x, 320);
  // The loop counts with the global clock itself, so each frame is drawn one tick after the one
  // before, through the whole glide.
  for (gTick = 2192; gTick <= 2300; ++gTick) Frame(medal.get());
  medal->GetMedalPos(&x, &y);
  // 640 * 0.2 is 128, less 32 gives 96, the same as the expected y.
  EXPECT_EQ(x, static_cast<int32_t>(640 * 0.2f - 32));
  EXPECT_EQ(y, 96);
  EXPECT_FLOAT_EQ(medal->Scale(), 0.5f);
  EXPECT_EQ(medal->GetState(), kOverlayFadingIn);  // it stays
  // The podium medal reports finished but keeps its state, so a caller has to wait for IsFinished
  // and not for the hidden state.
  EXPECT_TRUE(medal->IsFinished());
}

// ---- The cheat panel ----------------------------------------------------------------------

TEST_F(HudPanelTest, CheatDamageTakesZonesOneToTenAndFinishesHoldToTheCars) {
  for (int i = 0; i < 4; ++i) AddCar();
  gGameSetup.localCar = 0;
  std::unique_ptr<HOverlay> made(HudOverlayFactory_Create(HudOverlayClass::Cheat, HudOverlayArgs{}));
  auto* cheat = dynamic_cast<HCheat*>(made.get());
  ASSERT_NE(cheat, nullptr);
  Open(cheat);
  struct Case {
    const char* zone;
    const char* value;
    int32_t index;  // -1: nothing changes
    float result;
  };
  // Zones are typed from 1 to 10 and stored from 0, so "3" changes index 2. The value is held at
  // 100, as "999" shows. A zone of 0 or 11, or an entry left empty, changes nothing.
  for (const Case& c : {Case{"3", "50", 2, 50.0f}, Case{"10", "999", 9, 100.0f}, Case{"11", "50", -1, 0},
                        Case{"0", "50", -1, 0}, Case{"", "50", -1, 0}, Case{"1", "", -1, 0}}) {
    // Damage is cleared for each case, so a value from the case before cannot pass for a result of
    // this one.
    std::fill(cars_[0]->damageZones, cars_[0]->damageZones + 10, 0.0f);
    for (const char* p = c.zone; *p; ++p) cheat->ZoneEntry()->AppendChar(*p);
    for (const char* p = c.value; *p; ++p) cheat->ValueEntry()->AppendChar(*p);
    EXPECT_EQ(ClickCentre(cheat, cheat->ButtonAt(HCheat::kEnterDamage)), kHudResultNone);
    for (int z = 0; z < 10; ++z)
      EXPECT_EQ(cars_[0]->damageZones[z], z == c.index ? c.result : 0.0f) << c.zone << "/" << c.value << " " << z;
    // The click empties both entries even when the input was refused, so the next case types into
    // empty fields.
    EXPECT_EQ(cheat->ZoneEntry()->GetLength(), 0);
    EXPECT_EQ(cheat->ValueEntry()->GetLength(), 0);
    EXPECT_EQ(cheat->GetState(), kOverlayShown);
  }
  // The finish buttons follow one another from kFinish1, so adding 7 gives the eighth. With four
  // cars the forced place is held at 4.
  EXPECT_EQ(ClickCentre(cheat, cheat->ButtonAt(HCheat::kFinish1 + 7)), kHudResultResume);
  EXPECT_EQ(HudManager_State().forcedPlace, 4);  // "Finish 8th" of four cars
  EXPECT_EQ(cheat->GetState(), kOverlayFadingOut);

  // The last click started the closing, so the panel has to be opened again before the next button
  // can answer.
  Open(cheat);
  EXPECT_FALSE(HudOverlays_CheatSliceReadout(cheat));
  EXPECT_EQ(ClickCentre(cheat, cheat->ButtonAt(HCheat::kShowSlice)), kHudResultResume);
  EXPECT_TRUE(HudOverlays_CheatSliceReadout(cheat));
  EXPECT_FALSE(HudOverlays_CheatCoordReadout(cheat));

  Open(cheat);
  gTick = 1000;
  EXPECT_EQ(ClickCentre(cheat, cheat->ButtonAt(HCheat::kFinishLevel)), kHudResultResume);
  EXPECT_EQ(HudManager_GetMissionOverride(), 1);
  EXPECT_EQ(gGameSetup.cheatLevelFinished, 1);
  EXPECT_EQ(cars_[0]->race.finishState, 2);
  // The local car is index 0, so it is the one that finishes. Its time is the current tick less
  // 448, here 552.
  EXPECT_EQ(cars_[0]->race.time, 1000 - 448);
  // The override lives in the manager and outlasts the panel, so it is set back to -1 here to keep
  // it from later tests.
  HudManager_SetMissionOverride(-1);

  Open(cheat);
  EXPECT_EQ(ClickCentre(cheat, cheat->ButtonAt(HCheat::kExit)), kHudResultResume);
  EXPECT_EQ(cheat->GetState(), kOverlayShown);  // the manager closes it
}

}  // namespace
