// The word-wrapped text block on the draw list's recorder: line breaking
// from the length guesses, the reveal with and without the glint (a lite
// machine loads no sheet), the anchors of the alignments, and the
// word-wrap control's label pattern and start delay, and the decorative
// controls following their screen's slide and fade.
#include "frontend/common/base/fe_textblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_decor_controls.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "tests/frontend/common/fe_display.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tools/lib/fe_art.h"

namespace fe_draw_test {
namespace {

int32_t gNow = 0;
int32_t FakeTicks() { return gNow; }

// Letters of a chosen width, 12 high.
class WidthRecorder : public Recorder {
 public:
  float letter = 8;
  void MeasureText(FEFont* font, const char* text, float* left, float* top, float* width, float* height) override {
    Recorder::MeasureText(font, text, left, top, width, height);
    *width = letter * float(std::string(text).size());
  }
};

class TextBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
  }
  std::vector<RecordedText> Flushed() {
    rec_.runs.clear();
    FEDraw_Flush();
    return rec_.Texts();
  }
  WidthRecorder rec_;
  Handles h_;
};

std::vector<std::string> Lines(const FETextBlock& b) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < b.GetLineCount(); ++i) out.push_back(b.GetLine(i));
  return out;
}

TEST_F(TextBlockTest, LineBreaking) {
  const std::string a25(25, 'a'), b50(50, 'b');
  struct Case {
    const char* what;
    float letter, limit;
    std::string text;
    std::vector<std::string> lines;
    float widest;
  } cases[] = {
      {"a word wider than the limit stays whole", 8, 40, "abcdefghij", {"abcdefghij"}, 0},
      // limit 160: the first guess is 30 letters, after 25 the next is 35.
      {"guesses follow the previous line", 4, 160, a25 + " " + b50, {a25, std::string(35, 'b'), std::string(15, 'b')},
       100},
      {"falls back word by word", 8, 100, "aa bb cc dd ee ff gg", {"aa bb cc dd", "ee ff gg"}, 88},
      {"trailing blanks go", 8, 300, "hello   ", {"hello"}, 40},
      {"empty", 8, 300, "", {}, 0},
      {"exactly the guess left", 1, 0, std::string(20, 'x'), {std::string(10, 'x'), std::string(10, 'x')}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rec_.letter = k.letter;
    FETextBlock b;
    b.Init(h_.font(1), k.text.c_str(), k.limit, false);
    EXPECT_EQ(Lines(b), k.lines);
    EXPECT_FLOAT_EQ(b.GetWidestLine(), k.widest);
    EXPECT_FLOAT_EQ(b.GetHeight(), 14.0f * float(k.lines.size()));
  }
}

// Ink as a font draws it: capitals and tall letters reach 3 above the
// x-height, deep letters 3 below it.
class InkRecorder : public Recorder {
 public:
  void MeasureText(FEFont*, const char* text, float* left, float* top, float* width, float* height) override {
    const std::string t(text);
    const bool tall = t.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhklt|0123456789") != std::string::npos;
    const bool deep = t.find_first_of("gjpqy|") != std::string::npos;
    *left = 0;
    *top = tall ? 0 : 3;
    *width = 8 * float(t.size());
    *height = (deep ? 12 : 9) - *top;
  }
};

// A message whose last line has neither tall nor deep letters: its lines
// stand apart all the same, each line's ink above the next line's.
TEST(TextBlockInk, WrappedLinesNeverOverlapWhateverTheLastLine) {
  FEDraw_Init();
  InkRecorder rec;
  FEDraw_SetSink(&rec);
  Handles h;
  FETextBlock b;
  b.Init(h.font(1), "Your profile was kept as a copy; now use a new one or see a rare room", 200, false);
  ASSERT_GE(b.GetLineCount(), 3);
  ASSERT_EQ(Lines(b).back().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhklt|0123456789gjpqy"), std::string::npos);
  b.Draw(0, 0, 0xFF000000u, kFEAlignLeft, false, 0, 0);
  rec.runs.clear();
  FEDraw_Flush();
  const std::vector<RecordedText> drawn = rec.Texts();
  ASSERT_EQ(drawn.size(), size_t(b.GetLineCount()));
  for (size_t i = 0; i + 1 < drawn.size(); ++i) {
    float l = 0, t0 = 0, w = 0, h0 = 0, t1 = 0, h1 = 0;
    rec.MeasureText(nullptr, drawn[i].text.c_str(), &l, &t0, &w, &h0);
    rec.MeasureText(nullptr, drawn[i + 1].text.c_str(), &l, &t1, &w, &h1);
    EXPECT_LE(drawn[i].y + t0 + h0, drawn[i + 1].y + t1) << drawn[i].text << " / " << drawn[i + 1].text;
  }
  FEDraw_SetSink(nullptr);
  FEDraw_Shutdown();
}

TEST_F(TextBlockTest, AlignmentsAnchorOnTheLimit) {
  FETextBlock b;
  b.Init(h_.font(1), "abcd ef", 40, false);  // "abcd" then "ef"
  ASSERT_EQ(b.GetLineCount(), 2);
  struct Case {
    int32_t align;
    float x0, x1;  // where each line starts: the anchor less none, half or all of its width
  } cases[] = {
      {kFEAlignLeft, 100, 100},
      // centred texts also move left by their left bearing (1)
      {kFEAlignCentre, 120 - 1 - 16, 120 - 1 - 8},
      {kFEAlignRight, 140 - 32, 140 - 16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.align);
    b.Draw(100, 50, 0xFF000000, k.align, false, 0, 0);
    const auto texts = Flushed();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[0].x, k.x0);
    EXPECT_FLOAT_EQ(texts[1].x, k.x1);
    EXPECT_FLOAT_EQ(texts[0].y, 50);
    EXPECT_FLOAT_EQ(texts[1].y, 64);
  }
}

TEST(FELabel, SubstitutesTheNameOnly) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* out;
  } cases[] = {
      {"Welcome %s!", "Ann", "Welcome Ann!"},
      {"%s and %s", "Bo", "Bo and Bo"},
      {"100% sure, %d %x %n", "Cy", "100% sure, %d %x %n"},
      {"%s", "%s%n%d", "%s%n%d"},  // the name is text, never a format
      {"trailing %", "X", "trailing %"},
      {"", "X", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(FELabel_Substitute(k.pattern, k.name), k.out) << k.pattern;
  EXPECT_EQ(FELabel_Substitute("%s%s", std::string(5000, 'n').c_str()).size(), kFELabelMax);
}

// The reveal on the software display with the sample art's glint.
class RevealTest : public FEDisplayTest {
 protected:
  void SetUp() override {
    FEDisplayTest::SetUp();
    ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
    FEShapeCache_Init();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    gNow = 1000;
    FERT_SetTickClock(&FakeTicks, 128);
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    FERT_SetTickClock(nullptr, 0);
    FEShapeCache_Shutdown();
    FEMachine_SetProbe(FEMachineProbe{});
    FEDisplayTest::TearDown();
  }
  static int64_t gTexture;
  static int64_t Texture() { return gTexture; }
  static void SetLite(bool lite) {
    gTexture = lite ? 1000 : 8000000;
    FEMachineProbe probe;
    probe.freeTextureBytes = &Texture;
    FEMachine_SetProbe(probe);
    FEScreen_SetMetrics(640, 480, 640, 480, 16);
  }
  WidthRecorder rec_;
  Handles h_;
};
int64_t RevealTest::gTexture = 0;

TEST_F(RevealTest, TenTicksShowTwoLettersAndTheThirdAppearing) {
  const std::string sheet = Rel("art", "weeicons.fsh");
  struct Case {
    bool lite;
    std::vector<std::string> texts;
    std::vector<uint32_t> colours;
    int32_t sheetRefs;
    size_t glints;
  } cases[] = {
      // count 3, phase 1: "ab" drawn, "c" at a third of the colour's alpha
      {false, {"ab", "c"}, {0xFF102030, 0x55102030}, 1, 1},
      {true, {"ab"}, {0xFF102030}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lite ? "lite" : "full");
    SetLite(k.lite);
    ASSERT_EQ(FEMachine_IsLite(), k.lite);
    {
      FETextBlock b;
      b.Init(h_.font(1), "abcdefghij klm", 300, true);
      EXPECT_EQ(FEShapeCache_References(sheet.c_str()), k.sheetRefs);
      rec_.runs.clear();  // the mask flushes while the block draws
      b.Draw(100, 50, 0xFF102030, kFEAlignLeft, true, 500, 510);
      FEDraw_Flush();
      std::vector<std::string> texts;
      std::vector<uint32_t> colours;
      for (const RecordedText& t : rec_.Texts()) texts.push_back(t.text), colours.push_back(t.colour);
      EXPECT_EQ(texts, k.texts);
      EXPECT_EQ(colours, k.colours);
      if (!k.lite) {
        EXPECT_FLOAT_EQ(rec_.Texts()[0].x, 100);
        EXPECT_FLOAT_EQ(rec_.Texts()[1].x, 100 + 16 - 1);  // after the drawn part, less one
      }
      size_t textured = 0;
      for (const RecordedRun& r : rec_.runs) textured += r.texture ? r.quads.size() : 0;
      EXPECT_EQ(textured, k.glints);
    }
    EXPECT_EQ(FEShapeCache_References(sheet.c_str()), 0);
  }
}

// The word-wrap control built from a template: nothing for 151 ticks in use
// when animating, and its label with the player's name.
class WordWrapTest : public fert_test::Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    FEParts_Register();
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    gNow = 2000;
    FERT_SetTickClock(&FakeTicks, 128);
    FEAppHooks hooks;
    hooks.playerName = [] { return "Ann %d"; };
    FEAppHooks_Set(hooks);
  }
  void TearDown() override {
    FEAppHooks_Set({});
    FERT_SetTickClock(nullptr, 0);
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
    Runtime::TearDown();
  }
  WidthRecorder rec_;
};

