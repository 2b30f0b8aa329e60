// Scene elements: named, oriented things a track's scene files place on the
// track (replay cameras, scene geometry, particle systems, triggers, sound
// emitters).  Each reads and writes itself as a block of text (scene_text.h)
// and can clone itself.
//
// Block layout, after the keyword and the version number:
//   position line  "%f %f %f"
//   rotation line  "%f %f %f\t%f %f %f\t%f %f %f" (rows)
//   kind lines     (see each class)
//   name line      the rest of the last number line is read first, then the
//                  name line (at most 63 characters); its last character
//                  (normally the newline) is removed.
// A block of a version the class does not know leaves the element with its
// defaults and Serialize returns version - 1.
#pragma once

#include <cstdint>

#include "kiln/cmn/vec_ops.h"

class SceneText;

class CSceneElem {
 public:
  static constexpr int kNameSize = 64;
  // Positions in a scene file lie within this distance of the origin.
  static constexpr float kCoordinateLimit = 100000.0f;

  CSceneElem();
  virtual ~CSceneElem() = default;
  // Writes the block when write is true, else reads it (after the keyword).
  virtual int32_t Serialize(SceneText& text, bool write) = 0;
  virtual CSceneElem* Clone() const = 0;
  virtual int32_t ReturnOne() { return 1; }
  virtual void IgnoreArgument(int32_t) {}
  virtual int32_t ReturnMinusOne() { return -1; }
  // Editing tools' markers: in white when the state is 1, else black; the
  // dimmed marker in grey.  The race draws none.
  virtual void DrawMarker() { DrawShape(state_ == 1 ? kMarkerWhite : kMarkerBlack); }
  virtual void DrawMarkerDimmed() { DrawShape(kMarkerGrey); }
  virtual void MoveTo(float x, float y, float z) { SetPosition(x, y, z); }
  // rotation = Rx(a) Ry(b) Ry(c) rotation, re-orthonormalised (degrees).
  virtual void RotateBy(float a, float b, float c);
  virtual void ScaleBy(float, float, float, int32_t) {}
  virtual bool HitTest(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  virtual uint8_t GetState() const { return state_; }
  virtual void SetState(uint8_t s) { state_ = s; }
  virtual Vec3* GetPosition(Vec3* out) const {
    *out = position_;
    return out;
  }
  virtual void SetPosition(float x, float y, float z) { position_ = Vec3{x, y, z}; }
  virtual float* GetRotation(float* out) const;
  virtual void SetRotation(const float* m);
  virtual const char* GetName() const { return name_; }
  // Copies at most 63 characters; returns the stored length + 1.
  virtual int32_t SetName(const char* text);

  const Vec3& Position() const { return position_; }
  const Mat3& Rotation() const { return rotation_; }

  static constexpr uint32_t kMarkerWhite = 0xFFFFFFFFu;
  static constexpr uint32_t kMarkerBlack = 0xFF000000u;
  static constexpr uint32_t kMarkerGrey = 0x88888888u;

 protected:
  // The marker in one colour: by default the element's axes, 1 unit long.
  virtual void DrawShape(uint32_t colour) const { DrawAxes(rotation_, colour, 1.0f); }
  // Lines from the position along each row of rows, size long.
  void DrawAxes(const Mat3& rows, uint32_t colour, float size) const;
  CSceneElem(const CSceneElem&) = default;
  void WriteHead(SceneText& t, const char* keyword, int32_t version) const;
  void WriteName(SceneText& t) const;
  // Position and rotation lines; false (stream failed) on a bad number or a
  // position outside the coordinate limit.
  bool ReadPlacement(SceneText& t);
  // The rest of the last number line, then the name line.
  void ReadName(SceneText& t);

  uint8_t state_ = 1;
  Vec3 position_{};
  Mat3 rotation_{};
  char name_[kNameSize] = {};
};

class CCameraElem : public CSceneElem {
 public:
  static constexpr int32_t kVersion = 4;
  CCameraElem();
  int32_t Serialize(SceneText& text, bool write) override;
  CSceneElem* Clone() const override { return new CCameraElem(*this); }
  // Modes 11 and 12: fov += dy, kept within 1 and 135.
  void ScaleBy(float dx, float dy, float dz, int32_t flag) override;

  int32_t GetMode() const { return mode; }
  int32_t GetSwitchMode() const { return switchMode; }
  int32_t GetLiftOn() const { return liftOn; }
  float GetLift() const { return lift; }
  int32_t GetKeepOrientation() const { return keepOrientation; }
  int32_t GetUsePosition() const { return usePosition; }
  int32_t GetUseRange() const { return useRange; }
  float GetRange() const { return range; }
  int32_t GetUseFov() const { return useFov; }
  float GetFov() const { return fov; }
  float GetParam() const { return param; }
  Vec3* GetTarget(Vec3* out) const {
    *out = target;
    return out;
  }
  int32_t GetDirection() const { return direction; }

  int32_t mode = 12;
  int32_t switchMode = 1;
  int32_t liftOn = 0;
  float lift = 0;
  int32_t keepOrientation = 1;
  int32_t usePosition = 1;
  int32_t useRange = 0;
  float range = 3.0f;
  int32_t useFov = 0;
  float fov = 37.5f;
  float param = 0.6f;
  Vec3 target{};
  int32_t direction = 0;  // 1 forward, 2 reverse, 0 neither

 protected:
  // The axes and the view direction; in mode 11 a line to the target.
  void DrawShape(uint32_t colour) const override;
};

class CGeomElem : public CSceneElem {
 public:
  static constexpr int32_t kVersion = 5;
  CGeomElem();
  int32_t Serialize(SceneText& text, bool write) override;
  CSceneElem* Clone() const override { return new CGeomElem(*this); }
  // With the flag all three percentages grow by dy / 2, else each by its
  // own delta / 2; none below 1.
  void ScaleBy(float dx, float dy, float dz, int32_t flag) override;
  void SetRotation(const float* m) override;
  // Editing: with snapToGround and ground under the point, onto the ground
  // (and, with alignToGround, tilted to its normal); else to the point.
  void MoveTo(float x, float y, float z) override;
  // A ground-aligned element keeps its tilt: the first angle counts as 0.
  void RotateBy(float a, float b, float c) override {
    CSceneElem::RotateBy(snapToGround == 1 && alignToGround == 1 ? 0.0f : a, b, c);
  }

  bool IsActive() const { return active != 0; }
  uint32_t GetObjectId() const { return objectId; }
  // Recomputes the scaled rotation and copies it out (9 floats).
  float* GetScaledRotation(float* out);
  void SetScale(const Vec3& s);

  int16_t active = 0;
  uint32_t objectId = 0xFFFFFFFFu;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int16_t reserved3 = -1;
  int32_t snapToGround = 1;
  int32_t alignToGround = 1;
  Vec3 scale{100, 100, 100};
  Mat3 scaledRotation{};

 protected:
  // The axes as scaled.
  void DrawShape(uint32_t colour) const override { DrawAxes(scaledRotation, colour, 1.0f); }

 private:
  void UpdateScaledRotation();
};

class CParticleElem : public CSceneElem {
 public:
  static constexpr int32_t kVersion = 1;
  CParticleElem();
  int32_t Serialize(SceneText& text, bool write) override;
  CSceneElem* Clone() const override { return new CParticleElem(*this); }

  int32_t system = -1;

 protected:
  void DrawShape(uint32_t colour) const override { DrawAxes(rotation_, colour, 0.5f); }
};
