/*
 * Renders text into one of two in-memory pages of character and attribute byte pairs. The printing
 * calls share one interpreter, which writes cells at a byte cursor, acts on control codes and
 * scrolls when the cursor runs past the page. Both pages share the cursor, attribute, tab width
 * and top row, so switching pages keeps them. One lock guards all this state, and a level below 2
 * turns printing, clearing and the setters other than the level's own into no-ops.
 */
#include "kiln/cmn/mono.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
constexpr int32_t kRow = MONO_COLUMNS * 2;  // 160 bytes

std::recursive_mutex g_lock;
uint8_t g_pages[2][MONO_BYTES];
uint8_t* g_screen = g_pages[0];
int32_t g_cursor = 12 * kRow;
uint8_t g_attribute = 7;
int32_t g_tab = 8;
int32_t g_top = 0;
int32_t g_level = 2;

// Rows above g_top stay put. With g_top 0, 3840 bytes move up one row; with g_top 24 nothing moves
// and only the last row is cleared.
void scroll() {
  int32_t from = (g_top + 1) * kRow;
  int32_t to = g_top * kRow;
  std::memmove(g_screen + to, g_screen + from, static_cast<size_t>((MONO_ROWS - 1) * kRow - to));
  std::memset(g_screen + (MONO_ROWS - 1) * kRow, 0, kRow);
  g_cursor = (MONO_ROWS - 1) * kRow;
}

// The caller holds g_lock. prev is local, so a 14 that ends the text does not affect the next
// call.
void print_locked(const char* text) {
  int32_t prev = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    int32_t c = *p;
    if (prev == 14) {
      g_attribute = static_cast<uint8_t>(c);
      prev = 0;
      continue;
    }
    prev = c;
    int32_t row = g_cursor / kRow;
    if (c >= 32) {
      // The cursor may rest at 4000 after the last cell is filled; the page scrolls only when
      // another character needs a cell.
      if (g_cursor >= MONO_BYTES) scroll();
      g_screen[g_cursor] = static_cast<uint8_t>(c);
      g_screen[g_cursor + 1] = g_attribute;
      g_cursor += 2;
    } else if (c == 8) {
      if (g_cursor >= 2) g_cursor -= 2;
    } else if (c == 9) {
      if (g_tab >= 2) {
        int32_t column = (g_cursor % kRow) / 2;
        // With width 8, column 10 goes to 8 * (10 / 8 + 1) = 16.
        g_cursor = (row * MONO_COLUMNS + g_tab * (column / g_tab + 1)) * 2;
      }
    } else if (c == 10) {
      g_cursor = (row + 1) * kRow;
      if (g_cursor >= MONO_BYTES) scroll();
    } else if (c == 11) {
      g_cursor = g_top * kRow;
    } else if (c == 12) {
      std::memset(g_screen, 0, MONO_BYTES);
      g_cursor = g_top * kRow;
    }
  }
}
}  // namespace

void MONO_print(const char* text) {
  if (!text) return;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level < 2) return;
  print_locked(text);
}

int32_t MONO_printat(int32_t column, int32_t row, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level < 2) return 0;
  // A cell off the screen leaves the cursor alone, and the text prints where it stood.
  if (column >= 0 && column < MONO_COLUMNS && row >= 0 && row < MONO_ROWS)
    g_cursor = (row * MONO_COLUMNS + column) * 2;
  print_locked(text);
  return 0;
}

void MONO_clear() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level < 2) return;
  std::memset(g_screen, 0, MONO_BYTES);
}

void MONO_settop(int32_t row) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level >= 2 && row >= 0 && row < MONO_ROWS) g_top = row;
}

void MONO_settab(int32_t width) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level >= 2 && width >= 1) g_tab = width;
}

void MONO_setbase(int32_t adapter) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (g_level >= 2) g_screen = g_pages[adapter == 1 ? 1 : 0];
}

void MONO_setlevel(int32_t level) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // Works at any level, or printing could not be turned back on.
  g_level = level;
}

int32_t MONO_level() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_level;
}

void MONO_reset() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  std::memset(g_pages, 0, sizeof g_pages);
  g_screen = g_pages[0];
  g_cursor = 12 * kRow;
  g_attribute = 7;
  g_tab = 8;
  g_top = 0;
  g_level = 2;
}

const uint8_t* MONO_screen() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_screen;
}

int32_t MONO_cursor() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_cursor;
}

int32_t MONO_attribute() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_attribute;
}
