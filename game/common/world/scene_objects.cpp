// STAND-IN scene-object manager; see scene_objects.h.
#include "game/common/world/scene_objects.h"

#include <cstring>

namespace {
SceneObjects* gObjects = nullptr;
}

void SceneObjects::ClearObjects() {
  placed_.clear();
  finishCount_ = 0;
}

void SceneObjects::Place(uint32_t objectId, const Vec3& position, const float* scaledRotation) {
  Placed p{objectId, position, Mat3{}, false};
  std::memcpy(p.scaledRotation.m, scaledRotation, sizeof p.scaledRotation.m);
  placed_.push_back(p);
}

void SceneObjects::Finish(int32_t) { ++finishCount_; }

int32_t SceneObjects::ShowOnly(uint32_t objectId, const Vec3& position) {
  for (Placed& p : placed_)
    p.shown = p.objectId == objectId && p.position.x == position.x && p.position.z == position.z;
  return 0;
}

void SceneObjects_Create() {
  if (!gObjects) gObjects = new SceneObjects;
}

void SceneObjects_Destroy() {
  delete gObjects;
  gObjects = nullptr;
}

SceneObjects* SceneObjects_Get() { return gObjects; }
