// The texture pool, budget, pages and shared banks on the recording driver:
// one texture per key and states and ":CLONE" copies, halving and mip
// levels by class and level (stored mip levels included), the ".dtx"
// budget, overlays drawn onto editable pages and the banks of the sample
// data.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_budget.h"
#include "game/common/render/tex_page.h"
#include "game/common/render/tex_pool.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/tex_writer.h"

namespace {

uint32_t N(const char* s) { return TexPool_Name(s); }

class TexPool : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    MEM_initramsize(48u << 20);
    GfxOptions_Reset();
    GfxCaps_Get().mipmapsUsable = 1;
    TexBudget_SetLevel(0);
    // 1555, 565 and 4444 offered (each stored as itself).
    setenv("QUARRY_RECORD_FORMATS", "3=8,4=13,6=8,7=8", 1);
    OpenRecord();
    tm_ = std::make_unique<TextureManager>(nullptr);
    TextureManager::SetCurrent(tm_.get());
  }
  void TearDown() override {
    SharedBanks_Free();
    TextureManager::SetCurrent(nullptr);
    tm_.reset();
    DTEX_shutdown();
    GfxOptions_Reset();
    TexBudget_SetLevel(0);
    InstallPaths_Free();
    BmglTest::TearDown();
    MEM_shutdown();
  }
  // A square shape of one pixel value (its bytes little-endian).
  static Shape* Square(int32_t width, int32_t depth, uint32_t pixel) {
    Shape* s = SHAPE_create(width, width, depth, 0);
    const int32_t bytes = SHAPE_storagebits(SHAPE_bitdepth(s)) / 8;
    for (int64_t i = 0; i < int64_t{width} * width; ++i)
      for (int32_t b = 0; b < bytes; ++b) SHAPE_pixels(s)[i * bytes + b] = static_cast<uint8_t>(pixel >> (8 * b));
    return s;
  }
  // The mip levels of the texture's DTEX type.
  static int32_t Mips(const Texture* t) {
    return t && t->Dtex() ? DTEX_type(t->Dtex()->type)->mip & 0xFF : -1;
  }
  // An ARGB colour as the texture stores it.
  static std::vector<uint8_t> Stored(const Texture* t, uint32_t argb) {
    std::vector<uint8_t> out(4, 0);
    EXPECT_EQ(TEXTURE_converttype(6, 0, t->Format(), 0, &argb, out.data(), nullptr, nullptr, 1), 1);
    out.resize(static_cast<size_t>(SHAPE_storagebits(SHAPE_typebits(TEXTURE_toshapetype(t->Format()))) / 8));
    return out;
  }
  static std::vector<uint8_t> Texel(const Texture* t, int64_t index) {
    DtexInfo info{};
    DTEX_getinfo(t->Dtex(), &info);
    const int64_t bytes = SHAPE_storagebits(SHAPE_typebits(TEXTURE_toshapetype(t->Format()))) / 8;
    EXPECT_GT(bytes, 0) << "format " << t->Format();
    return std::vector<uint8_t>(info.texels + index * bytes, info.texels + (index + 1) * bytes);
  }
  void Install(int entry, const std::string& prefix) {
    std::string lines;
    for (int i = 0; i < kInstallPathCount; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += std::string(tag) + (i == entry ? prefix : "") + "\n";
    }
    InstallPaths_Parse(lines);
  }
  std::unique_ptr<TextureManager> tm_;
  testing_support::TempDir tmp_{"texpool"};
};

// ---- The pool --------------------------------------------------------------------------

