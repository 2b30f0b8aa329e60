// The frontend's 2D draw list and its ARGB colour helpers.
//
// All 2D drawing of the frontend is queued here during a frame and drawn by
// FEDraw_Flush: filled rectangles, rectangles with four corner colours, free
// quads, textured shapes and texts.  Every item is stamped with the current
// draw depth, which FEDraw_BeginFrame sets far away (kFEDrawFarDepth) and
// callers step nearer as they draw.  The flush draws the items far first;
// items of one depth go in sequence-number order, then by texture (or font)
// handle, then in the order they were queued.
//
// Sequence numbers: a quad that may blend takes a new number (the counter is
// incremented first); an opaque quad shares the counter's value; a text takes
// the counter's value and then increments it.  Opaque items of one depth thus
// sort by texture and batch well, translucent ones keep their queue order.
//
// The flush cuts the sorted list into runs (same kind, handle and opaque
// flag, at most kFEDrawRunQuads items) and hands each to a sink: the display
// sink draws quads through one 3D-library material and texts through their
// fonts; tests install a recorder (FEDraw_SetSink).
//
// Texts are copied into a per-frame pool of kFEDrawTextPoolBytes, so the
// caller's buffer may change after the call.  A text that does not fit in
// what is left of the pool is dropped with a warning (the first drop of a
// frame).  The list, the pool and the counter are emptied by every flush.
//
// Colours are 32-bit ARGB words (alpha in bits 24-31); a colour is opaque
// when its alpha is 0xFF.  Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

class Texture;
struct FEFont;
struct FEShape;

// The depth a frame starts at (the float 0x3F7FFF00).
constexpr float kFEDrawFarDepth = 0.99998474f;
// Most quads drawn by one material call.
constexpr int32_t kFEDrawRunQuads = 50;
// Bytes of text a frame can hold between two flushes.
constexpr int32_t kFEDrawTextPoolBytes = 20000;

// Text alignment of FEDraw_AddText.
constexpr int32_t kFEAlignLeft = 0, kFEAlignCentre = 1, kFEAlignRight = 2;
// Flip flags of the shape operations.
constexpr int32_t kFEFlipX = 1, kFEFlipY = 2;

// Depth-compare values the draw list uses (those of the driver's depth
// function): the default (nearer or as near draws), "draw where farther or
// as far" (masked content: all of it lies at one depth behind the mask, so
// a second layer must pass where the first has written its depth) and
// "always".
constexpr int32_t kFEDepthDefault = 3, kFEDepthFarther = 5, kFEDepthAlways = 7;

// The boundary between the draw list and what draws it.  The font calls are
// made while queueing (a text's scale is set on its font at once, and
// centred and right-aligned texts are measured); the rest during a flush.
class FEDrawSink {
 public:
  virtual ~FEDrawSink() = default;
  // Sets the scale the font draws its next texts at.
  virtual void SetFontScale(FEFont* font, float xScale, float yScale) = 0;
  // The text's extent in pixels at the font's current scale.
  virtual void MeasureText(FEFont* font, const char* text, float* left, float* top, float* width,
                           float* height) = 0;
  // `quads` quads of four vertices each (top-left, top-right, bottom-right,
  // bottom-left): positions {x, y, z, w}, ARGB colours, texture coordinates
  // {u, v}.  A null texture draws untextured; `opaque` chooses the state
  // block without blending.
  virtual void DrawQuads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t quads,
                         Texture* texture, bool opaque) = 0;
  // A run of texts of one font: BeginTexts, DrawText for each, EndTexts.
  virtual void BeginTexts() = 0;
  virtual void DrawText(FEFont* font, float x, float y, float depth, uint32_t colour, const char* text) = 0;
  virtual void EndTexts() = 0;
  // The depth compare in force, and setting it.
  virtual int32_t DepthFunc() = 0;
  virtual void SetDepthFunc(int32_t func) = 0;
  // Clears the depth buffer when the driver has one as a window and selects
  // the back buffer again; false when it has none (the frame start then
  // resets depth by drawing).
  virtual bool ClearDepthWindow() = 0;
  // Colour writes on or off (off while the frame start draws depth only).
  virtual void SetColourWrites(bool on) = 0;
  // The screen's size in pixels.
  virtual void ScreenSize(float* width, float* height) = 0;
};

// Null restores the display's sink.
void FEDraw_SetSink(FEDrawSink* sink);
FEDrawSink* FEDraw_Sink();

// Set-up and frame.
void FEDraw_Init();
void FEDraw_Shutdown();
void FEDraw_BeginFrame();
void FEDraw_Flush();

