/*
 * Keeps a track's cop placements in one block and decides which cops are on duty. Loading reads
 * the cop file into a byte image that is kept, then parses it into entries sorted by node; a
 * restart parses the same image again. Lookups go through FindEntry, which walks a saved cursor
 * over the sorted entries, and TakeEntry, which stamps the race tick that later lookups test for
 * reuse. The distance and duty functions at the end work from the car lists instead of the block.
 */
#include "game/common/ai/ai_cops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int32_t kInstallCopPath = 22;
// In m/s; 22 m/s is 79.2 km/h.
constexpr float kSpeedLimit = 22.0f;

CopPlacementBlock* gBlock = nullptr;
std::vector<uint8_t> gFile;
bool gFileLoaded = false;

// Returns an entry's size in bytes, or -1 for an unknown type or an unusable record count. Only
// type 5 is measured against left here, because its count has to be read first; the caller checks
// the fixed sizes.
int32_t EntrySize(int32_t type, const uint8_t* p, size_t left, int32_t* records) {
  *records = 0;
  switch (type) {
    case 1:
    case 2:
      return 20;
    case 3:
      return 72;
    case 5: {
      if (left < 64) return -1;
      ByteReader r(p + 56, 4);
      const int32_t n = r.i32();
      // The cap keeps the size within int32_t: 1000000 records make 20000064 bytes.
      if (n < 0 || n > 1000000) return -1;
      *records = n;
      const int64_t size = 64 + 20 * static_cast<int64_t>(n);
      return size > static_cast<int64_t>(left) ? -1 : static_cast<int32_t>(size);
    }
    default:
      return -1;
  }
}

// A waiting cop is put where its entry says, turned as its rows say: the
// place is a world coordinate and every value of the rows a unit vector's
// (with room for rows that are not quite normal).
constexpr float kMaxOrientationValue = 1.5f;

bool WaitingPlaceUsable(const CopEntry& e) {
  if (!World_PointInside(e.position.x, e.position.y, e.position.z)) return false;
  for (float m : e.orientation.m)
    if (!(std::fabs(m) <= kMaxOrientationValue)) return false;  // also NaN
  return true;
}

}  // namespace

void CopData_Parse(CopPlacementBlock* b, const uint8_t* data, size_t size) {
  b->count = 0;
  b->inverseCount = 0.0f;
  // At tick 0 an entry's age is then exactly 2560, which fails FindEntry's > test; from tick 1 on
  // it can be found.
  for (int32_t& t : b->lastUsed) t = -kCopEntryReuseTicks;
  for (int32_t& c : b->cursor) c = 0;
  if (!data || size < 4) return;
  ByteReader head(data, 4);
  const int64_t n = head.i32();
  if (n < 0) {
    KILN_WARNING("CopData_Parse - negative entry count %lld\n", static_cast<long long>(n));
    return;
  }
  size_t at = 4;
  for (int64_t i = 0; i < n; ++i) {
    if (b->count >= kCopEntriesMax) {
      KILN_WARNING("CopData_Parse - more than %d entries; the rest are ignored\n", kCopEntriesMax);
      break;
    }
    // An entry that would overrun ends the loop, so at never passes size and this unsigned
    // subtraction can't wrap.
    if (size - at < 8) {
      KILN_WARNING("CopData_Parse - entry %lld lies beyond the file\n", static_cast<long long>(i));
      break;
    }
    ByteReader r(data + at, size - at);
    CopEntry e{};
    e.type = r.i32();
    e.node = r.i32();
    int32_t records = 0;
    const int32_t esize = EntrySize(e.type, data + at, size - at, &records);
    // Must come before the type's fields are read: a type-1 entry with 12 bytes left ends the
    // parse here.
    if (esize < 0 || static_cast<size_t>(esize) > size - at) {
      KILN_WARNING("CopData_Parse - entry %lld has type %d or a size beyond the file\n", static_cast<long long>(i),
                   e.type);
      break;
    }
    if (e.type == 1 || e.type == 2) {
      e.direction = r.i32();
      r.i32();
      e.moving = r.i32();
    } else if (e.type == 3) {
      e.direction = r.i32();
      e.position = Vec3{r.f32(), r.f32(), r.f32()};
      for (float& m : e.orientation.m) m = r.f32();
      e.speed = r.f32();
      e.releaseFactor = r.f32();
      e.driveToNode = r.i32();
    } else if (e.type == 5) {
      e.recordCount = records;
      e.recordsOffset = at + 64;
    }
    // Advance before the place check, so that a left-out entry still moves the parse on to the
    // next one.
    at += static_cast<size_t>(esize);
    if (e.type == 3 && !WaitingPlaceUsable(e)) {
      KILN_WARNING("CopData_Parse - entry %lld waits at (%g, %g, %g), not inside the world, or has an "
                   "orientation that is not a rotation's; left out\n",
                   static_cast<long long>(i), static_cast<double>(e.position.x),
                   static_cast<double>(e.position.y), static_cast<double>(e.position.z));
      continue;
    }
    const SimPathNode* node = AI_Node(e.node);
    (void)node;
    b->entries[b->count++] = e;
  }
  // FindEntry's cursor walk depends on node order; the stable sort keeps entries of one node in
  // file order. The lastUsed slots need no sorting along, since they are all equal at this point.
  std::stable_sort(b->entries, b->entries + b->count,
                   [](const CopEntry& x, const CopEntry& y) { return x.node < y.node; });
  if (b->count > 0) b->inverseCount = 1.0f / static_cast<float>(b->count);
}

