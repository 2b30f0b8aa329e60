/*
 * Builds the vehicles of a race from the game set-up, places them for the start and looks after
 * each one tick by tick. Car_CreateAll makes the objects, Car_Register sorts them into role lists
 * by their set-up class, and Car_Init loads their data and picks the callbacks that are then
 * entered in the two callback lists. Car_PlaceAllForStart comes after that and can run again for a
 * restart, since it resets state without making new objects. From then on Car_HousekeepingCallback
 * turns impacts, skids and timers into sound events, damage and calls to Car_ResetToTrack. The
 * vehicle table owns the objects while the role lists only borrow them, so Car_DestroyAll takes
 * callbacks out, deletes the vehicles and clears the lists together.
 */
#include "game/common/sim/car_objects.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "game/common/ai/ai_car.h"
#include "game/common/ai/ai_data.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/render/car_particles.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_props.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/track_spec.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

using namespace csim;

// Borrowed pointers, filled by Car_Register; a car can stand in several of these lists at once, so
// nothing may be deleted through them.
CarLists gCarLists;

// Pairs of callback slot and list priority. RemoveSlots names the same slots by hand, so a slot
// added here must be added there too, or its entry outlives the car.
const CarListedSlot kCarSc32Slots[6] = {{kSlotTrackPosition, 6}, {kSlotControls, 21}, {kSlotDrive, 30},
                                        {kSlotGround, 30},        {kSlotCollision, 40}, {kSlotHousekeeping, 50}};
const CarListedSlot kCarSc64Slots[3] = {
    {kSlotRaceProgress, 25}, {kSlotIntegratePosition, 30}, {kSlotIntegrateOrientation, 30}};

namespace {

// Owns the vehicles, in creation order: the set-up cars first, then the prop vehicles.
Car_tObj* gVehicles[kCarMaxVehicles];
int32_t gVehicleCount = 0;
// Splits the vehicle numbers: below it are set-up cars with specs and AI specs, from it upwards
// props. With 6 cars, prop k has number 6 + k.
int32_t gSetupCarCount = 0;

// Sound tables: sample by surface type, impact bank by impact kind, sample
// of car-on-car impacts by sub-kind.
const int32_t kSurfaceSample[16] = {10, 5, 7, 12, 13, 12, 6, 9, 11, 10, 5, 8, 7, 7, 7, 10};
// Indexed by the upper half of impact.kind; ImpactBank answers 3 for a kind outside the table.
const int32_t kImpactBank[7] = {3, 0, 0, 3, 3, 3, 3};
const int32_t kCarImpactSample[6] = {19, 18, 17, 20, 16, 14};

// RACE_TYPE of a skills test: the cars start at the scene's start gate.
constexpr int32_t kRaceTypeSkillsTest = 4;

// Reads a bit that Car_Register sets, so the answer is meaningful only for a registered car.
bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }

// Deduces the capacity from the array itself; a car that no longer fits is left out without a
// report and the count stays at N.
template <size_t N>
void Append(Car_tObj* (&list)[N], int32_t& count, Car_tObj* car) {
  if (count < static_cast<int32_t>(N)) list[count++] = car;
}

int32_t Direction() { return gGameSetup.reverse != 0 ? -1 : 1; }

bool HasGroundContact(const Car_tObj* car) { return CarSim_HasGroundContact(car); }

// Copies the function pointers as they are now: SetSlots must have run before, and changing a slot
// later does not change the lists.
void AddSlots(Car_tObj* car, CallbackList* sc32, CallbackList* sc64) {
  for (const CarListedSlot& s : kCarSc32Slots) CallbackList_Add(sc32, car->callbacks[s.slot], car, s.priority);
  for (const CarListedSlot& s : kCarSc64Slots) CallbackList_Add(sc64, car->callbacks[s.slot], car, s.priority);
}

// Looks entries up by the pointers the slots hold now, so these must still be the ones AddSlots
// entered. After a failed Car_CreateAll it also runs for cars that were never entered.
void RemoveSlots(Car_tObj* car, CallbackList* sc32, CallbackList* sc64) {
  for (int slot : {kSlotTrackPosition, kSlotControls, kSlotDrive, kSlotGround, kSlotCollision, kSlotHousekeeping})
    CallbackList_Remove(sc32, car->callbacks[slot], car);
  for (int slot : {kSlotRaceProgress, kSlotIntegrateOrientation, kSlotIntegratePosition})
    CallbackList_Remove(sc64, car->callbacks[slot], car);
}

// Car_Free leaves the lock and the object itself alone; both go here, after everything the car
// owns.
void DeleteVehicle(Car_tObj* car) {
  Car_Free(car);
  delete car->lock;
  car->lock = nullptr;
  delete car;
}

// Forgets the pointers without deleting anything, so the vehicles must be gone by now. The car
// number counter starts over with the fresh CarLists.
void ClearLists() {
  gCarLists = CarLists{};
  gVehicleCount = 0;
  gSetupCarCount = 0;
  for (Car_tObj*& v : gVehicles) v = nullptr;
}

}  // namespace

int32_t Car_Count() { return gVehicleCount; }
Car_tObj* Car_Get(int32_t n) { return n >= 0 && n < gVehicleCount ? gVehicles[n] : nullptr; }

