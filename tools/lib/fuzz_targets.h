// Parser entry points shared by the fuzz targets (fuzz/fuzz_<name>.cpp) and
// the tests that run every seed once, with the seeds the writers make.
//
// To add a target: write its run and seeds functions, list it in
// fuzz_targets() and add fuzz/fuzz_<name>.cpp calling fuzz_run("<name>").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tools {

struct FuzzTarget {
  const char* name;
  // Feeds one input to the parser; returns 1 when the parser accepted it.
  int (*run)(const uint8_t* data, size_t size);
  // Valid inputs made by the writers.
  std::vector<std::vector<uint8_t>> (*seeds)();
};

const std::vector<FuzzTarget>& fuzz_targets();
// The target of that name, or null.
const FuzzTarget* fuzz_target(std::string_view name);
// Installs an error callback that drops reports (the default one ends the
// process, which a fuzzer would take for a crash).
void fuzz_quiet_errors();

}  // namespace tools
