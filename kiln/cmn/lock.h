// Locks: recursive critical sections handed out from a process-wide pool.
//
// Every library module, queue, heap and pool guards its state with a
// LockNode.  Nodes come from a free list that grows a page at a time and is
// never given back to the system; LOCK_destroy returns a node to the list.
#pragma once

#include <cstdint>
#include <mutex>

struct LockNode {
  std::recursive_mutex cs;  // the thread that holds it may enter it again
  LockNode* next;           // next free node while the node is in the pool
  uint32_t tag;             // LOCK_FREETAG while the node is in the pool
};

constexpr uint32_t LOCK_FREETAG = 0x46524545;  // 'FREE'

// A new lock, or null when no memory can be had.  Sets up the thread layer
// (and with it the SystemLock) on first use.
LockNode* LOCK_create();
// Gives the node back to the pool.  Null does nothing.
void LOCK_destroy(LockNode* node);
// Enter and leave; neither accepts null.
void LOCK_enter(LockNode* node);
int32_t LOCK_leave(LockNode* node);

// Pool figures: nodes waiting in the free list, nodes per growth batch (what
// one batch of pages holds; 0 before the first growth) and batches taken.
int32_t LOCK_freecount();
int32_t LOCK_batchcount();
int32_t LOCK_batches();