// The table needs one entry beyond the kModelCodeCount real ones: a bad type is reported and gets
// that last entry, so the caller has a string to copy either way.
const char* Car_ModelCodeOf(int32_t type) {
  const char* const* codes = GameSetup_ModelCodes();
  if (type < 0 || type >= kModelCodeCount) {
    KILN_ERROR("Car_Register - model number %d is outside the model table\n", type);
    return codes[kModelCodeCount];
  }
  return codes[type];
}

// Gives the car its number, kind bits and list places from the class bits of its set-up. Classes
// can be combined, so the kind bits set by an earlier block keep a later one from listing the car
// twice: a car that is both human and AI enters the racers once. A car without a set-up counts as
// class 0 and lands only in the general and position lists.
void Car_Register(Car_tObj* car) {
  const int32_t cls = car->setup ? car->setup->carClass : 0;
  if (!(cls & kClassSmackable)) {
    Append(gCarLists.all, gCarLists.allCount, car);
    Append(gCarLists.byPosition[0], gCarLists.byPositionCount[0], car);
    Append(gCarLists.byPosition[1], gCarLists.byPositionCount[1], car);
    const char* code = Car_ModelCodeOf(car->setup ? car->setup->type : -1);
    // strncpy writes no terminator when the code fills the space, hence the shorter length and the
    // explicit zero after it.
    strncpy(car->modelCode, code, sizeof car->modelCode - 1);
    car->modelCode[sizeof car->modelCode - 1] = 0;
  }
  // Numbers follow the order of registration. Car_ResetToTrack compares them with the set-up's
  // localCar, so cars must be registered in set-up order and before the props.
  car->carNumber = gCarLists.carNumberCounter++;
  car->kind = 0;
  car->humanIndex = -1;
  car->name[0] = 0;
  if (cls & kClassSmackable) {
    Append(gCarLists.props, gCarLists.propCount, car);
    car->kind |= kCarProp;
  }
  if (cls & kClassHuman) {
    // Taken before the append, so it equals the car's place in the humans list.
    car->humanIndex = gCarLists.humanCount;
    Append(gCarLists.humans, gCarLists.humanCount, car);
    Append(gCarLists.racers, gCarLists.racerCount, car);
    Append(gCarLists.perpetrators, gCarLists.perpetratorCount, car);
    car->kind |= kCarHuman | kCarRacer | kCarPerpetrator;
    if (cls & kClassHumanCop) car->kind |= kCarHumanCop;
  }
  if (cls & kClassAI) {
    Append(gCarLists.computer, gCarLists.computerCount, car);
    Append(gCarLists.opponents, gCarLists.opponentCount, car);
    if (!(car->kind & kCarRacer)) Append(gCarLists.racers, gCarLists.racerCount, car);
    car->kind |= kCarComputer | kCarOpponent | kCarRacer;
    // Computer racers count as perpetrators only in a race with cops; human cars do so regardless.
    if (gGameSetup.cops != 0 && !(car->kind & kCarPerpetrator)) {
      Append(gCarLists.perpetrators, gCarLists.perpetratorCount, car);
      car->kind |= kCarPerpetrator;
    }
  }
  if (cls & kClassTraffic) {
    if (!(car->kind & kCarComputer)) Append(gCarLists.computer, gCarLists.computerCount, car);
    Append(gCarLists.traffic, gCarLists.trafficCount, car);
    car->kind |= kCarComputer | kCarTraffic;
  }
  if (cls & (kClassCop | kClassSuperCop)) {
    if (!(car->kind & kCarComputer)) Append(gCarLists.computer, gCarLists.computerCount, car);
    Append(gCarLists.cops, gCarLists.copCount, car);
    car->kind |= kCarComputer | kCarCop;
    if (cls & kClassSuperCop) car->kind |= kCarSuperCop;
  }
}

// Nulls each pointer, because Car_Init comes here again before it makes new emitters.
static void FreeSkidEmitters(Car_tObj* car) {
  for (CarWheel& w : car->wheels) {
    delete w.skidEmitter;
    w.skidEmitter = nullptr;
  }
}

// Chooses the callbacks by role: a prop gets the rest callback and no controls, a computer car is
// driven by the AI, and any other car takes the player's controls and drive callbacks. Needs the
// kind bits of Car_Register and must come before AddSlots.
static void SetSlots(Car_tObj* car) {
  CarSlotFn* s = car->callbacks;
  const bool prop = IsProp(car);
  const bool computer = (car->kind & kCarComputer) != 0;
  s[kSlotTrackPosition] = &Car_UpdateTrackPosition;
  if (!prop && computer && (car->kind & kCarRacer)) s[kSlotTrackPosition] = &AI_DriveCallback;
  // This slot stands in neither slot table, so AddSlots does not enter it in the callback lists.
  s[kSlotReplay] = (prop || computer) ? nullptr : &Replay_CarCallback;
  s[kSlotControls] = prop ? nullptr : (computer ? &AI_EmptyCallback : &CarSim_ControlsCallback);
  s[kSlotRaceProgress] = &RaceProgress_CarCallback;
  s[kSlotDrive] = prop ? &CarSim_RestCallback : (computer ? &AI_DriveCallback : &CarSim_DriveCallback);
  s[kSlotGround] = &CarSim_GroundCallback;
  s[kSlotIntegratePosition] = &CarSim_IntegratePosition;
  // Scaled movement is for human cars alone, and only with catch-up switched on and a commMode of
  // at least 1.
  if ((car->kind & kCarHuman) && gGameSetup.catchupLogic != 0 && gGameSetup.commMode >= 1)
    s[kSlotIntegratePosition] = &CarSim_IntegratePositionScaled;
  s[kSlotIntegrateOrientation] = &CarSim_IntegrateOrientation;
  s[kSlotCollision] = &CarSim_CollisionCallback;
  s[kSlotHousekeeping] = &Car_HousekeepingCallback;
}

