// Palettes, pixel conversions, draw windows, TGA screenshots and the
// memory-window blitters.  Expected pixels come from the formulas written
// out here, not from the code's own output.
#include <cstring>

#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/palette.h"
#include "kiln/cmn/pixconv.h"
#include "tests/kiln/files_fixture.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_gfx.h"
#include "kiln/pc/quarry.h"
#include "tools/lib/fsh_writer.h"

namespace {

// Runs the drawing code on top of the file system fixture, with palette, window and blitter state
// reset before a test. The base is set up first and torn down last, because the windows and shapes
// come from its memory.
class Draw2d : public files_test::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    PALETTE_reset();
    WINDOW_reset();
    BLIT_reset();
  }
  void TearDown() override {
    WINDOW_reset();
    BLIT_reset();
    FileSystemTest::TearDown();
  }
  // A one-pixel shape of `type` holding `bytes`.
  static Shape* Pixel(uint8_t type, std::vector<uint8_t> bytes, int32_t width = 1) {
    // A 16-byte header followed by the pixel bytes. The width counts pixels, not bytes, so two
    // 16-bit pixels need four bytes and a width of 2. The caller frees the shape.
    Shape* s = static_cast<Shape*>(MEM_alloc("t", 16 + static_cast<int64_t>(bytes.size()), 0));
    SHAPE_setheader(s, type, width, 1);
    std::memcpy(SHAPE_pixels(s), bytes.data(), bytes.size());
    return s;
  }
  static uint32_t Read(const Shape* s, int32_t bytes) {
    uint32_t v = 0;
    // Puts the low byte first: bytes 0x21, 0x43 read as 0x4321.
    for (int32_t i = 0; i < bytes; ++i) v |= uint32_t(SHAPE_pixels(s)[i]) << (8 * i);
    return v;
  }
};

TEST_F(Draw2d, PaletteFormsAndRemap) {
  // VGA components have six bits and are widened with rounding: (32 * 255 + 32) / 63 = 130, which
  // is 0x82, and 63 becomes 255.
  const uint8_t vga[3] = {63, 32, 0};
  PALETTE_setvga(5, 1, vga);
  EXPECT_EQ(CurrentPalette[5], 0xFFFF8200u);
  uint8_t rgb[9];
  const uint8_t in[9] = {63, 32, 0, 0, 0, 0, 1, 2, 3};
  PALETTE_vgatorgb(3, in, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 130);
  EXPECT_EQ(rgb[2], 0);
  const uint8_t eight[3] = {255, 130, 2};
  uint8_t back[3];
  PALETTE_rgbtovga(1, eight, back);
  // Going back drops the two low bits: 255 gives 63, 130 gives 32 and 2 gives 0.
  EXPECT_EQ(back[0], 63);
  EXPECT_EQ(back[1], 32);
  EXPECT_EQ(back[2], 0);
  std::vector<uint8_t> triples(768, 7);
  uint32_t argb[256];
  PALETTE_rgbtoargb(256, triples.data(), argb);
  // Entry 255 is the transparent index, so it alone gets alpha 0.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(argb[i] >> 24, 0xFFu) << i;
  EXPECT_EQ(argb[255], 0x00070707u);
  // A run past entry 255 is cut there.
  std::vector<uint32_t> words(300, 0x12345678u);
  // Asks for 300 entries from 250 on; just 250 to 255 exist, and 249 must stay untouched.
  PALETTE_setargb(250, 300, words.data());
  EXPECT_EQ(CurrentPalette[255], 0x12345678u);
  EXPECT_EQ(CurrentPalette[249], 0u);
  std::vector<uint8_t> remap(256, 9);
  REMAP_setpart(254, 100, remap.data());
  // The table starts as the identity, so entry 253, just below the run, still maps to itself.
  EXPECT_EQ(RemapTable[253], 253);
  EXPECT_EQ(RemapTable[255], 9);
  uint8_t got[256];
  REMAP_get(got);
  EXPECT_EQ(got[254], 9);
  getvgapalette();
  EXPECT_TRUE(testing_support::error_contains("getvgapalette - STOP USING VGA PALETTES"));
}

TEST_F(Draw2d, PaletteReachesOnlyAnOpenEightBitDisplay) {
  const uint8_t t[3] = {10, 20, 30};
  PALETTE_setrgb(3, 1, t);  // no display: the current palette only
  EXPECT_EQ(CurrentPalette[3], 0xFF0A141Eu);
  EXPECT_EQ(PALETTE_hardware().entries[3][0], 0);
  GraphMain.displayopen = 1;
  GraphMain.fullscreen = 0;
  // The upload needs an open display whose recorded mode has 8 bits; the 16-bit mode recorded
  // further down leaves the upload count at 1.
  QUARRY_recordmode(1, 640, 480, 8, 2);
  // Static, because a lambda passed as a plain function pointer cannot capture a local.
  static int32_t uploads = 0;
  PALETTE_setupload([](HardwarePalette* p, int32_t windowed) {
    ++uploads;
    EXPECT_EQ(windowed, 1);
    p->entries[3][2] = 99;  // the display gives back its own value
  });
  PALETTE_setrgb(3, 1, t);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(PALETTE_hardware().entries[3][0], 10);
  // Blue was sent as 30 but comes back as 0x63, the 99 stored by the upload.
  EXPECT_EQ(CurrentPalette[3], 0xFF0A1463u);  // read back on a windowed display
  QUARRY_recordmode(1, 640, 480, 16, 2);
  PALETTE_setrgb(3, 1, t);
  EXPECT_EQ(uploads, 1);
  // The upload hook and GraphMain are shared state, so both are put back for later tests.
  PALETTE_setupload(nullptr);
  GraphMain.displayopen = 0;
}

