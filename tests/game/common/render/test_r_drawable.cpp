// The drawable faces of the world bundles: filing pieces and effects into
// the buckets by their bits, levels of detail by far distance squared
// (also of placed objects the world writer makes), visibility bytes per
// view, material checks when pieces draw, the effects of the second pass,
// and the particle systems of the world's emitters (their place, their end
// out of view, their order and seeded repeats, movable emitters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/render/gfx_options.h"
#include "game/common/render/light_registry.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/r_drawable.h"
#include "game/common/render/particles.h"
#include "game/common/render/r_drawable_links.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_buckets.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/bworld.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/world_bundle.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/game/common/world/world_data_folder.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/particle_writer.h"
#include "tools/lib/trackgen.h"
#include "tools/lib/world_writer.h"

namespace {

constexpr uint16_t kTransparent = 1u << 0, kSorted = 1u << 1, kFx = 1u << 2, kCutOut = 1u << 4;

struct PieceSpec {
  uint16_t bits;
  uint16_t priority;
  float z;  // centre (0, 0, z)
  uint16_t material = 0;
};

struct LodSpec {
  uint8_t pieces, effects;
  uint16_t first, end, far;
};

// A pack of one article with the given LODs, pieces and effect kinds.
struct ArticlePack {
  std::vector<uint8_t> bytes;
  UDataFile file;
  std::vector<const UDataEntry*> articles;

  ArticlePack(const std::vector<LodSpec>& lods, const std::vector<PieceSpec>& pieces,
              const std::vector<uint32_t>& effects, uint32_t lodCount = ~0u,
              const std::vector<std::vector<uint8_t>>& payloads = {}, int copies = 1) {
    CrpWriter w;
    for (int k = 0; k < copies; ++k) AddArticle(w, lods, pieces, effects, lodCount, payloads);
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
    const UDataEntry* root = file.Root();
    for (const UDataEntry* a = root->FindChildRange(UDATA_TAGS("Arti"));
         a && a < root->ChildrenEnd() && a->Tag() == UDATA_TAGS("Arti"); ++a)
      articles.push_back(a);
  }

  // Effect i carries payloads[i] when given, else zeros.
  static void AddArticle(CrpWriter& w, const std::vector<LodSpec>& lods, const std::vector<PieceSpec>& pieces,
                         const std::vector<uint32_t>& effects, uint32_t lodCount,
                         const std::vector<std::vector<uint8_t>>& payloads) {
    CrpNode& art = w.Root().AddChild(UDATA_TAGS("Arti"));
    ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
    b.u32(0);
    b.u32(0);
    b.u32(0);
    b.u32(lodCount == ~0u ? static_cast<uint32_t>(lods.size()) : lodCount);
    b.u32(0);
    for (float f : {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}) b.f32(f);
    b.u32(0);
    b.f32(1.7f);
    b.zeros(100 - b.size());
    for (const LodSpec& l : lods) {
      b.u8(l.pieces);
      b.u8(l.effects);
      b.zeros(2);
      b.u16(l.first);
      b.u16(l.end);
      b.u16(0);
      b.u16(l.far);
    }
    CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), 0);
    for (int i = 0; i < 16; ++i) vt.data.f32(static_cast<float>(i % 4 == 3));
    vt.value = 4;
    for (size_t i = 0; i < pieces.size(); ++i) {
      ModelPieceDesc d;
      d.primType = 4;
      d.methodFlags = pieces[i].bits;
      d.material = pieces[i].material;
      d.priority = pieces[i].priority;
      d.centre[2] = pieces[i].z;
      d.streams = {{0x76740000u, 0, 16, 0, 0}};
      CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), static_cast<uint16_t>(i));
      ModelWriter_PieceRecord(pr.data, d);
      pr.value = 4;
    }
    for (size_t i = 0; i < effects.size(); ++i) {
      ByteWriter& ef = art.AddItem(UDATA_TAGS("ef"), static_cast<uint16_t>(i)).data;
      ef.u32(effects[i]);
      ef.u32(0);
      size_t n = 0;
      if (i < payloads.size()) {
        ef.bytes(payloads[i].data(), payloads[i].size());
        n = payloads[i].size();
      }
      if (n < 72) ef.zeros(72 - n);
    }
  }
};

