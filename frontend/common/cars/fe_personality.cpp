/*
 * Loads fixed-size personality records, looks them up by id and draws random distinct ids for a
 * group of opponents. Loading fills gRecords, PickRandom draws from it into gPicked, and the
 * module's save and load carry only gPicked. Loading or freeing records also empties the picks, so
 * saved picks must be applied after the records are loaded. Returned references and record
 * pointers refer to these shared lists and are good only until the next change.
 */
#include "frontend/common/cars/fe_personality.h"

#include <chrono>
#include <string>

#include "frontend/common/base/fe_listfile.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"

namespace {

std::vector<PersonalityRecord> gRecords;
std::vector<int16_t> gPicked;
PersonalityClock gClock = nullptr;

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void PersonalityRecord_Read(ByteReader& in, PersonalityRecord* r) {
  r->id = in.i16();
  in.bytes(r->reserved2, sizeof r->reserved2);
  r->nameId = in.i32();
  r->personalityClass = in.i16();
  in.bytes(r->reserved10, sizeof r->reserved10);
  // The file alternates each skill with its range, and Write must keep the same order. The eight
  // values take 32 bytes after the 12 bytes above, 44 in all.
  for (int32_t* v : {&r->skillSlow, &r->skillRangeSlow, &r->skillMedium, &r->skillRangeMedium, &r->skillFast,
                     &r->skillRangeFast, &r->skillDefault, &r->skillRangeDefault})
    *v = in.i32();
}

void PersonalityRecord_Write(const PersonalityRecord& r, ByteWriter& w) {
  w.i16(r.id);
  w.bytes(r.reserved2, sizeof r.reserved2);
  w.i32(r.nameId);
  w.i16(r.personalityClass);
  w.bytes(r.reserved10, sizeof r.reserved10);
  for (int32_t v : {r.skillSlow, r.skillRangeSlow, r.skillMedium, r.skillRangeMedium, r.skillFast, r.skillRangeFast,
                    r.skillDefault, r.skillRangeDefault})
    w.i32(v);
}

void Personalities_SetClock(PersonalityClock clock) { gClock = clock; }

void Personalities_LoadBytes(const uint8_t* data, size_t size) {
  Personalities_Free();
  // Rounds down, so a partial record at the end is ignored: 100 bytes give 2 records.
  const size_t count = data ? size / kPersonalityRecordSize : 0;
  ByteReader in(data, count * kPersonalityRecordSize);
  gRecords.resize(count);
  for (PersonalityRecord& r : gRecords) PersonalityRecord_Read(in, &r);
}

void Personalities_Load() {
  std::vector<uint8_t> bytes;
  FEListFile_Load(std::string(CarData_Folder(kCarDataLists)) + "vlx5.per", &bytes);
  Personalities_LoadBytes(bytes.data(), bytes.size());
}

void Personalities_Free() {
  gRecords.clear();
  gPicked.clear();
}

int Personalities_Count() { return static_cast<int>(gRecords.size()); }

// The fallback to the first record means a non-null result may carry another id; compare r.id when
// that matters.
const PersonalityRecord* Personalities_GetById(int32_t id) {
  if (gRecords.empty()) return nullptr;
  for (const PersonalityRecord& r : gRecords)
    if (r.id == id) return &r;
  return &gRecords.front();
}

int32_t Personalities_GetNameId(int32_t id) {
  for (const PersonalityRecord& r : gRecords)
    if (r.id == id) return r.nameId;
  return 0;
}

// Clears and refills the list returned by earlier calls, so a caller that needs its ids longer
// must copy them. A count of 0 or less gives an empty list.
const std::vector<int16_t>& Personalities_PickRandom(int32_t count, int32_t personalityClass) {
  gPicked.clear();
  MathRandState rng;
  MATH_srand_r(&rng, static_cast<uint32_t>(gClock ? gClock() : SystemSeconds()));
  std::vector<size_t> candidates;
  for (size_t i = 0; i < gRecords.size(); ++i)
    if (personalityClass == -1 || gRecords[i].personalityClass == personalityClass) candidates.push_back(i);
  for (int32_t k = 0; k < count && !candidates.empty(); ++k) {
    // The draw picks a position among the candidates left, and erasing it prevents a repeat. With
    // candidates {0, 2, 5} a draw of 7 gives position 1, so record 2 is taken and {0, 5} remain.
    const size_t at = MATH_rand_r(&rng) % candidates.size();
    gPicked.push_back(gRecords[candidates[at]].id);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return gPicked;
}

const std::vector<int16_t>& Personalities_Picked() { return gPicked; }

void Personalities_Save(ByteWriter& out) {
  out.i32(static_cast<int32_t>(gPicked.size()));
  for (int16_t id : gPicked) out.i16(id);
}

bool Personalities_ReadModule(ByteReader& in, std::function<void()>* apply) {
  const int64_t count = in.i32();
  // Each id takes 2 bytes, so 7 bytes left allow at most 3 ids. Checking first keeps a bad count
  // from driving the loop below.
  if (!in.ok() || count < 0 || static_cast<uint64_t>(count) > in.remaining() / 2) {
    KILN_ERROR("Personalities_LoadModule - %lld picked ids do not fit the %zu bytes that follow\n",
               static_cast<long long>(count), in.remaining());
    in.fail();
    return false;
  }
  std::vector<int16_t> picked;
  // Ids are not matched against the loaded records; one without a record is dealt with at lookup.
  for (int64_t i = 0; i < count; ++i) picked.push_back(in.i16());
  *apply = [picked = std::move(picked)] { gPicked = picked; };
  return true;
}

bool Personalities_LoadModule(ByteReader& in) {
  std::function<void()> apply;
  if (!Personalities_ReadModule(in, &apply)) return false;
  apply();
  return true;
}
