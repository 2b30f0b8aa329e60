// The time-stretch stage: plays a sample longer or shorter than recorded
// without changing its pitch.  The input is cut into segments of L samples;
// each segment is passed through, lengthened by repeating part of it, or
// shortened together with the next one by dropping part of it, always
// joined by a linear crossfade over one segment.  The splice offsets come
// with the sample (one byte a segment); the stage only chooses the action
// that keeps the output on the requested duration.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

constexpr int32_t kMaxSegment = 510;
constexpr int32_t kPiece = 256;   // outputs made per pass
constexpr int32_t kPull = kPiece * 2 + 6 * kMaxSegment + 64;

enum Action { kKeep, kLengthen, kShorten };

struct SNDSTRETCH {
  SNDSTAGE stage;
  int32_t queue;
  float rate, error;
  int32_t L;
  const uint8_t* bytes;      // splice offsets
  int32_t cursor, nbytes;    // next byte, bytes in the block
  int64_t remaining;         // covered input samples left
  int32_t saved;             // input samples kept from the last pass
  int32_t outcount, outpos;
  float out[2 * kMaxSegment];
  float pull[kPull];
  float scratch[kPull];
};

// Decision state that the need estimate runs on copies of.
struct Plan {
  int32_t cursor;
  float error;
  int64_t remaining;
};

// One segment's action and splice distance; moves the plan on.
Action decide(const SNDSTRETCH* s, Plan* p, int32_t* distance) {
  const int32_t L = s->L;
  *distance = 0;
  if (p->remaining < 2 * int64_t{L} || p->cursor >= s->nbytes) {
    p->remaining -= L;
    return kKeep;
  }
  const int32_t d = std::min(s->bytes[p->cursor] + L / 2, L);
  const float r = s->rate;
  const float keep = p->error + L - r * L;
  if (r >= 1.0f) {
    const float longer = p->error + (L + d) - r * L;
    ++p->cursor;
    p->remaining -= L;
    if (std::fabs(keep) >= std::fabs(longer)) {
      p->error = longer;
      *distance = d;
      return kLengthen;
    }
    p->error = keep;
    return kKeep;
  }
  const float shorter = p->error + (2 * L - d) - 2 * r * L;
  if (std::fabs(keep) >= std::fabs(shorter) && p->cursor + 1 < s->nbytes) {
    p->cursor += 2;
    p->remaining -= 2 * L;
    p->error = shorter;
    *distance = d;
    return kShorten;
  }
  ++p->cursor;
  p->remaining -= L;
  p->error = keep;
  return kKeep;
}

// Input samples that `wanted` more outputs need beyond the saved ones.
int32_t need(const SNDSTRETCH* s, int32_t wanted) {
  Plan p{s->cursor, s->error, s->remaining};
  const int32_t L = s->L;
  int64_t in = 0, out = 0;
  Action last = kKeep;
  while (out < wanted && p.remaining >= L) {
    int32_t d;
    last = decide(s, &p, &d);
    if (last == kKeep) in += L, out += L;
    else if (last == kLengthen) in += L, out += L + d;
    else in += 2 * L, out += 2 * L - d;
  }
  if (out > 0 && last == kLengthen) in += L;
  if (out < wanted) in += std::min<int64_t>(std::max<int64_t>(p.remaining, 0), wanted - out);
  return static_cast<int32_t>(std::max<int64_t>(in - s->saved, 0));
}

// Splices one segment from S (input from position at) into the output buffer;
// returns the input samples consumed.
int32_t splice(SNDSTRETCH* s, const float* S, Action a, int32_t d) {
  const int32_t L = s->L;
  float* o = s->out;
  const float inv = 1.0f / static_cast<float>(L);
  if (a == kKeep) {
    std::memcpy(o, S, sizeof(float) * L);
    s->outcount = L;
    return L;
  }
  if (a == kLengthen) {
    std::memcpy(o, S, sizeof(float) * d);
    for (int32_t j = 0; j < L; ++j) {
      const float w = 1.0f - j * inv;
      o[d + j] = (1.0f - w) * S[j] + w * S[j + d];
    }
    s->outcount = L + d;
    return L;
  }
  for (int32_t j = 0; j < L; ++j) {
    const float w = j * inv;
    o[j] = (1.0f - w) * S[j] + w * S[j + d];
  }
  std::memcpy(o + L, S + L + d, sizeof(float) * (L - d));
  s->outcount = 2 * L - d;
  return 2 * L;
}

