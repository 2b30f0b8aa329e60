// The common controls' sample templates, screen and sheets; see
// fe_controls.h.
#include "tools/lib/fe_controls.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "kiln/cmn/error.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_options_layout.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

// Builds the sample data for the frontend's common controls: the control templates, screens that
// show them, generated picture sheets, test accessors and strings. The helpers in the unnamed
// namespace return plain values, and the exported FEControls functions hand them on. The tables
// are tied together by text and by number: a layout row names a template by its id and an embedded
// screen by its file name, and a template names a sheet and the index of a shape in it. A renamed
// id or reordered shape therefore has to be followed through the other tables.
// FEControls_WriteSampleFiles takes pages, sheets and options files to disk, in that order.
constexpr const char* kSmallFont = "univers8b.ffn";
constexpr const char* kTitleFont = "univers17b.ffn";
// Dark enough for white rows on it (6 : 1).
constexpr const char* kSelectedFace = "0xff2f5f9f";
// Over a locked check box: most of the box hidden in grey.
constexpr const char* kCheckShade = "0xc0505050";

// Attributes every go-to style button reads.
std::vector<FeAttr> GoToData(int32_t w, int32_t h) {
  // The width and height repeat the template's own size as data, so the caller has to pass the
  // same numbers it gave FeTemplate_Sized, as the go-to button does with 120 and 24.
  return {FeAttr_Str("destination"),   FeAttr_Int("offset", 0),         FeAttr_Str("callback"),
          FeAttr_Int("dropshadow", 1), FeAttr_Int("glintybox", 1),      FeAttr_Int("width", w),
          FeAttr_Int("height", h),     FeAttr_Int("stemleftheight", 0), FeAttr_Int("stemrightheight", 0),
          FeAttr_Int("helptext", 0)};
}

// A slider along x (horizontal) or y: decrement button, track, knob in its
// three looks, increment button.
FeTemplate Slider(const char* id, const char* description, bool vertical) {
  // Everything is laid out along one axis: a button of side b, the track from "at", a gap of 8,
  // then the second button. len is the sum of these, so the increment button ends exactly at the
  // control's edge; a change to the gap has to be made in both places.
  const int32_t b = 16, track = kFECtlSliderTrackW, knob = kFECtlSliderKnobW, at = kFECtlSliderTrackX;
  const int32_t len = at + track + 8 + b;
  FeTemplate t = FeTemplate_Sized(id, description, vertical ? b : len, vertical ? len : b);
  // P turns a place given as along and across into x and y, and Sz does the same for a size. For a
  // vertical slider the two swap, so along 40, across 0 becomes x 0, y 40, and one parts table
  // serves both directions.
  auto P = [&](int32_t along, int32_t across) { return vertical ? std::make_pair(across, along) : std::make_pair(along, across); };
  auto Sz = [&](int32_t along, int32_t across) { return vertical ? std::make_pair(across, along) : std::make_pair(along, across); };
  auto R = [&](const char* name, int32_t along, int32_t across, int32_t l, int32_t w, const char* c) {
    const auto p = P(along, across);
    const auto s = Sz(l, w);
    return FePart_Rect(name, p.first, p.second, s.first, s.second, c);
  };
  // The three knobs lie at the same place and size and differ only in colour. The drawn line is 4
  // thick at offset 6, which centres it in the 16 of the control (6 + 4 + 6), while "track" covers
  // the full thickness in a colour with zero alpha.
  t.parts = {R("decrement_button", 0, 0, b, b, "0xff5a6f8a"),
             R("track", at, 0, track, b, "0x00000000"),
             R("trackgraphic", at, 6, track, 4, "0xff8090a0"),
             R("knob", at, 0, knob, b, "0xffe0e0e0"),
             R("hoverknob", at, 0, knob, b, kFeTableHoverFace),
             R("hovermousedownknob", at, 0, knob, b, "0xffffffff"),
             R("increment_button", at + track + 8, 0, b, b, "0xff5a6f8a"),
             FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("helptext", 0)})};
  // Each state names exactly one of the three knobs, so that two are never drawn over each other.
  // "track" is in no state's list because it only marks an area; "trackgraphic" is the visible
  // line.
  t.states = {{"normal", {"trackgraphic", "decrement_button", "increment_button", "knob"}},
              {"hover", {"trackgraphic", "decrement_button", "increment_button", "hoverknob"}},
              {"focused", {"trackgraphic", "decrement_button", "increment_button", "hovermousedownknob"}}};
  return t;
}

// A control that draws the letters of its FE string ("labelid") itself.
FeTemplate Lettered(const char* id, const char* description, int32_t w, int32_t h, const char* font) {
  // The normal state lists no parts, so the template itself puts nothing on the screen. The
  // "label" part only carries the string id and the font for the control's own drawing.
  FeTemplate t = FeTemplate_Sized(id, description, w, h);
  t.parts = {FePart_LocText("label", 0, 0, "0", "labelid", font)};
  t.states = {{"normal", {}}};
  return t;
}

// A panel: an embedded screen; nothing of its own to draw.
FeTemplate Panel(const char* id, const char* description) {
  // 230 x 100 is the size a row gets when it leaves its own size empty, as the two tab panels in
  // MakeLayouts do. Their fill boxes are written with the same numbers, so a change here has to be
  // made there too.
  FeTemplate t = FeTemplate_Sized(id, description, 230, 100);
  t.parts = {FePart_Data({FeAttr_Str("filename")})};
  t.states = {{"normal", {}}, {"hidden", {}}};
  return t;
}

// A tab of a radio group.
FeTemplate Tab(const char* id, const char* description) {
  // The data part has to stay the last one: MakeTemplates appends the corner offsets of the
  // trapezoid tab to parts.back() of what this returns.
  FeTemplate t = FeTemplate_Sized(id, description, kFECtlTabW, kFECtlTabH);
  t.parts = {FePart_Fill("bg", 0, kFeTableFace), FePart_Fill("sel", 0, kSelectedFace),
             FePart_Fill("hi", 2, kFeTableHoverFace), FePart_Text("caption", 8, 5, "Tab", "caption"),
             FePart_Data({FeAttr_Str("panel"), FeAttr_Int("dropshadow", 1), FeAttr_Int("glintybox", -1),
                          FeAttr_Int("width", kFECtlTabW), FeAttr_Int("helptext", 0)})};
  // "sel" takes the place of "bg" when the tab is current, and "hi" is laid between the face and
  // the caption when the pointer is on it. Disabled, the caption is left out and just the plain
  // face remains.
  t.states = {{"normal", {"bg", "caption"}},
              {"hover", {"bg", "hi", "caption"}},
              {"selected", {"sel", "caption"}},
              {"selectedhover", {"sel", "hi", "caption"}},
              {"disabled", {"bg"}}};
  return t;
}

