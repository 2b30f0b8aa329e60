// Model cache, render-method cache, model materials and piece binding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/common/render/geom_chunks.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r_custom_layers.h"
#include "library/bmgl2/include/texture.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/trackgen.h"
#include "kiln/cmn/bytes.h"

namespace {

constexpr uint32_t kVt1 = 0x76740001;  // 'vt' index 1: the per-car vertex stream
constexpr uint32_t kTexStream = 2;
constexpr uint32_t kConstStream = 3;
constexpr uint32_t kWideOnly = 1;  // feature bit of the 40-byte group

// A layer of the test factory (number 900) that holds a data stream and a
// second stream of 8 + 4 x 252 bytes.
class Data2Layer : public BMGL::Layer {
 public:
  explicit Data2Layer(int32_t id) : Layer(77, id) {}
  // The layer hands on to the next one without touching either slot, because the tests look only
  // at how its streams are laid out.
  Layer* Apply(BMGL::StreamSlot*, BMGL::StreamSlot*) override { return next; }
  bool UsesData() override { return true; }
  bool UsesData2() override { return true; }
  int32_t GetDataSize() override { return 4; }
  int32_t GetData2Size() override { return 8; }
};
BMGL::Layer* TestFactory(int32_t number, int32_t id) { return number == 900 ? new Data2Layer(id) : nullptr; }

// Method "body": group 0 (flags 0): coordinates from kVt1 (hold layer 5),
// texture stream 2 (hold layer 5 under variant bit 2); group 1 (flags 5):
// constant stream 3 (hold layer 6); group 2 (flags 8): stream 4.
ModelMethodDesc BodyMethod() {
  ModelMethodDesc m;
  m.name = "body";
  // A group gives its first layer entry, its number of entries and its flags. A layer entry gives
  // its stream, factory number, layer id and variant bits, where 0 means that the layer is built
  // for any variant.
  m.groups = {{0, 2, 0}, {2, 1, 5}, {3, 1, 8}};
  m.layers = {{kVt1, 5, 1, 0}, {kTexStream, 5, 2, 2}, {kConstStream, 6, 3, 0}, {4, 7, 4, 0}};
  return m;
}

ModelMaterialDesc Material(uint16_t index, uint32_t variant, std::vector<ModelTextureRef> tex = {}) {
  ModelMaterialDesc d;
  d.index = index;
  d.method = "body";
  d.variant = variant;
  d.textures = std::move(tex);
  d.constants = {{kConstStream, {1, 2, 3, 4}}};
  return d;
}

// This tag must match the 'sf' item 0 that Pack adds, or the textures would not be found.
const uint32_t kBank = UDATA_INDEXED(UDATA_TAGS("sf"), 0);

ModelTextureRef Tex(const char* name, int32_t tiling = 0) {
  ModelTextureRef t;
  t.stream = kTexStream;
  t.bankTag = kBank;
  // Exactly four bytes are copied without a terminator, so the name must have at least four
  // characters.
  std::memcpy(t.name, name, 4);
  t.states[5] = t.states[6] = tiling;
  return t;
}

std::vector<uint8_t> BodyBank() {
  FshWriter w;
  w.Add("body", 0x7D, 2, 2, std::vector<uint8_t>(16, 0xFF));  // 32-bit
  return w.Build();
}

// A pack with the method, its bank, the materials and one article with a
// vertex chunk and a piece.
struct Pack {
  CrpWriter writer;
  CrpNode* article = nullptr;
  std::vector<uint8_t> bytes;
  UDataFile file;
  Pack() {
    // The method has to be the first item of the root: the damaged-record cases reach it as
    // Items().front().
    ModelWriter_AddMethod(writer.Root(), BodyMethod());
    std::vector<uint8_t> bank = BodyBank();
    writer.Root().AddItem(UDATA_TAGS("sf"), 0).SetBytes(bank.data(), bank.size());
    article = &writer.Root().AddChild(UDATA_TAGS("Arti"));
    CrpItem& vt = article->AddItem(UDATA_TAGS("vt"), 0);
    // The chunk is 64 bytes long. The piece records below are tested against that length: offset
    // 16 lies inside it, offset 4096 does not.
    for (int i = 0; i < 16; ++i) vt.data.f32(float(i));
    vt.value = 4;
  }
  // Add everything to the writer before this call. The returned entry belongs to this Pack's file,
  // so the Pack must stay alive while materials or chunks made from it are in use.
  const UDataEntry* Build() {
    EXPECT_TRUE(writer.Build(&bytes));
    EXPECT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size(), true));
    return file.Root();
  }
};

