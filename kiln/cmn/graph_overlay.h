// KILN graphics calls made by the program's activation handling: the movie
// overlay close and reopen.  (WINDOW_deselect is in kiln/cmn/drawwin.h.)
//
// STAND-IN: KILN graphics' movie overlay is built later; these do nothing.
#pragma once

#include <cstdint>

void VIDEO_closeoverlay();
void VIDEO_openoverlay(int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags,
                       int32_t noOverlay);
// Tests: a hook told the name of every call ("VIDEO_closeoverlay", ...).
void GRAPHOVERLAY_sethook(void (*hook)(const char* name));
