// Sound library core: configuration, start-up and shut-down, the library
// lock, sound memory over the caller's arena, the voice table with its
// handles, allocation and stealing, the voice controls and the pitch, volume
// and send arithmetic.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"
#include "kiln/pc/quarry.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// Shared state behind the functions below, handed out by reference through sndlib(). It is static,
// so it starts zeroed and outlives SNDshutdown: the probed caps, configuration and effect levels
// carry over from one SNDinit to the next.
SndLibrary g_lib;

constexpr uint32_t kHeadBytes = 27;     // the arena's head
// Table bottom and data limit both drop by kBlockRecord per block, so this gap between them stays
// constant.
constexpr uint32_t kLimitReserve = 35;  // the data limit starts this far below the end
constexpr uint32_t kBlockRecord = 8;    // {offset from the data base, size}
constexpr int32_t kNeverStolen = 100;   // priorities above this are never stolen
constexpr int32_t kDenomVolume = 2048383;  // 127 cubed
constexpr int32_t kDenomSend = 16129;      // 127 squared

// Entry j is the fraction of 2^((j+1)/256) in 256ths with the leading 256 left out so that it fits
// a byte; readers add 256 back. Entry 127 is floor(362.04) - 256 = 106.
uint8_t g_cents[256];
bool g_centsready = false;

void centstable() {
  for (int32_t j = 0; j < 255; ++j)
    g_cents[j] = static_cast<uint8_t>(std::floor(256.0 * std::pow(2.0, (j + 1) / 256.0)) - 256.0);
  g_cents[255] = 255;   // 2^(256/256) would give 256: the table ends at 255
  g_centsready = true;
}

// ---- Sound memory records ---------------------------------------------------

uint32_t rd32(const uint8_t* p) {
  // Copied bytewise because the records hang off the arena's end, which need not be 4-byte
  // aligned.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Block record i (offset order) lives below the arena's end.
uint8_t* blockrec(uint32_t i) {
  // The base depends on blockcount, so the same index names another address once the count
  // changes; alloc and free therefore take blockrec(0) both before and after changing it. With two
  // blocks in a 1000-byte arena the records sit at 984 and 992.
  return g_lib.arena + g_lib.arenasize - kBlockRecord * g_lib.blockcount + kBlockRecord * i;
}

}  // namespace

SndLibrary& sndlib() { return g_lib; }

// ---- Lock ---------------------------------------------------------------------

void sndlock() {
  if (g_lib.lock) LOCK_enter(g_lib.lock);
}
void sndunlock() {
  if (g_lib.lock) LOCK_leave(g_lib.lock);
}

// ---- Sound memory ------------------------------------------------------------

void sndmemopen(void* arena, uint32_t size) {
  g_lib.arena = static_cast<uint8_t*>(arena);
  g_lib.arenasize = size;
  // The address is rounded, not the offset: an arena that itself starts on a 16-byte boundary gets
  // its data base at 32, the first multiple past the 27 head bytes.
  const uintptr_t a = reinterpret_cast<uintptr_t>(arena);
  // Blocks hold records with pointers: the data base is 16-byte aligned.
  g_lib.database = static_cast<uint32_t>(((a + kHeadBytes + 15) & ~uintptr_t{15}) - a);
  g_lib.datalimit = size > kLimitReserve ? size - kLimitReserve : 0;
  // Low-water mark of free space: sndmemalloc only lowers it, sndmemfree leaves it alone, and
  // SNDshutdown turns it into the peak usage.
  g_lib.lowestfree = size > 3 ? size - 3 : 0;
  g_lib.blockcount = 0;
}

// First fit: walks the records in offset order looking for a gap, and otherwise appends behind the
// last block. Returns null for a size of 0, with no arena open, or when data and table would meet.
void* sndmemalloc(uint32_t size) {
  if (!g_lib.arena || size == 0 || size > g_lib.arenasize) return nullptr;
  const uint32_t need = (size + 15) & ~15u;
  // A new block also costs a record, so space is tested against the limit as it will be after the
  // table has grown.
  const uint32_t newlimit = g_lib.datalimit >= kBlockRecord ? g_lib.datalimit - kBlockRecord : 0;
  uint32_t start = g_lib.database;
  uint32_t at = g_lib.blockcount;   // insertion index
  uint64_t place = UINT64_MAX;
  uint32_t highest = g_lib.database;
  // The walk goes on after a gap is found, because `highest` must still cover the last block's end
  // for the limit test below.
  for (uint32_t i = 0; i < g_lib.blockcount; ++i) {
    const uint32_t off = rd32(blockrec(i)) + g_lib.database, sz = rd32(blockrec(i) + 4);
    // Testing off >= start first keeps the unsigned difference from wrapping. With a data base of
    // 32, blocks at 32 (64 bytes) and 160, and a need of 48, the second record finds start = 96
    // and a gap of 64, so the block goes to 96 with index 1.
    if (place == UINT64_MAX && off >= start && off - start >= need) {
      place = start;
      at = i;
    }
    start = std::max(start, (off + sz + 15) & ~15u);
    highest = std::max(highest, off + sz);
  }
  if (place == UINT64_MAX) {
    if (static_cast<uint64_t>(start) + need > newlimit) return nullptr;
    place = start;
    at = g_lib.blockcount;
  }
  highest = std::max<uint32_t>(highest, static_cast<uint32_t>(place) + need);
  if (highest > newlimit) return nullptr;   // the growing table would meet the data
  // Insert the record at index `at`: the table grows downward by one record.
  uint8_t* oldbase = blockrec(0);
  ++g_lib.blockcount;
  uint8_t* newbase = blockrec(0);
  // Only the records before `at` move, down by one slot; those from `at` on are anchored to the
  // arena's end and already have their new index. The ranges overlap, hence memmove.
  std::memmove(newbase, oldbase, kBlockRecord * at);
  wr32(newbase + kBlockRecord * at, static_cast<uint32_t>(place) - g_lib.database);
  wr32(newbase + kBlockRecord * at + 4, need);
  g_lib.datalimit = newlimit;
  g_lib.lowestfree = std::min(g_lib.lowestfree, g_lib.datalimit - highest);
  return g_lib.arena + place;
}

