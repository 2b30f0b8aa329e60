// Internal records and functions shared by the sound library's modules.
// Internal names are all lower case; everything here runs with the library
// lock held unless its comment says otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kiln/cmn/lock.h"
#include "sound/snd.h"
#include "sound/snd_device.h"

// ---- Voices ------------------------------------------------------------------

struct SNDVOICE {
  int32_t handle;
  int16_t members[4];
  uint16_t sample;
  uint8_t bank;        // 255 for a queue voice
  uint8_t state;       // 0 free, 1 playing, 2 ended holding its layer set
  int32_t length;
  uint16_t azimuth;
  int16_t elevation;
  uint16_t rate;
  uint8_t priority;
  uint8_t lastofset;
  int16_t master;      // -1 in the master
  uint8_t setid;
  uint8_t pan;
  uint32_t stamp;
  int32_t fadestep, fadetarget, volume;   // 16.16
  int32_t envstep, envlevel, envticks;    // 16.16, ticks
  uint8_t basevol, effvol, layerpan, bend;
  uint8_t envsegs, envseg, panspread;
  uint8_t layersend, playsend, swsend, hwsend;
  uint8_t vmodlen, pmodlen, vmodpos, pmodpos;
  uint16_t stretch;
  const uint8_t* envtable;   // segments of {u32 ticks, u32 level}, little-endian
  const uint8_t* volcurve;
  const uint8_t* bendcurve;
  const uint8_t* vmodtable;
  const uint8_t* pmodtable;
  int16_t pmoddepth, bendrange, basepitch;
  uint16_t cachedratio, pitchscale, ratio;
  uint8_t channels;    // source channels of the sound (master only)
};

// ---- Channels ----------------------------------------------------------------

struct SNDSTAGE;

struct SndSwChannel {
  int32_t count;
  int32_t mixvoice[4];
  int32_t offset[4];
  float ratefactor;
  float gains[4];
};

struct SndHwChannel {
  SNDSTAGE* chain;
  SNDSTAGE* source;                      // the chain's reader (streaming)
  int32_t (*position)(SNDSTAGE* source);  // its position function, or null
  SndHwBuffer* buffer;
  float ratefactor;
  int32_t frequency;
  int32_t latencyms, latency;
  int32_t writepos, startpos;
  int32_t countdown;
  int32_t rate;
};

struct SNDCHANNEL;
struct SndChannelOps {
  void (*stop)(int32_t voice);
  void (*pitch)(int32_t voice, int32_t ratio);
  void (*stretch)(int32_t voice, int32_t rate);
  void (*volume)(int32_t voice, int32_t volume);
  void (*send)(int32_t voice, int32_t level);
  void (*pan)(int32_t voice, int32_t azimuth, int32_t elevation);
  void (*lowpass)(int32_t voice, int32_t cutoff);
  void (*highpass)(int32_t voice, int32_t cutoff);
  void (*latency)(int32_t voice, int32_t ms);
  int32_t (*room)(int32_t voice);
  int32_t (*position)(int32_t voice);
  int32_t (*done)(int32_t voice);
};

struct SNDCHANNEL {
  uint8_t kind;
  uint8_t inputs;
  const SndChannelOps* ops;   // null while the voice has no channel
  SndSwChannel sw;
  SndHwChannel hw;
};

// Per-channel data of a channel set-up.
struct SndChannelSource {
  const uint8_t* data;
  const uint8_t* stretch;
  int32_t stretchlen;
  int32_t offset;
  size_t bytes;   // readable bytes from data (0 for a queue)
};

// ---- Bank layers -----------------------------------------------------------

