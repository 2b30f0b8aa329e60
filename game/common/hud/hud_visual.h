// HUD visual elements: a line of text in a named HUD font, a textured quad
// cut from a HUD shape sheet, and the rectangle of a 3D view.
//
// Fonts and sheets are read from the HUD folder (install entry 28) once per
// HUD and shared through two caches keyed by name: a font file and the
// TextFont over it; a sheet packed whole (or one image of it) into one
// texture with its texture id, the batcher bucket every quad of the sheet
// goes to.  A cache lives while a visual of its class exists.  Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/common/hud/hud_overlay.h"

class Texture;
class TextFont;
struct Shape;
namespace BMGL {
class Material;
}

constexpr int32_t kHudSheetMaxExtent = 512;

// What a graphic visual takes from a ".fsh" sheet for one image.
struct HudSheetImage {
  int32_t type = 0;            // 0x6D, 0x78, 0x7B, 0x7D or 0x7E
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;        // position inside the sheet (signed 12-bit)
  int32_t textureSize = 0;     // 2..512, a power of two
};

// Checks the sheet's directory and image headers against its size, finds
// image `index` and the texture size the sheet (or, with oneImage, that
// image alone) needs.  False, reported, for a short or damaged sheet, an
// unknown image type or an extent over 512 pixels.
bool HudSheet_Inspect(const uint8_t* sheet, size_t size, int32_t index, bool oneImage, HudSheetImage* out);
// The smallest power of two from 2 to 512 not below the extent; 0 above.
int32_t HudSheet_TextureSize(int32_t extent);

// The pixel format a HUD image type packs into (4444, 16, 32, 15, or the
// palette's depth for 0x7B); 0 for another type.
int32_t HudSheet_PixelFormat(int32_t type, int32_t paletteDepth);

class HTextVisual : public HVisual {
 public:
  // alignment 1: x is the right edge of the text.  With cacheWidth, the
  // width of the first text measured is kept for aligning later texts.
  HTextVisual(const char* fontName, uint32_t colour, uint32_t secondColour, int32_t x, int32_t y, int32_t w,
              int32_t h, int32_t alignment, bool cacheWidth);
  ~HTextVisual() override;
  HTextVisual(const HTextVisual&) = delete;
  HTextVisual& operator=(const HTextVisual&) = delete;
  // Queues the text (copied by the batcher), or draws it at once.
  void DrawText(const char* text, bool immediate = false, float xscale = 1.0f, float yscale = 1.0f);
  // Left, top and width of the text, and the font's line height.
  void Measure(const char* text, float* left, float* top, float* width, float* lineHeight);
  TextFont* Font() const;
  static int32_t Instances();

  uint32_t colour;
  uint32_t secondColour;

 private:
  struct FontEntry* font_ = nullptr;
  int32_t alignment_;
  float cachedWidth_ = 0.0f;
  bool cacheWidth_;
};

class HGraphicVisual : public HVisual {
 public:
  // A graphic over image `image` of sheet `sheet` (".fsh" appended) of the
  // HUD folder, drawn over (x, y, w, h).  With oneImage only that image is
  // packed into the sheet's texture.  A sheet that cannot be read or packed
  // is reported and the visual draws nothing.
  HGraphicVisual(const char* sheet, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h, bool drawDirect,
                 bool centred, bool oneImage);
  // A graphic over image `image` of a sheet already inspected; texture and
  // texture id (its batcher bucket) are shared per sheet.
  HGraphicVisual(const HudSheetImage& image, Texture* texture, int32_t textureId, int32_t x, int32_t y,
                 int32_t w, int32_t h, bool drawDirect, bool centred);
  ~HGraphicVisual() override;
  HGraphicVisual(const HGraphicVisual&) = delete;
  HGraphicVisual& operator=(const HGraphicVisual&) = delete;
  // Texture ids count from 0 again (before a HUD's overlays are made).
  static void ResetTextureIds();
  // Frees the cached sheet files (the textures stay).
  static void ReleaseSheetImages();
  static int32_t Instances();
  bool Loaded() const { return loaded_; }
  Texture* GetTexture() const { return texture_; }
  int32_t TextureId() const { return textureId_; }
  int32_t TextureSize() const { return textureSize_; }
  void Draw() override;
  void SetSize(int32_t w, int32_t h) override;
  void Place(int32_t x, int32_t y);
  void SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
  void SetQuad(const float* points4x3);
  void SetFlipped(bool flag, int32_t offset);
  void SetMirrored(bool flag) { mirrored_ = flag; }
  // Redraws the visual's texture (size x size pixels of `format`) from
  // another image, drawn at its own position with its centre cleared; the
  // UVs stay.  A texture packed from a sheet is redrawn at the size and
  // pixel format it was packed in, whatever the caller names.  The image (`bytes` long from its header, from a peer) is
  // checked first; false when it is refused or there is no texture.
  bool ReplaceImage(Shape* image, int64_t bytes, int32_t size, int32_t format);
  void SetUV(float u, float v, float du, float dv);
  const float* Quad() const { return quad_; }
  const float* CurrentUV() const { return uv_[(mirrored_ ? 1 : 0) + (flipped_ ? 2 : 0)]; }
  const uint32_t* Colours() const { return colours_; }

 private:
  void Vertices(int32_t x, int32_t y);
  float quad_[16] = {};
  uint32_t colours_[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  float uv_[4][8] = {};
  bool flipped_ = false, mirrored_ = false, coloursSet_ = false, drawDirect_, centred_;
  Texture* texture_;
  int32_t textureId_;
  int32_t textureSize_ = 0;
  int32_t textureDepth_ = 0;  // of a texture packed from a sheet; 0 for a shared one
  bool loaded_ = true;
  std::unique_ptr<BMGL::Material> material_;
};

// The rectangle where a 3D view (map, mirror) is drawn.
class HRenderVisual : public HVisual {
 public:
  HRenderVisual(int32_t x, int32_t y, int32_t w, int32_t h) : HVisual(x, y, w, h) {}
};
