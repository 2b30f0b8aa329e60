// The career's sample pages and data; see fe_career_layout.h.
#include "tools/lib/fe_career_layout.h"

#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/embedded_files.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_layout_table.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/mad_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr uint32_t kTop = 0xFF2A1A0C, kBottom = 0xFF0A0604;  // the career pages' backdrop
constexpr uint32_t kThumbPanel = 0xFFC8C0B0;
constexpr FeXY kButton{180, 24};

// ---- Page pieces -------------------------------------------------------------------

// A light panel behind the chronicle's thumbnails, whose captions are
// black.
FeRow ThumbnailPanel() { return FeRow_ShadedBox("ID_THUMBPANEL", {470, 32}, {160, 300}, kThumbPanel, kThumbPanel); }
FeRow Button(const char* name, FeXY pos, const char* caption, const char* destination, const char* command) {
  return FeRow_GoTo(name, pos, kButton, caption, destination, command);
}
FeRow MovieBox(const char* name, FeXY pos, FeXY size, const char* source) {
  return {"VLX5.MOVIEBOX", name, pos, size, {{"othersource", source}, {"audio", "0"}}};
}
FeRow MovieButton(const char* name, FeXY pos, const char* caption, const char* box, const char* type) {
  return {"VLX5.MOVIECONTROLBUTTON", name, pos, {}, {{"caption", caption}, {"moviename", box}, {"buttontype", type}}};
}
// A picture control that names its picture's source.
FeRow Picture(const char* kind, const char* name, FeXY pos, const char* source) {
  return {kind, name, pos, {}, {{"source", source}}};
}
// A chronicle thumbnail or showcase picture: its number on the sheet.
FeRow Numbered(const char* kind, const std::string& name, FeXY pos, int32_t number) {
  return {kind, name, pos, {}, {{"number", std::to_string(number)}}};
}
// A car logo that shows the car of `source`.
FeRow Logo(const char* name, FeXY pos, FeXY size, const char* source) {
  return {"VLX5.CarLogo", name, pos, size, {{"othersource", source}}};
}

// ---- Art ----------------------------------------------------------------------------

// A flat shape placed on the screen at (x, y) through its centre (the
// cache's offset is minus the centre), on area cell `cell`.
FEArtShape Placed(const std::string& name, int32_t cell, int32_t x, int32_t y, int16_t w, int16_t h, uint32_t argb) {
  FEArtShape s = FEArt_Flat(name, 0x7D, (cell % 8) * 256, (cell / 8) * 256, w, h, argb);
  s.hotx = int16_t(-x);
  s.hoty = int16_t(-y);
  return s;
}
// A flat shape on its own area cell, no centre.
FEArtShape Cell(const std::string& name, int32_t cell, int16_t w, int16_t h, uint32_t argb) {
  return FEArt_Flat(name, 0x7D, (cell % 8) * 256, (cell / 8) * 256, w, h, argb);
}

std::vector<FEArtShape> Artwork(uint32_t argb) {
  std::vector<FEArtShape> out;
  int32_t cell = 0;
  for (int32_t y = 0; y < 480; y += 256)
    for (int32_t x = 0; x < 640; x += 256)
      out.push_back(Placed("tile", cell++, x, y, int16_t(std::min(256, 640 - x)), int16_t(std::min(256, 480 - y)),
                           argb));
  return out;
}

struct Sheet {
  std::string file;
  std::vector<FEArtShape> shapes;
};