TEST_F(WordWrapTest, AnimatingControlWaitsThenRevealsItsLabel) {
  struct Case {
    int32_t animating;
    int32_t firstTick;  // the first tick after INUSE that draws text
  } cases[] = {{1, 151}, {0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.animating);
    FEWordWrapControl c;
    tools::FeTemplate t{"VLX5.WORDWRAPCONTROL", "d", {{"size", "200,40"}},
                        {{"label", "TEXT", {{"pos", "0,0"}, {"foreColor", "0xff112233"}, {"text", "Hi %s"}}},
                         {"area", "RECT", {{"pos", "0,0"}, {"size", "200,40"}}},
                         {"data", "DATA", {{"align", "0", "INT"}, {"animating", std::to_string(k.animating), "INT"}}}},
                        {{"normal", {"label"}}}};
    fert_test::Build(&c, t, {{"name", "ID_WRAP", ""}});
    c.SendMessage("FINISHEDLOAD");
    ASSERT_EQ(c.GetTextBlock().GetLineCount(), 1);
    EXPECT_STREQ(c.GetTextBlock().GetLine(0), "Hi Ann %d");
    c.SendMessage("INUSE");
    const int32_t start = gNow;
    int32_t first = -1;
    for (int32_t dt = 0; dt <= 200 && first < 0; ++dt) {
      gNow = start + dt;
      c.Draw({0, 0});
      rec_.runs.clear();
      FEDraw_Flush();
      if (!rec_.Texts().empty()) first = dt;
    }
    // Animating, the reveal restarts at the end of the delay: the first
    // letter appears kFETextRevealTicks later.
    EXPECT_EQ(first, k.animating ? k.firstTick + kFETextRevealTicks * 2 : 0);
  }
}

