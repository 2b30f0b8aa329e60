// The light registry: the track lamps met while the world's second-pass
// effects draw, each with its texture, and the search for the lamp nearest
// to a car.
//
// A light record is 64 bytes of model data, 16 little-endian words: x, y, z
// and radius (floats), the texture's bank tag and shape name, the u row
// (words 6-8, offset word 10) and the v row (words 11-13, offset word 15)
// that project the lamp's texture onto world positions.  The registry keeps
// pointers to records that live in the world's model data; it is emptied at
// race tear-down, before the world goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class Texture;

class LightRegistry {
 public:
  static constexpr size_t kRecordBytes = 64;
  // Lamps at this measure or further are never found.
  static constexpr float kSearchLimit = 400.0f;
  // A lamp reaches this far past its radius.
  static constexpr float kReachMargin = 2.5f;

  struct Found {
    const uint8_t* record = nullptr;
    Texture* texture = nullptr;
  };

  // Registers a record of kRecordBytes bytes; a record already held keeps
  // its first texture.
  void Add(const uint8_t* record, Texture* texture);
  // The lamp whose octagonal ground distance (larger axis distance plus a
  // quarter of the smaller; heights are not compared) is smallest, below
  // kSearchLimit and below its radius plus kReachMargin.  Ties go to the
  // first lamp in record-address order.
  Found FindNearest(float x, float y, float z) const;
  size_t Count() const { return lights_.size(); }
  void Clear() { lights_.clear(); }

 private:
  std::map<const uint8_t*, Texture*> lights_;
};

// The race's registry, made empty by LightRegistry_Init at race set-up and
// freed by LightRegistry_Free at tear-down; null outside a race.
LightRegistry* LightRegistry_Get();
void LightRegistry_Init();
void LightRegistry_Free();
