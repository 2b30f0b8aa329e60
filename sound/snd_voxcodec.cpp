// Voice codec: a linear-prediction vocoder for 8000 Hz speech.  Every 160
// samples become one 14-byte frame (pitch period 8.8, gain 0.8, ten
// reflection coefficients 1.7).  The encoder serves capture format 64; the
// decoder is the source stage of a queue voice playing format 64.
//
// The decoder runs one frame behind the encoder: a frame's parameters are
// reached by interpolation over the frame that follows it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_codec.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

constexpr int32_t kSpan = 240;     // analysis span: 80 old + 160 new samples
constexpr int32_t kOld = 80;

// One block of encoder state, carried from frame to frame. In x and y the first kOld entries hold
// the tail of the previous frame and the rest the 160 new samples, so the two arrays stay aligned
// in time. The pitch search reads y, the low-passed copy; the predictor reads x through the
// window.
struct VoxEncoder {
  float x[kSpan];
  float y[kSpan];
  float w[kSpan];
  float xw[kSpan];
  float a, c3, c4, c5;
  float y1, y2a, y2b;   // y1[n-1], y2[n-1], y2[n-2]
};

VoxEncoder* g_enc = nullptr;
// Bit 0 tells whether the latest frame was voiced, bit 1 the frame before it, so 3 means two
// voiced frames in a row.
int32_t g_voicing = 0;

}  // namespace

int32_t sndvoxhistory() { return g_voicing; }

int32_t sndvoxinit() {
  // A repeated call keeps the block it has and sets it up again.
  if (!g_enc) {
    void* mem = sndmemalloc(sizeof(VoxEncoder));
    if (!mem) return SND_ERR_NOVOICE;
    std::memset(mem, 0, sizeof(VoxEncoder));
    g_enc = static_cast<VoxEncoder*>(mem);
  }
  VoxEncoder& e = *g_enc;
  std::fill(std::begin(e.x), std::end(e.x), 0.0f);
  // Hamming window over the span: 0.02628948 is 2*pi/239. Its mean square is about 0.3974, and
  // 0.3974 * 1.5863^2 is about 1, so windowing roughly keeps the energy the gain is measured from.
  for (int32_t i = 0; i < kSpan; ++i)
    e.w[i] = static_cast<float>((0.54 - 0.46 * std::cos(0.02628948 * i)) * 1.5863);
  // Low-pass in two sections, a single pole followed by a resonant pole pair of radius r. The
  // second exponent is half the first, so r * r equals a and serves as c4; c5 gives the pair unity
  // gain at 0 Hz.
  e.a = static_cast<float>(std::exp(-0.17384511875133057));
  const double r = std::exp(-0.08692255937566529);
  e.c3 = static_cast<float>(-2.0 * r * std::cos(0.4349898505649037));
  e.c4 = e.a;
  e.c5 = 1.0f + e.c3 + e.c4;
  e.y1 = e.y2a = e.y2b = 0.0f;
  return 0;
}

void sndvoxfree() {
  if (g_enc) sndmemfree(g_enc);
  g_enc = nullptr;
}

// Plain sums without normalisation. The caller supplies room for p + 1 results in r.
void sndvoxautocorr(const float* x, int32_t n, int32_t p, float* r) {
  for (int32_t k = 0; k <= p; ++k) {
    float s = 0.0f;
    for (int32_t i = 0; i < n - k; ++i) s += x[i] * x[i + k];
    r[k] = s;
  }
}

