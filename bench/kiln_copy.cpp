// Tuned copy, fill and CRC routines in bytes per second against memcpy and
// memset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln/cmn/fastmem.h"

namespace {

// Source and destination at an odd offset from 64-byte alignment when
// state.range(1) is 1, so the alignment steps run.
struct Buffers {
  // Both blocks start on a 64-byte boundary. The 128 spare bytes leave room for the shifted
  // starts, at most 6 bytes into the source and 3 into the destination.
  explicit Buffers(size_t n)
      : src(static_cast<uint8_t*>(std::aligned_alloc(64, n + 128))),
        dst(static_cast<uint8_t*>(std::aligned_alloc(64, n + 128))) {
    // Writing the source also brings its pages into memory before the timing starts.
    for (size_t i = 0; i < n + 128; ++i) src[i] = uint8_t(i);
  }
  // Frees both blocks, so a Buffers must not be copied: two copies would free the same memory
  // twice.
  ~Buffers() {
    std::free(src);
    std::free(dst);
  }
  uint8_t* src;
  uint8_t* dst;
};

template <class Fn>
void copybench(benchmark::State& state, Fn fn) {
  const size_t n = size_t(state.range(0));
  const size_t off = state.range(1) ? 3 : 0;
  Buffers b(n);
  for (auto _ : state) {
    // In the odd case the destination starts 3 bytes past alignment and the source 6. Aligning one
    // therefore still leaves the other 3 bytes off, and the routine can't have both aligned.
    fn(b.dst + off, b.src + 2 * off, n);
    // Makes the compiler treat the written bytes as used, so it can't drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void Memcpy(benchmark::State& s) { copybench(s, [](void* d, const void* x, size_t n) { std::memcpy(d, x, n); }); }
void CopyX86(benchmark::State& s) { copybench(s, memcopy_x86); }
void CopyFild(benchmark::State& s) { copybench(s, memcopy_fild); }
void CopyMmx(benchmark::State& s) { copybench(s, memcopy_mmx); }
void CopySse(benchmark::State& s) { copybench(s, memcopy_sse); }
void CopyAligned(benchmark::State& s) { copybench(s, MEM_copyaligned); }

template <class Fn>
void fillbench(benchmark::State& state, Fn fn) {
  const size_t n = size_t(state.range(0));
  const size_t off = state.range(1) ? 3 : 0;
  Buffers b(n);
  for (auto _ : state) {
    // The four bytes of the pattern are equal, so the memset row, which uses only the low byte
    // 0x5A, writes the same data as the 32-bit fills.
    fn(b.dst + off, 0x5A5A5A5Au, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void Memset(benchmark::State& s) { fillbench(s, [](void* d, uint32_t p, size_t n) { std::memset(d, int(p & 0xFF), n); }); }
void FillX86(benchmark::State& s) { fillbench(s, memfill_x86); }
void FillMmx(benchmark::State& s) { fillbench(s, memfill_mmx); }
void FillSse(benchmark::State& s) { fillbench(s, memfill_sse); }

void Crc16(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  Buffers b(n);
  // The checksum is handed to DoNotOptimize because an unused result could let the compiler remove
  // the call.
  for (auto _ : state) benchmark::DoNotOptimize(crc16(b.src, int64_t(n)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// 4 KB stays in cache; 4 MB does not.
void Sizes(benchmark::internal::Benchmark* b) {
  // Gives four rows for each routine: 4096 and 4194304 bytes, each aligned and shifted.
  for (int64_t n : {4096, 4 << 20})
    for (int64_t odd : {0, 1}) b->Args({n, odd});
}

}  // namespace

BENCHMARK(Memcpy)->Apply(Sizes);
BENCHMARK(CopyX86)->Apply(Sizes);
BENCHMARK(CopyFild)->Apply(Sizes);
BENCHMARK(CopyMmx)->Apply(Sizes);
BENCHMARK(CopySse)->Apply(Sizes);
BENCHMARK(CopyAligned)->Apply(Sizes);
BENCHMARK(Memset)->Apply(Sizes);
BENCHMARK(FillX86)->Apply(Sizes);
BENCHMARK(FillMmx)->Apply(Sizes);
BENCHMARK(FillSse)->Apply(Sizes);
// Takes one argument only, because Crc16 doesn't read the offset flag.
BENCHMARK(Crc16)->Arg(1500)->Arg(65536);

BENCHMARK_MAIN();
