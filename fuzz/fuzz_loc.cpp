// libFuzzer target: ".loc" string banks, through their shared entry point.
#include "kiln/cmn/error.h"
#include "tools/lib/banks_fuzz.h"

namespace {
int32_t drop_error(const char*, ...) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KILN_seterrorcallback(drop_error);
  BANKS_fuzzloc(data, size);
  return 0;
}
