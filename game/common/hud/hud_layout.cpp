/*
 * Keeps HUD layouts in two files of fixed-size records, where record n of one (name, colours,
 * fonts) belongs with record n of the other (display size, options). Acquire loads both and picks
 * the pair that fits the layout name and display size; when none fits, a copy of the layout's
 * template is adapted, appended to the files and loaded. Most getters and setters then work
 * straight on the bytes of that current record in gS, which nothing here locks. Pixel positions
 * are held apart from the record and flow back into it in Save, which has to run before the last
 * Release drops the images.
 */
#include "game/common/hud/hud_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/install_paths.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posix_io.h"
#include "kiln/pc/save_file.h"

namespace {

constexpr int kInstallPathHud = 28;
constexpr int64_t kHudFileMax = int64_t{1} << 24;  // far beyond any real layout file
constexpr int32_t kHudDisplayMax = 16384;          // wider or taller than any display

// The index is also the record number of that layout's template in both files, so the order here
// must match the files.
const char* const kLayoutNames[kHudLayoutCount] = {"Config 1", "Config 2", "Config 3", "Config 4"};

// Where each element keeps its position and size: in the layout record
// (false) or the options record (true).
struct ElementPlace {
  bool options;
  int32_t pos;
  int32_t size;
};
// Indexed by HudElement, so the rows must keep that order. A position is two floats and a size two
// 32-bit integers, x or width first: row 0 has its position at bytes 392 and 396 of the layout
// record and its size at 148 and 152. The last two elements lie in the options record.
constexpr ElementPlace kPlaces[kHudElementCount] = {
    {false, 392, 148}, {false, 400, 156}, {false, 408, 164}, {false, 416, 172}, {false, 424, 180},
    {false, 432, 188}, {false, 440, 196}, {false, 448, 212}, {false, 456, 228}, {false, 464, 244},
    {false, 472, 252}, {true, 12, 0},     {true, 32, 20},
};

// Display options: word numbers of the options record.
enum : int32_t {
  // Word 12 is byte 48, right after the display width and height at bytes 40 and 44. The names
  // below count on from it, up to kOptGear at 25, so a name put in between would shift the later
  // ones against existing files.
  kOptSpeedometer = 12,
  kOptSpeedUnits,
  kOptTach,
  kOptDamage,
  kOptMap,
  kOptMapScale,
  kOptOppList,
  kOptSplitTimes,
  kOptDispCols,
  kOptDriverSnapshot,
  kOptTranslucency,
  kOptRearView,
  kOptRecordTime,
  kOptGear,
};

// The module's one state. The layouts and options images hold count records each, and current
// indexes both.
struct Store {
  int32_t refs = 0;
  std::string player;
  int32_t layout = 0;
  int32_t width = 640;
  int32_t height = 480;
  int32_t current = -1;  // -1: no record (files missing or empty)
  bool hudShown = false;
  bool opaque = false;
  bool mapHiddenByKey = false;
  // The map mode to put back while mapHiddenByKey is set.
  int32_t savedMap = 0;
  std::vector<uint8_t> layouts;  // whole paired records only
  std::vector<uint8_t> options;
  int32_t count = 0;
  // Filled from the record's fractions on load and changed by SetPixelPos; the record gets them
  // back only in Save.
  int32_t pixels[kHudElementCount][2] = {};
  // The bytes the text bank is opened on; the two are reset together, and an empty vector means
  // there is no bank.
  std::vector<uint8_t> textData;
  LocStringBank text;
  // Either query may be null: the HUD then counts as not opaque, and the language is 0.
  bool (*noAlpha)() = nullptr;
  int32_t (*language)() = nullptr;
};
Store gS;

// Points into the vector, so a reload or the last Release makes it stale; take it afresh for each
// use.
uint8_t* LayoutRec() {
  return gS.current >= 0 ? gS.layouts.data() + int64_t{gS.current} * kHudLayoutRecordSize : nullptr;
}
uint8_t* OptionsRec() {
  return gS.current >= 0 ? gS.options.data() + int64_t{gS.current} * kHudOptionsRecordSize : nullptr;
}

// Puts the value together byte by byte, low byte first, so neither the machine's byte order nor
// the alignment of p matters: 80 02 00 00 in hex reads as 640.
int32_t Rd32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}
void Wr32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
// An infinity or NaN from a file becomes 0. std::clamp would let a NaN through, and turning that
// into an integer is undefined.
float RdF(const uint8_t* p) {
  const auto u = static_cast<uint32_t>(Rd32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return std::isfinite(f) ? f : 0.0f;
}
void WrF(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Wr32(p, static_cast<int32_t>(u));
}

// Takes a byte offset, while Option takes a word number: Option(12) reads byte 48. Both give 0
// when there is no record.
int32_t LayoutWord(int32_t offset) {
  const uint8_t* r = LayoutRec();
  return r ? Rd32(r + offset) : 0;
}
int32_t Option(int32_t word) {
  const uint8_t* r = OptionsRec();
  return r ? Rd32(r + word * 4) : 0;
}
// Changes the image in memory only, and does nothing without a record; Save brings the change to
// the file.
void SetOption(int32_t word, int32_t v) {
  if (uint8_t* r = OptionsRec()) Wr32(r + word * 4, v);
}

std::string SaveFolder() {
  const char* dir = InstallPaths_Get(kInstallPathSave);
  return dir ? dir : "";
}

// A name as the file layer sees it: absolute as it stands, else under the
// installation folder.
std::string FullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const char* root = DataPath_InstallRoot();
  return std::string(root ? root : "") + name;
}

