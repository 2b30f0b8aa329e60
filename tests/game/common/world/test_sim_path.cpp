#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <vector>

#include "game/common/world/sim_path.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace {

SimPathNode Node(float x, float z) {
  SimPathNode n;
  n.position = Vec3{x, 0, z};
  n.up = Vec3{0, 1, 0};
  n.forward = Vec3{0, 0, 1};
  n.right = Vec3{1, 0, 0};
  return n;
}

// count nodes 6 units apart from (x, z) along (dx, dz).
void Line(std::vector<SimPathNode>* out, float x, float z, float dx, float dz, int count) {
  for (int i = 0; i < count; ++i) out->push_back(Node(x + dx * 6 * i, z + dz * 6 * i));
}

std::vector<SimPathNode> Circle(int count) {
  std::vector<SimPathNode> nodes;
  const float r = count * 6.0f / (2 * 3.14159265f);
  for (int i = 0; i < count; ++i) {
    float a = 2 * 3.14159265f * i / count;
    nodes.push_back(Node(r * std::sin(a), -r * std::cos(a)));
  }
  return nodes;
}

// A spur S0 (10 nodes) into a cycle of S1 (20 nodes) and S2 (back to the
// spur's end): three junctions, the cycle avoiding junction 0.
struct SpurAndCycle {
  std::vector<SimPathNode> nodes;
  std::vector<int32_t> counts;
  SpurAndCycle() {
    Line(&nodes, 0, 0, 1, 0, 10);     // S0: (0,0)..(54,0)
    Line(&nodes, 60, 0, 1, 0, 20);    // S1: (60,0)..(174,0)
    Line(&nodes, 180, 0, 0, 1, 10);   // S2: up x = 180
    Line(&nodes, 180, 60, -1, 0, 20); //     back along z = 60
    Line(&nodes, 60, 54, 0, -1, 9);   //     down to (60, 6)
    counts = {10, 20, 39};
  }
};

TEST(SimPathBuild, CircuitHasOneSectionAndOneJunction) {
  for (std::vector<int32_t> counts : {std::vector<int32_t>{}, std::vector<int32_t>{300}}) {
    SimPath path;
    ASSERT_TRUE(path.Build(Circle(300), counts));
    EXPECT_EQ(path.SectionCount(), 1);
    ASSERT_EQ(path.junctions.size(), 1u);
    EXPECT_EQ(path.junctions[0].branchCount, 2);
    EXPECT_EQ(path.lapLength, 300);
    EXPECT_EQ(path.finishNode, 299);
    float a, e;
    int count, first = -1;
    path.GetSectionInfo(299, &a, &e, &count, &first);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(e, 1.0f);  // its end junction is junction 0
    EXPECT_EQ(count, 300);
    EXPECT_EQ(first, 0);
    // Weights: one finish end and one start end.
    EXPECT_EQ(path.sections[0].start.weight, 1.0f);
    EXPECT_EQ(path.sections[0].finish.weight, 1.0f);
    // Two branches: near list within 18 units only (about 3 nodes each way).
    for (const SimPathNear& n : path.nearLists[0]) EXPECT_LT(n.distSq, 324.0f);
    EXPECT_GE(path.nearLists[0].size(), 5u);
    EXPECT_EQ(path.JunctionAt(0), &path.junctions[0]);
    EXPECT_EQ(path.JunctionAt(150), nullptr);
  }
}