// Accepts only the exact start of a live block; a pointer into its middle, or a second free, finds
// no record and returns SND_ERR_HANDLE. The block's bytes are not touched.
int32_t sndmemfree(void* block) {
  if (!block || !g_lib.arena) return SND_ERR_HANDLE;
  const uint8_t* p = static_cast<const uint8_t*>(block);
  // Has to come before the subtraction, which is narrowed to 32 unsigned bits.
  if (p < g_lib.arena + g_lib.database || p >= g_lib.arena + g_lib.arenasize) return SND_ERR_HANDLE;
  const uint32_t off = static_cast<uint32_t>(p - g_lib.arena) - g_lib.database;
  for (uint32_t i = 0; i < g_lib.blockcount; ++i) {
    if (rd32(blockrec(i)) != off) continue;
    uint8_t* oldbase = blockrec(0);
    --g_lib.blockcount;
    uint8_t* newbase = blockrec(0);
    // The mirror of the insertion: records before i slide up over the freed one and later ones
    // stay, so offset order is kept.
    std::memmove(newbase, oldbase, kBlockRecord * i);
    g_lib.datalimit += kBlockRecord;
    return 0;
  }
  return SND_ERR_HANDLE;
}

// ---- Configuration --------------------------------------------------------------

namespace {

// Forces the settings into the probed limits and derives the library's hwstages, statichw,
// streaminghw, totalvoices and cpuflags from them. The order matters: the voice counts are fixed
// before the stage list, which drops hardware stages when there are no hardware voices.
void validate(SNDCAPS* c) {
  // std::clamp needs low <= high, so the upper bound is raised to the minimum if the limits are
  // crossed or empty.
  c->speakers = std::clamp(c->speakers, c->minspeakers, std::max(c->minspeakers, c->maxspeakers));
  if (!c->separatespeakers && c->speakers > 2) c->speakers = 2;
  c->rate = std::clamp(c->rate, c->minrate, std::max(c->minrate, c->maxrate));
  c->swvoices = std::min(c->swvoices, c->maxswvoices);
  c->hwvoices = std::min(c->hwvoices, c->hw3dvoices);
  if (!c->hwfxavailable) c->hwfx = 0;
  if (c->hw3dvoices <= 4) c->separatespeakers = 0;
  int32_t total = c->swvoices + c->hwvoices;
  if (total > SND_MAXVOICES) {
    total = SND_MAXVOICES;
    // When the two kinds together exceed the table, hardware voices give way and the software
    // count is kept.
    c->hwvoices = static_cast<uint8_t>(SND_MAXVOICES - c->swvoices);
  }
  uint8_t list[SND_MAXSTAGES];
  int32_t n = 0;
  const int32_t count = std::min<int32_t>(c->stagecount, SND_MAXSTAGES);
  g_lib.hwstages = g_lib.statichw = g_lib.streaminghw = 0;
  // Packs the usable stages to the front in their given order; sndstagenext tries them in that
  // order, so it is the caller's preference.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t k = c->stages[i];
    if (k == 0) continue;
    if ((k & SND_STAGE_HARDWARE) && c->hwvoices == 0) continue;
    list[n++] = k;
    if (k & SND_STAGE_HARDWARE) {
      g_lib.hwstages = 1;
      if (k & SND_STAGE_STATIC) g_lib.statichw = 1;
      if (k & SND_STAGE_STREAMING) g_lib.streaminghw = 1;
    }
  }
  std::fill(std::begin(c->stages), std::end(c->stages), 0);
  std::copy(list, list + n, c->stages);
  c->stagecount = static_cast<uint8_t>(n);
  // Without a hardware stage no request could reach the hardware voices, so they are dropped
  // before the total is taken.
  if (!g_lib.hwstages) c->hwvoices = 0;
  g_lib.totalvoices = c->swvoices + c->hwvoices;
  if (c->mixsleep > 200) c->mixsleep = 200;
  if (c->mixsleep == 0) c->mixsleep = 1;
  g_lib.cpuflags = c->cpumixing ? sndcpuflags() : static_cast<uint8_t>(sndcpuflags() & ~SND_CPU_SSE);
}

// Copies the settings a caller may choose. The probed limits (min and max rates, speakers, voice
// maxima, stage kinds) are left out, so a caller's structure cannot widen what validate clamps
// against.
void copyconfig(SNDCAPS* to, const SNDCAPS* from) {
  to->banktablesize = from->banktablesize;
  to->rate = from->rate;
  to->speakers = from->speakers;
  to->swvoices = from->swvoices;
  to->hwvoices = from->hwvoices;
  to->mixsleep = from->mixsleep;
  to->cpumixing = from->cpumixing;
  to->hwfx = from->hwfx;
  to->separatespeakers = from->separatespeakers;
  to->quality = from->quality;
  to->stagecount = from->stagecount;
  std::memcpy(to->stages, from->stages, sizeof to->stages);
  std::memcpy(to->panangles, from->panangles, sizeof to->panangles);
  std::memcpy(to->placement, from->placement, sizeof to->placement);
  to->busytest = from->busytest;
  to->idlehook = from->idlehook;
}

