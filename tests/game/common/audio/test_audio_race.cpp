// A whole race heard: the program on the sample data, headless under
// LOCKSIM=1, the local car's throttle held by a key script, the sound
// library on a stepped WAV device that each car-audio step moves on by
// 1/32 s.  The engine layers' pitch follows the car's rpm at every step and
// the WAV's loudest engine tone moves with it; the countdown is spoken at
// its ticks; music fades in; a second run writes the same WAV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_game.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/audio/audio_track.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_specs.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "sound/snd.h"
#include "sound/snd_device.h"
#include "sound/snd_internal.h"
#include "sound/snd_mixer.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/snd_sample_sounds.h"
#include "tools/lib/trackgen.h"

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
  std::string Run(const std::string& wav, bool music, const std::vector<const char*>& more = {}) {
    std::unique_ptr<SndStepDevice> dev = SNDdevicewav(wav);
    gDevice = dev.get();
    gSteps.clear();
    gFrames = 0;
    SNDsetdevice(dev.get());
    SNDsetmanual(1);
    AudioCar_SetStepObserver(observer_);
    gMusicByRaceClock = music;
    // Without music the song archive is away: its stream would be fed by
    // the wall clock's task list.
    if (!music && fs::exists("zzzymus.viv")) fs::rename("zzzymus.viv", "zzzymus.off");
    if (music && fs::exists("zzzymus.off")) fs::rename("zzzymus.off", "zzzymus.viv");
    std::vector<const char*> words = {"AppName", "LOCKSIM=1", "FE=0"};
    words.insert(words.end(), more.begin(), more.end());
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

  AudioCarStepObserver observer_ = &Observe;  // what each car-audio step records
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

// Every message event of a three-car, three-lap race the local car (driven
// by the computer) runs to its finish: what the race's own callers asked to
// say, with the local car's laps, place and finish state at that moment.
struct Said {
  int32_t id = -1, tick = 0, laps = 0, place = 0, finalPlace = 0, finish = 0;
  bool queued = false;
};
std::vector<Said> gSaid;

void WatchSaying(int32_t id, bool queued) {
  Said s;
  s.id = id;
  s.queued = queued;
  s.tick = gRace.tick;
  if (const Car_tObj* car = Car_Get(gGameSetup.localCar)) {
    s.laps = car->race.lapsDone;
    s.place = car->race.place;
    s.finalPlace = car->race.finalPlace;
    s.finish = car->race.finishState;
  }
  gSaid.push_back(s);
}

// Runs to the local car's finish, then steps the result panels with the
// space bar (a press every half second, from four seconds after the
// finish, when the medal is done) until the records panel has spoken.
int32_t gFinishTick = -1;
uint64_t RunToTheFinish(int32_t poll, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (car && car->race.finishState == 2 && gFinishTick < 0) gFinishTick = gRace.tick;
  if (gFinishTick >= 0 && gRace.tick > gFinishTick + 4 * 64 && poll % 16 < 2) {
    const bool down = poll % 16 == 0;
    HEADLESS_window()->inject(down ? KWM_KEYDOWN : KWM_KEYUP, KVK_SPACE,
                              GRAPH_keylparam(1, 57, false, false, !down, !down));
  }
  // Two seconds after the records' message, so it is heard whole.
  const bool recordSaid = !gSaid.empty() && gSaid.back().id >= 113 && gSaid.back().id <= 129;
  if (gFinishTick >= 0 && (gRace.tick > gFinishTick + 20 * 64 || (recordSaid && gRace.tick > gSaid.back().tick + 128)))
    return kActionExit;
  return gRace.tick > 448 + 400 * 64 ? kActionExit : 0;  // never hang
}

bool In(int32_t id, int32_t lo, int32_t hi) { return id >= lo && id <= hi; }

TEST_F(AudioRaceTest, EachRaceSituationSpeaksItsOwnMessageAndItIsHeard) {
  {
    // A third car as the second, on the grid's third place.
    std::ifstream in("fe.txt");
    std::string more = "NUMCARS = 3\nNUM_LAPS = 3\n";
    for (std::string line; std::getline(in, line);)
      if (line.rfind("CAR[1].", 0) == 0)
        more += "CAR[2]." + (line.find(".STARTINGPOS") == 6 ? std::string("STARTINGPOS = 2") : line.substr(7)) + "\n";
    in.close();
    std::ofstream("fe.txt", std::ios::app) << more;
  }
  gSaid.clear();
  gFinishTick = -1;
  Controls_SetSource(&RunToTheFinish);
  AudioSpeech_SetSayObserver(&WatchSaying);
  const std::string out = Run(dir_ + "/speech.wav", false, {"CAR[0].AIDRIVE=1"});
  AudioSpeech_SetSayObserver(nullptr);
  ASSERT_GE(gFinishTick, 0) << out;
  // Every message the race said was taken: the sample archive has them all.
  for (const Said& s : gSaid) EXPECT_TRUE(s.queued) << "message " << s.id << " at tick " << s.tick;
  // The countdown, 0..3 in turn; then the two laps' announcements, in the
  // order the lap's end makes them; then the finish and the records.
  ASSERT_GE(gSaid.size(), 4u);
  for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(gSaid[size_t(n)].id, n);
  // (The finish's messages are those after the second lap's.)
  std::vector<Said> lap[2], finish;
  for (size_t i = 4; i < gSaid.size(); ++i) {
    const Said& s = gSaid[i];
    if (s.laps >= 1 && s.laps <= 2 && s.finish != 2 && finish.empty()) lap[s.laps - 1].push_back(s);
    else if (!lap[1].empty()) finish.push_back(s);
    else ADD_FAILURE() << "message " << s.id << " after " << s.laps << " laps";
  }
  for (int32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(testing::Message() << "lap " << n + 1);
    const std::vector<Said>& l = lap[n];
    ASSERT_GE(l.size(), 2u);
    // "Lap n" (either voice), then the place (either voice).
    EXPECT_TRUE(l[0].id == 132 + n || l[0].id == 140 + n) << l[0].id;
    const int32_t p = l[1].place - 1;
    EXPECT_TRUE(l[1].id == 53 + p || l[1].id == 62 + p) << l[1].id << " in place " << l[1].place;
    // Then the gap to the leader when behind (71..96), a best lap (49..52)
    // on the second lap only when it was quicker, and "final lap" (107..112)
    // after the second lap only.
    size_t i = 2;
    if (i < l.size() && In(l[i].id, 71, 96)) ++i;
    if (n == 1 && i < l.size() && In(l[i].id, 49, 52)) ++i;
    if (n == 1) {
      ASSERT_LT(i, l.size());
      EXPECT_TRUE(In(l[i].id, 107, 112)) << l[i].id;
      ++i;
    }
    EXPECT_EQ(i, l.size());
  }
  // At the finish: the place (7 + r for a win, 8 + p for places 2..7), "last
  // place" (17 + r) when it came last; then, on the records panel, a new lap
  // record (125..129) or a new race record (113..124).
  ASSERT_GE(finish.size(), 2u);
  // (The finish's copy of the record holds the place.)
  const int32_t place = finish[0].place > 0 ? finish[0].place : finish[0].finalPlace;
  ASSERT_GE(place, 1) << "laps " << finish[0].laps << " finish " << finish[0].finish;
  size_t i = 0;
  if (place == 1) EXPECT_TRUE(In(finish[i].id, 7, 8)) << finish[i].id;
  else EXPECT_EQ(finish[i].id, 8 + place - 1);
  ++i;
  if (place == 3) EXPECT_TRUE(In(finish[i++].id, 17, 18));
  ASSERT_LT(i, finish.size());
  EXPECT_TRUE(In(finish[i].id, 113, 129)) << finish[i].id;
  EXPECT_EQ(i + 1, finish.size());

  // Each message is heard: while it is spoken, the loudest of the six notes
  // the messages are made of (within 1.05 .. 1.9 kHz) are its own three.
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(dir_ + "/speech.wav", &rate, &channels, &wav));
  int32_t heard = 0;
  for (const Said& s : gSaid) {
    int64_t from = -1, to = -1;
    for (const Step& st : gSteps)
      if (st.speech == s.id && st.tick >= s.tick) {
        if (from < 0) from = st.frame;
        to = st.frame + rate / 32;
      } else if (from >= 0) {
        break;
      }
    if (from < 0) continue;   // a message queued while another spoke may follow it late
    ++heard;
    const std::array<double, 3> tones = tools::speech_message_tones(s.id);
    double power[6];
    double most = 0;
    for (int d = 0; d < 6; ++d) {
      power[d] = Power(wav, from, to - from, tools::kSpeechLowHz + tools::kSpeechStepHz * d, rate);
      most = std::max(most, power[d]);
    }
    for (int d = 0; d < 6; ++d) {
      const double hz = tools::kSpeechLowHz + tools::kSpeechStepHz * d;
      const bool its = std::find(tones.begin(), tones.end(), hz) != tones.end();
      if (its) EXPECT_GT(power[d], most * 0.05) << "message " << s.id << " note " << hz;
      else EXPECT_LT(power[d], most * 0.02) << "message " << s.id << " note " << hz;
    }
  }
  EXPECT_GE(heard, int32_t(gSaid.size()) - 2);
}

