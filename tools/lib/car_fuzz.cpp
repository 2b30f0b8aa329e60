/*
 * Runs raw bytes through the car data parsers and, once a parser accepts them, on through the code
 * that uses its result, so the steps after parsing are exercised too. A fuzz entry answers 1 when
 * the input went all the way and 0 when it was turned away. The seed functions beside them give
 * well-formed inputs built by the car writers. The parts table and the network records live
 * outside these functions, so their entries clear them before use and one input does not depend on
 * the last.
 */
#include "tools/lib/car_fuzz.h"

#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "tools/lib/car_writer.h"

// Inputs of a ".sim" record's size or more are read as one, shorter ones as
// an ".ais" record.
int CARS_fuzzspecs(const uint8_t* data, size_t size) {
  if (size >= kCarSpecsFileSize) {
    CarSpecs s{};
    if (!CarSpecs_Read(data, size, &s)) return 0;
    GameSetupCar setup{};
    tools::SetReferenceSetupCar(&setup);
    CarSpecs_ConvertUnits(&s, setup);
    CarSpecs_Modify(&s, setup, nullptr);
    return 1;
  }
  AISpecs a{};
  if (!AISpecs_Read(data, size, &a)) return 0;
  AISpecs_Normalise(&a, 1.1f, 1.0f);
  return 1;
}

std::vector<std::vector<uint8_t>> CARS_specseeds() {
  CarSpecs other = tools::ReferenceCarSpecs();
  // The second seed differs from the first in gear count and top revs only, giving two records of
  // the same layout to start from.
  other.gearCount = 4;
  other.maxRpm = 9000.0f;
  return {tools::CarSimBytes(tools::ReferenceCarSpecs()), tools::CarSimBytes(other),
          tools::CarAisBytes(tools::ReferenceAISpecs())};
}

int CARS_fuzzparts(const uint8_t* data, size_t size) {
  CarParts_Free();
  CarParts_LoadBytes(data, size);
  // Taken now because the table is emptied again before the return.
  int ok = CarParts_Count() > 0;
  GameSetupCar setup{};
  Parts_tCarParts blocks[kCarPartSlots];
  Parts_tCarParts* ptr[kCarPartSlots];
  for (int i = 0; i < kCarPartSlots; ++i) ptr[i] = &blocks[i];
  // Name every part of the table (the first twenty).
  for (int i = 0; i < CarParts_Count() && i < kCarPartSlots; ++i) setup.partIndex[i] = CarParts_Table()[i].number;
  CarParts_ApplyToSetup(&setup, ptr, nullptr);
  CarSpecs s{};
  std::vector<uint8_t> sim = tools::CarSimBytes(tools::ReferenceCarSpecs());
  if (CarSpecs_Read(sim.data(), sim.size(), &s)) {
    tools::SetReferenceSetupCar(&setup);
    CarSpecs_ConvertUnits(&s, setup);
    CarSpecs_Modify(&s, setup, ptr);
  }
  CarParts_Free();
  return ok;
}

std::vector<std::vector<uint8_t>> CARS_partseeds() { return {tools::CarPartsBytes(tools::SampleCarParts())}; }

int CARS_fuzzmodel(const uint8_t* data, size_t size) {
  GameSetupCar setup{};
  setup.geomConfig[3] = 7;  // the second seed's group is taken on switch 3 = 7
  Car_tObj car{};
  car.setup = &setup;
  R3DCar model(&car, 24, 14, 2);
  if (!model.LoadFromMemory(data, size)) return 0;
  return CarSim_InitBodyPoints(&car, model.contactPoints, model.contactPointCount) ? 1 : 0;
}

std::vector<std::vector<uint8_t>> CARS_modelseeds() {
  // Four corner points under switch 3 = 7, the value CARS_fuzzmodel puts in its set-up; change the
  // two together.
  std::vector<Vec3> few = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}, {1, 0, -1}};
  return {tools::CarModelPack(tools::ReferenceContactPoints()), tools::CarModelPack(few, 3, 7)};
}

// A record is read, stored for car 1 and taken into a car's state group
// (which may snap the car to it).
int CARS_fuzzstate(const uint8_t* data, size_t size) {
  CarNetRecord rec;
  if (!CarNet_UnpackState(data, size, &rec)) return 0;
  // CarNet_UnpackState above only filters bad records; the stored ones outlast a call, so those of
  // earlier inputs go first.
  CarNet_ResetAll();
  if (NetCar_ReceiveState(1, data, size) != kCarNetStored) return 0;
  Car_tObj car{};
  // Must be the number the record was stored under above, or the car would not be the one it
  // belongs to.
  car.carNumber = 1;
  NetCar_ServiceState(&car);
  return 1;
}

std::vector<std::vector<uint8_t>> CARS_stateseeds() {
  Car_tObj car{};
  CarSim_RotationFromAngles(&car.body, 0.0f, 0.2f, 0.0f);
  car.position = Vec3{120.0f, 1.5f, -40.0f};
  car.velocity = Vec3{3.0f, 0.0f, 25.0f};
  car.steer = -20;
  car.brake = 40;
  // CarNet_PackState is not handed a tick, so the race tick is set before each record is packed
  // (100, then 7) and put back to 0 at the end.
  CarSim_SetRaceTick(100);
  std::vector<uint8_t> a(kCarNetRecordSize);
  CarNet_PackState(&car, a.data());
  CarSim_RotationFromAngles(&car.body, 0.5f, 0.0f, 0.5f);
  CarSim_SetRaceTick(7);
  std::vector<uint8_t> b(kCarNetRecordSize);
  CarNet_PackState(&car, b.data());
  CarSim_SetRaceTick(0);
  return {a, b};
}
