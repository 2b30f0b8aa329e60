/*
 * Carves memory ranges into pools of variable-sized blocks and picks copy and fill routines to
 * suit the CPU. Within a pool, blocks form an address-ordered chain of headers between two
 * sentinels, linked by 32-bit offsets from the range's start, and free blocks also form a ring
 * through a head kept inside the low sentinel. Allocation takes a block from the ring and returns
 * the unused part to it; freeing merges a block with free neighbours first. A table maps ids to
 * pools, so a pool must be created before allocating from it, and a pool's optional lock covers
 * changes to its blocks.
 */
#include "kiln/cmn/mem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "kiln/cmn/cpu.h"
#include "kiln/cmn/error.h"

namespace {

// Header fields, as byte offsets from the header.
constexpr uint32_t H_KIND = 0, H_FLAGS = 2, H_SIZE = 4, H_NEXT = 8, H_PREV = 12;
// Free-list links in the first two words of a free block's data.
constexpr uint32_t H_NEXTFREE = 16, H_PREVFREE = 20;
// Marks the outer ends of the address chain. It cannot be a real offset, because MEM_createpool
// refuses ranges above 0xFFFFFFF0 bytes.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// The first letter goes in the low byte, so 'M', 'B' gives 0x424D.
constexpr uint16_t kind2(char a, char b) { return uint16_t(uint8_t(a) | (uint8_t(b) << 8)); }
constexpr uint16_t KIND_MB = kind2('M', 'B');
constexpr uint16_t KIND_FB = kind2('F', 'B');
constexpr uint16_t KIND_SB = kind2('S', 'B');

// Layout inside the range: the "LOW" sentinel at 0 with 64 data bytes, which
// hold the free-list head ("SB" header and links) and the pool's name.
constexpr uint32_t LOW = 0;
constexpr uint32_t LOWDATA = 64;
constexpr uint32_t HEAD = LOW + MEM_HEADERSIZE;   // the "SB" header
// The 24 bytes skipped are the head's own header and its two free-list links.
constexpr uint32_t NAMEAT = HEAD + 24;            // 8 bytes: name and NUL
constexpr uint32_t HEADSIZE = 2147483647u;
constexpr uint64_t MAXBLOCK = 0x7FFFFFF0u;  // the largest data size a block can have

// Describes one pool; the block data itself lives in the range at base, which the pool does not
// own. A null base marks a record not in use.
struct MemPool {
  char* base = nullptr;
  uint64_t size = 0;
  uint32_t high = 0;  // offset of the "HIGH" sentinel
  uint32_t blockalign = 8, basealign = 8, extra = 0, flags = 0;
  std::unique_ptr<std::recursive_mutex> lock;

