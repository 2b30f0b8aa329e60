// The frontend's texts; see fe_strings.h.
#include "frontend/common/base/fe_strings.h"

#include <set>
#include <utility>
#include <string>
#include <vector>

#include "frontend/common/base/fe_heap.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/registry.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr char kNotFound[] = "Not Found";
constexpr char kBankName[] = "FEStrings.loc";

// A loaded bank and, per language, the numbers of its strings that do not
// lie inside it: those read as empty.
struct FEBank {
  LocStringBank loc;
  std::vector<std::set<int32_t>> broken;
};
std::vector<FEBank> gBanks;
int32_t gLanguage = 0;

int32_t RegistryLanguage() { return VLXRegistryManager().GetLanguage(); }
FELanguageSource gLanguageSource = RegistryLanguage;

uint32_t HeapFlags() {
  const int32_t pool = FEHeap_Get();
  return pool >= 0 ? static_cast<uint32_t>(pool) : 0u;
}

// Selects the FE language in a bank that has it; a bank without it keeps
// the language it has (its texts are then in that language).
void SelectLanguage(FEBank* b) {
  LocStringBank* bank = &b->loc;
  const int32_t count = LOC_getstate(bank, LOC_STATE_LANGUAGES);
  if (gLanguage < count)
    LOC_setstate(bank, LOC_STATE_LANGUAGE, gLanguage);
  else
    KILN_WARNING("FEStrings - a string bank of %d languages has no language %d\n", count, gLanguage);
}

}  // namespace

void FEStrings_SetLanguageSource(FELanguageSource source) {
  gLanguageSource = source ? source : RegistryLanguage;
}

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
    MEM_free(data);
    return false;
  }
  // One damaged string offset costs that string, not the bank.
  FEBank loaded{bank, {}};
  const int32_t languages = LOC_getstate(&bank, LOC_STATE_LANGUAGES);
  for (int32_t l = 0; l < languages; ++l) {
    const std::vector<int32_t> bad = LOC_badstrings(&bank, l);
    loaded.broken.emplace_back(bad.begin(), bad.end());
    if (!bad.empty())
      KILN_WARNING("FEStrings_LoadBank - %s: %zu string(s) of language %d do not lie inside the bank (the first is "
                   "%d); they read as empty\n",
                   name, bad.size(), l, bad.front());
  }
  SelectLanguage(&loaded);
  gBanks.push_back(std::move(loaded));
  return true;
}

bool FEStrings_Load() {
  gLanguage = FEStrings_NormaliseLanguage(gLanguageSource());
  for (FEBank& bank : gBanks) SelectLanguage(&bank);
  const char* dir = InstallPaths_Get(kInstallPathFEText);
  return FEStrings_LoadBank((std::string(dir ? dir : "") + kBankName).c_str());
}

const char* FEStrings_Get(int32_t id) {
  if (id == 0) return "";
  for (const FEBank& bank : gBanks) {
    const int32_t language = LOC_getstate(&bank.loc, LOC_STATE_LANGUAGE);
    // Sparse banks look their ids up by the low 16 bits.
    const int32_t key = LOC_getstate(&bank.loc, LOC_STATE_SPARSE) ? int32_t(uint16_t(id)) : id;
    if (size_t(language) < bank.broken.size() && bank.broken[size_t(language)].count(key)) return "";
    if (const char* text = LOC_getstring(&bank.loc, id)) return text;
  }
  return kNotFound;
}

int32_t FEStrings_GetLanguage() { return gLanguage; }

void FEStrings_Free() {
  for (FEBank& bank : gBanks) MEM_free(bank.loc.data);
  gBanks.clear();
}
