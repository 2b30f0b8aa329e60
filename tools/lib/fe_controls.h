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
//   cameras.fsh    the four camera views' pictures (FEControls_
//                  CameraPicture), in order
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
#include "tools/lib/fe_text_writer.h"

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

// The camera set-up page "cameras" (command screen ID_NONE), reached from
// the options' Controls tab by "ID_CAMERASBUTTON": the title "ID_HEADER"
// (a "VLX5.HEADER" of string kFECamTitle) with a glinting line
// "ID_CAMLINE" under it, an oval "ID_CAMOVAL" and an animating picture
// "ID_CAMANIM" beside it; the four views "ID_CAMSLOT1".."ID_CAMSLOT4"
// ("Camera.1".."Camera.4", the current one "Camera.Current") in a column
// inside a glinting frame "ID_CAMFRAME", a vertical slider "ID_CAMSLIDER"
// over "Camera.Current" beside them; the camera pictures "ID_CAMPIC1"..
// "ID_CAMPIC4" (pictures 0..3 of "cameras.fsh", kFECamPicW x kFECamPicH)
// in a row with their captions; Back "ID_BACK" (GOBACK).  The views and the
// pictures carry help texts (kFECtlHelpFirst on).
constexpr int32_t kFECamSlotX = 110, kFECamSlotY = 100, kFECamSlotStep = 36;
constexpr int32_t kFECamPicX = 240, kFECamPicY = 110, kFECamPicStep = 96, kFECamPicW = 48, kFECamPicH = 36;
constexpr int32_t kFECamSliderX = 190, kFECamSliderY = 92;
// The frame round a picture that a view shows (2 pixels, translucent).
constexpr const char* kFECamFrame = "0xe0e0a030";
// Where "ID_CAMERASBUTTON" stands on the options' Controls panel.
constexpr int32_t kFECamButtonX = 340, kFECamButtonY = 8;
constexpr uint32_t kFECamScreenTop = 0xFF1C2A3C, kFECamScreenBottom = 0xFF0A0F16;
// The sample's FE strings of these pages: the page's title, then the help
// texts, each a control's (FEControls_Strings).  Help texts show over the
// pages' layers only: the bottom bar's buttons have none.
constexpr int32_t kFECamTitle = 1970;
enum FECtlHelp : int32_t {
  kFECtlHelpFirst = 1971,
  kFECtlHelpSlot = kFECtlHelpFirst,  // a camera view
  kFECtlHelpPicture,                 // a camera picture
  kFECtlHelpSlider,                  // the views' slider
  kFECtlHelpCameras,                 // the options' Cameras button
  kFECtlHelpBrakeBias,               // the car set-up's brake bias slider
  kFECtlHelpTabs,                    // the options' tabs
  kFECtlShowcaseWords,               // the showcase's floating words (not a help text)
};
// The cross-fading showcase picture on the career's showcase page: its
// floating words drift over the screen's box (200, 0) - (400, 200) and show
// only inside the picture, so the picture stands at the top of that box.
constexpr int32_t kFECtlShowcaseX = 280, kFECtlShowcaseY = 0;
std::vector<FETextString> FEControls_Strings();
// "cameras.lay".
FeSampleLayout FEControls_CamerasLayout();
// The picture of camera view `view`, the race's camera mode of that number
// (0 bumper, 1 driver's seat, 2 chase, 3 far chase), kFECamPicW x
// kFECamPicH ARGB words.
std::vector<uint32_t> FEControls_CameraPicture(int32_t view);

// Every template, file name and template.
std::vector<FeSampleTemplate> FEControls_Templates();
// "controls.lay" and the layouts it embeds ("ctlpanel.lay", "ctltabs.lay",
// "ctltab1.lay", "ctltab2.lay").  (The sample folder also gets
// "cameras.lay" from FEControls_WriteSampleFiles.)
std::vector<FeSampleLayout> FEControls_Layouts();
// The sheets above, for the art folder.
std::vector<FEArtSheet> FEControls_Sheets();
// Writes the templates into <dir>/fe/templates, the layouts (with the
// options page's, fe_options_layout.h) into <dir>/fe/layouts and the sheets
// into <dir>/art; false, reported, when a file cannot be written.
bool FEControls_WriteSampleFiles(const std::string& dir);

}  // namespace tools
