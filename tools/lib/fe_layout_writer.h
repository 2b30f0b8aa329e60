// Writer of the frontend runtime's control templates (".ctr"), screen
// templates (".scr") and layouts (".lay") from tables, on the parameter
// writer (readers: frontend/fert/catalogue.h and window.h), and of the
// sample templates and layout.
//
//   FeTemplate b{"VLX5.Button", "a button"};
//   b.parts.push_back({"bg", "RECT", {{"pos", "0,0"}, {"color", "0xff204080"}}});
//   b.states.push_back({"normal", {"bg"}});
//   std::string ctr = FeLayoutWriter_Template(b);
//
// A part's "pos" and "size" are written HIDDEN unless the part's table
// gives them flags of its own, so a layout's "pos" of a control does not
// also move its parts.  A "DATA" part lists its attributes in
// "attributes.value" with each one's type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/lib/param_writer.h"

namespace tools {

struct FeAttr {
  std::string name, value;
  std::string type{};     // data parts: STRING, INT, POINT, COLOR, PATHNAME, LOCALIZEDSTRING
  std::string flags{};    // "<name>.flags" when not empty
  std::string screenkey{};  // "<name>.screenkey" when not empty
};

struct FePart {
  std::string name, kind;
  std::vector<FeAttr> attrs;
};

struct FeState {
  std::string name;
  std::vector<std::string> parts;
};

struct FeTemplate {
  std::string id, description;
  std::vector<FeAttr> attrs{};  // the control's own ("pos", "size", ...)
  std::vector<FePart> parts{};
  std::vector<FeState> states{};
  std::vector<ParamEntry> extra{};  // written as they are into "control"
  // Written as "parts" instead of the parts' names when not empty (a list
  // may name parts that have no section).
  std::string partsList{};
};

// One section of a layout: "id", then "name" and "state" when not empty,
// then the values under their screen keys.
struct FeInstance {
  std::string section, id, name, state;
  std::vector<ParamEntry> values;
};

struct FeLayout {
  FeInstance screen;                  // section 0
  std::vector<FeInstance> controls;   // in front-to-back order
};

std::string FeLayoutWriter_Template(const FeTemplate& t);
std::string FeLayoutWriter_Layout(const FeLayout& layout);

// The frame a page puts behind a list box (a list draws only its rows, so
// an empty one would not show): a 1-pixel border of kFeListFrameBorder
// round a fill of kFeListFrameFill over the list's rows.  Two gouraud
// boxes, "<name>" (the fill) and "<name>BORDER", in front-to-back order
// (FeRow_ListFrame, fe_layout_table.h): a layout adds them after the list
// and before its backdrop.
constexpr uint32_t kFeListFrameBorder = 0xFF7F98B0, kFeListFrameFill = 0xFF0C1622;

// The sample templates: a plain screen (its data part holds screen,
// callbacklist, room, canplaygame and musicfile), a button (bg, hi,
// caption, data), an input box, a plain control, the bottom bar's button
// (normal, hover, disabled) and its panel (normal, hidden); file name and
// template.
struct FeSampleTemplate {
  std::string file;
  FeTemplate t;
};
std::vector<FeSampleTemplate> FeLayoutWriter_SampleTemplates();
// The sample layout "sample.lay": the plain screen and three overlapping
// buttons A, B, C (A in front), an input box and a plain control.
FeLayout FeLayoutWriter_SampleLayout();
// The sample layout "bottombar.lay": the plain screen, the buttons
// ID_BACKBUTTON, ID_OPTIONSBUTTON, ID_PLAYGAMEBUTTON and ID_EXITBUTTON and
// the cash panel ID_CASHBKGD and the cash ID_ACCOUNTTHINGY (a
// "VLX5.ACCOUNTTHING", whose template is the common controls', fe_controls.h)
// along the bottom (y 445..475).  The buttons run GOBACK, OPTIONS, PLAYGAME
// and QUIT when clicked.
FeLayout FeLayoutWriter_BottomBarLayout();
// The frontend's sample pages, drawn with the common controls
// (fe_controls.h) and the "VLX5.MENULABEL" text line: "gamesetup", the
// race set-up page (title, one chooser "VLX5.AccessorIterator" per
// FeLayoutWriter_SetupChoosers row with its label above it, the Race
// button "ID_PLAY" (command PLAYSINGLE), the go-to buttons "ID_MAINMENU"
// (to "mainmenu"), "ID_OPTIONS" (to "options") and "ID_GOTO_SECOND" (to
// "second"), "ID_QUIT" (QUIT), the race options (FeLayoutWriter_
// SetupOptions), the merged list's colour and set-up buttons and its
// Compare and Showcase (kFESetupShowX), on the movie oval), "second"
// (the track's name word-wrapped, the command buttons of
// FeLayoutWriter_SecondButtons, "ID_GOTO_RECORDS" to
// "trackrecords" and a button "ID_BACK", GOBACK), "trackrecords" (below)
// and the backdrops: "screenempty" and "screenveryempty" draw nothing;
// "screenfulloval" (a lit oval on the main menu's shading, behind
// "mainmenu"), "screendarkoval" (a shadow on it under a light rail across
// the top, on which the bottom bar's career era tabs stand; behind the
// career hub "tournament"),
// "screenmovieoval" (a dark oval in a lit rim, behind "gamesetup"), "screenoptionoval" (a lit oval on the options' shading) and
// "screenoptionovallite" (a plain oval of eight bands) shade the screen and
// draw their ovals as bands of shaded boxes; file name and layout.  (The "options" page is
// written with the common controls, fe_options_layout.h; "mainmenu" and
// "selectname" in fe_menus.h.)
struct FeSampleLayout {
  std::string file;
  FeLayout layout;
};
std::vector<FeSampleLayout> FeLayoutWriter_FrontendLayouts();
// "trackrecords", the chosen track's records (command screen
// "ID_TRACKRECORDSCREEN"), reached by the "second" page's "ID_GOTO_RECORDS":
// the track's name and difficulty ("Record.Track"), a word-wrapped text
// ("VLX5.WORDWRAPCONTROL" "ID_RECORDSTEXT", revealed), the headings
// "ID_RECORDPLAYERPOS", "ID_RECORDCARPOS" and "ID_RECORDTIMEPOS" whose
// places the rows of the list "ID_RECORDS" ("Track.Records") draw at, over
// a light panel, and the buttons "ID_RESETRECORDS" (RESETRECORDS) and
// "ID_BACK" (GOBACK).  Its places:
constexpr int32_t kFERecordsListY = 140, kFERecordsListW = 560, kFERecordsListH = 20 + 8 * 14 + 6;
constexpr int32_t kFERecordsPlayerX = 70, kFERecordsCarX = 260, kFERecordsTimeX = 470;
constexpr uint32_t kFERecordsPanelTop = 0xFFD8DEE4, kFERecordsPanelBottom = 0xFFB4BEC8;
// The race set-up page's choosers, top to bottom: control name, label and
// the accessor it steps (its arrows: the decrement area at the left, the
// increment area at the right, kFESetupArrowW wide).
struct FESetupChooser {
  const char* name;
  const char* caption;
  const char* accessor;
};
const std::vector<FESetupChooser>& FeLayoutWriter_SetupChoosers();
// The race options under the Quit button, top to bottom: a label at
// kFESetupChooserX and a chooser at kFESetupOptionX, kFESetupOptionW wide,
// one every kFESetupOptionStep from kFESetupOptionsY.  The command screen
// enables and disables them every frame.
const std::vector<FESetupChooser>& FeLayoutWriter_SetupOptions();
constexpr int32_t kFESetupOptionsY = 296, kFESetupOptionStep = 26, kFESetupOptionX = 130, kFESetupOptionW = 150;
// The "second" page's command buttons, two a row from kFESecondButtonY:
// control name, caption, command.
struct FESecondButton {
  const char* name;
  const char* caption;
  const char* command;
};
const std::vector<FESecondButton>& FeLayoutWriter_SecondButtons();
constexpr int32_t kFESecondButtonY = 100;
// Where the race set-up page's controls stand: choosers in a column at
// kFESetupChooserX, one every kFESetupChooserStep from kFESetupChooserY
// (its label there, the chooser 20 below), the Race and Quit buttons under
// them; the go-to buttons in a column at kFESetupMenuX, one every
// kFESetupButtonStep.
constexpr int32_t kFESetupChooserX = 40, kFESetupChooserY = 60, kFESetupChooserStep = 41;
constexpr int32_t kFESetupChooserW = 200, kFESetupChooserH = 20, kFESetupArrowW = 16;
constexpr int32_t kFESetupMenuX = 340, kFESetupButtonStep = 34;
constexpr int32_t kFESetupButtonW = 200, kFESetupButtonH = 26;
// The chosen car ("ID_CAR3D", VLX5.3DCAR on "zMergedList.Car") turns at its
// own place kFESetupCarPlace, which shows at the lower right; the control's
// box covers it.
constexpr int32_t kFESetupCarX = 300, kFESetupCarY = 210, kFESetupCarW = 320, kFESetupCarH = 140;
constexpr int32_t kFESetupCarPlace = 3;
// The set-up page's Compare ("ID_SETUPCOMPARE", CARCOMPARE.MERGEDCAR) and
// Showcase ("ID_SETUPSHOWCASE", SHOWCASE.MERGEDCAR) of the chosen car, side
// by side under the car's logo.
constexpr int32_t kFESetupShowX = 340, kFESetupShowY = 400, kFESetupShowW = 110;
// The pages' backdrop, top and bottom colours of a shaded box.
constexpr uint32_t kFESetupTop = 0xFF1A2E24, kFESetupBottom = 0xFF070C0A;
// The oval backdrops' colours (see FeLayoutWriter_FrontendLayouts): the
// middles of the lit, dark and options' ovals, the movie oval's screen and
// rim, and the options' plain oval.
constexpr uint32_t kFEFullOvalMiddle = 0xFF2A4C70, kFEDarkOvalMiddle = 0xFF020403;
// The dark oval's rail: a light strip of kFEDarkOvalRailH rows at the top of
// the screen, under the career era tabs the bottom bar draws there (their
// grey labels read on it, not on the dark shading).
constexpr uint32_t kFEDarkOvalRail = 0xFFE6DCC4;
constexpr int32_t kFEDarkOvalRailH = 18;
constexpr uint32_t kFEMovieOvalScreen = 0xFF030504, kFEMovieOvalRim = 0xFF3C6450;
constexpr uint32_t kFEOptionOvalMiddle = 0xFF30486A, kFEOptionOvalLite = 0xFF223248;
// Folders of the sample data (install entries 36 and 41).
constexpr const char* kFeSampleTemplateDir = "fe/templates/";
constexpr const char* kFeSampleLayoutDir = "fe/layouts/";
// Writes the templates into <dir>/fe/templates, the layouts (sample.lay and
// the frontend's pages) into
// <dir>/fe/layouts and the caption font into <dir>/art; false, reported,
// when a file cannot be written.
bool FeLayoutWriter_WriteSampleFiles(const std::string& dir);
// The save step every sample page writer shares: makes <dir>/fe/templates,
// <dir>/fe/layouts and each of `folders` under <dir>, then writes the
// templates and the layouts there.  False, reported under `writer`'s name,
// when a folder cannot be made or a file cannot be written.
bool FeLayoutWriter_SavePages(const std::string& dir, const char* writer, std::initializer_list<const char*> folders,
                              const std::vector<FeSampleTemplate>& templates, const std::vector<FeSampleLayout>& layouts);
// The save step of a writer of layouts alone: makes <dir>/fe/layouts and
// writes the layouts there.  False, reported under `writer`'s name, when
// the folder cannot be made or a file cannot be written.
bool FeLayoutWriter_SaveLayouts(const std::string& dir, const char* writer, const std::vector<FeSampleLayout>& layouts);

}  // namespace tools
