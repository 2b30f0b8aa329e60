#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"

// Points here are written as {x, y, z}: the library's Vec4 has no member
// defaults, and its w is left to aggregate zero-filling.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

WTreeElem_Quad* Square(WTree& t, float x0, float z0, float x1, float z1, float y,
                       uint16_t surface, int16_t shade = 0) {
  Vec4* v = t.AllocVertices(4);
  v[0] = {x0, y, z0};
  v[1] = {x1, y, z0};
  v[2] = {x1, y, z1};
  v[3] = {x0, y, z1};
  return new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], shade, shade, shade, shade, surface);
}

// Installs a tree as the world's for one test.
struct World {
  std::unique_ptr<WTree> tree = std::make_unique<WTree>(8192, 15);
  World() { WorldCollision_SetTree(tree.get()); }
  ~World() { tree.reset(); }
  void Add(std::vector<WTreeElem*> list) { tree->InsertAll(list); }
};

TEST(TrackLocator, KeepHoldsTheFaceAndItsFrame) {
  World w;
  w.Add({Square(*w.tree, 0, 0, 1, 1, 0, 3)});
  TrackLocator loc;
  EXPECT_EQ(loc.section, -1);
  EXPECT_EQ(loc.up, (Vec3{0, 1, 0}));
  const Vec3 p{0.5f, 0, 0.5f};
  loc.Update(p, true);
  EXPECT_EQ(loc.faceChanged, 1);
  EXPECT_EQ(loc.surface, 3);
  EXPECT_EQ(loc.GetUp(), (Vec3{0, 0.9999f, 0}));
  const Vec3 dir = loc.GetDirection();
  EXPECT_NEAR(dir.x, 1, 1e-6);
  EXPECT_NEAR(dir.z, 0, 1e-6);
  loc.Update(p, true);
  EXPECT_EQ(loc.faceChanged, 0);
  EXPECT_EQ(loc.frameValid, 1);
  // Without keep every update searches and drops the frame.
  loc.Update(p, false);
  EXPECT_EQ(loc.faceChanged, 0);
  EXPECT_EQ(loc.frameValid, 0);
  EXPECT_EQ(loc.GetFaceVertex(6)->x, 1.0f);  // vertex 2
  // Off the face: nothing under the point.
  loc.Update(Vec3{5, 0, 5}, true);
  EXPECT_EQ(loc.noFace, 1);
  EXPECT_EQ(loc.surface, 0);
  EXPECT_EQ(loc.faceChanged, 1);
  EXPECT_EQ(loc.GetFaceVertex(0)->x, 0.0f);
}

TEST(TrackLocator, BridgeRoofAndHole) {
  World w;
  w.Add({Square(*w.tree, 0, 0, 10, 10, 0, 1),       // road
         Square(*w.tree, 0, 0, 10, 10, 8, 2),       // bridge deck above it
         Square(*w.tree, 20, 0, 30, 10, 0, 1),      // open road
         Square(*w.tree, 20, 0, 30, 10, 3.5f, 0),   // face 3.5 above: no roof
         Square(*w.tree, 40, 0, 50, 10, 0, 1),
         Square(*w.tree, 40, 0, 50, 10, 3.6f, 0xC000)});
  TrackLocator loc;
  loc.Update(Vec3{5, 1, 5}, false);
  EXPECT_EQ(loc.surface, 1);
  loc.Update(Vec3{5, 7, 5}, false);
  EXPECT_EQ(loc.surface, 2);  // the deck is nearer
  EXPECT_EQ(TrackLocator::GroundHeightAt(Vec3{5, 6, 5}), 8.0f);
  EXPECT_EQ(TrackLocator::GroundHeightAt(Vec3{5, 1, 5}), 0.0f);

  WTreeElem_Face* roof = nullptr;
  EXPECT_EQ(loc.FindRoofFace(Vec3{25, 0, 5}, &roof), 0);
  EXPECT_EQ(roof, nullptr);
  EXPECT_EQ(loc.FindRoofFace(Vec3{45, 0, 5}, &roof), 0xC000);
  ASSERT_NE(roof, nullptr);
  EXPECT_EQ(loc.FindRoofFace(Vec3{5, 0, 5}, nullptr), 2);  // the deck over the road

  EXPECT_EQ(TrackLocator::GroundHeightAt(Vec3{15, 3, 5}), 0.0f);  // a hole
  loc.Update(Vec3{15, 0, 5}, true);
  EXPECT_EQ(loc.noFace, 1);
  float shade[4];
  loc.ShadeAt(Vec3{15, 0, 5}, shade);
  EXPECT_EQ(shade[1], 1.0f);
}

TEST(TrackLocator, GroundHeightOnASlopeAndOnAVerticalFace) {
  World w;
  Vec4* v = w.tree->AllocVertices(7);
  v[0] = {0, 0, 0};
  v[1] = {0, 0, 10};
  v[2] = {10, 5, 10};
  v[3] = {10, 5, 0};
  // A ground-typed face standing upright along z = 20.
  v[4] = {0, 0, 20};
  v[5] = {10, 0, 20};
  v[6] = {5, 4, 20};
  w.Add({new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, 1),
         new WTreeElem_Tri(&v[4], &v[5], &v[6], 0, 0, 0, 1)});
  EXPECT_NEAR(TrackLocator::GroundHeightAt(Vec3{4, 9, 3}), 2.0f, 1e-4);
  const float h = TrackLocator::GroundHeightAt(Vec3{5, 0, 20});
  EXPECT_TRUE(std::isfinite(h));
  TrackLocator loc;
  loc.Update(Vec3{5, 0, 20}, true);
  ASSERT_NE(loc.face, nullptr);
  float shade[4];
  loc.ShadeAt(Vec3{5, 0, 20}, shade);
  for (float s : shade) EXPECT_TRUE(std::isfinite(s));
}