// A static bundle over the pack, filing into its own buckets from an eye at
// the origin.
struct Filing {
  RenderBuckets buckets;
  WStaticBundle bundle;
  explicit Filing(const ArticlePack& pack) {
    // Building takes the articles out of the array it is given: a copy.
    std::vector<const UDataEntry*> slots = pack.articles;
    bundle.Build(slots.data(), static_cast<uint32_t>(slots.size()));
    RDrawableTarget t;
    t.buckets = &buckets;
    RDrawable_OverrideTarget(&t);
  }
  ~Filing() { RDrawable_OverrideTarget(nullptr); }
  // Piece (or effect) indices of a bucket, in drawing order.
  std::vector<int> Order(int bucket) const {
    std::vector<int> out;
    for (const RBucketEntry& e : buckets.Entries(bucket))
      out.push_back(static_cast<const UDataEntry*>(e.data)->Index());
    return out;
  }
};

struct FxSwitch {
  bool saved = GfxOptions_Get().transparentEffects;
  int32_t budget = GfxOptions_Get().particleBudget;
  explicit FxSwitch(bool on, int32_t particles = 0) {
    GfxOptions_Get().transparentEffects = on;
    GfxOptions_Get().particleBudget = particles;
  }
  ~FxSwitch() {
    GfxOptions_Get().transparentEffects = saved;
    GfxOptions_Get().particleBudget = budget;
  }
};

}  // namespace

TEST(DrawableFiling, PiecesGoToTheBucketTheirBitsNameAndEffectsToTheSecondPass) {
  // Piece 1 is priority 1 but 60000 units away: its squared distance fills
  // the low 32 bits of the key, and it still sorts before the near piece of
  // priority 2.
  ArticlePack pack({{1, 1, 0, 7, 100}},
                   {{kSorted, 2, 1},                    // 0
                    {kSorted, 1, 60000},                // 1
                    {kSorted | kTransparent, 1, 50},    // 2: sorted wins
                    {kTransparent, 0, 30},              // 3
                    {kCutOut, 0, 20},                   // 4
                    {kFx, 0, 10},                       // 5: only with the switch
                    {0, 0, 5}},                         // 6: no bucket
                   {2, 3});
  for (bool fx : {false, true}) {
    SCOPED_TRACE(fx ? "transparent effects on" : "off");
    FxSwitch sw(fx);
    Filing f(pack);
    f.bundle.drawable->Submit(0, 25.0f);
    EXPECT_EQ(f.Order(0), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(f.Order(1), (std::vector<int>{4}));
    EXPECT_EQ(f.Order(2), fx ? (std::vector<int>{3, 5}) : (std::vector<int>{3}));
    EXPECT_EQ(f.Order(3), (std::vector<int>{0, 1}));  // effects: equal keys keep their order
    const std::vector<RBucketEntry> sorted = f.buckets.Entries(0);
    EXPECT_EQ(sorted[1].key, RenderBuckets_Key(1, 3600000000u));
    EXPECT_EQ(sorted[0].subIndex, 0);
    EXPECT_EQ(sorted[0].flag, 0);
    for (const RBucketEntry& e : f.buckets.Entries(3)) EXPECT_EQ(e.key, 25u);  // the article's key
    EXPECT_EQ(f.bundle.drawable->submitted, std::vector<uint32_t>{0});
  }
}

TEST(DrawableFiling, TheLevelOfDetailIsTheFirstWhoseFarSquaredIsGreater) {
  // LOD 0 to 10 units: piece 0; LOD 1 to 100: piece 1 and the effect.
  ArticlePack pack({{1, 0, 0, 1, 10}, {1, 1, 1, 2, 100}}, {{kCutOut, 0, 1}, {kCutOut, 0, 1}}, {2});
  struct Case {
    float d2;
    std::vector<int> pieces;
    size_t effects;
  };
  for (const Case& c : {Case{99.0f, {0}, 0}, Case{100.0f, {1}, 1}, Case{9999.0f, {1}, 1},
                        Case{10000.0f, {}, 0}}) {
    SCOPED_TRACE(c.d2);
    Filing f(pack);
    f.bundle.drawable->Submit(0, c.d2);
    EXPECT_EQ(f.Order(1), c.pieces);
    EXPECT_EQ(f.buckets.Entries(3).size(), c.effects);
  }
  // A LOD count past the record is read only as far as the record goes.
  ArticlePack hostile({{1, 0, 0, 1, 10}}, {{kCutOut, 0, 1}}, {}, 100000);
  Filing f(hostile);
  f.bundle.drawable->Submit(0, 50000.0f);
  EXPECT_EQ(f.buckets.Size(), 0u);
  f.bundle.drawable->Submit(0, 1.0f);
  EXPECT_EQ(f.Order(1), std::vector<int>{0});
}

TEST(DrawableFiling, WholeArticleFacesFileOneEntryAndFlagsComeFromTheBase) {
  ArticlePack pack({{1, 0, 0, 1, 10}}, {{kCutOut, 0, 1}}, {});
  RenderBuckets buckets;
  RDrawableTarget t;
  t.buckets = &buckets;
  RDrawable_OverrideTarget(&t);
  WArticleBundle plain;
  std::vector<const UDataEntry*> slots = pack.articles;
  plain.Build(slots.data(), 1);
  RDrawAnimArticleBundle face(&plain);
  face.Submit(0, 12.4f);
  const std::vector<RBucketEntry> e = buckets.Entries(2);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].flag, 1);
  EXPECT_EQ(e[0].data, nullptr);
  EXPECT_EQ(e[0].key, 12u);
  EXPECT_EQ(e[0].drawable, &face);
  RDrawable_OverrideTarget(nullptr);

  struct Flags {
    uint32_t base, want;
  };
  for (const Flags& c : {Flags{0, 2}, Flags{1, 10}, Flags{2, 0x42}, Flags{0x10, 6}, Flags{0x8, 18},
                         Flags{0x800, 130}, Flags{0x40, 0x202}, Flags{0x1000, 0x402}})
    EXPECT_EQ(DrawableFlags_FromBase(c.base), c.want) << c.base;
}

