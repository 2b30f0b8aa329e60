/*
 * Builds a track's centre line from a flat node array and answers where a point or a step along it
 * lands. Build cuts the nodes into sections, splits sections where another one ends beside them,
 * groups nearby section ends into junctions, then derives the lookup tables and lap fractions from
 * those. The queries read these tables, so they give useful answers only after a successful Build;
 * on an empty path they return 0, -1, null or the caller's hint. Junction weights can be replaced
 * afterwards from a file, and one global path is held at the bottom.
 */
#include "game/common/world/sim_path.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {
// The three initialisers run left to right, so x, y and z leave the reader in file order. Folding
// the reads into the arguments of a function call would lose that guarantee.
Vec3 ReadVec(ByteReader& r) {
  float x = r.f32(), y = r.f32(), z = r.f32();
  return Vec3{x, y, z};
}
void WriteVec(ByteWriter& w, const Vec3& v) {
  w.f32(v.x);
  w.f32(v.y);
  w.f32(v.z);
}
}  // namespace

// The field order is the file layout and must stay in step with Write: 4 bytes, four vectors of
// 12, three words and four floats make the 80 bytes of kFileSize, which SimPath_Load uses for its
// size check.
void SimPathNode::Read(ByteReader& r) {
  word0 = r.u32();
  position = ReadVec(r);
  up = ReadVec(r);
  forward = ReadVec(r);
  right = ReadVec(r);
  laneMask = r.u32();
  lanesLeft = r.i32();
  lanesRight = r.i32();
  leftInner = r.f32();
  rightInner = r.f32();
  laneWidthLeft = r.f32();
  laneWidthRight = r.f32();
}

void SimPathNode::Write(ByteWriter& w) const {
  w.u32(word0);
  WriteVec(w, position);
  WriteVec(w, up);
  WriteVec(w, forward);
  WriteVec(w, right);
  w.u32(laneMask);
  w.i32(lanesLeft);
  w.i32(lanesRight);
  w.f32(leftInner);
  w.f32(rightInner);
  w.f32(laneWidthLeft);
  w.f32(laneWidthRight);
}

// ---- build -----------------------------------------------------------------

void SimPath::Clear() {
  // Build also comes here when it refuses its input, so a failed build leaves no half-linked
  // sections or junctions behind.
  nodeCount = lapLength = finishNode = 0;
  nodes.clear();
  nearJunction.clear();
  attachJunction.clear();
  sections.clear();
  junctions.clear();
  nearLists.clear();
  sectionOfNode_.clear();
}