void defaults(SNDCAPS* c, const SndDeviceCaps& d) {
  c->minrate = 11025;
  c->maxrate = 48000;
  c->minspeakers = 1;
  c->maxspeakers = d.hw3dbuffers > 4 ? 4 : 2;
  c->maxswvoices = 128;
  c->hw3dvoices = static_cast<uint8_t>(std::clamp(d.hw3dbuffers, 0, 255));
  c->hwfxavailable = d.hwfx ? 1 : 0;
  c->stagekinds[0] = 0x24;
  c->stagekindcount = 1;
  if (d.hw3dbuffers > 0) {
    c->stagekinds[1] = 0x91;
    c->stagekinds[2] = 0x92;
    c->stagekindcount = 3;
  }
  c->banktablesize = 16;
  c->rate = 22050;
  c->speakers = 2;
  c->swvoices = 24;
  c->hwvoices = 0;
  c->mixsleep = 10;
  c->cpumixing = 1;
  c->hwfx = c->hwfxavailable;
  c->separatespeakers = 0;
  c->quality = 0;
  c->stagecount = 1;
  std::memset(c->stages, 0, sizeof c->stages);
  c->stages[0] = 0x24;
  static const uint16_t pan[4][4] = {
      {0, 0, 0, 0}, {0x4000, 0xC000, 0, 0}, {0x2AAA, 0x8000, 0xD555, 0}, {0x2000, 0x6000, 0xA000, 0xE000}};
  static const uint16_t place[4][4] = {
      {0, 0, 0, 0}, {0x2000, 0xE000, 0, 0}, {0x2AAA, 0x8000, 0xD555, 0}, {0x1555, 0x6AAA, 0x9555, 0xEAAA}};
  std::memcpy(c->panangles, pan, sizeof pan);
  std::memcpy(c->placement, place, sizeof place);
}

int32_t emptyhook() { return 0; }
void emptyidle() {}

// Registered by SNDstarttasks and left registered after SNDshutdown, so it must do nothing while
// the library is not running. The tasks run in the order they were added, with the lock held.
int32_t sndpump(int32_t, int32_t) {
  if (!g_lib.running.load(std::memory_order_acquire)) return 0;
  SndLockGuard hold;
  for (int32_t i = 0; i < g_lib.taskcount; ++i) g_lib.tasks[i]();
  return 0;
}

// Indexed by channel count, then channel. The values are 16-bit angles that wrap, so 0xC000 acts
// as -0x4000. Only the two-channel row depends on the speakers: a pair is spread twice as wide on
// two speakers as on other layouts.
void multioffsets() {
  std::memset(g_lib.multioffset, 0, sizeof g_lib.multioffset);
  if (g_lib.caps.speakers == 2) {
    g_lib.multioffset[2][0] = 0xC000;
    g_lib.multioffset[2][1] = 0x4000;
  } else {
    g_lib.multioffset[2][0] = 0xE000;
    g_lib.multioffset[2][1] = 0x2000;
  }
  const uint16_t three[3] = {0xD555, 0x2AAA, 0x8000};
  const uint16_t four[4] = {0xE000, 0x2000, 0xA000, 0x6000};
  std::copy(three, three + 3, g_lib.multioffset[3]);
  std::copy(four, four + 4, g_lib.multioffset[4]);
}

}  // namespace

// Probes the device on the first call only. A probe error is returned by that call alone; later
// calls return 0 with the caps as they stand, while the error stays in probeerror for SNDinit to
// report.
int32_t SNDcaps(SNDCAPS* out) {
  int32_t result = 0;
  if (!g_lib.probed) {
    g_lib.probed = 1;
    SndDeviceCaps d;
    const int32_t err = sndprobe(&d);
    if (err < 0) {
      g_lib.probeerror = err;
      result = err;
    } else {
      g_lib.detectedflags = sndcpuflags();
      defaults(&g_lib.caps, d);
      validate(&g_lib.caps);
      g_lib.saved = g_lib.caps;
    }
  }
  if (out) *out = g_lib.caps;
  return result;
}

int32_t SNDconfigure(const SNDCAPS* in) {
  if (!in) return 0;
  if (g_lib.running.load()) return 0;   // the running configuration stays as it is
  copyconfig(&g_lib.caps, in);
  validate(&g_lib.caps);
  g_lib.saved = g_lib.caps;
  return 0;
}

// A zero totalvoices together with the cleared probe flag makes the next SNDinit probe again and
// start from the defaults.
void sndprobereset() {
  g_lib.probed = 0;
  g_lib.probeerror = 0;
  g_lib.totalvoices = 0;
  g_lib.caps = SNDCAPS{};
  g_lib.saved = SNDCAPS{};
}

int32_t SNDrunning() { return g_lib.running.load(std::memory_order_acquire); }

