// The frontend heap; see fe_heap.h.
#include "frontend/common/base/fe_heap.h"

#include "kiln/cmn/error.h"
#include "kiln/cmn/heap.h"
#include "kiln/cmn/mem.h"

namespace {

// -1 means no heap. The three variables are set together once creation has succeeded and reset
// together by FEHeap_Destroy.
int32_t gPool = -1;
void* gRange = nullptr;
int64_t gCapacity = 0;  // data capacity of the empty pool

}  // namespace

int32_t FEHeap_Create() {
  if (gPool >= 0) FEHeap_Destroy();
  const int32_t id = MEM_freepoolid();
  if (id >= MEM_MAXPOOLS) {
    KILN_ERROR("FEHeap_Create - no free pool id for the frontend heap\n");
    return -1;
  }
  // Passed by address, so the pool below is created with the size the page allocator leaves here.
  size_t size = static_cast<size_t>(kFEHeapBytes);
  void* range = UMemory_PageAlloc(&size);
  if (!range) {
    KILN_ERROR("FEHeap_Create - cannot take %lld bytes for the frontend heap\n",
               static_cast<long long>(kFEHeapBytes));
    return -1;
  }
  // Block alignment 16 so any object fits; names stored for the leak report.
  const int64_t capacity = MEM_createpool(id, "FEMemory", range, size, 16, 64, 0, 0, 0, 1, 0, 0);
  if (capacity <= 0) {
    // The globals are not set yet, so FEHeap_Destroy could not find this range; it has to be given
    // back here.
    UMemory_PageFree(range);
    return -1;
  }
  gPool = id;
  gRange = range;
  gCapacity = capacity;
  return gPool;
}

int32_t FEHeap_Get() { return gPool; }

int32_t FEHeap_Resolve(int32_t selector) {
  if (selector == 1) return gPool;
  return selector;
}

FEHeapUse FEHeap_InUse() {
  FEHeapUse use;
  if (gPool < 0) return use;
  MemPoolStats stats;
  if (!MEM_checkpool(gPool, &stats)) return use;
  use.blocks = stats.usedblocks;
  // What the free blocks do not hold, block headers included.
  use.bytes = gCapacity - stats.freebytes;
  return use;
}

void FEHeap_Destroy() {
  if (gPool < 0) return;
  // The usage is read first, since the pool cannot be queried once destroyed.
  const FEHeapUse use = FEHeap_InUse();
  if (use.blocks > 0)
    KILN_WARNING("FEHeap_Destroy - %lld blocks (%lld bytes) were never freed in the frontend heap\n",
                 static_cast<long long>(use.blocks), static_cast<long long>(use.bytes));
  MEM_destroypool(gPool);
  // The pool was made inside this range, so its pages go only after it.
  UMemory_PageFree(gRange);
  gPool = -1;
  gRange = nullptr;
  gCapacity = 0;
}
