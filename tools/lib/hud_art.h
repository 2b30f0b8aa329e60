// The sample data's HUD pictures, drawn here rather than kept as files:
// dial faces with ticks and figures, needles and hub, the round backing,
// the countdown's and medal's figures (from the large figures of
// tools/data/fonts/hudnumerals.ffn) and the medal's ring and burst.
// Pictures are 32-bit ARGB in the byte order of ".fsh" type 0x7D; white
// parts are tinted by the colour the HUD draws them with.
//
//   HudArt_WriteSheets(dir + "/hud");   // over the flat placeholder sheets
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HudArtImage {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;  // B, G, R, A per pixel
  uint32_t At(int32_t x, int32_t y) const;  // ARGB
};

// One dial face of `size` pixels: `first`..`last` figures every `step`
// units (a tick per `minor` units) placed as the HUD's needle points at
// them: the highest unit (`units` - 1) at `startAngle`, `milliDegrees`
// thousandths of a degree per unit further anticlockwise for each unit
// below it; a figure's value is its unit divided by `divisor`.  Units
// from `redFrom` on are marked red.  `label` is written under the hub.
struct HudDialFace {
  int32_t size = 128;
  int32_t units = 901, startAngle = -45, milliDegrees = 300;
  int32_t step = 100, minor = 50, divisor = 100, redFrom = 0;
  std::string label;
  bool night = false;
};
HudArtImage HudArt_DialFace(const HudDialFace& face);
// Where a face's figures go: each figure's text and its box on the face
// (x, y the top-left, w x h), red from `redFrom` on; none without the font.
struct HudDialFigure {
  std::string text;
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool red = false;
};
std::vector<HudDialFigure> HudArt_DialFigures(const HudDialFace& face);
// The faces the sample's sheets hold, day or night: the rev counter, the
// km/h dial and the mph dial.
std::vector<HudDialFace> HudArt_SampleFaces(bool night);
// The colour of a face's body (inside the ticks, clear of figures between
// the hub and the figures' ring).
uint32_t HudArt_FaceColour(bool night);
// The colour of a face's rim (its outer three pixels).
uint32_t HudArt_RimColour();
// A needle picture of w x h, its tip at the top row.
HudArtImage HudArt_Needle(int32_t w, int32_t h, bool night);
// A filled disc (`inner` 0) or a ring of the picture's size, white.
HudArtImage HudArt_Disc(int32_t size, float inner);
// The medal's burst: sixteen points round an open centre, white.
HudArtImage HudArt_Burst(int32_t size);
// The figure `digit` ('0'..'9') filling a w x h picture: white with a black
// edge.  Empty (w = 0) when the large figures are missing.
HudArtImage HudArt_Figure(char digit, int32_t w, int32_t h);

// The set-up words that make the needles point as the sample faces say
// (added to the sample "fe.txt").
std::string HudArt_DialSetupLines();
// The same settings as a car-list entry's 18 gauge words (bytes 768..803:
// the km/h dial, the mph dial, the rev counter and the needle), which the
// menus hand to the race for the chosen car: style 0 of every face.
void HudArt_CarGaugeWords(int16_t out[18]);

// Writes the drawn sheets over the placeholders: the dial faces and
// needles, "circletach", "circlefull", "circleoutline", "321go", "321go2"
// and "congrats1".."congrats4".
bool HudArt_WriteSheets(const std::string& hudDir);
