// The frontend's record of one concrete car: a car the player owns, a car
// of the used-car market, a rival's, traffic or police car sent into a race.
//
// The record is an 1880-byte image (saved byte for byte, so its layout is a
// file format) and two lists of part records the car owns: the standard
// parts its model comes with and the parts fitted now.  Cars made from a
// model join a registry of live cars that hands out the smallest free car
// number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_partsmarket.h"

class FEDataStreamCursor;

constexpr size_t kPlayerCarImageSize = 1880;
constexpr int kPlayerCarDamageZones = 10;
constexpr int kPlayerCarSetupValues = 17;
constexpr int kPlayerCarRaceParts = 20;

// Part groups for wear and repair.
enum class PartGroup {
  Engine, Brakes, Transmission, Suspension, Shocks, Bodywork, SwayBars, Tyres, Cosmetic, Overall
};

// The set-up values, in record order.
enum SetupValue {
  kSetupFDownForce, kSetupRDownForce, kSetupBrakeBias, kSetupRideHeight, kSetupSuspension,
  kSetupSteeringToe, kSetupShockRate, kSetupFTirePressure, kSetupRTirePressure, kSetupGear0,
};

// What the race records of a car depend on besides the car.
struct FERaceRecordArgs {
  int32_t carClass = 1;          // 1 player, 2 rival, 4 traffic, 8 police
  std::string driverName;
  int32_t gameType = 0;          // chooses whether wear and damage go to the race
  int32_t gameTypeIndex = 0;     // "Game.GameType": 3 names the car by its display name
  bool traction = false;
  bool noTransmission = false;
  int32_t driverIndex = 0;       // the player's driver (class 1)
  std::function<int32_t()> random;  // a rival's driver is random() % 8 (0 when empty)
  int32_t transmissionIndex = 0;     // "Car.Transmission"
  int32_t cameras[4] = {0, 0, 0, 0};  // "Camera.1" .. "Camera.4"
  bool tinyCarCheat = false;
  bool glassCarCheat = false;
  bool fixedSpecCheat = false;       // drive as the fixed model (not for traffic)
  bool hasMission = false;           // a factory-driver mission is current
  int32_t missionPassenger = 0;
};

// The simulation and AI specs the fixed-spec cheat drives every car with.
inline constexpr const char* kCheatSpecName = "default";
inline constexpr const char* kCheatAISpecName = "default";

class FEPlayerCar {
 public:
  FEPlayerCar();
  ~FEPlayerCar();
  FEPlayerCar(const FEPlayerCar&) = delete;
  FEPlayerCar& operator=(const FEPlayerCar&) = delete;

  // A new car of the model: Assign, then the damage zones cleared.  False
  // (a warning) when a standard part of the model is not in the parts
  // table: the caller drops the car.
  bool Init(const CarListEntry& entry, uint32_t exterior, uint32_t interior, uint32_t stripe1, uint32_t stripe2,
            int32_t package, int32_t raceNumber);
  // Turns this record into a fresh car of the model (the damage zones are
  // left as they were).  False as Init.
  bool Assign(const CarListEntry& entry, uint32_t exterior, uint32_t interior, uint32_t stripe1, uint32_t stripe2,
              int32_t package, int32_t raceNumber);
  // Frees both part lists and leaves the live-car registry.
  void Destroy();

  const CarListEntry& GetModel() const { return model; }
  std::vector<PartRecord>& GetParts() { return installed_; }
  const std::vector<PartRecord>& GetParts() const { return installed_; }
  const std::vector<PartRecord>& GetStandardParts() const { return standard_; }
  // Both lists become fresh copies of the model's standard parts (the
  // fitted list sorted).  False (a warning) when one is not in the table.
  bool RebuildParts();

  // Save format: the image, S and I (signed 32-bit), then S + I pairs
  // {part number, wear bits}, standard parts first.
  void Save(ByteWriter& out) const;
  // Reads one saved car.  False when the bytes are short, S or I is negative
  // or more than the bytes hold (reported), or a saved part number is not in
  // the parts table (the parts read so far stay).  Wear is held to 0..100.
  bool Load(ByteReader& in);

  void StoreSetup();
  void RestoreSetup();
  void ResetSetup();
  bool LessThan(const FEPlayerCar& other) const { return CarListEntry_LessThan(model, other.model); }

  float GroupWear(PartGroup group) const;
  float OverallWear() const;
  // 100 minus the group's wear, as the car screens show it ("%d").
  std::string WearText(PartGroup group) const;
  int64_t GroupRepairCost(PartGroup group, int32_t year) const;
  int64_t TotalRepairCost(int32_t year) const;
  void RepairGroup(PartGroup group, int32_t year, const PartsCashCallback& cash);
  Parts_tCarParts* FindBodyPart();
  // True when every standard part has a fitted part of the same name and
  // type.  Otherwise the message the player is shown goes to *message:
  // strings(650) "  ", then the names (strings(name id)) of the missing
  // parts separated by ", ".
  bool CheckRequiredParts(const std::function<std::string(int32_t)>& strings, std::string* message) const;
  // Appends this car's per-car set-up records for race slot `car` through
  // the setup record writers.
  void WriteRaceRecords(int32_t car, FEDataStreamCursor& out, const FERaceRecordArgs& args) const;

  // The image.
  uint32_t number = 0;
  CarListEntry model{};
  uint32_t exterior = 0, interior = 0, stripe1 = 0, stripe2 = 0;
  int32_t package = 0;
  int32_t raceNumber = -1;
  int32_t price = 0;
  uint8_t sold = 0, forSale = 0, offer = 0, reserved1683 = 0;
  int32_t offerAmount = 0;
  int32_t mileage = 0;
  int32_t wins = 0;
  uint8_t owned = 0;
  uint8_t reserved1697[3] = {0, 0, 0};
  int32_t purchasePrice = 0;
  float damage[kPlayerCarDamageZones] = {};
  float setup[kPlayerCarSetupValues] = {};
  float storedSetup[kPlayerCarSetupValues] = {};

 private:
  void SortInstalled();
  std::vector<PartRecord> installed_;
  std::vector<PartRecord> standard_;
  bool live_ = false;
};

// Sorts owned cars by their models' order (the car list's exchange sort).
void FEPlayerCar_SortList(std::vector<FEPlayerCar*>& cars);
// The cars in the live-car registry (for tests of the numbering).
size_t FEPlayerCar_LiveCount();
