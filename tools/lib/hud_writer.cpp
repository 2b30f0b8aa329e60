/*
 * Builds the HUD layout templates, stores them as two files of fixed-size records and reads a pair
 * back; it also writes the HUD's texts, the pointer and flat placeholder sheets. Record i of the
 * layout file belongs with record i of the options file. The table kPlaces says which of the two
 * holds an element and at what offset, and both serialisers and the reader use it, so a change
 * there moves all three together. The other fields have their offsets written out in each function
 * and must be kept in step by hand.
 */
#include "tools/lib/hud_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tools/lib/fsh_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

// Where one element is stored: options picks the options record instead of the layout record, and
// pos and size are byte offsets in it. Each offset leads to a pair of 32-bit values, floats for
// the position and integers for the size.
struct Place {
  bool options;
  int32_t pos;
  int32_t size;
};
// Indexed by element number, in the same order as the size and position tables of
// HudWriter_Templates(). The first eleven elements are in the layout record, the last two in the
// options record.
constexpr Place kPlaces[kHudElementCount] = {
    {false, 392, 148}, {false, 400, 156}, {false, 408, 164}, {false, 416, 172}, {false, 424, 180},
    {false, 432, 188}, {false, 440, 196}, {false, 448, 212}, {false, 456, 228}, {false, 464, 244},
    {false, 472, 252}, {true, 12, 0},     {true, 32, 20},
};