TEST_F(TexPool, SameKeyAndStatesGiveOneTextureOtherStatesAClone) {
  Shape* s = Square(16, 565, 0x1234);
  {
    TexturePool pool(tm_.get(), 4);
    Texture* a = pool.MakeTexture(s, 0, N("ABCD"), nullptr, 0, false, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "ABCD      ");
    EXPECT_EQ(pool.MakeTexture(s, 0, N("ABCD"), nullptr, 0, false, 0), a);
    StateBlock plain;
    plain.InitTexture();
    EXPECT_EQ(pool.MakeTexture(s, 0, N("ABCD"), &plain, 0, false, 0), a);  // the states it has

    StateBlock tiled = plain;
    tiled.SetTiling(1);
    Texture* c = pool.MakeTexture(s, 0, N("ABCD"), &tiled, 0, false, 0);
    ASSERT_NE(c, a);
    EXPECT_STREQ(c->Name(), "ABCD:CLONE");
    EXPECT_EQ(c->Dtex(), a->Dtex());
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(c->Stages().v[5], 1);
    EXPECT_EQ(pool.MakeTexture(nullptr, 0, N("ABCD"), &tiled, 0, false, 0), c);
    EXPECT_EQ(pool.FindTexture(0, N("ABCD")), a);
    EXPECT_EQ(DTEX_texturecount(), 1);

    // Keys order by owner, then name; equal keys keep insertion order.
    Texture* other = pool.MakeTexture(s, 7, N("ABCD"), nullptr, 0, false, 0);
    Texture* car = pool.MakeTexture(s, 0, 3, nullptr, 0, false, 0);
    EXPECT_STREQ(car->Name(), "CAR3      ");
    EXPECT_EQ(pool.FindTexture(0, 3), car);  // keyed by the number as given
    std::vector<Texture*> order;
    for (const auto& [key, e] : pool.Entries()) order.push_back(e.texture);
    EXPECT_EQ(order, (std::vector<Texture*>{car, a, c, other}));
    EXPECT_EQ(pool.Entries().find({0, N("ABCD")})->second.owned + std::next(pool.Entries().find({0, N("ABCD")}))->second.owned, 1);
    EXPECT_EQ(pool.FindTexture(0, N("ABCE")), nullptr);
    EXPECT_EQ(pool.MakeTexture(nullptr, 0, N("NONE"), nullptr, 0, false, 0), nullptr);

    // AddTexture: an owned copy after the key's entries.
    TexturePoolEntry* e = pool.AddTexture(a, 0, N("ABCD"), &tiled, 0, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->owned, 1);
    EXPECT_EQ(e->texture->Dtex(), a->Dtex());
    EXPECT_EQ(pool.FindTexture(0, N("ABCD")), a);
    pool.Clear();
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_EQ(DTEX_texturecount(), 0);  // every copy let its DTEX texture go
  }
  MEM_free(s);
}

TEST_F(TexPool, StoredMipClassesSetStageEntry3AndStillFindTheirTextures) {
  // Class 0 has the stored-mips option at level 1: the textures' entry 3 is
  // 1 whatever the caller asked, and asking again finds the same texture.
  TexBudget_SetLevel(1);
  Shape* s = Square(16, 565, 0x2345);
  {
    TexturePool pool(tm_.get(), 0);
    StateBlock st;
    st.InitTexture();
    Texture* a = pool.MakeTexture(s, 1, N("TRK1"), &st, 1, true, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Stages().v[3], 1);
    EXPECT_EQ(pool.MakeTexture(s, 1, N("TRK1"), &st, 1, true, 0), a);
    EXPECT_EQ(pool.Size(), 1u);
  }
  {
    TexBudget_SetLevel(0);  // no such option: entry 3 is 0
    TexturePool pool(tm_.get(), 0);
    StateBlock st;
    st.InitTexture();
    st.SetSlot3(1);
    EXPECT_EQ(pool.MakeTexture(s, 1, N("TRK1"), &st, 1, true, 0)->Stages().v[3], 0);
  }
  MEM_free(s);
}

