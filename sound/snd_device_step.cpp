// The stepped devices: "null" (silent) and "wav:PATH" (writes every frame
// its play cursor passes to a 16-bit PCM WAV file, finished at close under a
// temporary name and renamed into place).  Their cursors move only when the
// caller steps them, except a null device made from "SND_DEVICE", which
// advances by the monotonic clock so a program can run on it unattended.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/pc/save_file.h"
#include "sound/snd.h"
#include "sound/snd_device.h"

namespace {

// Stores the low 16 bits of v, low byte first whatever the host's byte order, as WAV header fields
// need.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Low half first: 0x00010002 is stored as the bytes 02 00 01 00.
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// One class serves both devices: an empty wavpath_ means no file, and clocked_ makes cursors call
// step by itself. The two cursor positions are atomic so they can be read without taking either
// mutex.
class StepDevice : public SndStepDevice {
 public:
  StepDevice(std::string wavpath, bool clocked) : wavpath_(std::move(wavpath)), clocked_(clocked) {}
  ~StepDevice() override {
    close();
    capclose();
  }

  int32_t probe(SndDeviceCaps* caps) override {
    *caps = SndDeviceCaps{};
    return 0;
  }

  int32_t open(int32_t rate, int32_t speakers, int32_t frames) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (frames <= 0 || speakers <= 0) return SND_ERR_DEVICE;
    rate_ = rate;
    speakers_ = speakers;
    frames_ = frames;
    ring_.assign(static_cast<size_t>(frames) * speakers, 0);
    play_.store(0);
    playing_.store(0);
    wavframes_ = 0;
    if (!wavpath_.empty()) {
      file_ = SAVEFILE_opentemporary(wavpath_, &temp_);
      if (!file_) {
        KILN_ERROR("SNDdevicewav - CANNOT WRITE %s\n", wavpath_.c_str());
        return SND_ERR_DEVICE;
      }
      // Reserves the 44 header bytes so that samples follow at the right offset; the sizes are
      // known only in close, which writes over them.
      uint8_t head[44] = {};
      std::fwrite(head, 1, sizeof head, file_);
    }
    // Clock time counts from here, not from play. Time that cursors sees pass before play is used
    // up without moving the cursor, because step does nothing then.
    start_ = std::chrono::steady_clock::now();
    clockframes_ = 0;
    return 0;
  }

  void close() override {
    std::lock_guard<std::mutex> hold(mu_);
    playing_.store(0);
    // Without a file, or on a second close, there is nothing to finish.
    if (!file_) return;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // Bytes of sample data: 1000 stereo frames give 1000 * 2 * 2 = 4000, and the RIFF size below
    // becomes 4036, the 44 header bytes less the first 8 plus the data.
    const uint32_t data = static_cast<uint32_t>(wavframes_ * speakers_ * 2);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, static_cast<uint32_t>(speakers_));
    put32(h + 24, static_cast<uint32_t>(rate_));
    put32(h + 28, static_cast<uint32_t>(rate_ * speakers_ * 2));
    put16(h + 32, static_cast<uint32_t>(speakers_ * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    // The file takes its final name only after a successful fclose; on failure the temporary file
    // is removed.
    if (!ok || std::rename(temp_.c_str(), wavpath_.c_str()) != 0) {
      KILN_ERROR("SNDdevicewav - CANNOT FINISH %s\n", wavpath_.c_str());
      std::remove(temp_.c_str());
    }
  }

  int32_t play() override {
    playing_.store(1);
    return 0;
  }
  int32_t status() override { return playing_.load() ? SNDDEV_PLAYING : 0; }
  int32_t restore() override { return 0; }

  // When clocked, this takes mu_ through step, so it must not be called between lock and unlock on
  // the same thread.
  void cursors(int32_t* play, int32_t* write) override {
    if (clocked_) {
      const auto now = std::chrono::steady_clock::now();
      // Counted from start_ each time, so rounding does not add up: at 22050 Hz, 100 ms gives 2205
      // frames, and with 2000 already counted the step is 205.
      const int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count() * rate_ / 1000000;
      // Keeps one step under a full lap after a long pause; the frames beyond that are skipped,
      // since clockframes_ still moves to due.
      const int64_t n = std::min<int64_t>(due - clockframes_, frames_ - 16);
      if (n > 0) {
        clockframes_ = due;
        step(static_cast<int32_t>(n));
      }
    }
    *play = *write = play_.load(std::memory_order_acquire);
  }

  // mu_ stays held on return, even when the range is refused with null, so each call needs its
  // unlock. Until then step waits.
  int16_t* lock(int32_t frame, int32_t count) override {
    mu_.lock();
    if (frame < 0 || count < 0 || frame + count > frames_) return nullptr;
    return ring_.data() + static_cast<size_t>(frame) * speakers_;
  }
  void unlock() override { mu_.unlock(); }

  void step(int32_t frames) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (!playing_.load() || frames_ <= 0) return;
    int32_t p = play_.load();
    while (frames > 0) {
      // Splits the step at the ring's end: with 1024 frames, p at 1000 and a step of 100, it
      // passes 24, then 76, and ends at 76.
      const int32_t n = std::min(frames, frames_ - p);
      if (file_) {
        std::fwrite(ring_.data() + static_cast<size_t>(p) * speakers_, 2, static_cast<size_t>(n) * speakers_, file_);
        wavframes_ += n;
      }
      p = (p + n) % frames_;
      frames -= n;
    }
    play_.store(p, std::memory_order_release);
  }

