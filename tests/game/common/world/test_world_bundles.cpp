// World bundles, the article quadtree and its culler, animatable faces and
// the collision build, over small packs written by the world writer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/common/audio/audio_elem.h"
#include "game/common/render/r_drawable.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/world_animatable.h"
#include "game/common/world/world_bundle.h"
#include "game/common/world/world_collide_articles.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "game/common/world/track_spec.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/world_writer.h"

namespace {

// A pack held in memory with its "Arti" children in an array, as the world
// offers them to the bundles.
struct Pack {
  std::vector<uint8_t> bytes;
  UDataFile file;
  std::vector<const UDataEntry*> articles;

  explicit Pack(CrpWriter& w) {
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
    const UDataEntry* root = file.Root();
    const uint32_t arti = UDATA_TAGS("Arti");
    for (const UDataEntry* a = root->FindChildRange(arti); a && a < root->ChildrenEnd() && a->Tag() == arti; ++a)
      articles.push_back(a);
  }
  const UDataEntry* Root() const { return file.Root(); }
};

AnimMatrix Placed(const Vec3& at) {
  AnimMatrix m = AnimMatrix_Identity();
  m.translation = at;
  return m;
}

AnimKey Key(const Vec3& at) {
  AnimKey k{};
  k.quat[3] = 1;
  k.position = at;
  k.scale = V3(1, 1, 1);
  return k;
}

struct DefsScope {
  explicit DefsScope(const char* text) {
    AnimDefs_Create();
    AnimDefs_Get()->Parse(text);
  }
  ~DefsScope() { AnimDefs_Destroy(); }
};

TEST(WorldBundles, ObjectIdsAreLsbFirstAndPackTagsMsbFirst) {
  EXPECT_EQ(ObjectId("SIGN"), 0x4E474953u);
  EXPECT_EQ(ObjectId("SIGN"), AnimDefs_TagWord("sign"));
  EXPECT_EQ(UDATA_TAGS("Arti"), static_cast<uint32_t>(kBundleKindArticle));
}

TEST(WorldBundles, EachArticleGoesToTheFirstBundleThatTakesIt) {
  CrpWriter w;
  auto box = [](float x) { return WorldWriter_Box(V3(x, 0, 0), V3(x + 1, 1, 1)); };
  WorldArticleDesc inst = box(0);  // "tr" 0 and "Anqt": an instance, not an anim
  inst.placed = true;
  inst.placement = Placed(V3(5, 0, 5));
  inst.keys = {Key(V3(0, 0, 0)), Key(V3(1, 0, 0))};
  WorldArticleDesc tmpl = box(2);  // a template: kept by the instance bundle apart
  tmpl.placed = true;
  tmpl.flags = 0x8000;
  tmpl.objectId = ObjectId("CONE");
  WorldArticleDesc anim = box(4);
  anim.keys = {Key(V3(0, 0, 0)), Key(V3(0, 2, 0))};
  WorldArticleDesc far = box(6);
  far.flags = 0x2000;
  WorldArticleDesc mid = box(8);
  mid.flags = 0x4000;
  for (const WorldArticleDesc& a : {inst, tmpl, anim, far, mid, box(10), box(12)})
    WorldWriter_AddArticle(w.Root(), a);
  Pack pack(w);
  ASSERT_EQ(pack.articles.size(), 7u);
  std::vector<const UDataEntry*> slots = pack.articles;

  WWorldBundle::ResetSerials();
  WSceneBundle scene;
  WInstanceBundle instances;
  WAnimBundle anims;
  WMidGroundBundle mids;
  WStaticBundle statics;
  scene.noGeometryElements = 1;
  EXPECT_EQ(scene.Build(slots.data(), 7), 64u);  // 64 slots of the one template
  EXPECT_EQ(instances.Build(slots.data(), 7), 1u);
  EXPECT_EQ(anims.Build(slots.data(), 7), 1u);
  EXPECT_EQ(mids.Build(slots.data(), 7), 2u);
  EXPECT_EQ(statics.Build(slots.data(), 7), 2u);
  for (const UDataEntry* s : slots) EXPECT_EQ(s, nullptr);

  EXPECT_EQ(scene.serial, 1u);
  EXPECT_EQ(statics.serial, 5u);
  EXPECT_EQ(instances.Article(0), pack.articles[0]);
  ASSERT_EQ(instances.templates.size(), 1u);
  EXPECT_EQ(instances.FindTemplate(ObjectId("CONE")), 0);
  EXPECT_EQ(instances.FindTemplate(ObjectId("SIGN")), -1);
  EXPECT_EQ(anims.Article(0), pack.articles[2]);
  EXPECT_EQ(mids.articles[0].flags, 0x400000u);
  EXPECT_EQ(mids.articles[1].flags, 0x20u);
  EXPECT_TRUE(instances.transformed && instances.movable);
  EXPECT_FALSE(mids.transformed || mids.movable || statics.movable);
  EXPECT_TRUE(statics.collidable && instances.collidable);
  EXPECT_FALSE(mids.collidable || anims.collidable);

  // The instance stands where its placement puts it.
  Vec3 c;
  float r;
  instances.GetBoundingSphere(&c, &r, 0);
  EXPECT_FLOAT_EQ(c.x, 5.5f);
  EXPECT_FLOAT_EQ(c.z, 5.5f);
  // Mid-ground spheres are at least 200 units.
  mids.GetBoundingSphere(&c, &r, 0);
  EXPECT_FLOAT_EQ(r, 200.0f);
  // Bit 0 marks a transformed bundle's articles.
  instances.CompleteFlags();
  statics.CompleteFlags();
  EXPECT_EQ(instances.articles[0].flags & 1, 1u);
  EXPECT_EQ(statics.articles[0].flags & 1, 0u);
}

TEST(WorldBundles, SceneSlotsPlaceHideAndShowTemplates) {
  DefsScope defs("section:anim{tag=gate;triggerable=1;}section:anim{tag=cone;}");
  CrpWriter w;
  for (const char* id : {"GATE", "CONE"}) {
    WorldArticleDesc t = WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1), 0x8000,
                                         id[0] == 'G' ? ObjectId("GATE") : ObjectId("CONE"));
    t.placed = true;
    WorldWriter_AddArticle(w.Root(), t);
  }
  Pack pack(w);
  std::vector<const UDataEntry*> slots = pack.articles;
  WSceneBundle scene;
  scene.geometryElements = 3;
  EXPECT_EQ(scene.Build(slots.data(), 2), 3u);
  EXPECT_EQ(slots[0], pack.articles[0]);  // the scene bundle takes nothing
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  EXPECT_EQ(scene.AddObject(ObjectId("GATE"), V3(10, 0, 20), id), 0);
  EXPECT_EQ(scene.AddObject(ObjectId("GATE"), V3(30, 0, 40), id), 1);
  EXPECT_EQ(scene.AddObject(ObjectId("XXXX"), V3(0, 0, 0), id), 2);  // unknown: the first template
  EXPECT_EQ(scene.AddObject(ObjectId("CONE"), V3(0, 0, 0), id), -1);  // no slot left
  EXPECT_EQ(scene.placements[2].objectId, ObjectId("GATE"));
  scene.MakeFaces();
  ASSERT_TRUE(scene.animatable);
  EXPECT_TRUE(WSceneBundle::Hidden(scene.placements[0]));
  EXPECT_TRUE(WSceneBundle::Hidden(scene.placements[1]));
  scene.ShowOnly(ObjectId("GATE"), V3(30, 0, 40));
  EXPECT_TRUE(WSceneBundle::Hidden(scene.placements[0]));
  EXPECT_FALSE(WSceneBundle::Hidden(scene.placements[1]));
  EXPECT_FLOAT_EQ(scene.placements[1].position.y, 0.0f);
  scene.HideTriggerable();
  scene.HideTriggerable();  // hiding twice lifts once
  EXPECT_FLOAT_EQ(scene.placements[1].position.y, 10000.0f);
  scene.ClearObjects();
  EXPECT_EQ(scene.placed, 0);
  EXPECT_FLOAT_EQ(scene.placements[0].position.y, 9999.0f);
}

