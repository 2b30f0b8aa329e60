// Channel drivers: every voice owns a SNDCHANNEL whose operations the voice
// functions call.  The software driver plays a voice's one to four source
// channels on software mixer voices; the hardware driver plays a mono voice
// on its own hardware 3D buffer of the device, either a duplicate of a
// static upload or a ring refilled through a stage chain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kiln/cmn/error.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// One entry per voice, indexed by voice number. Null until sndchannelsopen has run.
SNDCHANNEL* g_channels = nullptr;
int32_t g_channelcount = 0;

constexpr int32_t kRingFrames = 16384;
// The rate a ring is created with. The voice's real rate follows when sndchannelopen sends the
// pitch.
constexpr int32_t kStreamRate = 22050;
// Frames pulled through a chain at a time, and the size of the buffer they land in.
constexpr int32_t kRefill = 256;
// Milliseconds, given to each hardware voice when it opens.
constexpr int32_t kDefaultLatency = 100;

// Attenuation in hundredths of a decibel by volume 0..127.
const int16_t kAttenuation[128] = {
    -10000, -4200, -3700, -3300, -3000, -2800, -2615, -2458, -2353, -2260, -2175, -2098, -2027,
    -1962,  -1901, -1843, -1790, -1739, -1691, -1646, -1602, -1561, -1522, -1484, -1448, -1413,
    -1380,  -1347, -1316, -1286, -1257, -1229, -1202, -1175, -1150, -1125, -1100, -1077, -1054,
    -1031,  -1009, -988,  -967,  -947,  -927,  -907,  -888,  -870,  -851,  -834,  -816,  -799,
    -782,   -765,  -749,  -733,  -717,  -702,  -687,  -672,  -657,  -643,  -629,  -615,  -601,
    -588,   -574,  -561,  -548,  -535,  -523,  -510,  -498,  -486,  -474,  -462,  -451,  -439,
    -428,   -417,  -406,  -395,  -384,  -374,  -363,  -353,  -343,  -333,  -323,  -313,  -303,
    -293,   -284,  -274,  -265,  -255,  -246,  -237,  -228,  -219,  -210,  -202,  -193,  -185,
    -176,   -168,  -159,  -151,  -143,  -135,  -127,  -119,  -111,  -103,  -95,   -88,   -80,
    -73,    -65,   -58,   -50,   -43,   -36,   -29,   -22,   -14,   -7,    0};

// A quarter turn in 256 steps plus its end point. The mirrored quadrants read entry 256 - i, which
// reaches 256 when i is 0.
uint16_t g_sine[257];
bool g_sineready = false;

void sinetable() {
  for (int32_t i = 0; i < 256; ++i)
    g_sine[i] = static_cast<uint16_t>(std::floor(65536.0 * std::sin(i * 3.14159265358979323846 / 512.0)));
  // The exact value here is 65536, which would wrap to 0 in 16 bits, so the peak is held at 65535.
  g_sine[256] = 65535;
  g_sineready = true;
}

// ---- Software driver ----------------------------------------------------------------

SndSwChannel& sw(int32_t v) { return g_channels[v].sw; }

// Sets volume and panning together, because sndmixgains takes both in one call. Each channel gets
// one gain for each speaker bus; buses beyond the speaker count stay at zero.
void swvolumeapply(int32_t v, int32_t volume) {
  SndSwChannel& c = sw(v);
  const float vol = static_cast<float>(volume) / 127.0f;
  const int32_t buses = sndspeakers();
  for (int32_t i = 0; i < c.count; ++i) {
    float g[4] = {};
    // A mono voice sits at its own azimuth. The channels of a multichannel voice sit at the
    // library's angle for their number plus the offset from the bank, so the voice's azimuth does
    // not move them.
    const int32_t angle =
        c.count == 1 ? sndlib().voices[v].azimuth : (sndlib().multioffset[c.count][i] + c.offset[i]);
    // The mask wraps negative angles into one turn: -16384 becomes 49152.
    for (int32_t b = 0; b < buses; ++b) g[b] = static_cast<float>(sndpangains(angle & 0xFFFF, b)) / 127.0f;
    if (i == 0) std::copy(g, g + 4, c.gains);
    sndmixgains(c.mixvoice[i], vol, g);
  }
}

