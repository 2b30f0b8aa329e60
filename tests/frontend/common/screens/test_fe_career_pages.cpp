// The career pages as the sample data writes them, on the software driver:
// the movie boxes (the demo loop's order, a box showing its movie's first
// frame, the career opening's stop, the control buttons), the sample
// chronicle, the end-of-era screen (its movie, when it
// leaves, the oval mask over the artwork) and the victory screen.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/base/fe_app_hooks.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_accessor_watch.h"
#include "frontend/common/controls/fe_carlogo.h"
#include "frontend/common/controls/fe_chronicle_controls.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_movie_controls.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/fert/catalogue.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/symbols.h"
#include "frontend/fert/window.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_cmn.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_draw_recorder.h"
#include "tests/frontend/fe_page_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_art.h"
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
class CareerPagesTest : public FEPageTest {
 protected:
  CareerPagesTest() : FEPageTest(Options()) {}
  static FEPageOptions Options() {
    FEPageOptions o;
    o.heapFirst = false;
    o.folders = {{35, "movies/"}, {37, "art/"}, {38, "showcase/"}, {39, "chronicle/"}, {40, "text/"}, {48, "save/"}};
    o.samples = kFEPageLayouts | kFEPageControls | kFEPageMenus | kFEPageCareer | kFEPageArt | kFEPageText;
    o.strings = o.fonts = true;
    o.clock = Ticks;
    o.now = &g_ticks;
    o.freshSymbols = o.factories = o.runtime = true;
    o.clearErrors = false;
    return o;
  }
  void StartData() override { FEMovie_SetHost(&clock_); }
  void StartRuntime() override { AccessorRegistry_Create(); }
  void StopRuntime() override { AccessorRegistry_Destroy(); }
  void StopData() override { FEMovie_SetHost(nullptr); }

  // Plays a movie to its end, one 70 ms frame an update.
  void PlayOut(FEMovie* movie) {
    for (int32_t i = 0; i < 4 * tools::kFECareerMovieFrames && !movie->HasEnded(); ++i) {
      clock_.ms += 70;
      movie->Update(nullptr);
    }
  }

  Clock clock_;
};