  // Raw field access; headers may sit at any alignment the pool asks for.
  uint16_t r16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, base + at, 2);
    return v;
  }
  uint32_t r32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  void w16(uint32_t at, uint16_t v) { std::memcpy(base + at, &v, 2); }
  void w32(uint32_t at, uint32_t v) { std::memcpy(base + at, &v, 4); }

  uint16_t kind(uint32_t h) const { return r16(h + H_KIND); }
  uint16_t fl(uint32_t h) const { return r16(h + H_FLAGS); }
  uint32_t sz(uint32_t h) const { return r32(h + H_SIZE); }
  uint32_t next(uint32_t h) const { return r32(h + H_NEXT); }
  uint32_t prev(uint32_t h) const { return r32(h + H_PREV); }
  uint32_t nextfree(uint32_t h) const { return r32(h + H_NEXTFREE); }
  uint32_t prevfree(uint32_t h) const { return r32(h + H_PREVFREE); }
  void setkind(uint32_t h, uint16_t v) { w16(h + H_KIND, v); }
  void setfl(uint32_t h, uint16_t v) { w16(h + H_FLAGS, v); }
  void setsz(uint32_t h, uint32_t v) { w32(h + H_SIZE, v); }
  void setnext(uint32_t h, uint32_t v) { w32(h + H_NEXT, v); }
  void setprev(uint32_t h, uint32_t v) { w32(h + H_PREV, v); }
  void setnextfree(uint32_t h, uint32_t v) { w32(h + H_NEXTFREE, v); }
  void setprevfree(uint32_t h, uint32_t v) { w32(h + H_PREVFREE, v); }

  // Data capacity: from the end of the header to the next header.
  uint32_t capacity(uint32_t h) const { return next(h) - h - MEM_HEADERSIZE; }
  char* data(uint32_t h) const { return base + h + MEM_HEADERSIZE; }
  bool contains(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    return base && a >= b && a - b < size;
  }
  // Meaningful after contains() has accepted p; for other addresses the difference may not fit 32
  // bits.
  uint32_t offsetof_(const void* p) const {
    return uint32_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base));
  }

  // The ring always passes through HEAD, so both neighbours exist and no end case is needed. The
  // links inside h itself are left as they were.
  void unlink(uint32_t h) {
    uint32_t nf = nextfree(h), pf = prevfree(h);
    setnextfree(pf, nf);
    setprevfree(nf, pf);
  }

  // Inserts h into the address-ordered free list, walking from the nearer
  // end, and marks it free with the capacity up to its next header.
  void insertfree(uint32_t h) {
    uint32_t first = nextfree(HEAD), last = prevfree(HEAD);
    uint32_t after = HEAD;
    if (first != HEAD) {
      // Guesses which end is nearer by address: with first at 1000 and last at 5000, a block at
      // 4000 is searched for from the last. Halving the difference rather than the sum avoids
      // 32-bit overflow.
      uint32_t mid = first + (last - first) / 2;
      if (h > mid) {
        uint32_t q = last;
        while (q != HEAD && q > h) q = prevfree(q);
        after = q;
      } else {
        uint32_t q = first;
        while (q != HEAD && q < h) q = nextfree(q);
        after = prevfree(q);
      }
    }
    // nf must be read before after's link is overwritten. In an empty list both after and nf are
    // HEAD, so h ends up linked to the head on both sides.
    uint32_t nf = nextfree(after);
    setnextfree(h, nf);
    setprevfree(h, after);
    setnextfree(after, h);
    setprevfree(nf, h);
    setkind(h, KIND_FB);
    // Of the old flags the pool id alone survives, since poolof needs it to find the owner.
    setfl(h, uint16_t((fl(h) & MEM_POOLMASK) | MEM_FREEBIT));
    // The size comes from the next header, so callers must set h's chain links before calling
    // insertfree.
    setsz(h, capacity(h));
  }

  // Takes the block b behind h (in address order) into h.
  void absorb(uint32_t h, uint32_t b) {
    // The chain is rejoined around b, but h's recorded size is not updated; the caller does that.
    // A free b must be unlinked from the ring first. Clearing its kind lets a later free of the
    // same address be reported as already free.
    uint32_t after = next(b);
    setkind(b, 0);
    setnext(h, after);
    setprev(after, h);
  }

  bool isfree(uint32_t h) const { return kind(h) == KIND_FB && (fl(h) & MEM_FREEBIT); }
};

// Records sit in fixed slots, while the table decides which ids lead to them; two ids may share
// one record, as 0 and 1 do for the RAM pool.
MemPool g_store[MEM_MAXPOOLS];
std::atomic<MemPool*> g_table[MEM_MAXPOOLS];
std::atomic<uint32_t> g_defaultflags{0};
void* g_ramblock = nullptr;  // the range MEM_initramsize took

