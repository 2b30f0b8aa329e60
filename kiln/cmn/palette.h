// The current palette and the colour remap table.
//
// CurrentPalette: 256 ARGB words (alpha in the top byte), the palette of
// every 8-bit window and of 8-bit shapes without a palette record; all 0 at
// start.  RemapTable: 256 bytes, entry i = i at start; whole-shape
// conversions that ask for it and some 8-bit writers substitute indexes
// through it.  Triples are red, green, blue bytes: 8-bit (0-255) or VGA
// 6-bit (0-63).  Drawing is single-threaded; these tables are not locked.
#pragma once

#include <cstdint>

struct GraphState;

extern uint32_t CurrentPalette[256];
extern uint8_t RemapTable[256];

// Set entries first .. first + count - 1 (clamped to 0..255: a run past
// entry 255 is cut there), then push them to an open 8-bit display.
void PALETTE_setrgb(int32_t first, int32_t count, const uint8_t* triples);
void PALETTE_setargb(int32_t first, int32_t count, const uint32_t* words);
void PALETTE_setvga(int32_t first, int32_t count, const uint8_t* triples);
void PALETTE_getrgb(int32_t first, int32_t count, uint8_t* triples);
void PALETTE_getargb(int32_t first, int32_t count, uint32_t* words);
// Pushes entries to the display's hardware palette when a display of 8
// bits or fewer is open (null: the main record); otherwise nothing.
void PALETTE_apply(GraphState* display, int32_t first, int32_t count);
// Reports that VGA palettes are obsolete; does nothing else.
void getvgapalette();

// Batch conversions; they do not touch the current palette.  The ARGB forms
// give entry 255 alpha 0 (index 255 reads as transparent), every other 0xFF.
void PALETTE_vgatorgb(int32_t count, const uint8_t* in, uint8_t* out);
void PALETTE_vgatoargb(int32_t count, const uint8_t* in, uint32_t* out);
void PALETTE_rgbtovga(int32_t count, const uint8_t* in, uint8_t* out);
void PALETTE_rgbtoargb(int32_t count, const uint8_t* in, uint32_t* out);
void PALETTE_argbtovga(int32_t count, const uint32_t* in, uint8_t* out);
void PALETTE_argbtorgb(int32_t count, const uint32_t* in, uint8_t* out);

void REMAP_set(const uint8_t* table);
void REMAP_get(uint8_t* table);
// Copies `count` bytes into RemapTable from index `first` (clamped).
void REMAP_setpart(int32_t first, int32_t count, const uint8_t* bytes);

// Hardware palette of the display (an 8-bit display's entries and the range
// changed since the last upload); read by tests and the display code.
struct HardwarePalette {
  uint8_t entries[256][4];  // red, green, blue, flags
  int32_t changed_first = 256, changed_last = -1;
};
HardwarePalette& PALETTE_hardware();
// The upload to the display (setwinpalette): sends the changed range and,
// windowed, reads all 256 entries back.  Replaceable for tests.
using PaletteUploadFn = void (*)(HardwarePalette* palette, int32_t windowed);
void PALETTE_setupload(PaletteUploadFn fn);
// Start state: palette 0, remap identity, hardware range empty.
void PALETTE_reset();