void swstop(int32_t v) {
  SndSwChannel& c = sw(v);
  // Works on a copy, so the member list stays intact while the voices in it are being freed.
  const SNDVOICE m = sndlib().voices[v];
  for (int32_t i = 0; i < c.count; ++i) sndmixstop(c.mixvoice[i]);
  g_channels[v].ops = nullptr;
  for (int32_t i = 0; i < 4; ++i)
    if (m.members[i] >= 0) sndvoicefree(m.members[i]);
}
void swpitch(int32_t v, int32_t ratio) {
  SndSwChannel& c = sw(v);
  // The ratio has 4096 as normal pitch and the factor adds 16, so the step has 65536 as one source
  // frame per output frame. A 22050 Hz sample on 44100 Hz output has factor 8 and steps 32768,
  // half a frame.
  const int32_t step = static_cast<int32_t>(static_cast<float>(ratio) * c.ratefactor);
  for (int32_t i = 0; i < c.count; ++i) sndmixpitch(c.mixvoice[i], step);
}
void swvolume(int32_t v, int32_t volume) { swvolumeapply(v, volume); }
void swsend(int32_t v, int32_t level) {
  SndSwChannel& c = sw(v);
  for (int32_t i = 0; i < c.count; ++i) sndmixfxsend(c.mixvoice[i], static_cast<float>(level) / 127.0f);
}
// The angles passed in are ignored and the azimuth is read from the voice, so the voice must be
// updated before this is called.
void swpan(int32_t v, int32_t, int32_t) { swvolumeapply(v, sndlib().voices[v].effvol); }
void swlowpass(int32_t v, int32_t cutoff) {
  SndSwChannel& c = sw(v);
  // The mixer takes the cutoff as a share of half the output rate: 11025 Hz at 44100 Hz gives 0.5.
  const float k = static_cast<float>(cutoff) / (static_cast<float>(sndoutrate()) * 0.5f);
  for (int32_t i = 0; i < c.count; ++i) sndmixlowpass(c.mixvoice[i], k);
}
void swhighpass(int32_t v, int32_t cutoff) {
  SndSwChannel& c = sw(v);
  for (int32_t i = 0; i < c.count; ++i) sndmixhighpass(c.mixvoice[i], cutoff);
}
void swstretch(int32_t v, int32_t rate) {
  SndSwChannel& c = sw(v);
  for (int32_t i = 0; i < c.count; ++i) sndmixstretch(c.mixvoice[i], rate);
}
// The channels start together, so the first one speaks for the voice.
int32_t swposition(int32_t v) { return sndmixposition(sw(v).mixvoice[0]); }

// Null entries mark operations a driver lacks, and sndchannelopen tests each optional one before
// calling it.
const SndChannelOps kSoftware = {swstop, swpitch, swstretch, swvolume, swsend, swpan, swlowpass,
                                 swhighpass, nullptr, nullptr, swposition, nullptr};

