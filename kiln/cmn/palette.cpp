// The current palette, the remap table and palette conversions.
#include "kiln/cmn/palette.h"

#include <cstring>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/driver_backend.h"

uint32_t CurrentPalette[256];
uint8_t RemapTable[256] = {
#define R4(n) n, n + 1, n + 2, n + 3
#define R16(n) R4(n), R4(n + 4), R4(n + 8), R4(n + 12)
#define R64(n) R16(n), R16(n + 16), R16(n + 32), R16(n + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
};

namespace {

HardwarePalette g_hardware;
// While this is null PALETTE_apply skips the send but still empties the changed range.
PaletteUploadFn g_upload = nullptr;

// Clamps a run to the 256 entries; false when nothing is left.
bool clamp_run(int32_t* first, int32_t* count) {
  // The sums are 64-bit so first + count cannot overflow. A run of 5 from -2 becomes 3 from 0, and
  // 10 from 250 becomes 6 from 250; when nothing is left the caller's values stay as they were.
  int64_t f = *first, c = *count;
  if (f < 0) {
    c += f;
    f = 0;
  }
  if (f + c > 256) c = 256 - f;
  if (c <= 0) return false;
  *first = static_cast<int32_t>(f);
  *count = static_cast<int32_t>(c);
  return true;
}

// Rounds to the nearest 8-bit value: 32 gives 130 and 63 gives 255. The input must be 0..63, since
// 64 would come to 259 and wrap to 3.
uint8_t vga_to8(uint8_t v) { return static_cast<uint8_t>((v * 255 + 32) / 63); }
uint8_t to_vga(uint8_t v) { return static_cast<uint8_t>((v * 63 + 128) / 255); }

}  // namespace

HardwarePalette& PALETTE_hardware() { return g_hardware; }
void PALETTE_setupload(PaletteUploadFn fn) { g_upload = fn; }

// The upload function stays set and nothing is sent to the display.
void PALETTE_reset() {
  std::memset(CurrentPalette, 0, sizeof CurrentPalette);
  for (int i = 0; i < 256; ++i) RemapTable[i] = static_cast<uint8_t>(i);
  g_hardware = HardwarePalette{};
}