int32_t SNDinit(void* arena, int32_t size, int32_t) {
  if (g_lib.running.load()) return 0;
  // The signed comparison also turns away negative sizes, before the size is cast to unsigned for
  // the memset.
  if (!arena || size <= static_cast<int32_t>(kLimitReserve + kHeadBytes)) {
    KILN_ERROR("SNDinit - ARENA TOO SMALL (%d BYTES)\n", size);
    return SND_ERR_NOVOICE;
  }
  if (!g_centsready) centstable();
  // The tables allocated below rely on this: voices start in state 0 with null pointers, and only
  // fields whose empty value is not 0 are set afterwards.
  std::memset(arena, 0, static_cast<size_t>(size));
  sndmemopen(arena, static_cast<uint32_t>(size));
  // Nothing has been configured yet, so probe and take the defaults. A configuration made through
  // SNDconfigure has a nonzero voice count and is kept.
  if (g_lib.totalvoices == 0) {
    SNDCAPS tmp;
    SNDcaps(&tmp);
    SNDconfigure(&g_lib.caps);
  }
  if (g_lib.totalvoices <= 0) {
    KILN_ERROR("SNDinit - NO SOUND DEVICE\n");
    return g_lib.probeerror < 0 ? g_lib.probeerror : SND_ERR_NOTRUNNING;
  }
  const uint32_t vbytes = static_cast<uint32_t>(sizeof(SNDVOICE)) * g_lib.totalvoices;
  // At least one entry, since sndmemalloc refuses a size of 0 and start-up would fail.
  const uint32_t bbytes = static_cast<uint32_t>(sizeof(SNDBANK)) * std::max<uint32_t>(g_lib.caps.banktablesize, 1);
  g_lib.voices = static_cast<SNDVOICE*>(sndmemalloc(vbytes));
  g_lib.banks = static_cast<SNDBANK*>(sndmemalloc(bbytes));
  if (!g_lib.voices || !g_lib.banks) {
    KILN_ERROR("SNDinit - ARENA TOO SMALL FOR THE VOICE AND BANK TABLES (%d BYTES)\n", size);
    g_lib.voices = nullptr;
    g_lib.banks = nullptr;
    g_lib.arena = nullptr;
    return SND_ERR_NOVOICE;
  }
  for (int32_t v = 0; v < g_lib.totalvoices; ++v) {
    // 0 is a valid handle and a valid voice index, so "none" has to be written as -1.
    g_lib.voices[v].handle = -1;
    g_lib.voices[v].master = -1;
  }
  if (!g_lib.voicetick) g_lib.voicetick = sndvoicetick;
  // Lock, counters, hooks and queues are all set up before sndoutstart, so the output finds them
  // ready from its first moment.
  g_lib.lock = LOCK_create();
  g_lib.tickcount = 0;
  g_lib.mastervol.store(127);
  g_lib.hookcount = 0;
  g_lib.taskcount = 0;
  g_lib.lastsetid = 0;
  std::fill(std::begin(g_lib.queues), std::end(g_lib.queues), nullptr);
  multioffsets();
  sndstreamhookup();
  const int32_t err = sndoutstart();
  if (err < 0) {
    sndoutstop();
    LOCK_destroy(g_lib.lock);
    g_lib.lock = nullptr;
    g_lib.voices = nullptr;
    g_lib.banks = nullptr;
    g_lib.arena = nullptr;
    return err;
  }
  // Published last, with release order: a thread that reads 1 with acquire also sees the finished
  // tables and the lock.
  g_lib.running.store(1, std::memory_order_release);
  return 0;
}

// Stops the library and returns the peak arena use in percent. `running` stays 1 until the voices
// are stopped and the tables freed, because SNDstop and the engine part of SNDfxset do nothing
// without it.
int32_t SNDshutdown() {
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SNDfxset(0, 0, 0, -1, -1);
  if (g_lib.closestreams) g_lib.closestreams();
  sndcapturereset();
  {
    // The inner block releases the lock before sndoutstop and well before LOCK_destroy. SNDstop
    // takes the lock again inside it, so the lock must allow nested entry by one thread.
    SndLockGuard hold;
    for (int32_t v = 0; v < g_lib.totalvoices; ++v)
      if (g_lib.voices[v].state != 0 && g_lib.voices[v].handle >= 0) SNDstop(g_lib.voices[v].handle);
  }
  if (g_lib.bankremover) g_lib.bankremover(-1);
  sndoutstop();
  sndmemfree(g_lib.voices);
  sndmemfree(g_lib.banks);
  g_lib.voices = nullptr;
  g_lib.banks = nullptr;
  std::fill(std::begin(g_lib.queues), std::end(g_lib.queues), nullptr);
  g_lib.running.store(0, std::memory_order_release);
  LOCK_destroy(g_lib.lock);
  g_lib.lock = nullptr;
  // 64 bits keep the multiplication by 100 from overflowing with arenas above about 42 MB. A
  // 1000000-byte arena that never had less than 250000 bytes free gives 75.
  const uint64_t size = g_lib.arenasize;
  const int32_t peak = size ? static_cast<int32_t>((size - g_lib.lowestfree) * 100 / size) : 0;
  g_lib.arena = nullptr;
  return peak;
}

// Can be called again: the two callbacks are set each time, since SNDconfigure overwrites them
// with the caller's, but the pump is registered only once per process.
void SNDstarttasks() {
  static bool registered = false;
  g_lib.caps.busytest = QUARRY_islocked;
  g_lib.caps.idlehook = emptyidle;
  (void)emptyhook;
  if (!registered) {
    registered = true;
    SYNCTASK_add(sndpump, 0, 1);
  }
}

// ---- Hooks and tasks ----------------------------------------------------------------

int32_t sndhookadd(void (*hook)()) {
  // SNDinit clears the hook list, so a hook accepted before it would be lost.
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  if (g_lib.hookcount >= SND_MAXHOOKS) return SND_ERR_NOVOICE;
  g_lib.hooks[g_lib.hookcount++] = hook;
  return 0;
}

void sndhookremove(void (*hook)()) {
  SndLockGuard hold;
  for (int32_t i = 0; i < g_lib.hookcount; ++i) {
    if (g_lib.hooks[i] != hook) continue;
    // Closes the gap so the remaining hooks keep their order. Only the first match goes; a hook
    // added twice has to be removed twice.
    std::copy(g_lib.hooks + i + 1, g_lib.hooks + g_lib.hookcount, g_lib.hooks + i);
    g_lib.hooks[--g_lib.hookcount] = nullptr;
    return;
  }
}

// Can be called before start-up, but SNDinit resets the list, so tasks that are to run must be
// added after it.
int32_t sndtaskadd(void (*task)()) {
  SndLockGuard hold;
  if (g_lib.taskcount >= SND_MAXHOOKS) return SND_ERR_NOVOICE;
  g_lib.tasks[g_lib.taskcount++] = task;
  return 0;
}

void sndtaskremove(void (*task)()) {
  SndLockGuard hold;
  for (int32_t i = 0; i < g_lib.taskcount; ++i) {
    if (g_lib.tasks[i] != task) continue;
    std::copy(g_lib.tasks + i + 1, g_lib.tasks + g_lib.taskcount, g_lib.tasks + i);
    g_lib.tasks[--g_lib.taskcount] = nullptr;
    return;
  }
}

