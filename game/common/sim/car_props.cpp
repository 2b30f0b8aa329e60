/*
 * Turns the world's smackable bodies into vehicles the car simulation can run. The installed body
 * list is the shared state: a body's place in it, added to the game's car count, gives the car
 * number that leads back to that body. Install the list and set the car count first, then make the
 * set-up records, give a car its physics, and only then place it, since placing reads the box that
 * physics stored. Placing binds the body to fields inside the car; release undoes that.
 */
#include "game/common/sim/car_props.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "kiln/cmn/error.h"

using namespace csim;

namespace {

// The smackable bodies the world (or a test) installed.
std::vector<SmackBody*> gBodies;
// Set-up records of the prop vehicles, apart from the game set-up block.
GameSetupCar gPropSetups[kCarMaxVehicles];

constexpr int32_t kPropModelType = 11;
constexpr float kPropMassScale = 0.0078125f;  // one 128th of the definition's mass
constexpr float kWheelForward = 0.8f;
constexpr float kWheelSide = 0.9f;

// Impact sub-kind by audio type: sign, metal sign, glass, wood box, pylon,
// tree, bush, car body, wood, snow, ice, earth, rock.
constexpr int32_t kKindOfAudio[13] = {19, 18, 17, 20, 16, 14, 15, 3, 9, 10, 11, 12, 13};
constexpr int32_t kUnknownAudioKind = 19;


// Prop numbers continue after the game's cars: with numCars 8, identity 0x8a has low bits 10 and
// names body 2. Numbers below 8 give a negative index and so null; a null entry in the list also
// comes back as null.
SmackBody* BodyOf(int32_t identity) {
  const int64_t index = static_cast<int64_t>(identity & 0x7f) - gGameSetup.numCars;
  if (index < 0 || index >= static_cast<int64_t>(gBodies.size())) return nullptr;
  return gBodies[static_cast<size_t>(index)];
}

}  // namespace

void PropVehicles_SetBodies(const std::vector<SmackBody*>& bodies) { gBodies = bodies; }
const std::vector<SmackBody*>& PropVehicles_Bodies() { return gBodies; }

int32_t PropVehicle_KindOfAudio(int32_t audioType) {
  return audioType >= 0 && audioType < 13 ? kKindOfAudio[audioType] : kUnknownAudioKind;
}

GameSetupCar* PropVehicles_SetupRecord(int32_t index) {
  return index >= 0 && index < kCarMaxVehicles ? &gPropSetups[index] : nullptr;
}

void PropVehicles_InitSetup() {
  int64_t count = static_cast<int64_t>(gBodies.size());
  // A prop vehicle finds its body by the low 7 bits of its car number, so
  // the cars and prop vehicles together stay within 128.
  const int64_t room = kCarMaxVehicles - static_cast<int64_t>(std::max(gGameSetup.numCars, 0));
  // With 8 cars and 130 bodies, room is 120 and the last 10 bodies get no record. More than 128
  // cars would make room negative, hence the floor at 0.
  if (count > room) count = room < 0 ? 0 : room;
  gGameSetup.numSmackables = static_cast<int32_t>(count);
  PropVehicles_FillSetups(gGameSetup.numSmackables);
}

void PropVehicles_Setup() { PropVehicles_InitSetup(); }

bool PropVehicle_HasBody(int32_t identity) { return BodyOf(identity) != nullptr; }

void PropVehicles_FillSetups(int32_t count) {
  for (int32_t i = 0; i < count && i < kCarMaxVehicles; ++i) {
    GameSetupCar& r = gPropSetups[i];
    r.type = kPropModelType;
    r.reserved4 = 1;  // world-body flag: body, mass and pose from the world
    r.carClass = kClassSmackable;
    r.transmission = 1;
    r.colour = -1;
    r.rampS = r.rampG = r.rampB = 0;
    r.traction = r.abs = 0;
    r.startingPos = 2;
    r.country = 0;
    memset(r.fileName, 0, sizeof r.fileName);
    strcpy(r.fileName, "prop");
  }
}

bool PropVehicle_SetupPhysics(Car_tObj* car, int32_t identity) {
  const SmackBody* b = BodyOf(identity);
  if (!b) {
    KILN_ERROR("PropVehicle_SetupPhysics - identity 0x%x names no smackable body of the %zu\n",
               static_cast<unsigned>(identity), gBodies.size());
    return false;
  }
  car->mass = b->mass * kPropMassScale;
  car->impact.propKind = PropVehicle_KindOfAudio(b->audioType);
  const int n = static_cast<int>(std::min<size_t>(b->hull.size(), SmackBody::kMaxHullPoints));
  car->bodyPointCount = n;
  // Both corners start at the origin, so the box includes it even when the hull lies to one side:
  // z from 1 to 3 gives a half extent of 1.5. An empty hull gives a zero box.
  Vec3 lo = V3(0, 0, 0), hi = V3(0, 0, 0);
  for (int i = 0; i < n; ++i) {
    const Vec3& p = b->hull[static_cast<size_t>(i)];
    car->bodyPointsLocal[i] = p;
    lo = V3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = V3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
  }
  for (int i = n; i < kCarBodyPoints; ++i) car->bodyPointsLocal[i] = V3(0, 0, 0);
  car->halfExtent = (hi - lo) * 0.5f;
  return true;
}

void PropVehicle_Place(Car_tObj* car) {
  SmackBody* b = BodyOf(car->id);
  if (!b) return;
  car->body = b->restRotation;
  car->groundFrame = car->body;
  car->position = b->restPosition;
  b->Bind(&car->body, &car->position);
  car->dynamic = 0;
  car->asleep = 1;
  car->active = 1;
  CarSim_UpdateWorldPoints(car);
  CarSim_UpdateLocator(car);
  CarSim_RefreshGroundReference(car);
  Vec3 normal{};
  car->groundHeight = CarSim_PropGroundContact(car, &normal);
  CarSim_GroundClearance(car, car->groundUp, car->faceCentre);
  car->surfaceWord = car->locator.surface;
  car->surfaceType = car->surfaceWord & 15;
  // Wheel points sit on the underside of the box: half extents of 1 in x and 2 in z put them 0.9
  // to the side and 1.6 forward or back along the body's axes.
  const Vec3 f = Row(car->body, 2) * (kWheelForward * car->halfExtent.z);
  const Vec3 r = Row(car->body, 0) * (kWheelSide * car->halfExtent.x);
  const Vec3 base = car->position - Row(car->body, 1) * car->halfExtent.y;
  car->wheels[0].contactPoint = base + f - r;
  car->wheels[1].contactPoint = base + f + r;
  car->wheels[2].contactPoint = base - f - r;
  car->wheels[3].contactPoint = base - f + r;
  CarSim_UpdateWorldPoints(car);
}

void PropVehicle_Release(Car_tObj* car) {
  // Matches by address, not by car number, so the body is still found if the car count has changed
  // since placing. Either pointer matching is enough.
  for (SmackBody* b : gBodies)
    if (b && (b->currentPosition == &car->position || b->currentRotation == &car->body)) b->Bind(nullptr, nullptr);
}
