// Sound output: the device ring kept filled a lead ahead of the device's
// write cursor, the mixing thread, the 100 Hz voice tick paced by mixed
// samples, the pan law, static hardware uploads, the effect environment and
// the capture device.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/thread.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// Ring positions, the lead and the tick spans stay multiples of 16 frames. The ring length is
// rounded the same way, so wrapping keeps them aligned; the literal `~15` masks below depend on
// this value.
constexpr int32_t kGranule = 16;
constexpr int32_t kStallLimit = 100;
constexpr int32_t kTickRestart = 30000;
constexpr int64_t kWrapAt = 285212672;   // 17 x 2^24
constexpr int64_t kWrapBy = 268435456;   // 2^28
constexpr int32_t kUploadRows = 256;

// The row owns its buffer from sndupload until snduploadfree deletes it.
struct UploadRow {
  SndHwBuffer* buffer;
  int32_t loops;
};
struct UploadKey {
  const uint8_t* key;
  int32_t row;
};

// The mixing thread and the library calls share this state, so a step runs with the sound lock
// held. `keep` is atomic because the thread tests it before taking that lock.
struct Output {
  std::unique_ptr<SndDevice> owned;
  SndDevice* override = nullptr;
  SndDevice* dev = nullptr;
  SndDeviceCaps caps;
  int32_t rate = 22050, speakers = 2, interleave = 1;
  // `L` is the ring length in frames, `lead` how far past the device's write cursor the ring is
  // kept mixed, and `maxlead` the ceiling when leadadjust answers a shortage.
  int32_t L = 0, lead = 0, maxlead = 0;
  int32_t writepos = 0, last = 0, stall = 0;
  // Running totals across ring laps. `played` follows the device's write cursor, not its play
  // cursor, so written - played is the margin left before the device reaches unmixed frames.
  int64_t written = 0, played = 0;
  // The lowest margin since leadadjust last looked, and the steps counted since the last shortage.
  int32_t smallest = 0, steps = 0;
  // `untiltick` is what is left to mix before the next voice tick; `ticktotal` is the frames given
  // to ticks since `tickcount` was last zero.
  int32_t tickcount = 0, untiltick = 0;
  int64_t ticktotal = 0;
  int32_t fillcalls = 0;
  int32_t eaxinuse = 0;
  int32_t eaxenv = 0, eaxp1 = -1, eaxp2 = -1;
  uint8_t pan[256][4] = {};
  // Row 0 stays empty, so that a row number of 0 can mean "no upload".
  UploadRow rows[kUploadRows + 1] = {};
  UploadKey map[kUploadRows] = {};
  // Mixing thread.
  std::thread thread;
  std::atomic<int32_t> keep{0};
  int32_t manual = 0;
  // Capture device.
  int32_t capopen = 0, capread = 0, caplen = 0, caplast = 0;
  int64_t captured = 0, consumed = 0;
};

Output g_out;

// A device set by SNDsetdevice wins and stays the caller's. Otherwise one is made on first use and
// kept until sndoutstop or sndprobe drops it.
SndDevice* device() {
  if (g_out.override) return g_out.override;
  if (!g_out.owned) g_out.owned = SNDdevicefromenv();
  return g_out.owned.get();
}

void atexitshutdown() {
  // Harmless after an explicit shut-down: SNDshutdown returns -10 then.
  SNDshutdown();
}

// ---- Pan law -------------------------------------------------------------------

int32_t law(int32_t x) { return 2 * x - x * x / 127; }

