// Track ambience: slot sharing and stealing, repeats, re-trigger.
#include "game/common/audio/audio_elem.h"
#include "tests/game/common/audio/audio_fixture.h"
#include "tools/lib/big_writer.h"

namespace {

class TrackTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    const std::vector<uint8_t> big = tools::big_write(1, {{"amb0000007", tools::bnk_sample_bank()}});
    FILE* f = std::fopen((dir_ / "track.viv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    Start(0);
    AudioSpeech_Load();
    AudioListener l;
    l.hasVelocity = false;
    AudioCar_SetListener(l);
  }
  AudioEmitterParams Emitter(float x, int16_t mode = 0) {
    AudioEmitterParams p;
    p.position = Vec3{x, 0, 0};
    p.bankId = 7;
    p.radius = 50;
    p.playMode = mode;
    return p;
  }
  // Steps the emitter until its bank is cached and counts the voices it
  // starts over `steps` steps.
  // With untilFreed, stops at the first step that frees the slot.
  int Plays(AudioEmitterParams& p, int steps, bool untilFreed = false) {
    int plays = 0;
    int32_t last = -1;
    for (int i = 0; i < steps; ++i) {
      const bool held = p.voiceSlot >= 0;
      AudioTrack_UpdateEmitter(&p, 0, nullptr, 128, 0);
      AudioSpeech_Service();
      AudioSpeech_WaitReads();
      if (untilFreed && held && p.voiceSlot < 0) break;
      const int32_t slot = p.voiceSlot;
      const int32_t v = slot >= 0 ? AudioTrack_Slot(slot).voice : -1;
      if (v >= 0 && v != last) ++plays;
      if (v >= 0) last = v;
      Run(4);
    }
    return plays;
  }
};

TEST_F(TrackTest, RepeatsPlayTheSoundAgainThenTheSlotIsFreed) {
  AudioEmitterParams p = Emitter(10);
  p.repeats = 2;
  EXPECT_EQ(Plays(p, 200, true), 3);
  EXPECT_EQ(p.voiceSlot, -1);
  p.repeats = 0;
  EXPECT_EQ(Plays(p, 200, true), 1);
}

TEST_F(TrackTest, TriggeredEmitterKeepsItsSlotAndSoundsAgainOnTheNextTrigger) {
  AudioEmitterParams p = Emitter(10, 1);
  EXPECT_EQ(Plays(p, 20), 0);   // not triggered: only its bank is asked for
  p.triggered = 1;
  EXPECT_EQ(Plays(p, 100), 1);
  EXPECT_GE(p.voiceSlot, 0);   // within its radius: the slot stays
  EXPECT_EQ(p.triggered, 0);
  p.triggered = 1;
  EXPECT_EQ(Plays(p, 100), 1);
  p.position = Vec3{400, 0, 0};   // the listener left
  Plays(p, 1);
  EXPECT_EQ(p.voiceSlot, -1);
}

TEST_F(TrackTest, NearerEmitterTakesTheFarthestFinishedSlot) {
  std::vector<AudioEmitterParams> busy;
  for (int i = 0; i < kAudioTrackSlots; ++i) busy.push_back(Emitter(20.0f + i));
  for (int step = 0; step < 4; ++step) {
    for (AudioEmitterParams& p : busy) AudioTrack_UpdateEmitter(&p, 0, nullptr, 128, 0);
    AudioSpeech_Service();
    AudioSpeech_WaitReads();
  }
  for (int i = 0; i < kAudioTrackSlots; ++i) ASSERT_GE(busy[size_t(i)].voiceSlot, 0);
  AudioEmitterParams near = Emitter(5);
  AudioTrack_UpdateEmitter(&near, 0, nullptr, 128, 0);
  EXPECT_EQ(near.voiceSlot, -1);   // every voice still plays: it waits
  Run(200);                        // every voice ends
  AudioTrack_UpdateEmitter(&near, 0, nullptr, 128, 0);
  const int32_t farthestSlot = kAudioTrackSlots - 1;
  EXPECT_EQ(near.voiceSlot, farthestSlot);
  EXPECT_EQ(busy.back().voiceSlot, -1);   // the farthest gave its slot up
  AudioEmitterParams farther = Emitter(60);
  AudioTrack_UpdateEmitter(&farther, 0, nullptr, 128, 0);
  EXPECT_EQ(farther.voiceSlot, -1);   // farther than every finished one
}

}  // namespace

#include "game/common/world/bworld.h"
#include "game/common/world/world_bundle.h"

namespace {

TEST_F(TrackTest, AnimatedObjectsSoundRecordsMoveWithTheirAnimation) {
  BWorld_LoadFrom((dir_ / "none").string() + "/", "none");   // an empty world to hang the bundle on
  testing_support::clear_errors();
  BWorld* world = BWorld_Get();
  ASSERT_NE(world, nullptr);
  WAnimBundle bundle;
  WAnimBundle::Record rec;
  AnimKey a{{0, 0, 0, 1}, {0, 0, 10}, {1, 1, 1}}, b{{0, 0, 0, 1}, {0, 0, 30}, {1, 1, 1}};
  rec.keys = {a, b};
  rec.anim = std::make_unique<QuatAnim>(2, rec.keys.data(), 0, kAnimLoop, 1.0f, 0.0f);
  rec.anim->Start();
  WAnimBundle::SoundState sound;
  sound.patchId = 7;
  sound.range = 50;
  sound.volume = 100;
  rec.sounds = {sound};
  bundle.records.push_back(std::move(rec));
  world->animBundle = &bundle;
  AudioTrack_Reset();
  ASSERT_EQ(AudioTrack_AnimEmitterCount(), 1);
  AudioEmitterParams* p = AudioTrack_AnimEmitter(0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bankId, 7);
  EXPECT_EQ(p->radius, 50.0f);
  int32_t voice = -1;
  for (int32_t tick = 0; tick < 64 && voice < 0; tick += 2) {
    AudioTrack_Update(nullptr, 0, tick);
    AudioSpeech_Service();
    AudioSpeech_WaitReads();
    if (p->voiceSlot >= 0) voice = AudioTrack_Slot(p->voiceSlot).voice;
  }
  EXPECT_GE(voice, 0);   // heard once its bank came in
  EXPECT_GE(p->position.z, 10.0f);   // where its animation has it
  EXPECT_LE(p->position.z, 30.0f);
  // Out of range the record gives its slot up.
  AudioListener far;
  far.position = Vec3{0, 0, 1000};
  AudioCar_SetListener(far);
  AudioTrack_Update(nullptr, 0, 64);
  EXPECT_EQ(p->voiceSlot, -1);
  AudioTrack_Free();
  world->animBundle = nullptr;
  BWorld_Destroy();
}

}  // namespace
