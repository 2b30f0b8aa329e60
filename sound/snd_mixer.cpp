// The software mixer: renders the software voices into one to four speaker
// buses of floats, in blocks of at most 256 samples, and converts the buses
// to 16-bit output.  Also the stages shared with the hardware voices:
// resampler, one-pole low-pass, Butterworth high-pass and 16-bit output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// The chain from head owns the stages; source, resampler, lowpass, highpass and stretch point into
// it, so freeing the chain means clearing them too, as the reset to MixVoice{} after sndchainfree
// does.
struct MixVoice {
  uint8_t state;   // 0 free, 1 set up, 2 playing
  uint8_t ramp;
  float sendlevel, sendgain;
  // volume and gain are the levels in use now, and the targets are where mixramp takes them. Each
  // bus gain already includes the volume.
  float volume, targetvolume;
  float gain[4], target[4];
  SNDSTAGE* head;
  int32_t (*position)(SNDSTAGE*);
  SNDSTAGE* source;
  SNDSTAGE* resampler;
  SNDSTAGE* lowpass;
  SNDSTAGE* highpass;
  SNDSTAGE* stretch;
};

struct Mixer {
  SNDMIXCONFIG config{};
  void* scratchmem[2] = {};
  float* scratch[2] = {};
  void* busmem[4] = {};
  float* bus[4] = {};
  int16_t* staging = nullptr;
  MixVoice* voices = nullptr;
  SndMixAdd mixadd = sndmixaddplain;
  int32_t stride = 512;
  int32_t active = 0;
  // Effect hooks (the reverb installs them).
  void (*fxsend)(int32_t voice, int32_t count, const float* samples, int32_t start) = nullptr;
  void (*fxprocess)(int32_t count) = nullptr;
};

Mixer g_mix;

// At the largest step, 4.0 in 16.16 form, a block of 256 draws 1024 source samples plus 4 of
// resampler history, 4112 bytes; check this size before raising kMaxStep.
constexpr int32_t kScratchBytes = 9248;
constexpr float kGainFloor = 0.005f;
constexpr int32_t kRamp = 32;
constexpr int32_t kMaxStep = 0x40000;

// Moves p up by 0 to 63 bytes, so the allocation needs that much slack.
float* align64(void* p) {
  return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63});
}

// ---- Stages --------------------------------------------------------------------

struct LowPass {
  SNDSTAGE stage;
  float k, y;
};

// A stage has next fill its in buffer, with the two buffers swapped, then writes its own result to
// out; this lets a chain of any length run on two scratch buffers. y carries over between calls:
// with k 0.25, y 0 and inputs of 1, the output runs 0.25, 0.4375.
int32_t lowpassprocess(SNDSTAGE* s, int32_t count, float* in, float* out, int32_t tag) {
  LowPass* f = reinterpret_cast<LowPass*>(s);
  if (!s->next) return 0;   // a voice without a reader yields nothing
  const int32_t r = s->next->process(s->next, count, out, in, tag);
  if (r <= 0) return r;
  float y = f->y;
  const float k = f->k;
  for (int32_t i = 0; i < count; ++i) {
    y = (1.0f - k) * y + k * in[i];
    out[i] = y;
  }
  f->y = y;
  return r;
}

struct HighPass {
  SNDSTAGE stage;
  float target, current, step;
  float b0, b1, b2, a1, a2;
  float x1, x2, y1, y2;
};

int32_t highpassprocess(SNDSTAGE* s, int32_t count, float* in, float* out, int32_t tag) {
  HighPass* f = reinterpret_cast<HighPass*>(s);
  if (!s->next) return 0;
  const int32_t r = s->next->process(s->next, count, out, in, tag);
  if (r <= 0) return r;
  // The cutoff glides by at most 0.1 of the sample rate per call, and the coefficients are worked
  // out again just while it moves. From 0 to 0.25 takes three calls: 0.1, 0.2, then 0.3 held to
  // 0.25.
  if (f->current != f->target) {
    f->current += f->step;
    if ((f->step > 0 && f->current > f->target) || (f->step < 0 && f->current < f->target))
      f->current = f->target;
    const float e = std::tan(3.1415927f * f->current);
    const float r2 = std::sqrt(2.0f);
    f->b0 = 1.0f / (e * (e + r2) + 1.0f);
    f->b1 = -2.0f * f->b0;
    f->b2 = f->b0;
    f->a1 = 2.0f * f->b0 * (e * e - 1.0f);
    f->a2 = f->b0 * (e * e + 1.0f - r2 * e);
  }
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    const float y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 - f->a1 * f->y1 - f->a2 * f->y2;
    f->x2 = f->x1;
    f->x1 = x;
    f->y2 = f->y1;
    f->y1 = y;
    out[i] = y;
  }
  return r;
}

