/*
 * Loads fonts and image sheets by name and draws text lines and textured quads with them, queued
 * through the batcher or drawn at once. A text visual points into the font cache; a graphic visual
 * copies texture, id and size from the sheet cache. A new sheet passes LoadSheet, HudSheet_Inspect
 * and PackSheet, and the constructor then turns the image's pixel place into UVs. Failed loads are
 * cached too, so an unreadable file is tried once while its cache lives. Constructors count
 * themselves before loading, and the destructor that brings its class's count to zero frees that
 * cache.
 */
#include "game/common/hud/hud_visual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/textfont.h"
#include "library/bmgl2/include/texture.h"

// A font of the font cache: the file image and the TextFont over it.
struct FontEntry {
  // Must outlive `font`, which was built over this block; ReleaseFonts therefore drops the font
  // first.
  void* image = nullptr;
  std::unique_ptr<TextFont> font;
};

namespace {

// Assembles the little-endian value byte by byte, so `p` needs no alignment.
uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Unsigned 16 bits, so widths and heights lie in 0..65535 and are not negative.
int32_t Rd16(const uint8_t* p) { return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8); }
// Sign-extends the low 12 bits: 0x005 gives 5, and 0xFFE becomes 0x7FE = 2046, less 2048 = -2.
// Higher bits are ignored.
int32_t Signed12(uint32_t v) { return static_cast<int32_t>((v & 0xFFF) ^ 0x800) - 0x800; }

// The same five types HudSheet_PixelFormat maps; a new type has to be added to both.
bool KnownType(int32_t t) { return t == 0x6D || t == 0x78 || t == 0x7B || t == 0x7D || t == 0x7E; }

// Image `i`'s header, checked to lie inside the sheet.
bool Header(const uint8_t* sheet, size_t size, uint32_t count, uint32_t i, HudSheetImage* out) {
  // The directory starts at byte 16 with 8 bytes per image, the header's offset in the second
  // four: image 2 has its entry at 32 and its offset at 36. 64-bit sums keep a large index or
  // offset from wrapping past the size checks.
  const uint64_t entry = 16 + uint64_t{i} * 8;
  if (i >= count || entry + 8 > size) return false;
  const uint64_t at = Rd32(sheet + entry + 4);
  if (at < 16 || at + 16 > size) return false;
  const uint8_t* h = sheet + at;
  out->type = h[0];
  out->width = Rd16(h + 4);
  out->height = Rd16(h + 6);
  // One word holds both coordinates: x in bits 0 to 11, y in bits 16 to 27. textureSize is not
  // filled here.
  const uint32_t pos = Rd32(h + 12);
  out->x = Signed12(pos);
  out->y = Signed12(pos >> 16);
  return true;
}

