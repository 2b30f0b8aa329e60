// The HUD layout store: adapting a layout once to a display, the files it
// reads and writes (player's and default), position write-back, short and
// hostile files, the map and switch operations and the text table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/hud/hud_layout.h"
#include "kiln/cmn/loc.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/save_file.h"
#include "tests/common/denied_writes.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/hud_writer.h"

namespace {

// A file that cannot be opened gives an empty vector, so a missing layout file shows up as a
// failed size or content comparison in the caller, not as an exception.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Positions go in as fractions of the 640x480 design screen and sizes as whole pixels, so the
// tests can state both in design pixels. For example x = 400 is stored as 400 / 640 = 0.625.
void SetDesign(HudRecordPair* p, HudElement e, int32_t x, int32_t y, int32_t w, int32_t h) {
  p->pos[e][0] = static_cast<float>(x) / 640.0f;
  p->pos[e][1] = static_cast<float>(y) / 480.0f;
  p->size[e][0] = w;
  p->size[e][1] = h;
}

// A plain global because the language query is passed as a bare function. SetUp puts it back to 0,
// so a test that changes it does not affect the next.
int32_t gLanguage = 0;
int32_t Language() { return gLanguage; }
bool NoAlpha() { return true; }

// Gives each test its own data root with a hud and a save folder, and template records in files_.
// The default layout files are not written here: a test first edits files_ and then calls
// WriteDefaults, or leaves them out to run without any.
class HudLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_ / "hud");
    std::filesystem::create_directories(tmp_ / "save");
    DataPaths_SetRoots(tmp_.slash().c_str(), "");
    std::string lines;
    for (int i = 0; i < 49; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += tag;
      if (i == 28) lines += "hud/";
      if (i == kInstallPathSave) lines += Save();
      lines += "\n";
    }
    InstallPaths_Parse(lines);
    ASSERT_TRUE(HudWriter_WriteText((tmp_ / "hud" / "hud.loc").string()));
    files_ = HudWriter_Templates();
    gLanguage = 0;
    HudLayout_SetQueries(nullptr, Language);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  // Several tests end with the layout still acquired, one after acquiring it twice, so the loop
  // drops however many references are left. That happens while the queries, the path table and the
  // data roots are still in place.
  void TearDown() override {
    while (HudLayout_References() > 0) HudLayout_Release();
    HudLayout_SetQueries(nullptr, nullptr);
    InstallPaths_Free();
    DataPaths_Shutdown();
  }
  // Ends in a slash because callers append the file name directly, and the path table stores it in
  // the same form.
  std::string Save() const { return (tmp_ / "save").string() + "/"; }
  void WriteDefaults() {
    ASSERT_TRUE(HudWriter_Write(files_, Save() + "XXhud1XX.hud", Save() + "XXhud2XX.hud"));
  }
  std::vector<uint8_t> Layouts(const std::string& name = "XXhud1XX.hud") {
    return ReadFile(tmp_ / "save" / name);
  }
  std::vector<uint8_t> Options(const std::string& name = "XXhud2XX.hud") {
    return ReadFile(tmp_ / "save" / name);
  }

  testing_support::TempDir tmp_{"hudlayout"};
  HudFiles files_;
};