// ---- the article quadtree ----

struct StaticWorld {
  CrpWriter w;
  std::unique_ptr<Pack> pack;
  WStaticBundle statics;
  ArticleQuadtree tree;

  VisSegments vis;

  explicit StaticWorld(const std::vector<WorldArticleDesc>& arts,
                       const std::vector<tools::VisSegmentPoints>& walls = {}) {
    for (const WorldArticleDesc& a : arts) WorldWriter_AddArticle(w.Root(), a);
    if (!walls.empty()) tools::AddVisItem(w.Root(), walls);
    pack = std::make_unique<Pack>(w);
    std::vector<const UDataEntry*> slots = pack->articles;
    statics.Build(slots.data(), static_cast<uint32_t>(slots.size()));
    std::vector<QuadArticleRef> refs;
    for (uint32_t i = 0; i < statics.Count(); ++i) refs.push_back({&statics, i});
    tree.Build(refs);
    statics.RegisterArticles(&tree);
    vis.Load(pack->Root());
  }
  std::vector<const QuadNode*> CellsOf(uint32_t index) const {
    std::vector<const QuadNode*> out;
    Walk(tree.Root(), index, &out);
    return out;
  }
  void Walk(const QuadNode* n, uint32_t index, std::vector<const QuadNode*>* out) const {
    for (const QuadEntry& e : n->entries)
      if (e.ref.index == index) out->push_back(n);
    for (const auto& c : n->children)
      if (c) Walk(c.get(), index, out);
  }
};

