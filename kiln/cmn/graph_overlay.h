// KILN graphics calls made by the program's activation handling: the draw
// window deselect and the movie overlay close/reopen.
//
// STAND-IN: KILN graphics' draw windows and movie overlay are built later;
// these do nothing.  (WINDOW_deselect is the window module's when that
// module is present.)
#pragma once

#include <cstdint>

void WINDOW_deselect();
void VIDEO_closeoverlay();
void VIDEO_openoverlay(int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags,
                       int32_t noOverlay);
// Tests: a hook told the name of every call ("WINDOW_deselect", ...).
void GRAPHOVERLAY_sethook(void (*hook)(const char* name));