// Holds a pool's lock when it has one.
class PoolLock {
 public:
  // A pool created without a lock gives a null m_, and both ends then do nothing. The mutex is
  // recursive, so a thread already holding it can enter again.
  explicit PoolLock(MemPool* p) : m_(p->lock.get()) {
    if (m_) m_->lock();
  }
  ~PoolLock() {
    if (m_) m_->unlock();
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  std::recursive_mutex* m_;
};

// Works for powers of two alone, which MEM_createpool checks: roundup(100, 16) is 115 with its low
// four bits cleared, 112.
uint64_t roundup(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }
bool pow2(uint32_t v) { return v && !(v & (v - 1)); }

// The pool whose range holds the header of p, read from that header's pool
// id, or null.  Reads memory only inside live pools' ranges.
MemPool* poolof(const void* p, uint32_t* header) {
  if (!p) return nullptr;
  MemPool* holder = nullptr;
  for (auto& e : g_table) {
    MemPool* q = e.load(std::memory_order_acquire);
    // The lower bound keeps the step back to a header inside the range.
    if (q && q->contains(p) && q->offsetof_(p) >= LOWDATA + MEM_HEADERSIZE) {
      holder = q;
      break;
    }
  }
  if (!holder) return nullptr;
  uint32_t h = holder->offsetof_(p) - MEM_HEADERSIZE;
  // A pool can lie inside a block of another pool, so the first range that holds p may be the
  // outer one; the id in p's header picks the actual owner.
  MemPool* owner = g_table[holder->fl(h) & MEM_POOLMASK].load(std::memory_order_acquire);
  if (!owner || !owner->contains(p) || owner->offsetof_(p) < LOWDATA + MEM_HEADERSIZE) {
    // Not a header at all: the pool holding the address answers for it, and
    // its checks refuse it.
    *header = h;
    return holder;
  }
  *header = owner->offsetof_(p) - MEM_HEADERSIZE;
  return owner;
}

// True when h is the header of an allocated (not free, not sentinel) block
// whose neighbours link back to it.  Call under the pool's lock.
bool isallocated(const MemPool* pool, uint32_t h) {
  // For a pointer into the middle of a block these fields are just user data, so the links are
  // range-checked before they are followed, and then both neighbours must point back to h.
  if (pool->kind(h) != KIND_MB || (pool->fl(h) & (MEM_FREEBIT | MEM_SENTINEL))) return false;
  uint32_t n = pool->next(h), pr = pool->prev(h);
  if (n == NONE || pr == NONE || n <= h || pr >= h || n > pool->high) return false;
  return pool->prev(n) == h && pool->next(pr) == h;
}

// Finds the block of p for free/resize and reports what is wrong with it.
MemPool* checkedblock(const char* func, void* p, uint32_t* h) {
  // This finds the pool but does not judge the block: that needs the pool's lock, so callers lock
  // first and then call isallocated.
  MemPool* pool = poolof(p, h);
  if (!pool) {
    KILN_ERROR("%s - %p is not a block of any pool\n", func, p);
    return nullptr;
  }
  return pool;
}

void reportbad(const char* func, const MemPool* pool, uint32_t h, void* p) {
  uint16_t k = pool->kind(h);
  // A freed block carries KIND_FB, or 0 if it was merged into a neighbour.
  if (k == KIND_FB || k == 0)
    KILN_ERROR("%s - block %p is already free\n", func, p);
  else
    KILN_ERROR("%s - %p is not an allocated block\n", func, p);
}

MemPool* poolbyid(int32_t id) {
  if (id < 0 || id >= MEM_MAXPOOLS) return nullptr;
  return g_table[id].load(std::memory_order_acquire);
}

int64_t largestfree(MemPool* pool) {
  if (!pool) return 0;
  PoolLock lk(pool);
  int64_t best = 0;
  // Walks the whole ring, so the cost grows with the number of free blocks. The result is a data
  // size with headers already taken off, but an allocation also needs room for alignment and its
  // trailer.
  for (uint32_t q = pool->nextfree(HEAD); q != HEAD; q = pool->nextfree(q))
    if (int64_t(pool->sz(q)) > best) best = pool->sz(q);
  return best;
}

void cleartable() {
  for (auto& e : g_table) e.store(nullptr, std::memory_order_release);
  for (auto& p : g_store) {
    p.lock.reset();
    p.base = nullptr;
    p.size = 0;
  }
}

}  // namespace

void MEM_init() { cleartable(); }

void MEM_shutdown() {
  // The table is emptied before the range is released, so no id still leads to freed memory.
  cleartable();
  std::free(g_ramblock);
  g_ramblock = nullptr;
}

