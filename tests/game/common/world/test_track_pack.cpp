// The path, the collision tree and the locator over tracks written by the
// track generator and read back through the pack loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/world_collision_pack.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/trackgen.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A generated track loaded the way the world loads one: pack, path,
// junction weights, then the collision tree installed as the world's.
class LoadedTrack {
 public:
  explicit LoadedTrack(const std::string& shape) : tmp_("track_" + shape), dir_(tmp_.path()) {
    EXPECT_TRUE(TrackGen_Make(shape, &model));
    EXPECT_TRUE(TrackGen_WriteFiles(model, dir_.string()));
    base = (dir_ / shape).string();
    EXPECT_TRUE(pack.Load((base + ".crp").c_str(), false));
    pack.Lock();
    SimPath_Create();
    loaded = SimPath_Load(pack.Root());
    path = SimPath_Get();
    weightsApplied = path->LoadJunctionFile(base + ".jnc");
    tree = std::make_unique<WTree>(8192, 15);
    std::vector<WTreeElem*> faces, edges;
    WorldCollision_ExtractFaces(pack.Root(), tree.get(), &faces, true);
    EXPECT_TRUE(WorldCollision_ReadEdgeFile(base + ".edg", &edges));
    tree->InsertAll(faces);
    tree->InsertAll(edges);
    WorldCollision_SetTree(tree.get());
  }
  ~LoadedTrack() {
    tree.reset();
    SimPath_Destroy();
  }

  TrackGenModel model;
  std::string base;
  UDataFile pack;
  bool loaded = false;
  bool weightsApplied = false;
  SimPath* path = nullptr;
  std::unique_ptr<WTree> tree;

 private:
  testing_support::TempDir tmp_;
  fs::path dir_;
};

TEST(TrackPack, StadiumPathReadsBackAsOneCircuit) {
  LoadedTrack t("stadium");
  ASSERT_TRUE(t.loaded);
  SimPath& p = *t.path;
  EXPECT_EQ(p.nodeCount, 304);
  EXPECT_EQ(p.SectionCount(), 1);
  ASSERT_EQ(p.junctions.size(), 1u);
  EXPECT_EQ(p.lapLength, p.nodeCount);
  EXPECT_EQ(p.finishNode, 303);
  EXPECT_TRUE(t.weightsApplied);
  EXPECT_NEAR(t.model.centreLength, 1828.3, 1.0);
  for (int i = 0; i < p.nodeCount; ++i) {
    const SimPathNode& n = p.nodes[i];
    const float step = std::sqrt(DistSqXZ(n.position, p.nodes[(i + 1) % p.nodeCount].position));
    EXPECT_NEAR(step, 6.0f, 0.05f) << i;
    EXPECT_EQ(n.lanesLeft, 1);
    EXPECT_EQ(n.lanesRight, 1);
    EXPECT_EQ(n.laneWidthRight, 4.0f);
    EXPECT_EQ(n.laneMask, (1u << 16) | (1u << 15));
    // right = up x forward
    Vec3 r = Cross(n.up, n.forward);
    EXPECT_NEAR(r.x, n.right.x, 1e-6);
    EXPECT_NEAR(r.z, n.right.z, 1e-6);
  }
  // Far hints fall back to the coarse search.
  for (int target : {0, 57, 151, 250, 303}) {
    Vec3 q = p.nodes[target].position + p.nodes[target].right * 3.0f;
    EXPECT_EQ(p.NearestNode(q, (target + 152) % 304), target);
  }
  for (const SimPathNear& n : p.nearLists[0]) EXPECT_LT(n.distSq, 324.0f);
}

