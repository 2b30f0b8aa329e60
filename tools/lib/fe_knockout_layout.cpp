// The knockout's sample page and art; see fe_knockout_layout.h.
#include "tools/lib/fe_knockout_layout.h"

#include <cstring>
#include <filesystem>
#include <iterator>

#include "frontend/common/cars/fe_knockout.h"
#include "kiln/cmn/error.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr uint32_t kTop = 0xFF1C2436, kBottom = 0xFF080A10;  // the page's backdrop
constexpr int32_t kChooserX = 40, kChooserY = 60, kChooserStep = 46;
constexpr FeXY kChooser{220, 20}, kButton{180, 24};
// The races' texts stand dark on the list's light rows.
constexpr uint32_t kRowText = 0xFF181410;

FeRow Button(const char* name, FeXY pos, const char* caption, const char* command) {
  return FeRow_GoTo(name, pos, kButton, caption, "", command);
}
FeRow List(int32_t h) {
  return {"VLX5.KNOCKOUTTRACKLIST", "ID_KNOCKOUTLIST", {kFEKnockoutListX, kFEKnockoutListY}, {kFEKnockoutListW, h}};
}
FeRow Picture(FeXY pos) { return {"VLX5.TrackPicture", "ID_TRACKPICTURE", pos, {}, {{"number", "0"}}}; }
// The races' texts over the list's rows (a row a slot; the fields of a
// slot past the knockout's races read empty): number, track and laps in
// the list's columns.
std::vector<FeRow> RaceRows(int32_t listH) {
  const struct {
    const char* field;
    int32_t x, w;
  } columns[] = {{"TRACKNUMBER", 1, 10}, {"TRACKNAME", 13, 100}, {"TRACKLAPS", 115, 49}};
  const int32_t rowH = listH / 7;
  std::vector<FeRow> out;
  for (int32_t slot = 0; slot < 7; ++slot) {
    for (const auto& c : columns) {
      out.push_back({"VLX5.WORDWRAPACCESSORWATCH",
                     "ID_KOROW" + std::to_string(slot) + c.field,
                     {kFEKnockoutListX + c.x, kFEKnockoutListY + slot * rowH + 3},
                     {c.w, rowH - 4},
                     {{"accessor", "Knockout.TrackNumber(" + std::to_string(slot) + c.field + ")"},
                      {"textcolor", FeColour_Text(kRowText)}}});
    }
  }
  return out;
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
  const std::vector<FeAttr> fades = {FeAttr_Str("transon", "fade"), FeAttr_Str("transoff", "fade")};
  std::vector<FeAttr> pictureData = {FeAttr_Int("number", 0)};
  pictureData.insert(pictureData.end(), fades.begin(), fades.end());
  FeTemplate picture = FeTemplate_Sized("VLX5.TrackPicture", "the picture of the track the game type races",
                                        kFEKnockoutPictureW, kFEKnockoutPictureH);
  picture.parts = {FePart_Whole("frame", "0xff303030"), FePart_Data(pictureData)};
  picture.states = {{"normal", {"frame"}}};
  FeTemplate list = FeTemplate_Sized("VLX5.KNOCKOUTTRACKLIST", "the knockout's races, one row each", kFEKnockoutListW,
                                     kFEKnockoutListH);
  std::vector<FeAttr> listData = fades;
  listData.push_back(FeAttr_Int("rowtext", 0));  // 1: the list tells each race itself
  list.parts = {FePart_Data(listData)};
  list.states = {{"normal", {}}};
  return {{"trackpicture.ctr", picture}, {"knockouttracklist.ctr", list}};
}

std::vector<FeSampleLayout> FEKnockout_Layouts() {
  std::vector<FeRow> page = {FeRow_Label("ID_TITLE", {kChooserX, 24}, "Knockout")};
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
    page.push_back(FeRow_Label(std::string(c.name) + "LABEL", {kChooserX, y - 16}, c.caption));
    page.push_back(FeRow_Chooser(c.name, {kChooserX, y}, kChooser, c.accessor));
    y += kChooserStep;
  }
  // The list tells its races itself: texts over its rows would take the
  // clicks that choose a race.  The page only sets the knockout up: a note
  // under the choosers says where it starts.  Back goes to the page before
  // (the main menu that opened it, or after a knockout's race the race
  // set-up page).
  FeRow races = List(kFEKnockoutListH);
  races.values.push_back({"rowtext", "1"});
  page.insert(page.end(), {FeRow_Label("ID_KOLISTLABEL", {kFEKnockoutListX, kFEKnockoutListY - 16}, "Races"),
                           races, Picture({kFEKnockoutPictureX, kFEKnockoutPictureY}),
                           FeRow_Label("ID_KOSTARTNOTE1", {kChooserX, kFEKnockoutNoteY}, kFEKnockoutStartNote[0]),
                           FeRow_Label("ID_KOSTARTNOTE2", {kChooserX, kFEKnockoutNoteY + 18}, kFEKnockoutStartNote[1]),
                           Button("ID_RANDOMKNOCKOUT", {340, 350}, "Random knockout", "MAKERANDOMKNOCKOUT"),
                           Button("ID_BACK", {340, 384}, "Back", "GOBACK"), FeRow_Backdrop(kTop, kBottom)});

  // After a race of a running knockout: its races (the next one chosen)
  // and the picture of the track it races next; Race starts that race,
  // and leaving goes back to the race set-up page (whose main-menu screen
  // ends a running knockout while it is shown).
  std::vector<FeRow> info = {FeRow_Label("ID_TITLE", {kChooserX, 24}, "Knockout: the next race"),
                             FeRow_Label("ID_KOTRACKLABEL", {kChooserX, kChooserY - 16}, "Track"),
                             FeRow_Watch("ID_KOTRACK", {kChooserX, kChooserY}, kChooser.x, "Knockout.Track"),
                             FeRow_Label("ID_KOLISTLABEL", {kFEKnockoutListX, kFEKnockoutListY - 16}, "Races")};
  // In front of the list, whose rows here only tell the races (two lines
  // of text a row: a track's full name may wrap).
  for (FeRow& row : RaceRows(kFEKnockoutInfoListH)) info.push_back(std::move(row));
  info.insert(info.end(),
              {List(kFEKnockoutInfoListH), Picture({kChooserX, kChooserY + kChooser.y + 20}),
               Button("ID_KORACE", {340, 350}, "Race", "PLAYGAME"),
               Button("ID_BACK", {340, 384}, "Leave the knockout", "GOBACK"), FeRow_Backdrop(kTop, kBottom)});
  return {{"knockout.lay", FeTable_Page(FeTable_Screen("ID_KNOCKOUT", "ID_KNOCKOUTSCREEN"), page)},
          {"knockoutraceinfo.lay", FeTable_Page(FeTable_Screen("ID_KNOCKOUTRACEINFO", "ID_KNOCKOUTRACESCREEN"), info)}};
}

std::vector<FETextString> FEKnockout_Strings() {
  const char* names[] = {"Red Fox",    "Grey Owl",   "Blue Heron",  "Iron Hawk",   "Swift Otter",
                         "Black Crow", "Snow Lynx", "Gold Finch", "Storm Elk"};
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