struct SNDLAYER {
  const uint8_t* address;   // first chunk: the key of the layer's upload
  int32_t randpitch;        // tag 36
  int32_t split, channels;  // tags 128, 130
  int32_t tuning, pitchrand;
  int32_t vello, velhi, notelo, notehi;
  int32_t priority, root, tag8, segments, bendrange, pan, panrand, format;
  int32_t volume, volrand, send;
  int32_t attachcount;
  const uint8_t* attach[4];
  int32_t attachlen[4];
  int32_t stagerequest;
  int32_t startlevel;
  int32_t vmodlen, vmodrandom;
  int32_t pmodlen, pmodrandom;
  int32_t panspread;
  const uint8_t* volcurve;
  const uint8_t* bendcurve;
  const uint8_t* envtable;
  const uint8_t* vmodtable;
  const uint8_t* pmodtable;
  int32_t pmoddepth;
  int32_t rate, length, loopstart, loopend;
  int32_t dataoffset[4];
  const uint8_t* stretch[4];
  int32_t stretchlen[4];
  int32_t posoffset[4];
};

struct SNDBANK {
  const uint8_t* image;
  size_t size;
};

// ---- Queues ------------------------------------------------------------------

struct SNDQUEUEENTRY {
  int32_t serial;
  int32_t length;
  const uint8_t* data[4];
  int32_t bytes;
};

struct SNDQUEUE {
  int32_t handle;
  int32_t serial;
  int16_t readindex[4];
  std::atomic<int16_t> available[4];
  int16_t capacity;
  int16_t refchannel;
  int16_t playing;
  int16_t writeindex;
  int32_t queued;
  std::atomic<int32_t> inplay;
  void* memory;
  SNDQueueRelease release;
  SNDQueuePlayed played;
  SNDFORMAT format;
  const uint8_t* stretch[4];
  SNDQUEUEENTRY* entries;
};

// ---- Library state -------------------------------------------------------------

struct SndFxUnit {
  int32_t value;
  uint8_t swlevel, hwlevel;
  int32_t p1, p2;
};

constexpr int32_t SND_MAXHOOKS = 6;
constexpr int32_t SND_MAXQUEUES = 16;
constexpr int32_t SND_MAXVOICES = 256;

struct SndLibrary {
  std::atomic<int32_t> running{0};
  SNDCAPS caps{};            // the library's own record
  SNDCAPS saved{};           // validated copy (restored while running)
  int32_t probed = 0, probeerror = 0;
  int32_t totalvoices = 0;
  uint8_t hwstages = 0, statichw = 0, streaminghw = 0;
  uint8_t cpuflags = 1;
  uint8_t detectedflags = 1;
  LockNode* lock = nullptr;
  SNDVOICE* voices = nullptr;
  SNDBANK* banks = nullptr;
  int32_t serial = 0;
  uint8_t lastsetid = 0;
  std::atomic<int32_t> mastervol{127};
  uint32_t tickcount = 0;
  void (*hooks[SND_MAXHOOKS])() = {};
  int32_t hookcount = 0;
  void (*tasks[SND_MAXHOOKS])() = {};
  int32_t taskcount = 0;
  int32_t (*bankremover)(int32_t) = nullptr;
  void (*closestreams)() = nullptr;
  void (*voicetick)() = nullptr;
  SndFxUnit fx[32] = {};
  const uint8_t* fxpreset = nullptr;   // the caller's reverb preset (value 1)
  int32_t fxpresetsize = 0;
  int32_t lastfxunit = 0;
  uint16_t multioffset[5][4] = {};
  SNDQUEUE* queues[SND_MAXQUEUES] = {};
  int16_t voicequeue[SND_MAXVOICES] = {};
  int8_t voicequeuech[SND_MAXVOICES] = {};
  // Sound memory.
  uint8_t* arena = nullptr;
  uint32_t arenasize = 0, database = 0, datalimit = 0, lowestfree = 0, blockcount = 0;
};

SndLibrary& sndlib();

// Lock (recursive).
void sndlock();
void sndunlock();
struct SndLockGuard {
  SndLockGuard() { sndlock(); }
  ~SndLockGuard() { sndunlock(); }
};

// Sound memory (16-byte aligned blocks from the arena).
void* sndmemalloc(uint32_t size);
int32_t sndmemfree(void* block);
void sndmemopen(void* arena, uint32_t size);

// Hooks and tasks.
int32_t sndhookadd(void (*hook)());
void sndhookremove(void (*hook)());
int32_t sndtaskadd(void (*task)());
void sndtaskremove(void (*task)());