TEST_F(TexPool, HalvingAndMipCountsByClassAndLevel) {
  struct Case {
    int32_t level, cls, width;
    int32_t wantWidth, wantMips;
    bool frontend = false;
  };
  const Case cases[] = {
      {0, 0, 256, 128, 0},        // halves 256, no mip levels
      {0, 0, 512, 256, 0},        // halved once only
      {3, 0, 256, 256, 7},        // keeps its width, mip-mapped
      {2, 0, 64, 64, 5},
      {1, 0, 128, 64, 5},         // stored-mips class without stored levels: halved
      {1, 2, 256, 128, 6},        // working copy, mip-mapped
      {0, 2, 64, 32, 0},
      {0, 2, 32, 32, 0},          // no flag for 32
      {0, 4, 256, 256, 0},
      {0, 0, 256, 256, 0, true},  // the frontend's class
      {3, 0, 2, 2, 0},            // too narrow for mip levels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " class " << c.cls << " width " << c.width);
    TexBudget_SetLevel(c.level);
    GfxSetup_SetFrontendMode(c.frontend ? 1 : 0);
    Shape* s = Square(c.width, 565, 0x4321);
    Texture* t = TexturePool_CreateTexture(s, N("HALF"), c.cls, tm_.get(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), c.wantWidth);
    EXPECT_EQ(Mips(t), c.wantMips);
    tm_->DestroyTexture(t);
    MEM_free(s);
  }
  GfxSetup_SetFrontendMode(0);
  // Mip-maps unusable: none made; stage bits only with two-stage texturing.
  TexBudget_SetLevel(3);
  GfxCaps_Get().mipmapsUsable = 0;
  Shape* s = Square(64, 565, 0x4321);
  Texture* t = TexturePool_CreateTexture(s, N("NOMP"), 0, tm_.get(), 0x10000);
  EXPECT_EQ(Mips(t), 0);
  EXPECT_EQ(t->Stage(), 1);
  tm_->DestroyTexture(t);
  TEXSTAGE_setfallback(true);
  t = TexturePool_CreateTexture(s, N("NOMP"), 0, tm_.get(), 0x10000);
  EXPECT_EQ(t->Stage(), 0);
  tm_->DestroyTexture(t);
  MEM_free(s);
}

TEST_F(TexPool, StoredMipLevelsHalveAndFillTheChain) {
  // A 128-wide 8888 shape holding two stored levels: A (level 0), B, C.
  constexpr uint32_t A = 0xFF112233, B = 0xFF445566, C = 0xFF778899;
  const int64_t l0 = 128 * 128 * 4, l1 = l0 / 4, l2 = l1 / 4;
  auto make = [&](uint32_t levels, int64_t blockBytes) {
    auto* s = static_cast<Shape*>(MEM_alloc("stored", blockBytes, 0));
    SHAPE_setheader(s, SHAPE_TYPE_8888, 128, 128);
    SHAPE_wr32(SHAPE_bytes(s) + 12, levels << 28);
    const uint32_t colours[3] = {A, B, C};
    int64_t at = 16;
    for (int k = 0; k < 3 && at < blockBytes; ++k) {
      const int64_t n = (k == 0 ? l0 : k == 1 ? l1 : l2) / 4;
      for (int64_t i = 0; i < n && at + 4 <= blockBytes; ++i, at += 4) SHAPE_wr32(SHAPE_bytes(s) + at, colours[k]);
    }
    return s;
  };
  TexBudget_SetLevel(1);  // class 0: halves 128 by its stored level, 5 mip levels
  Shape* stored = make(2, 16 + l0 + l1 + l2);
  Texture* t = TexturePool_CreateTexture(stored, N("MIPS"), 0, tm_.get(), 0);
  ASSERT_EQ(t->Width(), 64);
  EXPECT_EQ(Mips(t), 5);
  EXPECT_EQ(Texel(t, 0), Stored(t, B));            // level 0: the stored level 1
  EXPECT_EQ(Texel(t, 64 * 64), Stored(t, C));      // level 1: the stored level 2
  EXPECT_EQ(Texel(t, 64 * 64 + 32 * 32), Stored(t, C));  // sampled from it
  tm_->DestroyTexture(t);
  EXPECT_TRUE(testing_support::errors().empty());

  // No stored level: halved by sampling level 0.
  Shape* none = make(0, 16 + l0);
  t = TexturePool_CreateTexture(none, N("MIPS"), 0, tm_.get(), 0);
  EXPECT_EQ(t->Width(), 64);
  EXPECT_EQ(Texel(t, 0), Stored(t, A));
  tm_->DestroyTexture(t);
  EXPECT_TRUE(testing_support::errors().empty());

  // Levels recorded but not in the block: reported, then halved the same way.
  Shape* lying = make(2, 16 + l0);
  t = TexturePool_CreateTexture(lying, N("MIPS"), 0, tm_.get(), 0);
  EXPECT_EQ(t->Width(), 64);
  EXPECT_EQ(Texel(t, 0), Stored(t, A));
  EXPECT_TRUE(testing_support::error_contains("records 2 stored mip levels"));
  tm_->DestroyTexture(t);
  for (Shape* s : {stored, none, lying}) MEM_free(s);
}