// Takes the nodes by value and moves them in once the counts are accepted. The steps depend on
// each other: junctions need final sections, the near lists need junction positions, and the
// finish node needs both the node-to-section table and the lap fractions.
bool SimPath::Build(std::vector<SimPathNode> nodeData, const std::vector<int32_t>& counts) {
  Clear();
  const int64_t n = static_cast<int64_t>(nodeData.size());
  if (n < 1 || n > kMaxNodes) {
    KILN_ERROR("SimPath::Build - %lld nodes, need 1 to %d\n", static_cast<long long>(n),
               kMaxNodes);
    return false;
  }
  // 1. Sections.
  auto addSection = [this](int first, int last) {
    SimPathSection s;
    s.start = SimPathEnd{first, -1, 0.0f, 0};
    s.finish = SimPathEnd{last, -1, 0.0f, 1};
    sections.push_back(s);
  };
  // The value of a lone count is not looked at here; SimPath_Load compares it with the node count
  // before calling.
  if (counts.size() <= 1) {
    addSection(0, static_cast<int>(n - 1));
  } else {
    int64_t first = 0;
    for (size_t j = 0; j < counts.size(); ++j) {
      // Sections are laid end to end, so counts 100 and 50 give nodes 0..99 and 100..149. With the
      // total check after the loop, every node belongs to exactly one section, which StepNode
      // relies on when it indexes by section without a test.
      if (counts[j] < 1 || first + counts[j] > n) {
        KILN_ERROR("SimPath::Build - section %zu of %d nodes does not fit the %lld nodes\n", j,
                   counts[j], static_cast<long long>(n));
        Clear();
        return false;
      }
      addSection(static_cast<int>(first), static_cast<int>(first + counts[j] - 1));
      first += counts[j];
    }
    if (first != n) {
      KILN_ERROR("SimPath::Build - sections cover %lld of %lld nodes\n",
                 static_cast<long long>(first), static_cast<long long>(n));
      Clear();
      return false;
    }
  }
  // 2. Nodes and the per-node bytes.
  nodes = std::move(nodeData);
  nodeCount = static_cast<int>(n);
  nearJunction.assign(nodes.size(), -1);
  attachJunction.assign(nodes.size(), -1);

  // Splitting comes first because linking only joins section ends: a side road that meets the
  // middle of another section would find no end there to join.
  SplitSections();
  if (!LinkJunctions()) {
    Clear();
    return false;
  }

  // 5. Section junctions: the first junction with a branch on the node.
  auto junctionOn = [this](int node) {
    for (size_t j = 0; j < junctions.size(); ++j)
      for (int b = 0; b < junctions[j].branchCount; ++b)
        if (End(junctions[j].branch[b]).node == node) return static_cast<int>(j);
    return -1;
  };
  for (SimPathSection& s : sections) {
    s.startJunction = junctionOn(s.First());
    s.endJunction = junctionOn(s.Last());
  }
  // 6. Attach bytes; a later junction overwrites an earlier one.
  for (size_t j = 0; j < junctions.size(); ++j)
    for (int b = 0; b < junctions[j].branchCount; ++b)
      attachJunction[End(junctions[j].branch[b]).node] = static_cast<int8_t>(j);
  // 7. Near lists.
  nearLists.assign(junctions.size(), {});
  for (size_t j = 0; j < junctions.size(); ++j) {
    const SimPathJunction& J = junctions[j];
    // Squared radii: 90 units around a junction with more than two branches, 18 around a simpler
    // one.
    float r2 = J.branchCount > 2 ? kNearRadiusSqLarge : kNearRadiusSqSmall;
    for (int b = 0; b < J.branchCount; ++b) {
      const SimPathSection& s = sections[J.branch[b].section];
      for (int node = s.First(); node <= s.Last(); ++node) {
        float d = DistSq(node, J.position);
        if (!(d < r2)) continue;
        nearLists[j].push_back(SimPathNear{node, d});
        // A node within reach of several junctions keeps the nearest; on a tie the lower index
        // stays, because the comparison is strict.
        int8_t cur = nearJunction[node];
        if (cur < 0 || d < DistSq(node, junctions[cur].position))
          nearJunction[node] = static_cast<int8_t>(j);
      }
    }
    // SearchNearJunction skips and stops by distance from the junction, so its lists must be in
    // ascending order.
    std::stable_sort(nearLists[j].begin(), nearLists[j].end(),
                     [](const SimPathNear& a, const SimPathNear& b) { return a.distSq < b.distSq; });
  }
  // Node -> section table for the queries.
  sectionOfNode_.assign(nodes.size(), -1);
  for (size_t i = sections.size(); i-- > 0;)
    for (int node = sections[i].First(); node <= sections[i].Last(); ++node)
      sectionOfNode_[node] = static_cast<int>(i);

  ComputeLapFractions();
  // 9. Finish node.
  for (const SimPathSection& s : sections) {
    float a, e;
    int c, f = 0;
    GetSectionInfo(s.Last(), &a, &e, &c, &f);
    if (e >= 0.999f) finishNode = s.Last();
  }
  return true;
}

// For each end of the original sections, finds the closest node of every other section and cuts
// that section there if the node is under 16 units away. Tails are appended while the loop runs,
// so they can be cut again by later ends; indices are used throughout because push_back may move
// the sections.
void SimPath::SplitSections() {
  const size_t existing = sections.size();
  for (size_t i = 0; i < existing; ++i) {
    for (int which = 0; which < 2; ++which) {
      for (size_t g = 0; g < sections.size(); ++g) {
        if (g == i) continue;
        const Vec3 at = nodes[which ? sections[i].Last() : sections[i].First()].position;
        int first = sections[g].First(), last = sections[g].Last();
        int best = -1;
        float bestD = 0;
        for (int o = first; o < last; ++o) {
          float d = DistSq(o, at);
          if (best < 0 || d < bestD) {
            best = o;
            bestD = d;
          }
        }
        if (best < 0 || !(bestD < kLinkRadiusSq)) continue;
        // No cut leaves a stub: for nodes 0..99 the cut node must lie in 6..93. A cut at 40 leaves
        // 0..40 and a tail of 41..99.
        if (best - first < 6 || last - best < 6) continue;
        // The copy must be taken before the finish is shortened, since the tail inherits the old
        // last node.
        SimPathSection tail = sections[g];
        tail.start.node = best + 1;
        sections[g].finish.node = best;
        sections.push_back(tail);
      }
    }
  }
  // Numbered only now that no more sections will be added; StepNode uses this number to get from a
  // junction's end to its section.
  for (size_t i = 0; i < sections.size(); ++i) {
    sections[i].start.section = static_cast<int>(i);
    sections[i].finish.section = static_cast<int>(i);
  }
}