TEST(TrackPack, BranchMeetsAtOneJunctionAndStepsBothWays) {
  LoadedTrack t("branch");
  ASSERT_TRUE(t.loaded);
  SimPath& p = *t.path;
  ASSERT_EQ(p.SectionCount(), 2);
  ASSERT_EQ(p.junctions.size(), 1u);
  const SimPathJunction& j = p.junctions[0];
  EXPECT_EQ(j.branchCount, 4);
  const int aLast = p.sections[0].Last(), bFirst = p.sections[1].First();
  const int bLast = p.sections[1].Last();
  EXPECT_EQ(aLast, 303);
  EXPECT_EQ(bFirst, 304);
  // Forward over the junction takes the last start end (the infield loop).
  EXPECT_EQ(p.StepNode(aLast, 1, -1), bFirst);
  EXPECT_EQ(p.StepNode(aLast - 2, 5, -1), bFirst + 2);
  // Backward from the start line lands on the infield's last node, then
  // walks back along it.
  EXPECT_EQ(p.StepNode(0, -1, -1), bLast);
  EXPECT_EQ(p.StepNode(2, -5, -1), bLast - 2);
  EXPECT_EQ(p.StepNode(bFirst, -1, -1), bLast);
  // A chosen branch: back onto the stadium's own end.
  int aFinish = -1;
  for (int b = 0; b < j.branchCount; ++b)
    if (j.branch[b].finish && j.branch[b].section == 0) aFinish = b;
  ASSERT_GE(aFinish, 0);
  EXPECT_EQ(p.StepNode(0, -1, aFinish), aLast);
  // Weights from the junction file: 3/4 for the stadium's start end.
  EXPECT_TRUE(t.weightsApplied);
  EXPECT_EQ(p.sections[0].start.weight, 0.75f);
  EXPECT_EQ(p.sections[1].start.weight, 0.25f);
  // Near lists of a 4-branch junction reach 90 units.
  float farthest = 0;
  for (const SimPathNear& n : p.nearLists[0]) farthest = std::fmax(farthest, n.distSq);
  EXPECT_GT(farthest, 80.0f * 80.0f);
  EXPECT_LT(farthest, 8100.0f);
  // Nodes of either section near the junction are found through it.
  for (int target : {2, 301, bFirst + 3, bLast - 2}) {
    EXPECT_EQ(p.NearestNode(p.nodes[target].position, target == 2 ? 300 : 1), target);
  }
}

TEST(TrackPack, JunctionFileOfTheWrongSizeIsIgnored) {
  LoadedTrack t("branch");
  ASSERT_TRUE(t.loaded);
  SimPath fresh;
  ASSERT_TRUE(fresh.Build(t.path->nodes, {304, 63}));
  const float computed = fresh.sections[0].start.weight;
  EXPECT_EQ(computed, 0.5f);
  std::vector<uint8_t> jnc = TrackGen_JunctionFile(t.model);
  for (size_t size : {jnc.size() - 1, jnc.size() + 36, size_t{0}}) {
    std::vector<uint8_t> bytes(jnc.begin(), jnc.end());
    bytes.resize(size, 0);
    const std::string file = t.base + "_bad.jnc";
    ASSERT_TRUE(TOOLS_savebytes(file, bytes));
    EXPECT_FALSE(fresh.LoadJunctionFile(file)) << size;
    EXPECT_EQ(fresh.sections[0].start.weight, computed);
  }
  EXPECT_FALSE(fresh.LoadJunctionFile(t.base + "_missing.jnc"));
}

TEST(TrackPack, LocatorWalksTheWholeStadium) {
  LoadedTrack t("stadium");
  ASSERT_TRUE(t.loaded);
  const SimPath& p = *t.path;
  for (int dir : {1, -1}) {
    TrackLocator loc;
    loc.ResetToNode(dir > 0 ? 0 : p.nodeCount - 1);
    for (int k = 0; k < p.nodeCount; ++k) {
      const int i = dir > 0 ? k : p.nodeCount - 1 - k;
      const SimPathNode& n = p.nodes[i];
      const Vec3 pos = n.position + Vec3{0, 0.5f, 0};
      loc.UpdatePathNode(pos);
      loc.Update(pos, true);
      ASSERT_EQ(loc.node, i);
      EXPECT_EQ(p.SectionOf(loc.node), 0);
      ASSERT_EQ(loc.surface, TrackGenModel::kRoadSurface) << "node " << i;
      EXPECT_EQ(loc.noFace, 0);
      EXPECT_NEAR(TrackLocator::GroundHeightAt(pos), 0.0f, 1e-4) << i;
      EXPECT_NEAR(loc.GetUp().y, 0.9999f, 1e-6);
      // Across the road: lanes, then verges, then nothing past the walls.
      for (float lateral : {-3.9f, 3.9f}) {
        loc.Update(pos + n.right * lateral, true);
        EXPECT_EQ(loc.surface, TrackGenModel::kRoadSurface) << i << " " << lateral;
      }
      for (float lateral : {-5.0f, 5.0f}) {
        loc.Update(pos + n.right * lateral, true);
        EXPECT_EQ(loc.surface, TrackGenModel::kVergeSurface) << i << " " << lateral;
      }
      loc.Update(pos + n.right * 7.0f, true);
      EXPECT_EQ(loc.noFace, 1);
      // Driving into the wall crosses its edge.
      loc.Update(pos, true);
      float ends[6];
      int16_t value = 0;
      const Vec3 seg0 = pos + n.right * 5.5f, seg1 = pos + n.right * 6.5f;
      ASSERT_TRUE(loc.FindWallCrossing(seg0, seg1, ends, &value)) << i;
      EXPECT_EQ(value, 0x10);
    }
  }
  // The infield is a hole.
  EXPECT_EQ(TrackLocator::GroundHeightAt(Vec3{0, 1, 0}), 0.0f);
  TrackLocator loc;
  loc.Update(Vec3{0, 1, 0}, false);
  EXPECT_EQ(loc.noFace, 1);
  EXPECT_EQ(loc.FindRoofFace(Vec3{100, 0, 0}, nullptr), 0);
}

