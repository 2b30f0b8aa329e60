// Display values the window module reads and writes, standing in for KILN
// graphics until it is built.
#include "kiln/cmn/window_gfx.h"

#include <cstring>

#include "kiln/cmn/window.h"
#include "kiln/pc/quarry.h"

GraphState GraphMain;
std::atomic<int32_t> DriverLockFlag{0};
std::atomic<int32_t> WindowChangedCount{0};
uint8_t PixelRemapTable[256];
DisplayPointerRecord DisplayPointer;

namespace {
std::atomic<GraphStateBlockFn> g_stateblock{nullptr};
}

void GRAPH_releasedisplay(GraphState* graph) {
  GraphState* g = graph ? graph : &GraphMain;
  if (!g->display) return;
  g->display = nullptr;
  g->displayopen = 0;
}

void WINDOW_deselect() {}
void WINDOW_savestate(void* buffer) {
  if (buffer) std::memset(buffer, 0, 96);
}
void WINDOW_restorestate(const void*) {}

int32_t DISPLAY_choosemode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag) {
  return QUARRY_findmode(width, height, depth, buffers, flag);
}

void GRAPH_setstateblockfn(GraphStateBlockFn fn) { g_stateblock.store(fn); }
GraphStateBlockFn GRAPH_getstateblockfn() { return g_stateblock.load(); }
