// Engine audio: tables and layers, throttle and view sets, the 8-step
// volume ramp, start and stop sounds, pitch, bad tables.
#include <cstring>

#include "tests/game/common/audio/audio_fixture.h"
#include "tools/lib/big_writer.h"

namespace {

std::vector<int8_t> Curve(int from, int to, int8_t value) {
  std::vector<int8_t> c(512, 0);
  for (int i = from; i < to; ++i) c[static_cast<size_t>(i)] = value;
  return c;
}

class EngineTest : public AudioTest {
 protected:
  // Layers: 0 (exterior off, sample 0) and 8 (exterior on, sample 1) over
  // indices 100..299; 16 (cockpit off, sample 2) over all; 17 (sample 3) an
  // all-zero curve; 24 (cockpit on, sample 4) over all.
  void WriteEngine(const std::string& name, std::vector<uint8_t> ect = {}) {
    const int8_t ectS[8] = {0, -1, -1, -1, -1, -1, -1, -1};
    const int8_t eltS[8] = {1, -1, -1, -1, -1, -1, -1, -1};
    const int8_t cctS[8] = {2, 3, -1, -1, -1, -1, -1, -1};
    const int8_t cltS[8] = {4, -1, -1, -1, -1, -1, -1, -1};
    if (ect.empty()) ect = tools::crdl_table(ectS, {Curve(100, 300, 100)});
    const std::vector<uint8_t> big = tools::big_write(
        1, {{name + ".bnk", tools::engine_bank(12)},
            {name + ".ect", ect},
            {name + ".elt", tools::crdl_table(eltS, {Curve(100, 300, 100)})},
            {name + ".cct", tools::crdl_table(cctS, {Curve(0, 512, 100), Curve(0, 0, 0)})},
            {name + ".clt", tools::crdl_table(cltS, {Curve(0, 512, 100)})}});
    FILE* f = std::fopen((dir_ / (name + ".viv")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  void StartEngine() {
    WriteEngine("eng1");
    std::snprintf(gGameSetup.cars[0].soundName, sizeof(gGameSetup.cars[0].soundName), "eng1car");
    Start(0);
  }
  // Car-audio steps at the given throttle and view, each followed by mixing.
  void Drive(int steps, int32_t throttle, int32_t view, int32_t rpm = 31507) {
    for (int i = 0; i < steps; ++i) {
      AudioEngine_Update(0, 127, rpm, throttle, view, 0x10000, 0, 0);
      Run(4);   // about a 32 Hz step of mixing
    }
  }
  EngineAudio& E() { return AudioEngine_Record(0); }
};

TEST_F(EngineTest, LoadPreparesTheUsedStretchOfEveryCurve) {
  StartEngine();
  EngineAudio& e = E();
  ASSERT_TRUE(e.loaded);
  EXPECT_GE(e.bank, 0);
  EXPECT_EQ(e.bank, AudioCmn_State().slots[0].handle);
  EXPECT_EQ(e.layers[0].sample, 0);
  EXPECT_EQ(e.layers[0].first, 100);
  EXPECT_EQ(e.layers[0].end, 300);
  EXPECT_EQ(e.layers[1].sample, -1);
  EXPECT_EQ(e.layers[17].sample, 3);   // all zeros: never sounds
  EXPECT_EQ(e.layers[17].first, 512);
  EXPECT_EQ(e.layers[17].end, 512);
  EXPECT_EQ(e.tables.size(), 200u + 200u + 512u + 512u);
}

TEST_F(EngineTest, ThrottleSetsRampByAtMostEightAPass) {
  StartEngine();
  for (int i = 0; i < 200 && !E().finished; ++i) Drive(1, 0, 2);
  ASSERT_TRUE(E().finished);   // the start sound played out
  int32_t last = E().volume[0];
  const int32_t from = last;
  int passes = 0;
  for (int i = 0; i < 90; ++i) {
    Drive(1, 0, 2);
    const int32_t v = E().volume[0];
    EXPECT_LE(v - last, 8);
    EXPECT_GE(v - last, 0);
    if (v != last) ++passes;
    last = v;
    EXPECT_EQ(E().volume[8], 0);   // the on-throttle layer stays silent at throttle 0
  }
  EXPECT_EQ(last, 127);
  EXPECT_GE(passes, (127 - from + 7) / 8);   // in steps of at most 8
  EXPECT_LT(from, 127);
  EXPECT_GE(E().layers[0].main.handle, 0);
  // 124 + 124/64 + 124/32 = 128: only on-throttle layers.  The first pass
  // over the new state moves each layer by 8.
  for (int i = 0; i < 40 && E().volume[8] == 0; ++i) Drive(1, 124, 2);
  EXPECT_EQ(E().volume[0], 119);
  EXPECT_EQ(E().volume[8], 8);
  Drive(60, 124, 2);
  EXPECT_EQ(E().volume[0], 0);
  EXPECT_EQ(E().layers[0].main.handle, -1);
}

TEST_F(EngineTest, CockpitViewFadesExteriorOutAndCockpitIn) {
  StartEngine();
  for (int i = 0; i < 200 && !E().finished; ++i) Drive(1, 0, 2);
  Drive(90, 0, 2);
  ASSERT_EQ(E().volume[0], 127);
  for (int i = 0; i < 40 && E().volume[16] == 0; ++i) Drive(1, 0, 0);
  EXPECT_EQ(E().volume[0], 119);
  EXPECT_EQ(E().volume[16], 8);
  EXPECT_EQ(E().volume[17], 0);   // zero curve
  Drive(60, 0, 0);
  EXPECT_EQ(E().volume[0], 0);
  EXPECT_GT(E().volume[16], 0);
}

TEST_F(EngineTest, EngineOffPlaysTheStopSoundOnceAndSilencesTheLayers) {
  StartEngine();
  for (int i = 0; i < 200 && !E().finished; ++i) Drive(1, 0, 2);
  Drive(90, 0, 2);
  Drive(1, -1, 2);
  const int32_t stop = E().stopVoice;
  ASSERT_GE(stop, 0);
  Drive(5, -1, 2);
  EXPECT_TRUE(E().stopVoice == stop || E().stopVoice == -1);
  Drive(60, -1, 2);
  EXPECT_EQ(E().volume[0], 0);
  EXPECT_FALSE(E().finished);   // the start sound plays again on restart
  EXPECT_EQ(E().stopVoice, -1);
}

TEST_F(EngineTest, StatePitchAndIndexFollowTheFormulas) {
  StartEngine();
  struct Case { int32_t rpm, doppler, index, pitch; };
  // pitch = round((r + 13107) x f / 65536) x 80 >> 10; index = min(511, r x 104 >> 14)
  const Case cases[] = {{0, 0x10000, 0, 1023}, {65536, 0x10000, 416, 6143},
                        {131072, 0x10000, 511, 11263}, {65536, 0x8000, 416, 3072}};
  for (const Case& c : cases) {
    const uint8_t at = E().write;
    AudioEngine_Update(0, 127, c.rpm, 0, 2, c.doppler, 0, 0);
    EXPECT_EQ(E().ring[at].index, c.index) << c.rpm;
    EXPECT_EQ(E().ring[at].pitch, c.pitch) << c.rpm;
  }
}

TEST_F(EngineTest, BadTablesAreReportedAndBounded) {
  const int8_t s[8] = {0, 1, -1, -1, -1, -1, -1, -1};
  std::vector<uint8_t> ect = tools::crdl_table(s, {Curve(10, 20, 5), Curve(10, 20, 5)}, 3);
  std::memcpy(ect.data(), "XXXX", 4);
  ect[296 + 4] = 0xF0;   // layer 1's curve offset points far outside the file
  ect[296 + 5] = 0xFF;
  ect[296 + 6] = 0xFF;
  ect[296 + 7] = 0x7F;
  WriteEngine("eng2", ect);
  std::snprintf(gGameSetup.cars[0].soundName, sizeof(gGameSetup.cars[0].soundName), "eng2");
  testing::internal::CaptureStdout();
  Start(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("eng2.ect - file id incorrect."), std::string::npos) << out;
  EXPECT_NE(out.find("curve 1 lies outside the file"), std::string::npos) << out;
  EXPECT_EQ(E().layers[0].first, 10);   // still used
  EXPECT_EQ(E().layers[1].sample, -1);
}

TEST_F(EngineTest, SoundAndSpecNamesAreBareNames) {
  WriteEngine("sd7a");
  std::snprintf(gGameSetup.cars[0].soundName, sizeof(gGameSetup.cars[0].soundName), "../x");
  std::snprintf(gGameSetup.cars[0].specName, sizeof(gGameSetup.cars[0].specName), "../../etc/p");
  Start(0);
  EXPECT_TRUE(E().loaded);
  EXPECT_EQ(E().layers[0].first, 100);   // the default archive
  EXPECT_EQ(E().params[8], 80);
}

}  // namespace
