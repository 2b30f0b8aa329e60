// Dynamic textures on the record driver: type sizes, the type limit, format
// scoring, allocation phases and the least-recently-used hand-over, read
// from the driver's call log.
#include <algorithm>

#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "tests/drivers/driver_fixture.h"

namespace {

class Dtex : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MEM_initramsize(16u << 20);
    RecordTo();
  }
  void TearDown() override {
    DTEX_setuploadhook(nullptr);
    DTEX_setpalettised(1);
    DTEX_shutdown();
    MEM_shutdown();
    DriverTest::TearDown();
  }
  void Bind(const char* formats = nullptr, const char* cluts = nullptr) {
    if (formats) setenv("QUARRY_RECORD_FORMATS", formats, 1);
    if (cluts) setenv("QUARRY_RECORD_CLUTS", cluts, 1);
    ASSERT_EQ(QUARRY_selectdll("record"), 1);
    ClearCalls();
  }
  // Log lines that start with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  DtexTexture* Make(int32_t width, const char* name, int32_t mip = 0) {
    DtexTexture* t = DTEX_create(width, width, 4, 0, mip, name);
    EXPECT_NE(t, nullptr) << name;
    std::vector<uint8_t> texels(static_cast<size_t>(DTEX_type(t->type)->bytes), 0x5A);
    DTEX_settexels(t, texels.data(), nullptr);
    return t;
  }
};

