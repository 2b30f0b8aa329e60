// Sample readers: the source stages of voice chains.  PCM (16-bit and 8-bit)
// and 4-bit ADPCM, each resident, looping and from a sample queue; the reader
// table that picks one by format and mode; the variation generator.
//
// Readers trust their lengths: the bank check (SNDbankadd) and the queue
// check (SNDqueueadd) make sure every length and loop point lies inside the
// data before a reader sees it.
#include <algorithm>
#include <cstring>

#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

float g_eight[256];   // 8-bit sample b -> signed value * 256

inline void convert(const SndReaderParams& p, const uint8_t* data, int32_t from, int32_t count, float* out) {
  if (count <= 0) return;
  if (p.sixteen) {
    sndtofloatplain(count, reinterpret_cast<const int16_t*>(data + static_cast<size_t>(from) * 2), out);
  } else {
    const uint8_t* s = data + from;
    for (int32_t k = 0; k < count; ++k) out[k] = g_eight[s[k]];
  }
}

template <class T>
T* stagealloc(int16_t priority, SndProcess process) {
  void* mem = sndmemalloc(sizeof(T));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(T));
  T* t = static_cast<T*>(mem);
  t->stage.process = process;
  t->stage.priority = priority;
  return t;
}

// ---- PCM -------------------------------------------------------------------------

struct PcmReader {
  SNDSTAGE stage;
  SndReaderParams p;
  int32_t position;
  // Queue mode.
  int32_t queue, channel;
  const uint8_t* entry;
  int32_t entryleft, entrypos;
  int32_t delivered;
};

int32_t pcmresident(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  PcmReader* r = reinterpret_cast<PcmReader*>(s);
  if (r->position >= r->p.length) return -1;
  const int32_t old = r->position;
  r->position += count;
  if (r->position < r->p.length) {
    convert(r->p, r->p.data, old, count, out);
  } else {
    const int32_t n = r->p.length - old;
    convert(r->p, r->p.data, old, n, out);
    std::fill(out + n, out + count, 0.0f);
  }
  return 1;
}

int32_t pcmposition(SNDSTAGE* s) { return reinterpret_cast<PcmReader*>(s)->position; }

int32_t pcmlooping(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  PcmReader* r = reinterpret_cast<PcmReader*>(s);
  while (count > 0) {
    const int32_t n = std::min(count, r->p.loopend - r->position + 1);
    convert(r->p, r->p.data, r->position, n, out);
    out += n;
    count -= n;
    r->position += n;
    if (r->position > r->p.loopend) r->position = r->p.loopstart;
  }
  return 1;
}

int32_t pcmqueue(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  PcmReader* r = reinterpret_cast<PcmReader*>(s);
  if (r->delivered) sndqueueplayed(r->queue, r->channel, r->delivered);
  r->delivered = 0;
  int32_t done = 0;
  while (done < count) {
    if (r->entryleft == 0) {
      int32_t len = 0, bytes = 0;
      const uint8_t* e = sndqueuetake(r->queue, r->channel, &len, &bytes);
      if (!e) break;
      r->entry = e;
      r->entryleft = len;
      r->entrypos = 0;
      continue;
    }
    const int32_t n = std::min(count - done, r->entryleft);
    convert(r->p, r->entry, r->entrypos, n, out + done);
    r->entrypos += n;
    r->entryleft -= n;
    done += n;
  }
  r->delivered = done;
  if (done == 0) return 0;
  std::fill(out + done, out + count, 0.0f);
  return done;
}

SNDSTAGE* pcmmake(SndReaderParams* p, SndProcess process, bool queue) {
  PcmReader* r = stagealloc<PcmReader>(4, process);
  if (!r) return nullptr;
  r->p = *p;
  if (queue) {
    r->queue = sndlib().voicequeue[p->voice];
    r->channel = sndlib().voicequeuech[p->voice];
  }
  p->position = process == pcmresident ? pcmposition : nullptr;
  return &r->stage;
}

SNDSTAGE* pcmresidentmake(SndReaderParams* p) { return pcmmake(p, pcmresident, false); }
SNDSTAGE* pcmloopingmake(SndReaderParams* p) { return pcmmake(p, pcmlooping, false); }
SNDSTAGE* pcmqueuemake(SndReaderParams* p) { return pcmmake(p, pcmqueue, true); }

