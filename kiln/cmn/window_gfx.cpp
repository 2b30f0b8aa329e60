// The display record, its release, the display-mode chooser and the words
// KILN graphics shares with the window and mouse modules.
#include "kiln/cmn/window_gfx.h"

#include <cstring>

#include "kiln/cmn/lock.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/driver_backend.h"

GraphState GraphMain;
std::atomic<int32_t> DriverLockFlag{0};
std::atomic<int32_t> WindowChangedCount{0};
DisplayPointerRecord DisplayPointer;

namespace {
// The render context's state-block call, installed by the 3D layer library.
std::atomic<GraphStateBlockFn> g_stateblock{nullptr};
}

void GRAPH_releasedisplay(GraphState* graph) {
  GraphState* g = graph ? graph : &GraphMain;
  if (!g->display) return;
  LockNode* lock = SystemLock.load();
  if (lock) LOCK_enter(lock);
  g->display = nullptr;
  g->displayopen = 0;
  if (lock) LOCK_leave(lock);
}

int32_t DISPLAY_choosemode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag) {
  return QUARRY_findmode(width, height, depth, buffers, flag);
}

void GRAPH_setstateblockfn(GraphStateBlockFn fn) { g_stateblock.store(fn); }
GraphStateBlockFn GRAPH_getstateblockfn() { return g_stateblock.load(); }
