// Car objects of a race: creation from the game set-up, the car lists by
// kind, the ten per-tick callback slots and their places in the callback
// lists "Sc32" and "Sc64", start places, putting cars back on the track,
// housekeeping (stuck and overturn rules, impact and tyre sound events) and
// destruction.
#pragma once

#include <cstdint>

#include "game/common/sim/car.h"

class CSceneElem;

struct CallbackList;

constexpr int kCarMaxSetupCars = 9;
constexpr int kCarMaxVehicles = 128;

// The race's car lists, filled in creation order.
struct CarLists {
  Car_tObj* all[kCarMaxSetupCars];
  int32_t allCount;
  Car_tObj* byPosition[2][kCarMaxSetupCars];
  int32_t byPositionCount[2];
  Car_tObj* props[kCarMaxVehicles];
  int32_t propCount;
  Car_tObj* humans[kCarMaxSetupCars];
  int32_t humanCount;
  Car_tObj* racers[kCarMaxSetupCars];
  int32_t racerCount;
  Car_tObj* computer[kCarMaxVehicles];
  int32_t computerCount;
  Car_tObj* opponents[kCarMaxSetupCars];
  int32_t opponentCount;
  Car_tObj* traffic[kCarMaxSetupCars];
  int32_t trafficCount;
  Car_tObj* cops[kCarMaxSetupCars];
  int32_t copCount;
  Car_tObj* perpetrators[kCarMaxSetupCars];
  int32_t perpetratorCount;
  int32_t carNumberCounter;
};
extern CarLists gCarLists;

// Every vehicle of the race by car number (setup cars, then prop vehicles).
int32_t Car_Count();
Car_tObj* Car_Get(int32_t carNumber);

// Validates NUMCARS, NUMSMACKABLES and LOCAL_CAR and creates, registers and
// initialises all vehicles, adding their slots to the two lists.  False
// (reported, nothing created) when the set-up is out of range or a car
// cannot be made.
bool Car_CreateAll(CallbackList* sc32, CallbackList* sc64);
void Car_Register(Car_tObj* car);
bool Car_Init(Car_tObj* car, int32_t carNumber);
void Car_PlaceAllForStart();
void Car_PlaceForStart(Car_tObj* car, int32_t carNumber);
void Car_GetGridPosition(Car_tObj* car, int32_t baseNode, int32_t* nodeOut, Vec3* offsetOut);
// Puts the car on a scene element: at its position, facing along the
// element's local +x (a trigger's facing axis) with the element's local +y
// as up; the car's locator is set from the path node nearest to it.
void Car_PlaceAtSceneElement(Car_tObj* car, const CSceneElem* element);
void Car_ResetToTrack(Car_tObj* car, int32_t reason);
void Car_HousekeepingCallback(void* car);
void Car_AddSoundEvent(Car_tObj* car, int32_t type, int32_t other, int32_t bank, int32_t sample,
                       float strength, int32_t flags);
void Car_ClearSoundEvents();
void Car_Free(Car_tObj* car);
void Car_DestroyAll(CallbackList* sc32, CallbackList* sc64);
// The prop vehicles of the world (NUMSMACKABLES, car_props.h);
// PropVehicles_Setup is PropVehicles_InitSetup.
void PropVehicles_InitSetup();
void PropVehicles_Setup();

// The model code of a .TYPE (counted from 0, as the setup text counts the
// table); "BAD!" for a value outside the table.
const char* Car_ModelCodeOf(int32_t type);

// Slots listed in "Sc32" and "Sc64", with their priorities, in the order a
// car adds them.
struct CarListedSlot {
  int32_t slot;
  int32_t priority;
};
extern const CarListedSlot kCarSc32Slots[6];
extern const CarListedSlot kCarSc64Slots[3];