// The credits circle's demo loop plays "ch6", the four era movies and "ch6"
// again, each to its end.
TEST_F(CareerPagesTest, DemoLoopPlaysTheEraMoviesInTurn) {
  OpenPage("credits.lay");
  auto* circle = PageChild<FEMovieCircle>("ID_CREDITSCIRCLE");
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
  OpenPage("careerfirst.lay");
  auto* box = PageChild<FEMovieBox>("ID_OPENING");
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
  OpenPage("credits.lay");
  auto* circle = PageChild<FEMovieCircle>("ID_CREDITSCIRCLE");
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
    OpenPage("careerfirst.lay");
    auto* box = PageChild<FEMovieBox>("ID_OPENING");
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
  OpenPage("chroniclemedia.lay");
  auto* box = PageChild<FEMovieBox>("ID_MEDIAMOVIE");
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
    auto* button = PageChild<FEMovieControlButton>(c.button);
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
  EXPECT_EQ(Chronicle_GetIcon(58, 0, 0, false), nullptr);
  ASSERT_TRUE(Chronicle_LoadMedia(0, 1955, 0));
  ASSERT_EQ(Chronicle_MediaCount(), 2);
  EXPECT_STREQ(Chronicle_GetMediaSheet(1), "pA552a");
  const char* sheet = "chronicle/pA551a.fsh";  // as the media set loaded it
  std::vector<std::string> tiles;
  for (int32_t i = 2; i < FEShapeCache_GetShapeCount(sheet); ++i) tiles.push_back(FEShapeCache_GetShape(sheet, i)->name);
  const ChronicleTiling t = Chronicle_TileRows(tiles);
  EXPECT_EQ(t.perRow, tools::kFECareerMediaTilesPerRow);
  EXPECT_EQ(t.rows, tools::kFECareerMediaRows);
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

// The chronicle page with the sample icons on the Roadster page from 1955.
class ChroniclePagesTest : public CareerPagesTest {
 protected:
  void SetUp() override {
    CareerPagesTest::SetUp();
    FEdaChronicle_Area()->CreateAccessors();
    Chronicle_LoadIcons();
    Chronicle_SetPage(2);
    year_ = AccessorRegistry_FindAs<FEIntAccessor>("Chronicle.Year");
    ASSERT_NE(year_, nullptr);
    year_->SetValue(1955);
  }
  void TearDown() override {
    page_.reset();
    FEdaChronicle_Area()->DestroyAccessors();  // frees the icons and the media
    Chronicle_SetPage(kChronicleStartPage);
    CareerPagesTest::TearDown();
  }
  void Move(int32_t x, int32_t y) { page_->HandleEvent(FERT::MouseMoveEvent(x, y)); }
  void Button(int32_t type, int32_t x, int32_t y) { page_->HandleEvent(FERT::MouseButtonEvent(type, 0, x, y)); }
  void Click(int32_t x, int32_t y) {
    Move(x, y);
    Button(FERT::EVENT_MOUSEUP, x, y);
  }
  std::vector<std::string> MediaSet() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Chronicle_MediaCount(); ++i) out.push_back(Chronicle_GetMediaSheet(i));
    return out;
  }
  // With CORVANE_FRAME_DIR set, the whole page is drawn and saved there as
  // <file> (a TGA), to be looked at.
  void SavePageIfAsked(const char* file) {
    const char* out = std::getenv("CORVANE_FRAME_DIR");
    if (!out) return;
    Frame([&] { page_->Draw({0, 0}); });
    std::filesystem::copy_file(Abs("save", "frame.tga"), std::filesystem::path(out) / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  FEIntAccessor* year_ = nullptr;
};

// The media page's logo is named by the current picture sheet's shape 1:
// the Roadster's works picture names "03rl" (pair 6 of "rl.fsh"), its
// coast picture names none.
TEST_F(ChroniclePagesTest, MediaPageLogoComesFromThePictureSheet) {
  ASSERT_TRUE(Chronicle_LoadMedia(0, 1955, 0));
  ASSERT_STREQ(Chronicle_GetMediaSheet(0), "pA551a");
  OpenPage("chroniclemedia.lay");
  auto* logo = PageChild<FECarLogoControl>("ID_MEDIALOGO");
  ASSERT_NE(logo, nullptr);
  logo->Update();
  ASSERT_TRUE(logo->HasLogo());
  EXPECT_EQ(logo->PairIndex(), 6);
  EXPECT_NE(logo->Sheet().find("rl.fsh"), std::string::npos) << logo->Sheet();
  const FERT::Rect r = logo->GetScreenRect();
  Frame([&] { page_->Draw({0, 0}); });
  const int32_t y = (r.top + r.bottom) / 2;
  EXPECT_TRUE(Near(At(r.left + 5, y), tools::kFEArtLogoLeft & 0xFFFFFF, 40)) << std::hex << At(r.left + 5, y);
  SavePageIfAsked("chronicle_media_logo.tga");
  Chronicle_SetMediaIndex(1);
  logo->Update();
  EXPECT_FALSE(logo->HasLogo());
  page_.reset();
}

// The sample's colours, worked out by hand from the sheets' writer: the
// Roadster page's first normal icon (0x506070 stepped twice by 0x101000),
// the highlighted icons, the badge, the 1955 pictures and half of them.
constexpr uint32_t kFirstIcon = 0x708070, kHighlighted = 0xE0C080, kBadge = 0xD0A030;
constexpr uint32_t kWorks = 0x704830, kWorksHalf = 0x382418, kCoast = 0x305070;

// The timeline from 1955: the year's two pairs, then 1956 .. 1958; the
// first picture's model under each year, the badge for its model; the
// icon under the pointer highlighted.
TEST_F(ChroniclePagesTest, TimelineShowsTheYearsPairsAndModels) {
  OpenPage("chronicle.lay");
  auto* box = PageChild<FEChronicleMainBoxControl>("ID_TIMELINE");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Origin().x, 92);
  EXPECT_EQ(box->Origin().y, 210);
  fe_draw_test::Recorder rec;
  FEDraw_SetSink(&rec);
  FEDraw_BeginFrame();
  box->Draw({0, 0});
  FEDraw_Flush();
  FEDraw_SetSink(nullptr);
  std::vector<std::string> years, models;
  std::vector<float> yearX;
  for (const auto& t : rec.Texts()) {
    if (t.text.size() == 4 && std::isdigit(static_cast<unsigned char>(t.text[0]))) {
      years.push_back(t.text);
      yearX.push_back(t.x);
    } else {
      models.push_back(t.text);
    }
  }
  EXPECT_EQ(years, (std::vector<std::string>{"1955", "1955", "1956", "1957", "1958"}));
  for (size_t i = 1; i < yearX.size(); ++i) EXPECT_FLOAT_EQ(yearX[i] - yearX[i - 1], 91.0f) << i;
  // 1956's model shows as the badge, 1958 has no icons.
  EXPECT_EQ(models, (std::vector<std::string>{"Roadster", "Roadster", "Roadster II"}));

  Frame([&] { box->Draw({0, 0}); });
  // Column 0, row 0's icon (its cell starts at 92 + 1, 210 + 38 + 1).
  EXPECT_TRUE(Near(At(133, 274), kFirstIcon, 8)) << std::hex << At(133, 274);
  // The badge, centred on column 2 (x 92 + 182 + 45), from y 210 + 22.
  EXPECT_TRUE(Near(At(319, 239), kBadge, 8)) << std::hex << At(319, 239);
  EXPECT_FALSE(Near(At(92 + 45, 239), kBadge, 8));
  Move(133, 274);
  EXPECT_EQ(box->HotColumn(), 0);
  EXPECT_EQ(box->HotRow(), 0);
  Frame([&] { box->Draw({0, 0}); });
  EXPECT_TRUE(Near(At(133, 274), kHighlighted, 8)) << std::hex << At(133, 274);
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// The cell under the pointer: column (x - 92) / 91, row (y - 210 - 38) / 61,
// rounded down; the year strip above the icons and the box's last column
// of pixels are in no cell.
TEST_F(ChroniclePagesTest, TimelineCellUnderThePointer) {
  OpenPage("chronicle.lay");
  auto* box = PageChild<FEChronicleMainBoxControl>("ID_TIMELINE");
  ASSERT_NE(box, nullptr);
  const struct {
    int32_t x, y, column, row;
  } cases[] = {
      {93, 249, 0, 0},    {279, 312, 2, 1},   {546, 371, 4, 2},  {92 + 90, 248, 0, 0}, {92 + 91, 248, 1, 0},
      {100, 230, -1, -1},  // over the year band: above row 0
      {100, 247, -1, -1},  // one pixel above the icons
      {547, 250, -1, -1},  // x - 92 = 455: a sixth column
      {20, 20, -1, -1},    // off the box: it is left
  };
  for (const auto& c : cases) {
    Move(c.x, c.y);
    EXPECT_EQ(box->HotColumn(), c.column) << c.x << "," << c.y;
    EXPECT_EQ(box->HotRow(), c.row) << c.x << "," << c.y;
  }
}

// A release on a picture cell loads that column's pictures, on a media
// cell its media; the last row, the year strip and a year without media
// load nothing (a year without media empties the set).
TEST_F(ChroniclePagesTest, TimelineReleaseLoadsTheCellsMedia) {
  OpenPage("chronicle.lay");
  ASSERT_NE(PageChild<FEChronicleMainBoxControl>("ID_TIMELINE"), nullptr);
  using Set = std::vector<std::string>;
  const struct {
    const char* what;
    int32_t x, y;
    Set media;
  } cases[] = {
      {"1955 pictures", 100, 260, {"pA551a", "pA552a"}},
      {"1955 second pair", 100 + 91, 260, {"pA551b"}},
      {"row 2 does nothing", 100 + 91, 371, {"pA551b"}},
      {"the year strip does nothing", 100, 230, {"pA551b"}},
      {"1955 media", 100, 320, {"mA551a"}},
      {"1956 pictures", 100 + 182, 260, {"pA561a"}},
      {"1958: none", 100 + 364, 260, {}},
  };
  for (const auto& c : cases) {
    Click(c.x, c.y);
    EXPECT_EQ(MediaSet(), c.media) << c.what;
  }
  // Scrolled to the timeline's end: 1996 .. 2000, the 2000 icons in the
  // fifth column.
  year_->SetValue(2100);
  EXPECT_EQ(year_->GetValue(), kChronicleYearLast);
  Click(100 + 4 * 91, 260);
  EXPECT_TRUE(MediaSet().empty());  // the sample has no pictures of 2000
  auto* box = PageChild<FEChronicleMainBoxControl>("ID_TIMELINE");
  ChronicleColumn cols[kChronicleColumns];
  box->Columns(cols);
  EXPECT_EQ(cols[4].year, 2000);
  // The page's normal icons step through four shades (0x141414 apart) in
  // sheet order: 2000's picture is the tenth normal icon, shade 2.
  Move(20, 20);  // the pointer off the box: no icon highlighted
  Frame([&] { box->Draw({0, 0}); });
  EXPECT_TRUE(Near(At(92 + 4 * 91 + 40, 274), kFirstIcon + 2 * 0x141414, 8)) << std::hex << At(92 + 4 * 91 + 40, 274);
  EXPECT_FALSE(Near(At(92 + 3 * 91 + 40, 274), kFirstIcon + 2 * 0x141414, 8)) << "1999 has no icon";
}

// The picture: the media sheet's tiles as one 512 x 384 picture in the
// 400 x 300 control at (40, 40), dragged by the pointer and held inside
// the picture; leaving the control ends a drag.
TEST_F(ChroniclePagesTest, PictureDragsWithinItsBounds) {
  ASSERT_TRUE(Chronicle_LoadMedia(0, 1955, 0));
  OpenPage("chroniclepicture.lay");
  auto* pic = PageChild<FEChroniclePictureControl>("ID_PICTURE");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->PictureSize().x, 4 * 128);
  EXPECT_EQ(pic->PictureSize().y, 3 * 128);
  // At rest: the top-left tile's colour at x 140 (picture x 100), the
  // fourth tile (half colour) at the right edge, nothing past it.
  Frame([&] { pic->Draw({0, 0}); });
  EXPECT_TRUE(Near(At(140, 60), kWorks, 8)) << std::hex << At(140, 60);
  EXPECT_TRUE(Near(At(438, 60), kWorksHalf, 8)) << std::hex << At(438, 60);
  EXPECT_EQ(At(442, 60), kBackground & 0xFFFFFF);
  EXPECT_EQ(At(140, 342), kBackground & 0xFFFFFF);
  const struct {
    int32_t fromX, fromY, toX, toY;
    int32_t offsetX, offsetY;
  } drags[] = {
      {300, 200, 250, 200, 50, 0},   {430, 330, 45, 45, 112, 84},  // held at picture - view
      {100, 100, 130, 130, 0, 0},    {300, 339, 280, 41, 20, 84},
  };
  for (const auto& d : drags) {
    pic->ReadAttributes();  // back to the origin
    Move(d.fromX, d.fromY);
    Button(FERT::EVENT_MOUSEDOWN, d.fromX, d.fromY);
    EXPECT_TRUE(pic->Dragging());
    Move(d.toX, d.toY);
    Button(FERT::EVENT_MOUSEUP, d.toX, d.toY);
    EXPECT_FALSE(pic->Dragging());
    Frame([&] { pic->Draw({0, 0}); });
    EXPECT_EQ(pic->OffsetX(), d.offsetX) << d.toX << "," << d.toY;
    EXPECT_EQ(pic->OffsetY(), d.offsetY) << d.toX << "," << d.toY;
    if (d.offsetX == 50) {
      EXPECT_TRUE(Near(At(140, 60), kWorksHalf, 8)) << std::hex << At(140, 60);
    }
  }
  // A drag that leaves the control ends there.
  pic->ReadAttributes();
  Move(300, 200);
  Button(FERT::EVENT_MOUSEDOWN, 300, 200);
  Move(600, 200);
  EXPECT_FALSE(pic->Dragging());
  Move(250, 200);
  Frame([&] { pic->Draw({0, 0}); });
  EXPECT_EQ(pic->OffsetX(), 0);
  EXPECT_TRUE(testing_support::warnings().empty()) << testing_support::warnings().front();
}