TEST(DrawableVisibility, EachViewSubmitsAnArticleOnce) {
  ArticlePack pack({{1, 0, 0, 1, 1000}}, {{kCutOut, 0, 1}}, {});
  RenderBuckets buckets;
  RDrawableTarget t;
  t.buckets = &buckets;
  RDrawable_OverrideTarget(&t);
  WStaticBundle bundle;
  bundle.Build(pack.articles.data(), 1);
  ASSERT_EQ(bundle.drawable->drawnThisFrame.size(), 1u);  // one byte an article
  ArticleQuadtree tree;
  tree.Build({{&bundle, 0}});
  bundle.CompleteFlags();
  bundle.RegisterArticles(&tree);
  FrustumCuller cull;
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  cull.Setup(id, V3(0, 0, 20), 300, 45);  // camera at (0, 0, -20) looking along +z
  EXPECT_EQ(cull.DrawVisible(tree), 1u);
  EXPECT_EQ(cull.DrawVisible(tree), 0u);  // the same view: already submitted
  RDrawableBundle_ClearAllVisibility();   // the main view ends
  EXPECT_EQ(cull.DrawVisible(tree), 1u);  // the mirror view submits it again
  EXPECT_EQ(buckets.Entries(1).size(), 2u);
  RDrawable_OverrideTarget(nullptr);
}

namespace {

int gApplies = 0;
uint64_t gKeyAtDraw = 0;
class CountLayer : public BMGL::Layer {
 public:
  explicit CountLayer(int32_t id) : Layer(78, id) {}
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override {
    ++gApplies;
    gKeyAtDraw = CurrentDrawKey;
    return next;
  }
  bool UsesData() override { return false; }
  bool UsesData2() override { return false; }
  int32_t GetDataSize() override { return 0; }
};
BMGL::Layer* CountFactory(int32_t number, int32_t id) { return number == 901 ? new CountLayer(id) : nullptr; }

class DrawableDraw : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    OpenRecord();
    MethodCache_Create();
    BMGL::Layer::RegisterFactory(CountFactory);
    testing_support::clear_errors();
  }
  void TearDown() override {
    DrawableLinks_OverrideWorldMaterials(nullptr);
    RDrawable_OverrideTarget(nullptr);
    LightRegistry_Free();
    MethodCache_Destroy();
    BMGL::Layer::ResetFactories();
    BmglTest::TearDown();
  }
};

