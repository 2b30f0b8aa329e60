// The sample options page; see fe_options_layout.h.
#include "tools/lib/fe_options_layout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr int32_t kFEShapePage = 256;  // a sheet page; no shape crosses its edge

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }

// A page with a command screen asks it whether the bottom bar's Play may
// start (canplaygame 2): the options resume a race only from within one.
FeInstance Screen(const char* id, const char* callbacklist = nullptr) {
  FeInstance s{"screen", "SCREEN.Plain", "", "", {V("screen", id), V("room", "NONE"), V("musicfile", "NONE")}};
  if (callbacklist) {
    s.values.push_back(V("callbacklist", callbacklist));
    s.values.push_back(V("canplaygame", "2"));
  }
  return s;
}

FeInstance Fill(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom) {
  char t[16], b[16];
  std::snprintf(t, sizeof t, "0x%08x", top);
  std::snprintf(b, sizeof b, "0x%08x", bottom);
  return {name, "VLX5.GOURAUDBOX", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("cUL", t), V("cUR", t), V("cBL", b), V("cBR", b)}};
}

// A 120 x 24 button that runs a command of the options screen.
FeInstance Command(const char* name, int32_t x, int32_t y, const char* caption, const char* command) {
  return {name, "VLX5.GOTOBUTTON", name, "", {V("pos", Pt(x, y)), V("caption", caption), V("callback", command)}};
}

// A pull-down with its caption (an FE string) on its left.
FeInstance Combo(const char* name, int32_t x, int32_t y, const char* accessor, int32_t labelId) {
  return {name, "VLX5.ComboBoxSlider", name, "",
          {V("pos", Pt(x, y)), V("accessor", accessor), V("labelid", std::to_string(labelId))}};
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("caption", text)}};
}

// The captions of the pull-downs, FE strings from kFEOptFirstLabel on.
struct OptLabel {
  const char* accessor;
  const char* text;
};
const std::vector<OptLabel>& Labels() {
  static const std::vector<OptLabel> labels = {
      {"Audio.Quality", "Quality"},         {"Audio.Mode", "3D sound"},
      {"Controller.AllControllers", "Device"}, {"Controller.AllPads", "Pad"},
      {"Graphics.Resolutions", "Screen"},   {"Graphics.Headlights", "Lights"},
      {"Graphics.CarDetail", "Car detail"}, {"Graphics.SkyRendering", "Sky"},
      {"Graphics.Reflections", "Reflections"}, {"Display.ScreenLayout", "Layout"},
      {"Display.Speedometer", "Speed"},     {"Display.Tach", "Revs"},
      {"Display.Damage", "Damage"},         {"Display.Map", "Map"},
      {"Display.OppList", "Rivals"},        {"Display.RearView", "Mirror"},
      {"Display.Gear", "Gear"}};
  return labels;
}
int32_t LabelId(const char* accessor) {
  const std::vector<OptLabel>& labels = Labels();
  for (size_t i = 0; i < labels.size(); ++i)
    if (std::string(labels[i].accessor) == accessor) return kFEOptFirstLabel + int32_t(i);
  return 0;
}
FeInstance Combo(const char* name, int32_t x, int32_t y, const char* accessor) {
  return Combo(name, x, y, accessor, LabelId(accessor));
}

FeInstance Slider(const char* name, int32_t x, int32_t y, const char* accessor) {
  return {name, "VLX5.HorizontalSlider", name, "", {V("pos", Pt(x, y)), V("accessor", accessor)}};
}

FeInstance Panel(const char* kind, const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* file) {
  return {name, kind, name, "", {V("pos", Pt(x, y)), V("size", Pt(w, h)), V("filename", file)}};
}