// The thumbnails: sheet n's shape 0 (its hover shape under the pointer)
// with its caption under it; none past the set; a release makes its sheet
// the picture's.
TEST_F(ChroniclePagesTest, PictureIconsChooseTheSheet) {
  ASSERT_TRUE(Chronicle_LoadMedia(0, 1955, 0));
  OpenPage("chroniclepicture.lay");
  auto* pic = PageChild<FEChroniclePictureControl>("ID_PICTURE");
  auto* icon1 = PageChild<FEChroniclePictureIconControl>("ID_ICON1");
  auto* icon2 = PageChild<FEChroniclePictureIconControl>("ID_ICON2");
  ASSERT_TRUE(pic && icon1 && icon2);
  auto drawAll = [&] {
    for (const char* id : {"ID_PICTURE", "ID_ICON0", "ID_ICON1", "ID_ICON2", "ID_ICON3"})
      PageChild<FEControl>(id)->Draw({0, 0});
  };
  Frame(drawAll);
  EXPECT_TRUE(Near(At(510, 60), kWorks, 8)) << std::hex << At(510, 60);
  EXPECT_TRUE(Near(At(510, 130), kCoast, 8)) << std::hex << At(510, 130);
  EXPECT_EQ(At(510, 200), kBackground & 0xFFFFFF);  // a third sheet: none
  EXPECT_EQ(icon2->Normal(), nullptr);
  fe_draw_test::Recorder rec;
  FEDraw_SetSink(&rec);
  FEDraw_BeginFrame();
  PageChild<FEControl>("ID_ICON0")->Draw({0, 0});
  FEDraw_Flush();
  FEDraw_SetSink(nullptr);
  ASSERT_EQ(rec.Texts().size(), 1u);
  EXPECT_EQ(rec.Texts()[0].text, "Roadster at the works");
  EXPECT_FLOAT_EQ(rec.Texts()[0].y, 40.0f + 48 + 2);

  Move(510, 130);
  Frame(drawAll);
  EXPECT_TRUE(Near(At(510, 130), kHighlighted, 8)) << std::hex << At(510, 130);
  const struct {
    int32_t x, y, index;
  } clicks[] = {{510, 130, 1}, {510, 200, 1}, {510, 60, 0}, {510, 130, 1}};
  for (const auto& c : clicks) {
    Click(c.x, c.y);
    EXPECT_EQ(Chronicle_GetMediaIndex(), c.index) << c.y;
  }
  Move(200, 200);
  Frame(drawAll);
  EXPECT_TRUE(Near(At(140, 60), kCoast, 8)) << std::hex << At(140, 60);
  SavePageIfAsked("chroniclepicture.tga");
}

