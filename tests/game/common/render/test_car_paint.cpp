// Car paint on the recording driver: the band rule, colours to HSV, shapes
// painted into 32-bit, 1555 and 4444 windows (clipped at the page edge),
// colour packages, texture pages built from a car's settings, the race
// number and licence decals, glass cars and hostile settings.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_paint.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/tex_budget.h"
#include "game/common/render/tex_pool.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "support/utility/param_file.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/library/bmgl2/bmgl_fixture.h"
#include "tools/lib/car_paint_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/save_bytes.h"

namespace {

using namespace tools;

const ShapeBank* AsBank(const std::vector<uint8_t>& bytes) { return reinterpret_cast<const ShapeBank*>(bytes.data()); }

class CarPaintTest : public BmglTest {
 protected:
  void SetUp() override {
    BmglTest::SetUp();
    MEM_initramsize(48u << 20);
    FILESYS_init(0, 0, 0);
    GfxOptions_Reset();
    TexBudget_SetLevel(0);
    setenv("QUARRY_RECORD_FORMATS", "3=8,4=13,6=8,7=8", 1);
    OpenRecord();
    tm_ = std::make_unique<TextureManager>(nullptr);
    TextureManager::SetCurrent(tm_.get());
    std::memset(&car_, 0, sizeof car_);
  }
  void TearDown() override {
    CarPaint_ShutdownShared();
    TextureManager::SetCurrent(nullptr);
    tm_.reset();
    DTEX_shutdown();
    GfxOptions_Reset();
    InstallPaths_Free();
    BmglTest::TearDown();
    FILESYS_shutdown();
    MEM_shutdown();
  }
  // The car folder (install path 24) with the sample paint files and fonts.
  void WriteCarFolder() {
    ASSERT_TRUE(CarPaintWriter_WriteSampleFiles(dir_));
    ASSERT_TRUE(TOOLS_savebytes(dir_ + "license.ffn", ffn_car_fonts()[0].bytes));
    ASSERT_TRUE(TOOLS_savebytes(dir_ + "racedecal.ffn", ffn_car_fonts()[1].bytes));
    std::string lines;
    for (int i = 0; i < kInstallPathCount; ++i) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "D%02d", i);
      lines += std::string(tag) + (i == 24 ? dir_ : "") + "\n";
    }
    InstallPaths_Parse(lines);
  }
  void SaveText(const std::string& name, const std::string& text) {
    ASSERT_TRUE(TOOLS_savebytes(dir_ + name, std::vector<uint8_t>(text.begin(), text.end())));
  }
  // A window of the format filled with one pixel value.
  static DrawWindow* Window(int32_t size, int32_t depth, uint32_t fill) {
    DrawWindow* w = WINDOW_new(size, size, depth, 0);
    WindowState st;
    WINDOW_savestate(&st);
    WINDOW_set(w);
    WINDOW_clear(fill);
    WINDOW_restorestate(&st);
    return w;
  }
  static uint32_t At(const DrawWindow* w, int32_t x, int32_t y) {
    const uint8_t* p = w->pixels + int64_t{y} * w->pitch + int64_t{x} * (w->storagebits / 8);
    return w->storagebits == 32 ? SHAPE_rd32(p) : uint32_t(p[0] | p[1] << 8);
  }
  // The texel under page pixel (x, y) (the class may halve the page).
  static uint32_t Texel(const TexturePage* page, int32_t x, int32_t y) {
    x = x * page->textureWidth / page->sourceWidth;
    y = y * page->textureHeight / page->sourceHeight;
    DtexInfo info{};
    DTEX_getinfo(page->texture->Dtex(), &info);
    const uint8_t* p = info.texels + (int64_t{y} * page->textureWidth + x) * 2;
    return uint32_t(p[0] | p[1] << 8);
  }
  std::unique_ptr<TextureManager> tm_;
  testing_support::TempDir tmp_{"carpaint"};
  std::string dir_ = tmp_.str() + "/";
  GameSetupCar car_;
};

// ---- Pixels -----------------------------------------------------------------------------

TEST_F(CarPaintTest, BandRuleTableAndTheGreyExample) {
  struct {
    uint32_t alpha;
    int32_t band;
  } cases[] = {{255, -1}, {0, -1}, {11, -1}, {127, -1}, {133, -1}, {139, -1}, {12, 17}, {24, 17}, {25, 16},
               {243, 0},  {254, 0}, {242, 1}, {126, 9},  {140, 8},  {128 + 12, 8}};
  for (const auto& c : cases) EXPECT_EQ(CarPaint_Band(c.alpha), c.band) << "alpha " << c.alpha;
  // The writer's alphas pick their bands.
  for (int32_t b = 0; b < kPaintBands; ++b) EXPECT_EQ(CarPaint_Band(CarPaintWriter_BandAlpha(b)), b) << b;

  uint32_t bands[kPaintBands] = {};
  bands[3] = 0xFF204080u;
  const uint32_t grey = uint32_t(CarPaintWriter_BandAlpha(3)) << 24 | 0x808080u;
  EXPECT_EQ(CarPaint_BandPixel(grey, bands), 0xFF102040u);
  EXPECT_EQ(CarPaint_BandPixel(0x85123456u, bands), 0x85123456u);  // alpha 133 keeps its colour
  EXPECT_EQ(CarPaint_BandPixel(0x05123456u, bands), 0x05123456u);
}