// Layout 1 is adapted from 640x480 to 1024x768, which adds 384 pixels across and 288 down. The
// four templates are records 0 to 3, so the new pair is record 4.
TEST_F(HudLayoutTest, FirstRaceOnALargerDisplayAppendsOneAdaptedPair) {
  HudRecordPair& t = files_.pairs[1];
  SetDesign(&t, kHudGear, 400, 100, 100, 40);         // right of centre: keeps its right margin
  SetDesign(&t, kHudRaceTime, 300, 10, 20, 20);       // left, not straddling: stays
  SetDesign(&t, kHudPositions, 280, 100, 100, 50);    // straddles the centre: centred
  SetDesign(&t, kHudDamageText, 10, 400, 100, 20);    // low: keeps its bottom margin
  SetDesign(&t, kHudSplitTimes, 500, 300, 120, 60);   // options-record element
  WriteDefaults();

  HudLayout_Acquire("", 1, 1024, 768);
  EXPECT_EQ(HudLayout_RecordCount(), 5);
  EXPECT_EQ(HudLayout_CurrentRecord(), 4);
  HudRecordPair got;
  ASSERT_TRUE(HudWriter_ReadPair(Layouts(), Options(), 4, &got));
  EXPECT_EQ(got.layout.name, "Config 2");
  EXPECT_EQ(got.options.displayWidth, 1024);
  EXPECT_EQ(got.options.displayHeight, 768);
  // The stored value is a fraction of the new display, not of the design: 400 + 384 = 784, and 784
  // / 1024 = 0.765625.
  EXPECT_FLOAT_EQ(got.pos[kHudGear][0], 0.765625f);
  // Race time spans 300 to 320 and only touches the centre line, so it stays. Positions spans 280
  // to 380 and crosses it, so it lands at (1024 - 100) / 2 = 462. Damage text moves down by 288,
  // from 400 to 688, and split times moves by both amounts.
  struct Case {
    HudElement e;
    int32_t x, y;
  } cases[] = {{kHudGear, 784, 100}, {kHudRaceTime, 300, 10}, {kHudPositions, 462, 100},
               {kHudDamageText, 10, 688}, {kHudSplitTimes, 884, 588}};
  for (const Case& c : cases) {
    int32_t x = 0, y = 0;
    HudLayout_GetPixelPos(c.e, &x, &y);
    EXPECT_EQ(x, c.x) << c.e;
    EXPECT_EQ(y, c.y) << c.e;
  }
  // The templates are left as they were.
  const std::vector<uint8_t> all = Layouts();
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 4 * kHudLayoutRecordSize),
            HudWriter_LayoutBytes(files_));

  // A second race at the same size and layout appends nothing.
  HudLayout_Release();
  HudLayout_Acquire("", 1, 1024, 768);
  EXPECT_EQ(HudLayout_RecordCount(), 5);
  EXPECT_EQ(HudLayout_CurrentRecord(), 4);
  // Both files must hold the same number of records, since a pair takes one record from each at
  // the same index.
  EXPECT_EQ(Layouts().size(), 5u * kHudLayoutRecordSize);
  EXPECT_EQ(Options().size(), 5u * kHudOptionsRecordSize);
}

// Needs no fixture: the adaptation works from its arguments alone, with no files and no acquired
// layout.
TEST(HudLayoutAdapt, MovesAndClampsElements) {
  struct Case {
    // x, y, w and h are design pixels, W and H the display, ox and oy the expected position in
    // display pixels. In the fourth case x becomes 500 + 160 = 660 and y becomes 470 + 20 = 490,
    // which is then pulled up to 500 - 40 = 460 so that the element fits.
    int32_t x, y, w, h, W, H, ox, oy;
  } cases[] = {
      {600, 10, 100, 20, 640, 480, 540, 10},     // passes the right edge at 640: clamped
      {400, 300, 50, 50, 640, 480, 400, 300},    // nothing moves at 640x480
      {320, 300, 40, 40, 1024, 768, 320, 588},   // on the centre line: x stays
      {500, 470, 100, 40, 800, 500, 660, 460},   // moved down, then clamped to the bottom
      {-64, 0, 32, 32, 1024, 768, -64, 0},       // left of the screen stays
  };
  for (const Case& c : cases) {
    float fx = 0, fy = 0;
    HudLayout_AdaptElement(static_cast<float>(c.x) / 640.0f, static_cast<float>(c.y) / 480.0f, c.w, c.h,
                           c.W, c.H, &fx, &fy);
    // Rounded, not truncated: a fraction such as 660 / 800 has no exact float, and a product just
    // under 660 would otherwise read as 659.
    EXPECT_EQ(static_cast<int32_t>(std::lround(fx * c.W)), c.ox) << c.x;
    EXPECT_EQ(static_cast<int32_t>(std::lround(fy * c.H)), c.oy) << c.y;
  }
}