// Loads what the vehicle needs and sets its slots; n is the vehicle number, which tells set-up
// cars from props. False means a file or a check failed and leaves the car half built, which
// Car_CreateAll answers by destroying the whole set.
bool Car_Init(Car_tObj* car, int32_t n) {
  const bool setupCar = n < gSetupCarCount;
  if (setupCar) {
    // Deleting first lets the function run again on the same car without leaking the earlier
    // specs.
    delete car->specs;
    delete car->aiSpecs;
    car->specs = new CarSpecs{};
    car->aiSpecs = new AISpecs{};
    if (!CarSpecs_Load(car) || !AISpecs_Load(car)) return false;
    AI_InitCarFromSpecs(car);
    AI_ResetCar(car);
  }
  SetSlots(car);
  delete car->model;
  car->model = nullptr;
  // A prop with a body in the world gets no model of its own here, so it is finished at this
  // point.
  if (IsProp(car) && car->worldBody) {
    FreeSkidEmitters(car);
    return true;
  }
  GameSetupCar* setup = car->setup;
  car->model = new R3DCar(car, 24, 14, n == gGameSetup.localCar ? 3 : 2);
  car->bodyStyle = setup->bodyStyle;
  car->model->SetBodyStyle(setup->bodyStyle);
  car->model->ApplyColourPackage(setup->stripePackage);
  // One byte longer than the set-up field and zeroed, so a name that fills the field completely
  // still ends in a zero.
  char file[sizeof setup->fileName + 1] = {};
  memcpy(file, setup->fileName, sizeof setup->fileName);
  // The name comes from the set-up and is about to be joined to a folder path, so it must pass as
  // a plain name first.
  if (!DataPath_PlainName(file)) {
    KILN_ERROR("Car_Init - car %d has no usable model name \"%s\"\n", n, file);
    return false;
  }
  std::string path = std::string(CarData_Folder(kCarDataCars)) + file;
  if (!car->model->Load(path.c_str())) return false;
  car->model->SetRaceCar(true);
  // A model must give one collision point per wheel.
  if (!CarSim_InitBodyPoints(car, car->model->contactPoints, car->model->contactPointCount)) return false;
  FreeSkidEmitters(car);
  for (CarWheel& w : car->wheels) w.skidEmitter = new SkidEmitter(car->specs->tyreWidth);
  return true;
}

static void FillPropSetups(int32_t count);

// Works in two passes: first all vehicles are made and registered, then each is initialised and
// entered in the callback lists. The checks come before anything is destroyed, so a refused set-up
// leaves the earlier cars as they were. A failure after that point leaves no cars at all.
bool Car_CreateAll(CallbackList* sc32, CallbackList* sc64) {
  const int32_t numCars = gGameSetup.numCars;
  const int32_t numProps = gGameSetup.numSmackables;
  if (numCars < 0 || numCars > kCarMaxSetupCars || numProps < 0 || numCars + numProps > kCarMaxVehicles) {
    KILN_ERROR("Car_CreateAll - %d cars and %d prop vehicles do not fit (at most %d cars, %d in all)\n",
               numCars, numProps, kCarMaxSetupCars, kCarMaxVehicles);
    return false;
  }
  // With no cars there is no local car to check, so any localCar value passes then.
  if (numCars > 0 && (gGameSetup.localCar < 0 || gGameSetup.localCar >= numCars)) {
    KILN_ERROR("Car_CreateAll - LOCAL_CAR %d is not one of the %d cars\n", gGameSetup.localCar, numCars);
    return false;
  }
  if (!sc32 || !sc64) {
    KILN_ERROR("Car_CreateAll - the race has no callback lists\n");
    return false;
  }
  // Cars of an earlier set-up go first, with their entries.
  Car_DestroyAll(sc32, sc64);
  // The records must be filled before the loop below, where each prop takes a pointer to its own.
  FillPropSetups(numProps);
  // The parts data is needed only while CarParts_ApplyToCar runs; CarParts_Free releases it below
  // on success and failure alike.
  CarParts_Load();
  ClearLists();
  gSetupCarCount = numCars;

  bool ok = true;
  for (int32_t i = 0; i < numCars + numProps; ++i) {
    Car_tObj* car = new Car_tObj{};
    for (int32_t& t : car->race.table) t = -1;
    if (i < numCars) {
      car->setup = &gGameSetup.cars[i];
      for (Parts_tCarParts*& p : car->parts) p = new Parts_tCarParts{};
      // A failure is only noted, so this car and the rest still reach the vehicle table, from
      // which Car_DestroyAll frees them.
      if (!CarParts_ApplyToCar(car)) ok = false;
    } else {
      car->setup = PropVehicles_SetupRecord(i - numCars);
      car->worldBody = car->setup->reserved4;
    }
    gVehicles[gVehicleCount++] = car;
    Car_Register(car);
  }
  // Goes through the list in registration order, so j serves as the vehicle number. A car enters
  // the callback lists only after its Car_Init succeeded, so its slots are filled by then.
  for (int32_t j = 0; ok && j < gCarLists.allCount; ++j) {
    Car_tObj* car = gCarLists.all[j];
    if (!Car_Init(car, j)) {
      ok = false;
      break;
    }
    AddSlots(car, sc32, sc64);
  }
  // Props are numbered after the cars, which is how Car_Init knows to load no specs for them.
  for (int32_t k = 0; ok && k < gCarLists.propCount; ++k) {
    Car_tObj* car = gCarLists.props[k];
    if (!Car_Init(car, numCars + k)) {
      ok = false;
      break;
    }
    AddSlots(car, sc32, sc64);
  }
  CarParts_Free();
  if (!ok) {
    KILN_ERROR("Car_CreateAll - the cars of the race could not be made\n");
    Car_DestroyAll(sc32, sc64);
    return false;
  }
  return true;
}

