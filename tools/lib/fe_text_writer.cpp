// The frontend's sample string bank; see fe_text_writer.h.
#include "tools/lib/fe_text_writer.h"

#include <algorithm>

#include "kiln/cmn/error.h"
#include "tools/lib/career_writer.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_knockout_layout.h"
#include "tools/lib/fe_options_layout.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/loc_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

constexpr size_t kLanguages = 7;

// Money patterns of a grouping separator.
std::vector<FETextString> MoneyPatterns() {
  const char* seps[kLanguages] = {",", " ", ".", ".", ".", " ", "."};
  std::vector<FETextString> out = {{1700, {}}, {1701, {}}, {1702, {}}, {1703, {}}};
  for (const char* s : seps) {
    const std::string sep = s;
    out[0].texts.push_back("%d" + sep + "%03d" + sep + "%03d");
    out[1].texts.push_back("%c%d" + sep + "%03d" + sep + "%03d");
    out[2].texts.push_back("%d" + sep + "%03d");
    out[3].texts.push_back("%c%d" + sep + "%03d");
  }
  return out;
}

// One text in every language.
FETextString Same(uint16_t id, const std::string& text) { return {id, std::vector<std::string>(kLanguages, text)}; }

// The career's texts: event types, era names, the hub's questions, the
// factory's narrators, profiles and first mission, the end-of-era
// congratulation.  Formats take the values their readers give: 807 (offer,
// car name, asking price), 3015 (the player's name).
std::vector<FETextString> CareerStrings() {
  std::vector<FETextString> out = {
      Same(470, "Open series"), Same(471, "Sprint cup"), Same(472, "Endurance cup"), Same(473, "Invitational"),
      Same(476, "Sprint"),      Same(477, "Endurance"),  Same(478, "Invite"),
      Same(521, "The classic era"), Same(522, "The golden era"), Same(523, "The modern era"),
      Same(700, "Yes"), Same(701, "No"),
      Same(807, "A buyer offers %d for your %s (asking %d). Sell it?"),
      Same(813, "That car cannot enter this race."),
      Same(824, "Forfeit this tournament?"),
      Same(3015, "Welcome to the works, %s. Your first run starts at the gate."),
      Same(18164, "Congratulations!"),
  };
  const char* narrators[] = {"The works manager", "The chief mechanic", "The team radio", "The race office",
                             "The test track", "The press desk"};
  for (uint16_t n = 0; n < 6; ++n) out.push_back(Same(2500 + n, narrators[n]));
  const char* roles[] = {"Rookie", "Tester", "Veteran", "Sprinter", "Navigator", "Champion"};
  for (uint16_t p = 0; p < 6; ++p) {
    const std::string number = std::to_string(p + 1);
    out.push_back(Same(3501 + 4 * p, "Works driver " + number));
    out.push_back(Same(3502 + 4 * p, roles[p]));
    out.push_back(Same(3503 + 4 * p, std::to_string(22 + 3 * p)));
    out.push_back(Same(3504 + 4 * p, "A " + std::string(roles[p]) + " of the works team."));
  }
  return out;
}

// The credits, ids 6000 to 6467: "#" section headings followed by the crews
// of the section.  They name teams and tools, never a person.  One line is
// the one the credits cheat follows.
std::vector<FETextString> CreditsStrings() {
  const char* sections[] = {"Design", "Programming", "Art", "Sound", "Tracks", "Cars", "Testing", "Thanks"};
  const char* crews[] = {"The Corvane crew", "The night shift", "The build farm", "The weekend testers",
                         "The tea kettle", "The office plants", "The coffee machine", "The spare keyboard"};
  std::vector<FETextString> out;
  uint16_t id = 6000;
  for (size_t s = 0; id <= 6467; ++s) {
    out.push_back(Same(id++, std::string("#") + sections[s % 8]));
    for (size_t c = 0; c < 8 && id <= 6467; ++c) {
      if (s == 6 && c == 0) {
        out.push_back(Same(id++, "Corvane test drivers"));
        continue;
      }
      out.push_back(Same(id++, std::string(crews[(s + c) % 8]) + " " + std::to_string(s + 1)));
    }
    if (id <= 6467) out.push_back(Same(id++, ""));
  }
  return out;
}