void CopData_Load() {
  APP_TRACE_CALL();
  if (gGameSetup.cops == 0) return;
  CopData_Free();
  gBlock = new (std::nothrow) CopPlacementBlock{};
  if (!gBlock) return;
  const char* dir = InstallPaths_Get(kInstallCopPath);
  char name[256];
  std::snprintf(name, sizeof(name), "%s%s.cop", dir ? dir : "", gGameSetup.trackName);
  gFile.clear();
  // A rejected name is never opened. When either step fails, the parse gets null and leaves an
  // empty block, in which FindEntry finds nothing.
  gFileLoaded = DataPath_NameSafe(name) && DataPath_LoadBytes(name, &gFile);
  CopData_Parse(gBlock, gFileLoaded ? gFile.data() : nullptr, gFile.size());
}

void CopData_Reparse() {
  APP_TRACE_CALL();
  if (gGameSetup.cops == 0 || !gBlock || !gFileLoaded) return;
  CopData_Parse(gBlock, gFile.data(), gFile.size());
}

// Pointers handed out by CopData_Block and CopData_TakeEntry are dead after this.
void CopData_Free() {
  APP_TRACE_CALL();
  delete gBlock;
  gBlock = nullptr;
  gFile.clear();
  gFileLoaded = false;
}

CopPlacementBlock* CopData_Block() { return gBlock; }

void CopData_SetForTest(const std::vector<uint8_t>& bytes) {
  CopData_Free();
  gBlock = new (std::nothrow) CopPlacementBlock{};
  if (!gBlock) return;
  gFile = bytes;
  gFileLoaded = true;
  CopData_Parse(gBlock, gFile.data(), gFile.size());
}

// Returns the index of a usable entry at node x, or -1. Each c has its own cursor, left where the
// last search ended, so a caller whose node changes little takes few steps. With nodes 10, 20, 30
// and the cursor on 10, x = 25 stops at 30 and gives -1; x = 20 then steps back and matches.
int32_t CopData_FindEntry(int32_t c, int32_t x) {
  CopPlacementBlock* b = gBlock;
  if (!b || b->count == 0 || c < 0 || c >= kCopCursors) return -1;
  int32_t i = b->cursor[c];
  if (i < 0 || i >= b->count) i = b->cursor[c] = 0;
  if (b->entries[i].node < x && b->count > 1) {
    while (i < b->count - 1) {
      b->cursor[c] = ++i;
      if (b->entries[i].node >= x) break;
    }
  } else if (b->entries[i].node > x && b->count > 1) {
    while (i > 0) {
      b->cursor[c] = --i;
      if (b->entries[i].node <= x) break;
    }
  }
  const CopEntry& e = b->entries[i];
  if (e.node == x && CarSim_RaceTick() - b->lastUsed[i] > kCopEntryReuseTicks && e.type != 2) return i;
  return -1;
}