// step is 16.16 fixed point; fraction keeps its part in the upper 16 bits. history holds hist
// samples, starting pre before the read position, so a kernel can look behind and ahead across
// calls.
struct Resampler {
  SNDSTAGE stage;
  int32_t step;
  int32_t index;
  uint32_t fraction;
  int32_t primed;
  SndResample kernel;
  int32_t pre, hist;
  float history[4];
};

int32_t resampleprocess(SNDSTAGE* s, int32_t count, float* in, float* out, int32_t tag) {
  Resampler* r = reinterpret_cast<Resampler*>(s);
  if (!s->next) return 0;
  const int32_t P = r->pre, H = r->hist;
  // The fraction is neither applied nor changed at a step of exactly 1.0, but history is kept up
  // so that a later change of step continues from the right samples.
  if (r->step == 0x10000) {
    // Plain copy, reading H - P samples ahead like the interpolating path.
    int32_t front, pull;
    if (r->primed) {
      // The look-ahead from the last call, 3 samples for cubic and 1 for linear, is already in
      // history, so just count new ones are pulled.
      front = H - P;
      std::memcpy(in, r->history + P, sizeof(float) * front);
      pull = count;
    } else {
      front = 0;
      pull = count + H - P;
    }
    const int32_t res = s->next->process(s->next, pull, out, in + front, tag);
    if (res <= 0) {
      std::fill(r->history, r->history + 4, 0.0f);
      r->primed = 1;
      return res;
    }
    const int32_t n = front + pull;
    // The read position has moved by count, and n - H equals count - P in both cases above, which
    // is where the next call's history starts.
    std::memcpy(r->history, in + n - H, sizeof(float) * H);
    r->primed = 1;
    std::memcpy(out, in, sizeof(float) * count);
    return res;
  }
  // Whole source samples the position moves over: step 0x18000, fraction 0 and count 256 give 384.
  const int32_t need = static_cast<int32_t>(
      (static_cast<int64_t>(r->fraction >> 16) + static_cast<int64_t>(count) * r->step) >> 16);
  int32_t res;
  if (r->primed) {
    std::memcpy(in, r->history, sizeof(float) * H);
    // At low steps the position may stay within one source sample; history then holds all that the
    // kernel reads, and 1 stands for success without a pull.
    res = need > 0 ? s->next->process(s->next, need, out, in + H, tag) : 1;
  } else {
    // Nothing precedes the first sample, so the cubic look-behind is silence. Either branch leaves
    // need + H samples in the buffer.
    std::fill(in, in + P, 0.0f);
    res = s->next->process(s->next, need + H - P, out, in + P, tag);
  }
  if (res <= 0) {
    std::fill(r->history, r->history + 4, 0.0f);
    return res;
  }
  r->primed = 1;
  const float* base = in + P;
  int32_t index = 0;
  uint32_t fraction = r->fraction;
  // The step's low 16 bits move to the top of the word, so a carry out of 32 bits advances the
  // index. The kernel leaves index equal to need.
  r->kernel(count, base, out, &index, &fraction, r->step >> 16, static_cast<uint32_t>(r->step & 0xFFFF) << 16);
  r->fraction = fraction;
  std::memcpy(r->history, base + index - P, sizeof(float) * H);
  return res;
}

struct Out16 {
  SNDSTAGE stage;
  int16_t* target;
};

// Saturates before the cast, since converting a float outside the integer's range is undefined.
// 2.5 gives 2, 3.5 gives 4 and 40000 gives 32767.
int16_t tosixteen(float v) {
  const float r = std::nearbyint(v);   // ties to even in the default mode
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<int16_t>(r);
}