TEST_F(CarPaintTest, ColourToHsv) {
  struct {
    uint8_t bgr[3];
    uint8_t hsv[3];
  } cases[] = {
      {{128, 128, 128}, {254, 0, 128}},  // grey
      {{0, 0, 0}, {254, 0, 0}},
      {{0, 0, 255}, {0, 255, 255}},      // red
      {{0, 255, 0}, {85, 255, 255}},     // green
      {{255, 0, 0}, {170, 255, 255}},    // blue
      {{255, 0, 255}, {213, 255, 255}},  // magenta: -42.5 rounds to -43, wraps
      {{0, 128, 255}, {21, 255, 255}},   // orange
      {{100, 50, 200}, {242, 191, 200}}  // -14.17 wraps,
  };
  for (const auto& c : cases) {
    uint8_t hsv[3];
    Colour_ToHsv(c.bgr, hsv);
    EXPECT_EQ(std::vector<int>(hsv, hsv + 3), std::vector<int>(c.hsv, c.hsv + 3))
        << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
  }
}

TEST_F(CarPaintTest, ShapesPaintByFormatAtTheirPositionAndClipToThePage) {
  uint32_t bands[kPaintBands] = {};
  bands[0] = 0xFFFF0000u;
  bands[9] = 0xFF00FF00u;
  const uint32_t b0 = uint32_t(CarPaintWriter_BandAlpha(0)) << 24, b9 = uint32_t(CarPaintWriter_BandAlpha(9)) << 24;
  PaintShape s;
  s.name = "test";
  s.width = 4;
  s.height = 2;
  s.x = 1;
  s.y = 1;
  s.argb = {b0 | 0xFFFFFF, 0xFF123456u, b9 | 0x808080, 0x00ABCDEFu, b0 | 0xFFFFFF, 0xFF123456u, b9 | 0x808080,
            0x00ABCDEFu};
  const std::vector<uint8_t> bank = CarPaintWriter_Bank({s});
  const Shape* shape = SHAPE_index(AsBank(bank), 0);

  DrawWindow* w32 = Window(8, 32, 0x11111111u);
  R3DObject_PaintShape(w32, shape, true, 32, bands, 0, 0);
  EXPECT_EQ(At(w32, 1, 1), 0xFFFE0000u);  // 255 x 255 >> 8
  EXPECT_EQ(At(w32, 2, 1), 0xFF123456u);
  EXPECT_EQ(At(w32, 3, 2), 0xFF007F00u);  // 255 x 128 >> 8
  EXPECT_EQ(At(w32, 4, 2), 0x00ABCDEFu);
  EXPECT_EQ(At(w32, 0, 0), 0x11111111u);
  EXPECT_EQ(At(w32, 5, 1), 0x11111111u);
  // Untinted: copied; with an offset.
  R3DObject_PaintShape(w32, shape, false, 32, bands, 2, 3);
  EXPECT_EQ(At(w32, 3, 4), b0 | 0xFFFFFF);
  EXPECT_EQ(At(w32, 6, 5), 0x00ABCDEFu);

  DrawWindow* w1555 = Window(8, 1555, 0x1111);
  R3DObject_PaintShape(w1555, shape, true, 1555, bands, 0, 0);
  EXPECT_EQ(At(w1555, 1, 1), 0xFC00u);  // 255 x 255 >> 11 = 31 in red
  EXPECT_EQ(At(w1555, 2, 1), 0x88CAu);  // kept, packed with the alpha bit
  EXPECT_EQ(At(w1555, 3, 1), 0x81E0u);  // green 255 x 128 >> 11 = 15
  EXPECT_EQ(At(w1555, 4, 1), 0x573Du);  // kept, alpha 0: no alpha bit

  // Clipping: over every edge of the page, nothing outside it is written
  // (the sanitizer build catches a stray write).
  struct {
    int32_t dx, dy;
    int32_t written;
  } clips[] = {{-3, 0, 2}, {5, 0, 4}, {0, -2, 3}, {0, 6, 3}, {-4, 6, 0}, {6, 6, 1}, {-100, 0, 0}, {0, 2000, 0}};
  for (const auto& c : clips) {
    DrawWindow* w = Window(8, 32, 0);
    R3DObject_PaintShape(w, shape, false, 32, bands, c.dx, c.dy);
    int32_t written = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) written += At(w, x, y) != 0 && At(w, x, y) != 0x00ABCDEFu ? 1 : 0;
    EXPECT_EQ(written, c.written) << c.dx << "," << c.dy;
    WINDOW_kill(w);
  }
  // A shape stored partly off the page (negative 12-bit position).
  FshWriter fw;
  std::vector<uint8_t> px(16 * 16 * 4, 0xFF);
  FshShape& big = fw.Add("big ", SHAPE_TYPE_8888, 16, 16, px);
  big.posx = -5;
  big.posy = 3;
  const std::vector<uint8_t> bigBank = fw.Build();
  DrawWindow* w = Window(8, 32, 0);
  R3DObject_PaintShape(w, SHAPE_index(AsBank(bigBank), 0), false, 32, bands, 0, 0);
  EXPECT_EQ(At(w, 0, 2), 0u);
  EXPECT_EQ(At(w, 7, 3), 0xFFFFFFFFu);
  EXPECT_EQ(At(w, 7, 7), 0xFFFFFFFFu);
  WINDOW_kill(w);

  // An 8-bit shape with a palette into 4444: the palette goes through the rule.
  FshWriter pw;
  std::vector<uint8_t> idx = {0, 1, 1, 0};
  std::vector<uint8_t> clut(256 * 4, 0);
  const uint32_t entries[2] = {b0 | 0xFFFFFF, 0xFF112233u};
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 4; ++k) clut[size_t(e * 4 + k)] = uint8_t(entries[e] >> (8 * k));
  pw.Add("pal ", SHAPE_TYPE_8, 2, 2, idx).Clut(0x2A, clut, 256);
  const std::vector<uint8_t> palBank = pw.Build();
  DrawWindow* w4444 = Window(8, 4444, 0);
  R3DObject_PaintShape(w4444, SHAPE_index(AsBank(palBank), 0), true, 4444, bands, 3, 4);
  EXPECT_EQ(At(w4444, 3, 4), 0xFF00u);  // band 0 red
  EXPECT_EQ(At(w4444, 4, 4), 0xF123u);
  EXPECT_EQ(At(w4444, 3, 5), 0xF123u);
  // 32-bit shapes into 4444 windows take the window's own drawing at the
  // stored position: the offset is not applied.
  R3DObject_PaintShape(w4444, shape, true, 4444, bands, 3, 3);
  EXPECT_NE(At(w4444, 1, 1), 0u);
  EXPECT_EQ(At(w4444, 5, 4), 0u);
  WINDOW_kill(w4444);
  WINDOW_kill(w32);
  WINDOW_kill(w1555);
}

