/*
 * Indexes a track's articles by ground-plane cell and uses the index to hand the visible ones to
 * the renderer. ArticleQuadtree::Build sizes a square root cell and splits it by vertex count, but
 * files nothing; the bundles then file their articles through RegisterArticle. At draw time Cull
 * updates the world, Setup derives the camera's distance and side limits, and DrawVisible walks
 * the cells and tests the articles found there. Cells refer to articles by raw bundle pointer and
 * index, so the bundles must outlive any walk.
 */
#include "game/common/world/article_quadtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/render/r_drawable.h"
#include "game/common/world/bworld.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/track_spec.h"
#include "support/utility/udata.h"

// Doubles the parent's column and row and adds the quadrant bits. The level 1 cell with x 1 and z
// 0 gives, for q 2, level 2 with x 2 and z 1. An index reaches at most 8191 at level 13, so it
// fits its 14 bits.
uint32_t QuadNode::ChildKey(uint32_t key, int q) {
  const uint32_t level = (key >> 28) + 1;
  const uint32_t x = ((key & 0x3FFF) << 1) | static_cast<uint32_t>(q & 1);
  const uint32_t z = (((key >> 14) & 0x3FFF) << 1) | static_cast<uint32_t>((q >> 1) & 1);
  return (level << 28) | (z << 14) | x;
}

QuadEntry* QuadNode::FindEntry(const WWorldBundle* bundle, uint32_t index) {
  for (QuadEntry& e : entries)
    if (e.ref.bundle == bundle && e.ref.index == index) return &e;
  return nullptr;
}

// Keeps one entry per article and static entries ahead of movable ones, which is why the movable
// search starts at the back. Inserting can invalidate pointers from FindEntry.
void QuadNode::AddEntry(uint32_t flags, const QuadArticleRef& ref) {
  const bool movable = ref.bundle && ref.bundle->movable;
  if (movable) {
    for (size_t k = entries.size(); k-- > 0;)
      if (entries[k].ref.bundle == ref.bundle && entries[k].ref.index == ref.index) {
        entries[k].flags |= flags;
        return;
      }
    entries.push_back({flags, ref});
    return;
  }
  if (QuadEntry* e = FindEntry(ref.bundle, ref.index)) {
    e->flags |= flags;
    return;
  }
  entries.insert(entries.begin(), QuadEntry{flags, ref});
}

void QuadNode::RemoveEntry(const WWorldBundle* bundle, uint32_t index) {
  for (size_t k = 0; k < entries.size(); ++k)
    if (entries[k].ref.bundle == bundle && entries[k].ref.index == index) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
      if (entries.capacity() - entries.size() > 8) entries.shrink_to_fit();
      return;
    }
}

void ArticleQuadtree::Clear() {
  root_.reset();
  nodeCount_ = 0;
}

