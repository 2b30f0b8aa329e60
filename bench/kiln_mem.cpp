// Pool blocks, object-heap blocks and container cells against malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kiln/cmn/heap.h"
#include "kiln/cmn/mem.h"

namespace {

constexpr int kLive = 256;

// Sizes of a mixed workload, fixed for every run.
std::vector<int> sizes(int maxsize) {
  std::mt19937 rng(7);
  std::vector<int> v(4096);
  // The sizes run from 8 to maxsize + 7, so an argument of 256 gives 8 to 263 bytes.
  for (int& s : v) s = 8 + int(rng() % uint32_t(maxsize));
  return v;
}

// Sets up the pool and the object heap for one benchmark and takes them down in reverse order. It
// is declared before any block is allocated, so it outlives them all.
struct MemorySetUp {
  MemorySetUp() {
    MEM_init();
    UMemory_Init(64 << 20, 16 << 20, 256, 256);
    UMemory_AddFastBlocks(400, 0);
  }
  ~MemorySetUp() {
    UMemory_Shutdown();
    MEM_shutdown();
  }
};

// Keeps kLive blocks alive and replaces one per step: allocation and free
// both see a populated pool.
template <class Alloc, class Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
  const std::vector<int> sz = sizes(int(state.range(0)));
  std::vector<void*> live(kLive, nullptr);
  size_t i = 0;
  // The first 256 sizes fill the slots before timing starts.
  for (int k = 0; k < kLive; ++k) live[k] = alloc(sz[k]);
  for (auto _ : state) {
    // 97 and 256 share no factor, so each slot is replaced once in every 256 steps, in scattered
    // order: 0, 97, 194, 35. A kLive divisible by 97 would leave most slots untouched.
    size_t slot = (i * 97) % kLive;
    release(live[slot], 0);
    // Carries on after the sizes used for filling and wraps at 4096: step 3840 takes size 0 again.
    live[slot] = alloc(sz[(i + kLive) % sz.size()]);
    benchmark::DoNotOptimize(live[slot]);
    ++i;
  }
  // The blocks go back before churn returns, while the caller's MemorySetUp still exists.
  for (void* p : live) release(p, 0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The baseline row; it needs no MemorySetUp because it uses only the C library's heap.
void Malloc(benchmark::State& state) {
  churn(
      state, [](int n) { return std::malloc(size_t(n)); }, [](void* p, int) { std::free(p); });
}

void PoolAllocFree(benchmark::State& state) {
  MemorySetUp m;
  churn(
      state, [](int n) { return MEM_alloc(nullptr, n, 0); }, [](void* p, int) { MEM_free(p); });
}

void PoolAllocFreeTop(benchmark::State& state) {
  MemorySetUp m;
  churn(
      state, [](int n) { return MEM_alloc(nullptr, n, MEM_TOP); },
      [](void* p, int) { MEM_free(p); });
}

void ObjectHeapNewDelete(benchmark::State& state) {
  MemorySetUp m;
  churn(
      state, [](int n) { return UMemory_New(size_t(n)); }, [](void* p, int) { UMemory_Free(p); });
}

// Cells need the size back on free: keep it beside the pointer.
void CellAllocator(benchmark::State& state) {
  MemorySetUp m;
  const std::vector<int> sz = sizes(int(state.range(0)));
  std::vector<std::pair<void*, int>> live(kLive);
  for (int k = 0; k < kLive; ++k) live[k] = {chunky_alloc::allocate(size_t(sz[k])), sz[k]};
  size_t i = 0;
  for (auto _ : state) {
    // Bound by reference, so the new pointer and size are stored back in the slot. The old size
    // must be used for the release before n is overwritten.
    auto& [p, n] = live[(i * 97) % kLive];
    chunky_alloc::deallocate(p, size_t(n));
    n = sz[(i + kLive) % sz.size()];
    p = chunky_alloc::allocate(size_t(n));
    benchmark::DoNotOptimize(p);
    ++i;
  }
  for (auto& [p, n] : live) chunky_alloc::deallocate(p, size_t(n));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(Malloc)->Arg(256)->Arg(4096);
BENCHMARK(PoolAllocFree)->Arg(256)->Arg(4096);
BENCHMARK(PoolAllocFreeTop)->Arg(256)->Arg(4096);
BENCHMARK(ObjectHeapNewDelete)->Arg(256)->Arg(4096);
// With 248 the sizes run from 8 to 255 bytes.
BENCHMARK(CellAllocator)->Arg(248);

BENCHMARK_MAIN();
