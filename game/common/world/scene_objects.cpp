/*
 * Keeps one shared manager whose record of placed objects is updated alongside the scene bundle,
 * when there is one.
 */
#include "game/common/world/scene_objects.h"

#include <cstring>

#include "game/common/world/world_bundle.h"

namespace {
SceneObjects* gObjects = nullptr;
}

void SceneObjects::ClearObjects() {
  placed_.clear();
  finishCount_ = 0;
  if (bundle) bundle->ClearObjects();
}

void SceneObjects::Place(uint32_t objectId, const Vec3& position, const float* scaledRotation) {
  Placed p{objectId, position, Mat3{}, false};
  std::memcpy(p.scaledRotation.m, scaledRotation, sizeof p.scaledRotation.m);
  placed_.push_back(p);
  if (bundle) bundle->AddObject(objectId, position, p.scaledRotation);
}

void SceneObjects::Finish(int32_t flag) {
  // Counted even without a bundle.
  ++finishCount_;
  if (!bundle) return;
  bundle->CompleteFlags();
  if (flag == 0) bundle->MakeFaces();
}

int32_t SceneObjects::ShowOnly(uint32_t objectId, const Vec3& position) {
  // Positions match by exact equality, so callers must pass the same values they placed; height is
  // ignored.
  for (Placed& p : placed_)
    p.shown = p.objectId == objectId && p.position.x == position.x && p.position.z == position.z;
  if (bundle) bundle->ShowOnly(objectId, position);
  return 0;
}

void SceneObjects_Create(WSceneBundle* bundle) {
  // An existing manager keeps its record and just gets the new bundle.
  if (!gObjects) gObjects = new SceneObjects;
  gObjects->bundle = bundle;
}

void SceneObjects_Destroy() {
  delete gObjects;
  gObjects = nullptr;
}

SceneObjects* SceneObjects_Get() { return gObjects; }
