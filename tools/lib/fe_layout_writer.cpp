#include "tools/lib/fe_layout_writer.h"

#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

void AddAttr(std::vector<ParamEntry>* out, const FeAttr& a) {
  out->push_back({a.name + ".value", a.value, ""});
  if (!a.flags.empty()) out->push_back({a.name + ".flags", a.flags, ""});
  if (!a.screenkey.empty()) out->push_back({a.name + ".screenkey", a.screenkey, ""});
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + names[i];
  return s;
}

ParamSection PartSection(const FePart& p) {
  ParamSection s{"part." + p.name, {{"id", p.kind, ""}}, {}};
  if (p.kind == "DATA") {
    std::vector<std::string> names;
    for (const FeAttr& a : p.attrs) names.push_back(a.name);
    s.entries.push_back({"attributes.value", JoinNames(names), ""});
    for (const FeAttr& a : p.attrs) s.entries.push_back({a.name + ".type", a.type, ""});
  }
  bool posFlags = false, sizeFlags = false;
  for (const FeAttr& a : p.attrs) {
    AddAttr(&s.entries, a);
    if (a.name == "pos" && !a.flags.empty()) posFlags = true;
    if (a.name == "size" && !a.flags.empty()) sizeFlags = true;
  }
  if (p.kind != "DATA") {
    if (!posFlags) s.entries.push_back({"pos.flags", "HIDDEN", ""});
    if (!sizeFlags) s.entries.push_back({"size.flags", "HIDDEN", ""});
  }
  return s;
}

void AddInstance(ParamDoc* d, const FeInstance& in) {
  ParamSection s{in.section, {}, {}};
  if (!in.id.empty()) s.entries.push_back({"id", in.id, ""});
  if (!in.name.empty()) s.entries.push_back({"name", in.name, ""});
  if (!in.state.empty()) s.entries.push_back({"state", in.state, ""});
  for (const ParamEntry& e : in.values) s.entries.push_back(e);
  d->sections.push_back(std::move(s));
}

