// The sample options page; see fe_options_layout.h.
#include "tools/lib/fe_options_layout.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>

#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_table.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

// The HUD sheet is laid out as two such pages side by side, so the second one runs from x 256 up
// to 512.
constexpr int32_t kFEShapePage = 256;  // a sheet page; no shape crosses its edge

// A page with a command screen asks it whether the bottom bar's Play may
// start (canplaygame 2): the options resume a race only from within one.
std::vector<FeValue> Screen(const char* id, const char* callbacklist = nullptr) {
  // The two extra values go in together or not at all. Of the pages here, only OptionsPage passes
  // a callbacklist; the panels' pages leave it null and keep the plain panel screen.
  std::vector<FeValue> s = FeTable_PanelScreen(id);
  if (callbacklist) s.insert(s.end(), {{"callbacklist", callbacklist}, {"canplaygame", "2"}});
  return s;
}

// A panel's fill of one colour.
FeRow PanelFill(const char* name, uint32_t colour) {
  // The box starts at the panel's own origin and takes its full size. The same colour is given for
  // both ends of the shade, so the fill comes out flat.
  return FeRow_ShadedBox(name, {0, 0}, {kFEOptPanelW, kFEOptPanelH}, colour, colour);
}

// The captions of the pull-downs, FE strings from kFEOptFirstLabel on.
struct OptLabel {
  const char* accessor;
  const char* text;
};
const std::vector<OptLabel>& Labels() {
  // A caption's place in this table is its string number: LabelId and FEOptions_Strings both add
  // the index to kFEOptFirstLabel. Display.Map, at index 13, is string kFEOptFirstLabel + 13 in
  // both. Inserting or moving a row renumbers the ones after it, so the layouts and the strings
  // have to be produced again together. The table is built on the first call and lives until the
  // program ends, so the reference stays valid.
  static const std::vector<OptLabel> labels = {
      {"Audio.Quality", "Quality"},         {"Audio.Mode", "3D sound"},
      {"Controller.AllControllers", "Device"}, {"Controller.AllPads", "Pad"},
      {"Graphics.Resolutions", "Screen"},   {"Graphics.Headlights", "Lights"},
      {"Graphics.CarDetail", "Car detail"}, {"Graphics.SkyRendering", "Sky"},
      {"Graphics.Reflections", "Reflections"}, {"Display.ScreenLayout", "Layout"},
      {"Display.Speedometer", "Speed"},     {"Display.Tach", "Revs"},
      {"Display.Damage", "Damage"},         {"Display.Map", "Map"},
      {"Display.OppList", "Rivals"},        {"Display.RearView", "Mirror"},
      {"Display.Gear", "Gear"},             {"Graphics.CarChrome", "Chrome"},
      {"Graphics.Specular", "Sun glint"},   {"Display.SpeedUnits", "Units"},
      {"Display.DispCols", "Colours"},      {"Display.SplitTimes", "Split time"},
      {"Graphics.WideScreen", "Widescreen"}, {"Graphics.SpecialFX", "Effects"},
      {"Graphics.ViewDistance", "View distance"}, {"Graphics.LensFlare", "Sun flare"},
      {"Graphics.TextureDetail", "Textures"}};
  return labels;
}
int32_t LabelId(const char* accessor) {
  const std::vector<OptLabel>& labels = Labels();
  // The text is compared through std::string because == on two char pointers would compare
  // addresses. An accessor without a row in Labels falls through to 0 rather than to a caption's
  // number, so a new pull-down needs its row there first.
  for (size_t i = 0; i < labels.size(); ++i)
    if (std::string(labels[i].accessor) == accessor) return kFEOptFirstLabel + int32_t(i);
  return 0;
}
// A pull-down with its caption (an FE string) on its left.
FeRow Combo(const std::string& name, FeXY pos, const char* accessor) {
  // The accessor does two jobs: it is the value the box is bound to and the key under which
  // LabelId finds the caption.
  return FeRow_LabelledBox("VLX5.ComboBoxSlider", name, pos, accessor, LabelId(accessor));
}

