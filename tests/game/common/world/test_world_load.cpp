// The loaded track world over the generator's tracks, its reload, the
// world probe, and the skid marks laid in its line bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_props.h"
#include "game/common/sim/car_sim.h"
#include "game/common/render/geom_chunks.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/r_drawable.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/bworld.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/world_animatable.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/world_race.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/run_program.h"
#include "tests/game/common/world/world_data_folder.h"
#include "tools/lib/trackgen.h"
#include "tools/lib/world_writer.h"

namespace {

void WriteTrack(const WorldDataFolder& folder, const std::string& shape) {
  TrackGenModel m;
  ASSERT_TRUE(TrackGen_Make(shape, &m));
  ASSERT_TRUE(TrackGen_WriteFiles(m, folder.Tracks().string()));
}

TEST(WorldLoad, GeneratedTracksLoadWithEveryPartAndReload) {
  WorldDataFolder folder("load");
  for (const char* shape : {"stadium", "branch", "bridge"}) WriteTrack(folder, shape);
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  BWorld* w = BWorld_Get();
  ASSERT_TRUE(w && w->Loaded());
  const std::vector<WWorldBundle*> bundles = w->Bundles();
  ASSERT_EQ(bundles.size(), 6u);
  EXPECT_EQ(bundles[0], w->sceneBundle);
  EXPECT_EQ(bundles[1], w->instanceBundle);
  EXPECT_EQ(bundles[2], w->animBundle);
  EXPECT_EQ(bundles[5], w->lineBundle);
  EXPECT_GT(bundles[4]->Count(), 0u);  // the road articles are static
  EXPECT_GT(w->quadtree->NodeCount(), 5u);
  EXPECT_EQ(w->vis.Count(), 1);
  EXPECT_EQ(SimPath_Get()->nodeCount, 304);
  EXPECT_EQ(w->edgeCount, 608u);  // from the .edg file
  EXPECT_EQ(WorldCollision_Tree(), w->tree.get());
  EXPECT_FALSE(Scene_GetElements().empty());
  // The culler sees road articles from the start line, once per frame.
  FrustumCuller_Create();
  const Vec3 start = SimPath_Get()->nodes[0].position;
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const size_t seen = FrustumCuller_Get()->Cull(id, V3(-start.x, -start.y - 2, -start.z), 500, 45);
  const size_t road = bundles[4]->drawable->submitted.size();
  EXPECT_GT(road, 0u);
  EXPECT_LT(road, bundles[4]->Count());  // not the road behind the camera
  EXPECT_GT(seen, road);                 // skid-mark cells too
  EXPECT_EQ(w->frame, 1u);
  FrustumCuller_Destroy();

  // Reloading another track replaces everything, and the first track's
  // tree is no longer the world's.
  const uint32_t gen = WorldCollision_Generation();
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "branch"));
  EXPECT_NE(WorldCollision_Generation(), gen);
  EXPECT_EQ(SimPath_Get()->nodeCount, 367);
  EXPECT_EQ(w->Bundles().size(), 6u);
  EXPECT_EQ(w->vis.Count(), 0);  // the stadium's segment went with it
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "bridge"));
  BWorld_Destroy();
  EXPECT_EQ(BWorld_Get(), nullptr);
  EXPECT_EQ(WorldCollision_Tree(), nullptr);
  EXPECT_EQ(WLineBundle_Current(), nullptr);
}

