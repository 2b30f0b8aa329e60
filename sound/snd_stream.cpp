// Sound streams: long audio read ahead by a KILN stream and played through
// one sample queue.  A service task (run by the library's task pump under the
// lock) moves chunks from the KILN stream into the queue; the queue's release
// callback hands each chunk back to the KILN stream once it has played.
//
// The chunks stay in the KILN stream's ring while they play.  Their headers
// belong to the KILN stream (it marks released chunks there), so each stream
// keeps a table from a buffer's channel-0 address to its chunk instead.
#include <algorithm>
#include <cstring>
#include <new>

#include "kiln/cmn/error.h"
#include "kiln/cmn/stream.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

// Turns typed chunks read from a KILN stream into one continuous sound, keeping requests in
// playing order. Each service pass reads for the request at index current, while the played
// callback credits frames to the request at index 0, so reading can run ahead of playback. A
// header fills next and nexthdr; a changed format replaces cur and curhdr at once if none is set
// yet, otherwise only after the queue has drained. Public calls find their stream through
// g_streams under the sound lock. SNDstreamopen builds everything inside the caller's memory,
// which stays in use until SNDstreamclose.
constexpr uint32_t tag4(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
// The letters pack lowest byte first, so each constant equals le32 of a chunk's first four bytes:
// S, C, H, l gives 0x6C484353.
constexpr uint32_t kHeader = tag4('S', 'C', 'H', 'l');
constexpr uint32_t kCount = tag4('S', 'C', 'C', 'l');
constexpr uint32_t kData = tag4('S', 'C', 'D', 'l');
constexpr uint32_t kEnd = tag4('S', 'C', 'E', 'l');

// One request's accounting. played, total and queued count frames; queued rises when a buffer is
// added and moves into played as the queue reports progress. firstserial stays -1 until the first
// buffer is accepted, which is how a request without data is recognised.
struct SndStreamReq {
  uint32_t streamreq;   // the KILN stream's request id
  int32_t id;           // stream index | serial
  int32_t firstserial, lastserial;
  int32_t bytespersec;
  uint32_t played, total, queued, chunks, count;
  int16_t prebuffer;
  bool ended;  // its end chunk was read: no more frames come
};

// A row is free when channel0 is null, so clearing a row is all it takes to return it.
struct SndChunkRef {
  const void* channel0;
  const uint8_t* chunk;
};

// Sits at the start of the caller's block; reqs and refs point further into the same block, while
// scratch is separate sound memory. current is the request being read and may equal count once
// everything queued has been read.
struct SNDSTREAM {
  SndStreamReq* reqs;
  StreamTap* tap;
  int32_t voice;
  int32_t queue;
  int32_t serial;
  // state is 0 with no queue playing since the last stop, 1 while chunks flow into the queue, and
  // 2 when a header with another format waits for the queue to run empty.
  uint8_t state, maxreq, count, current, shared;
  SNDFORMAT cur, next;
  SNDSAMPLEHDR curhdr, nexthdr;
  SNDPLAYPARAMS params;
  SndChunkRef* refs;
  // The table's capacity, not the number of rows in use; searches must walk all of it because
  // freed rows leave gaps.
  int32_t refcount;
  uint8_t* scratch;   // sound memory for splitting interleaved chunks
  uint32_t scratchsize;
};

size_t align16(size_t n) { return (n + 15) & ~size_t{15}; }

// Two rows more than the queue has entries. SNDstreamopen sets refcount to the same entries + 2,
// so the two must change together.
size_t refsbytes(int32_t entries) { return align16(sizeof(SndChunkRef) * static_cast<size_t>(entries + 2)); }

SNDSTREAM* g_streams[SND_MAXSTREAMS] = {};
// The played callback receives only a queue index, and this leads it back to the stream slot.
// Slots are stored in eight signed bits, so SND_MAXSTREAMS cannot go above 128.
int8_t g_queuestream[SND_MAXQUEUES] = {};

SNDSTREAM* streamat(int32_t s) {
  if (s < 0 || s >= SND_MAXSTREAMS) return nullptr;
  return g_streams[s];
}

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

// Per-channel bytes of n frames; -1 when the format has no fixed size.
int64_t channelbytes(int32_t code, int64_t n) {
  switch (code) {
    case 0: return 2 * n;
    case 2: return n;
    // A 4-byte head, then whole blocks: a partly filled last block still takes its full size, so n
    // is rounded up.
    case 3: return 4 + (n + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES * SND_ADPCM_BLOCK;
    default: return -1;
  }
}

// Clears each pointer after freeing it, so a second call on the same header does nothing.
void freestretch(SNDSAMPLEHDR* h) {
  for (int32_t c = 0; c < 4; ++c) {
    if (h->stretchdata[c]) sndmemfree(const_cast<uint8_t*>(h->stretchdata[c]));
    h->stretchdata[c] = nullptr;
    h->stretchsize[c] = 0;
  }
}

void releasechunk(SNDSTREAM* s, const uint8_t* chunk) { STREAM_release(s->tap, chunk); }

// Reads a header chunk's payload (a sample entry) into the next format and
// header.  Returns the total frames (tag 133).
uint32_t readheader(SNDSTREAM* s, const uint8_t* p, const uint8_t* end) {
  SNDFORMAT& f = s->next;
  SNDSAMPLEHDR& h = s->nexthdr;
  freestretch(&h);
  SNDsamplehdrinit(&h);
  f = SNDFORMAT{22050, 1, 0};
  int32_t bits = 16, compression = 0, split = 0, code160 = 0, request161 = 0, attach = 0;
  uint32_t total = 0;
  // Bit 0x02 of the fourth byte chooses between an 8-byte and a 4-byte prefix ahead of the tags.
  if (end - p >= 4) p += (p[3] & 0x02) ? 8 : 4;
  // With only 4 to 7 bytes present, the longer prefix would step past the end; the clamp leaves an
  // empty tag list instead.
  p = std::min(p, end);
  while (p < end) {
    int32_t tag, length, value = 0;
    const uint8_t* payload;
    p = sndchunkread(p, end, &tag, &value, &payload, &length);
    // An unreadable entry or tag 254 or 255 ends the list, and the values gathered so far, or
    // their defaults, stand.
    if (!p || tag == 254 || tag == 255) break;
    switch (tag) {
      case 6: h.priority = static_cast<uint8_t>(value); break;
      case 10: h.bendrange = static_cast<uint8_t>(value); break;
      case 19: h.send = static_cast<uint8_t>(value); break;
      case 20:
        if (attach < 4) {
          h.attach[attach] = payload;
          h.attachlen[attach++] = length;
        }
        break;
      case 128: split = value; break;
      case 129: bits = value; break;
      case 130: f.channels = static_cast<uint8_t>(std::clamp(value, 1, 4)); break;
      case 131: compression = value; break;
      case 132: f.rate = static_cast<uint16_t>(value); break;
      case 133: total = static_cast<uint32_t>(value); break;
      case 140: h.stagerequest = static_cast<uint8_t>(value); break;
      case 152: case 153: case 154: case 155: {
        const int32_t c = tag - 152;
        // The first block for a channel wins; accepting a duplicate would lose the address of the
        // earlier allocation.
        if (h.stretchdata[c] || length <= 0) break;
        // handleheader gives the chunk back as soon as this function returns, so the stretch data
        // needs its own copy to outlive it. Without memory the channel simply has no stretch data.
        auto* copy = static_cast<uint8_t*>(sndmemalloc(static_cast<uint32_t>(length)));
        if (!copy) break;
        std::memcpy(copy, payload, static_cast<size_t>(length));
        h.stretchdata[c] = copy;
        h.stretchsize[c] = length;
        break;
      }
      case 156: case 157: case 158: case 159: h.panoffset[tag - 156] = static_cast<int16_t>(value); break;
      case 160: code160 = value; break;
      case 161: request161 = value; break;
      default: break;
    }
  }
  // Tag 161 is only a fallback for tag 140, with its bits rearranged: 0x81 becomes 0x21, since
  // 0x80 maps to 0x20 and 0x01 stays.
  if (h.stagerequest == 0 && request161) {
    int32_t r = 0;
    if (request161 & 0x01) r |= 0x01;
    if (request161 & 0x02) r |= 0x02;
    if (request161 & 0x80) r |= 0x20;
    if (request161 & 0x40) r |= 0x40;
    h.stagerequest = static_cast<uint8_t>(r);
  }
  const int32_t n = f.channels;
  // Done after the loop because the tags may come in any order, and both the channel count and the
  // explicit pan offsets must be final. Stereo on two speakers keeps its offsets as read.
  if (!(n == 2 && sndspeakers() == 2))
    for (int32_t c = 0; c < n; ++c)
      h.panoffset[c] = static_cast<int16_t>(h.panoffset[c] + sndlib().multioffset[n][c]);
  h.split = static_cast<uint8_t>(split != 0);
  // A split header names its code directly in tag 160; otherwise the code follows from compression
  // and sample width, so compression 0 with 8 bits gives code 2 and with 16 bits code 0.
  if (split) {
    f.code = static_cast<uint8_t>(code160);
  } else {
    switch (compression) {
      case 0: f.code = bits == 8 ? 2 : 0; break;
      case 7: f.code = 3; break;
      case 9: f.code = 4; break;
      default: f.code = 0; break;
    }
  }
  return total;
}

// Compares raw bytes, so the stretch pointers count too: a current header that had stretch data
// never matches one without.
bool sameformat(const SNDSTREAM* s) {
  if (std::memcmp(&s->cur, &s->next, sizeof(SNDFORMAT)) != 0) return false;
  return std::memcmp(&s->curhdr, &s->nexthdr, sizeof(SNDSAMPLEHDR)) == 0;
}

bool hasstretch(const SNDSAMPLEHDR& h) {
  for (const uint8_t* d : h.stretchdata)
    if (d) return true;
  return false;
}

// Moves ownership as well as values: nexthdr must forget the stretch blocks, or the next
// readheader or stop would free them under the playing queue.
void makecurrent(SNDSTREAM* s) {
  s->cur = s->next;
  s->curhdr = s->nexthdr;
  // The queue owns the time-stretch blocks from its start on.
  for (int32_t c = 0; c < 4; ++c) {
    s->nexthdr.stretchdata[c] = nullptr;
    s->nexthdr.stretchsize[c] = 0;
  }
}

// Uses s->params, so a restart for a new format takes up the volume last set on the stream.
void startqueue(SNDSTREAM* s) {
  s->voice = SNDqueueplay(s->queue, &s->cur, &s->curhdr, &s->params);
  s->state = 1;
}

int32_t handleheader(SNDSTREAM* s, const uint8_t* chunk, uint32_t size) {
  const uint32_t total = readheader(s, chunk + 8, chunk + size);
  if (s->current < s->count) {
    SndStreamReq& r = s->reqs[s->current];
    r.total = total;
    r.bytespersec = sndformatbytes(s->next);
  }
  releasechunk(s, chunk);
  // An equal format without stretch data lets the queue run on without a restart. Stretch data
  // belongs to one particular start of the queue, so it forces a change even when all else
  // matches.
  if (!(sameformat(s) && !hasstretch(s->nexthdr))) {
    // A rate of 0 means no format has been set since the stream was stopped, so there is nothing
    // to drain first.
    if (s->cur.rate != 0) {
      s->state = 2;
    } else {
      makecurrent(s);
    }
  }
  if (s->state == 0) startqueue(s);
  // Zero ends the service loop. The next pass then sees state 2 if it was set, takes its budget
  // from the queue, and applies the pre-buffer test before any data is read.
  return 0;
}

// Splits an interleaved stereo payload into two channel blocks in place;
// returns the per-channel size, 0 when the data is used unchanged, -1 when
// the scratch block cannot be had.
int64_t splitpayload(SNDSTREAM* s, uint8_t* p, int64_t n, int32_t channels, int32_t code) {
  if (code == 3 && channels == 1) {
    const int64_t per = channelbytes(3, n) - 4;
    // Closes the gap left by the unused second head, so the body directly follows the first head.
    // The ranges overlap, hence memmove.
    std::memmove(p + 4, p + 8, static_cast<size_t>(per));
    return 0;
  }
  if (channels != 2 || (code != 0 && code != 2 && code != 3)) return 0;
  const int64_t per = channelbytes(code, n);
  // The scratch block only grows and is kept between chunks, so a steady chunk size allocates
  // once.
  if (static_cast<uint64_t>(per) > s->scratchsize) {
    if (s->scratch) sndmemfree(s->scratch);
    s->scratch = static_cast<uint8_t*>(sndmemalloc(static_cast<uint32_t>(per)));
    s->scratchsize = s->scratch ? static_cast<uint32_t>(per) : 0;
    if (!s->scratch) return -1;
  }
  uint8_t* t = s->scratch;
  if (code == 0) {
    // Channel 1 must be saved before channel 0 is packed, because packing overwrites the front of
    // the payload. For 8-bit data a0 b0 a1 b1, scratch gets b0 b1, the front becomes a0 a1, and b0
    // b1 is then copied behind it.
    for (int64_t i = 0; i < n; ++i) std::memcpy(t + 2 * i, p + 4 * i + 2, 2);
    // Frame 0 is already in place. Going upward is needed: each write lands below the frames still
    // to be read.
    for (int64_t i = 1; i < n; ++i) std::memmove(p + 2 * i, p + 4 * i, 2);
  } else if (code == 2) {
    for (int64_t i = 0; i < n; ++i) t[i] = p[2 * i + 1];
    for (int64_t i = 1; i < n; ++i) p[i] = p[2 * i];
  } else {
    // Two heads, then bytes carrying one nibble of each channel (channel 0
    // high, channel 1 low); each channel's nibbles are packed two a byte.
    const int64_t body = per - 4;
    std::memcpy(t, p + 4, 4);
    for (int64_t i = 0; i < body; ++i) {
      // For a = 0x12 and b = 0x34, channel 1 gets 0x24 here and channel 0 gets 0x13 in the loop
      // below.
      const uint8_t a = p[8 + 2 * i], b = p[8 + 2 * i + 1];
      t[4 + i] = static_cast<uint8_t>((a & 0x0F) << 4 | (b & 0x0F));
    }
    for (int64_t i = 0; i < body; ++i) {
      const uint8_t a = p[8 + 2 * i], b = p[8 + 2 * i + 1];
      p[4 + i] = static_cast<uint8_t>((a & 0xF0) | (b >> 4));
    }
  }
  std::memcpy(p + per, t, static_cast<size_t>(per));
  return per;
}

bool refadd(SNDSTREAM* s, const void* channel0, const uint8_t* chunk) {
  for (int32_t i = 0; i < s->refcount; ++i)
    if (!s->refs[i].channel0) {
      s->refs[i] = {channel0, chunk};
      return true;
    }
  return false;
}

// The chunk must go back even when unused, or its space in the ring would stay taken. Returning 1
// lets the service loop go on to the next chunk; the frames lost are settled when the end chunk
// trims the total.
int32_t refuse(SNDSTREAM* s, const uint8_t* chunk, const char* why) {
  KILN_ERROR("SNDstream - DATA CHUNK REFUSED: %s\n", why);
  releasechunk(s, chunk);
  return 1;
}

// Checks the chunk's own numbers against its size before touching the payload. On success the
// chunk stays out of the ring's free space until streamrelease; on each refusal it is released
// here.
int32_t handledata(SNDSTREAM* s, const uint8_t* chunk, uint32_t size) {
  if (s->current >= s->count || s->cur.channels < 1) return refuse(s, chunk, "NO REQUEST OR FORMAT");
  if (size < 12) return refuse(s, chunk, "CHUNK TOO SHORT FOR ITS FRAME COUNT");
  uint8_t* data = const_cast<uint8_t*>(chunk) + 12;
  const int64_t avail = int64_t{size} - 12;
  // Read as unsigned, so a count with the top bit set shows up as too large instead of negative,
  // and is refused below.
  const int64_t n = static_cast<uint32_t>(le32(chunk + 8));
  const int32_t channels = s->cur.channels;
  const int32_t code = s->cur.code;
  const int64_t per = channelbytes(code, n);
  if (n > 0x7FFFFFFF) return refuse(s, chunk, "FRAME COUNT OUT OF RANGE");
  SNDQUEUEBUF b{};
  b.length = static_cast<int32_t>(n);
  // A split payload starts with one 4-byte offset per channel, counted from the end of that table.
  // With two channels the table is 8 bytes, so offset 0 means data + 8.
  if (s->curhdr.split) {
    const int64_t table = int64_t{4} * channels;
    if (avail < table) return refuse(s, chunk, "OFFSET TABLE PAST THE CHUNK");
    int64_t bytes = avail;
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t off = static_cast<uint32_t>(le32(data + 4 * c));
      const int64_t at = table + off;
      const int64_t room = avail - at;
      if (at > avail || (per >= 0 && per > room)) return refuse(s, chunk, "CHANNEL OFFSET PAST THE CHUNK");
      b.data[c] = data + at;
      // One byte count serves all channels, so it is the smallest room any of them has up to the
      // chunk's end.
      bytes = std::min(bytes, room);
    }
    b.bytes = static_cast<int32_t>(bytes);
  } else {
    // Mono ADPCM carries a second, unused head.
    const int64_t need = per < 0 ? 0 : code == 3 && channels == 1 ? per + 4 : channels * per;
    // Must come before splitpayload, which rearranges this many bytes in place without checking.
    if (need > avail) return refuse(s, chunk, "FRAMES PAST THE CHUNK");
    const int64_t split = per < 0 ? 0 : splitpayload(s, data, n, channels, code);
    if (split < 0) return refuse(s, chunk, "NO SOUND MEMORY TO SPLIT THE CHUNK");
    for (int32_t c = 0; c < channels; ++c) b.data[c] = data + c * split;
    b.bytes = static_cast<int32_t>(per < 0 ? avail : per);
  }
  // Entered before the buffer is queued, so the release callback can find the chunk however soon
  // it comes.
  if (!refadd(s, b.data[0], chunk)) return refuse(s, chunk, "NO ROOM IN THE CHUNK TABLE");
  const int32_t serial = SNDqueueadd(s->queue, &b);
  if (serial < 0) {
    // The row has to go before refuse releases the chunk; a stop on a shared stream would
    // otherwise release it again.
    for (int32_t i = 0; i < s->refcount; ++i)
      if (s->refs[i].channel0 == b.data[0]) s->refs[i] = {};
    return refuse(s, chunk, "QUEUE REFUSED THE BUFFER");
  }
  SndStreamReq& r = s->reqs[s->current];
  r.queued += static_cast<uint32_t>(n);
  r.chunks += 1;
  r.lastserial = serial;
  if (r.firstserial == -1) r.firstserial = serial;
  return 1;
}

void removefirst(SNDSTREAM* s) {
  std::copy(s->reqs + 1, s->reqs + s->count, s->reqs);
  --s->count;
  // current is an index, so it moves down with the array to stay on the same request.
  if (s->current > 0) --s->current;
}

// All of a request's frames have played: it had data and played it all, or
// its data ended with nothing left queued (none at all, or all played).
bool finished(const SndStreamReq& r) {
  return r.played >= r.total && r.queued == 0 && (r.firstserial != -1 || r.ended);
}

// Requests at the front that have finished are taken off.
void finishfront(SNDSTREAM* s) {
  while (s->count > 0 && s->current > 0 && finished(s->reqs[0])) removefirst(s);
}

// Returns 0 to end the service pass and 1 to go on. Header and data handlers see to their own
// chunk; the other types, unknown ones included, fall through to the release at the end.
int32_t handlechunk(SNDSTREAM* s, const uint8_t* chunk) {
  const uint32_t type = static_cast<uint32_t>(le32(chunk));
  // Only the low 24 bits hold the size; the top byte is masked off.
  const uint32_t size = static_cast<uint32_t>(le32(chunk + 4)) & 0xFFFFFF;
  if (type == kHeader) return handleheader(s, chunk, size);
  if (type == kData) return handledata(s, chunk, size);
  if (type == kCount) {
    if (size >= 12 && s->current < s->count) s->reqs[s->current].count = static_cast<uint32_t>(le32(chunk + 8));
  } else if (type == kEnd) {
    if (s->current < s->count) {
      // The request ends where its data ends: a header that promised more
      // frames than came would keep it playing silence for ever.
      SndStreamReq& r = s->reqs[s->current];
      // With a total of 1000, 300 played and 500 queued, 800 frames were delivered and the total
      // becomes 800. The sum is 64-bit so it cannot wrap.
      const uint64_t delivered = uint64_t{r.played} + r.queued;
      if (delivered < r.total) {
        KILN_WARNING("SNDstream - request %d ends after %llu of the %u frames its header gives", r.id,
                     static_cast<unsigned long long>(delivered), r.total);
        r.total = static_cast<uint32_t>(delivered);
      }
      r.ended = true;
      ++s->current;
      finishfront(s);
    }
  }
  releasechunk(s, chunk);
  return 1;
}

void serviceone(SNDSTREAM* s) {
  if (s->count == 0) return;
  // The old format must play out first. Only then is the new one made current, the queue stopped,
  // and the queue started again with the new header.
  if (s->state == 2) {
    if (SNDqueuepending(s->queue) > 0) return;
    makecurrent(s);
    SNDqueuestop(s->queue);
    startqueue(s);
  }
  if (s->current < s->count) {
    SndStreamReq& r = s->reqs[s->current];
    // bytespersec is 0 until the request's header has been read, so the header itself is never
    // held back, and the division below has a nonzero divisor.
    if (r.bytespersec > 0 && r.prebuffer != 0) {
      if (r.prebuffer < 0) return;
      // Held while the STREAM is still reading toward the pre-buffer time:
      // one waiting for room in its ring, or idle with everything queued
      // read (a song shorter than its pre-buffer), has all it will get.
      const int64_t ready = std::min<int64_t>(STREAM_gettable(s->tap), 4000000);
      // At 176400 bytes a second, 88200 ready bytes are 500 ms: a pre-buffer of 500 goes ahead,
      // one of 501 waits.
      if (ready * 1000 / r.bytespersec < r.prebuffer && STREAM_state(s->tap) == STREAM_READING) return;
      // Zero switches the test off for good, so a later shortage does not pause a request that has
      // begun.
      r.prebuffer = 0;
    }
  }
  // Before a queue plays, ten chunks at most are tried in search of a header. Afterwards the free
  // queue entries set the limit, and a chunk of any type uses up one.
  int32_t budget = 10;
  if (s->state == 1) budget = std::max(SNDqueuefree(s->queue), 0);
  while (budget-- > 0) {
    const uint8_t* chunk = STREAM_get(s->tap);
    if (!chunk) break;
    if (handlechunk(s, chunk) == 0) break;
  }
}

// Takes no lock itself: the task pump already holds it, and sndstreamservice takes it before
// calling.
void streamservice() {
  SndLibrary& lib = sndlib();
  if (lib.caps.busytest && lib.caps.busytest()) return;
  for (SNDSTREAM* s : g_streams)
    if (s) serviceone(s);
}

// The address alone does not say which stream it came from, so all tables are searched. An address
// in no table is ignored.
void streamrelease(const void* channel0) {
  for (SNDSTREAM* s : g_streams) {
    if (!s) continue;
    for (int32_t i = 0; i < s->refcount; ++i)
      if (s->refs[i].channel0 == channel0) {
        const uint8_t* chunk = s->refs[i].chunk;
        s->refs[i] = {};
        releasechunk(s, chunk);
        return;
      }
  }
}

// Spreads the frames over requests from the front: of 700 frames, a front request with its last
// 500 queued takes 500 and is removed, and the next one gets 200. Frames beyond what is queued are
// dropped by the break.
void streamplayed(int32_t queue, int32_t frames) {
  if (queue < 0 || queue >= SND_MAXQUEUES) return;
  SNDSTREAM* s = streamat(g_queuestream[queue]);
  if (!s) return;
  uint32_t left = static_cast<uint32_t>(std::max(frames, 0));
  while (left > 0 && s->count > 0) {
    SndStreamReq& r = s->reqs[0];
    const uint32_t credit = std::min(left, r.queued);
    left -= credit;
    r.played += credit;
    r.queued -= credit;
    if (finished(r)) {
      removefirst(s);
    } else if (credit == 0) {
      break;
    }
  }
  // Also removes requests that ended without frames, which the loop misses when no frames are left
  // to credit.
  finishfront(s);
}

void closeall() {
  for (int32_t i = 0; i < SND_MAXSTREAMS; ++i)
    if (g_streams[i]) SNDstreamclose(i);
}

int32_t openstreams() {
  int32_t n = 0;
  for (SNDSTREAM* s : g_streams) n += s != nullptr;
  return n;
}

// Adapts the sound side to the signature STREAM_setaudio expects: the caller's KILN stream is
// shared, so closing the sound stream leaves it standing.
int32_t kilnopen(StreamTap* tap, const SNDPLAYPARAMS* params, int32_t requests, int32_t entries,
                 void* ctl, int32_t ctlsize) {
  return SNDstreamopen(params, requests, entries, ctl, ctlsize, tap, 1);
}

// The data is already queued in the KILN stream, so its request id travels in the size argument
// and kind 2 says so.
int32_t kilnqueue(int32_t stream, int32_t value, uint32_t id) {
  return SNDstreamqueue(stream, value, nullptr, id, 2);
}

}  // namespace