class Materials : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFlags_ = GfxOptions_Get().carMethodFlags;
    // Feature flags are global and decide which layer groups a method gets. A test that wants
    // other groups sets them before it loads its materials.
    GfxOptions_Get().carMethodFlags = 0;
    MethodCache_Create();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    MethodCache_Destroy();
    GfxOptions_Get().carMethodFlags = savedFlags_;
    // One test registers its own layer factory; dropping it here keeps it from answering in later
    // tests.
    BMGL::Layer::ResetFactories();
  }
  int32_t savedFlags_ = 0;
};

const UDataEntry* FirstArticle(const UDataEntry* root) { return root->Children(); }

}  // namespace

TEST(ModelCache, SharesCountsAndKeepsCaseApart) {
  testing_support::TempDir dir;
  CrpWriter w;
  w.Root().AddItem(UDATA_TAGS("Name")).data.cstr("car");
  // The two names differ only in the case of one letter, and the cache must hold them as two
  // packs.
  const std::string a = (dir / "Car.crp").string(), b = (dir / "car.crp").string();
  ASSERT_TRUE(w.WriteFile(a));
  ASSERT_TRUE(w.WriteFile(b));
  ModelCache cache;
  const uint8_t* x = cache.Acquire(a.c_str());
  ASSERT_NE(x, nullptr);
  // A second request returns the same pack and adds a use, so it takes two releases to let the
  // pack go.
  EXPECT_EQ(cache.Acquire(a.c_str()), x);
  const uint8_t* y = cache.Acquire(b.c_str());
  EXPECT_NE(y, x);
  EXPECT_EQ(cache.Count(), 2u);
  // Loaded packs are known to the game layers (their sway phase is an
  // offset in the pack) until their last user lets them go.
  EXPECT_EQ(LayerPacks_Offset(x + 8), 8u);
  EXPECT_EQ(LayerPacks_Offset(y + 12), 12u);
  cache.Release(x);
  EXPECT_EQ(cache.Uses(a.c_str()), 1);
  EXPECT_EQ(LayerPacks_Offset(x + 8), 8u);
  cache.Release(x);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(LayerPacks_Offset(x + 8), 0u);  // compared as an address only
  testing_support::clear_errors();
  testing_support::clear_warnings();
  cache.Release(x);  // no longer held
  EXPECT_TRUE(testing_support::error_contains("Could not find file to close"));
  EXPECT_EQ(cache.Count(), 1u);
  // A file that can't be opened gives null and leaves no entry behind.
  EXPECT_EQ(cache.Acquire((dir / "none.crp").string().c_str()), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
  // Long names are whole keys: two names that share their first 127
  // characters are different files.
  const std::string longA = (dir / (std::string(130, 'x') + "a.crp")).string();
  const std::string longB = (dir / (std::string(130, 'x') + "b.crp")).string();
  ASSERT_TRUE(w.WriteFile(longA));
  ASSERT_TRUE(w.WriteFile(longB));
  EXPECT_NE(cache.Acquire(longA.c_str()), cache.Acquire(longB.c_str()));
}

TEST_F(Materials, MethodsAreSharedByVariantAndNamedNTEXWithoutTextures) {
  Pack p;
  // Materials 0 and 1 ask for variant 2 and material 3 for variant 0, so three materials need two
  // methods. Only material 0 has a texture to take its name from.
  ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2, {Tex("body")}));
  ModelWriter_AddMaterial(p.writer.Root(), Material(1, 2));
  ModelWriter_AddMaterial(p.writer.Root(), Material(3, 0));
  MaterialSet set(2);
  set.Load(p.Build());
  ASSERT_EQ(set.Size(), 4u);  // highest index + 1; index 2 stays empty
  EXPECT_EQ(set.Get(2), nullptr);
  ASSERT_NE(set.Get(0), nullptr);
  EXPECT_EQ(set.Get(0)->method, set.Get(1)->method);
  EXPECT_NE(set.Get(0)->method, set.Get(3)->method);
  EXPECT_EQ(MethodCache_Get()->Count(), 2u);
  uint32_t body;
  // Copying the characters gives the tag in memory order, the same way it is stored in the data.
  std::memcpy(&body, "body", 4);
  EXPECT_EQ(set.Get(0)->nameTag, body);
  EXPECT_EQ(set.Get(1)->nameTag, kTagNTEX);
  // Variant 2 builds the texture layer; variant 0 leaves it out.
  EXPECT_EQ(set.Get(0)->method->LayerCount(), 2);
  EXPECT_EQ(set.Get(3)->method->LayerCount(), 1);
  EXPECT_GE(set.Get(0)->method->FindSlot(kTexStream), 0);
  EXPECT_EQ(set.Get(3)->method->FindSlot(kTexStream), -1);
}

