/*
 * Turns the world bundles' articles into collision elements and files them in the tree.
 * BWorld_LoadEdges drives the build: it gets the wall edges first, from the edge file or by
 * deriving them in a temporary tree, then files faces and objects in the real tree, and the edges
 * last. PCollideArticle_Extract picks a cylinder, a box or plain faces for an article by its
 * object definition. The derivation needs the wall faces that the real tree's pass leaves out, so
 * the two passes differ in their `walls` argument.
 */
#include "game/common/world/world_collide_articles.h"

#include <algorithm>
#include <cmath>

#include "game/common/app/app_main.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/world_bundle.h"
#include "game/common/world/world_collision_pack.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata.h"

namespace {

// Needs n of at least 1, because p[0] seeds both ends of the box.
void BoxOf(const Vec3* p, int n, Vec3* mn, Vec3* mx) {
  *mn = p[0];
  *mx = p[0];
  for (int i = 1; i < n; ++i) {
    *mn = V3(std::min(mn->x, p[i].x), std::min(mn->y, p[i].y), std::min(mn->z, p[i].z));
    *mx = V3(std::max(mx->x, p[i].x), std::max(mx->y, p[i].y), std::max(mx->z, p[i].z));
  }
}

// Copies one article's collision vertices into storage from `tree`, placed in the world, and
// leaves the faces to WorldCollision_FacesFromLists. Those faces are built on pointers into that
// copy, so they depend on the storage of the tree passed here.
size_t ExtractFaces(WWorldBundle* bundle, uint32_t i, const ArticleBase& base,
                    const UDataEntry* root, WTree* tree, std::vector<WTreeElem*>* out, bool walls) {
  const UDataEntry* art = bundle->Article(i);
  ArticlePiece piece;
  if (!Article_ReadPiece(art, base.collisionPiece, &piece) || !piece.hasGeometry) return 0;
  std::vector<Vec4> src;
  if (!Article_ReadVertices(art, piece.vertexSet, &src)) return 0;
  // The colour set has the same index as the vertex set; without colours the article yields no
  // faces.
  const UDataEntry* df = Article_IndexedItem(art, UDATA_TAGS("df"), piece.vertexSet);
  if (!df || !df->ItemData()) return 0;
  const uint32_t vcount = static_cast<uint32_t>(src.size());
  Vec4* verts = tree->AllocVertices(vcount ? vcount : 1);
  const AnimMatrix m = bundle->transformed ? bundle->GetTransform(i) : AnimMatrix_Identity();
  for (uint32_t k = 0; k < vcount; ++k) {
    const Vec3 p = bundle->transformed ? AnimMatrix_Apply(m, V3(src[k])) : V3(src[k]);
    verts[k] = Vec4{p.x, p.y, p.z, src[k].w};
    // This runs before a face is made, so one vertex outside drops the article whole and `out`
    // stays untouched.
    if (!World_PointInside(p.x, p.y, p.z)) {
      KILN_WARNING("PCollideArticle_Extract - article %u has vertices outside the world; left out\n", i);
      return 0;
    }
  }
  return WorldCollision_FacesFromLists(root, art, piece.firstList, piece.endList, verts, vcount,
                                       df, walls, "PCollideArticle_Extract", out);
}

}  // namespace