void ArticleQuadtree::Build(const std::vector<QuadArticleRef>& refs) {
  Clear();
  Vec3 mn = V3(1e9f, 1e9f, 1e9f), mx = V3(-1e9f, -1e9f, -1e9f);
  std::vector<Vec4> points;
  for (const QuadArticleRef& r : refs) {
    Vec4 c[8];
    r.bundle->GetCorners(r.index, c);
    for (const Vec4& p : c) {
      mn = V3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
      mx = V3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    if (!r.bundle->IsArticleBundle()) continue;
    const UDataEntry* art = r.bundle->Article(r.index);
    ArticleBase base;
    ArticlePiece piece;
    std::vector<Vec4> verts;
    // Vertex set 65535 names no chunk.
    if (Article_ReadBase(art, &base) && Article_ReadPiece(art, base.quadPiece, &piece) &&
        piece.vertexSet != 0xFFFF && Article_ReadVertices(art, piece.vertexSet, &verts))
      points.insert(points.end(), verts.begin(), verts.end());
  }
  if (refs.empty()) {  // an empty world: one unit cell around the origin
    mn = V3(-0.5f, 0, -0.5f);
    mx = V3(0.5f, 0, 0.5f);
  }
  // The root is square, so the shorter side is padded equally at both ends: an extent of 100 by 60
  // gives d = 100 and an origin 20 below the lowest z. A zero extent would collapse the cells,
  // hence the side of 1.
  float d = std::max(mx.x - mn.x, mx.z - mn.z);
  if (!(d > 0)) d = 1.0f;
  originX_ = mn.x - (d - (mx.x - mn.x)) * 0.5f;
  originZ_ = mn.z - (d - (mx.z - mn.z)) * 0.5f;
  // The box runs from 1 below the lowest corner to 99 above the highest, room for movable articles
  // to rise before FindCellForSphere falls back to the root.
  minY_ = mn.y - 1.0f;
  height_ = mx.y - mn.y + 100.0f;
  for (int l = 0; l <= QuadNode::kMaxLevel; ++l) cellSize_[l] = l == 0 ? d : cellSize_[l - 1] * 0.5f;
  root_ = std::make_unique<QuadNode>();
  root_->interior = true;
  std::vector<const Vec4*> all;
  all.reserve(points.size());
  for (const Vec4& p : points) all.push_back(&p);
  BuildNode(root_.get(), all);
}

// Makes four children or none, as the condition doesn't depend on q. Levels 0 and 1 split whatever
// they hold, so even an empty tree has 1 + 4 + 16 = 21 nodes. Deeper, 31 points leave a leaf and
// 32 split it.
int ArticleQuadtree::BuildNode(QuadNode* n, const std::vector<const Vec4*>& points) {
  ++nodeCount_;
  const Vec3 c = GetCentre(n);
  const int level = n->Level();
  int made = 0;
  for (int q = 0; q < 4; ++q) {
    if (!(level < QuadNode::kMaxLevel && (level <= 1 || points.size() >= 32))) continue;
    std::vector<const Vec4*> sub;
    // A point on a centre line goes to the high side, so it lands in one child; FindCellForPoint
    // chooses the same way.
    for (const Vec4* p : points)
      if (((p->x >= c.x) == ((q & 1) != 0)) && ((p->z >= c.z) == ((q & 2) != 0))) sub.push_back(p);
    auto child = std::make_unique<QuadNode>();
    child->key = QuadNode::ChildKey(n->key, q);
    child->parent = n;
    child->interior = true;
    child->interior = BuildNode(child.get(), sub) > 0;
    n->children[q] = std::move(child);
    ++made;
  }
  return made;
}

void ArticleQuadtree::GetBox(const QuadNode* n, Vec3* mn, Vec3* mx) const {
  const float s = CellSize(n->Level());
  *mn = V3(originX_ + static_cast<float>(n->XIndex()) * s, minY_,
           originZ_ + static_cast<float>(n->ZIndex()) * s);
  *mx = V3(mn->x + s, mn->y + height_, mn->z + s);
}

Vec3 ArticleQuadtree::GetCentre(const QuadNode* n) const {
  const float s = CellSize(n->Level());
  return V3((static_cast<float>(n->XIndex()) + 0.5f) * s + originX_, minY_,
            (static_cast<float>(n->ZIndex()) + 0.5f) * s + originZ_);
}

QuadNode* ArticleQuadtree::FindCellForPoint(const Vec3& p, int steps) const {
  if (!root_) return nullptr;
  if (p.x < originX_ || p.x > originX_ + cellSize_[0] || p.z < originZ_ ||
      p.z > originZ_ + cellSize_[0] || p.y < minY_ || p.y > minY_ + height_)
    return nullptr;
  QuadNode* n = root_.get();
  for (int s = 0; s < steps && n->interior; ++s) {
    const Vec3 c = GetCentre(n);
    QuadNode* child = n->children[(p.x >= c.x ? 1 : 0) | (p.z >= c.z ? 2 : 0)].get();
    if (!child) break;
    n = child;
  }
  return n;
}

// Descends while the sphere stays clear of both centre lines. With a root from 0 to 100, a sphere
// at (20, 70) of radius 10 enters the low-x, high-z child and stops there, because the next centre
// (25, 75) is only 5 away on each axis. A sphere poking out of the tree's box gets the root.
QuadNode* ArticleQuadtree::FindCellForSphere(float x, float y, float z, float r) const {
  QuadNode* n = root_.get();
  if (!n) return nullptr;
  const float far = cellSize_[0];
  if (x - r < originX_ || y - r < minY_ || z - r < originZ_ || x + r > originX_ + far ||
      y + r > minY_ + height_ || z + r > originZ_ + far)
    return n;
  while (n->interior) {
    const Vec3 c = GetCentre(n);
    if (r > std::min(std::fabs(x - c.x), std::fabs(z - c.z))) break;
    QuadNode* child = n->children[(x >= c.x ? 1 : 0) | (z >= c.z ? 2 : 0)].get();
    if (!child) break;
    n = child;
  }
  return n;
}

// Boxes are open on the low side and closed on the high side, so a point on a shared edge counts
// for one sibling. Points that straddle children, or a count of 0, stop the descent.
QuadNode* ArticleQuadtree::FindCellForPoints(int count, const Vec4* points) const {
  QuadNode* n = root_.get();
  while (n && n->interior) {
    QuadNode* only = nullptr;
    int holding = 0;
    for (auto& child : n->children) {
      if (!child) continue;
      Vec3 mn, mx;
      GetBox(child.get(), &mn, &mx);
      bool all = true;
      for (int i = 0; i < count && all; ++i)
        all = mn.x < points[i].x && points[i].x <= mx.x && mn.z < points[i].z && points[i].z <= mx.z;
      if (all) {
        ++holding;
        only = child.get();
      }
    }
    if (holding != 1) break;
    n = only;
  }
  return n;
}

// The budget grows with each split into several children. From depth 1 and budget 0, a hull over
// two children each time passes with 1 + 0 below 8 (budget 2), passes with 2 + 2 (budget 6), then
// fails with 3 + 6, and that cell is taken whole. A hull over one child descends for free.
void ArticleQuadtree::CollectCells(QuadNode* n, int depth, int budget, int hullCount,
                                   const Vec4* hull, std::vector<QuadNode*>* out) const {
  if (!n) return;
  if (!n->interior) {
    out->push_back(n);
    return;
  }
  QuadNode* marked[4];
  int k = 0;
  for (auto& child : n->children) {
    if (!child) continue;
    Vec3 mn, mx;
    GetBox(child.get(), &mn, &mx);
    if (GeomUtil_PolygonOverlapsRect(hullCount, hull, mn, mx)) marked[k++] = child.get();
  }
  bool descend = false;
  if (k == 1) {
    descend = true;
  } else if (k == 2 || k == 3) {
    descend = depth + budget < 8;
    budget += depth * k;
  } else if (k == 4) {
    descend = n->Level() <= 1;
    budget += depth * k;
  } else {
    // Budget 0 means no split on the way here, so the article would otherwise be filed nowhere;
    // after a split an empty branch adds nothing. This relies on depth starting at 1.
    if (budget == 0) out->push_back(n);
    return;
  }
  if (!descend) {
    out->push_back(n);
    return;
  }
  for (int i = 0; i < k; ++i) CollectCells(marked[i], depth + 1, budget, hullCount, hull, out);
}

// ---- registration (the bundles' side) ----

void WWorldBundle::RegisterArticles(ArticleQuadtree* tree) {
  for (uint32_t i = 0; i < Count(); ++i) RegisterArticle(i, tree);
}

void WWorldBundle::RegisterArticle(uint32_t i, ArticleQuadtree* tree) {
  if (!tree || !tree->Root() || i >= Count()) return;
  const QuadArticleRef ref{this, i};
  if (movable) {
    Vec3 c;
    float r;
    GetBoundingSphere(&c, &r, i);
    if (cells.empty()) cells.assign(Count(), BundleCellRecord{});
    BundleCellRecord& rec = cells[i];
    // Only the centre is compared, so a change of flags or radius alone doesn't re-file the
    // article.
    if (rec.cell && rec.centre == c) return;
    QuadNode* cell = tree->FindCellForSphere(c.x, c.y, c.z, r);
    QuadNode* old = rec.cell;
    rec.cell = cell;
    rec.centre = c;
    if (cell != old) {
      cell->AddEntry(articles[i].flags, ref);
      if (old) old->RemoveEntry(this, i);
    }
    return;
  }
  // The mask keeps both bits of 0x400020, which DrawVisible tests; movable articles are filed with
  // their flags unmasked.
  const uint32_t flags = articles[i].flags & 0x4187FEu;
  Vec4 corners[8], hull[8];
  GetCorners(i, corners);
  const int n = GeomUtil_ConvexHullXZ(8, corners, hull);
  QuadNode* start = tree->FindCellForPoints(8, corners);
  std::vector<QuadNode*> got;
  tree->CollectCells(start, 1, 0, n, hull, &got);
  for (QuadNode* cell : got) cell->AddEntry(flags, ref);
}

// ---- view culling ----

float Quad_FastSqrt(float v) {
  // Halves the exponent through the bits, and the constant restores its bias. 4.0 gives exactly
  // 2.0, but 2.0 gives 1.5 instead of 1.414, about 6% high. Zero gives a tiny positive number.
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits = (bits >> 1) + 0x1FC00000u;
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

namespace {
FrustumCuller* gCuller = nullptr;
}

void FrustumCuller_Create() {
  if (!gCuller) gCuller = new FrustumCuller;
}

void FrustumCuller_Destroy() {
  delete gCuller;
  gCuller = nullptr;
}

FrustumCuller* FrustumCuller_Get() { return gCuller; }

size_t FrustumCuller::Cull(const Mat3& R, const Vec3& t, float D, float fov) {
  BWorld* world = BWorld_Get();
  if (!world || !world->Loaded() || !world->quadtree) return 0;
  world->Update();
  Setup(R, t, D, fov, &world->vis);
  return DrawVisible(*world->quadtree, &world->vis);
}

void FrustumCuller::Setup(const Mat3& R, const Vec3& t, float D, float fov, VisSegments* vis) {
  const float* m = R.m;
  // Camera position: minus the translation turned back by the transpose.
  camera = V3(-(t.x * m[0] + t.y * m[1] + t.z * m[2]), -(t.x * m[3] + t.y * m[4] + t.z * m[5]),
              -(t.x * m[6] + t.y * m[7] + t.z * m[8]));
  drawDistance = D;
  drawDistanceSq = D * D;
  testDistance = D;
  // The view polygon: the apex and the far rectangle turned into the world,
  // in plan.  T is the tangent of the whole field of view.
  const float T = std::tan(fov * 3.14159265f / 180.0f);
  const Vec3 local[5] = {V3(0, 0, 0), V3(-T * D, 0.75f * T * D, D), V3(T * D, 0.75f * T * D, D),
                         V3(T * D, -0.75f * T * D, D), V3(-T * D, -0.75f * T * D, D)};
  Vec4 pts[5];
  for (int k = 0; k < 5; ++k) {
    const Vec3& p = local[k];
    pts[k] = Vec4{p.x * m[0] + p.y * m[1] + p.z * m[2] + camera.x, 0,
                  p.x * m[6] + p.y * m[7] + p.z * m[8] + camera.z, 0};
  }
  polygonCount = GeomUtil_ConvexHullXZ(5, pts, polygon);
  float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
  for (int k = 0; k < polygonCount; ++k) {
    x0 = std::min(x0, polygon[k].x);
    x1 = std::max(x1, polygon[k].x);
    z0 = std::min(z0, polygon[k].z);
    z1 = std::max(z1, polygon[k].z);
  }
  polygonCentreX = (x0 + x1) * 0.5f;
  polygonCentreZ = (z0 + z1) * 0.5f;
  polygonRadiusSq = 0;
  for (int k = 0; k < polygonCount; ++k) {
    const float dx = polygon[k].x - polygonCentreX, dz = polygon[k].z - polygonCentreZ;
    polygonRadiusSq = std::max(polygonRadiusSq, dx * dx + dz * dz);
  }
  if (vis) vis->UpdateFlags(polygonCentreX, polygonCentreZ, polygonRadiusSq);
  const Vec3 fwd = V3(m[2], m[5], m[8]);
  // Beyond about 53 degrees of pitch TestCell skips the side planes and uses a radius of 50, while
  // drawDistanceSq still serves the test per article. The normals keep their earlier values, so
  // they count only when steep is false.
  if (std::fabs(fwd.y) > 0.8f) {
    steep = true;
    testDistance = 50.0f;
    return;
  }
  steep = false;
  const Vec3 f = NormaliseDiv(fwd);
  const float a = fov * 3.14159265f / 180.0f;
  const float ca = std::cos(a), sa = std::sin(a);
  // Turns the forward direction by the angle either way, then a quarter turn to face outward. For
  // f = (0, 0, 1) and 45 degrees, leftNormal is (0.71, 0, -0.71): a point 10 towards +x scores
  // 7.1, outside, and one 10 ahead scores -7.1, inside.
  const Vec3 f1 = V3(f.x * ca + f.z * sa, 0, -f.x * sa + f.z * ca);
  const Vec3 f2 = V3(f.x * ca - f.z * sa, 0, f.x * sa + f.z * ca);
  leftNormal = V3(f1.z, 0, -f1.x);
  rightNormal = V3(-f2.z, 0, f2.x);
}

// Positive scores lie beyond a limit. With testDistance 50, a circle 64 away scores 14: radius 10
// gives 0 and radius 20 gives 1. The side planes can lower the result but never raise it.
int FrustumCuller::TestCell(float x, float z, float r) const {
  const float dx = x - camera.x, dz = z - camera.z;
  const float c = Quad_FastSqrt(dx * dx + dz * dz) - testDistance;
  int result = 2;
  if (c > r) return 0;
  if (c > -r) result = 1;
  if (!steep) {
    for (const Vec3& n : {leftNormal, rightNormal}) {
      const float f = dz * n.z + dx * n.x;
      if (f > r) return 0;
      if (f > -r) result = 1;
    }
  }
  return result;
}

namespace {
// Children of a cell wholly inside are accepted untested, and so are those of a partly inside
// level 9 cell. Interior cells are collected too, since movable articles can be filed there.
void VisitCell(const FrustumCuller& cull, const ArticleQuadtree& tree, const QuadNode* n,
               bool test, std::vector<const QuadNode*>* out) {
  bool childTest = false;
  if (test) {
    const Vec3 c = tree.GetCentre(n);
    const int r = cull.TestCell(c.x, c.z, 0.7071f * tree.CellSize(n->Level()));
    if (r == 0) return;
    childTest = r == 1 && n->Level() < 9;
  }
  if (!n->entries.empty()) out->push_back(n);
  if (n->interior)
    for (const auto& child : n->children)
      if (child) VisitCell(cull, tree, child.get(), childTest, out);
}
}  // namespace

size_t FrustumCuller::DrawVisible(const ArticleQuadtree& tree, const VisSegments* vis) {
  visible.clear();
  if (!tree.Root()) return 0;
  VisitCell(*this, tree, tree.Root(), true, &visible);
  size_t handed = 0;
  for (const QuadNode* cell : visible) {
    for (const QuadEntry& e : cell->entries) {
      RDrawableBundle* face = e.ref.bundle ? e.ref.bundle->drawable.get() : nullptr;
      if (!face || e.ref.index >= face->drawnThisFrame.size() || face->drawnThisFrame[e.ref.index])
        continue;
      // Marked before the tests, so an article filed in several cells is judged once, even when
      // rejected. The marks must be cleared before the next walk or nothing is submitted again.
      face->drawnThisFrame[e.ref.index] = 1;
      Vec3 c;
      float radius;
      e.ref.bundle->GetBoundingSphere(&c, &radius, e.ref.index);
      // The camera's sphere test: in the ground plane, against the draw
      // distance and the side planes.
      if (TestCell(c.x, c.z, radius) == 0) continue;
      if (vis && vis->IsHidden(c, camera, (e.flags & 0x400020u) != 0)) continue;
      const Vec3 d = c - camera;
      const float d2 = Dot(d, d);
      float handedDist;
      if (e.flags & 0x400020u) {
        // The limit is fixed here, whatever drawDistance is: 600 squared with bit 0x400000, else
        // 700 squared, measured to the centre.
        if (d2 >= ((e.flags & 0x400000u) ? 360000.0f : 490000.0f)) continue;
        handedDist = d2;
      } else {
        // Measured to the sphere's near side, or 0 with the camera inside it. A centre 64 away
        // with radius 14 hands on 50 squared, 2500.
        const float t = std::max(Quad_FastSqrt(d2) - radius, 0.0f);
        if (t * t >= drawDistanceSq) continue;
        handedDist = t * t;
      }
      face->Submit(e.ref.index, handedDist);
      ++handed;
    }
  }
  visible.clear();
  return handed;
}
