// Generic in-place sort: partitioning down to short ranges, then one
// straight-insertion pass.
#include "kiln/cmn/sort.h"

#include <utility>

namespace {

// One sort's comparison and element width, kept on the caller's stack so
// that sorts never share state.
struct Sorter {
  unsigned char* base;
  size_t width;
  SortCompare compare;

  unsigned char* at(size_t i) const { return base + i * width; }
  int cmp(size_t i, size_t j) const { return compare(at(i), at(j)); }
  void swap(size_t i, size_t j) const {
    if (i == j) return;
    unsigned char* a = at(i);
    unsigned char* b = at(j);
    for (size_t k = 0; k < width; ++k) std::swap(a[k], b[k]);
  }

  // Partitions [lo, hi] around its middle element and returns the pivot's
  // final place: everything before it is not greater, everything after it
  // not smaller.  The pivot moves when a scan has to pass it.
  size_t partition(size_t lo, size_t hi) const {
    const size_t m = hi - lo + 1;
    size_t p = lo + m / 2;
    if (m >= 6) {
      // Median of first, middle and last into the middle.
      size_t big = cmp(lo, p) > 0 ? lo : p;
      size_t small = big == lo ? p : lo;
      size_t pick = big;
      if (cmp(big, hi) > 0) {
        pick = small;
        if (cmp(small, hi) < 0) pick = hi;
      }
      swap(pick, p);
    }
    size_t i = lo, j = hi;
    for (;;) {
      while (i < p && cmp(i, p) <= 0) ++i;
      while (j > p && cmp(j, p) >= 0) --j;
      if (i == p && j == p) break;
      if (i < p && j > p) {
        swap(i, j);
        ++i;
        --j;
      } else if (i < p) {
        // Only the left side holds a greater element: the pivot moves left
        // to its place and the element goes to the pivot's old place.
        swap(i, p);
        j = p - 1;
        p = i;
      } else {
        swap(j, p);
        i = p + 1;
        p = j;
      }
    }
    return p;
  }

  // Partitions until every range is shorter than 4 elements; recursion only
  // into the smaller part, so the depth is at most log2(n).
  void partition_range(size_t lo, size_t hi) const {
    while (hi - lo + 1 >= 4) {
      const size_t p = partition(lo, hi);
      const size_t left = p - lo, right = hi - p;
      if (left < right) {
        if (left >= 4) partition_range(lo, p - 1);
        if (right < 4) return;
        lo = p + 1;
      } else {
        if (right >= 4) partition_range(p + 1, hi);
        if (left < 4) return;
        hi = p - 1;
      }
    }
  }
};

}  // namespace

void SORT_sort(void* base, size_t count, size_t width, SortCompare compare) {
  if (count < 2 || width == 0 || base == nullptr || compare == nullptr) return;
  const Sorter s{static_cast<unsigned char*>(base), width, compare};
  if (count >= 4) s.partition_range(0, count - 1);
  // The smallest element lies among the first four: every short range left
  // by the partitioning holds nothing greater than what follows it.
  const size_t scan = count < 4 ? count : 4;
  size_t smallest = 0;
  for (size_t i = 1; i < scan; ++i)
    if (s.cmp(i, smallest) < 0) smallest = i;
  s.swap(0, smallest);
  // Straight insertion.  Element 0 stops every scan of a consistent order;
  // the bounds test keeps an inconsistent comparison inside the array.
  for (size_t i = 1; i < count; ++i) {
    size_t j = i;
    while (j > 0 && s.cmp(j - 1, j) > 0) {
      s.swap(j - 1, j);
      --j;
    }
  }
}