// The stadium's placed objects with the sample definitions: filed in the
// quadtree, a box and a swinging cylinder in the collision tree answering
// hits, and smackable cones handed to the car simulation at their places.
TEST(WorldLoad, TheStadiumsPlacedObjectsAreFiledCollideAndAnswerHits) {
  WorldDataFolder folder("objects");
  WriteTrack(folder, "stadium");
  folder.Write("animdefs.txt", TrackGen_ObjectDefsText());
  TrackGenModel m;
  ASSERT_TRUE(TrackGen_Make("stadium", &m));
  // Two templates, three cones, a sign, a barrier, the chevron boards'
  // template; and the grandstand's weather vane (an animated object,
  // TrackGen_AddScenery).
  ASSERT_EQ(m.placedObjects.size(), 9u);
  auto placed = [&](size_t k) { return m.placedObjects[k].placement.translation; };

  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  BWorld* w = BWorld_Get();
  ASSERT_TRUE(w && w->instanceBundle && w->instanceBundle->animatable);
  ASSERT_EQ(w->instanceBundle->Count(), 5u);
  ASSERT_EQ(w->smackBodies.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(w->smackBodies[k]->restPosition.x, placed(2 + k).x, 0.01f) << k;
    EXPECT_NEAR(w->smackBodies[k]->restPosition.z, placed(2 + k).z, 0.01f) << k;
  }
  EXPECT_EQ(PropVehicles_Bodies(), w->smackBodies);  // handed to the car simulation

  // An object filed in more than one leaf is found once per leaf.
  auto near = [&](const Vec3& p) {
    std::vector<WTreeElem_Object*> v = Collision_FindObjectsNear(*w->tree, p, 0.5f);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  const std::vector<WTreeElem_Object*> signs = near(placed(5));
  const std::vector<WTreeElem_Object*> bars = near(placed(6));
  ASSERT_EQ(signs.size(), 1u);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(dynamic_cast<WTreeElem_BoxObject*>(signs[0]));
  EXPECT_TRUE(dynamic_cast<WTreeElem_CylinderObject*>(bars[0]));
  EXPECT_EQ(signs[0]->OnHit(V3(0, 0, 20)), kHitSolid);  // a board without pieces stands
  EXPECT_EQ(bars[0]->OnHit(V3(0, 0, 20)), kHitKnocked);  // the barrier swings
  EXPECT_EQ(bars[0]->OnHit(V3(0, 0, 20)), kHitNone);     // and is busy swinging
  const uint32_t barrier = bars[0]->article.index;
  EXPECT_TRUE(w->instanceBundle->animatable->HasAnim(barrier));

  // A view from the infield side at the objects' height hands them to the
  // drawable face.
  FrustumCuller_Create();
  const Vec3 eye = placed(6) - V3(0, 0, 30);
  FrustumCuller_Get()->Cull(Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, V3(-eye.x, -eye.y - 1, -eye.z), 500, 60);
  const std::vector<uint32_t>& seen = w->instanceBundle->drawable->submitted;
  EXPECT_NE(std::find(seen.begin(), seen.end(), barrier), seen.end());
  FrustumCuller_Destroy();

  // A restart stands the barrier up again.
  w->ResetForRestart();
  EXPECT_FALSE(w->instanceBundle->animatable->HasAnim(barrier));
  EXPECT_EQ(bars[0]->OnHit(V3(0, 0, 20)), kHitKnocked);
  BWorld_Destroy();
  EXPECT_TRUE(PropVehicles_Bodies().empty());
}

TEST(WorldLoad, WithoutAnEdgeFileTheEdgesAreDerived) {
  WorldDataFolder folder("derive");
  WriteTrack(folder, "stadium");
  std::filesystem::remove(folder.Tracks() / "stadium.edg");
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  EXPECT_GT(BWorld_Get()->edgeCount, 0u);
  BWorld_Destroy();
}

// The track's materials come with its pack: each 'mt' record its own
// method and its kind's texture from the pack's bank, the set shared by
// every bundle and freed with the world.
TEST(WorldLoad, TheTracksMaterialSetIsLoadedWithItsPackAndSharedByTheBundles) {
  WorldDataFolder folder("materials");
  WriteTrack(folder, "stadium");
  MethodCache_Create();
  const size_t setsBefore = MaterialSet_Count();
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  BWorld* w = BWorld_Get();
  ASSERT_NE(w->materials, nullptr);
  EXPECT_EQ(MaterialSet_Count(), setsBefore + 1);
  ASSERT_GE(w->materials->Size(), 3u);
  auto textureOf = [&](uint32_t i) -> const Texture* {
    const ModelMaterial* m = w->materials->Get(i);
    if (m == nullptr) return nullptr;
    EXPECT_EQ(m->method->Name(), "flat");
    for (const MaterialItem& it : m->items)
      if (it.size == ModelMaterial::kTextureItemSize) return static_cast<const Texture*>(it.pointer);
    return nullptr;
  };
  const Texture* road = textureOf(0);
  const Texture* verge = textureOf(1);
  ASSERT_NE(road, nullptr);
  ASSERT_NE(verge, nullptr);
  EXPECT_NE(road, verge);
  EXPECT_EQ(w->materials->FindTexture(UDATA_INDEXED(UDATA_TAGS("sf"), 0), TexPool_Name("verg")), verge);
  for (WWorldBundle* b : w->Bundles()) EXPECT_EQ(b->materials, w->materials.get());
  BWorld_Destroy();
  EXPECT_EQ(MaterialSet_Count(), setsBefore);
  MethodCache_Destroy();
}

// Binds a piece's material with the coordinate and colour slots cleared
// first; gives where the slots then point (null: left unbound).
struct BoundPiece {
  ModelMaterial* material = nullptr;
  const uint8_t* coords = nullptr;
  const uint8_t* colours = nullptr;
};

void BindPiece(BWorld* w, GeomChunkSet* chunks, const UDataEntry* pr, BoundPiece* out) {
  constexpr uint32_t kCoords = 0x76740000, kColours = 0x64660000;
  ModelMaterial* m = w->materials->Get(pr->ItemData()[4] | pr->ItemData()[5] << 8);
  ASSERT_NE(m, nullptr);
  RenderMethod* method = m->method;
  const int32_t cs = method->FindSlot(kCoords), ks = method->FindSlot(kColours);
  ASSERT_GE(cs, 0);
  ASSERT_GE(ks, 0);
  method->SetStream(kCoords, nullptr, 0);
  method->SetStream(kColours, nullptr, 0);
  ASSERT_GE(m->Bind(static_cast<int32_t>(pr->Value()), chunks, pr->ItemData(), pr->DataSize()), 0);
  out->material = m;
  out->coords = static_cast<const uint8_t*>(method->Slots()[cs].data);
  out->colours = static_cast<const uint8_t*>(method->Slots()[ks].data);
  ASSERT_NE(out->coords, nullptr);
  ASSERT_NE(out->colours, nullptr);
}

// Every piece of the generated road binds its own article's vertices and
// colours into its method's coordinate and colour slots; a stream entry
// whose id the method lacks would leave there whatever the previous draw
// put (the road then drew another model's transformed vertices).
TEST(WorldLoad, TheRoadsPiecesBindTheirOwnVerticesAndColours) {
  WorldDataFolder folder("binding");
  WriteTrack(folder, "stadium");
  RegisterGameLayers();  // as graphics start-up does
  MethodCache_Create();
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  BWorld* w = BWorld_Get();
  ASSERT_NE(w->materials, nullptr);
  WWorldBundle* statics = w->Bundles()[4];
  size_t bound = 0, lampPieces = 0;
  for (uint32_t i = 0; i < statics->Count(); ++i) {
    GeomChunkSet chunks(statics->Article(i));
    uint32_t vtSize = 0, dfSize = 0;
    const uint8_t* vt = chunks.GetData(kGeomVertices, 0, &vtSize);
    const uint8_t* df = chunks.GetData(kGeomDiffuse, 0, &dfSize);
    for (int32_t c = 0; const UDataEntry* pr = chunks.Find(kGeomPieces, c); ++c) {
      SCOPED_TRACE(testing::Message() << "article " << i << " piece " << c);
      // The lamps' glass and housing have methods of their own: their
      // streams (the housing's corners, planes, colours and UVs with their
      // index bytes) fit the game layers that read them.
      ModelMaterial* own = w->materials->Get(pr->ItemData()[4] | pr->ItemData()[5] << 8);
      ASSERT_NE(own, nullptr);
      if (own->method->Name() != "flat") {
        const int32_t count = static_cast<int32_t>(pr->Value());
        ASSERT_GE(own->Bind(count, &chunks, pr->ItemData(), pr->DataSize()), 0);
        EXPECT_TRUE(GameLayers_CheckBinding(own->method->Material(), own->method->Slots(), count));
        ++lampPieces;
        continue;
      }
      BoundPiece b;
      ASSERT_NO_FATAL_FAILURE(BindPiece(w, &chunks, pr, &b));
      EXPECT_TRUE(b.coords >= vt && b.coords + 16ull * pr->Value() <= vt + vtSize);
      EXPECT_TRUE(b.colours >= df && b.colours + 4ull * pr->Value() <= df + dfSize);
      b.material->ClearOverrides();
      ++bound;
    }
  }
  EXPECT_GT(bound, 3u);
  EXPECT_GT(lampPieces, 3u);
  EXPECT_FALSE(testing_support::error_contains("Layer"));
  BWorld_Destroy();
  MethodCache_Destroy();
}

// A placed article with two lists (a top of the road material, a side of
// the wall material) written into the generated track: loaded, each list
// binds its own corners and colours, in order, into the track method's
// coordinate and colour slots (the writer once named stream id 0 and an
// index record the method has no layer for: nothing was bound).
TEST(WorldLoad, APlacedArticlesListsBindTheirOwnCornersAndColours) {
  WorldDataFolder folder("placed");
  TrackGenModel model;
  ASSERT_TRUE(TrackGen_Make("stadium", &model));
  WorldArticleDesc box = WorldWriter_Box(V3(-1, 0, -1), V3(1, 2, 1), 0, ObjectId("PLAC"));
  box.prims.push_back({2, {0, 1, 5, 4}});
  for (uint32_t k = 0; k < 8; ++k) box.colours.push_back(0xFF000000u | (k * 0x111111u));
  box.placed = true;
  box.placement.rotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const SimPathNode& n = model.nodes[30];
  box.placement.translation = n.position + n.right * (TrackGenModel::kWallOffset + 6.0f);
  model.placedObjects.push_back(box);
  ASSERT_TRUE(TrackGen_WriteFiles(model, folder.Tracks().string()));
  MethodCache_Create();
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  BWorld* w = BWorld_Get();
  ASSERT_NE(w->materials, nullptr);
  const UDataEntry* art = nullptr;
  for (WWorldBundle* b : w->Bundles())
    for (uint32_t i = 0; b && b->IsArticleBundle() && i < b->Count(); ++i) {
      ArticleBase base;
      if (Article_ReadBase(b->Article(i), &base) && base.objectId == ObjectId("PLAC")) art = b->Article(i);
    }
  ASSERT_NE(art, nullptr);
  const uint32_t corners[2][4] = {{4, 5, 6, 7}, {0, 1, 5, 4}};
  GeomChunkSet chunks(art);
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(testing::Message() << "list " << c);
    const UDataEntry* pr = chunks.Find(kGeomPieces, c);
    ASSERT_NE(pr, nullptr);
    ASSERT_EQ(pr->Value(), 4u);
    BoundPiece b;
    ASSERT_NO_FATAL_FAILURE(BindPiece(w, &chunks, pr, &b));
    const uint8_t* pc = b.coords;
    const uint8_t* pk = b.colours;
    uint32_t vtSize = 0, dfSize = 0;
    const uint8_t* vt = chunks.GetData(kGeomVertices, 0, &vtSize);
    const uint8_t* df = chunks.GetData(kGeomDiffuse, 0, &dfSize);
    ASSERT_TRUE(pc >= vt && pc + 64 <= vt + vtSize);
    ASSERT_TRUE(pk >= df && pk + 16 <= df + dfSize);
    for (int k = 0; k < 4; ++k) {
      float p[4];
      uint32_t colour;
      std::memcpy(p, pc + 16 * k, sizeof p);
      std::memcpy(&colour, pk + 4 * k, sizeof colour);
      const Vec4& want = box.vertices[corners[c][k]];
      EXPECT_EQ(p[0], want.x) << k;
      EXPECT_EQ(p[1], want.y) << k;
      EXPECT_EQ(p[2], want.z) << k;
      EXPECT_EQ(colour, box.colours[corners[c][k]]) << k;
    }
    b.material->ClearOverrides();
  }
  BWorld_Destroy();
  MethodCache_Destroy();
}

