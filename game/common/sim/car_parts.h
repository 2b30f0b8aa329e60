// The car parts table "vlx5.prt": a plain array of 360-byte part records,
// loaded for the race; each car's set-up names its parts by number in
// ".PARTINDEX".  Applying a car's parts fills its twenty part blocks and the
// geometry settings of its set-up record (".GEOMCONFIG").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteWriter;
struct GameSetupCar;
struct Car_tObj;

constexpr size_t kCarPartRecordSize = 360;
constexpr int kCarPartSlots = 20;
constexpr int kCarPartMaxConfigs = 8;
constexpr int kGeomConfigGroupSize = 60;
constexpr int kGeomConfigCount = 120;

enum CarPartType : int16_t {
  kPartNone = 0,
  kPartEngine = 1,
  kPartBrakes = 2,
  kPartGearbox = 3,
  kPartSuspension4 = 4,
  kPartSuspension5 = 5,
  kPartAero = 6,
  kPartOther7 = 7,
  kPartSuspension8 = 8,
  kPartTyres = 9,
  kPartBody = 10,
};

struct Parts_tCarParts {
  int16_t number;
  uint8_t raw02[2];
  int32_t nameId;   // frontend string of the display name (+ 500: description)
  char label[30];   // shown before the display name
  int16_t type;
  char name[30];
  int16_t year;
  uint8_t zones[10];
  uint8_t raw52[2];
  float weight;
  float drag;
  int32_t basePrice;  // also the second key of the part order
  float quality;
  uint8_t raw64[40];
  int16_t configCount;
  int16_t config[kCarPartMaxConfigs][3];  // {group, index, value}
  uint8_t rawBE[2];
  float valueP;
  float valueQ;
  int32_t tyreClass;
  uint8_t rawCC[30];
  int16_t gearCount;
  int16_t shiftTime;
  uint8_t rawEE[2];
  float gearRatio[8];
  float torque[21];
  float wear;

  // Order of the frontend's part lists: type, base price, number.
  bool LessThan(const Parts_tCarParts& other) const;
};

// Reads one record (360 bytes).  Names and labels are forced to end inside
// their field.
void CarParts_ReadRecord(const uint8_t* data, Parts_tCarParts* out);
void CarParts_WriteRecord(const Parts_tCarParts& part, ByteWriter& out);
// A cleared block: type 0, no zones, weight 0, valueP and valueQ 1.0, no
// gearbox or engine data, wear 0.
void CarParts_Clear(Parts_tCarParts* part);

// Loads "vlx5.prt" from the list folder (entry 42).  A missing or empty file leaves the
// table as it was; the record count is the size / 360 (a partial record at
// the end is ignored).
void CarParts_Load();
// Loads the table from bytes (the file load ends here).
void CarParts_LoadBytes(const uint8_t* data, size_t size);
int CarParts_Count();
const Parts_tCarParts* CarParts_Table();
void CarParts_Free();
// The record with that number; null, reported as "Part %d not found.", when
// the table has none.
const Parts_tCarParts* CarParts_FindPart(int number);
// Fills a set-up car's part blocks and .GEOMCONFIG.  Parts that cannot be
// found are reported and leave their block cleared; geometry settings whose
// slot lies outside the 120 entries are reported and skipped.  False when a
// part was missing.
bool CarParts_ApplyToCar(Car_tObj* car);
bool CarParts_ApplyToSetup(GameSetupCar* setup, Parts_tCarParts* const* blocks,
                           int32_t* partNumbersOut);
