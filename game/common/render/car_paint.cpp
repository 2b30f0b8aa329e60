/*
 * Builds the texture pages of cars by painting shape pieces into draw windows, tinting them by
 * colour band, drawing plates and race numbers over them and handing the result to texture pages.
 * CarPaint_InitShared first loads what the cars have in common (fonts, shape banks, shared pages,
 * colour packages) into gShared, and the getters return null or zero for whatever failed to load.
 * For one car, ApplyColourPackage fills the band colours and brightness, then BuildTexturePages
 * reads the settings, paints a window per page and creates the textures. RepaintTexturePages runs
 * the same painting into existing pages after colours or settings change. Pages hold raw pointers
 * to their pool and states, so teardown drops the pages first.
 */
#include "game/common/render/car_paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/tex_pool.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/texture.h"
#include "support/utility/param_file.h"
#include "support/utility/udata.h"

namespace {

constexpr int kCarFolder = 24;
constexpr int32_t kSharedClass = 3;
constexpr uint32_t kSharedPageName[kGlobalPageCount] = {0x8000, 0x8001};
// The order matters: the first kGlobalPageCount banks are also the sources of the shared pages,
// and the "global" number in a file's settings is a 1-based position in this list.
constexpr const char* kBankWords[kCarShapeBankCount] = {"shadow", "intglass", "suit", "head", "cabrio"};
constexpr uint32_t kMemFlags = 16;

// Empty when no path is installed. Callers append the file name directly, with no separator added.
std::string CarFolder() {
  const char* folder = InstallPaths_Get(kCarFolder);
  return folder ? folder : "";
}

// ---- Pixels -------------------------------------------------------------------------

uint32_t Pack1555(uint32_t argb) {
  // Any non-zero alpha sets the single opaque bit, and each colour keeps its top five bits:
  // 0x01FF8040 becomes 0xFE08.
  return ((argb >> 24) ? 0x8000u : 0u) | ((argb >> 19) & 31) << 10 | ((argb >> 11) & 31) << 5 | ((argb >> 3) & 31);
}
uint32_t Pack4444(uint32_t argb) {
  // Keeps the top four bits of each channel without rounding: 0x80FF4020 becomes 0x8F42.
  return (argb >> 28) << 12 | ((argb >> 20) & 15) << 8 | ((argb >> 12) & 15) << 4 | ((argb >> 4) & 15);
}
// Every format other than 32 and 1555 is packed as 4444, so callers must have checked the format
// before.
uint32_t Pack(uint32_t argb, int32_t format) {
  return format == 32 ? argb : format == 1555 ? Pack1555(argb) : Pack4444(argb);
}

void Store(uint8_t* at, uint32_t pixel, int32_t bytes) {
  if (bytes == 4)
    SHAPE_wr32(at, pixel);
  else
    SHAPE_wr16(at, static_cast<int32_t>(pixel));
}

// The window's pixel bytes for a paint format, or 0 when they do not match.
int32_t FormatBytes(const DrawWindow* w, int32_t format) {
  // The format and the window type must agree, because the direct loops in PaintUnpacked step
  // through the window by this byte count. A 0 sends the shape to DrawGeneric instead.
  if (format == 32 && w->type == SHAPE_TYPE_8888) return 4;
  if (format == 1555 && w->type == SHAPE_TYPE_1555) return 2;
  if (format == 4444 && w->type == SHAPE_TYPE_4444) return 2;
  return 0;
}

// The generic path: the window's own shape drawing at the stored position.
void DrawGeneric(DrawWindow* window, const Shape* shape) {
  // The caller may have another window selected, so the state is saved before WINDOW_set and put
  // back after the deselect. Band colours and offsets play no part on this route.
  WindowState saved;
  WINDOW_savestate(&saved);
  WINDOW_set(window);
  WINDOW_resetclip();
  SHAPE_draw(shape, SHAPE_posx(shape), SHAPE_posy(shape));
  WINDOW_deselect();
  WINDOW_restorestate(&saved);
}

// ---- Shared resources ---------------------------------------------------------------

struct SharedFont {
  // FONT_create is given a pointer into this buffer, so it must not be resized or cleared while
  // the font exists.
  std::vector<uint8_t> file;
  FontObject* font = nullptr;
};

// One instance serves every car. The pages point at pool and pageStates, so neither may go away
// before the pages do.
struct Shared {
  SharedFont decal, licence;
  ShapeBank* banks[kCarShapeBankCount] = {};
  std::unique_ptr<TexturePool> pool;
  std::unique_ptr<TexturePage> pages[kGlobalPageCount];
  StateBlock pageStates;
  int32_t packageCount = 0;
  std::vector<uint8_t> packages;
};
Shared gShared;

// A missing file is accepted silently, an unreadable or empty one with a warning. In both cases
// the font stays null and the decals that need it are skipped.
void LoadFont(SharedFont* f, const std::string& name) {
  if (!DataPath_FileExists(name.c_str())) return;
  if (!DataPath_LoadBytes(name.c_str(), &f->file) || f->file.empty()) {
    KILN_WARNING("CarRender_Init - font \"%.200s\" cannot be read\n", name.c_str());
    return;
  }
  // The font is created under the software driver, the same one that later draws and destroys it.
  // The driver that was active is put back whether or not creation succeeds.
  const FontDriverOps* previous = FONT_getdriver();
  FONT_setdriver(&FONT_softdriver);
  f->font = FONT_create(f->file.data(), static_cast<int64_t>(f->file.size()));
  FONT_setdriver(previous);
  if (!f->font) f->file.clear();
}

// Destroys the font before its bytes go, under the driver that created it. Calling it with nothing
// loaded does no harm, which lets the shutdown run at any time.
void FreeFont(SharedFont* f) {
  if (f->font) {
    const FontDriverOps* previous = FONT_getdriver();
    FONT_setdriver(&FONT_softdriver);
    FONT_destroy(f->font);
    FONT_setdriver(previous);
  }
  f->font = nullptr;
  f->file.clear();
  f->file.shrink_to_fit();
}

// Works on a local table and stores it only at the end, so each early return leaves the packages
// already in gShared as they were.
void LoadPackages() {
  const std::string name = CarFolder() + "packages.ini";
  if (!DataPath_FileExists(name.c_str())) return;
  ParamFile ini;
  if (!ini.Load(name.c_str()) || ini.Select("header") < 0) return;
  const int32_t count = ini.GetInt("count", 1);
  if (count < 0 || count > kMaxColourPackages) {
    KILN_WARNING("CarRender_Init - packages.ini: count %d is outside 0-%d\n", count, kMaxColourPackages);
    return;
  }
  // One row of kPaintBands bytes per package. The file counts packages from 1 and the table from
  // 0, so "package1" is row 0 and CarPaint_Package(0) returns it.
  std::vector<uint8_t> table(size_t(count) * kPaintBands, 0);
  for (int32_t k = 1; k <= count; ++k) {
    char section[32];
    std::snprintf(section, sizeof section, "package%d", k);
    // A missing package section does not end the load: its row is filled with the defaults, which
    // keeps the later packages at their numbers.
    const bool present = ini.Select(section) >= 0;
    for (int32_t j = 0; j < kPaintBands; ++j) {
      char key[16];
      std::snprintf(key, sizeof key, "band%d", j);
      // Bands 14 and 15 fall back to colour 3, the other bands to colour 0. A colour outside 0-3
      // gets the same fallback, since ApplyColourPackage uses the stored byte as an index into the
      // car's colours.
      const int32_t def = (j == 14 || j == 15) ? 3 : 0;
      int32_t colour = present ? ini.GetInt(key, def) : def;
      if (colour < 0 || colour > 3) {
        KILN_WARNING("CarRender_Init - packages.ini: package %d band %d names colour %d (0-3)\n", k, j, colour);
        colour = def;
      }
      table[size_t(k - 1) * kPaintBands + size_t(j)] = static_cast<uint8_t>(colour);
    }
  }
  gShared.packageCount = count;
  gShared.packages = std::move(table);
}

// Needs the banks to be loaded already. Without a texture manager no shared page is made, while
// the banks and fonts stay usable.
void MakeSharedPages(bool frontend) {
  TextureManager* manager = TextureManager::Current();
  if (!manager) return;
  gShared.pool = std::make_unique<TexturePool>(manager, kSharedClass);
  gShared.pageStates.InitTexture();
  for (int32_t k = 0; k < kGlobalPageCount; ++k) {
    const ShapeBank* bank = gShared.banks[k];  // "shadow", then "intglass"
    if (!bank) continue;
    // The first page takes the first shape of its bank whatever its name; the second looks up a
    // shape by name, and the name depends on whether the front end is running.
    const Shape* found = k == 0 ? (SHAPE_count(bank) > 0 ? SHAPE_index(bank, 0) : nullptr)
                                : SHAPE_find(bank, frontend ? "glat" : "glai");
    if (!found) continue;
    // For some shapes the unpacked result is the found shape itself, which belongs to the bank.
    // That is why it is freed below only when the pointers differ.
    Shape* shape = SHAPE_unpack(found);
    if (!shape) continue;
    DrawWindow* window = nullptr;
    if (k == 0) {
      window = WINDOW_fromshape(shape, 0);
    } else {
      window = WINDOW_new(SHAPE_width(shape), SHAPE_height(shape), 4444, kMemFlags);
      // Untinted painting in 4444 always takes the generic route, so the null band array is never
      // read.
      if (window) R3DObject_PaintShape(window, shape, false, 4444, nullptr, 0, 0);
    }
    if (window) {
      auto page = std::make_unique<TexturePage>();
      page->budgetClass = kSharedClass;
      page->name = kSharedPageName[k];
      page->pool = gShared.pool.get();
      page->states = &gShared.pageStates;
      // The page is kept only when its Init succeeds; otherwise the slot stays null and
      // CarPaint_GlobalPage reports no page. The window is released either way.
      if (page->Init(window, false)) gShared.pages[k] = std::move(page);
      WINDOW_kill(window);
    }
    if (shape != found) MEM_free(shape);
  }
}

}  // namespace