// Prepares one mixer voice per source channel, using the voice numbers already in the members
// list. Nothing sounds yet; sndchannelopen starts the voices after their settings are in place.
int32_t swsetup(int32_t v, int32_t format, int32_t mode, int32_t channels, const SndChannelSource* src,
                int32_t loopstart, int32_t loopend) {
  SndSwChannel& c = sw(v);
  const SNDVOICE& m = sndlib().voices[v];
  c = SndSwChannel{};
  c.count = channels;
  c.ratefactor = static_cast<float>(m.rate) * 16.0f / static_cast<float>(std::max(sndoutrate(), 1));
  for (int32_t i = 0; i < channels; ++i) {
    // A stereo sample on two speakers ignores the bank's offsets and keeps the library's own
    // angles.
    c.offset[i] = (channels == 2 && sndspeakers() == 2) ? 0 : src[i].offset;
    c.mixvoice[i] = m.members[i];
    const int32_t err = sndmixsetup(c.mixvoice[i], format, mode, src[i].data, src[i].stretch, m.length,
                                    loopstart, loopend, static_cast<int64_t>(src[i].bytes));
    // Channels set up so far are left as they are; sndchannelopen stops them.
    if (err < 0) return err;
    if (src[i].stretch) {
      // Queue voices, mode 0, pass their queue number so that stretch data can follow the queue;
      // bank voices pass -1.
      const int32_t queue = mode == 0 ? sndlib().voicequeue[m.members[i]] : -1;
      sndmixstretchdata(c.mixvoice[i], src[i].stretch, src[i].stretchlen, queue);
    }
  }
  return 0;
}

// ---- Hardware driver -------------------------------------------------------------------

SndHwChannel& hw(int32_t v) { return g_channels[v].hw; }

// Sine with 1024 steps to the turn, as 65536ths. One stored quadrant serves all four by mirroring
// and negating: angle 300 is quadrant 1, step 44, and reads entry 212. The masks also bring
// negative angles and whole turns into range.
int32_t sndsin1024(int32_t angle) {
  if (!g_sineready) sinetable();
  const int32_t i = angle & 255, q = (angle >> 8) & 3;
  switch (q) {
    case 0: return g_sine[i];
    case 1: return g_sine[256 - i];
    case 2: return -g_sine[i];
    default: return -g_sine[256 - i];
  }
}

// Gives up the device buffer and the stage chain but neither the voice nor the operations pointer,
// which are left to the caller. A channel without a buffer is accepted, so failed starts can use
// it too.
void hwrelease(int32_t v) {
  SndHwChannel& h = hw(v);
  if (h.buffer) {
    h.buffer->stop();
    delete h.buffer;
    h.buffer = nullptr;
  }
  sndchainfree(&h.chain);
}