TEST(SimPathBuild, SplitsOnlyAtLeastSixNodesFromBothEnds) {
  struct Case {
    int meet;  // node of the main line the branch starts beside
    int sections;
  };
  for (const Case& c : {Case{20, 3}, Case{6, 3}, Case{54, 2}, Case{5, 2}}) {
    std::vector<SimPathNode> nodes;
    Line(&nodes, 0, 0, 1, 0, 60);
    Line(&nodes, c.meet * 6.0f, 6, 0, 1, 30);
    SimPath path;
    ASSERT_TRUE(path.Build(nodes, {60, 30}));
    EXPECT_EQ(path.SectionCount(), c.sections) << "meet " << c.meet;
    if (c.sections == 3) {
      EXPECT_EQ(path.sections[0].Last(), c.meet);
      EXPECT_EQ(path.sections[2].First(), c.meet + 1);
      EXPECT_EQ(path.sections[2].Last(), 59);
      EXPECT_EQ(path.sections[2].start.section, 2);
      // The branch start and both halves meet at one junction of 3.
      const SimPathJunction* j = path.JunctionAt(60);
      ASSERT_NE(j, nullptr);
      EXPECT_EQ(j->branchCount, 3);
    }
  }
}

TEST(SimPathBuild, JunctionsNearListsAndLapWalkOnACycle) {
  SpurAndCycle s;
  SimPath path;
  ASSERT_TRUE(path.Build(s.nodes, s.counts));  // the walk terminates
  ASSERT_EQ(path.junctions.size(), 3u);
  EXPECT_EQ(path.junctions[0].branchCount, 1);
  EXPECT_EQ(path.junctions[1].branchCount, 3);
  EXPECT_EQ(path.junctions[2].branchCount, 2);
  EXPECT_LE(path.lapLength, path.nodeCount);
  EXPECT_GT(path.lapLength, 0);
  // Three branches: nodes up to 90 units away; two: only 18.
  float far3 = 0, far2 = 0;
  for (const SimPathNear& n : path.nearLists[1]) far3 = std::fmax(far3, n.distSq);
  for (const SimPathNear& n : path.nearLists[2]) far2 = std::fmax(far2, n.distSq);
  EXPECT_GT(far3, 50.0f * 50.0f);
  EXPECT_LT(far3, 8100.0f);
  EXPECT_LT(far2, 324.0f);
  for (size_t i = 1; i < path.nearLists[1].size(); ++i)
    EXPECT_LE(path.nearLists[1][i - 1].distSq, path.nearLists[1][i].distSq);
  // Branch weights: one finish end (1/1)... two finish ends at junction 1.
  EXPECT_EQ(path.sections[0].finish.weight, 0.5f);
  EXPECT_EQ(path.sections[1].start.weight, 1.0f);
}

TEST(SimPathQueries, StepNodeAcrossAJunctionBothWays) {
  SpurAndCycle s;
  SimPath path;
  ASSERT_TRUE(path.Build(s.nodes, s.counts));
  const int s2Last = path.sections[2].Last();
  EXPECT_EQ(path.StepNode(3, 4, -1), 7);     // inside the section
  EXPECT_EQ(path.StepNode(9, 1, -1), 10);    // one past the spur: first of S1
  EXPECT_EQ(path.StepNode(8, 5, -1), 13);
  EXPECT_EQ(path.StepNode(10, -1, -1), s2Last);      // one back: last of S2
  EXPECT_EQ(path.StepNode(10, -3, -1), s2Last - 2);
  EXPECT_EQ(path.StepNode(10, -1, 0), 9);    // asking for the spur's end
  EXPECT_EQ(path.StepNode(s2Last, 1, -1), 10);  // round the cycle
  // Round trips agree.
  for (int k = 1; k < 25; ++k) EXPECT_EQ(path.StepNode(path.StepNode(15, -k, -1), k, -1), 15) << k;
  // Before node 0: junction 0 offers no finish end, so the node stays.
  EXPECT_EQ(path.StepNode(0, -5, -1), 0);
  EXPECT_EQ(path.JunctionAhead(5, 2), nullptr);
  EXPECT_EQ(path.JunctionAhead(5, 6), &path.junctions[1]);
  EXPECT_EQ(path.JunctionAhead(12, -4), &path.junctions[1]);
}

