#include "tools/lib/fe_layout_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_options_layout.h"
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

bool SaveLayoutFiles(const fs::path& dir, const std::vector<FeSampleLayout>& layouts) {
  for (const FeSampleLayout& l : layouts)
    if (!SaveText(dir / l.file, FeLayoutWriter_Layout(l.layout))) return false;
  return true;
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

  constexpr const char* kFont = "fesample.ffn";
  FeTemplate button = FeTemplate_Sized("VLX5.Button", "a button: a face, a hover frame and a caption", 120, 40);
  button.parts = {FePart_Whole("bg", "0xff204080"), FePart_Fill("hi", 2, "0xffe0c020"),
                  FePart_Text("caption", 8, 8, "Button", "caption", kFont),
                  FePart_Data({FeAttr_Str("goto"), FeAttr_Str("command"), FeAttr_Col("hovercolor", "0xffe0c020")})};
  button.states = {{"normal", {"bg", "caption"}}, {"hover", {"bg", "hi", "caption"}}};
  out.push_back({"button.ctr", button});

  FeTemplate input = FeTemplate_Sized("VLX5.InputBox", "a text input box", 200, 30);
  input.parts = {FePart_Whole("frame", "0xff808080"), FePart_Fill("field", 4, "0xff101010"),
                 FePart_Text("text", 6, 6, "", "text", kFont), FePart_Data({FeAttr_Int("maxchars", 16)})};
  input.states = {{"normal", {"frame", "field", "text"}}};
  out.push_back({"inputbox.ctr", input});

  FeTemplate plain{"VLX5.Control", "a plain control", {{"size", "50,50"}}, {}, {}, {}};
  out.push_back({"control.ctr", plain});

  FeTemplate bar =
      FeTemplate_Sized("VLX5.BOTTOMBARBUTTON", "a bottom bar button: normal, hover and disabled faces", 100, 30);
  bar.parts = {FePart_Whole("bg", "0xff602020"), FePart_Fill("hi", 2, "0xffe0c020"), FePart_Whole("dim", "0xff303030"),
               // The caption starts right of the picture (16 pixels wide at x 4).
               FePart_Text("caption", 24, 6, "", "caption", kFont),
               // What the animating button draws itself: a picture whose
               // frame it animates and the label of its state (string ids,
               // none by default).
               FePart_Shape("picture", 4, 7, "WeeIcons.fsh", 2)};
  for (const char* label : {"label", "hoverlabel", "disabledlabel"})
    bar.parts.push_back(FePart_LocText(label, 26, 6, "0", std::string(label) + "id"));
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

  FeTemplate label{"VLX5.MENULABEL", "a line of text", {{"size", "200,18"}}, {}, {}, {}};
  label.parts = {FePart_Text("caption", 0, 0, "", "caption", kFeTableFont, "0xffc8d8e8")};
  label.states = {{"normal", {"caption"}}, {"hidden", {}}};
  out.push_back({"menulabel.ctr", label});

  // The car of a car accessor as a model: in the page's room (position type
  // 0) or turning at a place of its own (1 to 3).  The control draws it all.
  FeTemplate car = FeTemplate_Sized("VLX5.3DCAR", "the chosen car as a turning model", 200, 120);
  // In a room, "roomscale" is the size (percent of the model's own) the
  // room shows it at, "closeup" how far (percent of the way) a click on
  // an open door moves the camera in.
  car.parts = {FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("positiontype", 0), FeAttr_Int("damage", 0),
                            FeAttr_Int("roomscale", 100), FeAttr_Int("closeup", 100)})};
  // Focused while a room's car is seen in close-up.
  car.states = {{"normal", {}}, {"hover", {}}, {"focused", {}}};
  out.push_back({"3dcar.ctr", car});

  // A car's name logo, a pair of shapes of its logo sheet aligned in the
  // rectangle ("align" 0 left, 1 centred, 2 right).  The control draws it.
  FeTemplate logo = FeTemplate_Sized("VLX5.CarLogo", "a car's name logo", 200, 30);
  logo.parts = {FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("align", 0), FeAttr_Str("othersource")})};
  logo.states = {{"normal", {}}};
  out.push_back({"carlogo.ctr", logo});

  // An accessor's text word-wrapped to the "area" part's width, shown at
  // once, or with "animating" 1 after a short wait, a changed text fading
  // the old one out and revealing the new one a letter at a time.  A
  // layout may give the text's colour ("textcolor").
  FeTemplate wrap = FeTemplate_Sized("VLX5.WORDWRAPACCESSORWATCH", "an accessor's text, word-wrapped", 260, 36);
  FePart text = FePart_Text("label", 0, 0, "", "label", kFeTableFont, "0xffe8d890");
  text.attrs[2].screenkey = "textcolor";  // the foreground colour
  wrap.parts = {text, FePart_Whole("area", "0"),
                FePart_Data({FeAttr_Str("accessor"), FeAttr_Int("align", 0), FeAttr_Int("animating", 0)})};
  wrap.states = {{"normal", {}}, {"hidden", {}}};
  out.push_back({"wordwrapwatch.ctr", wrap});

  // A text word-wrapped to the "area" part's width ("text", in which each
  // "%s" stands for the player's name), revealed a letter at a time after
  // a short wait when "animating" is 1; it slides in from the left with its
  // page and fades out with it.  The control draws the text itself.
  FeTemplate wrapped = FeTemplate_Sized("VLX5.WORDWRAPCONTROL", "a text, word-wrapped", 560, 36);
  wrapped.parts = {FePart_Text("label", 0, 0, "", "text", kFeTableFont, "0xffc8d8e8"), FePart_Whole("area", "0"),
                   FePart_Data({FeAttr_Int("align", 0), FeAttr_Int("animating", 0), FeAttr_Str("transon", "left"),
                                FeAttr_Str("transoff", "fade")})};
  wrapped.states = {{"normal", {}}, {"hidden", {}}};
  out.push_back({"wordwrap.ctr", wrapped});

  FeTemplate cash =
      FeTemplate_Sized("VLX5.CASHPANEL", "a bottom bar panel that the bar hides outside career games", 90, 30);
  cash.parts = {FePart_Whole("bg", "0xff206020")};
  cash.states = {{"normal", {"bg"}}, {"hidden", {}}};
  out.push_back({"cashpanel.ctr", cash});
  return out;
}

