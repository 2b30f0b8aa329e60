// Stands in until the data-path module is built (see datapath_hook.h).
#include "kiln/cmn/datapath_hook.h"

#include <atomic>

namespace {
std::atomic<DataPathMissingFileHook> g_hook{nullptr};
}

DataPathMissingFileHook DataPath_SetMissingFileHook(DataPathMissingFileHook hook) {
  return g_hook.exchange(hook);
}

DataPathMissingFileHook DataPath_GetMissingFileHook() { return g_hook.load(); }
