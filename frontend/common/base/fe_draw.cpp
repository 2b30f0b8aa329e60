// The frontend's 2D draw list and colour helpers; see fe_draw.h.
#include "frontend/common/base/fe_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/textfont.h"

namespace {

constexpr int32_t kKindQuad = 0, kKindText = 1;
// The u and v half-step of the mirrored texture coordinates (a 256-pixel
// page's half texel).
constexpr float kFlipInset = 1.0f / 512.0f;
// The display kind whose texel centres sit half a texel off.
constexpr int32_t kShiftedTexelChip = kChipNoTransparentFx;

// One queued primitive.  A quad keeps its four vertices, colours and texture
// coordinates in the order top-left, top-right, bottom-right, bottom-left; a
// text keeps its place in xyzw[0], its colour in colours[0] and its
// characters at textOffset in the pool.  The item's depth is xyzw[0][2].
struct Item {
  int32_t kind;
  uint32_t sequence;
  bool opaque;
  const void* handle;  // Texture* of a quad (null: untextured), FEFont* of a text
  float xyzw[4][4];
  uint32_t colours[4];
  float uv[4][2];
  int32_t textOffset;
};

struct DrawList {
  std::vector<Item> items;
  std::vector<uint32_t> order;  // flush scratch: item indices in draw order
  uint32_t counter = 0;
  float depth = kFEDrawFarDepth;
  float savedDepth = kFEDrawFarDepth;
  int32_t maskCompare = kFEDepthDefault;
  char pool[kFEDrawTextPoolBytes];
  int32_t poolUsed = 0;
  bool poolWarned = false;
  // The batch arrays of one run.
  float xyzw[kFEDrawRunQuads * 4][4];
  uint32_t colours[kFEDrawRunQuads * 4];
  float uv[kFEDrawRunQuads * 4][2];
};

// Material state-table entries of the quad runs: shading, the blend state
// (driver state 10: 0 opaque, 2 alpha blending), blend mode, cull entry.
constexpr int32_t kBlendOff = 0, kBlendAlpha = 2;
constexpr uint32_t kStateTransparency = 10;
constexpr int32_t kPrimQuads = 4;

StateBlock RunBlock(int32_t blend) {
  StateBlock b;
  b.InitMaterial();
  b.v[0] = 1;      // Gouraud shading
  b.v[1] = blend;  // blending
  b.v[2] = 0;      // normal blend mode
  b.v[3] = 0;      // cull entry off
  b.v[4] = 0;      // no depth bias
  return b;
}

TextFont* TextFontOf(FEFont* font) { return font ? font->font : nullptr; }

// The display's sink: quads through one standard material of the 3D
// library with the opaque or the translucent state block, texts through the
// fonts' text fonts, depth through the render-state cache and the driver.
class DisplaySink final : public FEDrawSink {
 public:
  void SetFontScale(FEFont* font, float xScale, float yScale) override {
    if (TextFont* tf = TextFontOf(font)) tf->SetScale(xScale, yScale);
  }
  void MeasureText(FEFont* font, const char* text, float* left, float* top, float* width,
                   float* height) override {
    *left = *top = *width = *height = 0;
    TextFont* tf = TextFontOf(font);
    if (!tf || !text) return;
    // The font measures by laying the text out (some hundreds of bytes a
    // letter); no text longer than the frame's pool is ever drawn, so no
    // more of it is measured.
    const size_t n = strnlen(text, kFEDrawTextPoolBytes);
    if (n < size_t(kFEDrawTextPoolBytes)) {
      tf->GetExtent(text, left, top, width, height);
      return;
    }
    const std::string drawable(text, kFEDrawTextPoolBytes - 1);
    tf->GetExtent(drawable.c_str(), left, top, width, height);
  }
  void DrawQuads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t quads, Texture* texture,
                 bool opaque) override {
    if (!material || RenderControl::Current() == nullptr || Camera::Current() == nullptr) return;
    const StateBlock& block = opaque ? opaqueBlock : translucentBlock;
    std::memcpy(material->States().v, block.v, sizeof block.v);
    BMGL::StreamSlot* slots = material->Slots();
    slots[0].data = const_cast<float*>(xyzw);
    slots[1].data = const_cast<uint32_t*>(colours);
    slots[2].data = const_cast<float*>(uv);
    slots[3].data = texture;
    material->DrawArrays(kPrimQuads, 4 * quads);
  }
  void BeginTexts() override { QUARRY_setstate(kStateTransparency, kBlendAlpha); }
  void DrawText(FEFont* font, float x, float y, float depth, uint32_t colour, const char* text) override {
    TextFont* tf = TextFontOf(font);
    if (!tf) return;
    // The text font's pixel camera negates its depth.
    tf->SetDepth(-depth);
    tf->SetColour(colour);
    tf->Draw(x, y, text);
  }
  void EndTexts() override {}
  int32_t DepthFunc() override {
    const RenderState* rs = RenderState::Current();
    return rs ? rs->DepthFunc() : kFEDepthDefault;
  }
  void SetDepthFunc(int32_t func) override {
    if (RenderState* rs = RenderState::Current()) rs->SetDepthFunc(func);
  }
  bool ClearDepthWindow() override {
    QuarryEntries& q = QUARRY_entries();
    if (!q.window || !q.clearwindow || q.window(QUARRY_WINDOW_DEPTH) == 0) return false;
    q.clearwindow();
    q.window(QUARRY_WINDOW_HIDDEN);
    return true;
  }
  // Our drivers have no colour-write switch.  The one drawing made with
  // colour writes off is the frame start's depth reset, a rectangle of
  // colour 0: its alpha of 0 blends to the colours already there.
  void SetColourWrites(bool) override {}
  void ScreenSize(float* width, float* height) override {
    *width = FEScreen_GetWidth();
    *height = FEScreen_GetHeight();
  }