TEST(ArticleQuadtree, RootAndItsChildrenSplitAndDenseCellsGoDeeper) {
  // Corner boxes stretch the root over 0..1024; a dense block of 64 boxes
  // (512 vertices) near the origin forces deep splits there.
  std::vector<WorldArticleDesc> arts = {WorldWriter_Box(V3(1020, 0, 1020), V3(1024, 1, 1024))};
  for (int i = 0; i < 64; ++i)
    arts.push_back(WorldWriter_Box(V3(static_cast<float>(i % 8) * 0.01f, 0, static_cast<float>(i / 8) * 0.01f),
                                   V3(static_cast<float>(i % 8) * 0.01f + 0.005f, 1, static_cast<float>(i / 8) * 0.01f + 0.005f)));
  arts.push_back(WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1)));
  StaticWorld world(arts);
  const ArticleQuadtree& t = world.tree;
  EXPECT_FLOAT_EQ(t.CellSize(0), 1024.0f);
  EXPECT_FLOAT_EQ(t.CellSize(3), 128.0f);
  for (const auto& c : t.Root()->children) {
    ASSERT_TRUE(c);
    for (const auto& g : c->children) EXPECT_TRUE(g);  // level 1 always splits
  }
  // The dense corner reaches level 13 and stops there.
  const QuadNode* deep = t.FindCellForPoint(V3(0.001f, 0.5f, 0.001f), 99);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Level(), 13);
  EXPECT_FALSE(deep->interior);
  // A far, empty quarter stops at level 2.
  EXPECT_EQ(t.FindCellForPoint(V3(700, 0.5f, 300), 99)->Level(), 2);
  // Outside the root box: no cell.
  EXPECT_EQ(t.FindCellForPoint(V3(-1, 0.5f, 10), 99), nullptr);
  EXPECT_EQ(t.FindCellForPoint(V3(10, 500, 10), 99), nullptr);
  // On a centre line: the high side.
  const QuadNode* onLine = t.FindCellForPoint(V3(512, 0.5f, 100), 1);
  EXPECT_EQ(onLine->XIndex(), 1u);
  // A sphere straddling the root's centre lines stays in the root.
  EXPECT_EQ(t.FindCellForSphere(512, 0.5f, 512, 1), t.Root());
  EXPECT_EQ(t.FindCellForSphere(700, 0.5f, 300, 1)->Level(), 2);
  // A point on a cell's low x edge is not held by that cell: it belongs to
  // the low-x neighbour, whose high edge it is.
  const Vec4 edge[1] = {{512, 0, 100, 1}};
  const QuadNode* held = t.FindCellForPoints(1, edge);
  ASSERT_NE(held, t.Root());
  EXPECT_EQ(held->XIndex() >> (held->Level() - 1), 0u);
}