// k is bytes per frame and channel times 256, so fractional sizes stay in integers: 44100 Hz
// stereo with code 0 gives 44100 * 2 * 512 >> 8 = 176400. Unknown codes give 0, which switches the
// pre-buffer test off.
int32_t sndformatbytes(const SNDFORMAT& f) {
  int64_t k;
  switch (f.code) {
    case 0: case 8: k = 512; break;
    case 2: case 9: k = 256; break;
    case 3: case 10: k = 136; break;
    case 4: k = 51; break;
    default: k = 0; break;
  }
  return static_cast<int32_t>(int64_t{f.rate} * f.channels * k >> 8);
}

void sndstreamservice() {
  if (!sndlib().running.load()) return;
  SndLockGuard hold;
  streamservice();
}

void sndstreamhookup() { STREAM_setaudio(kilnopen, kilnqueue); }

// The terms follow the layout SNDstreamopen carves from the block: stream, requests, chunk table,
// queue. A part added there must be added here as well.
int32_t SNDstreamctlsize(int32_t requests, int32_t entries) {
  requests = std::clamp(requests, 0, 255);
  entries = std::clamp(entries, 0, 32767);
  return static_cast<int32_t>(align16(sizeof(SNDSTREAM)) + align16(sizeof(SndStreamReq) * static_cast<size_t>(requests)) +
                              refsbytes(entries) + static_cast<size_t>(SNDqueuesize(entries)));
}