TEST_F(CarPaintTest, FileBanksAreTheModelsIndexedInlineBanks) {
  CrpWriter pack;
  const std::vector<uint8_t> good = CarPaintWriter_RefcarBank();
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  pack.Root().AddItem(UDATA_TAGS("sf"), 3).SetBytes(good.data(), good.size());
  pack.Root().AddItem(UDATA_TAGS("sf"), 1).SetBytes(cut.data(), cut.size());
  pack.Root().AddItem(UDATA_TAGS("sf")).SetBytes(good.data(), good.size());  // no index: skipped
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(pack.Build(&bytes));
  UDataFile file;
  ASSERT_TRUE(file.LoadFromMemory(bytes.data(), bytes.size()));
  const std::vector<const ShapeBank*> banks = CarPaint_FileBanks(UDataEntry::FromMemory(file.Lock()));
  ASSERT_EQ(banks.size(), 4u);
  EXPECT_EQ(banks[0], nullptr);
  EXPECT_EQ(banks[1], nullptr);  // refused
  EXPECT_TRUE(testing_support::warning_contains("bank of model file 1 is refused"));
  ASSERT_NE(banks[3], nullptr);
  EXPECT_NE(SHAPE_find(banks[3], "plat"), nullptr);
  EXPECT_TRUE(CarPaint_FileBanks(nullptr).empty());
}

// ---- Packages ----------------------------------------------------------------------------

TEST_F(CarPaintTest, PackagesPickTheSetupColoursAndTheStyleStripe) {
  WriteCarFolder();
  CarPaint_InitShared();
  ASSERT_EQ(CarPaint_PackageCount(), 3);
  EXPECT_EQ(CarPaint_Package(0)[14], 3);
  EXPECT_EQ(CarPaint_Package(0)[0], 0);
  EXPECT_EQ(CarPaint_Package(1)[9], 1);
  EXPECT_EQ(CarPaint_Package(3), nullptr);

  car_.colorConfig[0] = int32_t(0xFF808080u);
  car_.colorConfig[1] = int32_t(0xFFFF0000u);
  car_.colorConfig[2] = int32_t(0xFF00FF00u);
  car_.colorConfig[3] = int32_t(0xFF0000FFu);
  ParamFile settings;
  const std::string tpg = "[header]\n[style2]\nstripe = 1\n";
  ASSERT_TRUE(settings.Parse(tpg.data(), tpg.size()));
  CarPaint paint;
  paint.model.setup = &car_;
  paint.model.settings = &settings;
  paint.ApplyColourPackage(1);
  EXPECT_EQ(car_.stripePackage, 1);
  EXPECT_EQ(paint.bands[8], 0xFF808080u);
  EXPECT_EQ(paint.bands[9], 0xFFFF0000u);
  EXPECT_EQ(paint.hue, 254);  // grey colour 0
  EXPECT_EQ(paint.saturation, 0);
  EXPECT_EQ(paint.value, 128);
  // Past the count: the number is stored, no band changes.
  for (int32_t n : {3, 99, -1}) {
    paint.ApplyColourPackage(n);
    EXPECT_EQ(car_.stripePackage, n);
    EXPECT_EQ(paint.bands[9], 0xFFFF0000u);
  }
  // The body style's stripe: band 6 takes colour 1 once the model is loaded.
  paint.ApplyColourPackage(2);
  EXPECT_EQ(paint.bands[6], 0xFF00FF00u);  // colour 6 % 4 = 2
  paint.model.loaded = true;
  paint.model.styleNumber = 1;
  paint.ApplyColourPackage(2);
  EXPECT_EQ(paint.bands[6], 0xFFFF0000u);
  EXPECT_EQ(paint.bands[7], 0xFF0000FFu);
  paint.model.styleNumber = 0;
  paint.ApplyColourPackage(2);
  EXPECT_EQ(paint.bands[6], 0xFF00FF00u);
  EXPECT_TRUE(testing_support::errors().empty());

  // A hostile file: a colour past 3 is reported and takes the default; a
  // missing package section takes the defaults; a huge count is refused and
  // the table stays.
  SaveText("packages.ini", "[header]\ncount = 2\n[package1]\nband5 = 7\nband14 = 1\n");
  CarPaint_InitShared();
  ASSERT_EQ(CarPaint_PackageCount(), 2);
  EXPECT_TRUE(testing_support::warning_contains("package 1 band 5 names colour 7"));
  EXPECT_EQ(CarPaint_Package(0)[5], 0);
  EXPECT_EQ(CarPaint_Package(0)[14], 1);
  EXPECT_EQ(CarPaint_Package(1)[15], 3);
  testing_support::clear_errors();
  testing_support::clear_warnings();
  SaveText("packages.ini", "[header]\ncount = 5000000\n");
  CarPaint_InitShared();
  EXPECT_TRUE(testing_support::warning_contains("count 5000000"));
  EXPECT_EQ(CarPaint_PackageCount(), 2);
  // No header: the count stays; after a shut-down it is 0.
  SaveText("packages.ini", "[package1]\nband0 = 1\n");
  CarPaint_InitShared();
  EXPECT_EQ(CarPaint_PackageCount(), 2);
  CarPaint_ShutdownShared();
  CarPaint_InitShared();
  EXPECT_EQ(CarPaint_PackageCount(), 0);
}

