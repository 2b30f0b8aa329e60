/*
 * Queues quads, texts and lines in one fixed-size static batch and hands them to a sink at the
 * flush. The add functions check their arguments and the room left, then copy vertices, colours
 * and characters, so callers may reuse their buffers at once; textures and fonts are kept as
 * pointers and must live until the flush. HudBatch_Flush empties every queue as it goes, which
 * makes room for the next group. HudBatch_Init has to run before the display's sink can draw
 * quads, because it creates the material.
 */
#include "game/common/hud/hud_batch.h"

#include <cstring>
#include <memory>

#include "game/common/hud/hud_layout.h"
#include "game/common/render/prim_draw.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/textfont.h"

namespace {

constexpr int32_t kPrimQuads = 4;

struct TextItem {
  // An offset to the zero-terminated copy of the characters, which stays in the pool until the
  // flush.
  int32_t offset;  // into the pool
  uint32_t colour;
  float x, y;
  TextFont* font;
  float xscale, yscale;
};

struct LineItem {
  // Two end points of four floats, laid out like the caller's array so that one memcpy fills them.
  float p[2][4];
  uint32_t c[2];
};

// The display's sink: the standard material for quads, the font for texts.
class DisplaySink final : public HudBatchSink {
 public:
  void Quads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t quads,
             Texture* texture) override {
    // Without a material, render control or camera the quads are dropped silently; a flush still
    // empties its queue.
    if (!material || RenderControl::Current() == nullptr || Camera::Current() == nullptr) return;
    BMGL::StreamSlot* slots = material->Slots();
    slots[0].data = const_cast<float*>(xyzw);
    slots[1].data = const_cast<uint32_t*>(colours);
    slots[2].data = const_cast<float*>(uv);
    slots[3].data = texture;
    material->DrawArrays(kPrimQuads, 4 * quads);
  }
  void Text(TextFont* font, const char* text, uint32_t colour, float x, float y, float xscale,
            float yscale) override {
    if (!font) return;
    font->SetColour(colour);
    const bool scaled = xscale != 1.0f || yscale != 1.0f;
    if (scaled) font->SetScale(xscale, yscale);
    font->DrawAt(x, y, -1.0f, text);
    // The scale is put back because a later text at 1.0 skips SetScale and would inherit this one.
    if (scaled) font->SetScale(1.0f, 1.0f);
  }
  void Line(const float* p0, uint32_t c0, const float* p1, uint32_t c1) override {
    Prim_DrawLineXYZW(p0, c0, p1, c1);
  }
  std::unique_ptr<BMGL::Material> material;
};

// All quads share the vertex arrays: the first 200 places are for untextured ones, then each
// bucket has 25. Bucket 2 starts at quad 250, which is vertex 1000.
struct Batch {
  float xyzw[kHudBatchQuads * 4][4];
  uint32_t colours[kHudBatchQuads * 4];
  float uv[kHudBatchQuads * 4][2];
  int32_t untextured = 0;
  int32_t bucketCount[kHudBatchBuckets] = {};
  Texture* bucketTexture[kHudBatchBuckets] = {};
  int32_t texturedTotal = 0;
  TextItem texts[kHudBatchTexts];
  int32_t textCount = 0;
  char pool[kHudBatchTextPool];
  int32_t poolUsed = 0;
  LineItem lines[kHudBatchLines];
  int32_t lineCount = 0;
};

Batch gB;
DisplaySink gDisplay;
HudBatchSink* gSink = nullptr;

// Looked up at each flush or direct draw, so a sink set after items were queued still receives
// them.
HudBatchSink* Sink() { return gSink ? gSink : &gDisplay; }

// Opaque mode turns 0x40FF0000 into 0xFFFF0000; otherwise the colour passes unchanged.
uint32_t Colour(uint32_t c) { return HudLayout_IsOpaque() ? (c | 0xFF000000u) : c; }

// Does no bounds check; the callers make sure that quad is in range. Positions have a stride of
// four floats even when whole is false, but z and w are then replaced by 0 and 1. Without uv the
// corners of the unit square are used.
void PutQuad(int32_t quad, const float* positions, bool whole, const uint32_t* colours, const float* uv) {
  static const float kUnit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int v = 0; v < 4; ++v) {
    const int32_t i = quad * 4 + v;
    gB.xyzw[i][0] = positions[4 * v];
    gB.xyzw[i][1] = positions[4 * v + 1];
    gB.xyzw[i][2] = whole ? positions[4 * v + 2] : 0.0f;
    gB.xyzw[i][3] = whole ? positions[4 * v + 3] : 1.0f;
    gB.colours[i] = Colour(colours[v]);
    gB.uv[i][0] = (uv ? uv : kUnit)[2 * v];
    gB.uv[i][1] = (uv ? uv : kUnit)[2 * v + 1];
  }
}

}  // namespace

void HudBatch_SetSink(HudBatchSink* sink) { gSink = sink; }

// Drops whatever is queued but keeps an existing material, so it may be called repeatedly.
void HudBatch_Init() {
  if (!gDisplay.material) gDisplay.material = std::make_unique<BMGL::Material>();
  gB.untextured = 0;
  for (int32_t b = 0; b < kHudBatchBuckets; ++b) {
    gB.bucketCount[b] = 0;
    gB.bucketTexture[b] = nullptr;
  }
  gB.texturedTotal = 0;
  gB.textCount = 0;
  gB.poolUsed = 0;
  gB.lineCount = 0;
}