FeRow Slider(const std::string& name, FeXY pos, const char* accessor) {
  // A slider carries no caption of its own, so its callers place a label just above it. The empty
  // braces leave the size unset.
  return {"VLX5.HorizontalSlider", name, pos, {}, {{"accessor", accessor}}};
}

FeRow Panel(const char* name, const char* file) {
  // The panel covers the whole of the page that holds it, so two of them on one page lie on top of
  // each other, as in Audio.
  return FeRow_Panel("VLX5.PANEL", name, {0, 0}, {kFEOptPanelW, kFEOptPanelH}, file);
}

FeLayout OptionsPage() {
  // The tab strip is a page of its own. It is 440 pixels wide, which is exactly the four tabs of
  // 110 that Tabs lays out.
  std::vector<FeRow> rows = {
      FeRow_Panel("VLX5.RADIOGROUP", "ID_OPTIONTABS", {kFEOptTabsX, kFEOptTabsY}, {440, 24}, "opttabs.lay")};
  // All four panels share one position and size, since they stand for the same area under
  // different tabs. Their names have to match the "panel" values in Tabs letter for letter, as
  // that is the only link between a tab and its panel.
  for (const auto& [name, file] :
       {std::pair{"ID_audio_panel", "optaudio.lay"}, std::pair{"ID_controls_panel", "optcontrols.lay"},
        std::pair{"ID_graphics_panel", "optdisplay.lay"}, std::pair{"ID_effects_panel", "opteffects.lay"}})
    rows.push_back(FeRow_Panel("VLX5.PANEL", name, {kFEOptPanelX, kFEOptPanelY}, {kFEOptPanelW, kFEOptPanelH}, file));
  rows.insert(rows.end(), {FeRow_Command("ID_BACK", {20, kFEOptButtonsY}, "Back", "GOBACK"),
                           FeRow_Command("ID_RESUME", {260, kFEOptButtonsY}, "Resume", "PLAYGAME"),
                           FeRow_Command("ID_QUIT", {500, kFEOptButtonsY}, "Leave", "QUIT")});
  // On the options' oval (its backdrop).
  return FeTable_Page(Screen("ID_OPTIONOVAL", "ID_OPTIONSSCREEN"), rows);
}

// The tabs after the first take clicks inside a trapezoid: their top
// corners are cut by kFEOptTabCut pixels; each tab has a help text.
void TrapezoidTabs(std::vector<FeRow>* rows) {
  for (size_t i = 0; i < rows->size(); ++i) {
    // The rows are changed in place, so this runs after Tabs has built them and before the page is
    // made. Values are only added, which leaves each tab's caption and panel as they were.
    FeRow& tab = (*rows)[i];
    tab.values.push_back({"helptext", std::to_string(kFECtlHelpTabs)});
    // The first tab gets its help text but keeps its plain kind and square corners.
    if (i == 0) continue;
    tab.kind = "VLX5.GRAPHICTABBUTTON";
    // The offsets are signed: the top left corner moves right by the cut and the top right corner
    // moves left by the same amount, which narrows the top edge by twice kFEOptTabCut.
    tab.values.insert(tab.values.end(), {{"TLoffsetx", std::to_string(kFEOptTabCut)},
                                         {"TRoffsetx", std::to_string(-kFEOptTabCut)}});
  }
}

FeLayout Tabs() {
  // Captions and panels are paired by index, so a change to the order of one list has to be made
  // in the other too.
  const char* captions[4] = {"Audio", "Controls", "Display", "Effects"};
  const char* panels[4] = {"ID_audio_panel", "ID_controls_panel", "ID_graphics_panel", "ID_effects_panel"};
  std::vector<FeRow> rows;
  // Tabs are numbered from 1 and placed from 0: the third has i = 2, the name ID_TABBUTTON3 and x
  // 220. Just the first is marked as selected, so the page has one starting choice.
  for (int32_t i = 0; i < 4; ++i)
    rows.push_back({"VLX5.TABBUTTON",
                    "ID_TABBUTTON" + std::to_string(i + 1),
                    {110 * i, 0},
                    {},
                    {{"caption", captions[i]}, {"panel", panels[i]}},
                    i == 0 ? "selected" : ""});
  TrapezoidTabs(&rows);
  return FeTable_Page(Screen("ID_OPTTABS"), rows);
}