TEST(SimPathQueries, NearestNodeFromNearAndFarHints) {
  SimPath path;
  ASSERT_TRUE(path.Build(Circle(300), {}));
  for (int target : {0, 1, 37, 150, 298}) {
    Vec3 p = path.nodes[target].position;
    p.x += 0.5f;
    EXPECT_EQ(path.NearestNode(p, (target + 150) % 300), target);  // far hint: coarse search
    EXPECT_EQ(path.NearestNode(p, (target + 3) % 300), target);
  }
  EXPECT_EQ(path.NearestNodeInSection(0, path.nodes[42].position, 40), 42);
  EXPECT_EQ(path.NearestNodeInSection(0, path.nodes[42].position, -1), 42);
}

TEST(SimPathQueries, SectionBoundNearestNode) {
  SpurAndCycle s;
  SimPath path;
  ASSERT_TRUE(path.Build(s.nodes, s.counts));
  Vec3 p = path.nodes[25].position;
  EXPECT_EQ(path.NearestNodeInSection(1, p, 0), 25);  // hint outside: from the nearer end
  EXPECT_EQ(path.NearestNodeInSection(0, p, 0), 9);   // clamped to the section
  EXPECT_EQ(path.SectionOf(25), 1);
  EXPECT_EQ(path.SectionOf(-1), -1);
}

TEST(SimPathJunctionFile, WrongSizesAreIgnored) {
  SpurAndCycle s;
  SimPath path;
  ASSERT_TRUE(path.Build(s.nodes, s.counts));
  const float before = path.sections[1].start.weight;
  for (size_t records : {2u, 4u}) {
    std::vector<uint8_t> data(36 * records, 0x40);
    EXPECT_FALSE(path.ApplyJunctionData(data.data(), data.size()));
    EXPECT_EQ(path.sections[1].start.weight, before);
  }
  std::vector<uint8_t> data(36 * 3 + 35, 0);  // a partial record is no record
  const float w = 0.25f;
  std::memcpy(&data[36 * 1 + 4 + 4 * 1], &w, 4);  // junction 1, branch 1
  const testing_support::TempDir tmp("jnc");
  const std::filesystem::path dir = tmp.path();
  auto file = (dir / "t.jnc").string();
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  EXPECT_TRUE(path.LoadJunctionFile(file));
  EXPECT_EQ(path.End(path.junctions[1].branch[1]).weight, 0.25f);
  EXPECT_FALSE(path.LoadJunctionFile((dir / "missing.jnc").string()));
}

TEST(SimPathBuild, RefusesBadCountsAndTooManyJunctions) {
  struct Case {
    std::vector<int32_t> counts;
    const char* message;
  };
  const Case cases[] = {
      {{10, 10}, "does not fit"},
      {{5, 5}, "sections cover"},
      {{10, 0, 10}, "does not fit"},
  };
  for (const Case& c : cases) {
    std::vector<SimPathNode> nodes;
    Line(&nodes, 0, 0, 1, 0, 15);
    testing_support::clear_errors();
    SimPath path;
    EXPECT_FALSE(path.Build(nodes, c.counts));
    EXPECT_TRUE(testing_support::error_contains(c.message));
    EXPECT_EQ(path.nodeCount, 0);
  }
  // 65 separate four-node sections far apart need 130 junctions.
  std::vector<SimPathNode> nodes;
  std::vector<int32_t> counts;
  for (int i = 0; i < 65; ++i) {
    Line(&nodes, i * 1000.0f, 0, 1, 0, 4);
    counts.push_back(4);
  }
  testing_support::clear_errors();
  SimPath path;
  EXPECT_FALSE(path.Build(nodes, counts));
  EXPECT_TRUE(testing_support::error_contains("more than 128 junctions"));
  EXPECT_EQ(path.SectionCount(), 0);
  // 64 of them (128 junctions) are fine.
  nodes.resize(256);
  counts.resize(64);
  EXPECT_TRUE(path.Build(nodes, counts));
  EXPECT_EQ(path.junctions.size(), 128u);
  EXPECT_EQ(path.attachJunction[255], 127);

  std::vector<SimPathNode> tooMany(SimPath::kMaxNodes + 1, Node(0, 0));
  EXPECT_FALSE(path.Build(tooMany, {}));
}

}  // namespace