constexpr int kInstallPathHud = 28;
// Measure takes the line height from this fixed text, so it does not vary with the letters of the
// text being measured.
constexpr char kLineHeightText[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Joins folder and name without a separator, so the folder has to end in one.
std::string HudPath(const std::string& name) {
  const char* dir = InstallPaths_Get(kInstallPathHud);
  return std::string(dir ? dir : "") + name;
}

// Prefers the render context's manager and falls back to the current one. PackSheet and
// ReleaseSheets both handle a null result.
TextureManager* Textures() {
  if (GameRenderContext* c = GameRenderContext::Get())
    if (c->Textures()) return c->Textures();
  return TextureManager::Current();
}

// ---- The font cache.
std::map<std::string, FontEntry>* gFonts = nullptr;
// HTextVisual objects alive; reaching 0 releases the fonts.
int32_t gTextInstances = 0;

void ReleaseFonts() {
  if (!gFonts) return;
  for (auto& [name, entry] : *gFonts) {
    entry.font.reset();
    MEM_free(entry.image);
  }
  delete gFonts;
  gFonts = nullptr;
}

// A font, sheet or image the HUD cannot use leaves its visual blank and the
// race goes on: the readers' refusals under these loads are warnings.
FontEntry* LoadFont(const char* name) {
  // A missing or refused name returns before the cache is touched, so it leaves no entry behind.
  if (!name || !*name) return nullptr;
  KilnWarningScope blank;
  if (!DataPath_PlainName(name)) {
    KILN_WARNING("HTextVisual - font name \"%s\" is not a plain file name", name);
    return nullptr;
  }
  if (!gFonts) gFonts = new std::map<std::string, FontEntry>();
  auto it = gFonts->find(name);
  // Map entries do not move when others are added, so this pointer holds until ReleaseFonts.
  if (it != gFonts->end()) return &it->second;
  FontEntry entry;
  entry.image = DataPath_LoadFile(HudPath(name).c_str(), 0);
  if (!entry.image) KILN_WARNING("HTextVisual - cannot read font \"%s\"", name);
  if (entry.image) {
    entry.font = std::make_unique<TextFont>(entry.image, MEM_size(entry.image), Textures());
    entry.font->Stages().InitTexture();
    entry.font->Stages().SetSlot1(0);
  }
  // Stored even when the file could not be read: the entry then has no font, and later requests
  // get it without another read or warning.
  return &gFonts->emplace(name, std::move(entry)).first->second;
}

// ---- The texture cache.
struct SheetEntry {
  // The whole file, kept until ReleaseSheetImages or ReleaseSheets frees it.
  void* image = nullptr;
  Texture* texture = nullptr;
  int32_t id = -1;
  int32_t size = 0;
  int32_t depth = 0;  // the texture's pixel format (HudSheet_PixelFormat)
  // False for a sheet that was unreadable or refused; its entry stays so the file is not tried
  // again.
  bool ok = false;
  std::vector<HudSheetImage> images;  // every image's place, kept after the file is freed
};
std::map<std::string, SheetEntry>* gSheets = nullptr;
int32_t gGraphicInstances = 0;
int32_t gTextureIds = 0;

// Runs when the last graphic visual goes, since visuals hold plain pointers to these textures.
// Textures handed to the second constructor are not in this cache and are left alone.
void ReleaseSheets() {
  if (!gSheets) return;
  TextureManager* tm = Textures();
  for (auto& [name, entry] : *gSheets) {
    MEM_free(entry.image);
    if (!entry.texture) continue;
    if (tm)
      tm->DestroyTexture(entry.texture);
    else
      delete entry.texture;
  }
  delete gSheets;
  gSheets = nullptr;
  // The sheets' batcher buckets went with them: the next sheet is number 0.
  gTextureIds = 0;
}

// Packs the sheet (or one image of it) into an S x S window and makes the
// texture from it.
Texture* PackSheet(const std::string& name, const uint8_t* sheet, size_t size, int32_t index, bool oneImage,
                   const HudSheetImage& img, int32_t* depth) {
  // Reads offsets without checking them: HudSheet_Inspect must have accepted this sheet with the
  // same index and oneImage.
  const uint32_t count = Rd32(sheet + 8);
  const uint8_t* head = sheet + Rd32(sheet + 16 + 8 * static_cast<uint64_t>(index) + 4);
  const Shape* first = reinterpret_cast<const Shape*>(head);
  int32_t palette = 0;
  // A palette image takes its format from the depth of its palette; without a palette the format
  // is 0 and the sheet is refused below. The requested image alone decides the format for
  // everything packed with it.
  if (img.type == 0x7B) {
    const uint8_t* clut = SHAPE_clut(first);
    palette = clut ? SHAPE_bitdepth(reinterpret_cast<const Shape*>(clut)) : 0;
  }
  const int32_t format = HudSheet_PixelFormat(img.type, palette);
  if (format == 0) {
    KILN_WARNING("HGraphicVisual - sheet \"%s\" image %d has no usable pixel format", name.c_str(), index);
    return nullptr;
  }
  *depth = format;
  DrawWindow* window = WINDOW_new(img.textureSize, img.textureSize, format, 0);
  if (!window) return nullptr;
  WINDOW_set(window);
  // Texels that no image covers stay at ARGB 0.
  WINDOW_clear(WINDOW_argbtopixel(0));
  for (uint32_t i = 0; i < count; ++i) {
    if (oneImage && i != static_cast<uint32_t>(index)) continue;
    const uint64_t at = Rd32(sheet + 16 + 8 * uint64_t{i} + 4);
    const Shape* shape = reinterpret_cast<const Shape*>(sheet + at);
    char why[160] = {};
    // The inspection looked at headers only; this checks the shape against the bytes left from its
    // header to the end of the file. A bad shape is skipped and the others are still drawn.
    if (!SHAPE_checkshape(shape, static_cast<int64_t>(size - at), why)) {
      KILN_WARNING("HGraphicVisual - sheet \"%s\" image %u: %s", name.c_str(), i, why);
      continue;
    }
    SHAPE_drawtransparent(shape);
  }
  Texture* texture = nullptr;
  if (TextureManager* tm = Textures()) {
    char label[64];
    std::snprintf(label, sizeof label, "HUD:%s", name.c_str());
    // Created while the window exists, because the window's shape is the source and is gone after
    // WINDOW_kill.
    texture = Texture::CreateFromShape(window->shape, tm, 0, label);
    if (texture) {
      StateBlock block;
      block.InitTexture();
      block.SetSlot1(1);
      block.SetTiling(0);
      texture->SetStageStates(block);
    }
  }
  WINDOW_deselect();
  WINDOW_kill(window);
  return texture;
}

// Returns the cache entry and fills `img` with the image's place and texture size. The first
// request for a name fixes how the sheet is packed; on later requests oneImage has no effect.
SheetEntry* LoadSheet(const char* name, int32_t index, bool oneImage, HudSheetImage* img) {
  KilnWarningScope blank;
  if (!name || !DataPath_PlainName(name)) {
    KILN_WARNING("HGraphicVisual - sheet name \"%s\" is not a plain file name", name ? name : "");
    return nullptr;
  }
  if (!gSheets) gSheets = new std::map<std::string, SheetEntry>();
  auto it = gSheets->find(name);
  if (it != gSheets->end()) {
    // Another image of a sheet already packed: its own place in the texture.
    const SheetEntry& e = it->second;
    // A refused sheet has no places stored, so it ends here, silently because it was reported when
    // it was loaded.
    if (index < 0 || static_cast<size_t>(index) >= e.images.size()) {
      if (e.ok) KILN_WARNING("HGraphicVisual - sheet \"%s\" has no image %d", name, index);
      return nullptr;
    }
    *img = e.images[static_cast<size_t>(index)];
    // Stored places carry no texture size, so it comes from the entry.
    img->textureSize = e.size;
    return &it->second;
  }
  SheetEntry entry;
  entry.image = DataPath_LoadFile(HudPath(std::string(name) + ".fsh").c_str(), 0);
  if (!entry.image) KILN_WARNING("HGraphicVisual - cannot read sheet \"%s\"", name);
  if (entry.image) {
    const auto* bytes = static_cast<const uint8_t*>(entry.image);
    const size_t size = static_cast<size_t>(std::max<int64_t>(MEM_size(entry.image), 0));
    // The id is also the batcher bucket, so ids must stay below kHudBatchBuckets.
    if (gTextureIds >= kHudBatchBuckets) {
      KILN_WARNING("HGraphicVisual - sheet \"%s\" refused: the HUD uses %d sheets already", name, kHudBatchBuckets);
    } else if (!HudSheet_Inspect(bytes, size, index, oneImage, img)) {
      KILN_WARNING("HGraphicVisual - sheet \"%s\" refused (image %d)", name, index);
    } else {
      entry.texture = PackSheet(name, bytes, size, index, oneImage, *img, &entry.depth);
      entry.id = gTextureIds++;
      entry.size = img->textureSize;
      entry.ok = true;
      // The places of the sheet's other images (all inside the file: the
      // inspection checked every header).
      const uint32_t count = Rd32(bytes + 8);
      // One element per image in directory order, so the image index can be used directly. With
      // oneImage the unpacked images get empty places, which keeps the numbering.
      for (uint32_t i = 0; i < count; ++i) {
        HudSheetImage other;
        if (oneImage && i != static_cast<uint32_t>(index)) {
          entry.images.push_back(other);
          continue;
        }
        Header(bytes, size, count, i, &other);
        entry.images.push_back(other);
      }
    }
  }
  return &gSheets->emplace(name, entry).first->second;
}

}  // namespace

