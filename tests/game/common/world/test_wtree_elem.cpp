/*
 * Exercises wall edges, triangle and quad faces, and cylinder and box objects through their
 * geometric queries: bounds, containment, normals, segment crossings and contact points. Most of
 * the geometry is judged in x and z, with y as height. Faces are built from pointers to corner
 * vectors, so each test keeps those vectors alive beside the face. The collision calls take a
 * reference point, a two-point segment and output slots for normal and contact, and return how
 * many times the outline is crossed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/common/world/wtree_elem.h"

// Points here are written as {x, y, z}: the library's Vec4 has no member
// defaults, and its w is left to aggregate zero-filling.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The piece count is the extent in units of 100, rounded up, and at least one: 150 gives 2,
// exactly 100 stays 1, 1000.5 gives 11, and a zero-length edge still yields one piece.
TEST(WallEdges, LongEdgesSplitIntoPiecesOfAtMost100) {
  struct Case {
    Vec4 a{}, b{};
    size_t pieces;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {150, 2, 0, 0}, 2},
      {{0, 0, 0, 0}, {100, 0, 0, 0}, 1},
      {{0, 0, 0, 0}, {-30, 0, 1000.5f, 0}, 11},
      {{5, 1, 5, 0}, {5, 1, 5, 0}, 1},
  };
  for (const Case& c : cases) {
    std::vector<WTreeElem*> out;
    WTreeElem_Edge::AppendSplit(c.a, c.b, 0x30, &out);
    ASSERT_EQ(out.size(), c.pieces);
    // Carries the end of one piece to the start of the next. The comparison is exact, so a
    // rounding gap between neighbouring pieces would fail.
    Vec4 at = c.a;
    for (WTreeElem* e : out) {
      auto* edge = static_cast<WTreeElem_Edge*>(e);
      EXPECT_EQ(edge->kind, kElemEdge);
      EXPECT_EQ(edge->value, 0x30);
      EXPECT_EQ(edge->p0.x, at.x);  // pieces join up
      EXPECT_EQ(edge->p0.z, at.z);
      EXPECT_LE(std::fabs(edge->p1.x - edge->p0.x), 100.0f);
      EXPECT_LE(std::fabs(edge->p1.z - edge->p0.z), 100.0f);
      at = edge->p1;
    }
    EXPECT_EQ(at.x, c.b.x);  // and reach the far end
    EXPECT_EQ(at.y, c.b.y);
    EXPECT_EQ(at.z, c.b.z);
    // The vector holds raw pointers, so the caller has to free the pieces.
    for (WTreeElem* e : out) delete e;
  }
}

TEST(WallEdges, CentreBoundsAndCrossing) {
  WTreeElem_Edge e(Vec4{0, 0, 0, 0}, Vec4{10, 4, -2, 0}, 5);
  // The 7s are markers: a component the bounds call does not write keeps its 7.
  Vec3 c, mn{7, 7, 7}, mx{7, 7, 7};
  e.GetCentre(&c);
  EXPECT_EQ(c, (Vec3{5, 2, -1}));
  e.GetBounds(&mn, &mx);
  EXPECT_EQ(mn, (Vec3{0, 7, -2}));  // y left alone
  EXPECT_EQ(mx, (Vec3{10, 7, 0}));
  // A wall edge contains no point, not even its own centre.
  EXPECT_FALSE(e.ContainsPoint(c));
  // At x = 5 the edge lies at z = -1, between the segment's ends at z = -5 and z = 5.
  Vec3 seg[2] = {{5, 0, -5}, {5, 0, 5}};
  EXPECT_TRUE(e.CrossesSegment(seg));
  EXPECT_EQ(e.GetEndpoint(1)->x, 10);
}

// Keeps the corners next to the face that points at them. Moving a Tri would leave the face
// pointing into the old object.
struct Tri {
  Vec4 v[3]{};
  std::unique_ptr<WTreeElem_Tri> face;
  Tri(Vec4 a, Vec4 b, Vec4 c, uint16_t surf = 1) : v{a, b, c} {
    face = std::make_unique<WTreeElem_Tri>(&v[0], &v[1], &v[2], 10, 11, 12, surf);
  }
};

// Winding is 1 when the corners turn from +x towards +z and 0 the other way round. The normal must
// point up in either case.
TEST(Faces, WindingAndNormalInBothOrders) {
  Tri ccw({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  Tri cw({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  EXPECT_EQ(ccw.face->winding, 1);
  EXPECT_EQ(cw.face->winding, 0);
  Vec3 n{};
  ccw.face->GetNormal(&n);
  // The y of a flat face's normal is capped at 0.9999, so it never reads as exactly 1.
  EXPECT_EQ(n, (Vec3{0, 0.9999f, 0}));
  cw.face->GetNormal(&n);
  EXPECT_EQ(n, (Vec3{0, 0.9999f, 0}));
  // A sloped face keeps its upward, unit-length normal (before the y cap).
  Tri slope({0, 0, 0}, {0, 0, 1}, {1, 1, 0});
  slope.face->GetNormal(&n);
  EXPECT_GT(n.y, 0);
  // The corners lie on the plane y = x, whose upward normal is (-1, 1, 0) divided by the square
  // root of 2. Its y of about 0.707 stays below the cap.
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-6);

  Vec4 q[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
  WTreeElem_Quad quadCw(&q[0], &q[1], &q[2], &q[3], 0, 0, 0, 0, 1);
  WTreeElem_Quad quadCcw(&q[3], &q[2], &q[1], &q[0], 0, 0, 0, 0, 1);
  EXPECT_NE(quadCw.winding, quadCcw.winding);
  quadCw.GetNormal(&n);
  EXPECT_EQ(n, (Vec3{0, 0.9999f, 0}));
  quadCcw.GetNormal(&n);
  EXPECT_EQ(n, (Vec3{0, 0.9999f, 0}));
}

TEST(Faces, PointsOnEdgesDependOnTheSignOfZero) {
  Tri ccw({0, 0, 0}, {1, 0, 0}, {0, 0, 1});  // winding 1
  Tri cw({0, 0, 0}, {0, 0, 1}, {1, 0, 0});   // winding 0
  // Both faces cover the same area, x and z from 0 up with x + z at most 1, so (0.6, 0.6) is out
  // with a sum of 1.2. Only the corner order differs.
  struct Case {
    Vec3 p{};
    bool inCcw, inCw;
  };
  // At (1, 0) an edge function of the second order is -0: the winding-0
  // face rejects it, the winding-1 face takes a zero of either sign.
  const Case cases[] = {
      {{0.25f, 0, 0.25f}, true, true},
      {{0.5f, 0, 0}, true, true},
      {{1, 0, 0}, true, false},
      {{0.6f, 0, 0.6f}, false, false},
      {{-0.01f, 0, 0.5f}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ccw.face->ContainsPoint(c.p), c.inCcw) << c.p.x << "," << c.p.z;
    EXPECT_EQ(cw.face->ContainsPoint(c.p), c.inCw) << c.p.x << "," << c.p.z;
  }
}

// Seen from above, this face shrinks to the line z = 0 with no area, which counts as winding 1. On
// the line the edge functions are all zero and pass; at z = 0.001 two of them take opposite signs,
// so one fails.
TEST(Faces, VerticalFaceHasNoUpwardNormalAndOnlyItsLine) {
  Tri wall({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, 0);
  EXPECT_EQ(wall.face->winding, 1);
  Vec3 n{};
  wall.face->GetNormal(&n);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_TRUE(wall.face->ContainsPoint(Vec3{1, 0, 0}));
  EXPECT_FALSE(wall.face->ContainsPoint(Vec3{1, 0, 0.001f}));
  EXPECT_FALSE(wall.face->ContainsPoint(Vec3{1, 0, -0.001f}));
}

TEST(Faces, VerticesShadesAndCrossedEdges) {
  Vec4 q[4] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
  WTreeElem_Quad quad(&q[0], &q[1], &q[2], &q[3], 1, 2, 3, 4, 0x4001);
  Tri tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  // Indices wrap round the corner count: 5 means corner 1 of a quad and corner 2 of a triangle,
  // and shade 6 is entry 2.
  EXPECT_EQ(quad.GetVertex(5), &q[1]);
  EXPECT_EQ(tri.face->GetVertex(5), &tri.v[2]);
  EXPECT_EQ(quad.GetShade(6), 3);
  EXPECT_EQ(quad.GetVertexCount(), 4);
  EXPECT_EQ(quad.GetVertices()[3], &q[3]);
  Vec3 c{};
  quad.GetCentre(&c);
  EXPECT_EQ(c, (Vec3{2, 0, 2}));
  Vec3 seg[2] = {{2, 0, 2}, {2, 0, 9}};
  // Edge i runs from corner i to the next. Going from (2, 2) to (2, 9) leaves through z = 4,
  // between corners 2 and 3. With no crossing the result is -1.
  EXPECT_EQ(quad.FirstCrossedEdge(seg), 2);
  Vec3 inside[2] = {{1, 0, 1}, {2, 0, 2}};
  EXPECT_EQ(quad.FirstCrossedEdge(inside), -1);
  EXPECT_FALSE(quad.CrossesSegment(inside));
}

WTreeElem_CylinderObject MakeCylinder(float r) {
  return WTreeElem_CylinderObject(ArticleRef{}, Vec3{-1, 0, -1}, Vec3{1, 2, 1}, 0, 7, r);
}

TEST(Objects, CylinderHits) {
  WTreeElem_CylinderObject thin = MakeCylinder(0.1f);
  // A requested radius of 0.1 comes back as 0.25.
  EXPECT_EQ(thin.GetRadius(), 0.25f);
  WTreeElem_CylinderObject cyl = MakeCylinder(1.0f);
  Vec3 n, q, p{0, 0, 0};
  Vec3 through[2] = {{-3, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(cyl.CollideSegment(p, through, &n, &q), 2);
  EXPECT_EQ(n, (Vec3{1, 0, 0}));
  EXPECT_EQ(q, (Vec3{1, 1, 0}));  // centre + radius * n, at the centre's height
  // The contact slot may be null when just the normal is wanted.
  EXPECT_EQ(cyl.CollideSegmentFrom(p, through, &n, nullptr), 2);
  EXPECT_EQ(n, (Vec3{1, 0, 0}));

  // Ending inside leaves one crossing, at x = -1, and the normal faces back towards the start.
  Vec3 ending[2] = {{-3, 0, 0}, {0.5f, 0, 0}};
  EXPECT_EQ(cyl.CollideSegment(p, ending, &n, &q), 1);
  EXPECT_FLOAT_EQ(q.x, -1);
  EXPECT_EQ(n, (Vec3{-1, 0, 0}));

  Vec3 miss[2] = {{-3, 0, 5}, {3, 0, 5}};
  n = Vec3{9, 9, 9};
  EXPECT_EQ(cyl.CollideSegment(p, miss, &n, &q), 0);
  EXPECT_EQ(n, (Vec3{9, 9, 9}));  // nothing written
  EXPECT_EQ(cyl.OnHit(Vec3{}), kHitSolid);
  WTreeElem_CylinderObject drive(ArticleRef{}, Vec3{}, Vec3{}, 1, 0, 1);
  EXPECT_EQ(drive.OnHit(Vec3{}), kHitDriveThru);
}

TEST(Objects, BoxHitsAcrossTwoSides) {
  const Vec3 corners[4] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
  WTreeElem_BoxObject box(ArticleRef{}, Vec3{0, 0, 0}, Vec3{4, 2, 4}, corners, 0, 0);
  // The radius is half the diagonal plus 5%: half of sqrt(32) is sqrt(8), about 2.83, giving 2.97.
  EXPECT_NEAR(box.GetRadius(), 1.05f * std::sqrt(8.0f), 1e-5);
  // Cuts the corner (0, 4): crosses side 0 (x = 0) and side 1 (z = 4).
  Vec3 seg[2] = {{-1, 0, 3}, {1, 0, 5}};
  Vec3 n, q, p{-1, 0, 3};
  // The segment follows z = x + 4 and so meets both sides at the corner itself. The contact is
  // that corner, and the normal is at right angles to the segment.
  EXPECT_EQ(box.CollideSegment(p, seg, &n, &q), 2);
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.z, 4, 1e-6);
  Vec3 dir = NormaliseDiv(seg[1] - seg[0]);
  EXPECT_NEAR(Dot(n, dir), 0, 1e-6);
  EXPECT_NEAR(Length(n), 1, 1e-6);
  // From a reference point the nearer crossing is the contact.
  Vec3 straight[2] = {{-1, 0, 2}, {5, 0, 2}};
  // From x = 6 the crossings at x = 4 and x = 0 are 2 and 6 away, so 4 wins; from x = -2 the order
  // turns round.
  EXPECT_EQ(box.CollideSegmentFrom(Vec3{6, 0, 2}, straight, &n, &q), 2);
  EXPECT_NEAR(q.x, 4, 1e-6);
  EXPECT_EQ(box.CollideSegmentFrom(Vec3{-2, 0, 2}, straight, &n, &q), 2);
  EXPECT_NEAR(q.x, 0, 1e-6);
  Vec3 one[2] = {{2, 0, 2}, {5, 0, 2}};
  EXPECT_EQ(box.CollideSegment(p, one, &n, &q), 1);
  EXPECT_EQ(n.y, 0);
  // A corner counts as inside, and height is ignored: y = 9 is far above the box's top at 2.
  EXPECT_TRUE(box.ContainsPoint(Vec3{4, 9, 0}));
  EXPECT_TRUE(box.CrossesSegment(one));
  Vec3 inner[2] = {{1, 0, 1}, {2, 0, 2}};
  EXPECT_FALSE(box.CrossesSegment(inner));
}

}  // namespace