TEST(WorldLoad, AFailedLoadIsReportedAndRefused) {
  WorldDataFolder folder("fail");
  testing_support::clear_errors();
  EXPECT_FALSE(BWorld_LoadFrom("tracks/", "missing"));
  EXPECT_FALSE(BWorld_Get()->Loaded());
  // A pack without a simulation path is refused, not raced on.
  CrpWriter pack;
  WorldWriter_AddArticle(pack.Root(), WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1)));
  ASSERT_TRUE(pack.WriteFile((folder.Tracks() / "nopath.crp").string()));
  EXPECT_FALSE(BWorld_LoadFrom("tracks/", "nopath"));
  EXPECT_FALSE(BWorld_Get()->Loaded());
  EXPECT_EQ(WorldCollision_Tree(), nullptr);
  EXPECT_TRUE(testing_support::error_contains("no simulation path"));
  BWorld_Destroy();

  // The race's start-up puts only bare names into paths.
  WriteTrack(folder, "stadium");
  std::memset(gGameSetup.trackName, 0, sizeof gGameSetup.trackName);
  std::memcpy(gGameSetup.trackName, "../tracks/stadium", 17);
  testing_support::clear_errors();
  EXPECT_FALSE(BWorld_Init());
  EXPECT_TRUE(testing_support::warning_contains("Couldn't load track: '../tracks/stadium'"));
  std::memset(gGameSetup.trackName, 0, sizeof gGameSetup.trackName);
  std::memcpy(gGameSetup.trackName, "stadium", 7);
  EXPECT_TRUE(BWorld_Init());
  EXPECT_TRUE(BWorld_Loaded());
  BWorld_DeInit();
  EXPECT_FALSE(BWorld_Loaded());
}