// The ground's colours under a car are the light it is drawn in: on every
// sample track the grass beside the road lights a car as the road does, a
// grey that leaves its paint's hue alone (a green there turns a red car
// dark red with a bright green livery).
TEST(TrackPack, TheGrassLightsACarAsTheRoadDoes) {
  for (const std::string& shape : TrackGen_Shapes()) {
    SCOPED_TRACE(shape);
    LoadedTrack t(shape);
    ASSERT_TRUE(t.loaded);
    const SimPath& p = *t.path;
    int verges = 0;
    for (int i = 0; i < p.nodeCount; i += 7) {
      const SimPathNode& n = p.nodes[i];
      const Vec3 pos = n.position + Vec3{0, 0.5f, 0};
      TrackLocator loc;
      loc.ResetToNode(i);
      loc.UpdatePathNode(pos);
      loc.Update(pos, true);
      if (loc.surface != TrackGenModel::kRoadSurface) continue;
      float road[4];
      loc.ShadeAtPoint(pos, road);
      for (float lateral : {-5.0f, 5.0f}) {
        const Vec3 at = pos + n.right * lateral;
        TrackLocator on = loc;
        on.Update(at, true);
        if (on.surface != TrackGenModel::kVergeSurface) continue;
        ++verges;
        float grass[4];
        on.ShadeAtPoint(at, grass);
        SCOPED_TRACE(testing::Message() << "node " << i << " at " << lateral << ": grass " << grass[1] << ","
                                        << grass[2] << "," << grass[3] << " road " << road[1] << "," << road[2]
                                        << "," << road[3]);
        EXPECT_GT(grass[1], 0.1f);
        for (int ch = 1; ch < 4; ++ch) {
          EXPECT_NEAR(grass[ch], grass[1], 0.01f);
          EXPECT_NEAR(grass[ch], road[ch], 0.01f);
        }
      }
    }
    EXPECT_GT(verges, 10);
  }
}

TEST(TrackPack, BridgeNearerFaceWins) {
  LoadedTrack t("bridge");
  ASSERT_TRUE(t.loaded);
  // Both passes cross the origin: the lower at height 0, the upper at 8.
  const Vec3 low{0.5f, 0.5f, 0.5f}, high{0.5f, 8.5f, 0.5f};
  EXPECT_NEAR(TrackLocator::GroundHeightAt(low), 0.0f, 0.05f);
  EXPECT_NEAR(TrackLocator::GroundHeightAt(high), 8.0f, 0.05f);
  TrackLocator loc;
  loc.Update(low, true);
  ASSERT_NE(loc.face, nullptr);
  WTreeElem_Face* lower = loc.face;
  loc.Update(high, true);
  EXPECT_EQ(loc.face, lower);  // kept while it still holds the point
  loc.Update(high, false);
  ASSERT_NE(loc.face, nullptr);
  EXPECT_NE(loc.face, lower);
  EXPECT_EQ(loc.surface, TrackGenModel::kRoadSurface);
  // Under the deck the road is covered by a face well above.
  EXPECT_EQ(loc.FindRoofFace(low, nullptr), TrackGenModel::kRoadSurface);
  EXPECT_EQ(loc.FindRoofFace(high, nullptr), 0);
  // Ground faces there: both levels.
  EXPECT_GE(Collision_FindGroundFaces(*t.tree, low, 0).size(), 2u);
}