bool PCollideArticle_FitBox(const std::vector<Vec4>& vertices, Vec3 corners[4]) {
  if (vertices.empty()) return false;
  std::vector<Vec4> hull(vertices.size() + 1);
  const int n = GeomUtil_ConvexHullXZ(static_cast<int>(vertices.size()), vertices.data(), hull.data());
  if (n <= 0) return false;
  // The pivot is one end of the hull's longest diagonal. Starting `best` at -1 lets a single-point
  // hull, whose only distance is 0, still choose a pivot.
  int pivot = 0;
  float best = -1;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const float dx = hull[a].x - hull[b].x, dz = hull[a].z - hull[b].z;
      if (dx * dx + dz * dz > best) {
        best = dx * dx + dz * dz;
        pivot = a;
      }
    }
  const float px = hull[pivot].x, pz = hull[pivot].z;
  float bestArea = 1e10f, bestAngle = 0, bx0 = 0, bx1 = 0, bz0 = 0, bz1 = 0;
  // Turning a rectangle by 90 degrees only swaps its sides, so the angles below 90 cover the
  // distinct cases. The diamond (1, 0), (0, 1), (-1, 0), (0, -1) measures 2 x 2 = 4 at 0 degrees
  // and about 2 near 45, so the later angle wins.
  for (float a = 0;; a += 0.1f) {
    const float rad = a * 3.14159265f / 180.0f, ca = std::cos(rad), sa = std::sin(rad);
    float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    for (int k = 0; k < n; ++k) {
      const float x = hull[k].x - px, z = hull[k].z - pz;
      const float rx = x * ca + z * sa, rz = -x * sa + z * ca;
      x0 = std::min(x0, rx);
      x1 = std::max(x1, rx);
      z0 = std::min(z0, rz);
      z1 = std::max(z1, rz);
    }
    const float area = (z1 - z0) * (x1 - x0);
    // The strict comparison keeps the earliest angle among equal areas.
    if (area < bestArea) {
      bestArea = area;
      bestAngle = rad;
      bx0 = x0, bx1 = x1, bz0 = z0, bz1 = z1;
    }
    if (a + 0.1f >= 90.0f) break;
  }
  // The extents were measured in the turned frame around the pivot, so the corners are turned back
  // by the negated angle and the pivot is added again.
  const float ca = std::cos(-bestAngle), sa = std::sin(-bestAngle);
  const float cx[4] = {bx0, bx0, bx1, bx1}, cz[4] = {bz0, bz1, bz1, bz0};
  for (int k = 0; k < 4; ++k)
    corners[k] = V3(cx[k] * ca + cz[k] * sa + px, 0, -cx[k] * sa + cz[k] * ca + pz);
  return true;
}

size_t PCollideArticle_Extract(WWorldBundle* bundle, const UDataEntry* root, WTree* tree,
                               std::vector<WTreeElem*>* out, bool walls) {
  if (!bundle || !bundle->collidable || !bundle->IsArticleBundle()) return 0;
  const AnimDefs* defs = AnimDefs_Get();
  size_t made = 0;
  for (uint32_t i = 0; i < bundle->Count(); ++i) {
    ArticleBase base;
    const UDataEntry* art = bundle->Article(i);
    // Flag 0x40 keeps an article out of collision altogether, as an object and as faces.
    if (!art || !Article_ReadBase(art, &base) || (base.flags & 0x40)) continue;
    // With no definitions loaded, or none for this id, the article falls through to its own faces.
    const ObjectDef* def = defs ? defs->FindObject(base.objectId) : nullptr;
    // Once a definition asks for type 1 or 2, no path below reaches ExtractFaces: an object that
    // has to be left out does not come back as faces.
    if (def && (def->collideType == 1 || def->collideType == 2)) {
      // An object names its article by a 16-bit index.
      if (i > 0xFFFF) {
        KILN_WARNING("PCollideArticle_Extract - article %u is past the objects' index range; left "
                     "out\n", i);
        continue;
      }
      const ArticleRef ref{bundle, 1, static_cast<uint16_t>(i)};
      Vec4 c8[8];
      bundle->GetCorners(i, c8);
      Vec3 p8[8];
      for (int k = 0; k < 8; ++k) p8[k] = V3(c8[k]);
      Vec3 mn, mx;
      // GetCorners may return a rotated box, so the axis-aligned bounds are taken again over the
      // eight placed corners.
      BoxOf(p8, 8, &mn, &mx);
      if (!World_PointInside(mn.x, mn.y, mn.z) || !World_PointInside(mx.x, mx.y, mx.z)) continue;
      if (def->collideType == 1) {
        out->push_back(new WTreeElem_CylinderObject(ref, mn, mx, def->driveThrough,
                                                    static_cast<int32_t>(def->radius), 0.25f));
        ++made;
        continue;
      }
      ArticlePiece piece;
      std::vector<Vec4> verts;
      Vec3 corners[4];
      if (!Article_ReadPiece(art, base.collisionPiece, &piece) ||
          !Article_ReadVertices(art, piece.vertexSet, &verts) ||
          !PCollideArticle_FitBox(verts, corners))
        continue;
      // FitBox worked in the article's own frame with y = 0, so the four corners still need the
      // placement that the bounds above already include.
      const AnimMatrix m = bundle->transformed ? bundle->GetTransform(i) : AnimMatrix_Identity();
      for (Vec3& c : corners) c = AnimMatrix_Apply(m, c);
      out->push_back(new WTreeElem_BoxObject(ref, mn, mx, corners, def->driveThrough, 0));
      ++made;
      continue;
    }
    made += ExtractFaces(bundle, i, base, root, tree, out, walls);
  }
  return made;
}