// ---- Band rule and colours -----------------------------------------------------------

int32_t CarPaint_Band(uint32_t alpha) {
  // Splits alpha into 20 steps counted down from opaque; steps 0, 10 and 20 carry no band, and the
  // gap at 10 is closed so that results run from 0 to 17. Alpha 255 gives step 0 and alpha 128
  // step 10, both -1. Alpha 250 gives 251 * 20 / 256 = 19, step 1, band 0; alpha 100 gives 7, step
  // 13, band 11.
  const int32_t k = static_cast<int32_t>(((alpha & 255) + 1) * 20 / 256);
  const int32_t i = 20 - k;
  if (i == 0 || i == 10 || i == 20) return -1;
  const int32_t band = i - 1;
  return band >= 10 ? band - 1 : band;
}

// In a banded pixel alpha only selects the band and red is the shade; its green and blue are
// ignored. Colour 200, 100, 50 with red 128 gives 100, 50, 25 and full alpha. Pixels without a
// band, or a call without colours, return the pixel unchanged.
uint32_t CarPaint_BandPixel(uint32_t argb, const uint32_t bands[kPaintBands]) {
  const int32_t band = CarPaint_Band(argb >> 24);
  if (band < 0 || !bands) return argb;
  const uint32_t colour = bands[band], r = (argb >> 16) & 255;
  const uint32_t red = (((colour >> 16) & 255) * r) >> 8, green = (((colour >> 8) & 255) * r) >> 8,
                 blue = ((colour & 255) * r) >> 8;
  return ((argb >> 24) ? 0xFF000000u : 0u) | red << 16 | green << 8 | blue;
}