// ---- Stage matching -------------------------------------------------------------

int32_t sndstagenext(int32_t* position, int32_t request, int32_t channels) {
  // Returns the next stage that fits the request and moves *position past it, so a caller can
  // start at 0 and call again for the next choice; 0 means none is left. The bits form three
  // groups: 0x1C, 0xE0 and, for hardware stages, 0x03. A group left empty in the request takes the
  // stage's own bits, otherwise the two must overlap. Stage 0x24 answers request 0 with 0x24 and
  // is skipped for request 0x08.
  const SNDCAPS& c = g_lib.caps;
  while (*position < c.stagecount) {
    const int32_t k = c.stages[(*position)++];
    int32_t s = k & 0x1C;
    if (request & 0x1C) {
      s &= request;
      if (s == 0) continue;
    }
    if (request < 32) {
      s |= k & 0xE0;
    } else {
      const int32_t e = k & 0xE0 & request;
      if (e == 0) continue;
      s |= e;
    }
    if (k & SND_STAGE_HARDWARE) {
      if ((request & 0x03) == 0) {
        s |= k & 0x03;
      } else {
        const int32_t h = k & 0x03 & request;
        if (h == 0) continue;
        s |= h;
      }
    }
    // A sound of several channels cannot use a match that has either of the 0xC0 bits.
    if (s != 0 && (channels == 1 || (s & 0xC0) == 0)) return s;
  }
  return 0;
}

// The voice table is split in two: software voices first, hardware voices from swvoices to the
// end.
void sndvoicerange(int32_t kind, int32_t* first, int32_t* end) {
  if (kind & SND_STAGE_HARDWARE) {
    *first = g_lib.caps.swvoices;
    *end = g_lib.totalvoices;
  } else {
    *first = 0;
    *end = g_lib.caps.swvoices;
  }
}

// ---- Voices ------------------------------------------------------------------------

int32_t sndvoicealloc(int32_t count, int32_t priority, int32_t* handle, int32_t first, int32_t end) {
  count = std::clamp(count, 1, 4);
  // The serial moves in steps of 256, leaving the low byte for the voice index: serial 0x500 and
  // voice 7 make handle 0x507. A reused voice gets another serial, which is how sndhandlevoice
  // tells an old handle from the current one.
  g_lib.serial += 256;
  if (g_lib.serial < 0) g_lib.serial = 0;
  int32_t chosen[4];
  int32_t n = 0;
  auto taken = [&](int32_t v) { return std::find(chosen, chosen + n, v) != chosen + n; };
  for (int32_t k = 0; k < count; ++k) {   // free voices, freed longest ago first
    int32_t best = -1;
    for (int32_t v = first; v < end; ++v) {
      const SNDVOICE& x = g_lib.voices[v];
      if (x.state != 0 || taken(v)) continue;
      if (best < 0 || x.stamp < g_lib.voices[best].stamp) best = v;
    }
    if (best < 0) break;
    chosen[n++] = best;
  }
  // Reached only when no free voice is left in the range. The new sound's own priority is not
  // compared, so it can displace a more important one up to kNeverStolen.
  while (n < count) {   // steal: lowest priority, then oldest
    int32_t best = -1;
    for (int32_t v = first; v < end; ++v) {
      const SNDVOICE& x = g_lib.voices[v];
      if (taken(v) || x.priority > kNeverStolen) continue;
      if (best < 0 || x.priority < g_lib.voices[best].priority ||
          (x.priority == g_lib.voices[best].priority && x.stamp < g_lib.voices[best].stamp))
        best = v;
    }
    // Nothing has been stopped or changed yet, so a failed request leaves the playing sounds
    // alone.
    if (best < 0) return SND_ERR_NOVOICE;
    chosen[n++] = best;
  }
  for (int32_t k = 0; k < n; ++k) {
    SNDVOICE& x = g_lib.voices[chosen[k]];
    if (x.state == 1) {
      // A secondary channel has no handle of its own, so the stop goes through its master's handle
      // to reach the sound it belongs to. If the voice is still active after that, its channel is
      // stopped directly.
      const int32_t h = x.handle >= 0 ? x.handle : (x.master >= 0 ? g_lib.voices[x.master].handle : -1);
      if (h >= 0) SNDstop(h);
      if (x.state != 0) sndchannelstop(chosen[k]);
    }
  }
  const int32_t master = chosen[0];
  for (int32_t k = 0; k < n; ++k) {
    SNDVOICE& x = g_lib.voices[chosen[k]];
    x = SNDVOICE{};
    x.state = 1;
    x.priority = static_cast<uint8_t>(priority);
    x.stamp = g_lib.tickcount;
    // Only the first voice carries the handle. Loops that skip handle < 0 thereby visit each sound
    // once rather than once per channel.
    x.handle = k == 0 ? (g_lib.serial | master) : -1;
    x.master = k == 0 ? -1 : static_cast<int16_t>(master);
    x.members[0] = x.members[1] = x.members[2] = x.members[3] = -1;
  }
  SNDVOICE& m = g_lib.voices[master];
  for (int32_t k = 0; k < n; ++k) m.members[k] = static_cast<int16_t>(chosen[k]);
  m.channels = static_cast<uint8_t>(n);
  *handle = m.handle;
  return master;
}

