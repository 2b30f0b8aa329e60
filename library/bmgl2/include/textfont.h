// Text through the 3D display: a KILN font drawn by the DTEX font driver,
// placed at a projected point of the current camera with its depth, after
// the font's own texture-stage values and a fixed material state block.
// Main thread only.
#pragma once

#include <cstdint>

#include "kiln/cmn/font.h"
#include "library/bmgl2/include/renderstate.h"

class DisplayDevice;
class TextureManager;

class TextFont {
 public:
  // A font of its own from ".ffn" data of `size` bytes (kept by the caller).
  TextFont(const void* data, int64_t size, TextureManager* textures);
  virtual ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  void Draw(float x, float y, const char* text);
  void DrawAt(float x, float y, float z, const char* text);
  // Projects (x, y, z, w) through the camera; draws when the depth is in 0..1.
  void Draw3D(float x, float y, float z, float w, const char* text);
  void GetExtent(const char* text, float* x, float* y, float* width, float* height);
  void SetColour(uint32_t argb);
  void SetScale(float xscale, float yscale);
  void SetDepth(float z) { mDefaultDepth = z; }
  FontObject* Font() const { return mFont; }
  StateBlock& Stages() { return mStages; }

 private:
  friend void TextFont_CreateDefault(DisplayDevice* device);
  friend void TextFont_DestroyDefault();
  explicit TextFont(FontObject* font);
  FontObject* mFont = nullptr;
  StateBlock mStages;
  float mDefaultDepth = 0.0f;
  float mLastDepth = 0.0f;
};

// The default text font around KILN's default font: made when a display
// opens (installs the DTEX font driver, runs the display's texel test),
// destroyed with the display (which also ends KILN's default font).
void TextFont_CreateDefault(DisplayDevice* device);
void TextFont_DestroyDefault();
TextFont* TextFont_Default();
// True when the texel test asked for the half-pixel shift.
bool TextFont_UVShift();
