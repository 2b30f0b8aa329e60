// The chronicle's logic; see fe_chronicle.h.
#include "frontend/common/accessors/fe_chronicle.h"

#include <array>
#include <new>
#include <cstdio>
#include <cstring>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/controls/fe_carlogo.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

// Keeps the tables and current choices behind the chronicle screens: which icon belongs to which
// page, year and kind, which page is current, and which media sheets are loaded. Loading the icons
// reads each page's sheet through the shape cache and files its shapes by their names; the lookups
// then read that table for the current page. The media set is built the same way from names made
// of kind, page, year, number and pair. Set the page before looking up icons or loading media,
// since both use it. The data area's destruction releases the sheets and empties both.
constexpr int kInstallPathChronicle = 39;
// Both end years count: 2000 - 1948 + 1 = 53 rows, so year 2000 has index 52.
constexpr int32_t kYears = kChronicleLastYear - kChronicleFirstYear + 1;

struct Page {
  const char* command;
  const char* button;
  const char* sheet;
  const char* movie;
};
// The position in this table is the page number, and kPageLetters below follows the same order; a
// reordering has to change both.
constexpr Page kPages[kChroniclePages] = {
    {"RACEMODEL", "ID_RACEMODEL", "iconsrace", "ch5"}, {"Kv2", "ID_Kv2BUTTON", "iconsKv2", "Ch3"},
    {"Kv1", "ID_Kv1BUTTON", "iconsKv1", "Ch1"},        {"Kv4", "ID_Kv4BUTTON", "iconsKv4", "Ch2"},
    {"Kv3", "ID_Kv3BUTTON", "iconsKv3", "Ch4"},
};
constexpr char kPageLetters[] = "CBADE";
// Indexed by kind as Chronicle_ParseIconName numbers it: 0 'p', 1 'm', 2 'v'.
constexpr char kKindLetters[kChronicleKinds] = {'p', 'm', 'v'};

using Entry = std::array<FEShape*, kChronicleSlots>;
// The shapes belong to the shape cache; the table just points at them. A first year of 0 means
// that the page has no icon yet. loadedSheets holds the paths to release, empty for a page whose
// sheet was missing.
struct Icons {
  std::array<std::array<std::array<Entry, kChronicleKinds>, kYears>, kChroniclePages> slots{};
  std::array<int32_t, kChroniclePages> first{};
  std::array<int32_t, kChroniclePages> last{};
  std::array<std::string, kChroniclePages> loadedSheets;
  bool loaded = false;
};

// The last years are set here as well as in Chronicle_ResetIcons, so that a page asked for before
// the first load already answers 1996 and not 0.
Icons& I() {
  static Icons icons = [] {
    Icons i;
    i.last.fill(kChronicleTimelineEnd);
    return i;
  }();
  return icons;
}

// The sheets held at present for one icon. They are numbers 1, 2, ... without a gap, and index is
// the picture being shown, counted from 0.
struct Media {
  std::vector<std::string> sheets;  // names as given to the loader
  std::string movie;
  int32_t index = 0;
};
Media& M() {
  static Media media;
  return media;
}

int32_t gPage = kChronicleStartPage;

bool ValidPage(int32_t page) { return page >= 0 && page < kChroniclePages; }

std::string ChroniclePath(const std::string& name, const char* extension) {
  const char* dir = InstallPaths_Get(kInstallPathChronicle);
  return std::string(dir ? dir : "") + name + extension;
}

}  // namespace