  std::unique_ptr<BMGL::Material> material;
  StateBlock opaqueBlock = RunBlock(kBlendOff);
  StateBlock translucentBlock = RunBlock(kBlendAlpha);
};

std::unique_ptr<DrawList> gList;
DisplaySink gDisplay;
FEDrawSink* gSink = nullptr;

DrawList& L() {
  if (!gList) gList = std::make_unique<DrawList>();
  return *gList;
}

FEDrawSink* Sink() { return gSink ? gSink : &gDisplay; }

bool Opaque(uint32_t c) { return (c >> 24) == 0xFFu; }

float StepFrom(float d) {
  if (d > 0.75f) return d - 0.05f;
  if (d > 0.25f) return d - 0.01f;
  return d - 0.001f;
}

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

uint32_t NextSequence(bool opaque) {
  DrawList& l = L();
  if (!opaque) ++l.counter;
  return l.counter;
}

// Queues a quad of corners in stored order (top-left, top-right,
// bottom-right, bottom-left).
int32_t PushQuad(const float (*xy)[2], const uint32_t* colours, const float (*uv)[2], const void* texture,
                 bool opaque) {
  DrawList& l = L();
  Item it{};
  it.kind = kKindQuad;
  it.sequence = NextSequence(opaque);
  it.opaque = opaque;
  it.handle = texture;
  for (int v = 0; v < 4; ++v) {
    it.xyzw[v][0] = xy[v][0];
    it.xyzw[v][1] = xy[v][1];
    it.xyzw[v][2] = l.depth;
    it.xyzw[v][3] = 1.0f;
    it.colours[v] = colours[v];
    it.uv[v][0] = uv ? uv[v][0] : 0.0f;
    it.uv[v][1] = uv ? uv[v][1] : 0.0f;
  }
  l.items.push_back(it);
  return static_cast<int32_t>(l.items.size());
}