// Each end not yet linked starts a junction and collects the other free ends less than 16 units
// from it, up to eight in all. Distance is measured from that first end, not from the averaged
// position, so the result depends on section order. An end with no neighbour gets a junction of
// its own.
bool SimPath::LinkJunctions() {
  std::vector<uint8_t> linked(sections.size() * 2, 0);
  for (size_t i = 0; i < sections.size(); ++i) {
    for (int fe = 0; fe < 2; ++fe) {
      if (linked[i * 2 + fe]) continue;
      if (junctions.size() >= static_cast<size_t>(kMaxJunctions)) {
        KILN_ERROR("SimPath::Build - the path needs more than %d junctions\n", kMaxJunctions);
        return false;
      }
      SimPathJunction J;
      J.branch[0] = SimPathBranch{static_cast<int>(i), fe};
      J.branchCount = 1;
      linked[i * 2 + fe] = 1;
      const Vec3 at = nodes[End(J.branch[0]).node].position;
      for (size_t s = 0; s < sections.size() && J.branchCount < SimPathJunction::kMaxBranches; ++s) {
        for (int fe2 = 0; fe2 < 2 && J.branchCount < SimPathJunction::kMaxBranches; ++fe2) {
          if (linked[s * 2 + fe2]) continue;
          SimPathBranch b{static_cast<int>(s), fe2};
          if (!(DistSq(End(b).node, at) < kLinkRadiusSq)) continue;
          J.branch[J.branchCount++] = b;
          linked[s * 2 + fe2] = 1;
        }
      }
      Vec3 sum{0, 0, 0};
      int finishes = 0;
      for (int b = 0; b < J.branchCount; ++b) {
        sum = sum + nodes[End(J.branch[b]).node].position;
        finishes += J.branch[b].finish;
      }
      J.position = sum * (1.0f / static_cast<float>(J.branchCount));
      for (int b = 0; b < J.branchCount; ++b) {
        int starts = J.branchCount - finishes;
        // Finish ends share a weight of 1 among themselves, and so do start ends: one finish and
        // two starts give 1, 0.5 and 0.5. A group without members is never divided by, as no
        // branch asks for it.
        End(J.branch[b]).weight = J.branch[b].finish ? 1.0f / static_cast<float>(finishes)
                                                     : 1.0f / static_cast<float>(starts);
      }
      junctions.push_back(J);
    }
  }
  return true;
}

// Gives each junction the longest forward distance in nodes from junction 0. With 100 nodes to
// junction 1, parallel sections of 50 and 60 to junction 2, and 40 back to junction 0, the
// distances are 100 and 160, the lap is 200 and the fractions are 0.5 and 0.8.
void SimPath::ComputeLapFractions() {
  int best = 0;
  if (!junctions.empty()) {
    // Depth-first from junction 0 with an explicit stack.  Distances only
    // grow and a walk that would exceed the node count is cut, so a cycle
    // that avoids junction 0 cannot run for ever.
    struct Frame {
      int junction;
      int slot;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.slot >= junctions[f.junction].branchCount) {
        stack.pop_back();
        continue;
      }
      const int J = f.junction;
      // The slot is advanced before the push below, which may move the frames and leave f
      // dangling.
      const SimPathBranch br = junctions[J].branch[f.slot++];
      if (br.finish) continue;
      const SimPathSection& S = sections[br.section];
      int K = -1;
      for (size_t k = 0; k < junctions.size() && K < 0; ++k)
        for (int b = 0; b < junctions[k].branchCount; ++b)
          if (End(junctions[k].branch[b]).node == S.Last()) {
            K = static_cast<int>(k);
            break;
          }
      if (K < 0 || K == J) continue;
      int d = junctions[J].nodeDistance + (S.Last() - S.First() + 1);
      if (d > nodeCount) continue;
      if (d <= junctions[K].nodeDistance) continue;
      if (best < d) best = d;
      // Returning to junction 0 closes a lap: the length counts for best, but its own distance
      // stays 0 and the walk ends there.
      if (K == 0) continue;
      junctions[K].nodeDistance = d;
      stack.push_back(Frame{K, 0});
    }
  }
  lapLength = junctions.size() == 1 ? nodeCount : best;
  for (size_t j = 0; j < junctions.size(); ++j) {
    if (j == 0) {
      junctions[j].nodeDistance = 0;
      junctions[j].lapFraction = 0.0f;
      continue;
    }
    junctions[j].lapFraction =
        lapLength ? static_cast<float>(junctions[j].nodeDistance) / static_cast<float>(lapLength)
                  : 0.0f;
  }
}

