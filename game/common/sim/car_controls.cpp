// The controls step of a car (slot 2): the driver's inputs from the AI's
// outputs, from the last car state received over the network, or from the
// player's control frame; the car actions of the frame (signals, lights)
// and gear changes.
#include "game/common/ai/ai_racer.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"

namespace {
uint32_t (*gFrameSource)(int32_t) = nullptr;
void (*gRacerControls)(Car_tObj*) = nullptr;
}  // namespace

void CarSim_SetFrameSource(uint32_t (*source)(int32_t player)) { gFrameSource = source; }
void CarSim_SetRacerControls(void (*steps)(Car_tObj* car)) { gRacerControls = steps; }

void CarSim_ControlsCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep || !car->specs) return;
  if (car->kind & kCarHuman) {
    // Without a source, or with a negative humanIndex, controlFrame keeps the value it already
    // had. The replay slot runs next, before the frame is unpacked, so the code below decodes
    // whatever that callback leaves there.
    if (gFrameSource && car->humanIndex >= 0) car->controlFrame = gFrameSource(car->humanIndex);
    if (car->callbacks[kSlotReplay]) car->callbacks[kSlotReplay](car);
  }
  const uint32_t frame = car->controlFrame;
  // Frame layout from the low byte: handbrake in bit 0, horn in bit 1 and the action code in bits
  // 3 to 7, then signed steering, throttle and brake.
  const uint8_t b0 = static_cast<uint8_t>(frame);
  const int8_t steering = static_cast<int8_t>(static_cast<uint8_t>(frame >> 8));
  const uint8_t throttle = static_cast<uint8_t>(frame >> 16);
  const uint8_t brake = static_cast<uint8_t>(frame >> 24);
  car->actionByte = b0;
  if (gGameSetup.commsPositional != 0) NetCar_ServiceState(car);

  if (car->aiDrive) {
    if (gRacerControls) {
      gRacerControls(car);
    } else {
      AIRacer_TargetSpeed(car);
      AIRacer_Controls(car);
    }
    if (gGameSetup.commsPositional != 0 && car->netDriven && car->net.snapPending) NetCar_AICatchUp(car);
    car->throttleInput = car->ai.throttle;
    car->steerInput = car->ai.steer;
    car->brakeInput = car->ai.brake;
    car->horn = 0;
  } else if (car->netDriven) {
    // The sender's inputs; the throttle keeps its last value.
    car->steerInput = car->net.steer;
    car->brakeInput = car->net.brake;
    car->handbrake = car->net.action & 1;
    car->horn = (car->net.action >> 1) & 1;
  } else {
    // Pedals are doubled and capped, so 100 becomes 200 and anything from 128 up is full. The sum
    // is done in int, so it cannot wrap before the cap.
    car->throttleInput = static_cast<uint8_t>(throttle * 2 > 255 ? 255 : throttle * 2);
    car->brakeInput = static_cast<uint8_t>(brake * 2 > 255 ? 255 : brake * 2);
    int steer = steering * 2;
    if (gGameSetup.mirror == 1) steer = -steer;
    car->steerInput = steer;
    car->handbrake = b0 & 1;
    car->horn = (b0 >> 1) & 1;
  }

  // Actions and gear requests come from controlFrame for AI and network cars too, whichever branch
  // supplied the pedals.
  const uint8_t code = b0 >> 3;
  car->actionCode = code;
  switch (code) {
    case 7: case 8: case 9:
      car->callRequest = code;
      break;
    case 10:
      // The two signals exclude each other. With only 0x10 set, it is cleared and 0x08 comes on;
      // with both set, 0x10 goes and the break keeps 0x08 lit instead of toggling it off.
      if (car->lightFlags & 0x10) {
        car->lightFlags &= static_cast<uint8_t>(~0x10);
        if (car->lightFlags & 0x08) break;
      }
      car->lightFlags ^= 0x08;
      car->blinkRight = 0;
      car->blinkLeft = 0x80;
      break;
    case 11:
      if (car->lightFlags & 0x08) {
        car->lightFlags &= static_cast<uint8_t>(~0x08);
        if (car->lightFlags & 0x10) break;
      }
      car->lightFlags ^= 0x10;
      car->blinkLeft = 0;
      car->blinkRight = 0x80;
      break;
    case 12:
      // Anything short of both signals counts as off, so one lit signal becomes two here.
      if ((car->lightFlags & 0x18) == 0x18) {
        car->lightFlags &= static_cast<uint8_t>(~0x18);
        car->blinkLeft = car->blinkRight = 0;
      } else {
        car->lightFlags |= 0x18;
        car->blinkLeft = car->blinkRight = 0x80;
      }
      break;
    case 13:
      car->lightFlags ^= 0x03;
      break;
    case 15:
      car->lightFlags ^= 0x04;
      break;
    default:
      break;
  }

  int g = Controls_ShiftGear(car->gear, car->specs->gearCount, ControlState::Unpack(frame));
  // A lower gear is refused while the engine is above maxRpm. Other requests are only stored;
  // CarSim_UpdateDriverInputs carries them out.
  if (!(g < car->gear && car->rpm > car->specs->maxRpm)) car->requestedGear = static_cast<int8_t>(g);
}