// Finds the start node and sideways offset for the car's starting position. The grid is laid out
// ahead of base in the driving direction, with lower positions further ahead; even positions stand
// on the left, odd ones on the right.
void Car_GetGridPosition(Car_tObj* car, int32_t base, int32_t* nodeOut, Vec3* offsetOut) {
  const SimPath* path = SimPath_Get();
  int32_t d = Direction();
  // Mirrors the base node on a reversed circuit. The remainder of a negative number is negative in
  // C++, hence the second one: with 400 nodes, base 30 gives -30, then 370, while base 0 stays 0.
  if (d < 0 && gGameSetup.linearTrack == 0 && path && path->nodeCount > 0)
    base = ((-base) % path->nodeCount + path->nodeCount) % path->nodeCount;
  const int32_t p = car->setup ? car->setup->startingPos : 0;
  const int32_t R = gCarLists.racerCount;
  int32_t steps;
  // The derby grid is spread by the number of cars, with whole-number division: 6 cars and 6
  // racers give 39 nodes per place, so position 0 starts 196 nodes from base and position 5 starts
  // 1. An ordinary grid of 6 uses 3 nodes per place, from 19 down to 4. One or two racers share
  // the next node, side by side.
  if (gGameSetup.feGameType == 3 && gGameSetup.derby != 0 && gGameSetup.numCars > 0)
    steps = ((R - p - 1) * (234 / gGameSetup.numCars) + 1) * d;
  else if (R > 2)
    steps = ((R - p) * 3 + 1) * d;
  else
    steps = d;
  int32_t node = path && path->nodeCount > 0 ? path->StepNode(base, steps, -1) : base + steps;
  bool left = (p % 2) == 0;
  // Swaps the sides when the two directions are opposed. Car_PlaceForStart sets both alike, so its
  // grid keeps even positions on the left.
  if (car->race.wantedDirection * car->race.travelDirection == -1) left = !left;
  float lateral = 0.0f;
  if (path && node >= 0 && node < path->nodeCount) {
    const SimPathNode& nd = path->nodes[node];
    // Width of the road on that side: the inner strip plus its lanes. Half of it puts the car in
    // the middle of the side; an inner strip of 1 and two lanes of 4 give 9, so the offset is 4.5,
    // negative on the left.
    float width = left ? nd.leftInner + nd.lanesLeft * nd.laneWidthLeft
                       : nd.rightInner + nd.lanesRight * nd.laneWidthRight;
    lateral = (left ? -0.5f : 0.5f) * std::fabs(width);
  }
  *nodeOut = node;
  *offsetOut = V3(lateral, 0.5f, 0.0f);
}

// Zone damage and part wear are percentages (0 intact .. 100); a set-up
// word outside that range (a huge or negative float) would make the car's
// damage figures overflow or stop its steering, so it is brought into range.
constexpr float kCarDamageWordMax = 100.0f;

// Brings a word into 0 to 100 and reports any change: 250 becomes 100 and -3 becomes 0. A NaN
// becomes 0, because fmax returns its other operand.
static float DamageWord(int32_t word, int32_t carNumber, const char* key, int index) {
  const float v = GameSetup_WordAsFloat(word);
  const float c = std::fmin(std::fmax(v, 0.0f), kCarDamageWordMax);
  // Also true for a NaN, which is unequal to everything, so that case is reported as well.
  if (c != v)
    KILN_WARNING("Car_PlaceForStart - car %d %s[%d] is %g, outside 0 .. %g; set to %g\n", carNumber, key,
                 index, static_cast<double>(v), static_cast<double>(kCarDamageWordMax), static_cast<double>(c));
  return c;
}

// Gives a prop its physics and pose; n is the vehicle number, counted on from the cars.
static void PlaceProp(Car_tObj* car, int32_t n) {
  // Vehicle number with bit 8 set, as for the cars: 12 becomes 268.
  const int32_t identity = n | 0x100;
  if (PropVehicle_HasBody(identity)) {
    // Comes before CarSim_InitCar, which is handed the car's mass and half extents.
    PropVehicle_SetupPhysics(car, identity);
    CarSim_InitCar(car, identity, car->mass, car->halfExtent.x, car->halfExtent.y, car->halfExtent.z);
    PropVehicle_Place(car);
    CarSim_ResetDynamics(car);
    return;
  }
  // A prop vehicle made without a body of the world (NUMSMACKABLES set
  // by hand) is a 1 m box resting at the origin, asleep.
  CarSim_InitCar(car, identity, 1.0f, 0.5f, 0.5f, 0.5f);
  car->body = FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
  car->groundFrame = car->body;
  car->dynamic = 0;
  car->asleep = 1;
  car->active = 1;
  CarSim_ResetDynamics(car);
}

