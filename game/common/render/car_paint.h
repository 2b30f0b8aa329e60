// Car paint: the editable texture pages of a car, painted from the grey-scale
// shapes of its model files, and the decals (licence plate, race number,
// flyer number) written onto them; plus the paint resources every car shares
// (decal and licence fonts, five shared shape banks, two shared pages and the
// colour packages of "packages.ini").  Main thread only: decals switch the
// global font driver while they draw.
//
// Band pixels: a source pixel's alpha a picks one of 18 paint bands.  With
// k = (a + 1) x 20 / 256 and i = 20 - k, i = 0, 10 and 20 (alpha 255, 127-139,
// 0-11) keep their colour; i = 1-9 are bands 0-8, i = 11-19 bands 9-17.  A band
// pixel becomes the band colour scaled by the source red r ((c x r) >> 8 for
// each channel), alpha 255.
//
// Settings read from the car's ".tpg" (section "header": "numtpages",
// "numfiles"; "file<f>.details": "tpage", "mirror", "mirroroffsetx/y",
// "global", "tint"; "file<f>.<name>": "tint", "license", "racedecal",
// "flyer"; "tpage<i>.details": "width", "height", "bpp", "persistent",
// "sourcetpage", "damage", "global", "tile"; "style<n>": "stripe").  Page,
// file, bank and band numbers outside their ranges are reported and
// ignored; a page that no file names stays blank; shapes are clipped to the
// page.
//
//   CarPaint paint;                        // one per car
//   paint.model.settings = &settings;      // filled by the car
//   paint.model.setup = &gGameSetup.cars[0];
//   paint.model.fileBanks = {...};
//   paint.ApplyColourPackage(2);
//   paint.BuildTexturePages();             // at the end of the car's Load
//   Texture* body = paint.PageTexture(1);  // what the car's materials use
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/common/render/tex_page.h"
#include "kiln/cmn/drawwin.h"
#include "library/bmgl2/include/renderstate.h"

class ParamFile;
class Texture;
class TexturePool;
class UDataEntry;
struct FontObject;
struct GameSetupCar;
struct Shape;
struct ShapeBank;

constexpr int32_t kPaintBands = 18;
constexpr int32_t kCarShapeBankCount = 5;  // "shadow", "intglass", "suit", "head", "cabrio"
constexpr int32_t kGlobalPageCount = 2;
constexpr int32_t kMaxColourPackages = 1000;
constexpr int32_t kMaxPaintPages = TexturePageIndex::kMaxPages;
constexpr int32_t kMaxPaintFiles = 255;
constexpr int32_t kMaxPageSide = 2048;
constexpr uint32_t kGlassFill = 0x40202020u;

// The band of a source alpha (0-17), or -1 when the pixel keeps its colour.
int32_t CarPaint_Band(uint32_t alpha);
// The band rule on one ARGB pixel.
uint32_t CarPaint_BandPixel(uint32_t argb, const uint32_t bands[kPaintBands]);

// Hue, saturation and value of a colour given as its bytes B, G, R (an
// 0xAARRGGBB word in memory order).  Grey gives hue 254 and saturation 0.
void Colour_ToHsv(const uint8_t bgr[3], uint8_t hsv[3]);

// Paints the shape into the window at its stored position plus (dx, dy),
// clipped to the window: tinted 8-bit (palette) shapes into 32, 1555 and
// 4444 windows and tinted 32-bit shapes into 32 and 1555 windows by the band
// rule, untinted 32-bit shapes into 32-bit windows copied; every other
// case is drawn through the window's shape drawing (the offset not applied).
// `format` is 1555, 4444 or 32.
void R3DObject_PaintShape(DrawWindow* window, const Shape* shape, bool tint, int32_t format,
                          const uint32_t bands[kPaintBands], int32_t dx, int32_t dy);

// The car's own tint rule: "file<f+1>.details" absent: tinted; else its
// "tint" (default 1), overridden by the shape's section's "tint".
bool CarPaint_IsPieceTinted(ParamFile& settings, int32_t file, uint32_t name);

// The inline bank of each model file: the root's indexed 'sf  ' items, entry
// k for index k (null where no item or where the bank is refused, reported).
// The banks stay the model's.
std::vector<const ShapeBank*> CarPaint_FileBanks(const UDataEntry* root);

// ---- Shared resources (between CarRender_Init and CarRender_Shutdown) --------------