// Frees a finished voice. In a set, the voice marked lastofset must keep its handle valid while
// others still play, so it is parked in state 2. If voice 5 is last and ends before voice 3, it
// goes to state 2; when 3 ends, two members remain, and both are released.
void sndvoicefree(int32_t voice) {
  if (voice < 0 || voice >= g_lib.totalvoices) return;
  SNDVOICE& v = g_lib.voices[voice];
  auto release = [](SNDVOICE& x) {
    x.state = 0;
    x.setid = 0;
    // Stamped at release as well, which lets sndvoicealloc pick the voice that has been free
    // longest.
    x.stamp = g_lib.tickcount;
  };
  if (v.setid == 0) {
    release(v);
    return;
  }
  int32_t m = 0, c = -1;
  for (int32_t i = 0; i < g_lib.totalvoices; ++i) {
    const SNDVOICE& x = g_lib.voices[i];
    if (x.setid != v.setid || x.state == 0 || x.handle < 0) continue;
    ++m;
    if (x.lastofset) c = i;
  }
  if (c < 0 || m == 1) {
    release(v);
    return;
  }
  SNDVOICE& last = g_lib.voices[c];
  if (last.state == 2 && c != voice && m == 2) {
    release(v);
    release(last);
  } else if (last.state == 1 && c == voice) {
    v.state = 2;
  } else {
    release(v);
  }
}

// Turns a handle into its voice index or an error. State 2 passes too, so a parked last voice
// still stands for its set. Callers hold the lock, or the voice could change before they use the
// index.
int32_t sndhandlevoice(int32_t handle) {
  if (handle < 0) return SND_ERR_HANDLE;
  const int32_t v = handle & 255;
  if (v >= g_lib.totalvoices) return SND_ERR_HANDLE;
  const SNDVOICE& x = g_lib.voices[v];
  if (x.state == 0 || x.handle != handle) return SND_ERR_HANDLE;
  return v;
}

// `out` needs room for totalvoices entries. For a set, only voices in state 1 are listed, so a
// parked master is left out and the result can be empty.
int32_t sndvoicesof(int32_t master, int32_t* out) {
  const SNDVOICE& m = g_lib.voices[master];
  if (m.setid == 0) {
    out[0] = master;
    return 1;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < g_lib.totalvoices; ++i) {
    const SNDVOICE& x = g_lib.voices[i];
    if (x.state == 1 && x.setid == m.setid && x.handle >= 0) out[n++] = i;
  }
  return n;
}

// ---- Arithmetic ------------------------------------------------------------------------

int32_t sndcents(int32_t c) {
  // The result is a frequency ratio with 4096 as 1.0. Whole octaves become shifts of 4096, and the
  // remainder is looked up in the table.
  if (!g_centsready) centstable();
  int64_t a = 4096;
  if (c >= 1200) {
    // The cap of 40 keeps the shifted value and the later multiplication within 64 bits.
    a <<= std::min(c / 1200, 40);
    c %= 1200;
  } else if (c <= -1200) {
    a >>= std::min(-c / 1200, 40);
    c = -((-c) % 1200);
  }
  // 13981/65536 is 256/1200, cents to table steps. 700 cents gives 149, entry 128, and 4096 * 384
  // >> 8 = 6144, or 1.5. A negative remainder is read from the octave below, hence the extra
  // halving: -100 cents gives -22, entry 227, and 4096 * 483 >> 9 = 3864.
  int32_t i = (c * 13981) >> 16;
  if (i < -255) i = -255;
  if (i >= 0) return static_cast<int32_t>(std::min<int64_t>(a * (g_cents[i] + 256) >> 8, INT32_MAX));
  return static_cast<int32_t>(a * (g_cents[256 + i] + 256) >> 9);
}

// Multiplies four levels of 0..127 and divides by 127 cubed, so the result is again 0..127: one
// level at 64 with the rest at 127 gives 64. envlevel and volume carry 16 fraction bits. The
// clamps also keep the index into volcurve in range.
void sndcalcvol(SNDVOICE* v) {
  const int64_t env = std::clamp(v->envlevel >> 16, 0, 127);
  const int64_t vol = std::clamp(v->volume >> 16, 0, 127);
  int64_t e = env * vol * v->basevol * g_lib.mastervol.load() / kDenomVolume;
  e = std::clamp<int64_t>(e, 0, 127);
  if (v->vmodtable && v->vmodlen) e = std::clamp<int64_t>(v->vmodtable[v->vmodpos] * e / 127, 0, 127);
  if (v->volcurve) e = v->volcurve[e] & 127;
  v->effvol = static_cast<uint8_t>(e);
}

void sndcalcpitch(SNDVOICE* v) {
  // 0 marks the cached ratio as stale. It covers base pitch, bend and modulation; pitchscale is
  // applied afterwards and needs no recalculation.
  if (v->cachedratio == 0) {
    int32_t c = v->basepitch;
    if (v->bendrange != 0) {
      const int32_t b = (v->bendcurve ? v->bendcurve[v->bend & 127] : v->bend) - 64;
      // 64 is the centre of the bend. A range of 200 with bend 96 adds 200 * 32 >> 6 = 100 cents.
      c += (v->bendrange * b) >> 6;
    }
    if (v->pmodtable && v->pmodlen) c += (v->pmoddepth * (v->pmodtable[v->pmodpos] - 64)) >> 6;
    v->cachedratio = static_cast<uint16_t>(sndcents(c));
  }
  // Both factors have 4096 as 1.0. The product of two 16-bit values needs the unsigned type, as it
  // can exceed INT32_MAX.
  v->ratio = static_cast<uint16_t>((static_cast<uint32_t>(v->pitchscale) * v->cachedratio) >> 12);
}

void sndcalcsends(SNDVOICE* v) {
  // Only unit 0's levels feed the voices. With playsend 64, layersend 127 and a level of 100, the
  // send is 812800 / 16129 = 50.
  const int32_t base = v->playsend * v->layersend;
  v->swsend = static_cast<uint8_t>(base * g_lib.fx[0].swlevel / kDenomSend);
  v->hwsend = static_cast<uint8_t>(base * g_lib.fx[0].hwlevel / kDenomSend);
}

// ---- Sending a voice's values to its channel --------------------------------------------