TEST(ArticleQuadtree, StaticArticlesFileInTheCellsTheirHullCovers) {
  std::vector<WorldArticleDesc> arts = {WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1)),
                                        WorldWriter_Box(V3(1020, 0, 1020), V3(1024, 1, 1024)),
                                        WorldWriter_Box(V3(600, 0, 100), V3(610, 1, 110)),
                                        WorldWriter_Box(V3(100, 0, 100), V3(900, 1, 400))};
  StaticWorld world(arts);
  // A small box inside one level-2 leaf is filed there once.
  const std::vector<const QuadNode*> small = world.CellsOf(2);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0], world.tree.FindCellForPoint(V3(605, 0.5f, 105), 99));
  // A wide box is filed in each cell it covers, not in the root.
  const std::vector<const QuadNode*> wide = world.CellsOf(3);
  EXPECT_GT(wide.size(), 1u);
  for (const QuadNode* n : wide) EXPECT_NE(n, world.tree.Root());
  // Filing an article again only ors its flags.
  QuadNode* cell = const_cast<QuadNode*>(small[0]);
  const size_t before = cell->entries.size();
  cell->AddEntry(0x100, {&world.statics, 2});
  EXPECT_EQ(cell->entries.size(), before);
  EXPECT_EQ(cell->FindEntry(&world.statics, 2)->flags & 0x100, 0x100u);
}

TEST(ArticleQuadtree, AnEmptyWorldHasOneUsableRootCell) {
  ArticleQuadtree t;
  t.Build({});
  ASSERT_TRUE(t.Root());
  EXPECT_GT(t.CellSize(0), 0.0f);
  EXPECT_GT(t.CellSize(13), 0.0f);
  EXPECT_TRUE(t.FindCellForPoint(V3(0, 0, 0), 99));
}

TEST(ArticleQuadtree, MovableArticlesAreRefiledWhenTheyMove) {
  CrpWriter w;
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(1020, 0, 1020), V3(1024, 1, 1024)));
  WorldArticleDesc inst = WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1));
  inst.placed = true;
  inst.placement = Placed(V3(100, 0, 100));
  WorldWriter_AddArticle(w.Root(), inst);
  Pack pack(w);
  std::vector<const UDataEntry*> slots = pack.articles;
  WInstanceBundle instances;
  WStaticBundle statics;
  instances.Build(slots.data(), 2);
  statics.Build(slots.data(), 2);
  ArticleQuadtree tree;
  tree.Build({{&instances, 0}, {&statics, 0}});
  instances.RegisterArticles(&tree);
  QuadNode* first = instances.cells[0].cell;
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->FindEntry(&instances, 0));
  instances.placements[0].position = V3(800, 0, 800);
  instances.RegisterArticles(&tree);
  QuadNode* second = instances.cells[0].cell;
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->FindEntry(&instances, 0));
  EXPECT_TRUE(second->FindEntry(&instances, 0));
}

TEST(FrustumCuller, HandsOnArticlesInViewOnce) {
  // Boxes ahead (+z), behind, far ahead and to the right of a camera at
  // (512, 0, 512) looking along +z.
  std::vector<WorldArticleDesc> arts = {WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1)),
                                        WorldWriter_Box(V3(1020, 0, 1020), V3(1024, 1, 1024)),
                                        WorldWriter_Box(V3(510, 0, 600), V3(514, 1, 604)),
                                        WorldWriter_Box(V3(510, 0, 400), V3(514, 1, 404)),
                                        WorldWriter_Box(V3(510, 0, 1000), V3(514, 1, 1004)),
                                        WorldWriter_Box(V3(900, 0, 530), V3(904, 1, 534))};
  StaticWorld world(arts);
  FrustumCuller cull;
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  cull.Setup(id, V3(-512, 0, -512), 300, 45);
  EXPECT_FLOAT_EQ(cull.camera.x, 512.0f);
  EXPECT_FALSE(cull.steep);
  RDrawableBundle& face = *world.statics.drawable;
  face.ClearVisibility();
  cull.DrawVisible(world.tree);
  EXPECT_EQ(face.submitted, std::vector<uint32_t>{2});
  // Already drawn this frame: not handed on again.
  cull.DrawVisible(world.tree);
  EXPECT_EQ(face.submitted.size(), 1u);
  // The view polygon spans the apex and the far rectangle.
  EXPECT_EQ(cull.polygonCount, 3);
  EXPECT_GT(cull.polygonCentreZ, 512.0f);

  // A visibility wall across the sight line hides the box ahead.
  StaticWorld walled(arts, {{V3(500, 0, 550), V3(530, 0, 550)}});
  ASSERT_EQ(walled.vis.Count(), 1);
  cull.Setup(id, V3(-512, 0, -512), 300, 45, &walled.vis);
  walled.statics.drawable->ClearVisibility();
  EXPECT_EQ(cull.DrawVisible(walled.tree, &walled.vis), 0u);
  walled.statics.drawable->ClearVisibility();
  EXPECT_EQ(cull.DrawVisible(walled.tree), 1u);  // without the segments it shows

  // A steep view tests cells against 50 units only and no side planes.
  const Mat3 down{{1, 0, 0, 0, 0, -1, 0, 1, 0}};  // forward (0, -1, 0) in world space
  cull.Setup(down, V3(-512, 0, -512), 300, 45);
  EXPECT_TRUE(cull.steep);
  EXPECT_EQ(cull.TestCell(cull.camera.x, cull.camera.z + 88, 1), 0);
  EXPECT_EQ(cull.TestCell(cull.camera.x - 30, cull.camera.z - 18, 1), 2);  // behind: no side planes
}

