#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game/common/world/geom_util.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"

// Points here are written as {x, y, z}: the library's Vec4 has no member
// defaults, and its w is left to aggregate zero-filling.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

TEST(GeomSegments, CrossingRules) {
  struct Case {
    Vec3 a0{}, a1{}, b0{}, b1{};
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 2}, {0, 0, 2}, {2, 0, 0}, 1},  // an X
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, 1},  // meet at end points (t = 1, u = 0)
      {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0},  // collinear overlap: det 0
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, 0},  // parallel
      {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {2, 0, 5}, 0},  // lines meet outside a
  };
  for (const Case& c : cases) {
    Vec3 a[2] = {c.a0, c.a1}, b[2] = {c.b0, c.b1};
    EXPECT_EQ(GeomUtil_SegmentsCrossXZ(a, b, nullptr), c.expected);
  }
  // The crossing point lies on a and is interpolated in y as well.
  Vec3 a[2] = {{0, 0, 0}, {4, 8, 0}}, b[2] = {{1, 100, -1}, {1, 100, 1}}, q;
  ASSERT_EQ(GeomUtil_SegmentsCrossXZ(a, b, &q), 1);
  EXPECT_FLOAT_EQ(q.x, 1);
  EXPECT_FLOAT_EQ(q.y, 2);
  EXPECT_FLOAT_EQ(q.z, 0);
}

TEST(GeomSegments, SegmentAgainstCircle) {
  float t1 = 0, t2 = 0;
  // Starts inside, ends outside: t1 < 0, t2 in [0, 1].
  EXPECT_EQ(GeomUtil_SegmentCircleXZ(0, 0, 2, 0, 0, 0, 1, &t1, &t2), 1);
  EXPECT_LT(t1, 0);
  EXPECT_FLOAT_EQ(t2, 0.5f);
  // Entirely inside: both roots outside [0, 1], yet written.
  EXPECT_EQ(GeomUtil_SegmentCircleXZ(-0.1f, 0, 0.1f, 0, 0, 0, 1, &t1, &t2), 0);
  EXPECT_LT(t1, 0);
  EXPECT_GT(t2, 1);
  // A miss and a zero-length segment give non-numbers and 0.
  EXPECT_EQ(GeomUtil_SegmentCircleXZ(0, 5, 1, 5, 0, 0, 1, &t1, &t2), 0);
  EXPECT_TRUE(std::isnan(t1));
  EXPECT_EQ(GeomUtil_SegmentCircleXZ(0, 0, 0, 0, 0, 0, 1, &t1, &t2), 0);
}

TEST(GeomSegments, NearestOnLineIsNotClamped) {
  Vec3 seg[2] = {{0, 5, 0}, {1, 5, 0}}, out;
  GeomUtil_NearestOnLineXZ(Vec3{3, 9, 2}, seg, &out);
  EXPECT_FLOAT_EQ(out.x, 3);
  EXPECT_FLOAT_EQ(out.y, 0);
  EXPECT_FLOAT_EQ(out.z, 0);
}

