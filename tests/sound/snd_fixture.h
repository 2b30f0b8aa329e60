// A running sound library on a stepped null device, with no mixing thread:
// tests run the output steps themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tests/common/error_capture.h"
#include "tools/lib/bnk_writer.h"

struct SndConfig {
  int swvoices = 24;
  int speakers = 2;
  int rate = 22050;
  int quality = 0;
  int cpumixing = 1;
};

class SndTest : public ::testing::Test {
 protected:
  void start(const SndConfig& c = SndConfig{}, SndDevice* device = nullptr, int32_t arena = 262144) {
    if (!device) {
      dev_ = SNDdevicenull();
      device = dev_.get();
    }
    testing_support::clear_errors();
    sndprobereset();
    sndrandomreset();
    SNDsetdevice(device);
    SNDsetmanual(1);
    SNDCAPS caps;
    ASSERT_EQ(SNDcaps(&caps), 0);
    caps.swvoices = static_cast<uint8_t>(c.swvoices);
    caps.speakers = static_cast<uint8_t>(c.speakers);
    caps.rate = static_cast<uint16_t>(c.rate);
    caps.quality = static_cast<uint8_t>(c.quality);
    caps.cpumixing = static_cast<uint8_t>(c.cpumixing);
    configure(&caps);
    ASSERT_EQ(SNDconfigure(&caps), 0);
    arena_.assign(static_cast<size_t>(arena), 0);
    ASSERT_EQ(SNDinit(arena_.data(), arena, 0), 0);
  }
  // Lets a test change the record before it is configured.
  virtual void configure(SNDCAPS*) {}

  void TearDown() override {
    SNDshutdown();
    SNDsetdevice(nullptr);
    SNDsetmanual(0);
  }

  // Steps the device and mixes, `frames` at a time.
  void run(int steps, int frames = 256) {
    for (int i = 0; i < steps; ++i) {
      SNDoutstep();
      if (dev_) dev_->step(frames);
    }
  }

  int32_t addbank(const std::vector<uint8_t>& image) {
    int32_t h = -1;
    images_.push_back(image);
    const int32_t r = SNDbankadd(&h, images_.back().data(), images_.back().size());
    EXPECT_GE(r, 7);
    return h;
  }

  std::unique_ptr<SndStepDevice> dev_;
  std::vector<uint8_t> arena_;
  std::vector<std::vector<uint8_t>> images_;
};

// Runs on a stepped WAV device at 11,025 Hz mono (the lowest output rate):
// what the mixer played is read back from the file.
class SndWavTest : public SndTest {
 protected:
  void begin() {
    SndConfig c;
    c.speakers = 1;
    c.rate = 11025;
    path_ = (std::filesystem::temp_directory_path() /
             ("corvane_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav"))
                .string();
    wav_ = SNDdevicewav(path_);
    start(c, wav_.get());
  }
  void TearDown() override {
    SndTest::TearDown();
    wav_.reset();
    std::filesystem::remove(path_);
  }
  void step(int n, int frames = 256) {
    for (int i = 0; i < n; ++i) {
      SNDoutstep();
      wav_->step(frames);
      played_ += static_cast<size_t>(frames);
    }
  }
  // Mixes at least `frames` samples, shuts the library down and returns
  // the first `frames` samples played from now on.
  std::vector<int16_t> mix(int32_t frames) {
    const size_t from = played_;
    step(frames / 64 + 8, 64);   // less than the mixer's lead each step
    SNDshutdown();
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> got;
    EXPECT_TRUE(tools::wav_read(path_, &rate, &channels, &got));
    EXPECT_GE(got.size(), from + static_cast<size_t>(frames));
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())));
    got.resize(static_cast<size_t>(frames));
    return got;
  }
  std::string path_;
  std::unique_ptr<SndStepDevice> wav_;
  size_t played_ = 0;
};
