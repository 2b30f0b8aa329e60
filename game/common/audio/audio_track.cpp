// Track ambience; see audio_track.h.
#include "game/common/audio/audio_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_car.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_elem.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/world/bworld.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/world_bundle.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/synctask.h"
#include "sound/snd.h"

namespace {

// A slot and its emitter point at each other: gSlots[i].params is the emitter and that emitter's
// voiceSlot is i. Change both together; AudioTrack_Update resets a voiceSlot whose slot names
// another emitter.
AudioTrackSlot gSlots[kAudioTrackSlots];
bool gReady = false;

// The sound records of the world's animated objects, one list per animated
// article, made from the object definitions' sound states when the race
// starts.  The lists do not grow afterwards (slots point into them).
struct AnimEmitters {
  // Compared by address in AudioTrack_Update, so the records are not paired with the animations of
  // another world.
  const WAnimBundle* bundle = nullptr;
  // Entry i belongs to bundle->records[i]; an article without sounds keeps an empty list so that
  // the indices stay equal.
  std::vector<std::vector<AudioEmitterParams>> records;
} gAnim;

// Replacing gAnim frees the old lists, so the slots that point into them must be cleared first, as
// AudioTrack_Reset does. Without a world or bundle gAnim stays empty.
void BuildAnimEmitters() {
  gAnim = AnimEmitters{};
  const BWorld* world = BWorld_Get();
  const WAnimBundle* b = world ? world->animBundle : nullptr;
  if (!b) return;
  gAnim.bundle = b;
  gAnim.records.resize(b->records.size());
  for (size_t i = 0; i < b->records.size(); ++i)
    for (const WAnimBundle::SoundState& st : b->records[i].sounds) {
      // A sound state fills the emitter's fields in their order after the
      // play mode: bank, radius, inner radius, period, random period,
      // repeats, random repeats, volume.
      AudioEmitterParams p;
      p.playMode = 0;
      p.bankId = static_cast<int16_t>(st.patchId);
      // A range that is not finite becomes 0, which keeps the emitter silent, since a volume is
      // worked out only for a distance below the radius.
      p.radius = std::isfinite(st.range) ? st.range : 0.0f;
      p.innerRadius = std::isfinite(st.fadeIn) ? st.fadeIn : 0.0f;
      p.period = static_cast<int16_t>(st.trigger);
      p.randomPeriod = static_cast<int16_t>(st.fadeOut);
      p.repeats = static_cast<int16_t>(st.minRepeat);
      p.randomRepeats = static_cast<int16_t>(st.randomRepeat);
      p.volume = static_cast<int16_t>(st.volume);
      gAnim.records[i].push_back(p);
    }
}

// Approximate ground distance without a square root; height is ignored. Offsets of 30 and 40 give
// 40 + 30 / 4 = 47.5, where the true distance is 50.
float Plan(const Vec3& a, const Vec3& b) {
  const float dx = std::fabs(a.x - b.x), dz = std::fabs(a.z - b.z);
  return std::max(dx, dz) + std::min(dx, dz) / 4;
}

bool ValidBank(const AudioEmitterParams& p) { return AudioSpeech_HasEntry(0, p.bankId); }

// Gives 0 to n - 1, and 0 when n is not positive, which avoids a division by zero.
int32_t RandomBelow(int32_t n) { return n > 0 ? static_cast<int32_t>(MATH_rand() % uint32_t(n)) : 0; }

// Stops the channel only while the slot still names this emitter, so a slot that has passed to
// another emitter plays on.
void Release(AudioEmitterParams* p) {
  if (p->voiceSlot < 0 || p->voiceSlot >= kAudioTrackSlots) {
    p->voiceSlot = -1;
    return;
  }
  AudioTrackSlot& s = gSlots[p->voiceSlot];
  if (s.params == p) {
    AudioSfx_StopChannel(57 + p->voiceSlot);
    s = AudioTrackSlot{};
  }
  p->voiceSlot = -1;
}

// A slot that has not sounded yet (voice -1) also counts as ended, so a nearer emitter may take
// it.
bool VoiceEnded(const AudioTrackSlot& s) { return s.voice < 0 || SNDdone(s.voice); }

}  // namespace

const AudioTrackSlot& AudioTrack_Slot(int32_t i) { return gSlots[std::clamp(i, 0, kAudioTrackSlots - 1)]; }

void AudioTrack_Init() {
  gReady = true;
  AudioTrack_Reset();
}

