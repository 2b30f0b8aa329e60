// libFuzzer target: the set-up words (command line and "fe.txt"), through its shared entry point.
#include "tools/lib/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tools::FuzzTarget* target = (tools::fuzz_quiet_errors(), tools::fuzz_target("setupwords"));
  target->run(data, size);
  return 0;
}
