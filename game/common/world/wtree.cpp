/*
 * Builds and searches a quadtree over x and z. An element enters at the root through WTree::Insert
 * and sinks into each child square it touches; a leaf that grows past its limit hands its entries
 * down to new children. Queries first collect the leaves a box may reach, then Gather filters
 * their elements by kind and by a test of their own. The tree deletes its elements, while the
 * leaves hold bare pointers to them. An atomic tree pointer and an atomic generation counter tell
 * locators which world is current.
 */
#include "game/common/world/wtree.h"

#include <atomic>
#include <cmath>

#include "game/common/world/geom_util.h"

// ---- nodes -----------------------------------------------------------------

std::unique_ptr<WTreeNode>& WTreeNode::Child(int q) {
  // q must be 0 to 3, as the default case takes whatever is left.
  switch (q) {
    case 0: return childLowXLowZ;
    case 1: return childLowXHighZ;
    case 2: return childHighXHighZ;
    default: return childHighXLowZ;
  }
}

// The centre test accepts all four sides, but the bounds test is strict on the high ones: a box
// that merely touches the square's high-x side is refused unless its centre lies there too.
bool WTreeNode::Overlaps(const WTreeElem* e) const {
  float w = Width(), ox = OriginX(), oz = OriginZ();
  Vec3 c{}, mn{}, mx{};
  e->GetCentre(&c);
  if (c.x >= ox && c.x <= ox + w && c.z >= oz && c.z <= oz + w) return true;
  e->GetBounds(&mn, &mx);
  return mn.x < ox + w && mn.z < oz + w && mx.x >= ox && mx.z >= oz;
}

// Inclusive on all sides, hence looser than Overlaps: a child may be made for an element that its
// own Insert then refuses, which leaves a leaf with no entry list.
bool WTreeNode::QuadrantPreTest(const WTreeElem* e, int q) const {
  float h = Width() * 0.5f;
  bool highX = q == 2 || q == 3;
  bool highZ = q == 1 || q == 2;
  float qx = OriginX() + (highX ? h : 0.0f);
  float qz = OriginZ() + (highZ ? h : 0.0f);
  Vec3 c{}, mn{}, mx{};
  e->GetCentre(&c);
  if (c.x >= qx && c.x <= qx + h && c.z >= qz && c.z <= qz + h) return true;
  e->GetBounds(&mn, &mx);
  return mn.x <= qx + h && mn.z <= qz + h && mx.x >= qx && mx.z >= qz;
}

int64_t WTreeNode::InsertIntoChildren(WTreeElem* e) {
  uint32_t level = static_cast<uint32_t>(Level()) + 1;
  int64_t added = 0;
  for (int q = 0; q < 4; ++q) {
    if (!QuadrantPreTest(e, q)) continue;
    std::unique_ptr<WTreeNode>& child = Child(q);
    if (!child) {
      // Each level doubles the indices: column 5 has the children 10 (low x) and 11 (high x). The
      // key holds x in bits 0 to 13, z in 14 to 27 and the level in 28 to 31.
      uint32_t x = XIndex() * 2 + ((q == 2 || q == 3) ? 1 : 0);
      uint32_t z = ZIndex() * 2 + ((q == 1 || q == 2) ? 1 : 0);
      child = std::make_unique<WTreeNode>(params_, (level << 28) | (z << 14) | x);
    }
    added += child->Insert(e);
  }
  return added;
}

int64_t WTreeNode::Insert(WTreeElem* e) {
  if (!Overlaps(e)) return 0;
  if (!IsLeaf()) return InsertIntoChildren(e);
  if (!entries) {
    entries = std::make_unique<WTreeEntryList>();
    entries->reserve(50);
  }
  entries->push_back(WTreeEntry{e->kind, e});
  // The 49th entry sets off a split, except at the deepest level, where the list keeps growing.
  // The 1 counts the entry just pushed, since Split subtracts the whole list.
  if (entries->size() > kSplitAbove && Level() < params_->maxLevel) return 1 + Split();
  return 1;
}

// The list is moved out first, as a node with children keeps no entries. If 49 entries land in 60
// child slots this returns 11 and Insert returns 12, the step from 48 to 60.
int64_t WTreeNode::Split() {
  std::unique_ptr<WTreeEntryList> list = std::move(entries);
  int64_t added = -static_cast<int64_t>(list->size());
  for (const WTreeEntry& en : *list) added += InsertIntoChildren(en.element);
  return added;
}

