// Sample queues (caller buffers played back to back on one voice) and voice
// capture (microphone records into a ring in caller memory).
//
// Queue control blocks live in caller memory, laid out by SNDqueuesize; the
// counts that SNDqueuefree and SNDqueueplaying read without the lock are
// atomics.  Every buffer handed to a queue is checked against the length its
// format needs, so the readers never run past a buffer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "kiln/cmn/error.h"
#include "sound/snd_codec.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"

namespace {

constexpr int32_t kQueuePriority = 101;   // never stolen
constexpr int32_t kMaxCaptureSamples = 65536;

// Rounded up so that the entries after the control block keep the 16-byte alignment of the
// caller's memory.
constexpr uint32_t headbytes() { return (sizeof(SNDQUEUE) + 15) & ~size_t{15}; }
constexpr int32_t recordhead() { return static_cast<int32_t>((sizeof(SNDCAPRECORD) + 7) & ~size_t{7}); }

// Null for a number out of range and for a free slot alike.
SNDQUEUE* queueat(int32_t q) {
  if (q < 0 || q >= SND_MAXQUEUES) return nullptr;
  return sndlib().queues[q];
}

int32_t channelformat(int32_t code) {
  switch (code) {
    case 0: return 8;
    case 2: return 9;
    case 3: return 10;
    default: return code;
  }
}

// Bytes one channel of a buffer of `length` frames needs; -1 when the
// format has no fixed size (checked by its own reader).
int64_t bufferbytes(int32_t format, int64_t length) {
  switch (format) {
    case 9: return length;
    case 10: return 4 + (length + SND_ADPCM_SAMPLES - 1) / SND_ADPCM_SAMPLES * SND_ADPCM_BLOCK;
    case 4: return -1;
    case 64: return length > 0 ? SND_VOX_FRAME : 0;
    default: return length * 2;
  }
}

// ---- Capture state ---------------------------------------------------------------

struct Capture {
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> inuse{0};
  uint8_t* ring = nullptr;
  int32_t size = 0, read = 0, write = 0;
  int32_t samples = 0, maxrec = 0, databytes = 0;
  SNDFORMAT format{};
  int16_t* buffer = nullptr;
};
Capture g_cap;

// The hook that moves finished records from the device into the caller's ring, as many as are
// ready and fit.
void capturepump() {
  Capture& c = g_cap;
  // One slot is kept back: a ring of three slots holds at most two waiting records. The spare is
  // the record last returned by SNDcaptureget, which is no longer counted but may still be read. A
  // ring smaller than two slots receives nothing.
  while (c.inuse.load() + 2 * c.maxrec <= c.size) {
    if (sndcapdevread(c.buffer) < 0) break;
    uint8_t* at = c.ring + c.write;
    SNDCAPRECORD head{};
    head.format = c.format;
    head.samples = static_cast<uint32_t>(c.samples);
    head.bytes = c.databytes;
    // Points into the ring itself, so the caller must not move the ring during capture.
    head.data = at + recordhead();
    if (c.format.code == 64) {
      sndvoxencode(c.buffer, head.data);
    } else {
      std::memcpy(head.data, c.buffer, static_cast<size_t>(c.databytes));
    }
    std::memcpy(at, &head, sizeof head);
    // Raised only after header and data are in place, because SNDcaptureget tests the count before
    // it takes the lock.
    c.inuse.fetch_add(c.maxrec);
    c.write += c.maxrec;
    // Records are not split: a tail too short for a slot is skipped.
    if (c.size - c.write < c.maxrec) c.write = 0;
  }
}

}  // namespace

// ---- Queues ------------------------------------------------------------------------------

int32_t SNDqueuesize(int32_t entries) {
  return static_cast<int32_t>(headbytes() + sizeof(SNDQUEUEENTRY) * static_cast<size_t>(std::max(entries, 0)));
}

int32_t SNDsamplehdrinit(SNDSAMPLEHDR* h) {
  *h = SNDSAMPLEHDR{};
  h->volume = 127;
  h->pan = 64;
  return 0;
}