TEST(WorldLoad, TrackListIsInByteOrder) {
  WorldDataFolder folder("list");
  for (const char* n : {"b.crp", "B.crp", "a.crp", "notes.txt"}) folder.Write(n, "x");
  // The track folder is relative to the data root: list it from there.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.Tracks().parent_path());
  const std::vector<std::string> names = BWorld_ListTracks();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(WorldLoad, SmackableBodiesAreCappedAndDroppedWithTheWorld) {
  BWorld w;
  std::vector<SmackBody> bodies(130);
  std::vector<SmackBody*> list;
  for (SmackBody& b : bodies) list.push_back(&b);
  w.AddSmackBodies(nullptr);
  w.AddSmackBodies(&list);
  w.AddSmackBodies(&list);
  EXPECT_EQ(w.smackBodies.size(), BWorld::kMaxSmackBodies);
  EXPECT_EQ(w.smackBodies[124], &bodies[124]);
  PropVehicles_SetBodies(w.smackBodies);
  w.Unload();
  EXPECT_TRUE(w.smackBodies.empty());
  EXPECT_TRUE(PropVehicles_Bodies().empty());  // no pointers into a freed world
}

TEST(WorldLoad, ProbePrintsTheLoadedWorldsCounts) {
  WorldDataFolder folder("probe");
  WriteTrack(folder, "stadium");
  std::string out;
  ASSERT_EQ(testing_support::run_program("world_probe", "'" + folder.Tracks().string() + "' stadium", &out), 0)
      << out;
  // Without definitions the placed objects are articles only: filed and
  // drawn, never collided with; the scene's two geometry elements (the
  // chevron boards) give the scene bundle its two slots, and the knoll and
  // the barn are the mid-ground's.  The static articles are the 19 of the road, the six lamps (no faces,
  // one every 50 of the 304 path nodes from node 12) and the scenery's 47
  // (36 ground blocks, the grandstand, 9 of trees, the lamps' poles), which
  // have no collision faces: the faces are the road's two lanes and two
  // verges per segment.  The grandstand's weather vane is the one animated
  // article.  The scene: three checkpoints, the finish, 17 TV cameras and 16
  // camera switches, the stand's crowd, its cheer and the cheer's cue, the
  // two boards and their gates, the lamp's steam, and the start gate.
  for (const char* line : {"bundle 1 scene articles 2\n", "bundle 2 instance articles 5\n", "bundle 3 anim articles 1\n",
                           "bundle 4 midground articles 2\n",
                           "bundle 5 static articles 72\n", "bundle 6 line articles",
                           "quadtree nodes ", "faces 1216\n", "edges 608\n", "objects 0\n",
                           "path nodes 304\n", "sections 1\n", "junctions 1\n", "lap length 304 nodes\n",
                           "scene elements 46\n", "cameras 17\n", "triggers ", "camera tracks 2\n",
                           "visibility segments 1\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
  std::string refused;
  EXPECT_NE(testing_support::run_program("world_probe", "'" + folder.Tracks().string() + "' ../x", &refused), 0);
  EXPECT_NE(testing_support::run_program("world_probe", "'" + folder.Tracks().string() + "' none", &refused), 0);
}

// ---- skid marks ----

// A world of two boxes stretching the quadtree over 0..1024 (strips of 192
// vertices, line level 3: cells of 128 units).
struct SkidWorld {
  CrpWriter w;
  std::vector<uint8_t> bytes;
  UDataFile file;
  WStaticBundle statics;
  ArticleQuadtree tree;
  std::unique_ptr<WLineBundle> line;

  SkidWorld() {
    WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1)));
    WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(1020, 0, 1020), V3(1024, 1, 1024)));
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
    const UDataEntry* first = file.Root()->FindChildRange(UDATA_TAGS("Arti"));
    std::vector<const UDataEntry*> slots = {first, first + 1};
    statics.Build(slots.data(), 2);
    tree.Build({{&statics, 0}, {&statics, 1}});
    line = std::make_unique<WLineBundle>(&tree);
    GfxOptions_Get().skidMarks = true;  // effects level 3
    GfxOptions_Get().skidMask = 7;
  }
  ~SkidWorld() { GfxOptions_Reset(); }
  const WLineStrip& Strip(const SkidEmitter& e) const {
    return line->lineCells[static_cast<size_t>(e.cellIndex)].ring[e.stripIndex];
  }
};

