// The whole program in-process: the player's car actions from its bound
// keys (lights, high beams, signals, hazards, calls, gear shifts) and its
// steering on a mirrored track.  Keys go through the headless window from
// the poll hook under LOCKSIM, so each key is down for exactly the polls
// the script holds it.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_specs.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "tests/common/sample_race_run.h"

namespace {

constexpr int32_t kRaceStart = 448;  // the countdown's end

struct Key {
  uint32_t vk, scan;
};
constexpr Key kLights{'L', 0x26}, kHighBeams{'K', 0x25}, kSignalLeft{'W', 0x11}, kSignalRight{'E', 0x12},
    kHazards{'T', 0x14}, kBackup{'1', 0x02}, kSpikeBelt{'3', 0x04}, kGas{'Q', 0x10}, kUp{'A', 0x1E},
    kDown{'Z', 0x2C}, kRight{'X', 0x2D};

// One tap of a key and what the car shows eight ticks after it.
struct Row {
  const char* what;
  Key key;
  uint8_t lights;       // the car's light bits: 0-1 headlights, 2 high beams, 3 left, 4 right signal
  bool blinkLeft, blinkRight;
  int32_t call;         // the last call request (0 none)
};
const Row kRows[] = {
    {"lights on", kLights, 0x03, false, false, 0},
    {"high beams", kHighBeams, 0x07, false, false, 0},
    {"left signal", kSignalLeft, 0x0F, true, false, 0},
    {"the right signal takes over from the left", kSignalRight, 0x17, false, true, 0},
    {"right signal off", kSignalRight, 0x07, false, true, 0},
    {"hazards", kHazards, 0x1F, true, true, 0},
    {"hazards off", kHazards, 0x07, false, false, 0},
    {"lights off", kLights, 0x04, false, false, 0},
    {"high beams off", kHighBeams, 0x00, false, false, 0},
    {"call for backup", kBackup, 0x00, false, false, 7},
    {"call a spike belt", kSpikeBelt, 0x00, false, false, 9},
};
constexpr int32_t kRowCount = static_cast<int32_t>(std::size(kRows));

struct Seen {
  uint8_t lights = 0xFF;
  bool blinkLeft = false, blinkRight = false;
  int32_t call = -1;
};

enum Step { kTap, kLook, kToFirst, kToLimit, kRefused, kUpAgain, kEase, kAccepted, kSteer, kDone };

struct Script {
  bool steering = false;
  Step step = kTap;
  int32_t row = 0, at = 0;
  const Key* held = nullptr;  // let go at the next poll
  bool synced = true;
  std::vector<Seen> seen;
  // Gears: the gear at the rev limit, after a shift down there, and after
  // a shift down below it.
  int32_t limitGear = -1, afterRefused = -1, afterAccepted = -1;
  float limitRpm = 0, acceptedRpm = 0;
  // Steering right at speed: the car's steering input.
  int32_t steerInput = 0;
} gScript;

void Press(const Key& k, bool down) {
  HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, k.vk, GRAPH_keylparam(1, k.scan, false, false, !down, !down));
  gScript.synced = gScript.synced && GRAPH_sync(10000) == 1;
}

// A key down for this one poll.
void Tap(const Key& k) {
  Press(k, true);
  gScript.held = &k;
}

void ActionPoll(int32_t poll) {
  Script& s = gScript;
  if (s.held) {
    Press(*s.held, false);
    s.held = nullptr;
  }
  const int32_t tick = gRace.tick;
  Car_tObj* car = Car_Get(0);
  if (poll > 12000) return App_RequestInterrupt();  // the script is stuck
  if (!car || !car->specs || tick < kRaceStart + 16) return;
  const float maxRpm = car->specs->maxRpm;
  switch (s.step) {
    case kTap:
      if (s.steering) {
        Press(kGas, true);
        s.at = tick;
        s.step = kSteer;
        break;
      }
      Tap(kRows[s.row].key);
      s.at = tick;
      s.step = kLook;
      break;
    case kLook:  // eight ticks after the tap
      if (tick < s.at + 8) break;
      s.seen.push_back({car->lightFlags, car->blinkLeft != 0, car->blinkRight != 0, car->callRequest});
      s.step = ++s.row < kRowCount ? kTap : kToFirst;
      if (s.step == kToFirst) Press(kGas, true);
      break;
    case kToFirst:  // shift up out of neutral into the first gear
      if (car->gear >= 2) {
        s.step = kToLimit;
        s.at = tick;
      } else if (tick >= s.at + 16) {
        Tap(kUp);
        s.at = tick;
      }
      break;
    case kToLimit:  // full throttle in the first gear up to the rev limit
      if (car->rpm <= maxRpm && tick < s.at + 10 * 64) break;
      s.limitGear = car->gear;
      s.limitRpm = car->rpm;
      Tap(kDown);
      s.at = tick;
      s.step = kRefused;
      break;
    case kRefused:
      if (tick < s.at + 32) break;
      s.afterRefused = car->gear;
      Tap(kUp);
      s.at = tick;
      s.step = kUpAgain;
      break;
    case kUpAgain:  // up a gear, then off the throttle
      if (tick < s.at + 32) break;
      Press(kGas, false);
      s.at = tick;
      s.step = kEase;
      break;
    case kEase:  // the revs fall well below the limit, then a shift down
      if (car->rpm > 0.8f * maxRpm && tick < s.at + 5 * 64) break;
      s.acceptedRpm = car->rpm;
      Tap(kDown);
      s.at = tick;
      s.step = kAccepted;
      break;
    case kAccepted:
      if (tick < s.at + 32) break;
      s.afterAccepted = car->gear;
      s.step = kDone;
      App_RequestInterrupt();
      break;
    case kSteer:  // speed, then right for a second
      if (s.row == 0 && tick >= s.at + 3 * 64) {
        Press(kRight, true);
        s.row = 1;
      }
      if (tick < s.at + 4 * 64) break;
      s.steerInput = car->steerInput;
      Press(kRight, false);
      Press(kGas, false);
      s.step = kDone;
      App_RequestInterrupt();
      break;
    default:
      break;
  }
}