// Materials 0 and 1 of one counting method, in their own pack.
struct MaterialPack {
  std::vector<uint8_t> bytes;
  UDataFile file;
  MaterialSet set{0};
  MaterialPack() {
    CrpWriter w;
    ModelMethodDesc m;
    m.name = "count";
    m.groups = {{0, 1, 0}};
    m.layers = {{0x76740000u, 901, 1, 0}};
    ModelWriter_AddMethod(w.Root(), m);
    for (uint16_t i = 0; i < 2; ++i) {
      ModelMaterialDesc d;
      d.index = i;
      d.method = "count";
      ModelWriter_AddMaterial(w.Root(), d);
    }
    EXPECT_TRUE(w.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
    set.Load(file.Root());
  }
};

}  // namespace

TEST_F(DrawableDraw, PiecesDrawWithTheirMaterialAndKeyAndAMissingMaterialIsSkipped) {
  MaterialPack materials;
  ASSERT_NE(materials.set.Get(1), nullptr);
  DrawableLinks_OverrideWorldMaterials(&materials.set);
  ArticlePack pack({{1, 0, 0, 3, 100}}, {{kCutOut, 0, 1, 0}, {kCutOut, 0, 2, 7}, {kCutOut, 0, 3, 1}}, {});
  Filing f(pack);
  f.bundle.drawable->Submit(0, 4.0f);
  ASSERT_EQ(f.buckets.Entries(1).size(), 3u);
  gApplies = 0;
  f.buckets.Draw();
  EXPECT_EQ(gApplies, 2);    // material 7 is not in the set
  EXPECT_EQ(gKeyAtDraw, 1u);  // the last piece drawn (descending keys): at distance 1
  EXPECT_EQ(f.buckets.Size(), 0u);
}

TEST_F(DrawableDraw, APlacedObjectDrawsTheLevelWhoseFarSquaredIsFirstAboveItsDistance) {
  MaterialPack materials;
  DrawableLinks_OverrideWorldMaterials(&materials.set);
  // Lists 0 and 1 (materials 0 and 1); to 10 units both draw, to 50 only
  // list 1, beyond nothing.
  WorldArticleDesc desc = WorldWriter_Box(V3(-1, 0, -1), V3(1, 2, 1));
  desc.prims = {{0, {4, 5, 6, 7}}, {1, {0, 1, 2, 3}}};
  desc.placed = true;
  desc.placement = AnimMatrix_Identity();
  desc.placement.translation = V3(30, 0, 0);
  WorldArticleLod nearLod, farLod;
  nearLod.end = 2;
  nearLod.far = 10;
  farLod.first = 1;
  farLod.end = 2;
  farLod.far = 50;
  desc.lods = {nearLod, farLod};
  CrpWriter w;
  WorldWriter_AddArticle(w.Root(), desc);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  UDataFile file;
  ASSERT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
  std::vector<const UDataEntry*> arts = {file.Root()->Children()};
  WInstanceBundle placed;
  ASSERT_EQ(placed.Build(arts.data(), 1), 1u);
  ASSERT_EQ(placed.Count(), 1u);
  RenderBuckets buckets;
  RDrawableTarget t;
  t.buckets = &buckets;
  RDrawable_OverrideTarget(&t);
  struct Case {
    float d2;
    int pieces;
  };
  for (const Case& c : {Case{1.0f, 2}, Case{99.0f, 2}, Case{100.0f, 1}, Case{2499.0f, 1}, Case{2500.0f, 0}}) {
    SCOPED_TRACE(c.d2);
    gApplies = 0;
    placed.drawable->Submit(0, c.d2);
    buckets.Draw();
    EXPECT_EQ(gApplies, c.pieces);
  }
  // The default: one level over every list, far enough for the whole track.
  WorldArticleDesc plain = WorldWriter_Box(V3(-1, 0, -1), V3(1, 2, 1));
  plain.prims = desc.prims;
  plain.placed = true;
  plain.placement = desc.placement;
  CrpWriter w2;
  WorldWriter_AddArticle(w2.Root(), plain);
  ASSERT_TRUE(w2.Build(&bytes));
  UDataFile file2;
  ASSERT_TRUE(file2.LoadFromMemory(bytes.data(), bytes.size()));
  arts = {file2.Root()->Children()};
  WInstanceBundle single;
  ASSERT_EQ(single.Build(arts.data(), 1), 1u);
  for (const Case& c : {Case{1500.0f * 1500.0f, 2}, Case{float(kWorldWriterFar) * kWorldWriterFar, 0}}) {
    SCOPED_TRACE(c.d2);
    gApplies = 0;
    single.drawable->Submit(0, c.d2);
    buckets.Draw();
    EXPECT_EQ(gApplies, c.pieces);
  }
}

