// The article quadtree: the ground-plane index of the track's articles that
// the view culling walks.  The square root cell spans the articles' extent;
// the root and its four children always split, deeper cells split while
// they hold at least 32 of the articles' vertices, never at level 13.
//
// Movable bundles file each article in the one cell that holds its bounding
// sphere and are re-filed when the sphere's centre moved; static bundles file
// an article in every cell that its plan hull overlaps (with a budget that
// stops wide articles from reaching deep).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/world/world_bundle.h"
#include "kiln/cmn/heap_alloc.h"

class WWorldBundle;
class VisSegments;

struct QuadArticleRef {
  WWorldBundle* bundle = nullptr;
  uint32_t index = 0;
};

struct QuadEntry {
  uint32_t flags = 0;
  QuadArticleRef ref;
};

// Nodes and their entry lists come from the memory layer's cells.
struct QuadNode : UFastObject {
  static constexpr int kMaxLevel = 13;

  uint32_t key = 0;  // bits 0-13 x index, 14-27 z index, 28-31 level
  QuadNode* parent = nullptr;
  bool interior = false;
  std::unique_ptr<QuadNode> children[4];  // 0 low-x/low-z, 1 high-x/low-z, 2 low-x/high-z, 3 high-x/high-z
  UVector<QuadEntry> entries;

  int Level() const { return static_cast<int>(key >> 28); }
  uint32_t XIndex() const { return key & 0x3FFF; }
  uint32_t ZIndex() const { return (key >> 14) & 0x3FFF; }
  static uint32_t ChildKey(uint32_t key, int q);

  // The entry for (bundle, index), or null.
  QuadEntry* FindEntry(const WWorldBundle* bundle, uint32_t index);
  // Ors the flags into an existing entry, else inserts one (at the end for
  // a movable bundle, at the front for a static one).
  void AddEntry(uint32_t flags, const QuadArticleRef& ref);
  void RemoveEntry(const WWorldBundle* bundle, uint32_t index);
};

class ArticleQuadtree {
 public:
  ArticleQuadtree() = default;
  ~ArticleQuadtree() { Clear(); }

  // Builds the cells over the references' articles.  With no references (an
  // empty track) the tree is one root cell of side 1 around the origin.
  void Build(const std::vector<QuadArticleRef>& refs);
  void Clear();

  QuadNode* FindCellForPoint(const Vec3& p, int steps) const;
  QuadNode* FindCellForSphere(float x, float y, float z, float r) const;
  QuadNode* FindCellForPoints(int count, const Vec4* points) const;

  void GetBox(const QuadNode* n, Vec3* mn, Vec3* mx) const;
  Vec3 GetCentre(const QuadNode* n) const;
  float CellSize(int level) const { return cellSize_[level < 0 ? 0 : level > QuadNode::kMaxLevel ? QuadNode::kMaxLevel : level]; }
  QuadNode* Root() const { return root_.get(); }
  size_t NodeCount() const { return nodeCount_; }
  float OriginX() const { return originX_; }
  float OriginZ() const { return originZ_; }
  float MinY() const { return minY_; }
  float Height() const { return height_; }

  // Cells gathered for a static article's plan hull (see the budget rule).
  void CollectCells(QuadNode* n, int depth, int budget, int hullCount, const Vec4* hull,
                    std::vector<QuadNode*>* out) const;

 private:
  int BuildNode(QuadNode* n, const std::vector<const Vec4*>& points);

  std::unique_ptr<QuadNode> root_;
  size_t nodeCount_ = 0;
  float originX_ = 0, originZ_ = 0, minY_ = 0, height_ = 0;
  float cellSize_[QuadNode::kMaxLevel + 1] = {};
};

// The view culling.  Setup takes the camera's rotation (rows), translation
// and draw distance with the view's field of view in degrees; DrawVisible
// hands each visible article once to its bundle's drawable face.
class FrustumCuller {
 public:
  // The world's update, then Setup and DrawVisible over the loaded world's
  // quadtree with its visibility segments (nothing without a world).
  size_t Cull(const Mat3& rotation, const Vec3& translation, float drawDistance, float fovDegrees);
  // Also builds the view polygon (apex and far rectangle in plan) and, with
  // segments, updates their far flags for the polygon's circle.
  void Setup(const Mat3& rotation, const Vec3& translation, float drawDistance, float fovDegrees,
             VisSegments* vis = nullptr);
  // Returns the number of articles handed on.  Articles the segments hide
  // from the camera are skipped.
  size_t DrawVisible(const ArticleQuadtree& tree, const VisSegments* vis = nullptr);
  // 0 outside, 1 partly inside, 2 inside.
  int TestCell(float x, float z, float r) const;

  Vec3 camera{};
  float drawDistance = 0, drawDistanceSq = 0, testDistance = 0;
  bool steep = false;
  Vec3 leftNormal{}, rightNormal{};
  Vec4 polygon[5]{};
  int polygonCount = 0;
  float polygonCentreX = 0, polygonCentreZ = 0, polygonRadiusSq = 0;
  std::vector<const QuadNode*> visible;
};

// The one culler of the renderer's world set-up (Create does nothing when
// it exists).
void FrustumCuller_Create();
void FrustumCuller_Destroy();
FrustumCuller* FrustumCuller_Get();

// The culler's square root: the float's bits shifted right by one plus
// 0x1FC00000.
float Quad_FastSqrt(float v);
