// Fuzz target: string banks.  Opens the input as a bank and reads every
// state and a range of strings in every language.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"

namespace {
int32_t quiet(const char*, ...) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KILN_seterrorcallback(quiet);
  std::vector<uint8_t> copy(data, data + size);  // the bank is written to
  LocStringBank bank;
  if (!LOC_open(&bank, copy.data(), copy.size())) return 0;
  int32_t languages = LOC_getstate(&bank, 1);
  for (int32_t l = 0; l < languages && l < 16; ++l) {
    LOC_setstate(&bank, 0, l);
    int32_t n = LOC_getstate(&bank, 2);
    LOC_getstate(&bank, 3);
    for (int32_t i = -1; i <= n && i < 64; ++i) {
      const char* s = LOC_getstring(&bank, i);
      if (s) (void)std::strlen(s);
    }
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
      const char* s = LOC_getstring(&bank, data[i] | data[i + 1] << 8);
      if (s) (void)std::strlen(s);
    }
  }
  LOC_setstate(&bank, 0, languages);  // refused
  return 0;
}