// Puts the car at a scene element, facing along the element's first row. Without a path it falls
// back to node 1 and skips the second placement, but still takes the element's heading.
void Car_PlaceAtSceneElement(Car_tObj* car, const CSceneElem* element) {
  const SimPath* path = SimPath_Get();
  const Vec3 at = element->Position();
  const int32_t node = path && path->nodeCount > 0 ? path->NearestNode(at, -1) : 1;
  const int32_t direction = car->race.travelDirection;
  // Placed on the node first for its path frame, then again at the
  // element's spot in that frame, so the ground contact settles the height.
  Car_PlaceOnPath(car, node, V3(0, 0, 0), direction);
  if (path && node >= 0 && node < path->nodeCount) {
    // The element's spot relative to the node, in path axes; its own height is replaced by 0.5
    // above the path.
    Vec3 local = ToLocal(car->pathFrame, at - path->nodes[node].position);
    local.y = 0.5f;
    Car_PlaceOnPath(car, node, local, direction);
  }
  const Mat3& m = element->Rotation();
  // Forward is kept as given, while right and up are rebuilt by cross products, so the body matrix
  // has perpendicular axes even when the element's rows are skewed.
  const Vec3 forward = NormaliseMul(Row(m, 0));
  const Vec3 right = NormaliseMul(Cross(Row(m, 1), forward));
  const Vec3 up = Cross(forward, right);
  if (IsZero(forward) || IsZero(right)) return;  // a degenerate element keeps the path's heading
  car->body = FromRows(right, up, forward);
  car->groundFrame = car->body;
  car->velocity = V3(0, 0, 0);
  car->angularVelocity = V3(0, 0, 0);
  // The points still belong to the pose before the turn. Making the previous contact equal to the
  // new one leaves no apparent wheel movement between the two.
  CarSim_UpdateWorldPoints(car);
  for (int i = 0; i < kCarWheels; ++i) {
    car->wheels[i].contactPoint = car->bodyPointsWorld[i];
    car->wheels[i].previousContactPoint = car->bodyPointsWorld[i];
  }
}

// Returns a vehicle to its state at the start of a run. It relies on Car_Init, since a car's specs
// are read without a check, and sets the directions first because the grid and path placement use
// them.
void Car_PlaceForStart(Car_tObj* car, int32_t n) {
  RaceProgress_ResetCar(car);
  car->locator = TrackLocator();
  car->race.travelDirection = Direction();
  car->race.wantedDirection = Direction();
  // A placed car starts new marks; its old strips stay and fade as usual.
  for (CarWheel& w : car->wheels)
    if (w.skidEmitter) w.skidEmitter->Reset();
  if (IsProp(car)) {
    PlaceProp(car, n);
  } else {
    const CarSpecs& s = *car->specs;
    // The specs' mass is divided by 128 here: 166400 becomes 1300.
    CarSim_InitCar(car, n | 0x100, s.mass * (1.0f / 128.0f), car->halfExtent.x, car->halfExtent.y,
                   car->halfExtent.z);
    for (int z = 0; z < kCarDamageZones; ++z)
      car->damageZones[z] = DamageWord(car->setup->damageZones[z], n, ".DAMAGEZONES", z);
    for (int k = 0; k < kCarPartBlocks; ++k)
      if (car->parts[k]) car->parts[k]->wear = DamageWord(car->setup->partDamage[k], n, ".PARTDAMAGE", k);
    // Must follow the loops above, which have just written the zone damage and the part wear.
    CarDamage_UpdatePartWear(car, 1);
    // Every run starts the engine as the first one does, so a run (and
    // its replay) does not depend on the run before it.
    car->engineRunTicks = 0;
    CarSim_ResetDynamics(car);

    const SimPath* path = SimPath_Get();
    CTriggerElem* start = Scene_FindTriggerByKind(kTriggerStart);
    if (gGameSetup.raceType == kRaceTypeSkillsTest && start != nullptr) {
      // A skills test starts at its scene's start gate.
      Car_PlaceAtSceneElement(car, start);
      // Takes the locator's node, so it has to come after the placement.
      RaceProgress_StartAt(car, car->locator.node);
      car->race.startedAtScene = 1;
      start->UpdateTargetObject();
    } else {
      // The grid counts from the start gate's node; without one from node 1,
      // or node 50 on a long point-to-point road.
      int32_t base = 1;
      if (start != nullptr && path && path->nodeCount > 0)
        base = path->NearestNode(start->Position(), -1);
      else if (gGameSetup.linearTrack != 0 && path && path->nodeCount >= 100)
        base = 50;
      int32_t node;
      Vec3 offset;
      Car_GetGridPosition(car, base, &node, &offset);
      Car_PlaceOnPath(car, node, offset, car->race.travelDirection);
      RaceProgress_StartAt(car, car->locator.node);
    }
  }

  car->catchUp = 1.0f;
  car->aiDrive = car->setup ? car->setup->aiDrive : 0;
  car->steerInput = car->steer = 0;
  car->throttleInput = car->brakeInput = 0;
  car->throttle = car->brake = 0;
  // Headlights on (bits 0 and 1) when the track runs at night.
  car->lightFlags = TrackSpec_Current().Night() != 0 ? 0x03 : 0;
  car->sirenRequest = 0;
  car->replaySteer[0] = car->replaySteer[1] = 0.0f;
  if (!IsProp(car)) {
    // Wheels and contact points are set from the final pose, so this stays behind the placement
    // above.
    Car_UpdateTrackPosition(car);
    for (int i = 0; i < kCarWheels; ++i) CarSim_ResetWheel(car, i);
    CarSim_UpdateWorldPoints(car);
    for (int i = 0; i < kCarWheels; ++i) car->wheels[i].contactPoint = car->bodyPointsWorld[i];
  }
  AI_ResetCar(car);
  car->overturnTimer = 0;
  car->heavyImpactFlag = 0;
  car->soundEventCount = 0;
  car->stuckTimer = 0;
  car->stuckHold = 0;
  car->resetCooldown = 0;
  car->frontSquealing = car->rearSquealing = car->scraping = 0;
  // Carried across the wipe, because the fresh CarImpact would lose it while the rest of the
  // impact is meant to go.
  int32_t propKind = car->impact.propKind;
  car->impact = CarImpact{};
  car->impact.propKind = propKind;
}