// ---- Shared resources ------------------------------------------------------------------

TEST_F(CarPaintTest, SharedResourcesComeFromTheCarFolderAndGo) {
  WriteCarFolder();
  CarPaint_InitShared();
  EXPECT_NE(CarPaint_DecalFont(), nullptr);
  EXPECT_NE(CarPaint_LicenceFont(), nullptr);
  for (int32_t k = 1; k <= kCarShapeBankCount; ++k) EXPECT_NE(CarPaint_ShapeBank(k), nullptr) << k;
  EXPECT_EQ(CarPaint_ShapeBank(0), nullptr);
  EXPECT_EQ(CarPaint_ShapeBank(6), nullptr);
  ASSERT_NE(CarPaint_GlobalPage(1), nullptr);
  ASSERT_NE(CarPaint_GlobalPage(2), nullptr);
  EXPECT_EQ(CarPaint_GlobalPage(1)->sourceWidth, 32);
  EXPECT_EQ(CarPaint_GlobalPage(1)->name, 0x8000u);
  EXPECT_EQ(CarPaint_GlobalPage(2)->name, 0x8001u);
  EXPECT_EQ(TEXTURE_toshapetype(CarPaint_GlobalPage(2)->texture->Format()), SHAPE_TYPE_4444);
  EXPECT_EQ(CarPaint_GlobalPage(1)->editable, 0);
  EXPECT_TRUE(testing_support::errors().empty());
  CarPaint_ShutdownShared();
  EXPECT_EQ(CarPaint_DecalFont(), nullptr);
  EXPECT_EQ(CarPaint_ShapeBank(1), nullptr);
  EXPECT_EQ(CarPaint_GlobalPage(2), nullptr);
  EXPECT_EQ(DTEX_texturecount(), 0);
  // An empty folder leaves everything empty, quietly.
  InstallPaths_Free();
  CarPaint_InitShared();
  EXPECT_EQ(CarPaint_LicenceFont(), nullptr);
  EXPECT_EQ(CarPaint_GlobalPage(1), nullptr);
  EXPECT_TRUE(testing_support::errors().empty());
}

// ---- Pages -----------------------------------------------------------------------------

class CarPaintPages : public CarPaintTest {
 protected:
  void SetUp() override {
    CarPaintTest::SetUp();
    WriteCarFolder();
    CarPaint_InitShared();
    car_.colorConfig[0] = int32_t(0xFF2040F8u);
    car_.colorConfig[1] = int32_t(0xFFFFFFFFu);
    std::memcpy(car_.license, "CORVANE123", 10);
    car_.raceNumber = 7;
    paint_.model.setup = &car_;
    paint_.model.settings = &settings_;
    paint_.model.fileBanks = {AsBank(bank_)};
    paint_.model.budgetClass = 3;
    paint_.ApplyColourPackage(1);  // bands 0-8 colour 0, 9-17 colour 1
  }
  void TearDown() override {
    paint_.Release();  // before the memory pools go
    CarPaintTest::TearDown();
  }
  void Settings(const std::string& text) { ASSERT_TRUE(settings_.Parse(text.data(), text.size())); }
  std::vector<uint8_t> bank_ = CarPaintWriter_RefcarBank();
  ParamFile settings_;
  CarPaint paint_;
};

// The reference car's body pages (1 and 2) and the files and shapes that
// paint them, without the wing's page.
TpgPaint BodyPages() {
  TpgPaint tpg = CarPaintWriter_RefcarPaint();
  tpg.pages.resize(2);
  std::erase_if(tpg.files, [](const TpgFile& f) { return f.tpage > 2; });
  std::erase_if(tpg.shapes, [](const TpgShape& s) { return s.file != 1; });
  return tpg;
}

