// Coordinates read from track files are bounded before they size anything:
// walls of the edge file, the articles' vertices and the path's nodes lie
// inside the world and are finite numbers, and the edges and tree entries an
// edge file makes are bounded by its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/world_collide_articles.h"
#include "game/common/world/world_collision_pack.h"
#include "game/common/world/wtree.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/trackgen.h"

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::errors;
using testing_support::warnings;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// A NaN compares false with every number, so a check of the form "x > limit" lets it through.
// Infinity fails that check, which is why the tests below need both values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parser hands back raw pointers that the caller owns until a tree takes them. Use this only
// on elements not given to a tree, since the tree deletes its own. Clearing the list lets the same
// vector go into the next call.
void FreeAll(std::vector<WTreeElem*>* list) {
  for (WTreeElem* e : *list) delete e;
  list->clear();
}

}  // namespace

// Walls go through the generator's edge file writer, so the limits are tried on the bytes the
// parser really reads.
TEST(WorldBounds, EdgeFileWallsOutsideTheWorldAreLeftOut) {
  struct Case {
    Vec3 a, b;
    size_t pieces;  // 0: refused with a message
  };
  // The piece counts fit edges of at most 100 units: 150 / 100 rounds up to 2, and 16000 / 100
  // gives 160. A coordinate of 8000 is accepted and 8193 is refused, and height counts as well as
  // x and z. The 3.0e38 case is finite, but its square overflows a float.
  const Case cases[] = {
      {{0, 0, 0}, {150, 0, 0}, 2},
      {{-8000, 0, 0}, {8000, 0, 0}, 160},  // the longest walls stay bounded
      {{0, 0, 0}, {kInf, 0, 0}, 0},
      {{0, 0, 0}, {0, 0, -kInf}, 0},
      {{kNaN, 0, 0}, {1, 0, 0}, 0},
      {{0, kNaN, 0}, {1, 0, 0}, 0},
      {{0, 0, 0}, {3.0e38f, 0, 0}, 0},
      {{0, 0, 0}, {8193, 0, 0}, 0},
      {{0, 0, -9000}, {0, 0, 0}, 0},
      {{0, 1e9f, 0}, {1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    TrackGenModel m;
    m.edges.push_back(TrackGenEdge{c.a, c.b, 0x20});
    const std::vector<uint8_t> bytes = TrackGen_EdgeFile(m);
    std::vector<WTreeElem*> out;
    // Messages pile up between calls, so without clearing, the warning of one refused wall would
    // still be found in the next case.
    clear_errors();
    clear_warnings();
    WorldCollision_ParseEdges(bytes.data(), bytes.size(), &out);
    EXPECT_EQ(out.size(), c.pieces) << c.a.x << " " << c.b.x;
    // Checked both ways: a refused wall must be reported, and an accepted one must not be.
    EXPECT_EQ(testing_support::warning_contains("is not inside the world"), c.pieces == 0) << c.a.x << " " << c.b.x;
    FreeAll(&out);
  }
  // One bad wall among good ones leaves only itself out.
  TrackGenModel m;
  m.edges = {TrackGenEdge{{0, 0, 0}, {10, 0, 0}, 1}, TrackGenEdge{{0, 0, 0}, {kInf, 0, 0}, 2},
             TrackGenEdge{{0, 0, 0}, {0, 0, 10}, 3}};
  const std::vector<uint8_t> bytes = TrackGen_EdgeFile(m);
  std::vector<WTreeElem*> out;
  WorldCollision_ParseEdges(bytes.data(), bytes.size(), &out);
  EXPECT_EQ(out.size(), 2u);
  FreeAll(&out);
  // The splitter itself refuses walls it cannot bound.
  WTreeElem_Edge::AppendSplit(Vec4{0, 0, 0, 0}, Vec4{kInf, 0, 0, 0}, 1, &out);
  WTreeElem_Edge::AppendSplit(Vec4{0, 0, 0, 0}, Vec4{kNaN, 0, 0, 0}, 1, &out);
  // Both ends are finite, but the squared length, about 4e60, is beyond the float range and
  // becomes infinity.
  WTreeElem_Edge::AppendSplit(Vec4{-1e30f, 0, 0, 0}, Vec4{1e30f, 0, 0, 0}, 1, &out);
  EXPECT_TRUE(out.empty());
}

TEST(WorldBounds, EdgeFileSplitWorkAndTreeEntriesAreBoundedByItsSize) {
  testing_support::TempDir dir("edges");
  // Identical walls lie on the same line, so dividing the tree further cannot separate them and
  // their entries multiply. Each spans 16000 units along x, so ten of them make 1600 edges, well
  // under the floor of 4096.
  auto identicalDiagonals = [](int walls) {
    TrackGenModel m;
    for (int i = 0; i < walls; ++i) m.edges.push_back(TrackGenEdge{{-8000, 0, -8000}, {8000, 0, 8000}, 1});
    return m;
  };
  TrackGenModel stadium;
  ASSERT_TRUE(TrackGen_Make("stadium", &stadium));
  struct Case {
    const char* what;
    TrackGenModel model;
    bool whole;  // every wall filed, nothing reported
  };
  const Case cases[] = {
      {"the generated track", stadium, true},
      {"ten walls across the world", identicalDiagonals(10), true},
      // 300 walls of 160 edges each: past the split budget of 300 walls.
      {"300 identical diagonals", identicalDiagonals(300), false},
      // 60 walls split within the floor, but each edge is filed in hundreds
      // of the small leaves that 60 piled-up walls make.
      {"60 identical diagonals", identicalDiagonals(60), false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.str() + "/track.edg";
    const std::vector<uint8_t> file = TrackGen_EdgeFile(c.model);
    ASSERT_TRUE(TOOLS_savebytes(path, file)) << c.what;
    const size_t walls = c.model.edges.size();
    std::vector<WTreeElem*> all;
    // The return value counts walls read, not edges made, so it equals the wall count even when
    // the splitting is cut short.
    EXPECT_EQ(WorldCollision_ParseEdges(file.data(), file.size(), &all), walls) << c.what;
    const size_t pieces = all.size();
    // This first parse only measures the number of edges. The load below reads the saved file
    // again and makes its own.
    FreeAll(&all);

    WTree tree(kWorldHalfSize, kWorldTreeLevels);
    clear_errors();
    clear_warnings();
    const size_t filed = BWorld_LoadEdges({}, nullptr, &tree, path);
    // Reaching a bound is reported as a warning, never as an error, because the track still loads
    // with part of its walls.
    EXPECT_TRUE(errors().empty()) << c.what;
    EXPECT_EQ(warnings().empty(), c.whole) << c.what;
    // Splitting: at most 16 edges a wall beyond the floor of 4096.
    EXPECT_LE(pieces, std::max<size_t>(4096, 16 * walls)) << c.what;
    if (c.whole) {
      EXPECT_EQ(filed, pieces) << c.what;
    } else {
      EXPECT_GT(filed, 0u) << c.what;
    }
    // The tree: at most 64 entries a wall beyond the floor of 65536, and
    // the entries of the last edge filed.
    EXPECT_LE(tree.EntryCount(), std::max<size_t>(65536, 64 * walls) + 1024) << c.what;
  }

  // An interrupt of the program ends the parse.
  const std::vector<uint8_t> bytes = TrackGen_EdgeFile(stadium);
  std::vector<WTreeElem*> out;
  App_RequestInterrupt();
  WorldCollision_ParseEdges(bytes.data(), bytes.size(), &out);
  // The request must be withdrawn before the second parse, which has to run to its end. That parse
  // then yields one edge per wall, as the stadium's walls are short enough to stay unsplit.
  App_ClearInterrupt();
  EXPECT_TRUE(out.empty());
  FreeAll(&out);
  WorldCollision_ParseEdges(bytes.data(), bytes.size(), &out);
  EXPECT_EQ(out.size(), stadium.edges.size());
  FreeAll(&out);
}

TEST(WorldBounds, ArticlesWithVerticesOutsideTheWorldAreLeftOut) {
  TrackGenModel model;
  ASSERT_TRUE(TrackGen_Make("stadium", &model));
  ASSERT_GE(model.articles.size(), 3u);
  // The face count of the untouched model, the baseline for the damaged ones.
  size_t good = 0;
  {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(TrackGen_BuildPack(model, &bytes));
    UDataFile pack;
    ASSERT_TRUE(pack.LoadFromMemory(bytes.data(), bytes.size()));
    WTree tree(kWorldHalfSize, kWorldTreeLevels);
    std::vector<WTreeElem*> faces;
    good = WorldCollision_ExtractFaces(pack.Root(), &tree, &faces, false);
    // These faces were never inserted in the tree, so they are freed here.
    FreeAll(&faces);
  }
  ASSERT_GT(good, 0u);
  const size_t firstArticle = model.articles[0].size();
  for (float bad : {kInf, kNaN, 1e30f, 8200.0f}) {
    // A fresh copy each round keeps the damage to a single vertex.
    TrackGenModel m = model;
    m.articles[0][0].v[1].x = bad;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(TrackGen_BuildPack(m, &bytes));
    UDataFile pack;
    ASSERT_TRUE(pack.LoadFromMemory(bytes.data(), bytes.size()));
    WTree tree(kWorldHalfSize, kWorldTreeLevels);
    std::vector<WTreeElem*> faces;
    clear_errors();
    clear_warnings();
    const size_t made = WorldCollision_ExtractFaces(pack.Root(), &tree, &faces, false);
    EXPECT_TRUE(testing_support::warning_contains("vertices outside the world")) << bad;
    // One bad vertex costs its whole article. Dropping just the one face would leave good - 1,
    // which is over this limit for an article of several faces.
    EXPECT_LE(made, good - firstArticle) << bad;
    EXPECT_GT(made, 0u) << bad;
    tree.InsertAll(faces);  // the tree owns them now
  }
}

TEST(WorldBounds, PathNodesOutsideTheWorldAndAWrongSingleSectionAreRefused) {
  // Builds a straight path of ten nodes 6 units apart. The arguments replace node 4's x and node
  // 7's upward component, so 24 (4 * 6) and 1 give a sound path. With no counts, the "SimT" item
  // is not written at all.
  auto pack = [](float x, float up, std::vector<int32_t> counts) {
    CrpWriter w;
    CrpItem& d = w.Root().AddItem(UDATA_TAGS("SimD"));
    // The count matches the ten nodes written, so the size check passes and a refusal comes from
    // the contents.
    d.value = 10;
    for (int i = 0; i < 10; ++i) {
      SimPathNode n;
      n.position = Vec3{i == 4 ? x : static_cast<float>(i) * 6, 0, 0};
      n.up = Vec3{0, i == 7 ? up : 1.0f, 0};
      n.Write(d.data);
    }
    if (!counts.empty()) {
      CrpItem& t = w.Root().AddItem(UDATA_TAGS("SimT"));
      t.value = static_cast<uint32_t>(counts.size());
      for (int32_t c : counts) t.data.i32(c);
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.Build(&out));
    return out;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;  // null: loads
  };
  // The up vector is checked like the position and gives the same message. A lone section must
  // hold exactly all ten nodes: 7 would fit in the data but is still refused.
  const Case cases[] = {
      {pack(24, 1, {10}), nullptr},
      {pack(24, 1, {}), nullptr},
      {pack(kNaN, 1, {10}), "not inside the world"},
      {pack(-kInf, 1, {10}), "not inside the world"},
      {pack(9000, 1, {10}), "not inside the world"},
      {pack(24, kInf, {10}), "not inside the world"},
      {pack(24, 1, {7}), "the one section of \"SimT\" has 7 nodes"},
      {pack(24, 1, {0}), "the one section of \"SimT\" has 0 nodes"},
      {pack(24, 1, {-1}), "the one section of \"SimT\" has -1 nodes"},
  };
  for (const Case& c : cases) {
    UDataFile file;
    ASSERT_TRUE(file.LoadFromMemory(c.bytes.data(), c.bytes.size()));
    clear_errors();
    clear_warnings();
    // Each case gets its own path, destroyed at the end of the round, so a refused load cannot
    // affect the next.
    SimPath_Create();
    EXPECT_EQ(SimPath_Load(file.Root()), c.message == nullptr) << (c.message ? c.message : "ok");
    if (c.message) {
      EXPECT_TRUE(error_contains(c.message)) << c.message;
    }
    SimPath_Destroy();
  }
}