TEST(GeomPlanes, NormalsInBothOrdersAndTinyAreas) {
  Vec3 n{};
  GeomUtil_PlaneNormal(&n, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(n, (Vec3{0, 0.9999f, 0}));
  GeomUtil_PlaneNormal(&n, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  EXPECT_EQ(n, (Vec3{0, -1, 0}));
  // Cross product shorter than 0.01: raw x and z, y = 0.9999.
  GeomUtil_PlaneNormal(&n, {0, 0, 0}, {0.05f, 0.05f, 0}, {0, 0, 0.05f});
  Vec3 raw = Cross(Vec3{0.05f, 0.05f, 0}, Vec3{0, 0, -0.05f});
  EXPECT_FLOAT_EQ(n.x, raw.x);
  EXPECT_FLOAT_EQ(n.z, raw.z);
  EXPECT_FLOAT_EQ(n.y, 0.9999f);
}

TEST(GeomPlanes, HeightTakesNormalThenPointThenQuery) {
  // Plane y = x through (0, 1, 0): normal (-1, 1, 0) / sqrt2.
  Vec3 n = NormaliseDiv(Vec3{-1, 1, 0});
  EXPECT_NEAR(Geom_PlaneHeightAt(n, Vec3{0, 1, 0}, Vec3{3, 0, 7}), 4.0f, 1e-5f);
  // A vertical plane has no height: the point's y is returned.
  EXPECT_EQ(Geom_PlaneHeightAt(Vec3{1, 0, 0}, Vec3{2, 5, 2}, Vec3{9, 9, 9}), 5.0f);
}

TEST(GeomPlanes, QuadNonPlanarity) {
  Vec4 p0{0, 0, 0}, p1{1, 0.5f, 0}, p2{1, 1.5f, 1}, p3{0, 1.0f, 1};
  EXPECT_NEAR(GeomUtil_QuadNonPlanarity(&p0, &p1, &p2, &p3), 0.0f, 1e-4f);
  Vec4 up{0, 1.05f, 1};
  EXPECT_NEAR(GeomUtil_QuadNonPlanarity(&p0, &p1, &p2, &up), 0.05f, 1e-3f);
  // Upright quads: planar ones measure 0, a bent one its offset.
  Vec4 w0{0, 0, 0}, w1{2, 0, 0}, w2{2, 1, 0}, w3{0, 1, 0}, bent{0, 1, 0.5f};
  EXPECT_EQ(GeomUtil_QuadNonPlanarity(&w0, &w1, &w2, &w3), 0.0f);
  EXPECT_NEAR(GeomUtil_QuadNonPlanarity(&w0, &w1, &w2, &bent), 0.5f, 1e-6f);
}

TEST(GeomKeys, LerpAndQuaternionMatrix) {
  float a[4] = {0, 0, 0, 1}, b[4] = {2, 4, 6, 3}, k[4];
  Vec3 pos{};
  GeomUtil_LerpKey(a, b, Vec3{0, 0, 0}, Vec3{10, 20, 30}, 0.5f, k, &pos);
  EXPECT_EQ(k[1], 2);
  EXPECT_EQ(k[3], 2);
  EXPECT_EQ(pos, (Vec3{5, 10, 15}));

  Mat3 m{};
  const float half = std::sqrt(0.5f);
  const float qy90[4] = {0, half, 0, half};  // a quarter turn about y
  GeomUtil_QuatToMatrix(qy90, &m);
  // Row vector (1, 0, 0) times m is row 0: (1 - 2y^2, 2xy + 2zw, 2xz - 2yw).
  EXPECT_NEAR(m.m[0], 0, 1e-6);
  EXPECT_NEAR(m.m[2], -1, 1e-6);
  EXPECT_NEAR(m.m[6], 1, 1e-6);
  EXPECT_NEAR(m.m[4], 1, 1e-6);
}

TEST(GeomBounds, EmptyAndFilled) {
  Vec3 mn{}, mx{};
  GeomUtil_Bounds(nullptr, 0, &mn, &mx);
  EXPECT_EQ(mn, (Vec3{999999, 999999, 999999}));
  EXPECT_EQ(mx, (Vec3{-999999, -999999, -999999}));
  Vec4 pts[2] = {{1, -2, 3, 0}, {-1, 5, 0, 0}};
  GeomUtil_Bounds(pts, 2, &mn, &mx);
  EXPECT_EQ(mn, (Vec3{-1, -2, 0}));
  EXPECT_EQ(mx, (Vec3{1, 5, 3}));
}

// Every input point lies inside or on the hull in its winding.
void ExpectHullHolds(const std::vector<Vec4>& pts, const Vec4* h, int k) {
  for (const Vec4& p : pts)
    for (int j = 0; j < k; ++j) {
      const Vec4& a = h[j];
      const Vec4& b = h[(j + 1) % k];
      float s = (p.x - a.x) * (b.z - a.z) - (p.z - a.z) * (b.x - a.x);
      EXPECT_GE(s, -1e-4f);
    }
}

TEST(GeomHull, Cases) {
  std::vector<Vec4> square = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 0, 0.5f}};
  std::vector<Vec4> h(square.size());
  int k = GeomUtil_ConvexHullXZ(5, square.data(), h.data());
  EXPECT_EQ(k, 4);
  ExpectHullHolds(square, h.data(), k);
  for (int i = 0; i < k; ++i) EXPECT_FALSE(h[i].x == 0.5f && h[i].z == 0.5f);

  std::vector<Vec4> box;
  for (int i = 0; i < 8; ++i) box.push_back(Vec4{float(i & 1) * 2, float(i >> 2), float((i >> 1) & 1) * 3});
  h.resize(8);
  k = GeomUtil_ConvexHullXZ(8, box.data(), h.data());
  EXPECT_EQ(k, 4);
  ExpectHullHolds(box, h.data(), k);

  std::vector<Vec4> near = {{5, 0, 5}, {5.00005f, 1, 5}, {5, 2, 5.00005f}};
  EXPECT_EQ(GeomUtil_ConvexHullXZ(3, near.data(), h.data()), 1);

  std::vector<Vec4> line = {{0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {3, 0, 3}, {2, 0, 2}};
  k = GeomUtil_ConvexHullXZ(5, line.data(), h.data());
  ASSERT_EQ(k, 2);
  EXPECT_EQ(h[1].x, 1);
}

TEST(GeomHull, ManyPointsUseHeapScratch) {
  // Far more points than a stack scratch of n points would survive.
  const int n = 1 << 20;
  std::vector<Vec4> pts(n);
  pts[0] = {-10, 0, -10};
  pts[1] = {10, 0, -10};
  pts[2] = {10, 0, 10};
  pts[3] = {-10, 0, 10};
  for (int i = 4; i < n; ++i) pts[i] = {float(i % 19) - 9, 0, float(i % 17) - 8};
  std::vector<Vec4> h(n);
  EXPECT_EQ(GeomUtil_ConvexHullXZ(n, pts.data(), h.data()), 4);
}

TEST(GeomPolygonRect, Overlaps) {
  const Vec3 mn{0, 0, 0}, mx{1, 0, 1};
  Vec4 hullTri[3] = {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}};
  // Orient it to the hull's winding first.
  Vec4 wound[3]{};
  ASSERT_EQ(GeomUtil_ConvexHullXZ(3, hullTri, wound), 3);
  EXPECT_TRUE(GeomUtil_PolygonOverlapsRect(3, wound, mn, mx));  // encloses it
  Vec4 far[3] = {{50, 0, 50}, {51, 0, 50}, {50, 0, 51}};
  ASSERT_EQ(GeomUtil_ConvexHullXZ(3, far, wound), 3);
  EXPECT_FALSE(GeomUtil_PolygonOverlapsRect(3, wound, mn, mx));
  // A thin sliver crossing the rectangle with no corner inside either.
  Vec4 sliver[4] = {{-1, 0, 0.4f}, {2, 0, 0.4f}, {2, 0, 0.6f}, {-1, 0, 0.6f}};
  Vec4 sliverHull[4]{};
  ASSERT_EQ(GeomUtil_ConvexHullXZ(4, sliver, sliverHull), 4);
  EXPECT_TRUE(GeomUtil_PolygonOverlapsRect(4, sliverHull, mn, mx));
  // One point is never an overlap unless it lies inside.
  EXPECT_FALSE(GeomUtil_PolygonOverlapsRect(1, far, mn, mx));
}

