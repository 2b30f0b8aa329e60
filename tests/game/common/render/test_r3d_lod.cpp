// Car levels of detail: which articles make pieces, animation frames,
// damage deformation, bounds, wheels, and refused article records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/common/render/r3d_lod.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/model_writer.h"

namespace {

// The corners are (x, y, z), (-x, y, z), (-x, -y, -z) and (x, -y, -z), each with a fourth value of
// 1. A quad of size s therefore spans -s to s on each axis, and the tests can read the size back
// from the bounds or from the first float.
std::vector<float> Quad(float x, float y, float z) {
  return {x, y, z, 1, -x, y, z, 1, -x, -y, -z, 1, x, -y, -z, 1};
}

ModelArticleDesc Article(uint16_t vertexChunk, float size) {
  ModelArticleDesc a;
  a.lods = {{1, 0, 0, 1, vertexChunk, 100}};
  a.vertexChunks = {{vertexChunk, Quad(size, size, size)}};
  return a;
}

// Holds the written bytes and the loaded file together. The root entry belongs to the file, so
// this object must outlive every use of it.
struct Built {
  std::vector<uint8_t> bytes;
  UDataFile file;
  const UDataEntry* Load(CrpWriter& w) {
    // EXPECT and not ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size(), true));
    return file.Root();
  }
};

}  // namespace

TEST(CarLOD, PiecesFollowTheNumberSwitchesAndSortKeys) {
  CrpWriter w;
  ModelArticleDesc a = Article(3, 1), b = Article(3, 2), c = Article(3, 3), other = Article(4, 4), off = Article(3, 5);
  a.sortKey = 5;
  b.sortKey = -3;  // signed: first
  c.sortKey = 0;
  off.switchNumber = 9;
  off.switchValue = 1;  // taken only while switch 9 holds 1
  for (const ModelArticleDesc* d : {&a, &b, &c, &other, &off}) ModelWriter_AddArticle(w.Root(), *d);
  Built built;
  const UDataEntry* root = built.Load(w);
  R3DCarState car;
  R3DCarLOD lod(&car, 3);
  lod.Build(root);
  // Level 3 takes a, b and c. The article with chunk 4 belongs to another level, and the switched
  // one is left out while switch 9 holds 0.
  ASSERT_EQ(lod.IsBuilt(), 3);
  EXPECT_EQ(lod.Pieces()[0].sortKey, -3);
  EXPECT_EQ(lod.Pieces()[1].sortKey, 0);
  EXPECT_EQ(lod.Pieces()[2].sortKey, 5);
  car.switches[9] = 1;
  // A switch is looked at only while building, so the change needs a new Build. That replaces the
  // old pieces: 4 in all, not 3 + 4.
  lod.Build(root);
  EXPECT_EQ(lod.IsBuilt(), 4);
  float mn[3], mx[3];
  lod.GetBounds(mn, mx);
  EXPECT_EQ(mx[0], 5.0f);
  EXPECT_EQ(mn[2], -5.0f);
  R3DCarLOD four(&car, 4);
  four.Build(root);
  ASSERT_EQ(four.IsBuilt(), 1);
  // A box away from the origin still reaches back to it.
  R3DCarLOD none(&car, 6);
  none.Build(root);
  // mn and mx still hold the size 5 box from above, so the zero below shows that an empty level
  // writes its bounds too.
  none.GetBounds(mn, mx);
  EXPECT_EQ(none.IsBuilt(), 0);
  EXPECT_EQ(mx[1], 0.0f);
}