// The sample track's ambience heard: the local car (driven by the
// computer, alone) leaves the start, 300 m from the grandstand, and passes
// the stand.  The scene's crowd emitter holds a track voice from the start
// on; the voice is silent while the car is beyond the emitter's radius and
// loud near the stand, and the WAV's crowd band (about 900 Hz) is loud
// there and quiet at the start.  The weather vane on the stand's roof
// sounds its creak (an animated object's sound from "animdefs.txt") while
// the car is near it.  The crowd's bank is ADPCM with a volume-modulation
// table, the creak's 8-bit PCM under an envelope with a pitch-modulation
// table: the voices move through them as they play.  As the car runs past
// the stand's middle its sound cue fires, once, and the crowd's cheer is
// heard: a voice of the cheer's bank, and the WAV's cheer band (about
// 1500 Hz) loud after the cue and quiet before it.
struct Ambience {
  int64_t frame = 0;
  float crowdDistance = 1e9f, creakDistance = 1e9f;
  int32_t crowdVolume = -1;  // the crowd voice's volume; -1 without a playing voice
  int32_t crowdVoice = -1, crowdSway = -1;  // that voice and where it is in its volume-modulation table
  bool creak = false;        // the vane's creak holds a playing voice
  int32_t creakHandle = -1;  // that voice, its envelope level (16.16) and playback ratio
  int32_t creakLevel = 0, creakRatio = 0;
  bool cueFired = false;     // the stand's sound cue has acted
  float cueDistance = 1e9f;  // from the car to the cue
  bool cheer = false;        // the cheer's bank holds a playing voice
};
std::vector<Ambience> gAmbience;

