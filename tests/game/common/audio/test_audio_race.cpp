// A whole race heard: the program on the sample data, headless under
// LOCKSIM=1, the local car's throttle held by a key script, the sound
// library on a stepped WAV device that each car-audio step moves on by
// 1/32 s.  The engine layers' pitch follows the car's rpm at every step and
// the WAV's loudest engine tone moves with it; the countdown is spoken at
// its ticks; music fades in; a second run writes the same WAV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_specs.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEndTick = 448 + 64 * 6;   // six seconds of driving

struct Step {
  int32_t tick = 0;
  float rpm = 0;
  int32_t want = -1, got = -1;   // the newest engine state's pitch, by formula and as queued
  int32_t speech = -1;           // the message being spoken
  int32_t music = 0;             // the music stream's volume
  int64_t frame = 0;             // the WAV frame the step's sound starts at
  int32_t layer = 0;             // the loudest engine layer
};

SndStepDevice* gDevice = nullptr;
bool gMusicByRaceClock = false;
std::vector<Step> gSteps;
int64_t gFrames = 0;

uint64_t HoldThrottle(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  frames[0].throttle = 255;
  return gRace.tick > kEndTick ? kActionExit : 0;
}

// The car-audio step: what the engine was given, then 1/32 s of sound.
void Observe(int32_t tick) {
  Step s;
  s.tick = tick;
  s.frame = gFrames;
  s.speech = AudioSpeech_Current();
  const int32_t stream = AudioMusic_Globals().stream;
  s.music = stream >= 0 ? SNDstreamgetvol(stream) : 0;
  const EngineAudio& e = AudioEngine_Record(0);
  Car_tObj* car = AudioCar_State().players[0].car;
  if (car && e.loaded && car->engineRunTicks != 0) {
    s.rpm = car->rpm;
    const double rev = car->specs && car->specs->maxRpm > 0 ? car->specs->maxRpm : 7000.0;
    const int32_t r = std::clamp(static_cast<int32_t>(car->rpm / rev * 65536.0), 0, 2 << 16);
    const int32_t f = std::max(AudioCar_Doppler(car->position, &car->velocity), 1);
    const int64_t scaled = (int64_t(r) + 13107) * f;
    s.want = static_cast<int32_t>(((scaled + 32768) / 65536) * e.params[8] >> 10);
    s.got = e.ring[(e.write + kEngineRing - 1) % kEngineRing].pitch;
    for (int32_t v : e.volume) s.layer = std::max(s.layer, v);
  }
  gSteps.push_back(s);
  // The music service runs five times a second of the race clock in place
  // of the task list's wall-clock period.
  if (gMusicByRaceClock && gSteps.size() % 6 == 0) AudioMusic_StreamCallback();
  // Reads on their way land before the next step finishes them, so two
  // runs hear the same thing.
  AudioSpeech_WaitReads();
  const int32_t frames = sndoutrate() / 32;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, 128);
    SNDoutstep();
    gDevice->step(n);
    done += n;
  }
  gFrames += frames;
}

// Power at frequency f over frames [from, from + n) of a stereo WAV.
double Power(const std::vector<int16_t>& wav, int64_t from, int64_t n, double f, int32_t rate) {
  const double w = 2.0 * 3.14159265358979 * f / rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int64_t i = from; i < from + n && 2 * i + 1 < int64_t(wav.size()); ++i) {
    const double x = 0.5 * (double(wav[size_t(2 * i)]) + wav[size_t(2 * i + 1)]);
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class AudioRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.str();
    old_ = fs::current_path();
    fs::current_path(dir_);
    REGSTORE_setroot((dir_ + "/config").c_str());
    ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir_));
    std::ofstream fe("fe.txt", std::ios::app);
    // The local car alone: no other engine near its tone.
    fe << "\nNUMCARS = 1\nNUMPLAYLISTSONGS = 1\nPLAYLIST = 0\n";
    Controls_SetSource(&HoldThrottle);
    INPUT_setbackend(HEADLESS_input());
    App_CapturePrint(true);
  }
  void TearDown() override {
    App_CapturePrint(false);
    Controls_SetSource(nullptr);
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
  }

  // One race heard into `wav`; returns what the program printed.
  std::string Run(const std::string& wav, bool music) {
    std::unique_ptr<SndStepDevice> dev = SNDdevicewav(wav);
    gDevice = dev.get();
    gSteps.clear();
    gFrames = 0;
    SNDsetdevice(dev.get());
    SNDsetmanual(1);
    AudioCar_SetStepObserver(&Observe);
    gMusicByRaceClock = music;
    // Without music the song archive is away: its stream would be fed by
    // the wall clock's task list.
    if (!music && fs::exists("zzzymus.viv")) fs::rename("zzzymus.viv", "zzzymus.off");
    if (music && fs::exists("zzzymus.off")) fs::rename("zzzymus.off", "zzzymus.viv");
    std::vector<const char*> words = {"AppName", "LOCKSIM=1", "FE=0"};
    AppMainOptions o;
    o.window = false;
    o.installErrorReporter = false;
    o.singleInstance = false;
    EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
    AudioCar_SetStepObserver(nullptr);
    SNDsetdevice(nullptr);
    SNDsetmanual(0);
    dev.reset();   // the WAV file is finished
    gDevice = nullptr;
    return App_TakePrinted();
  }

  testing_support::TempDir temp_{"audiorace"};
  std::string dir_;
  fs::path old_;
};