// The fields of a combo box, a list box and a colour box.
FeTemplate Combo(const char* id, const char* description, int32_t w, int32_t h, int32_t listHeight) {
  // h is the height of the whole control, while the closed box is always 20 high. The list box
  // therefore passes 100 and the two drop-down boxes 20. listHeight goes only into
  // "selectionboxmaxheight"; the "selectionbox" part starts at y 20 with no height.
  FeTemplate t = FeTemplate_Sized(id, description, w, h);
  // The closed box and the list are as wide as the control, so a layout
  // widens a box with its "size" (and "width").
  t.parts = {{"backrect", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,20"}, {"color", kFeTableFace}}},
             {"selectionbox", "RECT", {{"pos", "0,20"}, {"size", "control.size.x,0"}, {"color", "0xffd0d0d0"}}},
             FePart_Text("label", 60, 3, "", "label"),
             FePart_LocText("labelleft", 4, 3, "0", "labelid"),
             FePart_Shape("arrowbutton", w - 3 - kFECtlArrowW, (20 - kFECtlArrowH) / 2, "ctlarrow.fsh", 0),
             FePart_Data({FeAttr_Str("accessor"),
                          FeAttr_Str("fontpath", kFeTableFont),
                          FeAttr_Str("destination"),
                          FeAttr_Int("offset", 0),
                          FeAttr_Str("callback"),
                          FeAttr_Int("selectionboxmaxheight", listHeight),
                          FeAttr_Int("width", w),
                          FeAttr_Int("selectionboxwidth", w),
                          FeAttr_Int("selectionboxslidedirection", 0),
                          FeAttr_Int("selectmode", 0),
                          FeAttr_Col("textcolor", "0xff000000"),
                          FeAttr_Int("usesmallfont", 0),
                          FeAttr_Int("nolabel", 0),
                          FeAttr_Int("GraphicsSpecialCaseWidth", 0),
                          FeAttr_Int("stemleftheight", 0),
                          FeAttr_Int("stemrightheight", 0),
                          FeAttr_Int("dropshadow", 1),
                          FeAttr_Int("glintybox", -1),
                          FeAttr_Int("allowcustom", 1),
                          FeAttr_Col("highlightcolorselected", kSelectedFace),
                          FeAttr_Int("helptext", 0)})};
  // Only the focused state adds "selectionbox", the area under the closed box. Disabled keeps the
  // face without its label, and hidden draws none of the parts.
  t.states = {{"normal", {"backrect", "label"}},
              {"hover", {"backrect", "label"}},
              {"focused", {"backrect", "label", "selectionbox"}},
              {"disabled", {"backrect"}},
              {"hidden", {}}};
  return t;
}

// Pairs each template with the file it is saved to. Layout rows find a template by its "VLX5." id
// and not by the file name, so an id changed here has to be changed in the rows of MakeLayouts and
// CamerasPage as well.
std::vector<FeSampleTemplate> MakeTemplates() {
  std::vector<FeSampleTemplate> out;

  // ---- buttons ----
  FeTemplate go = FeTemplate_Sized("VLX5.GOTOBUTTON", "a button that runs a command and goes to a screen", 120, 24);
  // Both captions take their text from the same layout key, "caption", so a row sets it once and
  // the disabled state merely swaps in the part with the dim colour.
  go.parts = {FePart_Fill("bg", 0, kFeTableFace), FePart_Fill("hi", 2, kFeTableHoverFace),
              FePart_Fill("dim", 0, kFeTableDimFace), FePart_Text("caption", 10, 5, "Go", "caption"),
              FePart_Text("dimcaption", 10, 5, "Go", "caption", kFeTableFont, kFeTableDimCaption),
              FePart_Data(GoToData(120, 24))};
  // Pages hide buttons that do not apply (the used-car lot's two toggles
  // share a place); a button that does nothing is grey, its caption too.
  go.states = {{"normal", {"bg", "caption"}},
               {"hover", {"bg", "hi", "caption"}},
               {"disabled", {"dim", "dimcaption"}},
               {"hidden", {}}};
  out.push_back({"gotobutton.ctr", go});

  // The "step" of 1 is a default. The sample page places two of these buttons on one accessor,
  // with -1 for the minus and 1 for the plus.
  FeTemplate set = FeTemplate_Sized("VLX5.CARSETTINGBUTTON", "a button that steps a setting while held", 24, 24);
  set.parts = {FePart_Fill("bg", 0, kFeTableFace), FePart_Fill("hi", 2, kFeTableHoverFace),
               FePart_Fill("down", 2, "0xffffffff"), FePart_Text("caption", 8, 4, "+", "caption"),
               FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("step", 1), FeAttr_Int("helptext", 0)})};
  // "focusedhover" lists the same parts as "focused", so a held button looks the same whether or
  // not the pointer is on it. The "down" face replaces "hi" rather than lying over it.
  set.states = {{"normal", {"bg", "caption"}},
                {"hover", {"bg", "hi", "caption"}},
                {"focused", {"bg", "down", "caption"}},
                {"focusedhover", {"bg", "down", "caption"}}};
  out.push_back({"carsettingbutton.ctr", set});

  out.push_back({"tabbutton.ctr", Tab("VLX5.TABBUTTON", "a tab of a radio group")});
  FeTemplate gtab = Tab("VLX5.GRAPHICTABBUTTON", "a tab whose clickable outline is a trapezoid");
  // back() is the data part that Tab puts last. A part added to Tab after it would receive these
  // offsets instead, and the tab would lose them. With all four at 0 the corners are not shifted;
  // the sample's second tab sets 12 and -12 for the two top ones.
  gtab.parts.back().attrs.push_back(FeAttr_Int("TLoffsetx", 0));
  gtab.parts.back().attrs.push_back(FeAttr_Int("TRoffsetx", 0));
  gtab.parts.back().attrs.push_back(FeAttr_Int("BLoffsetx", 0));
  gtab.parts.back().attrs.push_back(FeAttr_Int("BRoffsetx", 0));
  out.push_back({"graphictabbutton.ctr", gtab});

  // ---- panels ----
  out.push_back({"panel.ctr", Panel("VLX5.PANEL", "a screen shown inside another")});
  // A radio group has the same form as a panel because its tabs are not parts of it: they are rows
  // of the screen named by "filename", ctltabs.lay on the sample page.
  out.push_back({"radiogroup.ctr", Panel("VLX5.RADIOGROUP", "a panel of tabs, one of them current")});

  // ---- check box, header and shaded controls ----
  FeTemplate check = FeTemplate_Sized("VLX5.CheckBox", "a box that shows and toggles a yes/no value", 120, 16);
  // Locked (nothing to switch), the box is shaded over.
  check.parts = {FePart_Shape("checkBoxPic", 0, 0, "checkbox.fsh", 0), FePart_Rect("shade", 0, 0, 16, 16, kCheckShade),
                 FePart_Text("label", 22, 1, "Check", "caption"),
                 FePart_Data({FeAttr_Str("boolAccessor"), FeAttr_Int("onIndex", 1), FeAttr_Int("offIndex", 0),
                              FeAttr_Int("helptext", 0)})};
  // The shade covers only the 16 x 16 picture and the label starts at x 22, so a locked box goes
  // grey while its text stays as readable as before.
  check.states = {{"normal", {"checkBoxPic", "label"}},
                  {"hover", {"checkBoxPic", "label"}},
                  {"disabled", {"checkBoxPic", "shade", "label"}}};
  out.push_back({"checkbox.ctr", check});

  out.push_back({"header.ctr", Lettered("VLX5.HEADER", "a screen title that spreads its letters as the screen fades",
                                        400, 30, kTitleFont)});

  // A panel of one colour under a sunken frame; hidden, it draws nothing
  // (a gouraud box draws also while hidden).
  FeTemplate bevel = FeTemplate_Sized("VLX5.BEVELEDOPTIONBOX", "a filled panel under a sunken frame", 120, 12);
  bevel.parts = {FePart_Whole("fill", FeColour_Text(kFECtlBevelFill))};
  bevel.states = {{"normal", {"fill"}}, {"hidden", {}}};
  out.push_back({"beveledoptionbox.ctr", bevel});

  FeTemplate gouraud = FeTemplate_Sized("VLX5.GOURAUDBOX", "a shaded four-corner quadrilateral", 100, 100);
  // The template has no visible part, just the four corner colours and an x and y offset for each
  // corner, all of which a layout row may override. With the defaults it is a plain black 100 x
  // 100 square.
  gouraud.parts = {
      FePart_Data({FeAttr_Col("cUL", "0xff000000"), FeAttr_Col("cUR", "0xff000000"), FeAttr_Col("cBL", "0xff000000"),
                   FeAttr_Col("cBR", "0xff000000"), FeAttr_Int("ULoffX", 0), FeAttr_Int("ULoffY", 0),
                   FeAttr_Int("URoffX", 0), FeAttr_Int("URoffY", 0), FeAttr_Int("BLoffX", 0), FeAttr_Int("BLoffy", 0),
                   FeAttr_Int("BRoffX", 0), FeAttr_Int("BRoffY", 0)})};
  gouraud.states = {{"normal", {}}, {"hidden", {}}};
  out.push_back({"gouraudbox.ctr", gouraud});

  FeTemplate bar = FeTemplate_Sized("VLX5.GouraudIndicatorBar", "a gradient bar of a value, set by a click", 100, 14);
  // The three colours go from red through yellow to green, for the low end, the middle and the
  // high end of the value. "changeable" is 0 by default; the sample row sets it to 1 so that a
  // click can set Test.Bar.
  bar.parts = {FePart_Rect("area", 0, 0, 100, 14, "0"),
               FePart_Data({FeAttr_Col("c0", "0xffc02020"), FeAttr_Col("c50", "0xffe0c020"),
                            FeAttr_Col("c100", "0xff20c040"), FeAttr_Int("changeable", 0), FeAttr_Str("othersource"),
                            FeAttr_Int("goingleft", 0), FeAttr_Str("accessor"), FeAttr_Int("hasshadow", 1)})};
  bar.states = {{"normal", {}}};
  out.push_back({"gouraudindicatorbar.ctr", bar});

  FeTemplate oval = FeTemplate_Sized("VLX5.OVALTHING", "a control that draws a range of its parts", 56, 10);
  // Four squares of 10, one every 14 pixels, the last ending at 52 of the 56 wide control. The
  // parts are numbered from 0, and "start" and "end" refer to those numbers: 0 and 3 take in all
  // four, while the sample row's 1 and 3 leave out the red one.
  oval.parts = {FePart_Rect("o0", 0, 0, 10, 10, "0xffc02020"), FePart_Rect("o1", 14, 0, 10, 10, "0xffe0c020"),
                FePart_Rect("o2", 28, 0, 10, 10, "0xff20c040"), FePart_Rect("o3", 42, 0, 10, 10, "0xff2080e0"),
                FePart_Data({FeAttr_Int("start", 0), FeAttr_Int("end", 3)})};
  oval.states = {{"normal", {"o0", "o1", "o2", "o3"}}};
  out.push_back({"ovalthing.ctr", oval});

  // ---- sliders ----
  out.push_back({"horizontalslider.ctr", Slider("VLX5.HorizontalSlider", "a slider along x", false)});
  // The chronicle's and the car setting's sliders share the parts and measures of the horizontal
  // one. They are separate templates because a layout row picks its control by the template's id.
  out.push_back({"chronicleslider.ctr", Slider("VLX5.CHRONICLESLIDER", "the chronicle's slider along x", false)});
  out.push_back({"carsettingslider.ctr", Slider("VLX5.CarSettingSlider", "a car setting's slider along x", false)});
  out.push_back({"verticalslider.ctr", Slider("VLX5.VerticalSlider", "a slider along y", true)});

  // ---- accessor watches, pictures, combo, list and colour boxes ----
  FeTemplate watch = FeTemplate_Sized("VLX5.AccessorWatch", "a label that shows an accessor's value", 60, 20);
  // The label's text starts empty, since what it shows comes from the accessor the row names.
  watch.parts = {FePart_Fill("bg", 0, "0xff101820"), FePart_Text("label", 6, 3, "", "label"),
                 FePart_Data({FeAttr_Str("accessor")})};
  // A screen may hide a watch whose value says nothing yet.
  watch.states = {{"normal", {"bg", "label"}}, {"hidden", {}}};
  out.push_back({"accessorwatch.ctr", watch});

  // The increment button and its arrow keep to the right edge, so a layout
  // widens the control with its "size" alone.
  FeTemplate iter =
      FeTemplate_Sized("VLX5.AccessorIterator", "a label with two arrows that step its accessor", 140, 20);
  // Made into text because the increment arrow's place is an expression on the control's width,
  // not a pair of fixed numbers as for the decrement arrow.
  const std::string arrowY = std::to_string((20 - kFECtlStepArrowH) / 2);
  // The right arrow's x is the width less half the sum of button and arrow widths, which centres
  // it on its button. With a button of 16 and an arrow of 8, say, that is 12 from the right edge:
  // 4 into the button, with 4 left after it. Shapes 1 and 2 of ctlarrow.fsh are the left and right
  // arrows, in the order FEControls_Sheets adds them.
  iter.parts = {
      FePart_Fill("bg", 0, "0xff101820"),
      FePart_Rect("decrement_button", 0, 0, kFECtlStepButtonW, 20, "0xff5a6f8a"),
      {"increment_button",
       "RECT",
       {{"pos", "control.size.x-" + std::to_string(kFECtlStepButtonW) + ",0"},
        {"size", FeXY_Text(kFECtlStepButtonW, 20)},
        {"color", "0xff5a6f8a"}}},
      FePart_Shape("decrement_arrow", (kFECtlStepButtonW - kFECtlStepArrowW) / 2, (20 - kFECtlStepArrowH) / 2,
                   "ctlarrow.fsh", 1),
      {"increment_arrow",
       "SHAPE",
       {{"pos", "control.size.x-" + std::to_string((kFECtlStepButtonW + kFECtlStepArrowW) / 2) + "," + arrowY},
        {"shapePathName", "ctlarrow.fsh"},
        {"shapeIndex", "2"}}},
      FePart_Text("label", 22, 3, "", "label"),
      FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("helptext", 0)})};
  // Disabled, the arrows go: the value shows but cannot be stepped.
  iter.states = {
      {"normal", {"bg", "decrement_button", "increment_button", "decrement_arrow", "increment_arrow", "label"}},
      {"disabled", {"bg", "label"}}};
  out.push_back({"accessoriterator.ctr", iter});

  // The bottom bar hides it outside career games.
  FeTemplate account = FeTemplate_Sized("VLX5.ACCOUNTTHING", "the player's cash", 90, 20);
  account.parts = {FePart_Fill("bg", 0, "0xff206020")};
  account.states = {{"normal", {"bg"}}, {"hidden", {}}};
  out.push_back({"accountthing.ctr", account});

  FeTemplate anim =
      FeTemplate_Sized("VLX5.AnimatingPicture", "a picture that plays a frame range now and then", 16, 16);
  // The picture rests on shape 2, the same number as "start_frame", so a run of the animation
  // begins from the picture already shown. Change the two together.
  anim.parts = {FePart_Shape("picture", 0, 0, "WeeIcons.fsh", 2),
                FePart_Data({FeAttr_Int("start_frame", 2), FeAttr_Int("end_frame", 5), FeAttr_Int("numticks", 64),
                             FeAttr_Int("mindelay", 32), FeAttr_Int("maxdelay", 96)})};
  anim.states = {{"normal", {"picture"}}};
  out.push_back({"animatingpicture.ctr", anim});

  out.push_back(
      {"animshowcasepicture.ctr",
       Lettered("VLX5.ANIMSHOWCASEPICTURE", "four pictures cross-fading under floating texts", 120, 60, kSmallFont)});

  FeTemplate camSel = FeTemplate_Sized("VLX5.CAMERASELECT", "a camera slot", 40, 20);
  // "accessornum" tells the slots apart. It counts from 0, and CamerasPage gives its four rows 0
  // to 3.
  camSel.parts = {FePart_Fill("bg", 0, kFeTableFace), FePart_Fill("hi", 2, kFeTableHoverFace),
                  FePart_Text("mylabel", 14, 3, "", "mylabel"),
                  FePart_Data({FeAttr_Int("accessornum", 0), FeAttr_Int("helptext", 0)})};
  // Hovered (its help text waits for the pointer to rest) as when current.
  camSel.states = {{"normal", {"bg", "mylabel"}},
                   {"hover", {"bg", "hi", "mylabel"}},
                   {"highlighty", {"bg", "hi", "mylabel"}}};
  out.push_back({"cameraselect.ctr", camSel});

  // The picture ("picture": its shape on "cameras.fsh") is drawn by the
  // control; a picture in a view shows a frame round it.  The frame is a
  // little translucent: the draw list keeps translucent items of one depth
  // in their queue order, so it lies over the picture queued before it (an
  // opaque one would sort under the textured picture).
  FeTemplate camPic = FeTemplate_Sized("VLX5.CAMERAPICTURE", "a camera picture that can be dragged to a slot",
                                       kFECamPicW, kFECamPicH);
  // Giving the shape's last attribute the layout key "picture" lets each row choose its own shape
  // of the sheet. This relies on FePart_Shape putting the shape index last among the attributes.
  FePart shp = FePart_Shape("shp", 0, 0, "cameras.fsh", 0);
  shp.attrs.back().screenkey = "picture";
  // Sizes of the frame's edges, 2 pixels thick: the first for top and bottom, the second for left
  // and right. The bottom and right edges are placed 2 inside the far side, so the frame stays
  // within the picture.
  const std::string frame = FeXY_Text(kFECamPicW, 2), side = FeXY_Text(2, kFECamPicH);
  const char* edge = kFECamFrame;
  camPic.parts = {shp,
                  {"top", "RECT", {{"pos", "0,0"}, {"size", frame}, {"color", edge}}},
                  {"bottom", "RECT", {{"pos", FeXY_Text(0, kFECamPicH - 2)}, {"size", frame}, {"color", edge}}},
                  {"left", "RECT", {{"pos", "0,0"}, {"size", side}, {"color", edge}}},
                  {"right", "RECT", {{"pos", FeXY_Text(kFECamPicW - 2, 0)}, {"size", side}, {"color", edge}}},
                  FePart_Data({FeAttr_Int("picturenum", 0), FeAttr_Int("helptext", 0)})};
  // "shp" is in no list, as the control draws it in every state. The states only decide whether
  // the frame is there, and the three that show it are drawn alike.
  camPic.states = {{"normal", {}},
                   {"hover", {"top", "bottom", "left", "right"}},
                   {"highlighty", {"top", "bottom", "left", "right"}},
                   {"focused", {"top", "bottom", "left", "right"}}};
  out.push_back({"camerapicture.ctr", camPic});

  // Decoration: a frame whose edges a glint runs round now and then, and a
  // line a glint runs along ("area" gives its colour).
  FeTemplate glintBox = FeTemplate_Sized("VLX5.GlintyRectangle", "a frame a glint runs round", 150, 150);
  // The size stands twice, once as the template's and once as data, and the two have to agree.
  glintBox.parts = {FePart_Data({FeAttr_Int("width", 150), FeAttr_Int("height", 150),
                                 FeAttr_Col("col", "0xffc8d8e8"), FeAttr_Int("animate", 1)})};
  glintBox.states = {{"normal", {}}};
  out.push_back({"glintyrectangle.ctr", glintBox});
  FeTemplate glintLine = FeTemplate_Sized("VLX5.GLINTYLINE", "a line a glint runs along", 560, 4);
  glintLine.parts = {{"area", "RECT", {{"pos", "0,0"}, {"size", FeXY_Text(560, 4)}, {"color", "0xff7f98b0", "", "", "color"}}},
                     FePart_Data({FeAttr_Int("horizontal", 1)})};
  glintLine.states = {{"normal", {}}};
  out.push_back({"glintyline.ctr", glintLine});

  // The three boxes share one set of fields. The arguments differ in the height of the control,
  // 100 for the list that is always open, and in the greatest height of the list, 98 for colours
  // and 84 for the others.
  out.push_back({"comboboxslider.ctr", Combo("VLX5.ComboBoxSlider", "a closed box that drops down a list", 150, 20, 84)});
  out.push_back({"listbox.ctr", Combo("VLX5.ListBox", "a list that is always open", 150, 100, 84)});
  out.push_back({"colorbox.ctr", Combo("VLX5.ColorBox", "a combo box of colours with a custom editor", 150, 20, 98)});

  // The controller pages: a binding (the action's caption on the left, the
  // control draws the binding on the right) and an axis's dead zones.
  FeTemplate bind = FeTemplate_Sized("VLX5.CONTROLLERSETUP", "an action's binding, captured by a click", 270, 20);
  // The caption is in all four states because the template's part of the row never changes; what
  // does change, the binding on the right, is drawn by the control.
  bind.parts = {FePart_Text("caption", 6, 4, "", "caption", kSmallFont), FePart_Data({FeAttr_Str("accessor")})};
  bind.states = {{"normal", {"caption"}}, {"hover", {"caption"}}, {"focused", {"caption"}}, {"disabled", {"caption"}}};
  out.push_back({"controllersetup.ctr", bind});
  FeTemplate zone = FeTemplate_Sized("VLX5.DEADZONE", "an axis's dead zones between two limits", 270, 24);
  // One control works on two accessors, the lower and the upper limit, so a row has to name both.
  // There is nothing to list in its state.
  zone.parts = {FePart_Data({FeAttr_Str("accessormin"), FeAttr_Str("accessormax"), FeAttr_Int("hackindex", 0)})};
  zone.states = {{"normal", {}}};
  out.push_back({"deadzone.ctr", zone});
  // The race display's preview: the control draws it all from "hud.fsh".
  FeTemplate hud = FeTemplate_Sized("VLX5.HUD", "where the race display's elements sit", 240, 180);
  // The only template here with no parts at all, not even a data part: a row can give it a place
  // and a size but finds no fields of its own to set.
  hud.states = {{"normal", {}}};
  out.push_back({"hud.ctr", hud});
  return out;
}