int32_t SNDstreamtotalsize(int32_t requests, int32_t entries) {
  requests = std::clamp(requests, 0, 255);
  return SNDstreamctlsize(requests, entries) + static_cast<int32_t>(STREAM_overhead(requests + 2, 1, 1));
}

// Needs 16-byte aligned memory. With its own KILN stream, whatever lies beyond the control parts
// is handed to STREAM_create; with a shared one, only the control size is needed.
int32_t SNDstreamopen(const SNDPLAYPARAMS* params, int32_t requests, int32_t entries, void* memory,
                      int32_t size, StreamTap* shared, int32_t sharedflag) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  int32_t slot = -1;
  for (int32_t i = 0; i < SND_MAXSTREAMS && slot < 0; ++i)
    if (!g_streams[i]) slot = i;
  if (slot < 0) return SND_ERR_NOVOICE;
  if (!params || !memory || (reinterpret_cast<uintptr_t>(memory) & 15) || requests < 1 || requests > 255 ||
      entries < 2 || entries > 32767 || size < SNDstreamctlsize(requests, entries) || (sharedflag && !shared)) {
    KILN_ERROR("SNDstreamopen - BAD ARGUMENTS OR MEMORY TOO SMALL\n");
    return SND_ERR_QUEUEMEM;
  }
  auto* base = static_cast<uint8_t*>(memory);
  size_t at = align16(sizeof(SNDSTREAM));
  auto* s = new (base) SNDSTREAM{};
  s->reqs = reinterpret_cast<SndStreamReq*>(base + at);
  at += align16(sizeof(SndStreamReq) * static_cast<size_t>(requests));
  s->refs = reinterpret_cast<SndChunkRef*>(base + at);
  s->refcount = entries + 2;
  std::fill(s->refs, s->refs + s->refcount, SndChunkRef{});
  at += refsbytes(entries);
  const int32_t qsize = SNDqueuesize(entries);
  const int32_t q = SNDqueuecreate(streamrelease, streamplayed, base + at, qsize);
  if (q < 0) return q;
  at += static_cast<size_t>(qsize);
  if (sharedflag) {
    s->tap = shared;
    s->shared = 1;
  } else {
    s->tap = STREAM_create(requests + 2, 1, 1, base + at, static_cast<size_t>(size) - at);
    if (!s->tap) {
      // The queue already exists at this point, so it must be destroyed or its slot would stay
      // taken.
      SNDqueuedestroy(q);
      return SND_ERR_QUEUEMEM;
    }
    STREAM_setgreedylevel(s->tap, STREAM_buffersize(s->tap) / 3);
  }
  s->queue = q;
  s->voice = -1;
  s->serial = 0;
  s->maxreq = static_cast<uint8_t>(requests);
  s->params = *params;
  g_queuestream[q] = static_cast<int8_t>(slot);
  // Tested before the slot is filled, so only the first open stream adds the task and the close
  // hook. SNDstreamclose makes the matching test before it clears the slot.
  if (openstreams() == 0) {
    sndtaskadd(streamservice);
    lib.closestreams = closeall;
  }
  g_streams[slot] = s;
  // Puts the new stream in its idle state, and works only once the slot is filled. It takes the
  // lock again, so SndLockGuard has to nest.
  SNDstreamstop(slot);
  return slot;
}