// Builds a pool inside the caller's range and returns the data capacity of its single free block,
// or 0 on failure. All checks come before the first change, so a refused call leaves an existing
// pool with this id untouched. The caller keeps ownership of the range.
int64_t MEM_createpool(int32_t id, const char* name, void* start, size_t size,
                       uint32_t blockalign, uint32_t basealign, uint32_t extra,
                       int32_t guards, int32_t, int32_t names, int32_t lock, int32_t) {
  id &= MEM_POOLMASK;
  if (!start || !pow2(blockalign) || !pow2(basealign) || blockalign > 64) {
    KILN_ERROR("MEM_createpool - bad range or alignment for pool %d\n", id);
    return 0;
  }
  if (size > 0xFFFFFFF0u) {
    KILN_ERROR("MEM_createpool - range of %zu bytes is too large for pool %d\n", size, id);
    return 0;
  }
  auto s = reinterpret_cast<uintptr_t>(start);
  // Rounds up so that the first block's data meets basealign and leaves at least 128 + extra bytes
  // before it for the low sentinel and its name. With a start of 65536, basealign 64 and extra 0,
  // the data begins at 65664 and its header at offset 112.
  uint64_t freedata = (uint64_t(s) + basealign + extra + 127) & ~uint64_t(basealign - 1);
  uint64_t fh = freedata - MEM_HEADERSIZE - s;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (uint64_t(size) < uint64_t(extra) + 48 ||
      uint64_t(size) - extra - 48 < fh + MEM_HEADERSIZE + 8) {
    KILN_ERROR("MEM_createpool - range of %zu bytes is too small for pool %d\n", size, id);
    return 0;
  }

  // Replacing an entry: other ids that referred to the old pool now refer to
  // the new one, which takes its place in the store.
  MemPool& pool = g_store[id];
  for (auto& e : g_table)
    if (e.load() == &pool) e.store(nullptr);
  // The id is withdrawn before the record is rewritten and stored again at the very end, so a
  // lookup in between finds no pool rather than a half-built one.
  g_table[id].store(nullptr);
  pool.lock.reset();
  pool.base = static_cast<char*>(start);
  pool.size = size;
  pool.high = uint32_t(size - extra - 48);
  pool.blockalign = blockalign;
  pool.basealign = basealign;
  pool.extra = extra;
  pool.flags = uint32_t(id) | (guards ? MEM_GUARD : 0) | (names ? MEM_NAMED : 0);
  const uint32_t f = uint32_t(fh);
  const uint16_t pf = uint16_t(pool.flags);

  std::memset(pool.base + LOW, 0, MEM_HEADERSIZE + LOWDATA);
  pool.setkind(LOW, KIND_MB);
  pool.setfl(LOW, uint16_t(pf | MEM_SENTINEL));
  pool.setsz(LOW, LOWDATA);
  pool.setnext(LOW, f);
  pool.setprev(LOW, NONE);

  pool.setkind(HEAD, KIND_SB);
  pool.setfl(HEAD, uint16_t(id));
  pool.setsz(HEAD, HEADSIZE);
  pool.setnext(HEAD, NONE);
  pool.setprev(HEAD, NONE);
  // An empty ring is the head pointing to itself, the state insertfree expects for its first
  // block.
  pool.setnextfree(HEAD, HEAD);
  pool.setprevfree(HEAD, HEAD);
  if (name) std::strncpy(pool.base + NAMEAT, name, 7);  // cut to 7 characters
  pool.base[NAMEAT + 7] = 0;

  pool.setkind(pool.high, KIND_MB);
  pool.setfl(pool.high, uint16_t(pf | MEM_SENTINEL | MEM_TOP));
  pool.setsz(pool.high, 0);
  pool.setnext(pool.high, NONE);
  pool.setprev(pool.high, f);

  // The pool id and both chain links have to be in place before insertfree, which keeps the one
  // and derives the size from the other.
  pool.setfl(f, uint16_t(id));
  pool.setnext(f, pool.high);
  pool.setprev(f, LOW);
  pool.insertfree(f);

  if (names) {
    char text[16];
    std::snprintf(text, sizeof text, "%s LOW", pool.base + NAMEAT);
    // The sentinels keep their text where ordinary blocks do: after the data and the extra bytes.
    std::memcpy(pool.data(LOW) + LOWDATA + extra, text, std::strlen(text) + 1);
    std::snprintf(text, sizeof text, "%s HIGH", pool.base + NAMEAT);
    std::memcpy(pool.data(pool.high) + extra, text, std::strlen(text) + 1);
    pool.setfl(LOW, uint16_t(pool.fl(LOW) | MEM_NAMED));
    pool.setfl(pool.high, uint16_t(pool.fl(pool.high) | MEM_NAMED));
  }
  if (lock) pool.lock = std::make_unique<std::recursive_mutex>();
  g_table[id].store(&pool, std::memory_order_release);
  return pool.capacity(f);
}

// Returns 1 if the id had a pool, even when another id keeps that pool alive, and 0 otherwise. The
// range itself is not released.
int32_t MEM_destroypool(int32_t id) {
  MemPool* pool = poolbyid(id);
  if (!pool) return 0;
  g_table[id].store(nullptr);
  // Another id still naming the pool (1 and 0 for the RAM pool) keeps it.
  for (auto& e : g_table)
    if (e.load() == pool) return 1;
  std::memset(pool->base + LOW, 0, MEM_HEADERSIZE + LOWDATA);
  pool->lock.reset();
  pool->base = nullptr;
  pool->size = 0;
  return 1;
}

const char* MEM_poolname(int32_t id) {
  MemPool* pool = poolbyid(id);
  return pool ? pool->base + NAMEAT : nullptr;
}