// A go-to button of the template's size with a caption alone.
FeRow GoTo(const char* name, FeXY pos, const char* caption) {
  // The empty size keeps the template's 120 x 24. Neither a destination nor a callback is set, so
  // these buttons only serve to be seen and clicked; a button with a command is made with
  // FeRow_Command, as the cameras page's Back is.
  return {"VLX5.GOTOBUTTON", name, pos, {}, {{"caption", caption}}};
}

// Makes the page with the controls on it and the four small screens it embeds. The panel rows
// refer to those screens by file name, so the names given to push_back further down must match the
// ones in the rows.
std::vector<FeSampleLayout> MakeLayouts() {
  constexpr auto As = FeTable_Section;
  std::vector<FeSampleLayout> out;
  // Several controls share an accessor on purpose of showing one value in more than one way:
  // Test.Setting has the two step buttons, the watch and the car slider, Test.Choice the iterator,
  // the chronicle slider and the combo box, and Test.Scroll the vertical slider and the list. A
  // changed range in FEControls_SampleAccessors therefore affects all the controls on that name.
  const std::vector<FeRow> c = {
      As("Header", {"VLX5.HEADER", "ID_HEADER", {20, 8}, {}, {{"labelid", "1000"}}}),
      As("Oval", {"VLX5.OVALTHING", "ID_OVAL", {540, 16}, {}, {{"start", "1"}, {"end", "3"}}}),
      GoTo("ID_GOTO", {20, 50}, "Go to"),
      As("BarButton", {"VLX5.BOTTOMBARBUTTON",
                       "ID_BARBUTTON",
                       {160, 47},
                       {},
                       {{"labelid", "702"}, {"hoverlabelid", "702"}, {"disabledlabelid", "299"}},
                       "normal"}),
      As("Minus", FeRow_StepButton("ID_SETMINUS", {kFECtlSettingMinusX, kFECtlSettingY}, "-", "Test.Setting", -1)),
      As("Plus", FeRow_StepButton("ID_SETPLUS", {kFECtlSettingPlusX, kFECtlSettingY}, "+", "Test.Setting", 1)),
      As("Setting",
         {"VLX5.AccessorWatch", "ID_SETTING", {kFECtlWatchX, kFECtlWatchY}, {}, {{"accessor", "Test.Setting"}}}),
      As("Check", {"VLX5.CheckBox",
                   "ID_CHECK",
                   {kFECtlCheckX, kFECtlCheckY},
                   {},
                   {{"caption", "Lights"}, {"boolAccessor", "Test.Check"}}}),
      As("Choice",
         FeRow_Chooser("ID_CHOICE", {kFECtlIteratorX, kFECtlIteratorY}, {kFECtlIteratorW, 20}, "Test.Choice")),
      As("Bar", {"VLX5.GouraudIndicatorBar",
                 "ID_BAR",
                 {kFECtlBarX, kFECtlBarY},
                 {},
                 {{"changeable", "1"}, {"accessor", "Test.Bar"}}}),
      As("Slider",
         {"VLX5.HorizontalSlider", "ID_SLIDER", {kFECtlSliderX, kFECtlSliderY}, {}, {{"accessor", "Test.Slider"}}}),
      As("Chronicle", {"VLX5.CHRONICLESLIDER", "ID_CHRONICLE", {160, 156}, {}, {{"accessor", "Test.Choice"}}}),
      As("CarSlider", {"VLX5.CarSettingSlider", "ID_CARSLIDER", {160, 182}, {}, {{"accessor", "Test.Setting"}}}),
      As("VSlider", {"VLX5.VerticalSlider", "ID_VSLIDER", {610, 60}, {}, {{"accessor", "Test.Scroll"}}}),
      As("Tabs", FeRow_Panel("VLX5.RADIOGROUP", "ID_TABS", {kFECtlTabsX, kFECtlTabsY}, {230, 24}, "ctltabs.lay")),
      As("TabPanel1", FeRow_Panel("VLX5.PANEL", "ID_TABPANEL1", {kFECtlTabPanelX, kFECtlTabPanelY}, {}, "ctltab1.lay")),
      As("TabPanel2", FeRow_Panel("VLX5.PANEL", "ID_TABPANEL2", {kFECtlTabPanelX, kFECtlTabPanelY}, {}, "ctltab2.lay")),
      As("Panel", FeRow_Panel("VLX5.PANEL", "ID_PANEL", {270, 236}, {140, 100}, "ctlpanel.lay")),
      As("Combo",
         FeRow_LabelledBox("VLX5.ComboBoxSlider", "ID_COMBO", {kFECtlComboX, kFECtlComboY}, "Test.Choice", 1001)),
      As("Colour", FeRow_LabelledBox("VLX5.ColorBox", "ID_COLOUR", {kFECtlComboX, kFECtlColourY}, "Test.Colour", 1002)),
      As("List", {"VLX5.ListBox", "ID_LIST", {430, 300}, {}, {{"accessor", "Test.Scroll"}}}),
      As("Anim", {"VLX5.AnimatingPicture", "ID_ANIM", {520, 14}}),
      As("Showcase", {"VLX5.ANIMSHOWCASEPICTURE", "ID_SHOWCASE", {270, 380}, {}, {{"labelid", "1000"}}}),
      As("Account", {"VLX5.ACCOUNTTHING", "ID_ACCOUNT", {430, 410}}),
      As("CamSlot", {"VLX5.CAMERASELECT", "ID_CAMSLOT", {kFECtlCamSlotX, kFECtlCamSlotY}}),
      As("CamPic", {"VLX5.CAMERAPICTURE", "ID_CAMPIC", {70, 382}}),
      FeRow_Backdrop(kFECtlScreenTop, kFECtlScreenBottom, 480)};
  out.push_back({"controls.lay", FeTable_Page(FeTable_PanelScreen("ID_CONTROLS"), c)});

  // The "panel" values are the ids of rows on controls.lay, not on this screen. The two panels lie
  // at one place there, so only one should show at a time; the first tab starts as "selected" to
  // go with the first panel.
  const std::vector<FeRow> tabs = {
      As("Tab1",
         {"VLX5.TABBUTTON", "ID_TAB1", {0, 0}, {}, {{"caption", "First"}, {"panel", "ID_TABPANEL1"}}, "selected"}),
      As("Tab2", {"VLX5.GRAPHICTABBUTTON",
                  "ID_TAB2",
                  {kFECtlTab2X, 0},
                  {},
                  {{"caption", "Second"}, {"panel", "ID_TABPANEL2"}, {"TLoffsetx", "12"}, {"TRoffsetx", "-12"}}})};
  out.push_back({"ctltabs.lay", FeTable_Page(FeTable_PanelScreen("ID_CTLTABS"), tabs)});

  const uint32_t fills[2] = {kFECtlTabPanel1, kFECtlTabPanel2};
  const char* names[2] = {"ctltab1.lay", "ctltab2.lay"};
  // Pass 0 makes ctltab1.lay with the button "In the first", pass 1 ctltab2.lay with "In the
  // second". Top and bottom colour are the same, so each fill is flat and its colour alone tells
  // which of the two panels is on the screen.
  for (int i = 0; i < 2; ++i)
    out.push_back({names[i], FeTable_Page(FeTable_PanelScreen(i == 0 ? "ID_CTLTAB1" : "ID_CTLTAB2"),
                                          {GoTo("ID_INTAB", {10, 10}, i == 0 ? "In the first" : "In the second"),
                                           FeRow_ShadedBox("ID_TABFILL", {0, 0}, {230, 100}, fills[i], fills[i])})});
  // The fill is 140 x 100, the size the "ID_PANEL" row on controls.lay gives the panel; a larger
  // panel would need a larger fill.
  out.push_back(
      {"ctlpanel.lay", FeTable_Page(FeTable_PanelScreen("ID_CTLPANEL"),
                                    {GoTo("ID_INPANEL", {10, 10}, "In a panel"),
                                     FeRow_ShadedBox("ID_PANELFILL", {0, 0}, {140, 100}, 0xFF4A3A7A, 0xFF2A1A4A)})});
  return out;
}