// ---- animatable faces ----

const char* kPoleDefs =
    "section:anim{tag=pole;velocityfactor=5;"
    "speed=10;section:piece{quatgroup=qa;}section:piece{quatgroup=qa;}"
    "speed=20;section:piece{quatgroup=qa;}section:piece{quatgroup=qa;}section:piece{quatgroup=qa;}}"
    "section:anim{tag=bare;}"
    "section:anim{tag=crat;collidetype=kSmackable;mass=50;}";

struct AnimWorld {
  CrpWriter w;
  std::unique_ptr<Pack> pack;
  WInstanceBundle instances;

  AnimWorld() {
    WorldArticleDesc qa = WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1), 0x8000, ObjectId("QA\0\0"));
    qa.placed = true;
    qa.keys = {Key(V3(0, 0, 0)), Key(V3(0, 0, 1)), Key(V3(0, 0, 2))};
    qa.hasAnim = true;
    qa.animWords[0] = 3;
    WorldWriter_AddArticle(w.Root(), qa);
    WorldArticleDesc crate = WorldWriter_Box(V3(-1, 0, -1), V3(1, 2, 1), 0x8000, ObjectId("CRAT"));
    crate.placed = true;
    WorldWriter_AddArticle(w.Root(), crate);
    for (const char* id : {"POLE", "BARE", "CRAT"}) {
      WorldArticleDesc a = WorldWriter_Box(V3(0, 0, 0), V3(1, 3, 1), 0,
                                           ObjectId({id[0], id[1], id[2], id[3], 0}));
      a.placed = true;
      a.placement = Placed(V3(50, 0, 50));
      WorldWriter_AddArticle(w.Root(), a);
    }
    pack = std::make_unique<Pack>(w);
    std::vector<const UDataEntry*> slots = pack->articles;
    instances.Build(slots.data(), static_cast<uint32_t>(slots.size()));
  }
};

TEST(WorldAnimatable, TriggerPlaysThePiecesOfTheImpactsSpeedGroup) {
  DefsScope defs(kPoleDefs);
  struct Case {
    float impulse;
    int states;
  } cases[] = {{5, 1}, {15, 2}, {25, 3}};
  for (const Case& c : cases) {
    AnimWorld world;
    WAnimatableBundle& face = *world.instances.animatable;
    ASSERT_EQ(face.rows.size(), 3u);
    EXPECT_EQ(face.Trigger(0, V3(0, 0, c.impulse)), 1) << c.impulse;
    EXPECT_EQ(face.rows[0].activeStates, c.states) << c.impulse;
    EXPECT_TRUE(face.HasAnim(0));
    EXPECT_EQ(face.Trigger(0, V3(0, 0, c.impulse)), 0);  // already animating
    // Reset returns the row to idle, so it can be triggered again.
    face.ResetAll();
    EXPECT_FALSE(face.HasAnim(0));
    EXPECT_EQ(face.rows[0].activeStates, 0);
    EXPECT_TRUE(face.rows[0].owned.empty());  // the reset animations are freed
    EXPECT_EQ(face.Trigger(0, V3(0, 0, c.impulse)), 1);
  }
  AnimWorld world;
  EXPECT_EQ(world.instances.animatable->Trigger(1, V3(0, 0, 5)), 2);  // no pieces
}

