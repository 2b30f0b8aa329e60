// KILN streams: a sequence of files (or parts of files) and memory blocks
// made of tagged chunks is read into a ring buffer in the caller's memory
// while the caller goes on, and each chunk is handed to one of several
// consumers ("taps") chosen by routing rules on the chunk's type.
//
// A chunk is {type (u32 LE), size (u32 LE, these 8 bytes included, at least 8
// and below 2^24)} and size - 8 bytes of data.  Filters are tried in order;
// the first whose (type & mask) == value names the target: a tap number from
// 1, -1 to drop the chunk, -2 for the abort tap (dropped with a report).  The
// last filter matches everything.
//
//   std::vector<uint8_t> block(STREAM_overhead(4, 2, 2) + 65536);
//   StreamTap* video = STREAM_create(4, 2, 2, block.data(), block.size());
//   STREAM_setfilter(video, 1, 0xFFFFFFFF, kAudio, 2);  // audio to tap 2
//   STREAM_setfilter(video, 2, 0, 0, 1);                // the rest to tap 1
//   STREAM_queuefile(video, "intro.mad", 0, kEnd);
//   while (const uint8_t* c = STREAM_get(video)) { ...; STREAM_release(video, c); }
//
// Reading runs on the file-device threads through chained operations;
// consumers take chunks from their tap and release them, which frees ring
// space for the next piece.  While the buffered data lies below the greedy
// level, reads run at the greedy priority.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamTap;

constexpr int64_t STREAM_PIECE = 8192;
constexpr int64_t STREAM_MINRING = 24576;
constexpr uint32_t STREAM_MAXCHUNK = 1u << 24;

// Stream states and request states.
enum : int32_t { STREAM_IDLE = 0, STREAM_READING = 1, STREAM_WAITING = 2 };
enum : int32_t {
  STREAMREQ_FREE = 0,
  STREAMREQ_QUEUED = 1,
  STREAMREQ_READING = 2,
  STREAMREQ_READ = 3,
  STREAMREQ_CANCELLED = 4
};

// Bytes of the fixed part of a stream block (header, requests, filters,
// taps, alignment); the rest of the block is the ring.
size_t STREAM_overhead(int32_t requests, int32_t filters, int32_t taps);
// Tap 1 of the new stream, or null (reported) when the block is too small
// (ring below 24576 bytes) or a count is out of range.
StreamTap* STREAM_create(int32_t requests, int32_t filters, int32_t taps, void* block,
                         size_t size);
void STREAM_setfilter(StreamTap* tap, int32_t filter, uint32_t mask, uint32_t value,
                      int32_t target);
// Kills the stream, waits for its reading to stop, closes its file.
void STREAM_destroy(StreamTap* tap);
void STREAM_setpriority(StreamTap* tap, int32_t normal, int32_t greedy);
void STREAM_setgreedylevel(StreamTap* tap, int64_t level);
void STREAM_setgreedystate(StreamTap* tap, int32_t on);
StreamTap* STREAM_taphandle(StreamTap* tap, int32_t number);
int32_t STREAM_tapnum(StreamTap* tap);

// Request ids, or 0 when no request slot is free.
uint32_t STREAM_queuefile(StreamTap* tap, const char* name, int64_t start, uint32_t endtag);
// length 0: the block runs up to and including the first chunk of the end
// tag's type, which must lie within bound bytes (a length or a bound is
// required).
uint32_t STREAM_queuemem(StreamTap* tap, const void* address, int64_t length, uint32_t endtag,
                         int64_t bound = 0);
void STREAM_cancelrequest(StreamTap* tap, uint32_t id);
void STREAM_kill(StreamTap* tap);

// The next chunk of this tap (its 8-byte header; data follows), or null.
const uint8_t* STREAM_get(StreamTap* tap);
void STREAM_release(StreamTap* tap, const uint8_t* chunk);

int64_t STREAM_gettable(StreamTap* tap);
int32_t STREAM_state(StreamTap* tap);
int32_t STREAM_isendofstream(StreamTap* tap);
int64_t STREAM_buffersize(StreamTap* tap);
int64_t STREAM_bufferusage(StreamTap* tap);
uint32_t STREAM_taprequestid(StreamTap* tap);
int32_t STREAM_requeststate(StreamTap* tap, uint32_t id);

// A stream's audio tap played by the sound library: the library installs
// these when it starts.  STREAM_attachaudio opens a sound stream over this
// KILN stream (params: the library's play parameters) and returns its index;
// STREAM_queueaudio hands it a request already queued here.  Both return -10
// while no sound library is installed.
struct SNDPLAYPARAMS;
using StreamAudioOpen = int32_t (*)(StreamTap* tap, const SNDPLAYPARAMS* params, int32_t requests,
                                    int32_t entries, void* ctl, int32_t ctlsize);
using StreamAudioQueue = int32_t (*)(int32_t stream, int32_t value, uint32_t id);
void STREAM_setaudio(StreamAudioOpen open, StreamAudioQueue queue);
int32_t STREAM_attachaudio(StreamTap* tap, const SNDPLAYPARAMS* params, int32_t requests,
                           int32_t entries, void* ctl, int32_t ctlsize);
int32_t STREAM_queueaudio(int32_t stream, int32_t value, uint32_t id);