// Places all vehicles for a start or restart, cars before props.
void Car_PlaceAllForStart() {
  // The inboxes drop records no newer than the last one stored, so ticks remembered from the run
  // before would make early records of the new run look stale.
  CarNet_ResetAll();
  // Both position lists go back to registration order, whatever order the last run left them in.
  gCarLists.byPositionCount[0] = gCarLists.byPositionCount[1] = gCarLists.allCount;
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    gCarLists.byPosition[0][i] = gCarLists.all[i];
    gCarLists.byPosition[1][i] = gCarLists.all[i];
  }
  for (int32_t i = 0; i < gCarLists.allCount; ++i) Car_PlaceForStart(gCarLists.all[i], i);
  for (int32_t k = 0; k < gCarLists.propCount; ++k) Car_PlaceForStart(gCarLists.props[k], gSetupCarCount + k);
}

// Puts the car back on the road at a free node, at rest. Reason 0 comes from the overturn timer
// and may leave an upright car where it is; 1 is a stuck car, 2 a request by the driver; 3 starts
// the search from the race's last node instead of the current one.
void Car_ResetToTrack(Car_tObj* car, int32_t reason) {
  if (gGameSetup.raceType == kRaceTypeSkillsTest && strncmp(gGameSetup.trackName, "skidpad", sizeof gGameSetup.trackName) == 0)
    return;
  car->overturnTimer = 0;
  car->heavyImpactFlag = 0;
  // A car being counted as stuck is not moved, which is why the housekeeping zeroes stuckTimer
  // before it calls with reason 1.
  if (car->stuckTimer != 0) {
    car->heavyImpactFlag = 0;
    return;
  }
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0) return;
  if (reason == 0) {
    Vec3 pathUp = Row(car->pathFrame, 1);
    // Upright means leaning less than about 41 degrees from the path's up axis (cosine 0.75),
    // hardly rolling or pitching, and close above a real surface.
    bool upright = Dot(Row(car->body, 1), pathUp) > 0.75f && std::fabs(car->angularVelocity.x) < 1.0f &&
                   std::fabs(car->angularVelocity.z) < 1.0f && car->surfaceType != 0 &&
                   car->locator.node >= 0 && car->locator.Face() != nullptr && car->clearance < 1.0f;
    if (upright) {
      // Body points touching the ground: a car on its wheels touches with
      // the wheel points; more mean it lies on its body.
      int contacts = 0;
      for (int i = 0; i < car->bodyPointCount; ++i)
        contacts += car->bodyPointsWorld[i].y - car->groundHeight < 0.05f ? 1 : 0;
      // With up to five points on the ground the car stays put; its overturn timer was already
      // cleared above.
      if (contacts <= 5) return;
    }
  }
  int32_t node = reason == 3 ? car->race.lastNode : car->locator.node;
  if (node < 0 || node >= path->nodeCount) node = 1;
  const int32_t step = Direction();
  // A free node: the track has a surface there and no other car stands on
  // it.  The search gives up after one lap of nodes.
  for (int32_t tries = 0; tries < path->nodeCount; ++tries) {
    TrackLocator probe;
    probe.ResetToNode(node);
    probe.Update(path->nodes[node].position, false);
    // The low four bits hold the surface type, and 0 means there is no road at the node. If no
    // node passes in the whole lap, the last one tried is used anyway.
    bool free = (probe.surface & 15) != 0;
    for (int32_t i = 0; free && i < gVehicleCount; ++i) {
      const Car_tObj* o = gVehicles[i];
      if (o == car || !o->active) continue;
      if (o->locator.node == node) free = false;
    }
    if (free) break;
    node = path->StepNode(node, step, -1);
  }
  CarSim_ResetDynamics(car);
  // An opponent goes back onto the racing line at the node.
  Vec3 offset = V3(0, 0, 0);
  if (car->kind & kCarOpponent) {
    const SimPathNode& nd = path->nodes[static_cast<size_t>(node)];
    float line[2];
    AI_RacingLineAt(node, line);
    offset.x = (line[0] - nd.position.x) * nd.right.x + (line[1] - nd.position.z) * nd.right.z;
  }
  // Faces the car in the direction it should go, even if it was travelling the wrong way.
  Car_PlaceOnPath(car, node, offset, car->race.wantedDirection);
  // The player's camera comes back with the car (not while a replay plays,
  // whose camera the playback drives).
  if (car->carNumber == gGameSetup.localCar && Replay_RunRecorded()) RaceCamera_ResetToCar(0);
  car->velocity = V3(0, 0, 0);
  car->angularVelocity = V3(0, 0, 0);
  int32_t propKind = car->impact.propKind;
  car->impact = CarImpact{};
  car->impact.propKind = propKind;
  // Skid left over from before the move would be heard as tyre squeal at the new place.
  for (CarWheel& w : car->wheels) {
    w.latForce = w.longForce = 0;
    w.skid = 0;
  }
}