TEST_F(HudLayoutTest, SaveWritesPositionsBackOnlyWhileShownAndForShownGauges) {
  files_.pairs[0].options.words[9] = 0;  // DriverSnapshot off
  WriteDefaults();
  HudLayout_Acquire("", 0, 640, 480);
  ASSERT_EQ(HudLayout_CurrentRecord(), 0);
  EXPECT_EQ(HudLayout_RecordCount(), 4);  // a template pair matches: nothing appended
  HudLayout_SetPixelPos(kHudRaceTime, 320, 240);
  HudLayout_SetPixelPos(kHudLeader, 64, 48);  // DriverSnapshot is off: not written
  // Saving while hidden still reports success but must leave the layout file byte for byte as it
  // was. The moved positions stay in memory, so the save after ShowHud writes them without another
  // SetPixelPos.
  HudLayout_HideHud();
  ASSERT_TRUE(HudLayout_Save());
  EXPECT_EQ(Layouts(), HudWriter_LayoutBytes(files_));

  HudLayout_ShowHud();
  ASSERT_TRUE(HudLayout_Save());
  HudRecordPair got;
  ASSERT_TRUE(HudWriter_ReadPair(Layouts(), Options(), 0, &got));
  EXPECT_FLOAT_EQ(got.pos[kHudRaceTime][0], 0.5f);
  EXPECT_FLOAT_EQ(got.pos[kHudRaceTime][1], 0.5f);
  // The leader gauge was moved to 64 / 640 = 0.1 in memory, yet the file must keep the template's
  // fraction.
  EXPECT_FLOAT_EQ(got.pos[kHudLeader][0], files_.pairs[0].pos[kHudLeader][0]);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "save" / "XXhud1XX.hud.tmp"));
}

TEST_F(HudLayoutTest, PlayerFilesAreUsedWhenPresentAndUnsafeNamesAreRefused) {
  WriteDefaults();
  HudFiles own = files_;
  // A colour that differs from the defaults tells which pair of files was read: the player's own
  // here, the defaults for each refused name below.
  own.pairs[0].layout.colour = 0x11223344u;
  ASSERT_TRUE(HudWriter_Write(own, Save() + "Ann1.hud", Save() + "Ann2.hud"));
  HudLayout_Acquire("Ann", 0, 640, 480);
  EXPECT_EQ(HudLayout_GetColour(), 0x11223344u);
  HudLayout_Release();

  // Covers separators of both kinds, a parent folder, a control character and a name of 34
  // characters. A refused name does not stop the race; the default files are used instead.
  for (const char* bad : {"../Ann", "a/b", "a\\b", "tab\tname", "..", "0123456789012345678901234567890123"}) {
    EXPECT_FALSE(HudLayout_PlayerNameSafe(bad)) << bad;
    HudLayout_Acquire(bad, 0, 800, 600);
    EXPECT_EQ(HudLayout_GetColour(), files_.pairs[0].layout.colour) << bad;
    HudLayout_Release();
  }
  // Only the defaults grew; nothing was written outside the save folder.
  EXPECT_EQ(Layouts("Ann1.hud"), HudWriter_LayoutBytes(own));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "Ann1.hud"));
  // Six names were refused at 800x600, but only the first acquisition appends a pair. The other
  // five find it again, so the count stops at 4 + 1.
  EXPECT_EQ(Layouts().size(), 5u * kHudLayoutRecordSize);
}

