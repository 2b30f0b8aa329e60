// The DTEX font driver: a font's atlas cut into square strips held as
// dynamic textures, and the glyph quads sent strip by strip as indexed quad
// meshes through the rendering driver.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"

namespace {

// Sizes the strip arrays of a record. With 256-texel strips, ten of them cover the first 2560
// rows, and a quad that starts below the last strip is skipped when drawing.
constexpr int32_t kMaxStrips = 10;
constexpr int32_t kFirstStrip = 32;
constexpr int32_t kMaxStripSize = 4096;  // the largest texture DTEX makes
constexpr uint32_t kClutArgb = 4;
constexpr quarry_value kFontModeTable = 4;

// dtex_create clears the whole record, and later code relies on that: null pixels means nothing to
// upload yet, null table8 means no palette table.
struct DtexFont {
  int32_t width, height;
  int32_t format, bits;
  int32_t stripsize, strips;
  // A strip covers rows firstrow up to, not including, firstrow + rows. rows is the full strip
  // size even where the last strip runs past the atlas.
  int32_t firstrow[kMaxStrips], rows[kMaxStrips];
  DtexTexture* textures[kMaxStrips];
  // The DTEX shut-down count when the textures were made; a different count now means the pointers
  // in textures are stale.
  int32_t shutdowns;
  uint8_t* table8;                 // 16 rows of 256 palette indices, or null
  const uint8_t* rowpointers[16];  // the rows of table8, as the driver takes them
  // Only the pointer is kept, so the caller's memory must stay valid while the record is in use:
  // renew() reads it again.
  const uint8_t* pixels;           // what the last load gave, to load again
  uint32_t ramp[16];
};

DtexFont* g_current = nullptr;

// Overwrites the texture pointers without destroying old ones, so it belongs only on a new record
// or after a shut-down has taken the textures.
void make_textures(DtexFont* r) {
  for (int32_t i = 0; i < r->strips; ++i)
    r->textures[i] = DTEX_create(r->stripsize, r->stripsize, static_cast<uint32_t>(r->format), kClutArgb, 0, "FONT");
  r->shutdowns = DTEX_shutdowncount();
}

void upload_strips(DtexFont* r) {
  // An atlas of another type has no texel layout to copy from.
  if (!r->pixels || r->format == 0) return;
  const int32_t s = r->stripsize;
  // Rows of 4-bit pixels are rounded up to whole bytes: a width of 33 gives 17 bytes.
  const int64_t srcpitch = r->bits == 4 ? (int64_t{r->width} + 1) / 2 : int64_t{r->width} * r->bits / 8;
  const int64_t strippitch = int64_t{s} * r->bits / 8;
  std::vector<uint8_t> buffer(static_cast<size_t>(strippitch * s));
  for (int32_t k = 0; k < r->strips; ++k) {
    if (!r->textures[k]) continue;
    // The buffer serves every strip in turn; clearing it leaves zero texels beside and below the
    // atlas instead of the previous strip's.
    std::fill(buffer.begin(), buffer.end(), 0);
    // With 256-row strips and a height of 300, the second strip has 44 rows to copy.
    const int32_t rows = std::min(s, r->height - r->firstrow[k]);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* src = r->pixels + (int64_t{r->firstrow[k]} + y) * srcpitch;
      uint8_t* dst = buffer.data() + int64_t{y} * strippitch;
      if (r->bits == 4) {
        // The atlas keeps the left pixel in the high nibble, textures in the low one.
        const int32_t n = std::min(r->width, s) / 2;
        // Swaps the two pixels of each byte: 0xAB becomes 0xBA.
        for (int32_t i = 0; i < n; ++i) dst[i] = uint8_t(src[i] << 4 | src[i] >> 4);
      } else {
        std::memcpy(dst, src, static_cast<size_t>(std::min(srcpitch, strippitch)));
      }
    }
    DTEX_settexels(r->textures[k], buffer.data(), r->ramp);
  }
}

// After a DTEX shut-down the strips went with the pool: make them again and
// give them the texels of the last load.
void renew(DtexFont* r) {
  if (r->shutdowns == DTEX_shutdowncount()) return;
  make_textures(r);
  upload_strips(r);
}