bool SaveText(const fs::path& p, const std::string& text) {
  return TOOLS_savebytes(p.string(), std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

std::string FeLayoutWriter_Template(const FeTemplate& t) {
  ParamDoc d;
  ParamSection control{"control", {{"id", t.id, ""}, {"description", t.description, ""}}, {}};
  std::vector<std::string> parts, states;
  for (const FePart& p : t.parts) parts.push_back(p.name);
  for (const FeState& s : t.states) states.push_back(s.name);
  if (!t.partsList.empty()) control.entries.push_back({"parts", t.partsList, ""});
  else if (!parts.empty()) control.entries.push_back({"parts", JoinNames(parts), ""});
  if (!states.empty()) control.entries.push_back({"states", JoinNames(states), ""});
  for (const FeAttr& a : t.attrs) AddAttr(&control.entries, a);
  for (const ParamEntry& e : t.extra) control.entries.push_back(e);
  d.sections.push_back(std::move(control));
  for (const FePart& p : t.parts) d.sections.push_back(PartSection(p));
  for (const FeState& s : t.states) d.sections.push_back({"state." + s.name, {{"parts", JoinNames(s.parts), ""}}, {}});
  return ParamWriter_Build(d);
}

std::string FeLayoutWriter_Layout(const FeLayout& layout) {
  ParamDoc d;
  AddInstance(&d, layout.screen);
  for (const FeInstance& c : layout.controls) AddInstance(&d, c);
  return ParamWriter_Build(d);
}

std::vector<FeSampleTemplate> FeLayoutWriter_SampleTemplates() {
  std::vector<FeSampleTemplate> out;

  FeTemplate screen{"SCREEN.Plain", "a plain screen", {}, {}, {}, {}};
  screen.parts.push_back({"data",
                          "DATA",
                          {{"screen", "", "STRING", "", "screen"},
                           {"callbacklist", "", "STRING", "", "callbacklist"},
                           {"room", "", "STRING", "", "room"},
                           {"canplaygame", "0", "INT", "", "canplaygame"},
                           {"musicfile", "", "STRING", "", "musicfile"}}});
  out.push_back({"plain.scr", screen});

  FeTemplate button{"VLX5.Button", "a button: a face, a hover frame and a caption", {}, {}, {}, {}};
  button.attrs = {{"size", "120,40"}, {"state", "0"}};
  button.parts.push_back({"bg", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"},
                                         {"color", "0xff204080"}}});
  button.parts.push_back({"hi", "RECT", {{"pos", "2,2"}, {"size", "control.size.x-4,control.size.y-4"},
                                         {"color", "0xffe0c020"}}});
  button.parts.push_back({"caption", "TEXT", {{"pos", "8,8"}, {"fontPathName", "fesample.ffn"},
                                              {"foreColor", "0xffffffff"}, {"backColor", "0"},
                                              {"text", "Button", "", "", "caption"}}});
  button.parts.push_back({"data", "DATA", {{"goto", "", "STRING"}, {"command", "", "STRING"},
                                           {"hovercolor", "0xffe0c020", "COLOR"}}});
  button.states = {{"normal", {"bg", "caption"}}, {"hover", {"bg", "hi", "caption"}}};
  out.push_back({"button.ctr", button});

  FeTemplate input{"VLX5.InputBox", "a text input box", {}, {}, {}, {}};
  input.attrs = {{"size", "200,30"}, {"state", "0"}};
  input.parts.push_back({"frame", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"},
                                           {"color", "0xff808080"}}});
  input.parts.push_back({"field", "RECT", {{"pos", "4,4"}, {"size", "control.size.x-8,control.size.y-8"},
                                           {"color", "0xff101010"}}});
  input.parts.push_back({"text", "TEXT", {{"pos", "6,6"}, {"fontPathName", "fesample.ffn"},
                                          {"foreColor", "0xffffffff"}, {"backColor", "0"},
                                          {"text", "", "", "", "text"}}});
  input.parts.push_back({"data", "DATA", {{"maxchars", "16", "INT"}}});
  input.states = {{"normal", {"frame", "field", "text"}}};
  out.push_back({"inputbox.ctr", input});

  FeTemplate plain{"VLX5.Control", "a plain control", {{"size", "50,50"}}, {}, {}, {}};
  out.push_back({"control.ctr", plain});

  FeTemplate bar{"VLX5.BOTTOMBARBUTTON", "a bottom bar button: normal, hover and disabled faces", {}, {}, {}, {}};
  bar.attrs = {{"size", "100,30"}, {"state", "0"}};
  bar.parts.push_back({"bg", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"},
                                      {"color", "0xff602020"}}});
  bar.parts.push_back({"hi", "RECT", {{"pos", "2,2"}, {"size", "control.size.x-4,control.size.y-4"},
                                      {"color", "0xffe0c020"}}});
  bar.parts.push_back({"dim", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"},
                                       {"color", "0xff303030"}}});
  // The caption starts right of the picture (16 pixels wide at x 4).
  bar.parts.push_back({"caption", "TEXT", {{"pos", "24,6"}, {"fontPathName", "fesample.ffn"},
                                           {"foreColor", "0xffffffff"}, {"backColor", "0"},
                                           {"text", "", "", "", "caption"}}});
  // What the animating button draws itself: a picture whose frame it
  // animates and the label of its state (string ids, none by default).
  bar.parts.push_back({"picture", "SHAPE", {{"pos", "4,7"}, {"shapePathName", "WeeIcons.fsh"}, {"shapeIndex", "2"}}});
  for (const char* label : {"label", "hoverlabel", "disabledlabel"})
    bar.parts.push_back({label, "LOCALIZEDTEXT", {{"pos", "26,6"}, {"fontPathName", "univers10b.ffn"},
                                                  {"foreColor", "0xffffffff"}, {"backColor", "0"}, {"text", ""},
                                                  {"stringID", "0", "", "", std::string(label) + "id"}}});
  bar.parts.push_back({"data", "DATA", {{"destination", "", "STRING"}, {"offset", "0", "INT"},
                                        {"callback", "", "STRING"}, {"dropshadow", "0", "INT"},
                                        {"glintybox", "-1", "INT"}, {"picoffy", "0", "INT"},
                                        {"startframe", "2", "INT"}, {"endframe", "5", "INT"},
                                        {"totalticks", "64", "INT"}, {"mindelay", "64", "INT"},
                                        {"maxdelay", "192", "INT"}, {"hoverstartframe", "6", "INT"},
                                        {"hoverendframe", "9", "INT"}, {"hovertotalticks", "32", "INT"},
                                        {"hovermindelay", "0", "INT"}, {"hovermaxdelay", "0", "INT"},
                                        {"hovermousedownstartframe", "10", "INT"},
                                        {"hovermousedownendframe", "11", "INT"},
                                        {"hovermousedowntotalticks", "16", "INT"},
                                        {"hovermousedownmindelay", "0", "INT"},
                                        {"hovermousedownmaxdelay", "0", "INT"},
                                        {"seperatehovermousedown", "1", "INT"}}});
  bar.states = {{"normal", {"bg", "caption"}}, {"hover", {"bg", "hi", "caption"}}, {"disabled", {"dim", "caption"}}};
  out.push_back({"bottombarbutton.ctr", bar});

  FeTemplate label{"VLX5.MENULABEL", "a line of text", {}, {}, {}, {}};
  label.attrs = {{"size", "200,18"}};
  label.parts = {{"caption", "TEXT",
                  {{"pos", "0,0"}, {"fontPathName", "univers10b.ffn"}, {"foreColor", "0xffc8d8e8"}, {"backColor", "0"},
                   {"text", "", "", "", "caption"}}}};
  label.states = {{"normal", {"caption"}}, {"hidden", {}}};
  out.push_back({"menulabel.ctr", label});

  // The car of a car accessor as a model: in the page's room (position type
  // 0) or turning at a place of its own (1 to 3).  The control draws it all.
  FeTemplate car{"VLX5.3DCAR", "the chosen car as a turning model", {}, {}, {}, {}};
  car.attrs = {{"size", "200,120"}, {"state", "0"}};
  car.parts = {{"data", "DATA",
                {{"accessor", "", "STRING"}, {"positiontype", "0", "INT"}, {"damage", "0", "INT"}}}};
  car.states = {{"normal", {}}, {"hover", {}}};
  out.push_back({"3dcar.ctr", car});

  // A car's name logo, a pair of shapes of its logo sheet aligned in the
  // rectangle ("align" 0 left, 1 centred, 2 right).  The control draws it.
  FeTemplate logo{"VLX5.CarLogo", "a car's name logo", {}, {}, {}, {}};
  logo.attrs = {{"size", "200,30"}, {"state", "0"}};
  logo.parts = {{"data", "DATA", {{"accessor", "", "STRING"}, {"align", "0", "INT"}, {"othersource", "", "STRING"}}}};
  logo.states = {{"normal", {}}};
  out.push_back({"carlogo.ctr", logo});

  // An accessor's text word-wrapped to the "area" part's width, shown at
  // once ("animating" 1 would wait, fade the old text out and reveal the
  // new one a letter at a time).  A layout may give the text's colour
  // ("textcolor").
  FeTemplate wrap{"VLX5.WORDWRAPACCESSORWATCH", "an accessor's text, word-wrapped", {}, {}, {}, {}};
  wrap.attrs = {{"size", "260,36"}, {"state", "0"}};
  wrap.parts = {{"label", "TEXT",
                 {{"pos", "0,0"}, {"fontPathName", "univers10b.ffn"}, {"foreColor", "0xffe8d890", "", "", "textcolor"},
                  {"backColor", "0"},
                  {"text", "", "", "", "label"}}},
                {"area", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", "0"}}},
                {"data", "DATA", {{"accessor", "", "STRING"}, {"align", "0", "INT"}, {"animating", "0", "INT"}}}};
  wrap.states = {{"normal", {}}, {"hidden", {}}};
  out.push_back({"wordwrapwatch.ctr", wrap});

  FeTemplate cash{"VLX5.CASHPANEL", "a bottom bar panel that the bar hides outside career games", {}, {}, {}, {}};
  cash.attrs = {{"size", "90,30"}, {"state", "0"}};
  cash.parts.push_back({"bg", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"},
                                       {"color", "0xff206020"}}});
  cash.states = {{"normal", {"bg"}}, {"hidden", {}}};
  out.push_back({"cashpanel.ctr", cash});
  return out;
}

