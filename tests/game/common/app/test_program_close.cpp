// Closing the window ends the whole program as Quit does, wherever the
// player is: the program, on SDL's dummy video with its SDL window, is
// closed through the window system's own close events (the frontend
// script's "close" on a page, WINDOWCLOSE during a race) and must end with
// status 0 within the bound, its profile saved.  A close that ended the
// process under the feet of its other threads waited for ever on a lock one
// of them held.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/game/common/app/menu_program.h"
#include "tools/lib/fe_text_writer.h"

namespace fs = std::filesystem;

namespace {

std::string English(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

const char kClosed[] = "The window was closed: the program ended";
const char kProfile[] =
    "page selectname\ntext UserList.NameInput Closer\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n";

struct Row {
  const char* name;
  std::string script;  // after the new profile's set-up page
  std::vector<std::string> words;  // more program words
  bool inRace;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    // On a plain menu page.
    {"OnAMenuPage", "click ID_OPTIONS\npage options\nclose\n", {}, false},
    // With the quit question open over the page.
    {"WithAQuestionOpen", "click ID_EXITBUTTON\nwait dialog " + English(811) + "\nclose\n", {}, false},
    // During the race the set-up page's Race starts (the machine's own
    // game, the computer driving), well before its end.
    {"DuringARace",
     "choose zMergedList.Car refcar\nchoose Track1.Track farmland\nindex Track1.Laps 0\nclick ID_PLAY\n"
     "wait run 2\npage gamesetup\nquit\n",
     {"CAR[0].AIDRIVE=1", "WINDOWCLOSE=600"},
     true},
    // The same race driven by seeded controls (the demo's and the tests'):
    // the close reaches it as the player's controls' exit key does.
    {"DuringASeededRace",
     "choose zMergedList.Car refcar\nchoose Track1.Track farmland\nindex Track1.Laps 0\nclick ID_PLAY\n"
     "wait run 2\npage gamesetup\nquit\n",
     {"CONTROLSEED=3", "WINDOWCLOSE=600"},
     true},
};

class ProgramCloseTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramCloseTest, EndsAsQuitDoesWithTheProfileSaved) {
  const Row& row = GetParam();
  ASSERT_FALSE(English(811).empty());
  const testing_support::TempDir folder("close");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  std::ofstream(dir / "close.fes") << kProfile << row.script;
  std::vector<std::string> words = {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=close.fes"};
  words.insert(words.end(), row.words.begin(), row.words.end());

  const menutest::Run run = menutest::RunProgram(dir, words);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string& out = run.out;
  EXPECT_NE(out.find(kClosed), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend script: stuck"), std::string::npos) << out;
  // Nothing after the close: no further Run.
  EXPECT_EQ(out.find("Frontend run 2"), std::string::npos) << out;
  const fs::path profile = dir / "save" / "8Closer.sav";
  EXPECT_GT(fs::exists(profile) ? fs::file_size(profile) : 0, 0u);
  std::ifstream list(dir / "save" / "player.lst");
  std::string names((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_NE(names.find("Closer"), std::string::npos) << names;
  if (row.inRace) {
    // The race was left where the window closed, and its replay kept; the
    // profile was saved as the menus left for the race.
    const size_t ended = out.find("Race run ended at tick ");
    ASSERT_NE(ended, std::string::npos) << out;
    const int tick = std::atoi(out.c_str() + ended + 23);
    EXPECT_GE(tick, 600);
    EXPECT_LT(tick, 1200) << out;
    EXPECT_TRUE(fs::exists(dir / "save" / "replay.rpl"));
    EXPECT_LT(out.find("Total size"), out.find("Frontend run 1 returned 0")) << out;
    EXPECT_EQ(out.find("Frontend script: done"), std::string::npos) << out;
  } else {
    // The menus left as a quit answered yes does: the profile saved again.
    const size_t closed = out.find("Frontend script: close");
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_NE(out.find("Total size", closed), std::string::npos) << out;
    EXPECT_NE(out.find("Frontend run 1 returned 1", closed), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Closes, ProgramCloseTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