std::vector<Sheet> ArtSheets() {
  std::vector<Sheet> out;
  for (const char* era : {"C1", "C2", "G1", "G2", "M1", "M2"}) out.push_back({std::string(era) + ".fsh", Artwork(FECareer_ArtworkColour(era))});
  // The oval's pieces show where the movie does not cover them (a thin rim
  // above and below it), so they are near black.
  out.push_back({"MovieOval.fsh",
                 {Cell("cap", 0, kFECareerOvalCapW, kFECareerOvalCapH, kFECareerOvalColour),
                  Cell("side", 1, kFECareerOvalSideW, kFECareerOvalSideH, kFECareerOvalColour),
                  Cell("spr1", 2, 8, 8, kFECareerOvalColour), Cell("spr2", 3, 8, 8, kFECareerOvalColour),
                  Cell("mid", 4, kFECareerOvalMiddleW, kFECareerOvalMiddleH, kFECareerOvalColour)}});
  out.push_back({"movieline.fsh", {Cell("corn", 0, 208, 2, 0xFFFFFFFF)}});
  std::vector<FEArtShape> digits;
  for (int32_t d = 0; d < 10; ++d)
    digits.push_back(FEArt_Flat(std::to_string(d), 0x7D, d * 16, 0, 14, 20, 0xFF808080u + uint32_t(d) * 0x000C0C0Cu));
  out.push_back({"numbers.fsh", digits});
  out.push_back({"curves.fsh", {Cell("crv0", 0, 48, 24, 0xFFFFFFFF)}});
  out.push_back({"curves2.fsh", {Cell("crv1", 0, 40, 20, 0xFFFFFFFF), Cell("crv2", 1, 32, 16, 0xFFFFFFFF)}});
  std::vector<FEArtShape> faces;
  // One area cell each: a picture may not cross a texture page's edge.
  for (int32_t p = 0; p < kFECareerPeople; ++p)
    faces.push_back(Cell("pers", p, kFECareerPersonW, kFECareerPersonH, FECareer_PersonColour(p)));
  out.push_back({"FactoryPeople.fsh", faces});
  for (const char* map : {"mclass", "mgold", "mmod"})
    out.push_back(
        {std::string(map) + ".fsh", {Cell("map0", 0, kFECareerMapW, kFECareerMapH, FECareer_MapColour(map))}});
  // The credits circle's stencil: eight bands round a middle square make
  // a rough disc of 256 x 256.
  out.push_back({"movstenc.fsh",
                 {Cell("n", 0, 128, 32, 0xFFFFFFFF), Cell("s", 1, 128, 32, 0xFFFFFFFF),
                  Cell("w", 2, 32, 128, 0xFFFFFFFF), Cell("e", 3, 32, 128, 0xFFFFFFFF),
                  Cell("nw", 4, 48, 48, 0xFFFFFFFF), Cell("ne", 5, 48, 48, 0xFFFFFFFF),
                  Cell("sw", 6, 48, 48, 0xFFFFFFFF), Cell("se", 7, 48, 48, 0xFFFFFFFF)}});
  return out;
}

// The chronicle's icon sheets: page letters C B A D E for the sheets
// "iconsrace", "iconsKv2", "iconsKv1", "iconsKv4", "iconsKv3".  Each
// icon's name is the year, the kind and a number (pairs: normal then
// highlighted, so numbers 1-2 are pair 0, 3-4 pair 1); the year's first
// picture icon carries the model's name.
struct IconYear {
  const char* yy;
  const char* model;
  int32_t pairs = 1;
};
std::vector<FEArtShape> Icons(int32_t page, const std::vector<IconYear>& years) {
  std::vector<FEArtShape> out;
  int32_t cell = 0;
  int32_t shade = 0;
  for (const IconYear& y : years) {
    for (const char* kind : {"p", "M"}) {
      for (int32_t n = 1; n <= 2 * y.pairs; ++n) {
        const bool normal = n % 2 == 1;
        // Normal icons step through shades of the page's colour; the
        // highlighted ones are amber.
        const uint32_t colour = normal ? 0xFF506070u + uint32_t(page) * 0x00101000u + uint32_t(shade++ % 4) * 0x00141414u
                                       : 0xFFE0C080u;
        // Eight icons to a 256 x 256 page (two across, four down), so a
        // sheet needs few page textures.
        const int32_t page = cell / 8, slot = cell % 8;
        ++cell;
        FEArtShape s = FEArt_Flat(std::string(y.yy) + kind + std::to_string(n), 0x7D,
                                  (page % 8) * 256 + (slot % 2) * 128, (page / 8) * 256 + (slot / 2) * 64, 88, 58,
                                  colour);
        if (*kind == 'p' && n == 1) s.text = y.model;
        out.push_back(s);
      }
    }
  }
  return out;
}

// A media sheet: shapes 0 and 1 the thumbnail (normal, hover), then the
// picture's tiles: a first row of kFECareerMediaTilesPerRow named "1111",
// then rows of as many; 128 x 128 tiles in a checker of two shades, so the
// picture (512 x 384) is larger than the picture control and is dragged.
// The hover thumbnail's name may name a car logo: two digits of the pair
// and the logo sheet's name ("03rl": pair 6 of "rl.fsh").
std::vector<FEArtShape> Media(uint32_t argb, const char* caption, const char* hoverName = "thmh") {
  // The thumbnails share the first page; four tiles to each further page.
  std::vector<FEArtShape> out = {FEArt_Flat("thmb", 0x7D, 0, 0, 64, 48, argb),
                                 FEArt_Flat(hoverName, 0x7D, 64, 0, 64, 48, 0xFFE0C080)};
  out[0].text = caption;
  int32_t tile = 0;
  for (int32_t row = 0; row < kFECareerMediaRows; ++row)
    for (int32_t col = 0; col < kFECareerMediaTilesPerRow; ++col, ++tile) {
      const int32_t page = 1 + tile / 4, slot = tile % 4;
      out.push_back(FEArt_Flat(row == 0 ? "1111" : "2222", 0x7D, (page % 8) * 256 + (slot % 2) * 128,
                               (page / 8) * 256 + (slot / 2) * 128, kFECareerMediaTile, kFECareerMediaTile,
                               FECareer_MediaTileColour(argb, row, col)));
    }
  return out;
}