// The multiplayer pages' texts: the player list's states and empty seat,
// the modes, the track options, the game name's question and default
// ("%s" takes the player's name), and the connection messages ("%s" of 814
// take a player's name and a car's).
// The sample tracks' names at their list entries' string bases.  The name
// 40 on (a network game's track, in the joined lobby and the games lists)
// is the name the host's track list shows.
std::vector<FETextString> TrackStrings() {
  std::vector<FETextString> out;
  const struct {
    int32_t base;
    const char *name, *fullName;
  } tracks[] = {{kListFarmlandStrings, "Farmland", "Farmland Circuit"},
                {kListSkidpadStrings, "Skidpad", "Skidpad"},
                {kListQuarryStrings, "Quarry", "Quarry Run"},
                {kListAutobahnStrings, "Autobahn", "Autobahn"}};
  for (const auto& t : tracks) {
    out.push_back(Same(t.base, t.name));
    out.push_back(Same(t.base + 40, t.name));
    out.push_back(Same(t.base + 60, t.fullName));
  }
  return out;
}

std::vector<FETextString> MultiplayerStrings() {
  return {
      Same(280, "Ready"), Same(281, "Lockstep"), Same(282, "Positional"), Same(283, "Racing"),
      Same(284, "Not ready"), Same(286, "That game is full."), Same(287, "Free seat"),
      Same(403, "No traffic"), Same(402, "Light traffic"), Same(401, "Traffic"), Same(400, "Heavy traffic"),
      Same(410, "Forward"), Same(411, "Reverse"), Same(412, "Mirrored"), Same(413, "Mirrored reverse"),
      Same(416, "Rev"), Same(417, "Mir"), Same(418, "Mir rev"),
      Same(600, "No modem"), Same(601, "Name of the game:"), Same(602, "%s's game"),
      Same(814, "%s drives the %s, which is not installed here."),
      Same(826, "No track is installed here: the race cannot start."),
      Same(827, "Races start from the race set-up page: press Race there."),
      Same(816, "Type an address to join."), Same(817, "Connecting..."),
      Same(818, "That game runs another version."), Same(819, "That name is already online."),
      Same(820, "That game is full: it cannot be joined."), Same(821, "You were removed from the game. Another name:"),
      Same(822, "That game cannot be joined: it is full or runs another version."),
      Same(823, "Type a number to dial."), Same(830, "The connection was lost."),
      Same(831, "The account or password is not known."), Same(832, "That address could not be found."),
      Same(833, "Nobody answered at that address."), Same(834, "The game could not be created."),
      Same(836, "No modem was found on this machine."),
      Same(840, "No game server answers for that server. Back to the list of servers."),
      Same(841, "%s left the game."),
      Same(837, "Start each copy with MODEM=loopback to play another copy here."),
  };
}