TEST_F(CarPaintPages, PagesArePaintedSharedAndLeftBlankAsTheSettingsSay) {
  TpgPaint tpg = BodyPages();
  tpg.pages.push_back({8, 8, 1555, 0, 1, 0, 0});  // page 3: no file names it
  tpg.pages.push_back({64, 64, 1555, 1, 1, 0, 0});  // page 4: takes page 1
  Settings(CarPaintWriter_TpgText(tpg));
  paint_.BuildTexturePages();
  ASSERT_EQ(paint_.PageCount(), 4);
  const TexturePage* body = paint_.Page(1);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->texture, nullptr);
  ASSERT_EQ(TEXTURE_toshapetype(body->texture->Format()), SHAPE_TYPE_1555);
  EXPECT_EQ(paint_.PageFile(1), 0);
  EXPECT_EQ(body->editable, 1);
  // Band 0 of colour 0 at full grey: each channel x 255 >> 11.
  EXPECT_EQ(Texel(body, 5, 5), 0x8000u | 3u << 10 | 7u << 5 | 30u);
  EXPECT_EQ(Texel(body, 5, 35), 0xFFFFu);  // the stripe, colour 1
  // The licence plate (band 3, colour 0) carries text.
  int32_t text = 0;
  for (int32_t y = 40; y < 52; ++y)
    for (int32_t x = 8; x < 56; ++x) text += Texel(body, x, y) != Texel(body, 5, 5) ? 1 : 0;
  EXPECT_GT(text, 0);
  // The whole page is painted (1555 alpha bit set everywhere): a clear
  // texel is a hole in every face of the body, through which the inside of
  // the far face (and its texts, mirrored) shows.
  int32_t clear = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) clear += (Texel(body, x, y) & 0x8000u) == 0;
  EXPECT_EQ(clear, 0);
  // Page 2: the shared inside glass; page 3: blank; page 4 shares page 1.
  ASSERT_NE(paint_.PageTexture(2), nullptr);
  EXPECT_EQ(paint_.PageTexture(2)->Dtex(), CarPaint_GlobalPage(2)->texture->Dtex());
  ASSERT_NE(paint_.PageTexture(3), nullptr);
  EXPECT_EQ(paint_.PageFile(3), -1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Texel(paint_.Page(3), x, y), 0u);
  EXPECT_EQ(paint_.PageTexture(4)->Dtex(), body->texture->Dtex());
  EXPECT_EQ(paint_.PageFile(4), 0);
  // Each page keeps its own stage states.
  EXPECT_EQ(paint_.Page(1)->states->v[1], 1);
  EXPECT_NE(paint_.Page(1)->states, paint_.Page(3)->states);
  EXPECT_TRUE(testing_support::errors().empty());

  // A new colour repaints the page in place.
  car_.colorConfig[0] = int32_t(0xFF000000u);
  paint_.ApplyColourPackage(1);
  paint_.RepaintTexturePages();
  EXPECT_EQ(Texel(paint_.Page(1), 5, 5), 0x8000u);
  EXPECT_EQ(paint_.PageTexture(2)->Dtex(), CarPaint_GlobalPage(2)->texture->Dtex());
  paint_.Release();
  EXPECT_EQ(paint_.PageCount(), 0);
}

TEST_F(CarPaintPages, FilesPaintTheirVisibleShapesMirroredTintedOrFromASharedBank) {
  const uint32_t b0 = uint32_t(CarPaintWriter_BandAlpha(0)) << 24;
  const std::vector<uint8_t> bank = CarPaintWriter_Bank({
      CarPaintWriter_BandShape("aaaa", 0, 255, 4, 4, 0, 0),
      CarPaintWriter_BandShape("hide", 0, 255, 4, 4, 8, 0),
      CarPaintWriter_BandShape("copy", 0, 255, 4, 4, 0, 8),
  });
  paint_.model.fileBanks = {AsBank(bank), AsBank(bank)};
  paint_.model.isPieceVisible = [](int32_t, uint32_t name) { return name != TexPool_Name("hide"); };
  Settings(
      "[file1.details]\nmirror = 1\nmirroroffsetx = 20\nmirroroffsety = 2\n[file1.copy]\ntint = 0\n"
      "[file2.details]\nglobal = 3\n");
  const uint32_t painted = 0xFF1F3FF7u;  // colour 0 x 255 >> 8
  DrawWindow* w = Window(32, 32, 0);
  paint_.PaintTexturePage(0, w, 32);
  EXPECT_EQ(At(w, 1, 1), painted);
  EXPECT_EQ(At(w, 21, 3), painted);  // the mirrored copy
  EXPECT_EQ(At(w, 9, 1), 0u);        // not visible
  EXPECT_EQ(At(w, 1, 9), b0 | 0xFFFFFF);  // untinted: copied as stored
  EXPECT_EQ(At(w, 21, 11), b0 | 0xFFFFFF);
  WINDOW_kill(w);
  // File 2 paints shared bank 3 ("suit": band 0 at grey 200) in place of its own.
  w = Window(32, 32, 0);
  paint_.PaintTexturePage(1, w, 32);
  EXPECT_EQ(At(w, 1, 1), 0xFF000000u | ((0x20u * 200) >> 8) << 16 | ((0x40u * 200) >> 8) << 8 | ((0xF8u * 200) >> 8));
  EXPECT_EQ(At(w, 1, 9), At(w, 1, 1));  // the own bank's "copy" is not painted
  WINDOW_kill(w);
  EXPECT_TRUE(testing_support::errors().empty());
}