std::vector<Sheet> ChronicleSheets() {
  return {
      {"iconsrace.fsh", Icons(0, {{"52", "Sport racer"}, {"57", "Sport racer II"}})},
      {"iconsKv2.fsh", Icons(1, {{"60", "Tourer"}})},
      // The Roadsters: 1955 in two pairs, 1956 the model with a badge.
      {"iconsKv1.fsh", Icons(2, {{"55", "Roadster", 2},
                                 {"56", kChronicleSampleBadgeModel},
                                 {"57", "Roadster II"},
                                 {"61", "Roadster S"},
                                 {"00", "Roadster 2000"}})},
      // Roadster S 1961: a film ("vA611a.mad" beside it).
      {"vA611a.fsh", Media(0xFF406040, "Roadster S on film")},
      {"iconsKv4.fsh", Icons(3, {{"70", "Coupe"}})},
      {"iconsKv3.fsh", Icons(4, {{"80", "Saloon"}})},
      // Roadster 1955: two picture sets and one media set; its second pair
      // one picture set; 1956 and 1957 one picture set each.
      {"pA551a.fsh", Media(0xFF704830, "Roadster at the works", kFECareerChronicleLogoShape)},
      {"pA552a.fsh", Media(0xFF305070, "Roadster on the coast")},
      {"mA551a.fsh", Media(0xFF604060, "Roadster brochure")},
      {"pA551b.fsh", Media(0xFF586830, "Roadster in the rain")},
      {"pA561a.fsh", Media(0xFF703040, "Roadster Sport at the line")},
      {"pA571a.fsh", Media(0xFF406870, "Roadster II on the road")},
  };
}

// The showcase's text bank: 1 the heading, 2 the description, in the seven
// frontend languages.
std::vector<FETextString> ShowcaseStrings() {
  return {{1,
           {"The reference car", "La voiture de base", "Der Referenzwagen", "L'auto di riferimento",
            "El coche de referencia", "Referensbilen", "De referentieauto"}},
          {2,
           {"Two seats, a front engine and rear drive: the car every other is measured by.",
            "Deux places, moteur avant, propulsion : la mesure de toutes les autres.",
            "Zwei Sitze, Frontmotor, Heckantrieb: das Mass aller anderen.",
            "Due posti, motore anteriore, trazione posteriore: il metro di tutte le altre.",
            "Dos plazas, motor delantero y propulsion: la medida de todos los otros.",
            "Tva sitsar, motor fram och bakhjulsdrift: mattet for alla andra.",
            "Twee zitplaatsen, motor voorin, achterwielaandrijving: de maat voor alle andere."}}};
}

uint32_t Pair(int32_t y, int32_t u, int32_t v) {
  return uint32_t(y) << 24 | uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
}

}  // namespace

const std::vector<std::string>& FECareer_MovieNames() {
  static const std::vector<std::string> names = {"ch5", "ch6", "Ch0", "Ch1", "Ch2", "Ch3", "Ch4",
                                                 "er1pc-av", "er2pc-av", "er3pc-av", "er4pc-av"};
  return names;
}

uint32_t FECareer_MoviePair(const std::string& name) {
  const std::vector<std::string>& names = FECareer_MovieNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) {
      // Distinct hues: U and V step round the colour plane; the luma low,
      // so that white texts over a movie (the credits) stand out.
      const int32_t k = int32_t(i);
      return Pair(32 + 4 * (k % 4), 24 + 8 * k % 80, 104 - 7 * k % 80);
    }
  return Pair(64, 64, 64);
}

std::vector<uint8_t> FECareer_Movie(const std::string& name) {
  MadMovie m(kFECareerMovieWidth, kFECareerMovieHeight, 6);
  m.Key(MadFlatFrame(kFECareerMovieWidth, kFECareerMovieHeight, FECareer_MoviePair(name)), true);
  for (int32_t f = 1; f < kFECareerMovieFrames; ++f) m.Predicted(MadPredict::All(0, 0, 0));
  return m.Build();
}

uint32_t FECareer_PersonColour(int32_t shape) {
  static const uint32_t kPeople[kFECareerPeople] = {0xFF9C6B4A, 0xFF7A8C9E, 0xFFB08A5C,
                                                    0xFF5C7A5C, 0xFF8A5C7A, 0xFFA0A060};
  return shape >= 0 && shape < kFECareerPeople ? kPeople[shape] : 0xFF000000;
}