FeLayout Audio() {
  // The player and the play list fill the same area. The page has no controls of its own; the
  // buttons that name the show and hide commands sit in AudioMain and PlayList.
  return FeTable_Page(Screen("ID_OPTAUDIO"),
                      {Panel("ID_MAINSCREENPANEL", "optaudiomain.lay"), Panel("ID_PLAYLISTPANEL", "optplaylist.lay")});
}

// The CD player's fields of the chosen song: whether it plays, its length
// and the time it has left (or has played).
void SongFields(std::vector<FeRow>* rows) {
  // Each label stands 3 pixels lower than the watch on its right (33 against 30, 63 against 60).
  // The name in brackets after CDPlayer.Title picks the field that the watch shows.
  rows->insert(rows->end(), {FeRow_Watch("ID_SONGSTATUS", {kFEOptSongX, kFEOptSongY}, 120, "CDPlayer.Title(STATUS)"),
                             FeRow_Label("ID_TRACKPLAYLABEL", {kFEOptSongX, kFEOptSongY + 33}, "Length", {70, 18}),
                             FeRow_Watch("ID_TRACKPLAY", {kFEOptSongX + 80, kFEOptSongY + 30}, 60,
                                         "CDPlayer.Title(TRACKPLAY)"),
                             FeRow_Label("ID_SONGTIMELABEL", {kFEOptSongX, kFEOptSongY + 63}, "Time", {70, 18}),
                             FeRow_Watch("ID_SONGTIME", {kFEOptSongX + 80, kFEOptSongY + 60}, 60,
                                         "CDPlayer.Title(SONGTIMEREMAIN)")});
}

FeLayout AudioMain() {
  std::vector<FeRow> rows = {Combo("ID_AudioQualityPullDown", {20, 20}, "Audio.Quality"),
                             Combo("ID_3dAudioPullDown", {20, 50}, "Audio.Mode")};
  const char* levels[4] = {"Audio.MusicLevel", "Audio.SfxLevel", "Audio.EngineLevel", "Audio.SpeechLevel"};
  const char* captions[4] = {"Music", "Effects", "Engine", "Speech"};
  // Every level takes 40 pixels: its label, then its slider 16 pixels below. The labels stand at y
  // 90, 130, 170 and 210, the sliders at 106, 146, 186 and 226. Levels and captions are matched by
  // index.
  for (int32_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    rows.push_back(FeRow_Label("ID_LEVELLABEL" + n, {20, 90 + 40 * i}, captions[i]));
    rows.push_back(Slider("ID_LEVEL" + n, {20, 106 + 40 * i}, levels[i]));
  }
  rows.insert(
      rows.end(),
      {FeTable_Section("Title", {"VLX5.AccessorIterator", "ID_TITLE", {320, 20}, {}, {{"accessor", "CDPlayer.Title"}}}),
       FeRow_Command("ID_SKIPBK", {320, 50}, "Back", "SKIPBK"),
       FeRow_Command("ID_SKIPFWD", {450, 50}, "Next", "SKIPFWD"),
       FeRow_Command("ID_PLAYSONG", {320, 80}, "Play", "PLAYSONG"),
       FeRow_Command("ID_STOPSONG", {450, 80}, "Stop", "STOPSONG"),
       FeRow_Command("ID_SHOWPLAYLIST", {320, 130}, "Play list", "SHOWPLAYLISTPANEL")});
  // The song's fields are appended to the rows already gathered, so this has to come before the
  // page is built from them.
  SongFields(&rows);
  rows.push_back(PanelFill("ID_AUDIOFILL", kFEOptAudioFill));
  return FeTable_Page(Screen("ID_OPTAUDIOMAIN"), rows);
}

