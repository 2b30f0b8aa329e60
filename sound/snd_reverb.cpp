// The software reverb: the voices' sends gathered into one input block, run
// through up to three groups of Schroeder all-pass delay lines with a
// one-pole damping filter in each feedback path, and added to the speaker
// buses once per mixer block.
#include <algorithm>
#include <cstring>

#include "kiln/cmn/error.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

struct SNDFXLINE {
  int32_t n;
  float* buffer;
  int32_t position;   // counts down from n
  float g, k1, k2, s;
};

constexpr int32_t kIdle = 2000;
// Longest delay line in samples (about 3 s at the top output rate).
constexpr int64_t kMaxLine = 1 << 18;
// Largest damping base that keeps a line's two feedback gains summing to 1.
constexpr float kMaxBase = 250.0f;

const uint8_t kBuiltin[8 + 16] = {'F', 'X', 0, 0, 4, 0, 0, 250,
                                  0, 100, 64, 0,   0, 70, 64, 95,
                                  0, 49, 76, 0,    0, 34, 76, 95};

struct Reverb {
  SNDFXLINE* lines = nullptr;
  int32_t count[3] = {};
  int32_t total = 0;
  // Aligned for the SSE mix-add (a misaligned block goes a sample at a time).
  alignas(16) float a[SND_BLOCK] = {};
  alignas(16) float b[SND_BLOCK] = {};
  alignas(16) float c[SND_BLOCK] = {};
  int32_t idle = kIdle;
};
Reverb g_fx;

bool prime(int64_t n) {
  if (n < 2) return false;
  for (int64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// N lines in series over count samples from in to out (the same block
// when in place).  Each sample goes through all N lines before the next
// one, so the lines' damping recursions run side by side instead of one
// line's whole block waiting on each multiply and add; every line does the
// same arithmetic on the same values as it would alone.
template <int N>
void runlines(SNDFXLINE* l, const float* in, float* out, int32_t count) {
  float s[N], g[N], k1[N], k2[N];
  float* buffer[N];
  int32_t position[N], n[N];
  for (int j = 0; j < N; ++j) {
    s[j] = l[j].s, g[j] = l[j].g, k1[j] = l[j].k1, k2[j] = l[j].k2;
    buffer[j] = l[j].buffer, position[j] = l[j].position, n[j] = l[j].n;
  }
  for (int32_t i = 0; i < count; ++i) {
    float x = in[i];
    for (int j = 0; j < N; ++j) {
      if (position[j] == 0) position[j] = n[j];
      float& slot = buffer[j][position[j] - 1];
      const float y = -g[j] * x + slot;
      s[j] = k1[j] * s[j] + k2[j] * (x + g[j] * y);
      slot = s[j];
      --position[j];
      x = y;
    }
    out[i] = x;
  }
  for (int j = 0; j < N; ++j) l[j].s = s[j], l[j].position = position[j];
}

// `lines` lines in series, in sets of up to four.
void runchain(SNDFXLINE* l, int32_t lines, const float* in, float* out, int32_t count) {
  while (lines > 0) {
    const int32_t n = lines >= 4 ? 4 : lines;
    switch (n) {
      case 4: runlines<4>(l, in, out, count); break;
      case 3: runlines<3>(l, in, out, count); break;
      case 2: runlines<2>(l, in, out, count); break;
      default: runlines<1>(l, in, out, count); break;
    }
    l += n;
    lines -= n;
    in = out;
  }
}

}  // namespace

const uint8_t* sndfxbuiltin() { return kBuiltin; }

void sndfxfree() {
  if (g_fx.lines)
    for (int32_t i = 0; i < g_fx.total; ++i) sndmemfree(g_fx.lines[i].buffer);
  sndmemfree(g_fx.lines);
  g_fx.lines = nullptr;
  g_fx.total = 0;
  std::fill(std::begin(g_fx.count), std::end(g_fx.count), 0);
}

void sndfxreset() {
  g_fx.idle = kIdle;
  std::fill(std::begin(g_fx.a), std::end(g_fx.a), 0.0f);
}

int32_t sndfxsetup(int32_t rate, const uint8_t* preset, int32_t size) {
  sndfxfree();
  if (!preset) {
    preset = kBuiltin;
    size = sizeof kBuiltin;
  }
  if (size < 8 || rate <= 0) {
    KILN_ERROR("sndfxsetup - PRESET SHORTER THAN ITS HEAD\n");
    return SND_ERR_HANDLE;
  }
  const int32_t total = preset[4] + preset[5] + preset[6];
  if (int64_t{8} + int64_t{4} * total > size) {
    KILN_ERROR("sndfxsetup - PRESET HOLDS FEWER THAN ITS %d LINES\n", total);
    return SND_ERR_HANDLE;
  }
  // A line feeds back k1 s[n-1] + k2 g s[n-N]: it stays bounded while
  // |k1| + |k2 g| <= 1, which a base of at most 250 (k1 + k2 <= 1), damping
  // in 0..1 and feedback in -1..1 make sure of.  Other bytes are clamped.
  float c = preset[7];
  if (c > kMaxBase) {
    KILN_WARNING("sndfxsetup - damping base %d clamped to %d\n", preset[7], static_cast<int32_t>(kMaxBase));
    c = kMaxBase;
  }
  if (total > 0) {
    g_fx.lines = static_cast<SNDFXLINE*>(sndmemalloc(static_cast<uint32_t>(sizeof(SNDFXLINE) * total)));
    if (!g_fx.lines) return SND_ERR_NOVOICE;
  }
  for (int32_t i = 0; i < total; ++i) {
    const uint8_t* p = preset + 8 + 4 * i;
    const int32_t ms = static_cast<int16_t>(p[0] << 8 | p[1]);
    int64_t n = std::max<int64_t>(2, static_cast<int64_t>(static_cast<double>(rate) * ms * 0.001));
    n = std::min(n, kMaxLine);
    while (!prime(n)) ++n;
    SNDFXLINE& l = g_fx.lines[i];
    l = SNDFXLINE{};
    l.buffer = static_cast<float*>(sndmemalloc(static_cast<uint32_t>(n * sizeof(float))));
    if (!l.buffer) {
      g_fx.total = i;
      sndfxfree();
      KILN_ERROR("sndfxsetup - NO SOUND MEMORY FOR A LINE OF %lld SAMPLES\n", static_cast<long long>(n));
      return SND_ERR_NOVOICE;
    }
    std::fill(l.buffer, l.buffer + n, 0.0f);
    l.n = static_cast<int32_t>(n);
    l.position = l.n;
    const int32_t feedback = std::clamp<int32_t>(static_cast<int8_t>(p[2]), -127, 127);
    const int32_t damping = std::clamp<int32_t>(static_cast<int8_t>(p[3]), 0, 127);
    if (feedback != static_cast<int8_t>(p[2]) || damping != static_cast<int8_t>(p[3]))
      KILN_WARNING("sndfxsetup - line %d: feedback %d and damping %d clamped to %d and %d\n", i,
                   static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3]), feedback, damping);
    l.g = static_cast<float>(feedback) / 127.0f;
    const float d = static_cast<float>(damping) / 127.0f;
    l.k1 = (c + 100.0f) * d * 0.0028571428f;
    l.k2 = (c + 100.0f) * (1.0f - d) * 0.0028571428f;
  }
  g_fx.total = total;
  for (int32_t k = 0; k < 3; ++k) g_fx.count[k] = preset[4 + k];
  sndfxreset();
  return 0;
}

