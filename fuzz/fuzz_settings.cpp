// libFuzzer target: the settings store's "values.reg", read as the program reads it, through its shared entry point.
#include "tools/lib/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tools::FuzzTarget* target = (tools::fuzz_quiet_errors(), tools::fuzz_target("settings"));
  target->run(data, size);
  return 0;
}