TEST(WorldAnimatable, SmackableObjectsGetAHullBodyAtTheirPlacement) {
  DefsScope defs(kPoleDefs);
  AnimWorld world;
  WAnimatableBundle& face = *world.instances.animatable;
  ASSERT_EQ(face.bodyList.size(), 1u);
  const SmackBody& b = *face.bodyList[0];
  EXPECT_FLOAT_EQ(b.mass, 50.0f);
  EXPECT_LE(b.hull.size(), static_cast<size_t>(SmackBody::kMaxHullPoints));
  EXPECT_EQ(b.hull.size(), 8u);  // a box: four corners on top, four below
  EXPECT_FLOAT_EQ(b.restPosition.x, 50.0f);
  EXPECT_FLOAT_EQ(b.restPosition.y, 1.0f);  // the hull is centred
  EXPECT_TRUE(face.HasAnim(2));              // its SmackAnim follows the body
  EXPECT_EQ(face.Trigger(2, V3(0, 0, 30)), 0);
  face.ResetAll();
  EXPECT_TRUE(face.HasAnim(2));  // a smack animation survives a reset
  EXPECT_EQ(world.instances.GetAnimatableList(), &face.bodyList);
}

// A car hitting a placed object asks the object's row to trigger; the row's
// first running frame rings the nearest emitter that plays on a trigger.
TEST(WorldAnimatable, ObjectHitsTriggerTheRowAndItsFirstFrameRingsTheNearestEmitter) {
  DefsScope defs(kPoleDefs);
  AnimWorld world;
  WAnimatableBundle& face = *world.instances.animatable;
  const Vec3 lo = V3(0, 0, 0), hi = V3(1, 1, 1);
  WTreeElem_CylinderObject pole({&world.instances, 1, 0}, lo, hi, 0, 0, 1);
  WTreeElem_CylinderObject bare({&world.instances, 1, 1}, lo, hi, 1, 0, 1);
  WTreeElem_CylinderObject loose({nullptr, 1, 0}, lo, hi, 1, 0, 1);
  WTreeElem_CylinderObject pastRows({&world.instances, 1, 9}, lo, hi, 0, 0, 1);

  EXPECT_EQ(pole.OnHit(V3(0, 0, 15)), kHitKnocked);
  EXPECT_EQ(face.rows[0].activeStates, 2);  // the hit's speed chose the group
  EXPECT_EQ(pole.OnHit(V3(0, 0, 15)), kHitNone);  // already animating
  EXPECT_EQ(bare.OnHit(V3(0, 0, 15)), kHitSolid);  // a definition without pieces
  EXPECT_EQ(loose.OnHit(V3(0, 0, 15)), kHitDriveThru);  // no animatable face
  EXPECT_EQ(pastRows.OnHit(V3(0, 0, 15)), kHitSolid);

  // Emitters around the moving object's sphere centre c.
  Vec3 c;
  float r;
  world.instances.GetBoundingSphere(&c, &r, 0);
  tools::SceneWriter w;
  const struct {
    float dx, dz;
    int16_t mode;
  } emitters[] = {
      {0.0f, 0.0f, 0},  // on the object, but plays on its own
      {3.5f, 0.0f, 1},  // 3.5 away by the plan rule (nearer in a straight line)
      {2.5f, 2.5f, 1},  // 2.5 + 0.25 x 2.5: the nearest by the plan rule
      {0.0f, 5.5f, 1},  // beyond reach
  };
  for (const auto& e : emitters) {
    CAudioElem a;
    a.params.playMode = e.mode;
    a.SetPosition(c.x + e.dx, 0, c.z + e.dz);
    w.Add(a);
  }
  Scene_Unload();
  ASSERT_TRUE(Scene_LoadText(w.Text(), 0, "ring.scn"));
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(dynamic_cast<CAudioElem*>(Scene_ElementAt(k))->Triggered());
  face.Update();
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(dynamic_cast<CAudioElem*>(Scene_ElementAt(k))->Triggered(), k == 2) << k;
  EXPECT_EQ(face.rows[0].started, 1);
  // Later frames of the same run ring nothing more.
  dynamic_cast<CAudioElem*>(Scene_ElementAt(2))->SetTriggered(0);
  face.Update();
  EXPECT_FALSE(dynamic_cast<CAudioElem*>(Scene_ElementAt(2))->Triggered());
  Scene_Unload();
}

TEST(WorldAnimatable, SignHullsAreTheBoardsOutlineEitherSideOfIt) {
  WorldArticleDesc a;
  a.vertices = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
  CrpWriter w;
  WorldWriter_AddArticle(w.Root(), a);
  Pack pack(w);
  const std::vector<Vec3> hull = WAnimatableBundle::SignHull(pack.articles[0], V3(2, 1, 1));
  // Four outline corners on two sides, less one of each side's bottom pair.
  ASSERT_EQ(hull.size(), 6u);
  int low = 0;
  for (const Vec3& p : hull) {
    EXPECT_FLOAT_EQ(std::fabs(p.z), 0.15f);
    EXPECT_FLOAT_EQ(std::fabs(p.x), 2.0f);  // scaled by the placement
    low += p.y < 0.1f;
  }
  EXPECT_EQ(low, 2);
}

