#include "game/common/hud/hud_visual.h"

#include <algorithm>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "kiln/cmn/error.h"

namespace {

uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t Rd16(const uint8_t* p) { return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8); }
int32_t Signed12(uint32_t v) { return static_cast<int32_t>((v & 0xFFF) ^ 0x800) - 0x800; }

bool KnownType(int32_t t) { return t == 0x6D || t == 0x78 || t == 0x7B || t == 0x7D || t == 0x7E; }

// Image `i`'s header, checked to lie inside the sheet.
bool Header(const uint8_t* sheet, size_t size, uint32_t count, uint32_t i, HudSheetImage* out) {
  const uint64_t entry = 16 + uint64_t{i} * 8;
  if (i >= count || entry + 8 > size) return false;
  const uint64_t at = Rd32(sheet + entry + 4);
  if (at < 16 || at + 16 > size) return false;
  const uint8_t* h = sheet + at;
  out->type = h[0];
  out->width = Rd16(h + 4);
  out->height = Rd16(h + 6);
  const uint32_t pos = Rd32(h + 12);
  out->x = Signed12(pos);
  out->y = Signed12(pos >> 16);
  return true;
}

}  // namespace

int32_t HudSheet_TextureSize(int32_t extent) {
  for (int32_t s = 2; s <= kHudSheetMaxExtent; s *= 2)
    if (s >= extent) return s;
  return 0;
}

bool HudSheet_Inspect(const uint8_t* sheet, size_t size, int32_t index, bool oneImage, HudSheetImage* out) {
  if (!sheet || size < 16) {
    KILN_ERROR("HudSheet_Inspect - sheet too short");
    return false;
  }
  const uint32_t count = Rd32(sheet + 8);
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
  for (uint32_t i = 0; i < count; ++i) {
    HudSheetImage other;
    if (oneImage && i != static_cast<uint32_t>(index)) continue;
    if (!Header(sheet, size, count, i, &other)) {
      KILN_ERROR("HudSheet_Inspect - image %u outside the sheet", i);
      return false;
    }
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

HGraphicVisual::HGraphicVisual(const HudSheetImage& image, Texture* texture, int32_t textureId, int32_t x,
                               int32_t y, int32_t w, int32_t h, bool drawDirect, bool centred)
    : HVisual(x, y, w, h), drawDirect_(drawDirect), centred_(centred), texture_(texture), textureId_(textureId) {
  const float s = static_cast<float>(image.textureSize > 0 ? image.textureSize : 1);
  SetUV(static_cast<float>(image.x) / s, static_cast<float>(image.y) / s, static_cast<float>(image.width) / s,
        static_cast<float>(image.height) / s);
  Place(x, y);
}

void HGraphicVisual::SetUV(float u, float v, float du, float dv) {
  const float ur = u + du, vb = v + dv;
  const float sets[4][8] = {{u, v, ur, v, ur, vb, u, vb},
                            {ur, v, u, v, u, vb, ur, vb},
                            {u, vb, ur, vb, ur, v, u, v},
                            {ur, vb, u, vb, u, v, ur, v}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 8; ++i) uv_[k][i] = sets[k][i];
}

void HGraphicVisual::Vertices(int32_t x, int32_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float fw = static_cast<float>(w_), fh = static_cast<float>(h_);
  const float v[16] = {fx, fy, 0, 1, fx + fw, fy, 0, 1, fx + fw, fy + fh, 0, 1, fx, fy + fh, 0, 1};
  for (int i = 0; i < 16; ++i) quad_[i] = v[i];
}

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
  centred_ = false;
  Place(x_, y_);
  centred_ = centred;
}

void HGraphicVisual::SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  const uint32_t force = HudLayout_IsOpaque() ? 0xFF000000u : 0;
  colours_[0] = c0 | force;
  colours_[1] = c1 | force;
  colours_[2] = c2 | force;
  colours_[3] = c3 | force;
  coloursSet_ = true;
}

void HGraphicVisual::SetQuad(const float* p) {
  for (int v = 0; v < 4; ++v) {
    quad_[4 * v] = p[3 * v];
    quad_[4 * v + 1] = p[3 * v + 1];
    quad_[4 * v + 2] = p[3 * v + 2];
    quad_[4 * v + 3] = 1.0f;
  }
}

void HGraphicVisual::SetFlipped(bool flag, int32_t offset) {
  flipped_ = flag;
  int32_t top = y_;
  if (!centred_ && flag) top += offset != 0 ? offset : h_;
  if (flag) top -= 1;
  Vertices(x_, top);
}

void HGraphicVisual::Draw() {
  // Drawn through the batcher; the 3D view's direct draw comes with the map.
  HudBatch_AddTexturedQuad(textureId_, texture_, colours_, quad_, CurrentUV());
}