// Builds the control block inside `memory`, which stays the caller's and must outlive the queue.
// The queue is silent and has no format until SNDqueueplay.
int32_t SNDqueuecreate(SNDQueueRelease release, SNDQueuePlayed played, void* memory, int32_t size) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  int32_t slot = -1;
  for (int32_t i = 0; i < SND_MAXQUEUES && slot < 0; ++i)
    if (!lib.queues[i]) slot = i;
  if (slot < 0) return SND_ERR_NOVOICE;
  const int64_t capacity = size > static_cast<int64_t>(headbytes())
                               ? (size - static_cast<int64_t>(headbytes())) / static_cast<int64_t>(sizeof(SNDQUEUEENTRY))
                               : 0;
  // Two entries are the least that work with one held back; 32767 is the limit of the 16-bit
  // indexes.
  if (!memory || (reinterpret_cast<uintptr_t>(memory) & 15) || capacity < 2 || capacity > 32767) {
    KILN_ERROR("SNDqueuecreate - QUEUE MEMORY MUST BE 16-BYTE ALIGNED AND HOLD 2 TO 32767 ENTRIES\n");
    return SND_ERR_QUEUEMEM;
  }
  SNDQUEUE* q = new (memory) SNDQUEUE{};
  q->handle = -1;
  q->capacity = static_cast<int16_t>(capacity);
  q->memory = memory;
  q->release = release;
  q->played = played;
  q->playing = -1;
  for (auto& a : q->available) a.store(0);
  q->entries = reinterpret_cast<SNDQUEUEENTRY*>(static_cast<uint8_t*>(memory) + headbytes());
  lib.queues[slot] = q;
  return slot;
}

// Binds a voice group to the queue and starts it empty. Any earlier voice is stopped, and buffers
// still waiting are forgotten without a call to `release`, so add buffers after this call.
int32_t SNDqueueplay(int32_t queue, const SNDFORMAT* format, const SNDSAMPLEHDR* header,
                     const SNDPLAYPARAMS* params) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDQUEUE* q = queueat(queue);
  if (!q || !format || !header || !params) return SND_ERR_HANDLE;
  if (format->channels < 1 || format->channels > 4 || format->rate == 0) {
    KILN_ERROR("SNDqueueplay - FORMAT NEEDS 1 TO 4 CHANNELS AND A RATE\n");
    return SND_ERR_HANDLE;
  }
  if (q->handle >= 0 && sndhandlevoice(q->handle) >= 0) SNDstop(q->handle);
  const int32_t n = format->channels;
  q->format = *format;
  q->serial = 0;
  q->queued = 0;
  q->inplay.store(0);
  q->writeindex = 0;
  q->playing = -1;
  for (int32_t c = 0; c < 4; ++c) {
    q->available[c].store(0);
    // -1 because sndqueuetake steps the index before it reads; the first take then gets entry 0.
    // `playing` works the same way.
    q->readindex[c] = -1;
    q->stretch[c] = header->stretchdata[c];
  }
  int32_t pos = 0;
  // Tries the stage kinds in the order sndstagenext gives them. When voices or the channel cannot
  // be had, the error is kept in `handle` and the next kind is tried.
  while (const int32_t kind = sndstagenext(&pos, header->stagerequest, n)) {
    int32_t first, end, handle = -1;
    sndvoicerange(kind, &first, &end);
    const int32_t m = sndvoicealloc(n, kQueuePriority, &handle, first, end);
    if (m < 0) {
      q->handle = SND_ERR_NOVOICE;
      continue;
    }
    SNDVOICE& v = lib.voices[m];
    int32_t ref = 0;
    for (int32_t c = 0; c < n; ++c) {
      // Maps each member voice back to its queue and channel, the pair sndqueuetake needs.
      lib.voicequeue[v.members[c]] = static_cast<int16_t>(queue);
      lib.voicequeuech[v.members[c]] = static_cast<int8_t>(c);
      // The member with the highest voice number becomes the reference: members 5 and 9 give
      // channel 1. Only this channel moves the play counts and triggers `release`, so a stereo
      // buffer is not counted twice.
      if (v.members[c] > v.members[ref]) ref = c;
    }
    q->refchannel = static_cast<int16_t>(ref);
    // Pan 64 is straight ahead and each step is 256 units: 96 gives 8192, and 0 gives -16384,
    // which wraps to 49152.
    v.azimuth = params->positional ? params->azimuth
                                   : static_cast<uint16_t>(((std::clamp<int32_t>(params->pan, 0, 127) - 64) * 256) & 0xFFFF);
    v.elevation = params->positional ? params->elevation : 0;
    v.basepitch = header->basepitch;
    v.pitchscale = params->pitch;
    v.volume = std::clamp<int32_t>(params->volume, 0, 127) * 65536;
    v.bend = static_cast<uint8_t>(std::clamp<int32_t>(params->bend, 0, 127));
    v.playsend = static_cast<uint8_t>(std::clamp<int32_t>(params->send, 0, 127));
    v.pan = static_cast<uint8_t>(std::clamp<int32_t>(params->pan, 0, 127));
    v.basevol = std::min<uint8_t>(header->volume, 127);
    v.layerpan = std::min<uint8_t>(header->pan, 127);
    v.layersend = std::min<uint8_t>(header->send, 127);
    v.bendrange = static_cast<int16_t>(header->bendrange * 100);
    v.bank = 255;
    // A queue has no envelope of its own: one segment at full level with the largest possible tick
    // count.
    v.envsegs = 1;
    v.envlevel = 127 * 65536;
    v.envticks = 2147483647;
    v.panspread = 1;
    v.stretch = params->stretch;
    v.cachedratio = 0;
    sndcalcpitch(&v);
    sndcalcvol(&v);
    sndcalcsends(&v);
    v.rate = format->rate;
    v.length = 0;
    SndChannelSource src[4] = {};
    for (int32_t c = 0; c < n; ++c) {
      src[c].stretch = header->stretchdata[c];
      src[c].stretchlen = header->stretchsize[c];
      const bool keep = n == 2 && sndspeakers() == 2;
      src[c].offset = keep ? header->panoffset[c] : header->panoffset[c] - lib.multioffset[n][c];
    }
    // No loop points and no sample data are given, since the buffers arrive through the queue.
    const int32_t err = sndchannelopen(m, kind, channelformat(format->code), -1, -1, params->lowpass,
                                       params->highpass, n, src, nullptr);
    if (err < 0) {
      // The voices were already allocated, so every member is given back before the next kind is
      // tried.
      for (int32_t c = 0; c < n; ++c) sndvoicefree(v.members[c]);
      q->handle = SND_ERR_NOVOICE;
      continue;
    }
    q->handle = handle;
    return handle;
  }
  return q->handle;
}

