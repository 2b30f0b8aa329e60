// The HUD's 2D batcher: every in-race HUD drawing (panels, faces, pictures,
// texts, lines, the pointer) is queued here and drawn when the manager
// flushes, in a fixed order within one flush: untextured quads, then the
// twenty texture buckets in order, then texts, then lines.  The manager
// flushes between groups of overlays so later groups draw over earlier
// ones.
//
// Vertices are display pixels {x, y, z, w}; quad vertex order is top-left,
// top-right, bottom-right, bottom-left.  In opaque mode (HudLayout_IsOpaque)
// every colour is given full alpha when queued (texts again at the flush).
//
// Limits between two flushes: 200 untextured quads, 25 quads per bucket,
// 200 texts (their characters are copied into the batcher, at most 16 KiB
// a flush), 200 lines.  An add beyond a limit is refused (false).
//
// The batch is drawn through a sink: the display's by default, a recording
// one in tests.  Main thread only.
#pragma once

#include <cstdint>

class Texture;
class TextFont;

constexpr int32_t kHudBatchUntexturedQuads = 200;
constexpr int32_t kHudBatchBuckets = 20;
constexpr int32_t kHudBatchBucketQuads = 25;
constexpr int32_t kHudBatchQuads = kHudBatchUntexturedQuads + kHudBatchBuckets * kHudBatchBucketQuads;
constexpr int32_t kHudBatchTexts = 200;
constexpr int32_t kHudBatchTextPool = 16384;
constexpr int32_t kHudBatchLines = 200;

class HudBatchSink {
 public:
  virtual ~HudBatchSink() = default;
  // `quads` quads of four vertices: positions {x, y, z, w}, ARGB colours,
  // texture coordinates {u, v}; texture null for untextured quads.
  virtual void Quads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t quads,
                     Texture* texture) = 0;
  // A text at (x, y); scales other than 1.0 apply to this text only.
  virtual void Text(TextFont* font, const char* text, uint32_t colour, float x, float y, float xscale,
                    float yscale) = 0;
  virtual void Line(const float* p0, uint32_t c0, const float* p1, uint32_t c1) = 0;
};

// Null restores the display's sink (the 3D library's standard material,
// the fonts' TextFont, Prim_DrawLineXYZW).
void HudBatch_SetSink(HudBatchSink* sink);

void HudBatch_Init();
void HudBatch_Shutdown();
bool HudBatch_AddQuad(const float* positions4x4, const uint32_t* colours4);
bool HudBatch_AddRect(const float* positions4x4, uint32_t colour);
bool HudBatch_AddTexturedQuad(int32_t bucket, Texture* texture, const uint32_t* colours4,
                              const float* positions4x4, const float* uv4x2);
bool HudBatch_AddText(const char* text, uint32_t colour, const float* position4, TextFont* font,
                      float xscale, float yscale);
bool HudBatch_AddLine(const float* vertices2x4, const uint32_t* colours2);
void HudBatch_Flush();
// Draws one quad at once through the sink, with the current camera (the
// map's markers inside its 3D view); nothing is queued.
void HudBatch_DrawDirect(const float* positions4x4, const uint32_t* colours4, const float* uv4x2, Texture* texture);

// Queued counts (for tests and the manager's checks).
int32_t HudBatch_UntexturedCount();
int32_t HudBatch_BucketCount(int32_t bucket);
int32_t HudBatch_TexturedTotal();
int32_t HudBatch_TextCount();
int32_t HudBatch_LineCount();