// The player's file of this number when it exists, else the default.
std::string FileName(int number) {
  // Each file is looked up by itself, and the same choice serves reading and writing.
  const std::string dir = SaveFolder();
  if (HudLayout_PlayerNameSafe(gS.player.c_str())) {
    const std::string own = dir + gS.player + std::to_string(number) + ".hud";
    std::error_code ec;
    // With the error code this call does not throw; a path that cannot be examined counts as
    // absent.
    if (std::filesystem::is_regular_file(FullPath(own), ec)) return own;
  }
  return dir + (number == 1 ? "XXhud1XX.hud" : "XXhud2XX.hud");
}

// Opens at the end so that tellg gives the size. On each failure the output is left empty, which
// ReadImages then counts as no records.
bool ReadWhole(const std::string& name, std::vector<uint8_t>* out) {
  out->clear();
  if (!POSIXIO_regularfile("HudLayout_Load", FullPath(name).c_str())) return false;
  std::ifstream f(FullPath(name), std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  // Takes in the empty file as well as the -1 of a failed tellg.
  if (size <= 0 || size > kHudFileMax) {
    if (size > kHudFileMax) KILN_WARNING("HudLayout_Load - %s is too large; the default layout is used", name.c_str());
    return false;
  }
  out->resize(static_cast<size_t>(size));
  f.seekg(0);
  if (!f.read(reinterpret_cast<char*>(out->data()), size)) {
    out->clear();
    return false;
  }
  return true;
}

// A file that cannot be saved is a warning: the layout in memory stays.
bool WriteWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  return SAVEFILE_write("HudLayout_Save", FullPath(name), bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Reads both files, keeping only the records both hold whole.
void ReadImages(std::vector<uint8_t>* layouts, std::vector<uint8_t>* options, int32_t* count) {
  ReadWhole(FileName(1), layouts);
  ReadWhole(FileName(2), options);
  // With 7 whole layout records and 5 whole options records, n is 5. Whole division ignores a torn
  // last record.
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(layouts->size()) / kHudLayoutRecordSize,
                                      static_cast<int64_t>(options->size()) / kHudOptionsRecordSize);
  *count = static_cast<int32_t>(n);
  // Cutting off the surplus lets an appended record start exactly at n times the record size in
  // both images.
  layouts->resize(static_cast<size_t>(n * kHudLayoutRecordSize));
  options->resize(static_cast<size_t>(n * kHudOptionsRecordSize));
}

// The name field is 20 bytes and must hold its terminating zero; checking that first keeps strcmp
// from running on past the field.
bool NameIs(const uint8_t* rec, const char* name) {
  return strnlen(reinterpret_cast<const char*>(rec), 20) < 20 &&
         std::strcmp(reinterpret_cast<const char*>(rec), name) == 0;
}

// The first pair with the layout's name and exactly this width and height wins; -1 also when the
// layout index is out of range.
int32_t FindPair() {
  const char* name = HudLayout_LayoutName(gS.layout);
  if (!name) return -1;
  for (int32_t i = 0; i < gS.count; ++i) {
    const uint8_t* o = gS.options.data() + int64_t{i} * kHudOptionsRecordSize;
    if (Rd32(o + 40) == gS.width && Rd32(o + 44) == gS.height &&
        NameIs(gS.layouts.data() + int64_t{i} * kHudLayoutRecordSize, name))
      return i;
  }
  return -1;
}

// Turns fractions into pixels, dropping the part after the point: 0.5 of a width of 640 is 320.
// The clamp keeps wild file values from overflowing the integer. Without a record GetPos gives 0,
// so the pixels are 0 too.
void ComputePixels() {
  for (int e = 0; e < kHudElementCount; ++e) {
    float fx = 0, fy = 0;
    HudLayout_GetPos(static_cast<HudElement>(e), &fx, &fy);
    gS.pixels[e][0] = static_cast<int32_t>(static_cast<float>(gS.width) * std::clamp(fx, -16.0f, 16.0f));
    gS.pixels[e][1] = static_cast<int32_t>(static_cast<float>(gS.height) * std::clamp(fy, -16.0f, 16.0f));
  }
}

// Takes the two records as arguments, as it serves both the current record and one still being
// built in AppendForDisplay.
uint8_t* PosField(uint8_t* lay, uint8_t* opt, HudElement e) {
  return (kPlaces[e].options ? opt : lay) + kPlaces[e].pos;
}
const uint8_t* SizeField(const uint8_t* lay, const uint8_t* opt, HudElement e) {
  return (kPlaces[e].options ? opt : lay) + kPlaces[e].size;
}

// Tells Save which elements are switched on by the options. The others keep their stored fraction
// exactly, where a trip through pixels would coarsen it: 0.3333 of 640 is 213, which goes back as
// 0.3328.
bool WriteBackWanted(HudElement e) {
  switch (e) {
    case kHudGear: return Option(kOptGear) == 1;
    case kHudDigitalSpeed: return Option(kOptSpeedometer) == 1;
    case kHudRaceTime: return true;
    case kHudDamageText: return Option(kOptDamage) == 2 || Option(kOptDamage) == 3;
    case kHudPositions: return Option(kOptOppList) != 0;
    case kHudDamagePicture: return Option(kOptDamage) == 1;
    case kHudTachDial: return Option(kOptTach) == 2;
    case kHudSpeedometerDial: return Option(kOptSpeedometer) == 2;
    case kHudMap: return Option(kOptMap) != 0;
    case kHudLeader: return Option(kOptDriverSnapshot) != 0;
    case kHudMirror: return Option(kOptRearView) != 0;
    case kHudSplitTimes: return Option(kOptSplitTimes) != 0;
    case kHudDigitalTach: return Option(kOptTach) == 1;
    default: return false;
  }
}

// Starts by dropping the old bytes and bank, so a failure at any later step leaves the HUD without
// texts, not with stale ones.
void LoadText() {
  gS.textData.clear();
  gS.text = LocStringBank{};
  const char* dir = InstallPaths_Get(kInstallPathHud);
  const std::string name = std::string(dir ? dir : "") + "hud.loc";
  if (!DataPath_LoadBytes(name.c_str(), &gS.textData)) {
    KILN_WARNING("HudLayout_Acquire - cannot load %s; the HUD shows no texts", name.c_str());
    return;
  }
  // A refused text table leaves the HUD without its texts.
  KilnWarningScope untexted;
  if (!LOC_open(&gS.text, gS.textData.data(), gS.textData.size())) {
    gS.textData.clear();
    gS.text = LocStringBank{};
    return;
  }
  LOC_setstate(&gS.text, LOC_STATE_LANGUAGE, gS.language ? gS.language() : 0);
}

}  // namespace