// Queues a sound for this car. When the queue is full the new event is dropped and the older ones
// stay.
void Car_AddSoundEvent(Car_tObj* car, int32_t type, int32_t other, int32_t bank, int32_t sample, float strength,
                       int32_t flags) {
  if (car->soundEventCount >= kCarSoundEvents) return;
  car->soundEvents[car->soundEventCount++] = CarSoundEvent{type, other, bank, sample, strength, flags};
}

// Empties the queues of all vehicles, props included; without it they would fill up and take no
// more events.
void Car_ClearSoundEvents() {
  for (int32_t i = 0; i < gVehicleCount; ++i) {
    gVehicles[i]->soundEventCount = 0;
    gVehicles[i]->impactSoundPoint = V3(0, 0, 0);
  }
}

// impact.kind holds the kind in its upper 16 bits and a sub-kind in its low byte. 0x50002 is a car
// impact with sub-kind 2, giving sample 17; 0x30004 looks up surface 4, giving 13. Otherwise the
// surface under the car decides.
static int32_t ImpactSample(const Car_tObj* car) {
  int32_t kind = car->impact.kind >> 16, sub = car->impact.kind & 0xFF;
  if (kind == 5 && sub < 6) return kCarImpactSample[sub];
  if (kind == 3) return kSurfaceSample[sub & 15];
  return kSurfaceSample[car->surfaceType & 15];
}

static int32_t ImpactBank(const Car_tObj* car) {
  int32_t kind = car->impact.kind >> 16;
  return kind >= 0 && kind < 7 ? kImpactBank[kind] : 3;
}

static void ClearImpact(Car_tObj* car) {
  car->impact.strength = 0;
  car->impact.other = nullptr;
  car->impact.kind = 0;
  car->impact.point = V3(0, 0, 0);
}