// The rest of the ids the frontend's code asks for: the key names (Home,
// Page Up, Page Down, End, Insert, Delete, Space), a key binding's format
// (the key's name), the pad axes' names, the hat's and the button's formats
// (pad text, number) and the pad's (number), the difficulty, transmission, roof and option choices, the car lists'
// headings, the chat lines' formats ((sender, text) and (sender, target,
// text)), the key-capture prompt, the update offer and the CD player's
// state and time (minutes, seconds).
std::vector<FETextString> FrontendStrings() {
  return {
      Same(201, "Home"), Same(202, "Page Up"), Same(203, "Page Down"), Same(204, "End"), Same(205, "Insert"),
      Same(206, "Delete"), Same(207, "Space"), Same(208, "%s"),
      Same(209, "X axis"), Same(210, "Y axis"), Same(211, "Z axis"), Same(212, "X turn"), Same(213, "Y turn"),
      Same(214, "Z turn"), Same(215, "Slider 1"), Same(216, "Slider 2"),
      Same(217, "%s Hat %d"), Same(218, "%s Button %d"), Same(219, "Pad %d"),
      Same(220, "Not bound"), Same(221, "%s is now unbound: %s took its binding."),
      Same(450, "Easy"), Same(451, "Medium"), Same(452, "Hard"),
      Same(560, "Manual"), Same(561, "Automatic"),
      Same(570, "Your cars"), Same(571, "Models"),
      Same(580, "%s (to you): %s"), Same(581, "%s to %s: %s"),
      Same(603, "Press a key..."),
      // The main menu's update check: checking, repair needed, the offer.
      Same(77, "This installation needs repairing before it can go online."),
      Same(78, "Checking for an update..."),
      Same(838, "Update check: no update was found."),
      Same(839, "Update check: switched off here (TAVERLIN 0)."),
      Same(812, "An update is ready. Download it?"),
      Same(1505, "Full"), Same(1506, "Very low"), Same(1507, "Very high"), Same(1508, "Simple"),
      Same(1511, "Plain"),
      Same(1850, "All songs"), Same(1851, "Play list"), Same(1855, "Random"), Same(1856, "In order"),
      Same(10327, "Playing"), Same(10328, "Stopped"), Same(10329, "%d:%02d"),
      Same(10330, "No sound device"), Same(10331, "Sound is off"),
  };
}

}  // namespace

// One text for all seven languages.
static std::vector<std::string> Every(const char* text) { return std::vector<std::string>(7, text); }

std::string FETextWriter_SampleEnglish(int32_t id) {
  for (const FETextString& s : FETextWriter_SampleStrings())
    if (s.id == id && !s.texts.empty()) return s.texts[0];
  return "";
}

