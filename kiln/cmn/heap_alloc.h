// The pooled allocator for standard containers, over chunky_alloc on heap
// slot 0 (the RAM pool), the container aliases that use it, and
// UFastObject, the base of small objects that live in the same cells.
//
// Blocks of up to 256 bytes come from the slot's cells, larger ones are pool
// blocks.  Types aligned beyond 8 bytes always take pool blocks, whose data is
// aligned to the pool's block alignment.  allocate throws std::bad_alloc when
// memory runs out.  Before the memory start-up (UMemory_Init) the blocks
// come from the C++ heap (UMemory_FastNew); a container must not outlive the
// memory set-up it took its blocks from.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiln/cmn/heap.h"

template <class T>
struct UFastAllocator {
  using value_type = T;
  static_assert(alignof(T) <= 16, "pool blocks are aligned to 16 bytes at most");

  UFastAllocator() noexcept = default;
  template <class U>
  UFastAllocator(const UFastAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    void* p = UMemory_FastNew(bytes(n));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { UMemory_FastDelete(p, bytes(n)); }

  template <class U>
  bool operator==(const UFastAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static size_t bytes(size_t n) {
    size_t b = n * sizeof(T);
    // Cells are only 8-aligned: over-aligned types take pool blocks.
    if constexpr (alignof(T) > 8) b = b > UMEMORY_LARGESTCELL ? b : UMEMORY_LARGESTCELL + 1;
    return b;
  }
};

template <class T>
using UVector = std::vector<T, UFastAllocator<T>>;
template <class T>
using UList = std::list<T, UFastAllocator<T>>;
template <class T>
using UDeque = std::deque<T, UFastAllocator<T>>;
using UString = std::basic_string<char, std::char_traits<char>, UFastAllocator<char>>;
template <class K, class V, class C = std::less<K>>
using UMap = std::map<K, V, C, UFastAllocator<std::pair<const K, V>>>;
template <class K, class V, class C = std::less<K>>
using UMultiMap = std::multimap<K, V, C, UFastAllocator<std::pair<const K, V>>>;
template <class K, class C = std::less<K>>
using USet = std::set<K, C, UFastAllocator<K>>;
template <class K, class V, class H = std::hash<K>, class E = std::equal_to<K>>
using UHashMap = std::unordered_map<K, V, H, E, UFastAllocator<std::pair<const K, V>>>;
template <class K, class H = std::hash<K>, class E = std::equal_to<K>>
using UHashSet = std::unordered_set<K, H, E, UFastAllocator<K>>;

// Base of small objects that come from heap slot 0's cells by their size
// class (UMemory_FastNew) and go back there; deleting through a base pointer
// needs a virtual destructor, which hands the object's own size back.
struct UFastObject {
  static void* operator new(size_t size) {
    void* p = UMemory_FastNew(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void operator delete(void* p, size_t size) noexcept { UMemory_FastDelete(p, size); }
  // Cells are only 8-aligned: over-aligned objects (up to 16) take pool
  // blocks.
  static void* operator new(size_t size, std::align_val_t) { return operator new(PoolBlock(size)); }
  static void operator delete(void* p, size_t size, std::align_val_t) noexcept {
    UMemory_FastDelete(p, PoolBlock(size));
  }

 private:
  static size_t PoolBlock(size_t size) { return size > UMEMORY_LARGESTCELL ? size : UMEMORY_LARGESTCELL + 1; }
};