// Loads the fonts, the five shape banks, the two shared pages (over the
// current texture manager, class 3) and the colour packages from the car
// data folder; re-runnable.  Missing files leave their resource empty.
void CarPaint_InitShared();
void CarPaint_ShutdownShared();
FontObject* CarPaint_DecalFont();
FontObject* CarPaint_LicenceFont();
// Shared bank 1-5, or null.
const ShapeBank* CarPaint_ShapeBank(int32_t number);
// Shared page 1 (the shadow) or 2 (the inside glass), or null.
TexturePage* CarPaint_GlobalPage(int32_t number);
int32_t CarPaint_PackageCount();
// The 18 colour numbers (0-3) of package n, or null.
const uint8_t* CarPaint_Package(int32_t n);

// ---- One car's paint ------------------------------------------------------------------

// What the car gives its paint.
struct CarPaintModel {
  ParamFile* settings = nullptr;        // the car's ".tpg"
  GameSetupCar* setup = nullptr;        // the car's set-up record
  std::vector<const ShapeBank*> fileBanks;  // inline bank of each model file
  int32_t styleNumber = 0;              // body style (section "style<n+1>")
  bool loaded = false;                  // the model is loaded
  int32_t budgetClass = 3;
  // Piece visibility and tint of (model file from 0, shape name); null:
  // every piece visible, tint by CarPaint_IsPieceTinted.
  std::function<bool(int32_t, uint32_t)> isPieceVisible;
  std::function<bool(int32_t, uint32_t)> isPieceTinted;
  // Damage overlays: the dark and light sheets and the filter of the
  // car's geometry switches.
  bool overlaySheets = false;
  const ShapeBank* darkSheet = nullptr;
  const ShapeBank* lightSheet = nullptr;
  const int32_t* switchTable = nullptr;
  int32_t switchCount = 0;
};

class CarPaint {
 public:
  CarPaint();
  ~CarPaint();
  CarPaint(const CarPaint&) = delete;
  CarPaint& operator=(const CarPaint&) = delete;

  // Stores n as the set-up's package; below the package count the bands
  // take the set-up colours it names and the paint HSV is colour 0's; a
  // loaded model's style with "stripe" puts colour 1 into band 6.
  void ApplyColourPackage(int32_t n);
  // Makes the pages from the settings (the old ones released).
  void BuildTexturePages();
  // Paints every page again into its texture (after colour or style changes).
  void RepaintTexturePages(const float damage[TexturePageIndex::kSlots] = nullptr);
  // Paints model file f's shapes (and their decals) into the window.
  void PaintTexturePage(int32_t file, DrawWindow* window, int32_t format);
  // The licence, race number (none for a negative number) and flyer
  // decals of one shape (into 4444 windows through a 32-bit copy: the font
  // driver has no 4444 writer).
  void DrawDecals(DrawWindow* window, const Shape* shape, int32_t file, uint32_t name);
  // Redraws the damage overlays onto the pages.
  void UpdateDamageOverlays(const float damage[TexturePageIndex::kSlots]);
  // TexturePage::EndDraw of page i (from 1).
  void EndTexturePageDraw(int32_t page);
  // Releases the pages and their textures.
  void Release();

  int32_t PageCount() const { return pageCount_; }
  // Page i (from 1) and its texture, or null.
  TexturePage* Page(int32_t i);
  Texture* PageTexture(int32_t i);
  // The pool the pages' textures live in (owner 0, name i - 1), or null.
  TexturePool* Pool() { return pool_.get(); }
  // The model file (from 0) that paints page i, or -1.
  int32_t PageFile(int32_t i) const;
  int32_t PageFormat(int32_t i) const;

  CarPaintModel model;
  uint32_t bands[kPaintBands] = {};
  uint8_t hue = 0, saturation = 0, value = 0;
  TexturePageIndex overlays;

 private:
  struct PageInfo {
    int32_t width = 0, height = 0, bpp = 1555;
    int32_t source = 0;   // from 1
    int32_t global = 0;   // 0, 1 or 2
    bool damage = true, tile = false;
    int32_t file = -1;    // from 0
    StateBlock states;
  };
  // Steps shared by building and repainting: the page count, the
  // page-to-file table and each page's settings.
  bool ReadPages(std::vector<PageInfo>* info);
  void DrawDecalsDirect(DrawWindow* window, const Shape* shape, int32_t file, uint32_t name);
  DrawWindow* NewPageWindow(const PageInfo& p);
  void BuildOverlayIndex();
  bool Tinted(int32_t file, uint32_t name);
  bool Visible(int32_t file, uint32_t name);

  std::unique_ptr<TexturePool> pool_;
  std::unique_ptr<TexturePage[]> pages_;
  std::vector<PageInfo> info_;
  int32_t pageCount_ = 0;
};