void hwstop(int32_t v) {
  hwrelease(v);
  g_channels[v].ops = nullptr;
  sndvoicefree(v);
}
void hwpitch(int32_t v, int32_t ratio) {
  SndHwChannel& h = hw(v);
  const SndDeviceCaps caps = sndoutcaps();
  // Ratio 4096 is the sample's own rate, so 8192 plays a 22050 Hz sample at 44100 Hz, as far as
  // the device's limits allow.
  const int32_t f = std::clamp(static_cast<int32_t>(static_cast<float>(ratio) * h.ratefactor), caps.minhwrate,
                               caps.maxhwrate);
  // The new rate and the latency in frames are recorded just when the device accepted it, so both
  // match what is really playing. At 44100 Hz, 100 ms is 4410 frames.
  if (h.buffer && h.buffer->setfrequency(f) == 0) {
    h.frequency = f;
    h.latency = static_cast<int32_t>(int64_t{h.latencyms} * f / 1000);
  }
}
void hwlatency(int32_t v, int32_t ms) {
  SndHwChannel& h = hw(v);
  h.latencyms = ms;
  // Rounded down to a multiple of 16 frames: 100 ms at 22050 Hz is 2205, kept as 2192. It depends
  // on the frequency, so the pitch has to be set first.
  h.latency = static_cast<int32_t>(int64_t{h.frequency} * ms / 1000) & ~15;
}
void hwvolume(int32_t v, int32_t volume) {
  // The clamp keeps the index inside the table of 128 entries.
  if (hw(v).buffer) hw(v).buffer->setvolume(kAttenuation[std::clamp(volume, 0, 127)]);
}
void hwpan(int32_t v, int32_t azimuth, int32_t elevation) {
  SndHwChannel& h = hw(v);
  if (!h.buffer) return;
  // Reduces 65536 steps to the turn to the 1024 that sndsin1024 uses.
  const int32_t az = (azimuth & 0xFFFF) >> 6;
  // Elevation is negated here and its sine negated again below, so a positive elevation gives a
  // positive y. 0x2000, 45 degrees, becomes 896 and ends as y = 0.71.
  const int32_t el = (1024 - (static_cast<uint16_t>(elevation) >> 6)) & 1023;
  // cos(a) is sin(a + 256) in 1024ths of a turn.
  const double sa = sndsin1024(az) / 65536.0, ca = sndsin1024(az + 256) / 65536.0;
  const double se = sndsin1024(el) / 65536.0, ce = sndsin1024(el + 256) / 65536.0;
  // The position is a direction at a distance of about one: azimuth 0 lies ahead on z, a quarter
  // turn on x.
  h.buffer->setposition(static_cast<float>(sa * ce), static_cast<float>(-se), static_cast<float>(ca * ce));
}
void hwsend(int32_t v, int32_t level) {
  if (hw(v).buffer) hw(v).buffer->setreverbmix(static_cast<float>(level) / 127.0f);
}
// Finds a stage by its priority, which serves as its identity in a chain: 2 is the low-pass, 3 the
// high-pass and 5 the source. Null means the chain has no such stage.
SNDSTAGE** hwfind(SNDSTAGE** head, int16_t priority) {
  for (SNDSTAGE** p = head; *p; p = &(*p)->next)
    if ((*p)->priority == priority) return p;
  return nullptr;
}
void hwlowpass(int32_t v, int32_t cutoff) {
  SndHwChannel& h = hw(v);
  const float k = static_cast<float>(cutoff) / (static_cast<float>(std::max(h.rate, 1)) * 0.5f);
  SNDSTAGE** at = hwfind(&h.chain, 2);
  // A cutoff at half the sample rate or above removes nothing audible, so the stage is taken out
  // and costs no time: 11025 Hz on a 22050 Hz voice.
  if (k >= 1.0f) {
    if (at) {
      SNDSTAGE* s = *at;
      // Unlinked before it is freed, so the chain does not keep a pointer to freed memory.
      sndstageremove(&h.chain, s);
      sndmemfree(s);
    }
    return;
  }
  // An existing filter is retuned in place. If a new one cannot be made, the voice plays on
  // unfiltered.
  SNDSTAGE* s = at ? *at : sndlowpassmake(2);
  if (!s) return;
  if (!at) sndstageinsert(&h.chain, s);
  sndlowpassset(s, k);
}
void hwhighpass(int32_t v, int32_t cutoff) {
  SndHwChannel& h = hw(v);
  SNDSTAGE** at = hwfind(&h.chain, 3);
  // Zero means no high-pass, and a stage from an earlier setting is taken out.
  if (cutoff <= 0) {
    if (at) {
      SNDSTAGE* s = *at;
      sndstageremove(&h.chain, s);
      sndmemfree(s);
    }
    return;
  }
  SNDSTAGE* s = at ? *at : sndhighpassmake(3);
  if (!s) return;
  if (!at) sndstageinsert(&h.chain, s);
  // Relative to the full sample rate, while the low-pass uses half of it.
  sndhighpassset(s, static_cast<float>(cutoff) / static_cast<float>(std::max(h.rate, 1)));
}
int32_t hwstaticposition(int32_t v) { return hw(v).buffer ? hw(v).buffer->playcursor() : -1; }
// A channel without a buffer counts as finished.
int32_t hwdone(int32_t v) { return hw(v).buffer ? !hw(v).buffer->playing() : 1; }
int32_t hwroom(int32_t v) {
  SndHwChannel& h = hw(v);
  if (!h.buffer) return 0;
  // Frames from the starting point to the place the latency allows writing up to. The cursor is
  // cut to 16 frames, the result wraps once round the ring, and a negative value reads as no room.
  int32_t r = (h.buffer->writecursor() & ~15) + h.latency - h.startpos;
  if (r >= kRingFrames) r -= kRingFrames;
  return std::max(r, 0);
}
int32_t hwstreamposition(int32_t v) {
  const SndHwChannel& h = hw(v);
  return h.position && h.source ? h.position(h.source) : -1;
}