TEST(CarLOD, AnimatedPiecesCountTheirFramesAndBlend) {
  CrpWriter w;
  ModelArticleDesc a = Article(1, 1);
  a.channel = 2;
  // Frames of one piece are 16 apart: 1, 17, 33. The next would be 49, so chunk 65 ends the run at
  // three frames.
  a.vertexChunks.push_back({17, Quad(2, 2, 2)});
  a.vertexChunks.push_back({33, Quad(3, 3, 3)});
  a.vertexChunks.push_back({65, Quad(9, 9, 9)});  // not consecutive: not a frame
  ModelWriter_AddArticle(w.Root(), a);
  Built built;
  const UDataEntry* root = built.Load(w);
  R3DCarState car;
  // Starts below the real frame count, so the 3 found later must come from Build.
  car.channels[2].length = 1;
  R3DCarLOD lod(&car, 1);
  lod.Build(root);
  ASSERT_EQ(lod.IsBuilt(), 1);
  EXPECT_EQ(car.channels[2].length, 3.0f);
  car.SetVertexAnimPosition(2, 1.5f);  // between frames 1 and 2
  EXPECT_EQ(car.channels[2].frame, 1);
  EXPECT_EQ(car.channels[2].next, 2);
  EXPECT_TRUE(car.channels[2].changed);
  lod.ApplyVertexAnimation();
  // Position 1.5 is half way from frame 1 (size 2) to frame 2 (size 3), which gives 2.5.
  EXPECT_FLOAT_EQ(lod.Pieces()[0].buffer[0], 2.5f);
  car.SetVertexAnimPosition(2, 7.0f);  // clamped to the length
  EXPECT_EQ(car.channels[2].frame + car.channels[2].fraction, 3.0f);
  // At the length (past the last frame) the piece shows its last frame.
  lod.ApplyVertexAnimation();
  EXPECT_FLOAT_EQ(lod.Pieces()[0].buffer[0], 3.0f);
}

TEST(CarLOD, DamageMovesListedVerticesAndFlagsPastHalfway) {
  CrpWriter w;
  ModelArticleDesc a = Article(1, 1);
  a.pieceFlags = 0x10 | 8;
  // The chunk numbered 0x8000 above the piece's own holds a displacement for each vertex, here 10
  // along x for all four.
  a.vertexChunks.push_back({1 + 0x8000, {10, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0}});
  CrpNode& art = ModelWriter_AddArticle(w.Root(), a);
  ByteWriter& dz = art.AddItem(UDATA_TAGS("dz"), 1).data;
  // One list follows: its zone, its vertex count, its first index, then the index array, here
  // vertices 0 and 3.
  dz.u32(1);
  dz.u32(4);  // zone
  dz.u32(2);  // two vertices
  dz.u32(0);  // from index 0
  dz.u32(0);
  dz.u32(3);
  Built built;
  const UDataEntry* root = built.Load(w);
  R3DCarState car;
  R3DCarLOD lod(&car, 1);
  lod.Build(root);
  ASSERT_EQ(lod.IsBuilt(), 1);
  LODPiece& p = lod.Pieces()[0];
  ASSERT_EQ(p.buffer.size(), 16u);
  car.damageChanged[4] = true;
  car.visibleDamage[4] = 25;
  lod.ApplyDamage();
  // Damage 50 means the whole displacement, so 25 adds 10 x 25 / 50 = 5 to the original x of 1.
  // Each vertex has four floats, which puts vertex 3's x at 12.
  EXPECT_FLOAT_EQ(p.buffer[0], 1 + 5.0f);    // vertex 0 half way
  EXPECT_FLOAT_EQ(p.buffer[12], 1 + 5.0f);   // vertex 3
  EXPECT_FLOAT_EQ(p.buffer[4], -1.0f);       // vertex 1 not listed
  EXPECT_FALSE(p.damaged);
  // 25 is exactly half and does not count as damaged; 26 is the first value that does.
  car.visibleDamage[4] = 26;
  lod.ApplyDamage();
  EXPECT_TRUE(p.damaged);
  car.visibleDamage[4] = 80;
  lod.ApplyDamage();
  // The shift is taken from the undamaged position each time. Adding to the last result would go
  // past 11 after three calls.
  EXPECT_FLOAT_EQ(p.buffer[0], 1 + 10.0f);   // capped at the whole displacement
  // Car detail 0 keeps no deformable copies.
  R3DCarState plain;
  plain.carDetail = 0;
  R3DCarLOD low(&plain, 1);
  low.Build(root);
  EXPECT_TRUE(low.Pieces()[0].buffer.empty());
}

TEST(CarLOD, WheelsTakeTheirHeightsSwappedWhenMirrored) {
  CrpWriter w;
  for (int8_t wheel = 0; wheel < 4; ++wheel) {
    ModelArticleDesc a = Article(1, 1);
    a.wheel = wheel;
    ModelWriter_AddArticle(w.Root(), a);
  }
  Built built;
  const UDataEntry* root = built.Load(w);
  R3DCarState car;
  // Four different heights, so the result shows which wheel each came from. Mirroring swaps 0 with
  // 1 and 2 with 3.
  for (int i = 0; i < 4; ++i) car.wheelHeights[i] = float(i + 1);
  R3DCarLOD lod(&car, 1);
  lod.Build(root);
  lod.UpdateWheels();
  EXPECT_EQ(car.wheelValues[0].y, 1.0f);
  car.mirrored = true;
  lod.UpdateWheels();
  EXPECT_EQ(car.wheelValues[0].y, 2.0f);
  EXPECT_EQ(car.wheelValues[2].y, 4.0f);
}