void sndsendpitch(int32_t voice) {
  SNDCHANNEL* ch = sndchannel(voice);
  // Channel operations are optional, so this and the other send functions skip a voice with no
  // channel or no such operation.
  if (!ch || !ch->ops || !ch->ops->pitch) return;
  int32_t r = g_lib.voices[voice].ratio;
  // Streaming hardware channels are held to 0x2000, twice the normal rate.
  if ((ch->kind & SND_STAGE_HARDWARE) && (ch->kind & SND_STAGE_STREAMING)) r = std::min(r, 0x2000);
  ch->ops->pitch(voice, r);
}

void sndsendvol(int32_t voice) {
  SNDCHANNEL* ch = sndchannel(voice);
  if (ch && ch->ops && ch->ops->volume) ch->ops->volume(voice, g_lib.voices[voice].effvol);
}

void sndsendpan(int32_t voice) {
  SNDCHANNEL* ch = sndchannel(voice);
  if (ch && ch->ops && ch->ops->pan) ch->ops->pan(voice, g_lib.voices[voice].azimuth, g_lib.voices[voice].elevation);
}

void sndsendsends(int32_t voice) {
  SNDCHANNEL* ch = sndchannel(voice);
  if (!ch || !ch->ops || !ch->ops->send) return;
  const SNDVOICE& v = g_lib.voices[voice];
  ch->ops->send(voice, (ch->kind & SND_STAGE_HARDWARE) ? v.hwsend : v.swsend);
}

// ---- Voice controls ----------------------------------------------------------------------

namespace {

// Validates the handle under the lock and applies `fn` to every voice of
// the sound; fn returns false to stop iterating, or sets *early to return.
template <class Fn>
int32_t control(int32_t handle, Fn fn) {
  // What `fn` returns decides how it goes on: 0 moves to the next voice, 1 ends the loop and still
  // returns the voice index, 2 returns 0 at once. Success is therefore any value >= 0.
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  const int32_t master = sndhandlevoice(handle);
  if (master < 0) return master;
  // The voices are listed before the first call, since `fn` may free voices and change what
  // sndvoicesof would find.
  int32_t list[SND_MAXVOICES];
  const int32_t n = sndvoicesof(master, list);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = fn(list[i], g_lib.voices[list[i]]);
    if (r == 1) break;
    if (r == 2) return 0;
  }
  return master;
}

}  // namespace

int32_t SNDstop(int32_t handle) {
  return control(handle, [](int32_t v, SNDVOICE&) {
    sndchannelstop(v);
    return 0;
  });
}

// Only stores the target and the step per tick; the volume itself is not changed here. From 127 to
// 0 over 100 ticks the step is -8323072 / 100 = -83230. The 64-bit steps allow an extreme target
// without overflow.
int32_t SNDfade(int32_t handle, int32_t ticks, int32_t target) {
  if (ticks < 1) ticks = 1;
  return control(handle, [&](int32_t, SNDVOICE& v) {
    v.fadetarget = static_cast<int32_t>(std::clamp<int64_t>(int64_t{target} * 65536, INT32_MIN, INT32_MAX));
    v.fadestep = static_cast<int32_t>((int64_t{v.fadetarget} - v.volume) / ticks);
    return 0;
  });
}

int32_t SNDvol(int32_t handle, int32_t volume) {
  volume = std::clamp(volume, 0, 127);
  return control(handle, [&](int32_t i, SNDVOICE& v) {
    // An unchanged volume returns before fadestep is cleared, so a fade passing through exactly
    // this value carries on; any other value cancels the fade.
    if (volume * 65536 == v.volume) return 2;
    v.volume = volume * 65536;
    v.fadestep = 0;
    sndcalcvol(&v);
    sndsendvol(i);
    return 0;
  });
}

int32_t SNDpan(int32_t handle, int32_t pan) {
  pan = std::clamp(pan, 0, 127);
  return control(handle, [&](int32_t i, SNDVOICE& v) {
    if (pan == v.pan) return 1;
    v.pan = static_cast<uint8_t>(pan);
    const int32_t p = std::clamp(v.panspread * (pan - 64) + v.layerpan, 0, 127);
    v.elevation = 0;
    // Maps 0..127 onto the front half circle, with the sum wrapping at 65536: p = 64 gives 0, p =
    // 0 gives 0xC000 and p = 127 gives 0x3F00.
    v.azimuth = static_cast<uint16_t>(((p + 192) * 256) & 0xFFFF);
    sndsendpan(i);
    return 0;
  });
}

int32_t SNDpan3d(int32_t handle, int32_t azimuth, int32_t elevation) {
  // Elevation stops at its limits, whereas azimuth wraps when cut to 16 bits.
  elevation = std::clamp(elevation, -0x4000, 0x3FFF);
  return control(handle, [&](int32_t i, SNDVOICE& v) {
    v.azimuth = static_cast<uint16_t>(azimuth);
    v.elevation = static_cast<int16_t>(elevation);
    sndsendpan(i);
    return 0;
  });
}

int32_t SNDpitch(int32_t handle, int32_t scale) {
  scale = std::clamp(scale, 0, 65535);
  return control(handle, [&](int32_t i, SNDVOICE& v) {
    if (scale == v.pitchscale) return 1;
    v.pitchscale = static_cast<uint16_t>(scale);
    sndcalcpitch(&v);
    sndsendpitch(i);
    return 0;
  });
}

int32_t SNDbend(int32_t handle, int32_t bend) {
  bend = std::clamp(bend, 0, 127);
  return control(handle, [&](int32_t i, SNDVOICE& v) {
    if (bend == v.bend || v.bendrange == 0) return 2;
    v.bend = static_cast<uint8_t>(bend);
    // The bend is part of the cached ratio, so it must be cleared or sndcalcpitch would reuse the
    // old value.
    v.cachedratio = 0;
    sndcalcpitch(&v);
    sndsendpitch(i);
    return 0;
  });
}