// File 1 is judged as the layout file, any other number as the options file. The first fault found
// ends the check and goes to why, which may be null and gets an empty string when the file fits.
bool HudLayout_TemplateFits(int32_t file, const uint8_t* bytes, size_t size, std::string* why) {
  const size_t record = file == 1 ? kHudLayoutRecordSize : kHudOptionsRecordSize;
  std::string reason;
  if (size == 0 || !bytes) {
    reason = "it is empty";
  } else if (size % record != 0) {
    reason = "its " + std::to_string(size) + " bytes are no whole number of " + std::to_string(record) + "-byte records";
  } else if (size / record < kHudLayoutCount) {
    reason = "it holds " + std::to_string(size / record) + " records, not the four templates";
  } else {
    // The four templates must come first and in order, because AppendForDisplay copies the record
    // whose number is the layout index.
    for (int32_t i = 0; i < kHudLayoutCount && reason.empty(); ++i) {
      const uint8_t* r = bytes + size_t(i) * record;
      const bool fits = file == 1 ? NameIs(r, kLayoutNames[i]) : Rd32(r + 40) == 640 && Rd32(r + 44) == 480;
      if (!fits)
        reason = "record " + std::to_string(i + 1) + " is not the template " + (file == 1 ? "" : "for 640x480 of ") +
                 kLayoutNames[i];
    }
    // The records after the templates are layouts for other displays: each
    // names one of the four layouts (file 1) or a display size (file 2).
    for (size_t i = kHudLayoutCount; i < size / record && reason.empty(); ++i) {
      const uint8_t* r = bytes + i * record;
      bool fits = false;
      if (file == 1) {
        for (int32_t k = 0; k < kHudLayoutCount; ++k) fits = fits || NameIs(r, kLayoutNames[k]);
      } else {
        const int32_t w = Rd32(r + 40), h = Rd32(r + 44);
        fits = w > 0 && w <= kHudDisplayMax && h > 0 && h <= kHudDisplayMax;
      }
      if (!fits)
        reason = "record " + std::to_string(i + 1) + (file == 1 ? " names none of the layouts Config 1 to 4"
                                                                : " names no display size");
    }
  }
  if (why) *why = reason;
  return reason.empty();
}