// Compares each ground corner with each wall corner and keeps the ground indices that match.
// Exactly two matches are required: one is a mere touching corner, and more mean the faces overlap
// or have coinciding corners.
int BWorld_SharedEdge(const WTreeElem_Face* g, const WTreeElem_Face* w) {
  if (g == w) return 0;
  int found = 0, idx[2] = {0, 0};
  for (int a = 0; a < g->GetVertexCount(); ++a)
    for (int b = 0; b < w->GetVertexCount(); ++b) {
      const Vec4* p = g->GetVertex(a);
      const Vec4* q = w->GetVertex(b);
      if (std::fabs(p->x - q->x) < 0.02f && std::fabs(p->y - q->y) < 0.02f &&
          std::fabs(p->z - q->z) < 0.02f) {
        if (found < 2) idx[found] = a;
        ++found;
      }
    }
  if (found != 2) return -1;
  // Edge k runs from corner k to the next one. Corners 1 and 2 give edge 1, while 0 and 2 of a
  // triangle are not consecutive and give 2, the closing edge.
  const int b = std::min(idx[0], idx[1]), c = std::max(idx[0], idx[1]);
  return c == b + 1 ? b : c;
}

// Only faces filed in the same leaf are compared, so the search stays local. Entries of other
// kinds, such as the cylinders and boxes the extraction also adds, are skipped.
void BWorld_DeriveEdges(const WTreeNode* node, std::vector<WTreeElem*>* out) {
  if (!node) return;
  if (const WTreeEntryList* entries = node->Entries()) {
    for (const WTreeEntry& ge : *entries) {
      if (ge.kind != kElemFace) continue;
      const auto* g = static_cast<const WTreeElem_Face*>(ge.element);
      if ((g->surface & 0xF) == 0) continue;  // surface type 0: a wall
      struct Cand {
        Vec4 a, b;
        int16_t value;
        bool live;
      };
      std::vector<Cand> made;
      for (const WTreeEntry& we : *entries) {
        // At most 16 candidates are gathered for one ground face in a leaf.
        if (we.kind != kElemFace || made.size() >= 16) continue;
        const auto* w = static_cast<const WTreeElem_Face*>(we.element);
        if ((w->surface & 0xF) != 0) continue;
        const int a = BWorld_SharedEdge(g, w);
        if (a < 0) continue;
        // The ground face's winding decides the direction of the edge. For a closing edge, a + 1
        // equals the vertex count, so GetVertex has to accept that index.
        const Vec4* p0 = g->GetVertex(g->winding ? a : a + 1);
        const Vec4* p1 = g->GetVertex(g->winding ? a + 1 : a);
        // The coordinates are copied, so a candidate does not refer to the faces' vertices.
        made.push_back({Vec4{p0->x, p0->y, p0->z, 0}, Vec4{p1->x, p1->y, p1->z, 0},
                        static_cast<int16_t>(w->surface), true});
      }
      // Neighbouring candidates with equal centres: drop one without a value.
      for (size_t k = 0; k + 1 < made.size(); ++k) {
        Cand& x = made[k];
        Cand& y = made[k + 1];
        // Sums of the end points stand in for centres, which spares the halving, and the direction
        // of an edge does not matter. The comparison is exact.
        if (x.a.x + x.b.x != y.a.x + y.b.x || x.a.y + x.b.y != y.a.y + y.b.y ||
            x.a.z + x.b.z != y.a.z + y.b.z)
          continue;
        // If both values are 0 only the first is dropped, so one edge survives; if both are
        // non-zero, both stay.
        if (x.value == 0) x.live = false;
        else if (y.value == 0) y.live = false;
      }
      // Long walls are split as an edge file's are.
      for (const Cand& c : made)
        if (c.live) WTreeElem_Edge::AppendSplit(c.a, c.b, c.value, out);
    }
  }
  BWorld_DeriveEdges(node->childLowXHighZ.get(), out);
  BWorld_DeriveEdges(node->childHighXHighZ.get(), out);
  BWorld_DeriveEdges(node->childLowXLowZ.get(), out);
  BWorld_DeriveEdges(node->childHighXLowZ.get(), out);
}