// Stores pointers, not samples: the data must stay valid until `release` receives the buffer's
// first channel pointer. Returns the buffer's serial, counted from 0 since SNDqueueplay.
int32_t SNDqueueadd(int32_t queue, const SNDQUEUEBUF* buffer) {
  SndLibrary& lib = sndlib();
  if (!lib.running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDQUEUE* q = queueat(queue);
  if (!q || !buffer) return SND_ERR_HANDLE;
  const int32_t n = q->format.channels;
  if (n < 1) {
    KILN_ERROR("SNDqueueadd - QUEUE %d HAS NO FORMAT YET (SNDqueueplay FIRST)\n", queue);
    return SND_ERR_HANDLE;
  }
  const int64_t need = bufferbytes(channelformat(q->format.code), buffer->length);
  // A negative need means the size cannot be known here and passes. `bytes` is compared with the
  // need of one channel, so it has to hold for each channel's data.
  bool ok = buffer->length >= 0 && (need < 0 || need <= buffer->bytes);
  for (int32_t c = 0; c < n; ++c) ok = ok && buffer->data[c];
  if (!ok) {
    KILN_ERROR("SNDqueueadd - BUFFER OF %d FRAMES DOES NOT FIT ITS %d BYTES\n", buffer->length, buffer->bytes);
    return SND_ERR_HANDLE;
  }
  // The entry being played is no longer counted in `available`, but its pointer is still needed
  // for `release`. Holding one entry back keeps the write index from overwriting it.
  if (q->available[0].load() >= q->capacity - 1) return SND_ERR_FULL;
  SNDQUEUEENTRY& e = q->entries[q->writeindex];
  e.serial = q->serial;
  e.length = buffer->length;
  e.bytes = buffer->bytes;
  for (int32_t c = 0; c < 4; ++c) e.data[c] = c < n ? static_cast<const uint8_t*>(buffer->data[c]) : nullptr;
  for (int32_t c = 0; c < n; ++c) q->available[c].fetch_add(1);
  q->queued += buffer->length;
  const int32_t serial = q->serial++;
  q->writeindex = static_cast<int16_t>((q->writeindex + 1) % q->capacity);
  return serial;
}

// Reads without the lock, so the figure may be out of date at once. A capacity of 8 with 3 waiting
// gives 4.
int32_t SNDqueuefree(int32_t queue) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SNDQUEUE* q = queueat(queue);
  if (!q) return SND_ERR_HANDLE;
  return q->capacity - q->available[0].load(std::memory_order_acquire) - 1;
}