TEST_F(DrawableDraw, SecondPassEffectsFollowTheirSwitches) {
  ArticlePack pack({{0, 1, 0, 0, 100}}, {}, {4, 3, 9});
  LightRegistry_Init();
  struct Case {
    bool fx;
    int32_t budget;
    size_t lamps;
    size_t emitters;
  };
  for (const Case& c : {Case{false, 0, 0, 0}, Case{true, 0, 1, 0}, Case{false, 2, 0, 1}}) {
    FxSwitch sw(c.fx, c.budget);
    LightRegistry_Get()->Clear();
    ParticleManager* particles = ParticleSystems_CreateManager();
    Filing f(pack);
    f.bundle.drawable->Submit(0, 4.0f);
    EXPECT_EQ(f.buckets.Entries(3).size(), 3u);  // every effect is filed; kind 9 draws nothing
    f.buckets.Draw();
    EXPECT_EQ(LightRegistry_Get()->Count(), c.lamps);
    EXPECT_EQ(particles->SystemCount(), c.emitters);
    ParticleSystems_DestroyManager();
  }
}

// ---- world emitters -------------------------------------------------------------------------

namespace {

constexpr uint32_t kSmoke = ParticleId("SMOK");

// Particles that stay where they are born unless spread: no speed, gravity
// or drag; long-lived; full emission at any distance within the range.
ParticleDefinition StillSmoke(float spread) {
  ParticleDefinition d;
  d.maximum = 64;
  d.spreadX = d.spreadZ = spread;
  d.drag = 1.0f;
  d.lifetime = d.onTime = 16;
  d.keyCount = 1;
  d.keys[0] = 0xFFFFFFFFu;
  d.sizeBirth = d.sizeEnd = 0.5f;
  d.innerFraction = 1.0f;
  return d;
}

std::vector<uint8_t> EmitterAt(const Vec3& at, float floor = 0.0f) {
  ParticleEmitterSource s;
  s.position = at;
  s.floor = floor;
  s.sideA = Vec3{1, 0, 0};
  s.direction = Vec3{0, 1, 0};
  s.id = kSmoke;
  return tools::ParticleWriter_Emitter(s);
}

// The place among an article's items of its first effect of a kind (an
// emitter by default); 0xFFFF when it has none.
uint32_t FirstEffect(const UDataEntry* article, uint32_t kind = 3) {
  for (const UDataEntry* e = article->Items(); e != article->ItemsEnd(); ++e)
    if (e->FamilyTag() == UDATA_TAGS("ef") && e->DataSize() >= 4 && e->ItemData()[0] == kind)
      return static_cast<uint32_t>(e - article->Items());
  return 0xFFFF;
}

std::vector<Vec3> Positions(const RParticleSystem* s) {
  std::vector<Vec3> out;
  if (auto* g = dynamic_cast<const RGenericParticleSystem*>(s))
    for (const Particle* p = g->Head(); p; p = p->next) out.push_back(Vec3{p->x, p->y, p->z});
  return out;
}

class WorldEmitters : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxOptions_Reset();
    GfxOptions_Get().particleBudget = 256;
    GfxOptions_Get().drawDistance = 600.0f;
    manager_ = ParticleSystems_CreateManager();
    testing_support::clear_errors();
  }
  void TearDown() override {
    RDrawable_OverrideTarget(nullptr);
    ParticleSystems_DestroyManager();
    GfxOptions_Reset();
    EXPECT_EQ(ParticlePool_InUse(), 0);
  }
  ParticleManager* manager_ = nullptr;
};

}  // namespace