// Writes the low byte first whatever the machine's own byte order, so the files are the same
// everywhere; Get32() is its inverse.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Copies the float's bit pattern through an integer, with no conversion of the value: 0.5 is
// stored as the bytes 00 00 00 3F. memcpy is the well-defined way to do this, where a pointer cast
// would break the aliasing rules.
void PutF(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Put32(p, u);
}
float GetF(const uint8_t* p) {
  const uint32_t u = Get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Writes no terminator or padding of its own. A shorter text ends properly because the record
// buffers start out filled with zeros; a longer one is cut at the field's size.
void PutText(uint8_t* p, const std::string& s, size_t field) {
  std::memcpy(p, s.data(), std::min(s.size(), field));  // unterminated when it fills the field
}

bool Save(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  return f && f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

// Makes one record pair for each layout number, in order, so a pair's place in the list is also
// the index HudWriter_ReadPair() takes. The layouts share their sizes and positions and differ in
// name and in one option word.
HudFiles HudWriter_Templates() {
  HudFiles f;
  // A layout per corner style; sizes in design pixels.
  const int32_t sizes[kHudElementCount][2] = {{40, 40},  {80, 30},  {120, 24}, {100, 20}, {172, 16},
                                              {120, 90}, {128, 128}, {128, 128}, {128, 128}, {64, 80},
                                              {192, 64}, {120, 60},  {80, 24}};
  // Positions in pixels of the 640x480 design, stored as fractions: the
  // lists and times down the left edge, the leader's picture beside the
  // list, the mirror at the top centre, the map at the top right, the
  // dials along the bottom right with the gear, digital speed and revs
  // above them.  No two trays meet (the opponent list at eight rows is
  // 148 pixels tall), here or once adapted to a larger display.  The damage
  // picture is tall enough for its picture, its 0%/100% texts and its
  // label in the sample fonts; the opponent list is wide enough for a
  // name and a time side by side.
  const int32_t px[kHudElementCount][2] = {{584, 296}, {400, 306}, {8, 8},   {8, 352},  {8, 40},
                                           {8, 384},   {496, 344}, {360, 344}, {504, 8}, {188, 40},
                                           {256, 4},   {8, 200},   {496, 310}};
  // Positions become fractions of the screen while sizes stay in pixels. The first element at
  // (584, 296) is stored as 584 / 640 = 0.9125 and 296 / 480 = about 0.617.
  float pos[kHudElementCount][2];
  for (int e = 0; e < kHudElementCount; ++e)
    pos[e][0] = static_cast<float>(px[e][0]) / 640.0f, pos[e][1] = static_cast<float>(px[e][1]) / 480.0f;
  for (int i = 0; i < kHudLayoutCount; ++i) {
    HudRecordPair p;
    p.layout.name = HudLayout_LayoutName(i);
    // A raw copy of the whole table: the record's arrays must keep the same element type and the
    // same [element][2] shape as the tables here.
    std::memcpy(p.size, sizes, sizeof sizes);
    std::memcpy(p.pos, pos, sizeof pos);
    // Display colours differ per layout: amber and green, which stand out
    // from the dark panels (the red scheme's figures read at 3 : 1 there).
    p.options.words[8] = i % 2 ? 2 : 3;
    f.pairs.push_back(p);
  }
  return f;
}

// Lays the records end to end without a header, so the record count is the file size divided by
// the record size. The buffer is zeroed first, and offsets that nothing below writes stay zero.
std::vector<uint8_t> HudWriter_LayoutBytes(const HudFiles& f) {
  std::vector<uint8_t> out(f.pairs.size() * kHudLayoutRecordSize, 0);
  for (size_t i = 0; i < f.pairs.size(); ++i) {
    uint8_t* r = out.data() + i * kHudLayoutRecordSize;
    const HudRecordPair& p = f.pairs[i];
    const HudLayoutRecord& l = p.layout;
    PutText(r, l.name, 20);
    Put32(r + 20, l.colour);
    Put32(r + 24, l.textColour);
    Put32(r + 28, l.thirdColour);
    Put32(r + 40, l.damageBarColour);
    Put32(r + 44, l.damageBarBackColour);
    Put32(r + 48, l.mapGridColour);
    Put32(r + 52, static_cast<uint32_t>(l.textInsetX));
    Put32(r + 56, static_cast<uint32_t>(l.textInsetY));
    Put32(r + 60, static_cast<uint32_t>(l.damageBarHeight));
    Put32(r + 64, static_cast<uint32_t>(l.outlineThickness));
    PutF(r + 68, l.zoomMark);
    // Three name fields of 24 bytes start at 76, 100 and 124. They end at 148, exactly where the
    // first element's size begins, so neither a longer field nor a fourth font would fit.
    for (int k = 0; k < 3; ++k) PutText(r + 76 + 24 * k, l.fonts[k], 24);
    Put32(r + 260, static_cast<uint32_t>(l.damageSecond[0]));
    Put32(r + 264, static_cast<uint32_t>(l.damageSecond[1]));
    Put32(r + 268, static_cast<uint32_t>(l.mapGridSpacing));
    Put32(r + 276, static_cast<uint32_t>(l.positionsSecond[0]));
    Put32(r + 280, static_cast<uint32_t>(l.positionsSecond[1]));
    for (int e = 0; e < kHudElementCount; ++e) {
      // These elements belong to the other file; their offsets are relative to an options record
      // and would overwrite the name and colours here.
      if (kPlaces[e].options) continue;
      Put32(r + kPlaces[e].size, static_cast<uint32_t>(p.size[e][0]));
      Put32(r + kPlaces[e].size + 4, static_cast<uint32_t>(p.size[e][1]));
      PutF(r + kPlaces[e].pos, p.pos[e][0]);
      PutF(r + kPlaces[e].pos + 4, p.pos[e][1]);
    }
  }
  return out;
}

// The counterpart of HudWriter_LayoutBytes(): it walks the same pairs in the same order, which
// keeps the record numbers of the two files matched, and stores the elements that function skips.
std::vector<uint8_t> HudWriter_OptionsBytes(const HudFiles& f) {
  std::vector<uint8_t> out(f.pairs.size() * kHudOptionsRecordSize, 0);
  for (size_t i = 0; i < f.pairs.size(); ++i) {
    uint8_t* r = out.data() + i * kHudOptionsRecordSize;
    const HudRecordPair& p = f.pairs[i];
    for (int e = 0; e < kHudElementCount; ++e) {
      if (!kPlaces[e].options) continue;
      Put32(r + kPlaces[e].size, static_cast<uint32_t>(p.size[e][0]));
      Put32(r + kPlaces[e].size + 4, static_cast<uint32_t>(p.size[e][1]));
      PutF(r + kPlaces[e].pos, p.pos[e][0]);
      PutF(r + kPlaces[e].pos + 4, p.pos[e][1]);
    }
    Put32(r + 40, static_cast<uint32_t>(p.options.displayWidth));
    Put32(r + 44, static_cast<uint32_t>(p.options.displayHeight));
    // Fourteen words from byte 48 to 103, right after the display size. HudWriter_ReadPair()
    // repeats the count and the offset.
    for (int w = 0; w < 14; ++w) Put32(r + 48 + 4 * w, static_cast<uint32_t>(p.options.words[w]));
  }
  return out;
}

bool HudWriter_Write(const HudFiles& f, const std::string& layoutPath, const std::string& optionsPath) {
  // The options file is not attempted when the layout file fails. If the second save fails, the
  // new layout file stays beside whatever options file was there before.
  return Save(layoutPath, HudWriter_LayoutBytes(f)) && Save(optionsPath, HudWriter_OptionsBytes(f));
}

// Reads the pair at index from the bytes of both files. *out is left untouched when the result is
// false.
bool HudWriter_ReadPair(const std::vector<uint8_t>& layout, const std::vector<uint8_t>& options,
                        int32_t index, HudRecordPair* out) {
  // The negative test comes first because the cast to size_t would turn -1 into a huge number.
  // Using index + 1 demands that the whole record is present in both files, so a cut-off last
  // record is refused.
  if (index < 0 || (static_cast<size_t>(index) + 1) * kHudLayoutRecordSize > layout.size() ||
      (static_cast<size_t>(index) + 1) * kHudOptionsRecordSize > options.size())
    return false;
  const uint8_t* r = layout.data() + static_cast<size_t>(index) * kHudLayoutRecordSize;
  const uint8_t* o = options.data() + static_cast<size_t>(index) * kHudOptionsRecordSize;
  *out = HudRecordPair{};
  // The name may fill its 20 bytes without a terminator, so the length is bounded by the field. Of
  // the layout's own fields only the name, colour and zoom mark are read; the rest keep their
  // defaults, so writing a pair that was read back does not reproduce the original record.
  out->layout.name.assign(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 20));
  out->layout.colour = Get32(r + 20);
  out->layout.zoomMark = GetF(r + 68);
  for (int e = 0; e < kHudElementCount; ++e) {
    // Chooses the record the offsets are meant for, the same choice the two serialisers make by
    // skipping elements.
    const uint8_t* b = kPlaces[e].options ? o : r;
    out->size[e][0] = static_cast<int32_t>(Get32(b + kPlaces[e].size));
    out->size[e][1] = static_cast<int32_t>(Get32(b + kPlaces[e].size + 4));
    out->pos[e][0] = GetF(b + kPlaces[e].pos);
    out->pos[e][1] = GetF(b + kPlaces[e].pos + 4);
  }
  out->options.displayWidth = static_cast<int32_t>(Get32(o + 40));
  out->options.displayHeight = static_cast<int32_t>(Get32(o + 44));
  for (int w = 0; w < 14; ++w) out->options.words[w] = static_cast<int32_t>(Get32(o + 48 + 4 * w));
  return true;
}

// Writes an English and a French list of strings with a table from text ids to list positions. Ids
// can have gaps, positions cannot. To add a text, add a row with both languages to one of the
// tables; its position follows from the order in which the rows are appended.
bool HudWriter_WriteText(const std::string& path) {
  // Ids 0 to 8 name the first nine strings; the gauges' and panels' texts
  // follow under their own ids.
  struct PanelText {
    // The id that a text is looked up by, independent of the row's place in the table.
    uint16_t id;
    const char* en;
    const char* fr;
  };
  static const PanelText kPanels[] = {
      {18100, "Corvane", "Corvane"},
      {18101, "Space to continue", "Espace pour continuer"},
      {18102, "Watch replay", "Voir le replay"},
      {18103, "Leave the game", "Quitter le jeu"},
      {18104, "Leave the race", "Quitter la course"},
      {18105, "Back", "Retour"},
      {18106, "Quit", "Quitter"},
      {18108, "Continue", "Continuer"},
      {18109, "Restart", "Recommencer"},
      {18110, "Quit choices", "Quitter..."},
      {18111, "Driver", "Pilote"},
      {18112, "Car", "Voiture"},
      {18113, "Best lap", "Meilleur tour"},
      {18114, "Race time", "Temps"},
      {18115, "Points", "Points"},
      {18116, "1st", "1er"},
      {18117, "2nd", "2e"},
      {18118, "3rd", "3e"},
      {18119, "4th", "4e"},
      {18120, "5th", "5e"},
      {18121, "6th", "6e"},
      {18122, "7th", "7e"},
      {18123, "8th", "8e"},
      {18127, "Total points", "Total des points"},
      {18128, "Paused", "Pause"},
      {18129, "Race summary", "Resume de la course"},
      {18130, "Results", "Resultats"},
      {18132, "Standings", "Classement"},
      {18133, "Race records", "Records de course"},
      {18134, "Mission", "Mission"},
      {18135, "Verdict", "Verdict"},
      {18136, "Save replay", "Enregistrer le replay"},
      {18137, "Save", "Enregistrer"},
      {18138, "Cancel", "Annuler"},
      {18139, "A replay of that name exists.", "Un replay de ce nom existe."},
      {18140, "Save over it?", "Le remplacer ?"},
      {18141, "Yes", "Oui"},
      {18142, "No", "Non"},
      {18144, "RPM", "TR/MIN"},
      {18145, "R", "R"},
      {18146, "N", "N"},
      {18147, "Next camera", "Camera suivante"},
      {18148, "Stop", "Stop"},
      {18149, "Pause", "Pause"},
      {18150, "Speed", "Vitesse"},
      {18151, "Results", "Resultats"},
      {18152, "Save", "Enregistrer"},
      {18153, "You have won the first era.", "Vous avez gagne la premiere epoque."},
      {18154, "You have won the second era.", "Vous avez gagne la deuxieme epoque."},
      {18155, "You have won the third era.", "Vous avez gagne la troisieme epoque."},
      {18156, "The era is lost. Try it again.", "L'epoque est perdue. Recommencez."},
      {18157, "Information", "Information"},
      {18158, "Lap records", "Records du tour"},
      {18159, "WRONG WAY", "SENS INTERDIT"},
      {18160, "The tournament is over.", "Le tournoi est termine."},
      {18161, "Winnings", "Gains"},
      {18162, "Total time", "Temps total"},
      {18163, "Previous car", "Voiture precedente"},
      {18164, "Next car", "Voiture suivante"},
      {18165, "Race", "Course"},
      {18166, "Safe driving", "Conduite propre"},
      {18167, "Bonus prize", "Prime"},
      {18168, "Total", "Total"},
      {18169, "Elimination summary", "Resume de l'elimination"},
      {18170, "Type a name:", "Tapez un nom :"},
      {18171, "Leave the game?", "Quitter le jeu ?"},
      {18172, "LIMIT", "LIMITE"},
      {18173, "Play", "Lecture"},
      {18174, "Question", "Question"},
      {18175, "Knockout summary", "Resume du knockout"},
      {18176, "Mara Quell", "Mara Quell"},
      {18177, "Tobias Wendt", "Tobias Wendt"},
      {18178, "Ilse Brannigan-Okafor", "Ilse Brannigan-Okafor"},
      {18179, "Rui", "Rui"},
      {18180, "Leave the race? You will be out of the knockout. Press Escape again.",
       "Quitter la course ? Vous serez elimine du knockout. Appuyez encore sur Echap."},
      // The network messages.
      {18182, "The connection to the other players is lost.", "La connexion aux autres joueurs est perdue."},
      {18183, "The host has left the race.", "L'hote a quitte la course."},
      {18184, "A player has left the race.", "Un joueur a quitte la course."},
      {18185, "The server is not answering.", "Le serveur ne repond pas."},
      {18186, "The session was closed.", "La session a ete fermee."},
      {18187, "The server has stopped the race.", "Le serveur a arrete la course."},
      {18188, "You were removed from the race.", "Vous avez ete retire de la course."},
      {18189, "The server's room has closed.", "La salle du serveur est fermee."},
      // Every race of the menus is a network game, a race run alone too:
      // its Escape question is the race's.
      {18190, "Leave the race? Press Escape again.", "Quitter la course ? Appuyez encore sur Echap."},
      {18191, "OUT", "ELIMINE"},
      {18192, "LEADER", "EN TETE"},
      {18193, "Waiting for the other players...", "En attente des autres joueurs..."},
      {18194, "Stop and exit", "Arreter et sortir"},
      // Why the player's car was put out of the race.
      {18195, "This machine fell too far behind the race: your car is out of it.",
       "Cette machine a pris trop de retard : votre voiture est hors course."},
      {18196, "This machine is no longer in the network game: your car is out of the race.",
       "Cette machine n'est plus dans la partie : votre voiture est hors course."},
      {18197, "You are out of the knockout: you were last of the cars still in.",
       "Vous etes elimine : vous etiez dernier des voitures en course."},
      {18198, "Your car is wrecked: it is out of the race.", "Votre voiture est detruite : elle est hors course."},
      {18199, "Your car left the ground: it is out of the test.", "Votre voiture a quitte le sol : elle est hors epreuve."},
      // Mission messages: the driver's name replaces "%s".
      {18200, "Well driven, %s. The factory will hear of this.", "Bien pilote, %s. L'usine en sera informee."},
      {18201, "%s, that was exactly the run we needed. Take the rest of the day off.",
       "%s, c'etait exactement la course qu'il nous fallait."},
      {18202, "Not good enough, %s. Try it again.", "Pas assez bien, %s. Recommencez."},
      {18203, "%s, the car came back in pieces and 100% late.", "%s, la voiture est revenue en morceaux."},
  };
  // The gauges' labels: ids 10 to 24.
  static const PanelText kGauges[] = {
      {10, "GEAR", "RAPPORT"},     {11, "KM/H", "KM/H"},         {12, "DAMAGE", "DEGATS"},
      {13, "FRONT", "AVANT"},      {14, "REAR", "ARRIERE"},      {15, "LEFT", "GAUCHE"},
      {16, "RIGHT", "DROITE"},     {17, "POSITION", "POSITION"}, {18, "TIME", "TEMPS"},
      {19, "LAP", "TOUR"},         {20, "MPH", "MPH"},           {21, "TRACK RECORD", "RECORD PISTE"},
      {22, "LAP RECORD", "RECORD TOUR"}, {23, "BEST LAP", "MEILLEUR TOUR"}, {24, "LAST LAP", "DERNIER TOUR"},
  };
  LocWriter w(true);
  // The two lists must stay the same length and in the same order, since one position serves both
  // languages.
  std::vector<std::string> en = {"LAP", "POS", "BEST", "SPLIT", "MPH", "KPH", "QUIT RACE?", "YES", "NO"};
  std::vector<std::string> fr = {"TOUR", "POS", "MEILLEUR", "INTER", "MPH", "KM/H", "QUITTER ?", "OUI", "NON"};
  for (uint16_t i = 0; i < en.size(); ++i) w.AddId(i, i);
  for (const PanelText& t : kGauges) {
    // The position is taken before the string is appended, so it is the index the string is about
    // to get. Nine strings are there already, which gives gauge id 10 position 9; after the
    // fifteen gauge labels, panel id 18100 gets position 24. Swapping these lines would shift
    // every text by one.
    w.AddId(t.id, static_cast<uint16_t>(en.size()));
    en.emplace_back(t.en);
    fr.emplace_back(t.fr);
  }
  for (const PanelText& t : kPanels) {
    w.AddId(t.id, static_cast<uint16_t>(en.size()));
    en.emplace_back(t.en);
    fr.emplace_back(t.fr);
  }
  // English is added first and French second, so this order decides the number of each language in
  // the file.
  w.AddLanguage(en);
  w.AddLanguage(fr);
  return w.WriteFile(path);
}

// Draws an arrow-like triangle with its tip at the top left of a 32 x 32 picture: white with a
// black outline. Pixels outside the triangle keep the initial zeros and are transparent.
std::vector<uint8_t> HudWriter_PointerBytes() {
  constexpr int kSize = 32;
  std::vector<uint8_t> px(kSize * kSize * 4, 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x <= y / 2 + y / 4 && x < kSize; ++x) {
      // The slanted side is at y / 2 + y / 4 in whole numbers, about three quarters of the row: x
      // = 6 in row 8 and x = 16 in row 23, the last one. The left column, the slant and that last
      // row form the outline.
      const bool edge = x == 0 || x == y / 2 + y / 4 || y == 23;
      const uint32_t argb = edge ? 0xFF000000u : 0xFFFFFFFFu;
      // Bytes go in B, G, R, A order, as type 0x7D pictures are stored elsewhere in these writers.
      uint8_t* p = &px[static_cast<size_t>(y * kSize + x) * 4];
      p[0] = argb & 0xFF;
      p[1] = (argb >> 8) & 0xFF;
      p[2] = (argb >> 16) & 0xFF;
      p[3] = argb >> 24;
    }
  FshWriter w;
  w.Add("Poin", 0x7D, kSize, kSize, px);
  return w.Build();
}

bool HudWriter_WritePointer(const std::string& path) {
  const std::vector<uint8_t> bytes = HudWriter_PointerBytes();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

namespace {

// A sheet of flat images of the given sizes and colours side by side.
bool WriteFlatSheet(const std::string& path, const std::vector<std::pair<int, int>>& sizes,
                    const std::vector<uint32_t>& argb) {
  // Places the images in a single row and never wraps, so the widths should add up to a sheet the
  // reader can take. The two callers' sheets are 151 and 216 pixels wide.
  FshWriter w;
  int x = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto [iw, ih] = sizes[i];
    // Colours repeat when there are fewer of them than images, which lets one white serve all the
    // icons. The list must not be empty, or the remainder would divide by zero.
    const uint32_t c = argb[i % argb.size()];
    std::vector<uint8_t> px(static_cast<size_t>(iw) * ih * 4);
    for (size_t p = 0; p < px.size(); p += 4) {
      px[p] = c & 0xFF;
      px[p + 1] = (c >> 8) & 0xFF;
      px[p + 2] = (c >> 16) & 0xFF;
      px[p + 3] = c >> 24;
    }
    FshShape& shape = w.Add("im" + std::to_string(i), 0x7D, iw, ih, px);
    // The image's place in the sheet is the total width of those before it: the second replay icon
    // is at x = 14 and the third at 22.
    shape.posx = static_cast<int16_t>(x);
    shape.posy = 0;
    x += iw;
  }
  return w.WriteFile(path);
}

}  // namespace

bool HudWriter_WritePanelSheets(const std::string& hudDir) {
  // The replay bar's twelve icons, white (the bar tints them), in frame
  // order: camera, pause, stop 2, stop, results, four speeds, save, next
  // car, play.
  const std::vector<std::pair<int, int>> icons = {{14, 12}, {8, 9},   {9, 10},  {11, 9},  {14, 13}, {16, 13},
                                                  {16, 13}, {16, 13}, {16, 13}, {14, 13}, {8, 9},   {9, 9}};
  // Four mission givers' portraits, one flat colour each.
  const std::vector<std::pair<int, int>> people(4, {54, 64});
  // The portraits are not written when the icon sheet fails.
  return WriteFlatSheet(hudDir + "/replay.fsh", icons, {0xFFFFFFFFu}) &&
         WriteFlatSheet(hudDir + "/factorypeople.fsh", people,
                        {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u, 0xFFC0C030u});
}

// HudArt_WriteSheets() writes drawn pictures under these same names, so it has to run after this
// function or its work is replaced by plain white. The image sizes and their order are the same in
// both.
bool HudWriter_WriteMedalSheets(const std::string& hudDir) {
  // White placeholder images (the medal tints them) of the sizes the medal
  // draws, side by side in each sheet.
  struct Sheet {
    const char* name;
    std::vector<std::pair<int, int>> sizes;
  };
  const Sheet sheets[] = {
      {"circlefull", {{128, 128}}},
      {"circleoutline", {{128, 128}}},
      {"congrats1", {{128, 128}}},
      {"congrats2", {{48, 57}, {43, 58}, {44, 59}, {41, 57}}},
      {"congrats3", {{45, 59}, {42, 55}}},
      {"congrats4", {{44, 57}, {45, 59}}},
  };
  for (const Sheet& sh : sheets) {
    // A new writer for each sheet, with x back at zero, keeps the images of one sheet out of the
    // next.
    FshWriter w;
    int x = 0;
    for (size_t i = 0; i < sh.sizes.size(); ++i) {
      const auto [iw, ih] = sh.sizes[i];
      // Filling every byte with 0xFF makes opaque white, so the order of the channels does not
      // matter here.
      std::vector<uint8_t> px(static_cast<size_t>(iw) * ih * 4, 0xFF);
      FshShape& shape = w.Add("im" + std::to_string(i), 0x7D, iw, ih, px);
      shape.posx = static_cast<int16_t>(x);
      shape.posy = 0;
      // The four "congrats2" images land at x = 0, 48, 91 and 135.
      x += iw;
    }
    // Stops at the first sheet that cannot be written; those before it stay on disk.
    if (!w.WriteFile(hudDir + "/" + sh.name + ".fsh")) return false;
  }
  return true;
}
