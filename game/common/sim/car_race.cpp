// STAND-IN cars of a race; see car_race.h.
#include "game/common/sim/car_race.h"

#include <cstdio>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"

namespace {

struct StandInCar {
  int32_t number = 0;
  int32_t kind = 0;
  ControlState controls{};
  int32_t controlSteps = 0;
};

// A car's index here equals its number, because Car_CreateAll appends in number order to a list it
// expects to find empty; the getters below rely on this. The list owns the cars until
// Car_DestroyAll.
std::vector<StandInCar*> gCars;

// Leaves before formatting when tracing is off, as this runs in each car step. Car 3 in its drive
// step records "car3.drive".
void Trace(const StandInCar* car, const char* step) {
  if (!AppTrace_Enabled()) return;
  char name[48];
  std::snprintf(name, sizeof(name), "car%d.%s", car->number, step);
  AppTrace_Add(name);
}

void TrackPosition(void* a) { Trace(static_cast<StandInCar*>(a), "trackposition"); }
void Controls(void* a) {
  auto* car = static_cast<StandInCar*>(a);
  // Cars numbered kControlPlayers and above fetch no frame and keep their zeroed controls, yet
  // their steps are still counted.
  if (car->number < kControlPlayers) car->controls = ControlFrames_Get(car->number);
  car->controlSteps += 1;
  Trace(car, "controls");
}
void Drive(void* a) { Trace(static_cast<StandInCar*>(a), "drive"); }
void Ground(void* a) { Trace(static_cast<StandInCar*>(a), "ground"); }
void Collide(void* a) { Trace(static_cast<StandInCar*>(a), "collide"); }
void Housekeeping(void* a) { Trace(static_cast<StandInCar*>(a), "housekeeping"); }
void Progress(void* a) { Trace(static_cast<StandInCar*>(a), "progress"); }
void Integrate(void* a) { Trace(static_cast<StandInCar*>(a), "integrate"); }

// The kind word from the set-up .CLASS bits.
int32_t KindFromClass(int32_t c) {
  // The class bits are tested independently and their flags combine: class 1 gives 0x5, class 2
  // gives 0xb, and 2 with 16 gives 0x4b. Bits 32 and 64 add nothing.
  int32_t k = 0;
  if (c & 1) k |= 0x4 | 0x1;     // human racer
  if (c & 2) k |= 0x2 | 0x8 | 0x1;  // computer opponent
  if (c & 4) k |= 0x2 | 0x10;    // traffic
  if (c & 8) k |= 0x2 | 0x20;    // cop
  if (c & 16) k |= 0x40;         // super cop
  if (c & 128) k |= 0x80;        // prop vehicle
  return k;
}

}  // namespace

void PropVehicles_Setup() { AppTrace_Add("PropVehicles_Setup"); }

void Car_CreateAll(CallbackList* sc32, CallbackList* sc64) {
  AppTrace_Add("Car_CreateAll");
  int32_t setupCars = gGameSetup.numCars, props = gGameSetup.numSmackables;
  // A negative count becomes 0, and 70 smackables become 64.
  setupCars = setupCars < 0 ? 0 : (setupCars > kGameSetupNumCars ? kGameSetupNumCars : setupCars);
  props = props < 0 ? 0 : (props > 64 ? 64 : props);
  const int32_t cars = setupCars + props;
  for (int32_t i = 0; i < cars; ++i) {
    auto* car = new StandInCar();
    car->number = i;
    car->kind = i < kGameSetupNumCars ? KindFromClass(gGameSetup.cars[i].carClass) : 0x80;
    gCars.push_back(car);
    CallbackList_Add(sc32, &TrackPosition, car, 6);
    CallbackList_Add(sc32, &Controls, car, 21);
    CallbackList_Add(sc32, &Drive, car, 30);
    CallbackList_Add(sc32, &Ground, car, 30);
    CallbackList_Add(sc32, &Collide, car, 40);
    CallbackList_Add(sc32, &Housekeeping, car, 50);
    CallbackList_Add(sc64, &Progress, car, 25);
    CallbackList_Add(sc64, &Integrate, car, 30);
  }
}

void Car_DestroyAll(CallbackList* sc32, CallbackList* sc64) {
  AppTrace_Add("Car_DestroyAll");
  for (StandInCar* car : gCars) {
    // The entries hold the raw car pointer, so they must leave their lists before the delete, or a
    // later tick would call into freed memory. A callback added in Car_CreateAll must be removed
    // here too, with the same function and car.
    for (CallbackFunction f : {&TrackPosition, &Controls, &Drive, &Ground, &Collide, &Housekeeping})
      CallbackList_Remove(sc32, f, car);
    CallbackList_Remove(sc64, &Progress, car);
    CallbackList_Remove(sc64, &Integrate, car);
    delete car;
  }
  // With the list empty, the getters return 0 or empty controls instead of reaching freed cars.
  gCars.clear();
}

void Car_PlaceAllForStart() { AppTrace_Add("Car_PlaceAllForStart"); }
void Car_ClearSoundEvents() { AppTrace_Add("Car_ClearSoundEvents"); }

int32_t Car_Count() { return static_cast<int32_t>(gCars.size()); }
int32_t Car_KindFlags(int32_t car) {
  return car >= 0 && car < Car_Count() ? gCars[car]->kind : 0;
}
ControlState Car_LastControls(int32_t car) {
  return car >= 0 && car < Car_Count() ? gCars[car]->controls : ControlState{};
}
int32_t Car_ControlSteps(int32_t car) {
  return car >= 0 && car < Car_Count() ? gCars[car]->controlSteps : 0;
}