// The null for an index out of range also serves callers here as their range check.
const char* HudLayout_LayoutName(int32_t index) {
  return index >= 0 && index < kHudLayoutCount ? kLayoutNames[index] : nullptr;
}

// The name becomes part of a file name in FileName, so separators, colons, control characters and
// ".." anywhere are refused, "a..b" included. Bytes above 127 pass.
bool HudLayout_PlayerNameSafe(const char* name) {
  if (!name) return false;
  // Looks one character past the limit, which is enough to tell a name that is too long; after the
  // next test the name is known to end in a zero.
  const size_t n = strnlen(name, kHudPlayerNameMax + 1);
  if (n == 0 || n > static_cast<size_t>(kHudPlayerNameMax)) return false;
  if (std::strstr(name, "..")) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Call before the first Acquire: both queries are asked while that loads, and later references do
// not ask again.
void HudLayout_SetQueries(bool (*noAlpha)(), int32_t (*language)()) {
  gS.noAlpha = noAlpha;
  gS.language = language;
}

// Replaces both images, so changes not yet saved are lost. False means no pair fits, yet record 0
// then stands in if there is one, so the HUD still has a layout when appending fails.
bool HudLayout_Load() {
  ReadImages(&gS.layouts, &gS.options, &gS.count);
  const int32_t found = FindPair();
  gS.current = found >= 0 ? found : (gS.count > 0 ? 0 : -1);
  ComputePixels();
  return found >= 0;
}

// The first reference reads the files and texts; later ones add to the count and set the layout
// and size. Each needs its Release. A width or height of 0 or less becomes 640 or 480, so later
// divisions by them are never by zero.
void HudLayout_Acquire(const char* player, int32_t layout, int32_t width, int32_t height) {
  gS.layout = layout;
  gS.width = width > 0 ? width : 640;
  gS.height = height > 0 ? height : 480;
  if (gS.refs == 0) {
    gS.player = HudLayout_PlayerNameSafe(player) ? player : "";
    if (player && *player && gS.player.empty())
      KILN_WARNING("HudLayout_Acquire - player name unfit for a file name; default layout used");
    gS.current = -1;
    gS.hudShown = true;
    LoadText();
    // Appending changes the files and not the images, so a second load is needed to find the new
    // pair.
    if (!HudLayout_Load() && HudLayout_AppendForDisplay()) HudLayout_Load();
    gS.opaque = gS.noAlpha ? gS.noAlpha() : false;
  }
  gS.mapHiddenByKey = false;
  gS.savedMap = 0;
  ++gS.refs;
}

// Surplus calls are ignored. The last reference drops the images without writing them.
void HudLayout_Release() {
  if (gS.refs <= 0) return;
  if (--gS.refs > 0) return;
  gS.textData.clear();
  gS.text = LocStringBank{};
  gS.layouts.clear();
  gS.options.clear();
  gS.count = 0;
  gS.current = -1;
  gS.opaque = false;
}

int32_t HudLayout_References() { return gS.refs; }
int32_t HudLayout_CurrentRecord() { return gS.current; }
int32_t HudLayout_RecordCount() { return gS.count; }
const LocStringBank* HudLayout_GetTextBank() { return gS.textData.empty() ? nullptr : &gS.text; }

// Moves an element laid out for 640x480 to a display of w by h and gives its place back as
// fractions; w and h must be above 0. The element's size ew by eh is in pixels and is not scaled.
void HudLayout_AdaptElement(float fx, float fy, int32_t ew, int32_t eh, int32_t w, int32_t h,
                            float* ox, float* oy) {
  // Fractions from a file are bounded before they become pixels.
  int64_t px = static_cast<int64_t>(std::clamp(fx, -16.0f, 16.0f) * 640.0f);
  int64_t py = static_cast<int64_t>(std::clamp(fy, -16.0f, 16.0f) * 480.0f);
  // On wider displays an element across the middle is centred, one in the right half keeps its
  // distance from the right edge, and one in the left half keeps its pixels. For w 1024 and an
  // element 100 wide, 270 becomes 512 - 50 = 462, and 480 becomes 480 + 1024 - 640 = 864.
  if (w > 640) {
    if (px < 320 && px + ew > 320)
      px = w / 2 - ew / 2;
    else if (px > 320)
      px = px + w - 640;
    // Anything starting below the middle keeps its distance from the bottom: 400 becomes 688 on a
    // height of 768.
    if (py > 240) py = py + h - 480;
  }
  // Pulls an element back from beyond the right or bottom edge; one larger than the display gets a
  // negative position.
  if (px + ew > w) px = int64_t{w} - ew;
  if (py + eh > h) py = int64_t{h} - eh;
  *ox = static_cast<float>(px) / static_cast<float>(w);
  *oy = static_cast<float>(py) / static_cast<float>(h);
}

// Works on images read afresh from the files, so gS keeps its records and its unsaved changes do
// not reach the files this way. True only when both files were written; the caller then has to
// load.
bool HudLayout_AppendForDisplay() {
  std::vector<uint8_t> lay, opt;
  int32_t n = 0;
  ReadImages(&lay, &opt, &n);
  const char* name = HudLayout_LayoutName(gS.layout);
  if (!name || gS.layout >= n) {
    KILN_WARNING("HudLayout_AppendForDisplay - no template for layout %d; the HUD keeps the layout it has", gS.layout);
    return false;
  }
  // Stops while one more record still leaves the layout file within the size ReadWhole accepts.
  if (n >= kHudFileMax / kHudLayoutRecordSize - 1) {
    KILN_WARNING("HudLayout_AppendForDisplay - layout file full; the HUD keeps the layout it has");
    return false;
  }
  lay.resize(lay.size() + kHudLayoutRecordSize);
  opt.resize(opt.size() + kHudOptionsRecordSize);
  // Taken after both resizes, since growing a vector can move its bytes.
  uint8_t* nl = lay.data() + int64_t{n} * kHudLayoutRecordSize;
  uint8_t* no = opt.data() + int64_t{n} * kHudOptionsRecordSize;
  std::memcpy(nl, lay.data() + int64_t{gS.layout} * kHudLayoutRecordSize, kHudLayoutRecordSize);
  std::memcpy(no, opt.data() + int64_t{gS.layout} * kHudOptionsRecordSize, kHudOptionsRecordSize);
  // Clearing the whole field first leaves a zero after the name, which NameIs asks for.
  std::memset(nl, 0, 20);
  std::memcpy(nl, name, std::strlen(name));
  // With its own size in place, FindPair finds this record at the next load; the template's
  // 640x480 would not match.
  Wr32(no + 40, gS.width);
  Wr32(no + 44, gS.height);
  // Reads each position from the copied template and overwrites it in place with the adapted one.
  for (int e = 0; e < kHudElementCount; ++e) {
    const auto el = static_cast<HudElement>(e);
    uint8_t* pos = PosField(nl, no, el);
    const uint8_t* size = SizeField(nl, no, el);
    float x = 0, y = 0;
    HudLayout_AdaptElement(RdF(pos), RdF(pos + 4), Rd32(size), Rd32(size + 4), gS.width, gS.height,
                           &x, &y);
    WrF(pos, x);
    WrF(pos + 4, y);
  }
  // Two separate statements, so the second file is tried even when the first fails.
  const bool a = WriteWhole(FileName(1), lay);
  const bool b = WriteWhole(FileName(2), opt);
  return a && b;
}

// Reloads from the files, so call Save first to keep changed positions. An index out of range
// changes nothing.
void HudLayout_SelectScreenLayout(int32_t layout) {
  if (!HudLayout_LayoutName(layout)) return;
  gS.layout = layout;
  if (!HudLayout_Load() && HudLayout_AppendForDisplay()) HudLayout_Load();
}

// Brings the pixel positions back into the current record as fractions, 160 of 640 being 0.25,
// then writes the images with all their records. While the HUD is hidden the positions are not
// brought back, but the options still get written.
bool HudLayout_Save() {
  uint8_t* lay = LayoutRec();
  uint8_t* opt = OptionsRec();
  if (gS.hudShown && lay) {
    for (int e = 0; e < kHudElementCount; ++e) {
      const auto el = static_cast<HudElement>(e);
      if (!WriteBackWanted(el)) continue;
      uint8_t* pos = PosField(lay, opt, el);
      WrF(pos, static_cast<float>(gS.pixels[e][0]) / static_cast<float>(gS.width));
      WrF(pos + 4, static_cast<float>(gS.pixels[e][1]) / static_cast<float>(gS.height));
    }
  }
  // With no records loaded the files are left alone; writing would empty them.
  if (gS.count == 0) return false;
  const bool a = WriteWhole(FileName(1), gS.layouts);
  const bool b = WriteWhole(FileName(2), gS.options);
  return a && b;
}

bool HudLayout_IsOpaque() { return gS.opaque; }
bool HudLayout_IsHudShown() { return gS.hudShown; }
void HudLayout_ShowHud() { gS.hudShown = true; }
void HudLayout_HideHud() { gS.hudShown = false; }
// Byte 23 is the top byte of the colour word at offset 20, so this also changes what GetColour
// returns.
void HudLayout_SetPanelsDrawn() {
  if (uint8_t* r = LayoutRec()) r[23] = 0x80;
}
void HudLayout_SetPanelsTranslucent() {
  if (uint8_t* r = LayoutRec()) r[23] = 0;
}
bool HudLayout_IsTranslucent() {
  const uint8_t* r = LayoutRec();
  return r && r[23] == 0;
}
// A stored value other than 1 or 2 counts as scheme 0, so SetDispCols can take any number.
int32_t HudLayout_GetDispCols() {
  const int32_t scheme = Option(kOptDispCols);
  return scheme == 1 || scheme == 2 ? scheme : 0;
}
void HudLayout_SetDispCols(int32_t v) { SetOption(kOptDispCols, v); }
uint32_t HudLayout_GetDispColour() {
  switch (HudLayout_GetDispCols()) {
    case 1: return 0xCCFF0606u;
    case 2: return 0xCC1EE605u;
    default: return 0xCCFAB400u;
  }
}

bool HudLayout_IsMapOn() { return Option(kOptMap) != 0; }
bool HudLayout_IsMapMode3() { return Option(kOptMap) == 3; }
bool HudLayout_IsMapMode1Or3() { return Option(kOptMap) == 1 || Option(kOptMap) == 3; }
// Mode 0 is refused here; switching the map off goes through HideMapByKey or SetMap.
void HudLayout_SetMapMode(int32_t mode) {
  if (mode >= 1 && mode <= 3) SetOption(kOptMap, mode);
}
// Puts 0 into the option itself, so the tests of the map mode see it as off, and keeps the old
// mode for RestoreMapByKey.
void HudLayout_HideMapByKey() {
  gS.savedMap = Option(kOptMap);
  SetOption(kOptMap, 0);
  gS.mapHiddenByKey = true;
}
void HudLayout_RestoreMapByKey() {
  if (gS.mapHiddenByKey) {
    SetOption(kOptMap, gS.savedMap);
    gS.mapHiddenByKey = false;
  } else {
    // Without a hide by key before it, the call switches the map on in mode 1.
    SetOption(kOptMap, 1);
  }
}
void HudLayout_SetMapZoomMark(float mark) {
  if (uint8_t* r = LayoutRec()) WrF(r + 68, mark);
}
// The scale runs from 1 to 4. An unset 0 counts as 1, so the first step up gives 2; 4 stays 4.
void HudLayout_MapScaleUp() {
  const int32_t s = Option(kOptMapScale);
  SetOption(kOptMapScale, s <= 0 ? 2 : std::min(s + 1, 4));
}
void HudLayout_MapScaleDown() { SetOption(kOptMapScale, std::max(Option(kOptMapScale) - 1, 1)); }
// Scales 1 to 4 give a base of 0, 33, 66 and 100. At scale 3 that makes 66 * 0.15 + 5 = 14.9 in
// mode 3, and 66 * 4.15 + 185 = 458.9 in the other modes.
float HudLayout_GetMapZoom() {
  float base = 0;
  switch (Option(kOptMapScale)) {
    case 2: base = 33; break;
    case 3: base = 66; break;
    case 4: base = 100; break;
    default: base = 0; break;
  }
  return Option(kOptMap) == 3 ? base * 0.15f + 5.0f : base * 4.15f + 185.0f;
}
// The same as GetMapZoom at scale 4 outside mode 3: 100 * 4.15 + 185.
float HudLayout_GetMapZoomMax() { return 600.0f; }
void HudLayout_SetRearViewOn() { SetOption(kOptRearView, 1); }
void HudLayout_SetRearViewOff() { SetOption(kOptRearView, 0); }
bool HudLayout_IsRearViewOn() { return Option(kOptRearView) != 0; }

bool HudLayout_ShowGear() { return Option(kOptGear) == 1; }
bool HudLayout_ShowDigitalSpeed() { return Option(kOptSpeedometer) == 1; }
bool HudLayout_ShowSpeedometerDial() { return Option(kOptSpeedometer) == 2; }
bool HudLayout_ShowDigitalTach() { return Option(kOptTach) == 1; }
bool HudLayout_ShowTachDial() { return Option(kOptTach) == 2; }
bool HudLayout_ShowDamagePicture() { return Option(kOptDamage) == 1; }
// Here and in the two tests below the HUD must also be shown; the tests above look at the option
// alone.
bool HudLayout_ShowDamageText() {
  return (Option(kOptDamage) == 2 || Option(kOptDamage) == 3) && gS.hudShown;
}
bool HudLayout_ShowOppList() { return Option(kOptOppList) != 0 && gS.hudShown; }
bool HudLayout_ShowSplitTimes() { return Option(kOptSplitTimes) != 0 && gS.hudShown; }

// Builds a getter and a setter from the part of the name after kOpt, so the two must match. The
// setters store any value unchecked, unlike SetMapMode.
#define HUD_OPTION(Name)                                             \
  int32_t HudLayout_Get##Name() { return Option(kOpt##Name); }       \
  void HudLayout_Set##Name(int32_t v) { SetOption(kOpt##Name, v); }
HUD_OPTION(Speedometer)
HUD_OPTION(SpeedUnits)
HUD_OPTION(Tach)
HUD_OPTION(Damage)
HUD_OPTION(Map)
HUD_OPTION(MapScale)
HUD_OPTION(OppList)
HUD_OPTION(SplitTimes)
HUD_OPTION(RearView)
HUD_OPTION(RecordTime)
HUD_OPTION(Gear)
#undef HUD_OPTION
int32_t HudLayout_GetTranslucency() { return Option(kOptTranslucency); }
// Keeps the option and the panel byte of the layout record in step; IsTranslucent reads the
// latter.
void HudLayout_SetTranslucency(int32_t value) {
  SetOption(kOptTranslucency, value);
  if (value != 0)
    HudLayout_SetPanelsTranslucent();
  else
    HudLayout_SetPanelsDrawn();
}
int32_t HudLayout_GetDriverSnapshot() { return Option(kOptDriverSnapshot); }

// These getters name byte offsets in the layout record and give 0 when there is none.
uint32_t HudLayout_GetColour() { return static_cast<uint32_t>(LayoutWord(20)); }
uint32_t HudLayout_GetTextColour() { return static_cast<uint32_t>(LayoutWord(24)); }
uint32_t HudLayout_GetThirdColour() { return static_cast<uint32_t>(LayoutWord(28)); }
uint32_t HudLayout_GetDamageBarColour() { return static_cast<uint32_t>(LayoutWord(40)); }
uint32_t HudLayout_GetDamageBarBackColour() { return static_cast<uint32_t>(LayoutWord(44)); }
uint32_t HudLayout_GetMapGridColour() { return static_cast<uint32_t>(LayoutWord(48)); }
int32_t HudLayout_GetTextInsetX() { return LayoutWord(52); }
int32_t HudLayout_GetTextInsetY() { return LayoutWord(56); }
int32_t HudLayout_GetDamageBarHeight() { return LayoutWord(60); }
int32_t HudLayout_GetOutlineThickness() { return LayoutWord(64); }
int32_t HudLayout_GetMapGridSpacing() { return LayoutWord(268); }
void HudLayout_GetDamagePictureOffset(int32_t* x, int32_t* y) {
  *x = LayoutWord(260);
  *y = LayoutWord(264);
}
void HudLayout_GetPositionsMarkerSize(int32_t* w, int32_t* h) {
  *w = LayoutWord(276);
  *h = LayoutWord(280);
}

// The names lie at bytes 76, 100 and 124, 24 bytes each. The result is never null but is one
// static buffer, so the next call overwrites it; copy the name to keep it.
const char* HudLayout_GetFontName(int32_t which) {
  static char name[24];
  name[0] = 0;
  const uint8_t* r = LayoutRec();
  if (!r || which < 1 || which > 3) return name;
  std::memcpy(name, r + 76 + (which - 1) * 24, 23);
  name[23] = 0;
  return name;
}

// The outputs are zeroed first, so a bad element or a missing record gives 0 by 0. The range test
// must come before kPlaces is indexed.
void HudLayout_GetSize(HudElement e, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (e < 0 || e >= kHudElementCount || gS.current < 0) return;
  const uint8_t* s = SizeField(LayoutRec(), OptionsRec(), e);
  *w = Rd32(s);
  *h = Rd32(s + 4);
}

void HudLayout_GetPos(HudElement e, float* x, float* y) {
  *x = *y = 0;
  if (e < 0 || e >= kHudElementCount || gS.current < 0) return;
  const uint8_t* p = PosField(LayoutRec(), OptionsRec(), e);
  *x = RdF(p);
  *y = RdF(p + 4);
}

// Needs no current record, as the pixels are held apart from it; GetPos gives the stored fraction,
// which may lag behind until Save.
void HudLayout_GetPixelPos(HudElement e, int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (e < 0 || e >= kHudElementCount) return;
  *x = gS.pixels[e][0];
  *y = gS.pixels[e][1];
}

// Takes the values unbounded. They reach the record in Save if the HUD is shown and the element's
// option is on.
void HudLayout_SetPixelPos(HudElement e, int32_t x, int32_t y) {
  if (e < 0 || e >= kHudElementCount) return;
  gS.pixels[e][0] = x;
  gS.pixels[e][1] = y;
}