// 0 means unusable and makes PackSheet give up; a 0x7B image without a palette arrives with depth
// 0 and ends the same way.
int32_t HudSheet_PixelFormat(int32_t type, int32_t paletteDepth) {
  switch (type) {
    case 0x6D: return 4444;
    case 0x78: return 16;
    case 0x7B: return paletteDepth;
    case 0x7D: return 32;
    case 0x7E: return 15;
    default: return 0;
  }
}

// ---- HTextVisual

HTextVisual::HTextVisual(const char* fontName, uint32_t c, uint32_t second, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t alignment, bool cacheWidth)
    : HVisual(x, y, w, h), colour(c), secondColour(second), alignment_(alignment), cacheWidth_(cacheWidth) {
  ++gTextInstances;
  font_ = LoadFont(fontName);
}

HTextVisual::~HTextVisual() {
  if (--gTextInstances == 0) ReleaseFonts();
}

int32_t HTextVisual::Instances() { return gTextInstances; }

TextFont* HTextVisual::Font() const { return font_ ? font_->font.get() : nullptr; }

// With alignment 1 the text's width is taken off x: right edge 600 and width 45.5 give 554.5,
// truncated to 554. The scales reach only the queued path.
void HTextVisual::DrawText(const char* text, bool immediate, float xscale, float yscale) {
  if (!text) return;
  TextFont* font = Font();
  float x = static_cast<float>(x_);
  const float y = static_cast<float>(y_);
  if (alignment_ == 1) {
    // A width of 0 means not measured yet. With cacheWidth later texts keep the first width, so a
    // changing text such as a clock does not shift sideways.
    if ((cachedWidth_ == 0.0f || !cacheWidth_) && font) {
      float width = 0;
      font->GetExtent(text, nullptr, nullptr, &width, nullptr);
      cachedWidth_ = width;
    }
    x = std::trunc(x - cachedWidth_);
  }
  if (immediate) {
    if (!font) return;
    // Opaque mode forces alpha to 255 here; the queued path passes the colour unchanged.
    font->SetColour(HudLayout_IsOpaque() ? (colour | 0xFF000000u) : colour);
    font->Draw(x, y, text);
    return;
  }
  const float at[4] = {x, y, 0.0f, 1.0f};
  HudBatch_AddText(text, colour, at, font, xscale, yscale);
}

