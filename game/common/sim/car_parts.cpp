/*
 * Decodes the packed part records into an in-memory table and copies chosen records into a car's
 * part blocks. A load builds a fresh table and swaps it in; applying a set-up looks up its part
 * numbers there, copies the matching records whole and then writes their geometry settings into
 * the set-up. The table is shared, and the pointers handed out point into it, so they go stale at
 * the next load that replaces it or when it is freed.
 */
#include "game/common/sim/car_parts.h"

#include <cstring>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {
std::vector<Parts_tCarParts> gTable;
}  // namespace

bool Parts_tCarParts::LessThan(const Parts_tCarParts& o) const {
  if (type != o.type) return type < o.type;
  if (basePrice != o.basePrice) return basePrice < o.basePrice;
  return number < o.number;
}

void CarParts_ReadRecord(const uint8_t* data, Parts_tCarParts* p) {
  // Fields are read back to back, so the order and widths here are the file format: label fills
  // bytes 8 to 37 and type starts at 38. CarParts_WriteRecord must list the same fields in the
  // same order.
  ByteReader r(data, kCarPartRecordSize);
  p->number = r.i16();
  r.bytes(p->raw02, sizeof p->raw02);
  p->nameId = r.i32();
  r.bytes(p->label, sizeof p->label);
  p->label[sizeof p->label - 1] = 0;
  p->type = r.i16();
  r.bytes(p->name, sizeof p->name);
  p->name[sizeof p->name - 1] = 0;
  p->year = r.i16();
  r.bytes(p->zones, sizeof p->zones);
  r.bytes(p->raw52, sizeof p->raw52);
  p->weight = r.f32();
  p->drag = r.f32();
  p->basePrice = r.i32();
  p->quality = r.f32();
  r.bytes(p->raw64, sizeof p->raw64);
  p->configCount = r.i16();
  for (auto& c : p->config)
    for (int16_t& v : c) v = r.i16();
  r.bytes(p->rawBE, sizeof p->rawBE);
  p->valueP = r.f32();
  p->valueQ = r.f32();
  p->tyreClass = r.i32();
  r.bytes(p->rawCC, sizeof p->rawCC);
  p->gearCount = r.i16();
  p->shiftTime = r.i16();
  r.bytes(p->rawEE, sizeof p->rawEE);
  for (float& g : p->gearRatio) g = r.f32();
  for (float& t : p->torque) t = r.f32();
  p->wear = r.f32();
}

void CarParts_WriteRecord(const Parts_tCarParts& p, ByteWriter& w) {
  w.i16(p.number);
  w.bytes(p.raw02, sizeof p.raw02);
  w.i32(p.nameId);
  w.bytes(p.label, sizeof p.label);
  w.i16(p.type);
  w.bytes(p.name, sizeof p.name);
  w.i16(p.year);
  w.bytes(p.zones, sizeof p.zones);
  w.bytes(p.raw52, sizeof p.raw52);
  w.f32(p.weight);
  w.f32(p.drag);
  w.i32(p.basePrice);
  w.f32(p.quality);
  w.bytes(p.raw64, sizeof p.raw64);
  w.i16(p.configCount);
  for (const auto& c : p.config)
    for (int16_t v : c) w.i16(v);
  w.bytes(p.rawBE, sizeof p.rawBE);
  w.f32(p.valueP);
  w.f32(p.valueQ);
  w.i32(p.tyreClass);
  w.bytes(p.rawCC, sizeof p.rawCC);
  w.i16(p.gearCount);
  w.i16(p.shiftTime);
  w.bytes(p.rawEE, sizeof p.rawEE);
  for (float g : p.gearRatio) w.f32(g);
  for (float t : p.torque) w.f32(t);
  w.f32(p.wear);
}

void CarParts_Clear(Parts_tCarParts* p) {
  memset(p, 0, sizeof *p);
  p->valueP = 1.0f;
  p->valueQ = 1.0f;
}

void CarParts_LoadBytes(const uint8_t* data, size_t size) {
  size_t count = data ? size / kCarPartRecordSize : 0;
  if (count == 0) return;
  // Decoding into a separate vector keeps the old table until the new one is complete. 800 bytes
  // give two records, and the last 80 bytes are dropped.
  std::vector<Parts_tCarParts> table(count);
  for (size_t i = 0; i < count; ++i)
    CarParts_ReadRecord(data + i * kCarPartRecordSize, &table[i]);
  gTable.swap(table);
}

void CarParts_Load() {
  std::vector<uint8_t> bytes;
  if (!CarData_LoadFile(kCarDataLists, "vlx5.prt", &bytes, false) || bytes.empty()) return;
  CarParts_LoadBytes(bytes.data(), bytes.size());
}

int CarParts_Count() { return static_cast<int>(gTable.size()); }
const Parts_tCarParts* CarParts_Table() { return gTable.empty() ? nullptr : gTable.data(); }

void CarParts_Free() {
  gTable.clear();
  gTable.shrink_to_fit();
}

const Parts_tCarParts* CarParts_FindPart(int number) {
  // With duplicate numbers the first record in file order wins.
  for (const Parts_tCarParts& p : gTable)
    if (p.number == number) return &p;
  KILN_ERROR("CarParts_FindPart - Part %d not found.\n", number);
  return nullptr;
}

bool CarParts_ApplyToSetup(GameSetupCar* setup, Parts_tCarParts* const* blocks,
                           int32_t* partNumbers) {
  bool ok = true;
  // -1 marks an entry that no part has set; without this, settings of previously fitted parts
  // would survive.
  for (int32_t& g : setup->geomConfig) g = -1;
  for (int k = 0; k < kCarPartSlots; ++k) {
    Parts_tCarParts* b = blocks[k];
    if (!b) continue;
    // Cleared before the lookup, so a slot with number 0 or an unknown part does not keep its
    // former part.
    CarParts_Clear(b);
    int32_t n = setup->partIndex[k];
    if (n == 0) continue;
    const Parts_tCarParts* p = CarParts_FindPart(n);
    if (!p) {
      ok = false;
      continue;
    }
    *b = *p;
    if (partNumbers) partNumbers[k] = p->number;
    int configs = p->configCount;
    // The record holds eight settings, so a larger count from the file must not run past them.
    if (configs > kCarPartMaxConfigs) configs = kCarPartMaxConfigs;
    for (int c = 0; c < configs; ++c) {
      int group = p->config[c][0], index = p->config[c][1];
      if (group < 0 || group > 1 || index < 0 || index >= kGeomConfigGroupSize) {
        KILN_WARNING("CarParts_ApplyToCar - part %d sets geometry %d/%d outside the table\n",
                     p->number, group, index);
        continue;
      }
      // Group 1, index 5 lands in entry 65. When two parts set the same entry, the higher slot
      // wins.
      setup->geomConfig[group * kGeomConfigGroupSize + index] = p->config[c][2];
    }
  }
  return ok;
}

bool CarParts_ApplyToCar(Car_tObj* car) {
  if (!car->setup) return false;
  return CarParts_ApplyToSetup(car->setup, car->parts, car->race.partNumber);
}
