// Placeholder art of the HUD gauges (reader: game/common/hud/hud_gauge_*):
// flat-colour ".fsh" sheets with the images and sizes each gauge names, the
// player picture "pic16" as a network data transfer carries it, and the
// three HUD fonts the layout templates name.
//
//   HudGaugeWriter_WriteFolder(dir + "/hud");   // every sheet and font
//   std::vector<uint8_t> pic = HudGaugeWriter_Picture(0xFFFF8000);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The flat colour of every pixel of a sheet (tests probe for it).
uint32_t HudGaugeWriter_SheetColour(const std::string& name);
// The sheet's bytes; empty for a name the gauges do not use.
std::vector<uint8_t> HudGaugeWriter_Sheet(const std::string& name);
std::vector<std::string> HudGaugeWriter_SheetNames();
// A player picture: one 54 x 64 image of 16-bit 5:6:5 pixels in `argb`.
std::vector<uint8_t> HudGaugeWriter_Picture(uint32_t argb);
// Writes every sheet as "<name>.fsh" and the fonts "hudfont1".."hudfont3"
// (the font writer's small sample font, whose metrics the gauge tests use).
bool HudGaugeWriter_WriteFolder(const std::string& hudDir);
// Writes the typeface fonts "hudfont1".."hudfont3" (DejaVu Sans at the HUD's
// sizes, tools/data/fonts) over the sample ones: the sample data's HUD.
bool HudGaugeWriter_WriteTypefaceFonts(const std::string& hudDir);
