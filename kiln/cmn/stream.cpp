/*
 * Streams files and memory blocks through one ring buffer and hands their chunks out to numbered
 * taps. A queue call links a request and starts it if the stream is idle; start_next opens or
 * reuses the file, read_piece fetches one piece, and piece_done lets route sort the complete
 * chunks before the next piece or request begins. File operations finish in stream_step, which
 * picks up from the stored stage, so at most one is pending per stream. Readers take chunks with
 * STREAM_get and must give them back with STREAM_release, since only released chunks free ring
 * space. Everything sits in the caller's block, and the stream's lock guards the changing state.
 */
#include "kiln/cmn/stream.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"

namespace {

constexpr uint32_t kMagic = 0x4D525453;  // "STRM"
constexpr uint32_t kWrap = 0xFFFFFFFFu;
constexpr uint32_t kReleased = 0xFFFFFFFEu;

enum Stage : int32_t { STAGE_NONE, STAGE_CLOSE, STAGE_OPEN, STAGE_READ };

struct StreamHeader;

// One slot of the request table. Started and queued requests form a list from oldest to newest,
// while free slots are linked through newer alone.
struct StreamRequest {
  uint32_t id = 0;
  int32_t state = STREAMREQ_FREE;
  StreamRequest* older = nullptr;
  StreamRequest* newer = nullptr;  // also the free-list link
  int32_t kind = 0;                // 0 file, 1 memory
  char name[FILE_PATHMAX] = {};
  const uint8_t* memory = nullptr;
  int64_t start = 0;  // start offset of a file, length of a memory block
  uint32_t endtag = 0;
  bool endseen = false;
  // Data of the request in stream order: the count of bytes parsed (routed
  // or dropped) before its first chunk.
  int64_t logical = 0;
};

// A chunk matches when its type, masked, equals value, so value bits outside the mask can never
// match. A filter left at these defaults matches every type and sends it to tap 1.
struct StreamFilter {
  uint32_t mask = 0;
  uint32_t value = 0;
  int32_t target = 1;
};

}  // namespace

struct StreamTap {
  StreamHeader* stream = nullptr;
  int32_t number = 0;
  // Bytes, headers included, of chunks routed to this tap and not yet fetched; first points at the
  // earliest of them and is null when there are none.
  int64_t ready = 0;
  uint8_t* first = nullptr;
};

