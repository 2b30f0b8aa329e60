// Effect volume and pan rules, channel restart and fade, mute and the race
// lifecycle.
#include "tests/game/common/audio/audio_fixture.h"

namespace {

// The angle is a 16-bit turn. Pan climbs from 64 at 0 to 127 at a quarter turn, falls through 63
// at the half to 0 at three quarters, then climbs back to 63 at 0xFFFF, so the wrap to 0 is a step
// of one.
TEST(AudioSfxPan, PositionAngleToPan) {
  const int32_t cases[][2] = {{0, 64},    {0x4000, 127}, {0x8000, 63}, {0xC000, 0},
                              {0x2000, 96}, {0xBFFF, 0},  {0xFFFF, 63}, {0x3FFF, 127}};
  for (const auto& c : cases) EXPECT_EQ(AudioSfx_Pan(c[0]), c[1]) << std::hex << c[0];
}

TEST_F(AudioTest, VolumeRulesFirstMatchWins) {
  Start(0);
  // The effects bank has no fixed number as the speech, car and track banks do: its handle exists
  // only once Start has loaded slot 3.
  const int32_t fx = AudioCmn_State().slots[3].handle;
  struct Case { int32_t bank, sample, volume, sfx, reverb, want; const char* what; };
  const Case cases[] = {
      {fx, 40, 127, 127, 0, 83, "rule 10: three full levels"},
      {fx, 40, 127, 0, 0, 0, "rule 10 at sfx 0"},
      {kAudioBankSpeech, 40, 0, 0, 0, 83, "speech ignores volume and sfx"},
      {kAudioBankCar, 40, 127, 127, 0, 45, "per-car banks: engine x entry 10"},
      {kAudioBankTrack, 40, 127, 0, 0, 83, "track banks: ambient x entry 3"},
      {fx, 12, 100, 127, 0, 99, "samples 12, 13: sfx x v >> 7"},
      {fx, 20, 127, 127, 0, 83, "impacts: entry 7"},
      {fx, 10, 127, 0, 0, 45, "horns: entry 12 x ambient"},
      {fx, 15, 127, 127, 0, 0, "sample 15: entry 14 is 0"},
      {fx, 50, 127, 127, 30, 66, "samples from 48: less with the reverb"},
      {fx, 47, 127, 127, 30, 83, "below 48: the reverb does not matter"},
  };
  for (const Case& c : cases) {
    // The order is music, sfx, engine, speech, ambient. Only sfx varies, so a row at sfx 0 that
    // still sounds proves that its rule does not read that level.
    AudioSfx_SetLevels(127, c.sfx, 127, 127, 127);
    AudioSfx_SetReverb(c.reverb);
    // For sample 12 this is 127 x 100 = 12700, and >> 7 gives 99.
    EXPECT_EQ(AudioSfx_PlayVolume({c.bank, c.sample, 0, c.volume, 64, 0x10000, 127}), c.want) << c.what;
  }
  AudioSfx_SetLevels(127, 127, 127, 127, 127);
  EXPECT_EQ(AudioSfx_UpdateVolume(fx, 16, 127), 45);     // sample 16: entry 11 x ambient
  // The bank is tested before the sample number: sample 16 gave 45 in the effects bank, but a
  // track bank gives 83 whatever the sample.
  EXPECT_EQ(AudioSfx_UpdateVolume(kAudioBankTrack, 16, 127), 83);
}

TEST_F(AudioTest, ChannelStartsOnceThenUpdatesAndFadesOnSwitch) {
  Start(0);
  // Voices are counted against this baseline, so any that Start leaves sounding do not matter.
  const int32_t before = AudioSfx_ActiveVoices();
  const int32_t v = AudioSfx_PlayChannel(24, 3, 64, 0x10000, 127, 0, 127);
  ASSERT_GE(v, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(AudioSfx_PlayChannel(24, 3, 70, 0x12000, 60, 0x4000, 127), v);
    Run(1);
  }
  EXPECT_EQ(AudioSfx_ActiveVoices(), before + 1);
  // The updates took effect: the voice has the volume for 60, not for the 127 it started with.
  EXPECT_EQ(SNDgetvol(v), AudioSfx_UpdateVolume(AudioCmn_State().slots[3].handle, 3, 60));
  const int32_t w = AudioSfx_PlayChannel(24, 0, 64, 0x10000, 127, 0, 127);
  ASSERT_GE(w, 0);
  EXPECT_NE(w, v);
  EXPECT_EQ(AudioSfx_Channel(24).sample, 0);
  // The old voice still sounds while it fades, but is no longer counted as active.
  EXPECT_EQ(AudioSfx_ActiveVoices(), before + 1);
  EXPECT_EQ(SNDdone(v), 0);  // fading over 25 ticks, not cut
  AudioSfx_StopChannel(24);
  EXPECT_EQ(AudioSfx_Channel(24).voice, -1);
  EXPECT_EQ(AudioSfx_ActiveVoices(), before);
}

TEST_F(AudioTest, ChannelWhoseVoiceEndedRestartsOnTheNextCall) {
  Start(0);
  const int32_t v = AudioSfx_PlayChannel(1, 0, 64, 0x10000, 127, 0, 127);
  ASSERT_GE(v, 0);
  // Bounded, so a voice that never ends fails the assertion below instead of hanging the test.
  for (int i = 0; i < 400 && !SNDdone(v); ++i) Run(1);
  ASSERT_NE(SNDdone(v), 0);
  // Channel and sample are unchanged, so the new handle can only come from the old voice having
  // ended.
  const int32_t w = AudioSfx_PlayChannel(1, 0, 64, 0x10000, 127, 0, 127);
  EXPECT_GE(w, 0);
  EXPECT_NE(w, v);
}

TEST_F(AudioTest, ImpactChannelAlwaysPlaysAnew) {
  Start(0);
  const int32_t a = AudioSfx_PlayChannel(51, 2, 64, 0x10000, 127, 0, 127);
  const int32_t b = AudioSfx_PlayChannel(51, 2, 64, 0x10000, 127, 0, 127);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_NE(a, b);
  // The second start neither updates nor cuts the first, so both sound together.
  EXPECT_EQ(SNDdone(a), 0);
}

TEST_F(AudioTest, UncachedOnDemandBankPlaysNothing) {
  Start(0);
  // For an on-demand bank the sample field holds the bank's id, here 12.
  EXPECT_EQ(AudioSfx_Play({kAudioBankTrack, 12, 0, 127, 64, 0x10000, 127}), -1);
  EXPECT_EQ(AudioSfx_PlayChannel(57, 12, 64, 0x10000, 127, 0, 127), -1);
  // A failed start leaves the channel unclaimed.
  EXPECT_EQ(AudioSfx_Channel(57).sample, -1);
}

TEST_F(AudioTest, MuteKeepsMusicAndASecondToggleRestoresFromTheKeys) {
  Start(0);
  AudioSfx_SetLevels(100, 90, 80, 70, 60);
  AudioSfx_ToggleMute();
  // A reference, so the checks after the second toggle see the new levels.
  const AudioLiveLevels& l = AudioCmn_State().live;
  EXPECT_FALSE(AudioSfx_SoundOn());
  EXPECT_EQ(l.music, 100);
  EXPECT_EQ(l.sfx + l.engine + l.speech + l.ambient, 0);
  // Mute clears only the live levels; the set-up keeps the values that the second toggle restores.
  EXPECT_EQ(gGameSetup.sfxLevel, 90);
  EXPECT_EQ(gGameSetup.ambientLevel, 60);
  AudioSfx_ToggleMute();
  EXPECT_TRUE(AudioSfx_SoundOn());
  EXPECT_EQ(l.sfx, 90);
  EXPECT_EQ(l.engine, 80);
  EXPECT_EQ(l.speech, 70);
  EXPECT_EQ(l.ambient, 60);
  EXPECT_EQ(l.music, 100);
}

TEST_F(AudioTest, PauseSilencesChannelsAndRaceEndFreesTheBanks) {
  Start(0);
  const int32_t v = AudioSfx_PlayChannel(24, 3, 64, 0x10000, 127, 0, 127);
  ASSERT_GE(v, 0);
  // Written past AudioSfx_SetLevels, so the live level is stale until AudioSfx_Pause copies it.
  gGameSetup.sfxLevel = 50;
  AudioSfx_Pause();
  EXPECT_EQ(SNDgetvol(v), 0);
  EXPECT_EQ(AudioCmn_State().live.sfx, 50);
  AudioSfx_RaceEnd();
  // No tick has run since, so the race end cuts the voice at once, unlike the fade on a sample
  // switch.
  EXPECT_NE(SNDdone(v), 0);
  EXPECT_EQ(AudioCmn_State().slots[3].handle, -1);
  EXPECT_EQ(AudioSfx_Channel(24).voice, -1);
}

}  // namespace