int32_t PushRect(float x, float y, float w, float h, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  const float xy[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const uint32_t c[4] = {tl, tr, br, bl};
  return PushQuad(xy, c, nullptr, nullptr, Opaque(tl) && Opaque(tr) && Opaque(bl) && Opaque(br));
}

// Reserves n bytes of the pool; -1 (warned once a frame) when they do not fit.
int32_t Reserve(int64_t n, const char* who) {
  DrawList& l = L();
  if (n <= 0 || n > kFEDrawTextPoolBytes - l.poolUsed) {
    if (!l.poolWarned)
      KILN_WARNING("%s - the frame's text pool has %d of %d bytes left; %lld bytes asked for were refused", who,
                   kFEDrawTextPoolBytes - l.poolUsed, kFEDrawTextPoolBytes, static_cast<long long>(n));
    l.poolWarned = true;
    return -1;
  }
  const int32_t at = l.poolUsed;
  l.poolUsed += static_cast<int32_t>(n);
  return at;
}

// Queues the text that lies at `offset` in the pool.
int32_t PushText(FEFont* font, float x, float y, int32_t align, uint32_t colour, int32_t offset) {
  DrawList& l = L();
  const char* text = l.pool + offset;
  if (align == kFEAlignCentre || align == kFEAlignRight) {
    float left = 0, top = 0, width = 0, height = 0;
    Sink()->MeasureText(font, text, &left, &top, &width, &height);
    x = align == kFEAlignCentre ? x - left - width / 2.0f : x - width;
    x = std::trunc(x);
    y = std::trunc(y);
  }
  Item it{};
  it.kind = kKindText;
  it.sequence = l.counter++;
  it.opaque = false;
  it.handle = font;
  it.xyzw[0][0] = x;
  it.xyzw[0][1] = y;
  it.xyzw[0][2] = l.depth;
  it.xyzw[0][3] = 1.0f;
  it.colours[0] = colour;
  it.textOffset = offset;
  l.items.push_back(it);
  return static_cast<int32_t>(l.items.size());
}

// Draw order: far first, then smaller sequence, then smaller handle; equal
// keys keep their queue order (the sort is stable).
bool DrawsBefore(const Item& a, const Item& b) {
  if (a.xyzw[0][2] != b.xyzw[0][2]) return a.xyzw[0][2] > b.xyzw[0][2];
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  return reinterpret_cast<uintptr_t>(a.handle) < reinterpret_cast<uintptr_t>(b.handle);
}

bool SameRun(const Item& first, const Item& it) {
  return it.kind == first.kind && it.handle == first.handle && it.opaque == first.opaque;
}

void DrawQuadRun(DrawList& l, FEDrawSink* sink, const uint32_t* run, int32_t n) {
  for (int32_t q = 0; q < n; ++q) {
    const Item& it = l.items[run[q]];
    std::memcpy(l.xyzw[4 * q], it.xyzw, sizeof it.xyzw);
    std::memcpy(l.colours + 4 * q, it.colours, sizeof it.colours);
    std::memcpy(l.uv[4 * q], it.uv, sizeof it.uv);
  }
  const Item& first = l.items[run[0]];
  sink->DrawQuads(l.xyzw[0], l.colours, l.uv[0], n,
                  static_cast<Texture*>(const_cast<void*>(first.handle)), first.opaque);
}

void DrawTextRun(DrawList& l, FEDrawSink* sink, const uint32_t* run, int32_t n) {
  sink->BeginTexts();
  for (int32_t i = 0; i < n; ++i) {
    const Item& it = l.items[run[i]];
    sink->DrawText(static_cast<FEFont*>(const_cast<void*>(it.handle)), it.xyzw[0][0], it.xyzw[0][1],
                   it.xyzw[0][2], it.colours[0], l.pool + it.textOffset);
  }
  sink->EndTexts();
}

void Empty(DrawList& l) {
  l.items.clear();
  l.order.clear();
  l.poolUsed = 0;
  l.poolWarned = false;
}

// The shape's texture coordinates after flipping: (uA, uB) left and right,
// (vA, vB) top and bottom.
void FlippedEdges(const FEShape* s, int32_t flip, float inset, float* uA, float* uB, float* vA, float* vB) {
  if (flip & kFEFlipX) {
    *uA = s->uRight - inset;
    *uB = s->uLeft - inset;
  } else {
    *uA = s->uLeft;
    *uB = s->uRight;
  }
  if (flip & kFEFlipY) {
    *vA = s->vBottom - inset;
    *vB = s->vTop - inset;
  } else {
    *vA = s->vTop;
    *vB = s->vBottom;
  }
}

// Left and top truncated toward zero; right and bottom one further when
// they are not whole.
void PixelEdges(float x, float y, float w, float h, float* left, float* top, float* right, float* bottom) {
  *left = std::trunc(x);
  *top = std::trunc(y);
  *right = x + w;
  if (*right != std::trunc(*right)) *right += 1.0f;
  *bottom = y + h;
  if (*bottom != std::trunc(*bottom)) *bottom += 1.0f;
}

}  // namespace

