/*
 * Keeps singly linked queues whose links live in the items: the first pointer-sized bytes of an
 * item hold the next pointer, so adding allocates nothing and an item can be in one queue at a
 * time. Public calls take the queue's lock through Hold and leave the work to the _locked helpers,
 * which expect it to be held already. Adding and unlinking set QUEUE_CHANGED, which the two
 * walking functions use to notice that their position may no longer be valid.
 */
#include "kiln/cmn/queue.h"

namespace {
void*& link(void* item) { return *static_cast<void**>(item); }

// Holds the lock for one scope, early returns included. The pointer is copied so that leaving uses
// the same lock as entering; a null lock means the queue runs without locking.
struct Hold {
  LockNode* lock;
  explicit Hold(const LockedQueue* q) : lock(q->lock) {
    if (lock) LOCK_enter(lock);
  }
  ~Hold() {
    if (lock) LOCK_leave(lock);
  }
};

// Without a key function the item's address is its key.
QueueKey key_of(const LockedQueue* q, void* item) {
  return q->keyfunction ? q->keyfunction(item, q->userdata) : reinterpret_cast<QueueKey>(item);
}

void mark_changed(LockedQueue* q) { q->flags.fetch_or(QUEUE_CHANGED); }

// Unlinks a given item; 1 when it was in the queue.
int32_t unlink_locked(LockedQueue* q, void* item) {
  // Accepting null lets callers pass a failed search result straight in.
  if (!item || !q->head) return 0;
  if (q->head == item) {
    q->head = link(item);
    if (!q->head) q->tail = nullptr;
  } else {
    // Links run forward only, so finding the predecessor means walking from the head; removing the
    // tail therefore visits the whole queue.
    void* prev = q->head;
    while (prev && link(prev) != item) prev = link(prev);
    if (!prev) return 0;
    link(prev) = link(item);
    if (q->tail == item) q->tail = prev;
  }
  link(item) = nullptr;
  q->count.fetch_sub(1);
  mark_changed(q);
  return 1;
}

void addtail_locked(LockedQueue* q, void* item) {
  link(item) = nullptr;
  if (q->tail) link(q->tail) = item;
  else q->head = item;
  q->tail = item;
  q->count.fetch_add(1);
  mark_changed(q);
}

void* nth_locked(LockedQueue* q, int32_t n) {
  if (n < 0) return nullptr;
  void* p = q->head;
  while (p && n-- > 0) p = link(p);
  return p;
}

void* findkey_locked(LockedQueue* q, QueueKey key) {
  for (void* p = q->head; p; p = link(p)) {
    QueueKey k = key_of(q, p);
    if (k == key) return p;
    // Relies on ascending keys, as QUEUE_insertsorted leaves them. With keys 2, 5, 9 a search for
    // 4 ends at 5; in an unsorted queue an item behind a larger key would be missed.
    if (k > key) break;
  }
  return nullptr;
}

void* find_locked(LockedQueue* q, QueueMatchFunction match, void* argument) {
  if (!match) return q->head;
  for (void* p = q->head; p; p = link(p))
    if (match(p, argument)) return p;
  return nullptr;
}
}  // namespace

void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyfunction, void* userdata) {
  queue->count.store(0);
  queue->head = queue->tail = nullptr;
  queue->keyfunction = keyfunction;
  queue->userdata = userdata;
  queue->lock = LOCK_create();
  queue->flags.store(QUEUE_OWNSLOCK);
}

// Both queues use one lock, which stays the property of the queue that created it; that queue has
// to outlive the use of this one. A null other gives a queue without locking.
LockedQueue* QUEUE_initshared(LockedQueue* queue, QueueKeyFunction keyfunction, void* userdata,
                              LockedQueue* other) {
  queue->count.store(0);
  queue->head = queue->tail = nullptr;
  queue->keyfunction = keyfunction;
  queue->userdata = userdata;
  queue->lock = other ? other->lock : nullptr;
  queue->flags.store(0);
  return queue;
}

void QUEUE_destroy(LockedQueue* queue) {
  if (queue->flags.load() & QUEUE_OWNSLOCK) LOCK_destroy(queue->lock);
  // Clearing ownership keeps a second call from destroying the lock again. Items still linked are
  // left as they are.
  queue->flags.fetch_and(~QUEUE_OWNSLOCK);
  queue->lock = nullptr;
}

void QUEUE_addhead(LockedQueue* queue, void* item) {
  if (!item) return;
  Hold h(queue);
  link(item) = queue->head;
  queue->head = item;
  if (!queue->tail) queue->tail = item;
  queue->count.fetch_add(1);
  mark_changed(queue);
}

void QUEUE_addtail(LockedQueue* queue, void* item) {
  if (!item) return;
  Hold h(queue);
  addtail_locked(queue, item);
}

void QUEUE_insertsorted(LockedQueue* queue, void* item) {
  if (!item) return;
  Hold h(queue);
  QueueKey k = key_of(queue, item);
  void* prev = nullptr;
  void* p = queue->head;
  // Stops at the first key not below the new one, so an item goes in front of its equals: adding 5
  // to 2, 5, 9 puts it right after 2.
  while (p && key_of(queue, p) < k) {
    prev = p;
    p = link(p);
  }
  link(item) = p;
  if (prev) link(prev) = item;
  else queue->head = item;
  if (!p) queue->tail = item;
  queue->count.fetch_add(1);
  mark_changed(queue);
}

