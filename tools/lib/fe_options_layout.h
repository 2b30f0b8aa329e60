// The sample "options" page and the layouts it embeds, for the options
// command screen ("ID_OPTIONSSCREEN"):
//   options.lay        the tabs "ID_OPTIONTABS" (opttabs.lay: "ID_TABBUTTON1"
//                      audio, "ID_TABBUTTON2" controls, "ID_TABBUTTON3"
//                      display), their three panels at one place, and the
//                      buttons "ID_BACK" (GOBACK), "ID_RESUME" (PLAYGAME) and
//                      "ID_QUIT" (QUIT) under them
//   optaudio.lay       the panels "ID_MAINSCREENPANEL" (optaudiomain.lay:
//                      levels, the two audio pull-downs, the player) and
//                      "ID_PLAYLISTPANEL" (optplaylist.lay: the songs, the
//                      play list and its commands) at one place
//   optcontrols.lay    the controller, its default bindings, the bindings,
//                      the pad and two axes' dead zones
//   optdisplay.lay     the gamma slider and the panels
//                      "ID_graphicsettings_panel" (optgfxsettings.lay:
//                      "IDS_RESCHOOSER", "IDS_CARLIGHTING") and
//                      "ID_advgraphics_panel" (optadvgfx.lay:
//                      "IDS_SKYRENDER"), which open with their page
// The templates are the common controls' (fe_controls.h).  Places (screen pixels, 640 x 480) below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"

namespace tools {

constexpr int32_t kFEOptTabsX = 20, kFEOptTabsY = 14;
constexpr int32_t kFEOptPanelX = 20, kFEOptPanelY = 46, kFEOptPanelW = 600, kFEOptPanelH = 340;
constexpr int32_t kFEOptButtonsY = 400;  // the page's buttons, 120 x 24
// The panels' fills (a gouraud box of one colour each).
constexpr uint32_t kFEOptAudioFill = 0xFF1E3A5A, kFEOptPlayListFill = 0xFF2A2F5E, kFEOptControlsFill = 0xFF23452E,
                   kFEOptDisplayFill = 0xFF4A2E24;
constexpr uint32_t kFEOptScreenTop = 0xFF1C2A3C, kFEOptScreenBottom = 0xFF0A0F16;

std::vector<FeSampleLayout> FEOptions_Layouts();
// Writes the layouts into <dir>/fe/layouts; false, reported, when a file
// cannot be written.
bool FEOptions_WriteSampleFiles(const std::string& dir);

}  // namespace tools