TEST_F(Draw2d, ColourPackingAndNearest) {
  // Blue 1 is lost in five bits and alpha is 0, yet a non-zero colour must not turn into 0, the
  // transparent value, so the opacity bit is set.
  EXPECT_EQ(ARGB_to1555(0x00000001u), 0x8000u);
  EXPECT_EQ(ARGB_to1555(0), 0u);
  EXPECT_EQ(ARGB_to565(0xFFFFFFFFu), 0xFFFFu);
  EXPECT_EQ(ARGB_to4444(0x8899AABBu), 0x89ABu);
  EXPECT_EQ(ARGB_swaprb(0x11223344u), 0x11443322u);
  for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
  EXPECT_EQ(PALETTE_nearest(nullptr, 0xFFFEFEFEu), 253u);  // 254 and 255 never chosen
  EXPECT_EQ(PALETTE_nearest(nullptr, 0xFF0A0A0Au), 10u);
  uint32_t far[256];
  for (uint32_t& c : far) c = 0xFFFFFFFFu;
  EXPECT_EQ(PALETTE_nearest(far, 0), 0u);  // nothing below 99999
  DrawWindow* w = WINDOW_new(2, 2, 15, 0);
  WINDOW_set(w);
  // Five-bit components are shifted up without repeating their high bits, so full white reads as
  // 0xF8 and not 0xFF; the clear top bit gives alpha 0.
  EXPECT_EQ(WINDOW_pixeltoargb(0x7FFF), 0x00F8F8F8u);
  WINDOW_kill(w);
  w = WINDOW_new(2, 2, 4444, 0);
  WINDOW_set(w);
  EXPECT_EQ(WINDOW_argbtopixel(0x8899AABBu), 0x89ABu);
  // The same holds for 4444: 0x9 becomes 0x90, whereas the shape conversion below repeats the
  // digit and makes 0x99.
  EXPECT_EQ(WINDOW_pixeltoargb(0x89AB), 0x8090A0B0u);
  WINDOW_kill(w);
}

TEST_F(Draw2d, OnePixelThroughEveryConversionCell) {
  // A red ramp, so that an index found by nearest-colour search can be read straight off the red
  // value.
  for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) << 16;
  CurrentPalette[3] = 0xFF102030u;
  CurrentPalette[4] = 0x20FFFFFFu;  // nearly transparent
  CurrentPalette[5] = 0xFF000000u;  // opaque black
  struct Case {
    uint8_t from;
    std::vector<uint8_t> pixel;
    uint8_t to;
    // With keep set, transparency survives in formats without alpha: 32-bit alpha 0x3F becomes 565
    // value 0, and opaque black becomes 1 to stay apart from it. With keep clear the colour is
    // converted as it stands, so the same pixel gives 0x1106.
    int32_t keep;
    uint32_t expect;
  } cases[] = {
      {0x7A, {0x43}, 0x7B, 1, 3},                         // low nibble first
      {0x7A, {0x43}, 0x78, 1, 0x1106},                    // 0x10>>3 | 0x20>>2 | 0x30>>3
      {0x7B, {3}, 0x7A, 1, 3},
      {0x7B, {3}, 0x7E, 1, 0x8886},                       // opaque | 0x10>>3 | 0x20>>3 | 0x30>>3
      {0x7B, {4}, 0x78, 1, 0},                            // alpha below 0x40: transparent
      {0x7B, {4}, 0x78, 0, 0xFFFF},
      {0x7B, {5}, 0x78, 1, 1},                            // opaque black never becomes 0
      {0x7B, {3}, 0x7F, 1, 0x102030},
      {0x7B, {3}, 0x7D, 1, 0xFF102030u},
      {0x7B, {3}, 0x6D, 1, 0xF123},
      {0x7E, {0xFF, 0xFF}, 0x78, 1, 0xFFFF},             // 1555 white to 565
      {0x7E, {0x00, 0x80}, 0x7D, 1, 0xFF000000u},
      {0x7E, {0xFF, 0x7F}, 0x7D, 1, 0x00FFFFFFu},        // opacity bit clear
      {0x7E, {0x1F, 0x00}, 0x42, 1, 0x7C00},             // blue to the high field
      {0x78, {0, 0}, 0x7E, 1, 0},
      {0x78, {0xFF, 0xFF}, 0x7E, 1, 0xFFFF},
      {0x78, {0xFF, 0xFF}, 0x7E, 0, 0x7FFF},             // 565to555
      {0x78, {0, 0}, 0x7D, 1, 0},
      {0x78, {0xFF, 0xFF}, 0x7D, 1, 0xFFFFFFFFu},
      {0x78, {0x00, 0xF8}, 0x7F, 1, 0xFF0000},
      {0x78, {0xFF, 0xFF}, 0x6D, 1, 0xFFFF},
      {0x78, {0, 0}, 0x6D, 1, 0},
      {0x78, {0x00, 0xF8}, 0x7B, 1, 248},                 // nearest red entry
      {0x7F, {0x30, 0x20, 0x10}, 0x78, 1, 0x1106},       // through 32-bit
      {0x7D, {0x30, 0x20, 0x10, 0x3F}, 0x78, 1, 0},
      {0x7D, {0x30, 0x20, 0x10, 0x3F}, 0x78, 0, 0x1106},
      {0x7D, {0, 0, 0, 0xFF}, 0x78, 1, 1},
      {0x7D, {0x30, 0x20, 0x10, 0x40}, 0x7E, 1, 0x8886},
      {0x7D, {0x30, 0x20, 0x10, 0x80}, 0x7F, 1, 0x102030},
      {0x7D, {0x30, 0x20, 0x10, 0x80}, 0x6D, 1, 0x8123},
      {0x6D, {0x21, 0x43}, 0x7D, 1, 0x44332211u},
      {0x6D, {0x21, 0x43}, 0x78, 0, 0x3102},              // 0x33>>3 | 0x22>>2 | 0x11>>3
      {0x42, {0x1F, 0x00}, 0x7E, 1, 0x7C00},
      {0x7E, {0x1F, 0x80}, 0x7A, 1, 3},                   // three steps down to 4-bit
  };
  for (const Case& c : cases) {
    Shape* s = Pixel(c.from, c.pixel);
    // An unusual position, negative in y, shows that the conversion carries it over to the new
    // shape.
    SHAPE_setposition(s, 5, -6);
    // Taken after the source is allocated, so a correct conversion adds exactly one block, however
    // many steps it went through.
    const int64_t used_before = [] { MemPoolStats st; MEM_checkpool(0, &st); return st.usedblocks; }();
    Shape* out = SHAPE_converttype(s, c.to, 0, c.keep);
    ASSERT_NE(out, nullptr) << std::hex << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(SHAPE_type(out), c.to);
    // Rounded up, so that a 4-bit pixel still reads one byte.
    const int32_t bytes = (SHAPE_storagebits(SHAPE_typebits(c.to)) + 7) / 8;
    uint32_t got = Read(out, bytes);
    // The other half of the byte belongs to a second pixel that this one-pixel shape does not
    // have.
    if (c.to == 0x7A) got &= 15;
    EXPECT_EQ(got, c.expect) << std::hex << int(c.from) << "->" << int(c.to) << " keep " << c.keep;
    EXPECT_EQ(SHAPE_posx(out), 5);
    EXPECT_EQ(SHAPE_posy(out), -6);
    // The result stands alone, with no further record chained behind it.
    EXPECT_EQ(SHAPE_nextoffset(SHAPE_bytes(out)), 0);
    // Intermediates freed: only the result is new.
    MemPoolStats st;
    MEM_checkpool(0, &st);
    EXPECT_EQ(st.usedblocks, used_before + 1) << std::hex << int(c.from) << "->" << int(c.to);
    MEM_free(out);
    MEM_free(s);
  }
  Shape* one = Pixel(0x79, {0x80});
  // A type with no conversion path gives null and an error message; the source still belongs to
  // the caller and is freed here.
  EXPECT_EQ(SHAPE_converttype(one, 0x78, 0, 1), nullptr);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE"));
  MEM_free(one);
}