// Null outputs are skipped, and without a font all results are 0.
void HTextVisual::Measure(const char* text, float* left, float* top, float* width, float* lineHeight) {
  float l = 0, t = 0, w = 0, lh = 0;
  if (TextFont* font = Font()) {
    font->GetExtent(text ? text : "", &l, &t, &w, nullptr);
    font->GetExtent(kLineHeightText, nullptr, nullptr, nullptr, &lh);
  }
  if (left) *left = l;
  if (top) *top = t;
  if (width) *width = w;
  if (lineHeight) *lineHeight = lh;
}

// ---- HGraphicVisual

int32_t HudSheet_TextureSize(int32_t extent) {
  // An extent of 200 gives 256, 512 gives 512 and 513 gives 0; zero or less gives 2.
  for (int32_t s = 2; s <= kHudSheetMaxExtent; s *= 2)
    if (s >= extent) return s;
  return 0;
}

// Each failure returns before `out` is written, so the caller's value changes only on success.
bool HudSheet_Inspect(const uint8_t* sheet, size_t size, int32_t index, bool oneImage, HudSheetImage* out) {
  if (!sheet || size < 16) {
    KILN_ERROR("HudSheet_Inspect - sheet too short");
    return false;
  }
  const uint32_t count = Rd32(sheet + 8);
  // Widened to 64 bits so that a huge count cannot wrap and seem to fit.
  if (count == 0 || uint64_t{count} * 8 + 16 > size) {
    KILN_ERROR("HudSheet_Inspect - image count %u does not fit the sheet", count);
    return false;
  }
  HudSheetImage img;
  if (index < 0 || !Header(sheet, size, count, static_cast<uint32_t>(index), &img)) {
    KILN_ERROR("HudSheet_Inspect - image %d missing or outside the sheet", index);
    return false;
  }
  if (!KnownType(img.type)) {
    KILN_ERROR("HudSheet_Inspect - image type 0x%X is not a HUD format", img.type);
    return false;
  }
  int64_t right = 0, bottom = 0;
  // Finds the furthest right and bottom edge of the images to be packed: x 100 with width 60
  // reaches 160, which needs a 256 texture. One header outside the file refuses the whole sheet.
  // Only the requested image's type is checked.
  for (uint32_t i = 0; i < count; ++i) {
    HudSheetImage other;
    if (oneImage && i != static_cast<uint32_t>(index)) continue;
    if (!Header(sheet, size, count, i, &other)) {
      KILN_ERROR("HudSheet_Inspect - image %u outside the sheet", i);
      return false;
    }
    // An image ending left of or above the origin counts as 0.
    right = std::max<int64_t>(right, std::max<int64_t>(int64_t{other.x} + other.width, 0));
    bottom = std::max<int64_t>(bottom, std::max<int64_t>(int64_t{other.y} + other.height, 0));
  }
  const int64_t extent = std::max(right, bottom);
  img.textureSize = extent <= kHudSheetMaxExtent ? HudSheet_TextureSize(static_cast<int32_t>(extent)) : 0;
  if (img.textureSize == 0) {
    KILN_ERROR("HudSheet_Inspect - sheet extent %lld over %d pixels", static_cast<long long>(extent),
               kHudSheetMaxExtent);
    return false;
  }
  *out = img;
  return true;
}

