// The whole program on the sample data, headless under LOCKSIM=1 with the
// local car driven by the computer: a 3-lap race against three computer
// cars ends by itself, its automatic replay runs and equals the race tick
// for tick, the results are printed and kept, and the saved "replay.rpl"
// played back by a second run gives the same results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCars = 4;

uint64_t NoInput(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  return 0;
}

// Leaves the automatic replay a little way in.
uint64_t LeaveTheReplay(int32_t poll, ControlState frames[2]) {
  NoInput(poll, frames);
  return Replay_Mode() >= kReplayPlaying && gRace.tick > 2000 ? kActionExit : 0;
}

class ProgramRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane_programrace_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::vector<std::string> fe;
    {
      std::ifstream in("fe.txt");
      for (std::string l; std::getline(in, l);) fe.push_back(l);
    }
    // Two more computer cars like the sample's one, a little slower each.
    std::ofstream out("fe.txt", std::ios::app);
    out << "\nDRIVER = record\nNUM_LAPS = 3\nNUMCARS = " << kCars << "\n";
    for (int n = 2; n < kCars; ++n) {
      for (const std::string& l : fe) {
        if (l.rfind("CAR[1]", 0) != 0) continue;
        std::string c = "CAR[" + std::to_string(n) + "]" + l.substr(6);
        if (c.find(".STARTINGPOS") != std::string::npos) c = "CAR[" + std::to_string(n) + "].STARTINGPOS = " + std::to_string(n);
        if (c.find(".SKILL") != std::string::npos) c = c.substr(0, c.find('=') + 1) + " " + std::to_string(65536 - 2621 * n);
        out << c << "\n";
      }
    }
    out << "CAR[0].DRIVERNAME = Player\n";
    Controls_SetSource(&NoInput);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  std::string Run(std::vector<const char*> extra) {
    std::vector<const char*> words = {"AppName", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
    words.insert(words.end(), extra.begin(), extra.end());
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
    return App_TakePrinted();
  }

  std::string dir_;
  fs::path old_;
};

TEST_F(ProgramRaceTest, ARaceEndsItsReplayEqualsItAndTheSavedReplayRepeatsIt) {
  const std::string out = Run({});
  EXPECT_EQ(out.find("Playback differs"), std::string::npos) << out;
  const size_t equal = out.find("Playback equals the race over ");
  ASSERT_NE(equal, std::string::npos) << out;
  const int ticks = std::stoi(out.substr(equal + 30));
  EXPECT_GT(ticks, 448 + 3 * 64 * 30);  // three laps take minutes
  ASSERT_NE(out.find("Results:"), std::string::npos);
  EXPECT_NE(out.find("Player"), std::string::npos);

  std::vector<CarRaceResult> first(RaceProgress_Results(), RaceProgress_Results() + kCars);
  bool places[kCars + 1] = {};
  for (int i = 0; i < kCars; ++i) {
    const CarRaceResult& r = first[size_t(i)];
    EXPECT_EQ(r.finalFinishState, 2) << i;  // finished, or given a finish
    EXPECT_GT(r.finalTime, 0) << i;
    ASSERT_GE(r.finalPlace, 1) << i;
    ASSERT_LE(r.finalPlace, kCars) << i;
    EXPECT_FALSE(places[r.finalPlace]) << i;
    places[r.finalPlace] = true;
  }
  EXPECT_EQ(first[0].lapsDone, 3);
  EXPECT_STREQ(first[0].driverName, "Player");
  EXPECT_GT(first[0].bestLap, 0);

  // The replay of the race, as the save folder keeps it.
  std::vector<uint8_t> bytes;
  {
    std::ifstream in("save/replay.rpl", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(bytes.size(), kReplayImageSize);
  ReplayImage image;
  ASSERT_TRUE(Replay_ImageFromBytes(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.setup.replay, 2);
  EXPECT_EQ(image.finalTick, ticks);
  EXPECT_EQ(image.setup.cars[0].aiDrive, 1);

  // Leaving the automatic replay early leaves the race's results as the
  // race made them.
  Controls_SetSource(&LeaveTheReplay);
  const std::string left = Run({});
  EXPECT_NE(left.find("Race run ended at tick 20"), std::string::npos) << left;
  for (int i = 0; i < kCars; ++i) {
    EXPECT_EQ(RaceProgress_Results()[i].finalTime, first[size_t(i)].finalTime) << i;
    EXPECT_EQ(RaceProgress_Results()[i].finalFinishState, first[size_t(i)].finalFinishState) << i;
  }
  Controls_SetSource(&NoInput);

  // Played back by a program started for it: the same race.
  const std::string again = Run({"REPLAY=2", "REPLAY_FILENAME=replay.rpl"});
  EXPECT_NE(again.find("replay.rpl File Loaded"), std::string::npos) << again;
  EXPECT_NE(again.find("Race run ended at tick " + std::to_string(ticks)), std::string::npos) << again;
  for (int i = 0; i < kCars; ++i) {
    const CarRaceResult& r = RaceProgress_Results()[i];
    EXPECT_EQ(r.finalTime, first[size_t(i)].finalTime) << i;
    EXPECT_EQ(r.finalPlace, first[size_t(i)].finalPlace) << i;
    EXPECT_EQ(r.lapsDone, first[size_t(i)].lapsDone) << i;
  }
}

}  // namespace