void FEDraw_SetSink(FEDrawSink* sink) { gSink = sink; }
FEDrawSink* FEDraw_Sink() { return Sink(); }

void FEDraw_Init() {
  DrawList& l = L();
  Empty(l);
  l.counter = 0;
  l.depth = l.savedDepth = kFEDrawFarDepth;
  l.maskCompare = kFEDepthDefault;
  if (!gDisplay.material) gDisplay.material = std::make_unique<BMGL::Material>();
}

void FEDraw_Shutdown() {
  gList.reset();
  gDisplay.material.reset();
}

void FEDraw_BeginFrame() {
  DrawList& l = L();
  l.depth = kFEDrawFarDepth;
  FEDrawSink* sink = Sink();
  if (sink->ClearDepthWindow()) return;
  // No depth window: the depth buffer is reset by drawing a screen-sized
  // rectangle at the far depth that writes depth only.
  const int32_t compare = sink->DepthFunc();
  sink->SetDepthFunc(kFEDepthAlways);
  l.depth = l.savedDepth = kFEDrawFarDepth;
  float w = 0, h = 0;
  sink->ScreenSize(&w, &h);
  FEDraw_AddRect(0, 0, w, h, 0);
  sink->SetColourWrites(false);
  FEDraw_Flush();
  sink->SetColourWrites(true);
  l.depth = l.savedDepth;
  sink->SetDepthFunc(compare);
}

void FEDraw_Flush() {
  DrawList& l = L();
  l.counter = 0;
  if (l.items.empty()) {
    Empty(l);
    return;
  }
  l.order.resize(l.items.size());
  for (size_t i = 0; i < l.items.size(); ++i) l.order[i] = static_cast<uint32_t>(i);
  std::stable_sort(l.order.begin(), l.order.end(),
                   [&l](uint32_t a, uint32_t b) { return DrawsBefore(l.items[a], l.items[b]); });
  FEDrawSink* sink = Sink();
  size_t i = 0;
  while (i < l.order.size()) {
    const Item& first = l.items[l.order[i]];
    size_t end = i + 1;
    while (end < l.order.size() && end - i < static_cast<size_t>(kFEDrawRunQuads) &&
           SameRun(first, l.items[l.order[end]]))
      ++end;
    const int32_t n = static_cast<int32_t>(end - i);
    if (first.kind == kKindQuad)
      DrawQuadRun(l, sink, &l.order[i], n);
    else
      DrawTextRun(l, sink, &l.order[i], n);
    i = end;
  }
  Empty(l);
}

float FEDraw_StepDepth() {
  DrawList& l = L();
  l.depth = StepFrom(l.depth);
  return l.depth;
}

float FEDraw_CurrentDepth() { return L().depth; }

void FEDraw_SetDepth(float depth) {
  DrawList& l = L();
  l.depth = l.savedDepth = depth;
}

float FEDraw_RestoreDepth() {
  DrawList& l = L();
  l.depth = l.savedDepth;
  return l.depth;
}

void FEDraw_BeginMask() {
  DrawList& l = L();
  l.depth = l.savedDepth = StepFrom(StepFrom(l.depth));
}

void FEDraw_BeginMasked() {
  FEDraw_Flush();
  DrawList& l = L();
  FEDrawSink* sink = Sink();
  l.maskCompare = sink->DepthFunc();
  sink->SetDepthFunc(kFEDepthFarther);
  // Content a little farther than the mask: inside the mask the stored depth
  // is nearer than the content, outside it everything stored is farther.
  l.depth += 0.001f;
}

void FEDraw_EndMask() {
  FEDraw_Flush();
  DrawList& l = L();
  Sink()->SetDepthFunc(l.maskCompare);
  l.depth = l.savedDepth;
}

int32_t FEDraw_AddRect(float x, float y, float width, float height, uint32_t colour) {
  return PushRect(x, y, width, height, colour, colour, colour, colour);
}

