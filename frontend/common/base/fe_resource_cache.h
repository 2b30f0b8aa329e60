// A reference-counted cache of loaded resources (fonts, mostly) keyed by
// their file name in lower case.  Every user acquires what it needs and
// releases it; the last release calls the resource's free function.
// Main thread only.
#pragma once

#include <cstdint>

// Loads a resource from its (lower-cased) file name; null when it cannot.
using FEResourceLoad = void* (*)(const char* name, int32_t argument);
using FEResourceFree = void (*)(void* resource);

// Makes the empty cache (a cache that exists is freed first).
void FEResourceCache_Create();
// Frees every resource still held through its free function, reporting
// each as a warning (a user never released it), and forgets the cache.
void FEResourceCache_Free();
// The resource of the name: a cached one gains a reference; else load
// (lower-cased name, argument) is called and a resource it gives is cached
// with one reference.  Null when the load fails (nothing is cached then) or
// the name, load or free function is missing (reported).
void* FEResourceCache_Acquire(const char* name, int32_t argument, FEResourceLoad load,
                              FEResourceFree free);
// Drops one reference; the last calls the free function and forgets the
// entry.  A resource that is not cached is left alone.
void FEResourceCache_Release(void* resource);
// References held on the resource (0 when it is not cached).
int32_t FEResourceCache_References(const void* resource);
