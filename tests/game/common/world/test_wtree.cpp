#include <gtest/gtest.h>

#include <vector>

#include "game/common/world/wtree.h"

// Points here are written as {x, y, z}: the library's Vec4 has no member
// defaults, and its w is left to aggregate zero-filling.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A flat square ground face from (x0, z0) to (x1, z1) at height y, its
// vertices kept by the tree.
WTreeElem_Quad* Square(WTree& t, float x0, float z0, float x1, float z1, float y = 0,
                       uint16_t surface = 1) {
  Vec4* v = t.AllocVertices(4);
  v[0] = {x0, y, z0};
  v[1] = {x0, y, z1};
  v[2] = {x1, y, z1};
  v[3] = {x1, y, z0};
  return new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, surface);
}

std::vector<WTreeElem*> Squares(WTree& t, int n, float x, float z, float size) {
  std::vector<WTreeElem*> list;
  for (int i = 0; i < n; ++i) list.push_back(Square(t, x, z, x + size, z + size));
  return list;
}

int Depth(const WTreeNode* n) { return n->Level(); }

TEST(CollisionTree, SplitsAbove48EntriesButNotAtLevel12) {
  WTree t(8192, 15);
  t.InsertAll(Squares(t, 48, 100, 100, 1));
  EXPECT_TRUE(t.Root()->IsLeaf());
  ASSERT_NE(t.Root()->Entries(), nullptr);
  EXPECT_EQ(t.Root()->Entries()->size(), 48u);
  EXPECT_EQ(t.Root()->FindLeaf(Vec3{-5000, 0, 7}), t.Root());  // never split: the root

  t.InsertAll(Squares(t, 1, 100, 100, 1));
  EXPECT_FALSE(t.Root()->IsLeaf());
  EXPECT_EQ(t.Root()->Entries(), nullptr);
  // The 49 share one spot, so splitting goes down to the level-12 cell
  // (4 units) that keeps them all.
  const WTreeNode* leaf = t.Root()->FindLeaf(Vec3{100.5f, 0, 100.5f});
  EXPECT_EQ(Depth(leaf), 12);
  EXPECT_EQ(leaf->Width(), 4.0f);
  ASSERT_NE(leaf->Entries(), nullptr);
  EXPECT_EQ(leaf->Entries()->size(), 49u);
  EXPECT_TRUE(leaf->Contains(Vec3{100.5f, 0, 100.5f}));
  t.InsertAll(Squares(t, 30, 100, 100, 1));
  EXPECT_EQ(t.Root()->FindLeaf(Vec3{100.5f, 0, 100.5f})->Entries()->size(), 79u);
}

TEST(CollisionTree, ParametersBelongToEachTree) {
  WTree world(8192, 15);
  WTree small(64, 4);  // cells 128, 64, 32, 16; leaves at level 3 never split
  small.InsertAll(Squares(small, 60, 1, 1, 1));
  world.InsertAll(Squares(world, 60, 1, 1, 1));
  const WTreeNode* s = small.Root()->FindLeaf(Vec3{1.5f, 0, 1.5f});
  const WTreeNode* w = world.Root()->FindLeaf(Vec3{1.5f, 0, 1.5f});
  EXPECT_EQ(s->Level(), 3);
  EXPECT_EQ(s->Width(), 16.0f);
  EXPECT_EQ(s->OriginX(), 0.0f);
  EXPECT_EQ(w->Level(), 12);
  EXPECT_EQ(w->Width(), 4.0f);
  EXPECT_EQ(s->Entries()->size(), 60u);
}

TEST(CollisionTree, TouchingTheFarEdgeLeavesAnEmptyChild) {
  WTree t(8192, 15);
  // 49 faces in x [0, 10]: they touch the root's centre line from the high
  // side, pass the low-x/high-z pre-test and fail its acceptance test.
  t.InsertAll(Squares(t, 49, 0, 10, 10));
  ASSERT_NE(t.Root()->childLowXHighZ, nullptr);
  EXPECT_TRUE(t.Root()->childLowXHighZ->IsLeaf());
  EXPECT_EQ(t.Root()->childLowXHighZ->Entries(), nullptr);
  EXPECT_EQ(t.Root()->childLowXLowZ, nullptr);
  EXPECT_EQ(t.Root()->FindLeaf(Vec3{-5, 0, 15}), t.Root());
  EXPECT_TRUE(Collision_FindGroundFaces(t, Vec3{-5, 0, 15}, 0).empty());
  EXPECT_EQ(Collision_FindGroundFaces(t, Vec3{5, 0, 15}, 0).size(), 49u);
}