// Up to kPiece outputs into out; returns the upstream's result, or count.
int32_t piece(SNDSTRETCH* s, int32_t count, float* out, int32_t tag) {
  int32_t done = 0;
  const int32_t fromout = std::min(count, s->outcount - s->outpos);
  if (fromout > 0) {
    std::memcpy(out, s->out + s->outpos, sizeof(float) * fromout);
    s->outpos += fromout;
    done = fromout;
  }
  if (done == count) return count;
  const int32_t n = need(s, count - done);
  if (s->queue >= 0) {
    const SNDQUEUE* q = sndlib().queues[s->queue];
    if (!q || q->queued + q->inplay.load() < n) return 0;
  }
  if (n > 0) {
    SNDSTAGE* up = s->stage.next;
    if (!up) return 0;
    const int32_t r = up->process(up, n, s->scratch, s->pull + s->saved, tag);
    if (r <= 0) return r;
  }
  const float* S = s->pull;
  const int32_t avail = s->saved + n;
  int32_t at = 0;
  const int32_t L = s->L;
  Action last = kKeep;
  while (done < count && s->remaining >= L) {
    Plan p{s->cursor, s->error, s->remaining};
    int32_t d;
    last = decide(s, &p, &d);
    s->cursor = p.cursor;
    s->error = p.error;
    s->remaining = p.remaining;
    at += splice(s, S + at, last, d);
    s->outpos = std::min(count - done, s->outcount);
    std::memcpy(out + done, s->out, sizeof(float) * s->outpos);
    done += s->outpos;
  }
  if (done < count && s->remaining > 0 && s->remaining < L) {
    const int32_t k = static_cast<int32_t>(std::min<int64_t>(count - done, s->remaining));
    std::memcpy(out + done, S + at, sizeof(float) * k);
    at += k;
    done += k;
    s->remaining -= k;
  }
  if (done < count && s->remaining <= 0) {
    // Past the covered samples: the look-ahead first, then the upstream as it is.
    const int32_t k = std::min(count - done, avail - at);
    std::memcpy(out + done, S + at, sizeof(float) * std::max(k, 0));
    at += std::max(k, 0);
    done += std::max(k, 0);
    if (done < count) {
      SNDSTAGE* up = s->stage.next;
      const int32_t r = up->process(up, count - done, s->scratch, out + done, tag);
      if (r <= 0) std::fill(out + done, out + count, 0.0f);
      done = count;
    }
  }
  // Input pulled but not spliced (the look-ahead of a lengthen) is kept.
  s->saved = std::clamp(avail - at, 0, kMaxSegment);
  if (s->saved > 0) std::memmove(s->pull, S + at, sizeof(float) * s->saved);
  if (done < count) std::fill(out + done, out + count, 0.0f);
  return count;
}

int32_t stretchprocess(SNDSTAGE* stage, int32_t count, float* in, float* out, int32_t tag) {
  SNDSTRETCH* s = reinterpret_cast<SNDSTRETCH*>(stage);
  if (!stage->next) return 0;
  if (s->remaining <= 0 && s->outpos >= s->outcount && s->saved == 0)
    return stage->next->process(stage->next, count, in, out, tag);
  int32_t done = 0;
  while (done < count) {
    const int32_t k = std::min(count - done, kPiece);
    const int32_t r = piece(s, k, out + done, tag);
    if (r <= 0) return done > 0 ? (std::fill(out + done, out + count, 0.0f), count) : r;
    done += k;
  }
  return count;
}

}  // namespace

SNDSTAGE* sndstretchmake(int16_t priority, const uint8_t* data, int32_t size, int32_t queue) {
  if (!data || size < 6 || data[1] == 0 || data[1] > kMaxSegment / 2) return nullptr;
  void* mem = sndmemalloc(sizeof(SNDSTRETCH));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(SNDSTRETCH));
  SNDSTRETCH* s = static_cast<SNDSTRETCH*>(mem);
  s->stage.process = stretchprocess;
  s->stage.priority = priority;
  s->queue = queue;
  s->rate = 1.0f;
  s->L = 2 * data[1];
  s->remaining = static_cast<uint32_t>(data[2] | data[3] << 8 | data[4] << 16 | uint32_t{data[5]} << 24);
  s->bytes = data + 6;
  s->nbytes = size - 6;
  return &s->stage;
}

void sndstretchrate(SNDSTAGE* stage, int32_t value) {
  if (!stage) return;
  reinterpret_cast<SNDSTRETCH*>(stage)->rate = std::clamp(static_cast<float>(value) / 4096.0f, 0.5f, 2.0f);
}