// The channels are stopped before the slots are wiped, because the slot's voice tells which ones
// are in use. The animated lists are rebuilt last, when no slot points into them any more.
void AudioTrack_Reset() {
  for (int32_t i = 0; i < kAudioTrackSlots; ++i) {
    if (gSlots[i].voice >= 0) AudioSfx_StopChannel(57 + i);
    gSlots[i] = AudioTrackSlot{};
  }
  for (CSceneElem* e : Scene_GetElements())
    if (auto* a = dynamic_cast<CAudioElem*>(e)) {
      // Zero means no appointed start: the emitter may sound as soon as it is in range.
      a->params.nextStart = 0;
      a->params.voiceSlot = -1;
    }
  BuildAnimEmitters();
}

int32_t AudioTrack_AnimEmitterCount() {
  int32_t n = 0;
  for (const auto& r : gAnim.records) n += static_cast<int32_t>(r.size());
  return n;
}

// The pointer holds until the next AudioTrack_Reset or AudioTrack_Free, which replace the lists.
AudioEmitterParams* AudioTrack_AnimEmitter(int32_t record, int32_t sound) {
  if (record < 0 || size_t(record) >= gAnim.records.size()) return nullptr;
  auto& r = gAnim.records[size_t(record)];
  return sound >= 0 && size_t(sound) < r.size() ? &r[size_t(sound)] : nullptr;
}

void AudioTrack_Free() {
  AudioTrack_Reset();
  // AudioTrack_Reset has just rebuilt the records, so they are dropped again here.
  gAnim = AnimEmitters{};
  gReady = false;
}

bool AudioTrack_LoadSounds() {
  // With audio stopped or ambience turned down to 0 there is nothing to wait for, which counts as
  // success.
  if (!AudioCmn_Running() || AudioCmn_State().live.ambient == 0) return true;
  std::printf("Loading track sounds...");
  const SimPath* path = SimPath_Get();
  const Vec3 start = path && !path->nodes.empty() ? path->nodes[0].position : Vec3{};
  for (int32_t pass = 0; pass < 640; ++pass) {
    bool missing = false;
    for (CSceneElem* e : Scene_GetElements()) {
      auto* a = dynamic_cast<CAudioElem*>(e);
      if (!a) continue;
      const AudioEmitterParams& p = *a->GetSoundParams();
      if (!ValidBank(p) || !(Plan(p.position, start) < p.radius + 100)) continue;
      // Each pass asks again for every near bank; a negative answer means it is not ready, and the
      // pass then services the reads before the next try.
      if (AudioSfx_RequestBank(0, p.bankId, false) < 0) missing = true;
    }
    if (!missing) {
      std::printf("OK\n");
      return true;
    }
    AudioSpeech_Service();
    AudioSpeech_WaitReads();
    SYNCTASK_run(0);
  }
  std::printf("FAILED\n");
  return false;
}