void ObserveAmbience(int32_t tick) {
  Ambience a;
  a.frame = gFrames;
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  for (CSceneElem* e : Scene_GetElements())
    if (auto* crowd = dynamic_cast<CAudioElem*>(e); crowd && car && crowd->params.bankId == TrackGenModel::kCrowdBank)
      a.crowdDistance = Length(crowd->GetSoundParams()->position - car->position);
  for (CTriggerElem* t : Scene_GetTickTriggers())
    if (t->GetKind() == kTriggerSound && car) {
      a.cueFired = a.cueFired || t->fired != 0;
      a.cueDistance = Length(t->Position() - car->position);
    }
  for (int32_t i = 0; i < kAudioTrackSlots && car && tick > 448; ++i) {
    const AudioTrackSlot& s = AudioTrack_Slot(i);
    if (!s.params) continue;
    const bool playing = s.voice >= 0 && !SNDdone(s.voice);
    const float d = Length(s.params->position - car->position);
    const SNDVOICE* v = playing ? &sndlib().voices[s.voice & 0xFF] : nullptr;
    if (s.params->bankId == TrackGenModel::kCrowdBank) {
      if (playing) a.crowdVolume = SNDgetvol(s.voice), a.crowdVoice = s.voice, a.crowdSway = v->vmodpos;
    } else if (s.params->bankId == TrackGenModel::kCreakBank) {
      a.creakDistance = std::min(a.creakDistance, d);
      a.creak = a.creak || playing;
      if (playing) a.creakHandle = s.voice, a.creakLevel = v->envlevel, a.creakRatio = v->ratio;
    } else if (s.params->bankId == TrackGenModel::kCheerBank) {
      a.cheer = a.cheer || playing;
    }
  }
  if (tick > 448) gAmbience.push_back(a);
  Observe(tick);
}

uint64_t DriveOn(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  return gRace.tick > 448 + 16 * 64 ? kActionExit : 0;
}

