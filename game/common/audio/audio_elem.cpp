#include "game/common/audio/audio_elem.h"

#include <algorithm>
#include <cmath>

#include "game/common/world/scene_text.h"

CAudioElem::CAudioElem() { SetName("Audio Element"); }

void CAudioElem::SetPosition(float x, float y, float z) {
  CSceneElem::SetPosition(x, y, z);
  params.position = position_;
}

void CAudioElem::ScaleBy(float, float dy, float, int32_t) {
  params.radius = std::max(params.radius + dy * 0.1f, 0.0f);
}

AudioEmitterParams* CAudioElem::GetSoundParams() {
  params.position = position_;
  return &params;
}

int32_t CAudioElem::Serialize(SceneText& t, bool write) {
  AudioEmitterParams& p = params;
  if (write) {
    t.Printf("%s %d\n", "AUDIO_ELEMENT", kVersion);
    t.Printf("%f %f %f\n", position_.x, position_.y, position_.z);
    t.Printf("%d %d %f %f %d %d %d %d %d %d %d %d\n", p.playMode, p.bankId, p.radius,
             p.innerRadius, p.period, p.randomPeriod, p.repeats, p.randomRepeats, p.nextStart,
             p.voiceSlot, p.volume, radiusDisplay);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  if (version < 1 || version > kVersion) return version - 1;
  Vec3 pos{};
  t.ReadFloat(&pos.x);
  t.ReadFloat(&pos.y);
  t.ReadFloat(&pos.z);
  if (t.Failed()) return 0;
  if (std::fabs(pos.x) > kCoordinateLimit || std::fabs(pos.y) > kCoordinateLimit ||
      std::fabs(pos.z) > kCoordinateLimit) {
    t.Fail("a position lies outside the world");
    return 0;
  }
  SetPosition(pos.x, pos.y, pos.z);
  int32_t read = 0;
  auto i16 = [&](int16_t* field) {
    int32_t v = *field;
    if (t.ReadInt(&v)) ++read;
    *field = static_cast<int16_t>(v);
  };
  auto f32 = [&](float* field) {
    if (t.ReadFloat(field)) ++read;
  };
  i16(&p.playMode);
  i16(&p.bankId);
  f32(&p.radius);
  f32(&p.innerRadius);
  i16(&p.period);
  i16(&p.randomPeriod);
  i16(&p.repeats);
  i16(&p.randomRepeats);
  i16(&p.nextStart);
  i16(&p.voiceSlot);
  if (version >= 3) i16(&p.volume);
  if (version >= 4 && t.ReadInt(&radiusDisplay)) ++read;
  if (t.Failed()) return 0;
  if (version == 1) return read;
  ReadName(t);
  return 0;
}