TEST_F(Draw2d, PaletteRecordsToTables) {
  ShapeBank* bank = nullptr;
  {
    // The bank goes through a real file, so the records are found as they would be in a loaded
    // bank.
    files_test::write_file(dir_ / "s.fsh", fsh_sample_bank());
    bank = SHAPE_load((dir_ / "s.fsh").c_str(), 0);
  }
  ASSERT_NE(bank, nullptr);
  // Entry 1 of each record: bytes are i * 7 + 1 (0x22: i * 7 & 63).
  auto vga = [](uint32_t v) { return (v * 255 + 32) / 63; };
  uint32_t buf[256];
  {
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c22"), buf);
    // Entry 1 starts at byte 3, so its components are 3 * 7, 4 * 7 and 5 * 7.
    EXPECT_EQ(p[1], 0xFF000000u | vga(21) << 16 | vga(28) << 8 | vga(35));
    EXPECT_EQ(p[255] >> 24, 0u);
  }
  {
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c24"), buf);
    // Bytes 3 to 5 of the record are 22, 29 and 36, in hex 16, 1D and 24, stored red first with
    // alpha added.
    EXPECT_EQ(p[1], 0xFF161D24u);
  }
  {
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c2a"), buf);
    // Entries of four bytes are taken as they lie in memory, low byte first, so entry 1 is made of
    // bytes 4 to 7.
    EXPECT_EQ(p[1], uint32_t(29) | uint32_t(36) << 8 | uint32_t(43) << 16 | uint32_t(50) << 24);
  }
  {
    // 0x29: entries are 565 words; entry 1 = bytes 15, 22.
    const uint32_t w = 15 | 22 << 8;
    uint16_t b16[256];
    // The 16-bit table returns the words unchanged; the 32-bit form below widens them by repeating
    // the high bits. Here the word is 0x160F, with fields 2, 48 and 15, which become 16, 195 and
    // 123.
    EXPECT_EQ(getclut16ptr(SHAPE_locate(bank, "c29"), b16)[1], w);
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c29"), buf);
    EXPECT_EQ(p[1], 0xFF000000u | ((w >> 11) << 3 | (w >> 11) >> 2) << 16 | (((w >> 5) & 63) << 2 | ((w >> 5) & 63) >> 4) << 8 |
                        ((w & 31) << 3 | (w & 31) >> 2));
  }
  {
    // 0x2C: 565 in bits 0-15, alpha on top; getclut16aptr hands the words over.
    uint32_t a[256];
    const uint32_t w = uint32_t(29) | uint32_t(36) << 8 | uint32_t(43) << 16 | uint32_t(50) << 24;
    EXPECT_EQ(getclut16aptr(SHAPE_locate(bank, "c2c"), a)[1], w);
    uint16_t b16[256];
    // Asked for plain 16-bit entries, the same record gives the low half of the word, and the
    // alpha on top is lost.
    EXPECT_EQ(getclut16ptr(SHAPE_locate(bank, "c2c"), b16)[1], w & 0xFFFF);
  }
  {
    // 0x2D: 1555 words.
    const uint32_t w = 15 | 22 << 8;
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c2d"), buf);
    auto x5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    // Alpha comes from the top bit alone: 0x160F has it clear, so the entry is transparent
    // although it has a colour.
    EXPECT_EQ(p[1], (w & 0x8000 ? 0xFF000000u : 0u) | x5((w >> 10) & 31) << 16 | x5((w >> 5) & 31) << 8 | x5(w & 31));
  }
  {
    // 0x23: 555 with red low, always 256 entries.
    const uint32_t w = 15 | 22 << 8;
    uint16_t b16[256];
    // Red and blue change places while green stays: 0x160F becomes 0x3E05.
    EXPECT_EQ(getclut16ptr(SHAPE_locate(bank, "c23"), b16)[1], ((w & 31) << 10) | (w & 0x3E0) | ((w >> 10) & 31));
  }
  {
    // 0x2E: 555 in bits 0-14, alpha on top.
    const uint32_t w = uint32_t(29) | uint32_t(36) << 8 | uint32_t(43) << 16 | uint32_t(50) << 24;
    const uint32_t* p = getclutptr(SHAPE_locate(bank, "c2e"), buf);
    auto x5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    // The alpha byte is already in place, so it is kept as it is and just the 15 colour bits are
    // widened.
    EXPECT_EQ(p[1], (w & 0xFF000000u) | x5((w >> 10) & 31) << 16 | x5((w >> 5) & 31) << 8 | x5(w & 31));
  }
  // No record: the current palette.
  CurrentPalette[1] = 0xFF123456u;
  // What comes back is the address of the shared palette and not buf, so a caller must use the
  // returned pointer and must not write through it as if it were its own copy.
  EXPECT_EQ(getclutptr(SHAPE_locate(bank, "p8"), buf), CurrentPalette);
  MEM_free(bank);
}