// Builds a primitive-list block: type, material, streams (kind, offset,
// record), records (index-byte offsets) and index bytes.
std::vector<uint8_t> MakePrimList(int16_t type, std::vector<std::array<uint32_t, 3>> streams,
                                  std::vector<uint32_t> records, std::vector<uint8_t> indices) {
  ByteWriter w;
  w.u16(static_cast<uint16_t>(type));
  w.u16(0);
  w.u32(7);  // material 7
  w.zeros(32);
  w.u32(static_cast<uint32_t>(streams.size()));
  w.u32(static_cast<uint32_t>(records.size()));
  for (auto& s : streams) {
    w.u32(0);
    w.u32(s[1]);
    w.u16(0);
    w.u16(static_cast<uint16_t>(s[0]));
    w.u16(0);
    w.u16(static_cast<uint16_t>(s[2]));
  }
  for (uint32_t r : records) {
    w.u32(0);
    w.u32(r);
  }
  w.bytes(indices.data(), indices.size());
  return w.buffer();
}

TEST(GeomPrimList, CountsPerTypeAndBelowOnePrimitive) {
  struct Case {
    int16_t type;
    uint32_t c;
    uint32_t expected;
  };
  const Case cases[] = {{3, 12, 4}, {1, 12, 10}, {2, 12, 6}, {4, 12, 3}, {0, 12, 13},
                        {3, 2, 0},  {1, 2, 0},   {4, 3, 0},  {2, 1, 0},  {9, 12, 0}};
  for (const Case& c : cases) {
    auto block = MakePrimList(c.type, {}, {}, {});
    PrimList p(block.data(), block.size());
    EXPECT_EQ(p.PrimCount(c.c), c.expected) << "type " << c.type << " c " << c.c;
  }
  auto block = MakePrimList(3, {}, {}, {});
  EXPECT_EQ(PrimList(block.data(), block.size()).Material(), 7);
}

