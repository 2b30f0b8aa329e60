// The world's scene-object manager as the scene and trigger code use it.
//
// STAND-IN: the scene bundle and its scene-object manager (placed scene
// objects, switchable objects shown and hidden, drawing) are built with the
// world bundles.  This record keeps the placed objects and which switchable
// object is shown, so the scene loader and the triggers can be checked.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/vec_ops.h"

class SceneObjects {
 public:
  struct Placed {
    uint32_t objectId;
    Vec3 position;
    Mat3 scaledRotation;
    bool shown;
  };

  // The scene bundle's placed objects are dropped.
  void ClearObjects();
  void Place(uint32_t objectId, const Vec3& position, const float* scaledRotation);
  void Finish(int32_t flag);
  // Shows the placed object with that id standing at that x and z, hides
  // the others; answers 0.
  int32_t ShowOnly(uint32_t objectId, const Vec3& position);

  const std::vector<Placed>& Objects() const { return placed_; }
  int32_t FinishCount() const { return finishCount_; }

 private:
  std::vector<Placed> placed_;
  int32_t finishCount_ = 0;
};

// Made once the scene bundle exists; destroyed with the world.
void SceneObjects_Create();
void SceneObjects_Destroy();
SceneObjects* SceneObjects_Get();