TEST_F(Draw2d, WindowsLimitsPitchClipAndNibbles) {
  QUARRY_recordmode(1, 640, 480, 16, 2);
  // A depth of 0 takes the depth of the recorded display mode, here 16 bits, which gives a 565
  // window with 640 * 2 bytes per row.
  DrawWindow* w = WINDOW_create(640, 480, 0, 0, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->type, SHAPE_TYPE_565);
  EXPECT_EQ(w->pitch, 1280);
  // Header and pixels share one allocation, so killing the window frees both.
  EXPECT_EQ(MEM_size(w), WINDOW_HEADERBYTES + 480 * 1280);
  EXPECT_EQ(w->sizeshift, 1);
  EXPECT_EQ(SHAPE_width(w->shape), 640);
  WINDOW_set(w);
  // The clip is held within the window; the right and bottom bounds are exclusive, so they may
  // equal the width and height.
  WINDOW_setclip(-5, -5, 9999, 9999);
  EXPECT_EQ(CurrentWindow.clipx0, 0);
  EXPECT_EQ(CurrentWindow.clipy1, 480);
  EXPECT_EQ(CurrentWindow.clipx1, 640);
  WINDOW_kill(w);
  EXPECT_EQ(CurrentWindow.pixels, nullptr);  // killing the current window deselects
  EXPECT_EQ(CurrentWindow.magic, 0u);
  // One pixel beyond the limit. The failure returns null and a message naming the request and the
  // maximum.
  EXPECT_EQ(WINDOW_create(16385, 1, 8, 0, 1), nullptr);
  EXPECT_TRUE(testing_support::error_contains(
      "WINDOW_create - INVALID WINDOW DIMENSIONS\nrequested: 16385x1x8 maximum: 16384x8192"));
  EXPECT_EQ(WINDOW_create(10, 10, 12, 0, 1), nullptr);
  EXPECT_TRUE(testing_support::error_contains("WINDOW_create - INVALID DEPTH\nrequested: 10x10x12"));
  DrawWindow* n = WINDOW_new(3, 2, 4, 0);
  // Two 4-bit pixels to a byte, rounded up: three pixels need two bytes.
  EXPECT_EQ(n->pitch, 2);
  WINDOW_set(n);
  // The left pixel is in the low half of the byte: 0x21 holds 1 and then 2, and 0x43 puts 3 at x =
  // 2.
  n->pixels[0] = 0x21;
  n->pixels[1] = 0x43;
  // CurrentWindow is a full copy of the window block, not a pointer to it. The pixel pointer in
  // the copy still leads to the memory of n.
  CurrentWindow = *n;
  EXPECT_EQ(WINDOW_getpixel(0, 0), 1u);
  EXPECT_EQ(WINDOW_getpixel(1, 0), 2u);
  EXPECT_EQ(WINDOW_getpixel(2, 0), 3u);
  EXPECT_EQ(WINDOW_getpixel(3, 0), 0u);  // outside the clip
  WINDOW_setclip(2, 0, 1, 2);           // inverted: nothing inside
  EXPECT_EQ(WINDOW_getpixel(1, 0), 0u);
  WINDOW_kill(n);
  // A window over a shape keeps the shape alive after it is killed.
  Shape* s = SHAPE_create(4, 4, 32, 0);
  DrawWindow* over = WINDOW_fromshape(s, 0);
  ASSERT_NE(over, nullptr);
  // A window over a shape allocates just its own block; the pixels stay in the shape.
  EXPECT_EQ(MEM_size(over), static_cast<int64_t>(sizeof(DrawWindow)));
  EXPECT_EQ(over->pixels, SHAPE_pixels(s));
  WINDOW_set(over);
  WINDOW_putpixel(1, 2, 0xAABBCCDDu);
  // Row 2 at 16 bytes a row plus one 4-byte pixel: the write through the window lands in the shape
  // itself.
  EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(s) + 2 * 16 + 4), 0xAABBCCDDu);
  WINDOW_kill(over);
  MEM_free(s);
  // State save and restore round-trips the current block.
  DrawWindow* a = WINDOW_new(8, 8, 8, 0);
  WINDOW_set(a);
  WINDOW_setclip(1, 2, 3, 4);
  WindowState st;
  // The state must be saved while the window is still selected; restoring brings back its clip as
  // well as its pixels.
  WINDOW_savestate(&st);
  WINDOW_deselect();
  EXPECT_EQ(CurrentWindow.pixels, nullptr);
  WINDOW_restorestate(&st);
  EXPECT_EQ(CurrentWindow.pixels, a->pixels);
  EXPECT_EQ(CurrentWindow.clipy1, 4);
  WINDOW_kill(a);
}