// Packs with broken path items, written directly.
std::vector<uint8_t> PathPack(uint32_t nodes, size_t nodeBytes, int sections, size_t sectionBytes,
                              std::vector<int32_t> counts = {}) {
  CrpWriter w;
  CrpItem& d = w.Root().AddItem(UDATA_TAGS("SimD"));
  d.value = nodes;
  for (size_t i = 0; i < nodeBytes / 80; ++i) {
    SimPathNode n;
    n.position = Vec3{static_cast<float>(i) * 6, 0, 0};
    n.Write(d.data);
  }
  d.data.zeros(nodeBytes % 80);
  if (sections >= 0) {
    CrpItem& t = w.Root().AddItem(UDATA_TAGS("SimT"));
    t.value = static_cast<uint32_t>(sections);
    for (int32_t c : counts) t.data.i32(c);
    t.data.buffer().resize(sectionBytes, 0);
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(w.Build(&out));
  return out;
}

// The autobahn's roof is found above the road along its roofed nodes (the
// cover word, no surface type) and nowhere else; no car stands on it.  Every
// shape keeps each article's faces of one material within one draw (63
// quads, 252 vertices).
TEST(TrackPack, AutobahnRoofCoversItsNodesOnlyAndEveryPieceFitsADraw) {
  LoadedTrack t("autobahn");
  ASSERT_TRUE(t.loaded);
  for (int32_t n = 0; n < 60; ++n) {
    SCOPED_TRACE(testing::Message() << "node " << n);
    const Vec3 at = t.path->nodes[size_t(n)].position + Vec3{0, 0.5f, 3.0f};  // half-way to the next node
    TrackLocator loc;
    loc.InitAtNode(n);
    WTreeElem_Face* roof = nullptr;
    const uint16_t word = loc.FindRoofFace(at, &roof);
    const bool covered = n >= TrackGenModel::kRoofFirstNode && n < TrackGenModel::kRoofEndNode;
    EXPECT_EQ(word, covered ? TrackGenModel::kCoverSurface : 0u);
    EXPECT_EQ(roof != nullptr, covered);
    WTreeElem_Face* ground = loc.FindGroundFace(at);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->surface, TrackGenModel::kRoadSurface);
  }
  for (const std::string& shape : TrackGen_Shapes()) {
    TrackGenModel m;
    ASSERT_TRUE(TrackGen_Make(shape, &m));
    for (size_t a = 0; a < m.articles.size(); ++a) {
      int quads[TrackGenModel::kMaterialCount] = {};
      for (const TrackGenFace& f : m.articles[a]) ++quads[f.material];
      for (int k = 0; k < TrackGenModel::kMaterialCount; ++k)
        EXPECT_LE(quads[k], 63) << shape << " article " << a << " material " << k;
    }
  }
}

TEST(TrackPack, PathItemsAreCheckedAgainstTheirSizes) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  CrpWriter empty;
  empty.Root().AddItem(UDATA_TAGS("Vis ")).data.u32(0);
  std::vector<uint8_t> noSimD;
  ASSERT_TRUE(empty.Build(&noSimD));
  std::vector<Case> cases;
  cases.push_back({noSimD, "Could not find sim data in data group"});
  cases.push_back({PathPack(10, 80 * 9 + 79, -1, 0), "do not fit"});
  cases.push_back({PathPack(10, 800, 3, 8, {5, 5}), "do not fit"});
  cases.push_back({PathPack(10, 800, 2, 8, {5, 6}), "does not fit"});
  cases.push_back({PathPack(40000, 800, -1, 0), "need 1 to 32767"});
  cases.push_back({PathPack(0, 0, -1, 0), "need 1 to 32767"});
  for (const Case& c : cases) {
    UDataFile pack;
    ASSERT_TRUE(pack.LoadFromMemory(c.bytes.data(), c.bytes.size()));
    testing_support::clear_errors();
    SimPath_Create();
    EXPECT_FALSE(SimPath_Load(pack.Root())) << c.message;
    EXPECT_TRUE(testing_support::error_contains(c.message)) << c.message;
    EXPECT_EQ(SimPath_Get()->nodeCount, 0);
    SimPath_Destroy();
  }
  // A good one of the same shape loads, "SimT" with one entry or none.
  for (int sections : {-1, 0, 1}) {
    std::vector<uint8_t> ok = PathPack(10, 800, sections, sections > 0 ? 4 : 0, {10});
    UDataFile pack;
    ASSERT_TRUE(pack.LoadFromMemory(ok.data(), ok.size()));
    EXPECT_TRUE(SimPath_Load(pack.Root()));
    EXPECT_EQ(SimPath_Get()->SectionCount(), 1);
    SimPath_Destroy();
  }
}

// Runs a track tool; its output, and a failure when it does not end with 0.
std::string RunTool(const std::string& program, const std::string& args) {
  std::string out;
  EXPECT_EQ(testing_support::run_program(program, args, &out), 0) << program << " " << args << "\n" << out;
  return out;
}

TEST(TrackTools, GeneratorAndInfoRunEndToEnd) {
  const testing_support::TempDir tmp("track_tools");
  const fs::path dir = tmp.path();
  RunTool("trackgen", "--out '" + dir.string() + "' stadium");
  EXPECT_TRUE(fs::exists(dir / "stadium.crp"));
  EXPECT_TRUE(fs::exists(dir / "stadium.edg"));
  EXPECT_TRUE(fs::exists(dir / "stadium.jnc"));
  const std::string info = RunTool("trackinfo", "'" + dir.string() + "' stadium");
  for (const char* line : {"nodes 304\n", "sections 1\n", "junctions 1", "faces 1864",
                           "edges 608\n", "lap length 304 nodes\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << " in:\n" << info;
  // Names are plain file names.
  std::string refused;
  EXPECT_NE(testing_support::run_program("trackinfo", "'" + dir.string() + "' ../x", &refused), 0);
}

}  // namespace