// The material goes last, since HudBatch_Init would create a missing one. Afterwards the display's
// sink draws no quads until the next HudBatch_Init.
void HudBatch_Shutdown() {
  HudBatch_Init();
  gDisplay.material.reset();
}

bool HudBatch_AddQuad(const float* positions, const uint32_t* colours) {
  if (!positions || !colours || gB.untextured >= kHudBatchUntexturedQuads) return false;
  PutQuad(gB.untextured++, positions, false, colours, nullptr);
  return true;
}

bool HudBatch_AddRect(const float* positions, uint32_t colour) {
  const uint32_t c[4] = {colour, colour, colour, colour};
  return HudBatch_AddQuad(positions, c);
}

bool HudBatch_AddTexturedQuad(int32_t bucket, Texture* texture, const uint32_t* colours,
                              const float* positions, const float* uv) {
  if (bucket < 0 || bucket >= kHudBatchBuckets || !positions || !colours || !uv ||
      gB.bucketCount[bucket] >= kHudBatchBucketQuads)
    return false;
  // Bucket 3 with 4 quads queued gives 200 + 75 + 4 = 279.
  const int32_t quad = kHudBatchUntexturedQuads + bucket * kHudBatchBucketQuads + gB.bucketCount[bucket];
  PutQuad(quad, positions, true, colours, uv);
  ++gB.bucketCount[bucket];
  // A bucket is drawn in one call with one texture, so the last texture added applies to all its
  // quads. Callers must not mix textures in a bucket between flushes.
  gB.bucketTexture[bucket] = texture;
  ++gB.texturedTotal;
  return true;
}

bool HudBatch_AddText(const char* text, uint32_t colour, const float* position, TextFont* font,
                      float xscale, float yscale) {
  if (!text || !position || gB.textCount >= kHudBatchTexts) return false;
  const size_t room = static_cast<size_t>(kHudBatchTextPool - gB.poolUsed);
  // The search stops at the room left: with 10 bytes free, 9 characters and their end fit, while
  // 10 are refused. A full pool refuses even an empty text.
  const size_t n = strnlen(text, room);
  if (n >= room) return false;  // no room for the characters and their end
  std::memcpy(gB.pool + gB.poolUsed, text, n + 1);
  gB.texts[gB.textCount++] = TextItem{gB.poolUsed, Colour(colour), position[0], position[1], font, xscale, yscale};
  gB.poolUsed += static_cast<int32_t>(n + 1);
  return true;
}

bool HudBatch_AddLine(const float* vertices, const uint32_t* colours) {
  if (!vertices || !colours || gB.lineCount >= kHudBatchLines) return false;
  LineItem& l = gB.lines[gB.lineCount++];
  std::memcpy(l.p, vertices, sizeof l.p);
  l.c[0] = Colour(colours[0]);
  l.c[1] = Colour(colours[1]);
  return true;
}

// The sink gets pointers into the batch, which later adds overwrite, so it must use or copy the
// data within the call.
void HudBatch_Flush() {
  HudBatchSink* sink = Sink();
  if (gB.untextured > 0) sink->Quads(gB.xyzw[0], gB.colours, gB.uv[0], gB.untextured, nullptr);
  gB.untextured = 0;
  for (int32_t b = 0; b < kHudBatchBuckets; ++b) {
    if (gB.bucketCount[b] == 0) continue;
    // The index of the bucket's first vertex, four to a quad: bucket 3 starts at (200 + 75) * 4 =
    // 1100.
    const int32_t first = (kHudBatchUntexturedQuads + b * kHudBatchBucketQuads) * 4;
    sink->Quads(gB.xyzw[first], gB.colours + first, gB.uv[first], gB.bucketCount[b], gB.bucketTexture[b]);
    gB.bucketCount[b] = 0;
  }
  gB.texturedTotal = 0;
  for (int32_t i = 0; i < gB.textCount; ++i) {
    const TextItem& t = gB.texts[i];
    sink->Text(t.font, gB.pool + t.offset, Colour(t.colour), t.x, t.y, t.xscale, t.yscale);
  }
  gB.textCount = 0;
  // The pool is given back only after the last text is drawn, as the sink reads the characters
  // straight from it.
  gB.poolUsed = 0;
  for (int32_t i = 0; i < gB.lineCount; ++i) {
    const LineItem& l = gB.lines[i];
    sink->Line(l.p[0], l.c[0], l.p[1], l.c[1]);
  }
  gB.lineCount = 0;
}

int32_t HudBatch_UntexturedCount() { return gB.untextured; }
int32_t HudBatch_BucketCount(int32_t bucket) {
  return bucket >= 0 && bucket < kHudBatchBuckets ? gB.bucketCount[bucket] : 0;
}
int32_t HudBatch_TexturedTotal() { return gB.texturedTotal; }
int32_t HudBatch_TextCount() { return gB.textCount; }
int32_t HudBatch_LineCount() { return gB.lineCount; }

// Draws ahead of anything still queued. The colours go through a local copy so that opaque mode
// leaves the caller's array untouched. No pointer is checked here.
void HudBatch_DrawDirect(const float* positions4x4, const uint32_t* colours4, const float* uv4x2, Texture* texture) {
  uint32_t colours[4];
  for (int i = 0; i < 4; ++i) colours[i] = Colour(colours4[i]);
  Sink()->Quads(positions4x4, colours, uv4x2, 1, texture);
}