namespace {

// Files the edge file's edges while the entries they add stay within the
// file's budget and the program is not interrupted; the edges past that
// point are freed.  Returns the number filed.
size_t InsertFileEdges(WTree* tree, const std::vector<WTreeElem*>& edges, size_t walls) {
  constexpr size_t kInterruptStride = 1024;
  const size_t budget = WorldCollision_EdgeEntryBudget(walls);
  const size_t before = tree->EntryCount();
  size_t i = 0;
  for (; i < edges.size(); ++i) {
    if (i % kInterruptStride == 0 && App_Interrupted()) break;
    // Checked before each insert, so the last edge filed may carry the count past the budget. Only
    // growth since `before` counts, which leaves the faces already in the tree out of it.
    if (tree->EntryCount() - before > budget) {
      KILN_WARNING("BWorld_LoadEdges - the edge file's walls take more than %zu entries of the collision "
                   "tree, the most its %zu walls may take; %zu of %zu edges are left out\n",
                   budget, walls, edges.size() - i, edges.size());
      break;
    }
    tree->Insert(edges[i]);
  }
  // Edges from i on were not handed to the tree, so they are freed here.
  for (size_t k = i; k < edges.size(); ++k) delete edges[k];
  return i;
}

}  // namespace

size_t BWorld_LoadEdges(const std::vector<WWorldBundle*>& bundles, const UDataEntry* root,
                        WTree* tree, const std::string& edgePath) {
  std::vector<WTreeElem*> edges;
  size_t walls = 0;
  const bool fromFile = WorldCollision_ReadEdgeFile(edgePath, &edges, &walls);
  if (!fromFile) {
    // The temporary tree lives only for this block. It groups faces by leaf for the derivation,
    // and the edges that leave the block come from copied coordinates.
    WTree temp(kWorldHalfSize, kWorldTreeLevels);
    std::vector<WTreeElem*> faces;
    faces.reserve(40000);
    // `walls` is false here because plain wall faces would otherwise be skipped and no ground face
    // could find its wall.
    for (WWorldBundle* b : bundles) PCollideArticle_Extract(b, root, &temp, &faces, false);
    temp.InsertAll(faces);
    BWorld_DeriveEdges(temp.Root(), &edges);
  }
  std::vector<WTreeElem*> elems;
  elems.reserve(20000);
  // With `walls` true the plain wall faces stay out of the real tree, where the edges stand for
  // them.
  for (WWorldBundle* b : bundles) PCollideArticle_Extract(b, root, tree, &elems, true);
  tree->InsertAll(elems);
  // Only edges read from a file are held to the entry budget; derived ones are filed in full.
  if (fromFile) return InsertFileEdges(tree, edges, walls);
  tree->InsertAll(edges);
  return edges.size();
}
