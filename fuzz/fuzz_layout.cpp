// libFuzzer target: page layouts, loaded as the screen cache loads a page, through its shared entry point.
#include "tools/lib/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tools::FuzzTarget* target = (tools::fuzz_quiet_errors(), tools::fuzz_target("layout"));
  target->run(data, size);
  return 0;
}
