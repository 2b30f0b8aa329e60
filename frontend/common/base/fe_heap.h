// The frontend heap: one KILN pool that the frontend allocates its objects
// from, made at the start of a frontend run and destroyed at its end, so
// nothing the frontend allocates outlives the run.
//
// Blocks are taken with MEM_alloc (name, size, FEHeap_Get()) or
// `new (FEHeap_Get()) T` and given back with MEM_free / UMemory_Delete.
// The pool stores block names, so what is left at the end can be named.
// Main thread only.
#pragma once

#include <cstdint>

// Bytes asked for when the heap is made (rounded up to whole pages).
constexpr int64_t kFEHeapBytes = 4194304;

// Makes the pool "FEMemory" and keeps its id.  A heap that already exists
// is destroyed first.  Answers the pool id, or -1 (reported) when no pool
// can be made; allocations naming -1 then fail.
int32_t FEHeap_Create();
// The pool id of the heap; -1 when there is none.
int32_t FEHeap_Get();
// The pool a selector names: 0 none (the default pool, 0), 1 the frontend
// heap, any other value taken as a pool id itself.
int32_t FEHeap_Resolve(int32_t selector);
// Blocks still allocated in the heap and the bytes they take with their
// headers (0 when there is none).
struct FEHeapUse {
  int64_t blocks = 0;
  int64_t bytes = 0;
};
FEHeapUse FEHeap_InUse();
// Destroys the pool and everything in it.  Blocks still allocated are a
// leak of the run: they are reported as a warning (count and bytes)
// before the pool goes.
void FEHeap_Destroy();