const Vec3 kForward{0, 0, 1};

TEST(SkidMarks, LineCellsCoverTheTrackAtTheLineLevel) {
  SkidWorld world;
  EXPECT_EQ(WLineBundle_Current(), world.line.get());
  EXPECT_EQ(WLineBundle_StripVertices(), 192);
  EXPECT_EQ(world.line->lineLevel, 3);
  EXPECT_EQ(world.line->kindTag, static_cast<uint32_t>(kBundleKindLine));
  // The cells are the line level's nodes, or the leaves above it.
  EXPECT_EQ(world.line->Count(), 16u);  // these cells never split: leaves at level 2
  for (uint32_t i = 0; i < world.line->Count(); ++i)
    EXPECT_EQ(world.line->CellOf(world.line->lineCells[i].node), static_cast<int>(i));
  world.line.reset();
  EXPECT_EQ(WLineBundle_Current(), nullptr);
  EXPECT_EQ(WLineBundle_StripVertices(), 0);
}

TEST(SkidMarks, EmittersLayStripsThatFadeInAndFollowTheWheel) {
  SkidWorld world;
  SkidEmitter e(200);  // 200 mm tyres: half width 0.15 with marks on
  EXPECT_FLOAT_EQ(e.halfWidth, 0.15f);
  e.Emit(V3(100, 0.5f, 100), 0.05f, 1, kForward, 10, 0.1f, 1.111f);  // below the threshold
  EXPECT_EQ(e.state, SkidEmitter::kIdle);
  EXPECT_EQ(e.cellIndex, -1);
  e.Emit(V3(100, 0.5f, 100), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  ASSERT_GE(e.cellIndex, 0);
  const WLineStrip& s = world.Strip(e);
  EXPECT_EQ(s.State(), kStripLasting);
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.colours[0] >> 24, 0u);  // a fresh mark fades in
  EXPECT_FLOAT_EQ(s.vertices[0].x, 99.85f);
  EXPECT_FLOAT_EQ(s.vertices[1].x, 100.15f);
  e.Emit(V3(100, 0.5f, 101), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  EXPECT_EQ(s.Count(), 4);
  EXPECT_EQ(s.colours[2] >> 24, 254u);  // (255 x 255) >> 8
  // Between kept pairs the newest pair follows the wheel.
  e.Emit(V3(100, 0.5f, 102), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  EXPECT_EQ(s.Count(), 4);
  EXPECT_FLOAT_EQ(s.vertices[3].z, 102.0f);
  // Crossing into the next cell continues the mark from the last pair.
  const int firstCell = e.cellIndex;
  e.Emit(V3(100, 0.5f, 300), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  EXPECT_NE(e.cellIndex, firstCell);
  const WLineStrip& next = world.Strip(e);
  ASSERT_EQ(next.Count(), 4);
  EXPECT_FLOAT_EQ(next.vertices[1].z, 102.0f);
  // Outside the track's root cell no mark is made.
  SkidEmitter off(200);
  off.Emit(V3(-50, 0.5f, 100), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  EXPECT_EQ(off.cellIndex, -1);
  e.Emit(V3(2000, 0.5f, 130), 1.0f, 1, kForward, 10, 0.5f, 2.0f);
  EXPECT_EQ(e.stripIndex, -1);
}

// A slide that crosses onto another surface closes its strip with the new
// pair at the last colour with bit 31 cleared, and starts a strip of the new
// surface's kind from the old strip's last pair at that cleared colour, so
// the last segment is drawn by both.
TEST(SkidMarks, ASurfaceChangeClosesTheStripAndStartsAnother) {
  SkidWorld world;
  SkidEmitter e(200);
  for (int i = 0; i < 3; ++i) e.Emit(V3(100, 0.5f, 100.0f + static_cast<float>(i)), 1.0f, 1, kForward, 10, 0.0f, 1.0f);
  ASSERT_GE(e.stripIndex, 0);
  const int cell = e.cellIndex, oldIndex = e.stripIndex;
  const WLineStrip& old = world.Strip(e);
  ASSERT_EQ(old.State(), kStripLasting);
  const int before = old.Count();
  const uint32_t last = old.colours[before - 2];
  ASSERT_NE(last & 0x80000000u, 0u);
  const Vec4 lastLeft = old.vertices[before - 2];

  e.Emit(V3(100, 0.5f, 104), 1.0f, 6, kForward, 10, 0.0f, 1.0f);  // onto ice
  EXPECT_EQ(e.cellIndex, cell);
  EXPECT_NE(e.stripIndex, oldIndex);
  // The old strip: one pair more, at the new point, its colour cleared of bit 31.
  ASSERT_EQ(old.Count(), before + 2);
  EXPECT_EQ(old.colours[before], last & 0x7FFFFFFFu);
  EXPECT_EQ(old.colours[before + 1], last & 0x7FFFFFFFu);
  EXPECT_FLOAT_EQ(old.vertices[before].z, 104.0f);
  EXPECT_EQ(old.State(), kStripLasting);
  // The new strip: the fading kind, from the old strip's last pair.
  const WLineStrip& now = world.Strip(e);
  EXPECT_EQ(now.State(), kStripFading);
  EXPECT_EQ(now.owner, &e);
  ASSERT_EQ(now.Count(), 4);
  EXPECT_FLOAT_EQ(now.vertices[0].x, lastLeft.x);
  EXPECT_FLOAT_EQ(now.vertices[0].z, lastLeft.z);
  EXPECT_EQ(now.colours[0] & 0x80000000u, 0u);
  EXPECT_FLOAT_EQ(now.vertices[2].z, 104.0f);
  EXPECT_EQ(e.state, SkidEmitter::kContinuing);
}

TEST(SkidMarks, IceMarksFadeOutAndFreeTheirStrip) {
  SkidWorld world;
  SkidEmitter e(200);
  for (int i = 0; i < 3; ++i) e.Emit(V3(100, 0.5f, 100.0f + static_cast<float>(i)), 1.0f, 6, kForward, 10, 0.0f, 1.0f);
  WLineCell& cell = world.line->lineCells[static_cast<size_t>(e.cellIndex)];
  const WLineStrip& s = world.Strip(e);
  EXPECT_EQ(s.State(), kStripFading);
  EXPECT_EQ(s.colours[2] >> 24, 181u);  // (0xB6 x 255) >> 8
  EXPECT_EQ(cell.fadingCount, 1);
  EXPECT_EQ(cell.freeCount, WLineCell::kRingSize - 1);
  int passes = 0;
  while (s.State() == kStripFading && passes < 200) {
    WLineBundle_FadeTick();
    ++passes;
  }
  EXPECT_EQ(passes, 47);  // 181 fades in steps of 4 (the last below 5 to 0); the next pass frees it
  EXPECT_EQ(cell.fadingCount, 0);
  EXPECT_EQ(cell.freeCount, WLineCell::kRingSize);
}

TEST(SkidMarks, AShortRingTurnsOldMarksToFading) {
  SkidWorld world;
  std::vector<std::unique_ptr<SkidEmitter>> wheels;
  for (int i = 0; i < WLineCell::kRingSize; ++i) {
    wheels.push_back(std::make_unique<SkidEmitter>(200));
    wheels.back()->Emit(V3(100, 0.5f, 100), 1.0f, 1, kForward, 10, 0.0f, 1.0f);
  }
  const WLineCell& cell = world.line->lineCells[static_cast<size_t>(wheels[0]->cellIndex)];
  EXPECT_EQ(cell.freeCount, 0);
  EXPECT_GE(cell.fadingCount, 2);
  // A 21st wheel still gets a strip: the ring frees one.
  SkidEmitter more(200);
  more.Emit(V3(100, 0.5f, 100), 1.0f, 1, kForward, 10, 0.0f, 1.0f);
  EXPECT_GE(more.stripIndex, 0);
  EXPECT_EQ(world.Strip(more).owner, &more);
}

TEST(SkidMarks, ClearingAllMarksResetsTheEmitters) {
  SkidWorld world;
  SkidEmitter e(200);
  e.Emit(V3(100, 0.5f, 100), 1.0f, 1, kForward, 10, 0.0f, 1.0f);
  const int cell = e.cellIndex;
  ASSERT_TRUE(world.line->lineCells[static_cast<size_t>(cell)].ring);
  WLineBundle_ClearAll();
  EXPECT_FALSE(world.line->lineCells[static_cast<size_t>(cell)].ring);
  EXPECT_EQ(e.cellIndex, -1);
  EXPECT_EQ(e.stripIndex, -1);
  e.Emit(V3(100, 0.5f, 101), 1.0f, 1, kForward, 10, 0.0f, 1.0f);  // starts afresh
  EXPECT_EQ(world.Strip(e).Count(), 2);
}

// What the wheels send the emitters: surface word 9 marks at a fixed 0.7
// whatever the tyre does, as does 6 (or the road on the autobahn's grip,
// sent as 6, the fading kind); other words mark by the wheel's skid above
// its axle's threshold, in the air too.
TEST(SkidMarks, WheelsMarkSoftAndSlipperyGroundAtAFixedStrength) {
  SkidWorld world;
  struct Case {
    int32_t word, autobahn, airborne;
    float skid;
    bool marks;
    int32_t surface;
    uint32_t kind;
  } cases[] = {
      {9, 0, 0, 0.0f, true, 9, kStripLasting}, {6, 0, 0, 0.0f, true, 6, kStripFading},
      {1, 1, 0, 0.0f, true, 6, kStripFading},  {1, 0, 0, 0.0f, false, 0, 0},
      {1, 0, 0, 0.4f, true, 1, kStripLasting}, {1, 0, 1, 0.4f, true, 1, kStripLasting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "word " << c.word << " autobahn " << c.autobahn << " airborne "
                                    << c.airborne << " skid " << c.skid);
    Car_tObj car{};
    car.motionDir = kForward;
    SkidEmitter front(200);
    CarWheel& w = car.wheels[0];
    w.skidEmitter = &front;
    w.contactPoint = V3(100, 0.5f, 100);
    w.surfaceWord = c.word;
    w.onAutobahnGrip = c.autobahn;
    w.airborne = c.airborne;
    w.skid = c.skid;
    CarSim_EmitSkids(&car);
    w.contactPoint = V3(100, 0.5f, 101);
    CarSim_EmitSkids(&car);
    if (!c.marks) {
      EXPECT_EQ(front.cellIndex, -1);
      continue;
    }
    ASSERT_GE(front.cellIndex, 0);
    EXPECT_EQ(front.surface, c.surface);
    const WLineStrip& strip = world.Strip(front);
    EXPECT_EQ(strip.State(), c.kind);
    ASSERT_EQ(strip.Count(), 4);
    // The second pair's alpha: the surface colour's alpha scaled by the
    // intensity, (strength - threshold) x gain.
    const float intensity = c.surface == 1 ? (c.skid - 0.1f) * 1.111f : 0.7f;
    const uint32_t k = static_cast<uint32_t>(std::lround(intensity * 255.0f));
    EXPECT_EQ(strip.colours[2] >> 24, (((SkidMarks_Colour(c.surface, true) >> 24) * k) >> 8) & 0xFF);
    WLineBundle_ClearAll();
  }
}

// The graphics options' effects level (SPECIALFX) decides whether marks are
// laid, how wide the emitter draws them and how often a cross-section is
// kept.
TEST(SkidMarks, TheEffectsLevelOfTheOptionsTurnsMarksOnAndThinsThem) {
  const GameSetupBlock saved = gGameSetup;
  SkidWorld world;
  struct Case {
    int32_t level;
    bool marks;
    float halfWidth;
  } cases[] = {{0, false, 0.09f}, {1, false, 0.09f}, {2, true, 0.15f}, {3, true, 0.15f}};
  for (const Case& c : cases) {
    gGameSetup.specialFx = c.level;
    GfxSetup_ApplyOptions();
    SkidEmitter e(200);
    EXPECT_FLOAT_EQ(e.halfWidth, c.halfWidth) << "level " << c.level;
    for (int i = 0; i < 9; ++i) e.Emit(V3(100, 0.5f, 100.0f + static_cast<float>(i)), 1.0f, 1, kForward, 10, 0.0f, 1.0f);
    if (!c.marks) {
      EXPECT_EQ(e.cellIndex, -1) << "level " << c.level;
      continue;
    }
    ASSERT_GE(e.cellIndex, 0) << "level " << c.level;
    // Mask 7: the pairs of emissions 1, 2 and 8 kept, the newest pair moved
    // by 3..7 and 9.
    EXPECT_EQ(world.Strip(e).Count(), 6) << "level " << c.level;
    WLineBundle_ClearAll();
  }
  gGameSetup = saved;
}

}  // namespace
