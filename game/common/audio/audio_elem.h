// The sound-emitter scene element: a CSceneElem that a track's scene file
// holds as "AUDIO_ELEMENT".  Triggers read its play mode and mark it
// triggered; the track ambience picks the flag up.
//
// Text block (version 4 written; 1 to 4 read), after the keyword:
//   "%d"          version
//   "%f %f %f"    position (no rotation line)
//   "%d %d %f %f %d %d %d %d %d %d %d %d"  play mode, bank id, radius, inner
//                 radius, period, random period, repeats, random repeats,
//                 next start, voice slot, volume, radius display (versions 1
//                 and 2 stop after the voice slot, 3 after the volume)
//   name line     (not in version 1)
#pragma once

#include <cstdint>

#include "game/common/world/scene_elem.h"

// The sound part of an emitter.
struct AudioEmitterParams {
  Vec3 position{};
  int16_t playMode = 0;  // 1: plays when a trigger fires
  int16_t bankId = 0;
  float radius = 100.0f;
  float innerRadius = 0.0f;
  int16_t period = 0, randomPeriod = 0;
  int16_t repeats = 0, randomRepeats = 0;
  int16_t volume = 100;
  int16_t nextStart = 0;
  int16_t voiceSlot = -1;
  uint8_t triggered = 0;
};

class CAudioElem : public CSceneElem {
 public:
  static constexpr int32_t kVersion = 4;
  CAudioElem();
  int32_t Serialize(SceneText& text, bool write) override;
  CSceneElem* Clone() const override { return new CAudioElem(*this); }
  // The radius grows by dy x 0.1, not below 0.
  void ScaleBy(float dx, float dy, float dz, int32_t flag) override;
  void SetPosition(float x, float y, float z) override;

  int32_t GetPlayMode() const { return params.playMode; }
  void SetTriggered(uint8_t on) { params.triggered = on; }
  bool Triggered() const { return params.triggered != 0; }
  // The parameters with the element's position copied in.
  AudioEmitterParams* GetSoundParams();

  AudioEmitterParams params;
  int32_t radiusDisplay = 0;

 protected:
  // Two crossed upright diamonds (red without a bank, blue with one), the
  // radius as two discs when radiusDisplay is set, and a line down to the
  // ground with a diamond there.
  void DrawShape(uint32_t colour) const override;
};
