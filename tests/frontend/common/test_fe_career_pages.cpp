// The career pages as the sample data writes them, on the software driver:
// the movie boxes (the demo loop's order, a box showing its movie's first
// frame, the career opening's stop, the control buttons), the sample
// chronicle, the end-of-era screen (its movie, when it
// leaves, the oval mask over the artwork) and the victory screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/common/fe_accessor_kinds.h"
#include "frontend/common/fe_app_hooks.h"
#include "frontend/common/fe_cardata.h"
#include "frontend/common/fe_caraccessor.h"
#include "frontend/common/fe_career_screens.h"
#include "frontend/common/fe_carlist.h"
#include "frontend/common/fe_control.h"
#include "frontend/common/fe_dataarea.h"
#include "frontend/common/fe_chronicle.h"
#include "frontend/common/fe_dialog.h"
#include "frontend/common/fe_draw.h"
#include "frontend/common/fe_font.h"
#include "frontend/common/fe_heap.h"
#include "frontend/common/fe_menu.h"
#include "frontend/common/fe_movie.h"
#include "frontend/common/fe_movie_controls.h"
#include "frontend/common/fe_parts.h"
#include "frontend/common/fe_playerinfo.h"
#include "frontend/common/fe_resource_cache.h"
#include "frontend/common/fe_strings.h"
#include "frontend/common/fe_tournament.h"
#include "frontend/common/fe_usedcars.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/symbols.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/common/fe_soft_frame.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/mad_writer.h"

namespace {

int32_t g_ticks = 0;
int32_t Ticks() { return g_ticks; }

// The movies' clock: milliseconds the test moves on.
struct Clock : FEMovieHost {
  int64_t ms = 0;
  int32_t Ticks() override { return int32_t(ms); }
  int32_t TickRate() override { return 1000; }
  int64_t NowMs() override { return ms; }
  bool Active() override { return true; }
  void WaitWhileInactive() override {}
  void Pump() override { ms += 1; }
  bool StopPressed() override { return false; }
  int32_t SoundLatencyMs() override { return 0; }
};

// A career movie's colour as the software conversion makes it from the
// movie's own flat frame.
uint32_t MovieColour(const std::string& name) {
  const std::vector<uint32_t> frame = tools::MadFlatFrame(tools::kFECareerMovieWidth, tools::kFECareerMovieHeight,
                                                          tools::FECareer_MoviePair(name));
  return tools::MadFrameToArgb(frame, tools::kFECareerMovieWidth, tools::kFECareerMovieHeight)[0] & 0xFFFFFF;
}

// The sample folder's frontend data (templates, layouts, art, movies,
// texts) under the display's folder, the runtime over it and the frontend's
// control classes.
class CareerPagesTest : public SoftDrawTest {
 protected:
  void SetUp() override {
    SoftDrawTest::SetUp();
    InstallPaths_Free();
    std::string lines;
    for (int i = 0; i <= 48; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 35) lines += "movies/";
      if (i == 37) lines += "art/";
      if (i == 39) lines += "chronicle/";
      if (i == 40) lines += "text/";
      if (i == 48) lines += "save/";
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    const std::string root = FEFolder::tmp_.str();
    ASSERT_TRUE(tools::FeLayoutWriter_WriteSampleFiles(root));
    ASSERT_TRUE(tools::FEControls_WriteSampleFiles(root));
    ASSERT_TRUE(tools::FEMenus_WriteSampleFiles(root));
    ASSERT_TRUE(tools::FECareer_WriteSampleFiles(root));
    ASSERT_TRUE(tools::FEArt_WriteSampleFiles(Abs("art", "").string()));
    Write("text", "FEStrings.loc", tools::FETextWriter_Bank(tools::FETextWriter_SampleStrings()));
    ASSERT_GE(FEHeap_Create(), 0);
    FEResourceCache_Create();
    ASSERT_TRUE(FEStrings_Load());
    FEFonts_Load();
    FEMovie_SetHost(&clock_);
    FERT_SetTickClock(Ticks, 128);
    g_ticks = 1000;
    SymbolTable_Free();
    SymbolTable_Init();
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
    FEParts_Register();
    ControlFactory_Init();
    FERT_Start(tools::kFeSampleTemplateDir, "art/");
    LayoutCache_SetDirectory(tools::kFeSampleLayoutDir);
    LayoutCache_Build();
    AccessorRegistry_Create();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    page_.reset();
    AccessorRegistry_Destroy();
    LayoutCache_Free();
    FERT_Stop();
    ControlFactory_Shutdown();
    PartFactory_ClearRegistrations();
    ControlFactory_ClearRegistrations();
    SymbolTable_Free();
    FERT_SetTickClock(nullptr, 0);
    FEMovie_SetHost(nullptr);
    FEStrings_Free();
    FEFonts_Release();
    FEResourceCache_Free();
    FEHeap_Destroy();
    SoftDrawTest::TearDown();
  }
  // Loads a sample page and puts it in use.
  FEMenu* Open(const char* layout) {
    page_ = std::make_unique<FEMenu>();
    page_->LoadLayout(layout);
    page_->SetFade(0, FEMenu::kShown);
    page_->SendInUse();
    return page_.get();
  }
  template <class T>
  T* Child(const char* name) {
    const int32_t i = page_ ? page_->FindChild(name) : -1;
    return i < 0 ? nullptr : dynamic_cast<T*>(page_->GetChildAt(i));
  }
  // Plays a movie to its end, one 70 ms frame an update.
  void PlayOut(FEMovie* movie) {
    for (int32_t i = 0; i < 4 * tools::kFECareerMovieFrames && !movie->HasEnded(); ++i) {
      clock_.ms += 70;
      movie->Update(nullptr);
    }
  }

