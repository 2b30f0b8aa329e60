// Narrow KILN services that the rendering-driver binding needs and that
// later work builds properly: the main window (GRAPH_*).  It stands in until
// its own module exists; see "Stand-ins" in docs/architecture.md.  The task
// list and debug print it once stood in for are the real ones now.
#pragma once

#include <cstdint>

#include "drivers/include/quarry_driver.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"

// --- Main window (stands in until the KILN window module is built) --------
// Creates the main window record (width, height, full screen).  An SDL2
// window is made only after GRAPH_usesdlwindow(1); otherwise the record has
// no SDL window and drivers stay headless.  Non-zero on success.
int32_t GRAPH_init(int32_t width, int32_t height, int32_t fullscreen);
// Closes the main window (nothing when none).
void GRAPH_shutdown();
// The main window record (a QuarryWindow*), null when there is none.
void* GRAPH_getwindowhandle();
// Installs (or removes, with null) the handler of a window message id and
// returns the previous one; GRAPH_getmsghandler reads it.
QuarryMessageHandler GRAPH_setmsghandler(uint32_t message, QuarryMessageHandler handler);
QuarryMessageHandler GRAPH_getmsghandler(uint32_t message);
// Whether GRAPH_init makes a real SDL2 window (off by default).
void GRAPH_usesdlwindow(int32_t on);