// The layout file has four whole records plus 7 stray bytes and the options file has three, so
// only three pairs can be formed.
TEST_F(HudLayoutTest, ShortAndDamagedFilesPairOnlyWholeRecords) {
  // Options file holds three records; the layout file an odd tail.
  std::vector<uint8_t> lay = HudWriter_LayoutBytes(files_);
  lay.resize(lay.size() + 7, 0xEE);
  std::vector<uint8_t> opt = HudWriter_OptionsBytes(files_);
  opt.resize(3 * kHudOptionsRecordSize);
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before the acquisition reads them.
  std::ofstream(tmp_ / "save" / "XXhud1XX.hud", std::ios::binary)
      .write(reinterpret_cast<const char*>(lay.data()), static_cast<std::streamsize>(lay.size()));
  std::ofstream(tmp_ / "save" / "XXhud2XX.hud", std::ios::binary)
      .write(reinterpret_cast<const char*>(opt.data()), static_cast<std::streamsize>(opt.size()));

  // Layout 3 has no complete template: nothing appended, record 0 current.
  HudLayout_Acquire("", 3, 1024, 768);
  EXPECT_EQ(HudLayout_RecordCount(), 3);
  EXPECT_EQ(HudLayout_CurrentRecord(), 0);
  EXPECT_TRUE(testing_support::warning_contains("no template"));
  // Saving rewrites both files from the paired records alone: the fourth layout record and the
  // stray tail are gone afterwards, and both files hold three.
  ASSERT_TRUE(HudLayout_Save());
  EXPECT_EQ(Layouts().size(), 3u * kHudLayoutRecordSize);
  EXPECT_EQ(Options().size(), 3u * kHudOptionsRecordSize);
  HudLayout_Release();

  // Layout 1 has one: the appended pair is whole.
  HudLayout_Acquire("", 1, 1024, 768);
  EXPECT_EQ(HudLayout_RecordCount(), 4);
  EXPECT_EQ(HudLayout_CurrentRecord(), 3);
  HudLayout_Release();
}

// A gauge dragged in a race is saved when the drag ends; a save folder that
// takes nothing (read-only, or a full disk) makes that a warning kept for the
// player, never an error: both files stay as they were, no temporary file
// is left, and the positions hold in memory.
TEST_F(HudLayoutTest, ASaveThatCannotBeWrittenIsAWarningAndKeepsTheFiles) {
  WriteDefaults();
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full disk" : "a read-only save folder");
    HudLayout_Acquire("", 0, 640, 480);
    HudLayout_ShowHud();
    ASSERT_TRUE(HudLayout_Save());  // saved: a later failure is told again
    // Taken after the good save, so the later comparison is against exactly what that save left on
    // disk.
    const std::vector<uint8_t> layouts = Layouts(), options = Options();
    testing_support::clear_errors();
    testing_support::clear_warnings();
    // The flag counts as 0 or 1, so the two passes use x = 320 and x = 321.
    HudLayout_SetPixelPos(kHudRaceTime, 320 + full, 240);
    {
      // Just one of the two is created in each pass. Both are declared in this block so that the
      // folder or disk works again at its end, before the files are read back and the next pass
      // starts.
      std::unique_ptr<testing_support::ReadOnlyFolder> readOnly;
      std::unique_ptr<testing_support::FullDisk> disk;
      if (full) disk = std::make_unique<testing_support::FullDisk>(0);
      else readOnly = std::make_unique<testing_support::ReadOnlyFolder>(tmp_ / "save");
      EXPECT_FALSE(HudLayout_Save());
    }
    int32_t x = 0, y = 0;
    HudLayout_GetPixelPos(kHudRaceTime, &x, &y);
    EXPECT_EQ(x, 320 + full);
    HudLayout_Release();
    EXPECT_TRUE(testing_support::errors().empty());
    EXPECT_TRUE(testing_support::warning_contains("HudLayout_Save - cannot save"));
    SaveFileFailure failure;
    // The failure names the layout file, the first of the two, even though neither was replaced.
    EXPECT_TRUE(SAVEFILE_takefailure(&failure));
    EXPECT_EQ(failure.file, "XXhud1XX.hud");
    EXPECT_EQ(Layouts(), layouts);
    EXPECT_EQ(Options(), options);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_ / "save"))
      names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"XXhud1XX.hud", "XXhud2XX.hud"}));
  }
}

