// Lock pool over whole pages.  The free list is guarded, so locks may be
// created and destroyed on any thread.
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "kiln/cmn/lock.h"
#include "kiln/cmn/thread.h"

bool thread_layer_ready();  // thread_posix.cpp

namespace {
std::mutex g_pool_lock;
LockNode* g_free = nullptr;
int32_t g_free_count = 0;
int32_t g_batch = 32;        // nodes asked for; becomes what the pages hold
int32_t g_batch_granted = 0;
int32_t g_batches = 0;

bool grow_locked() {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t bytes = static_cast<size_t>(g_batch) * sizeof(LockNode);
  bytes = (bytes + page - 1) / page * page;
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  g_batch = static_cast<int32_t>(bytes / sizeof(LockNode));
  g_batch_granted = g_batch;
  ++g_batches;
  LockNode* nodes = static_cast<LockNode*>(mem);
  // Link so that the lowest node comes off the list first.
  for (int32_t i = g_batch - 1; i >= 0; --i) {
    nodes[i].next = g_free;
    nodes[i].tag = LOCK_FREETAG;
    g_free = &nodes[i];
    ++g_free_count;
  }
  return true;
}
}  // namespace

LockNode* LOCK_create() {
  if (!thread_layer_ready()) THREAD_init(0);
  LockNode* node;
  {
    std::lock_guard<std::mutex> hold(g_pool_lock);
    if (!g_free && !grow_locked()) return nullptr;
    node = g_free;
    g_free = node->next;
    --g_free_count;
  }
  new (&node->cs) std::recursive_mutex();
  node->next = nullptr;
  node->tag = 0;
  return node;
}

void LOCK_destroy(LockNode* node) {
  if (!node) return;
  node->cs.~recursive_mutex();
  std::lock_guard<std::mutex> hold(g_pool_lock);
  node->tag = LOCK_FREETAG;
  node->next = g_free;
  g_free = node;
  ++g_free_count;
}

void LOCK_enter(LockNode* node) { node->cs.lock(); }

int32_t LOCK_leave(LockNode* node) {
  node->cs.unlock();
  return 0;
}

int32_t LOCK_freecount() {
  std::lock_guard<std::mutex> hold(g_pool_lock);
  return g_free_count;
}

int32_t LOCK_batchcount() {
  std::lock_guard<std::mutex> hold(g_pool_lock);
  return g_batch_granted;
}

int32_t LOCK_batches() {
  std::lock_guard<std::mutex> hold(g_pool_lock);
  return g_batches;
}
