// The collision tree: a quadtree over the ground plane that files every
// collision element into the leaves whose squares it overlaps.
//
// Each tree keeps its own parameters (half-size and cell widths), so trees of
// different sizes can live side by side.  Queries return duplicates when an
// element is filed in several of the leaves searched.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/world/wtree_elem.h"

// The loaded world's tree: its root square spans -kWorldHalfSize ..
// +kWorldHalfSize in x and z.
constexpr float kWorldHalfSize = 8192.0f;
constexpr int kWorldTreeLevels = 15;

// True when every coordinate is finite, x and z lie in the world's square and
// y no further from 0 than its half side.  Coordinates read from files pass
// this before they size anything (wall pieces, tree leaves).
bool World_PointInside(float x, float y, float z);

struct WTreeEntry {
  uint8_t kind;
  WTreeElem* element;
};
// A leaf's entries, in the memory layer's cells and pool blocks.
using WTreeEntryList = UVector<WTreeEntry>;

struct WTreeParams {
  float halfSize = 0;
  int levels = 0;
  int maxLevel = 0;  // leaves at this level never split
  std::vector<float> cellWidth;
};

// Nodes come from the memory layer's cells (their own size class).
class WTreeNode : public UFastObject {
 public:
  // Leaves split when they hold more than this many entries.
  static constexpr size_t kSplitAbove = 48;
  static constexpr int kNoSplitLevel = 12;

  WTreeNode(const WTreeParams* params, uint32_t key) : key(key), params_(params) {}

  int Level() const { return static_cast<int>(key >> 28); }
  uint32_t XIndex() const { return key & 0x3FFF; }
  uint32_t ZIndex() const { return (key >> 14) & 0x3FFF; }
  float Width() const { return params_->cellWidth[Level()]; }
  float OriginX() const { return Width() * static_cast<float>(XIndex()) - params_->halfSize; }
  float OriginZ() const { return Width() * static_cast<float>(ZIndex()) - params_->halfSize; }
  bool IsLeaf() const { return !childLowXHighZ && !childHighXHighZ && !childLowXLowZ && !childHighXLowZ; }
  const WTreeEntryList* Entries() const { return entries.get(); }

  // Files the element in the leaves it overlaps; returns the change in the
  // number of entries under this node (a split moves entries down).
  int64_t Insert(WTreeElem* e);
  bool Overlaps(const WTreeElem* e) const;
  bool Contains(const Vec3& p) const;
  const WTreeNode* FindLeaf(const Vec3& p) const;
  void CollectNear(const Vec3& p, float r, std::vector<const WTreeNode*>* out) const;
  void CollectInBox(const Vec3& a, const Vec3& b, std::vector<const WTreeNode*>* out) const;

  uint32_t key;
  std::unique_ptr<WTreeNode> childLowXHighZ, childHighXHighZ, childLowXLowZ, childHighXLowZ;
  std::unique_ptr<WTreeEntryList> entries;

 private:
  // Quadrants: 0 low-x/low-z, 1 low-x/high-z, 2 high-x/high-z, 3 high-x/low-z.
  std::unique_ptr<WTreeNode>& Child(int q);
  bool QuadrantPreTest(const WTreeElem* e, int q) const;
  int64_t InsertIntoChildren(WTreeElem* e);
  int64_t Split();
  void CollectBox(float minX, float maxX, float minZ, float maxZ,
                  std::vector<const WTreeNode*>* out) const;
  const WTreeParams* params_;
};

class WTree {
 public:
  WTree(float halfSize, int levels);
  ~WTree();
  WTree(const WTree&) = delete;
  WTree& operator=(const WTree&) = delete;

  // Takes ownership of the elements and files each one.
  void InsertAll(const std::vector<WTreeElem*>& list);
  void Insert(WTreeElem* e);
  // Entries in the leaves: an element is counted once per leaf it is filed
  // in, so this measures the tree's memory.
  size_t EntryCount() const { return entryCount_; }
  // Vertex storage that lives as long as the tree, for faces built from
  // data that does not outlive the build (returns n zeroed vertices).
  Vec4* AllocVertices(size_t n);

  WTreeNode* Root() { return root_.get(); }
  const WTreeNode* Root() const { return root_.get(); }
  const WTreeParams& Params() const { return params_; }
  const std::vector<WTreeElem*>& Elements() const { return elements_; }

 private:
  WTreeParams params_;
  std::unique_ptr<WTreeNode> root_;
  std::vector<WTreeElem*> elements_;
  std::vector<std::unique_ptr<Vec4[]>> vertexBlocks_;
  size_t entryCount_ = 0;
};

// Queries over a tree; each returns a new list (empty when nothing is found).
std::vector<WTreeElem_Face*> Collision_FindCoverFaces(const WTree& tree, const Vec3& p, float r);
std::vector<WTreeElem_Face*> Collision_FindGroundFaces(const WTree& tree, const Vec3& p, float r);
std::vector<WTreeElem_Object*> Collision_FindObjectsNear(const WTree& tree, const Vec3& p, float r);
std::vector<WTreeElem_Object*> Collision_FindObjectsOnSegment(const WTree& tree, const Vec3& ref,
                                                              const Vec3* seg);
std::vector<WTreeElem_Edge*> Collision_FindEdgesNear(const WTree& tree, const Vec3& p, float r);
std::vector<WTreeElem_Edge*> Collision_FindEdgesCrossing(const WTree& tree, const Vec3* seg);

// The loaded world's collision tree.  The world load installs its tree here
// and clears it on unload; every change bumps the generation, which locators
// compare to drop faces and leaves cached from an earlier world.
void WorldCollision_SetTree(WTree* tree);
WTree* WorldCollision_Tree();
uint32_t WorldCollision_Generation();
