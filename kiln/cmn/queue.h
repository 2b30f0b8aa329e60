// LockedQueue: a thread-safe, singly linked, intrusive queue of
// caller-owned items.
//
// An item is any record whose first word is the link to the next item (a
// pointer).  The queue never allocates or frees items; every remove clears
// the removed item's link.  Items may be kept in insertion order or in
// ascending order of a key computed from each item (the item's address when
// no key function is given).  Every operation but QUEUE_count and the
// callbacks of QUEUE_walk runs under the queue's lock, which is recursive and
// may be shared with another queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiln/cmn/lock.h"

using QueueKey = uintptr_t;
using QueueKeyFunction = uint32_t (*)(void* item, void* userdata);
using QueueMatchFunction = int32_t (*)(void* item, void* argument);
using QueueWalkFunction = int32_t (*)(void* item, void* argument);
using QueueCompareFunction = int32_t (*)(void* a, void* b);

constexpr uint32_t QUEUE_CHANGED = 1;
constexpr uint32_t QUEUE_OWNSLOCK = 2;
constexpr QueueKey QUEUE_NOKEY = 0xFFFFFFFFu;

struct LockedQueue {
  std::atomic<int32_t> count{0};
  std::atomic<uint32_t> flags{0};
  void* head = nullptr;
  void* tail = nullptr;
  QueueKeyFunction keyfunction = nullptr;
  void* userdata = nullptr;
  LockNode* lock = nullptr;
};

void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyfunction, void* userdata);
// Like QUEUE_init but uses (and does not own) the other queue's lock.
LockedQueue* QUEUE_initshared(LockedQueue* queue, QueueKeyFunction keyfunction, void* userdata,
                              LockedQueue* other);
// Destroys the lock when the queue owns it; items are left as they are.
void QUEUE_destroy(LockedQueue* queue);

void QUEUE_addhead(LockedQueue* queue, void* item);
void QUEUE_addtail(LockedQueue* queue, void* item);
// Before the first item whose key is not smaller (unsigned); among equal
// keys the new item goes first.
void QUEUE_insertsorted(LockedQueue* queue, void* item);

void* QUEUE_removehead(LockedQueue* queue);
void* QUEUE_removetail(LockedQueue* queue);
int32_t QUEUE_remove(LockedQueue* queue, void* item);
void* QUEUE_extract(LockedQueue* queue, QueueMatchFunction match, void* argument);
void* QUEUE_removekey(LockedQueue* queue, QueueKey key);
void* QUEUE_removenth(LockedQueue* queue, int32_t n);
void* QUEUE_removenext(LockedQueue* queue, void* item, int32_t n);

int32_t QUEUE_count(const LockedQueue* queue);  // may be stale by the time it is used
int32_t QUEUE_indexof(LockedQueue* queue, void* item);
void* QUEUE_nth(LockedQueue* queue, int32_t n);
void* QUEUE_find(LockedQueue* queue, QueueMatchFunction match, void* argument);
void* QUEUE_findkey(LockedQueue* queue, QueueKey key);
QueueKey QUEUE_headkey(LockedQueue* queue);  // QUEUE_NOKEY when empty

// Calls callback(item, argument) from the head under the lock; stops when
// the callback returns 0 or the queue changes.  -1 when the walk reached
// the end, else the number of items visited.
int32_t QUEUE_foreach(LockedQueue* queue, QueueWalkFunction callback, void* argument);
// The same walk with the callbacks run outside the lock.
int32_t QUEUE_walk(LockedQueue* queue, QueueWalkFunction callback, void* argument);

int32_t QUEUE_lock(LockedQueue* queue);
void QUEUE_unlock(LockedQueue* queue);

// Stable: orders so that compare(a, b) < 0 puts a before b.
void QUEUE_sort(LockedQueue* queue, QueueCompareFunction compare);