// ---- ADPCM ---------------------------------------------------------------------------
// Decodes block by block into a buffer of whole blocks; `bufindex` is the
// sample number of the buffer's first sample.  A read decodes the next
// block when it has used up the buffer; sndreadersahead fills it further
// ahead for several voices at once.

constexpr int32_t kAheadBlocks = 16;
constexpr int32_t kAheadSamples = kAheadBlocks * SND_ADPCM_SAMPLES;

struct AdpcmReader {
  SNDSTAGE stage;
  SndReaderParams p;
  SndAdpcmKernel kernel;
  const uint8_t* base;    // first block
  int32_t length;         // samples of the current data
  int32_t block;          // next block to decode
  int32_t cursor;         // next sample to deliver
  float y1, y2;
  float buf[kAheadSamples];
  int32_t bufindex;       // sample number of buf[0], -1 when empty
  int32_t buffill;        // decoded samples in buf (whole blocks)
  // Looping.
  int32_t saved;
  float savedy1, savedy2;
  // Queue mode.
  int32_t queue, channel;
  int32_t delivered;
  int32_t hasentry;
};

// Keeps the history found before the block holding the loop start.
void adpcmsave(AdpcmReader* r) {
  if (r->p.loopend > 0 && r->block == r->p.loopstart / SND_ADPCM_SAMPLES && !r->saved) {
    r->saved = 1;
    r->savedy1 = r->y1;
    r->savedy2 = r->y2;
  }
}

void adpcmdecode(AdpcmReader* r) {
  adpcmsave(r);
  SndAdpcmState st{1, r->y1, r->y2, r->base + static_cast<size_t>(r->block) * SND_ADPCM_BLOCK, r->buf};
  r->kernel(&st);
  r->y1 = st.y1;
  r->y2 = st.y2;
  r->bufindex = r->block * SND_ADPCM_SAMPLES;
  r->buffill = SND_ADPCM_SAMPLES;
  ++r->block;
}

// Delivers up to `count` samples below `limit`; returns how many.
int32_t adpcmdeliver(AdpcmReader* r, float* out, int32_t count, int32_t limit) {
  int32_t done = 0;
  while (done < count && r->cursor < limit) {
    if (r->bufindex < 0 || r->cursor >= r->bufindex + r->buffill) adpcmdecode(r);
    const int32_t k = r->cursor - r->bufindex;
    const int32_t n = std::min({count - done, r->buffill - k, limit - r->cursor});
    std::memcpy(out + done, r->buf + k, sizeof(float) * n);
    done += n;
    r->cursor += n;
  }
  return done;
}

int32_t adpcmresident(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  AdpcmReader* r = reinterpret_cast<AdpcmReader*>(s);
  if (r->cursor >= r->length) return -1;
  const int32_t done = adpcmdeliver(r, out, count, r->length);
  std::fill(out + done, out + count, 0.0f);
  return 1;
}