TEST_F(Draw2d, TgaBytesOfEightBitFiveSixFiveAndFourFourFourFour) {
  // Blue runs against red and green, so a palette written in the wrong component order is noticed.
  for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(i) << 8 | uint32_t(255 - i);
  DrawWindow* w8 = WINDOW_new(200, 100, 8, 0);
  WINDOW_set(w8);
  WINDOW_setclip(10, 20, 110, 70);
  // An 18-byte header, 256 palette entries of three bytes, and the clipped area of 100 * 50
  // pixels; the rest of the window is not saved.
  EXPECT_EQ(WINDOW_tgasize(), 18 + 768 + 5000);
  WINDOW_fillrect(0, 0, 200, 100, 7);
  std::vector<uint8_t> tga(static_cast<size_t>(WINDOW_tgasize()));
  WINDOW_buildtga(tga.data());
  // Two-byte fields are low byte first. The origin is 10, 30: the y is counted from the bottom,
  // window height 100 less clip bottom 70. The last byte, 0x20, marks rows stored from the top
  // down.
  const uint8_t header[18] = {0, 1, 1, 0, 0, 0, 1, 24, 10, 0, 30, 0, 100, 0, 50, 0, 8, 0x20};
  EXPECT_EQ(std::memcmp(tga.data(), header, 18), 0);
  EXPECT_EQ(tga[18 + 3 * 7], 248);  // entry 7: blue, green, red
  EXPECT_EQ(tga[18 + 3 * 7 + 2], 7);
  EXPECT_EQ(tga[18 + 768], 7);
  EXPECT_EQ(tga.back(), 7);
  WINDOW_kill(w8);

  DrawWindow* w16 = WINDOW_new(2, 1, 565, 0);
  WINDOW_set(w16);
  WINDOW_putpixel(0, 0, 0xF800);  // red
  WINDOW_putpixel(1, 0, 0);       // black stays 0
  std::vector<uint8_t> t16(static_cast<size_t>(WINDOW_tgasize()));
  ASSERT_EQ(t16.size(), 18u + 4);
  WINDOW_buildtga(t16.data());
  const uint8_t h16[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x20};
  EXPECT_EQ(std::memcmp(t16.data(), h16, 18), 0);
  // 16-bit files hold 1555: 565 red 0xF800 becomes 0x7C00 plus the opacity bit, while 0 stays 0
  // and so remains transparent.
  EXPECT_EQ(t16[18] | t16[19] << 8, 0xFC00);
  EXPECT_EQ(t16[20] | t16[21] << 8, 0);
  WINDOW_kill(w16);

  // 4444 goes through ARGB: an opaque blue pixel is 1555 blue, not a 565 reading of it.
  DrawWindow* w4 = WINDOW_new(2, 1, 4444, 0);
  WINDOW_set(w4);
  WINDOW_putpixel(0, 0, 0xF00F);  // opaque blue
  WINDOW_putpixel(1, 0, 0x0FFF);  // transparent white
  std::vector<uint8_t> t4(static_cast<size_t>(WINDOW_tgasize()));
  WINDOW_buildtga(t4.data());
  EXPECT_EQ(t4[18] | t4[19] << 8, 0x801F);
  // White with alpha 0 is written as 0, so its colour is not kept.
  EXPECT_EQ(t4[20] | t4[21] << 8, 0);
  // Saved through the file layer under a temporary name and rename.
  ASSERT_EQ(WINDOW_screenshot(1, (dir_ / "shot.tga").c_str()), 1);
  // The saved file must match, byte for byte, what WINDOW_buildtga put into memory.
  EXPECT_EQ(files_test::read_file(dir_ / "shot.tga"), t4);
  EXPECT_EQ(CurrentWindow.pixels, w4->pixels);  // state restored after the save
  EXPECT_EQ(WINDOW_screenshot(0, (dir_ / "none.tga").c_str()), 0);
  WINDOW_kill(w4);
}

TEST_F(Draw2d, ClippedDrawsKeepFourBitAlignment) {
  for (int i = 0; i < 16; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i);
  DrawWindow* w = WINDOW_new(8, 4, 8, 0);
  WINDOW_set(w);
  // The shape holds values 0 to 15, so 0xEE marks a pixel that was never drawn.
  WINDOW_clear(0xEE);
  // A 5 x 3 4-bit shape with pixel value = (row * 5 + column) & 15.
  Shape* s = SHAPE_create(5, 3, 4, 0);
  const int64_t row = SHAPE_rowbytes(s);
  // Five 4-bit pixels take two and a half bytes, rounded up to three, so the last half byte of a
  // row is padding.
  ASSERT_EQ(row, 3);
  std::memset(SHAPE_pixels(s), 0, 9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t v = static_cast<uint8_t>((y * 5 + x) & 15);
      // Even columns go into the low half of the byte and odd columns into the high half. A clip
      // that cuts an odd number of columns therefore starts in the middle of a byte.
      SHAPE_pixels(s)[y * row + x / 2] |= (x & 1) ? v << 4 : v;
    }
  WINDOW_setclip(1, 1, 8, 4);
  SHAPE_draw(s, -2, -1);  // columns 0..2 and row 0 cut: odd offset 3
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sx = x + 2, sy = y + 1;
      const bool in = x >= 1 && y >= 1 && sx < 5 && sy < 3;
      // The first visible pixel, at 1,1, comes from column 3 and row 2 of the shape: 2 * 5 + 3 =
      // 13.
      const uint32_t expect = in ? static_cast<uint32_t>((sy * 5 + sx) & 15) : 0xEE;
      EXPECT_EQ(w->pixels[y * 8 + x], expect) << x << "," << y;
    }
  // Wholly outside draws nothing; an inverted clip draws nothing.
  WINDOW_resetclip();
  WINDOW_clear(0xEE);
  // x = 8 is the first column past the right edge, so not one column is left.
  SHAPE_draw(s, 8, 0);
  WINDOW_setclip(6, 0, 2, 4);
  SHAPE_draw(s, 0, 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(w->pixels[i], 0xEE);
  MEM_free(s);
  WINDOW_kill(w);
}

TEST_F(Draw2d, OpaqueTransparentAndFills) {
  for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) << 8;
  DrawWindow* w = WINDOW_new(4, 1, 8, 0);
  WINDOW_set(w);
  WINDOW_clear(9);
  Shape* s = Pixel(0x7B, {1, 255, 3}, 3);
  SHAPE_draw(s, 0, 0);
  EXPECT_EQ(w->pixels[1], 255);  // opaque copies every byte
  WINDOW_clear(9);
  drawtransparent(s, 0, 0);
  EXPECT_EQ(w->pixels[0], 1);
  EXPECT_EQ(w->pixels[1], 9);  // index 255 skipped
  // The transparent draw must leave the shared palette as it was, including entry 255, so that
  // later draws still see its colour.
  EXPECT_EQ(CurrentPalette[255], 0xFF00FF00u);  // restored
  WINDOW_kill(w);
  // 8-bit shape into a 565 window: index 255 skipped, others their colour.
  DrawWindow* w16 = WINDOW_new(3, 1, 16, 0);
  WINDOW_set(w16);
  WINDOW_clear(0x1234);
  // Confirms that the clear wrote whole 16-bit values before the draw is judged by which of them
  // survive.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(w16->pixels[2 * i] | w16->pixels[2 * i + 1] << 8, 0x1234);
  drawtransparent(s, 0, 0);
  // 565 keeps the top six bits of green, so a green of 1 becomes 0; the pixel was drawn, since
  // 0x1234 is gone.
  EXPECT_EQ(w16->pixels[0] | w16->pixels[1] << 8, 0x0000);  // green 1 is below 565's step
  EXPECT_EQ(w16->pixels[2] | w16->pixels[3] << 8, 0x1234);
  MEM_free(s);
  // 565 shape opaque into 32-bit: converted, no transparency.
  DrawWindow* w32 = WINDOW_new(2, 1, 32, 0);
  WINDOW_set(w32);
  Shape* p = Pixel(0x78, {0, 0, 0xFF, 0xFF}, 2);
  SHAPE_draw(p, 0, 0);
  EXPECT_EQ(SHAPE_rd32(w32->pixels), 0u);  // 565toargb: 0 stays 0
  EXPECT_EQ(SHAPE_rd32(w32->pixels + 4), 0xFFFFFFFFu);
  MEM_free(p);
  DrawWindow* w24 = WINDOW_new(2, 1, 24, 0);
  WINDOW_set(w24);
  WINDOW_fillrect(0, 0, 2, 1, 0x00ABCDEF);
  // 24-bit pixels are stored low byte first, three bytes apart, so offset 5 is the top byte of the
  // second pixel.
  EXPECT_EQ(w24->pixels[0], 0xEF);
  EXPECT_EQ(w24->pixels[1], 0xCD);
  EXPECT_EQ(w24->pixels[5], 0xAB);
  WINDOW_kill(w24);
  WINDOW_kill(w32);
  WINDOW_kill(w16);
}