int32_t MEM_freepoolid() {
  // The search starts at 3, so the lower ids are not handed out. When none is free the result is
  // MEM_MAXPOOLS, which poolbyid treats as no pool.
  for (int32_t id = 3; id < MEM_MAXPOOLS; ++id)
    if (!g_table[id].load()) return id;
  return MEM_MAXPOOLS;
}

int64_t MEM_initram(void* start, size_t size) {
  int64_t cap = MEM_createpool(0, "RAM", start, size, 16, 64, 0, 0, 0, 0, 1, 0);
  // Ids 0 and 1 lead to the same pool, so allocations under either draw on the same memory.
  if (cap) g_table[1].store(g_table[0].load(), std::memory_order_release);
  return cap;
}

int64_t MEM_initramsize(size_t size) {
  // The new range is obtained before the old one is given up, so a failed malloc leaves the
  // current RAM pool working.
  void* block = std::malloc(size);
  if (!block) return 0;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit([] {
      std::free(g_ramblock);
      g_ramblock = nullptr;
    });
  }
  // A RAM pool made here before gives way to the new one.
  if (g_ramblock) {
    // Pool 0 may since have been moved to another range through MEM_initram, so it is torn down
    // only if it still uses this block. Both ids must go, as either one alone would keep the pool
    // alive.
    if (MemPool* p = poolbyid(0); p && p->base == g_ramblock) {
      MEM_destroypool(1);
      MEM_destroypool(0);
    }
    std::free(g_ramblock);
  }
  g_ramblock = block;
  return MEM_initram(block, size);
}

// 33554432 bytes is 32 MiB.
int64_t MEM_initdefault() { return MEM_initramsize(33554432); }

// The low bits of flags choose the pool; MEM_TOP searches from high addresses and MEM_LARGEST
// takes the biggest block instead of the first that fits. Returns null when nothing fits, without
// reporting an error.
void* MEM_alloc(const char* name, int64_t size, uint32_t flags) {
  MemPool* pool = poolbyid(int32_t(flags & MEM_POOLMASK));
  if (!pool) {
    KILN_ERROR("MEM_alloc - pool %u does not exist\n", flags & MEM_POOLMASK);
    return nullptr;
  }
  PoolLock lk(pool);
  if (size < 0) return nullptr;
  if (uint64_t(size) > MAXBLOCK) {
    KILN_ERROR("MEM_alloc - size %lld is too large\n", static_cast<long long>(size));
    return nullptr;
  }
  const bool named = (pool->flags & MEM_NAMED) && name;
  const uint64_t a = pool->blockalign;
  // A block must hold at least 8 bytes because its two free-list links go there once it is freed.
  const uint64_t s8 = size < 8 ? 8 : uint64_t(size);
  const uint64_t trailer = pool->extra + (named ? std::strlen(name) + 1 : 0);
  // The header is included in the rounding, so the next header lands on the alignment grid too.
  // For 100 bytes with alignment 16 and no trailer, gross is 116 rounded up to 128 and needed is
  // 112.
  const uint64_t gross = roundup(s8 + trailer + MEM_HEADERSIZE, a);
  const uint64_t needed = gross - MEM_HEADERSIZE;
  if (needed > MAXBLOCK) return nullptr;

  // Search the free list from the chosen end; the head ends every walk.
  const bool top = flags & MEM_TOP;
  uint32_t found = HEAD;
  if (flags & MEM_LARGEST) {
    // Starting one below needed lets a single strict comparison demand a block that fits and then
    // prefer larger ones; among equals the first found wins.
    uint64_t best = needed ? needed - 1 : 0;
    for (uint32_t q = top ? pool->prevfree(HEAD) : pool->nextfree(HEAD); q != HEAD;
         q = top ? pool->prevfree(q) : pool->nextfree(q)) {
      if (pool->sz(q) > best) {
        best = pool->sz(q);
        found = q;
      }
    }
  } else {
    for (uint32_t q = top ? pool->prevfree(HEAD) : pool->nextfree(HEAD); q != HEAD;
         q = top ? pool->prevfree(q) : pool->nextfree(q)) {
      if (pool->sz(q) >= needed) {
        found = q;
        break;
      }
    }
  }
  if (found == HEAD) return nullptr;

  uint32_t h = found;
  pool->unlink(h);
  pool->setkind(h, 0);
  pool->setfl(h, uint16_t(pool->fl(h) & ~MEM_FREEBIT));
  const uint64_t cap = pool->capacity(h);
  const uint64_t spare = cap - needed;
  // A smaller remainder stays with the block, so a block's capacity can exceed what was asked for.
  if (spare > MEM_SPLITSPARE) {
    if (!top) {
      // The block keeps the low part and a new free block begins right after it. Its links on both
      // sides are set before insertfree measures it.
      uint32_t nh = uint32_t(h + gross);
      uint32_t after = pool->next(h);
      pool->setfl(nh, uint16_t(flags & MEM_POOLMASK));
      pool->setnext(nh, after);
      pool->setprev(nh, h);
      pool->setprev(after, nh);
      pool->setnext(h, nh);
      pool->insertfree(nh);
    } else {
      // For a top allocation the low part stays free and the block moves to the end. With capacity
      // 1008, needed 112 and alignment 16, spare is 896, so the new header sits at h + 896 and has
      // exactly 112 bytes behind it.
      uint32_t lowpart = uint32_t(spare & ~(a - 1));
      // The low part must still hold its own header and the two free-list links; otherwise the
      // block is handed out whole.
      if (lowpart >= MEM_HEADERSIZE + 8) {
        uint32_t ah = h + lowpart;
        uint32_t after = pool->next(h);
        pool->setnext(ah, after);
        pool->setprev(ah, h);
        pool->setprev(after, ah);
        pool->setnext(h, ah);
        pool->insertfree(h);
        h = ah;
      }
    }
  }

  // The caller's name and guard bits do not count: only the pool's do.
  uint32_t hf = (flags & ~uint32_t(MEM_NAMED | MEM_GUARD | MEM_FREEBIT | MEM_SENTINEL)) |
                (pool->flags & (MEM_NAMED | MEM_GUARD));
  if (!named) hf &= ~uint32_t(MEM_NAMED);
  pool->setkind(h, KIND_MB);
  pool->setfl(h, uint16_t(hf));
  // The requested size is stored, not the capacity, because the guard and the name are located
  // from it.
  pool->setsz(h, uint32_t(size));
  char* d = pool->data(h);
  const uint64_t room = pool->capacity(h);
  if ((hf & MEM_GUARD) && pool->extra >= 4) std::memcpy(d + size, "BEND", 4);
  if ((hf & MEM_CLEARWORD) && uint64_t(size) + 16 <= room) std::memset(d + size + 12, 0, 4);
  // Written last, because the word cleared above can fall inside the name's bytes.
  if (hf & MEM_NAMED) std::memcpy(d + size + pool->extra, name, std::strlen(name) + 1);
  return d;
}

