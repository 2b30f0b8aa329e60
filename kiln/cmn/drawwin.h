// Draw windows and screen capture.
//
// All 2D drawing goes into the current draw window.  A DrawWindow is a
// rectangle of pixels: memory the library allocated (a memory window, whose
// pixels are also a Shape), the pixels of an existing shape, or one of the
// driver's two display pages (1 visible, 2 hidden).  Selecting a window
// copies its record into CurrentWindow, which every drawing operation reads.
// Selecting a page locks it, so drawing goes straight into its pixels; a page
// that is current but not locked (pixels null) is drawn through the driver
// as textured quads.
//
// A memory window is one block: the record, a 16-byte Shape header (type,
// width, height) and the pixels; pitch = (width x storage bits + 7) / 8.
// All of this runs on the drawing thread; nothing here is locked.
#pragma once

#include <cstdint>

#include "kiln/cmn/shape.h"

constexpr uint32_t WINDOW_MAGIC = 0x57494E44;        // 'WIND'
constexpr uint32_t WINDOW_KILLEDMAGIC = 0x57494E6B;  // 'WINk'

struct DrawWindow {
  uint32_t magic;
  int32_t width, height;
  uint8_t type;          // shape type byte of the pixels
  uint8_t bits;          // bits per pixel of the type (15 for 1555)
  uint8_t storagebits;   // 16 when bits is 15, else bits
  uint8_t sizeshift;     // floor(log2(storage bits)) - 3
  uint8_t driverwindow;  // 0 memory; 1 visible page; 2 hidden page; 255 memory
  int32_t clipx0, clipy0;  // inclusive
  int32_t clipx1, clipy1;  // exclusive
  int32_t pitch;           // bytes from one row to the next
  Shape* shape;            // the shape whose pixels the window uses
  uint8_t* pixels;         // row 0; null for a page that is not locked
};

// The saved draw-window state: the current block and the visible page.
struct WindowState {
  DrawWindow current;
  DrawWindow visible;
};

extern DrawWindow CurrentWindow;

// Bytes in front of a memory window's pixels (record + shape header).
constexpr int64_t WINDOW_HEADERBYTES = static_cast<int64_t>(sizeof(DrawWindow)) + 16;

DrawWindow* WINDOW_create(int32_t width, int32_t height, int32_t depth, uint32_t memflags, int32_t report);
DrawWindow* WINDOW_new(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
DrawWindow* WINDOW_newquiet(int32_t width, int32_t height, int32_t depth, uint32_t memflags);
// A window record over the shape's pixels (the shape stays the caller's).
DrawWindow* WINDOW_fromshape(Shape* shape, uint32_t memflags);
void WINDOW_kill(DrawWindow* window);

// 1, or 0 when a driver page cannot be locked (drawing then goes into a
// small scratch window).
int32_t WINDOW_set(DrawWindow* window);
int32_t WINDOW_display();
int32_t WINDOW_hidden();
void WINDOW_deselect();
DrawWindow* WINDOW_displayrecord();
DrawWindow* WINDOW_hiddenrecord();
// Releases the lock and shows the hidden page; WINDOW_flush flushes the
// driver's queued drawing.
void WINDOW_flip();
void WINDOW_flush();
// 1 while a driver page lock is held.
bool WINDOW_lockheld();

void WINDOW_savestate(WindowState* state);
void WINDOW_restorestate(const WindowState* state);

// Clamps into the current window (or the display size when it has none).
// Nothing orders x0 before x1: an inverted rectangle draws nothing.
void WINDOW_setclip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void WINDOW_resetclip();
// The float copy of the clip rectangle the driver drawing path reads.
void WINDOW_floatclip(float* x0, float* y0, float* x1, float* y1);

int64_t WINDOW_pixeloffset(int32_t x, int32_t y);
uint8_t* WINDOW_pixeladdr(int32_t x, int32_t y);
uint32_t WINDOW_getpixel(int32_t x, int32_t y);
// Writes a pixel value inside the clip rectangle (memory or locked page).
void WINDOW_putpixel(int32_t x, int32_t y, uint32_t value);
void WINDOW_readrect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* buffer);

// Copies window pixels into a shape of the window's type at (x, y), and
// the forms that take the position from the shape.
void SHAPE_grab(Shape* shape, int32_t x, int32_t y);
void SHAPE_grabat(Shape* shape);
void SHAPE_grabcentred(Shape* shape, int32_t x, int32_t y);

// TGA screenshots of the current window's clip rectangle.
int64_t WINDOW_tgasize();
void WINDOW_buildtga(uint8_t* buffer);
int32_t WINDOW_savetga(const char* name);
int32_t WINDOW_screenshot(int32_t flags, const char* name);

// Start state of the module (current block empty, page records 640 x 480,
// scratch window and lock gone).  For shut-down and tests.
void WINDOW_reset();