// Voices.
int32_t sndvoicealloc(int32_t count, int32_t priority, int32_t* handle, int32_t first, int32_t end);
void sndvoicefree(int32_t voice);
int32_t sndhandlevoice(int32_t handle);  // master index or -8
int32_t sndvoicesof(int32_t master, int32_t* out);  // the voices a control reaches
void sndcalcvol(SNDVOICE* v);
void sndcalcpitch(SNDVOICE* v);
void sndcalcsends(SNDVOICE* v);
int32_t sndcents(int32_t cents);
int32_t sndstagenext(int32_t* position, int32_t request, int32_t channels);
void sndvoicerange(int32_t kind, int32_t* first, int32_t* end);
void sndsendpitch(int32_t voice);
void sndsendvol(int32_t voice);
void sndsendpan(int32_t voice);
void sndsendsends(int32_t voice);
void sndvoicetick();
int32_t sndrandrange(int32_t range);
uint32_t sndrandom();
void sndrandomreset();   // the generator's start words (tests)

// Channels.
int32_t sndchannelopen(int32_t voice, int32_t kind, int32_t format, int32_t loopstart,
                       int32_t loopend, int32_t lowpass, int32_t highpass, int32_t channels,
                       const SndChannelSource* sources, const uint8_t* uploadkey);
int32_t sndchannelsopen(int32_t count);
void sndchannelsclose();
SNDCHANNEL* sndchannel(int32_t voice);
int32_t sndsine(int32_t angle);          // 16.16 sine of an angle in 1024ths of a turn
int16_t sndattenuation(int32_t volume);  // hundredths of a decibel
void sndchannelstop(int32_t voice);   // stops the channel and frees the voice group
int32_t sndhwrefill();                // streaming hardware voices (mixing step)
int32_t sndhwendtests();              // static hardware voices (mixing step)

// Banks.
const uint8_t* sndchunkread(const uint8_t* p, const uint8_t* end, int32_t* tag,
                            int32_t* value, const uint8_t** payload, int32_t* length);
int32_t sndlayerread(const uint8_t** position, const uint8_t* end, SNDLAYER* layer);
int32_t sndbeint(const uint8_t* bytes, int32_t length);
int32_t sndformatcode(int32_t compression, int32_t bits);

// Output.
int32_t sndoutstart();
void sndoutstop();
int32_t sndprobe(SndDeviceCaps* caps);
void sndoutstep();
int32_t sndpangains(int32_t angle, int32_t speaker);
int32_t sndspeakers();
int32_t sndoutrate();
int32_t sndcapdevopen(int32_t samples, int32_t bits, int32_t rate);
int32_t sndcapdevread(int16_t* out);
void sndcapdevclose();
int32_t sndupload(int32_t format, int32_t rate, int32_t length, int32_t loopstart,
                  int32_t loopend, const uint8_t* data, size_t bytes);
void snduploadfree(int32_t row);
int32_t snduploadfind(const uint8_t* key);
int32_t snduploadkey(const uint8_t* key, int32_t row);
void snduploadforget(const uint8_t* key);
SndHwBuffer* snduploadbuffer(int32_t row, int32_t* loops);
int32_t sndeaxenv(int32_t env, int32_t p1, int32_t p2);
SndDeviceCaps sndoutcaps();
// Figures of the output timing (tests).
struct SndOutFigures {
  int32_t L, lead, maxlead, writepos, tickcount, untiltick;
  int64_t ticktotal;
};
SndOutFigures sndoutfigures();
int32_t sndcapdevlength();

// Queues and capture.
const uint8_t* sndqueuetake(int32_t queue, int32_t channel, int32_t* length, int32_t* bytes);
void sndqueueplayed(int32_t queue, int32_t channel, int32_t frames);
void sndcapturereset();

// Streams.
int32_t sndformatbytes(const SNDFORMAT& format);  // data bytes per second
void sndstreamservice();   // one pass of the stream service under the lock
void sndstreamhookup();    // gives KILN streams their audio-tap functions

// Tests and tools: forget the probe so the next SNDcaps probes again.
void sndprobereset();