TEST_F(WorldEmitters, AnArticlesEmitterSmokesAtItsPlaceAndGoesOnceOutOfViewFor100Steps) {
  manager_->AddDefinition(kSmoke, StillSmoke(0.0f));
  const Vec3 at{0.5f, 0.25f, -0.5f};
  ArticlePack pack({{0, 1, 0, 0, 1000}}, {}, {3}, ~0u, {EmitterAt(at)});
  Filing f(pack);
  ArticleQuadtree tree;
  tree.Build({{&f.bundle, 0}});
  f.bundle.CompleteFlags();
  f.bundle.RegisterArticles(&tree);
  const uint64_t key = DrawableEmitter_Key(f.bundle.serial, 0, FirstEffect(pack.articles[0]));
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  FrustumCuller cull;
  // One frame: cull, draw the buckets (the second pass touches the
  // emitter), one particle step, end of view.
  auto frame = [&](const Vec3& translation) {
    cull.Setup(id, translation, 300, 45);
    const size_t seen = cull.DrawVisible(tree);
    f.buckets.Draw();
    ParticleSystems_UpdateAll();
    RDrawableBundle_ClearAllVisibility();
    return seen;
  };
  const Vec3 facing{0, 0, 20}, away{0, 0, -20};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(facing), 1u);
  const RParticleSystem* smoke = manager_->FindSystem(key);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(manager_->SystemCount(), 1u);
  const std::vector<Vec3> born = Positions(smoke);
  ASSERT_FALSE(born.empty());
  for (const Vec3& p : born) EXPECT_EQ(p, at);
  // Out of view it is no longer touched: counting the step of the frame
  // that last touched it, it steps 99 times and goes with its particles at
  // the 100th.
  for (int i = 0; i < 98; ++i) ASSERT_EQ(frame(away), 0u);
  EXPECT_EQ(manager_->FindSystem(key), smoke);
  frame(away);
  EXPECT_EQ(manager_->SystemCount(), 0u);
  EXPECT_EQ(ParticlePool_InUse(), 0);
  // Back in view, a new system starts.
  frame(facing);
  EXPECT_NE(manager_->FindSystem(key), nullptr);
}

TEST_F(WorldEmitters, SystemsStepInArticleOrderWhateverTheRecordsAddressesAndRepeatWithTheSeed) {
  manager_->AddDefinition(kSmoke, StillSmoke(3.0f));
  ArticlePack pack({{0, 1, 0, 0, 1000}}, {}, {3}, ~0u, {EmitterAt(Vec3{1, 2, 3})}, 2);
  ASSERT_EQ(pack.articles.size(), 2u);
  // Article 0 of the face is the later record in memory.
  std::vector<const UDataEntry*> slots = {pack.articles[1], pack.articles[0]};
  auto run = [&](bool both, int frames) {
    manager_->DeleteSystems();
    RenderBuckets buckets;
    RDrawableTarget t;
    t.buckets = &buckets;
    RDrawable_OverrideTarget(&t);
    std::vector<const UDataEntry*> taken = slots;
    WStaticBundle bundle;
    bundle.Build(taken.data(), 2);
    RenderRandom_Seed(77);
    for (int i = 0; i < frames; ++i) {
      bundle.drawable->Submit(0, 25.0f);
      if (both) bundle.drawable->Submit(1, 25.0f);
      buckets.Draw();
      ParticleSystems_UpdateAll();
      RDrawableBundle_ClearAllVisibility();
    }
    RDrawable_OverrideTarget(nullptr);
    return Positions(manager_->FindSystem(DrawableEmitter_Key(bundle.serial, 0, FirstEffect(slots[0]))));
  };
  const std::vector<Vec3> a = run(true, 4);
  ASSERT_GT(a.size(), 8u);
  EXPECT_EQ(run(true, 4), a);
  // In the first step article 0 draws its random numbers first, as if it
  // were alone.
  const std::vector<Vec3> first = run(true, 1);
  ASSERT_GT(first.size(), 2u);
  EXPECT_EQ(run(false, 1), first);
}