uint32_t FECareer_MapColour(const std::string& sheet) {
  if (sheet == "mclass") return 0xFF3C6E3C;
  if (sheet == "mgold") return 0xFF8C7A2C;
  if (sheet == "mmod") return 0xFF2C4A8C;
  return 0xFF000000;
}

uint32_t FECareer_MediaTileColour(uint32_t argb, int32_t row, int32_t column) {
  return (row + column) % 2 == 0 ? argb : (argb & 0xFF000000u) | ((argb >> 1) & 0x007F7F7Fu);
}

const std::vector<FETextString>& FECareer_ShowcaseStrings() {
  static const std::vector<FETextString> strings = ShowcaseStrings();
  return strings;
}

uint32_t FECareer_ArtworkColour(const std::string& sheet) {
  static const struct {
    const char* name;
    uint32_t argb;
  } kColours[] = {{"C1", 0xFF3A2814}, {"C2", 0xFF5A4020}, {"G1", 0xFF4A3A10},
                  {"G2", 0xFF6A5A20}, {"M1", 0xFF142A3A}, {"M2", 0xFF20405A}};
  for (const auto& c : kColours)
    if (sheet == c.name) return c.argb;
  return 0xFF000000;
}

std::vector<FeSampleTemplate> FECareer_Templates() {
  std::vector<FeSampleTemplate> out;
  FeTemplate box = FeTemplate_Sized("VLX5.MOVIEBOX", "a movie played in a rectangle", 256, 192);
  box.parts = {FePart_Data({FeAttr_Int("audio", 0), FeAttr_Str("othersource")})};
  box.states = {{"normal", {}}};
  out.push_back({"moviebox.ctr", box});

  FeTemplate circle =
      FeTemplate_Sized("VLX5.MOVIECIRCLE", "a movie seen through a round stencil, with the credits", 256, 256);
  circle.parts = {FePart_Rect("stencilshape1", 32, 32, 192, 192, "0xffffffff"),
                  FePart_Shape("stencilshape2", 64, 0, "movstenc.fsh", 0),
                  FePart_Shape("stencilshape3", 64, 224, "movstenc.fsh", 1),
                  FePart_Shape("stencilshape4", 0, 64, "movstenc.fsh", 2),
                  FePart_Shape("stencilshape5", 224, 64, "movstenc.fsh", 3),
                  FePart_Shape("stencilshape6", 24, 24, "movstenc.fsh", 4),
                  FePart_Shape("stencilshape7", 184, 24, "movstenc.fsh", 5),
                  FePart_Shape("stencilshape8", 24, 184, "movstenc.fsh", 6),
                  FePart_Shape("stencilshape9", 184, 184, "movstenc.fsh", 7),
                  FePart_Data({FeAttr_Int("audio", 0), FeAttr_Str("othersource")})};
  circle.states = {{"normal", {}}};
  out.push_back({"moviecircle.ctr", circle});

  FeTemplate button =
      FeTemplate_Sized("VLX5.MOVIECONTROLBUTTON", "plays, stops, pauses or restarts a movie box", 80, 22);
  button.parts = {FePart_Fill("bg", 0, kFeTableFace), FePart_Fill("hi", 2, kFeTableHoverFace),
                  FePart_Text("caption", 8, 4, "Play", "caption"),
                  FePart_Data({FeAttr_Str("moviename"), FeAttr_Str("buttontype")})};
  button.states = {{"normal", {"bg", "caption"}}, {"hover", {"bg", "hi", "caption"}}};
  out.push_back({"moviecontrolbutton.ctr", button});

  // The career's picture controls: a frame where the picture goes (their
  // classes draw the picture over it).
  auto picture = [&](const char* file, const char* id, const char* what, int32_t w, int32_t h,
                     std::vector<FeAttr> data) {
    FeTemplate t = FeTemplate_Sized(id, what, w, h);
    t.parts = {FePart_Fill("frame", 0, kFeTableDimFace), FePart_Data(std::move(data))};
    t.states = {{"normal", {"frame"}}};
    out.push_back({file, t});
  };
  picture("factorypic.ctr", "VLX5.FACTORYPIC", "a works driver's picture", 72, 88, {FeAttr_Str("source")});
  picture("factorymap.ctr", "VLX5.FACTORYMAP", "the mission's map", 160, 120, {});
  picture("prizeracemap.ctr", "VLX5.PRIZERACEMAP", "the era's prize race map", 160, 120, {});
  // The chronicle's and the showcase's controls draw all they show: the
  // timeline over a faint shade (its "area" part, the box's origin), the
  // pictures with nothing under them.
  FeTemplate timeline = FeTemplate_Sized("VLX5.ChronicleMainBoxControl", "the chronicle's timeline of icons", 455, 162);
  timeline.parts = {FePart_Rect("area", 0, 0, 455, 162, "0x30000000"),
                    FePart_Data({FeAttr_Str("accessor", "Chronicle.Year")})};
  timeline.states = {{"normal", {"area"}}};
  out.push_back({"chroniclebox.ctr", timeline});
  FeTemplate drag = FeTemplate_Sized("VLX5.ChroniclePicture", "a chronicle picture to drag", 400, 300);
  drag.parts = {FePart_Data({})};
  drag.states = {{"normal", {}}};
  out.push_back({"chroniclepicture.ctr", drag});
  FeTemplate thumb = FeTemplate_Sized("VLX5.ChroniclePictureIcon", "a thumbnail of a chronicle picture", 64, 48);
  thumb.parts = {FePart_Data({FeAttr_Int("number", 0)})};
  thumb.states = {{"normal", {}}, {"hover", {}}};
  out.push_back({"chronicleicon.ctr", thumb});
  FeTemplate show = FeTemplate_Sized("VLX5.ShowcasePicture", "a picture of the showcase sheet", 256, 160);
  show.parts = {FePart_Data({FeAttr_Int("number", 0)})};
  show.states = {{"normal", {}}};
  out.push_back({"showcasepicture.ctr", show});
  return out;
}

