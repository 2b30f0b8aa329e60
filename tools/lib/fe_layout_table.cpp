// Pages and templates as tables of rows; see fe_layout_table.h.
#include "tools/lib/fe_layout_table.h"

#include <cstdio>
#include <utility>

namespace tools {

// Coordinates become "x,y" in decimal with no space, so {640, 480} gives "640,480". Rows, template
// sizes and part positions share this one form.
std::string FeXY_Text(FeXY p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
std::string FeXY_Text(int32_t x, int32_t y) { return FeXY_Text(FeXY{x, y}); }

// Eight zero-padded hex digits after "0x", alpha first: 0xFF181410 gives "0xff181410" and 0 gives
// "0x00000000". That is ten characters and the terminator, which fits the buffer.
std::string FeColour_Text(uint32_t argb) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", argb);
  return s;
}

// Turns a row into a layout instance, with the row's name standing in for an empty section. The
// position is written even at 0,0, then the size, then the row's own values in their order. No key
// is checked for duplicates, so a "size" among the row's values follows the one written from
// row.size.
FeInstance FeTable_Instance(const FeRow& row) {
  FeInstance in{row.section.empty() ? row.name : row.section, row.kind, row.name, row.state, {}};
  in.values.push_back({"pos", FeXY_Text(row.pos), ""});
  // Only a size of 0,0 counts as unset and leaves the key out; {0, 20} is still written as "0,20".
  if (row.size.x != 0 || row.size.y != 0) in.values.push_back({"size", FeXY_Text(row.size), ""});
  for (const FeValue& v : row.values) in.values.push_back({v.key, v.value, ""});
  return in;
}

// The row comes in by value, so the caller's copy keeps its old section.
FeRow FeTable_Section(const std::string& section, FeRow row) {
  row.section = section;
  return row;
}

// Controls keep the order of the rows, and that order matters: the callers put what lies in front
// first and the backdrop last.
FeLayout FeTable_Page(const std::vector<FeValue>& screen, const std::vector<FeRow>& rows) {
  FeLayout l;
  // The screen's values are copied here rather than through FeTable_Instance, so the screen gets
  // no "pos" key.
  l.screen = {"screen", "SCREEN.Plain", "", "", {}};
  for (const FeValue& v : screen) l.screen.values.push_back({v.key, v.value, ""});
  for (const FeRow& r : rows) l.controls.push_back(FeTable_Instance(r));
  return l;
}

// The three plain C strings end up as string values, so none may be null; pass "" for an empty
// one.
std::vector<FeValue> FeTable_Screen(const std::string& id, const std::string& callbacklist, const char* music,
                                    const char* canplaygame, const char* room) {
  return {{"screen", id},
          {"callbacklist", callbacklist},
          {"room", room},
          {"canplaygame", canplaygame},
          {"musicfile", music}};
}

// Unlike FeTable_Screen, this writes no "callbacklist" and no "canplaygame" key, and fixes the
// room and the music.
std::vector<FeValue> FeTable_PanelScreen(const std::string& id) {
  return {{"screen", id}, {"room", kFeRoomNone}, {"musicfile", "NONE"}};
}

FeRow FeRow_Label(const std::string& name, FeXY pos, const std::string& caption, FeXY size) {
  return {"VLX5.MENULABEL", name, pos, size, {{"caption", caption}}};
}

// The size goes out twice: {180, 24} gives "size" 180,24 from the row itself, and "width" 180 and
// "height" 24 after the caller's values.
FeRow FeRow_SizedButton(const std::string& name, FeXY pos, FeXY size, std::vector<FeValue> values) {
  values.push_back({"width", std::to_string(size.x)});
  values.push_back({"height", std::to_string(size.y)});
  return {"VLX5.GOTOBUTTON", name, pos, size, std::move(values)};
}

// All four keys are written even when empty: a button that only runs a command passes "" as its
// destination.
FeRow FeRow_GoTo(const std::string& name, FeXY pos, FeXY size, const std::string& caption,
                 const std::string& destination, const std::string& command, int32_t offset) {
  return FeRow_SizedButton(
      name, pos, size,
      {{"caption", caption}, {"destination", destination}, {"callback", command}, {"offset", std::to_string(offset)}});
}

// The size stays zero, so the instance has no size, width or height key and those are left to the
// control's template.
FeRow FeRow_Command(const std::string& name, FeXY pos, const std::string& caption, const std::string& command) {
  return {"VLX5.GOTOBUTTON", name, pos, {}, {{"caption", caption}, {"callback", command}}};
}

FeRow FeRow_Watch(const std::string& name, FeXY pos, int32_t w, const std::string& accessor) {
  return {"VLX5.AccessorWatch", name, pos, {w, 20}, {{"accessor", accessor}}};
}

FeRow FeRow_Chooser(const std::string& name, FeXY pos, FeXY size, const std::string& accessor) {
  return {"VLX5.AccessorIterator", name, pos, size, {{"accessor", accessor}}};
}

// The selection box gets the full width but 20 less than the height: a size of 200 by 120 gives a
// "selectionboxmaxheight" of 100. Keep size.y above 20, or that value drops to zero or below.
FeRow FeRow_ListBox(const std::string& name, FeXY pos, FeXY size, const std::string& accessor,
                    const std::string& label) {
  const std::string w = std::to_string(size.x);
  FeRow r{"VLX5.ListBox",
          name,
          pos,
          size,
          {{"accessor", accessor},
           {"width", w},
           {"selectionboxwidth", w},
           {"selectionboxmaxheight", std::to_string(size.y - 20)}}};
  if (label.empty()) {
    r.values.push_back({"nolabel", "1"});
  } else {
    // A label is written under both keys, while an empty one writes neither and sets "nolabel"
    // instead.
    r.values.push_back({"caption", label});
    r.values.push_back({"label", label});
  }
  return r;
}

// Takes the same position and size as the list box it frames, and skips the top 20 pixels just as
// FeRow_ListBox does for its selection box. For 40,60 and 200 by 120 the fill is at 40,80 with 200
// by 100, and the border at 39,79 with 202 by 102. The fill comes first because the larger, solid
// border has to lie behind it.
std::vector<FeRow> FeRow_ListFrame(const std::string& name, FeXY pos, FeXY size) {
  const FeXY at{pos.x, pos.y + 20};
  const FeXY box{size.x, size.y - 20};
  return {FeRow_ShadedBox(name, at, box, kFeListFrameFill, kFeListFrameFill),
          FeRow_ShadedBox(name + "BORDER", {at.x - 1, at.y - 1}, {box.x + 2, box.y + 2}, kFeListFrameBorder,
                          kFeListFrameBorder)};
}

// The colours are given per corner, with both upper ones alike and both lower ones alike, so the
// shade runs from top to bottom; equal colours give a flat box.
FeRow FeRow_ShadedBox(const std::string& name, FeXY pos, FeXY size, uint32_t top, uint32_t bottom) {
  const std::string t = FeColour_Text(top), b = FeColour_Text(bottom);
  return {"VLX5.GOURAUDBOX", name, pos, size, {{"cUL", t}, {"cUR", t}, {"cBL", b}, {"cBR", b}}};
}

// Spans 640 pixels from the top left corner, so it belongs at the end of a page's rows, behind the
// other controls.
FeRow FeRow_Backdrop(uint32_t top, uint32_t bottom, int32_t h) {
  return FeRow_ShadedBox("ID_BACKDROP", {0, 0}, {640, h}, top, bottom);
}

FeRow FeRow_Panel(const std::string& kind, const std::string& name, FeXY pos, FeXY size, const std::string& file) {
  return {kind, name, pos, size, {{"filename", file}}};
}

FeRow FeRow_LabelledBox(const std::string& kind, const std::string& name, FeXY pos, const std::string& accessor,
                        int32_t labelId) {
  return {kind, name, pos, {}, {{"accessor", accessor}, {"labelid", std::to_string(labelId)}}};
}

// Appends keys without replacing any and leaves box.size alone. Give it a row with no size and
// none of these keys, such as one from FeRow_LabelledBox, if each key is to appear once.
FeRow FeRow_Widened(FeRow box, int32_t w) {
  for (const char* key : {"width", "selectionboxwidth"}) box.values.push_back({key, std::to_string(w)});
  box.values.push_back({"size", FeXY_Text(w, 20)});
  return box;
}

FeRow FeRow_InputBox(const std::string& name, FeXY pos, const std::string& accessor, bool stars) {
  return {"VLX5.INPUTBOX", name, pos, {}, {{"accessor", accessor}, {"showstars", stars ? "1" : "0"}}};
}

FeRow FeRow_StepButton(const std::string& name, FeXY pos, const std::string& caption, const std::string& accessor,
                       int32_t step) {
  return {"VLX5.CARSETTINGBUTTON",
          name,
          pos,
          {},
          {{"caption", caption}, {"accessor", accessor}, {"step", std::to_string(step)}}};
}

// FeRow_TurningCarLogo places itself by the same constants, so moving or resizing the car's area
// moves the logo with it.
FeRow FeRow_TurningCar(const std::string& name, const std::string& accessor) {
  return {"VLX5.3DCAR",
          name,
          {kFESetupCarX, kFESetupCarY},
          {kFESetupCarW, kFESetupCarH},
          {{"accessor", accessor}, {"positiontype", std::to_string(kFESetupCarPlace)}}};
}

FeRow FeRow_RoomCar(const std::string& name, const std::string& accessor) {
  return {"VLX5.3DCAR",
          name,
          {kFeRoomCarX, kFeRoomCarY},
          {kFeRoomCarW, kFeRoomCarH},
          {{"accessor", accessor}, {"positiontype", "0"}, {"roomscale", std::to_string(kFeRoomCarScale)},
           {"closeup", std::to_string(kFeRoomCloseUp)}}};
}

FeRow FeRow_RoomBand(const std::string& name, FeXY pos, FeXY size) {
  return FeRow_ShadedBox(name, pos, size, kFeRoomBandColour, kFeRoomBandColour);
}

// Sits 10 pixels in from the left edge of the car's area and 6 below its bottom.
FeRow FeRow_TurningCarLogo(const std::string& name, const std::string& accessor) {
  return {
      "VLX5.CarLogo", name, {kFESetupCarX + 10, kFESetupCarY + kFESetupCarH + 6}, {200, 30}, {{"accessor", accessor}}};
}

// Fills in only the attributes; parts and states stay empty for the caller to set.
FeTemplate FeTemplate_Sized(const std::string& id, const std::string& description, int32_t w, int32_t h) {
  FeTemplate t{id, description, {}, {}, {}, {}};
  t.attrs = {{"size", FeXY_Text(w, h)}, {"state", "0"}};
  return t;
}

FePart FePart_Rect(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& colour) {
  return {name, "RECT", {{"pos", FeXY_Text(x, y)}, {"size", FeXY_Text(w, h)}, {"color", colour}}};
}

// The size is written as an expression on the control's own size, not as numbers, so the part
// follows the control when its size differs from the template's.
FePart FePart_Whole(const std::string& name, const std::string& colour) {
  return {name, "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", colour}}};
}

