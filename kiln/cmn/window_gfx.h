// What the window, mouse and activation code use of KILN graphics: the
// display record's release, the draw-window calls, the remap table, the
// display-mode chooser and a few shared words.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/palette.h"

struct GraphState;

// Under the SystemLock, releases the record's display (null: the main
// record) and clears its display fields; nothing when it has none.
void GRAPH_releasedisplay(GraphState* graph);
// 1 while the rendering driver holds the system lock.
extern std::atomic<int32_t> DriverLockFlag;
// Calls of the window-changed hook.
extern std::atomic<int32_t> WindowChangedCount;
// The 8-bit pixel remap table (the colour remap table of the palettes).
#define PixelRemapTable RemapTable
// The on-screen pointer the mouse publishes.
struct DisplayPointerRecord {
  std::atomic<int32_t> x{0}, y{0};
};
extern DisplayPointerRecord DisplayPointer;
// 1-based index of the driver's display mode closest to the request (the
// binding's mode matcher; flag is the depth-buffer kind), 0 when none.
int32_t DISPLAY_choosemode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag);
// The render context's state-block call (installed by the 3D layer).
using GraphStateBlockFn = void (*)(const void* block);
void GRAPH_setstateblockfn(GraphStateBlockFn fn);
GraphStateBlockFn GRAPH_getstateblockfn();
