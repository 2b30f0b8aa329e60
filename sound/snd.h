// The sound library: banks, voices, the software mixer, sample queues, the
// output device with its mixing thread, and voice capture.
//
// Every function returns 0 or more on success and a negative SND_ERR_ code on
// failure.  A sound handle is a serial in steps of 256 joined with the index
// of the sound's master voice, so stale handles are recognised.  Angles are
// unsigned 16-bit fractions of a turn (0 ahead, 0x4000 right, 0x8000 behind,
// 0xC000 left); volumes, pans, bends and sends are 0..127 with 64 the centre
// of pans and bends; pitch factors are 4.12 fixed point (4096 = 1.0).
//
// The output device is chosen by the environment variable "SND_DEVICE":
// "sdl" (SDL2 audio, the default), "null" (a silent device that a caller
// steps) or "wav:PATH" (a stepped device that writes what it plays to a WAV
// file).  SNDcaps, SNDconfigure, SNDinit, SNDshutdown and the capture
// start/stop run on the main thread; everything else may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t SND_ERR_DEVICE = -1;       // other device failure
constexpr int32_t SND_ERR_QUEUEMEM = -6;     // queue memory refused
constexpr int32_t SND_ERR_NOANSWER = -7;     // no voice answered; multi-channel on a hardware voice
constexpr int32_t SND_ERR_HANDLE = -8;       // stale handle, bad bank, sample or buffer
constexpr int32_t SND_ERR_NOVOICE = -9;      // no free voice, queue, bank slot or layer; memory
constexpr int32_t SND_ERR_NOTRUNNING = -10;  // library not running; no sound driver
constexpr int32_t SND_ERR_FULL = -13;        // sample queue full
constexpr int32_t SND_ERR_CAPTURE = -15;     // capture device or format refused; no upload
constexpr int32_t SND_ERR_NOTSTARTED = -16;  // capture not started
constexpr int32_t SND_ERR_ALLOCATED = -18;   // device taken by another program; capture open

// Stage kind bits: how a voice is rendered.
constexpr uint8_t SND_STAGE_STATIC = 0x01;    // with HARDWARE: whole sample uploaded
constexpr uint8_t SND_STAGE_STREAMING = 0x02; // with HARDWARE: refilled by the mixing thread
constexpr uint8_t SND_STAGE_SOFTWARE = 0x04;
constexpr uint8_t SND_STAGE_HARDWARE = 0x10;
constexpr uint8_t SND_STAGE_SWFX = 0x20;
constexpr uint8_t SND_STAGE_FX40 = 0x40;
constexpr uint8_t SND_STAGE_HWFX = 0x80;

constexpr int32_t SND_MAXSTAGES = 8;

// Capability and configuration record (SNDcaps fills it, SNDconfigure
// takes it back).
struct SNDCAPS {
  // Capabilities, from the device probe.
  uint16_t minrate, maxrate;
  uint8_t minspeakers, maxspeakers;
  uint8_t maxswvoices;
  uint8_t hw3dvoices;
  uint8_t hwfxavailable;
  uint8_t stagekindcount;
  uint8_t stagekinds[3];
  // Configuration block.
  uint16_t banktablesize;
  uint16_t rate;
  uint8_t speakers;
  uint8_t swvoices;
  uint8_t hwvoices;
  uint8_t mixsleep;        // milliseconds between mixing steps, 1..200
  uint8_t cpumixing;       // 1: the mixer may use its SSE kernels
  uint8_t hwfx;            // hardware effects wanted
  uint8_t separatespeakers;
  uint8_t quality;         // 50 or more: cubic resampling
  uint8_t stagecount;
  uint8_t stages[SND_MAXSTAGES];
  uint16_t panangles[4][4];   // speaker angles for the pan law, per speaker count
  uint16_t placement[4][4];   // speaker placement for separate buffers
  // Hooks: the busy test (nonzero while the stream service must not run)
  // and the idle hook (stored, never called).
  int32_t (*busytest)();
  void (*idlehook)();
};