TEST_F(WorldEmitters, TheGeneratedStadiumsLampSmokesTheSameOnTwoSeededRuns) {
  WorldDataFolder folder("emitters");
  TrackGenModel model;
  ASSERT_TRUE(TrackGen_Make("stadium", &model));
  ASSERT_TRUE(TrackGen_WriteFiles(model, folder.Tracks().string()));
  ASSERT_GT(model.lamps.size(), 1u);
  ASSERT_TRUE(BWorld_LoadFrom("tracks/", "stadium"));
  WWorldBundle* statics = BWorld_Get()->Bundles()[4];
  // The lamps are the articles with effects, in the model's order: the
  // first is lamps[0].
  uint32_t lamp = statics->Count();
  for (uint32_t i = 0; i < statics->Count() && lamp == statics->Count(); ++i)
    if (FirstEffect(statics->Article(i)) != 0xFFFF) lamp = i;
  ASSERT_LT(lamp, statics->Count());
  const uint64_t key = DrawableEmitter_Key(statics->serial, lamp, FirstEffect(statics->Article(lamp)));
  const Vec3 glass = model.lamps[0] + V3(0, TrackGenModel::kLampHeight, 0);
  FrustumCuller_Create();
  auto run = [&] {
    // The sample world definitions: the lamp's emitter names their steam.
    ParticleSystems_DestroyManager();
    manager_ = ParticleSystems_CreateManager();
    for (const ParticleDefinitionEntry& d : tools::ParticleWriter_SampleWorld())
      manager_->AddDefinition(d.id, d.definition);
    RenderBuckets buckets;
    RDrawableTarget t;
    t.buckets = &buckets;
    RDrawable_OverrideTarget(&t);
    RenderRandom_Seed(2024);
    const Vec3 eye = glass - V3(0, 0, 30);
    for (int i = 0; i < 6; ++i) {
      FrustumCuller_Get()->Cull(Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, V3(-eye.x, -eye.y, -eye.z), 500, 60);
      buckets.Draw();
      ParticleSystems_UpdateAll();
      RDrawableBundle_ClearAllVisibility();
    }
    RDrawable_OverrideTarget(nullptr);
    auto* s = dynamic_cast<const RGenericParticleSystem*>(manager_->FindSystem(key));
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_EQ(s->Source()->position, glass);
    }
    return Positions(s);
  };
  const std::vector<Vec3> a = run();
  ASSERT_FALSE(a.empty());
  for (const Vec3& p : a) {
    EXPECT_LE(std::fabs(p.x - glass.x), 1.0f);
    EXPECT_LE(std::fabs(p.z - glass.z), 1.0f);
  }
  EXPECT_EQ(run(), a);
  FrustumCuller_Destroy();
  BWorld_Destroy();
}

TEST_F(WorldEmitters, AnimatedArticlesMoveTheirEmittersAndRestartThem) {
  ParticleDefinition once = StillSmoke(0.0f);
  once.flags = kParticleOneShot;
  once.pause = 8;
  manager_->AddDefinition(kSmoke, once);
  ArticlePack pack({{0, 1, 0, 0, 1000}}, {}, {3}, ~0u, {EmitterAt(Vec3{1, 2, 3}, 1.5f)});
  WArticleBundle plain;
  std::vector<const UDataEntry*> slots = pack.articles;
  plain.Build(slots.data(), 1);
  RDrawAnimArticleBundle face(&plain);
  RBucketEntry e;
  e.drawable = &face;
  e.flag = 1;
  e.key = 25;
  AnimMatrix m = AnimMatrix_Identity();
  m.translation = Vec3{10, 5, 0};
  face.DrawEffects(e, m, pack.articles[0], false);
  auto* s = dynamic_cast<RGenericParticleSystem*>(
      manager_->FindSystem(DrawableEmitter_Key(plain.serial, 0, FirstEffect(pack.articles[0]))));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Source()->position, (Vec3{11, 7, 3}));
  EXPECT_EQ(s->Source()->floor, 6.5f);  // the floor moves with it
  EXPECT_FALSE(s->emitting);            // one-shot: idle until the article starts
  ParticleSystems_UpdateAll();
  EXPECT_EQ(s->Head(), nullptr);
  face.DrawEffects(e, m, pack.articles[0], true);
  EXPECT_TRUE(s->emitting);
  ParticleSystems_UpdateAll();
  ASSERT_NE(s->Head(), nullptr);
  EXPECT_EQ(Positions(s).front(), (Vec3{11, 7, 3}));
  // Beyond its last level of detail the article's emitters are not touched.
  e.key = 1000u * 1000u;
  manager_->DeleteSystems();
  face.DrawEffects(e, m, pack.articles[0], true);
  EXPECT_EQ(manager_->SystemCount(), 0u);
}