void* dtex_create(int32_t width, int32_t height, int32_t type) {
  auto* r = static_cast<DtexFont*>(FONT_dtexfalloc(sizeof(DtexFont)));
  if (!r) return nullptr;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->width = width;
  r->height = height;
  if (type == 1 || type == 122) {
    r->format = QUARRY_TEX_INDEX_4, r->bits = 4;
  } else if (type == 5 || type == 125) {
    r->format = QUARRY_TEX_ARGB_8888, r->bits = 32;
  } else {
    KILN_ERROR("FONT - Invalid shape type, font data not supported by DTEX font driver\n");
    r->format = 0, r->bits = 8;
  }
  // The smallest power of two, from 32 up, that holds the width, so one strip spans whole atlas
  // rows: 300 gives 512.
  int32_t s = kFirstStrip;
  while (s < width) s *= 2;
  r->stripsize = s;
  if (s > kMaxStripSize) {
    KILN_ERROR("FONT - atlas %d pixels wide is wider than the DTEX font driver's largest strip\n", width);
    r->strips = 0;
  } else {
    // An atlas 256 wide and 600 high gets strips at rows 0, 256 and 512.
    for (int32_t row = 0; row < height && r->strips < kMaxStrips; row += s) {
      r->firstrow[r->strips] = row;
      r->rows[r->strips] = s;
      ++r->strips;
    }
  }
  make_textures(r);
  return r;
}

int32_t dtex_load(void* record, const uint8_t* pixels, const uint32_t* ramp) {
  auto* r = static_cast<DtexFont*>(record);
  if (!r) return 0;
  // Calls make_textures() rather than renew(), which would also upload the old texels just before
  // they are replaced.
  if (r->shutdowns != DTEX_shutdowncount()) make_textures(r);
  r->pixels = pixels;
  std::memcpy(r->ramp, ramp, sizeof r->ramp);
  upload_strips(r);
  if (CurrentWindow.bits <= 8) {
    // Table mode is switched on only to learn whether the driver accepts it; the old mode is put
    // back below either way.
    const quarry_value old = QUARRY_getstate(QS_FONTMODE);
    if (QUARRY_setstate(QS_FONTMODE, kFontModeTable)) {
      if (!r->table8) r->table8 = static_cast<uint8_t*>(FONT_dtexfalloc(4096));
      if (r->table8) {
        FONT_build8bittable(r->table8, r->ramp);
        for (int i = 0; i < 16; ++i) r->rowpointers[i] = r->table8 + 256 * i;
      }
    }
    QUARRY_setstate(QS_FONTMODE, old);
  }
  return 1;
}

void dtex_destroy(void* record) {
  auto* r = static_cast<DtexFont*>(record);
  if (!r) return;
  if (g_current == r) g_current = nullptr;
  // After a shut-down the textures are already gone, so they are destroyed only while the count
  // still matches.
  if (r->shutdowns == DTEX_shutdowncount())
    for (int32_t i = 0; i < r->strips; ++i) DTEX_destroy(r->textures[i]);
  FONT_blockfree(r->table8);
  FONT_blockfree(r);
}

int32_t dtex_select(void* record) {
  auto* r = static_cast<DtexFont*>(record);
  // Stale strips are replaced here, so FONT_dtexdrawquadmesh can use the textures of the selected
  // font directly. A null record deselects.
  if (r) renew(r);
  g_current = r;
  return 1;
}

void send(int32_t quads, QuarryVertex* v, uint32_t* indices) {
  QuarryEntries& q = QUARRY_entries();
  if (q.drawquadmesh && quads > 0) q.drawquadmesh(quads, v, indices);
}

}  // namespace

const FontDriverOps FONT_dtexdriver = {dtex_create, dtex_load,          dtex_destroy, dtex_select,
                                       FONT_dtexdrawquadmesh, FONT_dtexfalloc, FONT_blockfree};

void* FONT_dtexfalloc(int64_t bytes) { return FONT_blockalloc("FONT_dtexfalloc", bytes); }