int32_t SNDlowpass(int32_t handle, int32_t cutoff) {
  return control(handle, [&](int32_t i, SNDVOICE&) {
    SNDCHANNEL* ch = sndchannel(i);
    if (ch && ch->ops && ch->ops->lowpass) ch->ops->lowpass(i, cutoff);
    return 0;
  });
}

// Returns 1 once the handle no longer names a sound. A set whose last voice is parked in state 2
// still counts as playing.
int32_t SNDdone(int32_t handle) {
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  return sndhandlevoice(handle) < 0 ? 1 : 0;
}

int32_t SNDgetvol(int32_t handle) {
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  const int32_t v = sndhandlevoice(handle);
  return v < 0 ? v : g_lib.voices[v].effvol;
}

// Hundredths of a second until the longest-running voice ends. With length 44100, position 22050,
// rate 22050 and ratio 8192, 100 hundredths are left at normal speed and 50 at double speed.
// Voices that cannot report a position are passed over; if that leaves none, the answer is
// SND_ERR_NOANSWER.
int32_t SNDtimeleft(int32_t handle) {
  int64_t best = -1;
  const int32_t r = control(handle, [&](int32_t i, SNDVOICE& v) {
    SNDCHANNEL* ch = sndchannel(i);
    if (!ch || !ch->ops || !ch->ops->position) return 0;
    const int32_t p = ch->ops->position(i);
    if (p < 0) return 0;
    int64_t t;
    // Ratios this close to a standstill count as endless, which also avoids dividing by 0.
    if (v.ratio < 17) {
      t = INT_MAX;
    } else {
      const int64_t rate = std::max<int32_t>(v.rate, 1);
      const int64_t stretch = v.stretch ? v.stretch : 4096;   // a stretch of 0 counts as 1.0
      t = (int64_t{v.length} - p) * 100 / rate * 4096 / v.ratio * 4096 / stretch;
      t = std::clamp<int64_t>(t, 0, INT_MAX);
    }
    best = std::max(best, t);
    return 0;
  });
  if (r < 0) return r;
  return best < 0 ? SND_ERR_NOANSWER : static_cast<int32_t>(best);
}

int32_t SNDmastervol(int32_t volume) {
  if (!g_lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  g_lib.mastervol.store(std::clamp(volume, 0, 127));
  for (int32_t i = 0; i < g_lib.totalvoices; ++i) {
    SNDVOICE& v = g_lib.voices[i];
    if (v.state != 1 || v.handle < 0) continue;
    sndcalcvol(&v);
    sndsendvol(i);
  }
  return 0;
}

// The direction in 1024ths of a turn, measured from +y towards +x: (1, 0) gives 256. Results lie
// in -511..512, with -512 folded onto 512 so that straight back has one value. The origin has no
// direction and returns 128.
int32_t SNDangle(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 128;
  const double turns = std::atan2(static_cast<double>(x), static_cast<double>(y)) / (2.0 * 3.14159265358979323846);
  int32_t a = static_cast<int32_t>(std::lround(turns * 1024.0));
  if (a <= -512) a += 1024;
  return a;
}

// ---- Effect units ---------------------------------------------------------------------------

int32_t SNDfxlevel(int32_t unit, int32_t level) {
  SndLockGuard hold;   // the voice tick reads the levels
  SndFxUnit& u = g_lib.fx[unit & 31];
  // The low five bits of `unit` choose the unit and the top three the engines; with none of the
  // three set, all are addressed. The level is stored even when the library is not running.
  const int32_t flags = (unit & 0xE0) ? (unit & 0xE0) : 0xE0;
  level = std::clamp(level, 0, 127);
  if (flags & SND_STAGE_SWFX) u.swlevel = static_cast<uint8_t>(level);
  if (flags & SND_STAGE_HWFX) u.hwlevel = static_cast<uint8_t>(level);
  if (!g_lib.running.load()) return 0;
  for (int32_t i = 0; i < g_lib.totalvoices; ++i) {
    SNDVOICE& v = g_lib.voices[i];
    if (v.state != 1 || v.handle < 0) continue;
    sndcalcsends(&v);
    sndsendsends(i);
  }
  return 0;
}

int32_t SNDfxpreset(const void* preset, int32_t size) {
  SndLockGuard hold;
  // Only the pointer is kept, so the caller's buffer must stay valid for later SNDfxset calls with
  // value 1.
  g_lib.fxpreset = static_cast<const uint8_t*>(preset);
  g_lib.fxpresetsize = preset ? std::max(size, 0) : 0;
  return 0;
}

int32_t SNDfxset(int32_t unit, int32_t level, int32_t value, int32_t p1, int32_t p2) {
  SndLockGuard hold;
  SndFxUnit& u = g_lib.fx[unit & 31];
  u.value = value;
  u.p1 = p1;
  u.p2 = p2;
  g_lib.lastfxunit = unit;
  const int32_t flags = (unit & 0xE0) ? (unit & 0xE0) : 0xE0;
  if (g_lib.running.load() && (flags & SND_STAGE_HWFX)) sndeaxenv(value, p1, p2);
  if (g_lib.running.load() && (flags & SND_STAGE_SWFX)) {
    // The hooks come off before the effect's memory is freed, and go back on only after a
    // successful setup, so the mixer is not left calling into a freed effect.
    sndmixfxhooks(nullptr, nullptr);
    sndfxfree();
    if (value != 0) {
      const bool own = value == 1 && g_lib.fxpreset;
      if (sndfxsetup(sndoutrate(), own ? g_lib.fxpreset : nullptr, own ? g_lib.fxpresetsize : 0) == 0)
        sndmixfxhooks(sndfxsend, sndfxprocess);
    }
  }
  // A value of 0 switches the effect off, so its level is forced to 0 and the voices' sends drop
  // with it.
  return SNDfxlevel(unit, value != 0 ? level : 0);
}
