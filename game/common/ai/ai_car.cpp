#include "game/common/ai/ai_car.h"

#include "game/common/sim/car.h"
#include "game/common/sim/car_sim.h"

void AI_DriveCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep) return;
  // An opponent has this function in slot 0 and slot 4: the first call of a
  // step keeps its track position, the second drives.
  const int32_t tick = CarSim_RaceTick();
  if ((car->kind & kCarRacer) && car->ai.stepTick != tick) {
    car->ai.stepTick = tick;
    Car_UpdateTrackPosition(car);
    return;
  }
  car->throttleInput = car->ai.throttle;
  car->brakeInput = car->ai.brake;
  car->steerInput = car->ai.steer;
  CarSim_DriveCallback(car);
}

void AI_EmptyCallback(void*) {}
void AI_InitCarFromSpecs(Car_tObj*) {}
void AI_ResetCar(Car_tObj* car) {
  car->ai = CarAIState{};
  car->ai.stepTick = -1;
}
void AI_FreeCar(Car_tObj*) {}
void AI_ReverseAfterCollisionCheck(Car_tObj*) {}

bool AI_UpdateRateGate(Car_tObj*, int32_t* rate, int32_t* period) {
  *rate = 32;
  *period = 1;
  return true;
}