// Position in whole blocks: the end of the block the last delivered
// sample lies in.
int32_t adpcmposition(SNDSTAGE* s) {
  AdpcmReader* r = reinterpret_cast<AdpcmReader*>(s);
  const int32_t blocks = (r->cursor + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES;
  return std::min(blocks * SND_ADPCM_SAMPLES, r->length);
}

int32_t adpcmlooping(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  AdpcmReader* r = reinterpret_cast<AdpcmReader*>(s);
  int32_t done = 0;
  while (done < count) {
    done += adpcmdeliver(r, out + done, count - done, r->p.loopend + 1);
    if (r->cursor > r->p.loopend) {
      // Back to the block holding the loop start with the history saved there.
      r->block = r->p.loopstart / SND_ADPCM_SAMPLES;
      r->y1 = r->savedy1;
      r->y2 = r->savedy2;
      r->bufindex = -1;
      r->cursor = r->p.loopstart;
    }
  }
  return 1;
}

int32_t adpcmqueue(SNDSTAGE* s, int32_t count, float*, float* out, int32_t) {
  AdpcmReader* r = reinterpret_cast<AdpcmReader*>(s);
  if (r->delivered) sndqueueplayed(r->queue, r->channel, r->delivered);
  r->delivered = 0;
  int32_t done = 0;
  while (done < count) {
    if (!r->hasentry || r->cursor >= r->length) {
      int32_t len = 0, bytes = 0;
      const uint8_t* e = sndqueuetake(r->queue, r->channel, &len, &bytes);
      if (!e) break;
      int16_t h[2];
      std::memcpy(h, e, 4);
      r->y1 = h[0];
      r->y2 = h[1];
      r->base = e + 4;
      r->length = len;
      r->block = 0;
      r->cursor = 0;
      r->bufindex = -1;
      r->hasentry = 1;
      continue;
    }
    done += adpcmdeliver(r, out + done, count - done, r->length);
  }
  r->delivered = done;
  if (done == 0) return 0;
  std::fill(out + done, out + count, 0.0f);
  return done;
}

SNDSTAGE* adpcmmake(SndReaderParams* p, SndProcess process) {
  AdpcmReader* r = stagealloc<AdpcmReader>(4, process);
  if (!r) return nullptr;
  r->p = *p;
  r->kernel = (p->cpuflags & SND_CPU_SSE) ? sndadpcmsse : sndadpcmplain;
  r->base = p->data;
  r->length = p->length;
  r->bufindex = -1;
  if (process == adpcmqueue) {
    r->queue = sndlib().voicequeue[p->voice];
    r->channel = sndlib().voicequeuech[p->voice];
  }
  p->position = process == adpcmresident ? adpcmposition : nullptr;
  return &r->stage;
}

// Makes room for and counts the blocks a resident reader should decode
// ahead to hold `want` samples from its cursor (0: none).
int32_t adpcmaheadblocks(AdpcmReader* r, int32_t want) {
  const bool looping = r->stage.process == adpcmlooping;
  if (!looping && r->stage.process != adpcmresident) return 0;
  if (r->kernel != sndadpcmsse) return 0;
  const int32_t limit = looping ? r->p.loopend + 1 : r->length;
  if (r->cursor >= limit) return 0;
  if (r->bufindex < 0) {
    r->bufindex = r->block * SND_ADPCM_SAMPLES;   // the cursor's block
    r->buffill = 0;
  }
  const int32_t have = r->bufindex + r->buffill - r->cursor;
  if (have >= want) return 0;
  // Blocks wholly used are dropped.
  const int32_t drop = (r->cursor - r->bufindex) / SND_ADPCM_SAMPLES * SND_ADPCM_SAMPLES;
  if (drop > 0) {
    std::memmove(r->buf, r->buf + drop, sizeof(float) * (r->buffill - drop));
    r->bufindex += drop;
    r->buffill -= drop;
  }
  // Only blocks a read would decode: those starting below the limit.
  const int32_t last = (limit + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES;
  int32_t blocks = (want - have + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES;
  blocks = std::min({blocks, (kAheadSamples - r->buffill) / SND_ADPCM_SAMPLES, last - r->block});
  return std::max(blocks, 0);
}

}  // namespace

void sndreadersahead(SNDSTAGE* const* sources, const int32_t* want, int32_t n) {
  // Lanes take the next reader as soon as they have decoded their blocks.
  AdpcmReader* lane[4] = {};
  int32_t left[4] = {};
  int32_t next = 0;
  for (;;) {
    int32_t active = 0;
    for (int32_t j = 0; j < 4; ++j) {
      while (left[j] == 0 && next < n) {
        SNDSTAGE* s = sources[next];
        const int32_t w = want[next];
        ++next;
        if (!s || w <= 0) continue;
        AdpcmReader* r = reinterpret_cast<AdpcmReader*>(s);
        left[j] = adpcmaheadblocks(r, w);
        lane[j] = left[j] > 0 ? r : nullptr;
      }
      if (left[j] > 0) ++active;
    }
    if (active == 0) break;
    SndAdpcmState st[4];
    SndAdpcmState* ptr[4] = {};
    for (int32_t j = 0; j < 4; ++j) {
      if (left[j] == 0) continue;
      AdpcmReader* r = lane[j];
      adpcmsave(r);
      st[j] = SndAdpcmState{SND_ADPCM_SAMPLES, r->y1, r->y2,
                            r->base + static_cast<size_t>(r->block) * SND_ADPCM_BLOCK, r->buf + r->buffill};
      ptr[j] = &st[j];
    }
    sndadpcmlanes(ptr);
    for (int32_t j = 0; j < 4; ++j) {
      if (!ptr[j]) continue;
      AdpcmReader* r = lane[j];
      r->y1 = st[j].y1;
      r->y2 = st[j].y2;
      r->buffill += SND_ADPCM_SAMPLES;
      ++r->block;
      --left[j];
    }
  }
  sndframeahead(sources, want, n);
}

namespace {

SNDSTAGE* adpcmresidentmake(SndReaderParams* p) { return adpcmmake(p, adpcmresident); }
SNDSTAGE* adpcmloopingmake(SndReaderParams* p) { return adpcmmake(p, adpcmlooping); }
SNDSTAGE* adpcmqueuemake(SndReaderParams* p) { return adpcmmake(p, adpcmqueue); }

// ---- Reader table ---------------------------------------------------------------------
// Rows by format (PCM 0 and 3, ADPCM 6, frame codec 9, voice codec 12),
// columns by mode: resident, resident looping, queue.

using ReaderMake = SNDSTAGE* (*)(SndReaderParams*);
ReaderMake g_table[15];

int32_t readerrow(int32_t format) {
  switch (format) {
    case 9: return 3;
    case 10: return 6;
    case 4: return 9;
    case 64: return 12;
    default: return 0;
  }
}

// The variation generator's words.
uint32_t g_w[6];
constexpr uint32_t kStartWords[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
bool g_wset = false;

}  // namespace

void sndreadertablefill() {
  for (int32_t b = 0; b < 256; ++b) g_eight[b] = static_cast<float>(static_cast<int8_t>(b) * 256);
  std::fill(std::begin(g_table), std::end(g_table), nullptr);
  g_table[0] = g_table[3] = pcmresidentmake;
  g_table[1] = g_table[4] = pcmloopingmake;
  g_table[2] = g_table[5] = pcmqueuemake;
  g_table[6] = adpcmresidentmake;
  g_table[7] = adpcmloopingmake;
  g_table[8] = adpcmqueuemake;
  g_table[9] = sndframereader;
  g_table[11] = sndframequeuereader;
  g_table[14] = sndvoxreader;
}

SNDSTAGE* sndreadermake(SndReaderParams* params, int32_t mode) {
  params->position = nullptr;
  params->sixteen = params->format != 9;
  const int32_t column = mode == 0 ? 2 : (params->loopend > 0 ? 1 : 0);
  ReaderMake make = g_table[readerrow(params->format) + column];
  return make ? make(params) : nullptr;
}

int32_t sndbeint(const uint8_t* bytes, int32_t length) {
  uint32_t v = 0;
  for (int32_t i = 0; i < length; ++i) v = (v << 8) | bytes[i];
  switch (length) {
    case 1: return static_cast<int8_t>(v);
    case 2: return static_cast<int16_t>(v);
    case 3: return static_cast<int32_t>(v << 8) >> 8;
    default: return static_cast<int32_t>(v);
  }
}

int32_t sndformatcode(int32_t compression, int32_t bits) {
  if (compression == 0) return bits == 8 ? 2 : 0;
  if (compression == 7) return 3;
  if (compression == 9) return 4;
  return 0;
}

void sndrandomreset() {
  std::memcpy(g_w, kStartWords, sizeof g_w);
  g_wset = true;
}

uint32_t sndrandom() {
  if (!g_wset) sndrandomreset();
  uint32_t t = g_w[4] + g_w[5];
  uint32_t c = t < g_w[4] ? 1 : 0;
  g_w[4] = t;
  uint32_t old = g_w[3];
  t = t + old + c;
  c = t < old ? 1 : 0;
  g_w[3] = t;
  old = g_w[2];
  t = t + old + c;
  c = t < old ? 1 : 0;
  g_w[2] = t;
  old = g_w[1];
  t = t + old + c;
  c = t < old ? 1 : 0;
  g_w[1] = t;
  g_w[0] = g_w[0] + t + c;
  for (int32_t i = 5; i >= 0; --i)
    if (++g_w[i] != 0) break;
  return g_w[0];
}

int32_t sndrandrange(int32_t range) {
  const int32_t r = std::clamp(range, 0, 65536);
  const int32_t g = static_cast<int32_t>(sndrandom() & 0x7FFF) - 0x4000;
  return static_cast<int32_t>((static_cast<int64_t>(g) * r) >> 14);
}
