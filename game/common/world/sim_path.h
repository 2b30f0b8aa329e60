// The simulation path: the track's centre line as a chain of nodes about 6
// units apart, cut into sections that meet at junctions.  Distances here are
// in plan (x and z).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kiln/cmn/vec_ops.h"

class ByteReader;
class ByteWriter;
class UDataEntry;

// One node: 80 bytes in the "SimD" item, read field by field.
struct SimPathNode {
  static constexpr size_t kFileSize = 80;

  uint32_t word0 = 0;  // not read by the game; kept for round trips
  Vec3 position{}, up{}, forward{}, right{};
  uint32_t laneMask = 0;  // lane L is bit 22 - L
  int32_t lanesLeft = 0, lanesRight = 0;
  float leftInner = 0, rightInner = 0;  // lateral positions along right
  float laneWidthLeft = 0, laneWidthRight = 0;

  void Read(ByteReader& r);
  void Write(ByteWriter& w) const;
};

struct SimPathEnd {
  int node = 0;
  int section = -1;
  float weight = 0;
  int finish = 0;  // 0 start end, 1 finish end
};

struct SimPathSection {
  SimPathEnd start, finish;
  int startJunction = -1;  // index into the junctions, -1 none
  int endJunction = -1;
  int First() const { return start.node; }
  int Last() const { return finish.node; }
};

// A branch of a junction: the end (start or finish) of one section.
struct SimPathBranch {
  int section = -1;
  int finish = 0;
};

struct SimPathJunction {
  static constexpr int kMaxBranches = 8;
  SimPathBranch branch[kMaxBranches];
  int branchCount = 0;
  int nodeDistance = 0;
  float lapFraction = 0;
  Vec3 position{};
};

struct SimPathNear {
  int node;
  float distSq;
};

class SimPath {
 public:
  // Junction indices live in signed bytes.
  static constexpr int kMaxJunctions = 128;
  // Node numbers live in signed 16-bit words (track locators).
  static constexpr int kMaxNodes = 32767;
  static constexpr float kNearRadiusSqLarge = 8100.0f;  // more than 2 branches
  static constexpr float kNearRadiusSqSmall = 324.0f;
  static constexpr float kLinkRadiusSq = 256.0f;

  // Builds from the nodes and the per-section node counts (empty or one
  // entry: one section over all nodes).  Refuses (reports, leaves the path
  // empty, false) counts that do not cover the nodes exactly, more than
  // kMaxNodes nodes, and paths that need more than kMaxJunctions junctions.
  bool Build(std::vector<SimPathNode> nodes, const std::vector<int32_t>& sectionCounts);
  void Clear();

  // Applies junction weights from a ".jnc" file's bytes or from the file;
  // data of the wrong size is ignored (false).
  bool ApplyJunctionData(const uint8_t* data, size_t size);
  bool LoadJunctionFile(const std::string& name);

  int NearestNode(const Vec3& p, int hint) const;
  int NearestNodeInSection(int section, const Vec3& p, int hint) const;
  int StepNode(int node, int offset, int branch) const;
  const SimPathJunction* JunctionAhead(int node, int offset) const;
  const SimPathJunction* JunctionAt(int node) const;
  void GetSectionInfo(int node, float* startFraction, float* endFraction, int* count,
                      int* first) const;
  int SectionCount() const { return static_cast<int>(sections.size()); }
  int SectionOf(int node) const;

  SimPathEnd& End(const SimPathBranch& b) {
    return b.finish ? sections[b.section].finish : sections[b.section].start;
  }
  const SimPathEnd& End(const SimPathBranch& b) const {
    return b.finish ? sections[b.section].finish : sections[b.section].start;
  }

  int nodeCount = 0;
  int lapLength = 0;
  int finishNode = 0;
  std::vector<SimPathNode> nodes;
  std::vector<int8_t> nearJunction;
  std::vector<int8_t> attachJunction;
  std::vector<SimPathSection> sections;
  std::vector<SimPathJunction> junctions;
  std::vector<std::vector<SimPathNear>> nearLists;

 private:
  float DistSq(int node, const Vec3& p) const { return DistSqXZ(nodes[node].position, p); }
  void SplitSections();
  bool LinkJunctions();
  void ComputeLapFractions();
  int SearchNearJunction(int junction, const Vec3& p, int hint) const;
  std::vector<int> sectionOfNode_;
};

// The loaded world's path (one at a time).
SimPath* SimPath_Create();
void SimPath_Destroy();
SimPath* SimPath_Get();
// Builds the global path from a pack's "SimD" and "SimT" items.
bool SimPath_Load(const UDataEntry* root);