// Textures are square: a page wider than it is tall (or taller than wide)
// is drawn stretched over a square texture of its longer side, so the
// faces' page coordinates find the painted page, not a blank texture; a
// repaint refills it the same way.
TEST_F(CarPaintPages, AnOblongPageIsPaintedOverASquareTexture) {
  for (const auto& size : {std::pair{64, 32}, std::pair{32, 64}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    TpgPaint tpg = BodyPages();
    tpg.pages[0].width = size.first;
    tpg.pages[0].height = size.second;
    Settings(CarPaintWriter_TpgText(tpg));
    paint_.BuildTexturePages();
    const TexturePage* body = paint_.Page(1);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->texture, nullptr);
    ASSERT_NE(body->texture->Dtex(), nullptr);
    EXPECT_EQ(body->sourceWidth, size.first);
    EXPECT_EQ(body->sourceHeight, size.second);
    EXPECT_EQ(body->textureWidth, body->textureHeight);
    const uint32_t band0 = 0x8000u | 3u << 10 | 7u << 5 | 30u;  // band 0 of colour 0
    for (int pass = 0; pass < 2; ++pass) {
      int32_t other = 0;
      for (int32_t y = 0; y < std::min(size.second, 32); ++y)
        for (int32_t x = 0; x < size.first; ++x) other += Texel(body, x, y) != band0;
      EXPECT_EQ(other, 0) << "pass " << pass;
      float damage[TexturePageIndex::kSlots] = {};
      paint_.RepaintTexturePages(damage);
    }
  }
  EXPECT_TRUE(testing_support::errors().empty()) << testing::PrintToString(testing_support::errors());
}

TEST_F(CarPaintPages, DamageOverlaysComeFromTheSheetOfThePaintValue) {
  FshWriter ow;
  std::vector<uint8_t> px(2 * 2 * 2);
  for (size_t i = 0; i < px.size(); i += 2) px[i] = 0x00, px[i + 1] = 0xFC;  // 1555 red
  FshShape& o = ow.Add("0002", SHAPE_TYPE_1555, 2, 2, px);  // page 0, slot 2
  o.hoty = 50;                                              // drawn above 50
  o.posx = o.posy = 4;
  const std::vector<uint8_t> sheet = ow.Build();
  paint_.model.overlaySheets = true;
  paint_.model.lightSheet = AsBank(sheet);  // the paint value 248 is above 80
  TpgPaint tpg = BodyPages();
  tpg.pages.push_back({64, 64, 1555, 1, 1, 0, 0});  // takes page 1's file
  Settings(CarPaintWriter_TpgText(tpg));
  paint_.BuildTexturePages();
  ASSERT_EQ(paint_.overlays.Groups().size(), 1u);
  // With overlay sheets a page of another's file gets a texture of its own.
  ASSERT_NE(paint_.PageTexture(3), nullptr);
  EXPECT_NE(paint_.PageTexture(3)->Dtex(), paint_.PageTexture(1)->Dtex());
  const TexturePage* body = paint_.Page(1);
  // The overlay lands at texel (4, 4) of the (possibly halved) texture.
  auto texel = [&](int32_t x, int32_t y) { return Texel(body, x * body->sourceWidth / body->textureWidth,
                                                          y * body->sourceHeight / body->textureHeight); };
  const uint32_t paint = texel(4, 4);
  float damage[TexturePageIndex::kSlots] = {};
  damage[2] = 60.0f;
  paint_.UpdateDamageOverlays(damage);
  EXPECT_EQ(texel(4, 4), 0xFC00u);
  EXPECT_EQ(texel(4, 4), texel(5, 5));
  damage[2] = 10.0f;
  paint_.RepaintTexturePages(damage);
  EXPECT_EQ(texel(4, 4), paint);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(CarPaintPages, GlassCarPagesAre4444AndStartTranslucentGrey) {
  car_.glassCar = 1;
  TpgPaint tpg = BodyPages();
  tpg.pages[1] = {8, 8, 32, 0, 1, 0, 0};  // a 32-bit page no file names
  Settings(CarPaintWriter_TpgText(tpg));
  paint_.BuildTexturePages();
  ASSERT_EQ(paint_.PageCount(), 2);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(paint_.PageFormat(i), 4444) << i;
    ASSERT_NE(paint_.PageTexture(i), nullptr) << i;
    EXPECT_EQ(TEXTURE_toshapetype(paint_.PageTexture(i)->Format()), SHAPE_TYPE_4444) << i;
  }
  EXPECT_EQ(Texel(paint_.Page(2), 3, 3), 0x4222u);
  // Painted body pixels replace the fill.
  EXPECT_EQ(Texel(paint_.Page(1), 5, 5) & 0xF000u, 0xF000u);
}