// A static voice plays straight from its device buffer, with no chain to put filters in.
const SndChannelOps kStatic = {hwstop, hwpitch, nullptr, hwvolume, hwsend, hwpan, nullptr,
                               nullptr, hwlatency, hwroom, hwstaticposition, hwdone};
// Streaming voices have no done test, because their ring loops without end; sndhwrefill counts
// them out instead.
const SndChannelOps kStreaming = {hwstop, hwpitch, nullptr, hwvolume, hwsend, hwpan, hwlowpass,
                                  hwhighpass, hwlatency, hwroom, hwstreamposition, nullptr};

// Gets the device buffer for a voice: a duplicate of the upload for static kinds, or a ring with a
// stage chain for the rest. Loops is passed on for the static case alone.
int32_t hwsetup(int32_t v, int32_t kind, int32_t format, int32_t mode, const SndChannelSource* src,
                int32_t loopstart, int32_t loopend, const uint8_t* key, int32_t* loops) {
  SndHwChannel& h = hw(v);
  const SNDVOICE& m = sndlib().voices[v];
  h = SndHwChannel{};
  // -1 means the source has not ended; zero or more counts the frames left to play out.
  h.countdown = -1;
  h.rate = m.rate;
  SndDevice* dev = SNDcurrentdevice();
  if (kind & SND_STAGE_STATIC) {
    if (!key) return SND_ERR_CAPTURE;
    const int32_t row = snduploadfind(key);
    SndHwBuffer* up = row > 0 ? snduploadbuffer(row, loops) : nullptr;
    if (!up) return SND_ERR_NOVOICE;
    // Each voice plays its own duplicate, so the same upload can sound several times at once.
    h.buffer = up->duplicate();
    if (!h.buffer) return SND_ERR_NOVOICE;
  } else {
    SndReaderParams p{};
    p.data = src[0].data;
    p.loopstart = loopstart;
    p.loopend = loopend;
    p.length = m.length;
    p.voice = v;
    p.cpuflags = sndlib().cpuflags;
    p.format = format;
    p.bytes = static_cast<int64_t>(src[0].bytes);
    SNDSTAGE* source = sndreadermake(&p, mode);
    if (source) {
      // hwlowpass and hwhighpass use priorities 2 and 3, and this value keeps the source apart
      // from them.
      source->priority = 5;
      sndstageinsert(&h.chain, source);
      h.source = source;
      h.position = p.position;
    }
    SNDSTAGE* out = sndout16make(1);
    if (!out) {
      sndchainfree(&h.chain);
      return SND_ERR_NOVOICE;
    }
    sndstageinsert(&h.chain, out);
    // Without a current device there is no buffer, and the chain built above is freed again.
    h.buffer = dev ? dev->hwcreate(kStreamRate, kRingFrames) : nullptr;
    if (!h.buffer) {
      sndchainfree(&h.chain);
      return SND_ERR_NOVOICE;
    }
  }
  h.ratefactor = static_cast<float>(m.rate) / 4096.0f;
  // A starting value, so that hwlatency can work out frames even if the device refuses the first
  // pitch.
  h.frequency = m.rate;
  return 0;
}

int32_t hwstart(int32_t v, int32_t kind, int32_t loops) {
  SndHwChannel& h = hw(v);
  if (!(kind & SND_STAGE_STATIC)) {
    // The ring opens with silence as long as the latency, and real data follows right behind it.
    // This gives sndhwrefill time to write before the play cursor arrives.
    std::vector<int16_t> silence(static_cast<size_t>(std::max(h.latency, 0)), 0);
    if (h.latency > 0) h.buffer->write(0, silence.data(), h.latency);
    h.startpos = h.latency;
    h.writepos = h.latency;
    // The ring must loop, while a static buffer below takes the loop setting of its upload. On
    // failure the buffer and chain go here and the caller clears the operations.
    if (h.buffer->play(1) < 0) return hwrelease(v), SND_ERR_DEVICE;
    return 0;
  }
  if (h.buffer->play(loops) < 0) return hwrelease(v), SND_ERR_DEVICE;
  return 0;
}

}  // namespace

