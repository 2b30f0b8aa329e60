// The knockout's sample page and art; see fe_knockout_layout.h.
#include "tools/lib/fe_knockout_layout.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "frontend/common/cars/fe_knockout.h"
#include "kiln/cmn/error.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr uint32_t kTop = 0xFF1C2436, kBottom = 0xFF080A10;  // the page's backdrop
constexpr int32_t kChooserX = 40, kChooserW = 220, kChooserH = 20, kChooserY = 60, kChooserStep = 46;
constexpr int32_t kButtonW = 180, kButtonH = 24;
// The races' texts stand dark on the list's light rows.
constexpr uint32_t kRowText = 0xFF181410;

std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
ParamEntry V(const char* key, const std::string& value) { return {key, value, ""}; }
std::string Colour(uint32_t c) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", c);
  return s;
}

FeInstance Label(const char* name, int32_t x, int32_t y, const char* text) {
  return {name, "VLX5.MENULABEL", name, "", {V("pos", Pt(x, y)), V("caption", text)}};
}
FeInstance Chooser(const char* name, int32_t y, const char* accessor) {
  return {name, "VLX5.AccessorIterator", name, "",
          {V("pos", Pt(kChooserX, y)), V("size", Pt(kChooserW, kChooserH)), V("accessor", accessor)}};
}
FeInstance Button(const char* name, int32_t x, int32_t y, const char* caption, const char* command) {
  return {name, "VLX5.GOTOBUTTON", name, "",
          {V("pos", Pt(x, y)), V("size", Pt(kButtonW, kButtonH)), V("caption", caption), V("destination", ""),
           V("callback", command), V("offset", "0"), V("width", std::to_string(kButtonW)),
           V("height", std::to_string(kButtonH))}};
}
// The races' texts over the list's rows (a row a slot; the fields of a
// slot past the knockout's races read empty): number, track and laps in
// the list's columns.
std::vector<FeInstance> RaceRows(int32_t listH) {
  const struct {
    const char* field;
    int32_t x, w;
  } columns[] = {{"TRACKNUMBER", 1, 10}, {"TRACKNAME", 13, 100}, {"TRACKLAPS", 115, 49}};
  const int32_t rowH = listH / 7;
  std::vector<FeInstance> out;
  for (int32_t slot = 0; slot < 7; ++slot) {
    for (const auto& c : columns) {
      const std::string name = "ID_KOROW" + std::to_string(slot) + c.field;
      out.push_back({name, "VLX5.WORDWRAPACCESSORWATCH", name, "",
                     {V("pos", Pt(kFEKnockoutListX + c.x, kFEKnockoutListY + slot * rowH + 3)),
                      V("size", Pt(c.w, rowH - 4)),
                      V("accessor", "Knockout.TrackNumber(" + std::to_string(slot) + c.field + ")"),
                      V("textcolor", Colour(kRowText))}});
    }
  }
  return out;
}

FeInstance Backdrop() {
  const std::string t = Colour(kTop), b = Colour(kBottom);
  return {"ID_BACKDROP", "VLX5.GOURAUDBOX", "ID_BACKDROP", "",
          {V("pos", "0,0"), V("size", "640,440"), V("cUL", t), V("cUR", t), V("cBL", b), V("cBR", b)}};
}

// A track's picture: its sky over green fields, a grey road running to
// the horizon.
FEArtShape Picture(const std::string& track, int32_t cell) {
  FEArtShape s = FEArt_Flat("pic", 0x7D, (cell % 8) * 256, (cell / 8) * 256, kFEKnockoutPictureW,
                            kFEKnockoutPictureH, 0);
  const int32_t w = kFEKnockoutPictureW, h = kFEKnockoutPictureH, horizon = h * 2 / 5;
  s.pixels.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = FEKnockout_PictureSky(track);
      if (y >= horizon) {
        // The road widens from 4 pixels at the horizon to half the width.
        const int32_t depth = y - horizon, half = 2 + depth * (w / 4) / (h - horizon);
        const bool road = x >= w / 2 - half && x <= w / 2 + half;
        c = road ? 0xFF5A5A5A : ((depth / 6) % 2 ? 0xFF3C7A2E : 0xFF468A36);
        if (road && x == w / 2 && depth % 8 < 4) c = 0xFFF0F0F0;  // the centre line
      }
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) c = 0xFF101010;  // the frame
      s.pixels[size_t(y) * size_t(w) + size_t(x)] = c;
    }
  }
  return s;
}

}  // namespace