namespace {

// In ring order the read position comes first, then the parse position, then the write position.
// Read to parse holds routed, dropped or released chunks; parse to write holds received bytes not
// yet split into chunks.
struct StreamHeader {
  std::atomic<uint32_t> magic{0};
  // Recursive, so a completion step that runs on a thread already inside a stream call can take it
  // again.
  std::recursive_mutex lock;
  StreamRequest* requests = nullptr;
  int32_t nrequests = 0;
  StreamFilter* filters = nullptr;
  int32_t nfilters = 0;
  StreamTap* taps = nullptr;
  int32_t ntaps = 0;
  uint8_t* ringstart = nullptr;
  uint8_t* ringend = nullptr;
  std::atomic<int32_t> state{STREAM_IDLE};
  int32_t normalprio = 150;
  int32_t greedyprio = 50;
  int64_t greedylevel = 0;
  int32_t greedystate = 0;
  // Bytes routed to taps and not yet released. A fetched chunk still counts; dropped chunks and
  // unparsed bytes do not.
  int64_t usage = 0;
  uint8_t* readpos = nullptr;
  uint8_t* parsepos = nullptr;
  uint8_t* writepos = nullptr;
  int64_t readlogical = 0;   // parsed bytes the read position has passed
  int64_t parselogical = 0;  // bytes parsed so far
  StreamRequest* oldest = nullptr;
  // Stays set after its request ends, so that start_next can follow its newer link to whatever is
  // queued later.
  StreamRequest* current = nullptr;
  StreamRequest* newest = nullptr;
  StreamRequest* freelist = nullptr;
  char curname[FILE_PATHMAX] = {};
  int32_t curfile = 0;
  int64_t readoffset = 0;
  // Handle of the pending file operation, 0 when there is none. Atomic because STREAM_destroy
  // polls it without the lock.
  std::atomic<uint32_t> curop{0};
  int32_t stage = STAGE_NONE;
  int64_t piecelen = 0;
};

std::atomic<uint32_t> g_serial{0};

// Reads byte by byte, low byte first, so chunks may start at any address and the host's byte order
// does not matter.
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void wr32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
// The second header word holds the size, header included, in its low 24 bits and the tap number in
// the top 8. For example 0x03000120 is a chunk of 0x120 = 288 bytes for tap 3.
uint32_t chunk_size(const uint8_t* c) { return rd32(c + 4) & 0xFFFFFFu; }
uint32_t chunk_tap(const uint8_t* c) { return rd32(c + 4) >> 24; }

// Works by division, so a need not be a power of two but must not be 0: align_up(50, 16) is 65 /
// 16 * 16 = 64.
size_t align_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// The magic is set once STREAM_create has finished and cleared by STREAM_destroy, so a handle is
// refused outside that span.
StreamHeader* header_of(StreamTap* tap, const char* function) {
  if (!tap || !tap->stream || tap->stream->magic.load() != kMagic) {
    KILN_ERROR("%s - invalid stream handle\n", function);
    return nullptr;
  }
  return tap->stream;
}

using Hold = std::lock_guard<std::recursive_mutex>;

int32_t read_priority(StreamHeader* s) { return s->greedystate ? s->greedyprio : s->normalprio; }

void start_next(StreamHeader* s, int32_t priority);
void read_piece(StreamHeader* s, int32_t priority);

// Unlinks the slot from either end or the middle of the list and puts it first on the free list.
// The id stays in the slot until reuse, which is why find_request also tests the state.
void free_request(StreamHeader* s, StreamRequest* r) {
  if (r->older) r->older->newer = r->newer;
  else if (s->oldest == r) s->oldest = r->newer;
  if (r->newer) r->newer->older = r->older;
  else if (s->newest == r) s->newest = r->older;
  if (s->current == r) s->current = nullptr;
  r->state = STREAMREQ_FREE;
  r->older = nullptr;
  r->newer = s->freelist;
  s->freelist = r;
}

// Moves the read position over released chunks and wrap marks.
void advance_read(StreamHeader* s) {
  while (s->readpos != s->parsepos) {
    const uint32_t type = rd32(s->readpos);
    if (type == kWrap) {
      // A wrap mark is not stream data, so the logical count stays as it is.
      s->readpos = s->ringstart;
      continue;
    }
    // Chunks may be released in any order, but the first one still held stops the read position,
    // and the space behind it stays taken.
    if (type != kReleased) break;
    const uint32_t size = chunk_size(s->readpos);
    s->readpos += size;
    s->readlogical += size;
  }
}

// Frees the oldest requests whose data has all been consumed.
void free_finished(StreamHeader* s) {
  while (StreamRequest* r = s->oldest) {
    if (r == s->current || r->state == STREAMREQ_QUEUED) break;
    // A request's data ends where the next started request begins. If this one began at 0 and the
    // next at 5000, it is kept at a read count of 4800 and freed at 5000. A queued successor has
    // no start yet, so the parsed total serves instead.
    const int64_t end = r->newer && r->newer->state != STREAMREQ_QUEUED ? r->newer->logical
                                                                          : s->parselogical;
    if (s->readlogical < end) break;
    free_request(s, r);
  }
}

// Acts only when usage crosses the level, which leaves a state set by hand alone in between. With
// a level of 1000, going from 900 to 1100 turns greedy off, and falling back to 900 turns it on
// and raises the pending operation too.
void greedy_after_change(StreamHeader* s, int64_t before) {
  const bool wasbelow = before < s->greedylevel;
  const bool below = s->usage < s->greedylevel;
  if (wasbelow && !below) s->greedystate = 0;
  if (!wasbelow && below) {
    s->greedystate = 1;
    if (uint32_t op = s->curop.load()) FILESYS_setoppriority(op, s->greedyprio);
  }
}

void invalid_chunk(StreamHeader* s, const uint8_t* c) {
  KILN_ERROR("STREAM - invalid chunk (%02x %02x %02x %02x %02x %02x %02x %02x)\n", c[0], c[1],
             c[2], c[3], c[4], c[5], c[6], c[7]);
  // Nothing after it can be parsed: the request ends here.
  if (s->current) s->current->endseen = true;
}

// Routes the complete chunks between the parse and the write position.
void route(StreamHeader* s) {
  StreamRequest* r = s->current;
  const int64_t ringsize = s->ringend - s->ringstart;
  while (r && !r->endseen && s->writepos - s->parsepos >= 8) {
    uint8_t* c = s->parsepos;
    const uint32_t sizeword = rd32(c + 4);
    // A size below 8 would never move the parse position, one above what
    // the ring can hold would never complete.
    if (sizeword >= STREAM_MAXCHUNK || sizeword < 8 || sizeword > ringsize - STREAM_PIECE - 16) {
      invalid_chunk(s, c);
      return;
    }
    if (c + sizeword > s->writepos) return;
    const uint32_t type = rd32(c);
    // The ring marks its wrap point and released chunks with these two
    // types: a data chunk of either kind would be taken for a mark.
    if (type == kWrap || type == kReleased) {
      invalid_chunk(s, c);
      return;
    }
    // The first matching filter wins, so the order of the filters matters. Target -1 drops a chunk
    // silently, -2 drops it with an error.
    int32_t target = -2;
    for (int32_t i = 0; i < s->nfilters; ++i)
      if ((type & s->filters[i].mask) == s->filters[i].value) {
        target = s->filters[i].target;
        break;
      }
    // Leaves the parse position where it is; start_next then discards the unparsed bytes by
    // pulling the write position back to it.
    if (r->state == STREAMREQ_CANCELLED) return;
    if (target < 0) {
      if (target == -2) KILN_ERROR("STREAM - chunk received at abort tap\n");
      // A dropped chunk is marked released in place, so the read position can pass it without any
      // reader's help.
      wr32(c, kReleased);
    } else {
      StreamTap& t = s->taps[target - 1];
      // The tap number goes into the header so that next_of_tap can find the tap's chunks by
      // walking the ring, without a separate index.
      wr32(c + 4, sizeword | (static_cast<uint32_t>(target) << 24));
      if (t.ready == 0) t.first = c;
      t.ready += sizeword;
      const int64_t before = s->usage;
      s->usage += sizeword;
      greedy_after_change(s, before);
    }
    s->parsepos += sizeword;
    s->parselogical += sizeword;
    if (rd32(c) == r->endtag) r->endseen = true;
  }
}

void stream_step(uint32_t handle, int32_t status, void* userdata);

// The stage and handle are stored before the callback is registered. Stored afterwards, they could
// overwrite what a step that had already run left behind. A handle of 0 means the operation was
// not started, and the caller must recover.
bool chain(StreamHeader* s, int32_t stage, uint32_t handle) {
  if (!handle) return false;
  s->stage = stage;
  s->curop.store(handle);
  FILESYS_callbackop(handle, stream_step);
  return true;
}

void piece_done(StreamHeader* s, int64_t n) {
  StreamRequest* r = s->current;
  if (!r) return;
  // A file ends with a short read, so one whose length is an exact multiple of the piece size
  // takes a further read of 0 bytes. A memory block ends at its known length: at offset 600 of
  // 1000, a copy of 400 finishes it. This must be worked out before the offset moves.
  const bool finished = r->kind == 0 ? n < STREAM_PIECE : s->readoffset + n >= r->start;
  s->readoffset += n;
  s->writepos += n;
  route(s);
  if (r->state == STREAMREQ_CANCELLED) {
    start_next(s, s->greedyprio);
  } else if (!finished && !r->endseen) {
    read_piece(s, s->greedyprio);
  } else {
    r->state = STREAMREQ_READ;
    start_next(s, s->greedyprio);
  }
}

// Makes room for one piece after the write position, then copies from memory or queues a file
// read. Memory needs no operation, so piece_done is called directly and the two call each other
// until the block ends or the ring fills.
void read_piece(StreamHeader* s, int32_t priority) {
  StreamRequest* r = s->current;
  if (!r) return;
  advance_read(s);
  free_finished(s);
  if (s->readpos == s->parsepos && s->readpos != s->ringstart) {
    // Nothing is held: the unparsed bytes move to the ring's start.
    const int64_t count = s->writepos - s->parsepos;
    std::memmove(s->ringstart, s->parsepos, static_cast<size_t>(count));
    s->readpos = s->parsepos = s->ringstart;
    s->writepos = s->ringstart + count;
  }
  int64_t free;
  if (s->readpos > s->writepos) {
    // One byte stays unused so that the write position cannot catch up with the read position,
    // which would look like an empty ring.
    free = s->readpos - s->writepos - 1;
  } else {
    // Eight bytes at the ring's end stay reserved, so a wrap mark fits at the parse position even
    // when no unparsed bytes follow it.
    free = s->ringend - s->writepos - 8;
    if (free < STREAM_PIECE) {
      const int64_t count = s->writepos - s->parsepos;
      // The unparsed bytes must fit before the read position with a byte to spare: 100 of them
      // need it at least 101 bytes into the ring. They are moved before the mark is written,
      // because the mark overwrites the first 8 of them.
      if (s->readpos - s->ringstart >= count + 1) {
        std::memmove(s->ringstart, s->parsepos, static_cast<size_t>(count));
        wr32(s->parsepos, kWrap);
        wr32(s->parsepos + 4, 8);
        if (s->readpos == s->parsepos) s->readpos = s->ringstart;
        s->parsepos = s->ringstart;
        s->writepos = s->ringstart + count;
        free = s->readpos > s->writepos ? s->readpos - s->writepos - 1
                                        : s->ringend - s->writepos - 8;
      } else {
        free = 0;
      }
    }
  }
  if (free < STREAM_PIECE) {
    // No operation is pending now, so nothing moves until STREAM_release retries, or the request
    // is cancelled or the stream killed.
    s->state.store(STREAM_WAITING);
    return;
  }
  s->state.store(STREAM_READING);
  if (r->kind == 1) {
    int64_t n = r->start - s->readoffset;
    if (n > free) n = free;
    if (n < 0) n = 0;
    std::memcpy(s->writepos, r->memory + s->readoffset, static_cast<size_t>(n));
    piece_done(s, n);
    return;
  }
  s->piecelen = STREAM_PIECE;
  if (!chain(s, STAGE_READ,
             FILE_queueread(s->curfile, s->readoffset, s->writepos, STREAM_PIECE, priority, s))) {
    KILN_ERROR("STREAM - unable to initiate file read\n");
    r->state = STREAMREQ_READ;
    start_next(s, priority);
  }
}

void open_current(StreamHeader* s, int32_t priority) {
  if (!chain(s, STAGE_OPEN, FILE_queueopen(s->curname, FILEMODE_READ, priority, s))) {
    KILN_ERROR("STREAM - unable to initiate file open\n");
    if (s->current) s->current->state = STREAMREQ_READ;
    start_next(s, priority);
  }
}

// Moves on to the next queued request, or goes idle when there is none. The caller must hold the
// lock and have no operation pending.
void start_next(StreamHeader* s, int32_t priority) {
  StreamRequest* r = s->current;
  if (r && r->state == STREAMREQ_QUEUED) {
    // starts below
  } else if (r) {
    r = r->newer;
  } else {
    r = s->oldest;
    while (r && r->state != STREAMREQ_QUEUED) r = r->newer;
  }
  if (!r) {
    s->state.store(STREAM_IDLE);
    return;
  }
  s->current = r;
  r->state = STREAMREQ_READING;
  // Fixes where this request's data begins in the stream's count; cancelling, freeing and
  // STREAM_taprequestid all work from it.
  r->logical = s->parselogical;
  s->writepos = s->parsepos;  // the unfinished chunk of the request before is dropped
  s->state.store(STREAM_READING);
  if (r->kind == 1) {
    s->readoffset = 0;
    read_piece(s, priority);
    return;
  }
  s->readoffset = r->start;
  // The file of the last request stays open, so a run of requests on one file opens it once. The
  // name alone proves nothing, since curname is set before the open has succeeded; curfile must be
  // nonzero too.
  if (s->curfile && std::strcmp(s->curname, r->name) == 0) {
    read_piece(s, priority);
    return;
  }
  std::snprintf(s->curname, sizeof s->curname, "%s", r->name);
  if (s->curfile) {
    const int32_t f = s->curfile;
    s->curfile = 0;
    if (!chain(s, STAGE_CLOSE, FILE_queueclose(f, priority, s))) {
      KILN_ERROR("STREAM - unable to initiate file close\n");
      open_current(s, priority);
    }
    return;
  }
  open_current(s, priority);
}

// Completion of a close, open or read. The current request may have been cancelled meanwhile, so
// each stage checks for that before going on.
void stream_step(uint32_t handle, int32_t status, void* userdata) {
  auto* s = static_cast<StreamHeader*>(userdata);
  Hold hold(s->lock);
  const int64_t result = FILESYS_completeop(handle);
  s->curop.store(0);
  const int32_t stage = s->stage;
  s->stage = STAGE_NONE;
  StreamRequest* r = s->current;
  if (!r) {
    s->state.store(STREAM_IDLE);
    return;
  }
  switch (stage) {
    case STAGE_CLOSE:
      if (r->state == STREAMREQ_CANCELLED) start_next(s, s->greedyprio);
      else open_current(s, s->greedyprio);
      return;
    case STAGE_OPEN:
      if (status != 1 || !result) {
        s->curname[0] = 0;
        if (r->state != STREAMREQ_CANCELLED) {
          KILN_ERROR("STREAM - unable to open file '%s'\n", r->name);
          r->state = STREAMREQ_READ;
        }
        start_next(s, s->greedyprio);
        return;
      }
      s->curfile = static_cast<int32_t>(result);
      // The opened file is kept even though its request was cancelled; start_next reuses it or
      // closes it when another request follows.
      if (r->state == STREAMREQ_CANCELLED) start_next(s, s->greedyprio);
      else read_piece(s, s->greedyprio);
      return;
    case STAGE_READ:
      // A failed read counts as 0 bytes, which piece_done takes for the end of the file, so the
      // stream goes on with the next request.
      piece_done(s, status == 1 || status == -2 ? result : 0);
      return;
    default:
      return;
  }
}

// The low 8 bits of an id are the slot and the rest a serial: 0x302 is slot 2 with serial 0x300.
// An id from an earlier use of the slot fails the full comparison, and ids below 256 are the
// unused slots' initial values.
StreamRequest* find_request(StreamHeader* s, uint32_t id) {
  const uint32_t index = id & 0xFF;
  if (id < 256 || index >= static_cast<uint32_t>(s->nrequests)) return nullptr;
  StreamRequest* r = &s->requests[index];
  return r->id == id && r->state != STREAMREQ_FREE ? r : nullptr;
}

// The next chunk of the tap at or after p (not passing the parse position).
uint8_t* next_of_tap(StreamHeader* s, uint8_t* p, int32_t number) {
  while (p != s->parsepos) {
    const uint32_t type = rd32(p);
    if (type == kWrap) {
      p = s->ringstart;
      continue;
    }
    // Fetched chunks carry tap number 0 and taps count from 1, so a chunk already handed out is
    // skipped here.
    if (type != kReleased && static_cast<int32_t>(chunk_tap(p)) == number) return p;
    p += chunk_size(p);
  }
  return nullptr;
}

// Takes a slot and appends it to the list, returning 0 when no slot is free. The caller fills in
// the source and then calls kick.
uint32_t new_request(StreamHeader* s, int32_t kind, uint32_t endtag) {
  StreamRequest* r = s->freelist;
  if (!r) return 0;
  s->freelist = r->newer;
  uint32_t serial;
  // Steps of 256 leave the low 8 bits free for the slot. A serial that wraps round to 0 is
  // skipped, as it would give an id that find_request rejects.
  do serial = g_serial.fetch_add(256) + 256;
  while (serial == 0);
  r->id = serial | static_cast<uint32_t>(r - s->requests);
  r->kind = kind;
  r->endtag = endtag;
  r->endseen = false;
  r->state = STREAMREQ_QUEUED;
  r->newer = nullptr;
  r->older = s->newest;
  if (s->newest) s->newest->newer = r;
  s->newest = r;
  if (!s->oldest) s->oldest = r;
  return r->id;
}

// Starts reading only from idle. A reading or waiting stream reaches the new request through
// start_next by itself.
void kick(StreamHeader* s) {
  if (s->state.load() == STREAM_IDLE) {
    s->state.store(STREAM_READING);
    start_next(s, read_priority(s));
  }
}

}  // namespace