FeLayout FeLayoutWriter_SampleLayout() {
  // A over B over C: A and B overlap at x 160..220, y 120..140; B and C at
  // x 220..280, y 140..160.
  return FeTable_Page(
      FeTable_Screen("SAMPLE", "SAMPLEMENU", "menu.mus", "1"),
      {FeTable_Section("ButtonA", {"VLX5.Button", "ID_BUTTON_A", {100, 100}, {}, {{"caption", "Start"}}, "normal"}),
       FeTable_Section("ButtonB", {"VLX5.Button", "ID_BUTTON_B", {160, 120}, {}, {{"caption", "Options"}}, "normal"}),
       FeTable_Section("ButtonC", {"VLX5.Button", "ID_BUTTON_C", {220, 140}, {}, {{"caption", "Quit"}}, "normal"}),
       FeTable_Section("Name", {"VLX5.InputBox", "ID_NAME", {100, 300}, {}, {{"text", "Player"}}}),
       FeTable_Section("Spacer", {"VLX5.Control", "ID_SPACER", {400, 300}, {}, {}})});
}

FeLayout FeLayoutWriter_BottomBarLayout() {
  // Each button runs the command of its key: Back as B, Exit as Escape.
  auto button = [](const char* section, const char* name, int32_t x, const char* caption, const char* command) {
    return FeTable_Section(
        section, {"VLX5.BOTTOMBARBUTTON", name, {x, 445}, {}, {{"caption", caption}, {"callback", command}}, "normal"});
  };
  // The career's cash: a panel and, beside it, the cash itself
  // ("VLX5.ACCOUNTTHING" draws "Tournament.Data"'s CASH field).
  return FeTable_Page(
      {{"screen", "BOTTOMBAR"}, {"canplaygame", "0"}},
      {button("Back", "ID_BACKBUTTON", 10, "Back", "GOBACK"),
       button("Options", "ID_OPTIONSBUTTON", 115, "Options", "OPTIONS"),
       button("Play", "ID_PLAYGAMEBUTTON", 530, "Play", "PLAYGAME"),
       button("Exit", "ID_EXITBUTTON", 425, "Exit", "QUIT"),
       FeTable_Section("Cash", {"VLX5.CASHPANEL", "ID_CASHBKGD", {225, 445}, {}, {}, "normal"}),
       FeTable_Section("Account", {"VLX5.ACCOUNTTHING", "ID_ACCOUNTTHINGY", {320, 445}, {90, 30}, {}, "normal"})});
}