int32_t SNDstreamopenown(const SNDPLAYPARAMS* params, int32_t requests, int32_t entries, void* memory,
                         int32_t size) {
  return SNDstreamopen(params, requests, entries, memory, size, nullptr, 0);
}

// size depends on kind: a start position for a file, the data size for memory, and an existing
// KILN request id for kind 2.
int32_t SNDstreamqueue(int32_t stream, int32_t prebufferms, const void* source, int64_t size, int32_t kind) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  // Checked before anything reaches the KILN stream, so no data is queued there without a request
  // to account for it.
  if (s->count >= s->maxreq) return SND_ERR_FULL;
  uint32_t id = 0;
  if (kind == 0) {
    id = STREAM_queuefile(s->tap, static_cast<const char*>(source), size, kEnd);
  } else if (kind == 1) {
    id = STREAM_queuemem(s->tap, source, size, kEnd);
  } else if (kind == 2) {
    id = static_cast<uint32_t>(size);
  }
  if (id == 0 && kind != 2) return SND_ERR_DEVICE;
  SndStreamReq& r = s->reqs[s->count++];
  r = SndStreamReq{};
  r.streamreq = id;
  // The low byte is the stream index and the rest a serial in steps of 256: the second request on
  // stream 2 gets 258, and 258 & 255 is 2 again.
  r.id = stream | s->serial;
  r.prebuffer = static_cast<int16_t>(std::clamp(prebufferms, -32768, 32767));
  r.firstserial = r.lastserial = -1;
  s->serial += 256;
  if (s->serial < 0) s->serial = 0;
  return r.id;
}