std::vector<FeSampleLayout> FECareer_Layouts() {
  std::vector<FeSampleLayout> out;
  auto page = [&](const char* file, const char* id, const char* commands, std::vector<FeRow> rows) {
    rows.push_back(FeRow_Backdrop(kTop, kBottom));
    out.push_back({file, FeTable_Page(FeTable_Screen(id, commands, ""), rows)});
  };
  // A page over a room: no backdrop hides the room's scene.
  auto roomPage = [&](const char* file, const char* id, const char* commands, const char* room,
                      std::vector<FeRow> rows) {
    out.push_back({file, FeTable_Page(FeTable_Screen(id, commands, "", "0", room), rows)});
  };
  auto ovalPage = [&](const char* file, const char* backdrop, const char* commands, std::vector<FeRow> rows) {
    out.push_back({file, FeTable_Page(FeTable_Screen(backdrop, commands, ""), rows)});
  };
  // The works driver's narrator: the picture and the name beside it.
  const FeRow narrator = Picture("VLX5.FACTORYPIC", "ID_NARRATOR", {40, 60}, "narrator");
  const FeRow narratorName = FeRow_Watch("ID_NARRNAME", {130, 60}, 240, "Factory.Data(NARRNAME)");
  // A chronicle picture to drag and its four thumbnails.
  auto pictures = [](std::vector<FeRow> rows) {
    rows.push_back({"VLX5.ChroniclePicture", "ID_PICTURE", {40, 40}});
    for (int32_t i = 0; i < 4; ++i)
      rows.push_back(Numbered("VLX5.ChroniclePictureIcon", "ID_ICON" + std::to_string(i), {480, 40 + 70 * i}, i));
    return rows;
  };

  // The career hub stands on the dark oval, whose rail at the top carries
  // the bottom bar's era tabs: it draws no shading of its own.
  ovalPage("tournament.lay", "ID_DARKOVAL", "ID_TOURNYSCREEN",
           {FeRow_Label("ID_TITLE", {40, 20}, "Career"),
            FeRow_Chooser("ID_EVENTTYPE", {40, 56}, {180, 20}, "Tournament.EventType"),
            FeRow_Watch("ID_CASH", {440, 20}, 160, "Tournament.Data(CASH)"),
            FeRow_Watch("ID_TOURNYDESC", {240, 56}, 360, "Tournament.Tournament(DESCRIPTION)"),
            FeRow_Label("ID_ENTRYFEELABEL", {240, 80}, "Entry fee"),
            FeRow_Watch("ID_ENTRYFEE", {320, 80}, 90, "Tournament.Tournament(ENTRYFEE)"),
            FeRow_Label("ID_PRIZELABEL", {420, 80}, "Prize"),
            FeRow_Watch("ID_PRIZEMONEY", {480, 80}, 120, "Tournament.Tournament(PRIZEMONEY)"),
            Button("ID_PRACTICERUN", {40, 120}, "Practice run", "", "TESTDRIVE"),
            Button("ID_CHOOSETOURNEYCAR", {40, 154}, "Choose a car", "tournycar", ""),
            Button("ID_REPAIRBUTTON", {40, 188}, "Repairs", "advrepair", ""),
            Button("ID_TRNQUICKFIX", {40, 222}, "Quick fix", "tournyfix", "GOTOQUICKFIX"),
            Button("ID_FORFEITBUTTON", {40, 256}, "Forfeit", "", "FORFEITTOURNY"),
            Button("ID_TRNGARAGE", {40, 290}, "Garage", "garage", ""),
            Button("ID_TRNCHRONICLE", {230, 120}, "Chronicle", "chronicle", ""),
            // The career's events: the one chosen is raced with the garage's car.
            FeRow_Watch("ID_TRNRESTRICTION", {240, 100}, 360, "Tournament.Tournament(CARRESTRICTION)"),
            FeRow_Chooser("ID_TRNEVENT", {230, 160}, {176, 20}, "Tournament.Tournament"),
            Button("ID_TRNRACE", {230, 188}, "Race", "", "PLAYGAME"),
           {"VLX5.PRIZERACEMAP", "ID_PRIZEMAP", {420, 140}}});

  // The career's car: the cars it admits, the player's own first (the
  // merged list), the chosen one turning beside them.
  page("tournycar.lay", "ID_TOURNYCAR", "ID_TOURNYSCREEN",
       {FeRow_Label("ID_TITLE", {40, 20}, "Choose a car"),
        FeRow_ListBox("ID_TOURNYCARLIST", {40, 56}, {260, 260}, "zMergedList.Car"),
        FeRow_TurningCar("ID_TOURNYCAR3D", "zMergedList.Car"),
        FeRow_TurningCarLogo("ID_TOURNYCARLOGO", "zMergedList.Car"),
        Button("ID_BACK", {40, 400}, "Back", "", "GOBACK")});
  // The quick fix of the career's car, over the career hub's commands.
  std::vector<FeRow> fix = {FeRow_Label("ID_TITLE", {40, 20}, "Quick fix"),
                            FeRow_Watch("ID_FIXCAR", {40, 56}, 260, "OwnedCars.Car"),
                            FeRow_Label("ID_FIXCASHLABEL", {40, 90}, "Cash"),
                            FeRow_Watch("ID_FIXCASH", {120, 90}, 160, "Tournament.Data(CASH)"),
                            Button("ID_BACK", {40, 400}, "Back", "", "GOBACK")};
  for (FeRow& r : FECarScreensParts_QuickFixTray()) fix.push_back(std::move(r));
  page("tournyfix.lay", "ID_TOURNYFIX", "ID_TOURNYSCREEN", fix);

  page("careerfirst.lay", "ID_CAREERFIRSTPAGE", "ID_CAREERFIRST",
       {MovieBox("ID_OPENING", {112, 60}, {416, 312}, "careerfirst"),
        FeRow_Label("ID_TITLE", {112, 24}, "A career begins")});

  // The stage's movie at the top left and the prize's band at the top
  // right, both above the room car's place, where the prize car turns.
  roomPage("victoryroom.lay", "ID_VICTORY", "ID_VICTORYSCREEN", kFeRoomVictory,
           {FeRow_Label("ID_TITLE", {40, 20}, "Era victory"),
            MovieBox("ID_VICTORYMOVIE", {24, 48}, {256, 192}, "demoloop"),
            FeRow_RoomCar("ID_VICTORYCAR3D", "PrizeCars.Car")});
  // The era's prize, over the victory stage: a band behind its rows.
  roomPage("VictoryMessage.lay", "ID_VICTORYMESSAGE", "ID_VICTORYSCREEN", kFeRoomVictory,
           {FeRow_Label("ID_PRIZETITLE", {306, 56}, "The era's prize"),
            FeRow_Watch("ID_ERAPRIZECAR", {306, 76}, 300, "PrizeCars.Car"),
            Logo("ID_ERAPRIZELOGO", {306, 100}, {300, 30}, "EndOfEra"),
            FeRow_Label("ID_MESSAGE", {306, 136}, "The era's prize car is yours to try."),
            Button("ID_TESTDRIVE", {306, 166}, "Test drive", "", "TESTDRIVE"),
            Button("ID_DECLINE", {306, 198}, "Not now", "", "DECLINE"),
            FeRow_RoomBand("ID_PRIZEBAND", {296, 48}, {320, 186})});

  roomPage("factorydriver.lay", "ID_FACTORY", "ID_FACTORYCBL", kFeRoomFactory,
           {FeRow_Label("ID_TITLE", {40, 20}, "The works"), narrator, narratorName,
            FeRow_Chooser("ID_MISSIONCHEAT", {40, 380}, {140, 20}, "Factory.MissionCheat"),
            Button("ID_CHEATFACTORY", {200, 378}, "Choose mission", "", "CHEATFACTORY"),
            FeRow_RoomCar("ID_FACTORYCAR3D", "FactoryDriver.Car")});
  page("factwelcome.lay", "ID_FACTWELCOME", "ID_FACTORYCBL",
       {FeRow_Label("ID_TITLE", {40, 20}, "Welcome to the works"),
        Picture("VLX5.FACTORYPIC", "ID_PROFILEPIC", {40, 60}, "profile"),
        FeRow_Watch("ID_PROFILENAME", {130, 60}, 240, "Factory.Data(profilename)"),
        FeRow_Watch("ID_PROFILETITLE", {130, 84}, 240, "Factory.Data(profiletitle)"),
        FeRow_Watch("ID_PROFILEAGE", {130, 108}, 80, "Factory.Data(profileage)"),
        FeRow_Watch("ID_PROFILEDESC", {130, 132}, 400, "Factory.Data(profiledesc)"),
        Button("ID_PROFILEDEC", {40, 170}, "Previous driver", "", "PROFILEDEC"),
        Button("ID_PROFILEINC", {230, 170}, "Next driver", "", "PROFILEINC"),
        Button("ID_FDMSGGOBACK", {40, 380}, "Continue", "", "GOBACK")});
  page("factfirst.lay", "ID_FACTFIRST", "ID_FACTORYCBL",
       {FeRow_Label("ID_TITLE", {40, 20}, "Your first mission"),
        FeRow_Watch("ID_MISSIONDESC", {40, 60}, 560, "Factory.Data(MISSONDESC)"),
        Button("ID_FDMSGGOBACK", {40, 380}, "Continue", "", "GOBACK")});
  page("missionbrief.lay", "ID_MISSIONBRIEF", "ID_FACTORYCBL",
       {FeRow_Label("ID_TITLE", {40, 20}, "Mission brief"),
        narrator,
        narratorName,
        FeRow_Watch("ID_MISSIONDESC", {130, 84}, 470, "Factory.Data(MISSONDESC)"),
        FeRow_Watch("ID_TRACKNAME", {130, 108}, 240, "Factory.Data(TRACKNAME)"),
        {"VLX5.FACTORYMAP", "ID_MISSIONMAP", {440, 140}},
        Button("ID_FDMSGGOBACK", {40, 380}, "Back", "", "GOBACK")});
  // A won mission: the prize car page, and the end of a level over it.
  roomPage("factoryvictory.lay", "ID_FACTORYVICTORY", "ID_FDVICTORYSCREEN", kFeRoomVictory,
           {FeRow_Label("ID_TITLE", {40, 20}, "Mission won"), narrator, narratorName,
            FeRow_Label("ID_PRIZETITLE", {130, 96}, "The works give you"),
            FeRow_Watch("ID_PRIZECAR", {130, 120}, 300, "FDPrizeCars.Car"),
            Logo("ID_PRIZELOGO", {130, 150}, {300, 30}, "FactoryDriverPrize"),
            Button("ID_ACCEPTPRIZECAR", {40, 380}, "Take the car", "", "ACCEPTPRIZECAR"),
            FeRow_RoomCar("ID_PRIZECAR3D", "FDPrizeCars.Car")});
  page("levelvictory.lay", "ID_LEVELVICTORY", "ID_FDVICTORYSCREEN",
       {FeRow_Label("ID_TITLE", {40, 20}, "Level complete"),
        FeRow_Watch("ID_ENDOFLEVEL", {40, 60}, 560, "Factory.Data(ENDOFLEVEL)"),
        Button("ID_FDMSGGOBACK", {40, 380}, "Continue", "", "FDMSGGOBACK")});

  page("chronicle.lay", "ID_CHRONICLEPAGE", "ID_CHRONICLE",
       {FeRow_Label("ID_TITLE", {40, 12}, "Chronicle"),
        Button("ID_RACEMODEL", {40, 40}, "Racing models", "", "RACEMODEL"),
        Button("ID_Kv1BUTTON", {40, 70}, "Roadsters", "", "Kv1"),
        Button("ID_Kv2BUTTON", {40, 100}, "Tourers", "", "Kv2"),
        Button("ID_Kv3BUTTON", {40, 130}, "Saloons", "", "Kv3"),
        Button("ID_Kv4BUTTON", {40, 160}, "Coupes", "", "Kv4"),
        MovieBox("ID_CHRONICLEMOVIE", {300, 40}, {256, 144}, "chroniclemain"),
        {"VLX5.ChronicleMainBoxControl", "ID_TIMELINE", {92, 210}},
        {"VLX5.CHRONICLESLIDER", "ID_YEARSLIDER", {160, 390}, {}, {{"accessor", "Chronicle.Year"}}}});
  std::vector<FeRow> picture = pictures({});
  picture.insert(picture.end(), {Button("ID_BACK", {40, 380}, "Back", "", "GOBACK"), ThumbnailPanel()});
  page("chroniclepicture.lay", "ID_CHRONICLEPICTUREPAGE", "ID_CHRONICLE", picture);
  // The media page: the media sheets' pictures and thumbnails, and for
  // video media the film beside them.
  std::vector<FeRow> media = pictures({MovieBox("ID_MEDIAMOVIE", {460, 320}, {160, 96}, "chronicle"),
                                       Logo("ID_MEDIALOGO", {300, 8}, {160, 24}, "Chron")});
  media.insert(media.end(), {MovieButton("ID_MOVIEPLAY", {40, 350}, "Play", "ID_MEDIAMOVIE", "PLAY"),
                             MovieButton("ID_MOVIEPAUSE", {130, 350}, "Pause", "ID_MEDIAMOVIE", "PAUSE"),
                             MovieButton("ID_MOVIESTOP", {220, 350}, "Stop", "ID_MEDIAMOVIE", "STOP"),
                             MovieButton("ID_MOVIERESTART", {310, 350}, "Restart", "ID_MEDIAMOVIE", "RESTART"),
                             Button("ID_BACK", {40, 390}, "Back", "", "GOBACK"), ThumbnailPanel()});
  page("chroniclemedia.lay", "ID_CHRONICLEMEDIAPAGE", "ID_CHRONICLE", media);

  page("showcase.lay", "ID_SHOWCASE", "ID_NONE",
       {FeRow_Label("ID_TITLE", {40, 20}, "Showcase"), Numbered("VLX5.ShowcasePicture", "ID_SHOWPIC0", {40, 60}, 0),
        Numbered("VLX5.ShowcasePicture", "ID_SHOWPIC1", {320, 60}, 1),
        FeRow_Watch("ID_SHOWTEXT1", {40, 240}, 540, "Showcase.Text(1)"),
        FeRow_Watch("ID_SHOWTEXT2", {40, 264}, 540, "Showcase.Text(2)"),
        // Four pictures cross-fading under floating words, above the
        // pictures (fe_controls.h).
        {"VLX5.ANIMSHOWCASEPICTURE",
         "ID_SHOWANIM",
         {kFECtlShowcaseX, kFECtlShowcaseY},
         {},
         {{"labelid", std::to_string(kFECtlShowcaseWords)}}}});

  page("credits.lay", "ID_CREDITSPAGE", "ID_CREDITS",
       {{"VLX5.MOVIECIRCLE", "ID_CREDITSCIRCLE", {192, 80}, {256, 256}, {{"othersource", "demoloop"}}},
        Button("ID_CREDSBACK", {100, 360}, "Hold: back", "", ""),
        Button("ID_CREDSFWD", {360, 360}, "Hold: faster", "", "")});

  out.push_back({"endofera.lay", FeTable_Page(FeTable_Screen("ID_ENDOFERA", "ID_ENDOFERASCREEN", ""), {})});
  return out;
}