FeLayout FeLayoutWriter_SampleLayout() {
  FeLayout l;
  l.screen = {"screen", "SCREEN.Plain", "", "", {{"screen", "SAMPLE", ""}, {"callbacklist", "SAMPLEMENU", ""},
                                                {"room", "NONE", ""}, {"canplaygame", "1", ""},
                                                {"musicfile", "menu.mus", ""}}};
  // A over B over C: A and B overlap at x 160..220, y 120..140; B and C at
  // x 220..280, y 140..160.
  l.controls.push_back({"ButtonA", "VLX5.Button", "ID_BUTTON_A", "normal", {{"pos", "100,100", ""}, {"caption", "Start", ""}}});
  l.controls.push_back({"ButtonB", "VLX5.Button", "ID_BUTTON_B", "normal", {{"pos", "160,120", ""}, {"caption", "Options", ""}}});
  l.controls.push_back({"ButtonC", "VLX5.Button", "ID_BUTTON_C", "normal", {{"pos", "220,140", ""}, {"caption", "Quit", ""}}});
  l.controls.push_back({"Name", "VLX5.InputBox", "ID_NAME", "", {{"pos", "100,300", ""}, {"text", "Player", ""}}});
  l.controls.push_back({"Spacer", "VLX5.Control", "ID_SPACER", "", {{"pos", "400,300", ""}}});
  return l;
}

