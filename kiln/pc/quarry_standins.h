// Narrow KILN services that the rendering-driver binding needs and that
// later work builds properly: the main window (GRAPH_*), the timer task list
// (SYNCTASK_*) and debug print (PRINT_printf).  Each stands in until its own
// module exists; see "Stand-ins" in docs/architecture.md.
#pragma once

#include <cstdint>

#include "drivers/include/quarry_driver.h"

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

// --- Timer task list (stands in until the KILN timer module is built) -----
using SyncTaskFunc = int32_t (*)();
// Adds a task run by SYNCTASK_run (period and flags are kept, not used: every
// run calls every task).  Non-zero on success.
int32_t SYNCTASK_add(SyncTaskFunc task, int32_t period, int32_t flags);
// Removes a task; non-zero when it was present.
int32_t SYNCTASK_remove(SyncTaskFunc task);
// Runs every task once and ORs their results.
int32_t SYNCTASK_run();

// --- Debug print (stands in until the KILN debug-output module is built) --
// Formats at most 2 KB; channel 2 and 6 texts go to stderr when the
// environment variable "PRINT_CHANNEL" lists the channel, else nowhere.
void PRINT_printf(int32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