size_t STREAM_overhead(int32_t requests, int32_t filters, int32_t taps) {
  if (requests < 0) requests = 0;
  if (filters < 0) filters = 0;
  if (taps < 0) taps = 0;
  size_t n = align_up(sizeof(StreamHeader), 16);
  n += align_up(sizeof(StreamRequest) * static_cast<size_t>(requests), 16);
  n += align_up(sizeof(StreamFilter) * static_cast<size_t>(filters), 16);
  n += align_up(sizeof(StreamTap) * static_cast<size_t>(taps), 16);
  // Reaching a multiple of 16 costs at most 15 bytes and going on to a multiple of 32 at most 16
  // more, so the extra 64 cover both.
  return n + 64;  // alignment of the block and of the ring
}

// Lays out the header, requests, filters, taps and ring in the caller's block, which must outlive
// the stream. The result is tap 1; the others come from STREAM_taphandle.
StreamTap* STREAM_create(int32_t requests, int32_t filters, int32_t taps, void* block,
                         size_t size) {
  const size_t overhead = STREAM_overhead(requests, filters, taps);
  if (!block || size < overhead || size - overhead < static_cast<size_t>(STREAM_MINRING)) {
    KILN_ERROR("STREAM_create - stream buffer too small\n");
    return nullptr;
  }
  // The current request keeps its slot after it ends, so with a single slot a second request could
  // never be queued.
  if (requests < 2) {
    KILN_ERROR("STREAM_create - a minimum of two requests is required\n");
    return nullptr;
  }
  if (requests > 256) {
    KILN_ERROR("STREAM_create - too many requests (%d)\n", requests);
    return nullptr;
  }
  if (filters < 1 || filters > 16) {
    KILN_ERROR("STREAM_create - invalid number of filters (%d)\n", filters);
    return nullptr;
  }
  if (taps < 1 || taps > filters) {
    KILN_ERROR("STREAM_create - invalid number of taps (%d)\n", taps);
    return nullptr;
  }
  auto base = reinterpret_cast<uintptr_t>(block);
  uintptr_t p = align_up(base, 16);
  auto* s = new (reinterpret_cast<void*>(p)) StreamHeader;
  p += align_up(sizeof(StreamHeader), 16);
  s->requests = reinterpret_cast<StreamRequest*>(p);
  for (int32_t i = 0; i < requests; ++i) new (&s->requests[i]) StreamRequest;
  p += align_up(sizeof(StreamRequest) * static_cast<size_t>(requests), 16);
  s->filters = reinterpret_cast<StreamFilter*>(p);
  for (int32_t i = 0; i < filters; ++i) new (&s->filters[i]) StreamFilter;
  p += align_up(sizeof(StreamFilter) * static_cast<size_t>(filters), 16);
  s->taps = reinterpret_cast<StreamTap*>(p);
  for (int32_t i = 0; i < taps; ++i) new (&s->taps[i]) StreamTap;
  p += align_up(sizeof(StreamTap) * static_cast<size_t>(taps), 16);
  s->nrequests = requests;
  s->nfilters = filters;
  s->ntaps = taps;
  s->ringstart = reinterpret_cast<uint8_t*>(align_up(p, 32));
  s->ringend = static_cast<uint8_t*>(block) + size;
  s->readpos = s->parsepos = s->writepos = s->ringstart;
  // Built from the back, so slot 0 is handed out first.
  for (int32_t i = requests - 1; i >= 0; --i) {
    s->requests[i].id = static_cast<uint32_t>(i);
    s->requests[i].newer = s->freelist;
    s->freelist = &s->requests[i];
  }
  for (int32_t i = 0; i < taps; ++i) {
    s->taps[i].stream = s;
    s->taps[i].number = i + 1;
  }
  s->magic.store(kMagic);
  return &s->taps[0];
}