int32_t SNDqueuepending(int32_t queue) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDQUEUE* q = queueat(queue);
  if (!q) return SND_ERR_HANDLE;
  // Frames still waiting plus those taken but not yet reported as played.
  return q->queued + q->inplay.load();
}

int32_t SNDqueueplaying(int32_t queue) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SNDQUEUE* q = queueat(queue);
  if (!q) return SND_ERR_HANDLE;
  return q->inplay.load(std::memory_order_acquire);
}

int32_t SNDqueuestop(int32_t queue) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDQUEUE* q = queueat(queue);
  if (!q) return SND_ERR_HANDLE;
  // The voice stops first, so that nothing reads the buffer once it is released.
  if (q->handle >= 0) SNDstop(q->handle);
  if (q->playing >= 0 && q->release) q->release(q->entries[q->playing].data[0]);
  q->playing = -1;
  q->handle = -1;
  // The queue owns the stretch data passed in the play header and frees it here, so it must come
  // from the sound allocator. Nulling the pointers keeps a second stop from freeing it again.
  for (auto& s : q->stretch) {
    if (s) sndmemfree(const_cast<uint8_t*>(s));
    s = nullptr;
  }
  return 0;
}

// Neither calls `release` nor frees stretch data; SNDqueuestop does both, so call it first where
// they matter. The memory itself goes back to the caller.
int32_t SNDqueuedestroy(int32_t queue) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  SndLockGuard hold;
  SNDQUEUE* q = queueat(queue);
  if (!q) return SND_ERR_HANDLE;
  // A voice still reading the queue would read freed memory: stop it.
  if (q->handle >= 0 && sndhandlevoice(q->handle) >= 0) SNDstop(q->handle);
  q->~SNDQUEUE();
  sndlib().queues[queue] = nullptr;
  return 0;
}

// Gives a channel its next buffer, or null when none waits. Each channel has its own read index,
// so channels may cross into the next buffer at different moments.
const uint8_t* sndqueuetake(int32_t queue, int32_t channel, int32_t* length, int32_t* bytes) {
  SNDQUEUE* q = queueat(queue);
  if (!q || channel < 0 || channel > 3 || q->available[channel].load() == 0) return nullptr;
  q->readindex[channel] = static_cast<int16_t>((q->readindex[channel] + 1) % q->capacity);
  const SNDQUEUEENTRY& e = q->entries[q->readindex[channel]];
  *length = e.length;
  *bytes = e.bytes;
  if (channel == q->refchannel) {
    // A buffer is released when the reference channel takes the one after it, so the last buffer
    // stays held until another is taken or the queue is stopped.
    if (q->playing >= 0 && q->release) q->release(q->entries[q->playing].data[0]);
    q->playing = static_cast<int16_t>((q->playing + 1) % q->capacity);
    // The frames move from waiting to in play, which leaves the sum in SNDqueuepending unchanged.
    q->queued -= e.length;
    q->inplay.fetch_add(e.length);
  }
  q->available[channel].fetch_sub(1);
  return e.data[channel];
}

// Called for every channel but counted for the reference only, matching the count added in
// sndqueuetake.
void sndqueueplayed(int32_t queue, int32_t channel, int32_t frames) {
  SNDQUEUE* q = queueat(queue);
  if (!q || channel != q->refchannel) return;
  q->inplay.fetch_sub(frames);
  if (q->played) q->played(queue, frames);
}

// ---- Capture ----------------------------------------------------------------------------------

int32_t SNDcapturerecordsize(int32_t samples) {
  // The data is rounded up to 8 bytes so the next record's header stays aligned: 161 samples take
  // 322 bytes, padded to 328.
  return recordhead() + ((std::clamp(samples, 0, kMaxCaptureSamples) * 2 + 7) & ~7);
}