// Play parameters (SNDparamsinit fills the defaults).
struct SNDPLAYPARAMS {
  int32_t sample;
  uint8_t bank;
  int8_t note, velocity, pan, volume, bend, send;
  uint8_t positional;   // 1: azimuth and elevation below instead of pan
  uint16_t pitch;       // 4.12
  uint16_t stretch;     // 4.12
  uint16_t third;       // not read
  uint16_t lowpass;     // Hz, 65535 none
  uint16_t highpass;    // Hz, 0 none
  uint16_t azimuth;
  int16_t elevation;
};

// Sample format of queues, streams and capture records.
struct SNDFORMAT {
  uint16_t rate;
  uint8_t channels;  // 1..4
  uint8_t code;      // 0 16-bit PCM, 2 8-bit PCM, 3 ADPCM, 4 frames, 8 capture 16-bit, 64 voice codec
};

// Sample header of a queue (in place of a bank layer).
struct SNDSAMPLEHDR {
  int16_t basepitch;  // cents
  uint8_t priority, volume, pan, send, bendrange, split, stagerequest;
  int16_t panoffset[4];
  const uint8_t* stretchdata[4];
  int32_t stretchsize[4];
  const uint8_t* attach[4];
  int32_t attachlen[4];
};

// One buffer handed to a queue: its length in sample frames, one data
// address per channel, and the readable size of each channel's data in
// bytes (checked against the length for the queue's format).
struct SNDQUEUEBUF {
  int32_t length;
  const void* data[4];
  int32_t bytes;
};

using SNDQueueRelease = void (*)(const void* channel0);
using SNDQueuePlayed = void (*)(int32_t queue, int32_t frames);

// Head of a capture record in the ring; the data follows at `data`.
struct SNDCAPRECORD {
  SNDFORMAT format;
  uint32_t samples;
  int32_t bytes;
  uint8_t* data;
  uint8_t spare[8];
};

// ---- Configuration and life cycle ---------------------------------------
int32_t SNDcaps(SNDCAPS* out);
int32_t SNDconfigure(const SNDCAPS* in);
int32_t SNDinit(void* arena, int32_t size, int32_t unused);
int32_t SNDshutdown();
void SNDstarttasks();
// Nonzero while the library runs.
int32_t SNDrunning();

// ---- Voice controls ------------------------------------------------------
int32_t SNDstop(int32_t handle);
int32_t SNDfade(int32_t handle, int32_t ticks, int32_t target);
int32_t SNDvol(int32_t handle, int32_t volume);
int32_t SNDpan(int32_t handle, int32_t pan);
int32_t SNDpan3d(int32_t handle, int32_t azimuth, int32_t elevation);
int32_t SNDpitch(int32_t handle, int32_t scale);
int32_t SNDbend(int32_t handle, int32_t bend);
int32_t SNDlowpass(int32_t handle, int32_t cutoff);
int32_t SNDdone(int32_t handle);
int32_t SNDgetvol(int32_t handle);
int32_t SNDtimeleft(int32_t handle);
int32_t SNDmastervol(int32_t volume);
int32_t SNDangle(int32_t x, int32_t y);

// ---- Effect units ------------------------------------------------------
int32_t SNDfxset(int32_t unit, int32_t level, int32_t value, int32_t p1, int32_t p2);
int32_t SNDfxlevel(int32_t unit, int32_t level);
// The reverb preset unit flag 0x20 uses with value 1 (read in place; null
// forgets it).  Any other non-zero value takes the built-in preset.
int32_t SNDfxpreset(const void* preset, int32_t size);

// ---- Banks and playback --------------------------------------------------
// The image is read in place and must hold `size` readable bytes.
int32_t SNDbankadd(int32_t* handle, const void* image, size_t size);
int32_t SNDbankremove(int32_t handle);
int32_t SNDbankmove(void* block, int32_t handle);
int32_t SNDbanksize(int32_t handle);
int32_t SNDparamsinit(SNDPLAYPARAMS* params);
int32_t SNDplay(int32_t bank, int32_t sample, SNDPLAYPARAMS* params);

