// The whole program with its menus (FE=1, headless, the software driver)
// on the sample data with one frontend item broken: a string offset, a
// track-list record, the track list itself, a page's layout, a template's
// font or part, a HUD template.  The frontend script makes a profile,
// reaches the race set-up page (going to the broken page on the way where
// there is one) and quits.  Each item is a printed warning: the program runs
// on, exits 0 and saves the profile on leaving.  Only a first page that
// cannot be shown ends the program, with a message and status 1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontend/common/cars/fe_tracklist.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/list_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProfile = "Tester";


std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Save(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

using Poke = std::function<bool(const fs::path&)>;

// Replaces every `from` in a text file; false when there is none.
Poke Replace(const std::string& name, const std::string& from, const std::string& to) {
  return [=](const fs::path& dir) {
    std::vector<uint8_t> b = Bytes(dir / name);
    std::string text(b.begin(), b.end());
    size_t at = text.find(from);
    if (at == std::string::npos) return false;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return Save(dir / name, std::vector<uint8_t>(text.begin(), text.end()));
  };
}

Poke Write(const std::string& name, const std::string& text) {
  return [=](const fs::path& dir) { return Save(dir / name, std::vector<uint8_t>(text.begin(), text.end())); };
}

// The string that names the farmland track (the only track the race set-up
// offers) points past the end of the string bank in every language.
bool TrackNameOutsideTheBank(const fs::path& dir) {
  int32_t base = -1;
  for (const TrackListEntry& t : tools::ListWriter_SampleTracks())
    if (std::string(t.fileName) == "farmland") base = t.stringBase;
  const std::vector<tools::FETextString>& strings = tools::FETextWriter_SampleStrings();
  size_t index = strings.size();
  for (size_t i = 0; i < strings.size(); ++i)
    if (strings[i].id == base) index = i;
  const fs::path bank = dir / "text" / "FEStrings.loc";
  std::vector<uint8_t> b = Bytes(bank);
  if (index == strings.size() || b.size() < 16) return false;
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  const uint32_t languages = uint32_t(b[12]) | uint32_t(b[13]) << 8;
  for (uint32_t l = 0; l < languages; ++l) {
    const size_t slot = size_t(u32(16 + 4 * l)) + 16 + 4 * index;
    if (slot + 4 > b.size()) return false;
    for (size_t k = 0; k < 4; ++k) b[slot + k] = uint8_t(0x7FFFFFF0u >> (8 * k));
  }
  return Save(bank, b);
}

// The first record of the track list names "../x" as its track file.
bool TrackFileNameNotPlain(const fs::path& dir) {
  std::vector<uint8_t> b = Bytes(dir / "lists" / "vlx5.trk");
  if (b.size() < kTrackListEntrySize) return false;
  const char name[] = "../x";
  std::copy(name, name + sizeof name, b.begin() + 8);
  return Save(dir / "lists" / "vlx5.trk", b);
}

// Bytes that are no layout (nor any text), the same every run.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::mt19937 draw(82);
  std::vector<uint8_t> b(n);
  for (uint8_t& c : b) c = uint8_t(draw());
  return b;
}

Poke WriteRandom(const std::string& name) {
  return [=](const fs::path& dir) { return Save(dir / name, RandomBytes(4096)); };
}

// A folder where a file was: the file cannot be read.
Poke FolderInstead(const std::string& name) {
  return [=](const fs::path& dir) { return fs::remove(dir / name) && fs::create_directory(dir / name); };
}

// The file's first `keep` bytes, then `tail` (NUL bytes, random bytes):
// a real layout damaged part way.
Poke Damage(const std::string& name, size_t keep, const std::vector<uint8_t>& tail) {
  return [=](const fs::path& dir) {
    std::ifstream in(dir / name, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < keep + tail.size()) return false;
    std::copy(tail.begin(), tail.end(), b.begin() + std::ptrdiff_t(keep));
    return Save(dir / name, b);
  };
}

