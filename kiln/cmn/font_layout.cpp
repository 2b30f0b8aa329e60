// Text layout: character readers, glyph look-up, kerning, glyph quads and
// their clipping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln/cmn/font.h"

namespace {

// Full-width codes for the bytes 32-127 under the lead-byte reader.
constexpr uint16_t kFullWidth[96] = {
    0x8140, 0x8149, 0x8167, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x815F, 0x816E, 0x81AA, 0x8151, 0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160, 0x81A6};

// Put together from bytes because 11-byte records leave every other code at an odd address.
uint32_t glyph_code(const uint8_t* g) { return uint32_t(g[0] | g[1] << 8); }

// Reads the next code; 0 ends the text (and leaves p on the terminator).
uint32_t next_code(int32_t reader, const uint8_t*& p) {
  // Both bytes must be zero to end the text, so a code such as 0x0100 with a zero low byte is
  // still read as a character.
  if (reader == FONT_READER_16) {
    const uint32_t c = uint32_t(p[0] | p[1] << 8);
    if (c) p += 2;
    return c;
  }
  const uint32_t b = *p;
  if (!b) return 0;
  if (reader == FONT_READER_LEAD) {
    if (b & 0x80) {
      if (!p[1]) return 0;  // a lead byte without its second byte ends the text
      // The lead byte becomes the high half: 0x82 followed by 0x60 gives 0x8260.
      const uint32_t c = b * 256 + p[1];
      p += 2;
      return c;
    }
    ++p;
    // Plain ASCII is mapped to the full-width codes such fonts hold: 'A' is 65, entry 33, which is
    // 0x8260. Bytes below 32 pass unchanged, so newline and tab still work in layout. A space
    // becomes 0x8140 and is thus looked up as a glyph.
    return b >= 32 ? kFullWidth[b - 32] : b;
  }
  ++p;
  return b;
}

// Covers ASCII and the Latin-1 letters, whose cases also lie 32 apart: 201 and 233 swap. The signs
// at 215 and 247 are left out, as are 223 and 255, which have no partner in the range. 0 means
// there is no other case.
uint32_t other_case(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 'a' && c <= 'z') return c - 32;
  if ((c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return c + 32;
  if ((c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  return 0;
}

// Binary search over the order FONT_setkerning establishes, second code in the high half. A pair
// that is not listed, or an empty table, gives 0.
int32_t kern_adjust(const FontObject* f, uint32_t first, uint32_t second) {
  int32_t lo = 0, hi = f->kerncount - 1;
  const uint32_t want = second << 16 | first;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* r = f->kerning + 8 * static_cast<int64_t>(mid);
    const uint32_t key = uint32_t(r[2] | r[3] << 8) << 16 | uint32_t(r[0] | r[1] << 8);
    if (key == want) return static_cast<int8_t>(r[4]);
    if (key < want) lo = mid + 1; else hi = mid - 1;
  }
  return 0;
}

// Clips a quad (top-left, top-right, bottom-right, bottom-left) to the
// font's clip rectangle; false when nothing of it is left.
bool clip_quad(const FontObject* f, QuarryVertex* q) {
  const float x0 = f->clipx0, x1 = f->clipx1, y0 = f->clipy0, y1 = f->clipy1;
  bool inside = true;
  for (int i = 0; i < 4; ++i)
    inside = inside && q[i].x >= x0 && q[i].x <= x1 && q[i].y >= y0 && q[i].y <= y1;
  // Quads wholly inside, edges included, keep their vertices untouched.
  if (inside) return true;
  if (q[1].x <= x0 || q[2].x <= x0 || q[0].x >= x1 || q[3].x >= x1 || q[0].y >= y1 || q[3].y <= y0) return false;
  // Each corner is worked out from the unclipped quad; reading q instead would mix in neighbours
  // that this loop has already moved.
  const QuarryVertex o[4] = {q[0], q[1], q[2], q[3]};
  constexpr int kAcross[4] = {1, 0, 3, 2};  // the other end of the horizontal edge
  constexpr int kDown[4] = {3, 2, 1, 0};    // the other end of the vertical edge
  for (int i = 0; i < 4; ++i) {
    const float ex = o[i].x < x0 ? x0 : (o[i].x > x1 ? x1 : o[i].x);
    if (ex != o[i].x) {
      const QuarryVertex& p = o[kAcross[i]];
      const float span = p.x - o[i].x;
      // The texture moves by the same share as the edge: for x 0 to 8 with u 0 to 8 and a clip
      // edge at 2, t is 0.25 and u becomes 2. A zero span would divide by zero, so it keeps the
      // old coordinate.
      const float t = span != 0.0f ? (ex - o[i].x) / span : 0.0f;
      q[i].u = o[i].u + t * (p.u - o[i].u);
      q[i].x = ex;
    }
    const float ey = o[i].y < y0 ? y0 : (o[i].y > y1 ? y1 : o[i].y);
    if (ey != o[i].y) {
      const QuarryVertex& p = o[kDown[i]];
      const float span = p.y - o[i].y;
      const float t = span != 0.0f ? (ey - o[i].y) / span : 0.0f;
      q[i].v = o[i].v + t * (p.v - o[i].v);
      q[i].y = ey;
    }
  }
  return true;
}

void build_quad(const FontObject* f, const uint8_t* g, float px, float py, QuarryVertex* q) {
  const float sx = f->xscale, sy = f->yscale, s = f->slant, a = static_cast<float>(f->capheight);
  const float w = g[2], h = g[3];
  const float u = static_cast<float>(g[4] | g[5] << 8), v = static_cast<float>(g[6] | g[7] << 8);
  const float xo = static_cast<int8_t>(g[9]), yo = static_cast<int8_t>(g[10]);
  const float rise = a * sy - yo * sy;  // from the baseline to the glyph's top
  // Slant shifts the top edge right by its height above the baseline and the bottom edge left by
  // its depth below. With a cap height of 10, y offset 3, height 7, slant 0.25 and scale 1, the
  // rise is 7, the top moves 1.75 and the bottom stays.
  const float lt = px + f->xoffset + rise * s + xo * sx;
  const float lb = px + f->xoffset - (h * sy - rise) * s + xo * sx;
  const float top = py + f->yoffset + yo * sy, bottom = top + h * sy;
  const float xs[4] = {lt, lt + w * sx, lb + w * sx, lb};
  const float ys[4] = {top, top, bottom, bottom};
  const float us[4] = {u, u + w, u + w, u}, vs[4] = {v, v, v + h, v + h};
  for (int i = 0; i < 4; ++i)
    q[i] = QuarryVertex{xs[i], ys[i], f->depth, f->rhw, f->corners[i], 0, us[i] + f->uoffset, vs[i] + f->voffset};
}

}  // namespace

const uint8_t* FONT_findglyph(const FontObject* f, uint32_t code) {
  if (!f || f->glyphcount <= 0) return nullptr;
  // Tables that run without gaps from code 32 hit at once: 'A' is in slot 33. The code found there
  // is compared, so a table with gaps simply falls through to the binary search, which relies on
  // the sorted order.
  if (code >= 32 && code - 32 < static_cast<uint32_t>(f->glyphcount)) {
    const uint8_t* g = f->glyphs + int64_t{code - 32} * FONT_GLYPHBYTES;
    if (glyph_code(g) == code) return g;
  }
  int32_t lo = 0, hi = f->glyphcount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* g = f->glyphs + int64_t{mid} * FONT_GLYPHBYTES;
    const uint32_t c = glyph_code(g);
    if (c == code) return g;
    if (c < code) lo = mid + 1; else hi = mid - 1;
  }
  return nullptr;
}

int32_t FONT_layout(FontObject* f, float x, float y, const char* text, QuarryVertex** out, float* penxout,
                    float* blankout) {
  if (out) *out = nullptr;
  if (!f || !text) return 0;
  std::vector<QuarryVertex> verts;
  float penx = x + static_cast<float>(f->xstart) * f->xscale;
  float peny = y + static_cast<float>(f->ystart) * f->xscale;
  const float linestart = static_cast<float>(std::lround(x));
  float blankmin = x + 1000.0f;
  const uint8_t* space = FONT_findglyph(f, 32);
  const float spaceadvance = space ? static_cast<int8_t>(space[8]) : 0.0f;
  // A background colour with alpha has to be painted behind spaces too, so they then go through
  // the glyph path and get quads of their own.
  const bool drawspace = (f->colours[1] >> 24) != 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t prev = 0;
  for (uint32_t code; (code = next_code(f->reader, p)) != 0;) {
    if (code > 32 || (code == 32 && drawspace)) {
      const uint8_t* g = FONT_findglyph(f, code);
      if (!g) {
        // Fonts with one case only still show the text, using the other case's glyph.
        const uint32_t alt = other_case(code);
        if (alt) g = FONT_findglyph(f, alt);
      }
      // A character without a glyph takes no room, and prev stays, so its neighbours are kerned as
      // if they were adjacent.
      if (!g) continue;
      // Applied before the quad is built, so the adjustment moves this glyph and all that follow.
      // The pair uses the codes from the text, even when the other case's glyph is drawn.
      if ((f->flags & 4u) && f->kerning) penx += static_cast<float>(kern_adjust(f, prev, code)) * f->xscale;
      QuarryVertex q[4];
      build_quad(f, g, penx, peny, q);
      // A glyph clipped away adds no vertices but still advances the pen, so the rest of the line
      // keeps its place.
      if (!(f->flags & 2u) || clip_quad(f, q)) verts.insert(verts.end(), q, q + 4);
      penx += static_cast<float>(static_cast<int8_t>(g[8])) * f->xscale;
      prev = code;
      continue;
    }
    // Taken before the blank moves the pen, so it marks where the blank starts.
    blankmin = std::min(blankmin, penx);
    if (code == 10) {
      penx = linestart;
      peny += static_cast<float>(f->lineheight) * f->yscale;
    } else if (code == 9 && f->tabcount > 0) {
      for (int32_t i = 0; i < f->tabcount; ++i) {
        // Stops are compared with the pen itself, not with its distance from x. The first one
        // beyond the pen wins, so they should be listed in rising order; past the last stop a tab
        // moves nothing.
        if (static_cast<float>(f->tabs[i]) > penx) {
          penx = static_cast<float>(f->tabs[i]);
          break;
        }
      }
    } else {
      // Spaces, tabs without stops and the remaining control codes all advance by one space.
      penx += spaceadvance * f->xscale;
    }
    prev = code;
  }
  if (penxout) *penxout = penx;
  if (blankout) *blankout = blankmin;
  const int32_t glyphs = static_cast<int32_t>(verts.size() / 4);
  if (out && glyphs > 0) {
    // Comes from malloc because FONT_freelayout uses free. If it fails, the answer is 0 glyphs
    // with a null pointer, so callers draw nothing.
    auto* v = static_cast<QuarryVertex*>(std::malloc(verts.size() * sizeof(QuarryVertex)));
    if (!v) return 0;
    std::memcpy(v, verts.data(), verts.size() * sizeof(QuarryVertex));
    *out = v;
  }
  return glyphs;
}

void FONT_freelayout(QuarryVertex* v) { std::free(v); }