TEST_F(Draw2d, BlendThresholdsAndFormulas) {
  uint8_t px[2] = {0xFF, 0xFF};
  // Very small alphas leave the pixel alone and very large ones replace it; in between, the
  // destination is scaled by 255 - alpha and the source, already multiplied by its alpha, is
  // added.
  blend565(px, 0x0F000000u);  // alpha 15: nothing
  EXPECT_EQ(px[0] | px[1] << 8, 0xFFFF);
  blend565(px, 0x80000000u);  // black at 128 over white: ia 127
  // 31 * 127 >> 8 = 15 and 63 * 127 >> 8 = 31, which pack to 0x7BEF.
  EXPECT_EQ(px[0] | px[1] << 8, 0x7BEF);
  blend565(px, 0xFC102030u);  // 252: the source colour
  EXPECT_EQ(px[0] | px[1] << 8, 0x1106);
  uint8_t p15[2] = {0, 0};
  blend1555(p15, 0x80000000u);
  EXPECT_EQ(p15[1] & 0x80, 0x80);  // always opaque
  uint8_t pa[2] = {0xFF, 0xFF};
  blend565a(pa, 0x80000000u);
  EXPECT_EQ(pa[0] | pa[1] << 8, ((31 * 127) >> 8) << 11 | ((63 * 127) >> 8) << 5 | ((31 * 127) >> 8));

  // Fade and alpha on a 32-bit window against the written-out formulas.
  DrawWindow* w = WINDOW_new(3, 1, 32, 0);
  WINDOW_set(w);
  const uint32_t d = 0xFF406080u;
  const uint32_t src = 0xC0302010u;
  Shape* s = Pixel(0x7D, {0x10, 0x20, 0x30, 0xC0});
  // Opacity 0 must leave the pixel as it is, 100 is an ordinary blend, and 255 is the largest
  // value, which still scales by 255 / 256 and so is not quite a plain alpha draw.
  for (int32_t op : {0, 100, 255}) {
    SHAPE_wr32(w->pixels, d);
    SHAPE_drawfade(s, 0, 0, op);
    uint32_t sc = 0;
    // All four components, alpha included, are scaled by the opacity. At 100 the alpha 192 becomes
    // 75, so ia is 180; red is 48 * 100 >> 8 = 18 plus 64 * 180 / 256 = 45, together 63.
    for (int sh = 0; sh < 32; sh += 8) sc |= (((src >> sh) & 255) * uint32_t(op) >> 8) << sh;
    const uint32_t ia = 255 - (sc >> 24);
    uint32_t expect = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) expect |= (((sc >> sh) & 255) + ((d >> sh) & 255) * ia / 256) << sh;
    EXPECT_EQ(SHAPE_rd32(w->pixels), op == 0 ? d : expect) << op;
  }
  SHAPE_wr32(w->pixels, d);
  SHAPE_drawalpha(s, 0, 0);
  {
    const uint32_t ia = 255 - 0xC0;
    // Unlike the fade, which writes alpha 255, this draw combines both alphas; with an opaque
    // destination the result stays 255.
    uint32_t expect = (255 - (((255 - 0xFF) * ia) >> 8)) << 24;
    for (int sh = 0; sh < 24; sh += 8) expect |= (((src >> sh) & 255) + ((((d >> sh) & 255) * ia) >> 8)) << sh;
    EXPECT_EQ(SHAPE_rd32(w->pixels), expect);
  }
  // With nothing visible underneath, blending would mix in a meaningless colour, so the source is
  // expected unchanged, alpha included.
  SHAPE_wr32(w->pixels, 0x00406080u);  // destination alpha 0: source stored whole
  SHAPE_drawalpha(s, 0, 0);
  EXPECT_EQ(SHAPE_rd32(w->pixels), src);
  MEM_free(s);
  // plotpixel: alpha 0 nothing; over a pixel of alpha 0 the source is written.
  SHAPE_wr32(w->pixels + 4, 0x00112233u);
  WINDOW_plotpixel(1, 0, 0x00FFFFFFu);
  EXPECT_EQ(SHAPE_rd32(w->pixels + 4), 0x00112233u);
  // The pixel still has alpha 0 from the step before, so the half-transparent colour is stored as
  // given and not blended.
  WINDOW_plotpixel(1, 0, 0x80445566u);
  EXPECT_EQ(SHAPE_rd32(w->pixels + 4), 0x80445566u);
  WINDOW_kill(w);
}

