// The pooled allocator for standard containers, over chunky_alloc on heap
// slot 0 (the RAM pool), and the opt-in container aliases that use it.
//
// Blocks of up to 256 bytes come from the slot's cells, larger ones are pool
// blocks.  Types aligned beyond 8 bytes always take pool blocks, whose data is
// aligned to the pool's block alignment.  allocate throws std::bad_alloc when
// memory runs out.  The memory start-up (UMemory_Init) must have run.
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
    void* p = chunky_alloc::allocate(bytes(n), 0);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { chunky_alloc::deallocate(p, bytes(n), 0); }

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
