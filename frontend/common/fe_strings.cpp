// The frontend's texts; see fe_strings.h.
#include "frontend/common/fe_strings.h"

#include <string>
#include <vector>

#include "frontend/common/fe_heap.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/registry.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr char kNotFound[] = "Not Found";
constexpr char kBankName[] = "FEStrings.loc";

// Banks are searched in load order, so an id found in two of them gives the text of the one loaded
// first. Each bank's data block is held until FEStrings_Free.
std::vector<LocStringBank> gBanks;
int32_t gLanguage = 0;

int32_t RegistryLanguage() { return VLXRegistryManager().GetLanguage(); }
FELanguageSource gLanguageSource = RegistryLanguage;

uint32_t HeapFlags() {
  const int32_t pool = FEHeap_Get();
  // A negative pool, meaning none is set, becomes flags 0.
  return pool >= 0 ? static_cast<uint32_t>(pool) : 0u;
}

// Selects the FE language in a bank that has it; a bank without it keeps
// the language it has (its texts are then in that language).
void SelectLanguage(LocStringBank* bank) {
  const int32_t count = LOC_getstate(bank, LOC_STATE_LANGUAGES);
  // Languages count from 0: a bank of 3 accepts 0 to 2, and language 3 only draws the warning.
  if (gLanguage < count)
    LOC_setstate(bank, LOC_STATE_LANGUAGE, gLanguage);
  else
    KILN_WARNING("FEStrings - a string bank of %d languages has no language %d\n", count, gLanguage);
}

}  // namespace

void FEStrings_SetLanguageSource(FELanguageSource source) {
  gLanguageSource = source ? source : RegistryLanguage;
}

// Wraps at both ends, so stepping past the last language gives 0 and stepping below 0 gives the
// last one. The result is a valid index whatever the source returned.
int32_t FEStrings_NormaliseLanguage(int32_t language) {
  if (language >= kFELanguageCount) return 0;
  if (language < 0) return kFELanguageCount - 1;
  return language;
}

bool FEStrings_LoadBank(const char* name) {
  if (!name || !*name) {
    KILN_WARNING("FEStrings_LoadBank - no bank name\n");
    return false;
  }
  void* data = nullptr;
  {
    // The frontend goes on without its texts: the reader's refusal is a warning.
    KilnWarningScope optional;
    data = DataPath_LoadFile(name, HeapFlags());
  }
  if (!data) {
    KILN_WARNING("FEStrings_LoadBank - cannot read the string bank %s\n", name);
    return false;
  }
  LocStringBank bank;
  bool opened = false;
  {
    KilnWarningScope optional;
    opened = LOC_open(&bank, data, static_cast<size_t>(MEM_size(data)));
  }
  if (!opened) {
    KILN_WARNING("FEStrings_LoadBank - %s is not a string bank\n", name);
    // The data is still owned here when opening fails. After a successful load it is freed through
    // the stored bank instead.
    MEM_free(data);
    return false;
  }
  SelectLanguage(&bank);
  gBanks.push_back(bank);
  return true;
}

bool FEStrings_Load() {
  // The language is settled first, because both the banks already loaded and the one loaded below
  // take it from gLanguage.
  gLanguage = FEStrings_NormaliseLanguage(gLanguageSource());
  for (LocStringBank& bank : gBanks) SelectLanguage(&bank);
  const char* dir = InstallPaths_Get(kInstallPathFEText);
  return FEStrings_LoadBank((std::string(dir ? dir : "") + kBankName).c_str());
}

const char* FEStrings_Get(int32_t id) {
  // Id 0 stands for no text and gives an empty string, while an id that no bank knows gives "Not
  // Found", so callers never get null.
  if (id == 0) return "";
  for (const LocStringBank& bank : gBanks)
    if (const char* text = LOC_getstring(&bank, id)) return text;
  return kNotFound;
}

int32_t FEStrings_GetLanguage() { return gLanguage; }

void FEStrings_Free() {
  for (LocStringBank& bank : gBanks) MEM_free(bank.data);
  gBanks.clear();
}