// Fills 256 directions, each 256 units of a 65536-unit circle, with gains for the two speakers
// either side; the rest stay 0. The curve lifts the middle: law(0) = 0, law(63) = 95, law(127) =
// 127, so a sound halfway between speakers keeps about three quarters on both.
void panlaw() {
  const int32_t s = g_out.speakers;
  for (int32_t i = 0; i < 256; ++i) {
    uint8_t* g = g_out.pan[i];
    std::fill(g, g + 4, uint8_t{0});
    if (s <= 1) {
      g[0] = 127;
      continue;
    }
    const uint16_t* a = sndlib().caps.panangles[s - 1];
    const int32_t c = i * 256;
    // The gap that crosses zero, from the last speaker round to the first. With two speakers at
    // 8192 and 57344 it is 16384; direction 0 then gives both (8192 * 127) / 16384 = 63, which law
    // turns into 95.
    const int32_t span = a[0] + 65536 - a[s - 1];
    if (c <= a[0]) {
      g[0] = static_cast<uint8_t>(law((c + 65536 - a[s - 1]) * 127 / span));
      g[s - 1] = static_cast<uint8_t>(law((a[0] - c) * 127 / span));
    } else if (c >= a[s - 1]) {
      g[0] = static_cast<uint8_t>(law((c - a[s - 1]) * 127 / span));
      g[s - 1] = static_cast<uint8_t>(law((a[0] - c + 65536) * 127 / span));
    } else {
      for (int32_t j = 0; j + 1 < s; ++j) {
        if (a[j] <= c && c <= a[j + 1]) {
          // At least 1, so two speakers at the same angle do not divide by zero.
          const int32_t w = std::max(a[j + 1] - a[j], 1);
          g[j] = static_cast<uint8_t>(law((a[j + 1] - c) * 127 / w));
          g[j + 1] = static_cast<uint8_t>(law((c - a[j]) * 127 / w));
          break;
        }
      }
    }
  }
}

// ---- Opening and closing -------------------------------------------------------------

void sndvoiceended(int32_t voice) {
  // The mixer calls this through SNDMIXCONFIG::ended. A hardware channel keeps its record here;
  // the voice itself is freed in either case.
  SNDCHANNEL* ch = sndchannel(voice);
  if (ch && ch->ops && !(ch->kind & SND_STAGE_HARDWARE)) {
    // Every channel of the group must have ended before the group's
    // channel record goes.
    bool others = false;
    for (int32_t i = 0; i < ch->sw.count; ++i)
      if (ch->sw.mixvoice[i] != voice && sndmixstate(ch->sw.mixvoice[i]) != 0) others = true;
    if (!others) ch->ops = nullptr;
  }
  sndvoicefree(voice);
}

// Also cleans up after a failed outopen, so `dev` may be null, or a device whose open failed or
// was not reached. The effect environment is silenced while the device can still take the call.
void outclose() {
  if (g_out.dev) {
    if (g_out.eaxinuse) g_out.dev->fxenvironment(1, 0.0f, -1.0f, -1.0f);
    g_out.dev->close();
  }
  g_out.eaxinuse = 0;
  g_out.dev = nullptr;
  sndmixshutdown();
}

// Runs at most twice: the second pass comes after the separate-speaker fallback, which clears the
// flag that led to it. Everything derived from the speaker count is worked out again then.
int32_t outopen() {
  SndLibrary& lib = sndlib();
  for (;;) {
    g_out.rate = lib.caps.rate;
    g_out.speakers = std::clamp<int32_t>(lib.caps.speakers, 1, 4);
    g_out.interleave = !lib.caps.separatespeakers && g_out.speakers >= 2;
    SNDMIXCONFIG mc{};
    mc.rate = g_out.rate;
    mc.voices = lib.caps.swvoices;
    mc.buses = static_cast<uint8_t>(g_out.speakers);
    mc.interleave = static_cast<uint8_t>(g_out.interleave);
    mc.ended = sndvoiceended;
    if (sndmixinit(&mc) < 0) return SND_ERR_NOVOICE;
    // About 20 ms. At 22050 Hz the lead is 441 cut to 432, the ring below 2205 cut to 2192 and the
    // lead's ceiling 1753 cut to 1744.
    g_out.lead = (g_out.rate / 50) & ~15;
    g_out.written = g_out.played = 0;
    g_out.writepos = g_out.last = g_out.stall = 0;
    g_out.steps = 0;
    g_out.tickcount = 0;
    g_out.untiltick = 0;
    g_out.ticktotal = 0;
    g_out.fillcalls = 0;
    SndDevice* dev = device();
    if (!dev) {
      outclose();
      return SND_ERR_NOTRUNNING;
    }
    const int32_t perr = dev->probe(&g_out.caps);
    if (perr < 0) {
      outclose();
      return perr;
    }
    // Set before sndeaxenv, which does nothing on the device while `dev` is null. The values
    // passed are those last stored, so an environment chosen while output was closed takes effect
    // now.
    g_out.dev = dev;
    if (lib.hwstages) {
      g_out.eaxinuse = lib.caps.hwfx && g_out.caps.hwfx;
      if (g_out.eaxinuse) sndeaxenv(g_out.eaxenv, g_out.eaxp1, g_out.eaxp2);
    }
    g_out.L = (g_out.rate / 10) & ~15;
    g_out.maxlead = (g_out.L * 8 / 10) & ~15;
    g_out.smallest = g_out.L;
    if (lib.caps.separatespeakers) {
      // No device offers per-speaker hardware buffers: fall back to one
      // interleaved stereo buffer and start again.
      lib.caps.separatespeakers = 0;
      lib.caps.maxspeakers = 2;
      lib.caps.speakers = 2;
      outclose();
      continue;
    }
    if (dev->open(g_out.rate, g_out.speakers, g_out.L) < 0 || dev->play() < 0) {
      outclose();
      return SND_ERR_DEVICE;
    }
    return 0;
  }
}

