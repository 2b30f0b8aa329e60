// Generic in-place sort.
#pragma once

#include <cstddef>

// compare(a, b) < 0, == 0, > 0 as a sorts before, with or after b.
using SortCompare = int (*)(const void* a, const void* b);

// Sorts count elements of width bytes in place (not stable).  Reentrant: any
// number of sorts may run at once, including one from inside a comparison.
// A comparison that is not a consistent order gives some order of the
// elements, never an access outside the array.
void SORT_sort(void* base, size_t count, size_t width, SortCompare compare);
