// Positional car audio: candidates and entries, Doppler, attenuation, pan,
// horn patterns and the local engine.
#include <memory>
#include <vector>

#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/world/sim_path.h"
#include "tests/game/common/audio/audio_fixture.h"
#include "tools/lib/big_writer.h"

namespace {

class CarAudioTest : public AudioTest {
 protected:
  void TearDown() override {
    AudioCar_PinListener(nullptr);
    gCarLists = CarLists{};
    AudioCar_Reset();
    AudioTest::TearDown();
  }
  Car_tObj* Add(int32_t kind, Vec3 pos) {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->kind = kind;
    c->carNumber = gCarLists.allCount;
    c->active = 1;
    c->position = pos;
    c->body = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    gCarLists.all[gCarLists.allCount++] = c;
    return c;
  }
  AudioListener Still() {
    AudioListener l;
    l.position = Vec3{0, 0, 0};
    l.hasVelocity = false;
    return l;
  }
  // The engine archive of car 0 ("sd7a.viv"): a bank of 12 samples and
  // loudness tables that are 100 at every speed.
  void WriteEngineArchive() {
    const int8_t s[8] = {0, -1, -1, -1, -1, -1, -1, -1};
    std::vector<int8_t> all(512, 100);
    const std::vector<uint8_t> big = tools::big_write(
        1, {{"sd7a.bnk", tools::engine_bank(12)},
            {"sd7a.ect", tools::crdl_table(s, {all})},
            {"sd7a.elt", tools::crdl_table(s, {all})},
            {"sd7a.cct", tools::crdl_table(s, {all})},
            {"sd7a.clt", tools::crdl_table(s, {all})}});
    FILE* f = std::fopen((dir_ / "sd7a.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

TEST_F(CarAudioTest, CandidatesByRangeAndOrder) {
  Start(0);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  Car_tObj* at300 = Add(kCarComputer, {300, 0, 0});
  Car_tObj* at299 = Add(kCarComputer, {0, 0, 299});
  Car_tObj* traffic50 = Add(kCarTraffic, {50, 0, 0});
  Car_tObj* traffic49 = Add(kCarTraffic, {0, 0, -49});
  Car_tObj* tieA = Add(kCarComputer, {0, 0, 20});
  Car_tObj* tieB = Add(kCarComputer, {20, 0, 0});
  Car_tObj* gone = Add(kCarComputer, {5, 0, 0});
  gone->active = 0;
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioCar_SetListener(Still());
  AudioCar_AssignChannels(0, 0, 4);
  const AudioCarEntry* e = AudioCar_State().entries;
  EXPECT_EQ(e[0].car, tieA);   // equal distance: the first met stays ahead
  EXPECT_EQ(e[1].car, tieB);
  EXPECT_EQ(e[2].car, traffic49);
  EXPECT_EQ(e[3].car, at299);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(e[i].car, at300);
    EXPECT_NE(e[i].car, traffic50);
    EXPECT_NE(e[i].car, own);
  }
  // A car leaving range frees its entry; the others keep theirs.
  tieB->position = Vec3{500, 0, 0};
  AudioCar_AssignChannels(0, 0, 4);
  EXPECT_EQ(e[0].car, tieA);
  EXPECT_EQ(e[1].car, nullptr);
  EXPECT_EQ(e[2].car, traffic49);
  EXPECT_EQ(e[3].car, at299);
}

// Leaves the stack below the caller full of copies of `c`, as a deeper call
// that held the car's pointer would.
__attribute__((noinline)) void StackFullOf(Car_tObj* c) {
  Car_tObj* volatile fill[512];
  for (Car_tObj* volatile& f : fill) f = c;
}

// Two entries of the four (as split screen hands each player): a car gone
// out of range frees its entry whatever the stack beyond the two
// candidates held.
TEST_F(CarAudioTest, APartOfTheEntriesReadsOnlyItsOwnCandidates) {
  Start(0);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  Car_tObj* near = Add(kCarComputer, {0, 0, 20});
  Car_tObj* far = Add(kCarComputer, {0, 0, 30});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioCar_SetListener(Still());
  AudioCar_AssignChannels(0, 0, 2);
  const AudioCarEntry* e = AudioCar_State().entries;
  ASSERT_EQ(e[0].car, near);
  ASSERT_EQ(e[1].car, far);
  far->position = Vec3{500, 0, 0};
  StackFullOf(far);
  AudioCar_AssignChannels(0, 0, 2);
  EXPECT_EQ(e[0].car, near);
  EXPECT_EQ(e[1].car, nullptr);
}

TEST_F(CarAudioTest, DopplerAttenuationAndPan) {
  AudioListener l = Still();
  AudioCar_SetListener(l);
  const Vec3 src{0, 0, 100};
  struct Case { Vec3 v; int32_t want; };
  const Case cases[] = {{{0, 0, 0}, 0x10000},          {{0, 0, 34}, 59578},
                        {{0, 0, -170}, 0x20000},        {{0, 0, -340}, -1},
                        {{0, 0, -400}, -1},             {{34, 0, 0}, 0x10000}};
  for (const Case& c : cases) EXPECT_NEAR(AudioCar_Doppler(src, &c.v), c.want, 1) << c.v.z;
  l.hasVelocity = true;
  l.velocity = Vec3{0, 0, 34};   // the listener follows the source
  AudioCar_SetListener(l);
  const Vec3 same{0, 0, 34};
  EXPECT_EQ(AudioCar_Doppler(src, &same), 0x10000);
  EXPECT_EQ(AudioCar_Doppler(l.position, &same), 0x10000);   // at the listener
  const int32_t att[][2] = {{0, 1024}, {14, 128}, {2046, 1}};
  for (const auto& a : att) EXPECT_EQ(AudioCar_Attenuation(a[0] << 16), a[1]);
  EXPECT_EQ(AudioCar_Attenuation(98304), 585);   // 1.5 m: needs the 64-bit division
  EXPECT_EQ(AudioSfx_Pan(AudioCar_Pan(l, {0, 0, 10})), 64);
  EXPECT_GT(AudioSfx_Pan(AudioCar_Pan(l, {10, 0, 0})), 120);
  EXPECT_LT(AudioSfx_Pan(AudioCar_Pan(l, {-10, 0, 0})), 8);
  gGameSetup.mirror = 1;
  EXPECT_LT(AudioSfx_Pan(AudioCar_Pan(l, {10, 0, 0})), 8);
  gGameSetup.mirror = 0;
}

TEST_F(CarAudioTest, HornPatternRepeatsWithPauses) {
  Start(0);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  Car_tObj* ai = Add(kCarComputer, {0, 0, 20});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioCar_Update();
  ASSERT_EQ(AudioCar_State().entries[0].car, ai);
  AudioCar_Honk(ai, 2, 3, 2);
  std::string flags;
  for (int i = 0; i < 10; ++i) {
    AudioCar_Update();
    flags += AudioCar_State().entries[0].hornFlag ? '1' : '0';
  }
  EXPECT_EQ(flags, "1100011000");
  EXPECT_EQ(AudioSfx_Channel(39).voice, -1);
}

TEST_F(CarAudioTest, LocalEngineFollowsRpm) {
  ASSERT_NO_FATAL_FAILURE(WriteEngineArchive());
  Start(0);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  const EngineAudio& e = AudioEngine_Record(0);
  ASSERT_TRUE(e.loaded);
  own->engineRunTicks = 1;
  own->throttle = 255;
  int32_t lastPitch = -1;
  for (float rpm : {1000.0f, 3000.0f, 5000.0f}) {
    own->rpm = rpm;
    const uint8_t at = e.write;
    AudioCar_Update();
    const int32_t r = static_cast<int32_t>(rpm / 7000.0f * 65536.0f);
    const int64_t scaled = (int64_t(r) + 13107) * 0x10000;
    EXPECT_EQ(e.ring[at].pitch, ((scaled + 32768) / 65536) * 80 >> 10) << rpm;
    EXPECT_GT(e.ring[at].pitch, lastPitch);
    lastPitch = e.ring[at].pitch;
    EXPECT_GT(e.ring[at].throttle, 0);   // running, throttle held
    Run(4);
  }
  own->engineRunTicks = 0;   // engine off: the stop sound, no throttle
  const uint8_t at = e.write;
  AudioCar_Update();
  EXPECT_EQ(e.ring[at].throttle, 0);
  EXPECT_GE(e.stopVoice, 0);
}

}  // namespace

namespace {

TEST_F(CarAudioTest, CopSirenFollowsTheDriversSwitch) {
  Start(0);
  AudioCmn_AddBank("sirens", tools::engine_bank(12), 3);   // samples 6..9 exist
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  Car_tObj* cop = Add(kCarComputer | kCarCop, {0, 0, 20});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioCar_Update();
  ASSERT_EQ(AudioCar_State().entries[0].car, cop);
  AudioCar_Siren(cop, 1);
  AudioCar_Update();
  EXPECT_TRUE(AudioCar_State().sirens[0].active);
  EXPECT_EQ(AudioCar_State().sirens[0].marker, 0);
  AudioCar_Update();
  EXPECT_EQ(AudioCar_State().sirens[0].updates, 1);
  EXPECT_GE(AudioCar_State().sirens[0].voice, 0);
  AudioCar_Siren(cop, 0);
  AudioCar_Update();
  EXPECT_FALSE(AudioCar_State().sirens[0].active);
  EXPECT_EQ(AudioCar_State().sirens[0].voice, -1);
}

}  // namespace


namespace {

TEST_F(CarAudioTest, WrongWayBeepsAfterTwoThreeAndFourSeconds) {
  Start(0);
  SimPath* path = SimPath_Create();
  std::vector<SimPathNode> nodes(2);
  nodes[0].forward = nodes[1].forward = Vec3{0, 0, 1};
  nodes[1].position = Vec3{0, 0, 10};
  ASSERT_TRUE(path->Build(nodes, {}));
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  own->locator.node = 0;
  own->gear = 3;
  own->velocity = Vec3{0, 0, -10};   // against the path
  std::vector<int> beeps;
  for (int step = 1; step <= 5 * 32; ++step)
    if (AudioCar_WrongWayStep(own)) beeps.push_back(step);
  EXPECT_EQ(beeps, (std::vector<int>{64, 96, 128}));
  // Turning round, reversing or finishing starts the count again.
  struct Case { Vec3 v; int gear; int finish; int reverse; };
  const Case resets[] = {{{0, 0, 10}, 3, 0, 0}, {{0, 0, -10}, 0, 0, 0}, {{0, 0, -10}, 3, 2, 0}, {{0, 0, 10}, 3, 0, 1}};
  for (const Case& c : resets) {
    own->velocity = Vec3{0, 0, -10};
    own->gear = 3;
    for (int i = 0; i < 63; ++i) AudioCar_WrongWayStep(own);
    own->velocity = c.v;
    own->gear = static_cast<int8_t>(c.gear);
    own->race.finishState = c.finish;
    gGameSetup.reverse = c.reverse;
    const bool beeped = AudioCar_WrongWayStep(own);
    EXPECT_FALSE(beeped) << c.v.z << " " << c.gear << " " << c.finish;
    own->race.finishState = 0;
    gGameSetup.reverse = 0;
    own->velocity = Vec3{0, 0, -10};
    own->gear = 3;
    EXPECT_FALSE(AudioCar_WrongWayStep(own));   // counting again from the start
  }
  // A police car driven by a player goes by its two path words, whatever its velocity.
  Car_tObj* cop = Add(kCarHuman | kCarCop | kCarHumanCop, {0, 0, 0});
  cop->locator.node = 0;
  cop->gear = 3;
  cop->velocity = Vec3{0, 0, 10};   // along the path
  cop->pathPosition[0] = 4;
  cop->pathPosition[1] = 5;
  int copBeeps = 0;
  for (int step = 1; step <= 64; ++step) copBeeps += AudioCar_WrongWayStep(cop) ? 1 : 0;
  EXPECT_EQ(copBeeps, 1);
  cop->pathPosition[1] = 4;
  cop->velocity = Vec3{0, 0, -10};   // against the path, but the words agree
  for (int step = 1; step <= 64; ++step) EXPECT_FALSE(AudioCar_WrongWayStep(cop));
  SimPath_Destroy();
}

TEST_F(CarAudioTest, ImpactSoundsNeverRepeatAndTheCooldownHoldsTheNextBack) {
  Start(0);
  struct Case { int a, b, base; };
  const Case cases[] = {{0, 0, 64}, {3, 3, 48}, {0, 5, 64}, {3, 5, 60}, {0, 10, 67}, {3, 10, 54},
                        {0, 16, 86}, {3, 26, 108}, {3, 23, 102}, {0, 20, 121}};
  for (const Case& c : cases) {
    int32_t last = -1;
    for (int i = 0; i < 40; ++i) {
      const int32_t s = AudioCar_PickImpactSample(100, c.a, c.b);
      ASSERT_GE(s, c.base) << c.a << "/" << c.b;
      ASSERT_LE(s, c.base + 2) << c.a << "/" << c.b;
      ASSERT_NE(s, last) << c.a << "/" << c.b << " pick " << i;
      last = s;
    }
  }
  const int32_t fixed[][3] = {{30, 7, 19}, {4, 7, 32}, {7, 29, 13}, {7, 5, 0}, {0, 13, 0}, {0, 99, 0}};
  for (const auto& f : fixed) EXPECT_EQ(AudioCar_PickImpactSample(100, f[0], f[1]), f[2]);
  // A strong impact plays; one as strong right after it waits out the
  // cooldown (strength 10 m/s: 63 + 64, a cooldown of 7 steps).
  AudioCmn_AddBank("effects", tools::engine_bank(70), 3);
  AudioCar_ClearRaceState();
  AudioCar_PlayEvent(-1, 0, 0, 10 << 16, 0, 0, nullptr);
  const int32_t first = AudioSfx_Channel(51).voice;
  EXPECT_GE(first, 0);
  AudioCar_PlayEvent(-1, 0, 0, 10 << 16, 0, 0, nullptr);
  EXPECT_EQ(AudioSfx_Channel(51).voice, first);
  EXPECT_EQ(AudioCar_State().impactCooldown, 127 / 16);
}

TEST_F(CarAudioTest, TyreEventsPickTheirSampleAndStopWithTheirCompanion) {
  Start(0);
  AudioCmn_AddBank("effects", tools::engine_bank(48), 3);   // samples up to 47
  struct Case { int a, b, sample; };
  const Case cases[] = {{3, 5, 40}, {1, 8, 46}, {2, 9, 47}, {0, 13, 42}, {3, 6, 40}, {0, 6, 45},
                        {0, 7, 41}, {0, 10, 43}, {0, 12, 44}, {0, 2, 44}, {0, 30, 44}};
  for (const Case& c : cases) {
    AudioCar_PlayEvent(20, c.a, c.b, 1 << 16, 0, 0, nullptr);
    EXPECT_EQ(AudioSfx_Channel(20).sample, c.sample) << c.a << "/" << c.b;
  }
  // A dented side scrapes on the companion channel; strength 0 stops both.
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  own->damageZones[7] = 50;
  own->localVelocity[0] = 1;   // sliding to the right
  AudioCar_PlayEvent(18, 0, 7, 1 << 16, 0, 0, own);
  EXPECT_EQ(AudioSfx_Channel(18).sample, 41);
  EXPECT_EQ(AudioSfx_Channel(22).sample, 40);
  EXPECT_GT(AudioCar_State().scrape[own->carNumber], 30);
  AudioCar_PlayEvent(18, 0, 7, 0, 0, 0, own);
  EXPECT_EQ(AudioSfx_Channel(18).voice, -1);
  EXPECT_EQ(AudioSfx_Channel(22).voice, -1);
}

// The own car's impact is heard from its contact point: the car's
// housekeeping turns the impact into a sound event (and clears the impact)
// a tick before the audio step plays it.
TEST_F(CarAudioTest, OwnImpactsPanFromTheirContactPoint) {
  Start(0);
  AudioCmn_AddBank("effects", tools::engine_bank(64), 3);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioListener l = Still();
  l.cameraMode = 0;   // in the car: its own sounds at the centre
  AudioCar_PinListener(&l);
  struct Case { float x; int32_t lowPan, highPan; };
  const Case cases[] = {{6.0f, 120, 127}, {-6.0f, 0, 7}};
  for (const Case& c : cases) {
    AudioCar_ClearRaceState();
    own->soundEventCount = 0;
    own->impact.strength = 20.0f;   // a wall hit: no other car
    own->impact.other = nullptr;
    own->impact.kind = 0;
    own->impact.point = Vec3{c.x, 0.5f, 0};
    Car_HousekeepingCallback(own);
    ASSERT_EQ(own->impact.strength, 0.0f);
    AudioCar_Update();
    const int32_t v = AudioSfx_Channel(51).voice;
    ASSERT_GE(v, 0) << c.x;
    EXPECT_GE(sndlib().voices[v & 255].pan, c.lowPan) << c.x;
    EXPECT_LE(sndlib().voices[v & 255].pan, c.highPan) << c.x;
  }
}

TEST_F(CarAudioTest, OwnCarReverbWindTurboAndGearChange) {
  Start(0);
  AudioCmn_AddBank("effects", tools::engine_bank(33), 3);   // samples up to 32
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  gGameSetup.localCar = own->carNumber;
  AudioCar_Reset();
  AudioListener l = Still();
  l.insideCar = true;
  l.roofOpen = true;
  l.cameraMode = 1;
  AudioCar_PinListener(&l);
  own->velocity = Vec3{0, 0, 30};
  own->localVelocity[2] = 30;
  own->rpm = 3000;
  own->throttle = 255;
  own->engineRunTicks = 1;
  own->boost = 0.8f;
  // Out of a tunnel the reverb falls back to a trace: 100, 68, 36, 8.
  AudioSfx_SetReverb(100);
  std::vector<int32_t> reverb;
  for (int i = 0; i < 4; ++i) {
    AudioCar_Update();
    reverb.push_back(AudioSfx_ReverbAmount());
  }
  EXPECT_EQ(reverb, (std::vector<int32_t>{68, 36, 8, 8}));
  // Road noise by surface, one sample a surface type; the override word
  // sounds surface 4.
  for (int32_t type : {1, 2, 5, 9, 15}) {
    own->surfaceType = type;
    AudioCar_Update();
    EXPECT_EQ(AudioSfx_Channel(24).sample, 17 + type) << "surface " << type;
  }
  own->surfaceType = 1;
  own->surfaceOverride = 1;
  AudioCar_Update();
  EXPECT_EQ(AudioSfx_Channel(24).sample, 21);
  own->surfaceOverride = 0;
  own->surfaceType = 0;
  EXPECT_EQ(AudioSfx_Channel(26).sample, 31);   // wind inside an open car
  EXPECT_FALSE(AudioSfx_Muffled());
  EXPECT_GE(AudioCar_State().wind.level, 40);
  EXPECT_LE(AudioCar_State().wind.level, 127);
  EXPECT_EQ(AudioSfx_Channel(0).sample, 15);    // turbo whine while boosting
  own->boost = 0;
  l.roofOpen = false;
  AudioCar_PinListener(&l);
  AudioCar_Update();
  EXPECT_EQ(AudioSfx_Channel(26).voice, -1);
  EXPECT_EQ(AudioSfx_Channel(0).voice, -1);
  EXPECT_TRUE(AudioSfx_Muffled());   // inside a closed car
  // An upshift under way takes the smoothed throttle down by its phase.
  const int32_t k = AudioCar_State().smoothing[own->carNumber];
  ASSERT_GT(k, 0);
  own->previousGear = 3;
  own->gear = 4;
  own->shiftTimer = 4;
  own->throttle = static_cast<uint8_t>(k);
  AudioCar_Update();
  EXPECT_EQ(AudioCar_State().smoothing[own->carNumber], k / 2);
  own->shiftTimer = 2;
  AudioCar_Update();
  EXPECT_EQ(AudioCar_State().smoothing[own->carNumber], 0);
}

}  // namespace

namespace {

// A replay seen through the zooming camera (mode 12): the viewed car's
// engine is heard by its distance, louder near, never silent.
TEST_F(CarAudioTest, ZoomingReplayCameraKeepsTheViewedCarsEngine) {
  ASSERT_NO_FATAL_FAILURE(WriteEngineArchive());
  Start(0);
  Car_tObj* own = Add(kCarHuman | kCarRacer, {0, 0, 0});
  gGameSetup.localCar = own->carNumber;
  gGameSetup.replay = 2;
  AudioCar_Reset();
  const EngineAudio& e = AudioEngine_Record(0);
  ASSERT_TRUE(e.loaded);
  AudioListener l = Still();
  l.cameraMode = 12;
  own->engineRunTicks = 1;
  own->throttle = 255;
  own->rpm = 3000;
  std::vector<int32_t> heard;
  for (float distance : {5.0f, 60.0f}) {
    own->position = Vec3{0, 0, distance};
    l.position = Vec3{0, 0, 0};
    AudioCar_PinListener(&l);
    int32_t volume = 0;
    for (int pass = 0; pass < 8; ++pass) {  // past the engine's start
      const uint8_t at = e.write;
      AudioCar_Update();
      volume = e.ring[at].volume;
      Run(2);
    }
    heard.push_back(volume);
  }
  EXPECT_GT(heard[0], 0);
  EXPECT_GT(heard[1], 0);
  EXPECT_GT(heard[0], heard[1]);
  gGameSetup.replay = 0;
}

}  // namespace