// Takes blue, green, red in that order and gives all three results on a 0-255 scale. Greys and
// black have no hue and get 254.
void Colour_ToHsv(const uint8_t bgr[3], uint8_t hsv[3]) {
  const int32_t b = bgr[0], g = bgr[1], r = bgr[2];
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  const int32_t sat = max ? 255 * (max - min) / max : 0;
  int32_t hue = 254;
  // Saturation is zero exactly when the largest and smallest channels are equal, so the division
  // by d below cannot be by zero.
  if (sat) {
    const float d = static_cast<float>(max - min);
    float h;
    if (max == r)
      h = static_cast<float>(g - b) / d;
    else if (max == g)
      h = static_cast<float>(b - r) / d + 2.0f;
    else
      h = static_cast<float>(r - g) / d + 4.0f;
    // One sixth of the colour circle is 42.5 steps, so pure blue is 4 * 42.5 = 170. Reds leaning
    // to blue come out negative and wrap in the byte cast: red and blue at 255 give -43, stored as
    // 213.
    hue = static_cast<int32_t>(std::lround(h * 42.5f));
  }
  hsv[0] = static_cast<uint8_t>(hue);
  hsv[1] = static_cast<uint8_t>(sat);
  hsv[2] = static_cast<uint8_t>(max);
}

namespace {
void PaintUnpacked(DrawWindow* window, const Shape* shape, bool tint, int32_t format,
                   const uint32_t bands[kPaintBands], int32_t dx, int32_t dy);
}  // namespace

// Accepts packed and plain shapes. A packed one is expanded into a temporary copy that is freed
// after painting, and if that fails nothing is drawn. The offset is added to the position stored
// in the shape.
void R3DObject_PaintShape(DrawWindow* window, const Shape* shape, bool tint, int32_t format,
                          const uint32_t bands[kPaintBands], int32_t dx, int32_t dy) {
  if (!window || !shape || window->magic != WINDOW_MAGIC) return;
  if (!(SHAPE_type(shape) & SHAPE_PACKED)) {
    PaintUnpacked(window, shape, tint, format, bands, dx, dy);
    return;
  }
  Shape* unpacked = SHAPE_unpack(shape);
  if (!unpacked) return;
  PaintUnpacked(window, unpacked, tint, format, bands, dx, dy);
  MEM_free(unpacked);
}

namespace {
// Expects an unpacked shape, because it addresses the source rows directly.
void PaintUnpacked(DrawWindow* window, const Shape* shape, bool tint, int32_t format,
                   const uint32_t bands[kPaintBands], int32_t dx, int32_t dy) {
  const int32_t depth = SHAPE_bitdepth(shape);
  const uint8_t type = SHAPE_type(shape) & 0x7F;
  const int32_t bytes = window->pixels ? FormatBytes(window, format) : 0;
  const bool palette = type == SHAPE_TYPE_8 && SHAPE_clut(shape) != nullptr;
  // The direct loops handle tinted palette shapes in all three formats, 32-bit shapes into 32-bit
  // windows with or without tint, and 32-bit shapes into 1555 windows only when tinted. A window
  // without pixels or of another type than the format fails the first test.
  const bool direct = bytes > 0 &&
                      ((tint && palette) || (depth == 32 && type == SHAPE_TYPE_8888 &&
                                             (format == 32 || (tint && format == 1555))));
  if (!direct) {
    // 8-bit shapes without a palette, untinted 8-bit shapes, 32-bit shapes
    // into 4444 windows and every other depth.
    DrawGeneric(window, shape);
    return;
  }
  // The rectangle of the shape inside the window (the page): clipped.
  const int64_t px = int64_t{SHAPE_posx(shape)} + dx, py = int64_t{SHAPE_posy(shape)} + dy;
  const int64_t sw = SHAPE_width(shape), sh = SHAPE_height(shape);
  // These are source columns, not window columns. With px = -10, a shape 64 wide and a window 40
  // wide, x0 is 10 and x1 is 50, so columns 10 to 49 land on 0 to 39. The 64-bit sums keep large
  // offsets from overflowing.
  const int64_t x0 = std::max<int64_t>(0, -px), x1 = std::min<int64_t>(sw, int64_t{window->width} - px);
  const int64_t y0 = std::max<int64_t>(0, -py), y1 = std::min<int64_t>(sh, int64_t{window->height} - py);
  // A shape wholly outside the window leaves an empty or reversed range.
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t srcPitch = SHAPE_rowbytes(shape);
  const uint8_t* src = SHAPE_pixels(shape);
  uint8_t* dst = window->pixels;

  if (palette) {
    uint32_t clut[256], table[256];
    const uint32_t* argb = getclutptr(shape, clut);
    // Tinting and packing are done once per palette entry, so each pixel below is a plain table
    // lookup.
    for (int32_t i = 0; i < 256; ++i) table[i] = Pack(CarPaint_BandPixel(argb[i], bands), format);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* s = src + y * srcPitch;
      // py and px may be negative, but y starts at y0 and x at x0, which brings the address back
      // inside the window.
      uint8_t* d = dst + (py + y) * window->pitch + (px + x0) * bytes;
      for (int64_t x = x0; x < x1; ++x, d += bytes) Store(d, table[s[x]], bytes);
    }
    return;
  }
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* s = src + y * srcPitch;
    uint8_t* d = dst + (py + y) * window->pitch + (px + x0) * bytes;
    for (int64_t x = x0; x < x1; ++x, d += bytes) {
      const uint32_t argb = SHAPE_rd32(s + 4 * x);
      if (!tint) {
        Store(d, argb, bytes);  // 32 into 32
      } else if (format == 32) {
        Store(d, CarPaint_BandPixel(argb, bands), bytes);
      } else {
        const int32_t band = CarPaint_Band(argb >> 24);
        // Pixels outside the bands keep their own colours and are only reduced to 1555.
        if (band < 0 || !bands) {
          Store(d, Pack1555(argb), bytes);
        } else {
          const uint32_t c = bands[band], r = (argb >> 16) & 255;
          // Same result as Pack1555 of CarPaint_BandPixel in one step: the shift by 11 is the 8 of
          // the shade product plus the 3 dropped for five bits. A channel of 200 with red 128
          // gives 25600 >> 11 = 12, as does 100 >> 3.
          const uint32_t pixel = ((argb >> 24) ? 0x8000u : 0u) | ((((c >> 16) & 255) * r) >> 11) << 10 |
                                 ((((c >> 8) & 255) * r) >> 11) << 5 | (((c & 255) * r) >> 11);
          Store(d, pixel, bytes);
        }
      }
    }
  }
}
}  // namespace