TEST_F(Materials, GroupFlagsFollowTheFeatureMask) {
  struct Case {
    uint32_t mask;
    int32_t layers;  // with variant 0: group 0 has one layer
    bool wide;       // the flags-5 group built, with 40-byte vertices
  };
  // A group with flags is built when it shares at least one bit with the mask, and the group with
  // flags 0 is built for every mask here. Flags 5 are bits 1 and 4, so mask 1 or 4 brings that
  // group in and mask 8 does not. Mask 9 meets both flagged groups and gives all three layers.
  const Case cases[] = {{0, 1, false}, {1, 2, true}, {4, 2, true}, {8, 2, false}, {9, 3, true}};
  for (const Case& c : cases) {
    MethodCache cache;
    Pack p;
    const UDataEntry* root = p.Build();
    const UDataEntry* rmth = root->FindItem(kTagRMth);
    ASSERT_TRUE(cache.Add(rmth, c.mask, 0));
    RenderMethod* m = cache.Find("body", c.mask, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->LayerCount(), c.layers) << c.mask;
    BMGL::Layer* consts = m->Material()->FindLayer(5, 3);  // factory 6 makes type 5
    EXPECT_EQ(consts != nullptr, c.wide) << c.mask;
    if (consts) {
      EXPECT_EQ(consts->mArgument, 40);
    }
    // The layer of group 0 keeps its 32-byte vertices, even in a method that also holds the
    // 40-byte group.
    EXPECT_EQ(m->Material()->FindLayer(1, 1)->mArgument, 32);
  }
}

TEST_F(Materials, TexturesComeFromTheBankAndCloneForOtherStageStates) {
  Pack p;
  ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2, {Tex("body")}));
  ModelWriter_AddMaterial(p.writer.Root(), Material(1, 2, {Tex("body")}));
  ModelWriter_AddMaterial(p.writer.Root(), Material(2, 2, {Tex("body", 1)}));
  // The bank holds only 'body', so this name can't be resolved.
  ModelWriter_AddMaterial(p.writer.Root(), Material(3, 2, {Tex("gone")}));
  MaterialSet set(2);
  set.Load(p.Build());
  auto texOf = [&](uint32_t i) -> Texture* {
    for (const MaterialItem& it : set.Get(i)->items)
      if (it.streamId == kTexStream) return static_cast<Texture*>(it.pointer);
    return nullptr;
  };
  ASSERT_NE(texOf(0), nullptr);
  EXPECT_EQ(texOf(0), texOf(1));
  ASSERT_NE(texOf(2), nullptr);
  EXPECT_NE(texOf(2), texOf(0));
  EXPECT_EQ(texOf(2)->Stages().v[5], 1);
  EXPECT_EQ(texOf(0)->Stages().v[5], 0);
  EXPECT_EQ(texOf(3), nullptr);  // in neither the pool nor the banks
  // The pool holds the texture from the bank and its clone with the other states; the name that
  // wasn't found adds nothing.
  EXPECT_EQ(set.Pool().Size(), 2u);
}