FeLayout PlayList() {
  // The page is split down the middle: the available songs and Add are on the left at x 20, the
  // chosen songs and the buttons that change that list are on the right at x 320. The total is
  // read from SelectedList, so it counts the chosen songs and not the available ones.
  return FeTable_Page(
      Screen("ID_OPTPLAYLIST"),
      {FeTable_Section("Songs", {"VLX5.ListBox", "ID_SONGS", {20, 20}, {}, {{"accessor", "CDPlayer.AvailableList"}}}),
       FeTable_Section("Chosen", {"VLX5.ListBox", "ID_CHOSEN", {320, 20}, {}, {{"accessor", "CDPlayer.SelectedList"}}}),
       FeRow_Command("ID_ADDSONG", {20, 140}, "Add", "ADDSONG"),
       FeRow_Command("ID_REMOVESONG", {320, 140}, "Remove", "REMOVESONG"),
       FeRow_Command("ID_CLEARALL", {320, 170}, "Clear", "CLEARALL"),
       FeRow_Command("ID_RESETLIST", {320, 200}, "Reset", "RESETLIST"),
       FeRow_Command("ID_HIDEPLAYLIST", {20, 290}, "Done", "HIDEPLAYLISTPANEL"),
       // The play list's whole length.
       FeRow_Label("ID_TOTALPLAYLABEL", {kFEOptTotalX, kFEOptTotalY + 3}, "Total", {60, 18}),
       FeRow_Watch("ID_TOTALPLAY", {kFEOptTotalX + 64, kFEOptTotalY}, 60, "CDPlayer.SelectedList(TOTALPLAY)"),
       PanelFill("ID_PLAYLISTFILL", kFEOptPlayListFill)});
}

FeLayout Controls() {
  std::vector<FeRow> rows = {Combo("ID_CONTROLLER", {20, 10}, "Controller.AllControllers"),
                             FeRow_Command("ID_DEFAULTCONTROLS", {200, 8}, "Defaults", "DEFAULTCONTROLS")};
  // The camera set-up page (fe_controls.h).
  FeRow cameras = FeRow_GoTo("ID_CAMERASBUTTON", {kFECamButtonX, kFECamButtonY}, {120, 24}, "Cameras", "cameras", "");
  // The help text is added to a local copy of the row, which is then copied into the page; a
  // change made after the push would be lost.
  cameras.values.push_back({"helptext", std::to_string(kFECtlHelpCameras)});
  rows.push_back(cameras);
  struct Action {
    const char* accessor;  // null: a key the race fixes, shown as its name
    const char* caption;
  };
  // The race binds the camera to F9 whatever the set-up says: its row
  // names that key and takes no binding.
  const Action actions[] = {{"Controller.Accel", "Accelerate"}, {"Controller.Brake", "Brake"},
                            {"Controller.SteerLeft", "Steer left"}, {"Controller.SteerRight", "Steer right"},
                            {"Controller.ShiftUp", "Shift up"},   {"Controller.ShiftDown", "Shift down"},
                            {"Controller.HandBrake", "Hand brake"}, {"Controller.Horn", "Horn"},
                            {"Controller.Lights", "Lights"},      {"Controller.LookBehind", "Look behind"},
                            {nullptr, "Camera"},                  {"Controller.ResetCar", "Reset car"}};
  for (int32_t i = 0; i < int32_t(std::size(actions)); ++i) {
    // The actions fill two columns of six, downwards first. Camera is at index 10, so its column
    // is 10 / 6 = 1 and its row 10 % 6 = 4, which gives x 310 and y 136. The lowest row is at y
    // 160, above the pad's pull-down at 200; a thirteenth action would open a third column at x
    // 600.
    const FeXY at{20 + 290 * (i / 6), 40 + 24 * (i % 6)};
    // This test has to come before the binding row, which would otherwise be built from a null
    // accessor.
    if (!actions[i].accessor) {
      rows.push_back(FeRow_Label("ID_FIXED" + std::to_string(i + 1), {at.x + 6, at.y + 2}, actions[i].caption));
      // The key's name is written out here and not held in the table, so a null accessor fits only
      // an action that is fixed to F9.
      rows.push_back(FeRow_Label("ID_FIXEDKEY" + std::to_string(i + 1), {at.x + 240, at.y + 2}, "F9"));
      continue;
    }
    // The number in the name follows the table's index, fixed keys included. Camera uses up 11, so
    // the bindings go from ID_BIND10 to ID_BIND12, and moving an action in the table renames its
    // control.
    rows.push_back({"VLX5.CONTROLLERSETUP",
                    "ID_BIND" + std::to_string(i + 1),
                    at,
                    {},
                    {{"caption", actions[i].caption}, {"accessor", actions[i].accessor}}});
  }
  // Builds a dead zone's row from the axis's base name: "XAxis" becomes the pair "XAxis.Min" and
  // "XAxis.Max". Each zone has a section of its own and passes its index as text.
  auto zone = [](const char* section, const char* name, int32_t y, const std::string& axis, const char* index) {
    return FeTable_Section(section,
                           {"VLX5.DEADZONE",
                            name,
                            {20, y},
                            {},
                            {{"accessormin", axis + ".Min"}, {"accessormax", axis + ".Max"}, {"hackindex", index}}});
  };
  rows.insert(
      rows.end(),
      {Combo("ID_PAD", {20, 200}, "Controller.AllPads"), zone("SteerZone", "ID_DEADZONE_X", 240, "XAxis", "0"),
       zone("PedalZone", "ID_DEADZONE_Y", 280, "YAxis", "1"), PanelFill("ID_CONTROLSFILL", kFEOptControlsFill)});
  return FeTable_Page(Screen("ID_OPTCONTROLS"), rows);
}