// ---- Mixing ------------------------------------------------------------------------------

void fill(int16_t* out, int32_t n) {
  SndLibrary& lib = sndlib();
  const int32_t per = g_out.interleave ? 2 : 1;
  while (n > 0) {
    if (g_out.untiltick == 0) {
      ++g_out.tickcount;
      if (lib.voicetick) lib.voicetick();
      // Takes the exact time of this tick less what was already handed out, so rounding does not
      // pile up. At 22050 Hz the first four spans are 208, 224, 224 and 224, 880 in total against
      // an exact 882.
      int64_t u = ((int64_t{g_out.tickcount} * g_out.rate / 100) - g_out.ticktotal) & ~int64_t{15};
      if (u <= 0) u = kGranule;
      g_out.untiltick = static_cast<int32_t>(u);
      g_out.ticktotal += u;
      // Restarts the count after 300 seconds to keep the totals small. The only loss is the
      // unrounded rest, under 16 frames.
      if (g_out.tickcount >= kTickRestart) {
        g_out.tickcount = 0;
        g_out.ticktotal = 0;
      }
    }
    const int32_t m = std::min(g_out.untiltick, n);
    int16_t* outs[4] = {out, nullptr, nullptr, nullptr};
    sndmixrun(outs, m);
    out += m * per;
    n -= m;
    g_out.untiltick -= m;
  }
  if (lib.statichw && (++g_out.fillcalls & 3) == 0) sndhwendtests();
}

// Tunes the lead to the machine: a shortage raises it at once, while long quiet running lowers it
// by 16 frames at a time. Must run after `played` is updated and before this step's frames are
// added to `written`.
void leadadjust() {
  // Both totals drop by the same amount, so the margin is unchanged. `written` stays at 2^24 or
  // more here, well clear of the 0 that sndoutstep reads as "nothing mixed yet".
  if (g_out.written > kWrapAt) {
    g_out.written -= kWrapBy;
    g_out.played -= kWrapBy;
  }
  int64_t d = g_out.written - g_out.played;
  // A margin of a whole ring cannot be real, so one lap is taken off.
  if (d >= g_out.L) {
    g_out.written -= g_out.L;
    d -= g_out.L;
  }
  if (d >= 0) {
    ++g_out.steps;
    g_out.smallest = static_cast<int32_t>(std::min<int64_t>(g_out.smallest, d));
    // After 3000 steps without a shortage, every tenth step checks the lowest margin seen. If it
    // was above 16 frames the lead can spare some: 432 becomes 431 & ~15 = 416.
    if (g_out.steps > 3000 && g_out.steps % 10 == 0) {
      if (g_out.smallest > kGranule) g_out.lead = (g_out.lead - 1) & ~15;
      g_out.smallest = g_out.L;
    }
  } else if (g_out.written != 0) {
    // A negative margin is the number of frames the device ran past the mix. The lead grows by
    // that much, rounded up: lead 432 and margin -20 give 464.
    g_out.lead = static_cast<int32_t>(std::min<int64_t>((g_out.lead - d + 15) & ~int64_t{15}, g_out.maxlead));
    g_out.steps = 0;
  }
}

}  // namespace

// ---- Library side ----------------------------------------------------------------------------

void SNDsetdevice(SndDevice* dev) { g_out.override = dev; }
SndDevice* SNDcurrentdevice() { return g_out.dev; }
void SNDsetmanual(int32_t manual) { g_out.manual = manual; }

// Call only while output is closed: an owned device is dropped afterwards, and g_out.dev could
// still point to it.
int32_t sndprobe(SndDeviceCaps* caps) {
  SndDevice* dev = device();
  const int32_t r = dev ? dev->probe(caps) : SND_ERR_NOTRUNNING;
  if (!g_out.override) g_out.owned.reset();
  return r;
}