TEST(GeomPrimList, IndicesSequentialAndFromRecords) {
  auto block = MakePrimList(3, {{0, 160, 0}, {3, 8, 0}, {0, 320, 1}}, {0, 6},
                            {0, 1, 2, 3, 4, 5, 9, 8, 7, 6, 5, 4});
  PrimList p(block.data(), block.size());
  ASSERT_TRUE(p.Valid());
  uint32_t idx[4];
  ASSERT_EQ(p.GetIndices(2, idx, 100, 0xFFFF), 1);
  EXPECT_EQ(idx[0], 106u);
  EXPECT_EQ(idx[1], 107u);
  EXPECT_EQ(idx[2], 108u);
  ASSERT_EQ(p.GetIndices(1, idx, 10, 1), 1);  // record 1: bytes from offset 6
  EXPECT_EQ(idx[0], 16u);
  EXPECT_EQ(idx[2], 14u);

  testing_support::clear_errors();
  EXPECT_EQ(p.GetIndices(0, idx, 0, 2), 0);  // no record 2
  EXPECT_EQ(p.GetIndices(5, idx, 0, 1), 0);  // index bytes past the block
  EXPECT_TRUE(testing_support::error_contains("PrimList::GetIndices - "));

  int after = -1;
  const uint8_t* second = p.FindStream(WTag("vt  "), 1, &after);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(PrimList::StreamOffset(second), 320u);
  EXPECT_EQ(PrimList::StreamRecord(second), 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(p.FindStream(WTag("df  "), 1, nullptr), nullptr);
  EXPECT_NE(p.FindStream(WTag("df  "), 0, nullptr), nullptr);
  EXPECT_EQ(PrimList::KindTag(0x6D74), WTag("mt  "));
  EXPECT_EQ(PrimList::KindTag(9), 0u);
}

TEST(GeomPrimList, TruncatedBlocksAreRejected) {
  auto block = MakePrimList(3, {{0, 0, 0}, {3, 0, 0}}, {0}, {});
  // Claim far more streams than the block holds.
  block[40] = 0xFF;
  block[41] = 0xFF;
  PrimList p(block.data(), block.size());
  EXPECT_FALSE(p.Valid());
  EXPECT_EQ(p.FindStream(WTag("vt  "), 0, nullptr), nullptr);
  PrimList tiny(block.data(), 10);
  EXPECT_EQ(tiny.StreamCount(), 0u);
  EXPECT_FALSE(tiny.Valid());
}

}  // namespace