// Levinson-Durbin recursion from autocorrelation to reflection coefficients. Results go to
// k[1..p], k[0] is left alone, and the work arrays limit p to 15. For r = {1, 0.5} and p = 1, k[1]
// is -0.5, E drops to 0.75 and rms is about 0.866.
void sndvoxlevinson(const float* r, int32_t p, float* k, float* rms) {
  float a[16] = {};
  float E = r[0];
  for (int32_t m = 1; m <= p; ++m) {
    // No energy is left to predict, as with silence; dividing by E below would fail.
    if (E == 0.0f) {
      for (int32_t j = m; j <= p; ++j) k[j] = 0.0f;
      *rms = 0.0f;
      return;
    }
    float num = -r[m];
    for (int32_t j = 1; j < m; ++j) num -= a[j] * r[m - j];
    const float km = num / E;
    k[m] = km;
    // Both a[j] and a[m - j] are needed at their old values, hence the copy.
    float t[16];
    for (int32_t j = 1; j < m; ++j) t[j] = a[j] + km * a[m - j];
    for (int32_t j = 1; j < m; ++j) a[j] = t[j];
    a[m] = km;
    E *= 1.0f - km * km;
  }
  *rms = std::sqrt(std::max(E, 0.0f));
}

// Runs 48 samples in place through a four-stage analysis lattice, leaving the prediction residual.
// This flattens the speech spectrum, so the autocorrelation peaks of the pitch stand out. bnew is
// separate because a stage needs the b values of the previous sample.
void sndvoxlattice(float* x, const float* k) {
  float b[5] = {};   // b_m of the previous sample
  for (int32_t n = 0; n < 48; ++n) {
    float f = x[n];
    float bnew[5];
    bnew[0] = x[n];
    for (int32_t m = 1; m <= 4; ++m) {
      const float fm = f + k[m] * b[m - 1];
      bnew[m] = b[m - 1] + k[m] * f;
      f = fm;
    }
    std::memcpy(b, bnew, sizeof b);
    x[n] = f;
  }
}

float sndvoxpitch(const float* y) {
  float d[48];
  // Every fifth sample of the 240 gives 48 at 1600 Hz; the low-pass in sndvoxencode keeps this
  // from aliasing badly.
  for (int32_t i = 0; i < 48; ++i) d[i] = y[5 * i];
  float r4[5], k[5], rms = 0.0f;
  sndvoxautocorr(d, 48, 4, r4);
  sndvoxlevinson(r4, 4, k, &rms);
  sndvoxlattice(d, k);
  float R[34];
  // Lag 33 is computed only as the right neighbour of lag 32 in the parabola fit.
  sndvoxautocorr(d, 48, 33, R);
  int32_t L = 0;
  float best = 0.0f;
  // Lags 5 to 32 mean periods of 25 to 160 samples, or 320 down to 50 Hz. L stays 0 when no lag
  // correlates positively.
  for (int32_t lag = 5; lag <= 32; ++lag)
    if (R[lag] > best) {
      best = R[lag];
      L = lag;
    }
  float period = 0.0f;
  if (L > 0 && R[0] > 0.0f) {
    const float lf = static_cast<float>(L);
    // Coefficients of the parabola A*t^2 + B*t + C through the peak and its neighbours. With 0.4,
    // 0.6 and 0.5 at lags 9, 10 and 11, A is -0.15, B is 3.05 and the vertex is near 10.17, a
    // period of about 50.8 samples.
    const float A = 0.5f * R[L - 1] - R[L] + 0.5f * R[L + 1];
    const float B = 0.5f * (1.0f - 2.0f * lf) * R[L + 1] - 0.5f * (1.0f + 2.0f * lf) * R[L - 1] + 2.0f * lf * R[L];
    const float C = 0.5f * ((lf - 1.0f) * lf * R[L + 1] + (lf + 1.0f) * lf * R[L - 1]) + (1.0f - lf * lf) * R[L];
    // A parabola that opens upward or is flat (possible only at the ends of
    // the scanned lags) has no peak: the lag itself stands.  The vertex is
    // kept to the three lags it was fitted to.
    float t = lf;
    float peak = R[L];
    if (A < 0.0f) {
      t = std::clamp(-B / (2.0f * A), lf - 1.0f, lf + 1.0f);
      peak = C + (A * t + B) * t;
    }
    const float v = peak / R[0];
    // Hysteresis: a ratio of 0.35 counts as voiced only after two voiced frames, which bridges
    // weak spots in running speech. g_voicing must still hold the earlier frames here.
    if (v >= 0.4f || (v >= 0.3f && g_voicing == 3)) period = 5.0f * t;
  }
  g_voicing = period > 0.0f ? (((g_voicing & 1) << 1) | 1) : ((g_voicing & 1) << 1);
  return period;
}

