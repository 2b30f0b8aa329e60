/*
 * Places, draws and saves a sound emitter of the scene. The base class holds the position the
 * scene edits, while params carries a second copy for the audio side, which SetPosition and
 * GetSoundParams bring into line. Serialize writes and reads the text block, and a block read back
 * goes through SetPosition so that both copies are set.
 */
#include "game/common/audio/audio_elem.h"

#include <algorithm>
#include <cmath>

#include "game/common/render/prim_draw.h"
#include "game/common/world/scene_text.h"
#include "game/common/world/track_locator.h"

CAudioElem::CAudioElem() { SetName("Audio Element"); }

void CAudioElem::SetPosition(float x, float y, float z) {
  CSceneElem::SetPosition(x, y, z);
  params.position = position_;
}

// Only dy counts: 10 adds 1 to the radius, and a large negative dy stops at 0.
void CAudioElem::ScaleBy(float, float dy, float, int32_t) {
  params.radius = std::max(params.radius + dy * 0.1f, 0.0f);
}

void CAudioElem::DrawShape(uint32_t colour) const {
  auto at = [this](float x, float y, float z) {
    const Vec3 local{x, y, z};
    Vec3 out;
    VEC3_mulmat3(&local, &rotation_, &out);
    return out + position_;
  };
  // The tint is ORed in, so it can only add bits to the caller's colour.
  const uint32_t c = colour | (params.bankId < 0 ? 0xFFAA0000u : 0xFF0000AAu);
  const Vec3 d1[4] = {at(0, 0.5f, 0), at(0.5f, 0, 0), at(0, -0.5f, 0), at(-0.5f, 0, 0)};
  const Vec3 d2[4] = {at(0, 0.5f, 0), at(0, 0, 0.5f), at(0, -0.5f, 0), at(0, 0, -0.5f)};
  Prim_DrawQuad(d1, c);
  Prim_DrawQuad(d2, c);
  if (radiusDisplay) {
    const uint32_t fan = state_ == 1 ? 0xAA888888u : (params.bankId < 0 ? 0x55880000u : 0x55000088u);
    const float r = params.radius;
    for (int i = 0; i < 12; ++i) {
      // Angles run from 0 to 1 over the twelve steps, as fractions of a full turn.
      const float a0 = static_cast<float>(i) / 12, a1 = static_cast<float>(i + 1) / 12;
      const Vec3 flat[3] = {position_, at(r * MATH_cos(a0), 0, r * MATH_sin(a0)),
                            at(r * MATH_cos(a1), 0, r * MATH_sin(a1))};
      const Vec3 upright[3] = {position_, at(r * MATH_cos(a0), r * MATH_sin(a0), 0),
                               at(r * MATH_cos(a1), r * MATH_sin(a1), 0)};
      Prim_DrawTriangle(flat, fan);
      Prim_DrawTriangle(upright, fan);
    }
  }
  TrackLocator below;
  if (below.FindGroundFace(position_)) {
    const Vec3 g{position_.x, TrackLocator::GroundHeightAt(position_), position_.z};
    Prim_DrawLine(position_, 0xFFAAAAAAu, g, 0xFFAAAAAAu);
    const Vec3 d[4] = {g + Vec3{0, 0, 0.5f}, g + Vec3{0.5f, 0, 0}, g + Vec3{0, 0, -0.5f},
                       g + Vec3{-0.5f, 0, 0}};
    Prim_DrawQuad(d, 0xFFAAAAAAu);
  }
}

// The pointer leads to the element's own member, so writes through it change the element and it
// must not outlive it.
AudioEmitterParams* CAudioElem::GetSoundParams() {
  params.position = position_;
  return &params;
}

int32_t CAudioElem::Serialize(SceneText& t, bool write) {
  AudioEmitterParams& p = params;
  if (write) {
    t.Printf("%s %d\n", "AUDIO_ELEMENT", kVersion);
    t.Printf("%f %f %f\n", position_.x, position_.y, position_.z);
    // This order is the file format and must match the reads below; the volume comes after the
    // voice slot, unlike in the struct.
    t.Printf("%d %d %f %f %d %d %d %d %d %d %d %d\n", p.playMode, p.bankId, p.radius,
             p.innerRadius, p.period, p.randomPeriod, p.repeats, p.randomRepeats, p.nextStart,
             p.voiceSlot, p.volume, radiusDisplay);
    WriteName(t);
    return 0;
  }
  int32_t version = 0;
  if (!t.ReadInt(&version)) return 0;
  // An unsupported version gives a non-zero result: 5 returns 4, and 0 returns -1.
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
    // Starting from the current value keeps the field as it was when the read fails.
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
  // Older blocks lack these values, so the volume and display flag keep what the element already
  // held.
  if (version >= 3) i16(&p.volume);
  if (version >= 4 && t.ReadInt(&radiusDisplay)) ++read;
  if (t.Failed()) return 0;
  // Version 1 has no name line, so reading one would eat into what follows; the result is the
  // count of values read, 10 for a full block.
  if (version == 1) return read;
  ReadName(t);
  return 0;
}
