// DXT1 block image decoder (types 0x18 and 0x19).
//
// Bytes 2-4 are the unpacked size (bytes of 16-bit 5:6:5 pixels), byte 5 is
// unused and bytes 6-7 the width in pixels (big-endian); 8-byte blocks follow
// from byte 8.  Blocks cover bands of 4 rows, (width + 3) / 4 per band, until
// the bands cover the size.  Pixels of a block that fall right of the width
// (width not a multiple of 4) or past the size are dropped.
#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "kiln/cmn/pack_internal.h"

using namespace pack_detail;

namespace {

inline uint32_t mix_thirds(uint32_t a, uint32_t b) { return (43690u * a + 21846u * b) >> 16; }

void palette(uint16_t c0, uint16_t c1, uint16_t pal[4]) {
  pal[0] = c0;
  pal[1] = c1;
  const uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  const uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  if (c0 > c1) {
    pal[2] = static_cast<uint16_t>((mix_thirds(r0, r1) << 11) | (mix_thirds(g0, g1) << 5) |
                                   mix_thirds(b0, b1));
    pal[3] = static_cast<uint16_t>((mix_thirds(r1, r0) << 11) | (mix_thirds(g1, g0) << 5) |
                                   mix_thirds(b1, b0));
  } else {
    pal[2] = static_cast<uint16_t>((((r0 + r1) >> 1) << 11) | (((g0 + g1) >> 1) << 5) |
                                   ((b0 + b1) >> 1));
    pal[3] = 0;
  }
}

}  // namespace

uint32_t PACK_decodeblocks(const void* block, size_t size, void* out, size_t capacity) {
  const uint8_t* in = static_cast<const uint8_t*>(block);
  if (!in || size < 5 || (in[0] & 0xFE) != 0x18) return 0;
  if (size < 8) {
    KILN_ERROR("PACK_decodeblocks - block of %zu bytes is shorter than its header\n", size);
    return 0;
  }
  const uint32_t result = be24(in + 2);
  const size_t limit = output_limit(in, capacity);
  const size_t width = (static_cast<size_t>(in[6]) << 8) | in[7];
  uint8_t* const dst = static_cast<uint8_t*>(out);
  if (!dst && limit) return 0;
  if (result == 0) return 0;
  if (width == 0) {
    KILN_ERROR("PACK_decodeblocks - image of %u bytes has width 0\n", result);
    return 0;
  }
  const size_t row = width * 2;
  const size_t band = row * 4;
  const size_t bands = (result + band - 1) / band;
  const size_t per_band = (width + 3) / 4;
  const size_t need = bands * per_band * 8;
  if (size - 8 < need) {
    KILN_ERROR("PACK_decodeblocks - %zu bytes of blocks needed, %zu present\n", need, size - 8);
    return 0;
  }
  const uint8_t* src = in + 8;
  for (size_t by = 0; by < bands; ++by) {
    for (size_t bx = 0; bx < per_band; ++bx, src += 8) {
      uint16_t pal[4];
      palette(static_cast<uint16_t>(src[0] | (src[1] << 8)),
              static_cast<uint16_t>(src[2] | (src[3] << 8)), pal);
      const size_t x0 = bx * 4;
      const size_t xn = width - x0 < 4 ? width - x0 : 4;
      for (size_t y = 0; y < 4; ++y) {
        const uint8_t idx = src[4 + y];
        size_t o = (by * 4 + y) * row + x0 * 2;
        for (size_t x = 0; x < xn; ++x, o += 2) {
          if (o + 2 > limit) break;
          const uint16_t c = pal[(idx >> (2 * x)) & 3];
          dst[o] = static_cast<uint8_t>(c);
          dst[o + 1] = static_cast<uint8_t>(c >> 8);
        }
      }
    }
  }
  // An odd size leaves one byte no whole pixel covers.
  if (limit & 1) dst[limit - 1] = 0;
  return result;
}