// The camera set-up page; see fe_controls.h.
FeLayout CamerasPage() {
  constexpr auto As = FeTable_Section;
  // Captions for the four places, in the order of the slots' "accessornum".
  const char* views[4] = {"View 1", "View 2", "View 3", "View 4"};
  // Picture n is the race's camera mode n.
  const char* pictures[4] = {"Bumper", "Driver", "Chase", "Far chase"};
  // The fixed rows at the top of the page. The numbered slots and pictures are added by the two
  // loops below, which keep each control and its label together.
  std::vector<FeRow> rows = {
      As("Header", {"VLX5.HEADER", "ID_HEADER", {40, 12}, {}, {{"labelid", std::to_string(kFECamTitle)}}}),
      As("Oval", {"VLX5.OVALTHING", "ID_CAMOVAL", {480, 22}, {}, {{"start", "0"}, {"end", "3"}}}),
      As("Anim", {"VLX5.AnimatingPicture", "ID_CAMANIM", {560, 19}}),
      As("Line", {"VLX5.GLINTYLINE", "ID_CAMLINE", {40, 46}}),
      FeRow_Label("ID_CAMTEXT", {40, 60}, "Choose a view, then the picture it shows.", {560, 18})};
  // Names count from 1 and the control's number from 0: the pass with i = 2 makes "ID_CAMSLOT3"
  // and "ID_CAMSLOTLABEL3" with "accessornum" 2, two steps below the first slot. The label sits
  // one pixel lower than its slot.
  for (int32_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    const int32_t y = kFECamSlotY + kFECamSlotStep * i;
    rows.push_back(FeRow_Label("ID_CAMSLOTLABEL" + n, {40, y + 1}, views[i], {64, 18}));
    rows.push_back(As("Slot" + n, {"VLX5.CAMERASELECT",
                                   "ID_CAMSLOT" + n,
                                   {kFECamSlotX, y},
                                   {},
                                   {{"accessornum", std::to_string(i)}, {"helptext", std::to_string(kFECtlHelpSlot)}}}));
  }
  // The slider works on Camera.Current, the chosen view, and not on the picture a view shows.
  rows.push_back(As("Slider", {"VLX5.VerticalSlider",
                               "ID_CAMSLIDER",
                               {kFECamSliderX, kFECamSliderY},
                               {},
                               {{"accessor", "Camera.Current"}, {"helptext", std::to_string(kFECtlHelpSlider)}}}));
  // Pictures run along a row, while the slots run down a column. "picture" selects the shape on
  // cameras.fsh and "picturenum" is the number the control works with, so both get i. The captions
  // and the shapes CAM0 to CAM3 have to stay in that same order, or a picture would stand for
  // another view than the one it shows.
  for (int32_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    const int32_t x = kFECamPicX + kFECamPicStep * i;
    rows.push_back(As("Picture" + n, {"VLX5.CAMERAPICTURE",
                                      "ID_CAMPIC" + n,
                                      {x, kFECamPicY},
                                      {},
                                      {{"picture", std::to_string(i)},
                                       {"picturenum", std::to_string(i)},
                                       {"helptext", std::to_string(kFECtlHelpPicture)}}}));
    rows.push_back(FeRow_Label("ID_CAMPICLABEL" + n, {x, kFECamPicY + kFECamPicH + 6}, pictures[i], {90, 18}));
  }
  rows.push_back(As("Frame", {"VLX5.GlintyRectangle", "ID_CAMFRAME", {30, 90}, {}, {}}));
  rows.push_back(FeRow_Command("ID_BACK", {40, 380}, "Back", "GOBACK"));
  rows.push_back(FeRow_Backdrop(kFECamScreenTop, kFECamScreenBottom));
  return FeTable_Page(FeTable_Screen("ID_SCREEN", "ID_NONE"), rows);
}