TEST_F(TexPool, ReloadRefillsTheTextureOfTheSameSizeOnly) {
  TexBudget_SetLevel(2);  // class 0: 5 mip levels at 64
  Shape* a = Square(64, 565, 0x1111);
  Shape* b = Square(64, 565, 0x2222);
  Shape* wide = Square(128, 565, 0x3333);
  Texture* t = TexturePool_CreateTexture(a, N("RELD"), 0, tm_.get(), 0);
  TexturePool_ReloadTexture(t, b, N("RELD"), 0);
  EXPECT_EQ(Texel(t, 0), Texel(t, 64 * 64));  // the chain was rebuilt from b
  const std::vector<uint8_t> before = Texel(t, 0);
  TexturePool_ReloadTexture(t, wide, N("RELD"), 0);
  EXPECT_TRUE(testing_support::error_contains("TexturePool_ReloadTexture"));
  EXPECT_EQ(Texel(t, 0), before);
  tm_->DestroyTexture(t);
  for (Shape* s : {a, b, wide}) MEM_free(s);
}

TEST_F(TexPool, LoadBankMakesEveryEntryPackedShapesIncluded) {
  FshWriter w;
  std::vector<uint8_t> px;
  for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {0x34, 0x12});
  w.Add("ZZZZ", SHAPE_TYPE_565, 16, 16, px);
  w.AddPacked("PACK", SHAPE_TYPE_565, 16, 16, px);
  w.Duplicate("AAAA", 0);
  const std::string path = tmp_.str() + "/bank.fsh";
  ASSERT_TRUE(w.WriteFile(path));
  TexturePool pool(tm_.get(), 4);
  ASSERT_TRUE(pool.LoadBank(path.c_str(), 0));
  EXPECT_EQ(pool.Size(), 3u);
  const Texture* packed = pool.FindTexture(0, N("PACK"));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->Width(), 16);
  EXPECT_EQ(Texel(packed, 255), Texel(pool.FindTexture(0, N("ZZZZ")), 255));
  EXPECT_EQ(Texel(packed, 255), (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_STREQ(pool.FindTexture(0, N("AAAA"))->Name(), "AAAA      ");
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_FALSE(pool.LoadBank((tmp_.str() + "/nosuch.fsh").c_str(), 0));
  EXPECT_EQ(pool.Size(), 3u);
}

TEST_F(TexPool, TexturesOutlivingTheDynamicTexturePoolAreDroppedNotDestroyed) {
  Shape* s = Square(16, 565, 0x1234);
  TexturePool pool(tm_.get(), 4);
  pool.MakeTexture(s, 0, N("LATE"), nullptr, 0, true, 0);
  DTEX_shutdown();  // frees every DTEX texture's memory
  pool.Clear();
  EXPECT_EQ(pool.Size(), 0u);
  EXPECT_TRUE(testing_support::warning_contains("outlived the dynamic-texture pool"));
  MEM_free(s);
}

// ---- The budget ------------------------------------------------------------------------

TEST_F(TexPool, ClassTableAndTheFrontendClass) {
  TexBudget_SetLevel(1);
  const TexClassInfo c0 = TexBudget_ClassInfo(0);
  EXPECT_EQ(c0.depth, 16);
  EXPECT_EQ(c0.sizeFlags, 0x07);
  EXPECT_EQ(c0.options, 0x26);
  TexBudget_SetLevel(3);
  EXPECT_EQ(TexBudget_ClassInfo(1).depth, 32);
  EXPECT_EQ(TexBudget_ClassInfo(9).options, TexBudget_ClassInfo(5).options);  // outside: class 5
  GfxSetup_SetFrontendMode(1);
  EXPECT_EQ(TexBudget_ClassInfo(1).depth, 16);
  GfxSetup_SetFrontendMode(0);
  TexBudget_SetLevel(7);
  EXPECT_EQ(TexBudget_Level(), 3);
  // The recommended level, 3 lowered to 2 below 32 bits.
  GfxMachine_Get() = GfxMachine{600000000, 128ll << 20};
  GfxCaps_Get().textureMemoryLeft = 16ll << 20;
  for (const auto& [depth, level] : {std::pair{32, 3}, {24, 2}, {16, 2}}) {
    GameDisplayMode_Get().depth = depth;
    TexBudget_SetDetail();
    EXPECT_EQ(TexBudget_Level(), level) << depth;
  }
}

// Record 9 (256 wide, format 3) at level 0: class 0 halves 256 and 128 and
// makes no mip levels, so its class-0 count goes to the mip-less 128-wide
// format-3 type and none to its own.
TEST_F(TexPool, DtxRecord9AtLevel0) {
  TexBudget_SetLevel(0);
  uint8_t zero[kDtxRecords] = {}, nine[kDtxRecords] = {};
  nine[9] = 10;
  TexDtxParam a[kDtxRecords], b[kDtxRecords];
  TexBudget_DtxParams(zero, a);
  TexBudget_DtxParams(nine, b);
  for (int32_t k = 0; k < kDtxRecords; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b[k].mipSum, a[k].mipSum);
    EXPECT_EQ(b[k].plainSum - a[k].plainSum, k == 7 ? 10 : 0);
  }
  EXPECT_EQ(b[7].width, 128);
  EXPECT_EQ(b[7].format, 3);
  // Its class-2 and class-3 counts follow the halving: 14 and 2 here.
  EXPECT_EQ(a[7].plainSum, 14 + 2);
  EXPECT_EQ(a[0].plainSum, 3);
  EXPECT_EQ(a[0].clut, 4);
  EXPECT_EQ(a[9].mips, 7);
  // At level 3 nothing halves 256: record 9 keeps its own counts (21 + 3 + file).
  TexBudget_SetLevel(3);
  TexBudget_DtxParams(nine, b);
  EXPECT_EQ(b[9].mipSum + b[9].plainSum, 21 + 3 + 10);
  EXPECT_EQ(b[9].mipSum, 10);  // class 0 makes mip levels at level 3
}