// The result goes to target, which must be set first and have room for count samples; out serves
// just as working space. Without a next stage, the caller's own in is converted.
int32_t out16process(SNDSTAGE* s, int32_t count, float* in, float* out, int32_t tag) {
  Out16* o = reinterpret_cast<Out16*>(s);
  int32_t r = 1;
  if (s->next) {
    r = s->next->process(s->next, count, out, in, tag);
    if (r <= 0) return r;
  }
  for (int32_t i = 0; i < count; ++i) o->target[i] = tosixteen(in[i]);
  return r;
}

// T must begin with its SNDSTAGE, as the stages cast between the two pointers. Zeroing gives empty
// filter memory, no next stage and a null release.
template <class T>
T* make(int16_t priority, SndProcess process) {
  void* mem = sndmemalloc(sizeof(T));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(T));
  T* t = static_cast<T*>(mem);
  t->stage.process = process;
  t->stage.priority = priority;
  return t;
}

MixVoice* voiceat(int32_t v) {
  if (!g_mix.active || v < 0 || v >= g_mix.config.voices) return nullptr;
  return &g_mix.voices[v];
}

void freestage(MixVoice* m, SNDSTAGE** slot) {
  if (!*slot) return;
  sndstageremove(&m->head, *slot);
  sndmemfree(*slot);
  *slot = nullptr;
}

// Moves the voice's gains to their targets over min(count, 32) samples
// pulled from its chain, adding each sample at its ramped gain.
int32_t mixramp(int32_t v, MixVoice* m, int32_t count) {
  const int32_t n = std::min(count, kRamp);
  const int32_t buses = g_mix.config.buses;
  int32_t r = 0;
  if (m->head) r = m->head->process(m->head, n, g_mix.scratch[0], g_mix.scratch[1], m->head->tag);
  // With no samples the gains jump to their targets and 0 is returned, so mixblock pulls again for
  // the whole block and deals with an ended voice itself.
  if (r <= 0) {
    m->volume = m->targetvolume;
    for (int32_t b = 0; b < buses; ++b) m->gain[b] = m->target[b];
    m->sendgain = m->volume * m->sendlevel * 1.5f;
    return 0;
  }
  const float* src = g_mix.scratch[1];
  for (int32_t b = 0; b < buses; ++b) {
    // The step is added before mixing, so the last sample lands on the target: 0 to 0.64 over 32
    // samples runs 0.02, 0.04 and so on up to 0.64.
    const float step = (m->target[b] - m->gain[b]) / static_cast<float>(n);
    const float vstep = (m->targetvolume - m->volume) / static_cast<float>(n);
    for (int32_t j = 0; j < n; ++j) {
      m->gain[b] += step;
      g_mix.mixadd(1, m->gain[b], src + j, g_mix.bus[b] + j);
      // Volume and effect send belong to the voice, not to a bus, so they advance during one bus
      // pass only. sendgain is updated before the hook, which can read it through sndmixsendgain.
      if (b == buses - 1) {
        m->volume += vstep;
        m->sendgain = m->volume * m->sendlevel * 1.5f;
        if (g_mix.fxsend) g_mix.fxsend(v, 1, src + j, j);
      }
    }
    // Repeated addition rounds, and a silent bus needs a gain of exactly 0 for mixblock to skip
    // it.
    m->gain[b] = m->target[b];
  }
  m->volume = m->targetvolume;
  m->sendgain = m->volume * m->sendlevel * 1.5f;
  return n;
}

// Samples a voice's chain will pull from its source for `count` output
// samples (an estimate a little above; 0 when unknown).
int32_t sourcedemand(const MixVoice* m, int32_t count) {
  if (m->stretch || !m->source) return 0;
  if (!m->resampler) return count;
  const Resampler* r = reinterpret_cast<const Resampler*>(m->resampler);
  // The same sum as need in resampleprocess; the 4 added below covers the look-ahead of a first
  // pull, at most 3.
  const int64_t need = (static_cast<int64_t>(r->fraction >> 16) + static_cast<int64_t>(count) * r->step) >> 16;
  return static_cast<int32_t>(need) + 4;
}