// The check box's frames: an empty box and a box with a cross, 16 x 16.
std::vector<uint32_t> CheckFrame(bool on) {
  // Starts from a box filled with light grey; the loop then only has to set the border and the
  // cross.
  std::vector<uint32_t> px(16 * 16, 0xFFF0F0F0u);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The border is two pixels wide on each side: columns and rows 0, 1, 14 and 15.
      const bool edge = x < 2 || y < 2 || x > 13 || y > 13;
      // The cross keeps to 3..12, leaving one light pixel between it and the border. Its two
      // strokes are three pixels wide: x and y differ by at most 1, or their sum is 14 to 16. So
      // (5, 10), with the sum 15, is on a stroke, while (8, 5), with a difference of 3 and a sum
      // of 13, is not.
      const bool cross = on && x > 2 && x < 13 && y > 2 && y < 13 && ((x - y <= 1 && y - x <= 1) || (x + y >= 14 && x + y <= 16));
      if (edge) px[size_t(y * 16 + x)] = 0xFF202020u;
      else if (cross) px[size_t(y * 16 + x)] = 0xFF20A040u;
    }
  return px;
}

// The combo boxes' arrow: a light triangle pointing down on transparent
// black, its top row full width.
std::vector<uint32_t> DownArrow() {
  // Zero is transparent black, so pixels the loop leaves alone do not show.
  std::vector<uint32_t> px(size_t(kFECtlArrowW * kFECtlArrowH), 0);
  // Row y is lit from x = y - 1 to the arrow's width less y, so row 1 has the full width and each
  // row below loses one pixel at either end. Starting at 1 also keeps x from going below 0, which
  // would write outside the row. Row 0 and the last two rows stay transparent.
  for (int32_t y = 1; y < kFECtlArrowH - 2; ++y)
    for (int32_t x = y - 1; x < kFECtlArrowW - y + 1; ++x) px[size_t(y * kFECtlArrowW + x)] = 0xFFE0E0E0u;
  return px;
}

