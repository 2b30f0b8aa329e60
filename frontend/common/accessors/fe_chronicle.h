// The chronicle's logic: the icon table built from the icon sheets' shape
// names, the five pages and their movies, the media sheets of an icon and
// the tiling of a media picture.  Main thread only.
//
// An icon shape's name is four characters: two digits of the year ("00" is
// 2000, anything else 1900 + the number), then the kind ('M'/'m' media,
// 'V'/'v' video, anything else pictures), then one free character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FEShape;

constexpr int32_t kChroniclePages = 5;
constexpr int32_t kChronicleFirstYear = 1948;
constexpr int32_t kChronicleLastYear = 2000;
constexpr int32_t kChronicleKinds = 3;         // 0 pictures, 1 media, 2 video
constexpr int32_t kChronicleSlots = 10;        // five pairs: normal, highlighted
constexpr int32_t kChronicleTimelineEnd = 1996;  // a page's last year to start with
constexpr int32_t kChronicleMaxMedia = 4;
constexpr int32_t kChronicleStartPage = 2;

// The year and kind an icon name gives; false for a name shorter than four
// characters or whose year is outside 1948..2000 (the shape is skipped).
bool Chronicle_ParseIconName(const char* name, int32_t* year, int32_t* kind);

// Empties the table (every page: first year 0, last year 1996).
void Chronicle_ResetIcons();
// Puts one shape of a page's icon sheet into the next free slot of its
// year and kind (a full entry ignores it); see the top of the file.
void Chronicle_AddIcon(int32_t page, const char* name, FEShape* shape);
// Loads the five icon sheets from the chronicle folder (install entry 39)
// into the shape cache and fills the table from their shape names; a
// missing sheet leaves its page empty.  Once: a second call does nothing
// until Chronicle_FreeIcons.
void Chronicle_LoadIcons();
void Chronicle_FreeIcons();
// The first year with an icon on the page (0 while none) and its last year.
int32_t Chronicle_FirstYear(int32_t page);
int32_t Chronicle_LastYear(int32_t page);
// Slot 2 * pair (+1 highlighted) of the current page's entry for a two-digit
// year; null when empty or out of range.
FEShape* Chronicle_GetIcon(int32_t twoDigitYear, int32_t kind, int32_t pair, bool highlighted);
// The same for a full year; null outside 1948..2000.
FEShape* Chronicle_GetIconOfYear(int32_t year, int32_t kind, int32_t pair, bool highlighted);
// Whether the pair of a year has an icon of any kind on the current page.
bool Chronicle_PairHasIcon(int32_t year, int32_t pair);

// The timeline's five columns from a year: the first shows the year's pair
// 0; each further one the next pair of the same year, or the next year's
// pair 0 when that pair has no icon of any kind (or there is no next pair).
constexpr int32_t kChronicleColumns = 5;
struct ChronicleColumn {
  int32_t year = 0;
  int32_t pair = 0;
};
void Chronicle_TimelineColumns(int32_t year, ChronicleColumn (&columns)[kChronicleColumns]);
// The attachment text that names the one model whose timeline label is its
// badge (the shape kChronicleBadgeShape of the art folder's "weeicons").
inline constexpr const char* kChronicleBadgeModel = "Roadster Sport";
inline constexpr const char* kChronicleBadgeShape = "BDGE";

// The current page (starts at 2) and the page commands.
int32_t Chronicle_GetPage();
void Chronicle_SetPage(int32_t page);
// The command, button, icon sheet and page letter of a page (null / 0
// outside 0..4), and the page's main movie ("Ch0" for any other page).
const char* Chronicle_PageCommand(int32_t page);
const char* Chronicle_PageButton(int32_t page);
const char* Chronicle_PageSheet(int32_t page);
char Chronicle_PageLetter(int32_t page);
const char* Chronicle_MainMovieName(int32_t page);
const char* Chronicle_GetMainMovieName();
// The year a page command selects: the page's first year, or 1948 while the
// page has no icons.
int32_t Chronicle_PageStartYear(int32_t page);

// The media sheet name (without folder and ".fsh") of number n (1..4) of an
// icon: kind letter, page letter, two-digit year, n, 'a' + pair.
std::string Chronicle_MediaName(int32_t kind, int32_t page, int32_t year, int32_t n, int32_t pair);
// Loads the media of an icon of the current page: names n = 1, 2, ... while
// `load` takes them (it answers false for a sheet that does not exist), at
// most four.  The previous media set is released first (through `release`).
// Returns true when at least one was loaded.  Video media also name the
// movie of number 1.
using ChronicleSheetLoad = std::function<bool(const std::string& name)>;
bool Chronicle_LoadMediaWith(int32_t kind, int32_t year, int32_t pair, const ChronicleSheetLoad& load,
                             const ChronicleSheetLoad& release);
// The same over the chronicle folder and the shape cache.
bool Chronicle_LoadMedia(int32_t kind, int32_t year, int32_t pair);
void Chronicle_FreeMedia();
int32_t Chronicle_MediaCount();
const char* Chronicle_GetMediaSheet(int32_t index);  // null outside the set
// The sheet's file as the shape cache holds it ("" outside the set).
std::string Chronicle_GetMediaSheetPath(int32_t index);
const std::string& Chronicle_GetMediaMovie();         // empty unless video
int32_t Chronicle_GetMediaIndex();
void Chronicle_SetMediaIndex(int32_t index);

// How a media picture's tiles (the sheet's shapes from 2 on, by name) make
// rows: the first row is the run of tiles named "1111" from the first tile,
// which fixes the tiles per row.  No first tile named "1111": no rows.
struct ChronicleTiling {
  int32_t perRow = 0;
  int32_t rows = 0;
};
ChronicleTiling Chronicle_TileRows(const std::vector<std::string>& tileNames);

// The chronicle's data area (the registry's second "Test Variables"):
// "Chronicle.Year", 1948 .. 1996 from 1948, local, no set-up key, and
// "Showcase.Text" (fe_showcase.h).  Its
// destruction, at the frontend's end, also frees the icons and media (the
// shape cache goes after the data areas).
constexpr int32_t kChronicleYearLast = 1996;
class FEDataArea;
FEDataArea* FEdaChronicle_Area();