// Leaves a rim of `in` pixels on each side, hence twice that off the size: 2 gives "2,2" and
// "control.size.x-4,control.size.y-4". A negative inset would put two minus signs in the
// expression.
FePart FePart_Fill(const std::string& name, int32_t in, const std::string& colour) {
  const std::string twice = std::to_string(2 * in);
  return {name,
          "RECT",
          {{"pos", FeXY_Text(in, in)},
           {"size", "control.size.x-" + twice + ",control.size.y-" + twice},
           {"color", colour}}};
}

// The last field of the "text" attribute names the layout key that supplies the text; `text` is
// the value held in the template itself.
FePart FePart_Text(const std::string& name, int32_t x, int32_t y, const std::string& text, const std::string& key,
                   const std::string& font, const std::string& colour) {
  return {name,
          "TEXT",
          {{"pos", FeXY_Text(x, y)},
           {"fontPathName", font},
           {"foreColor", colour},
           {"backColor", "0"},
           {"text", text, "", "", key}}};
}

FePart FePart_LocText(const std::string& name, int32_t x, int32_t y, const std::string& id, const std::string& key,
                      const std::string& font, const std::string& colour) {
  // A text part whose text is the FE string `id` (the layout's `key`).
  FePart p = FePart_Text(name, x, y, "", "", font, colour);
  // The part was built as plain text with an empty text and no key, and that attribute stays in
  // it; the layout's key is tied to "stringID" alone.
  p.kind = "LOCALIZEDTEXT";
  p.attrs.push_back({"stringID", id, "", "", key});
  return p;
}