void mixblock(int32_t count, int16_t* const* outs) {
  const int32_t buses = g_mix.config.buses;
  if (sndlib().cpuflags & SND_CPU_SSE) {
    // Codec readers decode this block's samples ahead, several voices at
    // once, before the voices are mixed one by one.
    SNDSTAGE* sources[256];
    // Both arrays have 256 places, so no more voices than that may be playing.
    int32_t want[256];
    int32_t n = 0;
    for (int32_t v = 0; v < g_mix.config.voices; ++v) {
      const MixVoice* m = &g_mix.voices[v];
      if (m->state != 2 || !m->source) continue;
      sources[n] = m->source;
      want[n] = sourcedemand(m, count);
      ++n;
    }
    sndreadersahead(sources, want, n);
  }
  for (int32_t v = 0; v < g_mix.config.voices; ++v) {
    MixVoice* m = &g_mix.voices[v];
    if (m->state != 2) continue;
    int32_t start = 0;
    if (m->ramp) {
      // The ramp uses up the first samples of the block, at most 32; the rest is mixed from start
      // at steady gain.
      start = mixramp(v, m, count);
      m->ramp = 0;
    }
    const int32_t n = count - start;
    if (n <= 0 || !m->head) continue;
    const int32_t r = m->head->process(m->head, n, g_mix.scratch[0], g_mix.scratch[1], m->head->tag);
    // Below zero the voice has ended, and sndmixended frees its chain and clears m, so the loop
    // moves straight on. Zero is a silent block and the voice stays.
    if (r < 0) {
      sndmixended(v);
      continue;
    }
    if (r == 0) continue;
    // With both buses audible, one pass over the samples feeds the two. If either gain is zero the
    // loop below is used, as it leaves the silent bus untouched.
    if (buses == 2 && g_mix.mixadd == sndmixaddsse && m->gain[0] != 0.0f && m->gain[1] != 0.0f) {
      sndmixadd2sse(n, m->gain[0], m->gain[1], g_mix.scratch[1], g_mix.bus[0] + start, g_mix.bus[1] + start);
    } else {
      for (int32_t b = 0; b < buses; ++b)
        if (m->gain[b] != 0.0f) g_mix.mixadd(n, m->gain[b], g_mix.scratch[1], g_mix.bus[b] + start);
    }
    if (g_mix.fxsend) g_mix.fxsend(v, n, g_mix.scratch[1], start);
  }
  // Runs after the voices' sends and before conversion, so whatever the hook adds to the buses is
  // part of this block.
  if (g_mix.fxprocess) g_mix.fxprocess(count);
  for (int32_t b = 0; b < buses; ++b) {
    int16_t* o = outs[b];
    const float* s = g_mix.bus[b];
    for (int32_t i = 0; i < count; ++i) o[i] = tosixteen(s[i]);
    std::fill(g_mix.bus[b], g_mix.bus[b] + count, 0.0f);
  }
}

}  // namespace

// ---- Stage helpers ------------------------------------------------------------------

void sndstageinsert(SNDSTAGE** head, SNDSTAGE* stage) {
  // A lower priority sits nearer the head and processes later, since samples come from the tail. A
  // voice is ordered low-pass 0, high-pass 1, resampler 2, stretch 3, source 4, whatever order
  // they were created in, so the filters work at the output rate.
  SNDSTAGE** p = head;
  while (*p && (*p)->priority < stage->priority) p = &(*p)->next;
  stage->next = *p;
  *p = stage;
}

void sndstageremove(SNDSTAGE** head, SNDSTAGE* stage) {
  for (SNDSTAGE** p = head; *p; p = &(*p)->next) {
    if (*p == stage) {
      *p = stage->next;
      stage->next = nullptr;
      return;
    }
  }
}

void sndchainfree(SNDSTAGE** head) {
  SNDSTAGE* s = *head;
  while (s) {
    // next is read before s is freed, and release runs while the stage's memory is still valid.
    SNDSTAGE* n = s->next;
    if (s->release) s->release(s);
    sndmemfree(s);
    s = n;
  }
  *head = nullptr;
}