// Tint is on by default, the file's details can change that, and the piece's own section overrides
// both. file counts from 0 while the sections count from 1.
bool CarPaint_IsPieceTinted(ParamFile& settings, int32_t file, uint32_t name) {
  char section[48];
  std::snprintf(section, sizeof section, "file%d.details", file + 1);
  bool tint = true;
  if (settings.Select(section) >= 0) tint = settings.GetBool("tint", true);
  // The name holds its four characters lowest byte first: name 0x34333231 in file 0 reads section
  // "file1.1234".
  std::snprintf(section, sizeof section, "file%d.%c%c%c%c", file + 1, char(name & 255), char((name >> 8) & 255),
                char((name >> 16) & 255), char(name >> 24));
  // The file's answer is passed as the default, so a piece section without a "tint" key inherits
  // it.
  if (settings.Select(section) >= 0) tint = settings.GetBool("tint", tint);
  return tint;
}

// The result is indexed by model file number, with null for files that have no usable bank. The
// pointers refer to the data of root, which must outlive them.
std::vector<const ShapeBank*> CarPaint_FileBanks(const UDataEntry* root) {
  std::vector<const ShapeBank*> banks;
  if (!root) return banks;
  const uint32_t sf = UDATA_TAGS("sf");
  for (const UDataEntry* e = root->Items(); e && e != root->ItemsEnd(); ++e) {
    if (e->FamilyTag() != sf || !e->IsIndexed() || !e->ItemData()) continue;
    const size_t k = e->Index();
    char why[160] = {};
    // The bank is checked against its size before it is used as a ShapeBank; a refused one leaves
    // its file without shapes and the loop goes on.
    if (!SHAPE_checkbank(e->ItemData(), e->DataSize(), why)) {
      KILN_WARNING("CarPaint_FileBanks - the bank of model file %zu is refused: %s\n", k, why);
      continue;
    }
    // Entries can come in any order and with gaps, so the list grows to the highest index met. A
    // repeated index replaces the earlier bank.
    if (banks.size() <= k) banks.resize(k + 1, nullptr);
    banks[k] = reinterpret_cast<const ShapeBank*>(e->ItemData());
  }
  return banks;
}

// ---- Shared resources ---------------------------------------------------------------

void CarPaint_InitShared() {
  // Packages survive a re-run whose "packages.ini" is missing.
  const int32_t packageCount = gShared.packageCount;
  // Taken out before the shutdown, which clears the table. LoadPackages then replaces it only if
  // the new file is accepted, so a refused file keeps the old packages too.
  std::vector<uint8_t> packages = std::move(gShared.packages);
  CarPaint_ShutdownShared();
  gShared.packageCount = packageCount;
  gShared.packages = std::move(packages);

  const std::string folder = CarFolder();
  LoadFont(&gShared.decal, folder + "racedecal.ffn");
  LoadFont(&gShared.licence, folder + "license.ffn");
  for (int32_t k = 0; k < kCarShapeBankCount; ++k) {
    const std::string name = folder + kBankWords[k] + ".fsh";
    if (DataPath_FileExists(name.c_str())) gShared.banks[k] = DataPath_LoadShapeFile(name.c_str(), 0);
  }
  // Must follow the bank loop, since the shared pages are painted from those banks.
  MakeSharedPages(GfxOptions_Get().frontendMode != 0);
  LoadPackages();
}

// Pages go before the pool they point to. Pointers obtained earlier from the getters below are
// invalid after this call.
void CarPaint_ShutdownShared() {
  for (auto& page : gShared.pages) page.reset();
  if (gShared.pool) gShared.pool->Clear();
  gShared.pool.reset();
  for (ShapeBank*& bank : gShared.banks) {
    if (bank) MEM_free(bank);
    bank = nullptr;
  }
  gShared.packageCount = 0;
  gShared.packages.clear();
  FreeFont(&gShared.decal);
  FreeFont(&gShared.licence);
}

// Null when the font did not load; callers must test it.
FontObject* CarPaint_DecalFont() { return gShared.decal.font; }
FontObject* CarPaint_LicenceFont() { return gShared.licence.font; }