// Writes the outputs only on success, so a caller's values survive a refused name. "96Mx" gives
// 1996 and kind 1; "47Mx" gives 1947, before the first year, and is refused.
bool Chronicle_ParseIconName(const char* name, int32_t* year, int32_t* kind) {
  if (!name || std::strlen(name) < 4) return false;
  if (name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9') return false;
  const int32_t two = (name[0] - '0') * 10 + (name[1] - '0');
  const int32_t y = two == 0 ? 2000 : 1900 + two;
  if (y < kChronicleFirstYear || y > kChronicleLastYear) return false;
  const char k = name[2];
  *year = y;
  *kind = (k == 'M' || k == 'm') ? 1 : (k == 'V' || k == 'v') ? 2 : 0;
  return true;
}

void Chronicle_ResetIcons() {
  Icons& i = I();
  for (auto& page : i.slots)
    for (auto& year : page)
      for (Entry& e : year) e.fill(nullptr);
  i.first.fill(0);
  i.last.fill(kChronicleTimelineEnd);
}

// Slots fill in the order the shapes come in the sheet, and Chronicle_GetIcon reads them as
// normal, highlighted, normal and so on. The sheet's own order therefore decides the pairs.
void Chronicle_AddIcon(int32_t page, const char* name, FEShape* shape) {
  int32_t year = 0, kind = 0;
  if (!ValidPage(page) || !Chronicle_ParseIconName(name, &year, &kind)) return;
  Icons& i = I();
  Entry& e = i.slots[page][year - kChronicleFirstYear][kind];
  int32_t slot = 0;
  while (slot < kChronicleSlots && e[slot]) ++slot;
  if (slot == kChronicleSlots) return;
  e[slot] = shape;
  // 0 has to be tested apart, as no real year is below it and the minimum would stay 0.
  if (i.first[page] == 0 || year < i.first[page]) i.first[page] = year;
  // A picture icon filling the first shape of a further pair at or past the
  // timeline's end needs another column: the timeline grows by a year.
  const bool pairStart = slot == 2 || slot == 4 || slot == 6 || slot == 8;
  // With the last year at 1996, a third picture icon of 1996 goes into slot 2, starts pair 1 and
  // moves the last year to 1997.
  if (kind == 0 && pairStart && year >= i.last[page]) ++i.last[page];
}

void Chronicle_LoadIcons() {
  Icons& i = I();
  if (i.loaded) return;
  Chronicle_ResetIcons();
  for (int32_t page = 0; page < kChroniclePages; ++page) {
    const std::string path = ChroniclePath(kPages[page].sheet, ".fsh");
    if (!DataPath_FileExists(path.c_str())) {
      KILN_WARNING("Chronicle - no icon sheet %s; the page has no icons\n", path.c_str());
      continue;
    }
    {
      KilnWarningScope optional;  // a bad sheet leaves the page empty
      FEShapeCache_Load(path.c_str());
    }
    // Noted even when the load gave no shapes, so that Chronicle_FreeIcons releases each sheet
    // that was asked for.
    i.loadedSheets[page] = path;
    const int32_t count = FEShapeCache_GetShapeCount(path.c_str());
    for (int32_t s = 0; s < count; ++s) {
      FEShape* shape = FEShapeCache_GetShape(path.c_str(), s);
      if (shape) Chronicle_AddIcon(page, shape->name, shape);
    }
  }
  i.loaded = true;
}

// The table is emptied along with the release because its pointers lead into the released sheets.
// Clearing the flag lets the next Chronicle_LoadIcons read the sheets again.
void Chronicle_FreeIcons() {
  Icons& i = I();
  for (std::string& sheet : i.loadedSheets) {
    if (!sheet.empty()) FEShapeCache_Release(sheet.c_str());
    sheet.clear();
  }
  Chronicle_ResetIcons();
  i.loaded = false;
  Chronicle_FreeMedia();
}

int32_t Chronicle_FirstYear(int32_t page) { return ValidPage(page) ? I().first[page] : 0; }
int32_t Chronicle_LastYear(int32_t page) { return ValidPage(page) ? I().last[page] : kChronicleTimelineEnd; }

FEShape* Chronicle_GetIcon(int32_t twoDigitYear, int32_t kind, int32_t pair, bool highlighted) {
  if (!ValidPage(gPage) || twoDigitYear < 0 || twoDigitYear > 99 || kind < 0 || kind >= kChronicleKinds || pair < 0 ||
      pair >= kChronicleSlots / 2)
    return nullptr;
  const int32_t year = twoDigitYear == 0 ? 2000 : 1900 + twoDigitYear;
  // Two-digit years 1 to 47 would mean 1901 to 1947 and give a negative row. The upper end needs
  // no test: 99 is 1999 and 0 is 2000.
  if (year < kChronicleFirstYear) return nullptr;
  // Pair 1 highlighted is slot 2 * 1 + 1 = 3.
  return I().slots[gPage][year - kChronicleFirstYear][kind][2 * pair + (highlighted ? 1 : 0)];
}

FEShape* Chronicle_GetIconOfYear(int32_t year, int32_t kind, int32_t pair, bool highlighted) {
  if (year < kChronicleFirstYear || year > kChronicleLastYear) return nullptr;
  return Chronicle_GetIcon(year % 100, kind, pair, highlighted);
}

// Asks for the normal shape alone; a pair is filled from that slot first.
bool Chronicle_PairHasIcon(int32_t year, int32_t pair) {
  for (int32_t kind = 0; kind < kChronicleKinds; ++kind)
    if (Chronicle_GetIconOfYear(year, kind, pair, false)) return true;
  return false;
}

// If 1996 has icons in pair 1 but none in pair 2, the columns from 1996 are 1996/0, 1996/1,
// 1997/0, 1998/0 and 1999/0. Columns may run past 2000, where the icon lookup answers null.
void Chronicle_TimelineColumns(int32_t year, ChronicleColumn (&columns)[kChronicleColumns]) {
  ChronicleColumn c{year, 0};
  for (int32_t i = 0; i < kChronicleColumns; ++i) {
    if (i > 0) {
      const int32_t next = c.pair + 1;
      if (next < kChronicleSlots / 2 && Chronicle_PairHasIcon(c.year, next))
        c.pair = next;
      else
        c = {c.year + 1, 0};
    }
    columns[i] = c;
  }
}

int32_t Chronicle_GetPage() { return gPage; }
void Chronicle_SetPage(int32_t page) { gPage = page; }
const char* Chronicle_PageCommand(int32_t page) { return ValidPage(page) ? kPages[page].command : nullptr; }
const char* Chronicle_PageButton(int32_t page) { return ValidPage(page) ? kPages[page].button : nullptr; }
const char* Chronicle_PageSheet(int32_t page) { return ValidPage(page) ? kPages[page].sheet : nullptr; }
char Chronicle_PageLetter(int32_t page) { return ValidPage(page) ? kPageLetters[page] : 0; }
const char* Chronicle_MainMovieName(int32_t page) { return ValidPage(page) ? kPages[page].movie : "Ch0"; }
const char* Chronicle_GetMainMovieName() { return Chronicle_MainMovieName(gPage); }

int32_t Chronicle_PageStartYear(int32_t page) {
  const int32_t first = Chronicle_FirstYear(page);
  return first == 0 ? kChronicleFirstYear : first;
}

// Kind 0, page 2, year 1996, number 1 and pair 0 give "pA961a". Arguments out of range give "",
// which ends the loading loop.
std::string Chronicle_MediaName(int32_t kind, int32_t page, int32_t year, int32_t n, int32_t pair) {
  if (kind < 0 || kind >= kChronicleKinds || !ValidPage(page) || pair < 0 || pair >= kChronicleSlots / 2 || n < 0 ||
      n > 9)
    return "";
  char text[16];
  std::snprintf(text, sizeof text, "%c%c%02d%d%c", kKindLetters[kind], kPageLetters[page],
                static_cast<int>(((year % 100) + 100) % 100), static_cast<int>(n), static_cast<char>('a' + pair));
  return text;
}

// The old set is released before the new names are tried, so a call that loads nothing still
// leaves the set empty. The first name refused ends the search: with 1 and 3 present but not 2,
// just 1 is loaded. `load` must be callable; `release` may be empty.
bool Chronicle_LoadMediaWith(int32_t kind, int32_t year, int32_t pair, const ChronicleSheetLoad& load,
                             const ChronicleSheetLoad& release) {
  Media& m = M();
  for (const std::string& s : m.sheets)
    if (release) release(s);
  m.sheets.clear();
  m.movie.clear();
  m.index = 0;
  for (int32_t n = 1; n <= kChronicleMaxMedia; ++n) {
    const std::string name = Chronicle_MediaName(kind, gPage, year, n, pair);
    if (name.empty() || !load(name)) break;
    m.sheets.push_back(name);
  }
  if (kind == 2 && !m.sheets.empty()) m.movie = Chronicle_MediaName(kind, gPage, year, 1, pair);
  return !m.sheets.empty();
}

bool Chronicle_LoadMedia(int32_t kind, int32_t year, int32_t pair) {
  auto load = [](const std::string& name) {
    const std::string path = ChroniclePath(name, ".fsh");
    if (!DataPath_FileExists(path.c_str())) return false;
    KilnWarningScope optional;
    FEShapeCache_Load(path.c_str());
    // A file that exists but did not get into the cache counts as refused, so it is not put in the
    // set and not released later.
    return FEShapeCache_References(path.c_str()) > 0;
  };
  auto release = [](const std::string& name) {
    FEShapeCache_Release(ChroniclePath(name, ".fsh").c_str());
    return true;
  };
  return Chronicle_LoadMediaWith(kind, year, pair, load, release);
}

void Chronicle_FreeMedia() {
  Media& m = M();
  for (const std::string& s : m.sheets) FEShapeCache_Release(ChroniclePath(s, ".fsh").c_str());
  m.sheets.clear();
  m.movie.clear();
  m.index = 0;
}

int32_t Chronicle_MediaCount() { return static_cast<int32_t>(M().sheets.size()); }

// The pointer is into the set's own string and holds until the set is next loaded or freed.
const char* Chronicle_GetMediaSheet(int32_t index) {
  const Media& m = M();
  return index >= 0 && index < static_cast<int32_t>(m.sheets.size()) ? m.sheets[index].c_str() : nullptr;
}

std::string Chronicle_GetMediaSheetPath(int32_t index) {
  const char* name = Chronicle_GetMediaSheet(index);
  return name ? ChroniclePath(name, ".fsh") : std::string();
}

const std::string& Chronicle_GetMediaMovie() { return M().movie; }
int32_t Chronicle_GetMediaIndex() { return M().index; }

// An index outside the set is ignored and the old one stays, so with a set loaded the index names
// one of its sheets.
void Chronicle_SetMediaIndex(int32_t index) {
  if (index >= 0 && index < Chronicle_MediaCount()) M().index = index;
}

namespace {
// The car logo's "Chron" name: shape 1 of the current media picture sheet.
const char* CurrentPictureLogoName() {
  const std::string path = Chronicle_GetMediaSheetPath(Chronicle_GetMediaIndex());
  // Shape 1 is the second shape, so the sheet needs at least two.
  if (path.empty() || FEShapeCache_GetShapeCount(path.c_str()) < 2) return nullptr;
  const FEShape* shape = FEShapeCache_GetShape(path.c_str(), 1);
  return shape ? shape->name : nullptr;
}

class FEdaChronicle : public FEDataArea {
 public:
  void CreateAccessors() override {
    // Makes a repeated call start from nothing; it also frees the icons and media, which then have
    // to be loaded again.
    DestroyAccessors();
    FECarLogo_SetChronicleSource(CurrentPictureLogoName);
    Keep(new (std::nothrow) FEIntAccessor("Chronicle.Year", 0, kChronicleFirstYear, kChronicleFirstYear,
                                          kChronicleYearLast, kFEAccessorLocal, nullptr));
    Keep(new (std::nothrow) FEShowcaseTextAccessor());
  }
  void DestroyAccessors() override {
    // The logo's source goes first, as it reads the media sheets that Chronicle_FreeIcons releases
    // below.
    FECarLogo_SetChronicleSource(nullptr);
    DeleteKept();
    Chronicle_FreeIcons();
  }
};
}  // namespace

FEDataArea* FEdaChronicle_Area() {
  static FEdaChronicle area;
  return &area;
}

ChronicleTiling Chronicle_TileRows(const std::vector<std::string>& tileNames) {
  ChronicleTiling t;
  int32_t perRow = 0;
  while (perRow < static_cast<int32_t>(tileNames.size()) && tileNames[perRow] == "1111") ++perRow;
  if (perRow == 0) return t;  // no first row: nothing to tile (and no row length of 0)
  t.perRow = perRow;
  const int64_t n = static_cast<int64_t>(tileNames.size());
  // Rounds up so that a part row counts: 10 tiles at 4 a row give (10 + 3) / 4 = 3 rows. The
  // 64-bit sum leaves room for the addition.
  t.rows = static_cast<int32_t>((n + perRow - 1) / perRow);
  return t;
}
