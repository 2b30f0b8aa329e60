// A race of reference cars for tests and benchmarks: a temporary data
// folder with the reference car, a generated track loaded as the world loads
// one (pack, path, collision tree), the game set-up, the two callback lists,
// the cars, and a tick that runs the lists in the race's order.
//
//   CarTestRace race("stadium");
//   race.SetCars(1);                 // fills the set-up records
//   gGameSetup.cars[0].transmission = 0;   // adjust before Start
//   race.Start();                    // creates, places, runs the countdown
//   race.car(0)->controlFrame = ...; race.Ticks(64);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/common/sim/car.h"
#include "tools/lib/trackgen.h"

struct CallbackList;
class WTree;
class UDataFile;

namespace tools {

// A flat proving ground: a straight path of 4 km along +z from z = 0, with
// one 600 m wide surface of road around it.
bool MakeProvingGround(TrackGenModel* out);

// A control frame: steering -63..63, throttle and brake 0..126, action code.
uint32_t CarFrame(int steering, int throttle, int brake, int action = 0, bool handbrake = false);

class CarTestRace {
 public:
  // shape: a track generator shape, or "proving" for the proving ground.
  explicit CarTestRace(const std::string& shape = "stadium");
  ~CarTestRace();
  CarTestRace(const CarTestRace&) = delete;
  CarTestRace& operator=(const CarTestRace&) = delete;

  // Clears the game set-up and fills n reference cars (car 0 Human, the
  // others AI), LOCAL_CAR 0, TRACK_NAME the shape.
  void SetCars(int n);
  // Creates the cars and places them; with countdown, runs the 448 ticks of
  // the start countdown.  False when the cars could not be made.
  bool Start(bool countdown = true);
  // A restart of the race: the random generator seeded again, every car
  // back on its start place, the tick count from 0 (and the countdown).
  void Restart(bool countdown = true);
  // One 1/64 s tick: on even ticks the per-tick resets and "Sc32", then
  // "Sc64"; the tick count then moves on.
  void Tick();
  void Ticks(int n);
  int32_t tick() const { return tick_; }
  Car_tObj* car(int i);

  // With ai set before Start, the race runs the computer drivers as the race
  // session does: set-up, objects, data, and the update before "Sc32".
  bool ai = false;
  bool ready = false;
  std::string dir;
  TrackGenModel model;
  CallbackList* sc32 = nullptr;
  CallbackList* sc64 = nullptr;

 private:
  std::unique_ptr<UDataFile> pack_;
  std::unique_ptr<WTree> tree_;
  int32_t tick_ = 0;
};

}  // namespace tools