const std::vector<FETextString>& FETextWriter_SampleStrings() {
  static const std::vector<FETextString> strings = [] {
    std::vector<FETextString> s = {
        {480, {"Fifties", "Années 50", "Fünfziger", "Anni 50", "Años 50", "Femtiotal", "Anos 50"}},
        {481, {"Sixties", "Années 60", "Sechziger", "Anni 60", "Años 60", "Sextiotal", "Anos 60"}},
        {482, {"Seventies", "Années 70", "Siebziger", "Anni 70", "Años 70", "Sjuttiotal", "Anos 70"}},
        {299, {"Unavailable", "Indisponible", "Nicht verfügbar", "Non disponibile", "No disponible", "Ej tillgänglig",
               "Indisponível"}},
        {610, {"Custom colour", "Couleur personnalisée", "Eigene Farbe", "Colore personale", "Color propio",
               "Egen färg", "Cor própria"}},
        {611, {"Custom...", "Personnaliser...", "Eigene...", "Personale...", "Propio...", "Egen...", "Própria..."}},
        {702, {"OK", "OK", "OK", "OK", "Aceptar", "OK", "OK"}},
        {703, {"Cancel", "Annuler", "Abbrechen", "Annulla", "Cancelar", "Avbryt", "Cancelar"}},
        {704, {"Yes", "Oui", "Ja", "Sì", "Sí", "Ja", "Sim"}},
        {705, {"No", "Non", "Nein", "No", "No", "Nej", "Não"}},
        // The dialogs' questions and messages (English in every language).
        {801, Every("That name is taken.")},
        {803, Every("Delete this profile?")},
        {804, Every("The profile could not be deleted.")},
        {805, Every("The profile could not be made.")},
        {806, Every("The profile could not be loaded.")},
        {808, Every("Delete this replay?")},
        {811, Every("Quit the game?")},
        {835, Every("Leave the race?")},
        {815, Every("The play list is full.")},
        // The race set-up page's laps (1 to 8).
        {420, Every("1 lap")},
        {421, Every("2 laps")},
        {422, Every("3 laps")},
        {423, Every("4 laps")},
        {424, Every("5 laps")},
        {425, Every("6 laps")},
        {426, Every("7 laps")},
        {427, Every("8 laps")},
        // Option values of the display and graphics settings.
        {1500, Every("Off")},
        {1501, Every("On")},
        {1502, Every("Low")},
        {1503, Every("Medium")},
        {1504, Every("High")},
        // The roof of the race set-up page's car.
        {1509, Every("Closed")},
        {1510, Every("Open")},
        {1801, Every("Digital")},
        {1802, Every("Dial")},
        {1803, Every("km/h")},
        {1804, Every("mph")},
        {1805, Every("Picture")},
        {1806, Every("Text")},
        {1807, Every("Text, low")},
        {1808, Every("Map")},
        {1809, Every("Turning map")},
        // The second time: the lap record, the best or the last lap.
        {1816, Every("Lap record")},
        {1817, Every("Best lap")},
        {1819, Every("Last lap")},
        {1821, Every("Amber")},
        {1822, Every("Red")},
        {1823, Every("Green")},
        {1824, Every("Layout 1")},
        {1825, Every("Layout 2")},
        {1826, Every("Layout 3")},
        {1827, Every("Layout 4")},
        {1830, Every("Whole track")},
        {1832, Every("Names")},
        {1833, Every("Names and times")},
        {1000, {"Common controls", "Commandes", "Bedienelemente", "Controlli", "Controles", "Kontroller",
                "Controles"}},
        {1001, {"Choice", "Choix", "Auswahl", "Scelta", "Opción", "Val", "Escolha"}},
        {1002, {"Colour", "Couleur", "Farbe", "Colore", "Color", "Färg", "Cor"}},
    };
    for (FETextString& m : MoneyPatterns()) s.push_back(std::move(m));
    for (FETextString& c : CareerStrings()) s.push_back(std::move(c));
    for (FETextString& c : CareerWriter_Strings()) s.push_back(std::move(c));
    for (FETextString& c : CreditsStrings()) s.push_back(std::move(c));
    for (FETextString& m : MultiplayerStrings()) s.push_back(std::move(m));
    for (FETextString& t : TrackStrings()) s.push_back(std::move(t));
    for (FETextString& f : FrontendStrings()) s.push_back(std::move(f));
    for (FETextString& c : FECarScreensShop_Strings()) s.push_back(std::move(c));
    for (FETextString& o : FEOptions_Strings()) s.push_back(std::move(o));
    for (FETextString& k : FEKnockout_Strings()) s.push_back(std::move(k));
    for (FETextString& c : FEControls_Strings()) s.push_back(std::move(c));
    // The car pages' strings; an id another table already gives keeps that text.
    for (FETextString& c : FECarScreensParts_Strings()) {
      const bool taken = std::any_of(s.begin(), s.end(), [&](const FETextString& t) { return t.id == c.id; });
      if (!taken) s.push_back(std::move(c));
    }
    return s;
  }();
  return strings;
}

std::vector<uint8_t> FETextWriter_Bank(const std::vector<FETextString>& strings) {
  LocWriter w(true);
  for (size_t l = 0; l < kLanguages; ++l) {
    std::vector<std::string> texts;
    for (const FETextString& s : strings) texts.push_back(l < s.texts.size() ? s.texts[l] : std::string());
    w.AddLanguage(std::move(texts));
  }
  for (size_t i = 0; i < strings.size(); ++i) w.AddId(strings[i].id, static_cast<uint16_t>(i));
  std::vector<uint8_t> out;
  if (!w.Build(&out)) return {};
  return out;
}

bool FETextWriter_WriteSample(const std::string& path) {
  const std::vector<uint8_t> bank = FETextWriter_Bank(FETextWriter_SampleStrings());
  if (bank.empty() || !TOOLS_savebytes(path, bank)) {
    KILN_ERROR("FETextWriter_WriteSample - cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace tools