int32_t SNDstreamqueuefile(int32_t stream, int32_t prebufferms, const char* file, int64_t start) {
  return SNDstreamqueue(stream, prebufferms, file, start, 0);
}

// Drops all requests and the format, but keeps the volume and the serial, so ids handed out
// earlier are not reused by the next requests.
int32_t SNDstreamstop(int32_t stream) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  // The queue must let go first, since its buffers point into the ring that is killed or handed
  // back below.
  if (s->voice >= 0) SNDqueuestop(s->queue);
  s->voice = -1;
  if (!s->shared) {
    STREAM_kill(s->tap);
  } else {
    // Chunks still queued go back to the caller's KILN stream.
    for (int32_t i = 0; i < s->refcount; ++i)
      if (s->refs[i].channel0) releasechunk(s, s->refs[i].chunk);
  }
  std::fill(s->refs, s->refs + s->refcount, SndChunkRef{});
  // Frees blocks of a header still waiting for its format change. Those in curhdr belong to the
  // queue and are only forgotten.
  freestretch(&s->nexthdr);
  s->count = 0;
  s->current = 0;
  s->state = 0;
  s->cur = s->next = SNDFORMAT{};
  s->curhdr = s->nexthdr = SNDSAMPLEHDR{};
  return 0;
}

int32_t SNDstreamclose(int32_t stream) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  SNDstreamstop(stream);
  if (openstreams() == 1) {
    sndtaskremove(streamservice);
    lib.closestreams = nullptr;
  }
  SNDqueuedestroy(s->queue);
  g_queuestream[s->queue] = 0;
  if (!s->shared) STREAM_destroy(s->tap);
  if (s->scratch) sndmemfree(s->scratch);
  // The object was built in the caller's memory, so only its destructor runs here; the caller
  // frees the block.
  s->~SNDSTREAM();
  g_streams[stream] = nullptr;
  return 0;
}

