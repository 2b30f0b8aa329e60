// The texture-stage state cache.
#include <cstring>

#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Caches seven texture-stage states for each of two stages and sends them to QUARRY. Callers index
// by entry 0 to 6, and send maps the entry to a state number, where stage 1 adds 0x10000. The
// cache must be written before send runs, because the fallback path reads it back.
constexpr uint32_t kStates[7] = {5, 7, 12, 11, 8, 65, 66};
constexpr int32_t kFloatQuarter = 0x3e800000;  // 0.25f
constexpr int32_t kStart[7] = {0, 1, 0, 0, kFloatQuarter, 0, 0};

struct StageTable {
  int32_t value[2][7];
  bool override11 = false;
  bool fallback = false;
  StageTable() { reset(); }
  void reset() {
    for (auto& row : value) std::memcpy(row, kStart, sizeof row);
    override11 = false;
    fallback = false;
  }
};

StageTable& T() {
  static StageTable t;
  return t;
}

void send(int entry, int stage, int32_t value) {
  StageTable& t = T();
  const uint32_t state = kStates[entry] + (stage ? 0x10000u : 0u);
  // Changes what the device gets, not the cache, so the requested value survives the override.
  if (entry == 3 && t.override11 && value != 0) value = 3;
  if ((entry == 5 || entry == 6) && t.fallback) {
    // Entries 5 and 6 share state 13 here, so clearing one must not switch it off while the other
    // is still 1.
    const bool on = t.value[stage][5] == 1 || t.value[stage][6] == 1;
    QUARRY_setstate((state & 0xFFFF0000u) | 13u, on ? 1 : value);
    return;
  }
  QUARRY_setstate(state, value);
}

}  // namespace

void TEXSTAGE_reapply() {
  for (int e = 0; e < 7; ++e) {
    send(e, 0, T().value[0][e]);
    send(e, 1, T().value[1][e]);
  }
}

void TEXSTAGE_setoverride(bool on) { T().override11 = on; }
void TEXSTAGE_setfallback(bool on) { T().fallback = on; }
bool TEXSTAGE_fallback() { return T().fallback; }

void TEXSTAGE_apply(const int32_t values[7], int stage) {
  if (stage != 0 && stage != 1) return;
  for (int e = 0; e < 7; ++e) {
    if (values[e] == T().value[stage][e]) continue;
    T().value[stage][e] = values[e];
    send(e, stage, values[e]);
  }
}

// Sends even when the cache already matches, unlike TEXSTAGE_apply, for when the device may have
// drifted from it.
void TEXSTAGE_resend(const int32_t values[7], int stage) {
  if (stage != 0 && stage != 1) return;
  for (int e = 0; e < 7; ++e) {
    T().value[stage][e] = values[e];
    send(e, stage, values[e]);
  }
}

int32_t TEXSTAGE_cached(int stage, int entry) {
  if (stage < 0 || stage > 1 || entry < 0 || entry > 6) return 0;
  return T().value[stage][entry];
}

void TEXSTAGE_reset() { T().reset(); }