bool WTreeNode::Contains(const Vec3& p) const {
  float w = Width(), ox = OriginX(), oz = OriginZ();
  return p.x >= ox && p.x <= ox + w && p.z >= oz && p.z <= oz + w;
}

const WTreeNode* WTreeNode::FindLeaf(const Vec3& p) const {
  if (IsLeaf()) return this;
  const WTreeNode* n = this;
  for (;;) {
    if (n->entries) return n;
    float h = n->Width() * 0.5f;
    bool highX = p.x >= n->OriginX() + h;
    bool highZ = p.z >= n->OriginZ() + h;
    const WTreeNode* next = highX ? (highZ ? n->childHighXHighZ.get() : n->childHighXLowZ.get())
                                  : (highZ ? n->childLowXHighZ.get() : n->childLowXLowZ.get());
    // Reached for a quadrant without a node or a leaf without a list. The answer is then the node
    // the search began at, not the last one visited.
    if (!next) return this;
    n = next;
  }
}

// Missing children are skipped, so nothing may be appended. A centre line belongs to the high
// side, as in FindLeaf: with the line at 0, a box from -1 to 0 takes both sides, one from 0 to 1
// only the high side.
void WTreeNode::CollectBox(float minX, float maxX, float minZ, float maxZ,
                           std::vector<const WTreeNode*>* out) const {
  if (IsLeaf()) {
    out->push_back(this);
    return;
  }
  float h = Width() * 0.5f;
  float cx = OriginX() + h, cz = OriginZ() + h;
  if (minX < cx) {
    if (minZ < cz && childLowXLowZ) childLowXLowZ->CollectBox(minX, maxX, minZ, maxZ, out);
    if (maxZ >= cz && childLowXHighZ) childLowXHighZ->CollectBox(minX, maxX, minZ, maxZ, out);
  }
  if (maxX >= cx) {
    if (minZ < cz && childHighXLowZ) childHighXLowZ->CollectBox(minX, maxX, minZ, maxZ, out);
    if (maxZ >= cz && childHighXHighZ) childHighXHighZ->CollectBox(minX, maxX, minZ, maxZ, out);
  }
}

void WTreeNode::CollectNear(const Vec3& p, float r, std::vector<const WTreeNode*>* out) const {
  CollectBox(p.x - r, p.x + r, p.z - r, p.z + r, out);
}

// The corners may come in any order; CollectBox needs each minimum before its maximum.
void WTreeNode::CollectInBox(const Vec3& a, const Vec3& b,
                             std::vector<const WTreeNode*>* out) const {
  CollectBox(a.x < b.x ? a.x : b.x, a.x < b.x ? b.x : a.x, a.z < b.z ? a.z : b.z,
             a.z < b.z ? b.z : a.z, out);
}

// ---- tree ------------------------------------------------------------------

bool World_PointInside(float x, float y, float z) {
  // NaN fails every comparison, infinities the bounds.
  return std::fabs(x) <= kWorldHalfSize && std::fabs(y) <= kWorldHalfSize &&
         std::fabs(z) <= kWorldHalfSize;
}

WTree::WTree(float halfSize, int levels) {
  if (levels < 1) levels = 1;
  if (levels > 16) levels = 16;  // the level field of a key holds 4 bits
  params_.halfSize = halfSize;
  params_.levels = levels;
  // With 15 levels the cap is 12. For a half-size of 8192 the cells there are 16384 / 4096 = 4
  // wide, and their indices stay below 4096, well within the key's 14 bits.
  params_.maxLevel = levels - 1 < WTreeNode::kNoSplitLevel ? levels - 1 : WTreeNode::kNoSplitLevel;
  params_.cellWidth.resize(static_cast<size_t>(levels));
  params_.cellWidth[0] = 2.0f * halfSize;
  for (int i = 1; i < levels; ++i) params_.cellWidth[i] = params_.cellWidth[i - 1] * 0.5f;
  root_ = std::make_unique<WTreeNode>(&params_, 0u);
  elements_.reserve(20000);
}

WTree::~WTree() {
  // A world tree that goes away unregisters itself, so no locator keeps
  // using faces or leaves from it.
  if (WorldCollision_Tree() == this) WorldCollision_SetTree(nullptr);
  for (WTreeElem* e : elements_) delete e;
}

void WTree::InsertAll(const std::vector<WTreeElem*>& list) {
  for (WTreeElem* e : list) Insert(e);
}

// An element outside the root square is filed nowhere but still kept, so it is deleted with the
// tree. Inserting one pointer twice would delete it twice.
void WTree::Insert(WTreeElem* e) {
  elements_.push_back(e);
  entryCount_ = static_cast<size_t>(static_cast<int64_t>(entryCount_) + root_->Insert(e));
}