// ---- junction file -----------------------------------------------------------

bool SimPath::ApplyJunctionData(const uint8_t* data, size_t size) {
  // Records are 36 bytes, a 4-byte word that is skipped and eight weights, in junction and branch
  // order, so this must follow Build. Junction 2, branch 1 is read at 72 + 4 + 4 = 80. The
  // division lets up to 35 trailing bytes pass.
  if (size / 36 != junctions.size()) return false;
  ByteReader r(data, size);
  for (size_t i = 0; i < junctions.size(); ++i) {
    for (int k = 0; k < junctions[i].branchCount; ++k) {
      r.seek(36 * i + 4 + 4 * static_cast<size_t>(k));
      End(junctions[i].branch[k]).weight = r.f32();
    }
  }
  return r.ok();
}

// Reads the file directly until the data-path layer offers its quiet
// size and load calls; a missing file has size 0 and is ignored.
bool SimPath::LoadJunctionFile(const std::string& name) {
  std::vector<uint8_t> data;
  if (!DataPath_LoadBytes(name.c_str(), &data) || data.size() / 36 != junctions.size()) return false;
  return ApplyJunctionData(data.data(), data.size());
}

// ---- queries ---------------------------------------------------------------

int SimPath::SectionOf(int node) const {
  if (node < 0 || node >= nodeCount) return -1;
  return sectionOfNode_[node];
}

// Looks only at nodes about as far from the junction as the point is, whichever branch they lie
// on. The band is 1044 wide either way in squared distance: at 90 units out it starts at 8100 -
// 1044 = 7056, which is 84 units. A point beyond the whole list gets its farthest node.
int SimPath::SearchNearJunction(int j, const Vec3& p, int hint) const {
  const std::vector<SimPathNear>& list = nearLists[j];
  if (list.empty()) return hint;
  const float D = DistSqXZ(p, junctions[j].position);
  const float B = 8100.0f - 84.0f * 84.0f;
  const float low = D - B > 0.0f ? D - B : 0.0f;
  size_t i = 0;
  while (i < list.size() && list[i].distSq < low) ++i;
  if (i == list.size()) return list.back().node;
  int best = -1;
  float bestD = 0;
  for (; i < list.size() && list[i].distSq < D + B; ++i) {
    float d = DistSq(list[i].node, p);
    if (best < 0 || d < bestD) {
      best = list[i].node;
      bestD = d;
    }
  }
  // No entry in the band: keep the hint rather than jumping to node 0.
  return best < 0 ? hint : best;
}

int SimPath::NearestNode(const Vec3& p, int h) const {
  if (nodeCount <= 0) return 0;
  if (h < 0 || h >= nodeCount) h = 0;
  // Beyond 128 units the hint is dropped and every eighth node is sampled for a new starting
  // point.
  if (DistSq(h, p) > 16384.0f) {
    float bestD = 0;
    for (int i = 0; i < nodeCount; i += 8) {
      float d = DistSq(i, p);
      if (i == 0 || d < bestD) {
        h = i;
        bestD = d;
      }
    }
  }
  // The walk below only moves between neighbouring node numbers, so it cannot hop to another
  // branch; the junction's list can.
  if (nearJunction[h] >= 0) h = SearchNearJunction(nearJunction[h], p, h);
  int c = h;
  float d = DistSq(c, p);
  // Each move must strictly shorten the distance, so the walk stops at a local minimum. It wraps
  // between the last and first node, and the step count bounds it.
  for (int step = 0; step < 1000; ++step) {
    int next = c + 1 == nodeCount ? 0 : c + 1;
    int prev = c == 0 ? nodeCount - 1 : c - 1;
    float dn = DistSq(next, p);
    if (dn < d) {
      c = next;
      d = dn;
      continue;
    }
    float dp = DistSq(prev, p);
    if (dp < d) {
      c = prev;
      d = dp;
      continue;
    }
    break;
  }
  return c;
}