TEST_F(Dtex, TypeSizesAndTheTypeLimit) {
  Bind();
  DtexTexture* a = DTEX_create(256, 256, 4, 0, 0, "a");
  DtexTexture* b = DTEX_create(256, 256, 4, 0, 2, "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(DTEX_type(a->type)->bytes, 131072);
  EXPECT_EQ(DTEX_type(b->type)->bytes, 131072 + 32768 + 8192);
  EXPECT_EQ(SHAPE_type(a->block), 120);
  EXPECT_EQ(SHAPE_position(b->block), 2u << 28);  // mip levels; bits 13 and 15 clear
  EXPECT_EQ(DTEX_create(0, 0, 4, 0, 0, "x"), nullptr);
  EXPECT_EQ(DTEX_create(8, 16, 4, 0, 0, "x"), nullptr);
  EXPECT_EQ(DTEX_create(12, 12, 4, 0, 0, "x"), nullptr);
  // 32 types in all; the 33rd is refused with a report, not an exit.
  for (int32_t mip = 3; DTEX_typecount() < 32; ++mip) ASSERT_NE(DTEX_create(4, 4, 4, 0, mip, "t"), nullptr);
  EXPECT_NE(DTEX_create(4, 4, 4, 0, 3, "t"), nullptr);  // an existing type still works
  EXPECT_EQ(DTEX_create(8, 8, 4, 0, 0, "33rd"), nullptr);
  EXPECT_TRUE(testing_support::error_contains("too many different texture types"));
  EXPECT_EQ(DTEX_typecount(), 32);
}

TEST_F(Dtex, FormatChoiceFollowsTheScore) {
  // Palettised 8-bit preferred with CLUT types; 565 preferred too.
  Bind("2=9,4=13,6=9,7=8", "2=9,4=9");
  int32_t f, c;
  DTEX_chooseformat(2, 4, &f, &c);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(c, 4);
  DTEX_setpalettised(0);
  DTEX_chooseformat(2, 4, &f, &c);
  EXPECT_EQ(f, 4);
  EXPECT_EQ(c, 0);
  DTEX_setpalettised(1);
  DTEX_chooseformat(6, 0, &f, &c);  // true colour never palettised
  EXPECT_EQ(f, 6);
  DTEX_chooseformat(2, 0, &f, &c);  // palettised without a CLUT: nothing
  EXPECT_EQ(f, 0);
  // 4444 wants alpha: 565 (alpha not usable) loses 20, 8888 wins.
  EXPECT_EQ(DtexFormatScore(7, 0, 4, 0), 3 + 20);
  EXPECT_EQ(DtexFormatScore(7, 0, 6, 0), 1);
  EXPECT_EQ(DtexFormatScore(7 | 0x100, 0, 4, 0), 3);  // alpha need not be kept
  EXPECT_EQ(DtexFormatScore(7, 0, 7, 0), 20);         // not preferred
  EXPECT_EQ(DtexFormatScore(6, 0, 2, 4), 10000);
  EXPECT_EQ(DtexFormatScore(2, 4, 4, 0), 4 + 10);
  EXPECT_EQ(DTEX_queryformat(7), 6);
  static const int32_t only565[] = {4, 0};
  DTEX_setformatlist(7, only565);
  EXPECT_EQ(DtexFormatScore(7, 0, 4, 0), 20);
  DTEX_setformatlist(7, nullptr);
}

// The memory shut down and started again under the textures (a second run
// of the menus or a race in one process): the next texture gets a pool of
// its own again, and the pool that took the old id is left alone.
TEST_F(Dtex, TexturesAfterTheMemoryStartsAgainGetAPoolOfTheirOwn) {
  Bind();
  DtexTexture* before = Make(8, "before");
  ASSERT_NE(before, nullptr);
  MEM_shutdown();
  MEM_initramsize(16u << 20);
  const int32_t other = MEM_freepoolid();
  std::vector<uint8_t> range(1u << 16);
  ASSERT_GT(MEM_createpool(other, "Other", range.data(), range.size(), 16, 64, 0, 0, 0, 0, 0, 0), 0);
  testing_support::clear_errors();
  EXPECT_NE(Make(8, "after"), nullptr);
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();
  DTEX_shutdown();
  EXPECT_STREQ(MEM_poolname(other), "Other");
  MEM_destroypool(other);
}

TEST_F(Dtex, AllocationPhasesOnePerTypePerPass) {
  Bind();
  std::vector<DtexTexture*> small, big;
  for (int i = 0; i < 3; ++i) small.push_back(Make(8, "s"));
  for (int i = 0; i < 3; ++i) big.push_back(Make(16, "b"));
  ClearCalls();
  DTEX_allocvram();
  std::vector<std::string> sizes;
  for (const std::string& c : Only("talloc")) sizes.push_back(c.substr(7, 2));
  EXPECT_EQ(sizes, (std::vector<std::string>{"8 ", "16", "8 ", "16", "8 ", "16"}));
  EXPECT_EQ(Only("tupdate").size(), 6u);
  EXPECT_EQ(DTEX_allocvram(), -1);  // already allocated
  DTEX_freevram();
  EXPECT_EQ(Only("treset").size(), 1u);
  for (DtexTexture* t : small) EXPECT_EQ(DTEX_isresident(t), 0);
  // A type whose parameter 0 is 3 gets four driver textures first.
  DTEX_settypeparam(0, 3, 8, 8, 4, 0, 0);
  for (int i = 0; i < 2; ++i) small.push_back(Make(8, "s"));
  ClearCalls();
  DTEX_allocvram();
  sizes.clear();
  for (const std::string& c : Only("talloc")) sizes.push_back(c.substr(7, 2));
  // Phase -1 one each; phase 0 three more of the small type; then one per
  // type per phase in type order.
  EXPECT_EQ(sizes, (std::vector<std::string>{"8 ", "16", "8 ", "8 ", "8 ", "8 ", "16", "16"}));
  for (DtexTexture* t : small) EXPECT_EQ(DTEX_isresident(t), 1);
}

TEST_F(Dtex, SelectionHandsTheLeastRecentlyUsedHandleOver) {
  Bind();
  DtexTexture* a = Make(8, "a");
  DtexTexture* b = Make(8, "b");
  DtexTexture* c = Make(8, "c");
  DTEX_allocvram();
  ASSERT_TRUE(DTEX_isresident(a) && DTEX_isresident(b) && DTEX_isresident(c));
  DTEX_select(c);
  DTEX_select(b);
  DTEX_select(a);
  EXPECT_EQ(DTEX_type(a->type)->reshead, a);
  EXPECT_EQ(DTEX_type(a->type)->restail, c);
  DTEX_demote(b);  // b becomes the next to give up its handle
  EXPECT_EQ(DTEX_type(a->type)->restail, b);
  ClearCalls();
  const uint32_t bh = b->handle;
  DTEX_destroy(b);  // its driver texture goes back
  EXPECT_EQ(Only("tfree"), (std::vector<std::string>{"tfree " + std::to_string(bh)}));
  EXPECT_EQ(DTEX_type(a->type)->restail, c);
  DtexTexture* d = DTEX_create(8, 8, 4, 0, 0, "d");  // no handle yet
  ASSERT_NE(d, nullptr);
  DTEX_select(a);
  DTEX_select(c);  // a is least recent
  const uint32_t ah = a->handle;
  static std::vector<std::string> hooks;
  hooks.clear();
  DTEX_setuploadhook([](const DtexSlotInfo* in, const DtexSlotInfo* out) {
    hooks.push_back(std::string(in->name, strnlen(in->name, 8)) + "<" + (out ? std::string(out->name, strnlen(out->name, 8)) : "-"));
  });
  ClearCalls();
  DTEX_select(d);
  EXPECT_EQ(d->handle, ah);
  EXPECT_EQ(a->handle, 0u);
  EXPECT_EQ(hooks, (std::vector<std::string>{"d<a"}));
  EXPECT_EQ(Only("tupdate"), (std::vector<std::string>{"tupdate " + std::to_string(ah) + " 0"}));
  ClearCalls();
  DTEX_select(d);  // current: nothing re-sent
  EXPECT_TRUE(Only("tupdate").empty());
  DTEX_invalidate(d);
  DTEX_select(d);
  EXPECT_EQ(Only("tupdate").size(), 1u);
  ClearCalls();
  DTEX_select(reinterpret_cast<DtexTexture*>(2));  // a driver handle: the lists stay
  EXPECT_EQ(Only("settexture"), (std::vector<std::string>{"settexture 2"}));
  EXPECT_EQ(d->handle, ah);
}

TEST_F(Dtex, ResidentUploadsAndDestroysAreSafe) {
  Bind();
  DtexTexture* a = Make(8, "a");
  DTEX_allocvram();
  ASSERT_TRUE(DTEX_isresident(a));
  // A texture destroyed while selected leaves residency and the selection.
  DTEX_select(a);
  DTEX_destroy(a);
  EXPECT_EQ(DTEX_type(0)->reshead, nullptr);
  EXPECT_EQ(DTEX_type(0)->restail, nullptr);
  EXPECT_EQ(DTEX_texturecount(), 0);
  DtexTexture stray{};
  stray.type = 0;
  DTEX_destroy(&stray);
  EXPECT_TRUE(testing_support::error_contains("DTEX - DTEX_destroy error, texture not in list"));
  // Texels set while not allocated are sent at upload.
  DTEX_freevram();
  DtexTexture* b = Make(8, "b");
  ClearCalls();
  DTEX_allocvram();
  EXPECT_EQ(Only("tupdate").size(), 1u);
  DtexInfo info;
  ASSERT_EQ(DTEX_getinfo(b, &info), 1);
  EXPECT_EQ(info.texels[0], 0x5A);
  EXPECT_EQ(info.format, 4);
  EXPECT_EQ(DTEX_getinfo(nullptr, &info), 0);
}

TEST_F(Dtex, HalvingKeepsEveryOtherPixel) {
  Shape* s = SHAPE_create(4, 4, 32, 0);
  for (int i = 0; i < 16; ++i) SHAPE_wr32(SHAPE_pixels(s) + 4 * i, static_cast<uint32_t>(i));
  Shape* h = DTEX_halveshape(s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SHAPE_width(h), 2);
  EXPECT_EQ(SHAPE_type(h), SHAPE_TYPE_8888);
  EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(h) + 4), 2u);
  EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(h) + 8), 8u);
  MEM_free(h);
  MEM_free(s);
  Shape* p8 = SHAPE_create(4, 4, 8, 0);
  EXPECT_EQ(DTEX_halveshape(p8), nullptr);
  MEM_free(p8);
  // Format mapping of shapes, with the flag of position bit 13.
  Shape* f = SHAPE_create(2, 2, 16, 0);
  EXPECT_EQ(TEXTURE_fromshape(f), 4u);
  SHAPE_wr32(SHAPE_bytes(f) + 12, 1u << 13);
  EXPECT_EQ(TEXTURE_fromshape(f), 0x80000004u);
  MEM_free(f);
}

}  // namespace

