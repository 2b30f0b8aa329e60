// On-demand banks: names and ids, the cache's LRU, loads and bad tags;
// speech messages.
#include "tests/game/common/audio/audio_fixture.h"
#include <cstring>

#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/big_writer.h"

namespace {

class SpeechTest : public AudioTest {
 protected:
  void WriteBig(const std::string& name, const std::vector<tools::BigEntry>& entries) {
    const std::vector<uint8_t> big = tools::big_write(1, entries);
    FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  void Pump(int steps) {
    for (int i = 0; i < steps; ++i) {
      AudioSpeech_Service();
      AudioSpeech_WaitReads();
      Run(1);
    }
  }
};

TEST(AudioSpeechNames, TrackIdsAndOneShotLists) {
  struct Case { const char* name; int32_t id; };
  const Case cases[] = {{"amb0000042", 42}, {"   12", 12}, {" -5", -5},
                        {"x", 0},           {"12", 12},    {"name 991", 0}, {"trk     -5", -5}};
  for (const Case& c : cases) EXPECT_EQ(AudioSpeech_TrackId(c.name), c.id) << c.name;
  const auto names = AudioSpeech_OneShotNames("\"go3\"\n\"go2\" \"unclosed");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "go3");
  EXPECT_EQ(names[1], "go2");
  EXPECT_TRUE(AudioSpeech_OneShotNames("\"").empty());
}

TEST_F(SpeechTest, CacheEvictsTheLeastRecentlyUsedOutsideSixteenTicks) {
  Start(0);
  for (int32_t i = 0; i < kAudioCacheEntries; ++i) {
    AudioSfx_SetCacheClock(i);
    AudioSfx_RequestBank(0, i, true);
  }
  AudioSfx_SetCacheClock(40);
  AudioSfx_RequestBank(0, 0, true);   // used again: not the oldest any more
  EXPECT_EQ(AudioSfx_EvictBank(0), 1);
  EXPECT_EQ(AudioSfx_CacheEntry(1).id, -1);
  AudioSfx_SetCacheClock(17);          // every entry used within 16 ticks
  EXPECT_EQ(AudioSfx_EvictBank(0), -1);
  EXPECT_EQ(AudioSfx_EvictBank(1), 31);  // a higher kind takes the last track bank
}

TEST_F(SpeechTest, TrackBankLoadsOnDemandAndABadTagIsNeverAskedAgain) {
  std::vector<uint8_t> bad = tools::bnk_sample_bank();
  std::memcpy(bad.data(), "XXXX", 4);
  WriteBig("track.viv", {{"amb0000012", tools::bnk_sample_bank()}, {"amb0000013", bad}});
  Start(0);
  AudioSpeech_Load();
  EXPECT_EQ(AudioSpeech_EntryCount(0), 1000);
  EXPECT_EQ(AudioSfx_Play({kAudioBankTrack, 12, 0, 127, 64, 0x10000, 127}), -1);   // queued
  EXPECT_EQ(AudioSfx_RequestBank(0, 13, false), -1);
  Pump(1);
  EXPECT_EQ(AudioSpeech_ReadsInFlight(), 2);   // both reads on the file device
  Pump(2);
  EXPECT_GE(AudioSfx_RequestBank(0, 12, false), 0);
  EXPECT_GE(AudioSfx_Play({kAudioBankTrack, 12, 0, 127, 64, 0x10000, 127}), 0);
  EXPECT_EQ(AudioSpeech_CountBankLoads(), 0);
  EXPECT_EQ(AudioSfx_RequestBank(0, 13, false), -1);
  EXPECT_EQ(AudioSpeech_CountBankLoads(), 0);   // its index entry is gone
  EXPECT_EQ(AudioSfx_RequestBank(0, 1000, false), -1);
}

TEST_F(SpeechTest, CountdownMessageSpeaksAndLevelZeroDropsIt) {
  WriteBig("zzzxeng.viv", {{"oneshots.txt", {'"', 'g', 'o', '"', ' ', '"', 'n', 'o', '"'}},
                           {"go", tools::bnk_sample_bank()}});
  Start(0);
  testing::internal::CaptureStdout();
  AudioSpeech_Load();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("can't find 'no'"), std::string::npos);
  ASSERT_EQ(AudioSpeech_EntryCount(2), 2);
  EXPECT_LT(AudioSpeech_Queue([] { AudioSpeechRequest r; r.id = 1; return r; }()), 0);   // size 0
  AudioSpeech_SayCountdown(0);
  EXPECT_EQ(AudioSpeech_State().queued, 1);   // the race end waits for it
  Pump(2);
  EXPECT_EQ(AudioSpeech_Current(), 0);
  EXPECT_EQ(AudioSpeech_State().queued, 0);
  EXPECT_GE(AudioSpeech_State().voice[0], 0);   // speaking
  for (int i = 0; i < 400 && AudioSpeech_Current() >= 0; ++i) Pump(1);
  EXPECT_EQ(AudioSpeech_Current(), -1);
  EXPECT_EQ(AudioSpeech_State().voice[0], -1);
  EXPECT_EQ(AudioSpeech_State().voice[1], -1);
  AudioSfx_FreeCachedBanks();
  AudioCmn_State().live.speech = 0;
  AudioSpeech_SayCountdown(0);
  Pump(3);
  EXPECT_EQ(AudioSpeech_Current(), -1);
  EXPECT_EQ(AudioSfx_RequestBank(2, 0, true), -1);
}

}  // namespace