  Clock clock_;
  std::unique_ptr<FEMenu> page_;
};

// The credits circle's demo loop plays "ch6", the four era movies and "ch6"
// again, each to its end.
TEST_F(CareerPagesTest, DemoLoopPlaysTheEraMoviesInTurn) {
  Open("credits.lay");
  auto* circle = Child<FEMovieCircle>("ID_CREDITSCIRCLE");
  ASSERT_NE(circle, nullptr);
  std::vector<std::string> played = {circle->GetMovieName()};
  for (int32_t n = 0; n < 5; ++n) {
    ASSERT_NE(circle->GetMovie(), nullptr);
    ASSERT_FALSE(circle->GetMovie()->IsBroken()) << circle->GetMovieName();
    circle->Update();
    EXPECT_EQ(circle->GetMovieName(), played.back()) << "changed before its end";
    PlayOut(circle->GetMovie());
    circle->Update();
    played.push_back(circle->GetMovieName());
  }
  EXPECT_EQ(played, (std::vector<std::string>{"ch6", "er1pc-av", "er2pc-av", "er3pc-av", "er4pc-av", "ch6"}));
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// The career opening's box shows its movie's first frame inside its
// rectangle and nothing outside it.
TEST_F(CareerPagesTest, MovieBoxShowsItsMoviesFirstFrame) {
  Open("careerfirst.lay");
  auto* box = Child<FEMovieBox>("ID_OPENING");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetMovieName(), "er1pc-av");
  const FERT::Rect r = box->GetScreenRect();
  Frame([&] { box->Draw({0, 0}); });
  const uint32_t want = MovieColour("er1pc-av");
  for (auto [x, y] : {std::pair{r.left + 4, r.top + 4}, std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                      std::pair{r.right - 5, r.bottom - 5}})
    EXPECT_TRUE(Near(At(x, y), want, 12)) << std::hex << At(x, y) << " at " << std::dec << x << "," << y;
  for (auto [x, y] : {std::pair{r.left - 3, r.top + 10}, std::pair{r.right + 3, r.bottom - 10}})
    EXPECT_EQ(At(x, y), kBackground & 0xFFFFFF) << x << "," << y;
  // Another movie has another colour: the probe tells them apart.
  EXPECT_FALSE(Near(MovieColour("ch6"), want, 12));
}

// Under the credits screen's colours the circle scrolls the credits: "#"
// lines without their mark 3 pixels lower and 16 high (12 measured + 2 +
// 2), others 14; held back, the first line goes from 6000 to 6466.
TEST_F(CareerPagesTest, CreditsCircleScrollsTheCreditsLines) {
  FEAppHooks hooks;
  hooks.usesAltColours = [] { return true; };
  FEAppHooks_Set(hooks);
  Open("credits.lay");
  auto* circle = Child<FEMovieCircle>("ID_CREDITSCIRCLE");
  ASSERT_NE(circle, nullptr);
  fe_draw_test::Recorder rec;
  FEDraw_SetSink(&rec);
  auto draw = [&] {
    rec.runs.clear();
    FEDraw_BeginFrame();
    circle->Draw({0, 0});
    FEDraw_Flush();
  };
  Credits_SetScrollSpeed(1);
  draw();
  const FERT::Rect r = circle->GetScreenRect();
  const std::string first = FEStrings_Get(6000), second = FEStrings_Get(6001);
  ASSERT_EQ(first[0], '#');
  ASSERT_NE(second[0], '#');
  float y0 = -1, y1 = -1;
  for (const auto& t : rec.Texts()) {
    if (t.text == first.substr(1)) y0 = t.y;
    if (t.text == second) y1 = t.y;
  }
  EXPECT_FLOAT_EQ(y0, float(r.top + 3));
  EXPECT_FLOAT_EQ(y1, float(r.top + 16));
  Credits_SetScrollSpeed(-3);
  for (int32_t step = 1; step <= 6; ++step) {
    g_ticks += 5;
    draw();
    EXPECT_EQ(circle->Scroll().FirstLine(), step < 6 ? 6000 : 6466) << step;
  }
  EXPECT_EQ(circle->Scroll().Offset(), -18 + 16);
  Credits_SetScrollSpeed(1);
  FEDraw_SetSink(nullptr);
  FEAppHooks_Set({});
}

// The career opening stops at its end or when Escape is held, not before.
TEST_F(CareerPagesTest, CareerOpeningStopsAtItsEndOrOnEscape) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    bool held = false;
    FEMovieBox_SetEscapeHeld([&] { return held; });
    Open("careerfirst.lay");
    auto* box = Child<FEMovieBox>("ID_OPENING");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->GetMovie(), nullptr);
    box->Update();
    EXPECT_TRUE(box->GetMovie()->IsPlaying());
    if (escape) {
      held = true;
    } else {
      PlayOut(box->GetMovie());
    }
    box->Update();
    EXPECT_FALSE(box->GetMovie()->IsPlaying());
    EXPECT_EQ(box->GetMovieName(), "er1pc-av");
  }
  FEMovieBox_SetEscapeHeld(nullptr);
}