int32_t FONT_dtexinfo(const void* record, FontDtexInfo* info) {
  const auto* r = static_cast<const DtexFont*>(record);
  if (!r || !info) return 0;
  info->stripsize = r->stripsize;
  info->strips = r->strips;
  for (int32_t i = 0; i < kMaxStrips; ++i) {
    info->firstrow[i] = i < r->strips ? r->firstrow[i] : 0;
    info->rows[i] = i < r->strips ? r->rows[i] : 0;
  }
  info->format = r->format;
  info->bits = r->bits;
  return 1;
}

// Works in place: texture coordinates arrive in atlas texels and leave as fractions of a strip, so
// the same vertices can't be sent twice. indices needs room for four entries a quad.
int32_t FONT_dtexdrawquadmesh(int32_t quads, QuarryVertex* v, uint32_t* indices) {
  DtexFont* r = g_current;
  if (!r || quads <= 0 || r->strips <= 0) return 1;
  const bool table = CurrentWindow.bits <= 8 && r->table8;
  quarry_value oldmode = 0, oldcolour = 0;
  if (table) {
    oldmode = QUARRY_getstate(QS_FONTMODE);
    oldcolour = QUARRY_getstate(QS_FONTCOLOUR);
    QUARRY_setstate(QS_FONTMODE, kFontModeTable);
    // The driver is given the address of the record's own row pointers, so the record must outlive
    // the draw.
    QUARRY_setstate(QS_FONTCOLOUR, reinterpret_cast<quarry_value>(r->rowpointers));
  }
  const float inv = 1.0f / static_cast<float>(r->stripsize);
  if (r->strips == 1) {
    for (int32_t i = 0; i < quads * 4; ++i) {
      indices[i] = static_cast<uint32_t>(i);
      v[i].u *= inv;
      v[i].v *= inv;
    }
    DTEX_select(r->textures[0]);
    send(quads, v, indices);
  } else {
    // Each quad is drawn from the strip that holds its first vertex.
    std::vector<int8_t> strip(static_cast<size_t>(quads), -1);
    for (int32_t i = 0; i < quads; ++i) {
      // Ranges are half-open, so with 256-row strips a quad starting at row 256 belongs to the
      // second strip alone.
      const float tv = v[4 * i].v;
      for (int32_t k = 0; k < r->strips; ++k)
        if (tv >= static_cast<float>(r->firstrow[k]) && tv < static_cast<float>(r->firstrow[k] + r->rows[k])) {
          strip[static_cast<size_t>(i)] = static_cast<int8_t>(k);
          break;
        }
    }
    // The first quad still waiting picks the strip, and the inner loop gathers all others of that
    // strip, giving one mesh per strip used.
    for (int32_t first = 0; first < quads; ++first) {
      const int8_t k = strip[static_cast<size_t>(first)];
      if (k < 0) continue;
      int32_t n = 0;
      const float top = static_cast<float>(r->firstrow[k]), rows = static_cast<float>(r->rows[k]);
      for (int32_t i = first; i < quads; ++i) {
        if (strip[static_cast<size_t>(i)] != k) continue;
        for (int32_t c = 0; c < 4; ++c) {
          QuarryVertex& p = v[4 * i + c];
          // Indices are packed from the front while vertices stay where they are: quad 5 as the
          // second of its batch fills entries 4 to 7 with 20 to 23.
          indices[4 * n + c] = static_cast<uint32_t>(4 * i + c);
          p.u *= inv;
          // Row 300 in a strip that starts at 256 and has 256 rows becomes 44 / 256, about 0.17.
          p.v = (p.v - top) / rows;
        }
        // Marks the quad as done, so no later pass scales its coordinates again.
        strip[static_cast<size_t>(i)] = -1;
        ++n;
      }
      DTEX_select(r->textures[k]);
      send(n, v, indices);
    }
  }
  if (table) {
    QUARRY_setstate(QS_FONTMODE, oldmode);
    QUARRY_setstate(QS_FONTCOLOUR, oldcolour);
  }
  return 1;
}
