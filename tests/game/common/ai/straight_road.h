// Test support: a straight road along +z, nodes 6 m apart, built as the
// world's one path.  Each node is made with the road's axes; `edit` sets its
// lanes and masks (node index, node).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/common/world/sim_path.h"

namespace testing_support {

constexpr float kStraightRoadSpacing = 6.0f;

template <typename Edit>
::testing::AssertionResult BuildStraightRoad(int count, Edit edit) {
  std::vector<SimPathNode> nodes;
  for (int i = 0; i < count; ++i) {
    SimPathNode n;
    n.position = Vec3{0, 0, kStraightRoadSpacing * static_cast<float>(i)};
    n.up = Vec3{0, 1, 0};
    n.forward = Vec3{0, 0, 1};
    n.right = Vec3{1, 0, 0};
    edit(i, n);
    nodes.push_back(n);
  }
  SimPath_Create();
  if (!SimPath_Get()->Build(nodes, {count})) return ::testing::AssertionFailure() << "the straight road of " << count << " nodes was not built";
  return ::testing::AssertionSuccess();
}

// Two 4 m lanes each side of the centre line, 3 m inner verges.
inline void TwoLanesEachSide(SimPathNode& n, uint32_t laneMask) {
  n.lanesLeft = n.lanesRight = 2;
  n.laneWidthLeft = n.laneWidthRight = 4.0f;
  n.leftInner = n.rightInner = 3.0f;
  n.laneMask = laneMask;
}

}  // namespace testing_support