TEST_F(AudioRaceTest, EnginePitchFollowsRpmCountdownIsSpokenMusicFadesInAndTwoRunsSoundTheSame) {
  const std::string out = Run(dir_ + "/race1.wav", false);
  ASSERT_GT(gSteps.size(), size_t(kEndTick / 2)) << out;
  // The engine layers' pitch is the formula of the rpm at every step, and
  // it rises with the revs.
  int32_t checked = 0;
  const Step* low = nullptr;
  const Step* high = nullptr;
  for (const Step& s : gSteps) {
    if (s.want < 0) continue;
    ASSERT_EQ(s.got, s.want) << "tick " << s.tick << " rpm " << s.rpm;
    ++checked;
    if (s.tick < 480 || s.layer < 3) continue;   // heard, the start sound over
    if (!low || s.rpm < low->rpm) low = &s;
    if (!high || s.rpm > high->rpm) high = &s;
  }
  EXPECT_GT(checked, 300);
  ASSERT_TRUE(low && high);
  ASSERT_GT(high->rpm, low->rpm + 1000.0f);
  EXPECT_GT(high->got, low->got);
  // Countdown messages 0..3 are spoken from their ticks on.
  for (int32_t n = 0; n < 4; ++n) {
    int32_t first = -1;
    for (const Step& s : gSteps)
      if (s.speech == n) {
        first = s.tick;
        break;
      }
    EXPECT_GE(first, kCountdownTicks[n]) << n;
    EXPECT_LT(first, kCountdownTicks[n] + 16) << n;
  }
  // The WAV's dominant tone below 1 kHz (the effects all lie above it) is
  // where the layer's pitch puts its 220 Hz sample.
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(dir_ + "/race1.wav", &rate, &channels, &wav));
  ASSERT_EQ(channels, 2);
  for (const Step* s : {low, high}) {
    const double want = 220.0 * s->got / 4096.0;
    // The layer follows its state within a few voice ticks: listen from
    // the next step on.
    const int64_t from = s->frame + rate / 32, n = rate / 16;
    double best = 0, at = 0;
    for (double f = 40; f < 1000; f += 1.0) {
      const double p = Power(wav, from, n, f, rate);
      if (p > best) best = p, at = f;
    }
    EXPECT_NEAR(at, want, want * 0.05) << "tick " << s->tick << " rpm " << s->rpm;
  }
  // The same race again: the same sound, sample for sample.
  Run(dir_ + "/race2.wav", false);
  std::vector<int16_t> again;
  ASSERT_TRUE(tools::wav_read(dir_ + "/race2.wav", &rate, &channels, &again));
  ASSERT_EQ(again.size(), wav.size());
  size_t differ = 0;
  for (size_t i = 0; i < wav.size() && differ == 0; ++i)
    if (wav[i] != again[i]) differ = i + 1;
  EXPECT_EQ(differ, 0u) << "first difference at sample " << differ - 1;
  // With music on, the race's song starts silent and fades in.
  Run(dir_ + "/race3.wav", true);
  ASSERT_FALSE(gSteps.empty());
  int32_t loudest = 0;
  for (const Step& s : gSteps) loudest = std::max(loudest, s.music);
  EXPECT_EQ(gSteps.front().music, 0);
  EXPECT_GT(loudest, 0);
}

}  // namespace