TEST_F(CarPaintPages, HostileSettingsAreReportedAndIgnored) {
  struct {
    const char* text;
    const char* error;
    int32_t pages;
  } cases[] = {
      {"[header]\nnumtpages = 500\nnumfiles = 1\n", "500 pages", 0},
      {"[header]\nnumtpages = 1\nnumfiles = -3\n", "-3 files", 0},
      {"[header]\nnumtpages = 1\nnumfiles = 1\n[file1.details]\ntpage = 9\n", "file 1 names page 9", 1},
      {"[header]\nnumtpages = 1\nnumfiles = 1\n[file1.details]\ntpage = -2\n", "names page -2", 1},
      {"[header]\nnumtpages = 2\n[tpage1.details]\nwidth=8\nheight=8\nsourcetpage = 7\n", "source page 7", 2},
      {"[header]\nnumtpages = 1\n[tpage1.details]\nwidth=8\nheight=8\nbpp = 123\n", "bpp 123", 1},
      {"[header]\nnumtpages = 1\n[tpage1.details]\nwidth=99999\nheight=8\n", "99999 x 8", 1},
      {"[header]\nnumtpages = 1\n[tpage1.details]\nwidth=8\nheight=-8\n", "8 x -8", 1},
      {"[header]\nnumtpages = 1\n[tpage1.details]\nwidth=8\nheight=8\nglobal = 5\n", "shared page 5", 1},
      {"[header]\nnumtpages = 1\nnumfiles = 1\n[tpage1.details]\nwidth=8\nheight=8\n[file1.details]\ntpage = 1\n"
       "global = 9\n",
       "shared bank 9", 1},
  };
  for (const auto& c : cases) {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    ParamFile settings;
    ASSERT_TRUE(settings.Parse(c.text, std::strlen(c.text)));
    paint_.model.settings = &settings;
    paint_.BuildTexturePages();
    EXPECT_TRUE(testing_support::warning_contains(c.error)) << c.text;
    EXPECT_EQ(paint_.PageCount(), c.pages) << c.text;
    paint_.RepaintTexturePages();
    paint_.model.settings = &settings_;
  }
}

// ---- Decals ------------------------------------------------------------------------------

class CarDecals : public CarPaintPages {
 protected:
  // The shape's decals drawn into a grey 32-bit page.
  DrawWindow* Decals(const char* section) {
    Settings(std::string("[") + section + "]\nlicense = 0\nracedecal = 1\nflyer = 0\n");
    DrawWindow* w = Window(64, 32, 0xFF808080u);
    paint_.DrawDecals(w, Shape(), 0, TexPool_Name("numb"));
    return w;
  }
  const ::Shape* Shape() { return SHAPE_find(AsBank(bank_), "numb"); }
  // The text drawn straight with the decal font, centred on the shape.
  DrawWindow* Expected(const char* text, uint32_t fill, uint32_t outline, int32_t size = 64) {
    DrawWindow* w = Window(size, 32, 0xFF808080u);
    FontObject* font = CarPaint_DecalFont();
    const FontDriverOps* previous = FONT_getdriver();
    FONT_setdriver(&FONT_softdriver);
    WindowState st;
    WINDOW_savestate(&st);
    WINDOW_set(w);
    FONT_setstate(font, 8, int32_t(fill));
    FONT_setstate(font, 10, int32_t(outline));
    FONT_setstate(font, 9, 0);
    float x, y, tw, th;
    FONT_extent(font, text, &x, &y, &tw, &th);
    const int32_t sx = SHAPE_posx(Shape()), sy = SHAPE_posy(Shape());
    FONT_drawstring(font, float(sx + (SHAPE_width(Shape()) - int32_t(tw)) / 2),
                    float(sy + (SHAPE_height(Shape()) - int32_t(th)) / 2), text);
    WINDOW_restorestate(&st);
    FONT_setdriver(previous);
    return w;
  }
  void TearDown() override {
    if (blank_) WINDOW_kill(blank_);
    blank_ = nullptr;
    CarPaintPages::TearDown();
  }
  const DrawWindow* Blank() {
    if (!blank_) blank_ = Window(64, 32, 0xFF808080u);
    return blank_;
  }
  DrawWindow* blank_ = nullptr;
  static bool Same(const DrawWindow* a, const DrawWindow* b) {
    return std::memcmp(a->pixels, b->pixels, size_t(a->pitch) * size_t(a->height)) == 0;
  }
};

TEST_F(CarDecals, RaceNumberTwoDigitsInAColourAgainstThePaint) {
  ASSERT_NE(CarPaint_DecalFont(), nullptr);
  struct {
    int32_t number;
    const char* text;
    uint8_t value;
    bool whiteText;
  } cases[] = {{7, "07", 40, true}, {12, "12", 40, true}, {7, "07", 255, false}, {12, "12", 189, true}};
  for (const auto& c : cases) {
    car_.raceNumber = c.number;
    paint_.value = c.value;
    DrawWindow* got = Decals("file1.numb");
    DrawWindow* want = Expected(c.text, c.whiteText ? 0xFFFFFFFFu : 0xFF000000u,
                                c.whiteText ? 0xFF000000u : 0xFFFFFFFFu);
    DrawWindow* wrong = Expected(c.text, c.whiteText ? 0xFF000000u : 0xFFFFFFFFu,
                                 c.whiteText ? 0xFFFFFFFFu : 0xFF000000u);
    EXPECT_TRUE(Same(got, want)) << c.number << " value " << int(c.value);
    EXPECT_FALSE(Same(got, wrong)) << c.number << " value " << int(c.value);
    EXPECT_FALSE(Same(got, Blank())) << "nothing drawn";
    WINDOW_kill(got);
    WINDOW_kill(want);
    WINDOW_kill(wrong);
  }
  // The driver the caller had is back.
  EXPECT_EQ(FONT_getdriver(), &FONT_softdriver);
  // No section for the shape, or a shape section without decals: nothing.
  DrawWindow* none = Decals("file2.numb");
  EXPECT_TRUE(Same(none, Blank()));
  WINDOW_kill(none);
  // A car without a race number (-1): no digits on the number shape.
  car_.raceNumber = -1;
  paint_.value = 40;
  DrawWindow* unnumbered = Decals("file1.numb");
  EXPECT_TRUE(Same(unnumbered, Blank()));
  WINDOW_kill(unnumbered);
}