// With no files the current record is -1: getters give zero or an empty string, setters do nothing
// and saving returns false. The second half writes files whose values cannot be used as they
// stand.
TEST_F(HudLayoutTest, MissingFilesAndHostileValuesGiveNoRecordReadOutOfRange) {
  HudLayout_Acquire("", 0, 640, 480);
  EXPECT_EQ(HudLayout_CurrentRecord(), -1);
  EXPECT_EQ(HudLayout_GetColour(), 0u);
  EXPECT_STREQ(HudLayout_GetFontName(1), "");
  HudLayout_SetMapMode(3);
  HudLayout_MapScaleUp();
  EXPECT_FALSE(HudLayout_IsMapOn());
  EXPECT_FALSE(HudLayout_Save());
  HudLayout_Release();

  // Non-finite and huge fractions, huge sizes, an unterminated name.
  HudRecordPair& p = files_.pairs[0];
  p.pos[kHudGear][0] = NAN;
  p.pos[kHudMap][0] = 1e30f;
  p.pos[kHudMirror][1] = -INFINITY;
  // The largest 32-bit value, so adding this width to a position would overflow in plain 32-bit
  // arithmetic.
  p.size[kHudMap][0] = 0x7FFFFFFF;
  p.layout.fonts[0] = std::string(40, 'F');
  WriteDefaults();
  HudLayout_Acquire("", 0, 1280, 1024);
  EXPECT_EQ(HudLayout_RecordCount(), 5);
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(kHudGear, &x, &y);
  EXPECT_EQ(x, 0);
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  // Widened to 64 bits first because the absolute value of the lowest 32-bit integer does not fit
  // in 32 bits. The bound is sixteen display widths, 20480 pixels.
  EXPECT_LE(std::abs(static_cast<int64_t>(x)), 16 * 1280);
  // The 40 letters fill the whole name field, and the name read back stops at 23 characters.
  EXPECT_EQ(std::string(HudLayout_GetFontName(1)).size(), 23u);
}

// Acquiring layout 0 at 1024x768 appends record 4, and selecting layout 2 appends record 5.
// Selecting either one again finds its pair, so the count stays at six.
TEST_F(HudLayoutTest, SelectScreenLayoutMakesThePairCurrentAndAppendsOnce) {
  WriteDefaults();
  HudLayout_Acquire("", 0, 1024, 768);
  EXPECT_EQ(HudLayout_RecordCount(), 5);
  HudLayout_SelectScreenLayout(2);
  EXPECT_EQ(HudLayout_RecordCount(), 6);
  EXPECT_EQ(HudLayout_CurrentRecord(), 5);
  EXPECT_EQ(HudLayout_GetDispColour(), 0xCCFAB400u);  // template 2's DispCols is 3
  HudLayout_SelectScreenLayout(2);
  HudLayout_SelectScreenLayout(0);
  EXPECT_EQ(HudLayout_RecordCount(), 6);
  EXPECT_EQ(HudLayout_CurrentRecord(), 4);
  HudLayout_SelectScreenLayout(7);  // no such layout: ignored
  EXPECT_EQ(HudLayout_CurrentRecord(), 4);
}