// One run of the sample race with the player's keys bound (fe.txt lines
// and set-up words added), the script in the poll hook.
int32_t RunWithKeys(const std::string& lines, const char* word, std::string* printed) {
  testing_support::SampleRace race;
  race.tag = "caractions";
  race.words = {"LOCKSIM=1"};
  if (word) race.words.push_back(word);
  race.feLines =
      "C1_GAS = Key, SC_Q\nC1_RIGHT = Key, SC_X\nC1_SHIFTUP = Key, SC_A\nC1_SHIFTDOWN = Key, SC_Z\n"
      "C1_LIGHTSON = Key, SC_L\nC1_HIGHBEAMS = Key, SC_K\nC1_SIGNALLEFT = Key, SC_W\n"
      "C1_SIGNALRIGHT = Key, SC_E\nC1_SIREN = Key, SC_T\nC1_CALLBACKUP = Key, SC_1\n"
      "C1_CALLSPIKEBELT = Key, SC_3\n" + lines;
  Controls_SetPollHook(&ActionPoll);
  const int32_t rc = testing_support::RunSampleRace(race, printed);
  Controls_SetPollHook(nullptr);
  Controls_SetKey(1, false);
  return rc;
}

TEST(CarActionsTest, TheActionKeysWorkTheLightsSignalsCallsAndGears) {
  gScript = Script{};
  std::string printed;
  ASSERT_EQ(RunWithKeys("CAR[0].TRANSMISSION = 0\n", nullptr, &printed), 0) << printed;  // a manual gearbox
  ASSERT_EQ(gScript.step, kDone) << printed;
  EXPECT_TRUE(gScript.synced) << "a key did not reach the window in time";
  ASSERT_EQ(gScript.seen.size(), std::size(kRows));
  for (int32_t i = 0; i < kRowCount; ++i) {
    SCOPED_TRACE(kRows[i].what);
    EXPECT_EQ(gScript.seen[i].lights, kRows[i].lights);
    EXPECT_EQ(gScript.seen[i].blinkLeft, kRows[i].blinkLeft);
    EXPECT_EQ(gScript.seen[i].blinkRight, kRows[i].blinkRight);
    EXPECT_EQ(gScript.seen[i].call, kRows[i].call);
  }
  // Above the rev limit a shift down is refused; below it, taken.
  EXPECT_GE(gScript.limitGear, 2);
  EXPECT_GT(gScript.limitRpm, 0.0f);
  EXPECT_EQ(gScript.afterRefused, gScript.limitGear) << "rpm " << gScript.limitRpm;
  EXPECT_EQ(gScript.afterAccepted, gScript.limitGear) << "rpm " << gScript.acceptedRpm;
}

TEST(CarActionsTest, SteeringIsReversedOnAMirroredTrack) {
  // The same key steers the car to the player's right in both runs: on the
  // mirrored track the car's steering input is the other way.
  struct Case {
    const char* word;
    int32_t sign;
  } cases[] = {{"MIRROR=0", 1}, {"MIRROR=1", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    gScript = Script{};
    gScript.steering = true;
    std::string printed;
    ASSERT_EQ(RunWithKeys("", c.word, &printed), 0) << printed;
    ASSERT_EQ(gScript.step, kDone) << printed;
    EXPECT_GT(gScript.steerInput * c.sign, 60);
  }
}

}  // namespace