TEST_F(Materials, BindFillsSlotsFromItemsChunksAndOverrides) {
  Pack p;
  ModelPieceDesc piece;
  piece.primType = 4;
  piece.methodFlags = 0x200;
  // The first entry takes 16 bytes at offset 16 of vertex chunk 0. No layer of the method reads
  // stream 99, and Bind passes over it without failing.
  piece.streams = {{kVt1, 16, 16, kGeomVertices, 0}, {99, 0, 4, kGeomVertices, 0}};
  ModelWriter_PieceRecord(p.article->AddItem(UDATA_TAGS("pr"), 0).data, piece);
  ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2, {Tex("body")}));
  // The constant stream's group has flags 5, so without this bit it would not be built and the
  // constants would have no slot to look at.
  GfxOptions_Get().carMethodFlags = kWideOnly;
  MaterialSet set(2);
  const UDataEntry* root = p.Build();
  set.Load(root);
  ModelMaterial* m = set.Get(0);
  ASSERT_NE(m, nullptr);
  GeomChunkSet chunks(FirstArticle(root));
  uint32_t prSize = 0;
  const uint8_t* pr = chunks.GetData(kGeomPieces, 0, &prSize);
  const uint8_t* vt = chunks.GetData(kGeomVertices, 0);
  ASSERT_NE(pr, nullptr);
  // Bind returns the vertex count it was given when it succeeds, and -1 when it refuses the piece.
  EXPECT_EQ(m->Bind(4, &chunks, pr, prSize), 4);
  EXPECT_TRUE(TransformCache_BypassPending());  // the piece's method flags hold 0x200
  RenderMethod* method = m->method;
  BMGL::StreamSlot* slots = method->Slots();
  const int32_t sv = method->FindSlot(kVt1), st = method->FindSlot(kTexStream), sc = method->FindSlot(kConstStream);
  ASSERT_GE(sv, 0);
  ASSERT_GE(st, 0);
  ASSERT_GE(sc, 0);
  EXPECT_EQ(slots[sv].data, vt + 16);
  EXPECT_EQ(slots[sv].size, 16u);
  EXPECT_EQ(slots[st].size, ModelMaterial::kTextureItemSize);
  EXPECT_NE(slots[st].data, nullptr);
  EXPECT_EQ(std::memcmp(slots[sc].data, "\x01\x02\x03\x04", 4), 0);

  // An override keeps the object's buffer (plus the entry's offset) and
  // keeps items out of that slot.
  float buffer[16] = {};
  // The override replaces the chunk's address and not the entry's offset, so the object's buffer
  // must be laid out like the chunk: the slot gets buffer + 16 bytes.
  m->SetOverride(kVt1, buffer, sizeof buffer);
  EXPECT_EQ(m->Bind(4, &chunks, pr, prSize), 4);
  EXPECT_EQ(slots[sv].data, reinterpret_cast<uint8_t*>(buffer) + 16);
  m->ClearOverrides();
  EXPECT_EQ(m->Bind(4, &chunks, pr, prSize), 4);
  EXPECT_EQ(slots[sv].data, vt + 16);
}

TEST_F(Materials, RebuildReResolvesEverySlot) {
  Pack p;
  ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2, {Tex("body")}));
  GfxOptions_Get().carMethodFlags = kWideOnly;
  MaterialSet set(2);
  set.Load(p.Build());
  ModelMaterial* m = set.Get(0);
  ASSERT_NE(m, nullptr);
  auto slotOf = [&](uint32_t stream) {
    for (const MaterialItem& it : m->items)
      if (it.streamId == stream) return it.slot;
    // This differs from -1, so a missing item can't be mistaken for an item that has no slot.
    return -2;
  };
  const int32_t constSlot = slotOf(kConstStream);
  ASSERT_GE(constSlot, 0);
  EXPECT_EQ(m->method->LayerCount(), 3);
  // Without the feature bit the constant's group goes, and so does its slot.
  MethodCache_Get()->RebuildAll(0);
  MaterialSet_RefreshSlots();
  // The two layers of group 0 are left. The texture layer stays because the material's variant
  // hasn't changed.
  EXPECT_EQ(m->method->LayerCount(), 2);
  EXPECT_EQ(slotOf(kConstStream), -1);
  EXPECT_EQ(slotOf(kTexStream), m->method->FindSlot(kTexStream));
  MethodCache_Get()->RebuildAll(kWideOnly);
  MaterialSet_RefreshSlots();
  EXPECT_EQ(slotOf(kConstStream), constSlot);
  // The rebuilt method keeps its key: it is still found under the old mask.
  EXPECT_EQ(MethodCache_Get()->Find("body", kWideOnly, 2), m->method);
}

TEST_F(Materials, SecondStreamBlocksAreSharedPerLayerIdAndType) {
  // The factory must be known before cache.Add, which builds the layers.
  BMGL::Layer::RegisterFactory(TestFactory);
  MethodCache cache;
  for (const char* name : {"one", "two"}) {
    // Both methods have one layer on stream 5, made by factory 900 with id 33; only their names
    // differ, so their second streams can be shared.
    ModelMethodDesc m{name, {{0, 1, 0}}, {{5, 900, 33, 0}}, {}};
    CrpWriter w;
    ModelWriter_AddMethod(w.Root(), m);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    UDataFile f;
    ASSERT_TRUE(f.LoadFromMemory(bytes.data(), bytes.size(), false));
    // The file is gone at the end of each pass, while the methods are used after the loop.
    ASSERT_TRUE(cache.Add(f.Root()->FindItem(kTagRMth), 0, 0));
  }
  RenderMethod* a = cache.Find("one", 0, 0);
  RenderMethod* b = cache.Find("two", 0, 0);
  ASSERT_EQ(a->SlotCount(), 2);
  // The layer takes one slot for its data stream and a second one for this block: 8 bytes and then
  // 4 for each of 252 vertices, 1016 in all.
  EXPECT_EQ(a->Slots()[1].size, 8u + 4u * 252u);
  EXPECT_EQ(a->Slots()[1].data, b->Slots()[1].data);
  EXPECT_EQ(cache.DataBlockCount(), 1u);
  // Small ids past the table have no slot.
  EXPECT_EQ(a->FindSlot(5), 0);
  EXPECT_EQ(a->FindSlot(1), -1);
  EXPECT_EQ(a->FindSlot(60000), -1);
}