FeLayout OptionsPage() {
  FeLayout l;
  l.screen = Screen("ID_SCREEN", "ID_OPTIONSSCREEN");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Panel("VLX5.RADIOGROUP", "ID_OPTIONTABS", kFEOptTabsX, kFEOptTabsY, 330, 24, "opttabs.lay"));
  for (const char* p : {"ID_audio_panel", "ID_controls_panel", "ID_graphics_panel"}) {
    const std::string file = p == std::string("ID_audio_panel")      ? "optaudio.lay"
                             : p == std::string("ID_controls_panel") ? "optcontrols.lay"
                                                                      : "optdisplay.lay";
    add(Panel("VLX5.PANEL", p, kFEOptPanelX, kFEOptPanelY, kFEOptPanelW, kFEOptPanelH, file.c_str()));
  }
  add(Command("ID_BACK", 20, kFEOptButtonsY, "Back", "GOBACK"));
  add(Command("ID_RESUME", 260, kFEOptButtonsY, "Resume", "PLAYGAME"));
  add(Command("ID_QUIT", 500, kFEOptButtonsY, "Leave", "QUIT"));
  add(Fill("ID_BACKDROP", 0, 0, 640, 480, kFEOptScreenTop, kFEOptScreenBottom));
  return l;
}

FeLayout Tabs() {
  FeLayout l;
  l.screen = Screen("ID_OPTTABS");
  const char* captions[3] = {"Audio", "Controls", "Display"};
  const char* panels[3] = {"ID_audio_panel", "ID_controls_panel", "ID_graphics_panel"};
  for (int32_t i = 0; i < 3; ++i) {
    const std::string name = "ID_TABBUTTON" + std::to_string(i + 1);
    l.controls.push_back({name, "VLX5.TABBUTTON", name, i == 0 ? "selected" : "",
                          {V("pos", Pt(110 * i, 0)), V("caption", captions[i]), V("panel", panels[i])}});
  }
  return l;
}

FeLayout Audio() {
  FeLayout l;
  l.screen = Screen("ID_OPTAUDIO");
  l.controls.push_back(Panel("VLX5.PANEL", "ID_MAINSCREENPANEL", 0, 0, kFEOptPanelW, kFEOptPanelH, "optaudiomain.lay"));
  l.controls.push_back(Panel("VLX5.PANEL", "ID_PLAYLISTPANEL", 0, 0, kFEOptPanelW, kFEOptPanelH, "optplaylist.lay"));
  return l;
}

FeLayout AudioMain() {
  FeLayout l;
  l.screen = Screen("ID_OPTAUDIOMAIN");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Combo("ID_AudioQualityPullDown", 20, 20, "Audio.Quality"));
  add(Combo("ID_3dAudioPullDown", 20, 50, "Audio.Mode"));
  const char* levels[4] = {"Audio.MusicLevel", "Audio.SfxLevel", "Audio.EngineLevel", "Audio.SpeechLevel"};
  const char* captions[4] = {"Music", "Effects", "Engine", "Speech"};
  for (int32_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    add(Label(("ID_LEVELLABEL" + n).c_str(), 20, 90 + 40 * i, captions[i]));
    add(Slider(("ID_LEVEL" + n).c_str(), 20, 106 + 40 * i, levels[i]));
  }
  add({"Title", "VLX5.AccessorIterator", "ID_TITLE", "", {V("pos", "320,20"), V("accessor", "CDPlayer.Title")}});
  add(Command("ID_SKIPBK", 320, 50, "Back", "SKIPBK"));
  add(Command("ID_SKIPFWD", 450, 50, "Next", "SKIPFWD"));
  add(Command("ID_PLAYSONG", 320, 80, "Play", "PLAYSONG"));
  add(Command("ID_STOPSONG", 450, 80, "Stop", "STOPSONG"));
  add(Command("ID_SHOWPLAYLIST", 320, 130, "Play list", "SHOWPLAYLISTPANEL"));
  add(Fill("ID_AUDIOFILL", 0, 0, kFEOptPanelW, kFEOptPanelH, kFEOptAudioFill, kFEOptAudioFill));
  return l;
}