uint32_t FEKnockout_PictureSky(const std::string& track) {
  if (track == "farmland") return 0xFF78B4E6;
  if (track == "Skidpad") return 0xFFE6A064;
  return 0xFF9C8CD2;
}

std::vector<FeSampleTemplate> FEKnockout_Templates() {
  FeTemplate picture{"VLX5.TrackPicture", "the picture of the track the game type races", {}, {}, {}, {}};
  picture.attrs = {{"size", Pt(kFEKnockoutPictureW, kFEKnockoutPictureH)}, {"state", "0"}};
  const std::vector<FeAttr> fades = {{"transon", "fade", "STRING"}, {"transoff", "fade", "STRING"}};
  std::vector<FeAttr> pictureData = {{"number", "0", "INT"}};
  pictureData.insert(pictureData.end(), fades.begin(), fades.end());
  picture.parts = {
      {"frame", "RECT", {{"pos", "0,0"}, {"size", "control.size.x,control.size.y"}, {"color", "0xff303030"}}},
      {"data", "DATA", pictureData}};
  picture.states = {{"normal", {"frame"}}};
  FeTemplate list{"VLX5.KNOCKOUTTRACKLIST", "the knockout's races, one row each", {}, {}, {}, {}};
  list.attrs = {{"size", Pt(kFEKnockoutListW, kFEKnockoutListH)}, {"state", "0"}};
  list.parts = {{"data", "DATA", fades}};
  list.states = {{"normal", {}}};
  return {{"trackpicture.ctr", picture}, {"knockouttracklist.ctr", list}};
}

