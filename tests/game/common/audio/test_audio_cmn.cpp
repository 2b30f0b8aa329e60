// Audio set-up, quality rows, bank slots, level files and Fixed16_Div.
#include <climits>

#include "tests/game/common/audio/audio_fixture.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/big_writer.h"

namespace {

TEST_F(AudioTest, QualityThreeStartsAndStopsLeavingEveryPlayANoOp) {
  gGameSetup.audioQuality = 3;
  gGameSetup.audio3d = 1;
  EXPECT_FALSE(AudioCmn_Init(262144, 32768));
  EXPECT_EQ(gGameSetup.audioOff, 1);
  EXPECT_EQ(gGameSetup.audio3d, 0);
  EXPECT_FALSE(AudioCmn_Running());
  EXPECT_EQ(SNDrunning(), 0);
  EXPECT_EQ(AudioCmn_State().slots[7].handle, -1);
  EXPECT_EQ(AudioSfx_Play({3, 0, 0, 127, 64, 0x10000, 127}), -1);
  EXPECT_EQ(AudioSfx_PlayChannel(24, 0, 64, 0x10000, 127, 0, 127), -1);
}

TEST_F(AudioTest, StartLoadsFrontEndBankAndForcesSoftwareVoices) {
  gGameSetup.audio3d = 1;
  Start(1);
  EXPECT_TRUE(AudioCmn_Running());
  EXPECT_EQ(gGameSetup.audio3d, 0);
  EXPECT_GE(AudioCmn_State().slots[7].handle, 0);
  EXPECT_GE(AudioCmn_State().slots[3].handle, 0);
  EXPECT_EQ(AudioCmn_State().slots[5].handle, kAudioBankTrack);
  EXPECT_EQ(AudioCmn_State().slots[2].handle, kAudioBankCar);
  SNDCAPS caps{};
  ASSERT_EQ(SNDcaps(&caps), 0);
  EXPECT_EQ(caps.swvoices, 24);
  EXPECT_EQ(caps.hwvoices, 0);
}

TEST(AudioConfig, QualityRowsOverTheDeviceRate) {
  struct Case { int32_t quality, maxrate, rate, voices, sleep, mixq; };
  const Case cases[] = {{0, 48000, 32000, 48, 8, 100}, {1, 48000, 22050, 24, 20, 60},
                        {2, 48000, 16000, 12, 50, 30}, {0, 22050, 22050, 48, 8, 100}};
  for (const Case& c : cases) {
    SNDCAPS caps{};
    caps.maxrate = static_cast<uint16_t>(c.maxrate);
    caps.hwvoices = 5;
    caps.cpumixing = 1;
    AudioCmn_FillConfig(caps, c.quality);
    EXPECT_EQ(caps.rate, c.rate) << c.quality;
    EXPECT_EQ(caps.swvoices, c.voices);
    EXPECT_EQ(caps.mixsleep, c.sleep);
    EXPECT_EQ(caps.quality, c.mixq);
    EXPECT_EQ(caps.hwvoices, 0);
    EXPECT_EQ(caps.cpumixing, 0);
    EXPECT_EQ(caps.banktablesize, 64);
    EXPECT_EQ(caps.stagecount, 1);
    EXPECT_EQ(caps.stages[0], 36);
  }
  SNDCAPS untouched{};
  untouched.rate = 11025;
  AudioCmn_FillConfig(untouched, 3);
  EXPECT_EQ(untouched.rate, 11025);
}

TEST_F(AudioTest, MissingFrontEndBankIsReportedAndLeavesTheSlotEmpty) {
  std::filesystem::remove(dir_ / "fesfx.bnk");
  testing::internal::CaptureStdout();
  Start(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AudioCmn_LoadBank(): DID NOT LOAD '"), std::string::npos);
  EXPECT_EQ(AudioCmn_State().slots[7].handle, -1);
  EXPECT_EQ(AudioCmn_LoadBank((dir_ / "none").c_str(), 4), 0);
}

TEST_F(AudioTest, BankTheLibraryRejectsKeepsItsImageWithNoHandle) {
  Start(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(AudioCmn_AddBank("a\\b\\junk.bnk", std::vector<uint8_t>(64, 0xEE), 4), 64);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("DID NOT ADD 'junk.bnk'"), std::string::npos);
  EXPECT_EQ(AudioCmn_State().slots[4].handle, -1);
  EXPECT_EQ(AudioCmn_State().slots[4].image.size(), 64u);
  AudioCmn_FreeBankSlots();
  EXPECT_TRUE(AudioCmn_State().slots[4].image.empty());
  EXPECT_EQ(AudioCmn_AddBank("x", {1, 2}, 8), 0);  // no such slot
}

TEST_F(AudioTest, RaceLevelFileLoadsOverTheDefaults) {
  ASSERT_TRUE(tools::spl_write((dir_ / "game.spl").string(), {100, 5, 900}));
  ASSERT_TRUE(tools::spl_write((dir_ / "replay.spl").string(), {7}));
  Start(0);
  const int32_t* l = AudioCmn_State().levels;
  EXPECT_EQ(l[0], 100);
  EXPECT_EQ(l[1], 5);
  EXPECT_EQ(l[2], 127);  // clamped to the level range
  EXPECT_EQ(l[5], 95);   // beyond the file: the default
  EXPECT_EQ(l[14], 0);
  EXPECT_EQ(AudioCmn_ScaleByMaster(127), 99);
  gGameSetup.replay = 2;
  AudioSfx_RaceInit();
  EXPECT_EQ(AudioCmn_State().levels[0], 7);
  EXPECT_EQ(AudioCmn_State().levels[1], 127);
}

TEST_F(AudioTest, ReconfigureWithTheAppliedSettingsDoesNothing) {
  Start(1);
  const int32_t fe = AudioCmn_State().slots[7].handle;
  AudioCmn_Reconfigure(0, 0, 1, 262144, 0);
  EXPECT_TRUE(AudioCmn_Running());
  EXPECT_EQ(AudioCmn_State().slots[7].handle, fe);
  EXPECT_GE(AudioCmn_State().slots[3].handle, 0);  // race banks untouched
  AudioCmn_Reconfigure(0, 0, 2, 262144, 0);         // another quality: restarted
  EXPECT_TRUE(AudioCmn_Running());
  EXPECT_EQ(AudioCmn_State().slots[3].handle, -1);
  EXPECT_GE(AudioCmn_State().slots[7].handle, 0);
  EXPECT_EQ(gGameSetup.audioQuality, 2);
  AudioCmn_Reconfigure(0, 0, 3, 262144, 0);         // quality 3: off
  EXPECT_FALSE(AudioCmn_Running());
  EXPECT_EQ(gGameSetup.audioOff, 1);
  EXPECT_EQ(SNDrunning(), 0);
}

// Starting audio while it runs (a page restarted it, then the program
// starts it again) restarts the library: the new start's device is the one
// mixed to, the first session's voice is gone (stopping it is refused),
// and a voice of the new session mixes and stops.
TEST_F(AudioTest, StartingAgainWhileRunningRestartsTheLibrary) {
  Start(0);
  SNDPLAYPARAMS params;
  SNDparamsinit(&params);
  const int32_t old = SNDplay(AudioCmn_State().slots[7].handle, 0, &params);
  ASSERT_GE(old, 0);
  Run(4);
  std::unique_ptr<SndStepDevice> second = SNDdevicenull();
  SNDsetdevice(second.get());
  ASSERT_TRUE(AudioCmn_Init(262144, 32768));
  EXPECT_EQ(SNDcurrentdevice(), second.get());
  EXPECT_LT(SNDstop(old), 0);
  const int32_t fresh = SNDplay(AudioCmn_State().slots[7].handle, 0, &params);
  ASSERT_GE(fresh, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SNDoutstep(), 0);
    second->step(256);
  }
  EXPECT_GE(SNDstop(fresh), 0);
  AudioCmn_Shutdown();  // before the second device goes
  EXPECT_EQ(SNDrunning(), 0);
}

TEST(AudioFixed, DivMatchesA64BitReference) {
  // (a mod b) x 65536 overflows 32 bits once |a mod b| reaches 32768: the
  // attenuation 2048 / (1.5 m + 2) is such a case.
  const int32_t cases[][2] = {{2048 << 16, 229376}, {1 << 16, 3 << 16}, {-5 << 16, 2 << 16},
                              {7 << 16, -(3 << 16)}, {100000, 70000}, {1, 1 << 16},
                              {65536, 1}, {INT_MIN, 65536}};
  for (const auto& c : cases) {
    const int64_t ref = (int64_t(c[0]) * 65536) / c[1];
    const int64_t want = ref > INT_MAX ? INT_MAX : ref < INT_MIN ? INT_MIN : ref;
    EXPECT_EQ(Fixed16_Div(c[0], c[1]), want) << c[0] << " / " << c[1];
  }
  EXPECT_EQ(Fixed16_Div(2048 << 16, 229376) >> 16, 585);
  EXPECT_EQ(Fixed16_Div(5, 0), INT_MAX);
  EXPECT_EQ(Fixed16_Div(-5, 0), INT_MIN);
}

}  // namespace