void STREAM_setfilter(StreamTap* tap, int32_t filter, uint32_t mask, uint32_t value,
                      int32_t target) {
  StreamHeader* s = header_of(tap, "STREAM_setfilter");
  if (!s) return;
  Hold hold(s->lock);
  if (filter < 1 || filter > s->nfilters) {
    KILN_ERROR("STREAM_setfilter - invalid filter number\n");
    return;
  }
  // With mask and value 0 the last filter matches everything, so each chunk finds a target.
  if (filter == s->nfilters && (mask != 0 || value != 0)) {
    KILN_ERROR("STREAM_setfilter - last filter must be null\n");
    return;
  }
  if (target != -1 && target != -2 && (target < 1 || target > s->ntaps)) {
    KILN_ERROR("STREAM_setfilter - invalid tap number\n");
    return;
  }
  if (s->state.load() != STREAM_IDLE) {
    KILN_ERROR("STREAM_setfilter - stream must be idle to set filter\n");
    return;
  }
  s->filters[filter - 1] = {mask, value, target};
}

// Drops all data and requests but leaves the stream usable. Chunks that readers still hold are
// marked released as well, so their pointers must not be used afterwards.
void STREAM_kill(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_kill");
  if (!s) return;
  Hold hold(s->lock);
  // Queued requests go; the one being read is cancelled; older ones are freed.
  for (StreamRequest* r = s->newest; r;) {
    StreamRequest* older = r->older;
    if (r->state == STREAMREQ_QUEUED) free_request(s, r);
    r = older;
  }
  for (StreamRequest* r = s->oldest; r;) {
    StreamRequest* newer = r->newer;
    // The current request stays linked, because a pending step works on it and start_next needs
    // its newer link.
    if (r != s->current) free_request(s, r);
    r = newer;
  }
  if (s->current) s->current->state = STREAMREQ_CANCELLED;
  for (int32_t i = 0; i < s->ntaps; ++i) {
    s->taps[i].ready = 0;
    s->taps[i].first = nullptr;
  }
  for (uint8_t* p = s->readpos; p != s->parsepos;) {
    if (rd32(p) == kWrap) {
      p = s->ringstart;
      continue;
    }
    wr32(p, kReleased);
    p += chunk_size(p);
  }
  const int64_t before = s->usage;
  s->usage = 0;
  greedy_after_change(s, before);
  // With an operation pending the state stays as it is; its step finds the cancelled request and
  // moves on.
  if (s->state.load() == STREAM_WAITING || !s->curop.load()) s->state.store(STREAM_IDLE);
}