FeLayout FeLayoutWriter_BottomBarLayout() {
  FeLayout l;
  l.screen = {"screen", "SCREEN.Plain", "", "", {{"screen", "BOTTOMBAR", ""}, {"canplaygame", "0", ""}}};
  // Each button runs the command of its key: Back as B, Exit as Escape.
  l.controls.push_back({"Back", "VLX5.BOTTOMBARBUTTON", "ID_BACKBUTTON", "normal",
                        {{"pos", "10,445", ""}, {"caption", "Back", ""}, {"callback", "GOBACK", ""}}});
  l.controls.push_back({"Options", "VLX5.BOTTOMBARBUTTON", "ID_OPTIONSBUTTON", "normal",
                        {{"pos", "115,445", ""}, {"caption", "Options", ""}, {"callback", "OPTIONS", ""}}});
  l.controls.push_back({"Play", "VLX5.BOTTOMBARBUTTON", "ID_PLAYGAMEBUTTON", "normal",
                        {{"pos", "530,445", ""}, {"caption", "Play", ""}, {"callback", "PLAYGAME", ""}}});
  l.controls.push_back({"Exit", "VLX5.BOTTOMBARBUTTON", "ID_EXITBUTTON", "normal",
                        {{"pos", "425,445", ""}, {"caption", "Exit", ""}, {"callback", "QUIT", ""}}});
  l.controls.push_back({"Cash", "VLX5.CASHPANEL", "ID_CASHBKGD", "normal", {{"pos", "225,445", ""}}});
  l.controls.push_back({"Account", "VLX5.CASHPANEL", "ID_ACCOUNTTHINGY", "normal", {{"pos", "320,445", ""}}});
  return l;
}