// Acquires the work buffer, the codec, the device and the hook in that order; each failure gives
// back what came before it.
int32_t SNDcapturestart(int32_t samples, SNDFORMAT format, void* ring, int32_t size) {
  if (!sndlib().running.load()) return SND_ERR_NOTRUNNING;
  const bool codec = format.code == 64;
  if (format.code != 8 && !codec) {
    KILN_ERROR("SNDcapturestart - CAPTURE FORMAT %d NOT SUPPORTED\n", format.code);
    return SND_ERR_CAPTURE;
  }
  if (g_cap.running.load()) return SND_ERR_CAPTURE;
  if (codec && samples != SND_VOX_SAMPLES) {
    KILN_ERROR("SNDcapturestart - VOICE CODEC FRAMES NEED RECORDS OF %d SAMPLES\n", SND_VOX_SAMPLES);
    return SND_ERR_CAPTURE;
  }
  if (samples <= 0 || samples > kMaxCaptureSamples || !ring || (reinterpret_cast<uintptr_t>(ring) & 7) ||
      size <= 0 || format.rate == 0) {
    KILN_ERROR("SNDcapturestart - BAD RECORD SIZE, RATE OR RING\n");
    return SND_ERR_CAPTURE;
  }
  SndLockGuard hold;
  int16_t* buffer = static_cast<int16_t*>(sndmemalloc(static_cast<uint32_t>(samples) * 2));
  if (!buffer) return SND_ERR_NOVOICE;
  if (codec && sndvoxinit() < 0) {
    sndmemfree(buffer);
    return SND_ERR_NOVOICE;
  }
  if (sndcapdevopen(samples, 16, format.rate) < 0) {
    if (codec) sndvoxfree();
    sndmemfree(buffer);
    return SND_ERR_CAPTURE;
  }
  g_cap.ring = static_cast<uint8_t*>(ring);
  g_cap.size = size;
  g_cap.read = g_cap.write = 0;
  g_cap.inuse.store(0);
  g_cap.samples = samples;
  g_cap.databytes = codec ? SND_VOX_FRAME : samples * 2;
  // A codec record holds one encoded frame, so its slot is not sized by the sample count.
  g_cap.maxrec = codec ? recordhead() + ((SND_VOX_FRAME + 7) & ~7) : SNDcapturerecordsize(samples);
  g_cap.format = format;
  g_cap.buffer = buffer;
  // Added only after `g_cap` is filled in, since the pump works entirely from it.
  if (sndhookadd(capturepump) < 0) {
    sndcapdevclose();
    if (codec) sndvoxfree();
    sndmemfree(buffer);
    return SND_ERR_NOVOICE;
  }
  g_cap.running.store(1, std::memory_order_release);
  return 0;
}

// The record stays in the ring and is intact only until the next call, when its slot may be
// written again.
const SNDCAPRECORD* SNDcaptureget() {
  if (!g_cap.running.load(std::memory_order_acquire) || g_cap.inuse.load(std::memory_order_acquire) == 0)
    return nullptr;
  SndLockGuard hold;
  // Tested again under the lock, as a stop may have come in between.
  if (!g_cap.running.load() || g_cap.inuse.load() == 0) return nullptr;
  const SNDCAPRECORD* rec = reinterpret_cast<const SNDCAPRECORD*>(g_cap.ring + g_cap.read);
  g_cap.read += g_cap.maxrec;
  if (g_cap.size - g_cap.read < g_cap.maxrec) g_cap.read = 0;
  g_cap.inuse.fetch_sub(g_cap.maxrec);
  return rec;
}

int32_t SNDcapturestop() {
  if (!g_cap.running.load()) return SND_ERR_NOTSTARTED;
  SndLockGuard hold;
  // The hook goes first, so the pump cannot run on the freed buffer. `running` is cleared last,
  // which keeps a new start out until all is released.
  sndhookremove(capturepump);
  sndmemfree(g_cap.buffer);
  g_cap.buffer = nullptr;
  if (g_cap.format.code == 64) sndvoxfree();
  sndcapdevclose();
  g_cap.ring = nullptr;
  g_cap.size = 0;
  g_cap.inuse.store(0);
  g_cap.running.store(0, std::memory_order_release);
  return 0;
}

void sndcapturereset() {
  if (g_cap.running.load()) SNDcapturestop();
}