void PALETTE_apply(GraphState* display, int32_t first, int32_t count) {
  GraphState* g = display ? display : &GraphMain;
  if (!g->displayopen || QUARRY_displaydepth() > 8) return;
  if (!clamp_run(&first, &count)) return;
  for (int32_t i = first; i < first + count; ++i) {
    const uint32_t c = CurrentPalette[i];
    g_hardware.entries[i][0] = static_cast<uint8_t>(c >> 16);
    g_hardware.entries[i][1] = static_cast<uint8_t>(c >> 8);
    g_hardware.entries[i][2] = static_cast<uint8_t>(c);
    g_hardware.entries[i][3] = 0;
  }
  // The changed range grows to cover both this run and whatever was already pending.
  if (first < g_hardware.changed_first) g_hardware.changed_first = first;
  if (first + count - 1 > g_hardware.changed_last) g_hardware.changed_last = first + count - 1;
  // No draw-window lock may be held while the palette goes to the display.
  const bool locked = WINDOW_lockheld();
  // The window state is saved before the deselect so that the same selection can be put back after
  // the upload.
  WindowState saved;
  if (locked) {
    WINDOW_savestate(&saved);
    WINDOW_deselect();
  }
  const int32_t windowed = g->fullscreen ? 0 : 1;
  if (g_upload) g_upload(&g_hardware, windowed);
  // First above last marks the range empty, and lets the next run set both ends through the two
  // comparisons above.
  g_hardware.changed_first = 256;
  g_hardware.changed_last = -1;
  // In a window the upload may alter the entries, so the run's colours are copied back; the alpha
  // byte is kept because the hardware entries hold none.
  if (windowed) {
    for (int32_t i = first; i < first + count; ++i) {
      const uint8_t* e = g_hardware.entries[i];
      CurrentPalette[i] = (CurrentPalette[i] & 0xFF000000u) | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
  }
  if (locked) WINDOW_restorestate(&saved);
}

void PALETTE_setrgb(int32_t first, int32_t count, const uint8_t* t) {
  // Taken before clamp_run moves first to 0. With first -2 and count 5, skip is 2, so entries 0..2
  // get the caller's triples 2..4.
  const int32_t skip = first < 0 ? -first : 0;
  if (!t || !clamp_run(&first, &count)) return;
  t += 3 * skip;
  for (int32_t i = 0; i < count; ++i)
    CurrentPalette[first + i] = 0xFF000000u | uint32_t(t[3 * i]) << 16 | uint32_t(t[3 * i + 1]) << 8 | t[3 * i + 2];
  PALETTE_apply(nullptr, first, count);
}

void PALETTE_setargb(int32_t first, int32_t count, const uint32_t* w) {
  const int32_t skip = first < 0 ? -first : 0;
  if (!w || !clamp_run(&first, &count)) return;
  std::memcpy(CurrentPalette + first, w + skip, sizeof(uint32_t) * static_cast<size_t>(count));
  PALETTE_apply(nullptr, first, count);
}

void PALETTE_setvga(int32_t first, int32_t count, const uint8_t* t) {
  const int32_t skip = first < 0 ? -first : 0;
  if (!t || !clamp_run(&first, &count)) return;
  t += 3 * skip;
  // Widens 6 bits by repeating the top two below: 63 gives 255. This is not quite vga_to8, which
  // rounds: 15 gives 60 here and 61 there.
  auto up = [](uint8_t v) { return static_cast<uint32_t>(((v << 2) | (v >> 4)) & 0xFF); };
  for (int32_t i = 0; i < count; ++i)
    CurrentPalette[first + i] = 0xFF000000u | up(t[3 * i]) << 16 | up(t[3 * i + 1]) << 8 | up(t[3 * i + 2]);
  PALETTE_apply(nullptr, first, count);
}

void PALETTE_getrgb(int32_t first, int32_t count, uint8_t* t) {
  // Triples that stand for entries outside 0..255 are left unwritten in the caller's buffer.
  const int32_t skip = first < 0 ? -first : 0;
  if (!t || !clamp_run(&first, &count)) return;
  t += 3 * skip;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = CurrentPalette[first + i];
    t[3 * i] = static_cast<uint8_t>(c >> 16);
    t[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    t[3 * i + 2] = static_cast<uint8_t>(c);
  }
}

void PALETTE_getargb(int32_t first, int32_t count, uint32_t* w) {
  const int32_t skip = first < 0 ? -first : 0;
  if (!w || !clamp_run(&first, &count)) return;
  std::memcpy(w + skip, CurrentPalette + first, sizeof(uint32_t) * static_cast<size_t>(count));
}

void getvgapalette() {
  KILN_ERROR("getvgapalette - STOP USING VGA PALETTES, THEY`VE BEEN OBSOLETE FOR 5 YEARS!\n");
}

void PALETTE_vgatorgb(int32_t count, const uint8_t* in, uint8_t* out) {
  // Each byte depends on the same byte of the input, so in and out may be one buffer. The 64-bit
  // bound keeps count * 3 from overflowing.
  for (int64_t i = 0; i < int64_t{count} * 3; ++i) out[i] = vga_to8(in[i]);
}
void PALETTE_rgbtovga(int32_t count, const uint8_t* in, uint8_t* out) {
  for (int64_t i = 0; i < int64_t{count} * 3; ++i) out[i] = to_vga(in[i]);
}
void PALETTE_vgatoargb(int32_t count, const uint8_t* in, uint32_t* out) {
  // The test for 255 counts from the start of this call, not from a palette index, so a caller
  // converting one entry at a time must clear that alpha itself.
  for (int32_t i = 0; i < count; ++i)
    out[i] = (i == 255 ? 0u : 0xFF000000u) | uint32_t(vga_to8(in[3 * i])) << 16 | uint32_t(vga_to8(in[3 * i + 1])) << 8 |
             vga_to8(in[3 * i + 2]);
}
void PALETTE_rgbtoargb(int32_t count, const uint8_t* in, uint32_t* out) {
  for (int32_t i = 0; i < count; ++i)
    out[i] = (i == 255 ? 0u : 0xFF000000u) | uint32_t(in[3 * i]) << 16 | uint32_t(in[3 * i + 1]) << 8 | in[3 * i + 2];
}
// The buffers must not overlap: in[i] is read again after the first output bytes are written.
void PALETTE_argbtovga(int32_t count, const uint32_t* in, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[3 * i] = to_vga(static_cast<uint8_t>(in[i] >> 16));
    out[3 * i + 1] = to_vga(static_cast<uint8_t>(in[i] >> 8));
    out[3 * i + 2] = to_vga(static_cast<uint8_t>(in[i]));
  }
}
void PALETTE_argbtorgb(int32_t count, const uint32_t* in, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[3 * i] = static_cast<uint8_t>(in[i] >> 16);
    out[3 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(in[i]);
  }
}

void REMAP_set(const uint8_t* table) {
  if (table) std::memcpy(RemapTable, table, 256);
}
void REMAP_get(uint8_t* table) {
  if (table) std::memcpy(table, RemapTable, 256);
}
void REMAP_setpart(int32_t first, int32_t count, const uint8_t* bytes) {
  // Here skip counts single bytes: first -3 with count 10 copies bytes 3..9 to entries 0..6.
  const int32_t skip = first < 0 ? -first : 0;
  if (!bytes || !clamp_run(&first, &count)) return;
  std::memcpy(RemapTable + first, bytes + skip, static_cast<size_t>(count));
}