SndDeviceCaps sndoutcaps() { return g_out.caps; }
int32_t sndspeakers() { return g_out.speakers; }
int32_t sndoutrate() { return g_out.rate; }

int32_t sndpangains(int32_t angle, int32_t speaker) {
  if (speaker < 0 || speaker > 3) return 0;
  // The mask wraps angles, so -16384 becomes 49152 and reads row 192.
  return g_out.pan[(angle & 0xFFFF) >> 8][speaker];
}

int32_t sndoutstart() {
  static bool registered = false;
  std::fill(std::begin(g_out.rows), std::end(g_out.rows), UploadRow{});
  std::fill(std::begin(g_out.map), std::end(g_out.map), UploadKey{});
  if (sndchannelsopen(sndlib().totalvoices) < 0) return SND_ERR_NOVOICE;
  if (!registered) {
    registered = true;
    std::atexit(atexitshutdown);
  }
  const int32_t err = outopen();
  if (err < 0) return err;
  // Has to follow outopen, which may have cut the speaker count to 2.
  panlaw();
  if (!g_out.manual) {
    // Set before the thread exists; otherwise its first test could read 0 and end it.
    g_out.keep.store(1);
    g_out.thread = std::thread([] {
      // Time-critical: the highest level of the thread layer (best effort).
      THREAD_setpriority(THREAD_SELF, 3);
      const int32_t sleep = sndlib().caps.mixsleep;
      while (g_out.keep.load(std::memory_order_acquire)) {
        sndlock();
        sndoutstep();
        sndunlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
      }
    });
  }
  return 0;
}

// Joins before taking the lock, since the thread needs that lock to finish its pass; the caller
// must not hold it either. Channels go before the uploads they may play, and the capture device
// closes while `dev` is still set.
void sndoutstop() {
  if (g_out.thread.joinable()) {
    g_out.keep.store(0, std::memory_order_release);
    g_out.thread.join();
  }
  SndLockGuard hold;
  sndchannelsclose();
  for (int32_t r = 1; r <= kUploadRows; ++r) snduploadfree(r);
  std::fill(std::begin(g_out.map), std::end(g_out.map), UploadKey{});
  sndcapdevclose();
  outclose();
  if (!g_out.override) g_out.owned.reset();
}

// One pass: recover or restart the device if needed, then mix from `writepos` up to `lead` frames
// past the write cursor. The caller holds the lock.
void sndoutstep() {
  SndDevice* dev = g_out.dev;
  if (!dev) return;
  const int32_t st = dev->status();
  if ((st & SNDDEV_LOST) || g_out.stall > kStallLimit) {
    dev->restore();
    g_out.stall = 0;
    return;
  }
  if (!(st & SNDDEV_PLAYING)) {
    dev->play();
    g_out.stall = 0;
    return;
  }
  int32_t play = 0, write = 0;
  dev->cursors(&play, &write);
  const int32_t L = g_out.L;
  const int32_t w = (write % L) & ~15;
  // The first mix starts at the device's write cursor: the device may have
  // played part of the ring before the first step ran.
  if (g_out.written == 0) g_out.writepos = g_out.last = w;
  // A cursor lower than last time has wrapped once. More laps than that cannot be told apart, so
  // steps must come less than one ring, about 100 ms, apart.
  g_out.played += w - g_out.last + (w < g_out.last ? L : 0);
  g_out.stall = w == g_out.last ? g_out.stall + 1 : 0;
  auto targetof = [&] {
    int32_t t = (w + g_out.lead) & ~15;
    if (t >= L) t -= L;
    return t;
  };
  int32_t target = targetof();
  int32_t region = (target - g_out.writepos + L) % L;
  // The target lies 16 frames or less behind what is already mixed, which modulo L looks like a
  // nearly full ring. Moving the lead on by 16 avoids mixing over frames still waiting to play.
  if (region >= L - kGranule) {
    g_out.lead += kGranule;
    target = targetof();
    region = (target - g_out.writepos + L) % L;
  }
  if (!g_out.caps.emulated) leadadjust();
  g_out.last = w;
  int32_t parts[2][2] = {{g_out.writepos, region}, {0, 0}};
  // A region past the ring's end becomes two: with L 2192, position 2000 and region 400, the parts
  // are 192 frames at 2000 and 208 at 0.
  if (g_out.writepos + region > L) {
    parts[0][1] = L - g_out.writepos;
    parts[1][0] = 0;
    parts[1][1] = region - parts[0][1];
  }
  for (auto& p : parts) {
    if (p[1] <= 0) continue;
    // Counted even when the lock fails, because `writepos` moves on regardless. Voices and ticks
    // do not advance for such a part.
    g_out.written += p[1];
    int16_t* out = dev->lock(p[0], p[1]);
    if (out) fill(out, p[1]);
    dev->unlock();
  }
  g_out.writepos = target;
  if (sndlib().streaminghw) sndhwrefill();
}

