/*
 * Drives the string-bank and pack readers with arbitrary bytes to exercise their lookups. Each
 * entry point copies the input, returns 0 if the loader refuses it, and otherwise makes many
 * queries whose results go to a shared sink. Language and string counts, as well as tree depth,
 * are capped to bound the work. The seeds come from the writers' own samples.
 */
#include "tools/lib/banks_fuzz.h"

#include <cstring>

#include "kiln/cmn/loc.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

// Volatile, so the compiler must keep each store and the lookup that supplies its value.
volatile uint32_t sink;

void read_string(const LocStringBank* bank, int32_t number) {
  const char* s = LOC_getstring(bank, number);
  // Measuring the length reads the string up to its terminator, not just its first byte.
  if (s) sink = static_cast<uint32_t>(std::strlen(s));
}

void walk(const UDataEntry* node, int depth) {
  // Bounds the recursion, and with it the stack, on deeply nested packs; nodes below level 200 are
  // not visited.
  if (depth > 200) return;
  const UDataEntry* kids = node->Children();
  if (!kids) return;
  for (const UDataEntry* it = node->Items(); it < node->ItemsEnd(); ++it) {
    const uint8_t* d = it->ItemData();
    uint32_t n = it->DataSize();
    // Touches both ends of the item, so a wrong start or size shows up as a bad read.
    if (d && n) sink = d[0] + d[n - 1];
    sink = node->CountItems(it->FamilyTag());
    sink = node->FindItem(it->Tag()) != node->ItemsEnd();
    sink = node->FindItemRange(it->Tag(), it->Index(), it->Index()) != nullptr;
  }
  UDataRef ref(node);
  sink = ref.GetName() != nullptr;
  sink = ref.GetTransform(0) != nullptr;
  sink = ref.GetDzData(-1) != nullptr;
  for (const UDataEntry* c = kids; c < node->ChildrenEnd(); ++c) {
    sink = node->CountChildren(c->FamilyTag());
    sink = node->FindChildRange(c->Tag(), c->Index(), 0xFFFF) != nullptr;
    const UDataEntry* p = kids;
    sink = UData_LowerBound(p, node->ChildCount(), c->Tag());
    walk(c, depth + 1);
  }
}

}  // namespace

int BANKS_fuzzloc(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // the bank is written to
  LocStringBank bank;
  if (!LOC_open(&bank, copy.data(), copy.size())) return 0;
  int32_t languages = LOC_getstate(&bank, LOC_STATE_LANGUAGES);
  for (int32_t l = 0; l < languages && l < 16; ++l) {
    LOC_setstate(&bank, LOC_STATE_LANGUAGE, l);
    int32_t n = LOC_getstate(&bank, LOC_STATE_STRINGS);
    LOC_getstate(&bank, LOC_STATE_SPARSE);
    // Includes -1 and n, the numbers just outside 0..n-1.
    for (int32_t i = -1; i <= n && i < 64; ++i) read_string(&bank, i);
    // Also takes string numbers from the input itself, low byte first: 34 12 in hex asks for
    // 0x1234. This can reach ids of sparse banks that the small numbers above miss.
    for (size_t i = 0; i + 1 < size && i < 64; i += 2)
      read_string(&bank, data[i] | data[i + 1] << 8);
  }
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, languages);  // refused
  return 1;
}

int BANKS_fuzzcrp(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the block is caught by the sanitizer.
  std::vector<uint8_t> copy(data, data + size);
  UDataFile pack;
  if (!pack.LoadFromMemory(copy.data(), copy.size(), true)) return 0;
  walk(pack.Root(), 0);
  return 1;
}

std::vector<std::vector<uint8_t>> BANKS_locseeds() { return LocWriter_SampleBanks(); }
std::vector<std::vector<uint8_t>> BANKS_crpseeds() { return CrpWriter_SamplePacks(); }