#include "tools/lib/big_writer.h"

namespace {

TEST_F(AudioTest, RaceStartWaitsForTheRivalsCarBanks) {
  const std::vector<uint8_t> big = tools::big_write(
      1, {{"rain.bnk", tools::bnk_sample_bank()}, {"sd6blden.bnk", tools::bnk_sample_bank()},
          {"sd6bldex.bnk", tools::bnk_sample_bank()}});
  FILE* f = std::fopen((dir_ / "zzzwzzz.viv").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(big.data(), 1, big.size(), f);
  std::fclose(f);
  gGameSetup.numCars = 3;
  gGameSetup.cars[1].carClass = 2;   // a computer-driven rival
  gGameSetup.cars[2].carClass = 4;
  gGameSetup.weather = 1;
  Start(0);
  AudioSpeech_Load();
  // Nothing here services the reads, so the banks must be loaded by the time this returns.
  AudioSfx_PrepareRace();
  // Rain and the rival's two banks (setup car 1: ids 3 and 4) are cached;
  // the other car's are not asked for.
  for (int32_t id : {0, 3, 4}) EXPECT_GE(AudioSfx_RequestBank(1, id, true), 0) << id;
  for (int32_t id : {1, 2, 5, 6}) EXPECT_EQ(AudioSfx_RequestBank(1, id, true), -1) << id;
  gGameSetup.weather = 0;
}

}  // namespace