void FEDraw_AddRectOutline(float x, float y, float width, float height, uint32_t colour) {
  FEDraw_AddRect(x, y, width, 1, colour);
  FEDraw_AddRect(x, y + height - 1, width, 1, colour);
  FEDraw_AddRect(x, y, 1, height, colour);
  FEDraw_AddRect(x + width - 1, y, 1, height, colour);
}

int32_t FEDraw_AddGouraudRect(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight,
                              uint32_t bottomLeft, uint32_t bottomRight) {
  return PushRect(x, y, width, height, topLeft, topRight, bottomLeft, bottomRight);
}

void FEDraw_AddGouraudRectClipped(float x, float y, float width, float height, uint32_t topLeft,
                                  uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, int32_t clipLeft,
                                  int32_t clipTop, int32_t clipRight, int32_t clipBottom) {
  // Each cut divides by the size left, so a rectangle without width or
  // height (before or after a cut) is dropped.
  const float cl = static_cast<float>(clipLeft), ct = static_cast<float>(clipTop);
  const float cr = static_cast<float>(clipRight), cb = static_cast<float>(clipBottom);
  auto weight = [](float part, float whole) { return static_cast<int32_t>(part * 255.0f / whole); };
  if (!(width > 0) || !(height > 0)) return;
  if (x + width > cr) {
    const int32_t t = weight(cr - x, width);
    topRight = FEColour_Blend(topLeft, topRight, t);
    bottomRight = FEColour_Blend(bottomLeft, bottomRight, t);
    width = cr - x;
    if (!(width > 0)) return;
  }
  if (x < cl) {
    const int32_t t = weight(cl - x, width);
    topLeft = FEColour_Blend(topLeft, topRight, t);
    bottomLeft = FEColour_Blend(bottomLeft, bottomRight, t);
    width -= cl - x;
    x = cl;
    if (!(width > 0)) return;
  }
  if (y + height > cb) {
    const int32_t t = weight(cb - y, height);
    bottomLeft = FEColour_Blend(topLeft, bottomLeft, t);
    bottomRight = FEColour_Blend(topRight, bottomRight, t);
    height = cb - y;
    if (!(height > 0)) return;
  }
  if (y < ct) {
    const int32_t t = weight(ct - y, height);
    topLeft = FEColour_Blend(topLeft, bottomLeft, t);
    topRight = FEColour_Blend(topRight, bottomRight, t);
    height -= ct - y;
    y = ct;
    if (!(height > 0)) return;
  }
  if (x + width >= cl && x <= cr && y <= cb && y + height >= ct)
    PushRect(x, y, width, height, topLeft, topRight, bottomLeft, bottomRight);
}

int32_t FEDraw_AddQuad(float x0, float y0, uint32_t colour0, float x1, float y1, uint32_t colour1, float x2,
                       float y2, uint32_t colour2, float x3, float y3, uint32_t colour3) {
  // Given top-left, top-right, bottom-left, bottom-right; the outline runs
  // through corners 0, 1, 3, 2.
  const float xy[4][2] = {{x0, y0}, {x1, y1}, {x3, y3}, {x2, y2}};
  const uint32_t c[4] = {colour0, colour1, colour3, colour2};
  return PushQuad(xy, c, nullptr, nullptr, Opaque(colour0) && Opaque(colour1) && Opaque(colour2) && Opaque(colour3));
}

void FEDraw_AddTexturedRect(Texture* texture, float left, float top, float right, float bottom, float uLeft,
                            float vTop, float uRight, float vBottom, uint32_t colour, bool opaque) {
  const float xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  const float uv[4][2] = {{uLeft, vTop}, {uRight, vTop}, {uRight, vBottom}, {uLeft, vBottom}};
  const uint32_t c[4] = {colour, colour, colour, colour};
  PushQuad(xy, c, uv, texture, opaque);
}

void FEDraw_AddShape(const FEShape* shape, float x, float y, uint32_t colour, int32_t flip, bool opaque) {
  if (!shape) return;
  FEDraw_AddShapeScaled(shape, x, y, static_cast<float>(shape->width), static_cast<float>(shape->height), colour,
                        flip, opaque);
}