// Numbers start at 1, as in the settings files, where 0 means no shared bank. Anything out of
// range gives null.
const ShapeBank* CarPaint_ShapeBank(int32_t number) {
  return number >= 1 && number <= kCarShapeBankCount ? gShared.banks[number - 1] : nullptr;
}

TexturePage* CarPaint_GlobalPage(int32_t number) {
  return number >= 1 && number <= kGlobalPageCount ? gShared.pages[number - 1].get() : nullptr;
}

int32_t CarPaint_PackageCount() { return gShared.packageCount; }

// Unlike the bank and page numbers, packages count from 0. The result points at kPaintBands colour
// indices and holds until the table is next replaced or cleared.
const uint8_t* CarPaint_Package(int32_t n) {
  return n >= 0 && n < gShared.packageCount ? gShared.packages.data() + size_t(n) * kPaintBands : nullptr;
}

// ---- One car --------------------------------------------------------------------------

CarPaint::CarPaint() = default;
CarPaint::~CarPaint() { Release(); }

// Changes the band colours, the hue, saturation and value, and the overlay index, but paints
// nothing: the pages show the new colours after the next build or repaint. An unknown package is
// still recorded in the setup while the bands keep their previous colours.
void CarPaint::ApplyColourPackage(int32_t n) {
  GameSetupCar* setup = model.setup;
  if (setup) setup->stripePackage = n;
  const uint8_t* package = CarPaint_Package(n);
  if (package && setup) {
    // Each package byte selects one of the car's colours: a 2 in place i gives band i the colour
    // colorConfig[2].
    for (int32_t i = 0; i < kPaintBands; ++i) bands[i] = static_cast<uint32_t>(setup->colorConfig[package[i]]);
    const uint32_t c0 = static_cast<uint32_t>(setup->colorConfig[0]);
    // The lowest byte of a colour is blue, which matches the order Colour_ToHsv expects.
    const uint8_t bgr[3] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c0 >> 16)};
    uint8_t hsv[3];
    Colour_ToHsv(bgr, hsv);
    hue = hsv[0], saturation = hsv[1], value = hsv[2];
    // Has to come after value is set, as value decides between the light and the dark sheet.
    BuildOverlayIndex();
  }
  // Runs after the package loop so that a striped style overrides band 6 with the second colour
  // whatever the package chose. It applies even when the package is unknown.
  if (model.loaded && model.settings && setup) {
    char section[32];
    std::snprintf(section, sizeof section, "style%d", model.styleNumber + 1);
    if (model.settings->Select(section) >= 0 && model.settings->GetBool("stripe", false))
      bands[6] = static_cast<uint32_t>(setup->colorConfig[1]);
  }
}

// value is the largest channel of the first car colour, 0 to 255; above 80 the light sheet is
// indexed, otherwise the dark one. Does nothing for a model without overlay sheets.
void CarPaint::BuildOverlayIndex() {
  if (!model.overlaySheets) return;
  overlays.Build(value > 80 ? model.lightSheet : model.darkSheet, model.switchTable, model.switchCount);
}

bool CarPaint::Visible(int32_t file, uint32_t name) {
  return model.isPieceVisible ? model.isPieceVisible(file, name) : true;
}

// The model's callback decides first, then the settings; with neither, every piece is tinted.
bool CarPaint::Tinted(int32_t file, uint32_t name) {
  if (model.isPieceTinted) return model.isPieceTinted(file, name);
  return model.settings ? CarPaint_IsPieceTinted(*model.settings, file, name) : true;
}

// Reads the page table into info without touching the live pages. Missing settings or header count
// as success with no pages; only counts outside the limits return false. Other bad values are
// reported and replaced, so one wrong entry does not lose the whole car.
bool CarPaint::ReadPages(std::vector<PageInfo>* info) {
  info->clear();
  ParamFile* s = model.settings;
  if (!s || s->Select("header") < 0) return true;
  const int32_t pages = s->GetInt("numtpages", 0), files = s->GetInt("numfiles", 0);
  if (pages < 0 || pages > kMaxPaintPages || files < 0 || files > kMaxPaintFiles) {
    KILN_WARNING("CarPaint::BuildTexturePages - %d pages and %d files: at most %d and %d\n", pages, files,
               kMaxPaintPages, kMaxPaintFiles);
    return false;
  }
  info->resize(size_t(pages));
  char section[48];
  // The page-to-file table starts empty: a page no file names stays blank.
  for (int32_t f = 1; f <= files; ++f) {
    std::snprintf(section, sizeof section, "file%d.details", f);
    if (s->Select(section) < 0) continue;
    // Page 0 means the file is painted on no page. When several files name the same page, the last
    // one wins.
    const int32_t page = s->GetInt("tpage", 0);
    if (page == 0) continue;
    if (page < 1 || page > pages) {
      KILN_WARNING("CarPaint::BuildTexturePages - file %d names page %d of %d\n", f, page, pages);
      continue;
    }
    (*info)[size_t(page - 1)].file = f - 1;
  }
  const bool glass = model.setup && model.setup->glassCar > 0;
  for (int32_t i = 1; i <= pages; ++i) {
    PageInfo& p = (*info)[size_t(i - 1)];
    std::snprintf(section, sizeof section, "tpage%d.details", i);
    const bool present = s->Select(section) >= 0;
    // Reads from the section selected just above, so no other Select may come between it and the
    // last get.
    auto get = [&](const char* key, int32_t def) { return present ? s->GetInt(key, def) : def; };
    p.width = get("width", 0);
    p.height = get("height", 0);
    p.bpp = get("bpp", 1555);
    (void)get("persistent", 0);
    p.source = get("sourcetpage", i);
    p.damage = get("damage", 1) != 0;
    p.global = get("global", 0);
    p.tile = get("tile", 0) != 0;
    if (p.width < 0 || p.width > kMaxPageSide || p.height < 0 || p.height > kMaxPageSide) {
      KILN_WARNING("CarPaint::BuildTexturePages - page %d is %d x %d (at most %d)\n", i, p.width, p.height,
                 kMaxPageSide);
      // A page of zero size gets no window in NewPageWindow and so stays without a painted
      // texture.
      p.width = p.height = 0;
    }
    if (p.bpp != 1555 && p.bpp != 4444 && p.bpp != 32) {
      KILN_WARNING("CarPaint::BuildTexturePages - page %d: bpp %d is not 1555, 4444 or 32\n", i, p.bpp);
      p.bpp = 1555;
    }
    if (p.source < 1 || p.source > pages) {
      KILN_WARNING("CarPaint::BuildTexturePages - page %d takes source page %d of %d\n", i, p.source, pages);
      p.source = i;
    }
    if (p.global < 0 || p.global > kGlobalPageCount) {
      KILN_WARNING("CarPaint::BuildTexturePages - page %d names shared page %d\n", i, p.global);
      p.global = 0;
    }
    // A page that borrows another takes over its file, so that it can be painted with the same
    // artwork when its texture is not shared.
    if (p.source != i) p.file = (*info)[size_t(p.source - 1)].file;
    // Comes after the bpp check, so a glass car's pages are 4444 whatever the settings say.
    if (glass) p.bpp = 4444;
    p.states.InitTexture();
    p.states.SetSlot1(1);
    p.states.SetSlot0(1);
    p.states.v[2] = 0;
    p.states.SetSlot3(0);
    float quarter = 0.25f;
    // Copies the bit pattern of the float; an assignment could convert it to a whole number.
    std::memcpy(&p.states.v[4], &quarter, sizeof quarter);
    p.states.SetTiling(p.tile ? 1 : 0);
  }
  return true;
}