// The order matters: the impact is recorded and used before ClearImpact wipes it, and resets come
// before the overturn check, which then sees the new pose. Inactive or sleeping vehicles return at
// once, so their timers stand still.
void Car_HousekeepingCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  if (!car->active || car->asleep) return;
  const int32_t tick = CarSim_RaceTick();
  // Keeps a copy for later readers, since ClearImpact wipes the live impact further down.
  if (car->impact.strength != 0.0f) {
    car->lastImpactStrength = car->impact.strength;
    car->lastImpactTick = tick;
    car->lastImpactOther = car->impact.other;
  }
  if (IsProp(car)) {
    // Props make only the impact sound, for strengths above 0.15 and capped at 50; the timers and
    // tyre sounds below are for cars.
    if (car->impact.strength > 0.15f)
      Car_AddSoundEvent(car, 1, -1, ImpactBank(car), ImpactSample(car), std::fmin(car->impact.strength, 50.0f), 0);
    ClearImpact(car);
    return;
  }
  AI_ReverseAfterCollisionCheck(car);

  // Stuck.
  if (car->stuckTimer != 0) {
    // The timer is not started here, only advanced while the car is almost still, so moving pauses
    // it without clearing it.
    if (car->stuckTimer > 320) {
      car->stuckTimer = 0;
      Car_ResetToTrack(car, 1);
    } else if (std::fabs(car->localVelocity[0]) < 0.1f && std::fabs(car->localVelocity[2]) < 0.1f) {
      ++car->stuckTimer;
    }
  }
  // Reset on request.
  if (car->stuckTimer == 0 && car->stuckHold == 0 && car->actionCode == 5 && car->race.finishState == 0 &&
      tick > 768 && car->resetCooldown == 0 && car->planarSpeed < 27.6f) {
    Car_ResetToTrack(car, 2);
    car->resetCooldown = 160;
  } else if (car->resetCooldown > 0) {
    --car->resetCooldown;
  }
  if (!HasGroundContact(car)) car->heavyImpactFlag = 0;

  // Impact.
  if (car->impact.strength != 0.0f) {
    const float e = car->impact.strength;
    // Impact strengths are plain floats (a wall hit gives three times the
    // closing speed); a heavy world impact is one above 100.
    if (car->impact.other == nullptr && e > 100.0f) {
      // Only human cars take damage from a heavy world impact; the flag and the overturn timer
      // apply to the others too.
      if (car->kind & kCarHuman) CarSim_ImpactDamage(car, e, 1, 0);
      car->heavyImpactFlag = 1;
      for (CarWheel& w : car->wheels) w.skid = 0;
      if (car->overturnTimer <= 0) car->overturnTimer = 192;
    }
    // The force-feedback jolt of the impact (played only for the car the
    // force feedback follows).
    const float point[3] = {car->impact.point.x, car->impact.point.y, car->impact.point.z};
    Controls_FFCollision(car, point, e, car->impact.kind >> 16);
    car->impactSoundPoint = car->impact.point;
    // Weaker impacts make no sound. The factor 8 cancels the 0.125 when another car is involved:
    // strength 4 sounds as 4 between cars, but as 0.5 against the world.
    if (e > 1.5f) {
      float s = e * 0.125f;
      if ((car->impact.kind >> 16) == 5 && car->impact.other) s *= 8.0f;
      Car_AddSoundEvent(car, 1, car->impact.other ? car->impact.other->carNumber : -1, ImpactBank(car),
                        ImpactSample(car), s, 0);
    }
    // Scrapes on the ground and along the walls throw sparks.
    if (CarParticles_SparkingImpact(car->impact.kind)) CarParticles_EmitSparks(car, car->impact.point, car->velocity);
    ClearImpact(car);
  }

  // Overturned.
  if (car->overturnTimer > 0) {
    // Off any surface the time runs nine times as fast: a full 192 is used up in 22 calls instead
    // of 192.
    car->overturnTimer -= car->surfaceType == 0 ? 9 : 1;
    if (car->upDotNormal > 0.75f && HasGroundContact(car)) {
      car->overturnTimer = 0;
    } else if (car->overturnTimer <= 0) {
      Car_ResetToTrack(car, 0);
    }
  }
  // Arms the timer when the car leans more than about 84 degrees from the path or has no surface
  // under it. A car still in that state after the reset above gets another 192.
  if (car->overturnTimer <= 0 &&
      (Dot(Row(car->body, 1), Row(car->pathFrame, 1)) < 0.1f || car->surfaceType == 0))
    car->overturnTimer = 192;

  // Tyre squeal and roof scrape.
  if (car->upDotNormal > 0.2f) {
    // The scrape and the rear squeal share event types 4 and 5, so the scrape is ended before a
    // rear squeal can begin.
    if (car->scraping) {
      Car_AddSoundEvent(car, 5, -1, 0, kSurfaceSample[car->surfaceType & 15], 0.0f, 20);
      car->scraping = 0;
    }
    float front = 0.0f, rear = 0.0f;
    // Far away, off the ground or badly tilted, both strengths stay 0, which also sends the stop
    // event for a squeal still running.
    if (!(car->racerDistance >= 60.0f || car->clearance >= 0.1f || car->upDotNormal <= 0.5f)) {
      // Skid of the two front wheels together, held to 0 to 10: 7 and 6 give 10. The rear pair is
      // treated alike but halved when sent.
      front = std::fmax(0.0f, std::fmin(car->wheels[0].skid + car->wheels[1].skid, 10.0f));
      rear = std::fmax(0.0f, std::fmin(car->wheels[2].skid + car->wheels[3].skid, 10.0f));
    }
    int32_t sample = kSurfaceSample[car->surfaceType & 15];
    // On this track, sample 5 is kept only beneath a roof face; in the open it becomes 6.
    if (sample == 5 && CarSim_Autobahn()) {
      WTreeElem_Face* roof = nullptr;
      if (car->locator.FindRoofFace(car->position, &roof) == 0 || !roof) sample = 6;
    }
    int32_t cls = car->specs ? car->specs->tyreClass : 0;
    int32_t bank = cls == 1 ? 2 : (cls == 2 ? 1 : 0);
    // A squeal is sent again on each call with its current strength, while the stop event goes out
    // once, guarded by the flag.
    if (front != 0.0f) {
      Car_AddSoundEvent(car, 2, -1, bank, sample, front, 18);
      car->frontSquealing = 1;
    } else if (car->frontSquealing) {
      Car_AddSoundEvent(car, 3, -1, bank, sample, 0.0f, 18);
      car->frontSquealing = 0;
    }
    if (rear != 0.0f) {
      Car_AddSoundEvent(car, 4, -1, bank, sample, rear * 0.5f, 20);
      car->rearSquealing = 1;
    } else if (car->rearSquealing) {
      Car_AddSoundEvent(car, 5, -1, bank, sample, 0.0f, 20);
      car->rearSquealing = 0;
    }
  } else {
    // Sliding on its roof or side, the car scrapes with a quarter of its speed, varied at random:
    // at speed 20 and a fraction of 0.5, 5 becomes about 4.17.
    float s = car->planarSpeed * 0.25f;
    if (s > 0.1f && car->clearance < 0.1f) {
      s *= 1.0f - CarSim_RandomFraction() / 3.0f;
      Car_AddSoundEvent(car, 4, -1, 0, kSurfaceSample[car->surfaceType & 15], s, 20);
      car->scraping = 1;
    } else if (car->scraping) {
      Car_AddSoundEvent(car, 5, -1, 0, kSurfaceSample[car->surfaceType & 15], 0.0f, 20);
      car->scraping = 0;
    }
  }
}

// Releases what the car owns and nulls the pointers, but keeps the object and its lock. The prop
// test needs the kind bits, and AI_FreeCar runs while the specs still exist.
void Car_Free(Car_tObj* car) {
  if (!car) return;
  if (IsProp(car)) PropVehicle_Release(car);
  AI_FreeCar(car);
  FreeSkidEmitters(car);
  for (Parts_tCarParts*& p : car->parts) {
    delete p;
    p = nullptr;
  }
  delete car->specs;
  delete car->aiSpecs;
  delete car->model;
  car->specs = nullptr;
  car->aiSpecs = nullptr;
  car->model = nullptr;
}

// Deletes all vehicles and empties the tables; also the clean-up after a failed Car_CreateAll, so
// cars may be only partly built here.
void Car_DestroyAll(CallbackList* sc32, CallbackList* sc64) {
  for (int32_t i = 0; i < gVehicleCount; ++i) {
    Car_tObj* car = gVehicles[i];
    if (!car) continue;
    // The list entries carry the car's pointer as their argument, so they must go before the car
    // does. With either list missing this step is skipped.
    if (sc32 && sc64) RemoveSlots(car, sc32, sc64);
    DeleteVehicle(car);
    gVehicles[i] = nullptr;
  }
  ClearLists();
}

static void FillPropSetups(int32_t count) { PropVehicles_FillSetups(count); }
