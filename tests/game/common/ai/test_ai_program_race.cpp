// The whole program racing without the frontend under LOCKSIM=1: the stadium
// loop, the local car driven by the AI (.AIDRIVE) and three opponents, three
// laps.  The control script (run on the main thread once per pass) counts
// the laps from the cars' nodes and ends the race when every car has done
// three (race progress stops each car at its finish).  The local car is the
// slowest and starts last, so the race does not end before the others finish.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/replay.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "tools/lib/car_writer.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCars = 4;
constexpr int kLaps = 3;
constexpr int32_t kGiveUpTick = 64 * 60 * 6;

struct CarLaps {
  int laps = 0;
  int lastNode = -1;
  int lapStart = 0;
  std::vector<int> lapTicks;
  std::vector<double> meanTarget;
  double targetSum = 0;
  int samples = 0;
  int resetRequests = 0;
  bool finished = false;
};

struct RaceLog {
  std::vector<CarLaps> cars;
  std::vector<int> order;
  double lapMetres = 0;
} gLog;

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  // The recorded race alone is measured: a playback is left at once.
  if (Replay_Mode() >= kReplayPlaying) return kActionExit;
  const SimPath* path = SimPath_Get();
  if (!path || Car_Count() < kCars) return 0;
  if (gLog.cars.empty()) {
    gLog.cars.resize(kCars);
    for (const SimPathSection& s : path->sections) gLog.lapMetres += 6.0 * (s.Last() - s.First() + 1);
  }
  const int n = path->nodeCount;
  int done = 0;
  for (int i = 0; i < kCars; ++i) {
    Car_tObj* c = Car_Get(i);
    CarLaps& r = gLog.cars[static_cast<size_t>(i)];
    const int node = c->locator.node;
    if (!r.finished && gRace.tick >= 448) {
      if (c->ai.action == 5) ++r.resetRequests;
      r.targetSum += c->ai.targetSpeed;
      ++r.samples;
      if (r.lapStart == 0) r.lapStart = gRace.tick;
      if (r.lastNode >= n - 20 && node < 20) {
        r.lapTicks.push_back(gRace.tick - r.lapStart);
        r.meanTarget.push_back(r.targetSum / r.samples);
        r.targetSum = 0;
        r.samples = 0;
        r.lapStart = gRace.tick;
        if (++r.laps == kLaps) {
          r.finished = true;
          gLog.order.push_back(i);
        }
      }
    }
    r.lastNode = node;
    done += r.finished ? 1 : 0;
  }
  return (done == kCars || gRace.tick > kGiveUpTick) ? kActionExit : 0;
}

std::string CarLines(int car, int cls, int skill) {
  const std::string c = "CAR[" + std::to_string(car) + "]";
  std::string s;
  for (const char* k : {".TYPE = 0", ".TRANSMISSION = 1", ".RIDEHEIGHT = 100,0", ".FRONTDOWNFORCE = 50,0",
                        ".REARDOWNFORCE = 50,0", ".BRAKEBIAS = 50,0", ".SHOCKRATE = 1,0",
                        ".FRONTTIREPRESSURE = 30,0", ".REARTIREPRESSURE = 30,0"})
    s += c + k + "\n";
  s += c + ".CLASS = " + std::to_string(cls) + "\n";
  s += c + ".STARTINGPOS = " + std::to_string(kCars - 1 - car) + "\n";
  s += c + ".FILENAME = " + tools::kRefCarModel + "\n";
  s += c + ".SPECNAME = " + tools::kRefCarName + "\n";
  s += c + ".AISPECNAME = " + tools::kRefCarName + "\n";
  // The grid's leader is the fastest, so the field spreads out.
  for (const char* k : {".SKILLSLOW", ".SKILLMEDIUM", ".SKILLFAST", ".SKILLDEFAULT"})
    s += c + k + " = " + std::to_string(skill) + "\n";
  return s;
}

class AIProgramRace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::string fe = "\nDRIVER = record\nNUM_LAPS = 3\nNUMCARS = 4\n";
    for (int i = 0; i < kCars; ++i) fe += CarLines(i, i == 0 ? 1 : 2, 65536 - 5243 * (kCars - 1 - i));
    fe += "CAR[0].AIDRIVE = 1\n";
    std::ofstream("fe.txt", std::ios::app) << fe;
    Controls_SetSource(&Script);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }

  RaceLog RunRace(const char* seed) {
    gLog = RaceLog{};
    std::vector<const char*> words = {"AppName", "LOCKSIM=1", seed};
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
    App_TakePrinted();
    return gLog;
  }

  testing_support::TempDir tmp_{"airace"};
  std::string dir_;
  fs::path old_;
};

TEST_F(AIProgramRace, EveryCarFinishesThreeLapsAndTheSeedRepeatsTheRace) {
  const RaceLog a = RunRace("RAND_SEED=3");
  ASSERT_EQ(a.cars.size(), static_cast<size_t>(kCars));
  for (int i = 0; i < kCars; ++i) {
    const CarLaps& r = a.cars[static_cast<size_t>(i)];
    ASSERT_EQ(r.laps, kLaps) << "car " << i;
    EXPECT_EQ(r.resetRequests, 0) << "car " << i;
    // Flying laps take about the lap length over the mean target speed.
    for (int lap = 1; lap < kLaps; ++lap) {
      const double seconds = r.lapTicks[static_cast<size_t>(lap)] / 64.0;
      const double expected = a.lapMetres / r.meanTarget[static_cast<size_t>(lap)];
      EXPECT_NEAR(seconds, expected, 0.2 * expected) << "car " << i << " lap " << lap + 1;
    }
  }
  const RaceLog b = RunRace("RAND_SEED=3");
  EXPECT_EQ(a.order, b.order);
  for (int i = 0; i < kCars; ++i)
    EXPECT_EQ(a.cars[static_cast<size_t>(i)].lapTicks, b.cars[static_cast<size_t>(i)].lapTicks) << "car " << i;
}

}  // namespace