TEST_F(AudioRaceTest, TheSampleTrackSoundsItsCrowdAndItsWeatherVane) {
  gAmbience.clear();
  Controls_SetSource(&DriveOn);
  observer_ = &ObserveAmbience;
  const std::string out = Run(dir_ + "/ambience.wav", false, {"CAR[0].AIDRIVE=1"});
  ASSERT_GT(gAmbience.size(), 300u) << out;
  int32_t far = 0, near = 0, nearPlaying = 0, creaking = 0;
  double farPower = 0, nearPower = 0;
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(dir_ + "/ambience.wav", &rate, &channels, &wav));
  auto band = [&](int64_t from) {
    double p = 0;
    for (double f = tools::kCrowdHz - 40; f <= tools::kCrowdHz + 40; f += 5) p += Power(wav, from, rate / 32, f, rate);
    return p;
  };
  for (const Ambience& a : gAmbience) {
    if (a.crowdDistance > TrackGenModel::kCrowdRadius + 20) {
      ++far;
      EXPECT_LE(a.crowdVolume, 0) << "at " << a.crowdDistance << " m";
      farPower += band(a.frame);
    } else if (a.crowdDistance < TrackGenModel::kCrowdInner - 5) {
      ++near;
      nearPlaying += a.crowdVolume > 0;
      nearPower += band(a.frame);
    }
    if (a.creakDistance < TrackGenModel::kCreakRange - 10) creaking += a.creak;
  }
  ASSERT_GT(far, 20);
  ASSERT_GT(near, 10);
  // (A voice that ended starts again at the next visit of its element.)
  EXPECT_GT(nearPlaying, near * 3 / 4);
  EXPECT_GT(nearPower / near, 50.0 * farPower / far);
  EXPECT_GT(creaking, 0) << AudioTrack_AnimEmitterCount() << " animated emitters";
  // The crowd's loudness sways: its voice moves through its modulation
  // table as it plays.
  int32_t swaying = 0, steady = 0;
  for (size_t i = 1; i < gAmbience.size(); ++i)
    if (gAmbience[i].crowdVoice >= 0 && gAmbience[i].crowdVoice == gAmbience[i - 1].crowdVoice)
      ++(gAmbience[i].crowdSway != gAmbience[i - 1].crowdSway ? swaying : steady);
  EXPECT_GT(swaying, 10 * steady + 10);
  // Each creak heard whole swells from silence to full under its envelope
  // and dies away by its end, its pitch wavering as it plays.
  int32_t whole = 0;
  for (size_t i = 0; i < gAmbience.size();) {
    const int32_t h = gAmbience[i].creakHandle;
    size_t j = i;
    int32_t peak = 0;
    std::set<int32_t> ratios;
    for (; j < gAmbience.size() && gAmbience[j].creakHandle == h; ++j) {
      peak = std::max(peak, gAmbience[j].creakLevel);
      ratios.insert(gAmbience[j].creakRatio);
    }
    // (Whole: it ended by itself, the vane starting the next creak at once,
    // not cut short by the car leaving.)
    const bool heardWhole = h >= 0 && i > 0 && gAmbience[i - 1].creakHandle < 0 && j + 1 < gAmbience.size() &&
                            gAmbience[j + 1].creakHandle >= 0;
    if (heardWhole) {
      SCOPED_TRACE(testing::Message() << "creak at step " << i << " for " << j - i << " steps");
      ++whole;
      EXPECT_LT(gAmbience[i].creakLevel, 127 << 16);
      EXPECT_GT(peak, 120 << 16);
      EXPECT_LT(gAmbience[j - 1].creakLevel, peak / 2);
      EXPECT_GT(ratios.size(), 3u);
    }
    i = j;
  }
  EXPECT_GT(whole, 3);
  // The cheer: the cue acts once, with the car inside its sphere; the
  // cheer plays from then on, not before, and is heard.
  size_t cue = 0;
  while (cue < gAmbience.size() && !gAmbience[cue].cueFired) ++cue;
  ASSERT_LT(cue, gAmbience.size()) << "the cheer's cue never fired";
  EXPECT_LT(gAmbience[cue].cueDistance, TrackGenModel::kCheerCueRadius + 1.0f);
  EXPECT_GT(gAmbience[cue - 1].cueDistance, TrackGenModel::kCheerCueRadius - 2.0f);
  size_t cheerFrom = 0;
  while (cheerFrom < gAmbience.size() && !gAmbience[cheerFrom].cheer) ++cheerFrom;
  ASSERT_LT(cheerFrom, gAmbience.size()) << "the cheer was never played";
  EXPECT_GE(cheerFrom, cue);
  EXPECT_LE(cheerFrom, cue + 4);
  auto cheerBand = [&](int64_t from, int64_t frames) {
    double p = 0;
    for (double f = tools::kCheerHz - 100; f <= tools::kCheerHz + 100; f += 10) p += Power(wav, from, frames, f, rate);
    return p;
  };
  const int64_t half = rate / 2;
  EXPECT_GT(cheerBand(gAmbience[cheerFrom].frame, half), 8.0 * cheerBand(gAmbience[cue].frame - half, half));
}

