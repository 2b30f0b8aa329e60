// The SDL2 back end on SDL's disk audio driver: what the mixer makes comes
// out in the output file after leading silence, and capture from an input
// file gives records equal to its samples.  The disk driver runs in real
// time (slowed by SDL_DISKAUDIODELAY), so these tests wait (bounded) for it.  Skipped where SDL lacks it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/sound/snd_fixture.h"
#include "tools/lib/bnk_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"

#if KILN_HAVE_SDL2
#include <SDL.h>

namespace {

bool havedisk() {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
    if (std::string(SDL_GetAudioDriver(i)) == "disk") return true;
  return false;
}

std::vector<int16_t> readraw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

class SndSdlDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!havedisk()) GTEST_SKIP() << "SDL has no disk audio driver here";
    tmp_ = std::make_unique<testing_support::TempDir>("snd_sdl");
    dir_ = tmp_->path();
    const char* old = std::getenv("SDL_AUDIODRIVER");
    olddriver_ = old ? old : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").string().c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").string().c_str(), 1);
    setenv("SND_DEVICE", "sdl", 1);
    // The driver takes a buffer every 40 ms (slower than real time): the
    // mixing thread has that much slack even on a busy machine.
    setenv("SDL_DISKAUDIODELAY", "40", 1);
    testing_support::clear_errors();
    sndprobereset();
    SNDsetdevice(nullptr);
    SNDsetmanual(0);
  }
  void TearDown() override {
    SNDshutdown();
    if (dir_.empty()) return;
    if (olddriver_.empty())
      unsetenv("SDL_AUDIODRIVER");
    else
      setenv("SDL_AUDIODRIVER", olddriver_.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SND_DEVICE");
    unsetenv("SDL_DISKAUDIODELAY");
    sndprobereset();
    tmp_.reset();
  }
  void start() {
    SNDCAPS c;
    ASSERT_EQ(SNDcaps(&c), 0);
    c.mixsleep = 1;   // keep far ahead of the driver's reads
    SNDconfigure(&c);
    arena_.assign(262144, 0);
    ASSERT_EQ(SNDinit(arena_.data(), 262144, 0), 0);
  }
  std::unique_ptr<testing_support::TempDir> tmp_;  // made unless the test is skipped
  std::filesystem::path dir_;
  std::string olddriver_;
  std::vector<uint8_t> arena_;
};

TEST_F(SndSdlDiskTest, OutputFileHoldsTheMixedFramesAfterSilence) {
  // An input file too, as the disk driver may open one.
  { std::ofstream(dir_ / "in.raw", std::ios::binary).write("\0\0\0\0", 4); }
  start();
  const std::vector<uint8_t> image = tools::bnk_sample_bank();
  int32_t bank = -1;
  ASSERT_EQ(SNDbankadd(&bank, image.data(), image.size()), 8);
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  ASSERT_GE(h, 0);
  for (int k = 0; k < 2000 && !SNDdone(h); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(SNDdone(h), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));   // the ring plays out
  SNDshutdown();
  const std::vector<int16_t> raw = readraw((dir_ / "out.raw").string());
  const std::vector<int16_t> tone = tools::bnk_sample_tone();
  const float g = 95.0f / 127.0f;
  std::vector<int16_t> want;
  for (int16_t s : tone) {
    const int16_t v = static_cast<int16_t>(std::nearbyint(g * static_cast<float>(s)));
    want.push_back(v);
    want.push_back(v);
  }
  size_t first = 0;
  while (first < raw.size() && raw[first] == 0) ++first;
  size_t wantfirst = 0;
  while (wantfirst < want.size() && want[wantfirst] == 0) ++wantfirst;
  ASSERT_LT(first, raw.size()) << "the output file holds only silence";
  ASSERT_GE(first, wantfirst);
  const size_t at = first - wantfirst;
  EXPECT_EQ(at % 2, 0u);
  ASSERT_LE(at + want.size(), raw.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(raw[at + i], want[i]) << "sample " << i;
}

// The mixer kept from the output for longer than laps of the ring (the
// library's lock held, as a long bank load holds it) while the device
// plays on: once the mixer runs again, what it mixes is heard, not dropped
// as late for ever after.
TEST_F(SndSdlDiskTest, AMixerHeldBackLapsBehindTheDeviceIsHeardAgain) {
  { std::ofstream(dir_ / "in.raw", std::ios::binary).write("\0\0\0\0", 4); }
  start();
  const std::vector<uint8_t> image = tools::bnk_sample_bank();
  int32_t bank = -1;
  ASSERT_EQ(SNDbankadd(&bank, image.data(), image.size()), 8);
  const std::filesystem::path out = dir_ / "out.raw";
  auto bytes = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(out, ec);
    return ec ? uintmax_t(0) : n;
  };
  const SndOutFigures figures = sndoutfigures();
  ASSERT_GT(figures.L, 0);
  const uintmax_t lap = uintmax_t(figures.L) * uintmax_t(sndspeakers()) * 2;
  // The device has started; then the mixer is held while it plays three laps.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(60));
  while (bytes() < lap && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    SndLockGuard held;
    const uintmax_t from = bytes();
    while (bytes() < from + 3 * lap && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const uintmax_t after = bytes();
  SNDPLAYPARAMS p;
  SNDparamsinit(&p);
  const int32_t h = SNDplay(bank, 0, &p);
  ASSERT_GE(h, 0);
  for (int k = 0; k < 2000 && !SNDdone(h); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(SNDdone(h), 1);
  // The ring plays out.
  const uintmax_t played = bytes();
  while (bytes() < played + 2 * lap && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SNDshutdown();
  const std::vector<int16_t> raw = readraw(out.string());
  ASSERT_GT(raw.size(), after / 2);
  int peak = 0;
  for (size_t i = after / 2; i < raw.size(); ++i) peak = std::max(peak, std::abs(int(raw[i])));
  EXPECT_GT(peak, 1000) << "the sound played after the hold is not in the output";
}

TEST_F(SndSdlDiskTest, CaptureRecordsEqualTheInputFile) {
  std::vector<int16_t> pulse(8000);
  for (size_t i = 0; i < pulse.size(); ++i) pulse[i] = static_cast<int16_t>(i % 40 == 0 ? 16000 : (i % 40) * 10);
  {
    std::ofstream f(dir_ / "in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(pulse.data()), static_cast<std::streamsize>(pulse.size() * 2));
  }
  start();
  alignas(8) static uint8_t ring[32768];
  ASSERT_EQ(SNDcapturestart(160, SNDFORMAT{8000, 1, 8}, ring, sizeof ring), 0);
  std::vector<int16_t> got;
  for (int k = 0; k < 2000 && got.size() < 1600; ++k) {
    while (const SNDCAPRECORD* r = SNDcaptureget()) {
      const int16_t* s = reinterpret_cast<const int16_t*>(r->data);
      got.insert(got.end(), s, s + r->samples);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(SNDcapturestop(), 0);
  ASSERT_GE(got.size(), 1600u);
  for (size_t i = 0; i < 1600; ++i) ASSERT_EQ(got[i], pulse[i]) << "sample " << i;
}

}  // namespace

#endif