void STREAM_destroy(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_destroy");
  if (!s) return;
  STREAM_kill(tap);
  // Wait until no operation is in flight and no completion step is running
  // (a step holds the stream's lock throughout).
  int32_t file;
  for (;;) {
    while (s->curop.load()) {
      if (THREAD_iscurrent(THREAD_MAIN)) SYNCTASK_run(0);
      THREAD_sleep(0);
    }
    Hold hold(s->lock);
    // A step may have started another operation between the poll and the lock, so the test is
    // repeated with the lock held.
    if (s->curop.load()) continue;
    s->magic.store(0);
    file = s->curfile;
    s->curfile = 0;
    s->state.store(STREAM_IDLE);
    break;
  }
  if (file) FILE_close(file, 100);
  // The lock was released when the loop ended, as it must be before its mutex is destroyed. The
  // block itself remains the caller's.
  s->~StreamHeader();
}

// Applies to operations started later; a pending one keeps its priority.
void STREAM_setpriority(StreamTap* tap, int32_t normal, int32_t greedy) {
  StreamHeader* s = header_of(tap, "STREAM_setpriority");
  if (!s) return;
  Hold hold(s->lock);
  s->normalprio = normal;
  s->greedyprio = greedy;
}

void STREAM_setgreedylevel(StreamTap* tap, int64_t level) {
  StreamHeader* s = header_of(tap, "STREAM_setgreedylevel");
  if (!s) return;
  Hold hold(s->lock);
  const bool oldbelow = s->usage < s->greedylevel;
  s->greedylevel = level;
  // The greedy state changes only if the new level puts the usage on the other side, so a state
  // set by hand otherwise survives.
  const bool below = s->usage < level;
  if (oldbelow != below) s->greedystate = below ? 1 : 0;
}