// The file's fifth record of `record` bytes made random bytes (the file
// grown to five records when it holds four).
Poke FifthRecordRandom(const std::string& name, size_t record) {
  return [=](const fs::path& dir) {
    std::ifstream in(dir / name, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 4 * record) return false;
    b.resize(std::max(b.size(), 5 * record));
    const std::vector<uint8_t> noise = RandomBytes(record);
    std::copy(noise.begin(), noise.end(), b.begin() + std::ptrdiff_t(4 * record));
    return Save(dir / name, b);
  };
}

// The message the player is shown for a page that cannot be shown.
std::string PageMessage(const std::string& page) {
  return "The page \"" + page + "\" cannot be shown: its layout file (fe/layouts/" + page +
         ".lay) is missing or damaged.";
}
const std::string kAnswerNoSuchPage = "answer " + PageMessage("nosuchpage") + "\n";
const std::string kAnswerHugePage = "answer " + PageMessage("hugepage") + "\n";
const std::string kAnswerNoisePage = "answer " + PageMessage("noise") + "\n";
const std::string kAnswerCutPage = "answer " + PageMessage("options") + "\n";

// A layout over the cache's size cap: comment lines after a plain screen.
std::string OversizeLayout() {
  std::string text = "[screen]\nid = plain\n";
  while (text.size() <= (size_t(1) << 20)) text += "# padding line of a layout grown past its cap\n";
  return text;
}

struct Row {
  const char* name;
  Poke poke;
  std::string steps;  // script lines run on the race set-up page
  const char* warning;  // on a line that starts "Warning: "
  bool backOnThePage = true;  // the set-up page is shown again before quitting
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"StringOffsetOutsideTheBank", TrackNameOutsideTheBank, "", "do not lie inside the bank"},
    {"TrackFileNameNotPlain", TrackFileNameNotPlain, "", "\"../x\" is not a plain file name"},
    {"EmptyTrackList", Write("lists/vlx5.trk", ""), "", "No tracks found in"},
    // Race pressed with no track: the set-up page refuses it (the message
    // box stays open; the script quits over it).
    {"RaceWithNoTrack", Write("lists/vlx5.trk", ""), "click ID_PLAY\n",
     "no track is installed; the race is not started", false},
    // A page that cannot be shown: the player is told (the script answers
    // the message), and the frontend stays where it is.
    {"GotoMissingPage", nullptr, "goto nosuchpage\n" + kAnswerNoSuchPage, "the page \"nosuchpage\" has no layout"},
    {"GotoPageOverTheSizeCap", Write("fe/layouts/hugepage.lay", OversizeLayout()), "goto hugepage\n" + kAnswerHugePage,
     "the page \"hugepage\" has no layout"},
    {"GotoPageOfRandomBytes", WriteRandom("fe/layouts/noise.lay"), "goto noise\n" + kAnswerNoisePage,
     "noise.lay is damaged"},
    {"GotoPageCutByNulBytes", Damage("fe/layouts/options.lay", 400, {0, 0, 0}), "goto options\n" + kAnswerCutPage,
     "options.lay is damaged (byte 400, 0x00, is not text)"},
    // A new profile's HUD files start from the shared copies instead.
    {"HudTemplateMissing", [](const fs::path& dir) { return fs::remove(dir / "lists" / "vlx5-1.hud"); }, "",
     "cannot read the HUD template lists/vlx5-1.hud"},
    {"HudTemplateNotAFile", FolderInstead("lists/vlx5-2.hud"), "", "cannot read the HUD template lists/vlx5-2.hud"},
    {"HudTemplateEmpty", Write("lists/vlx5-1.hud", ""), "", "the HUD template lists/vlx5-1.hud is damaged (it is empty)"},
    {"HudTemplateOfRandomBytes", WriteRandom("lists/vlx5-2.hud"), "", "the HUD template lists/vlx5-2.hud is damaged"},
    {"HudTemplateFifthRecordOfRandomBytes", FifthRecordRandom("lists/vlx5-1.hud", 480), "",
     "the HUD template lists/vlx5-1.hud is damaged (record 5 names none of the layouts"},
    {"TemplateFontMissing",
     Replace("fe/templates/menuinputbox.ctr", "fontPathName.value = univers10b.ffn",
             "fontPathName.value = nosuch.ffn"),
     "", "the font \"art/nosuch.ffn\" of the part hitext is not loaded"},
    {"ListTemplateWithoutItsBox", Replace("fe/templates/listbox.ctr", "backrect", "boxrect"), "",
     "ID_USERLIST has no part \"backrect\""},
};