int32_t SNDstreamvol(int32_t stream, int32_t volume) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  // Stored even with no voice playing, so the next queue start picks it up.
  s->params.volume = static_cast<int8_t>(std::clamp(volume, 0, 127));
  if (s->voice >= 0) SNDvol(s->voice, volume);
  return 0;
}

int32_t SNDstreamfade(int32_t stream, int32_t ms, int32_t target) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  // The target is stored at once, so a queue restarted during the fade begins at the final volume.
  s->params.volume = static_cast<int8_t>(std::clamp(target, 0, 127));
  // The fade length is passed in units of 10 ms: 250 ms becomes 25.
  if (s->voice >= 0) SNDfade(s->voice, ms / 10, target);
  return 0;
}

int32_t SNDstreamgetvol(int32_t stream) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s) return SND_ERR_HANDLE;
  if (s->voice >= 0) {
    const int32_t v = SNDgetvol(s->voice);
    if (v >= 0) return v;
  }
  return s->params.volume;
}

// out[0] is 0 while no data has been accepted, 1 for a request behind the front, 2 at the front
// and 3 when the id is no longer listed. The other three are milliseconds played, left and queued.
int32_t SNDstreamstatus(int32_t id, uint32_t out[4]) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  if (out) std::fill(out, out + 4, 0u);
  if (id < 0 || !out) return SND_ERR_HANDLE;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(id & 255);
  if (!s) return SND_ERR_HANDLE;
  int32_t k = -1;
  for (int32_t i = 0; i < s->count && k < 0; ++i)
    if (s->reqs[i].id == id) k = i;
  if (k < 0) {
    out[0] = 3;
    return 0;
  }
  const SndStreamReq& r = s->reqs[k];
  if (r.firstserial == -1) return 0;
  out[0] = k == 0 ? 2 : 1;
  // The front request plays in the current format; for those behind it, the rate of the last
  // header read is used.
  const int64_t rate = k == 0 ? s->cur.rate : s->next.rate;
  if (rate == 0) return 0;
  // Widened to 64 bits before the multiplication: 88200 frames at 44100 Hz give 2000 ms, and long
  // streams would overflow 32 bits.
  out[1] = static_cast<uint32_t>(int64_t{r.played} * 1000 / rate);
  out[2] = static_cast<uint32_t>((int64_t{r.total} - r.played) * 1000 / rate);
  out[3] = static_cast<uint32_t>(int64_t{r.queued} * 1000 / rate);
  return 0;
}

// Gives the number of requests, the id of the front one, and the milliseconds of sound still in
// the queue. The id stays 0 when nothing is listed, but 0 is also a valid id, so check the count
// first.
int32_t SNDstreamqueued(int32_t stream, uint32_t out[3]) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDSTREAM* s = streamat(stream);
  if (!s || !out) return SND_ERR_HANDLE;
  std::fill(out, out + 3, 0u);
  out[0] = s->count;
  if (s->count) out[1] = static_cast<uint32_t>(s->reqs[0].id);
  const int32_t pending = SNDqueuepending(s->queue);
  if (s->cur.rate && pending > 0) out[2] = static_cast<uint32_t>(int64_t{pending} * 1000 / s->cur.rate);
  return 0;
}