void STREAM_setgreedystate(StreamTap* tap, int32_t on) {
  StreamHeader* s = header_of(tap, "STREAM_setgreedystate");
  if (!s) return;
  Hold hold(s->lock);
  s->greedystate = on ? 1 : 0;
  if (on)
    if (uint32_t op = s->curop.load()) FILESYS_setoppriority(op, s->greedyprio);
}

StreamTap* STREAM_taphandle(StreamTap* tap, int32_t number) {
  StreamHeader* s = header_of(tap, "STREAM_taphandle");
  if (!s) return nullptr;
  if (number < 1 || number > s->ntaps) {
    KILN_ERROR("STREAM_taphandle - invalid tap number\n");
    return nullptr;
  }
  return &s->taps[number - 1];
}

int32_t STREAM_tapnum(StreamTap* tap) {
  return header_of(tap, "STREAM_tapnum") ? tap->number : 0;
}

uint32_t STREAM_queuefile(StreamTap* tap, const char* name, int64_t start, uint32_t endtag) {
  StreamHeader* s = header_of(tap, "STREAM_queuefile");
  if (!s) return 0;
  Hold hold(s->lock);
  uint32_t id = new_request(s, 0, endtag);
  if (!id) return 0;
  StreamRequest* r = &s->requests[id & 0xFF];
  std::snprintf(r->name, sizeof r->name, "%s", name ? name : "");
  r->start = start > 0 ? start : 0;
  r->memory = nullptr;
  // Must come last: it can start the request, and even read a whole memory block, before it
  // returns.
  kick(s);
  return id;
}

