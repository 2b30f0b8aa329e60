// The software mixer: stage chains, kernels and sample readers.
//
// Samples inside the mixer are 32-bit floats in the 16-bit scale.  Every
// voice is a chain of stages sorted by ascending priority; the head (lowest
// number) is called with (count, in, out) and pulls from its upstream with
// its own buffers swapped.  A process call returns > 0 when `out` holds all
// `count` samples, 0 when nothing is available now, < 0 at the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct SNDSTAGE;
using SndProcess = int32_t (*)(SNDSTAGE* stage, int32_t count, float* in, float* out, int32_t tag);

struct SNDSTAGE {
  SNDSTAGE* next;
  SndProcess process;
  int16_t priority;
  int16_t tag;
  void (*release)(SNDSTAGE* stage);  // frees what the stage holds beyond itself
};

// Scratch buffers hold at least this many floats.
constexpr int32_t SND_SCRATCH = 2295;
constexpr int32_t SND_BLOCK = 256;

struct SNDMIXCONFIG {
  int32_t rate;
  uint8_t voices;
  uint8_t buses;
  uint8_t interleave;
  uint8_t spare;
  void (*ended)(int32_t voice);
};

// ---- Kernels (plain and SSE members) --------------------------------------

using SndMixAdd = void (*)(int32_t count, float gain, const float* src, float* dst);
using SndToFloat = void (*)(int32_t count, const int16_t* src, float* dst);
using SndResample = void (*)(int32_t count, const float* base, float* dst, int32_t* index,
                             uint32_t* fraction, int32_t stepint, uint32_t stepfrac);

constexpr uint8_t SND_CPU_PLAIN = 1;
constexpr uint8_t SND_CPU_SSE = 2;
constexpr uint8_t SND_CPU_3DNOW = 4;

uint8_t sndcpuflags();
void sndmixaddplain(int32_t count, float gain, const float* src, float* dst);
void sndmixaddsse(int32_t count, float gain, const float* src, float* dst);
// Two buses from one source: each as sndmixaddsse would add it.
void sndmixadd2sse(int32_t count, float gain0, float gain1, const float* src, float* dst0, float* dst1);
void sndtofloatplain(int32_t count, const int16_t* src, float* dst);
void sndcubicplain(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                   int32_t stepint, uint32_t stepfrac);
void sndcubicsse(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                 int32_t stepint, uint32_t stepfrac);
void sndlinearplain(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                    int32_t stepint, uint32_t stepfrac);
void sndlinearsse(int32_t count, const float* base, float* dst, int32_t* index, uint32_t* fraction,
                  int32_t stepint, uint32_t stepfrac);

// ADPCM: 15-byte blocks of 28 samples.
constexpr int32_t SND_ADPCM_BLOCK = 15;
constexpr int32_t SND_ADPCM_SAMPLES = 28;
struct SndAdpcmState {
  int32_t remaining;
  float y1, y2;
  const uint8_t* src;
  float* out;
};
using SndAdpcmKernel = void (*)(SndAdpcmState* state);
void sndadpcmplain(SndAdpcmState* state);
void sndadpcmsse(SndAdpcmState* state);
// One block of each of up to four streams at once (SSE; null lanes idle).
void sndadpcmlanes(SndAdpcmState* const* lanes);
// Nonzero when a block header (predictor, shift) is inside the tables.
inline bool sndadpcmheaderok(uint8_t b) { return (b >> 4) <= 3 && (b & 15) <= 12; }

// ---- Readers -----------------------------------------------------------------

struct SndReaderParams {
  const uint8_t* data;
  int32_t loopstart, loopend, length;
  int32_t sixteen;   // 0 only for 8-bit PCM
  int32_t voice;
  uint8_t cpuflags;
  int32_t format;
  int64_t bytes;     // readable bytes from data (the frame codec stops there)
  int32_t (*position)(SNDSTAGE* stage);   // written back (null: none)
};

// Makes the source stage for a format and mode (0 queue, 1 resident), or
// null when the table has no reader for them.
SNDSTAGE* sndreadermake(SndReaderParams* params, int32_t mode);
void sndreadertablefill();
// Decodes ahead, for the resident ADPCM and frame-codec readers among
// `sources` (others and nulls are passed over), what each will read within
// want[i] samples, four voices at a time.  What the readers deliver is
// unchanged.
void sndreadersahead(SNDSTAGE* const* sources, const int32_t* want, int32_t n);
// The codec readers (frame codec resident and queue, voice codec queue).
SNDSTAGE* sndframereader(SndReaderParams* params);
SNDSTAGE* sndframequeuereader(SndReaderParams* params);
SNDSTAGE* sndvoxreader(SndReaderParams* params);
// sndreadersahead's part for the resident frame-codec readers: the next
// frame of each that would need one within want[i] samples, four
// syntheses at once.
void sndframeahead(SNDSTAGE* const* sources, const int32_t* want, int32_t n);

