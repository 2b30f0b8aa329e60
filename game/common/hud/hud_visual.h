// HUD visual elements: the sheet checks and texture sizing of graphic
// visuals, their quad geometry (placing, centring, flipping, mirroring,
// corner colours) and the render-view rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/common/hud/hud_overlay.h"

class Texture;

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

class HGraphicVisual : public HVisual {
 public:
  // A graphic over image `image` of a sheet already inspected; texture and
  // texture id (its batcher bucket) are shared per sheet.
  HGraphicVisual(const HudSheetImage& image, Texture* texture, int32_t textureId, int32_t x, int32_t y,
                 int32_t w, int32_t h, bool drawDirect, bool centred);
  void Draw() override;
  void SetSize(int32_t w, int32_t h) override;
  void Place(int32_t x, int32_t y);
  void SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
  void SetQuad(const float* points4x3);
  void SetFlipped(bool flag, int32_t offset);
  void SetMirrored(bool flag) { mirrored_ = flag; }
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
};

// The rectangle where a 3D view (map, mirror) is drawn.
class HRenderVisual : public HVisual {
 public:
  HRenderVisual(int32_t x, int32_t y, int32_t w, int32_t h) : HVisual(x, y, w, h) {}
};