// The block is not copied here but piece by piece as the ring has room, so it must stay valid
// until the request has been read.
uint32_t STREAM_queuemem(StreamTap* tap, const void* address, int64_t length, uint32_t endtag,
                         int64_t bound) {
  StreamHeader* s = header_of(tap, "STREAM_queuemem");
  if (!s) return 0;
  if (!address || length < 0 || (length == 0 && bound <= 0)) {
    KILN_ERROR("STREAM_queuemem - a block with a length or a bound is required\n");
    return 0;
  }
  if (length == 0) {
    // Up to and including the first chunk of the end tag, within the bound.
    const auto* p = static_cast<const uint8_t*>(address);
    int64_t at = 0;
    bool found = false;
    // Adds up chunk sizes until the end tag: chunks of 16 and 24 bytes and an end chunk of 8 give
    // a length of 48. A bad size or one that passes the bound stops the search, and the call
    // fails.
    while (at + 8 <= bound) {
      const uint32_t size = rd32(p + at + 4);
      if (size < 8 || size >= STREAM_MAXCHUNK || at + size > bound) break;
      const uint32_t type = rd32(p + at);
      at += size;
      if (type == endtag) {
        found = true;
        break;
      }
    }
    if (!found) {
      KILN_ERROR("STREAM_queuemem - no end chunk within %lld bytes\n", static_cast<long long>(bound));
      return 0;
    }
    length = at;
  }
  Hold hold(s->lock);
  uint32_t id = new_request(s, 1, endtag);
  if (!id) return 0;
  StreamRequest* r = &s->requests[id & 0xFF];
  r->name[0] = 0;
  r->memory = static_cast<const uint8_t*>(address);
  r->start = length;
  kick(s);
  return id;
}

// A queued request is simply freed. One already started is only marked, and its unfetched chunks
// are released in place; chunks a reader has fetched stay valid until given back.
void STREAM_cancelrequest(StreamTap* tap, uint32_t id) {
  StreamHeader* s = header_of(tap, "STREAM_cancelrequest");
  if (!s) return;
  Hold hold(s->lock);
  StreamRequest* r = find_request(s, id);
  if (!r || r->state == STREAMREQ_CANCELLED) return;
  if (r->state == STREAMREQ_QUEUED) {
    free_request(s, r);
    return;
  }
  const int32_t was = r->state;
  r->state = STREAMREQ_CANCELLED;
  // Its data still waiting at the taps is dropped in place.
  const int64_t from = r->logical;
  const int64_t to = r->newer && r->newer->state != STREAMREQ_QUEUED ? r->newer->logical
                                                                      : s->parselogical;
  int64_t logical = s->readlogical;
  for (uint8_t* p = s->readpos; p != s->parsepos;) {
    if (rd32(p) == kWrap) {
      p = s->ringstart;
      continue;
    }
    const uint32_t size = chunk_size(p);
    const int32_t number = static_cast<int32_t>(chunk_tap(p));
    // Positions are compared in the stream's count, not by address, so the test holds across the
    // wrap. With this request at 0 and the next at 5000, a chunk at 4800 goes and one at 5000
    // stays.
    if (logical >= from && logical < to && rd32(p) != kReleased && number > 0) {
      StreamTap& t = s->taps[number - 1];
      t.ready -= size;
      wr32(p, kReleased);
      wr32(p + 4, size);
      const int64_t before = s->usage;
      s->usage -= size;
      greedy_after_change(s, before);
    }
    logical += size;
    p += size;
  }
  for (int32_t i = 0; i < s->ntaps; ++i) {
    StreamTap& t = s->taps[i];
    // The dropped chunks may include a tap's first one, so each tap searches again from the read
    // position.
    t.first = t.ready > 0 ? next_of_tap(s, s->readpos, t.number) : nullptr;
    if (!t.first) t.ready = 0;
  }
  // A stream waiting for space for this request moves on.
  if (r == s->current && was == STREAMREQ_READING && s->state.load() == STREAM_WAITING)
    start_next(s, s->greedyprio);
}