// A stepping arrow: a light triangle pointing left (or right), its point
// at the middle row, its base the full height.
std::vector<uint32_t> SideArrow(bool right) {
  // Works for odd and even heights: the distance from the middle is taken doubled, so no half
  // pixels are lost.
  const int32_t w = kFECtlStepArrowW, h = kFECtlStepArrowH;
  std::vector<uint32_t> px(size_t(w * h), 0);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t fromMiddle = std::abs(2 * y - (h - 1));  // 0 or 1 at the middle, h - 1 at the ends
    // Dividing by h + 1 instead of h - 1 keeps the end rows from vanishing. For w = 8 and h = 11
    // the middle row gives 8 - 0 = 8 columns, and the top row, with a distance of 10, gives 8 - 80
    // / 12 = 2.
    const int32_t reach = w - (fromMiddle * w) / (h + 1);  // columns lit from the base
    // Columns are counted from the base, which is the left side for an arrow to the right. For one
    // to the left the same count is mirrored, so the two are exact reflections.
    for (int32_t x = 0; x < reach; ++x) px[size_t(y * w + (right ? x : w - 1 - x))] = 0xFFE0E0E0u;
  }
  return px;
}

}  // namespace

// The table is made once, on the first call, and the reference stays good for the rest of the
// program. The numbers are the lowest, the highest and the starting value: Test.Choice runs from 1
// to 6 and starts at 1. The names are what the rows of the two pages write in "accessor" or
// "boolAccessor", so they have to match letter for letter.
const std::vector<FEControlsAccessor>& FEControls_SampleAccessors() {
  static const std::vector<FEControlsAccessor> list = {
      {"Test.Setting", "int", 0, 20, 10}, {"Test.Check", "bool", 0, 1, 0},  {"Test.Choice", "int", 1, 6, 1},
      {"Test.Bar", "int", 0, 4, 2},       {"Test.Slider", "int", 0, 10, 0}, {"Test.Scroll", "int", 0, 7, 0},
      {"Test.Colour", "colour", 0, 0, 0}, {"Camera.1", "int", 0, 7, 2}, {"Camera.Current", "int", 0, 7, 0},
  };
  return list;
}

