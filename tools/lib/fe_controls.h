// The frontend's common controls as sample data: one control template
// (".ctr") per "VLX5.*" class of the common controls, the "controls" screen
// that shows one of each on test accessors, the layouts its panels and its
// radio group embed, and the sheets those controls draw from:
//   show.fsh       the showcase picture's four pictures, each a left half
//                  (shapes 0-3) and a right half (shapes 4-7) of 60 x 60
//                  in the colours FEControls_ShowColour(0..3)
//   checkbox.fsh   the check box's frames: "CBof" (index 0, an empty box)
//                  and "CBon" (index 1, the box with a cross)
//   ctlarrow.fsh   "ARdn", the combo and colour boxes' arrow: a light
//                  triangle pointing down, kFECtlArrowW x kFECtlArrowH on
//                  transparent black.  The boxes draw it 3 pixels inside
//                  their right edge and right-align their value 12 pixels
//                  inside it, so an arrow wider than 9 pixels hides the value
//                  (7 leaves a gap of 2).  "ARlt" and "ARrt" (indexes 1, 2):
//                  the choosers' stepping arrows, light triangles pointing
//                  left and right, kFECtlStepArrowW x kFECtlStepArrowH,
//                  centred on the choosers' 16 x 20 buttons
// ("WeeIcons.fsh", with the glint, the colour picture, the arrows and the
// eight "arc" icons, is in tools/lib/fe_art.h.)
//
// The layouts name their accessors; the accessors are run-time objects, so
// the frontend (or a test) makes them from FEControls_SampleAccessors
// before the screen loads.
//
// Where things are on the "controls" screen (screen pixels, 640 x 480) is
// given by the constants below, so tests and the pictures agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_art.h"
#include "tools/lib/fe_layout_writer.h"

namespace tools {

// The accessors the "controls" screen binds to.  kind: "int" (an integer
// accessor minimum..maximum starting at `start`), "bool" (starting at
// `start`, 0 or 1), "colour" (a colour accessor; the numbers are unused).
// "Camera.1" and "Camera.Current" are the camera slot's accessors.
struct FEControlsAccessor {
  const char* name;
  const char* kind;
  int32_t minimum, maximum, start;
};
const std::vector<FEControlsAccessor>& FEControls_SampleAccessors();

// Places on the "controls" screen.
constexpr int32_t kFECtlSettingMinusX = 300, kFECtlSettingPlusX = 328, kFECtlSettingY = 50;  // 24 x 24 each
constexpr int32_t kFECtlWatchX = 360, kFECtlWatchY = 52;        // 60 x 20, the value at +6,+3
// The chooser, wider than its template's 140: the value at +22,+3, its
// buttons the first and last kFECtlStepButtonW pixels.
constexpr int32_t kFECtlIteratorX = 160, kFECtlIteratorY = 90, kFECtlIteratorW = 160;
// The combo box and the colour box, 150 x 20 each: caption at the left, the
// combo's value right-aligned at +138, the colour's swatch 20 x 10 at +110,+4.
constexpr int32_t kFECtlComboX = 430, kFECtlComboY = 236, kFECtlColourY = 264, kFECtlComboW = 150;
constexpr int32_t kFECtlArrowW = 7, kFECtlArrowH = 7;
// A chooser's (accessor iterator's) buttons and their arrows.
constexpr int32_t kFECtlStepButtonW = 16, kFECtlStepArrowW = 8, kFECtlStepArrowH = 10;
constexpr int32_t kFECtlCamSlotX = 20, kFECtlCamSlotY = 380;  // 40 x 20, the slot number at +14,+3
constexpr int32_t kFECtlCheckX = 20, kFECtlCheckY = 92;    // the box picture at +0,+0, 16 x 16
constexpr int32_t kFECtlBarX = 20, kFECtlBarY = 134;       // area 100 x 14 at +0,+0
constexpr int32_t kFECtlSliderX = 160, kFECtlSliderY = 130;  // track 200 wide at +24, knob 20 x 16
constexpr int32_t kFECtlSliderTrackX = 24, kFECtlSliderKnobW = 20, kFECtlSliderTrackW = 200;
constexpr int32_t kFECtlTabsX = 20, kFECtlTabsY = 236;     // tabs 100 x 24, the second at +110
constexpr int32_t kFECtlTabPanelX = 20, kFECtlTabPanelY = 264;  // 230 x 100
constexpr int32_t kFECtlTabW = 100, kFECtlTabH = 24, kFECtlTab2X = 110;
// The fill of each tab's panel (a gouraud box of one colour).
constexpr uint32_t kFECtlTabPanel1 = 0xFF2E7D32, kFECtlTabPanel2 = 0xFF8E3B1E;
// The slider's knob colours (normal look).
constexpr uint32_t kFECtlKnob = 0xFFE0E0E0;
constexpr uint32_t kFECtlScreenTop = 0xFF1C2A3C, kFECtlScreenBottom = 0xFF0A0F16;
// The bevelled box's fill ("beveledoptionbox.ctr": a panel of one colour
// under a sunken frame, drawn only while the control is not hidden).
constexpr uint32_t kFECtlBevelFill = 0xFF30B050;

uint32_t FEControls_ShowColour(int32_t picture);

// Every template, file name and template.
std::vector<FeSampleTemplate> FEControls_Templates();
// "controls.lay" and the layouts it embeds ("ctlpanel.lay", "ctltabs.lay",
// "ctltab1.lay", "ctltab2.lay").
std::vector<FeSampleLayout> FEControls_Layouts();
// The sheets above, for the art folder.
std::vector<FEArtSheet> FEControls_Sheets();
// Writes the templates into <dir>/fe/templates, the layouts (with the
// options page's, fe_options_layout.h) into <dir>/fe/layouts and the sheets
// into <dir>/art; false, reported, when a file cannot be written.
bool FEControls_WriteSampleFiles(const std::string& dir);

}  // namespace tools