HGraphicVisual::HGraphicVisual(const char* sheet, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                               bool drawDirect, bool centred, bool oneImage)
    : HVisual(x, y, w, h), drawDirect_(drawDirect), centred_(centred), texture_(nullptr), textureId_(-1) {
  ++gGraphicInstances;
  HudSheetImage img;
  SheetEntry* entry = LoadSheet(sheet, image, oneImage, &img);
  // A failed load leaves the visual usable but blank: Draw returns at once, while placing and
  // sizing still work.
  loaded_ = entry && entry->ok;
  if (loaded_) {
    texture_ = entry->texture;
    textureId_ = entry->id;
    textureSize_ = entry->size;
    textureDepth_ = entry->depth;
    // Pixels to texture fractions: x 64 and width 32 in a 256 texture give u 0.25 and du 0.125.
    const float s = static_cast<float>(textureSize_);
    SetUV(static_cast<float>(img.x) / s, static_cast<float>(img.y) / s, static_cast<float>(img.width) / s,
          static_cast<float>(img.height) / s);
  }
  Place(x, y);
}

HGraphicVisual::~HGraphicVisual() {
  if (--gGraphicInstances == 0) ReleaseSheets();
}

int32_t HGraphicVisual::Instances() { return gGraphicInstances; }

// Moves only the counter. Cached sheets keep their ids, so call it while none is cached, or a new
// sheet would share a bucket with an old one.
void HGraphicVisual::ResetTextureIds() { gTextureIds = 0; }

void HGraphicVisual::ReleaseSheetImages() {
  if (!gSheets) return;
  for (auto& [name, entry] : *gSheets) {
    MEM_free(entry.image);
    // Cleared so that ReleaseSheets does not free the same block again. Later requests for the
    // sheet's images use the stored places.
    entry.image = nullptr;
  }
}

// The texture stays the caller's. textureDepth_ stays 0, which lets ReplaceImage use the size and
// format it is given.
HGraphicVisual::HGraphicVisual(const HudSheetImage& image, Texture* texture, int32_t textureId, int32_t x,
                               int32_t y, int32_t w, int32_t h, bool drawDirect, bool centred)
    : HVisual(x, y, w, h), drawDirect_(drawDirect), centred_(centred), texture_(texture), textureId_(textureId) {
  ++gGraphicInstances;
  textureSize_ = image.textureSize;
  // A texture size of 0 divides by 1 instead.
  const float s = static_cast<float>(image.textureSize > 0 ? image.textureSize : 1);
  SetUV(static_cast<float>(image.x) / s, static_cast<float>(image.y) / s, static_cast<float>(image.width) / s,
        static_cast<float>(image.height) / s);
  Place(x, y);
}

// Builds the four variants CurrentUV picks from: as is, mirrored, flipped, both. Corners run top
// left, top right, bottom right, bottom left, the order Vertices writes, so the two must change
// together.
void HGraphicVisual::SetUV(float u, float v, float du, float dv) {
  const float ur = u + du, vb = v + dv;
  const float sets[4][8] = {{u, v, ur, v, ur, vb, u, vb},
                            {ur, v, u, v, u, vb, ur, vb},
                            {u, vb, ur, vb, ur, v, u, v},
                            {ur, vb, u, vb, u, v, ur, v}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 8; ++i) uv_[k][i] = sets[k][i];
}

// Rewrites the quad but not x_ and y_, which lets SetFlipped shift the drawing without losing the
// recorded corner.
void HGraphicVisual::Vertices(int32_t x, int32_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float fw = static_cast<float>(w_), fh = static_cast<float>(h_);
  const float v[16] = {fx, fy, 0, 1, fx + fw, fy, 0, 1, fx + fw, fy + fh, 0, 1, fx, fy + fh, 0, 1};
  for (int i = 0; i < 16; ++i) quad_[i] = v[i];
}