std::vector<FETextString> FEControls_Strings() {
  // Fills all seven texts of a string with the same words. The id is cut to 16 bits, so an id
  // above 65535 would silently become another one.
  auto Same = [](int32_t id, const char* text) { return FETextString{uint16_t(id), std::vector<std::string>(7, text)}; };
  return {Same(kFECamTitle, "Cameras"),
          Same(kFECtlHelpSlot, "The view F9 steps to in a race. Click it, then a picture to change it."),
          Same(kFECtlHelpPicture, "Click to show this view in the chosen place; double-click and drag it to a place."),
          Same(kFECtlHelpSlider, "Moves the choice from view to view."),
          Same(kFECtlHelpCameras, "Which views F9 steps through in a race."),
          Same(kFECtlHelpBrakeBias, "More to the front brakes to the right, more to the rear to the left."),
          Same(kFECtlHelpTabs, "Shows this group of settings."),
          Same(kFECtlShowcaseWords, "Built to win")};
}

// Kept apart from FEControls_Layouts: a caller that wants every page has to add this one itself,
// as FEControls_WriteSampleFiles does.
FeSampleLayout FEControls_CamerasLayout() { return {"cameras.lay", CamerasPage()}; }

std::vector<uint32_t> FEControls_CameraPicture(int32_t view) {
  // The lower half, from the horizon row down, is ground. The rows below the horizon also set how
  // fast the road widens.
  const int32_t w = kFECamPicW, h = kFECamPicH, horizon = h / 2;
  std::vector<uint32_t> px(size_t(w * h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = y < horizon ? 0xFF5C8CC8u : 0xFF4E7A3Au;  // sky, grass
      // The road narrows to the horizon.
      const int32_t half = (y - horizon) * w / (2 * (h - horizon)) + 2;
      // The row has to be tested as well as the width. Just above the horizon the half width can
      // still be zero or more, and without the test a thin strip of road would stand in the sky.
      // At the horizon the road reaches 2 pixels to either side of the middle, and in the last row
      // almost to the picture's edges.
      if (y >= horizon && std::abs(x - w / 2) <= half) c = 0xFF606468u;
      px[size_t(y * w + x)] = c;
    }
  // Fills from x0, y0 up to but not including x1, y1, and cuts the box to the picture, so a box
  // that reaches past an edge cannot write outside px. With y0 = h - 4 and y1 = h it fills the
  // last four rows.
  auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) px[size_t(y * w + x)] = c;
  };
  constexpr uint32_t kCar = 0xFFC83C30u, kDash = 0xFF202226u;
  // Only the low two bits count, so any number gives one of the four pictures: 5 draws the same as
  // 1, and 3 falls to the default. The car is drawn after the scene so that it covers the road; in
  // view 1 the wheel ends at the row where the dash begins.
  switch (view & 3) {
    case 0: box(0, h - 4, w, h, kCar); break;                                                       // the bumper's edge
    case 1: box(0, h - 10, w, h, kDash); box(w / 2 - 9, h - 14, w / 2 + 9, h - 10, kDash); break;  // dash, wheel
    case 2: box(w / 2 - 10, h - 14, w / 2 + 10, h - 2, kCar); break;                                // close behind
    default: box(w / 2 - 5, h - 14, w / 2 + 5, h - 8, kCar); break;                                  // far behind
  }
  return px;
}