FePart FePart_Shape(const std::string& name, int32_t x, int32_t y, const std::string& sheet, int32_t index) {
  return {name, "SHAPE", {{"pos", FeXY_Text(x, y)}, {"shapePathName", sheet}, {"shapeIndex", std::to_string(index)}}};
}

FePart FePart_Data(std::vector<FeAttr> attrs) { return {"data", "DATA", std::move(attrs)}; }

// These three differ only in the type they put in the third field, which the attributes of the
// drawn parts above leave out.
FeAttr FeAttr_Str(const std::string& name, const std::string& value) { return {name, value, "STRING"}; }
FeAttr FeAttr_Int(const std::string& name, int32_t value) { return {name, std::to_string(value), "INT"}; }
FeAttr FeAttr_Col(const std::string& name, const std::string& value) { return {name, value, "COLOR"}; }

// The frame covers the whole control and the field is set in by 2, which leaves a 2-pixel rim. The
// caller's data goes in as the last part.
FeTemplate FeTemplate_TextBox(const std::string& id, const std::string& description, int32_t w, int32_t h,
                              std::vector<FeAttr> data) {
  FeTemplate t = FeTemplate_Sized(id, description, w, h);
  t.parts = {FePart_Whole("frame", "0xff7f98b0"), FePart_Fill("field", 2, "0xff0c1622"),
             FePart_Text("hitext", 6, 5, "", ""), FePart_Rect("cursor", 0, 4, 2, 16, "0xffe0a020"),
             FePart_Data(std::move(data))};
  // States refer to parts by name, so renaming a part means changing it here too. The cursor is
  // listed only in "focused"; the data part is in neither state.
  t.states = {{"normal", {"frame", "field", "hitext"}}, {"focused", {"frame", "field", "hitext", "cursor"}}};
  return t;
}

}  // namespace tools