// The control buttons act on the box they name.
TEST_F(CareerPagesTest, MovieControlButtonsPlayStopPauseRestart) {
  // The Roadster page's film of 1961 is the media box's movie.
  Chronicle_SetPage(2);
  ASSERT_TRUE(Chronicle_LoadMedia(2, 1961, 0));
  Open("chroniclemedia.lay");
  auto* box = Child<FEMovieBox>("ID_MEDIAMOVIE");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetMovie(), nullptr);
  FEMovie* movie = box->GetMovie();
  const struct {
    const char* button;
    bool playingBefore;
    bool playing;
    bool rewound;
  } cases[] = {
      {"ID_MOVIEPAUSE", true, false, false},
      {"ID_MOVIEPLAY", false, true, false},
      {"ID_MOVIESTOP", true, false, true},
      {"ID_MOVIERESTART", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    c.playingBefore ? movie->Resume() : movie->Pause();
    for (int32_t i = 0; i < 2; ++i) {
      clock_.ms += 70;
      movie->Update(nullptr);
    }
    const int32_t before = movie->FrameCount();
    auto* button = Child<FEMovieControlButton>(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->OnMouseUp(FERT::MouseButtonEvent(FERT::EVENT_MOUSEUP, 0, 0, 0)));
    EXPECT_EQ(movie->IsPlaying(), c.playing);
    if (c.rewound) {
      EXPECT_LT(movie->FrameCount(), before);
    } else {
      EXPECT_EQ(movie->FrameCount(), before);
    }
  }
  page_.reset();
  Chronicle_FreeMedia();
  Chronicle_SetPage(kChronicleStartPage);
}