void sndvoxencode(const int16_t* samples, uint8_t* frame) {
  if (!g_enc) {
    std::memset(frame, 0, SND_VOX_FRAME);
    return;
  }
  VoxEncoder& e = *g_enc;
  for (int32_t n = 0; n < SND_VOX_SAMPLES; ++n) {
    const float xn = static_cast<float>(samples[n]) / 32768.0f;
    e.x[kOld + n] = xn;
    const float y1 = (1.0f - e.a) * xn + e.a * e.y1;
    // Uses y1 of the previous sample, so e.y1 is replaced after this line; likewise y2b must take
    // y2a before y2a changes.
    const float y2 = e.c5 * e.y1 - e.c3 * e.y2a - e.c4 * e.y2b;
    e.y[kOld + n] = y2;
    e.y1 = y1;
    e.y2b = e.y2a;
    e.y2a = y2;
  }
  const float period = sndvoxpitch(e.y);
  // The window goes into a copy because the tail of x is needed unwindowed for the next frame.
  for (int32_t i = 0; i < kSpan; ++i) e.xw[i] = e.x[i] * e.w[i];
  float r[11], k[11], rms = 0.0f;
  sndvoxautocorr(e.xw, kSpan, 10, r);
  sndvoxlevinson(r, 10, k, &rms);
  // Fields are truncated toward zero and saturate at their ends.
  const int32_t pitch = static_cast<int32_t>(std::clamp(period * 256.0f, 0.0f, 65535.0f));
  const int32_t gain = static_cast<int32_t>(std::clamp(rms * 256.0f, 0.0f, 255.0f));
  // Low byte first: a period of 50.5 becomes 12928, stored as 0x80, 0x32.
  frame[0] = static_cast<uint8_t>(pitch & 0xFF);
  frame[1] = static_cast<uint8_t>(pitch >> 8);
  frame[2] = static_cast<uint8_t>(gain);
  for (int32_t i = 1; i <= 10; ++i) {
    const int32_t q = static_cast<int32_t>(std::clamp(k[i] * 128.0f, -128.0f, 127.0f));
    frame[2 + i] = static_cast<uint8_t>(static_cast<int8_t>(q));
  }
  frame[13] = 0;
  std::memmove(e.x, e.x + SND_VOX_SAMPLES, sizeof(float) * kOld);
  std::memmove(e.y, e.y + SND_VOX_SAMPLES, sizeof(float) * kOld);
}

void sndvoxdecode(const uint8_t* frame, float* out, SNDVOXSTATE* st) {
  const double pitch = (frame[0] | (frame[1] << 8)) / 256.0;
  const double gain = frame[2] / 256.0;
  double k[10];
  for (int32_t i = 0; i < 10; ++i) k[i] = static_cast<int8_t>(frame[3 + i]) / 128.0;
  // The gain covers a whole 240-sample span, so it is shared among the 240 / pitch pulses in it: a
  // pitch of 60 gives gain / 2. Noise uniform in 0..1 has a mean square of 1/3, hence the 3 for
  // unvoiced frames.
  const double amp = gain / std::sqrt(240.0 / (pitch != 0.0 ? pitch : 3.0));

  double cp = st->pitch, ca = st->amp, ck[10];
  std::memcpy(ck, st->k, sizeof ck);
  double sp = 0.0, sa = 0.0, sk[10] = {};
  // Parameters glide over 160 steps only between two voiced frames. Otherwise the previous frame's
  // values hold throughout and the new ones take over at the next call.
  if (st->pitch != 0.0 && pitch != 0.0) {
    sp = (pitch - st->pitch) * 0.00625;
    sa = (amp - st->amp) * 0.00625;
    for (int32_t i = 0; i < 10; ++i) sk[i] = (k[i] - st->k[i]) * 0.00625;
  }
  if (st->pitch == 0.0) st->countdown = 0;
  double* b = st->b;
  for (int32_t n = 0; n < SND_VOX_SAMPLES; ++n) {
    double e;
    if (cp == 0.0) {
      e = static_cast<double>(sndrandom() & 0x7FFF) * (1.0 / 32767.0) * ca;
    } else if (st->countdown == 0) {
      e = ca;
      st->countdown = static_cast<int32_t>(cp);
    } else {
      e = 0.0;
      --st->countdown;
    }
    double f = e;
    // Inverse of the analysis lattice. Going from stage 10 down lets b be updated in place, since
    // b[j] is overwritten after stage j + 1 has read it.
    for (int32_t j = 10; j >= 1; --j) {
      f -= ck[j - 1] * b[j - 1];
      b[j] = b[j - 1] + ck[j - 1] * f;
    }
    b[0] = f;
    for (int32_t i = 0; i < 10; ++i) ck[i] += sk[i];
    // Clipping affects the output alone; the filter memory keeps the unclipped f.
    out[n] = static_cast<float>(std::clamp(f, -1.0, 1.0) * 32767.0);
    cp += sp;
    ca += sa;
  }
  st->pitch = pitch;
  st->amp = amp;
  std::memcpy(st->k, k, sizeof k);
}

