// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by frontend scripts whose clicks on the bottom
// bar, pointer clicks and keys go through the frontend's event pump as the
// player's would: the bar's buttons lead out of every page that has no Back
// of its own, Escape closes an open list or question before it asks to
// quit, B goes back, an empty pad list is not offered, the lobby's colour
// box opens under the pointer,
// Play and Resume are on only where a race can start, and a Play with no
// network game to race in says where races start.  Each row is one run;
// a step that never comes true leaves the script stuck.  And the first
// page, whose bar is covered, has its own way to quit; the knockout page's
// race table tells its races (read from a saved frame).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kiln/pc/regstore.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/app/shot_frame.h"
#include "tests/kiln/net/spawn.h"
#include "tools/lib/fe_knockout_layout.h"
#include "tools/lib/fe_text_writer.h"

namespace fs = std::filesystem;

namespace {

// An FE string as the sample bank has it in English.
std::string English(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }
std::string QuitQuestion() { return English(811); }

struct Row {
  const char* name;
  std::string steps;  // after the new profile's race set-up page
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::string kQuestion = "wait dialog " + QuitQuestion() + "\n";

const Row kRows[] = {
    // Credits (from the More page), the career hub, the chronicle, the network pages and the
    // lobby have no Back of their own: the bar's Back leaves each (the
    // lobby's leaves the game); the bar's Options opens the options, and
    // its Exit asks to quit, which Escape closes.
    {"TheBarsButtonsLeadOutOfEveryPage",
     "click ID_GOTO_SECOND\npage second\nclick ID_GOTO_CREDITS\npage credits\nclick ID_BACKBUTTON\npage second\n"
     "click ID_BACKBUTTON\npage gamesetup\nclick ID_MAINMENU\npage mainmenu\n"
     "click ID_CAREERBUTTON\npage tournament\nclick ID_TRNCHRONICLE\npage chronicle\n"
     "click ID_BACKBUTTON\npage tournament\nclick ID_BACKBUTTON\npage mainmenu\n"
     "click ID_COMMSPROTOCOL\npage protocol\nclick ID_COMMSPEER\npage peertopeerip\n"
     "text Comms.GameName Bar run\nclick ID_CREATEBUTTON\npage creategame\nwait ingame\n"
     "click ID_BACKBUTTON\npage peertopeerip\nclick ID_BACKBUTTON\npage protocol\n"
     "click ID_BACKBUTTON\npage mainmenu\n"
     "click ID_OPTIONSBUTTON\npage options\nclick ID_BACKBUTTON\npage mainmenu\n"
     "click ID_BACKBUTTON\npage gamesetup\n"
     "click ID_EXITBUTTON\n" +
         kQuestion + "key ESCAPE\npage gamesetup\n"},
    // An open drop-down takes Escape (the page is quiet after: no question
    // fading in); then Escape asks, Escape again closes the question, and
    // B goes back.
    {"EscapeClosesAListOrAQuestionFirst",
     "click ID_OPTIONS\npage options\n"
     "mouse ID_AudioQualityPullDown\nwait open ID_AudioQualityPullDown\n"
     "key ESCAPE\nwait closed ID_AudioQualityPullDown\npage options\n"
     "key ESCAPE\n" +
         kQuestion + "key ESCAPE\npage options\nkey b\npage gamesetup\n"},
    // With no pad (the dummy devices have none) the options' pad list has
    // nothing to open: it is not offered.
    {"AnEmptyPadListIsNotOffered",
     "click ID_OPTIONS\npage options\nmouse ID_TABBUTTON2\npage options\nwait hidden ID_PAD\n"},
    // The lobby's colour list opens under the player's pointer (its
    // caption ends before it) and Escape closes it.
    {"TheLobbysColourBoxOpensUnderThePointer",
     "click ID_MAINMENU\npage mainmenu\nclick ID_COMMSPROTOCOL\npage protocol\n"
     "click ID_COMMSPEER\npage peertopeerip\ntext Comms.GameName Colour run\nclick ID_CREATEBUTTON\n"
     "page creategame\nwait ingame\nmouse ID_COLOUR\nwait open ID_COLOUR\nkey ESCAPE\nwait closed ID_COLOUR\n"
     "page creategame\n"},
    // Away from a race neither the bar's Play nor the options' Resume can
    // start one: Play is off on the set-up page (its Race starts races)
    // and on the options page, where Resume is hidden.
    {"PlayAndResumeAreOffAwayFromARace",
     "wait disabled ID_PLAYGAMEBUTTON\nclick ID_OPTIONS\npage options\n"
     "wait hidden ID_RESUME\nwait disabled ID_PLAYGAMEBUTTON\nclick ID_BACK\npage gamesetup\n"},
    // After Career and Back the game type is still the career's, yet the
    // main menu and the options show the plain bar: no cash panels.
    {"TheMainMenuAndTheOptionsShowNoCareerCash",
     "click ID_MAINMENU\npage mainmenu\nclick ID_CAREERBUTTON\npage tournament\nwait shown ID_CASHBKGD\n"
     "click ID_BACKBUTTON\npage mainmenu\nwait hidden ID_CASHBKGD\nwait hidden ID_ACCOUNTTHINGY\n"
     "click ID_OPTIONSBUTTON\npage options\nwait hidden ID_CASHBKGD\nwait hidden ID_ACCOUNTTHINGY\n"},
    // The garage's Play outside a career: no network game is open, so no
    // race can start; the message says where races start, and the menus
    // stay (no second Run).
    {"PlayWithNoGameToRaceInSaysWhereRacesStart",
     "click ID_MAINMENU\npage mainmenu\nclick ID_GARAGEBUTTON\npage garage\nclick ID_PLAYGAMEBUTTON\n"
     "wait dialog " +
         English(827) + "\nkey ESCAPE\npage garage\n"},
};

const std::string kNewProfile =
    "page selectname\ntext UserList.NameInput Tester\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n";

// Runs the program in `dir` on the sample data with the whole script;
// its status, and its output in *out.
int RunMenus(const fs::path& dir, const std::string& script, std::string* out) {
  if (!testing_support::WriteSampleRaceFolder(dir.string())) return -1;
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  std::ofstream(dir / "menus.fes") << script;
  // A game the lobby hosts listens on a port of its own.
  const int32_t port = nettest::FreePort();
  if (port <= 0) return -1;
  REGSTORE_setroot((dir / "config" / "corvane").c_str());
  RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), 0, 0};
  const bool portSet = key && REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, bytes, 4);
  if (key) REGSTORE_closekey(key);
  REGSTORE_setroot(nullptr);
  if (!portSet) return -1;
  testing_support::ProgramFolder in(dir);
  const int status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", out);
  in.Leave();
  return status;
}

class ProgramMenuKeysTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramMenuKeysTest, TheScriptRunsToItsEnd) {
  const Row& row = GetParam();
  ASSERT_FALSE(QuitQuestion().empty());
  ASSERT_FALSE(English(827).empty());
  const testing_support::TempDir folder("menukeys");
  std::string out;
  const int status = RunMenus(folder.path(), kNewProfile + row.steps + "quit\n", &out);

  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend script: stuck"), std::string::npos) << out;
  // One Run: nothing left the menus for a race.
  EXPECT_EQ(out.find("Frontend run 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Walks, ProgramMenuKeysTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// On the very first page (the profiles, over the race set-up page) the bar
// is covered, its Exit grey and Escape refused; the page's own Quit asks,
// and Yes ends the program with status 0 and no race.
TEST(ProgramMenuFirstPage, ANewPlayerCanQuitThere) {
  const testing_support::TempDir folder("menukeys");
  std::string out;
  const int status = RunMenus(folder.path(),
                              "page selectname\nwait disabled ID_EXITBUTTON\nclick ID_QUITBUTTON\n" + kQuestion +
                                  "answer " + QuitQuestion() + "\n",
                              &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: answer"), std::string::npos) << out;
  EXPECT_NE(out.find("Frontend run 1 returned 1"), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend run 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend script: stuck"), std::string::npos) << out;
}

using menutest::Frame;
using menutest::ReadFrame;

// The knockout page's race table tells each race: inside the track
// column of each of the knockout's rows (clear of its lines) there is dark
// text on the light row.
TEST(ProgramMenuKnockout, TheRaceTableTellsEachRace) {
  const testing_support::TempDir folder("menukeys");
  std::string out;
  const int status = RunMenus(folder.path(),
                              kNewProfile +
                                  "click ID_MAINMENU\npage mainmenu\nclick ID_KNOCKOUTRACESBUTTON\npage knockout\n"
                                  "index Game.NumKOOpponents 2\npage knockout\nshot ko.tga\nquit\n",
                              &out);
  EXPECT_EQ(status, 0) << out;
  const Frame f = ReadFrame(folder.path() / "ko.tga");
  ASSERT_EQ(f.w, 640) << out;
  ASSERT_EQ(f.h, 480);
  const int32_t rowH = tools::kFEKnockoutListH / 7;
  auto darkIn = [&](int32_t row) {
    int32_t dark = 0;
    const int32_t top = tools::kFEKnockoutListY + row * rowH;
    for (int32_t y = top + 2; y < top + rowH - 2; ++y)
      for (int32_t x = tools::kFEKnockoutListX + 14; x < tools::kFEKnockoutListX + 110; ++x) {
        const uint32_t c = f.At(x, y);
        if ((c >> 16 & 0xFF) < 0x70 && (c >> 8 & 0xFF) < 0x70 && (c & 0xFF) < 0x70) ++dark;
      }
    return dark;
  };
  for (int32_t row = 0; row < 3; ++row) EXPECT_GT(darkIn(row), 10) << "race " << row + 1;
}

}  // namespace
