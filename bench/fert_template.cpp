// Loading hostile templates: the time to parse a control template and load
// a control from it, for an input and for the same input four times larger,
// measured in the same run.  "x_4x_input" is the second time over the
// first (the fastest run of each): about 4 (or less) when loading is
// linear in the text, about 16 when it is quadratic.
//  - LongPartsList: "parts = p,p,p,..." with n names (one part "p").
//  - UnclosedHeaders: n lines "[name" without a ']' (no section opens).
//  - LongStateList: a state whose "parts" lists n names.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "frontend/fert/control.h"
#include "support/utility/param_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The texts here are hundreds of kilobytes, around the C library's
// threshold for mapping a block of its own: with its default, moving
// threshold a run would time mapping and page faults that depend on which
// size ran before.  Fixed thresholds leave the loading itself.
const bool kFixedThresholds = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

std::string MakePartsList(int32_t n) {
  std::string t = "[control]\nparts = ";
  for (int32_t i = 0; i < n; ++i) t += i ? ",p" : "p";
  t += "\nstates = on\n[part.p]\nid = RECT\npos = 0,0\nsize = 4,4\n[state.on]\nparts = p\n";
  return t;
}

std::string MakeUnclosedHeaders(int32_t n) {
  std::string t = "[control]\nparts = p\n";
  for (int32_t i = 0; i < n; ++i) t += "[part.p without a close\n";
  t += "[part.p]\nid = RECT\n";
  return t;
}

std::string MakeStateList(int32_t n) {
  std::string t = "[control]\nparts = p\nstates = on\n[part.p]\nid = RECT\n[state.on]\nparts = ";
  for (int32_t i = 0; i < n; ++i) t += i ? ",q" : "q";
  t += ",p\n";
  return t;
}

double LoadSeconds(const std::string& text) {
  const Clock::time_point start = Clock::now();
  ParamFile f;
  f.Parse(text.data(), text.size());
  FERT::Control control;
  control.LoadTemplate(f.Text());
  benchmark::DoNotOptimize(control.GetPartCount());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Ratio(benchmark::State& state, std::string (*make)(int32_t)) {
  const int32_t n = int32_t(state.range(0));
  const std::string small = make(n), large = make(4 * n);
  // The fastest of each: the machine's other work only ever adds time.
  double s = 1e9, l = 1e9;
  for (auto _ : state) {
    s = std::min(s, LoadSeconds(small));
    l = std::min(l, LoadSeconds(large));
  }
  state.counters["ms_1x"] = s * 1000;
  state.counters["x_4x_input"] = s > 0 ? l / s : 0;
}

void LongPartsList(benchmark::State& state) { Ratio(state, &MakePartsList); }
void UnclosedHeaders(benchmark::State& state) { Ratio(state, &MakeUnclosedHeaders); }
void LongStateList(benchmark::State& state) { Ratio(state, &MakeStateList); }

}  // namespace

BENCHMARK(LongPartsList)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnclosedHeaders)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongStateList)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