// The caller owns the window and releases it with WINDOW_kill. Null for an empty size or a failed
// allocation. The window selected before is selected again on return.
DrawWindow* CarPaint::NewPageWindow(const PageInfo& p) {
  if (p.width <= 0 || p.height <= 0) return nullptr;
  DrawWindow* window = WINDOW_new(p.width, p.height, p.bpp, kMemFlags);
  if (!window) return nullptr;
  WindowState saved;
  WINDOW_savestate(&saved);
  WINDOW_set(window);
  WINDOW_resetclip();
  WINDOW_clear(0);
  if (model.setup && model.setup->glassCar > 0) WINDOW_clear(Pack(kGlassFill, p.bpp));
  WINDOW_deselect();
  WINDOW_restorestate(&saved);
  return window;
}

// Starts by releasing the old pages, so it can be called repeatedly. Refused settings leave the
// car with no pages.
void CarPaint::BuildTexturePages() {
  Release();
  if (!ReadPages(&info_)) info_.clear();
  pageCount_ = static_cast<int32_t>(info_.size());
  if (pageCount_ == 0) return;
  TextureManager* manager = TextureManager::Current();
  if (manager) pool_ = std::make_unique<TexturePool>(manager, model.budgetClass);
  pages_ = std::make_unique<TexturePage[]>(size_t(pageCount_));
  for (int32_t i = 1; i <= pageCount_; ++i) {
    PageInfo& p = info_[size_t(i - 1)];
    TexturePage& page = pages_[size_t(i - 1)];
    page.budgetClass = model.budgetClass;
    page.pool = pool_.get();
    // The page keeps a pointer into info_, so info_ must not be resized or reassigned while the
    // pages exist.
    page.states = &p.states;
    if (!pool_) continue;
    // Sharing works only with a source page built earlier in this loop. Page 3 with source 1
    // shares page 1's texture; page 1 with source 3 finds no texture there yet and goes on to be
    // made itself. Models with overlay sheets skip the sharing.
    if (p.source != i && !model.overlaySheets && pages_[size_t(p.source - 1)].texture) {
      page.Assign(pages_[size_t(p.source - 1)], static_cast<uint32_t>(i - 1));
      continue;
    }
    // The texels come from the shared page. If that page was not made, this one stays without a
    // texture.
    if (p.global != 0) {
      page.name = 0;
      if (TexturePage* shared = CarPaint_GlobalPage(p.global)) page.CopyFrom(*shared);
      continue;
    }
    page.name = static_cast<uint32_t>(i - 1);
    DrawWindow* window = NewPageWindow(p);
    if (!window) continue;
    // A page without a file keeps just the cleared or glass-filled background.
    if (p.file >= 0) PaintTexturePage(p.file, window, p.bpp);
    page.Init(window, p.damage);
    WINDOW_kill(window);
  }
  BuildOverlayIndex();
}

// Reads the settings anew and refills the existing textures. Refused settings leave the pages as
// they are, and a changed page count leads to a full rebuild.
void CarPaint::RepaintTexturePages(const float damage[TexturePageIndex::kSlots]) {
  // Read into a local list because the live pages point at the states inside info_.
  std::vector<PageInfo> info;
  if (!ReadPages(&info)) return;
  if (static_cast<int32_t>(info.size()) != pageCount_) {
    BuildTexturePages();
    return;
  }
  for (int32_t i = 1; i <= pageCount_; ++i) {
    PageInfo& p = info_[size_t(i - 1)];
    const PageInfo& fresh = info[size_t(i - 1)];
    TexturePage& page = pages_[size_t(i - 1)];
    // A shared page's texels are another page's (or every car's).
    if (!page.texture || page.shared || p.global != 0) continue;
    // A page whose size or format has changed keeps its present texels, as Reload refills the page
    // already there.
    if (fresh.width != p.width || fresh.height != p.height || fresh.bpp != p.bpp) continue;
    p.file = fresh.file;
    DrawWindow* window = NewPageWindow(p);
    if (!window) continue;
    if (p.file >= 0) PaintTexturePage(p.file, window, p.bpp);
    page.Reload(window);
    WINDOW_kill(window);
  }
  // The reloaded texels come from freshly painted windows without overlays, so the damage is
  // applied again. The index is rebuilt first, since a new colour can switch between the light and
  // the dark sheet.
  if (model.overlaySheets) {
    BuildOverlayIndex();
    if (damage) overlays.Apply(pages_.get(), pageCount_, damage);
  }
}

