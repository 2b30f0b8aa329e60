// The SDL2 audio device.  Opened and closed on the main thread (SNDinit,
// SNDshutdown, capture start and stop).  SDL's output callback never waits
// on the mixer: the mixer writes the ring through lock and unlock, and each
// unlock hands the frames just written over as one entry of a single-
// producer, single-consumer list of mixed spans (release/acquire indices);
// the callback copies the spans' frames as the play position reaches them,
// plays silence where none was handed over, and publishes the frames it has
// taken.  The mixer writes a ring position only once the callback has taken
// what was there a lap earlier.  The capture callback appends to the
// capture ring under its own short lock.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "kiln/cmn/error.h"
#include "sound/snd.h"
#include "sound/snd_device.h"

#if KILN_HAVE_SDL2
#include <SDL.h>

namespace {

// Frames SDL asks for per callback; the write cursor runs this far ahead of
// the play cursor (what the next callback will take).
constexpr int32_t kChunk = 256;

// SDL's audio starts its event system, whose signal handlers would turn
// SIGINT and SIGTERM into a quit event that a program without a window
// never reads (the process would no longer end on them): the program
// handles its own signals.
int AudioInit() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

class SdlDevice : public SndDevice {
 public:
  ~SdlDevice() override {
    close();
    capclose();
  }

  int32_t probe(SndDeviceCaps* caps) override {
    *caps = SndDeviceCaps{};
    if (AudioInit() != 0) return SND_ERR_NOTRUNNING;
    const bool ok = SDL_GetCurrentAudioDriver() != nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return ok ? 0 : SND_ERR_NOTRUNNING;
  }

  int32_t open(int32_t rate, int32_t speakers, int32_t frames) override {
    if (out_) return SND_ERR_ALLOCATED;
    if (AudioInit() != 0) return SND_ERR_NOTRUNNING;
    inited_ = true;
    {
      // No callback runs yet: the hand-over starts empty.
      std::lock_guard<std::mutex> hold(mu_);
      frames_ = frames;
      speakers_ = speakers;
      ring_.assign(static_cast<size_t>(frames) * speakers, 0);
      scratch_.clear();
      taken_.store(0);
      head_.store(0);
      tail_.store(0);
      used_ = 0;
      next_ = 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(speakers);
    want.samples = kChunk;
    want.callback = &SdlDevice::outcallback;
    want.userdata = this;
    out_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!out_) {
      KILN_ERROR("SdlDevice::open - %s\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      inited_ = false;
      return SND_ERR_DEVICE;
    }
    chunk_ = std::min<int32_t>(have.samples ? have.samples : kChunk, frames / 2);
    playing_ = false;
    return 0;
  }

  void close() override {
    if (out_) {
      SDL_CloseAudioDevice(out_);
      out_ = 0;
    }
    if (inited_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      inited_ = false;
    }
    playing_ = false;
  }

  int32_t play() override {
    if (!out_) return SND_ERR_DEVICE;
    SDL_PauseAudioDevice(out_, 0);
    playing_ = true;
    return 0;
  }
  int32_t status() override { return playing_ ? SNDDEV_PLAYING : 0; }
  int32_t restore() override { return 0; }

  void cursors(int32_t* play, int32_t* write) override {
    const int64_t t = taken_.load(std::memory_order_acquire);
    const int32_t p = frames_ ? static_cast<int32_t>(t % frames_) : 0;
    *play = p;
    *write = frames_ ? (p + chunk_) % frames_ : 0;
  }

  // Mixer side: mu_ keeps the ring to one mixer at a time; the callback
  // never takes it.
  int16_t* lock(int32_t frame, int32_t count) override {
    mu_.lock();
    locked_ = 0;
    if (frame < 0 || count < 0 || frame + count > frames_) return nullptr;
    // The stream position of the ring position: its place in the lap the
    // device plays next (where the mixer writes on from its last end, that
    // end itself).  Frames handed over are never written again while they
    // may play: a position among them goes a lap on.  A mixer the device
    // played past (held back longer than the ring lasts) or one whose last
    // end lies laps ahead (mixes dropped) starts again at the device's lap,
    // so what it mixes next is heard, not dropped as late or early for ever.
    const int64_t taken = taken_.load(std::memory_order_acquire);
    int64_t at = taken + ((frame - taken % frames_) + frames_) % frames_;
    if (next_ > taken && next_ <= taken + frames_)
      while (at < next_) at += frames_;
    lockat_ = at;
    locked_ = count;
    // Positions whose frames of a lap earlier the callback has not taken
    // yet cannot be written: the mix goes to a scratch block and is dropped.
    if (at + count > taken + frames_) {
      scratch_.resize(static_cast<size_t>(count) * speakers_);
      locked_ = -count;
      return scratch_.data();
    }
    return ring_.data() + static_cast<size_t>(frame) * speakers_;
  }
  void unlock() override {
    if (locked_ > 0) handover(lockat_, locked_);
    if (locked_ != 0) next_ = lockat_ + (locked_ > 0 ? locked_ : -locked_);
    locked_ = 0;
    mu_.unlock();
  }

  // Frames the callback has taken since the device opened (tests).
  int64_t taken() const { return taken_.load(std::memory_order_acquire); }

  int32_t capopen(int32_t rate, int32_t frames) override {
    if (in_) return -1;
    if (AudioInit() != 0) return -1;
    {
      std::lock_guard<std::mutex> hold(capmu_);
      cap_.assign(static_cast<size_t>(frames), 0);
      cappos_.store(0);
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kChunk;
    want.callback = &SdlDevice::incallback;
    want.userdata = this;
    in_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!in_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return -1;
    }
    SDL_PauseAudioDevice(in_, 0);
    return 0;
  }
  void capclose() override {
    if (!in_) return;
    SDL_CloseAudioDevice(in_);
    in_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  int32_t capposition() override { return cappos_.load(std::memory_order_acquire); }
  void capcopy(int32_t frame, int32_t count, int16_t* out) override {
    std::lock_guard<std::mutex> hold(capmu_);
    const int32_t len = static_cast<int32_t>(cap_.size());
    for (int32_t k = 0; k < count && len > 0; ++k) out[k] = cap_[static_cast<size_t>((frame + k) % len)];
  }

 private:
  // One span of mixed frames handed over: stream positions [at, at + count),
  // inside one lap of the ring.
  struct Span {
    int64_t at = 0;
    int32_t count = 0;
  };
  static constexpr uint64_t kSpans = 256;

  // Mixer side, under mu_: one more span; a full list drops it (the mixer
  // is a whole list of mixes ahead of the device).
  void handover(int64_t at, int32_t count) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kSpans) return;
    spans_[tail % kSpans] = Span{at, count};
    tail_.store(tail + 1, std::memory_order_release);
  }