void* QUEUE_removehead(LockedQueue* queue) {
  Hold h(queue);
  // Set even when the queue is empty, so a removal attempt alone stops a running walk.
  mark_changed(queue);
  void* item = queue->head;
  if (item) unlink_locked(queue, item);
  return item;
}

void* QUEUE_removetail(LockedQueue* queue) {
  Hold h(queue);
  mark_changed(queue);
  void* item = queue->tail;
  if (item) unlink_locked(queue, item);
  return item;
}

int32_t QUEUE_remove(LockedQueue* queue, void* item) {
  Hold h(queue);
  return unlink_locked(queue, item);
}

void* QUEUE_extract(LockedQueue* queue, QueueMatchFunction match, void* argument) {
  Hold h(queue);
  void* item = find_locked(queue, match, argument);
  return unlink_locked(queue, item) ? item : nullptr;
}

void* QUEUE_removekey(LockedQueue* queue, QueueKey key) {
  Hold h(queue);
  void* item = findkey_locked(queue, key);
  return unlink_locked(queue, item) ? item : nullptr;
}

void* QUEUE_removenth(LockedQueue* queue, int32_t n) {
  Hold h(queue);
  void* item = nth_locked(queue, n);
  return unlink_locked(queue, item) ? item : nullptr;
}

// Counting starts behind the given item: in A, B, C, starting from A, n = 0 removes B and n = 1
// removes C.
void* QUEUE_removenext(LockedQueue* queue, void* item, int32_t n) {
  if (!item || n < 0) return nullptr;
  Hold h(queue);
  void* p = link(item);
  while (p && n-- > 0) p = link(p);
  return unlink_locked(queue, p) ? p : nullptr;
}

int32_t QUEUE_count(const LockedQueue* queue) { return queue->count.load(); }

int32_t QUEUE_indexof(LockedQueue* queue, void* item) {
  if (!item) return -1;
  Hold h(queue);
  int32_t i = 0;
  for (void* p = queue->head; p; p = link(p), ++i)
    if (p == item) return i;
  return -1;
}

void* QUEUE_nth(LockedQueue* queue, int32_t n) {
  Hold h(queue);
  return nth_locked(queue, n);
}

void* QUEUE_find(LockedQueue* queue, QueueMatchFunction match, void* argument) {
  Hold h(queue);
  return find_locked(queue, match, argument);
}

void* QUEUE_findkey(LockedQueue* queue, QueueKey key) {
  Hold h(queue);
  return findkey_locked(queue, key);
}

QueueKey QUEUE_headkey(LockedQueue* queue) {
  Hold h(queue);
  return queue->head ? key_of(queue, queue->head) : QUEUE_NOKEY;
}

// Runs the callback with the lock held. Returns -1 after a full pass, otherwise the number of
// items visited, including the one that stopped it.
int32_t QUEUE_foreach(LockedQueue* queue, QueueWalkFunction callback, void* argument) {
  Hold h(queue);
  // The flag is cleared to detect changes made during this pass; the earlier state is put back at
  // the end so that an enclosing walk still sees its change.
  uint32_t before = queue->flags.fetch_and(~QUEUE_CHANGED) & QUEUE_CHANGED;
  int32_t visited = 0;
  bool stopped = false;
  for (void* p = queue->head; p;) {
    ++visited;
    if (callback(p, argument) == 0) mark_changed(queue);
    // Tested before the link is read, because the callback may have removed the item and its link
    // would then be null or stale.
    if (queue->flags.load() & QUEUE_CHANGED) {
      stopped = true;
      break;
    }
    p = link(p);
  }
  queue->flags.fetch_or(before);
  return stopped ? visited : -1;
}

// Works like QUEUE_foreach but releases the lock around the callbacks, so other threads can change
// the queue meanwhile; such a change ends the walk at the next flag test.
int32_t QUEUE_walk(LockedQueue* queue, QueueWalkFunction callback, void* argument) {
  uint32_t before;
  void* p;
  {
    Hold h(queue);
    before = queue->flags.fetch_and(~QUEUE_CHANGED) & QUEUE_CHANGED;
    p = queue->head;
  }
  int32_t visited = 0;
  bool stopped = false;
  while (p) {
    ++visited;
    if (callback(p, argument) == 0) mark_changed(queue);
    if (queue->flags.load() & QUEUE_CHANGED) {
      stopped = true;
      break;
    }
    p = link(p);
  }
  {
    Hold h(queue);
    queue->flags.fetch_or(before);
  }
  return stopped ? visited : -1;
}

// Lets a caller group several operations; queue calls made in between enter the same lock again on
// that thread.
int32_t QUEUE_lock(LockedQueue* queue) {
  if (queue->lock) LOCK_enter(queue->lock);
  return 0;
}

void QUEUE_unlock(LockedQueue* queue) {
  if (queue->lock) LOCK_leave(queue->lock);
}

// Each pass moves the smallest of the first n + 1 items to the tail, where the sorted part grows:
// 3, 1, 2 becomes 3, 2, 1, then 3, 1, 2, then 1, 2, 3. The strict comparison picks the earliest of
// equal items, so they keep their order.
void QUEUE_sort(LockedQueue* queue, QueueCompareFunction compare) {
  Hold h(queue);
  int32_t n = queue->count.load();
  while (n > 0) {
    --n;
    void* best = queue->head;
    void* p = best ? link(best) : nullptr;
    for (int32_t i = 0; i < n && p; ++i, p = link(p))
      if (compare(p, best) < 0) best = p;
    if (!unlink_locked(queue, best)) break;
    addtail_locked(queue, best);
  }
}