void FEDraw_AddShapeScaled(const FEShape* shape, float x, float y, float width, float height, uint32_t colour,
                           int32_t flip, bool opaque) {
  if (!shape) return;
  float left, top, right, bottom;
  PixelEdges(x, y, width, height, &left, &top, &right, &bottom);
  float uA, uB, vA, vB;
  FlippedEdges(shape, flip, kFlipInset, &uA, &uB, &vA, &vB);
  if (GfxCaps_Get().chipKind == kShiftedTexelChip) {
    uA += kFlipInset;
    uB += kFlipInset;
    vA += kFlipInset;
    vB += kFlipInset;
  }
  FEDraw_AddTexturedRect(shape->texture, left, top, right, bottom, uA, vA, uB, vB, colour, opaque);
}

void FEDraw_AddShapeClipped(const FEShape* shape, float x, float y, float width, float height, int32_t clipLeft,
                            int32_t clipTop, int32_t clipRight, int32_t clipBottom, uint32_t colour, int32_t flip,
                            bool opaque) {
  // The texture coordinates are cut in proportion to the size, so a shape
  // without width or height is dropped; so is one that keeps no visible
  // pixels inside the clip.
  if (!shape || !(width > 0) || !(height > 0)) return;
  float visibleRight = width, cutLeft = 0, visibleBottom = height, cutTop = 0;
  if (x + width > static_cast<float>(clipRight)) visibleRight = static_cast<float>(clipRight) - x;
  if (x < static_cast<float>(clipLeft)) {
    cutLeft = static_cast<float>(clipLeft) - x;
    x = static_cast<float>(clipLeft);
  }
  if (y + height > static_cast<float>(clipBottom)) visibleBottom = static_cast<float>(clipBottom) - y;
  if (y < static_cast<float>(clipTop)) {
    cutTop = static_cast<float>(clipTop) - y;
    y = static_cast<float>(clipTop);
  }
  if (visibleRight < 0 || width < cutLeft || height < cutTop || visibleBottom < 0) return;
  const float w = visibleRight - cutLeft, h = visibleBottom - cutTop;
  if (!(w > 0) || !(h > 0)) return;
  float left, top, right, bottom;
  PixelEdges(x, y, w, h, &left, &top, &right, &bottom);
  float uA, uB, vA, vB;
  FlippedEdges(shape, flip, 0.0f, &uA, &uB, &vA, &vB);
  const float u0 = uA + (uB - uA) * cutLeft / width, u1 = uA + (uB - uA) * visibleRight / width;
  const float v0 = vA + (vB - vA) * cutTop / height, v1 = vA + (vB - vA) * visibleBottom / height;
  FEDraw_AddTexturedRect(shape->texture, left, top, right, bottom, u0, v0, u1, v1, colour, opaque);
}

void FEDraw_AddShapeClippedAtSize(const FEShape* shape, float x, float y, int32_t clipLeft, int32_t clipTop,
                                  int32_t clipRight, int32_t clipBottom, uint32_t colour, int32_t flip,
                                  bool opaque) {
  if (!shape) return;
  FEDraw_AddShapeClipped(shape, x, y, static_cast<float>(shape->width), static_cast<float>(shape->height),
                         clipLeft, clipTop, clipRight, clipBottom, colour, flip, opaque);
}

int32_t FEDraw_AddText(FEFont* font, float x, float y, int32_t align, uint32_t colour, const char* text,
                       float xScale, float yScale) {
  if (colour == 0 || !text) return 0;
  DrawList& l = L();
  if (font) Sink()->SetFontScale(font, xScale, yScale);
  const size_t room = static_cast<size_t>(kFEDrawTextPoolBytes - l.poolUsed);
  const size_t n = strnlen(text, room);
  const int32_t at = Reserve(static_cast<int64_t>(n) + 1, "FEDraw_AddText");
  if (at < 0) return static_cast<int32_t>(l.items.size());
  std::memcpy(l.pool + at, text, n);
  l.pool[at + static_cast<int32_t>(n)] = '\0';
  return PushText(font, x, y, align, colour, at);
}