SNDSTAGE* sndlowpassmake(int16_t priority) {
  LowPass* f = make<LowPass>(priority, lowpassprocess);
  return f ? &f->stage : nullptr;
}
void sndlowpassset(SNDSTAGE* stage, float k) { reinterpret_cast<LowPass*>(stage)->k = k; }

SNDSTAGE* sndhighpassmake(int16_t priority) {
  HighPass* f = make<HighPass>(priority, highpassprocess);
  return f ? &f->stage : nullptr;
}
void sndhighpassset(SNDSTAGE* stage, float fraction) {
  HighPass* f = reinterpret_cast<HighPass*>(stage);
  // The tangent in highpassprocess grows without bound towards 0.5, so the cutoff stops short of
  // it.
  f->target = std::min(fraction, 0.49f);
  f->step = f->target > f->current ? 0.1f : -0.1f;
}

SNDSTAGE* sndresamplermake(int16_t priority, int32_t cubic, uint8_t cpuflags) {
  Resampler* r = make<Resampler>(priority, resampleprocess);
  if (!r) return nullptr;
  const bool sse = (cpuflags & SND_CPU_SSE) != 0;
  r->kernel = cubic ? (sse ? sndcubicsse : sndcubicplain) : (sse ? sndlinearsse : sndlinearplain);
  // Cubic reads one sample behind and two ahead of the position, linear one ahead; pre and hist
  // must match the kernel chosen above.
  r->pre = cubic ? 1 : 0;
  r->hist = cubic ? 4 : 2;
  r->step = 0x10000;
  return &r->stage;
}
void sndresamplerstep(SNDSTAGE* stage, int32_t step) {
  reinterpret_cast<Resampler*>(stage)->step = std::min(step, kMaxStep);
}

SNDSTAGE* sndout16make(int16_t priority) {
  Out16* o = make<Out16>(priority, out16process);
  return o ? &o->stage : nullptr;
}
void sndout16target(SNDSTAGE* stage, int16_t* out) { reinterpret_cast<Out16*>(stage)->target = out; }

// Both buffers are shared by all voices, so their contents last only until the next voice is
// pulled.
float* sndscratch(int32_t which) { return g_mix.scratch[which & 1]; }

// ---- Mixer ---------------------------------------------------------------------------

int32_t sndmixinit(const SNDMIXCONFIG* config) {
  sndmixshutdown();
  g_mix.config = *config;
  g_mix.config.buses = static_cast<uint8_t>(std::clamp<int32_t>(config->buses, 1, 4));
  if (g_mix.config.buses != 2) g_mix.config.interleave = 0;   // interleaving is for two buses only
  for (int32_t i = 0; i < 2; ++i) {
    g_mix.scratchmem[i] = sndmemalloc(kScratchBytes);
    if (!g_mix.scratchmem[i]) return sndmixshutdown(), SND_ERR_NOVOICE;
    g_mix.scratch[i] = align64(g_mix.scratchmem[i]);
  }
  for (int32_t b = 0; b < g_mix.config.buses; ++b) {
    g_mix.busmem[b] = sndmemalloc(SND_BLOCK * sizeof(float) + 64);
    if (!g_mix.busmem[b]) return sndmixshutdown(), SND_ERR_NOVOICE;
    g_mix.bus[b] = align64(g_mix.busmem[b]);
    std::fill(g_mix.bus[b], g_mix.bus[b] + SND_BLOCK, 0.0f);
  }
  if (g_mix.config.interleave) {
    // Room for two buses of 256 16-bit samples.
    g_mix.staging = static_cast<int16_t*>(sndmemalloc(1024));
    if (!g_mix.staging) return sndmixshutdown(), SND_ERR_NOVOICE;
  }
  const uint32_t vbytes = static_cast<uint32_t>(sizeof(MixVoice)) * std::max<uint32_t>(config->voices, 1);
  g_mix.voices = static_cast<MixVoice*>(sndmemalloc(vbytes));
  if (!g_mix.voices) return sndmixshutdown(), SND_ERR_NOVOICE;
  // Zero means state 0 and a null head, which sndmixshutdown relies on when it walks the table.
  std::memset(static_cast<void*>(g_mix.voices), 0, vbytes);
  sndreadertablefill();
  g_mix.mixadd = (sndlib().cpuflags & SND_CPU_SSE) ? sndmixaddsse : sndmixaddplain;
  // In bytes; sndmixrun halves it to step by 256 samples.
  g_mix.stride = g_mix.config.interleave ? g_mix.config.buses * 512 : 512;
  // Set last, because voiceat and sndmixrun do nothing until it is.
  g_mix.active = 1;
  return 0;
}