void sndfxsend(int32_t voice, int32_t count, const float* samples, int32_t start) {
  const float gain = sndmixsendgain(voice);
  if (gain == 0.0f || start < 0 || count <= 0 || start + count > SND_BLOCK) return;
  ((sndlib().cpuflags & SND_CPU_SSE) ? sndmixaddsse : sndmixaddplain)(count, gain, samples, g_fx.a + start);
  g_fx.idle = 0;
}

void sndfxprocess(int32_t count) {
  count = std::clamp(count, 0, SND_BLOCK);
  if (++g_fx.idle >= kIdle) {
    g_fx.idle = kIdle;
    return;
  }
  SNDFXLINE* line = g_fx.lines;
  runchain(line, g_fx.count[0], g_fx.a, g_fx.a, count);
  line += g_fx.count[0];
  float* groups[2] = {g_fx.b, g_fx.c};
  for (int32_t k = 1; k <= 2; ++k) {
    runchain(line, g_fx.count[k], g_fx.a, groups[k - 1], count);
    line += g_fx.count[k];
  }
  // Both groups 1 and 2: B on even buses, C on odd ones; only one of them:
  // its output on every bus; neither: group 0's output.
  const bool hasb = g_fx.count[1] > 0, hasc = g_fx.count[2] > 0;
  for (int32_t bus = 0; bus < sndmixbuses(); ++bus) {
    const float* from = g_fx.a;
    if (hasb && hasc) from = (bus & 1) ? g_fx.c : g_fx.b;
    else if (hasb) from = g_fx.b;
    else if (hasc) from = g_fx.c;
    float* out = sndmixbus(bus);
    for (int32_t i = 0; i < count; ++i) out[i] += from[i];
  }
  std::fill(g_fx.a, g_fx.a + count, 0.0f);
}

int32_t sndfxlines(int32_t* lengths, int32_t max) {
  for (int32_t i = 0; i < g_fx.total && i < max; ++i) lengths[i] = g_fx.lines[i].n;
  return g_fx.total;
}

int32_t sndfxidle() { return g_fx.idle; }