int32_t FEDraw_AddTextF(FEFont* font, float x, float y, int32_t align, uint32_t colour, const char* format, ...) {
  if (colour == 0 || !format) return 0;
  DrawList& l = L();
  if (font) Sink()->SetFontScale(font, 1.0f, 1.0f);
  const int32_t room = kFEDrawTextPoolBytes - l.poolUsed;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(l.pool + l.poolUsed, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n < 0) return static_cast<int32_t>(l.items.size());
  const int32_t at = Reserve(static_cast<int64_t>(n) + 1, "FEDraw_AddTextF");
  if (at < 0) return static_cast<int32_t>(l.items.size());
  return PushText(font, x, y, align, colour, at);
}

char* FEDraw_AllocText(int32_t n) {
  const int32_t at = Reserve(n, "FEDraw_AllocText");
  return at < 0 ? nullptr : L().pool + at;
}

void FEDraw_DebugText(float, float, const char*, ...) {}

int32_t FEDraw_Count() { return static_cast<int32_t>(L().items.size()); }

// ---- Colours -------------------------------------------------------------------------

uint32_t FEColour_DarkRedAlpha(int32_t a) { return static_cast<uint32_t>(Clamp255(a)) << 24 | 0xBC0000u; }
uint32_t FEColour_AmberAlpha(int32_t a) { return static_cast<uint32_t>(Clamp255(a)) << 24 | 0xFFBB00u; }
uint32_t FEColour_WhiteAlpha(int32_t a) { return static_cast<uint32_t>(Clamp255(a)) << 24 | 0xFFFFFFu; }
uint32_t FEColour_BlackAlpha(int32_t a) { return static_cast<uint32_t>(Clamp255(a)) << 24; }

uint32_t FEColour_SetAlpha(uint32_t colour, int32_t a) {
  return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(Clamp255(a)) << 24;
}

uint32_t FEColour_ScaleAlpha(uint32_t colour, int32_t a) {
  const uint32_t alpha = (colour >> 24) * static_cast<uint32_t>(Clamp255(a)) / 255u;
  return (colour & 0x00FFFFFFu) | alpha << 24;
}

uint32_t FEColour_Blend(uint32_t from, uint32_t to, int32_t t) {
  const uint32_t w = static_cast<uint32_t>(Clamp255(t));
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t a = (from >> shift) & 0xFFu, b = (to >> shift) & 0xFFu;
    out |= ((a * (255u - w) + b * w) / 255u) << shift;
  }
  return out;
}

uint32_t FEColour_HslToRgb(float hue, float saturation, float lightness) {
  auto byte = [](float v) {
    const int32_t b = static_cast<int32_t>(v * 255.0f);
    return static_cast<uint32_t>(Clamp255(b));
  };
  if (saturation == 0.0f) {
    const uint32_t g = byte(lightness);
    return 0xFF000000u | g << 16 | g << 8 | g;
  }
  const float m2 = lightness <= 0.5f ? lightness * (1.0f + saturation)
                                     : lightness + saturation - lightness * saturation;
  const float m1 = 2.0f * lightness - m2;
  auto channel = [m1, m2](float h) {
    while (h < 0.0f) h += 360.0f;
    while (h > 360.0f) h -= 360.0f;
    if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
    if (h < 180.0f) return m2;
    if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
    return m1;
  };
  // Hues from outside are brought into one turn first, so the wrapping
  // loops above run at most twice.
  float turns = std::isfinite(hue) ? hue - std::floor(hue) : 0.0f;
  const float h = turns * 360.0f;
  return 0xFF000000u | byte(channel(h + 120.0f)) << 16 | byte(channel(h)) << 8 | byte(channel(h - 120.0f));
}

void FEColour_RgbToHsl(uint32_t colour, float* hue, float* saturation, float* lightness) {
  const float r = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
  const float g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
  const float b = static_cast<float>(colour & 0xFFu) / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2.0f;
  float h = 0.0f, s = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    if (r == mx)
      h = (g - b) / d;
    else if (g == mx)
      h = (b - r) / d + 2.0f;
    else
      h = (r - g) / d + 4.0f;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
    h /= 360.0f;
  }
  if (hue) *hue = h;
  if (saturation) *saturation = s;
  if (lightness) *lightness = l;
}
