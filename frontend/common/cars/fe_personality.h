// Opponent personalities: a driver's name and eight skill values, read from
// the list file "vlx5.per" (install entry 42), 44-byte records with no
// header, and the list of personalities picked for the current races with
// its profile module "Personalities".
//
// Picking draws from a generator of this module's own, seeded from a clock
// in whole seconds that tests replace, so two picks in the same second give
// the same order and the program's shared generator is never reseeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ByteReader;
class ByteWriter;

constexpr size_t kPersonalityRecordSize = 44;

struct PersonalityRecord {
  int16_t id;
  uint8_t reserved2[2];
  int32_t nameId;  // the driver's name, a frontend string
  int16_t personalityClass;  // the difficulty (0, 1, 2) it is picked under
  uint8_t reserved10[2];
  int32_t skillSlow, skillRangeSlow, skillMedium, skillRangeMedium;
  int32_t skillFast, skillRangeFast, skillDefault, skillRangeDefault;
};

void PersonalityRecord_Read(ByteReader& in, PersonalityRecord* out);
void PersonalityRecord_Write(const PersonalityRecord& record, ByteWriter& out);

// Seconds since some start; the default reads the system clock.
using PersonalityClock = int64_t (*)();
// Null restores the system clock.
void Personalities_SetClock(PersonalityClock clock);

// Reads the file (a missing, empty or oversized file gives no records) and
// empties the picked list.
void Personalities_Load();
void Personalities_LoadBytes(const uint8_t* data, size_t size);
void Personalities_Free();
int Personalities_Count();
// The record of that id; the first when none has it; null with no records.
const PersonalityRecord* Personalities_GetById(int32_t id);
// The name string of the record of that id; 0 (the empty text) when none.
int32_t Personalities_GetNameId(int32_t id);
// Picks `count` distinct personalities of the class (-1: any), fewer when
// the class runs out.  Returns the picked ids in pick order.
const std::vector<int16_t>& Personalities_PickRandom(int32_t count, int32_t personalityClass);
const std::vector<int16_t>& Personalities_Picked();

// Profile module "Personalities": a signed 32-bit count, then that many
// 16-bit ids.  A count that is negative or more than the bytes hold is
// refused (reported; the picked list left as it was).  ReadModule hands
// back what sets the picked list (fe_savemodules.h); LoadModule reads and
// sets it.
void Personalities_Save(ByteWriter& out);
bool Personalities_ReadModule(ByteReader& in, std::function<void()>* apply);
bool Personalities_LoadModule(ByteReader& in);