TEST(CarLOD, ArticlesWithBadTableIndicesAreSkipped) {
  struct Case {
    const char* name;
    std::function<void(ModelArticleDesc&)> damage;
    const char* message;
  };
  // Each row spoils one field of an otherwise good article. Wheel 4 and light 14 are the first
  // values past their ranges, 0 to 3 and 0 to 13; the last row uses a value that is not a number
  // instead of an index.
  const Case cases[] = {
      {"wheel", [](ModelArticleDesc& a) { a.wheel = 4; }, "bad wheel number"},
      {"file", [](ModelArticleDesc& a) { a.animKind = 24; }, "bad animation file"},
      {"channel", [](ModelArticleDesc& a) { a.channel = 8; }, "bad animation channel"},
      {"light", [](ModelArticleDesc& a) { a.light = 14; }, "bad light number"},
      {"switch", [](ModelArticleDesc& a) { a.switchNumber = 120; }, "bad switch number"},
      {"flare type", [](ModelArticleDesc& a) { a.lights = {ModelCarLight{}}; a.lights[0].type = 20; }, "bad flare type"},
      {"twin light", [](ModelArticleDesc& a) { a.lights = {ModelCarLight{}}; a.lights[0].twinLight = 14; },
       "bad twin light number"},
      {"light record", [](ModelArticleDesc& a) { a.lights = {ModelCarLight{}}; a.lights[0].a[1] = NAN; },
       "bad light record"},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    // Warnings are cleared for each row, or a message left by an earlier one could satisfy the
    // check.
    testing_support::clear_warnings();
    CrpWriter w;
    ModelArticleDesc a = Article(1, 1);
    c.damage(a);
    ModelWriter_AddArticle(w.Root(), a);
    ModelWriter_AddArticle(w.Root(), Article(1, 2));  // a sound neighbour is kept
    Built built;
    R3DCarState car;
    R3DCarLOD lod(&car, 1);
    lod.Build(built.Load(w));
    // One piece means that only the spoiled article was dropped and Build went on to the next.
    EXPECT_EQ(lod.IsBuilt(), 1) << c.name;
    EXPECT_TRUE(testing_support::warning_contains(c.message)) << c.name;
  }
  // LOD entries past the record, damage lists that point past the
  // vertices or their index array, and a light effect cut short.
  const std::function<void(CrpNode&)> items[] = {
      [](CrpNode& art) {
        ByteWriter& b = art.Items().front()->data;
        uint32_t end = 40;
        // Overwritten in place, so the record keeps its length and only the range it claims runs
        // past the end.
        std::memcpy(b.buffer().data() + 12, &end, 4);
      },
      [](CrpNode& art) {
        ByteWriter& dz = art.AddItem(UDATA_TAGS("dz"), 1).data;
        for (uint32_t v : {1u, 0u, 1u, 0u, 4u}) dz.u32(v);  // vertex 4 of 4
      },
      [](CrpNode& art) {
        ByteWriter& dz = art.AddItem(UDATA_TAGS("dz"), 1).data;
        for (uint32_t v : {1u, 0u, 3u, 0u, 1u}) dz.u32(v);  // three indices, one stored
      },
      [](CrpNode& art) { art.AddItem(UDATA_TAGS("dz"), 1).data.u32(1000); },
      [](CrpNode& art) {
        ByteWriter& ef = art.AddItem(UDATA_TAGS("ef"), 0).data;
        for (uint32_t v : {5u, 0u, 0u}) ef.u32(v);  // a light cut short
      },
  };
  for (const auto& damage : items) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    CrpWriter w;
    ModelArticleDesc a = Article(1, 1);
    a.pieceFlags |= 8;
    // These changes are made to the written items, after AddArticle, since the description can't
    // express such broken records.
    damage(ModelWriter_AddArticle(w.Root(), a));
    Built built;
    R3DCarState car;
    R3DCarLOD lod(&car, 1);
    lod.Build(built.Load(w));
    // There is no good neighbour this time, so a refused article leaves the level empty.
    EXPECT_EQ(lod.IsBuilt(), 0);
    EXPECT_FALSE(testing_support::warnings().empty());
  }
}
