// Triggers: scene elements that react to cars.  A trigger is a sphere or a
// gate (a line across the road, along the trigger's local z axis, that a
// car's wheel diagonals cross); it can demand a facing or moving direction
// and a speed window.  Its kind says what it is for:
//   0 checkpoint, 1 finish, 2 start (placement triggers, looked up by the
//   race), 4 sound cue, 7 scene-object switch (tested every odd tick by
//   Trigger_UpdateAll), 6 replay-camera switch, 3 and 5 no action.
//
// Text block (version 5 written; 1 to 4 read):
//   position and rotation lines (scene_elem.h), then
//   "%d %d %f %f %f %f %f %d %d %d %d %d %d %d %d %d %d": kind, shape,
//     radius, length, width, minSpeed, maxSpeed, sequence, reservedA,
//     audioIndex, reservedB, cameraIndex, geomIndex, reservedC, fixedSound,
//     acrossRoad, once (versions 1-2: kind..maxSpeed, sequence, reservedA,
//     audioIndex, reservedC; 3: kind..maxSpeed, sequence..geomIndex,
//     reservedC; 4: version 5 without once);
//   "%f %f %f\t%f %f %f": gate ends; "%d %f %f %f\t%d %f %f %f": movingMode,
//   movingDir, facingMode, facingDir (stored as read); the name (not in
//   version 1).  Numbers for 16-bit fields keep their low 16 bits.
// Scene indices in a file are relative to the file; the loader rebases them.
#pragma once

#include <cstdint>

#include "game/common/world/scene_elem.h"

struct Car_tObj;

enum TriggerKind : int32_t {
  kTriggerCheckpoint = 0,
  kTriggerFinish = 1,
  kTriggerStart = 2,
  kTriggerSound = 4,
  kTriggerCamera = 6,
  kTriggerSceneObject = 7,
};

class CTriggerElem : public CSceneElem {
 public:
  static constexpr int32_t kVersion = 5;
  CTriggerElem();
  int32_t Serialize(SceneText& text, bool write) override;
  CSceneElem* Clone() const override { return new CTriggerElem(*this); }
  void SetPosition(float x, float y, float z) override;
  void SetRotation(const float* m) override;
  // Ry(a) Ry(b) before the rotation, when the gate is not laid across the
  // road (the first angle is ignored).
  void RotateBy(float ignored, float a, float b) override;
  // Sphere: radius; gate: length; by dy x 0.1, not below 0.
  void ScaleBy(float dx, float dy, float dz, int32_t flag) override;
  // Editing: onto the ground under the point (the height kept without
  // ground); with acrossRoad, the gate is laid across the road at the
  // nearest path node, between the nearest walls on either side.
  void MoveTo(float x, float y, float z) override;

  // 1 when the car passes the volume, facing, moving and speed tests.
  int32_t TestCar(const Car_tObj* car) const;
  int32_t TestVolume(const Car_tObj* car) const;
  int32_t TestFacing(const Car_tObj* car) const;
  int32_t TestMoving(const Car_tObj* car) const;
  int32_t TestSpeed(const Car_tObj* car) const;

  // The fixed trigger sound (checkpoints and finishes with fixedSound), or
  // the scene's sound element at audioIndex marked triggered.
  void ActivateAudio() const;
  // Shows only the object of the geometry element at geomIndex when it is
  // active: the scene-object manager's answer; 0 when the element is not a
  // geometry element; its active value when that is not 1.
  int32_t UpdateTargetObject() const;

  int32_t GetKind() const { return kind; }
  int32_t GetSequence() const { return sequence; }
  Vec3* GetFacingDir(Vec3* out) const {
    *out = facingDir;
    return out;
  }
  int32_t GetAudioIndex() const { return audioIndex; }
  int32_t GetCameraIndex() const { return cameraIndex; }
  int32_t GetGeomIndex() const { return geomIndex; }
  void SetAudioIndex(int32_t i) { audioIndex = static_cast<int16_t>(i); }
  void SetCameraIndex(int32_t i) { cameraIndex = static_cast<int16_t>(i); }
  void SetGeomIndex(int32_t i) { geomIndex = static_cast<int16_t>(i); }
  void SetLength(float l);
  void SetMovingMode(int32_t mode);
  void SetFacingMode(int32_t mode);
  // May the trigger act (not fired, or not once-only)?
  bool MayAct() const { return !fired || once == 0; }

  uint8_t fired = 0;
  int32_t kind = 0;
  int32_t shape = 1;  // 0 sphere, 1 gate, other: every car is inside
  float radius = 1.0f;
  float length = 3.0f;
  float width = 0.25f;
  float minSpeed = 0.0f, maxSpeed = 200.0f;
  int16_t reservedD = 0;
  int32_t once = 0;
  int32_t acrossRoad = 0;
  Vec3 gateEnd0{}, gateEnd1{};
  Vec3 movingDir{}, facingDir{};
  int16_t sequence = -1;
  int16_t reservedA = -1;
  int16_t audioIndex = -1;
  int16_t reservedB = -1;
  int16_t cameraIndex = -1;
  int16_t geomIndex = -1;
  int32_t fixedSound = 0;
  int32_t movingMode = 0;  // 0 none, 1 local +x, 2 local -x
  int32_t facingMode = 0;  // 0 none, 1 +x, 2 -z, 3 -x, 4 +z
  int32_t reservedC = 0;

  // The volume in the kind's colour (grey when dimmed), with arrows for the
  // facing and moving directions that are set.
  void DrawMarker() override { DrawShape(KindColour()); }

 protected:
  void DrawShape(uint32_t colour) const override;

 private:
  uint32_t KindColour() const;
  Vec3 Transform(const Vec3& local) const;
  void UpdateGate();
  void UpdateMoving();
  void UpdateFacing();
};

// The per-tick pass over the tick-trigger list: sound cues (kind 4) and
// scene-object switches (kind 7) tested against the race's first car.
void Trigger_UpdateAll();
