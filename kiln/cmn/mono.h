// The "mono" print device: an 80 x 25 text screen of {character,
// attribute} cells kept in the library's own memory (4000 bytes).
//
// MONO_print understands backspace (8), tab (9), line feed (10), vertical
// tab (11: to the top of the scrolling region), form feed (12: clear) and
// 14, which makes the next character the new attribute.  Output happens at
// level 2 and above.
#pragma once

#include <cstdint>

constexpr int32_t MONO_COLUMNS = 80;
constexpr int32_t MONO_ROWS = 25;
constexpr int32_t MONO_BYTES = MONO_COLUMNS * MONO_ROWS * 2;

void MONO_print(const char* text);
// Moves the cursor when the cell is on the screen, then prints the
// formatted text (255 characters at most).  Returns 0.
int32_t MONO_printat(int32_t column, int32_t row, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void MONO_clear();
void MONO_settop(int32_t row);    // 0..24
void MONO_settab(int32_t width);  // >= 1
// 0 the monochrome page, 1 the colour page: two screens of our own.
void MONO_setbase(int32_t adapter);
void MONO_setlevel(int32_t level);
int32_t MONO_level();
// Restores cursor (row 12), attribute 7, tab 8, top 0, level 2, page 0,
// and clears both screens.
void MONO_reset();

// For inspection: the current screen, the cursor (a byte offset) and the
// attribute.
const uint8_t* MONO_screen();
int32_t MONO_cursor();
int32_t MONO_attribute();