// Unlike NearestNode this never leaves the section or wraps. A hint outside it is replaced by the
// nearer end; an invalid section returns the hint unchanged.
int SimPath::NearestNodeInSection(int section, const Vec3& p, int h) const {
  if (section < 0 || section >= SectionCount()) return h;
  const int first = sections[section].First(), last = sections[section].Last();
  if (h < first || h > last) h = DistSq(first, p) < DistSq(last, p) ? first : last;
  float d = DistSq(h, p);
  for (;;) {
    if (h + 1 <= last && DistSq(h + 1, p) < d) {
      d = DistSq(++h, p);
    } else if (h - 1 >= first && DistSq(h - 1, p) < d) {
      d = DistSq(--h, p);
    } else {
      break;
    }
  }
  return h;
}

// Moves k nodes from a, crossing junctions as needed. The given branch applies to the first
// crossing only; later ones, or an index out of range, take the last branch that fits the
// direction: a start end going forward, a finish end going backward. If none fits, the result is a
// itself.
int SimPath::StepNode(int a, int k, int b) const {
  if (nodeCount <= 0) return 0;
  if (a < 0) a = 0;
  if (a >= nodeCount) a = nodeCount - 1;
  const SimPathSection* S = &sections[sectionOfNode_[a]];
  int64_t t = static_cast<int64_t>(a) + k;
  while (t < S->First() || t > S->Last()) {
    const bool past = t > S->Last();
    const int r = past ? S->Last() : S->First();
    const int j = attachJunction[r];
    if (j < 0) return r;
    const SimPathJunction& J = junctions[j];
    if (b < 0 || b >= J.branchCount) {
      const int want = k <= 0 ? 1 : 0;
      b = -1;
      for (int i = J.branchCount - 1; i >= 0; --i)
        if (J.branch[i].finish == want) {
          b = i;
          break;
        }
      if (b < 0) return a;
    }
    const SimPathEnd& e = End(J.branch[b]);
    // Forward, one node past the last lands on the end's node; backward,
    // one node before the first lands on the end's node too.
    t = past ? e.node + (t - r - 1) : e.node + (t - r + 1);
    S = &sections[e.section];
    b = -1;
  }
  if (t < 0) t = 0;
  if (t > nodeCount - 1) t = nodeCount - 1;
  return static_cast<int>(t);
}

// Reports only the first junction the step would cross, however large the offset, and null when
// the step stays inside the section.
const SimPathJunction* SimPath::JunctionAhead(int a, int k) const {
  int s = SectionOf(a);
  if (s < 0) return nullptr;
  int64_t t = static_cast<int64_t>(a) + k;
  const SimPathSection& S = sections[s];
  if (t >= S.First() && t <= S.Last()) return nullptr;
  int j = attachJunction[t > S.Last() ? S.Last() : S.First()];
  return j < 0 ? nullptr : &junctions[j];
}

const SimPathJunction* SimPath::JunctionAt(int node) const {
  if (node < 0 || node >= nodeCount || attachJunction[node] < 0) return nullptr;
  return &junctions[attachJunction[node]];
}

// For a node off the path, first is not written, so callers must initialise it themselves.
void SimPath::GetSectionInfo(int node, float* startFraction, float* endFraction, int* count,
                             int* first) const {
  int s = SectionOf(node);
  if (s < 0) {
    *startFraction = 0.0f;
    *endFraction = 0.0f;
    *count = 1;
    return;
  }
  const SimPathSection& S = sections[s];
  *startFraction = S.startJunction >= 0 ? junctions[S.startJunction].lapFraction : 0.0f;
  // A section ending at junction 0 reads 0 here although it finishes the lap, so values up to 0.01
  // become 1.
  float e = S.endJunction >= 0 ? junctions[S.endJunction].lapFraction : 0.0f;
  *endFraction = e > 0.01f ? e : 1.0f;
  *count = S.Last() - S.First() + 1;
  *first = S.First();
}

// ---- the global path -------------------------------------------------------

namespace {
std::unique_ptr<SimPath> g_path;
}

// Replaces and frees any earlier path, so pointers from SimPath_Get do not survive this call.
// SimPath_Load refills the existing object instead.
SimPath* SimPath_Create() {
  g_path = std::make_unique<SimPath>();
  return g_path.get();
}

void SimPath_Destroy() { g_path.reset(); }
SimPath* SimPath_Get() { return g_path.get(); }