TEST(WorldAnimatable, GeneralHullsKeepAtMostTwentyPoints) {
  WorldArticleDesc a;
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i) * 6.2831853f / 40;
    a.vertices.push_back({std::cos(t), 0, std::sin(t), 1});
    a.vertices.push_back({std::cos(t), 2, std::sin(t), 1});
  }
  CrpWriter w;
  WorldWriter_AddArticle(w.Root(), a);
  Pack pack(w);
  EXPECT_EQ(WAnimatableBundle::GeneralHull(pack.articles[0]).size(), 20u);
}

// ---- collision from articles ----

TEST(WorldCollideArticles, FacesSplitWarpedDrivingQuadsOnly) {
  CrpWriter w;
  WorldWriter_AddMaterials(w.Root(), {1, 0});
  struct Case {
    float lift;
    uint16_t material;
    size_t faces;
  } cases[] = {{0.05f, 0, 2}, {0.03f, 0, 1}, {0.5f, 1, 1}};
  for (const Case& c : cases) {
    WorldArticleDesc a;
    a.vertices = {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 0, 10, 1}, {0, c.lift, 10, 1}};
    a.prims = {{c.material, {0, 1, 2, 3}}};
    WorldWriter_AddArticle(w.Root(), a);
  }
  WorldArticleDesc tri;  // a triangle with two equal corners makes nothing
  tri.vertices = {{0, 0, 0, 1}, {0, 0, 0, 1}, {5, 0, 5, 1}, {1, 0, 9, 1}};
  tri.prims = {{0, {0, 1, 2}}, {0, {0, 2, 3}}};
  WorldWriter_AddArticle(w.Root(), tri);
  Pack pack(w);
  std::vector<const UDataEntry*> slots = pack.articles;
  WStaticBundle statics;
  statics.Build(slots.data(), static_cast<uint32_t>(slots.size()));
  WTree tree(kWorldHalfSize, kWorldTreeLevels);
  for (uint32_t i = 0; i < 3; ++i) {
    WStaticBundle one;
    std::vector<const UDataEntry*> s = {pack.articles[i]};
    one.Build(s.data(), 1);
    std::vector<WTreeElem*> out;
    EXPECT_EQ(PCollideArticle_Extract(&one, pack.Root(), &tree, &out, false), cases[i].faces) << i;
    for (WTreeElem* e : out) delete e;
  }
  WStaticBundle last;
  std::vector<const UDataEntry*> s = {pack.articles[3]};
  last.Build(s.data(), 1);
  std::vector<WTreeElem*> out;
  EXPECT_EQ(PCollideArticle_Extract(&last, pack.Root(), &tree, &out, false), 1u);
  for (WTreeElem* e : out) delete e;
}

TEST(WorldCollideArticles, DefinitionsMakeCylindersAndBoxesInsteadOfFaces) {
  DefsScope defs("section:anim{tag=cyl;collidetype=kCylinder;radius=2.5;}"
                 "section:anim{tag=box;collidetype=kBox;}");
  CrpWriter w;
  WorldWriter_AddMaterials(w.Root(), {1});
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(0, 0, 0), V3(1, 1, 1), 0, ObjectId("CYL\0")));
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(5, 0, 5), V3(7, 1, 6), 0, ObjectId("BOX\0")));
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(9, 0, 9), V3(10, 1, 10), 0, 0));  // faces
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(9, 0, 9), V3(10, 1, 10), 0x40, 0));  // none
  Pack pack(w);
  std::vector<const UDataEntry*> slots = pack.articles;
  WStaticBundle statics;
  statics.Build(slots.data(), 4);
  WTree tree(kWorldHalfSize, kWorldTreeLevels);
  std::vector<WTreeElem*> out;
  ASSERT_EQ(PCollideArticle_Extract(&statics, pack.Root(), &tree, &out, false), 3u);
  auto* cyl = dynamic_cast<WTreeElem_CylinderObject*>(out[0]);
  ASSERT_TRUE(cyl);
  EXPECT_FLOAT_EQ(cyl->radius, 0.25f);
  EXPECT_EQ(cyl->attribute, 25);  // "2.5" reads as 25 in the reduced file
  auto* box = dynamic_cast<WTreeElem_BoxObject*>(out[1]);
  ASSERT_TRUE(box);
  for (const Vec3& c : box->corners) {
    EXPECT_NEAR(std::fmin(std::fabs(c.x - 5), std::fabs(c.x - 7)), 0.0f, 1e-3f);
    EXPECT_NEAR(std::fmin(std::fabs(c.z - 5), std::fabs(c.z - 6)), 0.0f, 1e-3f);
  }
  EXPECT_TRUE(dynamic_cast<WTreeElem_Face*>(out[2]));
  tree.InsertAll(out);
}