FeLayout Display() {
  std::vector<FeRow> rows = {
      FeRow_Label("ID_GAMMALABEL", {20, 2}, "Brightness"), Slider("ID_GAMMA", {20, 20}, "Graphics.GammaCorrection"),
      // Radio groups without tabs: panels that open and fade in with the page.
      FeRow_Panel("VLX5.RADIOGROUP", "ID_graphicsettings_panel", {20, 60}, {270, 100}, "optgfxsettings.lay"),
      FeRow_Panel("VLX5.RADIOGROUP", "ID_advgraphics_panel", {20, 166}, {270, 104}, "optadvgfx.lay"),
      // The race display: the preview, and under it the options it shows.
      FeTable_Section("HudPreview", {"VLX5.HUD", "ID_HUDPREVIEW", {kFEOptHudX, kFEOptHudY}, {}, {}})};
  // Two columns under the preview; the speed units beside the speedometer,
  // the colour scheme beside the layout.
  const std::pair<std::string, const char*> display[] = {
      {"ID_HUDOPTION1", "Display.ScreenLayout"}, {"ID_HUDCOLOURS", "Display.DispCols"},
      {"ID_HUDOPTION2", "Display.Speedometer"},  {"ID_HUDSPEEDUNITS", "Display.SpeedUnits"},
      {"ID_HUDOPTION3", "Display.Tach"},         {"ID_HUDOPTION4", "Display.Damage"},
      {"ID_HUDOPTION5", "Display.Map"},          {"ID_HUDOPTION6", "Display.OppList"},
      {"ID_HUDOPTION7", "Display.RearView"},     {"ID_HUDOPTION8", "Display.Gear"}};
  // Even entries go to the left column at x 290 and odd ones to the right at x 445, so each pair
  // in the table shares a line. Display.SpeedUnits, at index 3, lands at x 445, y 232, beside the
  // speedometer at index 2. Adding an entry in the middle would break up the pairs after it; the
  // fifth and last line is at y 310.
  for (int32_t i = 0; i < int32_t(std::size(display)); ++i)
    rows.push_back(Combo(display[i].first, {290 + 155 * (i % 2), 206 + 26 * (i / 2)}, display[i].second));
  // Under the graphics panels: the race's second time (lap record, best or
  // last lap) and the widescreen bars over and under the race.
  rows.push_back(Combo("ID_HUDSPLITTIMES", {20, 282}, "Display.SplitTimes"));
  rows.push_back(Combo("ID_WIDESCREEN", {20, 308}, "Graphics.WideScreen"));
  rows.push_back(PanelFill("ID_DISPLAYFILL", kFEOptDisplayFill));
  return FeTable_Page(Screen("ID_OPTDISPLAY"), rows);
}