namespace {

// The bottom bar's Play stays off on these pages: the set-up page's own
// Race button starts the race (it opens the machine's own game first),
// which the bar's PLAYGAME alone would not.
std::vector<FeValue> Page(const char* screen, const char* callbacklist, const char* music, const char* room = kFeRoomNone) {
  return FeTable_Screen(screen, callbacklist, music, "0", room);
}

FeRow Button(const char* name, FeXY pos, const char* caption, const char* go, const char* command) {
  return FeRow_SizedButton(name, pos, {kFESetupButtonW, kFESetupButtonH},
                           {{"caption", caption}, {"destination", go}, {"callback", command}});
}

}  // namespace

const std::vector<FESetupChooser>& FeLayoutWriter_SetupChoosers() {
  static const std::vector<FESetupChooser> choosers = {
      {"ID_CAR", "Car", "zMergedList.Car"},
      {"ID_TRACK", "Track", "Track1.Track"},
      {"ID_LAPSSELECTOR", "Laps", "Track1.Laps"},
      {"ID_DIRECTION", "Direction", "Track1.Direction"},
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

namespace {

std::vector<FeRow> SetupShowRows() {
  // Under the chosen car's logo: the chosen car compared, and its showcase.
  const FeXY size{kFESetupShowW, kFESetupButtonH};
  return {FeRow_SizedButton("ID_SETUPCOMPARE", {kFESetupShowX, kFESetupShowY}, size,
                            {{"caption", "Compare"}, {"destination", "carcompare"}, {"callback", "CARCOMPARE.MERGEDCAR"}}),
          FeRow_SizedButton("ID_SETUPSHOWCASE", {kFESetupShowX + kFESetupShowW + 10, kFESetupShowY}, size,
                            {{"caption", "Showcase"}, {"destination", "showcase"}, {"callback", "SHOWCASE.MERGEDCAR"}})};
}

// The rows of "trackrecords", front to back.
std::vector<FeRow> TrackRecordsRows() {
  const int32_t x = kFESetupChooserX, rowsY = kFERecordsListY + 20;
  return {FeRow_Label("ID_TITLE", {x, 24}, "Track records"),
          FeRow_Watch("ID_RECORDTRACK", {x, 50}, 300, "Record.Track"),
          FeRow_Watch("ID_RECORDDIFFICULTY", {x + 320, 50}, 240, "Record.Track(DIFFICULTY)"),
          // Revealed a letter at a time, after a short wait.
          {"VLX5.WORDWRAPCONTROL",
           "ID_RECORDSTEXT",
           {x, 78},
           {},
           {{"animating", "1"},
            {"text", "%s, these are the eight best times on this track: the best lap of a race on a circuit, "
                     "the whole race on a road. Reset records puts back the times the game came with."}}},
          // The rows draw their fields at these headings' places.
          FeRow_Label("ID_RECORDPLAYERPOS", {kFERecordsPlayerX, kFERecordsListY}, "Driver"),
          FeRow_Label("ID_RECORDCARPOS", {kFERecordsCarX, kFERecordsListY}, "Car"),
          FeRow_Label("ID_RECORDTIMEPOS", {kFERecordsTimeX, kFERecordsListY}, "Time"),
          FeRow_ListBox("ID_RECORDS", {x, kFERecordsListY}, {kFERecordsListW, kFERecordsListH}, "Track.Records"),
          // The rows' texts are black: a light panel behind them.
          FeRow_ShadedBox("ID_RECORDSPANEL", {x, rowsY}, {kFERecordsListW, kFERecordsListH - 20}, kFERecordsPanelTop,
                          kFERecordsPanelBottom),
          Button("ID_RESETRECORDS", {x, 380}, "Reset records", "", "RESETRECORDS"),
          Button("ID_BACK", {400, 380}, "Back", "", "GOBACK"),
          FeRow_Backdrop(kFESetupTop, kFESetupBottom)};
}

// The colour `t` (0 to 1) of the way from a to b, channel by channel.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
    out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// An oval of `bands` horizontal bands, each a shaded box whose corners
// follow the ellipse of the centre and radii, shaded from `edge` at its top
// and bottom to `middle` across its centre line; front to back after
// `rows`' own.
void AddOval(std::vector<FeRow>* rows, const std::string& name, FeXY centre, FeXY radii, uint32_t middle,
             uint32_t edge, int32_t bands) {
  auto y = [&](int32_t i) { return centre.y - radii.y + 2 * radii.y * i / bands; };
  auto halfWidth = [&](int32_t at) {
    const double d = double(at - centre.y) / double(radii.y);
    return int32_t(std::lround(double(radii.x) * std::sqrt(std::max(0.0, 1.0 - d * d))));
  };
  auto colour = [&](int32_t at) {
    return FeColour_Text(Mix(edge, middle, 1.0 - std::abs(double(at - centre.y)) / double(radii.y)));
  };
  for (int32_t i = 0; i < bands; ++i) {
    const int32_t top = y(i), bottom = y(i + 1);
    const int32_t wTop = halfWidth(top), wBottom = halfWidth(bottom), w = std::max(wTop, wBottom);
    const std::string cut = std::to_string(w - wTop), cutBottom = std::to_string(w - wBottom);
    rows->push_back({"VLX5.GOURAUDBOX",
                     name + std::to_string(i),
                     {centre.x - w, top},
                     {2 * w, bottom - top},
                     {{"cUL", colour(top)},
                      {"cUR", colour(top)},
                      {"cBL", colour(bottom)},
                      {"cBR", colour(bottom)},
                      {"ULoffX", cut},
                      {"URoffX", "-" + cut},
                      {"BLoffX", cutBottom},
                      {"BRoffX", "-" + cutBottom}}});
  }
}

// The backdrops behind the pages, by the pages' "screen" IDs: the plain
// ones draw nothing (their pages draw their own shading); the ovals shade
// the screen down to the bottom bar (the options' to the screen's foot) with
// an oval over it.
std::vector<FeSampleLayout> Backdrops() {
  std::vector<FeSampleLayout> out;
  for (const char* plain : {"screenempty.lay", "screenveryempty.lay"})
    out.push_back({plain, FeTable_Page(Page("", "", "", ""), {})});
  auto page = [](std::vector<FeRow> rows, uint32_t top, uint32_t bottom, int32_t h = kFeTablePageH) {
    rows.push_back(FeRow_Backdrop(top, bottom, h));
    return FeTable_Page(Page("", "", "", ""), rows);
  };
  std::vector<FeRow> full, dark, movie, option, optionLite;
  // A lit oval over the whole page.
  AddOval(&full, "ID_OVAL", {320, 220}, {310, 205}, kFEFullOvalMiddle, kFEMenuTop, 32);
  out.push_back({"screenfulloval.lay", page(full, kFEMenuTop, kFEMenuBottom)});
  // A shadow over the middle of the main menu's shading, under the rail of
  // the career's era tabs.
  AddOval(&dark, "ID_OVAL", {320, 220}, {290, 190}, kFEDarkOvalMiddle, kFEMenuTop, 32);
  dark.push_back(FeRow_ShadedBox("ID_TABRAIL", {0, 0}, {640, kFEDarkOvalRailH}, kFEDarkOvalRail, kFEDarkOvalRail));
  out.push_back({"screendarkoval.lay", page(dark, kFEMenuTop, kFEMenuBottom)});
  // A screen: a dark oval in a lit rim, on the set-up page's shading.
  AddOval(&movie, "ID_SCREENOVAL", {320, 220}, {270, 175}, kFEMovieOvalScreen, kFEMovieOvalScreen, 32);
  AddOval(&movie, "ID_RIMOVAL", {320, 220}, {292, 197}, kFEMovieOvalRim, kFESetupTop, 32);
  out.push_back({"screenmovieoval.lay", page(movie, kFESetupTop, kFESetupBottom)});
  // The options': lit, and in a race on a small machine a plain one of few
  // bands.
  AddOval(&option, "ID_OVAL", {320, 230}, {312, 215}, kFEOptionOvalMiddle, kFEOptScreenTop, 32);
  out.push_back({"screenoptionoval.lay", page(option, kFEOptScreenTop, kFEOptScreenBottom, 480)});
  AddOval(&optionLite, "ID_OVAL", {320, 230}, {312, 215}, kFEOptionOvalLite, kFEOptionOvalLite, 8);
  out.push_back({"screenoptionovallite.lay", page(optionLite, kFEOptScreenTop, kFEOptScreenBottom, 480)});
  return out;
}

}  // namespace

std::vector<FeSampleLayout> FeLayoutWriter_FrontendLayouts() {
  const int32_t x = kFESetupChooserX, menuY = kFESetupChooserY + 20;
  std::vector<FeRow> setup = {FeRow_Label("ID_TITLE", {x, 24}, "Race set-up")};
  int32_t y = kFESetupChooserY;
  for (const FESetupChooser& c : FeLayoutWriter_SetupChoosers()) {
    setup.push_back(FeRow_Label(std::string(c.name) + "LABEL", {x, y}, c.caption));
    setup.push_back(FeRow_Chooser(c.name, {x, y + 20}, {kFESetupChooserW, kFESetupChooserH}, c.accessor));
    y += kFESetupChooserStep;
  }
  setup.insert(setup.end(),
               {Button("ID_PLAY", {x, y + 10}, "Race", "", "PLAYSINGLE"),
                Button("ID_MAINMENU", {kFESetupMenuX, menuY}, "Profiles and network", "mainmenu", ""),
                Button("ID_OPTIONS", {kFESetupMenuX, menuY + kFESetupButtonStep}, "Options", "options", ""),
                Button("ID_GOTO_SECOND", {kFESetupMenuX, menuY + 2 * kFESetupButtonStep}, "More", "second", ""),
                Button("ID_QUIT", {x, y + 10 + kFESetupButtonStep}, "Quit", "", "QUIT")});
  // The race options: each a label and a chooser, switched on and off by
  // the command screen as the game type and the car allow.
  int32_t oy = kFESetupOptionsY;
  for (const FESetupChooser& o : FeLayoutWriter_SetupOptions()) {
    // The label ends before its chooser, whose left arrow takes the click.
    FeRow label = FeRow_Label(std::string(o.name) + "LABEL", {x, oy + 3}, o.caption);
    label.values.push_back({"size", FeXY_Text(kFESetupOptionX - x - 4, 18)});
    setup.push_back(label);
    setup.push_back(FeRow_Chooser(o.name, {kFESetupOptionX, oy}, {kFESetupOptionW, kFESetupChooserH}, o.accessor));
    oy += kFESetupOptionStep;
  }
  setup.insert(
      setup.end(),
      {// The merged list's colour (another's car) or set-up (an owned
       // car) page.
       Button("ID_MERGEDLISTCOLOR", {kFESetupMenuX, menuY + 3 * kFESetupButtonStep}, "Colour", "carcolour", ""),
       Button("ID_MERGEDLISTCARSETUP", {kFESetupMenuX, menuY + 3 * kFESetupButtonStep}, "Car set-up", "carsetup", ""),
       // The chosen car, turning at the lower right of the page, and
       // its name logo under it from its left (clear of the colour
       // and set-up buttons above the car).
       FeRow_TurningCar("ID_CAR3D", "zMergedList.Car"), FeRow_TurningCarLogo("ID_CARLOGO", "zMergedList.Car")});
  for (FeRow& r : SetupShowRows()) setup.push_back(std::move(r));

  std::vector<FeRow> second = {
      FeRow_Label("ID_TITLE", {x, 24}, "More"),
      // The track the steppers move, word-wrapped under the title: a new
      // track's name fades the old one out and comes a letter at a time.
      {"VLX5.WORDWRAPACCESSORWATCH", "ID_TRACKNAME", {x, 40}, {}, {{"accessor", "Track1.Track"}, {"animating", "1"}}}};
  const std::vector<FESecondButton>& buttons = FeLayoutWriter_SecondButtons();
  for (size_t i = 0; i < buttons.size(); ++i) {
    const int32_t column = int32_t(i % 2), row = int32_t(i / 2);
    second.push_back(Button(buttons[i].name,
                            {x + column * (kFESetupButtonW + 20), kFESecondButtonY + row * kFESetupButtonStep},
                            buttons[i].caption, "", buttons[i].command));
  }
  // The chosen track's records, in the free place after the last button.
  second.push_back(Button("ID_GOTO_RECORDS",
                          {x + kFESetupButtonW + 20, kFESecondButtonY + int32_t(buttons.size() / 2) * kFESetupButtonStep},
                          "Track records", "trackrecords", ""));
  second.insert(second.end(),
                {Button("ID_GOTO_CREDITS", {x, 380}, "Credits", "credits", ""),
                 Button("ID_BACK", {400, 380}, "Back", "", "GOBACK")});

  // The save folder's replays: the page that opens over the set-up page
  // after a replay, to watch the next one or remove one.
  const std::vector<FeRow> replays = {
      FeRow_Label("ID_TITLE", {x, 24}, "Replays"),
      FeRow_ListBox("ID_REPLAYLIST", {x, 60}, {kFESetupButtonW * 2 + 20, 240}, "Replay.List"),
      Button("ID_LOADREPLAYBUTTON", {x, 320}, "Watch the replay", "", "STARTREPLAY"),
      Button("ID_REMOVEREPLAYBUTTON", {x + kFESetupButtonW + 20, 320}, "Remove the replay", "", "KILLREPLAY"),
      Button("ID_BACK", {400, 380}, "Back", "", "GOBACK"), FeRow_Backdrop(kFESetupTop, kFESetupBottom)};

  // The first page is the main menu's: its command screen takes the
  // profiles page's commands, which opens over it on the first Run, and
  // runs the Race button's PLAYSINGLE.  It stands on the movie oval.
  std::vector<FeSampleLayout> out = {{"gamesetup.lay", FeTable_Page(Page("ID_MOVIEOVAL", "ID_MAINSCREEN", "NONE"), setup)},
                                     {"second.lay", FeTable_Page(Page("ID_SCREEN", "ID_NONE", "NONE", kFeRoomTrack), second)},
                                     {"loadreplay.lay", FeTable_Page(Page("ID_SCREEN", "ID_NONE", "NONE"), replays)}};
  out.push_back({"trackrecords.lay", FeTable_Page(Page("ID_SCREEN", "ID_TRACKRECORDSCREEN", "NONE"),
                                                   TrackRecordsRows())});
  for (FeSampleLayout& b : Backdrops()) out.push_back(std::move(b));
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
  return SaveLayoutFiles(dir / kFeSampleLayoutDir, layouts);
}

bool FeLayoutWriter_SaveLayouts(const std::string& dirName, const char* writer,
                                const std::vector<FeSampleLayout>& layouts) {
  const fs::path dir = fs::path(dirName) / kFeSampleLayoutDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    KILN_ERROR("%s - cannot make the folder %s\n", writer, dir.string().c_str());
    return false;
  }
  return SaveLayoutFiles(dir, layouts);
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

}  // namespace tools