namespace {

// The bottom bar's Play stays off on these pages: the set-up page's own
// Race button starts the race (it opens the machine's own game first),
// which the bar's PLAYGAME alone would not.
FeInstance Page(const char* screen, const char* callbacklist, const char* music, const char* room = "NONE") {
  return {"screen", "SCREEN.Plain", "", "", {{"screen", screen, ""}, {"callbacklist", callbacklist, ""},
                                             {"room", room, ""}, {"canplaygame", "0", ""},
                                             {"musicfile", music, ""}}};
}

FeInstance Button(const char* name, int32_t x, int32_t y, const char* caption, const char* go,
                  const char* command) {
  const std::string w = std::to_string(kFESetupButtonW), h = std::to_string(kFESetupButtonH);
  return {name, "VLX5.GOTOBUTTON", name, "",
          {{"pos", std::to_string(x) + "," + std::to_string(y), ""}, {"size", w + "," + h, ""},
           {"caption", caption, ""}, {"destination", go, ""}, {"callback", command, ""}, {"width", w, ""},
           {"height", h, ""}}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {{"pos", std::to_string(x) + "," + std::to_string(y), ""},
                                             {"caption", text, ""}}};
}

FeInstance Chooser(const char* name, int32_t y, const char* accessor) {
  return {name, "VLX5.AccessorIterator", name, "",
          {{"pos", std::to_string(kFESetupChooserX) + "," + std::to_string(y), ""},
           {"size", std::to_string(kFESetupChooserW) + "," + std::to_string(kFESetupChooserH), ""},
           {"accessor", accessor, ""}}};
}

FeInstance Backdrop(uint32_t top, uint32_t bottom) {
  char t[16], b[16];
  std::snprintf(t, sizeof t, "0x%08x", top);
  std::snprintf(b, sizeof b, "0x%08x", bottom);
  return {"ID_BACKDROP", "VLX5.GOURAUDBOX", "ID_BACKDROP", "",
          {{"pos", "0,0", ""}, {"size", "640,440", ""}, {"cUL", t, ""}, {"cUR", t, ""}, {"cBL", b, ""},
           {"cBR", b, ""}}};
}

}  // namespace

const std::vector<FESetupChooser>& FeLayoutWriter_SetupChoosers() {
  static const std::vector<FESetupChooser> choosers = {
      {"ID_CAR", "Car", "zMergedList.Car"},
      {"ID_TRACK", "Track", "Track1.Track"},
      {"ID_LAPSSELECTOR", "Laps", "Track1.Laps"},
  };
  return choosers;
}

const std::vector<FESetupChooser>& FeLayoutWriter_SetupOptions() {
  static const std::vector<FESetupChooser> options = {
      {"ID_DAMAGE", "Damage", "Game.Damage"},  {"ID_ABS", "ABS", "Car.ABS"},
      {"ID_TRACTION", "Traction", "Car.Traction"}, {"ID_ROOF", "Roof", "Car.Roof"},
      {"ID_COLLISION", "Collisions", "Comms.Collision"},
  };
  return options;
}

const std::vector<FESecondButton>& FeLayoutWriter_SecondButtons() {
  static const std::vector<FESecondButton> buttons = {
      {"ID_PREVTRACK", "Previous track", "TRACK1DEC"},
      {"ID_NEXTTRACK", "Next track", "TRACK1INC"},
      {"ID_PREVLOOPED", "Previous circuit", "LOOPEDDEC"},
      {"ID_NEXTLOOPED", "Next circuit", "LOOPEDINC"},
      {"ID_PREVKOTRACK", "Previous knockout track", "KNOCKOUTTRACKDEC"},
      {"ID_NEXTKOTRACK", "Next knockout track", "KNOCKOUTTRACKINC"},
      {"ID_FEWERREMAINING", "Fewer tour tracks", "TOURNREMAINDEC"},
      {"ID_MOREREMAINING", "More tour tracks", "TOURNREMAININC"},
      {"ID_RANDOMKNOCKOUT", "Random knockout", "MAKERANDOMKNOCKOUT"},
      {"ID_ALLCARS", "Every car", "CHEATALLCARS"},
      {"ID_CLEARACCOUNT", "Forget the account", "CLEARACCOUNTINFO"},
      {"ID_LOADREPLAYBUTTON", "Watch the replay", "STARTREPLAY"},
      {"ID_REMOVEREPLAYBUTTON", "Remove the replay", "KILLREPLAY"},
  };
  return buttons;
}