// The sample chronicle: the Roadster page starts in 1955 with its model's
// name on the icon, its 1955 pictures are two sets (the third is missing),
// and each picture's tiles make rows of the first row's three.
TEST_F(CareerPagesTest, SampleChronicleLoadsItsIconsAndMedia) {
  Chronicle_LoadIcons();
  Chronicle_SetPage(2);
  EXPECT_EQ(Chronicle_FirstYear(2), 1955);
  EXPECT_EQ(Chronicle_PageStartYear(2), 1955);
  const FEShape* icon = Chronicle_GetIcon(55, 0, 0, false);
  ASSERT_NE(icon, nullptr);
  EXPECT_STREQ(icon->name, "55p1");
  EXPECT_STREQ(icon->attachment, "Roadster");
  EXPECT_NE(Chronicle_GetIcon(55, 1, 0, true), nullptr);
  EXPECT_NE(Chronicle_GetIcon(0, 0, 0, false), nullptr);  // the year 2000
  EXPECT_EQ(Chronicle_GetIcon(56, 0, 0, false), nullptr);
  ASSERT_TRUE(Chronicle_LoadMedia(0, 1955, 0));
  ASSERT_EQ(Chronicle_MediaCount(), 2);
  EXPECT_STREQ(Chronicle_GetMediaSheet(1), "pA552a");
  const char* sheet = "chronicle/pA551a.fsh";  // as the media set loaded it
  std::vector<std::string> tiles;
  for (int32_t i = 2; i < FEShapeCache_GetShapeCount(sheet); ++i) tiles.push_back(FEShapeCache_GetShape(sheet, i)->name);
  const ChronicleTiling t = Chronicle_TileRows(tiles);
  EXPECT_EQ(t.perRow, 3);
  EXPECT_EQ(t.rows, 2);
  EXPECT_FALSE(Chronicle_LoadMedia(1, 1961, 0));  // no media of that year
  Chronicle_FreeIcons();
  Chronicle_SetPage(kChronicleStartPage);
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// The chronicle screen over the sample icons: it opens on the Roadster page
// at 1955; a page command selects that page's first year; the data area's
// end frees the icons.
TEST_F(CareerPagesTest, ChronicleScreenSelectsEachPagesFirstYear) {
  FEdaChronicle_Area()->CreateAccessors();
  auto* year = AccessorRegistry_FindAs<FEIntAccessor>("Chronicle.Year");
  ASSERT_NE(year, nullptr);
  FECallBackListRegistry_ClearRegistrations();
  FECallBackListRegistry_RegisterBuiltIns();
  FECallBackListRegistry_Build();
  {
    std::unique_ptr<FECallBackList> screen(FECallBackListRegistry_Create("ID_CHRONICLE"));
    EXPECT_EQ(Chronicle_GetPage(), 2);
    EXPECT_EQ(year->GetValue(), 1955);
    EXPECT_EQ(year->GetCount(), 1996 - 1948 + 1);
    const struct {
      const char* command;
      int32_t page, year;
    } rows[] = {{"RACEMODEL", 0, 1952}, {"Kv2", 1, 1960}, {"Kv4", 3, 1970}, {"Kv3", 4, 1980}, {"Kv1", 2, 1955}};
    for (const auto& r : rows) {
      EXPECT_TRUE(screen->RunCommand(r.command)) << r.command;
      EXPECT_EQ(Chronicle_GetPage(), r.page) << r.command;
      EXPECT_EQ(year->GetValue(), r.year) << r.command;
    }
  }
  FECallBackListRegistry_Free();
  FECallBackListRegistry_ClearRegistrations();
  FEdaChronicle_Area()->DestroyAccessors();
  EXPECT_EQ(Chronicle_FirstYear(2), 0);
  EXPECT_EQ(AccessorRegistry_Find("Chronicle.Year"), nullptr);
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// Era 521: the screen plays "er2pc-av" and leaves once it has run longer
// than 2560 ticks, not before; Escape is eaten and leaves on the next update.
TEST_F(CareerPagesTest, EndOfEraLeavesAfterItsMovieOrOnEscape) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    g_ticks = 5000;
    FEEndOfEraCallBackList era("ID_ENDOFERASCREEN");
    EXPECT_EQ(era.MovieName(), "er2pc-av");
    ASSERT_NE(era.GetMovie(), nullptr);
    EXPECT_FALSE(era.GetMovie()->IsBroken());
    if (escape) {
      Frame([&] { era.Draw({0, 0}); });
      EXPECT_TRUE(era.OnKey(FERT::KeyPressEvent(27)));
      EXPECT_FALSE(era.HasLeft());
      era.Update();
      EXPECT_TRUE(era.HasLeft());
      continue;
    }
    int32_t movieStart = -1;
    bool left = false;
    for (int32_t t = 0; t < 20000 && !left; t += 4) {
      g_ticks = 5000 + t;
      FEDraw_BeginFrame();
      era.Draw({0, 0});
      FEDraw_Flush();
      if (movieStart < 0 && era.Timeline().MovieStarted()) movieStart = g_ticks;
      era.Update();
      left = era.HasLeft();
      if (left) {
        ASSERT_GE(movieStart, 0);
        EXPECT_GT(g_ticks - movieStart, 2560);
        EXPECT_LE(g_ticks - movieStart, 2560 + 4);
      }
    }
    EXPECT_TRUE(left);
  }
}