FeLayout PlayList() {
  FeLayout l;
  l.screen = Screen("ID_OPTPLAYLIST");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add({"Songs", "VLX5.ListBox", "ID_SONGS", "", {V("pos", "20,20"), V("accessor", "CDPlayer.AvailableList")}});
  add({"Chosen", "VLX5.ListBox", "ID_CHOSEN", "", {V("pos", "320,20"), V("accessor", "CDPlayer.SelectedList")}});
  add(Command("ID_ADDSONG", 20, 140, "Add", "ADDSONG"));
  add(Command("ID_REMOVESONG", 320, 140, "Remove", "REMOVESONG"));
  add(Command("ID_CLEARALL", 320, 170, "Clear", "CLEARALL"));
  add(Command("ID_RESETLIST", 320, 200, "Reset", "RESETLIST"));
  add(Command("ID_HIDEPLAYLIST", 20, 290, "Done", "HIDEPLAYLISTPANEL"));
  add(Fill("ID_PLAYLISTFILL", 0, 0, kFEOptPanelW, kFEOptPanelH, kFEOptPlayListFill, kFEOptPlayListFill));
  return l;
}

FeLayout Controls() {
  FeLayout l;
  l.screen = Screen("ID_OPTCONTROLS");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Combo("ID_CONTROLLER", 20, 10, "Controller.AllControllers"));
  add(Command("ID_DEFAULTCONTROLS", 200, 8, "Defaults", "DEFAULTCONTROLS"));
  struct Action {
    const char* accessor;
    const char* caption;
  };
  const Action actions[] = {{"Controller.Accel", "Accelerate"}, {"Controller.Brake", "Brake"},
                            {"Controller.SteerLeft", "Steer left"}, {"Controller.SteerRight", "Steer right"},
                            {"Controller.ShiftUp", "Shift up"},   {"Controller.ShiftDown", "Shift down"},
                            {"Controller.HandBrake", "Hand brake"}, {"Controller.Horn", "Horn"},
                            {"Controller.Lights", "Lights"},      {"Controller.LookBehind", "Look behind"},
                            {"Controller.CameraView", "Camera"},  {"Controller.ResetCar", "Reset car"}};
  for (int32_t i = 0; i < int32_t(std::size(actions)); ++i) {
    const std::string name = "ID_BIND" + std::to_string(i + 1);
    add({name, "VLX5.CONTROLLERSETUP", name, "",
         {V("pos", Pt(20 + 290 * (i / 6), 40 + 24 * (i % 6))), V("caption", actions[i].caption),
          V("accessor", actions[i].accessor)}});
  }
  add(Combo("ID_PAD", 20, 200, "Controller.AllPads"));
  add({"SteerZone", "VLX5.DEADZONE", "ID_DEADZONE_X", "",
       {V("pos", "20,240"), V("accessormin", "XAxis.Min"), V("accessormax", "XAxis.Max"), V("hackindex", "0")}});
  add({"PedalZone", "VLX5.DEADZONE", "ID_DEADZONE_Y", "",
       {V("pos", "20,280"), V("accessormin", "YAxis.Min"), V("accessormax", "YAxis.Max"), V("hackindex", "1")}});
  add(Fill("ID_CONTROLSFILL", 0, 0, kFEOptPanelW, kFEOptPanelH, kFEOptControlsFill, kFEOptControlsFill));
  return l;
}

