// The sound library's two codecs.
//
// Frame codec (format 4): a bit stream of 432-sample frames, each with
// twelve reflection coefficients and four 108-sample subframes of pitch
// prediction and a sparse excitation.  Only the decoder exists here.
//
// Voice codec (format 64): 8000 Hz speech as 14-byte frames of 160 samples
// (pitch period, gain, ten reflection coefficients); the encoder runs on
// the capture side, the decoder as the source stage of a queue voice.
#pragma once

#include <cstdint>

// ---- Bit reader ------------------------------------------------------------------
// Least significant bit first.  Bytes past `size` read as 0; `sndbitsover`
// says whether a read went past the data's end.

struct SNDBITS {
  const uint8_t* data;
  int64_t size;
  int64_t next;      // next byte to load into the buffer
  uint32_t buffer;
  int32_t count;     // valid bits in the buffer
};

void sndbitsstart(SNDBITS* bits, const uint8_t* data, int64_t size);
uint32_t sndbitsread(SNDBITS* bits, int32_t n);   // n = 0..8
inline bool sndbitsover(const SNDBITS* b) { return b->next * 8 - b->count > b->size * 8; }

// ---- Frame codec decoder -----------------------------------------------------------

constexpr int32_t SND_FRAME_SAMPLES = 432;
constexpr int32_t SND_FRAME_SUB = 108;
// Excitation kept from earlier frames: the longest pitch lag (255 + 108).
constexpr int32_t SND_FRAME_HISTORY = 363;

struct SNDFRAMEDEC {
  SNDBITS bits;
  int32_t threshold;        // frames whose first index is below it use the coded mode
  int32_t over;             // 1 once a read went past the data
  float gains[64];
  float k[12];              // current reflection coefficients
  float mem[12];            // last 12 outputs, oldest first
  float exc[SND_FRAME_HISTORY + SND_FRAME_SAMPLES];
  float direct[4][13];      // the frame's synthesis filters, a quarter each
  float* output() { return exc + SND_FRAME_HISTORY; }
};

// The reflection coefficient table (64 values).
extern const float g_sndframetable[64];

// Reads the stream header at `data` (`size` readable bytes) and clears
// coefficients, memories and history.  -1 when the header runs past the data.
int32_t sndframestart(SNDFRAMEDEC* dec, const uint8_t* data, int64_t size);
// Restarts the bit reader on more data of the same stream, keeping the state.
void sndframecontinue(SNDFRAMEDEC* dec, const uint8_t* data, int64_t size);
// Decodes one frame into dec->output().  -1 when the frame runs past the
// data: the output is silence and the decoder stays silent from then on.
int32_t sndframedecode(SNDFRAMEDEC* dec);
// The two halves of sndframedecode: the frame's excitation and filters
// (same result), then the synthesis over them.  sndframesynthlanes
// synthesises up to four decoders' frames at once, each exactly as
// sndframesynth would (null lanes idle).
int32_t sndframeexcite(SNDFRAMEDEC* dec);
void sndframesynth(SNDFRAMEDEC* dec);
void sndframesynthlanes(SNDFRAMEDEC* const* decs);
// Direct-form coefficients c[1..12] of the lattice k[0..11]
// (y[n] = e[n] + c1 y[n-1] + ... + c12 y[n-12]); c[0] is set to 1.
void sndframedirect(const float* k, float* c);

// ---- Voice codec -------------------------------------------------------------------

constexpr int32_t SND_VOX_SAMPLES = 160;
constexpr int32_t SND_VOX_FRAME = 14;

struct SNDVOXSTATE {
  double pitch, amp, k[10];
  double b[11];
  int32_t countdown;
};

int32_t sndvoxinit();
void sndvoxencode(const int16_t* samples, uint8_t* frame);
void sndvoxfree();
// 160 samples in the mixer's 16-bit float scale.
void sndvoxdecode(const uint8_t* frame, float* out, SNDVOXSTATE* state);
void sndvoxautocorr(const float* x, int32_t n, int32_t p, float* r);
// k[1..p] and the root of the final prediction error.
void sndvoxlevinson(const float* r, int32_t p, float* k, float* rms);
void sndvoxlattice(float* x, const float* k);   // 48 samples, k[1..4]
// Pitch period in samples (0: unvoiced) of the pitch buffer's 240 samples;
// updates the voicing history.
float sndvoxpitch(const float* y);
// The voicing history (bit 0 last frame voiced, bit 1 the one before).
int32_t sndvoxhistory();