void* MEM_reserve(const char* name, int64_t size, uint32_t flags) {
  return MEM_alloc(name, size, flags);
}

// The default flags also carry the pool id, so MEM_setdefaultflags can redirect these allocations
// to another pool.
void* MEM_allocplain(int64_t size) { return MEM_alloc(nullptr, size, g_defaultflags.load()); }
int32_t MEM_freeplain(void* p) { return MEM_free(p); }
uint32_t MEM_defaultflags() { return g_defaultflags.load(); }
void MEM_setdefaultflags(uint32_t flags) { g_defaultflags = flags; }

// Freeing null succeeds. A bad or already freed pointer is reported and returns 0 without changing
// the pool.
int32_t MEM_free(void* p) {
  if (!p) return 1;
  uint32_t h = 0;
  MemPool* pool = checkedblock("MEM_free", p, &h);
  if (!pool) return 0;
  PoolLock lk(pool);
  if (!isallocated(pool, h)) {
    reportbad("MEM_free", pool, h, p);
    return 0;
  }
  uint32_t pr = pool->prev(h);
  // Merging on both sides keeps two free blocks from ever lying next to each other, which
  // MEM_checkpool tests. The previous block leaves the ring first, because insertfree adds the
  // merged block anew. The low sentinel is never marked free, so it is not absorbed.
  if (pool->isfree(pr)) {
    pool->unlink(pr);
    pool->setkind(pr, 0);
    pool->absorb(pr, h);
    h = pr;
  }
  // Read after the first merge, when h may be the previous block; its next link then already skips
  // the freed one.
  uint32_t nx = pool->next(h);
  if (pool->isfree(nx)) {
    pool->unlink(nx);
    pool->absorb(h, nx);
  }
  pool->insertfree(h);
  return 1;
}

