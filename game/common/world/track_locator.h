// A moving point's place on the track: its sim-path node, the ground face
// under it with its surface word, the face's up normal and an along-face
// direction.  Owners embed and copy locators freely.
//
// Searches run against the loaded world's collision tree
// (WorldCollision_Tree) and path (SimPath_Get).  The cached face and leaf
// point into that tree; a locator remembers which world they came from and
// drops them once another world is installed.
#pragma once

#include <cstdint>

#include "game/common/world/wtree.h"

class TrackLocator {
 public:
  // Roof faces must be more than this far above the point.
  static constexpr float kRoofClearance = 3.5f;

  TrackLocator();
  void InitAtNode(int node);
  void ResetToNode(int node);

  void UpdatePathNode(const Vec3& p);
  void Update(const Vec3& p, bool keep);

  const Vec3& GetUp() { ComputeFrame(); return up; }
  const Vec3& GetDirection() { ComputeFrame(); return direction; }
  void ComputeFrame();
  const Vec4* GetFaceVertex(int i);
  // (a, r, g, b) of the face's vertex shades at p; (1, 1, 1, 1) without a face.
  void ShadeAt(const Vec3& p, float out[4]);

  WTreeElem_Face* FindGroundFace(const Vec3& p);
  uint16_t FindRoofFace(const Vec3& p, WTreeElem_Face** faceOut);
  bool FindWallCrossing(const Vec3& a, const Vec3& b, float endsOut[6], int16_t* valueOut);

  // The current face, null when none or when it came from another world.
  WTreeElem_Face* Face();

  // One-shot queries on a fresh locator.
  static float GroundHeightAt(const Vec3& p);
  void ShadeAtPoint(const Vec3& p, float out[4]) const;

  int16_t node;
  uint8_t frameValid;
  int32_t section;
  uint8_t nodeChanged;
  uint8_t faceChanged;
  uint8_t noFace;
  Vec3 up{};
  Vec3 direction{};
  uint16_t surface;
  WTreeElem_Face* face;
  const WTreeNode* leaf;

 private:
  // Drops the cached face and leaf when the world changed since they were
  // found.
  void CheckWorld();
  const WTreeNode* LeafFor(const Vec3& p, bool needEntries);
  uint32_t worldGeneration_;
};