// When centred, (x, y) is the middle and the recorded position becomes the corner: x 100 with
// width 25 gives 88, as 25 / 2 is 12. The quad is rebuilt without a flip shift, so call SetFlipped
// or SetQuad afterwards.
void HGraphicVisual::Place(int32_t x, int32_t y) {
  if (centred_) {
    x -= w_ / 2;
    y -= h_ / 2;
  }
  x_ = x;
  y_ = y;
  Vertices(x, y);
}

void HGraphicVisual::SetSize(int32_t w, int32_t h) {
  w_ = w;
  h_ = h;
  // The recorded position is the corner already; place without centring again.
  const bool centred = centred_;
  // With centring left on, each resize would move the visual by another half of its size.
  centred_ = false;
  Place(x_, y_);
  centred_ = centred;
}

void HGraphicVisual::SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  // The mode is read at this call; a later change of mode does not alter colours already set.
  const uint32_t force = HudLayout_IsOpaque() ? 0xFF000000u : 0;
  colours_[0] = c0 | force;
  colours_[1] = c1 | force;
  colours_[2] = c2 | force;
  colours_[3] = c3 | force;
  coloursSet_ = true;
}

// Takes four x, y, z points in the corner order of Vertices. The recorded position stays, so the
// next Place or SetSize replaces this quad.
void HGraphicVisual::SetQuad(const float* p) {
  for (int v = 0; v < 4; ++v) {
    quad_[4 * v] = p[3 * v];
    quad_[4 * v + 1] = p[3 * v + 1];
    quad_[4 * v + 2] = p[3 * v + 2];
    quad_[4 * v + 3] = 1.0f;
  }
}

// Works from the recorded y each time, so repeated calls do not add up. With y 100 and height 40,
// flipping draws at 139, or at 111 with offset 12; a centred visual moves to 99.
void HGraphicVisual::SetFlipped(bool flag, int32_t offset) {
  flipped_ = flag;
  int32_t top = y_;
  if (!centred_ && flag) top += offset != 0 ? offset : h_;
  if (flag) top -= 1;
  Vertices(x_, top);
}

bool HGraphicVisual::ReplaceImage(Shape* image, int64_t bytes, int32_t size, int32_t format) {
  // The size must be a power of two from 2 to 512: 256 passes, while 300 rounds to 512 and is
  // refused.
  if (!image || !texture_ || HudSheet_TextureSize(size) != size) return false;
  char why[160] = {};
  if (bytes < 16 || !SHAPE_checkshape(image, bytes, why)) {
    KILN_WARNING("HGraphicVisual::ReplaceImage - image refused: %s", why);
    return false;
  }
  uint8_t* head = SHAPE_bytes(image);
  // Writes into the caller's image, after the check has shown that these header bytes exist.
  head[8] = head[9] = head[10] = head[11] = 0;
  // A texture packed from the sheet keeps its own size and pixel format:
  // texels of another format or size would be read as these and show as
  // noise, so the image is drawn (converted) into a window like it.
  if (textureSize_ > 0 && textureDepth_ != 0) size = textureSize_, format = textureDepth_;
  if (SHAPE_width(image) > size || SHAPE_height(image) > size) return false;
  DrawWindow* window = WINDOW_new(size, size, format, 0);
  if (!window) return false;
  WINDOW_set(window);
  WINDOW_clear(WINDOW_argbtopixel(0));
  SHAPE_drawtransparent(image);
  // texture_ itself stays the same object, so other visuals sharing it show the new image too.
  texture_->Reload(window->shape);
  WINDOW_deselect();
  WINDOW_kill(window);
  return true;
}

void HGraphicVisual::Draw() {
  if (!loaded_) return;
  if (!drawDirect_) {
    HudBatch_AddTexturedQuad(textureId_, texture_, colours_, quad_, CurrentUV());
    return;
  }
  // Direct drawing needs a current render control and camera; without either, nothing is drawn.
  if (RenderControl::Current() == nullptr || Camera::Current() == nullptr) return;
  if (!material_) material_ = std::make_unique<BMGL::Material>();
  // The slots point at this object's own arrays and are set on each draw, because CurrentUV
  // changes with the mirror and flip flags.
  BMGL::StreamSlot* slots = material_->Slots();
  slots[0].data = quad_;
  slots[1].data = colours_;
  slots[2].data = const_cast<float*>(CurrentUV());
  slots[3].data = texture_;
  material_->DrawArrays(4, 4);
}
