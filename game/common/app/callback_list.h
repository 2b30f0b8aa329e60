// Callback lists: named, priority-ordered lists of per-tick callbacks.  The
// race session runs "Sc32" on even ticks and "Sc64" on every tick; smaller
// priorities run first, equal priorities in the order they were added.
#pragma once

#include <cstdint>

using CallbackFunction = void (*)(void* argument);

constexpr int32_t kCallbackEmptyPriority = 32766;

struct CallbackEntry {
  int32_t priority;
  CallbackFunction function;  // may be null: kept in place, skipped by Run
  void* argument;
};

struct CallbackList {
  char name[16];
  int32_t capacity;
  int32_t count;
  CallbackEntry* entries;  // capacity + 1 records
};

// A new list with room for capacity entries (null, reported, for a negative
// capacity).
CallbackList* CallbackList_Create(const char* name, int32_t capacity);
void CallbackList_Destroy(CallbackList* list);
// Inserts behind every entry of a priority not greater than the new one.
// A full list refuses the entry with a report and returns false.
bool CallbackList_Add(CallbackList* list, CallbackFunction function, void* argument,
                      int32_t priority);
// Removes the first entry with this function and argument; true when found.
bool CallbackList_Remove(CallbackList* list, CallbackFunction function, void* argument);
// Calls the entries in order (the count is read again before each entry).
void CallbackList_Run(CallbackList* list);
