// libFuzzer target: frontend scripts (".fes"), read and installed, through its shared entry point.
#include "tools/lib/fuzz_targets.h"

// The sample frontend is started before the first input: what it keeps
// lives in the frontend heap, outside the blocks the per-input leak check
// follows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const uint8_t none = 0;
  tools::fuzz_quiet_errors();
  tools::fuzz_target("fescript")->run(&none, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tools::FuzzTarget* target = (tools::fuzz_quiet_errors(), tools::fuzz_target("fescript"));
  target->run(data, size);
  return 0;
}