std::vector<FeSampleLayout> FEKnockout_Layouts() {
  FeLayout page;
  page.screen = {"screen", "SCREEN.Plain", "", "",
                 {V("screen", "ID_KNOCKOUT"), V("callbacklist", "ID_KNOCKOUTSCREEN"), V("room", "NONE"),
                  V("canplaygame", "0"), V("musicfile", "NONE")}};
  page.controls.push_back(Label("ID_TITLE", kChooserX, 24, "Knockout"));
  const struct {
    const char* name;
    const char* caption;
    const char* accessor;
  } choosers[] = {
      {"ID_KOOPPONENTS", "Opponents", "Game.NumKOOpponents"}, {"ID_KODIFFICULTY", "Difficulty", "Game.Difficutly"},
      {"ID_KORACE", "Race", "Knockout.TrackNumber"},           {"ID_KOTRACK", "Track", "Knockout.Track"},
      {"ID_KOLAPS", "Laps", "Knockout.Laps"},                  {"ID_KOTRAFFIC", "Traffic", "Knockout.Traffic"},
      {"ID_KODIRECTION", "Direction", "Knockout.Direction"},
  };
  int32_t y = kChooserY;
  for (const auto& c : choosers) {
    page.controls.push_back(Label((std::string(c.name) + "LABEL").c_str(), kChooserX, y - 16, c.caption));
    page.controls.push_back(Chooser(c.name, y, c.accessor));
    y += kChooserStep;
  }
  page.controls.push_back(Label("ID_KOLISTLABEL", kFEKnockoutListX, kFEKnockoutListY - 16, "Races"));
  page.controls.push_back({"ID_KNOCKOUTLIST", "VLX5.KNOCKOUTTRACKLIST", "ID_KNOCKOUTLIST", "",
                           {V("pos", Pt(kFEKnockoutListX, kFEKnockoutListY)),
                            V("size", Pt(kFEKnockoutListW, kFEKnockoutListH))}});
  page.controls.push_back({"ID_TRACKPICTURE", "VLX5.TrackPicture", "ID_TRACKPICTURE", "",
                           {V("pos", Pt(kFEKnockoutPictureX, kFEKnockoutPictureY)), V("number", "0")}});
  page.controls.push_back(Button("ID_RANDOMKNOCKOUT", 340, 350, "Random knockout", "MAKERANDOMKNOCKOUT"));
  page.controls.push_back(Button("ID_BACK", 340, 384, "Back to the race", "GOBACK"));
  page.controls.push_back(Backdrop());

  // After a race of a running knockout: its races (the next one chosen)
  // and the picture of the track it races next; Race starts that race,
  // and leaving goes back to the race set-up page (whose main-menu screen
  // ends a running knockout while it is shown).
  FeLayout info;
  info.screen = {"screen", "SCREEN.Plain", "", "",
                 {V("screen", "ID_KNOCKOUTRACEINFO"), V("callbacklist", "ID_KNOCKOUTRACESCREEN"), V("room", "NONE"),
                  V("canplaygame", "0"), V("musicfile", "NONE")}};
  info.controls.push_back(Label("ID_TITLE", kChooserX, 24, "Knockout: the next race"));
  info.controls.push_back(Label("ID_KOTRACKLABEL", kChooserX, kChooserY - 16, "Track"));
  info.controls.push_back({"ID_KOTRACK", "VLX5.AccessorWatch", "ID_KOTRACK", "",
                           {V("pos", Pt(kChooserX, kChooserY)), V("size", Pt(kChooserW, kChooserH)),
                            V("accessor", "Knockout.Track")}});
  info.controls.push_back(Label("ID_KOLISTLABEL", kFEKnockoutListX, kFEKnockoutListY - 16, "Races"));
  // In front of the list, whose rows here only tell the races (two lines
  // of text a row: a track's full name may wrap).
  for (FeInstance& row : RaceRows(kFEKnockoutInfoListH)) info.controls.push_back(std::move(row));
  info.controls.push_back({"ID_KNOCKOUTLIST", "VLX5.KNOCKOUTTRACKLIST", "ID_KNOCKOUTLIST", "",
                           {V("pos", Pt(kFEKnockoutListX, kFEKnockoutListY)),
                            V("size", Pt(kFEKnockoutListW, kFEKnockoutInfoListH))}});
  info.controls.push_back({"ID_TRACKPICTURE", "VLX5.TrackPicture", "ID_TRACKPICTURE", "",
                           {V("pos", Pt(kChooserX, kChooserY + kChooserH + 20)), V("number", "0")}});
  info.controls.push_back(Button("ID_KORACE", 340, 350, "Race", "PLAYGAME"));
  info.controls.push_back(Button("ID_BACK", 340, 384, "Leave the knockout", "GOBACK"));
  info.controls.push_back(Backdrop());
  return {{"knockout.lay", page}, {"knockoutraceinfo.lay", info}};
}

std::vector<FETextString> FEKnockout_Strings() {
  const char* names[] = {"Red Fox",    "Grey Owl",   "Blue Heron",  "Iron Hawk",   "Swift Otter",
                         "Black Crow", "Silver Lynx", "Gold Finch", "Storm Badger"};
  std::vector<FETextString> out = {
      {uint16_t(kKnockoutWonString), std::vector<std::string>(7, "You won the knockout against %s opponents!")},
      {uint16_t(kKnockoutOutString),
       std::vector<std::string>(7, "You are out of the knockout: in race %s of %s only the first %s went through.")},
  };
  const std::vector<PersonalityRecord> people = ListWriter_SamplePersonalities();
  for (size_t i = 0; i < people.size() && i < std::size(names); ++i)
    out.push_back({uint16_t(people[i].nameId), std::vector<std::string>(7, names[i])});
  return out;
}

bool FEKnockout_WriteSampleFiles(const std::string& dirName) {
  const fs::path dir(dirName);
  if (!FeLayoutWriter_SavePages(dirName, "FEKnockout_WriteSampleFiles", {"art"}, FEKnockout_Templates(),
                                FEKnockout_Layouts()))
    return false;
  for (const TrackListEntry& t : ListWriter_SampleTracks()) {
    const std::string name(t.pictureName, strnlen(t.pictureName, sizeof t.pictureName));
    const std::string track(t.fileName, strnlen(t.fileName, sizeof t.fileName));
    if (!FEArt_WriteSheet((dir / "art" / (name + ".fsh")).string(), {Picture(track, 0)})) return false;
  }
  return true;
}

}  // namespace tools