// The word-wrapped watch follows its accessor: animating, a new text waits
// 64 ticks while the old one fades out, then is laid out and revealed;
// without animation it changes at once.
TEST_F(WordWrapTest, AccessorWatchFadesTheOldTextOutBeforeTheNew) {
  AccessorRegistry_Create();
  {
    FEStringAccessor words("Test.Words", 0, 64, kFEAccessorLocal, false);
    for (const int32_t animating : {1, 0}) {
      SCOPED_TRACE(animating);
      words.Clear();
      words.AppendText("first words");
      FEWordWrapAccessorWatch c;
      tools::FeTemplate t{"VLX5.WORDWRAPACCESSORWATCH", "d", {{"size", "200,40"}},
                          {{"label", "TEXT", {{"pos", "0,0"}, {"foreColor", "0xff112233"}, {"text", ""}}},
                           {"area", "RECT", {{"pos", "0,0"}, {"size", "200,40"}}},
                           {"data", "DATA",
                            {{"accessor", "Test.Words", "STRING"}, {"align", "0", "INT"},
                             {"animating", std::to_string(animating), "INT"}}}},
                          {{"normal", {"label"}}}};
      fert_test::Build(&c, t, {{"name", "ID_WATCH", ""}});
      c.SendMessage("FINISHEDLOAD");
      c.Update();
      c.SendMessage("INUSE");
      ASSERT_EQ(c.GetTextBlock().GetLineCount(), 1);
      EXPECT_STREQ(c.GetTextBlock().GetLine(0), "first words");
      gNow += 200;  // past the start delay, which restarts the reveal
      c.Draw({0, 0});
      gNow += 100;  // past the whole reveal
      auto drawnColour = [&] {
        rec_.runs.clear();
        FEDraw_BeginFrame();
        rec_.runs.clear();
        c.Draw({0, 0});
        FEDraw_Flush();
        const auto texts = rec_.Texts();
        return texts.empty() ? 0u : texts[0].colour;
      };
      EXPECT_EQ(drawnColour(), 0xFF112233u);
      words.Clear();
      words.AppendText("second");
      const int32_t change = gNow;
      c.Update();
      if (!animating) {
        EXPECT_FALSE(c.IsChangePending());
        EXPECT_STREQ(c.GetTextBlock().GetLine(0), "second");
        continue;
      }
      struct Step {
        int32_t after;  // ticks after the change
        bool pending;
        const char* line;
        uint32_t colour;  // of the old text while it fades
      } steps[] = {{0, true, "first words", 0xFF112233u},
                   {32, true, "first words", 0x80112233u},
                   {60, true, "first words", 0x10112233u},
                   {64, true, "first words", 0},
                   {65, false, "second", 0}};
      for (const Step& st : steps) {
        SCOPED_TRACE(st.after);
        gNow = change + st.after;
        c.Update();
        EXPECT_EQ(c.IsChangePending(), st.pending);
        EXPECT_STREQ(c.GetTextBlock().GetLine(0), st.line);
        if (st.colour) { EXPECT_EQ(drawnColour(), st.colour); }
      }
      EXPECT_EQ(c.GetShownText(), "second");
    }
  }
  AccessorRegistry_Destroy();
}