TEST(DrawableFiling, TheGeneratedTrackFilesItsRoadSortedItsWallsCutOutAndItsLampWithEffects) {
  TrackGenModel model;
  ASSERT_TRUE(TrackGen_Make("stadium", &model));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(TrackGen_BuildPack(model, &bytes));
  UDataFile file;
  ASSERT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
  std::vector<const UDataEntry*> arts;
  const UDataEntry* root = file.Root();
  for (const UDataEntry* a = root->FindChildRange(UDATA_TAGS("Arti"));
       a && a < root->ChildrenEnd() && a->Tag() == UDATA_TAGS("Arti"); ++a)
    arts.push_back(a);
  ASSERT_EQ(arts.size(),
            model.articles.size() + model.midGround.size() + model.placedObjects.size() + model.lamps.size());
  // Lamp posts round the loop, each far from the others.
  ASSERT_GT(model.lamps.size(), 1u);
  for (size_t i = 0; i < model.lamps.size(); ++i)
    for (size_t k = i + 1; k < model.lamps.size(); ++k)
      EXPECT_GT(Length(model.lamps[i] - model.lamps[k]), 50.0f) << i << " " << k;
  FxSwitch sw(false);
  RenderBuckets buckets;
  RDrawableTarget t;
  t.buckets = &buckets;
  t.eye = model.nodes[0].position;
  RDrawable_OverrideTarget(&t);
  WStaticBundle bundle;
  // The first road article and the first lamp (written after the road and
  // the mid-ground).
  std::vector<const UDataEntry*> road = {arts[0], arts[model.articles.size() + model.midGround.size()]};
  bundle.Build(road.data(), 2);
  bundle.drawable->Submit(0, 100.0f);
  const std::vector<RBucketEntry> sorted = buckets.Entries(0);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(static_cast<const UDataEntry*>(sorted[0].data)->Index(), 0);  // road, priority 1
  EXPECT_EQ(sorted[0].key >> 32, 1u);
  EXPECT_EQ(sorted[1].key >> 32, 2u);                                      // verge
  ASSERT_EQ(buckets.Entries(1).size(), 1u);                                // the walls
  EXPECT_EQ(static_cast<const UDataEntry*>(buckets.Entries(1)[0].data)->Index(), 2);
  // Far beyond the level of detail nothing more is filed.
  bundle.drawable->Submit(0, 2000.0f * 2000.0f);
  EXPECT_EQ(buckets.Size(), 3u);
  bundle.drawable->Submit(1, 100.0f);
  EXPECT_EQ(buckets.Entries(2).size(), 1u);  // the lamp's glass
  std::vector<uint32_t> kinds;
  for (const RBucketEntry& e : buckets.Entries(3))
    kinds.push_back(static_cast<const UDataEntry*>(e.data)->ItemData()[0]);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{2, 3, 4}));
  RDrawable_OverrideTarget(nullptr);
}

TEST(DrawableLines, StripsNearTheEyeWithMoreThanTwoVerticesAreDrawn) {
  // A box stretching the quadtree, so the line bundle has cells.
  CrpWriter w;
  WorldWriter_AddArticle(w.Root(), WorldWriter_Box(V3(0, 0, 0), V3(1024, 1, 1024)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  UDataFile file;
  ASSERT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
  std::vector<const UDataEntry*> arts = {file.Root()->Children()};
  WStaticBundle statics;
  statics.Build(arts.data(), 1);
  ArticleQuadtree tree;
  tree.Build({{&statics, 0}});
  WLineBundle lines(&tree);
  ASSERT_FALSE(lines.lineCells.empty());
  RDrawableBundle* face = lines.drawable.get();
  ASSERT_NE(dynamic_cast<RDrawLineBundle*>(face), nullptr);
  EXPECT_EQ(face->GetFlags(0), 14u);
  WLineCell& cell = lines.lineCells[0];
  cell.EnsureRing();
  auto strip = [&](int k, int count, float x) {
    WLineStrip& s = cell.ring[k];
    s.SetState(kStripLasting);
    s.SetCount(count);
    for (int i = 0; i < count; ++i) s.vertices[static_cast<size_t>(i)] = Vec4{x + i, 0, 0, 1};
  };
  strip(0, 4, 10);   // near: drawn
  strip(1, 4, 200);  // both ends beyond 100 units
  strip(2, 2, 10);   // only two vertices
  strip(3, 6, 97);   // its last vertex at 102: not drawn
  RDrawableTarget t;
  RenderBuckets buckets;
  t.buckets = &buckets;
  RDrawable_OverrideTarget(&t);
  RDrawLineBundle_TakeStripsDrawn();
  face->DrawBucketEntry(0, nullptr);
  EXPECT_EQ(RDrawLineBundle_TakeStripsDrawn(), 1);
  face->DrawBucketEntry(static_cast<int32_t>(lines.lineCells.size()), nullptr);  // past the cells
  EXPECT_EQ(RDrawLineBundle_TakeStripsDrawn(), 0);
  RDrawable_OverrideTarget(nullptr);
}