int32_t SNDoutstep() {
  if (!SNDrunning()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  sndoutstep();
  return 0;
}

int32_t SNDoutdelay() {
  if (!SNDrunning()) return 0;
  SndLockGuard hold;
  if (!g_out.dev || g_out.L == 0) return 0;
  int32_t play = 0, write = 0;
  g_out.dev->cursors(&play, &write);
  // Measured from the play cursor. With L 2192, `writepos` 100 and play 2000, the difference wraps
  // to 292 frames, or 13 ms at 22050 Hz.
  int32_t d = g_out.writepos - play % g_out.L;
  if (d < 0) d += g_out.L;
  return static_cast<int32_t>(int64_t{d} * 1000 / std::max(g_out.rate, 1));
}

SndOutFigures sndoutfigures() {
  return {g_out.L, g_out.lead, g_out.maxlead, g_out.writepos, g_out.tickcount, g_out.untiltick, g_out.ticktotal};
}

// ---- Static uploads --------------------------------------------------------------------------

int32_t sndupload(int32_t format, int32_t rate, int32_t length, int32_t loopstart, int32_t loopend,
                  const uint8_t* data, size_t bytes) {
  // The bank check has made sure PCM and ADPCM data hold `length` frames;
  // the frame codec's reader stops at `bytes`.
  if (!g_out.dev || length <= 0) return 0;
  int32_t row = 0;
  for (int32_t r = 1; r <= kUploadRows && !row; ++r)
    if (!g_out.rows[r].buffer) row = r;
  if (!row) return 0;
  const bool loops = loopend > 0;
  const int32_t first = loops ? loopstart : 0;
  // The loop end is inclusive: 100 to 299 is 200 frames. Only the loop goes into the buffer, and
  // its points must lie inside `length`.
  const int32_t frames = loops ? loopend - loopstart + 1 : length;
  SndHwBuffer* buf = g_out.dev->hwcreate(rate, frames);
  if (!buf) return 0;
  // Decode the whole sample through its resident reader.
  SndReaderParams p{};
  p.data = data;
  p.loopstart = -1;
  p.loopend = -1;
  p.length = length;
  p.voice = 0;
  p.cpuflags = sndlib().cpuflags;
  p.format = format == 0 ? 8 : (format == 2 ? 9 : (format == 3 ? 10 : format));
  p.bytes = static_cast<int64_t>(bytes);
  SNDSTAGE* src = sndreadermake(&p, 1);
  if (!src) {
    delete buf;
    return 0;
  }
  // The reader is called for whole blocks, so the last one may run past `length`. For 600 frames
  // the third block ends at 768, within the 856 allocated.
  std::vector<float> f(static_cast<size_t>(length) + SND_BLOCK);
  std::vector<float> scratch(SND_BLOCK);
  for (int32_t at = 0; at < length; at += SND_BLOCK)
    src->process(src, SND_BLOCK, scratch.data(), f.data() + at, 0);
  sndchainfree(&src);
  std::vector<int16_t> pcm(static_cast<size_t>(frames));
  for (int32_t k = 0; k < frames; ++k)
    pcm[k] = static_cast<int16_t>(std::clamp(f[static_cast<size_t>(first + k)], -32768.0f, 32767.0f));
  buf->write(0, pcm.data(), frames);
  g_out.rows[row] = UploadRow{buf, loops ? 1 : 0};
  return row;
}

void snduploadfree(int32_t row) {
  if (row < 1 || row > kUploadRows || !g_out.rows[row].buffer) return;
  delete g_out.rows[row].buffer;
  g_out.rows[row] = UploadRow{};
}

int32_t snduploadfind(const uint8_t* key) {
  // Free entries have row 0, so a null key finds nothing.
  for (const UploadKey& k : g_out.map)
    if (k.key == key && k.row) return k.row;
  return 0;
}

// Does not take over the row: after -1 the caller still has to free it.
int32_t snduploadkey(const uint8_t* key, int32_t row) {
  for (UploadKey& k : g_out.map) {
    if (!k.key) {
      k = UploadKey{key, row};
      return 0;
    }
  }
  return -1;   // a full map means no upload
}

// Clears every entry with this key and deletes its buffer, so pointers got from snduploadbuffer
// are dead afterwards.
void snduploadforget(const uint8_t* key) {
  for (UploadKey& k : g_out.map) {
    if (k.key != key) continue;
    snduploadfree(k.row);
    k = UploadKey{};
  }
}

SndHwBuffer* snduploadbuffer(int32_t row, int32_t* loops) {
  if (row < 1 || row > kUploadRows) return nullptr;
  *loops = g_out.rows[row].loops;
  return g_out.rows[row].buffer;
}

// ---- Effect environment ------------------------------------------------------------------------

int32_t sndeaxenv(int32_t v, int32_t p1, int32_t p2) {
  g_out.eaxenv = v;
  g_out.eaxp1 = p1;
  g_out.eaxp2 = p2;
  if (!g_out.eaxinuse || !g_out.dev) return -1;
  struct Row {
    int32_t from, to, env;
  };
  static const Row rows[] = {{0, 1, 1},    {2, 2, 1},    {3, 3, 11},   {5, 5, 4},    {10, 10, 2},
                             {13, 13, 19}, {15, 15, 15}, {17, 17, 17}, {20, 20, 16}, {23, 23, 20},
                             {25, 25, 12}, {27, 27, 14}, {30, 30, 0},  {32, 32, 5},  {33, 33, 3},
                             {34, 34, 18}, {35, 35, 21}, {36, 36, 8},  {37, 37, 13}, {38, 38, 6},
                             {40, 40, 7},  {50, 50, 9},  {55, 55, 10}, {100, 120, 10}, {60, 60, 22},
                             {70, 70, 24}, {73, 73, 23}, {76, 76, 25}};
  int32_t env = 9;
  for (const Row& r : rows)
    if (v >= r.from && v <= r.to) env = r.env;
  const float volume = (v == 0 || v == 1) ? 0.0f : 1.0f;
  // `p1` and `p2` count in 1/16777216: 4194304 gives a decay of 25 and a damping of 0.25. Both are
  // passed on only for environments above 1.
  const float decay = (p1 != -1 && v > 1) ? static_cast<float>(p1) * 100.0f / 16777216.0f : -1.0f;
  const float damping = (p2 != -1 && v > 1) ? static_cast<float>(p2) / 16777216.0f : -1.0f;
  return g_out.dev->fxenvironment(env, volume, decay, damping) < 0 ? -1 : 0;
}

// ---- Capture device ------------------------------------------------------------------------------

int32_t sndcapdevopen(int32_t samples, int32_t bits, int32_t rate) {
  (void)bits;
  if (g_out.capopen) return SND_ERR_ALLOCATED;
  if (!g_out.dev || samples <= 0 || rate <= 0) return SND_ERR_DEVICE;
  const int32_t k = rate * 300 / 1000 / samples;
  // At least three records, and more when 300 ms holds two or more: 8000 Hz with 160 samples gives
  // k = 15 and 2560 frames. A whole number of records means a copy never straddles the ring's end.
  const int32_t frames = k >= 2 ? samples * (k + 1) : samples * 3;
  if (g_out.dev->capopen(rate, frames) < 0) return SND_ERR_DEVICE;
  g_out.capopen = 1;
  g_out.capread = samples;
  g_out.caplen = frames;
  g_out.caplast = 0;
  g_out.captured = g_out.consumed = 0;
  return 0;
}

int32_t sndcapdevread(int16_t* out) {
  if (!g_out.capopen || !g_out.dev) return -1;
  const int32_t pos = g_out.dev->capposition();
  // The same single-wrap count as for the output ring, so reads must come more often than once a
  // lap.
  g_out.captured += pos - g_out.caplast + (pos < g_out.caplast ? g_out.caplen : 0);
  g_out.caplast = pos;
  if (g_out.captured - g_out.consumed < g_out.capread) return -1;
  g_out.dev->capcopy(static_cast<int32_t>(g_out.consumed % g_out.caplen), g_out.capread, out);
  g_out.consumed += g_out.capread;
  return 0;
}

void sndcapdevclose() {
  if (!g_out.capopen) return;
  if (g_out.dev) g_out.dev->capclose();
  g_out.capopen = 0;
}

int32_t sndcapdevlength() { return g_out.caplen; }
