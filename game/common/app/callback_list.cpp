/*
 * Keeps callbacks in an array sorted by rising priority, so a run is a plain walk from the front.
 * The array is allocated once at creation and does not grow. Slots from count upward hold empty
 * records, which removal restores. No function takes a lock, so a list must not be changed by two
 * threads at once.
 */
#include "game/common/app/callback_list.h"

#include <cstring>
#include <new>

#include "kiln/cmn/error.h"

CallbackList* CallbackList_Create(const char* name, int32_t capacity) {
  if (capacity < 0) {
    KILN_ERROR("CallbackList_Create - bad capacity %d for list %s\n", capacity, name ? name : "");
    return nullptr;
  }
  auto* list = new (std::nothrow) CallbackList{};
  if (!list) return nullptr;
  // Keeps at most 15 characters; the zeroed struct supplies the terminator.
  std::strncpy(list->name, name ? name : "", sizeof(list->name) - 1);
  list->capacity = capacity;
  list->count = 0;
  list->entries = new (std::nothrow) CallbackEntry[static_cast<size_t>(capacity) + 1];
  if (!list->entries) {
    delete list;
    KILN_ERROR("CallbackList_Create - out of memory for list %s\n", name ? name : "");
    return nullptr;
  }
  for (int32_t i = 0; i <= capacity; ++i) list->entries[i] = {kCallbackEmptyPriority, nullptr, nullptr};
  return list;
}

void CallbackList_Destroy(CallbackList* list) {
  if (!list) return;
  delete[] list->entries;
  delete list;
}

bool CallbackList_Add(CallbackList* list, CallbackFunction function, void* argument,
                      int32_t priority) {
  if (!list) return false;
  const int32_t n = list->count;
  if (n >= list->capacity) {
    KILN_ERROR("CallbackList_Add - list %s is full (%d entries)\n", list->name, list->capacity);
    return false;
  }
  // The new entry goes before the first strictly greater priority: adding 5 to 1, 5, 9 gives at =
  // 2 and moves only the 9.
  int32_t at = n;
  for (int32_t i = 0; i < n; ++i) {
    if (list->entries[i].priority > priority) {
      at = i;
      break;
    }
  }
  // Moves from the back, so no entry is overwritten before it is copied.
  for (int32_t i = n; i > at; --i) list->entries[i] = list->entries[i - 1];
  list->entries[at] = {priority, function, argument};
  list->count = n + 1;
  return true;
}

bool CallbackList_Remove(CallbackList* list, CallbackFunction function, void* argument) {
  if (!list || list->count <= 0) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    const CallbackEntry& e = list->entries[i];
    if (e.function == function && e.argument == argument) {
      for (int32_t j = i; j + 1 < list->count; ++j) list->entries[j] = list->entries[j + 1];
      list->count -= 1;
      list->entries[list->count] = {kCallbackEmptyPriority, nullptr, nullptr};
      return true;
    }
  }
  return false;
}

void CallbackList_Run(CallbackList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    // A copy, so the record being called stays intact if the callback edits the list.
    const CallbackEntry e = list->entries[i];
    if (e.function) e.function(e.argument);
  }
}