bool WarningPrinted(const std::string& out, const std::string& text) {
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind("Warning: ", 0) == 0 && line.find(text) != std::string::npos) return true;
    at = end + 1;
  }
  return false;
}

struct ProgramRun {
  int status = -1;
  std::string out;
  bool profileSaved = false;
  int toolStatus = -1;  // kilntool sav on the saved profile
  std::string toolOut;
};

// One run of the program over a fresh sample folder changed by `poke`.
ProgramRun RunMenus(const Poke& poke, const std::string& steps, bool backOnThePage = true) {
  ProgramRun run;
  const testing_support::TempDir folder("menudata");
  const fs::path dir = folder.path();
  if (!testing_support::WriteSampleRaceFolder(folder.str()) || (poke && !poke(dir))) {
    ADD_FAILURE() << "the sample folder could not be made";
    return run;
  }
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  std::ofstream(dir / "menus.fes") << "page selectname\n"
                                   << "text UserList.NameInput " << kProfile << "\n"
                                   << "click ID_CREATEPLAYEROKBUTTON\n"
                                   << "page gamesetup\n"
                                   << steps << (backOnThePage ? "page gamesetup\n" : "") << "quit\n";
  testing_support::ProgramFolder in(dir);
  run.status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", &run.out);
  in.Leave();
  // The profile is saved again on leaving, after the script's end.
  const size_t done = run.out.find("Frontend script: done");
  run.profileSaved = done != std::string::npos &&
                     run.out.find(std::string("Saving for ") + kProfile, done) != std::string::npos &&
                     fs::exists(dir / "save" / (std::string("8") + kProfile + ".sav"));
  // The tools read the game's own profile as the game does.
  if (run.profileSaved)
    run.toolStatus = testing_support::run_program(
        "kilntool", "sav '" + (dir / "save" / (std::string("8") + kProfile + ".sav")).string() + "' '" + dir.string() + "'",
        &run.toolOut);
  return run;
}

class ProgramMenuDataTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramMenuDataTest, TheMenusGoOnWithAWarningAndTheProfileIsSaved) {
  const Row& row = GetParam();
  const ProgramRun run = RunMenus(row.poke, row.steps, row.backOnThePage);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(WarningPrinted(run.out, row.warning)) << row.warning << "\n" << run.out;
  EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;
  EXPECT_TRUE(run.profileSaved) << run.out;
  EXPECT_EQ(run.toolStatus, 0) << run.toolOut;
  EXPECT_EQ(run.out.find("terminate execution"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(BrokenItems, ProgramMenuDataTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// Without a usable page to start from (the race set-up page missing, or
// bytes that are no layout), the frontend has nothing to show: the program
// says why and ends with a failure.
TEST(ProgramMenuDataFirstPage, AStartWithoutItsFirstPageFailsAndSaysWhy) {
  const struct {
    const char* name;
    Poke poke;
    const char* warning;
  } rows[] = {
      {"missing", [](const fs::path& dir) { return fs::remove(dir / "fe" / "layouts" / "gamesetup.lay"); },
       "The frontend has no page \"gamesetup\""},
      {"random bytes", WriteRandom("fe/layouts/gamesetup.lay"), "gamesetup.lay is damaged"},
      {"NUL bytes at byte 400", Damage("fe/layouts/gamesetup.lay", 400, {0, 0, 0}),
       "gamesetup.lay is damaged (byte 400, 0x00, is not text)"},
      {"a real first part, then random bytes", Damage("fe/layouts/gamesetup.lay", 400, RandomBytes(256)),
       "gamesetup.lay is damaged"},
      {"a folder", FolderInstead("fe/layouts/gamesetup.lay"), "gamesetup.lay cannot be read"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = RunMenus(row.poke, "");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(WarningPrinted(run.out, row.warning)) << run.out;
    EXPECT_NE(run.out.find("The menus cannot be shown: their first page \"gamesetup\" (fe/layouts/gamesetup.lay) is "
                           "missing or is not a layout."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("terminate execution"), std::string::npos) << run.out;
  }
}

// Without its Profiles page (missing, or damaged and left out) a first
// start has no page to make a profile on: the player is told so on the
// set-up page instead of a warning on the console alone, and leaving saves
// no profile of no name.
TEST(ProgramMenuDataProfilesPage, AProfilesPageThatCannotBeShownIsTold) {
  const struct {
    const char* name;
    Poke poke;
  } rows[] = {
      {"missing", [](const fs::path& dir) { return fs::remove(dir / "fe" / "layouts" / "selectname.lay"); }},
      {"NUL bytes at byte 400", Damage("fe/layouts/selectname.lay", 400, {0, 0, 0})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const testing_support::TempDir folder("profilespage");
    const fs::path dir = folder.path();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
    ASSERT_TRUE(row.poke(dir));
    std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
    std::ofstream(dir / "menus.fes") << "answer " << PageMessage("selectname") << "\npage gamesetup\nquit\n";
    testing_support::ProgramFolder in(dir);
    std::string out;
    const int status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", &out);
    in.Leave();
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(WarningPrinted(out, "the page \"selectname\" has no layout")) << out;
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot name a profile"), std::string::npos) << out;
  }
}

// The file cut inside a line near byte n (the last byte kept is no line
// end); *lines is then the number of its lines.
Poke CutShort(const std::string& name, size_t n, size_t* lines) {
  return [=](const fs::path& dir) {
    std::ifstream in(dir / name, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() <= n) return false;
    b.resize(n);
    while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
    *lines = size_t(std::count(b.begin(), b.end(), '\n')) + 1;
    return Save(dir / name, b);
  };
}

// The file's last line without its line end (a file cut at its end): the
// page keeps every control; *lines is then the number of its lines.
Poke LastLineEndCut(const std::string& name, size_t* lines) {
  return [=](const fs::path& dir) {
    std::vector<uint8_t> b = Bytes(dir / name);
    while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
    *lines = size_t(std::count(b.begin(), b.end(), '\n')) + 1;
    return !b.empty() && Save(dir / name, b);
  };
}

// A page that lost part of itself (cut short) is shown with a message naming
// the page and what it lost, however it is opened (the Profiles page and the
// set-up page of a first start, each the first page of its layer; a page
// gone to); the bottom bar left out, or cut short, is told at the start as
// a page is; a byte-order mark first is read as nothing: the first page is
// whole and Create makes the profile.
TEST(ProgramMenuDataDamagedPages, ThePlayerIsToldOfAPageThatLostPartOfItself) {
  size_t optionsLines = 0, barLines = 0, profilesLines = 0, setupLines = 0;
  const auto damaged = [](const std::string& page, const std::string& lost) {
    return "answer The page \"" + page + "\" is damaged: its layout file (fe/layouts/" + page + ".lay) " + lost +
           ". The page shows what could be read of it.\n";
  };
  const struct {
    const char* name;
    Poke poke;
    std::function<std::string()> before, steps;  // script lines before making the profile, and after
    const char* warning;                          // null: none about a layout
    bool backOnThePage;
  } rows[] = {
      {"options page cut short", CutShort("fe/layouts/options.lay", 400, &optionsLines), [] { return std::string(); },
       [&] {
         return "goto options\n" + damaged("options", "is cut short (its last line, " + std::to_string(optionsLines) +
                                                          ", has no end)");
       },
       "options.lay is damaged: it is cut short", false},
      {"bottom bar cut short", CutShort("fe/layouts/bottombar.lay", 300, &barLines),
       [&] {
         return damaged("bottombar", "is cut short (its last line, " + std::to_string(barLines) + ", has no end)");
       },
       [] { return std::string(); }, "bottombar.lay is damaged: it is cut short", true},
      {"bottom bar with NUL bytes", Damage("fe/layouts/bottombar.lay", 200, {0, 0, 0}),
       [] { return "answer " + PageMessage("bottombar") + "\n"; }, [] { return std::string(); },
       "bottombar.lay is damaged (byte 200, 0x00, is not text)", true},
      {"profiles page cut at its end", LastLineEndCut("fe/layouts/selectname.lay", &profilesLines),
       [&] {
         return damaged("selectname", "is cut short (its last line, " + std::to_string(profilesLines) + ", has no end)");
       },
       [] { return std::string(); }, "selectname.lay is damaged: it is cut short", true},
      {"set-up page cut at its end", LastLineEndCut("fe/layouts/gamesetup.lay", &setupLines),
       [&] {
         return damaged("gamesetup", "is cut short (its last line, " + std::to_string(setupLines) + ", has no end)");
       },
       [] { return std::string(); }, "gamesetup.lay is damaged: it is cut short", true},
      {"first page with a byte-order mark",
       [](const fs::path& dir) {
         std::ifstream in(dir / "fe/layouts/gamesetup.lay", std::ios::binary);
         std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         b.insert(b.begin(), {0xEF, 0xBB, 0xBF});
         return Save(dir / "fe/layouts/gamesetup.lay", b);
       },
       [] { return std::string(); }, [] { return std::string(); }, nullptr, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const testing_support::TempDir folder("damagedpage");
    const fs::path dir = folder.path();
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
    ASSERT_TRUE(row.poke(dir));
    std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
    std::ofstream(dir / "menus.fes") << row.before() << "page selectname\ntext UserList.NameInput " << kProfile
                                     << "\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n" << row.steps()
                                     << (row.backOnThePage ? "page gamesetup\n" : "") << "quit\n";
    testing_support::ProgramFolder in(dir);
    std::string out;
    const int status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", &out);
    in.Leave();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "save" / (std::string("8") + kProfile + ".sav"))) << out;
    if (row.warning) {
      EXPECT_TRUE(WarningPrinted(out, row.warning)) << row.warning << "\n" << out;
    } else {
      EXPECT_FALSE(WarningPrinted(out, ".lay")) << out;
    }
  }
}

}  // namespace

// A career-only track (availability 3) on the race set-up page: the sample
// farmland made one is offered while a career tournament lists it (the
// sample career's do), and not when none does (the career's file gone):
// the page's track choice then has no "farmland" to choose (the script
// waits for it in vain).
TEST(ProgramMenuDataCareerTrack, ACareerOnlyTrackIsOfferedWhileACareerTournamentListsIt) {
  const auto careerOnly = [](bool tournaments) {
    return [tournaments](const fs::path& dir) {
      std::vector<TrackListEntry> tracks = tools::ListWriter_SampleTracks();
      tracks[0].availability = 3;
      const std::vector<uint8_t> bytes = tools::ListWriter_TrackBytes(tracks);
      std::ofstream(dir / "lists" / "vlx5.trk", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      return tournaments || fs::remove(dir / "lists" / "vlx5.trn");
    };
  };
  {
    SCOPED_TRACE("listed by the career's tournaments");
    const ProgramRun run = RunMenus(careerOnly(true), "choose Track1.Track farmland\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Frontend script: choose Track1.Track farmland"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;
  }
  {
    SCOPED_TRACE("no tournament");
    const ProgramRun run = RunMenus(careerOnly(false), "choose Track1.Track farmland\n", false);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Frontend script: stuck at line 5: choose Track1.Track farmland"), std::string::npos)
        << run.out;
  }
}
