// Set-up values that select or index are checked before a race starts;
// interrupts mark the program and a second one ends it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "game/common/app/app_main.h"
#include "game/common/app/race_setup.h"
#include "game/common/app/setup_block.h"
#include "tests/common/error_capture.h"

using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

// A sound set-up: three racers on places 2, 0, 1 and a traffic car.
void SoundSetUp() {
  // Clearing first undoes whatever the previous case changed, including fields that this function
  // does not set itself.
  GameSetup_ClearBlock();
  strcpy(gGameSetup.trackName, "stadium");
  gGameSetup.raceType = 0;
  gGameSetup.numLaps = 3;
  gGameSetup.numCars = 4;
  const int32_t classes[4] = {1, 2, 2, 4};
  // Cars 1 and 3 both hold place 0, yet the set-up is sound: car 3 is the traffic car, and places
  // are compared among the racers.
  const int32_t places[4] = {2, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    gGameSetup.cars[i].carClass = classes[i];
    gGameSetup.cars[i].startingPos = places[i];
  }
}

}  // namespace

// Each row makes its change to a fresh sound set-up, so a refusal can be traced to that change.
// Grid places run from 0 to the number of racers less one: with three racers 2 passes and 3 is
// refused. Class 65 (1 | 64) and a plain 128 pass, while 34 (32 | 2) and 130 (128 | 2) do not.
TEST(SetupChecks, ValuesThatSelectOrIndexAreRefused) {
  struct Case {
    const char* name;
    void (*change)();
    const char* message;  // null: accepted
  } cases[] = {
      {"sound", [] {}, nullptr},
      {"RACE_TYPE 4", [] { gGameSetup.raceType = 4; }, nullptr},
      {"NUM_LAPS 999", [] { gGameSetup.numLaps = 999; }, nullptr},
      {"HumanCop", [] { gGameSetup.cars[0].carClass = 1 | 64; }, nullptr},
      {"a prop among the cars", [] { gGameSetup.cars[3].carClass = 128; }, nullptr},
      {"places of non-racers are free", [] { gGameSetup.cars[3].startingPos = -5; }, nullptr},
      {"empty TRACK_NAME", [] { gGameSetup.trackName[0] = 0; }, "no TRACK_NAME is set"},
      {"RACE_TYPE 99", [] { gGameSetup.raceType = 99; }, "RACE_TYPE 99 is not a race type"},
      {"RACE_TYPE -1", [] { gGameSetup.raceType = -1; }, "RACE_TYPE -1 is not a race type"},
      {"NUM_LAPS -1", [] { gGameSetup.numLaps = -1; }, "NUM_LAPS -1 is outside 1 to 999"},
      {"NUM_LAPS 0", [] { gGameSetup.numLaps = 0; }, "NUM_LAPS 0 is outside"},
      {"NUM_LAPS huge", [] { gGameSetup.numLaps = 0x7FFFFFFF; }, "is outside 1 to 999"},
      {"CLASS -1", [] { gGameSetup.cars[0].carClass = -1; }, "CAR[0].CLASS -1 is not a class"},
      {"CLASS 32", [] { gGameSetup.cars[1].carClass = 32 | 2; }, "CAR[1].CLASS 34 is not a class"},
      {"racing prop", [] { gGameSetup.cars[2].carClass = 128 | 2; }, "CAR[2].CLASS 130"},
      {"STARTINGPOS -1", [] { gGameSetup.cars[1].startingPos = -1; },
       "CAR[1].STARTINGPOS -1 is not a grid place of the 3 racers"},
      {"STARTINGPOS beyond", [] { gGameSetup.cars[0].startingPos = 3; }, "STARTINGPOS 3 is not"},
      {"duplicate places", [] { gGameSetup.cars[2].startingPos = 0; },
       "CAR[2].STARTINGPOS 0 is the grid place of another car"},
      {"two cars left at 0", [] {
         // Clearing the block leaves 0 in every place, so this is also what cars look like when
         // nobody has given them a place.
         gGameSetup.cars[0].startingPos = 0;
         gGameSetup.cars[1].startingPos = 0;
         gGameSetup.cars[2].startingPos = 0;
       },
       "STARTINGPOS 0 is the grid place of another car"},
  };
  for (const Case& c : cases) {
    SoundSetUp();
    c.change();
    // Emptied just before the check, so a message left by an earlier row cannot satisfy this one.
    clear_errors();
    EXPECT_EQ(GameSetup_CheckRace(), c.message == nullptr) << c.name;
    if (c.message) {
      EXPECT_TRUE(error_contains(c.message)) << c.name;
    }
  }
  // The block is global, so the last row's places would otherwise reach later tests.
  GameSetup_ClearBlock();
}

TEST(InterruptDeathTest, TheFirstInterruptMarksTheSecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit status tells the failures apart: 2 means the first interrupt did not set the mark, 0
  // means the second one was survived. Neither counts as death by SIGINT, so both fail the test.
  EXPECT_EXIT(
      {
        App_InstallInterruptHandler();
        std::raise(SIGINT);
        if (!App_Interrupted()) std::_Exit(2);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}