// Runs in stages: release when out of range, find a slot, deal with a sound that has ended, wait
// for a trigger in mode 1, then work out angle and volume and play. A sound in progress goes
// through the last stage too, so its volume and angle follow the listener.
void AudioTrack_UpdateEmitter(AudioEmitterParams* p, int32_t now, const Vec3* velocity, int32_t factor,
                              int32_t pan) {
  const AudioListener& l = AudioCar_State().listener;
  const float d = Length(p->position - l.position);
  // The extra 100 keeps a slot held, at volume 0, just outside the radius. With radius 200 the
  // emitter is heard below 200, silent up to 300 and released from there on. The negated test also
  // releases on a NaN distance.
  if (!(d < p->radius + 100) || !ValidBank(*p)) {
    Release(p);
    return;
  }
  if (p->voiceSlot < 0) {
    // A positive nextStart must equal the current step exactly; a missed one waits until
    // AudioTrack_Update appoints another.
    if (p->nextStart > 0 && p->nextStart != now) return;
    int32_t take = -1;
    for (int32_t i = 0; i < kAudioTrackSlots && take < 0; ++i)
      if (!gSlots[i].params) take = i;
    if (take < 0) {
      // The farthest finished emitter gives its slot to a nearer one.
      float far = -1;
      // No slot is free here, so each params is set. If every voice is still sounding, or this
      // emitter is not nearer than the farthest finished one, it goes without.
      for (int32_t i = 0; i < kAudioTrackSlots; ++i) {
        if (!VoiceEnded(gSlots[i])) continue;
        const float di = Length(gSlots[i].params->position - l.position);
        if (di > far) far = di, take = i;
      }
      if (take < 0 || !(d < far)) return;
      gSlots[take].params->voiceSlot = -1;
      AudioSfx_StopChannel(57 + take);
    }
    AudioTrackSlot& s = gSlots[take];
    s = AudioTrackSlot{};
    s.params = p;
    // Counts the plays after the first: repeats 2 and randomRepeats 3 give 2 to 5 more.
    s.repeatsLeft = static_cast<int16_t>(p->repeats + (p->randomRepeats > 0 ? RandomBelow(p->randomRepeats + 1) : 0));
    p->voiceSlot = static_cast<int16_t>(take);
  }
  const int32_t slot = p->voiceSlot;
  AudioTrackSlot& s = gSlots[slot];
  const int32_t ch = 57 + slot;
  // A fresh slot has bank -1, so this also stops whatever the channel was left with.
  if (s.bank != p->bankId) {
    AudioSfx_StopChannel(ch);
    s.bank = p->bankId;
    s.voice = -1;
  }
  bool repeat = false;
  // Without this test a slot that has never played would count as ended and be released before its
  // first sound.
  const bool started = AudioSfx_Channel(ch).sample >= 0 || s.voice >= 0;
  if (started && VoiceEnded(s)) {
    if (s.repeatsLeft > 0) {
      --s.repeatsLeft;
      repeat = true;
      AudioSfx_StopChannel(ch);
      s.voice = -1;
    } else if (!(p->playMode == 1 && d < p->radius)) {
      Release(p);
      return;
    } else {
      // A mode 1 emitter inside its radius keeps its slot after the last repeat and waits for the
      // next trigger.
      AudioSfx_StopChannel(ch);
      s.voice = -1;
    }
  }
  // A repeat needs no new trigger, so one trigger yields the first play and all its repeats.
  if (p->playMode == 1 && !repeat) {
    if (s.voice >= 0 && !SNDdone(s.voice)) {
      // playing: keep it going below
    } else if (!p->triggered) {
      // Asks for the bank while waiting, so that it can be ready when the trigger comes.
      AudioSfx_RequestBank(0, p->bankId, false);
      return;
    } else {
      p->triggered = 0;
    }
  }
  int32_t angle = 0, doppler = 0x10000, u = 0;
  if (d < p->radius) {
    // Modes 3 and 4 take their angle from pan, not from the emitter's position, and lie about half
    // the 16-bit range apart: pan 0 gives 0xC000 and 0x3FFF.
    if (p->playMode == 3) angle = (pan - 0x4000) & 0xFFFF;
    else if (p->playMode == 4) angle = (pan + 0x3FFF) & 0xFFFF;
    else if (p->playMode == 2) angle = 0;
    else {
      angle = AudioCar_Pan(l, p->position);
      doppler = AudioCar_Doppler(p->position, velocity);
    }
    const double R = p->radius, r = std::min(double(p->innerRadius), R);
    if (p->playMode == 1 || p->playMode == 6 || p->playMode == 7) {
      // Squared falloff over the whole radius, the only one scaled by factor: R 100, d 50 and
      // factor 128 give 0.75 * 127, cut to 95.
      u = static_cast<int32_t>((R * R - double(d) * d) / (R * R) * factor * 127 / 128);
    } else if (d < r) {
      u = 127;
    } else {
      const double span = R - r;
      // The falloff starts at the inner radius: R 100, r 20 and d 60 give (6400 - 1600) / 6400 *
      // 127, cut to 95.
      u = span > 0 ? static_cast<int32_t>((span * span - (d - r) * (d - r)) / (span * span) * 127) : 0;
    }
  }
  doppler = std::clamp(doppler, 1, 10 << 16);
  // The emitter's volume is a percentage: 80 with u 95 gives 76.
  const int32_t vol = std::clamp(p->volume * std::clamp(u, 0, 127) / 100, 0, 127);
  s.voice = AudioSfx_PlayChannel(ch, p->bankId, 64, doppler, vol, angle, 127);
}