// The decorative controls on a screen that slides them in from the left
// and fades them out: halfway through the screen's fade-in every one but
// the glint line (which keeps to the rectangle it was given) is drawn half
// a screen further left, and halfway through its fade-out every one is
// drawn where it stands at half its alpha.
TEST_F(WordWrapTest, DecorControlsMoveAndFadeWithTheirScreen) {
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  const tools::FePart transitions{"data", "DATA", {{"transon", "left", "STRING"}, {"transoff", "fade", "STRING"}}};
  auto withData = [&](std::vector<tools::FeAttr> more) {
    tools::FePart data = transitions;
    data.attrs.insert(data.attrs.end(), more.begin(), more.end());
    return data;
  };
  struct Case {
    const char* id;
    tools::FeTemplate t;
    bool moves;
    FERT::Control* (*make)();
  } cases[] = {
      {"VLX5.BEVELEDOPTIONBOX", {"VLX5.BEVELEDOPTIONBOX", "d", {{"size", "120,30"}}, {transitions}, {{"normal", {}}}},
       true, []() -> FERT::Control* { return new FEBeveledOptionsBoxes; }},
      // A glint box without glints: its outline.
      {"VLX5.GlintyRectangle",
       {"VLX5.GlintyRectangle", "d", {{"size", "120,30"}},
        {withData({{"width", "120", "INT"}, {"height", "30", "INT"}, {"col", "0xff80c0ff", "COLOR"},
                   {"animate", "0", "INT"}})},
        {{"normal", {}}}},
       true, []() -> FERT::Control* { return new FEGlintyBoxControl; }},
      {"VLX5.GLINTYLINE",
       {"VLX5.GLINTYLINE", "d", {{"size", "120,30"}},
        {{"area", "RECT", {{"pos", "0,0"}, {"size", "120,30"}, {"color", "0xff80c0ff"}}},
         withData({{"horizontal", "1", "INT"}})},
        {{"normal", {}}}},
       false, []() -> FERT::Control* { return new FEGlintyLineControl; }},
      {"VLX5.WORDWRAPCONTROL",
       {"VLX5.WORDWRAPCONTROL", "d", {{"size", "200,40"}},
        {{"label", "TEXT", {{"pos", "0,0"}, {"foreColor", "0xff112233"}, {"text", "Hello there"}}},
         {"area", "RECT", {{"pos", "0,0"}, {"size", "200,40"}}},
         withData({{"align", "0", "INT"}, {"animating", "0", "INT"}})},
        {{"normal", {"label"}}}},
       true, []() -> FERT::Control* { return new FEWordWrapControl; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    FEMenu screen;
    FERT::Control* c = k.make();
    fert_test::Build(c, k.t, {{"name", "ID_DECOR", ""}, {"pos", "100,50", ""}});
    screen.AddChild(c);
    c->SendMessage("FINISHEDLOAD");
    c->SendMessage("INUSE");
    auto drawn = [&](int32_t amount, int32_t state) {
      screen.SetFade(amount, state);
      rec_.runs.clear();
      FEDraw_BeginFrame();
      rec_.runs.clear();
      c->Draw({0, 0});
      FEDraw_Flush();
      return std::make_pair(rec_.Quads(), rec_.Texts());
    };
    drawn(0, FEMenu::kShown);  // a glint line starts its drift
    const auto shown = drawn(0, FEMenu::kShown);
    const auto in = drawn(FEMenu::kFadeMax / 2, FEMenu::kFadingIn);
    const auto out = drawn(FEMenu::kFadeMax / 2, FEMenu::kFadingOut);
    ASSERT_FALSE(shown.first.empty() && shown.second.empty());
    ASSERT_EQ(in.first.size(), shown.first.size());
    ASSERT_EQ(out.first.size(), shown.first.size());
    ASSERT_EQ(in.second.size(), shown.second.size());
    ASSERT_EQ(out.second.size(), shown.second.size());
    const float dx = k.moves ? -320.0f : 0.0f;
    constexpr int32_t kHalf = 255 - (FEMenu::kFadeMax / 2) * 255 / FEMenu::kFadeMax;
    for (size_t q = 0; q < shown.first.size(); ++q) {
      for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(in.first[q].xyzw[v][0], shown.first[q].xyzw[v][0] + dx) << q;
        EXPECT_FLOAT_EQ(in.first[q].xyzw[v][1], shown.first[q].xyzw[v][1]) << q;
        EXPECT_FLOAT_EQ(out.first[q].xyzw[v][0], shown.first[q].xyzw[v][0]) << q;
        EXPECT_EQ(in.first[q].colours[v], shown.first[q].colours[v]) << q;
        EXPECT_EQ(out.first[q].colours[v], FEColour_ScaleAlpha(shown.first[q].colours[v], kHalf)) << q;
      }
    }
    for (size_t i = 0; i < shown.second.size(); ++i) {
      EXPECT_FLOAT_EQ(in.second[i].x, shown.second[i].x + dx);
      EXPECT_EQ(out.second[i].colour, FEColour_ScaleAlpha(shown.second[i].colour, kHalf));
      EXPECT_EQ(out.second[i].colour >> 24, uint32_t(kHalf));
    }
    c->SendMessage("NOTINUSE");
  }
}

// While its screen fades, a glint box starts no glint and a revealing
// word-wrap control reveals no further letter; once the screen is fully
// shown both go on.
TEST_F(WordWrapTest, GlintsAndRevealsWaitWhileTheScreenFades) {
  FEMenu screen;
  std::string words;
  for (int i = 0; i < 30; ++i) words += "abcdefghij ";  // longer than the test reveals
  FERT::Control* box = new FEGlintyBoxControl;
  FERT::Control* wrap = new FEWordWrapControl;
  fert_test::Build(box,
                   {"VLX5.GlintyRectangle", "d", {{"size", "120,30"}},
                    {{"data", "DATA",
                      {{"width", "120", "INT"}, {"height", "30", "INT"}, {"col", "0xff80c0ff", "COLOR"},
                       {"animate", "1", "INT"}}}},
                    {{"normal", {}}}},
                   {{"name", "ID_BOX", ""}});
  fert_test::Build(wrap,
                   {"VLX5.WORDWRAPCONTROL", "d", {{"size", "200,40"}},
                    {{"label", "TEXT", {{"pos", "0,0"}, {"foreColor", "0xff112233"}, {"text", words}}},
                     {"area", "RECT", {{"pos", "0,0"}, {"size", "400,40"}}},
                     {"data", "DATA", {{"align", "0", "INT"}, {"animating", "1", "INT"}}}},
                    {{"normal", {"label"}}}},
                   {{"name", "ID_WRAP", ""}});
  for (FERT::Control* c : {box, wrap}) {
    screen.AddChild(c);
    c->SendMessage("FINISHEDLOAD");
    c->SendMessage("INUSE");
  }
  // `ticks` frames with the screen in `state`: the most quads the box drew
  // in a frame, and the letters the word-wrap shows at the end.
  auto frames = [&](int32_t ticks, int32_t state) {
    screen.SetFade(state == FEMenu::kShown ? 0 : FEMenu::kFadeMax / 2, state);
    size_t quads = 0, letters = 0;
    for (int32_t t = 0; t < ticks; ++t) {
      ++gNow;
      rec_.runs.clear();
      FEDraw_BeginFrame();
      rec_.runs.clear();
      box->Draw({0, 0});
      FEDraw_Flush();
      quads = std::max(quads, rec_.Quads().size());
      rec_.runs.clear();
      wrap->Draw({0, 0});
      FEDraw_Flush();
      letters = 0;
      for (const RecordedText& text : rec_.Texts()) letters += text.text.size();
    }
    return std::make_pair(quads, letters);
  };
  const size_t outline = frames(1, FEMenu::kFadingIn).first;
  ASSERT_GT(outline, 0u);
  // A fading screen, long past the word-wrap's start delay and the box's
  // first glint: nothing but the outline, no letter.
  const auto fadingIn = frames(FEWordWrapControl::kStartDelay + 60, FEMenu::kFadingIn);
  EXPECT_EQ(fadingIn.first, outline) << "a glint started while the screen faded in";
  // Shown: the box glints and the reveal runs.
  const auto shown = frames(FEWordWrapControl::kStartDelay + 6 * kFETextRevealTicks, FEMenu::kShown);
  EXPECT_GT(shown.first, outline);
  EXPECT_GT(shown.second, 0u);
  // Fading out for a second: the reveal stands still; then it goes on.
  const auto fadingOut = frames(128, FEMenu::kFadingOut);
  EXPECT_EQ(fadingOut.second, shown.second) << "letters were revealed while the screen faded out";
  const auto again = frames(3 * kFETextRevealTicks, FEMenu::kShown);
  EXPECT_GT(again.second, shown.second);
  for (FERT::Control* c : {box, wrap}) c->SendMessage("NOTINUSE");
}

}  // namespace
}  // namespace fe_draw_test