void sndmixshutdown() {
  // The chains go first, as their heads live in the voice table that is freed below.
  if (g_mix.voices)
    for (int32_t v = 0; v < g_mix.config.voices; ++v) sndchainfree(&g_mix.voices[v].head);
  for (void*& p : g_mix.scratchmem) sndmemfree(p), p = nullptr;
  for (void*& p : g_mix.busmem) sndmemfree(p), p = nullptr;
  sndmemfree(g_mix.staging);
  sndmemfree(g_mix.voices);
  const SNDMIXCONFIG keep{};
  g_mix = Mixer{};
  g_mix.config = keep;
}

int32_t sndmixactive() { return g_mix.active; }

// sndmixinit and sndmixshutdown both reset the hooks to null, so install them after sndmixinit.
void sndmixfxhooks(void (*send)(int32_t, int32_t, const float*, int32_t), void (*process)(int32_t)) {
  g_mix.fxsend = send;
  g_mix.fxprocess = process;
}

float sndmixsendgain(int32_t voice) {
  if (!g_mix.voices || voice < 0 || voice >= g_mix.config.voices) return 0.0f;
  return g_mix.voices[voice].sendgain;
}

float* sndmixbus(int32_t bus) { return bus >= 0 && bus < g_mix.config.buses ? g_mix.bus[bus] : nullptr; }

int32_t sndmixbuses() { return g_mix.bus[0] ? g_mix.config.buses : 0; }

void sndmixrun(int16_t* const* outputs, int32_t count) {
  if (!g_mix.active) return;
  if (g_mix.config.interleave) {
    int16_t* dst = outputs[0];
    while (count > 0) {
      const int32_t b = std::min(count, SND_BLOCK);
      int16_t* outs[2] = {g_mix.staging, g_mix.staging + b};
      mixblock(b, outs);
      for (int32_t j = 0; j < b; ++j) {
        // Bus 1 comes first in each output pair and bus 0 second.
        dst[2 * j] = outs[1][j];
        dst[2 * j + 1] = outs[0][j];
      }
      dst += 2 * b;
      count -= b;
    }
    return;
  }
  int16_t* outs[4];
  for (int32_t b = 0; b < g_mix.config.buses; ++b) outs[b] = outputs[b];
  while (count > 0) {
    const int32_t b = std::min(count, SND_BLOCK);
    mixblock(b, outs);
    for (int32_t k = 0; k < g_mix.config.buses; ++k) outs[k] += g_mix.stride / 2;
    count -= b;
  }
}

// Clears the voice completely, so gains, pitch and filters have to be set after this call, and
// before sndmixstart if they are to hold from the first sample.
int32_t sndmixsetup(int32_t voice, int32_t format, int32_t mode, const uint8_t* data,
                    const uint8_t* stretch, int32_t length, int32_t loopstart, int32_t loopend,
                    int64_t bytes) {
  (void)stretch;   // the time-stretch stage comes with sndmixstretchdata
  MixVoice* m = voiceat(voice);
  if (!m) return SND_ERR_NOVOICE;
  sndchainfree(&m->head);
  *m = MixVoice{};
  SndReaderParams p{};
  p.data = data;
  p.loopstart = loopstart;
  p.loopend = loopend;
  p.length = length;
  p.voice = voice;
  p.cpuflags = sndlib().cpuflags;
  p.format = format;
  p.bytes = bytes;
  SNDSTAGE* src = sndreadermake(&p, mode);
  if (src) {
    src->priority = 4;
    sndstageinsert(&m->head, src);
    m->source = src;
    m->position = p.position;
  }
  // Reached without a reader too; such a voice has no source to pull from.
  m->state = 1;
  return 0;
}

