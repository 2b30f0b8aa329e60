// A smackable body of the world: a loose object (sign, crate, pylon, bush)
// that cars knock about.  The car simulation drives it as a prop vehicle;
// its animation follows the pose the simulation gives it.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/math.h"

// Its hull (stored centred), mass, audio type and rest pose, and the pose it
// currently has: pointers the car simulation binds to its prop vehicle's body
// matrix and position; unbound (null), the body stands at its rest pose.
struct SmackBody {
  static constexpr int kMaxHullPoints = 20;

  Vec3 offset{};                 // the centring offset: minus the centre of the hull's box
  std::vector<Vec3> hull;        // at most kMaxHullPoints, centred
  float mass = 10.0f;            // the object definition's mass
  int32_t audioType = 0;
  const Vec3* currentPosition = nullptr;
  const Mat3* currentRotation = nullptr;
  Vec3 restPosition{};
  Mat3 restRotation{};
  Vec3 scale{};

  // Builds a body from hull points placed with rotation R at position P.
  static SmackBody Make(const Vec3* points, int count, const Mat3& R, const Vec3& P, float mass,
                        int32_t audioType);
  // Points the current pose at the simulation's values (null: the rest pose).
  void Bind(const Mat3* rotation, const Vec3* position);
  const Vec3& Position() const { return currentPosition ? *currentPosition : restPosition; }
  const Mat3& Rotation() const { return currentRotation ? *currentRotation : restRotation; }
  // Moved more than 1 cm across the ground from its rest position.
  bool HasMoved() const;
};
