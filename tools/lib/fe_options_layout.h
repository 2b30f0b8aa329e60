// The sample "options" page and the layouts it embeds, for the options
// command screen ("ID_OPTIONSSCREEN"):
//   options.lay        the tabs "ID_OPTIONTABS" (opttabs.lay: "ID_TABBUTTON1"
//                      audio, "ID_TABBUTTON2" controls, "ID_TABBUTTON3"
//                      display, "ID_TABBUTTON4" effects), their four panels
//                      at one place, and the
//                      buttons "ID_BACK" (GOBACK), "ID_RESUME" (PLAYGAME) and
//                      "ID_QUIT" (QUIT) under them
//   optaudio.lay       the panels "ID_MAINSCREENPANEL" (optaudiomain.lay:
//                      the levels under their captions, the two audio
//                      pull-downs, the player) and
//                      "ID_PLAYLISTPANEL" (optplaylist.lay: the songs, the
//                      play list and its commands) at one place
//   optcontrols.lay    the controller, its default bindings, the bindings,
//                      the pad and two axes' dead zones
//   optdisplay.lay     the gamma slider ("Brightness") and the panels
//                      "ID_graphicsettings_panel" (optgfxsettings.lay:
//                      "IDS_RESCHOOSER", "IDS_CARLIGHTING") and
//                      "ID_advgraphics_panel" (optadvgfx.lay:
//                      "IDS_SKYRENDER", "IDS_REFLECTIONS", the car chrome
//                      "IDS_CARCHROME" and the sun's highlight on the cars
//                      "IDS_SPECULAR"), which open with their page, and
//                      the HUD preview "ID_HUDPREVIEW" (VLX5.HUD) with
//                      combo boxes of eight of its "Display.*" options
//   opteffects.lay     the race's effects, view distance, sun flare and
//                      texture detail ("IDS_SPECIALFX", "IDS_VIEWDISTANCE",
//                      "IDS_LENSFLARE", "IDS_TEXTUREDETAIL")
//   art/hud.fsh        the HUD preview's pictures (FEOptions_HudShapes)
// Every pull-down shows its caption (FEOptions_Strings) on its left.  The
// templates are the common controls' (fe_controls.h).  Places (screen pixels, 640 x 480) below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_art.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"

namespace tools {

constexpr int32_t kFEOptTabsX = 20, kFEOptTabsY = 14;
constexpr int32_t kFEOptPanelX = 20, kFEOptPanelY = 46, kFEOptPanelW = 600, kFEOptPanelH = 340;
constexpr int32_t kFEOptButtonsY = 400;  // the page's buttons, 120 x 24
// The panels' fills (a gouraud box of one colour each).
constexpr uint32_t kFEOptAudioFill = 0xFF1E3A5A, kFEOptPlayListFill = 0xFF2A2F5E, kFEOptControlsFill = 0xFF23452E,
                   kFEOptDisplayFill = 0xFF4A2E24;
constexpr uint32_t kFEOptScreenTop = 0xFF1C2A3C, kFEOptScreenBottom = 0xFF0A0F16;

// The HUD preview's place on the display panel (panel pixels; 240 x 180).
constexpr int32_t kFEOptHudX = 350, kFEOptHudY = 20;
// The audio panel's fields of the chosen song ("ID_SONGSTATUS", then the
// labelled "ID_TRACKPLAY" and "ID_SONGTIME" under it) and the play list's
// total ("ID_TOTALPLAY"), panel pixels; the option tabs after the first
// take clicks in a trapezoid whose top corners are cut this much.
constexpr int32_t kFEOptSongX = 320, kFEOptSongY = 170, kFEOptTotalX = 460, kFEOptTotalY = 140;
constexpr int32_t kFEOptTabCut = 10;

// "hud.fsh": shape i of the table, flat 8:8:8:8 in its colour, at a place
// of its own on the sheet's area.  Sizes are the race display's at 640 x
// 480: 0 the background (240 x 180), 1 and 2 the damage rows, 3 the
// damage picture, 4 the map, 5 the whole-track map, 6 the opponent list,
// 7 the mirror, 8 and 9 unused, 10 the split times, 11 the gear, 12 a
// digital speed or rev counter, 13 the speedometer dial, 14 the rev dial.
struct FEOptHudShape {
  const char* name;
  int16_t width, height;
  uint32_t argb;
};
const std::vector<FEOptHudShape>& FEOptions_HudShapes();
FEArtSheet FEOptions_HudSheet();

// The pull-downs' captions (their "labelid"), FE strings from here on, and
// the captions' texts for the sample bank.
constexpr int32_t kFEOptFirstLabel = 1050;
std::vector<FETextString> FEOptions_Strings();

std::vector<FeSampleLayout> FEOptions_Layouts();
// Writes the layouts into <dir>/fe/layouts and "hud.fsh" into <dir>/art;
// false, reported, when a file cannot be written.
bool FEOptions_WriteSampleFiles(const std::string& dir);

}  // namespace tools