TEST_F(Draw2d, RowsWiderThanTheBufferConvertInChunks) {
  // 3000 pixels of 565 into a 32-bit window: 12000 bytes per converted row.
  DrawWindow* w = WINDOW_new(3000, 1, 32, 0);
  WINDOW_set(w);
  Shape* s = SHAPE_create(3000, 1, 16, 0);
  // Alternating red and white shows a row that slips by one pixel where two chunks meet.
  for (int i = 0; i < 3000; ++i) SHAPE_wr16(SHAPE_pixels(s) + 2 * i, i % 2 ? 0xFFFF : 0xF800);
  drawtransparent(s, 0, 0);
  EXPECT_EQ(SHAPE_rd32(w->pixels + 4 * 2999), 0xFFFFFFFFu);
  EXPECT_EQ(SHAPE_rd32(w->pixels + 4 * 2998), 0xFFFF0000u);
  // A pixel in the middle of the row, checked besides the two at the end.
  EXPECT_EQ(SHAPE_rd32(w->pixels + 4 * 1700), 0xFFFF0000u);
  MEM_free(s);
  WINDOW_kill(w);
}

TEST_F(Draw2d, GlyphSpans) {
  std::vector<uint8_t> table(4096);
  // The table has 16 rows, one for each glyph value, and 256 columns for the byte already at the
  // destination; the entry is the byte to store. This one puts the glyph value in the high half,
  // so the output shows which value was used.
  for (int n = 0; n < 16; ++n)
    for (int d = 0; d < 256; ++d) table[n * 256 + d] = static_cast<uint8_t>(n * 16 + (d & 15));
  const uint8_t src[4] = {0x12, 0x34, 0xAB, 0xCD};
  uint8_t dst[10] = {};
  // Glyph data has the left pixel in the high half of a byte, the opposite of 4-bit shapes: 0x12
  // draws 1 and then 2. The final argument leaves one byte between rows, so dst[4] stays 0.
  glyphspan4(table.data(), src, dst, 2, 2, 0, 1);
  const uint8_t expect[10] = {0x10, 0x20, 0x30, 0x40, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0};
  EXPECT_EQ(std::memcmp(dst, expect, 10), 0);
  glyphspan4(table.data(), src, dst, 0, 2, 0, 0);  // nothing
  EXPECT_EQ(std::memcmp(dst, expect, 10), 0);
}

}  // namespace

namespace {

std::vector<QuarryVertex> g_drawn;
// Copies the vertices during the call, because the pointers need not stay valid after it. It
// stands in for a driver entry, so it is a plain function that writes to a global and reports
// success.
int32_t CaptureQuad(const void* a, const void* b, const void* c, const void* d) {
  for (const void* v : {a, b, c, d}) g_drawn.push_back(*static_cast<const QuarryVertex*>(v));
  return 1;
}
int32_t CaptureLine(const void* a, const void* b) {
  for (const void* v : {a, b}) g_drawn.push_back(*static_cast<const QuarryVertex*>(v));
  return 1;
}

TEST_F(Draw2d, DriverRectanglesAndLinesAreCutWithTheirTextureRange) {
  QuarryEntries& q = QUARRY_entries();
  // The entries are shared by all drawing code, so a full copy is kept and put back at the end.
  const QuarryEntries saved = q;
  q.drawquad = &CaptureQuad;
  q.drawline = &CaptureLine;
  g_drawn.clear();
  WINDOW_deselect();
  WINDOW_setclip(0, 0, 640, 480);
  // Spans x from -50 to 50, so 50 of its 100 pixels are cut off. The texture coordinate has to
  // move with the edge, to 50 / 100 = 0.5, or the picture would be squeezed instead of cut.
  WINDOW_drawrect3d(-50, 10, 100, 20, 0xFF112233u);  // half left of the clip
  ASSERT_EQ(g_drawn.size(), 4u);
  EXPECT_FLOAT_EQ(g_drawn[0].x, 0);
  EXPECT_FLOAT_EQ(g_drawn[1].x, 50);
  EXPECT_FLOAT_EQ(g_drawn[0].u, 0.5f);
  EXPECT_FLOAT_EQ(g_drawn[1].u, 1.0f);
  // The third vertex is on the lower edge: 10 + 20.
  EXPECT_FLOAT_EQ(g_drawn[2].y, 30);
  EXPECT_EQ(g_drawn[3].diffuse, 0xFF112233u);
  g_drawn.clear();
  WINDOW_drawrect3d(700, 10, 10, 10, 0);  // wholly outside
  WINDOW_drawrect3d(10, 10, 0, 10, 0);    // empty
  EXPECT_TRUE(g_drawn.empty());
  WINDOW_drawframe3d(10, 10, 20, 20, 0);
  // A frame is drawn as four filled rectangles of four vertices each.
  EXPECT_EQ(g_drawn.size(), 16u);
  g_drawn.clear();
  WINDOW_drawline3d(-100, 10, 100, 10, 0xFFFFFFFFu);
  // The line runs from -100 to 100 and is cut at 0, halfway along, so u starts at 0.5 there.
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_FLOAT_EQ(g_drawn[0].x, 0);
  EXPECT_FLOAT_EQ(g_drawn[0].u, 0.5f);
  EXPECT_FLOAT_EQ(g_drawn[1].x, 100);
  g_drawn.clear();
  WINDOW_drawline3d(-100, -10, -50, -20, 0);  // outside
  EXPECT_TRUE(g_drawn.empty());
  q = saved;
}

}  // namespace