// Returns the tap's next chunk, or null when none is ready. The pointer leads into the ring, and
// the chunk holds its space there until it is released.
const uint8_t* STREAM_get(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_get");
  if (!s) return nullptr;
  Hold hold(s->lock);
  if (tap->ready <= 0 || !tap->first) return nullptr;
  uint8_t* c = tap->first;
  const uint32_t size = chunk_size(c);
  // Clears the tap number: the reader sees a plain size, and later walks no longer take the chunk
  // for a waiting one.
  wr32(c + 4, size);
  tap->ready -= size;
  tap->first = tap->ready > 0 ? next_of_tap(s, c + size, tap->number) : nullptr;
  if (!tap->first) tap->ready = 0;
  return c;
}

void STREAM_release(StreamTap* tap, const uint8_t* chunk) {
  StreamHeader* s = header_of(tap, "STREAM_release");
  if (!s) return;
  Hold hold(s->lock);
  if (!chunk || chunk < s->ringstart || chunk + 8 > s->ringend) {
    KILN_ERROR("STREAM_release - chunk does not belong to specified stream\n");
    return;
  }
  uint8_t* c = const_cast<uint8_t*>(chunk);
  if (rd32(c) == kReleased) {
    KILN_ERROR("STREAM_release - chunk has already been released\n");
    return;
  }
  wr32(c, kReleased);
  const int64_t before = s->usage;
  s->usage -= chunk_size(c);
  greedy_after_change(s, before);
  if (s->state.load() == STREAM_WAITING) {
    s->state.store(STREAM_READING);
    // The freed space may still be too small or lie behind an older held chunk; read_piece then
    // returns to waiting.
    read_piece(s, read_priority(s));
  }
}

int64_t STREAM_gettable(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_gettable");
  if (!s) return 0;
  Hold hold(s->lock);
  return tap->ready;
}

int32_t STREAM_state(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_state");
  return s ? s->state.load() : 0;
}

// Looks at this tap only: other taps may still have data, and chunks fetched but not released do
// not count. A stream that has had nothing queued also reports 1.
int32_t STREAM_isendofstream(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_isendofstream");
  if (!s) return 0;
  Hold hold(s->lock);
  return s->state.load() == STREAM_IDLE && tap->ready == 0 ? 1 : 0;
}

int64_t STREAM_buffersize(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_buffersize");
  return s ? s->ringend - s->ringstart : 0;
}

int64_t STREAM_bufferusage(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_bufferusage");
  if (!s) return 0;
  Hold hold(s->lock);
  return s->usage;
}

// Finds the request that the tap's next chunk came from, by counting the stream position up to
// that chunk.
uint32_t STREAM_taprequestid(StreamTap* tap) {
  StreamHeader* s = header_of(tap, "STREAM_taprequestid");
  if (!s) return 0;
  Hold hold(s->lock);
  if (tap->ready <= 0 || !tap->first) return 0;
  int64_t logical = s->readlogical;
  for (uint8_t* p = s->readpos; p != s->parsepos && p != tap->first;) {
    if (rd32(p) == kWrap) {
      p = s->ringstart;
      continue;
    }
    logical += chunk_size(p);
    p += chunk_size(p);
  }
  StreamRequest* found = nullptr;
  // The last started request at or before the position wins. With starts at 0, 5000 and 5000, a
  // chunk at 5000 belongs to the third, since the second held no data.
  for (StreamRequest* r = s->oldest; r && r->state != STREAMREQ_QUEUED; r = r->newer)
    if (r->logical <= logical) found = r;
  return found ? found->id : 0;
}

int32_t STREAM_requeststate(StreamTap* tap, uint32_t id) {
  StreamHeader* s = header_of(tap, "STREAM_requeststate");
  if (!s) return 0;
  Hold hold(s->lock);
  StreamRequest* r = find_request(s, id);
  return r ? r->state : 0;
}

// ---- Audio taps -----------------------------------------------------------------

namespace {
std::atomic<StreamAudioOpen> g_audioopen{nullptr};
std::atomic<StreamAudioQueue> g_audioqueue{nullptr};
}  // namespace

// Installs the functions behind the two audio calls below; while one is null, its call returns
// -10.
void STREAM_setaudio(StreamAudioOpen open, StreamAudioQueue queue) {
  g_audioopen.store(open);
  g_audioqueue.store(queue);
}

int32_t STREAM_attachaudio(StreamTap* tap, const SNDPLAYPARAMS* params, int32_t requests,
                           int32_t entries, void* ctl, int32_t ctlsize) {
  if (!header_of(tap, "STREAM_attachaudio")) return -8;
  const StreamAudioOpen open = g_audioopen.load();
  return open ? open(tap, params, requests, entries, ctl, ctlsize) : -10;
}

int32_t STREAM_queueaudio(int32_t stream, int32_t value, uint32_t id) {
  // Loaded once into a local, so the pointer tested is the one called even if STREAM_setaudio
  // changes it meanwhile.
  const StreamAudioQueue queue = g_audioqueue.load();
  return queue ? queue(stream, value, id) : -10;
}