// Resizes in place and never moves the data. If the space is too small the block gets what there
// is and p is still returned, so a caller that needs the full amount must check MEM_size. A size
// of -1 asks for as much as possible, up to 1 GiB.
void* MEM_resize(void* p, int64_t n) {
  uint32_t h = 0;
  MemPool* pool = checkedblock("MEM_resize", p, &h);
  if (!pool) return nullptr;
  PoolLock lk(pool);
  if (!isallocated(pool, h)) {
    reportbad("MEM_resize", pool, h, p);
    return nullptr;
  }
  if (n < -1) {
    KILN_ERROR("MEM_resize - bad size %lld\n", static_cast<long long>(n));
    return p;
  }
  uint32_t nx = pool->next(h);
  // Taking in a free neighbour first gives the full room to grow; what is not needed is split off
  // again below, so shrinking returns memory by the same path.
  if (pool->isfree(nx)) {
    pool->unlink(nx);
    pool->absorb(h, nx);
  }
  uint64_t want = n == -1 ? 1073741824u : n < 8 ? 8 : uint64_t(n);
  const uint16_t hf = pool->fl(h);
  char* d = pool->data(h);
  const uint32_t oldsize = pool->sz(h);
  const uint64_t trailer =
      pool->extra + ((hf & MEM_NAMED) ? std::strlen(d + oldsize + pool->extra) + 1 : 0);
  const uint64_t cap = pool->capacity(h);
  uint64_t needed = roundup(want + trailer + MEM_HEADERSIZE, pool->blockalign) - MEM_HEADERSIZE;
  if (needed > cap) {
    needed = cap;
    // The trailer still has to fit: with a capacity of 112 and a 4-byte trailer, the data gets
    // 108.
    want = cap - trailer;
  }
  // The old and new places can overlap, hence memmove. It has to come before the split, whose new
  // header may be written over the old trailer.
  if (trailer) std::memmove(d + want, d + oldsize, trailer);
  pool->setsz(h, uint32_t(want));
  if (cap - needed > MEM_SPLITSPARE) {
    uint32_t nh = uint32_t(h + MEM_HEADERSIZE + needed);
    uint32_t after = pool->next(h);
    pool->setfl(nh, uint16_t(hf & MEM_POOLMASK));
    pool->setnext(nh, after);
    pool->setprev(nh, h);
    pool->setprev(after, nh);
    pool->setnext(h, nh);
    pool->insertfree(nh);
  }
  return p;
}

// The queries below read the block's neighbours and flags, which another
// thread's allocation in the same pool rewrites: they hold the pool lock.
int64_t MEM_size(const void* p) {
  uint32_t h = 0;
  MemPool* pool = poolof(p, &h);
  if (!pool) return 0;
  PoolLock lk(pool);
  // Gives the size recorded in the header, which can be less than the block's capacity; 0 also
  // stands for a pointer that is no allocated block.
  return isallocated(pool, h) ? pool->sz(h) : 0;
}

uint32_t MEM_flags(const void* p) {
  uint32_t h = 0;
  MemPool* pool = poolof(p, &h);
  if (!pool) return 0;
  PoolLock lk(pool);
  return isallocated(pool, h) ? pool->fl(h) : 0;
}

const char* MEM_name(const void* p) {
  uint32_t h = 0;
  MemPool* pool = poolof(p, &h);
  if (!pool) return nullptr;
  PoolLock lk(pool);
  if (!isallocated(pool, h) || !(pool->fl(h) & MEM_NAMED)) return nullptr;
  // Points into the block itself, so the text moves with a resize and is lost when the block is
  // freed and reused.
  return pool->data(h) + pool->sz(h) + pool->extra;
}

// Accepts an address anywhere in a block's data, unlike the queries above, which need its start.
// It walks each pool that holds the address from the bottom, in id order, so with nested pools the
// lower id answers first.
void* MEM_findblock(const void* address) {
  for (int32_t id = 0; id < MEM_MAXPOOLS; ++id) {
    MemPool* pool = poolbyid(id);
    if (!pool || !pool->contains(address)) continue;
    PoolLock lk(pool);
    for (uint32_t h = pool->next(LOW); h != NONE && h != pool->high; h = pool->next(h)) {
      char* d = pool->data(h);
      if (address >= d && address < d + pool->sz(h)) {
        // A hit on a free block ends the walk of this pool, but the search goes on with the next
        // id.
        if (pool->fl(h) & (MEM_FREEBIT | MEM_SENTINEL) || pool->kind(h) != KIND_MB) break;
        return d;
      }
    }
  }
  return nullptr;
}