TEST_F(Materials, HostileRecordsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Pack&)> damage;
    const char* message;
  };
  // This overwrites four bytes of the method record inside the writer, so it only has an effect
  // before the pack is built.
  auto patchMethod = [](Pack& p, size_t at, uint32_t v) {
    CrpItem& rm = *p.writer.Root().Items().front();
    std::memcpy(rm.data.buffer().data() + at, &v, 4);
  };
  // Each case spoils one value or cuts one record and names part of the message it must cause. The
  // second claims 9 layer entries for a group of a method that has 4.
  const Case cases[] = {
      {"layer count", [&](Pack& p) { patchMethod(p, 20, 0x10000000u); }, "do not fit"},
      {"group range", [&](Pack& p) { patchMethod(p, 28 + 4, 9); }, "runs past its layer entries"},
      {"short method", [&](Pack& p) { p.writer.Root().Items().front()->data.buffer().resize(20); }, "too short"},
      {"texture count",
       [](Pack& p) {
         ModelMaterialDesc d = Material(0, 2);
         std::vector<uint8_t> rec = ModelWriter_MaterialRecord(d);
         // The texture count becomes 255 while the record holds no textures, so the list would run
         // far past its end.
         rec[8] = 0xFF;
         p.writer.Root().AddItem(UDATA_TAGS("mt"), 0).SetBytes(rec.data(), rec.size());
       },
       "do not fit"},
      {"constant offset",
       [](Pack& p) {
         std::vector<uint8_t> rec = ModelWriter_MaterialRecord(Material(0, 2));
         rec[32 + 4] = 0x40;  // offset 64 of a 4-byte area
         p.writer.Root().AddItem(UDATA_TAGS("mt"), 0).SetBytes(rec.data(), rec.size());
       },
       "lies outside its record"},
      {"bank", [](Pack& p) { p.writer.Root().AddItem(UDATA_TAGS("sf"), 1).data.cstr("SHPI garbage"); }, "is refused"},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    // A fresh cache for each case keeps a good "body" method from an earlier case from being found
    // in place of the damaged one.
    MethodCache_Create();
    Pack p;
    // Those two cases add their own damaged material under index 0, so the good one is left out to
    // keep it from taking that place.
    if (std::string(c.name) != "texture count" && std::string(c.name) != "constant offset")
      ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2));
    c.damage(p);
    MaterialSet set(2);
    set.Load(p.Build());
    EXPECT_TRUE(testing_support::error_contains(c.message) || testing_support::warning_contains(c.message)) << c.name;
    // A refused bank costs only its textures and the material is still made. In the other cases
    // the method or the material record is bad, so nothing may be left at index 0.
    if (std::string(c.name) != "bank") {
      EXPECT_EQ(set.Get(0), nullptr) << c.name;
    }
  }
}