namespace {

TEST_F(Dtex, WrappersRouteThroughDtexOnlyWhenEnabled) {
  Bind();
  EXPECT_GT(DTEX_talloc(8, 8, 4, 0, 0), 16u);  // straight to the driver
  EXPECT_EQ(Only("talloc").size(), 1u);
  EXPECT_EQ(DTEX_texturecount(), 0);
  DTEX_enable();
  const uintptr_t t = DTEX_talloc(8, 8, 4, 0, 0);
  auto* tex = reinterpret_cast<DtexTexture*>(t);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(std::string(tex->name, 6), "QUARRY");
  std::vector<uint8_t> texels(128, 1);
  DTEX_tupdate(t, texels.data(), nullptr);
  ClearCalls();
  DTEX_settexture(t);  // allocates video memory, then selects
  EXPECT_EQ(Only("talloc").size(), 1u);
  EXPECT_EQ(DTEX_isresident(tex), 1);
  EXPECT_EQ(Only("settexture").back(), "settexture " + std::to_string(tex->handle));
  // Enumeration: textures without a handle first, then least recent first.
  ASSERT_NE(DTEX_create(8, 8, 4, 0, 0, "idle"), nullptr);
  static std::vector<std::string> names;
  names.clear();
  DTEX_enumerate([](const DtexSlotInfo* s, void*) { names.emplace_back(s->name, strnlen(s->name, 8)); }, nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"idle", "QUARRY"}));
  const int32_t before = DTEX_shutdowncount();
  DTEX_treset();
  EXPECT_EQ(DTEX_shutdowncount(), before + 1);
  EXPECT_EQ(DTEX_texturecount(), 0);
  DTEX_disable();
}

}  // namespace