std::vector<FeSampleLayout> FeLayoutWriter_FrontendLayouts() {
  std::vector<FeSampleLayout> out;
  FeLayout setup;
  // The first page is the main menu's: its command screen takes the
  // profiles page's commands, which opens over it on the first Run, and
  // runs the Race button's PLAYSINGLE.
  setup.screen = Page("ID_SCREEN", "ID_MAINSCREEN", "NONE");
  setup.controls.push_back(Label("ID_TITLE", kFESetupChooserX, 24, "Race set-up"));
  int32_t y = kFESetupChooserY;
  for (const FESetupChooser& c : FeLayoutWriter_SetupChoosers()) {
    setup.controls.push_back(Label((std::string(c.name) + "LABEL").c_str(), kFESetupChooserX, y, c.caption));
    setup.controls.push_back(Chooser(c.name, y + 20, c.accessor));
    y += kFESetupChooserStep;
  }
  setup.controls.push_back(Button("ID_PLAY", kFESetupChooserX, y + 10, "Race", "", "PLAYSINGLE"));
  setup.controls.push_back(Button("ID_MAINMENU", kFESetupMenuX, kFESetupChooserY + 20, "Profiles and network",
                                  "mainmenu", ""));
  setup.controls.push_back(Button("ID_OPTIONS", kFESetupMenuX, kFESetupChooserY + 20 + kFESetupButtonStep,
                                  "Options", "options", ""));
  setup.controls.push_back(Button("ID_GOTO_SECOND", kFESetupMenuX, kFESetupChooserY + 20 + 2 * kFESetupButtonStep,
                                  "More", "second", ""));
  setup.controls.push_back(Button("ID_QUIT", kFESetupChooserX, y + 10 + kFESetupButtonStep, "Quit", "", "QUIT"));
  // The race options: each a label and a chooser, switched on and off by
  // the command screen as the game type and the car allow.
  int32_t oy = kFESetupOptionsY;
  for (const FESetupChooser& o : FeLayoutWriter_SetupOptions()) {
    // The label ends before its chooser, whose left arrow takes the click.
    FeInstance label = Label((std::string(o.name) + "LABEL").c_str(), kFESetupChooserX, oy + 3, o.caption);
    label.values.push_back({"size", std::to_string(kFESetupOptionX - kFESetupChooserX - 4) + ",18", ""});
    setup.controls.push_back(label);
    FeInstance chooser = Chooser(o.name, oy, o.accessor);
    chooser.values[0].value = std::to_string(kFESetupOptionX) + "," + std::to_string(oy);
    chooser.values[1].value = std::to_string(kFESetupOptionW) + "," + std::to_string(kFESetupChooserH);
    setup.controls.push_back(chooser);
    oy += kFESetupOptionStep;
  }
  // The merged list's colour (another's car) or set-up (an owned car) page.
  setup.controls.push_back(Button("ID_MERGEDLISTCOLOR", kFESetupMenuX, kFESetupChooserY + 20 + 3 * kFESetupButtonStep,
                                  "Colour", "paintshop", ""));
  setup.controls.push_back(Button("ID_MERGEDLISTCARSETUP", kFESetupMenuX,
                                  kFESetupChooserY + 20 + 3 * kFESetupButtonStep, "Car set-up", "carsetup", ""));
  // The chosen car, turning at the lower right of the page.
  setup.controls.push_back({"ID_CAR3D", "VLX5.3DCAR", "ID_CAR3D", "",
                            {{"pos", std::to_string(kFESetupCarX) + "," + std::to_string(kFESetupCarY), ""},
                             {"size", std::to_string(kFESetupCarW) + "," + std::to_string(kFESetupCarH), ""},
                             {"accessor", "zMergedList.Car", ""},
                             {"positiontype", std::to_string(kFESetupCarPlace), ""}}});
  // The chosen car's name logo, under it from its left (clear of the
  // colour and set-up buttons above the car).
  setup.controls.push_back({"ID_CARLOGO", "VLX5.CarLogo", "ID_CARLOGO", "",
                            {{"pos", std::to_string(kFESetupCarX + 10) + "," +
                                         std::to_string(kFESetupCarY + kFESetupCarH + 6), ""},
                             {"size", "200,30", ""},
                             {"accessor", "zMergedList.Car", ""}}});
  setup.controls.push_back(Backdrop(kFESetupTop, kFESetupBottom));
  out.push_back({"gamesetup.lay", setup});
  FeLayout second;
  second.screen = Page("ID_SCREEN", "ID_NONE", "NONE");
  second.controls.push_back(Label("ID_TITLE", kFESetupChooserX, 24, "More"));
  // The track the steppers move, word-wrapped under the title.
  second.controls.push_back({"ID_TRACKNAME", "VLX5.WORDWRAPACCESSORWATCH", "ID_TRACKNAME", "",
                             {{"pos", std::to_string(kFESetupChooserX) + ",40", ""},
                              {"accessor", "Track1.Track", ""}}});
  const std::vector<FESecondButton>& buttons = FeLayoutWriter_SecondButtons();
  for (size_t i = 0; i < buttons.size(); ++i) {
    const int32_t column = int32_t(i % 2), row = int32_t(i / 2);
    second.controls.push_back(Button(buttons[i].name, kFESetupChooserX + column * (kFESetupButtonW + 20),
                                     kFESecondButtonY + row * kFESetupButtonStep, buttons[i].caption, "",
                                     buttons[i].command));
  }
  second.controls.push_back(Button("ID_GOTO_CREDITS", kFESetupChooserX, 380, "Credits", "credits", ""));
  second.controls.push_back(Button("ID_BACK", 400, 380, "Back", "", "GOBACK"));
  second.controls.push_back(Backdrop(kFESetupTop, kFESetupBottom));
  out.push_back({"second.lay", second});
  for (const char* backdrop : {"screenempty.lay", "screenveryempty.lay"}) {
    FeLayout b;
    b.screen = Page("", "", "", "");
    out.push_back({backdrop, b});
  }
  return out;
}