int64_t MEM_largestfree() { return largestfree(poolbyid(0)); }
int64_t MEM_poollargestfree(int32_t id) { return largestfree(poolbyid(id)); }

int64_t MEM_totalfree() {
  MemPool* pool = poolbyid(0);
  if (!pool) return 0;
  PoolLock lk(pool);
  int64_t total = 0;
  // The sum covers scattered blocks, so a single allocation of this size may well fail;
  // MEM_largestfree gives the better bound.
  for (uint32_t q = pool->nextfree(HEAD); q != HEAD; q = pool->nextfree(q)) total += pool->sz(q);
  return total;
}

int32_t MEM_checkpool(int32_t id, MemPoolStats* stats) {
  MemPool* pool = poolbyid(id);
  MemPoolStats st;
  if (!pool) {
    KILN_ERROR("MEM_checkpool - pool %d does not exist\n", id);
    return 0;
  }
  PoolLock lk(pool);
  bool ok = true;
  bool lastfree = false;
  uint32_t prev = LOW, h = pool->next(LOW);
  int64_t walkfree = 0;
  while (ok && h != pool->high) {
    // Requiring each header to lie above the last means the walk ends even when the links are
    // damaged.
    if (h == NONE || h <= prev || h > pool->high || pool->prev(h) != prev) {
      ok = false;
      break;
    }
    bool fr = pool->isfree(h);
    if (fr) {
      // Two free blocks in a row mean a merge was missed, and a free block's size must equal the
      // gap to the next header.
      if (lastfree || pool->sz(h) != pool->capacity(h)) ok = false;
      ++walkfree;
    } else if (pool->kind(h) == KIND_MB) {
      ++st.usedblocks;
    } else {
      ok = false;
    }
    lastfree = fr;
    prev = h;
    h = pool->next(h);
  }
  if (ok && pool->prev(pool->high) != prev) ok = false;
  // The free list: ascending addresses, back links consistent.
  uint32_t last = HEAD;
  for (uint32_t q = pool->nextfree(HEAD); ok && q != HEAD; q = pool->nextfree(q)) {
    if ((last != HEAD && q <= last) || pool->prevfree(q) != last || !pool->isfree(q)) ok = false;
    ++st.freeblocks;
    st.freebytes += pool->sz(q);
    if (pool->sz(q) > st.largestfree) st.largestfree = pool->sz(q);
    last = q;
  }
  // Comparing the counts from both walks catches a free block that is missing from the ring. The
  // statistics are passed on even for a damaged pool, as far as the walks got.
  if (ok && (pool->prevfree(HEAD) != last || st.freeblocks != walkfree)) ok = false;
  if (stats) *stats = st;
  if (!ok) KILN_ERROR("MEM_checkpool - pool %d is damaged\n", id);
  return ok ? 1 : 0;
}

// Tests run from the most capable instruction set down, and the first match wins; the plain
// routine is the fallback.
MemCopyFn MEM_copyroutine() {
  const CpuInfo& c = CPU_info();
  if (c.kni) return &memcopy_sse;
  if (c.mmx) return &memcopy_mmx;
  if (c.pentium && c.intel) return &memcopy_fild;
  return &memcopy_x86;
}

MemFillFn MEM_fillroutine() {
  const CpuInfo& c = CPU_info();
  if (c.kni) return &memfill_sse;
  if (c.mmx) return &memfill_mmx;
  return &memfill_x86;
}

void MEM_copy(void* dst, const void* src, size_t n) {
  MEM_copyroutine()(dst, src, n);
  // MMX registers share storage with the x87 ones, so their state is reset before floating-point
  // code runs. A caller using MEM_copyroutine directly does not get this step.
  MEM_emms();
}

void MEM_move(void* dst, const void* src, size_t n) {
  auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  // Copying upward would overwrite source bytes before they are read when the destination starts
  // inside the source. With a source at 100 and n = 50, a destination of 120 goes to memmove,
  // while 80 takes the fast routine.
  if (d > s && d < s + n)
    std::memmove(dst, src, n);  // destination above the source: copy from the end down
  else
    MEM_copy(dst, src, n);
}

void MEM_fill(void* dst, int32_t value, size_t n) {
  // The low byte is repeated four times to make a whole word: 0x1AB becomes 0xAB and then
  // 0xABABABAB.
  MEM_fillroutine()(dst, uint32_t(value & 0xFF) * 0x01010101u, n);
  MEM_emms();
}