// Paints the shapes of one file in bank order, so later shapes cover earlier ones. file counts
// from 0.
void CarPaint::PaintTexturePage(int32_t file, DrawWindow* window, int32_t format) {
  if (!model.settings || !window || file < 0) return;
  ParamFile& s = *model.settings;
  char section[48];
  std::snprintf(section, sizeof section, "file%d.details", file + 1);
  const bool present = s.Select(section) >= 0;
  const bool mirror = present && s.GetBool("mirror", false);
  const int32_t mx = present ? s.GetInt("mirroroffsetx", 0) : 0, my = present ? s.GetInt("mirroroffsety", 0) : 0;
  const int32_t global = present ? s.GetInt("global", 0) : 0;
  const ShapeBank* bank = nullptr;
  // A non-zero number takes the shapes from a shared bank in place of the file's own. A number out
  // of range is reported and paints nothing, without falling back to the file's bank.
  if (global != 0) {
    if (global < 1 || global > kCarShapeBankCount)
      KILN_WARNING("CarPaint::PaintTexturePage - file %d names shared bank %d (1-%d)\n", file + 1, global,
                 kCarShapeBankCount);
    else
      bank = CarPaint_ShapeBank(global);
  } else if (size_t(file) < model.fileBanks.size()) {
    bank = model.fileBanks[size_t(file)];
  }
  if (!bank) return;
  for (int32_t k = 0, n = SHAPE_count(bank); k < n; ++k) {
    uint32_t name = 0;
    if (!SHAPE_entryname(bank, k, &name) || !Visible(file, name)) continue;
    const Shape* shape = SHAPE_index(bank, k);
    if (!shape) continue;
    const bool tint = Tinted(file, name);
    R3DObject_PaintShape(window, shape, tint, format, bands, 0, 0);
    // Drawn straight after its own shape, so a later shape that overlaps it still covers the
    // decal.
    DrawDecals(window, shape, file, name);
    if (mirror) {
      R3DObject_PaintShape(window, shape, tint, format, bands, mx, my);
      DrawDecals(window, shape, file, name);
    }
  }
}

void CarPaint::DrawDecals(DrawWindow* window, const Shape* shape, int32_t file, uint32_t name) {
  // A null window also goes this way, and DrawDecalsDirect returns on it.
  if (!window || window->type != SHAPE_TYPE_4444 || !window->pixels) {
    DrawDecalsDirect(window, shape, file, name);
    return;
  }
  // The software font driver writes 16-bit windows as 565: a 4444 page
  // (a glass car's) takes its decals through a 32-bit copy of itself.
  DrawWindow* wide = WINDOW_new(window->width, window->height, 32, kMemFlags);
  // If the copy cannot be made, the page keeps its paint and only lacks the decals.
  if (!wide) return;
  for (int32_t y = 0; y < window->height; ++y) {
    const uint8_t* from = window->pixels + int64_t{y} * window->pitch;
    uint8_t* to = wide->pixels + int64_t{y} * wide->pitch;
    for (int32_t x = 0; x < window->width; ++x) {
      const uint32_t v = uint32_t(from[2 * x] | from[2 * x + 1] << 8);
      uint32_t argb = 0;
      // Multiplying a 4-bit value by 17 repeats it in both halves of the byte (10 becomes 0xAA).
      // Pack4444 later keeps the upper half, so pixels no decal touched return exactly as they
      // were: 0x8F42 widens to 0x88FF4422 and packs back to 0x8F42.
      for (int k = 0; k < 4; ++k) argb |= ((v >> (4 * k)) & 15) * 17u << (8 * k);
      SHAPE_wr32(to + 4 * int64_t{x}, argb);
    }
  }
  DrawDecalsDirect(wide, shape, file, name);
  for (int32_t y = 0; y < window->height; ++y) {
    const uint8_t* from = wide->pixels + int64_t{y} * wide->pitch;
    uint8_t* to = window->pixels + int64_t{y} * window->pitch;
    for (int32_t x = 0; x < window->width; ++x) SHAPE_wr16(to + 2 * int64_t{x}, int32_t(Pack4444(SHAPE_rd32(from + 4 * int64_t{x}))));
  }
  WINDOW_kill(wide);
}

