// A running game audio over the sound library on a stepped null device (no
// mixing thread), with a sound folder of small banks and level files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tests/common/error_capture.h"
#include "tools/lib/audio_writer.h"
#include "tools/lib/bnk_writer.h"

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane_audio_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    WriteBank("fesfx");
    WriteBank("SND_coll");
    WriteBank("LilSND_coll");
    WriteBank("Lilfesfx");
    std::string text;
    // These 29 lines are shorter than a prefix and become empty entries 0 to 28, so the three
    // sound folders below land at 29, 30 and 31.
    for (int i = 0; i < 29; ++i) text += "xx\n";
    text += "mus" + dir_.string() + "/\n";
    text += "snd" + dir_.string() + "/\n";
    text += "spc" + dir_.string() + "/\n";
    InstallPaths_Parse(text);
    GameSetup_ClearBlock();
    gGameSetup.musicLevel = gGameSetup.sfxLevel = gGameSetup.engineLevel = 127;
    gGameSetup.speechLevel = gGameSetup.ambientLevel = 127;
    testing_support::clear_errors();
    sndprobereset();
    sndrandomreset();
    dev_ = SNDdevicenull();
    SNDsetdevice(dev_.get());
    SNDsetmanual(1);
  }
  // The audio parts are shut down while the device is still set, and the library is given a null
  // device before dev_ destroys the real one.
  void TearDown() override {
    AudioSpeech_Free();
    AudioSfx_RaceEnd();
    AudioCmn_Shutdown();
    SNDsetdevice(nullptr);
    SNDsetmanual(0);
    InstallPaths_Free();
    std::filesystem::remove_all(dir_);
  }
  void WriteBank(const std::string& name) {
    const std::vector<uint8_t> bank = tools::bnk_sample_bank();
    FILE* f = std::fopen((dir_ / (name + ".bnk")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bank.data(), 1, bank.size(), f);
    std::fclose(f);
  }
  // Starts audio at a quality and loads the race banks.
  void Start(int32_t quality = 0) {
    gGameSetup.audioQuality = quality;
    // A failed assertion leaves just this function, so the banks stay unloaded but the calling
    // test goes on.
    ASSERT_TRUE(AudioCmn_Init(262144, 32768));
    AudioSfx_LoadCollisionBank();
    AudioSfx_RaceInit();
  }
  // No thread mixes here, so sound time moves when a test calls this: first the library's step,
  // then the device's.
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      SNDoutstep();
      dev_->step(256);
    }
  }
  std::filesystem::path dir_;
  std::unique_ptr<SndStepDevice> dev_;
};