namespace {

// Sound files missing from the installation folder are read from the CD:
// the banks, the level file and the music archive, by relative install
// paths as the sample data sets them.
TEST_F(AudioTest, SoundFilesMissingFromTheInstallationFolderComeFromTheCd) {
  namespace fs = std::filesystem;
  const fs::path install = dir_ / "install", cd = dir_ / "cd";
  fs::create_directories(install / "sound");
  fs::create_directories(cd / "sound");
  for (const char* bank : {"fesfx.bnk", "SND_coll.bnk", "LilSND_coll.bnk", "Lilfesfx.bnk"})
    fs::rename(dir_ / bank, cd / "sound" / bank);
  {
    const std::vector<uint8_t> big = tools::big_write(1, {{"trk-A-One", std::vector<uint8_t>(64, 0)}});
    FILE* f = std::fopen((cd / "zzzymus.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  std::string text;
  for (int i = 0; i < 29; ++i) text += "xx\n";
  text += "mus\nsndsound/\nspcsound/\n";
  InstallPaths_Parse(text);
  const bool ownPools = !MEM_poolname(0) && MEM_initramsize(16u << 20) != 0;
  if (!FILESYS_ready()) {
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
  }
  const std::string installRoot = install.string() + "/", cdRoot = cd.string() + "/";
  DataPaths_SetRoots(installRoot.c_str(), cdRoot.c_str());
  Start(0);
  EXPECT_GE(AudioCmn_State().slots[7].handle, 0);  // the front-end bank
  EXPECT_GE(AudioCmn_State().slots[3].handle, 0);  // the collision bank
  EXPECT_EQ(AudioMusic_Globals().songCount, 1);
  EXPECT_EQ(AudioMusic_Globals().path, cdRoot + "zzzymus.viv");
  // A copy in the installation folder is taken first.
  fs::copy_file(cd / "sound" / "fesfx.bnk", install / "sound" / "fesfx.bnk");
  std::string path;
  ASSERT_TRUE(AudioCmn_ResolveData("sound/fesfx.bnk", &path));
  EXPECT_EQ(path, installRoot + "sound/fesfx.bnk");
  DataPaths_Shutdown();
  AudioCmn_Shutdown();
  FILESYS_shutdown();
  if (ownPools) MEM_shutdown();
}

}  // namespace
