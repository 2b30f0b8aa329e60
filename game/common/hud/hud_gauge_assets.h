// What the HUD gauges are built from: text visuals over named HUD fonts,
// graphic visuals cut from named HUD sheets, and the race values the gauges
// read (the local car, the race tick, HUD texts).
//
// Fonts and sheets are read from the HUD folder (install entry 28): the
// font name as it stands, the sheet name with ".fsh".  Each is read once
// and shared by name until HudGaugeAssets_Release; a sheet becomes one
// texture (when a render context exists) with a texture id counted from 0,
// the batcher bucket of its quads.  A missing or damaged file is reported
// and gives a visual without font or texture, which draws nothing visible.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/hud/hud_overlay.h"
#include "game/common/hud/hud_visual.h"

class TextFont;
class Texture;
struct Car_tObj;

// Text alignments: right-aligned texts end at their x.
constexpr int32_t kTextAlignLeft = 0, kTextAlignRight = 1;

// A line of text in a named HUD font.
// Queued texts are copied by the batcher, so a gauge may reuse its buffers.
class HTextVisual : public HVisual {
 public:
  HTextVisual(const char* fontName, uint32_t colour, uint32_t secondColour, int32_t x, int32_t y, int32_t w,
              int32_t h, int32_t alignment, bool widthCache);
  void DrawText(const char* text, bool immediate = false, float sx = 1.0f, float sy = 1.0f);
  // Left, top and width of the text, and the font's line height.
  void Measure(const char* text, float* left, float* top, float* width, float* lineHeight);
  TextFont* Font() const { return font_; }

  uint32_t colour, secondColour;

 private:
  TextFont* font_;
  int32_t alignment_;
  float cachedWidth_ = 0;
  bool widthCache_;
};

// A text's width and its font's line height (from HTextVisual::Measure).
float HudText_Width(HTextVisual& visual, const char* text);
float HudText_LineHeight(HTextVisual& visual, const char* text);

// A graphic over image `image` of the named sheet (new; the caller owns
// it).  With oneImage only that image is packed into the sheet's texture.
HGraphicVisual* HudGauge_NewGraphic(const char* sheet, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                                    bool drawDirect, bool centred, bool oneImage);
// The texture of a graphic's sheet (null when none was made).
Texture* HudGauge_Texture(const HGraphicVisual* visual);
// Redraws the texture of a graphic's sheet from another image (a shape of
// type, size and pixels that `bytes` holds whole) in a size x size 16-bit
// texture.  False (nothing changed) when the sheet has no texture.
bool HudGauge_ReplaceImage(const HGraphicVisual* visual, const uint8_t* image, size_t bytes, int32_t size);
// Forgets every font and sheet; texture ids start at 0 again.
void HudGaugeAssets_Release();
int32_t HudGaugeAssets_SheetCount();

// True while a HUD panel is open (the countdown hides then).
bool HudGauge_PanelOpen();

// The race values of the gauges.
Car_tObj* HudGauge_LocalCar();
// Racers in table order (at most nine).
int32_t HudGauge_RacerCount();
Car_tObj* HudGauge_Racer(int32_t i);
int32_t HudGauge_RaceTick();
// A text of "hud.loc" ("" when the table has none).
const char* HudGauge_Text(int32_t id);
// Game type 9 with the local car's damage past "FACTORYDRIVERDAMAGELIMIT".
bool HudGauge_MissionDamageExceeded();
// The car's displayed speed, metres per second (never negative).
float HudGauge_DisplayedSpeed(const Car_tObj* car);
// Night track: the track's time of day is not 0.
bool HudGauge_NightTrack();
// The countdown's reduced look (display without the capability flag).
void HudGauge_SetReducedLook(bool reduced);
bool HudGauge_ReducedLook();