// The showcase of a car-list entry: its sheet (or the fallback for a
// missing or unsafe name) and its text bank in the frontend's language.
TEST_F(CareerPagesTest, ShowcaseLoadsTheSheetAndTexts) {
  const CarListEntry sample = tools::ListWriter_RefCar();
  auto with = [&](const char* sheet, const char* bank) {
    CarListEntry e = sample;
    std::snprintf(e.showcaseSheet, sizeof e.showcaseSheet, "%s", sheet);
    std::snprintf(e.showcaseBank, sizeof e.showcaseBank, "%s", bank);
    return e;
  };
  const struct {
    const char* what;
    CarListEntry entry;
    int32_t language;
    const char* text1;
    bool sheet, warned;
  } cases[] = {
      {"the sample", sample, 0, "The reference car", true, false},
      {"in German", sample, 2, "Der Referenzwagen", true, false},
      {"no such sheet", with("nosuch", "refcar"), 0, "The reference car", true, false},
      {"an unsafe sheet name", with("../art/WeeIcons", "refcar"), 0, "The reference car", true, false},
      {"no such bank", with("refcar_show", "nosuch"), 0, "Not Found", true, true},
      {"an unsafe bank name", with("refcar_show", "../text/FEStrings"), 0, "Not Found", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FEStrings_Free();
    FEStrings_SetLanguageSource([] { return int32_t(2); });
    if (c.language == 0) FEStrings_SetLanguageSource(nullptr);
    ASSERT_TRUE(FEStrings_Load());
    testing_support::clear_warnings();
    Showcase_Load(&c.entry);
    EXPECT_STREQ(Showcase_GetText(1), c.text1);
    EXPECT_EQ(Showcase_GetShape(0) != nullptr, c.sheet);
    EXPECT_TRUE(Showcase_SheetPath().ends_with("refcar_show.fsh")) << Showcase_SheetPath();
    EXPECT_EQ(!testing_support::warnings().empty(), c.warned);
  }
  FEStrings_SetLanguageSource(nullptr);
  Showcase_Load(nullptr);
  EXPECT_EQ(Showcase_GetShape(0), nullptr);
  EXPECT_STREQ(Showcase_GetText(1), "Not Found");
  EXPECT_EQ(FEShapeCache_References("showcase/refcar_show.fsh"), 0);  // released
}

// "Showcase.Text": the keyword's id, decimal or hexadecimal after "0x";
// anything else, or an id the bank lacks, reads "Not found".  The showcase
// page shows both pictures' colours in their boxes.
TEST_F(CareerPagesTest, ShowcaseTextsAndPictures) {
  const CarListEntry car = tools::ListWriter_RefCar();
  Showcase_Load(&car);
  FEShowcaseTextAccessor text;
  const std::string heading = tools::FECareer_ShowcaseStrings()[0].texts[0];
  const std::string description = tools::FECareer_ShowcaseStrings()[1].texts[0];
  const struct {
    const char* keyword;
    std::string text;
  } cases[] = {
      {"1", heading},        {"0x2", description},   {"0X01", heading},     {"2", description},
      {"3", "Not found"},    {"x1", "Not found"},    {"0x", "Not found"},   {"99999", "Not found"},
      {"0x10001", "Not found"}, {"", "Not found"},   {"-1", "Not found"},   {"1a", "Not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(text.GetField(c.keyword), c.text) << c.keyword;
  EXPECT_EQ(heading, "The reference car");
  OpenPage("showcase.lay");
  Frame([&] {
    PageChild<FEControl>("ID_SHOWPIC0")->Draw({0, 0});
    PageChild<FEControl>("ID_SHOWPIC1")->Draw({0, 0});
  });
  for (auto [x, y, i] : {std::tuple{44, 64, 0}, std::tuple{290, 215, 0}, std::tuple{324, 64, 1}, std::tuple{570, 215, 1}})
    EXPECT_TRUE(Near(At(x, y), tools::kFECareerShowcaseColours[i] & 0xFFFFFF, 8))
        << std::hex << At(x, y) << " at " << std::dec << x << "," << y;
  EXPECT_EQ(At(300, 100), kBackground & 0xFFFFFF);  // between the two
  page_.reset();
  Showcase_Free();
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

// The end-of-era screen reads the closing era's speech bank (era 521:
// "Era-ClassictoGolden.bnk") from the speech folder's "zzzxeng.viv", adds
// it to the sound library and plays its sample 0; leaving removes it.  A
// missing archive or bank leaves the screen silent with a warning.
TEST_F(CareerPagesTest, EndOfEraPlaysTheClosingErasSpeech) {
  std::string lines;  // the fixture's folders, and the speech folder
  for (int i = 0; i <= 48; ++i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "D%02d", i);
    lines += std::string(tag) + (i == 31 ? "sound/" : i == 35 ? "movies/" : i == 37 ? "art/" : "") + "\n";
  }
  InstallPaths_Free();
  InstallPaths_Parse(lines);
  std::filesystem::create_directories(Abs("sound", ""));
  std::unique_ptr<SndStepDevice> device = SNDdevicenull();
  SNDsetdevice(device.get());
  SNDsetmanual(1);
  ASSERT_TRUE(AudioCmn_Init(262144, 32768));
  const struct {
    const char* name;
    std::vector<tools::BigEntry> entries;  // none: no archive
    const char* warning;
  } cases[] = {
      {"the bank", {{"go", tools::bnk_sample_bank()}, {"Era-ClassictoGolden.bnk", tools::bnk_sample_bank()}}, nullptr},
      {"no archive", {}, "no speech archive"},
      {"another era's bank", {{"Era-GoldentoModern.bnk", tools::bnk_sample_bank()}}, "holds no usable"},
      {"a damaged bank", {{"Era-ClassictoGolden.bnk", {'B', 'N', 'K', 'l', 1, 2}}}, "could not be added"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Abs("sound", "zzzxeng.viv"));
    if (!c.entries.empty()) Write("sound", "zzzxeng.viv", tools::big_write(1, c.entries));
    testing_support::clear_warnings();
    int32_t bank = -1;
    {
      FEEndOfEraCallBackList era("ID_ENDOFERASCREEN");
      bank = era.Speech().Bank();
      EXPECT_EQ(bank >= 0, c.warning == nullptr);
      EXPECT_EQ(era.Speech().Voice() >= 0, c.warning == nullptr);
      if (c.warning) {
        EXPECT_TRUE(testing_support::warning_contains(c.warning)) << c.warning;
      }
      EXPECT_TRUE(testing_support::errors().empty());
    }
    if (bank >= 0) {
      EXPECT_LT(SNDbanksize(bank), 0) << "the bank stays added after the screen";
    }
  }
  AudioCmn_Shutdown();
  SNDsetdevice(nullptr);
  SNDsetmanual(0);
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
// The factory victory page's logo is the prize car's: without a mission
// the car list's first model, the reference car (logo 3, the pair of shapes
// 6 and 7 of "refcar_logo.fsh"), drawn from the control's left edge in the
// middle of its height; centred, the pair straddles the control's x.
TEST_F(CareerPagesTest, PrizeLogoShowsThePrizeCarsPairAligned) {
  const std::vector<uint8_t> bytes = tools::ListWriter_CarBytes(tools::ListWriter_SampleCars());
  CarList_LoadBytes(bytes.data(), bytes.size(), CarListSettings{});
  OpenPage("factoryvictory.lay");
  auto* logo = PageChild<FECarLogoControl>("ID_PRIZELOGO");
  ASSERT_NE(logo, nullptr);
  logo->Update();
  ASSERT_TRUE(logo->HasLogo());
  EXPECT_EQ(logo->PairIndex(), 6);
  EXPECT_NE(logo->Sheet().find("refcar_logo.fsh"), std::string::npos) << logo->Sheet();
  const FERT::Rect r = logo->GetScreenRect();
  const int32_t y = (r.top + r.bottom) / 2;
  const int32_t left = tools::kFEArtLogoLeftWidth, right = tools::kFEArtLogoRightWidth;
  const uint32_t leftRgb = tools::kFEArtLogoLeft & 0xFFFFFF, rightRgb = tools::kFEArtLogoRight & 0xFFFFFF;
  struct Case {
    const char* align;
    int32_t start;  // where the pair begins
  } cases[] = {{"0", r.left}, {"1", r.left - (left + right) / 2}, {"2", r.left - (left + right)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    auto* align = logo->FindAttribute("data.align");
    ASSERT_NE(align, nullptr);
    align->SetRawText(c.align);
    align->Evaluate();
    logo->SendMessage("INUSE");
    logo->Update();
    Frame([&] { logo->Draw({0, 0}); });
    EXPECT_TRUE(Near(At(c.start + 3, y), leftRgb, 40)) << std::hex << At(c.start + 3, y);
    EXPECT_TRUE(Near(At(c.start + left - 3, y), leftRgb, 40));
    EXPECT_TRUE(Near(At(c.start + left + 3, y), rightRgb, 40)) << std::hex << At(c.start + left + 3, y);
    EXPECT_TRUE(Near(At(c.start + left + right - 3, y), rightRgb, 40));
    EXPECT_TRUE(Near(At(c.start - 3, y), kBackground & 0xFFFFFF)) << std::hex << At(c.start - 3, y);
    EXPECT_TRUE(Near(At(c.start + left + right + 3, y), kBackground & 0xFFFFFF));
    EXPECT_TRUE(Near(At(c.start + 3, y - tools::kFEArtLogoHeight / 2 - 3), kBackground & 0xFFFFFF));
    // A name logo, not a paint swatch: letters on silver beside charcoal,
    // no pixel of it a colour a player could take for the car's paint.
    int32_t ink = 0, coloured = 0;
    for (int32_t py = y - tools::kFEArtLogoHeight / 2 + 1; py < y + tools::kFEArtLogoHeight / 2 - 1; ++py)
      for (int32_t px = c.start + 1; px < c.start + left + right - 1; ++px) {
        const uint32_t p = At(px, py);
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        coloured += std::max({r, g, b}) - std::min({r, g, b}) > 40;
        ink += px < c.start + left && Near(p, tools::kFEArtLogoInk & 0xFFFFFF, 40);
      }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(ink, 60) << "the letters";
  }
  page_.reset();
  CarList_Free();
}

// The era prize page names the era's prize car and shows its logo: the
// prize car id (0) is no model's, so the list's first model, the reference
// car (logo pair 6 of "refcar_logo.fsh"), drawn in the logo's colours.
TEST_F(CareerPagesTest, EraPrizePageShowsThePrizeCarAndItsLogo) {
  const std::vector<uint8_t> bytes = tools::ListWriter_CarBytes(tools::ListWriter_SampleCars());
  CarList_LoadBytes(bytes.data(), bytes.size(), CarListSettings{});
  auto* prize = new FEPrizeCarAccessor("PrizeCars.Car");
  OpenPage("victorymessage.lay");
  auto* logo = PageChild<FECarLogoControl>("ID_ERAPRIZELOGO");
  ASSERT_NE(logo, nullptr);
  page_->Update();
  ASSERT_TRUE(logo->HasLogo());
  EXPECT_EQ(logo->PairIndex(), 6);
  EXPECT_NE(logo->Sheet().find("refcar_logo.fsh"), std::string::npos) << logo->Sheet();
  EXPECT_EQ(std::string(prize->GetModelCode()), tools::ListWriter_RefCar().modelCode);
  auto* name = PageChild<FEAccessorWatch>("ID_ERAPRIZECAR");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->WatchedText(), prize->GetText());
  const FERT::Rect r = logo->GetScreenRect();
  Frame([&] { page_->Draw({0, 0}); });
  const int32_t y = (r.top + r.bottom) / 2;
  EXPECT_TRUE(Near(At(r.left + 3, y), tools::kFEArtLogoLeft & 0xFFFFFF, 40)) << std::hex << At(r.left + 3, y);
  if (const char* out = std::getenv("CORVANE_FRAME_DIR"))
    std::filesystem::copy_file(Abs("save", "frame.tga"), std::filesystem::path(out) / "eraprize.tga",
                               std::filesystem::copy_options::overwrite_existing);
  page_.reset();
  delete prize;
  CarList_Free();
}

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