// Draws up to three kinds of text, chosen by flags in the piece's own section, which is named as
// in CarPaint_IsPieceTinted. A piece without a section or without a flag returns before the font
// driver or window state is touched.
void CarPaint::DrawDecalsDirect(DrawWindow* window, const Shape* shape, int32_t file, uint32_t name) {
  if (!model.settings || !window || !shape) return;
  ParamFile& s = *model.settings;
  char section[48];
  std::snprintf(section, sizeof section, "file%d.%c%c%c%c", file + 1, char(name & 255), char((name >> 8) & 255),
                char((name >> 16) & 255), char(name >> 24));
  if (s.Select(section) < 0) return;
  const bool licence = s.GetBool("license", false), race = s.GetBool("racedecal", false),
             flyer = s.GetBool("flyer", false);
  if (!licence && !race && !flyer) return;
  const GameSetupCar* setup = model.setup;
  const FontDriverOps* previous = FONT_getdriver();
  FONT_setdriver(&FONT_softdriver);
  WindowState saved;
  WINDOW_savestate(&saved);
  WINDOW_set(window);
  WINDOW_resetclip();
  const int32_t x = SHAPE_posx(shape), y = SHAPE_posy(shape), w = SHAPE_width(shape), h = SHAPE_height(shape);
  auto measure = [](FontObject* font, const char* text, int32_t* tw, int32_t* th) {
    float fx = 0, fy = 0, fw = 0, fh = 0;
    FONT_extent(font, text, &fx, &fy, &fw, &fh);
    *tw = static_cast<int32_t>(fw);
    *th = static_cast<int32_t>(fh);
  };
  // Centres the text on the shape: with w = 100 and a text 40 wide it starts at x + 30. Text wider
  // than the shape starts to the left of it.
  auto centred = [&](FontObject* font, const char* text) {
    int32_t tw = 0, th = 0;
    measure(font, text, &tw, &th);
    FONT_drawstring(font, static_cast<float>(x + (w - tw) / 2), static_cast<float>(y + (h - th) / 2), text);
  };
  FontObject* licenceFont = CarPaint_LicenceFont();
  FontObject* decalFont = CarPaint_DecalFont();
  if (licence && licenceFont && setup) {
    // Nine zeroed bytes for eight copied, so a plate that uses all eight characters is still
    // terminated.
    char text[9] = {};
    std::memcpy(text, setup->license, 8);
    FONT_setstate(licenceFont, 8, static_cast<int32_t>(0xFF000000u));
    FONT_setstate(licenceFont, 9, 0);
    centred(licenceFont, text);
  }
  // A negative race number is a car without one: no digits (not "0-1").
  if (race && decalFont && setup && setup->raceNumber >= 0) {
    char text[16];
    // Numbers up to 9 get a leading zero: 7 is drawn as "07", 12 as "12".
    std::snprintf(text, sizeof text, setup->raceNumber > 9 ? "%d" : "0%d", setup->raceNumber);
    // Uses the value set by ApplyColourPackage, so the package must be applied before the pages
    // are painted. Below 190, states 8 and 10 get white and black; from 190 up they are swapped.
    const bool darkCar = value < 190;
    FONT_setstate(decalFont, 8, static_cast<int32_t>(darkCar ? 0xFFFFFFFFu : 0xFF000000u));
    FONT_setstate(decalFont, 10, static_cast<int32_t>(darkCar ? 0xFF000000u : 0xFFFFFFFFu));
    FONT_setstate(decalFont, 9, 0);
    centred(decalFont, text);
  }
  if (flyer && licenceFont) {
    const char* text = "456787";
    int32_t tw = 0, th = 0;
    measure(licenceFont, text, &tw, &th);
    // The piece is split into an upper and a lower band. The first text is centred on the right
    // edge and the second on the left, and the clip cuts each there: with w = 100 and a text 60
    // wide, the upper one starts at x + 70 and shows its left half, the lower one at x - 30 and
    // shows its right half.
    const int32_t half = h >> 1;
    FONT_setstate(licenceFont, 8, static_cast<int32_t>(0xFF000000u));
    FONT_setstate(licenceFont, 9, 0);
    FONT_setclip(licenceFont, x, y, w, half);
    FONT_drawstring(licenceFont, static_cast<float>(x + w - tw / 2), static_cast<float>(y + (half - th) / 2), text);
    FONT_setclip(licenceFont, x, y + half, w, half);
    FONT_drawstring(licenceFont, static_cast<float>(x - tw / 2), static_cast<float>(y + half + (half - th) / 2),
                    text);
    // The clip is the flyer's only: the licence plate draws unclipped.
    FONT_setstate(licenceFont, 6, 0);
  }
  // Undoes the setup in reverse order. There must be no return between the setup and here, or the
  // caller's window and font driver would stay replaced.
  WINDOW_deselect();
  WINDOW_restorestate(&saved);
  FONT_setdriver(previous);
}

// Does nothing before the pages are built or for models without overlay sheets.
void CarPaint::UpdateDamageOverlays(const float damage[TexturePageIndex::kSlots]) {
  if (model.overlaySheets && damage && pages_) overlays.Apply(pages_.get(), pageCount_, damage);
}

void CarPaint::EndTexturePageDraw(int32_t page) {
  if (TexturePage* p = Page(page)) p->EndDraw();
}

// The pages go first because they point into pool_ and info_. It may be called again or before any
// build.
void CarPaint::Release() {
  pages_.reset();
  if (pool_) pool_->Clear();
  pool_.reset();
  info_.clear();
  pageCount_ = 0;
}

// Pages are numbered from 1 here and stored from 0. The pointer is good until the next Release or
// BuildTexturePages.
TexturePage* CarPaint::Page(int32_t i) { return pages_ && i >= 1 && i <= pageCount_ ? &pages_[size_t(i - 1)] : nullptr; }

Texture* CarPaint::PageTexture(int32_t i) {
  TexturePage* p = Page(i);
  return p ? p->texture : nullptr;
}

// Gives the file counted from 0, or -1 for a page number out of range.
int32_t CarPaint::PageFile(int32_t i) const {
  return i >= 1 && i <= pageCount_ ? info_[size_t(i - 1)].file : -1;
}

// Gives 1555, 4444 or 32, and 0 for a page number out of range.
int32_t CarPaint::PageFormat(int32_t i) const {
  return i >= 1 && i <= pageCount_ ? info_[size_t(i - 1)].bpp : 0;
}