// ---- Mixer ---------------------------------------------------------------------

int32_t sndmixinit(const SNDMIXCONFIG* config);
void sndmixshutdown();
int32_t sndmixactive();
void sndmixrun(int16_t* const* outputs, int32_t count);
// `bytes`: readable bytes from `data` (resident mode).
int32_t sndmixsetup(int32_t voice, int32_t format, int32_t mode, const uint8_t* data,
                    const uint8_t* stretch, int32_t length, int32_t loopstart, int32_t loopend,
                    int64_t bytes);
void sndmixstart(int32_t voice);
void sndmixgains(int32_t voice, float volume, const float* gains);
void sndmixfxsend(int32_t voice, float level);
// Effect hooks: a send from every voice's block, then one process per block.
void sndmixfxhooks(void (*send)(int32_t voice, int32_t count, const float* samples, int32_t start),
                   void (*process)(int32_t count));
float sndmixsendgain(int32_t voice);
float* sndmixbus(int32_t bus);
int32_t sndmixbuses();

// ---- Time-stretch ---------------------------------------------------------------

// The stage over a time-stretch block (`size` readable bytes: 1 byte not
// read, half segment h, covered samples N (LE 32-bit), one splice offset a
// segment); queue: the voice's sample queue or -1.  Null for a bad block.
SNDSTAGE* sndstretchmake(int16_t priority, const uint8_t* data, int32_t size, int32_t queue);
// value / 4096 is the duration factor, limited to 0.5..2.0.
void sndstretchrate(SNDSTAGE* stage, int32_t value);
int32_t sndmixstretchdata(int32_t voice, const uint8_t* data, int32_t size, int32_t queue);

// ---- Reverb ------------------------------------------------------------------------

// Damped all-pass delay lines in up to three groups, from a preset: 4 bytes
// not read, the line counts of groups 0..2, the damping base, then 4 bytes a
// line (delay in ms, 16-bit big-endian; feedback and damping, signed bytes
// over 127).  Null: the built-in preset.  Returns 0 or a negative code.
int32_t sndfxsetup(int32_t rate, const uint8_t* preset, int32_t size);
void sndfxfree();
void sndfxreset();
void sndfxsend(int32_t voice, int32_t count, const float* samples, int32_t start);
void sndfxprocess(int32_t count);
// Figures for tests: line lengths, and the idle counter.
int32_t sndfxlines(int32_t* lengths, int32_t max);
int32_t sndfxidle();
const uint8_t* sndfxbuiltin();
void sndmixpitch(int32_t voice, int32_t step);
void sndmixlowpass(int32_t voice, float k);
void sndmixhighpass(int32_t voice, int32_t cutoff);
void sndmixstretch(int32_t voice, int32_t rate);
int32_t sndmixposition(int32_t voice);
void sndmixstop(int32_t voice);
void sndmixended(int32_t voice);
int32_t sndmixstate(int32_t voice);

// Stage helpers shared by the software mixer and the hardware driver.
void sndstageinsert(SNDSTAGE** head, SNDSTAGE* stage);
void sndstageremove(SNDSTAGE** head, SNDSTAGE* stage);
void sndchainfree(SNDSTAGE** head);
SNDSTAGE* sndlowpassmake(int16_t priority);
void sndlowpassset(SNDSTAGE* stage, float k);
SNDSTAGE* sndhighpassmake(int16_t priority);
void sndhighpassset(SNDSTAGE* stage, float fraction);
SNDSTAGE* sndresamplermake(int16_t priority, int32_t cubic, uint8_t cpuflags);
void sndresamplerstep(SNDSTAGE* stage, int32_t step);
SNDSTAGE* sndout16make(int16_t priority);
// The output stage's last converted samples (16-bit).
int16_t* sndout16buffer(SNDSTAGE* stage);
void sndout16target(SNDSTAGE* stage, int16_t* out);
// Scratch buffers of the mixer (for the hardware refill).
float* sndscratch(int32_t which);