// ---- Codec reader (format 64, queue) -----------------------------------------------------------

namespace {

// stage must stay the first member, because voxqueue casts the SNDSTAGE pointer back to the
// reader.
struct VoxReader {
  SNDSTAGE stage;
  int32_t queue, channel;
  const uint8_t* frame;   // null: the entry plays silent
  int32_t entryleft;      // samples of the current entry not yet delivered
  int32_t left;           // decoded samples not yet delivered
  int32_t delivered;
  SNDVOXSTATE state;
  float buf[SND_VOX_SAMPLES];
};

int32_t voxqueue(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  VoxReader* r = reinterpret_cast<VoxReader*>(s);
  // Samples handed out by one call are reported as played at the start of the next.
  if (r->delivered) sndqueueplayed(r->queue, r->channel, r->delivered);
  r->delivered = 0;
  int32_t done = 0;
  while (done < count) {
    if (r->entryleft == 0) {
      int32_t len = 0, bytes = 0;
      const uint8_t* e = sndqueuetake(r->queue, r->channel, &len, &bytes);
      if (!e) break;
      r->frame = bytes >= SND_VOX_FRAME ? e : nullptr;
      r->entryleft = len;
      // Returning to the loop test also skips an entry of zero length.
      continue;
    }
    if (r->left == 0) {
      if (r->frame) {
        sndvoxdecode(r->frame, r->buf, &r->state);
      } else {
        std::fill(std::begin(r->buf), std::end(r->buf), 0.0f);
      }
      r->left = SND_VOX_SAMPLES;
    }
    const int32_t n = std::min({count - done, r->entryleft, r->left});
    std::memcpy(out + done, r->buf + (SND_VOX_SAMPLES - r->left), sizeof(float) * n);
    r->left -= n;
    r->entryleft -= n;
    done += n;
  }
  r->delivered = done;
  if (done == 0) return 0;
  // A partly filled block is padded with silence, while the result counts just the samples that
  // came from the queue.
  std::fill(out + done, out + count, 0.0f);
  return done;
}

}  // namespace

SNDSTAGE* sndvoxreader(SndReaderParams* p) {
  void* mem = sndmemalloc(sizeof(VoxReader));
  if (!mem) return nullptr;
  // Zeroed state starts the decoder with pitch and amplitude 0, so the first frame decoded comes
  // out silent while its parameters are stored.
  std::memset(mem, 0, sizeof(VoxReader));
  VoxReader* r = static_cast<VoxReader*>(mem);
  r->stage.process = voxqueue;
  r->stage.priority = 4;
  r->queue = sndlib().voicequeue[p->voice];
  r->channel = sndlib().voicequeuech[p->voice];
  p->position = nullptr;
  return &r->stage;
}