void AudioTrack_Update(Car_tObj*, int32_t pan, int32_t tick) {
  if (gGameSetup.commMode == 1 || !AudioCmn_Running() || AudioCmn_State().live.ambient == 0 || !gReady) return;
  const std::vector<CSceneElem*>& elems = Scene_GetElements();
  const int32_t n = static_cast<int32_t>(elems.size());
  // Each call visits about a quarter of the elements; the + 1 covers the remainder. Ten elements
  // give k = 3 and the ranges 0-2, 3-5, 6-8 and 9.
  const int32_t k = n / 4 + 1;
  // The quarter changes every 2 ticks, so a full round takes 8 ticks, the length of one step of
  // now. Calls at least every 2 ticks therefore let each emitter see each step, which the exact
  // nextStart test relies on.
  const int32_t q = (tick / 2) % 4;
  const AudioListener& l = AudioCar_State().listener;
  const int32_t now = tick / 8;
  for (int32_t i = q * k; i < std::min(n, (q + 1) * k); ++i) {
    auto* a = dynamic_cast<CAudioElem*>(elems[size_t(i)]);
    if (!a) continue;
    AudioEmitterParams* p = a->GetSoundParams();
    if (p->voiceSlot >= 0 && (p->voiceSlot >= kAudioTrackSlots || gSlots[p->voiceSlot].params != p)) p->voiceSlot = -1;
    // Appoints a new start once the old one has passed: at step 100, period 10 and randomPeriod 5
    // give 110 to 114. A start due right now is left alone for AudioTrack_UpdateEmitter.
    if ((p->period || p->randomPeriod) && p->nextStart < now && p->voiceSlot < 0)
      p->nextStart = static_cast<int16_t>(now + p->period + (p->randomPeriod >= 2 ? RandomBelow(p->randomPeriod) : 0));
    // An emitter that holds a slot is updated even when far away, or its slot would not be
    // released.
    if (Plan(p->position, l.position) < p->radius + 100 || p->voiceSlot >= 0)
      AudioTrack_UpdateEmitter(p, now, nullptr, 128, pan);
  }
  // The animated objects' sounds move with them.
  const BWorld* world = BWorld_Get();
  if (!world || world->animBundle != gAnim.bundle || !gAnim.bundle) return;
  for (size_t i = 0; i < gAnim.records.size() && i < gAnim.bundle->records.size(); ++i) {
    std::vector<AudioEmitterParams>& list = gAnim.records[i];
    const WAnimBundle::Record& rec = gAnim.bundle->records[i];
    if (list.empty() || !rec.anim || rec.keys.empty()) continue;
    AnimMatrix at{}, later{};
    rec.anim->SampleAt(&at, tick);
    rec.anim->SampleAt(&later, tick + 32);
    // The movement over 32 ticks is doubled, so the velocity is in units per 64 ticks.
    const Vec3 velocity = (later.translation - at.translation) * 2.0f;
    for (AudioEmitterParams& p : list) {
      p.position = at.translation;
      if (p.voiceSlot >= 0 && (p.voiceSlot >= kAudioTrackSlots || gSlots[p.voiceSlot].params != &p)) p.voiceSlot = -1;
      if (!(Plan(p.position, l.position) < p.radius + 100) && p.voiceSlot < 0) continue;
      // For these emitters now runs from 0 to 12 within every 100 ticks. Period 5 allows a start
      // at ticks 40 to 47 of each hundred, period 0 at any time.
      p.nextStart = p.period;
      // Inner radius -4 gives factor 32, and -16 or less gives 128. A negative randomPeriod
      // overrides this: -4 gives 96, -16 or less gives 0.
      int32_t factor = static_cast<int32_t>(std::clamp(-8.0f * p.innerRadius, 0.0f, 128.0f));
      if (p.randomPeriod < -16) factor = 0;
      else if (p.randomPeriod < 0) factor = 128 + 8 * p.randomPeriod;
      AudioTrack_UpdateEmitter(&p, (tick % 100) / 8, &velocity, factor, pan);
    }
  }
}

void AudioTrack_TriggerNearest(const Vec3& centre, float /*radius*/) {
  CAudioElem* nearest = nullptr;
  float best = kAudioTriggerReach;
  for (CSceneElem* e : Scene_GetElements()) {
    auto* a = dynamic_cast<CAudioElem*>(e);
    if (!a || a->GetPlayMode() != 1) continue;
    const float dx = std::fabs(a->Position().x - centre.x);
    const float dz = std::fabs(a->Position().z - centre.z);
    const float d = std::max(dx, dz) + 0.25f * std::min(dx, dz);
    // An emitter exactly at the reach still counts, and of two equally near the later in the scene
    // list wins.
    if (d <= best) {
      best = d;
      nearest = a;
    }
  }
  if (nearest) nearest->SetTriggered(1);
}