// ---- Channel table ----------------------------------------------------------------------

int32_t sndchannelsopen(int32_t count) {
  // At least one entry is allocated, so a count of zero is not taken for a failed allocation.
  g_channels = static_cast<SNDCHANNEL*>(sndmemalloc(static_cast<uint32_t>(sizeof(SNDCHANNEL) * std::max(count, 1))));
  if (!g_channels) return SND_ERR_NOVOICE;
  // Zeroed entries have no operations, which is how an unused channel is recognised.
  std::memset(static_cast<void*>(g_channels), 0, sizeof(SNDCHANNEL) * std::max(count, 1));
  g_channelcount = count;
  return 0;
}

void sndchannelsclose() {
  // Device buffers and chains hang from the table, so they are released before its memory is
  // freed.
  for (int32_t v = 0; v < g_channelcount; ++v)
    if (g_channels[v].ops && (g_channels[v].kind & SND_STAGE_HARDWARE)) hwrelease(v);
  sndmemfree(g_channels);
  g_channels = nullptr;
  g_channelcount = 0;
}

// Null for a voice number out of range or while the table is closed, so callers can pass numbers
// unchecked.
SNDCHANNEL* sndchannel(int32_t voice) {
  if (!g_channels || voice < 0 || voice >= g_channelcount) return nullptr;
  return &g_channels[voice];
}

// Stops a voice through its driver, which also frees the voice. Without a driver, as after a
// failed open, the members are freed here, or the voice itself if it has none.
void sndchannelstop(int32_t voice) {
  SNDCHANNEL* ch = sndchannel(voice);
  if (ch && ch->ops && ch->ops->stop) {
    ch->ops->stop(voice);
    return;
  }
  const SNDVOICE m = sndlib().voices[voice];
  bool any = false;
  for (int32_t i = 0; i < 4; ++i)
    if (m.members[i] >= 0) sndvoicefree(m.members[i]), any = true;
  if (!any) sndvoicefree(voice);
}

// Opens a voice's channel in a fixed order: set up, choose operations, apply settings, start. The
// voice's bank, rate, length, volume and azimuth must already be set. On failure the operations
// stay null and the caller frees the voices.
int32_t sndchannelopen(int32_t voice, int32_t kind, int32_t format, int32_t loopstart, int32_t loopend,
                       int32_t lowpass, int32_t highpass, int32_t channels, const SndChannelSource* sources,
                       const uint8_t* uploadkey) {
  SNDCHANNEL* ch = sndchannel(voice);
  if (!ch) return SND_ERR_NOVOICE;
  SNDVOICE& v = sndlib().voices[voice];
  ch->kind = static_cast<uint8_t>(kind);
  ch->inputs = static_cast<uint8_t>(channels);
  // Stays null until set-up succeeds, so a failed open leaves a channel that counts as closed.
  ch->ops = nullptr;
  const int32_t mode = v.bank == 255 ? 0 : 1;   // queue voices read their sample queue
  int32_t loops = 0;
  if (kind & SND_STAGE_HARDWARE) {
    // The hardware driver has one buffer per voice and so takes mono sounds alone.
    if (channels > 1) return SND_ERR_NOANSWER;
    const int32_t err = hwsetup(voice, kind, format, mode, sources, loopstart, loopend, uploadkey, &loops);
    if (err < 0) return err;
    ch->ops = (kind & SND_STAGE_STATIC) ? &kStatic : &kStreaming;
  } else {
    const int32_t err = swsetup(voice, format, mode, channels, sources, loopstart, loopend);
    if (err < 0) {
      for (int32_t i = 0; i < channels; ++i) sndmixstop(v.members[i]);
      return err;
    }
    ch->ops = &kSoftware;
  }
  const SndChannelOps* ops = ch->ops;
  if (ops->pitch) sndsendpitch(voice);
  if (ops->volume) ops->volume(voice, v.effvol);
  if (ops->pan) ops->pan(voice, v.azimuth, 0);
  if (ops->lowpass) ops->lowpass(voice, lowpass);
  if (ops->highpass) ops->highpass(voice, highpass);
  if (ops->stretch) ops->stretch(voice, v.stretch);
  // Must come after the pitch, as the frame count depends on the frequency, and before hwstart,
  // which writes that many frames of silence.
  if (ops->latency) ops->latency(voice, kDefaultLatency);
  if (kind & SND_STAGE_HARDWARE) {
    const int32_t err = hwstart(voice, kind, loops);
    if (err < 0) {
      ch->ops = nullptr;
      return err;
    }
  } else {
    // Started last, so the first frames already have the right volume, pitch and filters.
    for (int32_t i = 0; i < channels; ++i) sndmixstart(ch->sw.mixvoice[i]);
  }
  sndsendsends(voice);
  return 0;
}

