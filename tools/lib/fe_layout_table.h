// The sample pages and templates as tables of rows: a page is its screen's
// values and a list of control rows, front to back; a control row is the
// control's template, its name, its place and size and the attributes
// that differ.  FeTable_Page turns a page's rows into the FeLayout that
// FeLayoutWriter_Layout writes as text; the FeRow_* makers give the rows
// of the controls the pages share (and the FePart_* makers the parts the
// templates share), each written the one way.
//
//   FeLayout page = FeTable_Page(FeTable_Screen("ID_GARAGE", "ID_GARAGECBL"),
//                                {FeRow_Label("ID_TITLE", {40, 24}, "Garage"),
//                                 FeRow_Watch("ID_CASH", {140, 110}, 160, "Tournament.Data(CASH)"),
//                                 FeRow_Backdrop(kTop, kBottom)});
//
// A row writes "pos", then "size" when it has one, then its values in
// their order: a value whose place differs ("size" after the caption) is
// given among the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/fe_layout_writer.h"

namespace tools {

struct FeXY {
  int32_t x = 0, y = 0;
};
// "x,y".
std::string FeXY_Text(FeXY p);
std::string FeXY_Text(int32_t x, int32_t y);
// "0xaarrggbb".
std::string FeColour_Text(uint32_t argb);

struct FeValue {
  std::string key, value;
};

struct FeRow {
  std::string kind;  // the control's template ("VLX5.GOTOBUTTON")
  std::string name;  // its name, and its section unless `section` is given
  FeXY pos{};
  FeXY size{};  // written after "pos" unless 0,0
  std::vector<FeValue> values{};
  std::string state{};
  std::string section{};
};

// The section of one row.
FeInstance FeTable_Instance(const FeRow& row);
// `row` under a section name of its own.
FeRow FeTable_Section(const std::string& section, FeRow row);
// A page: the screen's values, then the rows front to back.
FeLayout FeTable_Page(const std::vector<FeValue>& screen, const std::vector<FeRow>& rows);

// ---- Screens ----
// The rooms a page names ("room"): the empty room behind the pages that
// show no 3D scene, and the rooms of the car shop, garage, works, victory
// stage and track choice.
inline constexpr const char* kFeRoomNone = "ID_NONE";
inline constexpr const char* kFeRoomDealer = "ID_DEALER";
inline constexpr const char* kFeRoomGarage = "ID_GARAGE";
inline constexpr const char* kFeRoomFactory = "ID_FACTORY";
inline constexpr const char* kFeRoomVictory = "ID_VICTORY";
inline constexpr const char* kFeRoomTrack = "ID_TRACK";
// A page with a command screen: "screen", "callbacklist", "room",
// "canplaygame", "musicfile".
std::vector<FeValue> FeTable_Screen(const std::string& id, const std::string& callbacklist, const char* music = "NONE",
                                    const char* canplaygame = "0", const char* room = kFeRoomNone);
// The screen of a page a panel embeds: "screen", "room" ID_NONE,
// "musicfile" NONE (a page may add its command screen after them).
std::vector<FeValue> FeTable_PanelScreen(const std::string& id);

// ---- Controls ----
// A "VLX5.MENULABEL" line of text: pos, size when given, caption.
FeRow FeRow_Label(const std::string& name, FeXY pos, const std::string& caption, FeXY size = {});
// A "VLX5.GOTOBUTTON" of the given size: pos, size, the values, then the
// size again as the button's "width" and "height".
FeRow FeRow_SizedButton(const std::string& name, FeXY pos, FeXY size, std::vector<FeValue> values);
// A sized button that runs `command`, then goes to `destination` (either
// may be empty): caption, destination, callback, offset.
FeRow FeRow_GoTo(const std::string& name, FeXY pos, FeXY size, const std::string& caption,
                 const std::string& destination, const std::string& command, int32_t offset = 0);
// A button of the template's size that runs `command`: caption, callback.
FeRow FeRow_Command(const std::string& name, FeXY pos, const std::string& caption, const std::string& command);
// A "VLX5.AccessorWatch" `w` x 20: pos, size, accessor.
FeRow FeRow_Watch(const std::string& name, FeXY pos, int32_t w, const std::string& accessor);
// A "VLX5.AccessorIterator" (a chooser): pos, size, accessor.
FeRow FeRow_Chooser(const std::string& name, FeXY pos, FeXY size, const std::string& accessor);
// A "VLX5.ListBox" whose rows fill the box under its 20-pixel heading:
// pos, size, accessor, width, selectionboxwidth, selectionboxmaxheight,
// then "nolabel" 1, or the heading `label` as "caption" and "label".
FeRow FeRow_ListBox(const std::string& name, FeXY pos, FeXY size, const std::string& accessor,
                    const std::string& label = "");
// The frame behind the rows of a list box at `pos`, `size` (its rows start
// 20 below its top): the fill "<name>" and the border "<name>BORDER" in
// kFeListFrameFill and kFeListFrameBorder (fe_layout_writer.h).
std::vector<FeRow> FeRow_ListFrame(const std::string& name, FeXY pos, FeXY size);
// A "VLX5.GOURAUDBOX" shaded from `top` to `bottom`: pos, size, cUL, cUR,
// cBL, cBR.
FeRow FeRow_ShadedBox(const std::string& name, FeXY pos, FeXY size, uint32_t top, uint32_t bottom);
// A page's backdrop "ID_BACKDROP": 640 wide, down to the bottom bar (or
// `h` high).
constexpr int32_t kFeTablePageH = 440;
FeRow FeRow_Backdrop(uint32_t top, uint32_t bottom, int32_t h = kFeTablePageH);
// A panel or radio group that embeds the layout `file`: pos, size,
// filename.
FeRow FeRow_Panel(const std::string& kind, const std::string& name, FeXY pos, FeXY size, const std::string& file);
// A combo or colour box with its caption, the FE string `labelId`, on its
// left: pos, accessor, labelid.
FeRow FeRow_LabelledBox(const std::string& kind, const std::string& name, FeXY pos, const std::string& accessor,
                        int32_t labelId);
// The box `w` wide, its list too: adds width, selectionboxwidth and size.
FeRow FeRow_Widened(FeRow box, int32_t w);
// A "VLX5.INPUTBOX" on a string accessor: pos, accessor, showstars.
FeRow FeRow_InputBox(const std::string& name, FeXY pos, const std::string& accessor, bool stars);
// A "VLX5.CARSETTINGBUTTON" stepping `accessor` by `step` while held: pos,
// caption, accessor, step.
FeRow FeRow_StepButton(const std::string& name, FeXY pos, const std::string& caption, const std::string& accessor,
                       int32_t step);
// The car of `accessor` turning at the set-up pages' place ("VLX5.3DCAR":
// pos, size, accessor, positiontype), and its name logo under it
// ("VLX5.CarLogo": pos, size, accessor).
FeRow FeRow_TurningCar(const std::string& name, const std::string& accessor);
FeRow FeRow_TurningCarLogo(const std::string& name, const std::string& accessor);
// The car of `accessor` handed to the page's room ("VLX5.3DCAR" in place
// 0): the box is where the room shows the car, whose clicks it takes (the
// roof along its top, the doors and lids by the car's side towards the
// camera).
constexpr int32_t kFeRoomCarX = 205, kFeRoomCarY = 262, kFeRoomCarW = 230, kFeRoomCarH = 104;
// The size the rooms show the sample car at, in percent of the model's own
// (a car of 4.5 metres turning in the middle of the screen, clear of the
// pages' buttons, inside the box above).
constexpr int32_t kFeRoomCarScale = 50;
// How far (percent of the way) the close-up moves in: the car's side with
// its door across the screen (all the way in the camera would stand inside
// the car).
constexpr int32_t kFeRoomCloseUp = 60;
FeRow FeRow_RoomCar(const std::string& name, const std::string& accessor);
// A band behind a group of a room page's controls: dark and mostly opaque,
// so their texts read over the room's scene.
constexpr uint32_t kFeRoomBandColour = 0xD8101820u;
FeRow FeRow_RoomBand(const std::string& name, FeXY pos, FeXY size);

// ---- Template parts ----
// The sample templates' font, and the faces of the common controls: a
// control's face, its hover frame (dark enough for a white caption) and
// its disabled face.
constexpr const char* kFeTableFont = "univers10b.ffn";
constexpr const char* kFeTableFace = "0xff2c4a6e";
constexpr const char* kFeTableHoverFace = "0xff9a5a10";
constexpr const char* kFeTableDimFace = "0xff262626";
// The caption of a button that does nothing, grey on the grey face.
constexpr const char* kFeTableDimCaption = "0xffc4c4c4";
// A template "size" w,h and "state" 0, no parts.
FeTemplate FeTemplate_Sized(const std::string& id, const std::string& description, int32_t w, int32_t h);
FePart FePart_Rect(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& colour);
// A rectangle the size of the control.
FePart FePart_Whole(const std::string& name, const std::string& colour);
// A rectangle the size of the control, inset by `in` on every side.
FePart FePart_Fill(const std::string& name, int32_t in, const std::string& colour);
FePart FePart_Text(const std::string& name, int32_t x, int32_t y, const std::string& text, const std::string& key,
                   const std::string& font = kFeTableFont, const std::string& colour = "0xffffffff");
FePart FePart_LocText(const std::string& name, int32_t x, int32_t y, const std::string& id, const std::string& key,
                      const std::string& font = kFeTableFont, const std::string& colour = "0xffffffff");
FePart FePart_Shape(const std::string& name, int32_t x, int32_t y, const std::string& sheet, int32_t index);
FePart FePart_Data(std::vector<FeAttr> attrs);
FeAttr FeAttr_Str(const std::string& name, const std::string& value = "");
FeAttr FeAttr_Int(const std::string& name, int32_t value);
FeAttr FeAttr_Col(const std::string& name, const std::string& value);
// A text box: a frame, the field, the text and a cursor shown while it is
// focused, over the data `data`.
FeTemplate FeTemplate_TextBox(const std::string& id, const std::string& description, int32_t w, int32_t h,
                              std::vector<FeAttr> data);

}  // namespace tools