bool FeLayoutWriter_SavePages(const std::string& dirName, const char* writer, std::initializer_list<const char*> folders,
                              const std::vector<FeSampleTemplate>& templates, const std::vector<FeSampleLayout>& layouts) {
  const fs::path dir(dirName);
  std::error_code ec;
  for (const char* sub : {kFeSampleTemplateDir, kFeSampleLayoutDir}) fs::create_directories(dir / sub, ec);
  for (const char* sub : folders)
    if (!ec) fs::create_directories(dir / sub, ec);
  if (ec) {
    KILN_ERROR("%s - cannot make the folders of %s\n", writer, dirName.c_str());
    return false;
  }
  for (const FeSampleTemplate& t : templates)
    if (!SaveText(dir / kFeSampleTemplateDir / t.file, FeLayoutWriter_Template(t.t))) return false;
  for (const FeSampleLayout& l : layouts)
    if (!SaveText(dir / kFeSampleLayoutDir / l.file, FeLayoutWriter_Layout(l.layout))) return false;
  return true;
}

bool FeLayoutWriter_WriteSampleFiles(const std::string& dirName) {
  const fs::path dir(dirName);
  if (!FeLayoutWriter_SavePages(dirName, "FeLayoutWriter_WriteSampleFiles", {"art"}, FeLayoutWriter_SampleTemplates(),
                                FeLayoutWriter_FrontendLayouts()))
    return false;
  return SaveText(dir / kFeSampleLayoutDir / "sample.lay", FeLayoutWriter_Layout(FeLayoutWriter_SampleLayout())) &&
         SaveText(dir / kFeSampleLayoutDir / "bottombar.lay", FeLayoutWriter_Layout(FeLayoutWriter_BottomBarLayout())) &&
         TOOLS_savebytes((dir / "art" / "fesample.ffn").string(), ffn_samples()[0].bytes);
}

std::vector<FeInstance> FeLayoutWriter_ListFrame(const std::string& name, int32_t x, int32_t y, int32_t w,
                                                 int32_t h) {
  auto box = [](const std::string& id, int32_t bx, int32_t by, int32_t bw, int32_t bh, uint32_t colour) {
    char c[16];
    std::snprintf(c, sizeof c, "0x%08x", colour);
    return FeInstance{id, "VLX5.GOURAUDBOX", id, "",
                      {{"pos", std::to_string(bx) + "," + std::to_string(by), ""},
                       {"size", std::to_string(bw) + "," + std::to_string(bh), ""},
                       {"cUL", c, ""}, {"cUR", c, ""}, {"cBL", c, ""}, {"cBR", c, ""}}};
  };
  return {box(name, x, y, w, h, kFeListFrameFill), box(name + "BORDER", x - 1, y - 1, w + 2, h + 2, kFeListFrameBorder)};
}

}  // namespace tools
