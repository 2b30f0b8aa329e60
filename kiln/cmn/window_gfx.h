// What the window and mouse modules need of KILN graphics: the display
// record and a few of its values and calls.  They stand in here until KILN
// graphics is built (see "Stand-ins" in docs/architecture.md); the display
// code then owns them.
#pragma once

#include <atomic>
#include <cstdint>

struct GraphState;

// Releases the record's display (null: the main record); here only clears
// the display fields.
void GRAPH_releasedisplay(GraphState* graph);
// Clears the current draw window.
void WINDOW_deselect();
// Saves and restores the draw-window state (96-byte buffer).
void WINDOW_savestate(void* buffer);
void WINDOW_restorestate(const void* buffer);
// 1 while the rendering driver holds the system lock.
extern std::atomic<int32_t> DriverLockFlag;
// Calls of the window-changed hook.
extern std::atomic<int32_t> WindowChangedCount;
// The 8-bit pixel remap table.
extern uint8_t PixelRemapTable[256];
// The on-screen pointer the mouse publishes.
struct DisplayPointerRecord {
  std::atomic<int32_t> x{0}, y{0};
};
extern DisplayPointerRecord DisplayPointer;
// 1-based index of the closest display mode, 0 when none.
int32_t DISPLAY_choosemode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag);
// The render context's state-block call (installed by the 3D layer).
using GraphStateBlockFn = void (*)(const void* block);
void GRAPH_setstateblockfn(GraphStateBlockFn fn);
GraphStateBlockFn GRAPH_getstateblockfn();
