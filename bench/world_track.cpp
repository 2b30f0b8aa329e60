// Per-call cost of the track queries the physics makes for every wheel each
// tick, on the generated stadium loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/world_collision_pack.h"
#include "support/utility/udata_file.h"
#include "tools/lib/trackgen.h"

namespace {

struct Stadium {
  std::vector<uint8_t> bytes;
  UDataFile pack;
  std::unique_ptr<WTree> tree;
  std::vector<Vec3> probes;  // points 0.5 m apart along the loop, off centre

  // The order matters: the path is created before it is loaded, and loaded before SimPath_Get() is
  // read for the probes. WorldCollision_SetTree gets a raw pointer, so this object keeps ownership
  // of the tree and has to outlive its use there.
  Stadium() {
    TrackGenModel model;
    TrackGen_Make("stadium", &model);
    TrackGen_BuildPack(model, &bytes);
    pack.LoadFromMemory(bytes.data(), bytes.size());
    SimPath_Create();
    SimPath_Load(pack.Root());
    tree = std::make_unique<WTree>(8192, 15);
    std::vector<WTreeElem*> faces;
    WorldCollision_ExtractFaces(pack.Root(), tree.get(), &faces, true);
    tree->InsertAll(faces);
    WorldCollision_SetTree(tree.get());
    const SimPath& p = *SimPath_Get();
    for (int i = 0; i < p.nodeCount; ++i) {
      const SimPathNode& a = p.nodes[i];
      // The modulo joins the last node back to node 0, closing the loop.
      const SimPathNode& b = p.nodes[(i + 1) % p.nodeCount];
      // t runs from 0 to 11/12. t = 1 is left out because the next node's k = 0 starts from that
      // same position. Twelve steps give 0.5 m spacing where nodes are 6 m apart.
      for (int k = 0; k < 12; ++k) {
        float t = k / 12.0f;
        probes.push_back(a.position + (b.position - a.position) * t + a.right * 1.5f +
                         Vec3{0, 0.4f, 0});
      }
    }
  }
};

// Built on the first call and shared by all the benchmarks, each of which calls this before its
// timed loop, so the setup is not measured.
Stadium& Track() {
  static Stadium s;
  return s;
}

void BM_NearestNode(benchmark::State& state) {
  Stadium& s = Track();
  const SimPath& path = *SimPath_Get();
  size_t i = 0;
  int node = 0;
  for (auto _ : state) {
    // The last answer goes back in as the next call's second argument; probes are in loop order,
    // so it is normally close by.
    node = path.NearestNode(s.probes[i], node);
    benchmark::DoNotOptimize(node);
    if (++i == s.probes.size()) i = 0;
  }
}
BENCHMARK(BM_NearestNode);

void BM_LocatorUpdate(benchmark::State& state) {
  Stadium& s = Track();
  // One locator lives through the whole run, so whatever it keeps carries over between
  // neighbouring probes.
  TrackLocator loc;
  size_t i = 0;
  for (auto _ : state) {
    loc.Update(s.probes[i], true);
    benchmark::DoNotOptimize(loc.surface);
    if (++i == s.probes.size()) i = 0;
  }
}
BENCHMARK(BM_LocatorUpdate);

void BM_LocatorPathAndGround(benchmark::State& state) {
  Stadium& s = Track();
  TrackLocator loc;
  size_t i = 0;
  for (auto _ : state) {
    loc.UpdatePathNode(s.probes[i]);
    loc.Update(s.probes[i], true);
    benchmark::DoNotOptimize(loc.node);
    if (++i == s.probes.size()) i = 0;
  }
}
BENCHMARK(BM_LocatorPathAndGround);

void BM_TreeGroundFaces(benchmark::State& state) {
  Stadium& s = Track();
  size_t i = 0;
  for (auto _ : state) {
    // The result is created and destroyed in each pass, so that cost is part of the time.
    auto faces = Collision_FindGroundFaces(*s.tree, s.probes[i], 0.0f);
    benchmark::DoNotOptimize(faces.data());
    if (++i == s.probes.size()) i = 0;
  }
}
BENCHMARK(BM_TreeGroundFaces);

void BM_GroundHeightAt(benchmark::State& state) {
  Stadium& s = Track();
  size_t i = 0;
  for (auto _ : state) {
    // A static call: unlike in BM_LocatorUpdate, no locator object is carried between probes.
    benchmark::DoNotOptimize(TrackLocator::GroundHeightAt(s.probes[i]));
    if (++i == s.probes.size()) i = 0;
  }
}
BENCHMARK(BM_GroundHeightAt);

}  // namespace

BENCHMARK_MAIN();