bool FECareer_WriteSampleFiles(const std::string& dirName) {
  const fs::path dir(dirName);
  if (!FeLayoutWriter_SavePages(dirName, "FECareer_WriteSampleFiles", {"art", "chronicle", "showcase", "movies", "text"},
                                FECareer_Templates(), FECareer_Layouts()))
    return false;
  for (const Sheet& s : ArtSheets())
    if (!FEArt_WriteSheet((dir / "art" / s.file).string(), s.shapes)) return false;
  for (const Sheet& s : ChronicleSheets())
    if (!FEArt_WriteSheet((dir / "chronicle" / s.file).string(), s.shapes)) return false;
  if (!FEArt_WriteSheet((dir / "showcase" / "refcar_show.fsh").string(),
                        {Cell("show", 0, 256, 160, kFECareerShowcaseColours[0]),
                         Cell("show", 1, 256, 160, kFECareerShowcaseColours[1])}))
    return false;
  const std::vector<uint8_t> showText = FETextWriter_Bank(ShowcaseStrings());
  if (showText.empty() || !TOOLS_savebytes((dir / "text" / (std::string(kFECareerShowcaseBank) + ".loc")).string(), showText))
    return false;
  // The end-of-era texts' font (the sample's generated bold face).
  const std::vector<uint8_t> font = EmbeddedFont("hudfont1.ffn");
  if (font.empty() || !TOOLS_savebytes((dir / "art" / "Univers20b.ffn").string(), font)) return false;
  if (!TOOLS_savebytes((dir / "chronicle" / "vA611a.mad").string(), FECareer_Movie("Ch1"))) return false;
  for (const std::string& name : FECareer_MovieNames())
    if (!TOOLS_savebytes((dir / "movies" / (name + ".mad")).string(), FECareer_Movie(name))) return false;
  return true;
}

}  // namespace tools