// The era movie is seen through the oval: inside it the movie's colour, in
// the corners of the movie's rectangle the era artwork.
TEST_F(CareerPagesTest, EndOfEraOvalLeavesTheCornersAlone) {
  g_ticks = 100;
  FEEndOfEraCallBackList era("ID_ENDOFERASCREEN");
  // Run the sequence to its end and the movie to full alpha.
  for (int32_t t = 0; t < 4000 && !(era.Timeline().Finished() && era.Timeline().MovieAlpha(uint32_t(g_ticks)) == 255);
       t += 8) {
    g_ticks = 100 + t;
    FEDraw_BeginFrame();
    era.Draw({0, 0});
    FEDraw_Flush();
  }
  ASSERT_TRUE(era.Timeline().Finished());
  Frame([&] { era.Draw({0, 0}); });
  const uint32_t movie = MovieColour("er2pc-av");
  const uint32_t art = tools::FECareer_ArtworkColour("C2") & 0xFFFFFF;
  const int32_t x0 = FEEndOfEraCallBackList::kMovieX, y0 = FEEndOfEraCallBackList::kMovieY;
  const int32_t x1 = x0 + FEEndOfEraCallBackList::kMovieWidth, y1 = y0 + FEEndOfEraCallBackList::kMovieHeight;
  EXPECT_TRUE(Near(At(320, 250), movie, 12)) << std::hex << At(320, 250);
  EXPECT_TRUE(Near(At(200, 200), movie, 12)) << std::hex << At(200, 200);
  for (auto [x, y] : {std::pair{x0 + 4, y0 + 6}, std::pair{x1 - 5, y0 + 6}, std::pair{x0 + 4, y1 - 5},
                      std::pair{x1 - 5, y1 - 5}})
    EXPECT_TRUE(Near(At(x, y), art, 4)) << std::hex << At(x, y) << " at " << std::dec << x << "," << y;
  EXPECT_FALSE(Near(movie, art, 12));
}

// The victory screen makes the game an era event; its test drive is type 11.
TEST_F(CareerPagesTest, VictoryScreenSetsTheGameType) {
  auto* type = new FEIntAccessor("Game.GameType", 0, 0, 0, 12, kFEAccessorLocal, nullptr);
  type->SetValue(kGameTypeCareer);
  FECallBackListRegistry_ClearRegistrations();
  FECallBackListRegistry_RegisterBuiltIns();
  FECallBackListRegistry_Build();
  {
    std::unique_ptr<FECallBackList> victory(FECallBackListRegistry_Create("ID_VICTORYSCREEN"));
    EXPECT_EQ(type->GetValue(), kGameTypeEraEvent);
    EXPECT_TRUE(victory->UsesPlainBottomBar());
    EXPECT_TRUE(victory->RunCommand("TESTDRIVE"));
    EXPECT_EQ(type->GetValue(), kGameTypeVictoryTestDrive);
    EXPECT_TRUE(victory->RunCommand("DECLINE"));
  }
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
  FECallBackListRegistry_Free();
  FECallBackListRegistry_ClearRegistrations();
  delete type;
}

}  // namespace