namespace {

// Two messages queued in one frame: the first is not spoken while the
// second still loads (one read completes a service step), so the run is
// loaded whole before it starts; the second follows the first.
TEST_F(SpeechTest, ARunOfMessagesLoadsWholeBeforeTheFirstSpeaks) {
  WriteBig("zzzxeng.viv", {{"oneshots.txt", {'"', 'a', '"', ' ', '"', 'b', '"'}},
                           {"a", tools::bnk_sample_bank()},
                           {"b", tools::bnk_sample_bank()}});
  Start(0);
  AudioSpeech_Load();
  ASSERT_EQ(AudioSpeech_EntryCount(2), 2);
  AudioSpeech_SayCountdown(0);
  AudioSpeech_SayCountdown(1);
  Pump(1);  // both reads start
  EXPECT_EQ(AudioSpeech_ReadsInFlight(), 2);
  Pump(1);  // the first has landed, the second not yet
  EXPECT_EQ(AudioSpeech_Current(), -1);
  EXPECT_EQ(AudioSpeech_State().queued, 2);
  Pump(1);  // both in: the first speaks
  EXPECT_EQ(AudioSpeech_Current(), 0);
  int steps = 0;
  while (AudioSpeech_Current() != 1 && steps < 800) {
    Pump(1);
    ++steps;
  }
  EXPECT_EQ(AudioSpeech_Current(), 1);  // after the first's voices
  EXPECT_EQ(AudioSpeech_State().queued, 0);
}

// The engine's archive and the speech archive are read from the CD when the
// installation folder lacks them.
TEST_F(SpeechTest, EngineAndSpeechArchivesFallBackToTheCd) {
  const std::filesystem::path install = dir_ / "install", cd = dir_ / "cd";
  std::filesystem::create_directories(install / "sound");
  std::filesystem::create_directories(cd / "sound");
  for (const char* bank : {"fesfx", "SND_coll", "LilSND_coll", "Lilfesfx"})
    std::filesystem::copy_file(dir_ / (std::string(bank) + ".bnk"), install / "sound" / (std::string(bank) + ".bnk"));
  const int8_t s[8] = {0, -1, -1, -1, -1, -1, -1, -1};
  std::vector<int8_t> all(512, 100);
  const std::vector<uint8_t> engine = tools::big_write(
      1, {{"eng1.bnk", tools::engine_bank(12)},
          {"eng1.ect", tools::crdl_table(s, {all})},
          {"eng1.elt", tools::crdl_table(s, {all})},
          {"eng1.cct", tools::crdl_table(s, {all})},
          {"eng1.clt", tools::crdl_table(s, {all})}});
  const std::vector<uint8_t> speech =
      tools::big_write(1, {{"oneshots.txt", {'"', 'g', 'o', '"'}}, {"go", tools::bnk_sample_bank()}});
  for (const auto& [name, bytes] : {std::pair{"eng1.viv", engine}, std::pair{"zzzxeng.viv", speech}}) {
    FILE* f = std::fopen((cd / "sound" / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string text;
  for (int i = 0; i < 29; ++i) text += "xx\n";
  text += "mussound/\nsndsound/\nspcsound/\n";
  InstallPaths_Parse(text);
  // The data paths look files up through the file system.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  DataPaths_SetRoots((install.string() + "/").c_str(), (cd.string() + "/").c_str());
  std::snprintf(gGameSetup.cars[0].soundName, sizeof(gGameSetup.cars[0].soundName), "eng1car");
  Start(0);
  AudioSpeech_Load();
  const bool engineLoaded = AudioEngine_Record(0).loaded && AudioEngine_Record(0).bank >= 0 &&
                            AudioEngine_Record(0).layers[0].sample == 0;
  const int32_t messages = AudioSpeech_EntryCount(2);
  AudioSpeech_Free();
  AudioSfx_RaceEnd();
  AudioCmn_Shutdown();
  DataPaths_Shutdown();
  EXPECT_TRUE(engineLoaded);
  EXPECT_EQ(messages, 1);
}

TEST(AudioSpeechNumbers, GapMessages) {
  const int32_t cases[][2] = {{31, 38}, {30, 39}, {13, 39}, {12, 40}, {7, 40}, {6, 41}, {5, 42},
                              {4, 43},  {3, 44},  {2, 45},  {1, 46},  {0, 47}, {-4, 47}, {-5, 48}};
  for (const auto& c : cases) EXPECT_EQ(AudioSpeech_GapMessage(c[0]), c[1]) << c[0];
}

}  // namespace