TEST_F(HudLayoutTest, MapKeysScalesZoomAndSwitches) {
  WriteDefaults();
  HudLayout_SetQueries(NoAlpha, Language);
  HudLayout_Acquire("", 0, 640, 480);
  EXPECT_TRUE(HudLayout_IsOpaque());
  EXPECT_TRUE(HudLayout_IsHudShown());

  // Scaling up stops at 4 and scaling down stops at 1. A scale of 0 goes up to 2, just as 1 does.
  struct Scale {
    int32_t from;
    bool up;
    int32_t to;
  } scales[] = {{0, true, 2}, {1, true, 2}, {4, true, 4}, {1, false, 1}, {3, false, 2}};
  for (const Scale& s : scales) {
    HudLayout_SetMapScale(s.from);
    s.up ? HudLayout_MapScaleUp() : HudLayout_MapScaleDown();
    EXPECT_EQ(HudLayout_GetMapScale(), s.to) << s.from << s.up;
  }
  HudLayout_SetMapScale(3);
  HudLayout_SetMapMode(2);
  // Zoom depends on the mode as well as the scale: at the same scale of 3, mode 2 gives 458.9 and
  // mode 3 gives 14.9.
  EXPECT_NEAR(HudLayout_GetMapZoom(), 458.9f, 1e-3f);
  HudLayout_SetMapMode(3);
  EXPECT_NEAR(HudLayout_GetMapZoom(), 14.9f, 1e-4f);
  EXPECT_TRUE(HudLayout_IsMapMode1Or3());

  HudLayout_HideMapByKey();
  EXPECT_FALSE(HudLayout_IsMapOn());
  // The first restore brings back mode 3, the one that was hidden, and uses up the memory of it,
  // so the next restore falls back to mode 1.
  HudLayout_RestoreMapByKey();
  EXPECT_EQ(HudLayout_GetMap(), 3);
  HudLayout_RestoreMapByKey();  // not hidden by key: mode 1
  EXPECT_EQ(HudLayout_GetMap(), 1);
  // A second acquisition forgets the key's hidden map.
  HudLayout_HideMapByKey();
  HudLayout_Acquire("", 0, 640, 480);
  HudLayout_RestoreMapByKey();
  EXPECT_EQ(HudLayout_GetMap(), 1);
  // Drops only the second reference. The first still holds the layout, which the rest of the test
  // goes on using.
  HudLayout_Release();

  HudLayout_SetTranslucency(1);
  EXPECT_TRUE(HudLayout_IsTranslucent());
  HudLayout_SetTranslucency(0);
  EXPECT_FALSE(HudLayout_IsTranslucent());
  EXPECT_EQ(HudLayout_GetColour() >> 24, 0x80u);

  // Values 1 and 2 have colours of their own; 0 and the out-of-range 9 share one.
  struct Colour {
    int32_t cols;
    uint32_t argb;
  } colours[] = {{1, 0xCCFF0606u}, {2, 0xCC1EE605u}, {0, 0xCCFAB400u}, {9, 0xCCFAB400u}};
  for (const Colour& c : colours) {
    HudLayout_SetDispCols(c.cols);
    EXPECT_EQ(HudLayout_GetDispColour(), c.argb);
  }
  HudLayout_SetDamage(3);
  // Damage text needs both the damage setting and a shown HUD, so hiding the HUD turns it off with
  // the setting unchanged.
  EXPECT_TRUE(HudLayout_ShowDamageText());
  HudLayout_HideHud();
  EXPECT_FALSE(HudLayout_ShowDamageText());
}

TEST_F(HudLayoutTest, TextTableUsesThePlayersLanguage) {
  WriteDefaults();
  // Set before the acquisition, which is what loads the text table.
  gLanguage = 1;
  HudLayout_Acquire("", 0, 640, 480);
  ASSERT_NE(HudLayout_GetTextBank(), nullptr);
  EXPECT_STREQ(LOC_getstring(HudLayout_GetTextBank(), 0), "TOUR");
  HudLayout_Release();
  EXPECT_EQ(HudLayout_GetTextBank(), nullptr);
  std::filesystem::remove(tmp_ / "hud" / "hud.loc");
  // A missing text file does not make the acquisition fail: the bank stays null and a warning
  // names the file, so callers must check the bank before looking up a string.
  HudLayout_Acquire("", 0, 640, 480);
  EXPECT_EQ(HudLayout_GetTextBank(), nullptr);
  EXPECT_TRUE(testing_support::warning_contains("hud.loc"));
}

}  // namespace