TEST(CollisionTree, SpanningElementsAndNearCollection) {
  WTree t(8192, 15);
  t.InsertAll(Squares(t, 49, 4000, -4000, 1));  // splits the root far away
  WTreeElem* span = Square(t, -5, 10, 5, 20);
  t.InsertAll({span});
  auto twice = Collision_FindGroundFaces(t, Vec3{1, 0, 15}, 2);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0], span);
  EXPECT_EQ(twice[1], span);
  EXPECT_EQ(Collision_FindGroundFaces(t, Vec3{1, 0, 15}, 0).size(), 1u);

  // Radius 0 exactly on the centre lines: only the high-x/high-z child.
  std::vector<const WTreeNode*> leaves;
  t.Root()->CollectNear(Vec3{0, 0, 0}, 0, &leaves);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0], t.Root()->childHighXHighZ.get());
  leaves.clear();
  t.Root()->CollectInBox(Vec3{-1, 0, 1}, Vec3{1, 0, 2}, &leaves);
  EXPECT_EQ(leaves.size(), 2u);
}

TEST(CollisionTree, CoverFacesEdgesAndObjects) {
  WTree t(8192, 15);
  std::vector<WTreeElem*> list = Squares(t, 49, 0, 0, 2);  // deep leaves around (1, 1)
  list.push_back(Square(t, 0, 0, 2, 2, 5, 0x8000));         // a ceiling
  list.push_back(Square(t, 0, 0, 2, 2, 6, 0x4000));         // covered, not a ceiling
  WTreeElem_Edge::AppendSplit(Vec4{0, 0, 1.5f}, Vec4{3, 0, 1.5f}, 0x20, &list);
  const Vec3 boxMin{10, 0, 10}, boxMax{12, 2, 12};
  auto* cyl = new WTreeElem_CylinderObject(ArticleRef{}, boxMin, boxMax, 0, 0, 1);
  list.push_back(cyl);
  t.InsertAll(list);

  auto cover = Collision_FindCoverFaces(t, Vec3{1, 0, 1}, 0);
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0]->surface, 0x8000);
  EXPECT_EQ(Collision_FindEdgesNear(t, Vec3{1, 0, 1}, 0.6f).size(), 1u);
  EXPECT_TRUE(Collision_FindEdgesNear(t, Vec3{1, 0, 1}, 0.4f).empty());
  Vec3 cross[2] = {{1, 0, 1}, {1, 0, 2}};
  EXPECT_EQ(Collision_FindEdgesCrossing(t, cross).size(), 1u);

  // Objects: found near their box, but only from leaves within 3 units.
  EXPECT_EQ(Collision_FindObjectsNear(t, Vec3{11, 0, 11}, 0).size(), 1u);
  EXPECT_EQ(Collision_FindObjectsNear(t, Vec3{12.5f, 0, 11}, 1).size(), 1u);
  EXPECT_TRUE(Collision_FindObjectsNear(t, Vec3{1, 0, 1}, 20).empty());
  Vec3 through[2] = {{8, 0, 11}, {14, 0, 11}};
  EXPECT_EQ(Collision_FindObjectsOnSegment(t, through[0], through).size(), 1u);
  Vec3 past[2] = {{8, 0, 20}, {14, 0, 20}};
  EXPECT_TRUE(Collision_FindObjectsOnSegment(t, past[0], past).empty());
}

TEST(CollisionTree, ElementsOutsideTheSquareAreKeptButNotFiled) {
  WTree t(100, 4);
  t.InsertAll({Square(t, 500, 500, 510, 510)});
  EXPECT_EQ(t.Elements().size(), 1u);
  EXPECT_EQ(t.Root()->Entries(), nullptr);
  EXPECT_TRUE(Collision_FindGroundFaces(t, Vec3{505, 0, 505}, 5).empty());
}

}  // namespace
