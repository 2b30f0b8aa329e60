// The SDL2 audio device.  Opened and closed on the main thread (SNDinit,
// SNDshutdown, capture start and stop).  SDL's callbacks touch only the
// rings: the output callback copies frames from the play cursor on and moves
// it; the capture callback appends to the capture ring.  Both take the
// device's mutex, which the mixer's lock of the ring takes too.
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

class SdlDevice : public SndDevice {
 public:
  ~SdlDevice() override {
    close();
    capclose();
  }

  int32_t probe(SndDeviceCaps* caps) override {
    *caps = SndDeviceCaps{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SND_ERR_NOTRUNNING;
    const bool ok = SDL_GetCurrentAudioDriver() != nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return ok ? 0 : SND_ERR_NOTRUNNING;
  }

  int32_t open(int32_t rate, int32_t speakers, int32_t frames) override {
    if (out_) return SND_ERR_ALLOCATED;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SND_ERR_NOTRUNNING;
    inited_ = true;
    {
      std::lock_guard<std::mutex> hold(mu_);
      frames_ = frames;
      speakers_ = speakers;
      ring_.assign(static_cast<size_t>(frames) * speakers, 0);
      play_.store(0);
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
    const int32_t p = play_.load(std::memory_order_acquire);
    *play = p;
    *write = frames_ ? (p + chunk_) % frames_ : 0;
  }

  int16_t* lock(int32_t frame, int32_t count) override {
    mu_.lock();
    if (frame < 0 || count < 0 || frame + count > frames_) return nullptr;
    return ring_.data() + static_cast<size_t>(frame) * speakers_;
  }
  void unlock() override { mu_.unlock(); }

  int32_t capopen(int32_t rate, int32_t frames) override {
    if (in_) return -1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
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
  static void SDLCALL outcallback(void* user, Uint8* stream, int len) {
    SdlDevice* d = static_cast<SdlDevice*>(user);
    std::lock_guard<std::mutex> hold(d->mu_);
    const int32_t per = d->speakers_ * 2;
    int32_t want = len / per;
    int32_t p = d->play_.load();
    while (want > 0 && d->frames_ > 0) {
      const int32_t n = std::min(want, d->frames_ - p);
      std::memcpy(stream, d->ring_.data() + static_cast<size_t>(p) * d->speakers_, static_cast<size_t>(n) * per);
      stream += n * per;
      want -= n;
      p = (p + n) % d->frames_;
    }
    d->play_.store(p, std::memory_order_release);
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

  std::mutex mu_;     // the output ring
  std::mutex capmu_;  // the capture ring (the mixer reads it while holding mu_)
  SDL_AudioDeviceID out_ = 0, in_ = 0;
  bool inited_ = false;
  bool playing_ = false;
  int32_t frames_ = 0, speakers_ = 2, chunk_ = kChunk;
  std::vector<int16_t> ring_;
  std::atomic<int32_t> play_{0};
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