TEST_F(TexPool, DtxFilesShortFilesAndTheBuiltInRows) {
  auto param = [](int32_t width, int32_t format, int32_t mip) {
    for (int32_t i = 0; i < DTEX_typecount(); ++i) {
      const DtexType* t = DTEX_type(i);
      if (t->width == width && t->format == format && t->mip == mip) return t->param[0];
    }
    return -1;
  };
  const std::string dir = tmp_.str() + "/";
  Install(6, dir);
  TexBudget_SetLevel(0);
  // The sample file: one byte per record.
  ASSERT_TRUE(TOOLS_savebytes(dir + "loop.dtx", tools::DtxWriter_Build(tools::DtxWriter_SampleCounts())));
  uint8_t counts[kDtxRecords];
  const auto sample = tools::DtxWriter_SampleCounts();
  TexBudget_ReadDtx(sample.data(), sample.size(), counts);
  TexDtxParam want[kDtxRecords];
  TexBudget_DtxParams(counts, want);
  TexBudget_Setup("loop");
  EXPECT_EQ(param(128, 3, 0), want[7].plainSum);
  EXPECT_EQ(param(64, 3, 0), want[5].plainSum);

  // A short file: the missing bytes count 0 (nothing past it is read).
  DTEX_shutdown();
  const std::vector<uint8_t> shortFile = {0, 0, 0, 0, 0, 0, 0, 9};
  ASSERT_TRUE(TOOLS_savebytes(dir + "short.dtx", shortFile));
  uint8_t padded[kDtxRecords] = {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
  TexBudget_DtxParams(padded, want);
  EXPECT_TRUE(TexBudget_LoadDtx("short"));
  EXPECT_EQ(param(128, 3, 0), want[7].plainSum);
  EXPECT_EQ(param(256, 3, 0), want[9].plainSum);
  ASSERT_TRUE(TOOLS_savebytes(dir + "empty.dtx", {}));
  EXPECT_TRUE(TexBudget_LoadDtx("empty"));
  EXPECT_TRUE(testing_support::errors().empty());

  // No file: the level's rows (64 wide, format 3: 52 at level 0).
  DTEX_shutdown();
  EXPECT_FALSE(TexBudget_LoadDtx("nosuch"));
  TexBudget_Setup("nosuch");
  EXPECT_EQ(param(64, 3, 0), 52);
  EXPECT_EQ(param(256, 3, 0), -1);  // a count of 0 installs nothing
  // A track name that is not a plain file name is refused.
  EXPECT_FALSE(TexBudget_LoadDtx("../loop"));
  EXPECT_TRUE(testing_support::error_contains("TexBudget_LoadDtx"));
  // Level 3 has no rows; the frontend has its twelve.
  DTEX_shutdown();
  TexBudget_SetLevel(3);
  TexBudget_Setup("nosuch");
  EXPECT_EQ(DTEX_typecount(), 0);
  TexBudget_SetupFrontend();
  EXPECT_EQ(param(256, 7, 0), 16);
}

// ---- Pages and overlays ----------------------------------------------------------------

class TexPages : public TexPool {
 protected:
  // An overlay bank: 565 shapes of one colour.
  struct Overlay {
    const char* name;
    int16_t page, threshold;
    int32_t x, y, size;
    uint16_t colour;
  };
  static std::vector<uint8_t> Bank(const std::vector<Overlay>& overlays) {
    FshWriter w;
    for (const Overlay& o : overlays) {
      std::vector<uint8_t> px;
      for (int32_t i = 0; i < o.size * o.size; ++i) {
        px.push_back(static_cast<uint8_t>(o.colour));
        px.push_back(static_cast<uint8_t>(o.colour >> 8));
      }
      FshShape& s = w.Add(o.name, SHAPE_TYPE_565, static_cast<int16_t>(o.size), static_cast<int16_t>(o.size), px);
      s.hotx = o.page;
      s.hoty = o.threshold;
      s.posx = o.x;
      s.posy = o.y;
    }
    return w.Build();
  }
  static uint16_t Pixel(const TexturePage& page, int32_t x, int32_t y) {
    DtexInfo info{};
    DTEX_getinfo(page.texture->Dtex(), &info);
    const uint8_t* p = info.texels + (int64_t{y} * page.textureWidth + x) * 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void MakePage(TexturePage* page, TexturePool* pool, const char* name, uint16_t colour) {
    DrawWindow* src = WINDOW_new(16, 16, 565, 0);
    WindowState st;
    WINDOW_savestate(&st);
    WINDOW_set(src);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) WINDOW_putpixel(x, y, colour);
    WINDOW_restorestate(&st);
    page->budgetClass = 3;
    page->name = N(name);
    page->pool = pool;
    page->states = nullptr;
    ASSERT_TRUE(page->Init(src, true));
    WINDOW_kill(src);
  }
};

TEST_F(TexPages, OverlaysFadeByValueAndRedrawFromThePristineCopy) {
  EXPECT_EQ(TexturePageIndex::FadeOpacity(100.0f), 255);
  EXPECT_EQ(TexturePageIndex::FadeOpacity(20.0f), 70);
  EXPECT_EQ(TexturePageIndex::FadeOpacity(1.0f), 4);  // 3.5 to the nearest
  EXPECT_EQ(TexturePageIndex::FadeOpacity(INFINITY), 255);

  TexturePool pool(tm_.get(), 3);
  TexturePage pages[2];
  MakePage(&pages[0], &pool, "PNT0", 0x1234);
  MakePage(&pages[1], &pool, "PNT1", 0x1234);
  ASSERT_NE(pages[1].pristine, nullptr);
  const std::vector<uint8_t> bank = Bank({
      {"0005", 1, 0, 2, 3, 4, 0xFFFF},    // page 1, fades in by value 5
      {"0002", 1, 50, 8, 8, 2, 0xF800},   // page 1, drawn above 50 of value 2
  });
  TexturePageIndex index;
  ASSERT_EQ(index.Build(reinterpret_cast<const ShapeBank*>(bank.data()), nullptr, 0), 2);
  ASSERT_EQ(index.Groups().size(), 1u);
  EXPECT_EQ(index.Groups()[0].page, 1);
  EXPECT_EQ(index.Groups()[0].entries[1].threshold, 50.0f);

  float values[10] = {};
  values[5] = 100.0f;
  values[2] = 60.0f;
  index.Apply(pages, 2, values);
  const uint16_t full = Pixel(pages[1], 2, 3);
  EXPECT_NE(full, 0x1234);
  EXPECT_EQ(Pixel(pages[1], 8, 8), 0xF800);
  EXPECT_EQ(Pixel(pages[1], 0, 0), 0x1234);
  EXPECT_EQ(Pixel(pages[0], 2, 3), 0x1234);  // another page
  // Twice the same texels: the pristine copy goes down first.
  DtexInfo info{};
  DTEX_getinfo(pages[1].texture->Dtex(), &info);
  const std::vector<uint8_t> once(info.texels, info.texels + 16 * 16 * 2);
  index.Apply(pages, 2, values);
  EXPECT_EQ(std::vector<uint8_t>(info.texels, info.texels + 16 * 16 * 2), once);
  // Lower values: a weaker fade, and the drawn overlay is gone again.
  values[5] = 20.0f;
  values[2] = 40.0f;
  index.Apply(pages, 2, values);
  EXPECT_NE(Pixel(pages[1], 2, 3), full);
  EXPECT_NE(Pixel(pages[1], 2, 3), 0x1234);
  EXPECT_EQ(Pixel(pages[1], 8, 8), 0x1234);
  values[5] = 0.0f;
  index.Apply(pages, 2, values);
  EXPECT_EQ(Pixel(pages[1], 2, 3), 0x1234);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(TexPages, ReloadRefillsTheTextureAndThePristineCopy) {
  TexturePool pool(tm_.get(), 3);
  TexturePage page;
  MakePage(&page, &pool, "PNT0", 0x1234);
  DrawWindow* other = WINDOW_new(16, 16, 565, 0);
  WindowState st;
  WINDOW_savestate(&st);
  WINDOW_set(other);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) WINDOW_putpixel(x, y, 0x4321);
  WINDOW_restorestate(&st);
  page.Reload(other);
  EXPECT_EQ(Pixel(page, 5, 5), 0x4321);
  // Drawing starts from the reloaded texels.
  ASSERT_NE(page.BeginDraw(), nullptr);
  page.EndDraw();
  EXPECT_EQ(Pixel(page, 5, 5), 0x4321);
  WINDOW_kill(other);
}

TEST_F(TexPages, HostileOverlayNamesAndPagesAreRefused) {
  const std::vector<uint8_t> bank = Bank({
      {"0005", 0, 0, 0, 0, 2, 0xFFFF},     // kept
      {"0a05", 0, 0, 0, 0, 2, 0xFFFF},     // a letter for a digit
      {"00 5", 0, 0, 0, 0, 2, 0xFFFF},     // a blank slot digit
      {"0105", 150, 0, 0, 0, 2, 0xFFFF},   // page 150
      {"0205", -1, 0, 0, 0, 2, 0xFFFF},    // page -1
      {"1205", 0, 0, 0, 0, 2, 0xFFFF},     // p 12 past a 10-page filter
      {"0115", 3, 0, 0, 0, 2, 0xFFFF},     // variant 1 where the filter asks 0
  });
  const int32_t filter[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TexturePageIndex index;
  EXPECT_EQ(index.Build(reinterpret_cast<const ShapeBank*>(bank.data()), filter, 10), 1);
  for (const char* what : {"named 30 61 30 35", "named 30 30 20 35", "page 150", "page -1", "names page 12"})
    EXPECT_TRUE(testing_support::warning_contains(what)) << what;
  // Without a filter the variant and page digits only name the shape.
  testing_support::clear_errors();
  testing_support::clear_warnings();
  EXPECT_EQ(index.Build(reinterpret_cast<const ShapeBank*>(bank.data()), nullptr, 0), 3);
  // A group past the object's pages is reported and skipped.
  TexturePool pool(tm_.get(), 3);
  TexturePage page;
  MakePage(&page, &pool, "PNT0", 0x1234);
  float values[10] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  testing_support::clear_errors();
  testing_support::clear_warnings();
  index.Apply(&page, 1, values);
  EXPECT_TRUE(testing_support::warning_contains("TexturePageIndex::Apply"));
}

TEST_F(TexPages, AssignedPagesShareTheTextureAndItsWindows) {
  TexturePool carPool(tm_.get(), 3), otherPool(tm_.get(), 3);
  auto first = std::make_unique<TexturePage>();
  MakePage(first.get(), &carPool, "PNT0", 0x1234);
  {
    TexturePage second;
    second.pool = &otherPool;
    second.Assign(*first, N("PNT9"));
    EXPECT_EQ(second.shared, 1);
    EXPECT_EQ(second.texture, first->texture);
    Texture* added = otherPool.FindTexture(0, N("PNT9"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Dtex(), first->texture->Dtex());
    // Drawing through the second page changes the first's texels.
    DrawWindow* w = second.BeginDraw();
    ASSERT_NE(w, nullptr);
    WINDOW_putpixel(1, 1, 0x0F0F);
    second.EndDraw();
    EXPECT_EQ(Pixel(*first, 1, 1), 0x0F0F);
  }
  // The first page's windows outlived the second.
  ASSERT_NE(first->BeginDraw(), nullptr);
  first->EndDraw();
  EXPECT_EQ(Pixel(*first, 1, 1), 0x1234);
  first.reset();
}

// ---- Shared banks ----------------------------------------------------------------------

TEST_F(TexPool, SharedBanksFromTheSampleFiles) {
  const std::string dir = tmp_.str() + "/";
  ASSERT_TRUE(tools::TexWriter_WriteSampleFiles(dir, dir, "stadium"));
  Install(27, dir);
  SharedBanks_Load();
  ASSERT_NE(SharedBanks_Common(), nullptr);
  EXPECT_EQ(SharedBanks_Common()->Class(), 4);
  for (const char* name : {"SHAD", "BLUR", "HEAD", "SPLT", "SKDP"}) {
    const Texture* t = SharedBanks_Common()->FindTexture(0, N(name));
    ASSERT_NE(t, nullptr) << name;
    EXPECT_NE(t->Dtex(), nullptr) << name;
  }
  EXPECT_EQ(SharedBanks_Common()->FindTexture(0, N("HEAD"))->Width(), 64);
  for (const char* name : {"SMOK", "SPRK", "DIRT", "DROP"})
    EXPECT_NE(SharedBanks_Particles()->FindTexture(0, N(name)), nullptr) << name;
  EXPECT_TRUE(testing_support::errors().empty());
  SharedBanks_Free();
  EXPECT_EQ(SharedBanks_Common(), nullptr);
  EXPECT_EQ(DTEX_texturecount(), 0);

  // Missing banks leave empty pools.
  Install(27, dir + "nowhere/");
  SharedBanks_Load();
  EXPECT_EQ(SharedBanks_Common()->Size(), 0u);
  EXPECT_EQ(SharedBanks_Particles()->Size(), 0u);
  EXPECT_FALSE(SharedBanks_Common()->LoadBank((dir + "nowhere/common.fsh").c_str(), 0));
}

}  // namespace
