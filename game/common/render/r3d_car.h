// The 3D object of a car: seven levels of detail (R3DCarLOD), the body
// style's geometry switches, the choice of level by projected size, and the
// lighting update from the track (R3DLighting_UpdateCar).  The car set-up
// makes one per car with 24 model files, 14 lights and texture budget class
// 3 for the local player's car, 2 for the others.
//
// Body styles: section "style<n+1>" of the settings file gives "count"
// entries "geometry<e>" (switch 0-59) or "texture<e>" (switch 60 + value)
// and "type<e>" (the value written); switch numbers outside the table are
// ignored.  The setup's ".GEOMCONFIG" words of 0 or more override the table.
#pragma once

#include <cstdint>

#include "game/common/render/r3d_object.h"

class R3DCar : public R3DObject {
 public:
  static constexpr int32_t kLods = 7;

  R3DCar(Car_tObj* car, int32_t modelFiles, int32_t lights, int32_t budgetClass);
  void SetBodyStyle(int32_t style) { SetStyle(style); }
  void SetStyle(int32_t style);
  void ApplyColourPackage(int32_t package) { colourPackage_ = package; }
  void SetRaceCar(bool on) { raceCar_ = on; }
  int32_t mode() const { return budgetClass_; }

  // The LOD choice of one view (see ChooseLevelOfDetail); true when drawn.
  bool ChooseLod() { return ChooseLevelOfDetail(0.0f); }

 protected:
  int32_t GetLevelOfDetailCount() override { return kLods; }
  void BeginLevelsOfDetail() override;
  void EndLevelsOfDetail() override;
  bool ChooseLevelOfDetail(float approxDistance) override;
  void UpdateLighting() override;
  Vec3 GetModelOffset() const override;

 private:
  int32_t style_ = 0;
  int32_t colourPackage_ = 0;
  bool raceCar_ = false;
};

// The octagonal square-root estimate of the renderer: half the float's bit
// pattern plus 0x1FC00000.
float R3D_ApproxSqrt(float squared);