// Stamps the entry even if it was used recently, so recent must be worked out from the old stamp
// first.
const CopEntry* CopData_TakeEntry(int32_t i, bool* recent) {
  CopPlacementBlock* b = gBlock;
  if (!b || i < 0 || i >= b->count) return nullptr;
  const int32_t now = CarSim_RaceTick();
  if (recent) *recent = now - b->lastUsed[i] <= kCopEntryReuseTicks;
  b->lastUsed[i] = now;
  return &b->entries[i];
}

float AI_SpeedLimit(int32_t) { return kSpeedLimit; }

// Strict test: a cop exactly at distance does not count as near. With no cop in play the answer is
// true.
bool AI_CopsFarFrom(int32_t node, float distance) {
  for (int32_t i = 0; i < gCarLists.copCount; ++i) {
    const Car_tObj* c = gCarLists.cops[i];
    if (!c || (c->ai.aiFlags & kAIFlagOutOfPlay)) continue;
    if (std::fabs(AI_PathDistanceToNode(c, node)) < distance) return false;
  }
  return true;
}

namespace {
// The AIHigh table is indexed by a car's position in gCarLists.all.
AIHigh_Base* HighOf(const Car_tObj* car) {
  for (int32_t i = 0; i < gCarLists.allCount && i < kAIHighTableSize; ++i)
    if (gCarLists.all[i] == car) return AIHigh_Get(i);
  return nullptr;
}
}  // namespace

void AI_AssignCopDuty() {
  // n is the number of duty places. Cops in play take theirs first and may push n below zero; the
  // second loop fills what remains.
  int32_t n = gCarLists.perpetratorCount == 1 ? 3 : (gGameSetup.commMode == 1 ? 2 : 4);
  int32_t limit[2] = {0, 0}, count[2] = {0, 0};
  for (int32_t i = 0; i < gCarLists.perpetratorCount; ++i) {
    const AIHigh_Player* p = dynamic_cast<const AIHigh_Player*>(HighOf(gCarLists.perpetrators[i]));
    if (!p) continue;
    for (int32_t t = 0; t < 2; ++t) limit[t] += p->levelRecord.words[t] + p->levelRecord.words[t + 3];
  }
  for (int32_t i = 0; i < gCarLists.copCount; ++i) {
    Car_tObj* c = gCarLists.cops[i];
    if (!c) continue;
    if (c->ai.aiFlags & kAIFlagOutOfPlay) {
      c->ai.aiFlags &= ~static_cast<uint32_t>(kAIFlagOnDuty);
    } else {
      c->ai.aiFlags |= kAIFlagOnDuty;
      ++count[(c->kind & kCarSuperCop) ? 1 : 0];
      --n;
    }
  }
  // Fills in list order, within the limit of each kind. With n = 3, limits {2, 1} and one ordinary
  // cop in play, one more ordinary cop and one super cop are added.
  for (int32_t i = 0; i < gCarLists.copCount && n > 0; ++i) {
    Car_tObj* c = gCarLists.cops[i];
    if (!c || (c->ai.aiFlags & kAIFlagOnDuty)) continue;
    const int32_t t = (c->kind & kCarSuperCop) ? 1 : 0;
    if (count[t] < limit[t]) {
      c->ai.aiFlags |= kAIFlagOnDuty;
      ++count[t];
      --n;
    }
  }
}