// The race's effects, its view distance, the sun's flare and the detail
// of the textures.
FeLayout Effects() {
  std::vector<FeRow> rows;
  const std::pair<const char*, const char*> combos[] = {
      {"IDS_SPECIALFX", "Graphics.SpecialFX"},     {"IDS_VIEWDISTANCE", "Graphics.ViewDistance"},
      {"IDS_LENSFLARE", "Graphics.LensFlare"},     {"IDS_TEXTUREDETAIL", "Graphics.TextureDetail"}};
  // The four boxes stand at y 20, 50, 80 and 110. They are widened as in Settings, but this page
  // also has a fill, which Settings does not add.
  for (int32_t i = 0; i < int32_t(std::size(combos)); ++i)
    rows.push_back(FeRow_Widened(Combo(combos[i].first, {20, 20 + 30 * i}, combos[i].second), 250));
  rows.push_back(PanelFill("ID_EFFECTSFILL", kFEOptDisplayFill));
  return FeTable_Page(Screen("ID_OPTEFFECTS"), rows);
}

// Rows of pull-downs from `top` down, `step` apart.
FeLayout Settings(const char* id, const std::vector<std::pair<const char*, const char*>>& combos, int32_t top = 10,
                  int32_t step = 30) {
  // As wide as the panel allows, so a long value ("640 x 480 x 16") stays
  // clear of its caption.
  std::vector<FeRow> rows;
  // With x 10 and a width of 250 the boxes end at 260, inside the 270 pixel panels that Display
  // opens for these pages. The default spacing puts three rows at y 10, 40 and 70 in a panel 100
  // high. Four rows would reach y 100 in one 104 high, so that page passes 6 and 24 and gets 6,
  // 30, 54 and 78.
  for (size_t i = 0; i < combos.size(); ++i)
    rows.push_back(
        FeRow_Widened(Combo(combos[i].first, {10, top + step * int32_t(i)}, combos[i].second), 250));
  return FeTable_Page(Screen(id), rows);
}

}  // namespace

std::vector<FETextString> FEOptions_Strings() {
  // Captions in the menus' other languages (French, German, Italian,
  // Spanish, Swedish, Portuguese), in letters the sample fonts draw; the
  // rest read alike in every language.
  static const std::map<std::string, std::vector<std::string>> translated = {
      {"Audio.Quality", {"Quality", "Rendu", "Klang", "Resa", "Calidad", "Kvalitet", "Qualidade"}},
      {"Audio.Mode", {"3D sound", "Son 3D", "Raumklang", "Audio 3D", "Sonido 3D", "3D-ljud", "Som 3D"}},
      {"Display.Map", {"Map", "Carte", "Karte", "Mappa", "Mapa", "Karta", "Mapa"}},
      {"Display.OppList", {"Rivals", "Rivaux", "Gegner", "Rivali", "Rivales", "Rivaler", "Rivais"}},
      {"Display.RearView", {"Mirror", "Retro", "Spiegel", "Specchio", "Espejo", "Spegel", "Espelho"}}};
  // The result has one entry for each row of Labels, in the same order, so the numbers run on
  // without gaps and agree with those LabelId puts into the layouts.
  std::vector<FETextString> out;
  const std::vector<OptLabel>& labels = Labels();
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto t = translated.find(labels[i].accessor);
    // Every entry carries seven texts, English first and then the six languages in the order given
    // above. Display.Map gets its seven translations, while Graphics.SkyRendering has none and
    // repeats "Sky" seven times. A new translated row needs all seven, or it would be shorter than
    // the rest.
    out.push_back({uint16_t(kFEOptFirstLabel + int32_t(i)),
                   t != translated.end() ? t->second : std::vector<std::string>(7, labels[i].text)});
  }
  return out;
}

const std::vector<FEOptHudShape>& FEOptions_HudShapes() {
  // "back" has to stay first, because FEOptions_HudSheet gives index 0 the first page to itself.
  // The other shapes are placed in table order, so a new size or a new order moves those that
  // follow.
  static const std::vector<FEOptHudShape> shapes = {
      {"back", 240, 180, 0xFF2B3440}, {"dmg1", 40, 24, 0xFFE04040}, {"dmg2", 40, 24, 0xFFE07040},
      {"dmgp", 24, 32, 0xFFC02060},   {"map1", 48, 48, 0xFF40C060}, {"map3", 64, 48, 0xFF30A0A0},
      {"opps", 32, 48, 0xFFE0E040},   {"mirr", 64, 16, 0xFF8080F0}, {"nu08", 8, 8, 0xFF000000},
      {"nu09", 8, 8, 0xFF000000},     {"splt", 40, 12, 0xFFF0A0F0}, {"gear", 32, 16, 0xFFFF8000},
      {"digi", 40, 16, 0xFF00E0FF},   {"sped", 48, 48, 0xFFF0F0F0}, {"tach", 48, 48, 0xFFA0A0A0},
  };
  return shapes;
}

