// The world's scene-object manager: the scene code places the objects of
// geometry elements through it and the triggers show and hide them.  With a
// scene bundle (the loaded world's) every call goes to the bundle; the
// manager also keeps its own list of what was placed and shown, which the
// scene and trigger code's tests read.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/vec_ops.h"

class WSceneBundle;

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
  // With flag 0 the scene bundle gets its animatable and collidable faces.
  void Finish(int32_t flag);
  // Shows the placed object with that id standing at that x and z, hides
  // the other switchable ones; answers 0.
  int32_t ShowOnly(uint32_t objectId, const Vec3& position);

  const std::vector<Placed>& Objects() const { return placed_; }
  int32_t FinishCount() const { return finishCount_; }
  WSceneBundle* bundle = nullptr;

 private:
  std::vector<Placed> placed_;
  int32_t finishCount_ = 0;
};

// Made once the scene bundle exists (none: a manager without a bundle);
// destroyed with the world.
void SceneObjects_Create(WSceneBundle* bundle = nullptr);
void SceneObjects_Destroy();
SceneObjects* SceneObjects_Get();