// Streaming hardware voices: while a ring can take more than 256 frames,
// pull up to 256 through its chain and write them; a source that ends ends
// the voice after the latency has played out.
int32_t sndhwrefill() {
  SndLibrary& lib = sndlib();
  int16_t out[kRefill];
  // Hardware voices are numbered after the software ones.
  for (int32_t v = lib.caps.swvoices; v < g_channelcount; ++v) {
    SNDCHANNEL& ch = g_channels[v];
    if (!ch.ops || ch.ops != &kStreaming) continue;
    SndHwChannel& h = ch.hw;
    for (;;) {
      const int32_t play = h.buffer->playcursor();
      int32_t room = play - h.writepos;
      // Equal cursors are taken as a ring with everything played. With play at 1000 and write at
      // 2192 the room is -1192 + 16384 = 15192 frames.
      if (room <= 0) room += kRingFrames;
      // The 16 spare frames keep the write position from meeting the play cursor, which would read
      // as an empty ring.
      room -= 16;
      if (room <= kRefill) break;
      // With a latency of 2192 frames the voice stops at the ninth refill after its source ended,
      // since eight take off just 2048.
      if (h.countdown >= 0) {
        h.countdown -= kRefill;
        if (h.countdown <= 0) {
          SNDstop(lib.voices[v].handle);
          break;
        }
      }
      // The buffer is local to this call, so the output stage has to be pointed at it before each
      // pull.
      sndout16target(h.chain, out);
      const int32_t r = h.chain->process(h.chain, kRefill, sndscratch(0), sndscratch(1), h.chain->tag);
      // Zero frames is a pause and a negative result the end; both put silence in the ring, so old
      // sound is not heard again.
      if (r <= 0) std::fill(out, out + kRefill, int16_t{0});
      // Set once, at the first end report. At least 1, so it cannot be mistaken for the -1 that
      // means still playing.
      if (r < 0 && h.countdown < 0) h.countdown = std::max(h.latency, 1);
      // The write position starts at the latency and need not be a multiple of 256, so the
      // buffer's write has to handle a block that crosses the end of the ring.
      h.buffer->write(h.writepos, out, kRefill);
      h.writepos = (h.writepos + kRefill) % kRingFrames;
    }
  }
  return 0;
}

// Static hardware voices whose buffers have stopped end.
int32_t sndhwendtests() {
  SndLibrary& lib = sndlib();
  for (int32_t v = lib.caps.swvoices; v < g_channelcount; ++v) {
    SNDCHANNEL& ch = g_channels[v];
    if (ch.ops == &kStatic && hwdone(v)) {
      // The device resources go first and the voice last, in the same order as hwstop.
      hwrelease(v);
      ch.ops = nullptr;
      sndvoicefree(v);
    }
  }
  return 0;
}

// The angle has 1024 steps to the turn, and the result runs from -65535 to 65535.
int32_t sndsine(int32_t angle) { return sndsin1024(angle); }
int16_t sndattenuation(int32_t volume) { return kAttenuation[std::clamp(volume, 0, 127)]; }