TEST(WorldCollideArticles, BoxFitFindsARotatedSlabsOrientation) {
  std::vector<Vec4> v;
  const float a = 30.0f * 3.14159265f / 180.0f;
  for (auto [x, z] : {std::pair{-2.0f, -1.0f}, {2.0f, -1.0f}, {2.0f, 1.0f}, {-2.0f, 1.0f}})
    v.push_back({x * std::cos(a) - z * std::sin(a) + 100, 0, x * std::sin(a) + z * std::cos(a) + 50, 1});
  Vec3 c[4];
  ASSERT_TRUE(PCollideArticle_FitBox(v, c));
  // The corners found are the slab's own, within a tenth of a degree's swing.
  for (const Vec3& p : c) {
    float best = 1e9f;
    for (const Vec4& q : v) best = std::fmin(best, std::hypot(p.x - q.x, p.z - q.z));
    EXPECT_LT(best, 0.01f);
  }
}

TEST(WorldCollideArticles, EdgesAreDerivedWhereGroundMeetsWall) {
  WTree tree(kWorldHalfSize, kWorldTreeLevels);
  Vec4* v = tree.AllocVertices(6);
  v[0] = {0, 0, 0, 1};
  v[1] = {10, 0, 0, 1};
  v[2] = {10, 0, 10, 1};
  v[3] = {0, 0, 10, 1};
  v[4] = {10, 1, 0, 1};
  v[5] = {10, 1, 10, 1};
  auto* wall = new WTreeElem_Quad(&v[1], &v[4], &v[5], &v[2], 0, 0, 0, 0, 0x10);
  auto* ground = new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, 1);
  EXPECT_EQ(BWorld_SharedEdge(ground, wall), 1);
  EXPECT_EQ(BWorld_SharedEdge(ground, ground), 0);
  tree.InsertAll({wall, ground});  // the wall first: the pair is still made
  std::vector<WTreeElem*> edges;
  BWorld_DeriveEdges(tree.Root(), &edges);
  ASSERT_EQ(edges.size(), 1u);
  auto* e = static_cast<WTreeElem_Edge*>(edges[0]);
  EXPECT_EQ(e->value, 0x10);
  EXPECT_FLOAT_EQ(e->GetEndpoint(0)->x, 10.0f);
  EXPECT_FLOAT_EQ(std::fabs(e->GetEndpoint(0)->z - e->GetEndpoint(1)->z), 10.0f);
  for (WTreeElem* x : edges) delete x;
}

TEST(WorldCollideArticles, LongDerivedEdgesAreSplit) {
  WTree tree(kWorldHalfSize, kWorldTreeLevels);
  Vec4* v = tree.AllocVertices(6);
  v[0] = {0, 0, 0, 1};
  v[1] = {10, 0, 0, 1};
  v[2] = {10, 0, 250, 1};
  v[3] = {0, 0, 250, 1};
  v[4] = {10, 1, 0, 1};
  v[5] = {10, 1, 250, 1};
  tree.InsertAll({new WTreeElem_Quad(&v[0], &v[1], &v[2], &v[3], 0, 0, 0, 0, 1),
                  new WTreeElem_Quad(&v[1], &v[4], &v[5], &v[2], 0, 0, 0, 0, 0x10)});
  std::vector<WTreeElem*> edges;
  BWorld_DeriveEdges(tree.Root(), &edges);
  ASSERT_EQ(edges.size(), 3u);
  for (WTreeElem* x : edges) {
    Vec3 mn, mx;
    x->GetBounds(&mn, &mx);
    EXPECT_LE(mx.z - mn.z, 100.0f);
    delete x;
  }
}

}  // namespace