// Depth.  StepDepth moves the current depth nearer by 0.05 while it is above
// 0.75, by 0.01 while above 0.25, else by 0.001, and returns it.  SetDepth
// sets the current and the saved depth; RestoreDepth goes back to the saved
// one.
float FEDraw_StepDepth();
float FEDraw_CurrentDepth();
void FEDraw_SetDepth(float depth);
float FEDraw_RestoreDepth();

// Masks: BeginMask steps twice and saves the depth; the caller queues the
// mask shapes; BeginMasked flushes them and switches the depth compare so
// that what follows draws only where the mask lies; EndMask flushes that and
// puts the compare and the depth back.
void FEDraw_BeginMask();
void FEDraw_BeginMasked();
void FEDraw_EndMask();

// Queueing.  Coordinates are screen pixels.  The operations that answer a
// count answer the number of items in the list.
int32_t FEDraw_AddRect(float x, float y, float width, float height, uint32_t colour);
void FEDraw_AddRectOutline(float x, float y, float width, float height, uint32_t colour);
int32_t FEDraw_AddGouraudRect(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight,
                              uint32_t bottomLeft, uint32_t bottomRight);
// The same clipped to a rectangle of whole-pixel edges: cut corners take the
// blended colours at the cut.  Nothing is queued when nothing of the
// rectangle lies inside, or when it has no width or height.
void FEDraw_AddGouraudRectClipped(float x, float y, float width, float height, uint32_t topLeft,
                                  uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight, int32_t clipLeft,
                                  int32_t clipTop, int32_t clipRight, int32_t clipBottom);
// A free quad; corners in the order top-left, top-right, bottom-left,
// bottom-right (or their equivalents for a slanted quad).
int32_t FEDraw_AddQuad(float x0, float y0, uint32_t colour0, float x1, float y1, uint32_t colour1, float x2,
                       float y2, uint32_t colour2, float x3, float y3, uint32_t colour3);
// Shapes: the colour multiplies the texels; `opaque` is the caller's word
// that the shape has no translucent texels.
void FEDraw_AddShape(const FEShape* shape, float x, float y, uint32_t colour, int32_t flip, bool opaque);
void FEDraw_AddShapeScaled(const FEShape* shape, float x, float y, float width, float height, uint32_t colour,
                           int32_t flip, bool opaque);
void FEDraw_AddShapeClipped(const FEShape* shape, float x, float y, float width, float height, int32_t clipLeft,
                            int32_t clipTop, int32_t clipRight, int32_t clipBottom, uint32_t colour, int32_t flip,
                            bool opaque);
void FEDraw_AddShapeClippedAtSize(const FEShape* shape, float x, float y, int32_t clipLeft, int32_t clipTop,
                                  int32_t clipRight, int32_t clipBottom, uint32_t colour, int32_t flip,
                                  bool opaque);
// A textured quad given directly: the texture, the rectangle and its edge
// texture coordinates (the shape operations end here).
void FEDraw_AddTexturedRect(Texture* texture, float left, float top, float right, float bottom, float uLeft,
                            float vTop, float uRight, float vBottom, uint32_t colour, bool opaque);
// Texts are copied into the pool.  Colour 0 queues nothing and answers 0.
int32_t FEDraw_AddText(FEFont* font, float x, float y, int32_t align, uint32_t colour, const char* text,
                       float xScale, float yScale);
int32_t FEDraw_AddTextF(FEFont* font, float x, float y, int32_t align, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Reserves n bytes of the text pool until the next flush; null (with a
// warning) when they do not fit.
char* FEDraw_AllocText(int32_t n);
// A debug hook: draws nothing.
void FEDraw_DebugText(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Items queued since the last flush.
int32_t FEDraw_Count();

// Colour helpers on ARGB words.  Alpha and blend arguments are taken as
// 0..255 (values outside are clamped).
uint32_t FEColour_DarkRedAlpha(int32_t a);
uint32_t FEColour_AmberAlpha(int32_t a);
uint32_t FEColour_WhiteAlpha(int32_t a);
uint32_t FEColour_BlackAlpha(int32_t a);
uint32_t FEColour_SetAlpha(uint32_t colour, int32_t a);
// alpha' = alpha x a / 255 (integer division), the other bytes kept.
uint32_t FEColour_ScaleAlpha(uint32_t colour, int32_t a);
// Each byte (from x (255 - t) + to x t) / 255.
uint32_t FEColour_Blend(uint32_t from, uint32_t to, int32_t t);
// Hue in turns (0..1), saturation and lightness 0..1; the answer is opaque.
uint32_t FEColour_HslToRgb(float hue, float saturation, float lightness);
// The inverse; the alpha byte is ignored.
void FEColour_RgbToHsl(uint32_t colour, float* hue, float* saturation, float* lightness);