FEArtSheet FEOptions_HudSheet() {
  // The background alone on the first page; the elements in rows on the
  // second, none crossing its edge.
  FEArtSheet sheet{"hud.fsh", {}};
  const std::vector<FEOptHudShape>& shapes = FEOptions_HudShapes();
  // The elements start at the left edge of the second page, and y and rowHeight describe the row
  // being filled.
  int32_t x = kFEShapePage, y = 0, rowHeight = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const FEOptHudShape& s = shapes[i];
    // The background skips the placing below and keeps 0, 0, leaving x and y untouched for the
    // first element.
    int32_t at = 0, top = 0;
    if (i > 0) {
      // A shape may end exactly at 512 but not beyond it. After "map3" x is 492, and "opps" would
      // reach 524, so it opens a new row at x 256. Only the width is tested; the heights depend on
      // the table, whose last row now ends at 104 + 48 = 152.
      if (x + s.width > 2 * kFEShapePage) {
        x = kFEShapePage;
        // The new row starts 4 pixels below the tallest shape of the last one. The first row's
        // tallest is 48, so the second starts at y 52 and the third at 104. The height has to be
        // added before it is reset.
        y += rowHeight + 4;
        rowHeight = 0;
      }
      at = x;
      top = y;
      // The step leaves a 4 pixel gap between neighbours, so "dmg1" at x 256 with width 40 puts
      // "dmg2" at 300.
      x += s.width + 4;
      rowHeight = std::max<int32_t>(rowHeight, s.height);
    }
    sheet.shapes.push_back(FEArt_Flat(s.name, 0x7D, at, top, s.width, s.height, s.argb));
  }
  return sheet;
}

std::vector<FeSampleLayout> FEOptions_Layouts() {
  // Pages refer to each other by these file names. The options page opens the tabs and the four
  // panels' pages, optaudio.lay opens the player and the play list, and optdisplay.lay opens the
  // two groups of graphics settings. Renaming a file here means changing the panel row that names
  // it as well.
  return {{"options.lay", OptionsPage()},
          {"opttabs.lay", Tabs()},
          {"optaudio.lay", Audio()},
          {"optaudiomain.lay", AudioMain()},
          {"optplaylist.lay", PlayList()},
          {"optcontrols.lay", Controls()},
          {"optdisplay.lay", Display()},
          {"optgfxsettings.lay", Settings("ID_OPTGFXSETTINGS", {{"IDS_RESCHOOSER", "Graphics.Resolutions"},
                                                                {"IDS_CARLIGHTING", "Graphics.Headlights"},
                                                                {"IDS_CARDETAIL", "Graphics.CarDetail"}})},
          {"optadvgfx.lay", Settings("ID_OPTADVGFX", {{"IDS_SKYRENDER", "Graphics.SkyRendering"},
                                                      {"IDS_REFLECTIONS", "Graphics.Reflections"},
                                                      {"IDS_CARCHROME", "Graphics.CarChrome"},
                                                      {"IDS_SPECULAR", "Graphics.Specular"}},
                                      6, 24)},
          {"opteffects.lay", Effects()}};
}

bool FEOptions_WriteSampleFiles(const std::string& dirName) {
  // The layouts go first, and if they fail no art is written. Layouts that were already saved are
  // not removed.
  if (!FeLayoutWriter_SaveLayouts(dirName, "FEOptions_WriteSampleFiles", FEOptions_Layouts())) return false;
  const fs::path art = fs::path(dirName) / "art";
  std::error_code ec;
  // With the error code passed in, a folder that cannot be made does not throw, and the code is
  // not looked at here. The result returned is that of writing the sheet into it.
  fs::create_directories(art, ec);
  const FEArtSheet hud = FEOptions_HudSheet();
  return FEArt_WriteSheet((art / hud.file).string(), hud.shapes);
}

}  // namespace tools