// Every call makes a block of its own, so pointers handed out earlier stay valid when the outer
// vector grows.
Vec4* WTree::AllocVertices(size_t n) {
  vertexBlocks_.push_back(std::make_unique<Vec4[]>(n));
  return vertexBlocks_.back().get();
}

// ---- queries ---------------------------------------------------------------

namespace {
template <class T, class Pred>
std::vector<T*> Gather(const std::vector<const WTreeNode*>& leaves, uint8_t kind, Pred pred) {
  std::vector<T*> out;
  for (const WTreeNode* leaf : leaves) {
    const WTreeEntryList* list = leaf->Entries();
    if (!list) continue;
    for (const WTreeEntry& en : *list) {
      // The downcast below is unchecked, so the kind must match T first.
      if (en.kind != kind) continue;
      T* e = static_cast<T*>(en.element);
      if (pred(e)) out.push_back(e);
    }
  }
  return out;
}
}  // namespace

std::vector<WTreeElem_Face*> Collision_FindCoverFaces(const WTree& tree, const Vec3& p, float r) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectNear(p, r, &leaves);
  return Gather<WTreeElem_Face>(leaves, kElemFace, [&](WTreeElem_Face* f) {
    // A face is never both cover and ground: surface 0x8000 can pass here, 0x8001 only in the
    // ground query.
    return (f->surface & 0x8000) && (f->surface & 0xF) == 0 && f->ContainsPoint(p);
  });
}

std::vector<WTreeElem_Face*> Collision_FindGroundFaces(const WTree& tree, const Vec3& p, float r) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectNear(p, r, &leaves);
  return Gather<WTreeElem_Face>(leaves, kElemFace, [&](WTreeElem_Face* f) {
    return (f->surface & 0xF) != 0 && f->ContainsPoint(p);
  });
}

std::vector<WTreeElem_Object*> Collision_FindObjectsNear(const WTree& tree, const Vec3& p,
                                                         float r) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectNear(p, 3.0f, &leaves);
  return Gather<WTreeElem_Object>(leaves, kElemObject, [&](WTreeElem_Object* o) {
    return p.x + r >= o->boxMin.x && p.x - r <= o->boxMax.x && p.z + r >= o->boxMin.z &&
           p.z - r <= o->boxMax.z;
  });
}

std::vector<WTreeElem_Object*> Collision_FindObjectsOnSegment(const WTree& tree, const Vec3& ref,
                                                              const Vec3* seg) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectInBox(seg[0], seg[1], &leaves);
  // The leaves come from the segment's bounding box, so each object's own shape decides; the
  // normal and contact point are thrown away.
  return Gather<WTreeElem_Object>(leaves, kElemObject, [&](WTreeElem_Object* o) {
    Vec3 n{}, q{};
    return o->CollideSegmentFrom(ref, seg, &n, &q) != 0;
  });
}

std::vector<WTreeElem_Edge*> Collision_FindEdgesNear(const WTree& tree, const Vec3& p, float r) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectNear(p, r, &leaves);
  return Gather<WTreeElem_Edge>(leaves, kElemEdge, [&](WTreeElem_Edge* e) {
    float t1, t2;
    return GeomUtil_SegmentCircleXZ(e->p0.x, e->p0.z, e->p1.x, e->p1.z, p.x, p.z, r, &t1, &t2) != 0;
  });
}

std::vector<WTreeElem_Edge*> Collision_FindEdgesCrossing(const WTree& tree, const Vec3* seg) {
  std::vector<const WTreeNode*> leaves;
  tree.Root()->CollectInBox(seg[0], seg[1], &leaves);
  return Gather<WTreeElem_Edge>(leaves, kElemEdge,
                                [&](WTreeElem_Edge* e) { return e->CrossesSegment(seg); });
}

// ---- the world's tree ------------------------------------------------------

namespace {
std::atomic<WTree*> g_worldTree{nullptr};
std::atomic<uint32_t> g_worldGeneration{1};
}  // namespace

// The tree is stored before the generation moves on. In the reverse order a locator could note the
// new number while still fetching the old tree.
void WorldCollision_SetTree(WTree* tree) {
  g_worldTree.store(tree);
  g_worldGeneration.fetch_add(1);
}

WTree* WorldCollision_Tree() { return g_worldTree.load(); }
uint32_t WorldCollision_Generation() { return g_worldGeneration.load(); }
