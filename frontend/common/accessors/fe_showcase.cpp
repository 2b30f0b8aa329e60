// The showcase; see fe_showcase.h.
#include "frontend/common/accessors/fe_showcase.h"

#include <cstring>

#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr char kNotFoundBank[] = "Not Found";  // no bank loaded
constexpr char kNotFoundId[] = "Not found";    // the accessor's answer
constexpr int32_t kMaxTextId = 0xFFFF;

struct Showcase {
  // Set only after the cache has confirmed a reference, so a non-empty path means there is one for
  // Showcase_Free to release.
  std::string sheet;  // the loaded sheet's path, "" for none
  LocStringBank bank;
  bool hasBank = false;
};
Showcase& S() {
  static Showcase s;
  return s;
}

// A null install path becomes an empty string, because building a std::string from a null pointer
// is undefined.
std::string Folder(int entry) {
  const char* dir = InstallPaths_Get(entry);
  return dir ? dir : "";
}

// A name field of a list entry as a string (it may fill its field).
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void LoadSheet(const CarListEntry& e) {
  const std::string name = Field(e.showcaseSheet, sizeof e.showcaseSheet);
  std::string path = Folder(kInstallPathShowcase) + name + ".fsh";
  // The name is tested as well as the path, since it is pasted between folder and extension; the
  // fallback needs just the existence test.
  if (!DataPath_PlainName(name.c_str()) || !DataPath_FileExists(path.c_str())) {
    path = Folder(kInstallPathShowcase) + kShowcaseFallbackSheet + ".fsh";
    if (!DataPath_FileExists(path.c_str())) {
      KILN_WARNING("Showcase_Load - no showcase sheet \"%s\" nor %s\n", name.c_str(), path.c_str());
      return;
    }
  }
  {
    KilnWarningScope optional;  // a broken sheet shows no pictures
    FEShapeCache_Load(path.c_str());
  }
  // A load that failed holds no reference, so the path stays empty and Showcase_GetShape answers
  // null.
  if (FEShapeCache_References(path.c_str()) > 0) S().sheet = path;
}

void LoadBank(const CarListEntry& e) {
  const std::string name = Field(e.showcaseBank, sizeof e.showcaseBank);
  if (!DataPath_PlainName(name.c_str())) {
    KILN_WARNING("Showcase_Load - \"%s\" is no text bank name\n", name.c_str());
    return;
  }
  const std::string path = Folder(kInstallPathFEText) + name + ".loc";
  // A negative heap number cannot be passed on as unsigned, so pool 0 is used in its place.
  const int32_t pool = FEHeap_Get();
  void* data = nullptr;
  bool opened = false;
  LocStringBank bank;
  {
    KilnWarningScope optional;  // the showcase goes on without its texts
    data = DataPath_LoadFileQuiet(path.c_str(), pool >= 0 ? uint32_t(pool) : 0u);
    opened = data && LOC_open(&bank, data, size_t(MEM_size(data)));
  }
  if (!opened) {
    KILN_WARNING("Showcase_Load - no text bank %s\n", path.c_str());
    // The file may have been read and then refused by LOC_open; its block still belongs to this
    // function and is freed here.
    if (data) MEM_free(data);
    return;
  }
  const int32_t language = FEStrings_GetLanguage();
  // A language number at or past the bank's count is not set; the bank stays in use with the
  // language it was opened with.
  if (language < LOC_getstate(&bank, LOC_STATE_LANGUAGES))
    LOC_setstate(&bank, LOC_STATE_LANGUAGE, language);
  else
    KILN_WARNING("Showcase_Load - %s has no language %d\n", path.c_str(), language);
  // The stored copy takes over the loaded block, which Showcase_Free later frees through
  // bank.data.
  S().bank = bank;
  S().hasBank = true;
}

}  // namespace

void Showcase_Load(const CarListEntry* entry) {
  // Freeing comes before the null test, so a null entry leaves an empty showcase and not the
  // previous car's.
  Showcase_Free();
  if (!entry) return;
  LoadSheet(*entry);
  LoadBank(*entry);
}

void Showcase_Free() {
  Showcase& s = S();
  if (s.hasBank) MEM_free(s.bank.data);
  s.bank = {};
  s.hasBank = false;
  // The path is the key of the cache reference, so it is released before the string is cleared.
  if (!s.sheet.empty()) FEShapeCache_Release(s.sheet.c_str());
  s.sheet.clear();
}

FEShape* Showcase_GetShape(int32_t n) {
  const Showcase& s = S();
  return s.sheet.empty() ? nullptr : FEShapeCache_GetShape(s.sheet.c_str(), n);
}

const std::string& Showcase_SheetPath() { return S().sheet; }

const char* Showcase_GetText(int32_t id) {
  const Showcase& s = S();
  if (!s.hasBank) return kNotFoundBank;
  return LOC_getstring(&s.bank, id);
}

// Reads digit by digit and writes *id only on success. "0x1F" gives 1 * 16 + 15 = 31, while "0x"
// alone, a sign or a space is refused.
bool Showcase_ParseTextId(const char* keyword, int32_t* id) {
  if (!keyword || !*keyword) return false;
  int32_t base = 10;
  const char* p = keyword;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
    if (!*p) return false;
  }
  int64_t value = 0;
  for (; *p; ++p) {
    int32_t digit = -1;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    if (digit < 0) return false;
    value = value * base + digit;
    // Testing after each digit keeps value below 65536 before the next multiplication, so a long
    // run of digits cannot overflow.
    if (value > kMaxTextId) return false;
  }
  *id = int32_t(value);
  return true;
}

FEShowcaseTextAccessor::FEShowcaseTextAccessor() : FEAccessor("Showcase.Text", 0, kFEAccessorLocal, nullptr) {}

const char* FEShowcaseTextAccessor::GetField(const char* keyword) {
  int32_t id = 0;
  if (!Showcase_ParseTextId(keyword, &id)) return kNotFoundId;
  const char* text = Showcase_GetText(id);
  // Null stands for an id the bank lacks; without a bank the text is already kNotFoundBank, which
  // differs in its capital F.
  return text ? text : kNotFoundId;
}