void sndmixstart(int32_t voice) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  // Takes the targets at once and drops the ramp that sndmixgains asked for, so the voice begins
  // at its set level without a fade-in.
  m->volume = m->targetvolume;
  for (int32_t b = 0; b < 4; ++b) m->gain[b] = m->target[b];
  m->sendgain = m->volume * m->sendlevel * 1.5f;
  m->ramp = 0;
  m->state = 2;
}

void sndmixgains(int32_t voice, float volume, const float* gains) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  m->targetvolume = volume;
  for (int32_t b = 0; b < g_mix.config.buses; ++b) {
    const float g = volume * gains[b];
    // Small products become exactly 0 and the bus is then skipped: volume 0.5 with a gain of 0.008
    // gives 0.004, below the floor.
    m->target[b] = g < kGainFloor ? 0.0f : g;
  }
  m->ramp = 1;
}

void sndmixfxsend(int32_t voice, float level) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  m->sendlevel = level;
  m->sendgain = m->volume * level * 1.5f;
}

void sndmixpitch(int32_t voice, int32_t step) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  if (!m->resampler) {
    // Cubic or linear is settled when the stage is made; later calls change just the step.
    m->resampler = sndresamplermake(2, sndlib().caps.quality >= 50, sndlib().cpuflags);
    if (!m->resampler) return;
    sndstageinsert(&m->head, m->resampler);
  }
  sndresamplerstep(m->resampler, step);
}

void sndmixlowpass(int32_t voice, float k) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  // At k = 1 the filter would pass its input unchanged, so it is removed; one made later starts
  // from silence.
  if (k >= 1.0f) {
    freestage(m, &m->lowpass);
    return;
  }
  if (!m->lowpass) {
    m->lowpass = sndlowpassmake(0);
    if (!m->lowpass) return;
    sndstageinsert(&m->head, m->lowpass);
  }
  sndlowpassset(m->lowpass, k);
}

void sndmixhighpass(int32_t voice, int32_t cutoff) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  if (cutoff <= 0) {
    freestage(m, &m->highpass);
    return;
  }
  if (!m->highpass) {
    m->highpass = sndhighpassmake(1);
    if (!m->highpass) return;
    sndstageinsert(&m->head, m->highpass);
  }
  // The cutoff becomes a fraction of the output rate: 12000 at a rate of 48000 is 0.25.
  sndhighpassset(m->highpass, static_cast<float>(cutoff) / static_cast<float>(g_mix.config.rate));
}

void sndmixstretch(int32_t voice, int32_t rate) {
  MixVoice* m = voiceat(voice);
  if (m && m->stretch) sndstretchrate(m->stretch, rate);
}

int32_t sndmixstretchdata(int32_t voice, const uint8_t* data, int32_t size, int32_t queue) {
  MixVoice* m = voiceat(voice);
  // A voice holds one stretch stage at most; a repeated call, a missing voice or null data also
  // returns 0.
  if (!m || !data || m->stretch) return 0;
  m->stretch = sndstretchmake(3, data, size, queue);
  if (!m->stretch) return SND_ERR_NOVOICE;
  sndstageinsert(&m->head, m->stretch);
  return 0;
}

int32_t sndmixposition(int32_t voice) {
  MixVoice* m = voiceat(voice);
  if (!m || !m->position || !m->source) return -1;
  return m->position(m->source);
}

void sndmixstop(int32_t voice) {
  MixVoice* m = voiceat(voice);
  if (!m) return;
  if (m->state == 2) {
    // A playing voice fades out over up to 32 samples instead of being cut. Between blocks the
    // fade is added at the start of the buses and waits there for the next mixblock to output it.
    m->targetvolume = 0.0f;
    for (float& t : m->target) t = 0.0f;
    mixramp(voice, m, SND_BLOCK);
  }
  sndchainfree(&m->head);
  *m = MixVoice{};
}

void sndmixended(int32_t voice) {
  // The voice is cleared before the callback, which therefore finds the slot free to set up again.
  sndmixstop(voice);
  if (g_mix.config.ended) g_mix.config.ended(voice);
}

int32_t sndmixstate(int32_t voice) {
  MixVoice* m = voiceat(voice);
  return m ? m->state : 0;
}
