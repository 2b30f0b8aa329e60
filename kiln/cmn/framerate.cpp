/*
 * Every reading passes through framerate(), which counts the call as a frame, closes a sample when
 * enough timer ticks have passed and may print. framerate_average() and framerate_update() call it
 * too, so they also add frames. All state is in the plain file-scope variables below, which
 * framerate_reset() clears.
 */
#include "kiln/cmn/framerate.h"

#include <cstdarg>
#include <cstdio>

#include "kiln/cmn/error.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mono.h"
#include "kiln/cmn/timer.h"

namespace {
int32_t g_frames = 0;
int32_t g_last_sample = 0;
int32_t g_last_rate = 0;
int32_t g_history[8] = {};
float g_average = 0.0f;
int32_t g_last_print = 0;
}  // namespace

float framerate(int32_t x, int32_t y, FrameratePrint print, int32_t interval) {
  ++g_frames;
  int32_t now = TIMER_clock.load();
  int32_t rate = TIMERHZ.load();
  if (rate == 0) KILN_ERROR("framerate - TIMERHZ NOT SET!\n");
  int32_t since = now - g_last_sample;
  // A negative difference means the clock was set back; closing the sample then gives a new
  // starting point.
  if (since >= rate || since < 0) {
    g_last_rate = g_frames;
    // An average of 0 means no history yet: the first count fills all eight places, so 60 frames
    // average 60 at once instead of climbing from 7.5.
    if (g_average == 0.0f)
      for (int32_t& h : g_history) h = g_frames;
    for (int i = 0; i < 7; ++i) g_history[i] = g_history[i + 1];
    g_history[7] = g_frames;
    int32_t sum = 0;
    for (int32_t h : g_history) sum += h;
    g_average = static_cast<float>(sum) * 0.125f;
    g_frames = 0;
    g_last_sample = now;
  }
  if (interval > 0 && now - g_last_print < interval * rate) return g_average;
  g_last_print = now;
  if (print) print(x, y, "rate=%2d  avg=%2.2f  %d \n", g_last_rate, static_cast<double>(g_average), now);
  return g_average;
}

void framerate_reset() {
  g_frames = 0;
  g_last_rate = 0;
  g_average = 0.0f;
  g_last_print = 0;
  g_last_sample = TIMER_clock.load();
}

float framerate_average() { return framerate(0, 0, nullptr, 0); }

float framerate_update(int32_t flags) {
  if ((flags & 1) && MONO_level() >= 3) framerate(0, 0, &MONO_printat, 1);
  if (flags & 2) framerate(0, 0, &framerate_drawtext, 1);
  return framerate(0, 0, nullptr, 0);
}

int32_t framerate_drawtext(int32_t x, int32_t y, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  if (FontObject* font = FONT_default()) FONT_drawstring(font, static_cast<float>(x), static_cast<float>(y), text);
  return 0;
}

int32_t framerate_lastrate() { return g_last_rate; }