// ---- Sample queues -------------------------------------------------------
// Bytes of queue memory for a capacity of `entries` buffers.
int32_t SNDqueuesize(int32_t entries);
int32_t SNDqueuecreate(SNDQueueRelease release, SNDQueuePlayed played, void* memory, int32_t size);
int32_t SNDqueueplay(int32_t queue, const SNDFORMAT* format, const SNDSAMPLEHDR* header,
                     const SNDPLAYPARAMS* params);
int32_t SNDqueueadd(int32_t queue, const SNDQUEUEBUF* buffer);
int32_t SNDqueuefree(int32_t queue);
int32_t SNDqueuepending(int32_t queue);
int32_t SNDqueueplaying(int32_t queue);
int32_t SNDqueuestop(int32_t queue);
int32_t SNDqueuedestroy(int32_t queue);
int32_t SNDsamplehdrinit(SNDSAMPLEHDR* header);

// ---- Voice capture ---------------------------------------------------------
// Ring bytes one format-8 record of `samples` samples takes (a format-64
// record, one 14-byte codec frame for 160 samples, is smaller).
int32_t SNDcapturerecordsize(int32_t samples);
int32_t SNDcapturestart(int32_t samples, SNDFORMAT format, void* ring, int32_t size);
const SNDCAPRECORD* SNDcaptureget();
int32_t SNDcapturestop();

// ---- Output ------------------------------------------------------------------
// Milliseconds of mixed sound ahead of the play position.
int32_t SNDoutdelay();
// Before SNDinit: 1 = start no mixing thread; the caller runs SNDoutstep.
void SNDsetmanual(int32_t manual);
// One mixing step under the library lock (what the mixing thread repeats).
int32_t SNDoutstep();

// ---- Sound streams -----------------------------------------------------------
// A sound stream plays tagged chunks ("SCHl" header, "SCCl" count, "SCDl"
// data, "SCEl" end of request) that a KILN stream reads ahead, through one
// sample queue.  Memory: SNDstreamctlsize(r, e) bytes of control block,
// request records and queue, then (for a stream with its own KILN stream)
// SNDstreamtotalsize(r, e) - SNDstreamctlsize(r, e) bytes of its overhead
// plus the ring the caller wants.  The block must be 16-byte aligned.
struct StreamTap;
constexpr int32_t SND_MAXSTREAMS = 16;
int32_t SNDstreamctlsize(int32_t requests, int32_t entries);
int32_t SNDstreamtotalsize(int32_t requests, int32_t entries);
int32_t SNDstreamopen(const SNDPLAYPARAMS* params, int32_t requests, int32_t entries, void* memory,
                      int32_t size, StreamTap* shared, int32_t sharedflag);
int32_t SNDstreamopenown(const SNDPLAYPARAMS* params, int32_t requests, int32_t entries,
                         void* memory, int32_t size);
// kind 0: file part (source = file name, size = start offset); kind 1: memory
// block (source, size bytes); kind 2: a request already queued on a shared
// KILN stream (size = its request id).  Returns the request id.
int32_t SNDstreamqueue(int32_t stream, int32_t prebufferms, const void* source, int64_t size,
                       int32_t kind);
int32_t SNDstreamqueuefile(int32_t stream, int32_t prebufferms, const char* file, int64_t start);
int32_t SNDstreamstop(int32_t stream);
int32_t SNDstreamclose(int32_t stream);
int32_t SNDstreamvol(int32_t stream, int32_t volume);
int32_t SNDstreamfade(int32_t stream, int32_t ms, int32_t target);
int32_t SNDstreamgetvol(int32_t stream);
// out: state (0 not queued yet, 1 waiting, 2 playing, 3 gone), position,
// remaining and queued milliseconds.
int32_t SNDstreamstatus(int32_t id, uint32_t out[4]);
// out: request count, first request id, pending milliseconds.
int32_t SNDstreamqueued(int32_t stream, uint32_t out[3]);