TEST_F(CarDecals, RaceNumbersLandOnAGlassCarsPageIn4444) {
  ASSERT_NE(CarPaint_DecalFont(), nullptr);
  car_.raceNumber = 7;
  // Black digits with a white outline (light paint): 565 black would read
  // back as a clear pixel in 4444.
  paint_.value = 255;
  Settings("[file1.numb]\nracedecal = 1\n");
  auto pack = [](uint32_t c) {
    return (c >> 28) << 12 | ((c >> 20) & 15) << 8 | ((c >> 12) & 15) << 4 | ((c >> 4) & 15);
  };
  // A page tall enough that the digits lie wholly inside it (the driver's
  // fast path).
  const uint32_t grey = 0xFF808080u;
  DrawWindow* got = Window(128, 4444, pack(grey));
  paint_.DrawDecals(got, Shape(), 0, TexPool_Name("numb"));
  DrawWindow* want = Expected("07", 0xFF000000u, 0xFFFFFFFFu, 128);
  int32_t black = 0;
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      ASSERT_EQ(At(got, x, y), pack(At(want, x, y))) << x << "," << y;
      black += At(got, x, y) == 0xF000u;
    }
  EXPECT_GT(black, 0);  // the digits, opaque black
  WINDOW_kill(got);
  WINDOW_kill(want);
}

// The driver's name on the licence plate is written into the page with its
// first row at the page's top, as the page is read (the car's faces map
// v = 0 to their upper edge): an "L" has its stem down the left of the
// glyph's box and its foot along the bottom, not the top.
TEST_F(CarDecals, TheLicenceTextStandsUprightInThePage) {
  Settings("[file1.numb]\nlicense = 1\n");
  std::memcpy(car_.license, "L\0\0\0\0\0\0\0", 8);
  DrawWindow* got = Window(64, 32, 0xFF808080u);
  paint_.DrawDecals(got, Shape(), 0, TexPool_Name("numb"));
  // The glyph's box: its dark (black licence text) pixels.
  auto dark = [&](int32_t x, int32_t y) { return (At(got, x, y) & 0xFFFFFFu) < 0x404040u; };
  int32_t x0 = 64, y0 = 64, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (dark(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1 - x0, 2);
  ASSERT_GE(y1 - y0, 4);
  auto row = [&](int32_t y) {
    int32_t n = 0;
    for (int32_t x = x0; x <= x1; ++x) n += dark(x, y);
    return n;
  };
  auto column = [&](int32_t x) {
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y) n += dark(x, y);
    return n;
  };
  const int32_t width = x1 - x0 + 1, height = y1 - y0 + 1;
  EXPECT_GE(row(y1), width - 1) << "the foot along the bottom";
  EXPECT_LE(row(y0), width / 2) << "only the stem at the top";
  EXPECT_GE(column(x0), height - 1) << "the stem down the left";
  EXPECT_LE(column(x1), height / 2) << "only the foot at the right";
  WINDOW_kill(got);
}

TEST_F(CarDecals, LicenceIsCutToEightCharactersAndTheFlyerSplitsAcrossTheShape) {
  Settings("[file1.numb]\nlicense = 1\n");
  DrawWindow* got = Window(64, 32, 0xFF808080u);
  paint_.DrawDecals(got, Shape(), 0, TexPool_Name("numb"));
  std::memcpy(car_.license, "CORVANE1", 9);
  DrawWindow* cut = Window(64, 32, 0xFF808080u);
  paint_.DrawDecals(cut, Shape(), 0, TexPool_Name("numb"));
  EXPECT_TRUE(Same(got, cut));
  EXPECT_FALSE(Same(got, Blank()));

  // The flyer: only inside the shape's rectangle (its two halves).
  Settings("[file1.numb]\nflyer = 1\n");
  DrawWindow* flyer = Window(64, 32, 0xFF808080u);
  paint_.DrawDecals(flyer, Shape(), 0, TexPool_Name("numb"));
  const int32_t sx = SHAPE_posx(Shape()), sy = SHAPE_posy(Shape());
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const bool in = x >= sx && x < sx + SHAPE_width(Shape()) && y >= sy && y < sy + SHAPE_height(Shape());
      (in ? inside : outside) += At(flyer, x, y) != 0xFF808080u ? 1 : 0;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(FONT_getstate(CarPaint_LicenceFont(), 6), 0);  // the flyer's clip is gone again
  WINDOW_kill(got);
  WINDOW_kill(cut);
  WINDOW_kill(flyer);
}

}  // namespace