namespace {

TEST_F(Draw2d, TexelRunsConvertBetweenTextureFormats) {
  const uint8_t t565[4] = {0x00, 0xF8, 0x1F, 0x00};  // red, blue
  uint8_t out[16] = {};
  // Format 4 is read as 565 and format 6 is written as 32-bit ARGB; the last argument counts
  // texels, not bytes.
  ASSERT_EQ(TEXTURE_converttype(4, 0, 6, 0, t565, out, nullptr, nullptr, 2), 1);
  EXPECT_EQ(SHAPE_rd32(out), 0xFFFF0000u);
  EXPECT_EQ(SHAPE_rd32(out + 4), 0xFF0000FFu);
  // Indexed with an ARGB palette (CLUT type 4) to 565.
  uint32_t pal[256] = {};
  pal[1] = 0xFF00FF00u;
  const uint8_t idx[2] = {1, 0};
  // The source is indexed, so its palette must be passed in; the destination has none and its
  // palette pointer may be null.
  ASSERT_EQ(TEXTURE_converttype(2, 4, 4, 0, idx, out, pal, nullptr, 2), 1);
  EXPECT_EQ(out[0] | out[1] << 8, 0x07E0);
  EXPECT_EQ(out[2] | out[3] << 8, 0);  // palette entry 0 is transparent black
  // Indexed to indexed copies the indexes and converts the palette.
  uint16_t pal565[256] = {};
  uint8_t same[2] = {};
  // The indexes stay valid because the palette keeps its order; its entries alone change form,
  // from 32-bit to 565.
  ASSERT_EQ(TEXTURE_converttype(2, 4, 2, 2, idx, same, pal, pal565, 2), 1);
  EXPECT_EQ(same[0], 1);
  EXPECT_EQ(pal565[1], 0x07E0);
  // No format chain leads to 8-bit alpha-intensity.
  EXPECT_EQ(TEXTURE_converttype(4, 0, 8, 0, t565, out, nullptr, nullptr, 2), 0);
  EXPECT_TRUE(testing_support::error_contains("TEXTURE_converttype - UNABLE TO CONVERT TO TARGET TEXTURE TYPE"));
  // Shape types of formats and back.
  EXPECT_EQ(TEXTURE_toshapetype(6 | 0x80000000), 125);
  EXPECT_EQ(TEXTURE_toshapetype(11), 126);
  EXPECT_EQ(TEXTURE_toshapetype(9), 0);
}

}  // namespace

namespace {

TEST_F(Draw2d, GrabCopiesTheClippedWindowIntoAShape) {
  DrawWindow* w = WINDOW_new(4, 3, 8, 0);
  WINDOW_set(w);
  // A pixel holds y * 4 + x, so its value tells where it came from.
  for (int i = 0; i < 12; ++i) w->pixels[i] = static_cast<uint8_t>(i);
  WINDOW_setclip(0, 0, 3, 3);
  Shape* s = SHAPE_create(3, 2, 8, 0);
  // Marks the shape pixels that the grab must leave alone.
  std::memset(SHAPE_pixels(s), 0xAA, 6);
  // Starting at 1,1 the shape would cover columns 1 to 3; the clip ends before 3, so two pixels a
  // row are copied. The grab also records the position in the shape.
  SHAPE_grab(s, 1, 1);
  const uint8_t expect[6] = {5, 6, 0xAA, 9, 10, 0xAA};  // column 3 is outside the clip
  EXPECT_EQ(std::memcmp(SHAPE_pixels(s), expect, 6), 0);
  EXPECT_EQ(SHAPE_posx(s), 1);
  EXPECT_EQ(SHAPE_posy(s), 1);
  MEM_free(s);
  WINDOW_kill(w);
}

TEST_F(Draw2d, IndexedShapesFadeAndBlendIntoOtherWindows) {
  for (int i = 0; i < 256; ++i) CurrentPalette[i] = 0xFF000000u | uint32_t(i) << 16;
  CurrentPalette[7] = 0xFFF80000u;  // red
  Shape* s = Pixel(0x7B, {7, 255}, 2);
  // 8-bit shape into 565: the palette scaled by the opacity through blend565.
  DrawWindow* w = WINDOW_new(2, 1, 16, 0);
  WINDOW_set(w);
  WINDOW_clear(0);
  SHAPE_drawfade(s, 0, 0, 128);
  {
    uint8_t ref[2] = {0, 0};
    // At opacity 128 the alpha 255 becomes 127 and red 0xF8 becomes 124; blending this into black
    // gives the value the window must show.
    const uint32_t c = (0xFFu * 128 >> 8) << 24 | (0xF8u * 128 >> 8) << 16;
    blend565(ref, c);
    EXPECT_EQ(w->pixels[0] | w->pixels[1] << 8, ref[0] | ref[1] << 8);
  }
  // Alpha into 565 through the 565-with-alpha palette and blend565a.
  WINDOW_clear(0xFFFF);
  // Drawn over white, so that a part of the destination wrongly let through at alpha 255 would
  // show up as green or blue.
  SHAPE_drawalpha(s, 0, 0);
  EXPECT_EQ(w->pixels[0] | w->pixels[1] << 8, 0xF800);  // alpha 255: the colour itself
  WINDOW_kill(w);
  // Into an 8-bit window: blended as ARGB and matched back to the palette.
  DrawWindow* w8 = WINDOW_new(1, 1, 8, 0);
  WINDOW_set(w8);
  w8->pixels[0] = 0;
  // Stored blue, green, red, alpha. Red is already multiplied by the alpha, so over black it gives
  // red 0x80, which is palette entry 0x80.
  Shape* a = Pixel(0x7D, {0, 0, 0x80, 0x80});  // premultiplied half red
  SHAPE_drawalpha(a, 0, 0);
  EXPECT_EQ(w8->pixels[0], 0x80);  // entry 0x80 is red 0x80
  SHAPE_drawfade(a, 0, 0, 255);
  const uint32_t sr = 0x80u * 255 >> 8, sa = 0x80u * 255 >> 8;
  // 0x80 * 255 >> 8 is 127 for both red and alpha, and the pixel left by the draw before adds 128
  // * 128 / 256 = 64, making 191. On the red ramp this is also the index.
  const uint32_t red = sr + 0x80u * (255 - sa) / 256;
  EXPECT_EQ(w8->pixels[0], red);
  MEM_free(a);
  WINDOW_kill(w8);
  MEM_free(s);
}

}  // namespace

namespace {

TEST_F(Draw2d, WindowModuleRemapTableIsThePaletteRemapTable) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  // Sets the table through the window module and reads it through both names, which must show the
  // same data.
  GRAPH_setremap(table);
  EXPECT_EQ(RemapTable[0], 255);
  EXPECT_EQ(PixelRemapTable[1], 254);
  // A conversion that asks for the remap table reads it.
  CurrentPalette[254] = 0xFF00FF00u;
  // Index 1 is remapped to 254 and then looked up in the palette, so the result is the green
  // stored there and not the colour of entry 1.
  Shape* s = Pixel(0x7B, {1});
  Shape* out = SHAPE_converttype(s, SHAPE_TYPE_8888, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(out)), 0xFF00FF00u);
  MEM_free(out);
  MEM_free(s);
}

}  // namespace