// The number wraps like the view above, so 4 gives the first colour again. FEControls_Sheets uses
// the colour unchanged for a picture's left half and derives the right half from it.
uint32_t FEControls_ShowColour(int32_t picture) {
  static const uint32_t colours[4] = {0xFFC04030, 0xFF30A050, 0xFF3060C0, 0xFFC0A030};
  return colours[picture & 3];
}

// Built anew at each call, so the caller owns the list and may add to it or change it without
// touching what the next caller gets.
std::vector<FeSampleTemplate> FEControls_Templates() { return MakeTemplates(); }
std::vector<FeSampleLayout> FEControls_Layouts() { return MakeLayouts(); }

// The order in which shapes are added to a sheet is part of the result, because templates and
// layout rows refer to a shape by its index and not by its name.
std::vector<FEArtSheet> FEControls_Sheets() {
  std::vector<FEArtSheet> sheets;
  FEArtSheet show{"show.fsh", {}};
  // Left halves first, then right halves; each picture's right half a
  // little darker so the seam shows.
  for (int32_t half = 0; half < 2; ++half)
    for (int32_t p = 0; p < 4; ++p) {
      const uint32_t c = FEControls_ShowColour(p);
      // Adds a half and a quarter of each channel, which gives three quarters. The masks drop the
      // bits that the shift moves in from the channel above, and the sum is at most 0x7F + 0x3F,
      // so nothing carries over. 0xC04030 becomes 0x903024; the alpha is put back as full.
      const uint32_t shade = half == 0 ? c : 0xFF000000u | (((c >> 1) & 0x7F7F7Fu) + ((c >> 2) & 0x3F3F3Fu));
      // Picture p has its left half at index p and its right half at p + 4, named L0 to L3 and R0
      // to R3. The 60 x 60 squares stand on a grid of 64, which leaves 4 pixels between
      // neighbours.
      show.shapes.push_back(FEArt_Flat(std::string(half ? "R" : "L") + char('0' + p), 0x7D, p * 64, half * 64, 60, 60,
                                       shade));
    }
  sheets.push_back(std::move(show));
  FEArtSheet check{"checkbox.fsh", {}};
  // The empty box comes first, so it is shape 0 and the crossed one shape 1, as "offIndex" and
  // "onIndex" of the check box template expect.
  for (int32_t on = 0; on < 2; ++on) {
    FEArtShape s = FEArt_Flat(on ? "CBon" : "CBof", 0x7D, on * 16, 0, 16, 16, 0);
    // Replaces the flat fill. The list must hold as many pixels as the width and height given to
    // FEArt_Flat, here 16 x 16.
    s.pixels = CheckFrame(on != 0);
    check.shapes.push_back(std::move(s));
  }
  sheets.push_back(std::move(check));
  FEArtSheet arrow{"ctlarrow.fsh", {}};
  // The down arrow goes in first, as the combo boxes ask for shape 0; the left and right arrows
  // follow as 1 and 2, the numbers used by the iterator.
  FEArtShape down = FEArt_Flat("ARdn", 0x7D, 0, 0, kFECtlArrowW, kFECtlArrowH, 0);
  down.pixels = DownArrow();
  arrow.shapes.push_back(std::move(down));
  for (int32_t right = 0; right < 2; ++right) {
    // The three arrows stand side by side at x 0, 16 and 32. An arrow wider than 16 would overlap
    // the next one on the sheet.
    FEArtShape side = FEArt_Flat(right ? "ARrt" : "ARlt", 0x7D, 16 + right * 16, 0, kFECtlStepArrowW,
                                 kFECtlStepArrowH, 0);
    side.pixels = SideArrow(right != 0);
    arrow.shapes.push_back(std::move(side));
  }
  sheets.push_back(std::move(arrow));
  FEArtSheet cameras{"cameras.fsh", {}};
  // Shape n shows view n, which is what the "picture" key of the rows on cameras.lay selects. The
  // pictures stand 64 apart, so kFECamPicW must not exceed that.
  for (int32_t view = 0; view < 4; ++view) {
    FEArtShape s = FEArt_Flat("CAM" + std::to_string(view), 0x7D, view * 64, 0, kFECamPicW, kFECamPicH, 0);
    s.pixels = FEControls_CameraPicture(view);
    cameras.shapes.push_back(std::move(s));
  }
  sheets.push_back(std::move(cameras));
  return sheets;
}

// Stops at the first step that fails and returns false; files written up to then are left in
// place, so after a failure the folder may hold only a part of the set.
bool FEControls_WriteSampleFiles(const std::string& dirName) {
  std::vector<FeSampleLayout> layouts = FEControls_Layouts();
  layouts.push_back(FEControls_CamerasLayout());
  // "art" is the folder under dirName that the sheets below are written to, so this call comes
  // before them.
  if (!FeLayoutWriter_SavePages(dirName, "FEControls_WriteSampleFiles", {"art"}, FEControls_Templates(), layouts))
    return false;
  for (const FEArtSheet& s : FEControls_Sheets())
    if (!FEArt_WriteSheet((fs::path(dirName) / "art" / s.file).string(), s.shapes)) return false;
  // The options pages come last, and their result is the result of the whole, reached only when
  // the pages and sheets above were written.
  return FEOptions_WriteSampleFiles(dirName);
}

}  // namespace tools
