// The frame-rate meter: counts frames, takes one sample per second of
// KILN timer ticks and averages the last eight samples.  Main thread only.
#pragma once

#include <cstdint>

using FrameratePrint = int32_t (*)(int32_t x, int32_t y, const char* format, ...);

// Counts a frame; returns the average frames per second.  With a print
// function, prints "rate=..  avg=..  <clock>" at (x, y), at most once per
// `interval` seconds (0: every call).
float framerate(int32_t x, int32_t y, FrameratePrint print, int32_t interval);
void framerate_reset();
float framerate_average();
// Flag 1 (mono level 3 or more): print on the mono screen; flag 2: draw
// with the default font.  Each flag counts the frame once more.
float framerate_update(int32_t flags);
// Formats (511 characters at most) and draws the text at (x, y) with the
// default font (nothing while there is none).
int32_t framerate_drawtext(int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Last one-second count.
int32_t framerate_lastrate();