  int32_t capopen(int32_t rate, int32_t frames) override {
    std::lock_guard<std::mutex> hold(capmu_);
    if (frames <= 0 || rate <= 0) return -1;
    cap_.assign(static_cast<size_t>(frames), 0);
    cappos_.store(0);
    return 0;
  }
  void capclose() override {
    std::lock_guard<std::mutex> hold(capmu_);
    cap_.clear();
    cappos_.store(0);
  }
  int32_t capposition() override { return cappos_.load(std::memory_order_acquire); }
  // Wraps at the end: frame 6, count 4 in a buffer of 8 reads 6, 7, 0, 1. With no capture open,
  // out is left untouched.
  void capcopy(int32_t frame, int32_t count, int16_t* out) override {
    std::lock_guard<std::mutex> hold(capmu_);
    const int32_t len = static_cast<int32_t>(cap_.size());
    for (int32_t k = 0; k < count && len > 0; ++k) out[k] = cap_[static_cast<size_t>((frame + k) % len)];
  }
  // Samples fed while no capture is open are dropped; more than a buffer's worth overwrites the
  // oldest.
  void feed(const int16_t* samples, int32_t count) override {
    std::lock_guard<std::mutex> hold(capmu_);
    const int32_t len = static_cast<int32_t>(cap_.size());
    if (len == 0) return;
    int32_t p = cappos_.load();
    for (int32_t k = 0; k < count; ++k) {
      cap_[static_cast<size_t>(p)] = samples[k];
      p = (p + 1) % len;
    }
    cappos_.store(p, std::memory_order_release);
  }

 private:
  std::mutex mu_;     // the output ring
  std::mutex capmu_;  // the capture ring (the mixer reads it while holding mu_)
  std::string wavpath_, temp_;
  bool clocked_;
  FILE* file_ = nullptr;
  int64_t wavframes_ = 0;
  int32_t rate_ = 22050, speakers_ = 2, frames_ = 0;
  std::vector<int16_t> ring_;
  std::atomic<int32_t> play_{0};
  std::atomic<int32_t> playing_{0};
  std::vector<int16_t> cap_;
  std::atomic<int32_t> cappos_{0};
  std::chrono::steady_clock::time_point start_;
  int64_t clockframes_ = 0;
};

}  // namespace

std::unique_ptr<SndStepDevice> SNDdevicenull() { return std::make_unique<StepDevice>(std::string(), false); }
std::unique_ptr<SndStepDevice> SNDdevicewav(const std::string& path) {
  return std::make_unique<StepDevice>(path, false);
}

std::unique_ptr<SndDevice> SNDdevicefromenv() {
  const char* e = std::getenv("SND_DEVICE");
  const std::string name = e && *e ? e : "sdl";
  if (name == "null") return std::make_unique<StepDevice>(std::string(), true);
  // The size test sends a bare "wav:" without a path on to the unknown name report.
  if (name.rfind("wav:", 0) == 0 && name.size() > 4) return std::make_unique<StepDevice>(name.substr(4), true);
  if (name == "sdl") return SNDdevicesdl();
  KILN_ERROR("SNDdevicefromenv - UNKNOWN SND_DEVICE \"%s\" (sdl, null or wav:PATH)\n", name.c_str());
  return nullptr;
}