FeLayout Display() {
  FeLayout l;
  l.screen = Screen("ID_OPTDISPLAY");
  auto add = [&](FeInstance i) { l.controls.push_back(std::move(i)); };
  add(Label("ID_GAMMALABEL", 20, 2, "Brightness"));
  add(Slider("ID_GAMMA", 20, 20, "Graphics.GammaCorrection"));
  // Radio groups without tabs: panels that open and fade in with the page.
  add(Panel("VLX5.RADIOGROUP", "ID_graphicsettings_panel", 20, 60, 270, 110, "optgfxsettings.lay"));
  add(Panel("VLX5.RADIOGROUP", "ID_advgraphics_panel", 20, 180, 270, 80, "optadvgfx.lay"));
  // The race display: the preview, and under it the options it shows.
  add({"HudPreview", "VLX5.HUD", "ID_HUDPREVIEW", "", {V("pos", Pt(kFEOptHudX, kFEOptHudY))}});
  const char* display[] = {"Display.ScreenLayout", "Display.Speedometer", "Display.Tach",    "Display.Damage",
                           "Display.Map",          "Display.OppList",     "Display.RearView", "Display.Gear"};
  for (int32_t i = 0; i < int32_t(std::size(display)); ++i)
    add(Combo(("ID_HUDOPTION" + std::to_string(i + 1)).c_str(), 290 + 155 * (i % 2), 210 + 30 * (i / 2),
              display[i]));
  add(Fill("ID_DISPLAYFILL", 0, 0, kFEOptPanelW, kFEOptPanelH, kFEOptDisplayFill, kFEOptDisplayFill));
  return l;
}

FeLayout Settings(const char* id, const std::vector<std::pair<const char*, const char*>>& combos) {
  FeLayout l;
  l.screen = Screen(id);
  // As wide as the panel allows, so a long value ("640 x 480 x 16") stays
  // clear of its caption.
  for (size_t i = 0; i < combos.size(); ++i) {
    FeInstance c = Combo(combos[i].first, 10, 10 + 30 * int32_t(i), combos[i].second);
    for (const char* key : {"width", "selectionboxwidth"}) c.values.push_back(V(key, "250"));
    c.values.push_back(V("size", "250,20"));
    l.controls.push_back(std::move(c));
  }
  return l;
}

}  // namespace

std::vector<FETextString> FEOptions_Strings() {
  std::vector<FETextString> out;
  const std::vector<OptLabel>& labels = Labels();
  for (size_t i = 0; i < labels.size(); ++i)
    out.push_back({uint16_t(kFEOptFirstLabel + int32_t(i)), std::vector<std::string>(7, labels[i].text)});
  return out;
}

const std::vector<FEOptHudShape>& FEOptions_HudShapes() {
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
  int32_t x = kFEShapePage, y = 0, rowHeight = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const FEOptHudShape& s = shapes[i];
    int32_t at = 0, top = 0;
    if (i > 0) {
      if (x + s.width > 2 * kFEShapePage) {
        x = kFEShapePage;
        y += rowHeight + 4;
        rowHeight = 0;
      }
      at = x;
      top = y;
      x += s.width + 4;
      rowHeight = std::max<int32_t>(rowHeight, s.height);
    }
    sheet.shapes.push_back(FEArt_Flat(s.name, 0x7D, at, top, s.width, s.height, s.argb));
  }
  return sheet;
}

std::vector<FeSampleLayout> FEOptions_Layouts() {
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
                                                      {"IDS_REFLECTIONS", "Graphics.Reflections"}})}};
}

bool FEOptions_WriteSampleFiles(const std::string& dirName) {
  const fs::path dir = fs::path(dirName) / kFeSampleLayoutDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    KILN_ERROR("FEOptions_WriteSampleFiles - cannot make the folder %s\n", dir.string().c_str());
    return false;
  }
  for (const FeSampleLayout& l : FEOptions_Layouts()) {
    const std::string text = FeLayoutWriter_Layout(l.layout);
    if (!TOOLS_savebytes((dir / l.file).string(), std::vector<uint8_t>(text.begin(), text.end()))) return false;
  }
  const fs::path art = fs::path(dirName) / "art";
  fs::create_directories(art, ec);
  const FEArtSheet hud = FEOptions_HudSheet();
  return FEArt_WriteSheet((art / hud.file).string(), hud.shapes);
}

}  // namespace tools