// A winter race on the farmland circuit (the sample sky's storm, drawn on
// the recording driver): the storm's flashes cue thunder now and then, a
// clap from the track banks 991..999 that loads on demand and plays; the
// WAV's rumble band (below the claps' 120 Hz top) swells while it rolls.
struct ThunderStep {
  int64_t frame = 0;
  int32_t voice = -1;   // a playing voice of a thunder bank
};
std::vector<ThunderStep> gThunder;
int32_t gThunderFrom = -1;   // the step the first clap was heard at

int32_t ThunderVoice() {
  for (int32_t i = 0; i < kAudioCacheEntries; ++i) {
    const AudioBankCacheEntry& e = AudioSfx_CacheEntry(i);
    if (e.kind != 0 || e.handle < 0 || e.id < tools::kThunderFirstId ||
        e.id >= tools::kThunderFirstId + tools::kThunderClaps)
      continue;
    for (int32_t k = 0; k < sndlib().totalvoices; ++k) {
      const SNDVOICE& v = sndlib().voices[k];
      if (v.state == 1 && v.bank == e.handle && v.handle >= 0) return v.handle;
    }
  }
  return -1;
}

void ObserveThunder(int32_t tick) {
  ThunderStep t;
  t.frame = gFrames;
  t.voice = ThunderVoice();
  if (t.voice >= 0 && gThunderFrom < 0) gThunderFrom = static_cast<int32_t>(gThunder.size());
  gThunder.push_back(t);
  Observe(tick);
}

// The sky's flashes follow the wall clock's timer (the sky counts its
// ticks), so the race is held to at most twice the speed of a race a
// player drives: its thunder comes about as often in race time as in play.
std::chrono::steady_clock::time_point gStormStart;

uint64_t UntilTheThunderRolled(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gThunderFrom >= 0 && static_cast<int32_t>(gThunder.size()) > gThunderFrom + 3 * 32) return kActionExit;
  const auto wall = std::chrono::steady_clock::now() - gStormStart;
  if (wall > std::chrono::seconds(testing_support::ScaledSeconds(240))) return kActionExit;  // never hang
  const auto race = std::chrono::milliseconds(int64_t(std::max(gRace.tick, 0)) * 1000 / 64 / 2);
  if (race > wall) std::this_thread::sleep_for(race - wall);
  return 0;
}

TEST_F(AudioRaceTest, AStormsFlashesAreFollowedByThunder) {
  ASSERT_TRUE(tools::SkyWriter_WriteSampleWinterFiles(dir_ + "/tracks", "farmland"));
  std::ofstream("fe.txt", std::ios::app) << "TRACK_NAME = farmland\n";
  gThunder.clear();
  gThunderFrom = -1;
  gStormStart = std::chrono::steady_clock::now();
  Controls_SetSource(&UntilTheThunderRolled);
  observer_ = &ObserveThunder;
  const std::string out = Run(dir_ + "/storm.wav", false, {"CAR[0].AIDRIVE=1", "DRIVER=record"});
  ASSERT_GE(gThunderFrom, 0) << "no thunder in " << gThunder.size() << " steps\n" << out;
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(dir_ + "/storm.wav", &rate, &channels, &wav));
  // Power in four 30 Hz bands over 20 .. 140 Hz, half a second from the
  // clap on against half a second a second before it: the rumble lifts
  // every band a thousandfold, where the engine's tone (which can lie this
  // low) fills one or, on a border, two.
  const int64_t start = gThunder[size_t(gThunderFrom)].frame;
  int32_t louder = 0;
  for (double low = 20; low < 140; low += 30) {
    double before = 0, during = 0;
    for (double f = low; f < low + 30; f += 1) {
      before += Power(wav, std::max<int64_t>(0, start - rate), rate / 2, f, rate);
      during += Power(wav, start, rate / 2, f, rate);
    }
    louder += during > 10.0 * before;
  }
  EXPECT_GE(louder, 2) << "of the four bands below 140 Hz, " << louder << " rose tenfold";
}

// The autobahn's roof: the car (driven by the computer) leaves the grid and
// drives under the roof over the start straight.  The default engine's
// layers send to the race's reverb (their bank's effect send), a trace of
// it in the open and all of it under the roof: there the engine voices'
// software send rises and the effect unit, which stays idle while nothing
// sends to it, runs on their sound.
struct RoofStep {
  bool roof = false;    // the tunnel reverb is full
  int32_t send = 0;     // the largest software send of a playing engine voice
  int32_t idle = 0;     // blocks since a voice last sent to the effect
};
std::vector<RoofStep> gRoof;