TEST(TrackLocator, ShadesInterpolateRgb555) {
  World w;
  w.Add({Square(*w.tree, 0, 0, 4, 4, 0, 1, 0x7FFF)});
  TrackLocator loc;
  loc.Update(Vec3{1, 0, 3}, true);
  float s[4];
  loc.ShadeAt(Vec3{1, 0, 3}, s);
  EXPECT_EQ(s[0], 1.0f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(s[i], 0.972549f, 1e-6);

  // Red ramps from 0 at x = 0 to full at x = 4 (shade per corner).
  Vec4* v = w.tree->AllocVertices(4);
  v[0] = {10, 0, 0};
  v[1] = {14, 0, 0};
  v[2] = {14, 0, 4};
  v[3] = {10, 0, 4};
  w.Add({new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0x7C00, 0x7C00, 0, 1)});
  TrackLocator other;
  other.ShadeAtPoint(Vec3{12, 0, 1}, s);
  EXPECT_NEAR(s[1], 0.5f * 248 / 255, 1e-4);
  EXPECT_NEAR(s[2], 0.0f, 1e-6);
  EXPECT_EQ(other.face, nullptr);  // the copy did the work
}

TEST(TrackLocator, WallCrossingNeedsAFaceAndPicksTheNearestHeight) {
  World w;
  std::vector<WTreeElem*> list = {Square(*w.tree, 0, 0, 10, 10, 0, 1)};
  list.push_back(new WTreeElem_Edge(Vec4{0, 0, 5}, Vec4{10, 0, 5}, 0x10));
  list.push_back(new WTreeElem_Edge(Vec4{0, 9, 5}, Vec4{10, 9, 5}, 0x20));
  w.Add(list);
  TrackLocator loc;
  float ends[6];
  int16_t value = 0;
  EXPECT_FALSE(loc.FindWallCrossing(Vec3{5, 0, 4}, Vec3{5, 0, 6}, ends, &value));
  loc.Update(Vec3{5, 0, 4}, true);
  ASSERT_TRUE(loc.FindWallCrossing(Vec3{5, 8, 4}, Vec3{5, 8, 6}, ends, &value));
  EXPECT_EQ(value, 0x20);
  EXPECT_EQ(ends[1], 9.0f);
  ASSERT_TRUE(loc.FindWallCrossing(Vec3{5, 1, 4}, Vec3{5, 1, 6}, ends, nullptr));
  EXPECT_EQ(ends[4], 0.0f);
  EXPECT_FALSE(loc.FindWallCrossing(Vec3{5, 1, 1}, Vec3{5, 1, 2}, ends, &value));
}

TEST(TrackLocator, CachedFacesDoNotOutliveTheirWorld) {
  TrackLocator loc;
  {
    World w;
    w.Add({Square(*w.tree, 0, 0, 10, 10, 0, 1)});
    loc.Update(Vec3{5, 0, 5}, true);
    ASSERT_NE(loc.face, nullptr);
    loc.ComputeFrame();
  }
  // The old tree is gone: nothing of it is used.
  EXPECT_EQ(loc.Face(), nullptr);
  EXPECT_EQ(loc.leaf, nullptr);
  World next;
  next.Add({Square(*next.tree, 0, 0, 10, 10, 2, 5)});
  TrackLocator copy = loc;  // copies carry the stale marks too
  copy.Update(Vec3{5, 0, 5}, true);
  EXPECT_EQ(copy.surface, 5);
  EXPECT_EQ(TrackLocator::GroundHeightAt(Vec3{5, 0, 5}), 2.0f);
}

std::vector<SimPathNode> Line(float x, float z, float dx, float dz, int count) {
  std::vector<SimPathNode> out;
  for (int i = 0; i < count; ++i) {
    SimPathNode n;
    n.position = Vec3{x + dx * 6 * i, 0, z + dz * 6 * i};
    out.push_back(n);
  }
  return out;
}

TEST(TrackLocator, PathNodeFollowsTheBoundSection) {
  // Two parallel sections 4 units apart, far from each other's ends.
  std::vector<SimPathNode> nodes = Line(0, 0, 1, 0, 30);
  std::vector<SimPathNode> b = Line(0, 4, 1, 0, 30);
  nodes.insert(nodes.end(), b.begin(), b.end());
  SimPath* path = SimPath_Create();
  ASSERT_TRUE(path->Build(nodes, {30, 30}));
  ASSERT_EQ(path->SectionCount(), 2);
  TrackLocator loc;
  loc.ResetToNode(40);
  // Unbound: the path's own search, whose descent keeps to this line.
  loc.UpdatePathNode(Vec3{62, 0, 1});
  EXPECT_EQ(loc.node, 40);
  EXPECT_EQ(loc.nodeChanged, 0);
  // Bound to the other section: its best node is nearer, so the node jumps.
  loc.section = 0;
  loc.UpdatePathNode(Vec3{62, 0, 1});
  EXPECT_EQ(loc.node, 10);
  EXPECT_EQ(loc.nodeChanged, 1);
  EXPECT_EQ(loc.faceChanged, 1);
  // Equally near: the bound section wins.
  loc.section = 1;
  loc.UpdatePathNode(Vec3{62, 0, 2});
  EXPECT_EQ(loc.node, 40);
  loc.section = 0;
  loc.UpdatePathNode(Vec3{62, 0, 2.1f});
  EXPECT_EQ(loc.node, 40);  // the bound section's best is farther now
  EXPECT_EQ(loc.section, 0);
  SimPath_Destroy();
}

}  // namespace
