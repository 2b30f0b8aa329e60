/*
 * Keeps the race's lamps by record address and finds the one nearest to a position; records are
 * read in place, so they must outlive the registry's use of them.
 */
#include "game/common/render/light_registry.h"

#include <cmath>

#include "game/common/app/app_trace.h"
#include "kiln/cmn/bytes.h"

namespace {
LightRegistry* gRegistry = nullptr;
}  // namespace

void LightRegistry::Add(const uint8_t* record, Texture* texture) {
  if (!record) return;
  lights_.emplace(record, texture);
}

LightRegistry::Found LightRegistry::FindNearest(float x, float y, float z) const {
  (void)y;
  Found result;
  float best = kSearchLimit;
  for (const auto& [record, texture] : lights_) {
    ByteReader r(record, kRecordBytes);
    float lx = r.f32();
    r.f32();
    float lz = r.f32();
    float radius = r.f32();
    float a = std::fabs(z - lz), b = std::fabs(x - lx);
    // Approximates distance without a square root: axis gaps of 3 and 4 give 4 + 0.75 = 4.75, not
    // 5. The strict tests below keep the earlier lamp on a tie.
    float m = a > b ? a + b * 0.25f : b + a * 0.25f;
    if (m < best && m < radius + kReachMargin) {
      best = m;
      result = Found{record, texture};
    }
  }
  return result;
}

LightRegistry* LightRegistry_Get() { return gRegistry; }

void LightRegistry_Init() {
  APP_TRACE_CALL();
  delete gRegistry;
  gRegistry = new LightRegistry;
}

void LightRegistry_Free() {
  APP_TRACE_CALL();
  delete gRegistry;
  gRegistry = nullptr;
}