void ObserveRoof(int32_t tick) {
  RoofStep r;
  r.roof = AudioSfx_ReverbAmount() == 100;
  r.idle = sndfxidle();
  const int32_t engine = AudioEngine_Record(0).bank;
  for (int32_t k = 0; k < sndlib().totalvoices; ++k) {
    const SNDVOICE& v = sndlib().voices[k];
    if (v.state == 1 && engine >= 0 && v.bank == engine) r.send = std::max<int32_t>(r.send, v.swsend);
  }
  if (tick > 448) gRoof.push_back(r);
  Observe(tick);
}

uint64_t ThroughTheRoof(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  // Out from under the roof again: a step in the open after one under it.
  const bool under = std::any_of(gRoof.begin(), gRoof.end(), [](const RoofStep& r) { return r.roof; });
  const bool past = under && !gRoof.back().roof;
  return past || gRace.tick > 448 + 40 * 64 ? kActionExit : 0;
}

TEST_F(AudioRaceTest, UnderTheAutobahnsRoofTheEngineIsHeardThroughTheReverb) {
  std::ofstream("fe.txt", std::ios::app) << "TRACK_NAME = autobahn\n";
  gRoof.clear();
  Controls_SetSource(&ThroughTheRoof);
  observer_ = &ObserveRoof;
  const std::string out = Run(dir_ + "/roof.wav", false, {"CAR[0].AIDRIVE=1"});
  // (Out of the roof the reverb falls back to its trace over a few steps.)
  int32_t roofed = 0, openSend = 0;
  for (const RoofStep& r : gRoof) {
    if (!r.roof) {
      if (roofed == 0) openSend = std::max(openSend, r.send);
      continue;
    }
    ++roofed;
    if (r.send < 40 || r.idle >= 2000) {
      ADD_FAILURE() << "under the roof: engine send " << r.send << ", effect idle for " << r.idle << " blocks";
      break;
    }
  }
  ASSERT_GT(roofed, 32) << out;
  EXPECT_GT(openSend, 0);
  EXPECT_LT(openSend, 20);
}

}  // namespace

// The low audio quality: the race plays the little banks ("Lil" before the
// name) of the sample sound folder on the low quality's 16 kHz output, and
// a race's levels come from the sound folder's "game.spl".  At each step:
// the race effects and front-end slots' banks and the level block.
struct LowStep {
  int32_t raceBank = -1, frontEndBank = -1, engineLevel = -1;
  int64_t frame = 0;
};
std::vector<LowStep> gLow;

void ObserveLow(int32_t tick) {
  const AudioCmnState& a = AudioCmn_State();
  gLow.push_back({a.slots[3].handle, a.slots[7].handle, a.levels[kLevelEngine], gFrames});
  Observe(tick);
}

TEST_F(AudioRaceTest, AtLowQualityTheRacePlaysTheLittleBanksAtItsOwnLevels) {
  gLow.clear();
  observer_ = &ObserveLow;
  const std::string out = Run(dir_ + "/low.wav", false, {"AUDIOQUALITY=2"});
  ASSERT_GT(gLow.size(), 300u) << out;
  for (const LowStep& s : {gLow.front(), gLow.back()}) {
    EXPECT_GE(s.raceBank, 0);
    EXPECT_GE(s.frontEndBank, 0);
    EXPECT_EQ(s.engineLevel, tools::kRaceEngineLevel);
  }
  // The race's effects (tones of 2 kHz and up) are heard on the 16 kHz
  // output, about a twentieth of the engine's power; without the race's
  // bank the band holds only the vane's creak, a fifth of that.
  int32_t rate = 0, channels = 0;
  std::vector<int16_t> wav;
  ASSERT_TRUE(tools::wav_read(dir_ + "/low.wav", &rate, &channels, &wav));
  EXPECT_EQ(rate, tools::kLittleBankRate);
  double effects = 0, engine = 0;
  for (int64_t from = 0; from + rate / 8 < int64_t(wav.size() / 2); from += rate / 8) {
    for (double f = 2000; f < 7000; f += 40) effects += Power(wav, from, rate / 8, f, rate);
    for (double f = 100; f < 1000; f += 40) engine += Power(wav, from, rate / 8, f, rate);
  }
  EXPECT_GT(engine, 0.0);
  EXPECT_GT(effects, engine * 0.03) << "effects " << effects << " engine " << engine;
}