  static void SDLCALL outcallback(void* user, Uint8* stream, int len) {
    static_cast<SdlDevice*>(user)->pull(stream, len);
  }

  // Device side: fills `len` bytes from the spans handed over, silence where
  // none holds the play position, and moves the play position on.
  void pull(Uint8* stream, int len) {
    const int32_t per = speakers_ * 2;
    int64_t want = len / per;
    int64_t at = taken_.load(std::memory_order_relaxed);
    uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    while (want > 0 && frames_ > 0) {
      if (head == tail) break;
      const Span& s = spans_[head % kSpans];
      const int64_t from = std::max(s.at + used_, at);
      const int64_t end = s.at + s.count;
      if (from >= end) {  // played past already (a late mix)
        ++head;
        used_ = 0;
        continue;
      }
      if (from > at) {  // nothing was handed over for these positions
        const int64_t gap = std::min(want, from - at);
        std::memset(stream, 0, static_cast<size_t>(gap * per));
        stream += gap * per, want -= gap, at += gap;
        continue;
      }
      const int64_t n = std::min(want, end - at);
      std::memcpy(stream, ring_.data() + static_cast<size_t>(at % frames_) * speakers_, static_cast<size_t>(n * per));
      stream += n * per, want -= n, at += n;
      used_ = static_cast<int32_t>(at - s.at);
      if (at >= end) {
        ++head;
        used_ = 0;
      }
    }
    if (want > 0) {
      std::memset(stream, 0, static_cast<size_t>(want * per));
      at += want;
    }
    head_.store(head, std::memory_order_release);
    taken_.store(at, std::memory_order_release);
  }

  static void SDLCALL incallback(void* user, Uint8* stream, int len) {
    SdlDevice* d = static_cast<SdlDevice*>(user);
    std::lock_guard<std::mutex> hold(d->capmu_);
    const int32_t size = static_cast<int32_t>(d->cap_.size());
    if (size == 0) return;
    int32_t p = d->cappos_.load();
    for (int32_t k = 0; k + 1 < len; k += 2) {
      int16_t s;
      std::memcpy(&s, stream + k, 2);
      d->cap_[static_cast<size_t>(p)] = s;
      p = (p + 1) % size;
    }
    d->cappos_.store(p, std::memory_order_release);
  }

  std::mutex mu_;     // the mixer's side of the output ring
  std::mutex capmu_;  // the capture ring (the mixer reads it while holding mu_)
  SDL_AudioDeviceID out_ = 0, in_ = 0;
  bool inited_ = false;
  bool playing_ = false;
  int32_t frames_ = 0, speakers_ = 2, chunk_ = kChunk;
  std::vector<int16_t> ring_;
  // Mixer side (under mu_): the locked span and where the last one ended.
  std::vector<int16_t> scratch_;
  int64_t lockat_ = 0, next_ = 0;
  int32_t locked_ = 0;  // frames locked; negative: into the scratch block
  // The hand-over: spans written by the mixer at tail_, taken by the
  // callback at head_; taken_ counts the frames the callback has played.
  Span spans_[kSpans];
  std::atomic<uint64_t> head_{0}, tail_{0};
  std::atomic<int64_t> taken_{0};
  int32_t used_ = 0;  // callback side: frames of the head span already played
  std::vector<int16_t> cap_;
  std::atomic<int32_t> cappos_{0};
};

}  // namespace

std::unique_ptr<SndDevice> SNDdevicesdl() { return std::make_unique<SdlDevice>(); }

#else

std::unique_ptr<SndDevice> SNDdevicesdl() {
  KILN_ERROR("SNDdevicesdl - BUILT WITHOUT SDL2\n");
  return nullptr;
}

#endif