TEST_F(Materials, HostilePiecesAndBankNamesAreRefused) {
  Pack p;
  ModelPieceDesc piece;
  // The offset 4096 lies far beyond the 64 bytes of the vertex chunk.
  piece.streams = {{kVt1, 4096, 16, kGeomVertices, 0}};
  ModelWriter_PieceRecord(p.article->AddItem(UDATA_TAGS("pr"), 0).data, piece);
  ModelWriter_AddMaterial(p.writer.Root(), Material(0, 2));
  const UDataEntry* root = p.Build();
  MaterialSet set(2);
  set.Load(root);
  ModelMaterial* m = set.Get(0);
  ASSERT_NE(m, nullptr);
  GeomChunkSet chunks(FirstArticle(root));
  uint32_t size = 0;
  const uint8_t* pr = chunks.GetData(kGeomPieces, 0, &size);
  // An offset past its chunk binds nothing.
  EXPECT_EQ(m->Bind(4, &chunks, pr, size), 4);
  EXPECT_TRUE(testing_support::error_contains("lies outside its chunk"));
  EXPECT_EQ(m->method->Slots()[m->method->FindSlot(kVt1)].data, nullptr);
  // More than 252 vertices would overflow the shared second-stream blocks.
  EXPECT_EQ(m->Bind(253, &chunks, pr, size), -1);
  EXPECT_TRUE(testing_support::error_contains("a piece of 253 vertices"));
  // Counts that run past the record.
  std::vector<uint8_t> copy(pr, pr + size);
  copy[40] = 0xFF;
  EXPECT_EQ(m->Bind(4, &chunks, copy.data(), copy.size()), -1);
  EXPECT_TRUE(testing_support::error_contains("do not fit"));
  // Here the record itself is sound but is said to be only 20 bytes long, so Bind has to go by the
  // size it is given.
  EXPECT_EQ(m->Bind(4, &chunks, copy.data(), 20), -1);

  // Bank names from model data are joined to a folder: plain names only.
  testing_support::clear_errors();
  testing_support::clear_warnings();
  CrpWriter w;
  // One name climbs out of the folder with backslashes and the other with a forward slash.
  w.Root().AddItem(UDATA_TAGS("sn"), 0).data.cstr("\\..\\..\\etc\\passwd");
  w.Root().AddItem(UDATA_TAGS("sn"), 1).data.cstr("../up.fsh");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  UDataFile f;
  ASSERT_TRUE(f.LoadFromMemory(bytes.data(), bytes.size(), false));
  MaterialSet named(0);
  named.Load(f.Root());
  EXPECT_TRUE(testing_support::warning_contains("is not a plain file name"));
}

TEST_F(Materials, TheGeneratedTrackHasTexturedMaterialsAfterItsSurfaceWords) {
  TrackGenModel track;
  ASSERT_TRUE(TrackGen_Make("stadium", &track));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(TrackGen_BuildPack(track, &bytes));
  UDataFile f;
  ASSERT_TRUE(f.LoadFromMemory(bytes.data(), bytes.size(), false));
  MaterialSet set(0);
  set.Load(f.Root());
  // The track's own materials, then the lamps' glass and housing and the
  // light a lamp lays on a car: its glow again, made for the second
  // texture stage (the car draws it times its paint), the glass's for the
  // first.
  ASSERT_FALSE(track.lamps.empty());
  // The three extra materials follow the track's own, so the indexes of the road surfaces don't
  // move when lamps are added.
  ASSERT_EQ(set.Size(), track.materials.size() + 3);
  uint32_t lite, glassName;
  std::memcpy(&lite, "lite", 4);
  std::memcpy(&glassName, "lamp", 4);
  const Texture* light = set.FindTexture(UDATA_INDEXED(UDATA_TAGS("sf"), 0), lite);
  const Texture* glow = set.FindTexture(UDATA_INDEXED(UDATA_TAGS("sf"), 0), glassName);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(light->Stage(), 1);
  EXPECT_EQ(glow->Stage(), 0);
  const char* names[3] = {"road", "verg", "wall"};
  // The track's first materials must come in exactly this order, each named by the four characters
  // of its texture.
  for (size_t i = 0; i < 3 && i < set.Size(); ++i) {
    ModelMaterial* m = set.Get(uint32_t(i));
    ASSERT_NE(m, nullptr) << i;
    uint32_t tag;
    std::memcpy(&tag, names[i], 4);
    EXPECT_EQ(m->nameTag, tag);
    ByteReader r(m->record, 4);
    // A material's record starts with the surface word, so its first four bytes can be read
    // without decoding the rest.
    EXPECT_EQ(r.u32(), track.materials[i]);  // the surface word stays first
    ASSERT_FALSE(m->items.empty());
    EXPECT_NE(m->items[0].pointer, nullptr);
  }
  // The first index past the track's own materials is the glass, and the next one is the housing.
  ModelMaterial* glass = set.Get(uint32_t(track.materials.size()));
  ASSERT_NE(glass, nullptr);
  uint32_t lamp;
  std::memcpy(&lamp, "lamp", 4);
  EXPECT_EQ(glass->nameTag, lamp);
  EXPECT_NE(set.Get(uint32_t(track.materials.size() + 1)), nullptr);
  EXPECT_FALSE(testing_support::error_contains("MaterialSet::Load"));
}
