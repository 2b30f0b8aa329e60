/*
 * Draws the HUD's pictures from signed distances and font glyphs and packs them into ".fsh"
 * sheets. A shape is laid on a float Canvas with soft edges, later shapes over earlier ones, and
 * Image() turns the result into B, G, R, A bytes. The dial constants at the top feed the sample
 * faces as well as the set-up lines and gauge words, so the marks and the needle follow the same
 * sweep; change them here and every user follows. HudArt_WriteSheets() runs the whole chain.
 * Without the small font the dials come out with ticks alone, while a missing large font makes the
 * figures empty and the writing fail.
 */
#include "tools/lib/hud_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/lib/embedded_files.h"
#include "tools/lib/fsh_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The dial set-ups the sample faces are drawn for.
constexpr int32_t kTachUnits = 900, kTachStart = -45, kTachMilli = 300;   // 0..8990 rpm in tens
// 300 steps of 0.9 degrees sweep 270 degrees, from 225 at 0 km/h to -45 at 300. The mph dial's 200
// steps of 1.35 degrees give the same 270, so the two faces share a start angle.
constexpr int32_t kSpeedUnits = 301, kSpeedStart = -45, kSpeedMilli = 900;  // 0..300 km/h
// The mph face over the same sweep: 0..200 mph.
constexpr int32_t kMphUnits = 201, kMphMilli = 1350;
// Pixels from the bottom edge of a needle picture up to its turning point: row 60 of a needle 74
// high.
constexpr int32_t kNeedlePivot = 14;
constexpr int32_t kRedlineUnit = 700;  // the reference car's 7000 rpm

// A picture being drawn, in floats: straight (not premultiplied) colour.
struct Canvas {
  int32_t w, h;
  std::vector<float> r, g, b, a;
  // w and h are declared before the planes, so Size() already works when these are built. The
  // planes start at zero, which is fully transparent.
  Canvas(int32_t w_, int32_t h_) : w(w_), h(h_), r(Size()), g(Size()), b(Size()), a(Size()) {}
  size_t Size() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
  // Lays `rgb` over pixel (x, y) with coverage c (0..1) times its alpha.
  void Over(int32_t x, int32_t y, uint32_t argb, float c) {
    // Clipping happens here, so shapes and text may hang over the border without the callers
    // checking.
    if (x < 0 || y < 0 || x >= w || y >= h || c <= 0) return;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
    const float sa = std::min(1.0f, c) * static_cast<float>(argb >> 24) / 255.0f;
    const float sr = static_cast<float>((argb >> 16) & 255), sg = static_cast<float>((argb >> 8) & 255),
                sb = static_cast<float>(argb & 255);
    // Source-over for straight colour: the sum of weighted colours is divided by the new alpha.
    // Half-covered white over opaque black gives oa = 1 and 127.5 in each channel.
    const float oa = sa + a[i] * (1 - sa);
    // A transparent source on a transparent pixel would divide by zero below.
    if (oa <= 0) return;
    r[i] = (sr * sa + r[i] * a[i] * (1 - sa)) / oa;
    g[i] = (sg * sa + g[i] * a[i] * (1 - sa)) / oa;
    b[i] = (sb * sa + b[i] * a[i] * (1 - sa)) / oa;
    a[i] = oa;
  }
  // Coverage of a shape given by its signed distance (negative inside),
  // sampled at the pixel's centre with a one-pixel soft edge.
  template <class Dist>
  void Fill(uint32_t argb, Dist dist) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const float d = dist(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        // A centre on the outline (d = 0) gets half coverage; half a pixel inside gives 1 and half
        // a pixel outside gives 0.
        Over(x, y, argb, std::clamp(0.5f - d, 0.0f, 1.0f));
      }
  }
  // Colours are kept as 0..255 but alpha as 0..1, so alpha alone is scaled before rounding.
  HudArtImage Image() const {
    HudArtImage out;
    out.w = w;
    out.h = h;
    out.px.resize(Size() * 4);
    for (size_t i = 0; i < Size(); ++i) {
      out.px[4 * i] = static_cast<uint8_t>(std::lround(b[i]));
      out.px[4 * i + 1] = static_cast<uint8_t>(std::lround(g[i]));
      out.px[4 * i + 2] = static_cast<uint8_t>(std::lround(r[i]));
      out.px[4 * i + 3] = static_cast<uint8_t>(std::lround(a[i] * 255.0f));
    }
    return out;
  }
};

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float l2 = dx * dx + dy * dy;
  // Clamping the projection to 0..1 measures beyond the ends to the nearest end point, which
  // rounds the caps of a line. A segment of no length counts as the point a.
  const float t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A font of tools/data/fonts read for drawing into pictures.
class Font {
 public:
  // Reads the header and checks that the glyph table and the atlas lie within the bytes. Clearing
  // bytes_ is the mark of failure that ok() tests, so a damaged or missing font behaves as one
  // without glyphs.
  explicit Font(const char* name) : bytes_(EmbeddedFont(name)) {
    // The last header field read here is the 32-bit atlas offset at byte 28, which ends at byte
    // 31.
    if (bytes_.size() < 32) {
      bytes_.clear();
      return;
    }
    count_ = U16(10);
    table_ = U32(20);
    atlas_ = U32(28);
    cap_ = static_cast<int8_t>(bytes_[18]);
    if (atlas_ + 16 > bytes_.size() || table_ + size_t{11} * count_ > bytes_.size()) {
      bytes_.clear();
      return;
    }
    aw_ = U16(atlas_ + 4);
    ah_ = U16(atlas_ + 6);
    // Two pixels share a byte and a row starts on a whole byte, so an atlas 5 pixels wide takes 3
    // bytes a row.
    if (atlas_ + 16 + static_cast<size_t>((aw_ + 1) / 2) * ah_ > bytes_.size()) bytes_.clear();
  }
  bool ok() const { return !bytes_.empty(); }
  int32_t cap() const { return cap_; }
  struct Glyph {
    int32_t w = 0, h = 0, x = 0, y = 0, advance = 0, xo = 0, yo = 0;
  };
  // Searches the table of 11-byte entries in order. It also returns false for a glyph whose box
  // leaves the atlas, although *g is filled by then. At() has no range check of its own and relies
  // on this test.
  bool Find(char c, Glyph* g) const {
    for (size_t i = 0; ok() && i < count_; ++i) {
      const size_t at = table_ + 11 * i;
      if (U16(at) != static_cast<uint8_t>(c)) continue;
      *g = Glyph{bytes_[at + 2], bytes_[at + 3], static_cast<int32_t>(U16(at + 4)), static_cast<int32_t>(U16(at + 6)),
                 static_cast<int8_t>(bytes_[at + 8]),
                 static_cast<int8_t>(bytes_[at + 9]), static_cast<int8_t>(bytes_[at + 10])};
      return g->x + g->w <= aw_ && g->y + g->h <= ah_;
    }
    return false;
  }
  // Coverage 0..1 of atlas pixel (x, y).
  float At(int32_t x, int32_t y) const {
    // Even columns sit in the high four bits, odd ones in the low four: x = 5 is the low half of
    // the row's byte 2.
    const uint8_t v = bytes_[atlas_ + 16 + static_cast<size_t>(y) * static_cast<size_t>((aw_ + 1) / 2) +
                             static_cast<size_t>(x / 2)];
    return static_cast<float>((x & 1) ? (v & 15) : (v >> 4)) / 15.0f;
  }
  // Characters the font lacks add nothing, just as Draw() skips them without moving on, so text
  // centred by this width stays centred.
  int32_t Width(const std::string& s) const {
    int32_t w = 0;
    Glyph g;
    for (char c : s) w += Find(c, &g) ? g.advance : 0;
    return w;
  }
  // Draws the text with its top-left at (x, y), unscaled.
  void Draw(Canvas* cv, const std::string& s, int32_t x, int32_t y, uint32_t argb) const {
    Glyph g;
    for (char c : s) {
      if (!Find(c, &g)) continue;
      for (int32_t gy = 0; gy < g.h; ++gy)
        for (int32_t gx = 0; gx < g.w; ++gx) cv->Over(x + g.xo + gx, y + g.yo + gy, argb, At(g.x + gx, g.y + gy));
      x += g.advance;
    }
  }

 private:
  // Font numbers are little-endian; assembling them from bytes also avoids unaligned reads.
  uint32_t U16(size_t at) const { return bytes_[at] | bytes_[at + 1] << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0, table_ = 0, atlas_ = 0;
  int32_t aw_ = 0, ah_ = 0, cap_ = 0;
};

// The angle (radians, anticlockwise from the right, y up) the HUD's needle
// takes at `unit` of a dial of `units` units.
double UnitAngle(int32_t unit, int32_t units, int32_t startAngle, int32_t milliDegrees) {
  // Angles fall as units rise, since the dial turns clockwise. On the km/h dial unit 300 is at -45
  // degrees, unit 150 at -45 + 150 * 0.9 = 90 (straight up) and unit 0 at 225.
  return (startAngle + static_cast<double>(units - 1 - unit) * milliDegrees / 1000.0) * kPi / 180.0;
}

bool SaveSheet(const std::string& path, const std::vector<HudArtImage>& images) {
  // Images side by side in rows no wider than 256 pixels, at their own
  // positions (the HUD's texture cache packs them so).
  FshWriter w;
  int32_t x = 0, y = 0, row = 0, k = 0;
  for (const HudArtImage& im : images) {
    // Two 128-pixel faces reach exactly 256 and stay in one row; one pixel more would start a new
    // row below the tallest image of this one.
    if (x + im.w > 256) x = 0, y += row, row = 0;
    FshShape& s = w.Add("i" + std::to_string(k++), 0x7D, static_cast<int16_t>(im.w), static_cast<int16_t>(im.h), im.px);
    s.posx = static_cast<int16_t>(x);
    s.posy = static_cast<int16_t>(y);
    x += im.w;
    row = std::max(row, im.h);
  }
  return w.WriteFile(path);
}

}  // namespace

// Does not check its arguments: x and y must lie inside the picture.
uint32_t HudArtImage::At(int32_t x, int32_t y) const {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
  return uint32_t{px[i + 3]} << 24 | uint32_t{px[i + 2]} << 16 | uint32_t{px[i + 1]} << 8 | px[i];
}

uint32_t HudArt_RimColour() { return 0xFF8C9298u; }
uint32_t HudArt_FaceColour(bool night) { return night ? 0xFF10141Au : 0xFF1C2228u; }

// Centres each figure on a circle 23 pixels inside the rim radius. For a 128-pixel face c = 64 and
// R = 63, so the circle's radius is 40 and the 150 km/h figure is centred at (64, 24). The sine is
// subtracted because rows grow downwards while the angles count upwards.
std::vector<HudDialFigure> HudArt_DialFigures(const HudDialFace& f) {
  std::vector<HudDialFigure> out;
  const Font small("hudfont3.ffn");
  if (!small.ok()) return out;
  const float c = static_cast<float>(f.size) / 2.0f, R = c - 1.0f;
  // The floor of 1 keeps a zero step from looping forever, as the one on the divisor below
  // prevents a division by zero.
  for (int32_t u = 0; u < f.units; u += std::max(1, f.step)) {
    const double a = UnitAngle(u, f.units, f.startAngle, f.milliDegrees);
    HudDialFigure g;
    g.text = std::to_string(u / std::max(1, f.divisor));
    const float rr = R - 23.0f;
    g.w = small.Width(g.text);
    g.h = small.cap();
    g.x = static_cast<int32_t>(std::lround(c + rr * std::cos(a) - g.w / 2.0));
    g.y = static_cast<int32_t>(std::lround(c - rr * std::sin(a) - small.cap() / 2.0));
    // redFrom = 0 means a face without a red zone, not one that is red from the first unit.
    g.red = f.redFrom > 0 && u >= f.redFrom;
    out.push_back(g);
  }
  return out;
}

// The order is fixed: HudArt_WriteSheets() takes the rev counter, km/h and mph faces by index 0, 1
// and 2.
std::vector<HudDialFace> HudArt_SampleFaces(bool night) {
  HudDialFace tach;
  tach.units = kTachUnits, tach.startAngle = kTachStart, tach.milliDegrees = kTachMilli;
  // Units are tens of rpm, so a figure every 100 units divided by 100 reads 0 to 8, and red starts
  // at 7.
  tach.step = 100, tach.minor = 50, tach.divisor = 100, tach.redFrom = kRedlineUnit;
  tach.label = "x1000";
  tach.night = night;
  std::vector<HudDialFace> out = {tach};
  for (const bool kmh : {true, false}) {
    HudDialFace speed;
    speed.units = kmh ? kSpeedUnits : kMphUnits, speed.startAngle = kSpeedStart;
    speed.milliDegrees = kmh ? kSpeedMilli : kMphMilli;
    // Figures every 50 km/h, every 40 mph: three-figure numbers ten
    // degrees apart would run together.
    speed.step = kmh ? 50 : 40, speed.minor = 10, speed.divisor = 1;
    speed.label = kmh ? "km/h" : "mph";
    speed.night = night;
    out.push_back(speed);
  }
  return out;
}

// Paints from back to front: rim, body, red band, ticks, then text. The body is a disc three
// pixels smaller than the rim's, which leaves the rim showing as a ring. step and minor must be
// above zero.
HudArtImage HudArt_DialFace(const HudDialFace& f) {
  Canvas cv(f.size, f.size);
  const float c = static_cast<float>(f.size) / 2.0f, R = c - 1.0f;
  const uint32_t body = HudArt_FaceColour(f.night);
  const uint32_t ink = f.night ? 0xFFB0C8FFu : 0xFFF2F2F2u;
  const uint32_t red = 0xFFE02828u;
  cv.Fill(HudArt_RimColour(), [&](float x, float y) { return std::hypot(x - c, y - c) - R; });            // rim
  cv.Fill(body, [&](float x, float y) { return std::hypot(x - c, y - c) - (R - 3.0f); });         // face
  // The red zone: a band along the rim from the red line to the end.
  if (f.redFrom > 0 && f.redFrom < f.units) {
    // a0, the last unit's angle, is the smaller of the two. On the sample rev counter the zone
    // runs from a0 = -45 to a1 = -45 + 199 * 0.3 = 14.7 degrees.
    const double a0 = UnitAngle(f.units - 1, f.units, f.startAngle, f.milliDegrees);
    const double a1 = UnitAngle(f.redFrom, f.units, f.startAngle, f.milliDegrees);
    cv.Fill(red, [&](float x, float y) {
      // atan2 gives -180 to 180 degrees, so the angle is raised by full turns until it is at least
      // a0. A pixel at -90 becomes 270 and falls outside the zone; one at -10 stays and falls
      // inside.
      const double a = std::atan2(c - y, x - c);
      double t = a;
      while (t < a0) t += 2 * kPi;
      const float rr = std::hypot(x - c, y - c);
      // The larger of the two distances is negative only between radii R - 9 and R - 4. Outside
      // the angles a distance of 1 gives no coverage.
      const float band = std::max(rr - (R - 4.0f), (R - 9.0f) - rr);
      return t <= a1 ? band : 1.0f;
    });
  }
  // Ticks: long at figures, short between.
  for (int32_t u = 0; u < f.units; u += f.minor) {
    const bool major = u % f.step == 0;
    const double a = UnitAngle(u, f.units, f.startAngle, f.milliDegrees);
    const float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
    // With R = 63 a long tick runs from radius 50 to 59 and a short one from 54 to 59; half is
    // half the line's thickness.
    const float r0 = R - (major ? 13.0f : 9.0f), r1 = R - 4.0f, half = major ? 1.1f : 0.6f;
    const uint32_t tick = f.redFrom > 0 && u >= f.redFrom ? red : ink;
    cv.Fill(tick, [&](float x, float y) {
      return SegmentDistance(x, y, c + r0 * ca, c - r0 * sa, c + r1 * ca, c - r1 * sa) - half;
    });
  }
  // Figures inside the ticks, centred on their direction.
  const Font small("hudfont3.ffn");
  if (small.ok()) {
    for (const HudDialFigure& g : HudArt_DialFigures(f))
      small.Draw(&cv, g.text, g.x, g.y, g.red ? red : ink);
    if (!f.label.empty())
      small.Draw(&cv, f.label, static_cast<int32_t>(c) - small.Width(f.label) / 2, static_cast<int32_t>(c + 16), ink);
  }
  return cv.Image();
}

// h must be greater than kNeedlePivot, because the width is scaled by the distance from the top to
// the pivot.
HudArtImage HudArt_Needle(int32_t w, int32_t h, bool night) {
  Canvas cv(w, h);
  const float cx = static_cast<float>(w) / 2.0f;
  const float pivot = static_cast<float>(h - kNeedlePivot);
  const uint32_t colour = night ? 0xFFFF6A3Au : 0xFFFF4A1Cu;
  // A blade narrowing to the tip (top row) from the pivot's width, with a
  // short tail behind the pivot.
  const float base = std::max(1.5f, static_cast<float>(w) * 0.45f);
  cv.Fill(colour, [&](float x, float y) {
    // t stops at 1 from the pivot down, so the tail keeps the full width. A picture 19 wide has a
    // half-width of 0.6 at the tip and 8.55 at the pivot.
    const float t = std::clamp(y / pivot, 0.0f, 1.0f);
    const float half = 0.6f + (base - 0.6f) * t;
    // The second term cuts the blade one pixel short of the top and bottom edges, leaving those
    // rows empty.
    return std::max(std::fabs(x - cx) - half, std::max(1.0f - y, y - static_cast<float>(h) + 1.0f));
  });
  return cv.Image();
}

HudArtImage HudArt_Disc(int32_t size, float inner) {
  Canvas cv(size, size);
  const float c = static_cast<float>(size) / 2.0f, R = c - 1.0f;
  cv.Fill(0xFFFFFFFFu, [&](float x, float y) {
    const float d = std::hypot(x - c, y - c);
    // The maximum of two distances keeps what is inside both limits: size 128 with inner 56 leaves
    // a ring from radius 56 to 63.
    return inner > 0 ? std::max(d - R, inner - d) : d - R;
  });
  return cv.Image();
}

HudArtImage HudArt_Burst(int32_t size) {
  Canvas cv(size, size);
  const float c = static_cast<float>(size) / 2.0f;
  const float outer = c - 1.0f, valley = c * 0.78f, hole = c * 0.62f;
  cv.Fill(0xFFFFFFFFu, [&](float x, float y) {
    const double a = std::atan2(y - c, x - c);
    // Adding 16 lifts the range -8..8 to 8..24, so fmod never sees a negative value and the
    // pattern joins up at 180 degrees. k = 0.5 is the tip of a point, and 0 or 1 the valley
    // between two.
    const double k = std::fmod(a / (2 * kPi) * 16.0 + 16.0, 1.0);  // place between two points
    const float edge = static_cast<float>(valley + (outer - valley) * (1.0 - 2.0 * std::fabs(k - 0.5)));
    const float d = std::hypot(x - c, y - c);
    return std::max(d - edge, hole - d);
  });
  return cv.Image();
}

HudArtImage HudArt_Figure(char digit, int32_t w, int32_t h) {
  const Font big("hudnumerals.ffn");
  Font::Glyph g;
  // The empty picture has w = 0, which HudArt_WriteSheets() treats as a failure.
  if (!big.ok() || !big.Find(digit, &g) || g.w <= 0 || g.h <= 0) return {};
  // The glyph scaled to the picture less a 3-pixel edge, its proportions
  // kept, sampled by area (4 x 4 points a pixel).
  constexpr int32_t kEdge = 3;
  // The smaller ratio lets the glyph fit both ways. A 44 x 57 picture leaves 38 x 51 for it, and
  // the offsets below centre what remains.
  const float s = std::min(static_cast<float>(w - 2 * kEdge) / static_cast<float>(g.w),
                           static_cast<float>(h - 2 * kEdge) / static_cast<float>(g.h));
  const float ox = (static_cast<float>(w) - static_cast<float>(g.w) * s) / 2.0f;
  const float oy = (static_cast<float>(h) - static_cast<float>(g.h) * s) / 2.0f;
  std::vector<float> cover(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float sum = 0;
      for (int32_t sy = 0; sy < 4; ++sy)
        for (int32_t sx = 0; sx < 4; ++sx) {
          const float gx = (static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f - ox) / s;
          const float gy = (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f - oy) / s;
          // Points outside the glyph must be skipped: At() would otherwise read a neighbouring
          // glyph or past the atlas.
          if (gx < 0 || gy < 0 || gx >= static_cast<float>(g.w) || gy >= static_cast<float>(g.h)) continue;
          sum += big.At(g.x + static_cast<int32_t>(gx), g.y + static_cast<int32_t>(gy));
        }
      cover[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = sum / 16.0f;
    }
  // The black edge: the coverage spread over a disc of the edge's radius.
  Canvas cv(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The edge takes the strongest coverage nearby, which needs the finished cover buffer
      // because it looks at pixels before and after this one. Offsets go up to two pixels, so the
      // black stays within the margin of three.
      float m = 0;
      for (int32_t dy = -kEdge + 1; dy < kEdge; ++dy)
        for (int32_t dx = -kEdge + 1; dx < kEdge; ++dx) {
          const int32_t xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h || dx * dx + dy * dy >= kEdge * kEdge) continue;
          m = std::max(m, cover[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(xx)]);
        }
      // Black goes first and white over it, so a partly covered border pixel blends into the edge
      // instead of into transparency.
      cv.Over(x, y, 0xFF000000u, m);
      cv.Over(x, y, 0xFFFFFFFFu, cover[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]);
    }
  return cv.Image();
}

// Carries the rev counter and km/h settings; those of the mph dial are in HudArt_CarGaugeWords().
std::string HudArt_DialSetupLines() {
  std::string s;
  s += "TACHSTARTANGLE = " + std::to_string(kTachStart) + "\n";
  s += "TACHDEGREESPERUNIT = " + std::to_string(kTachMilli) + "\n";
  s += "TACHTOTALUNITS = " + std::to_string(kTachUnits) + "\n";
  s += "SPEEDOSTARTANGLE = " + std::to_string(kSpeedStart) + "\n";
  s += "SPEEDODEGREESPERUNIT = " + std::to_string(kSpeedMilli) + "\n";
  s += "SPEEDOTOTALUNITS = " + std::to_string(kSpeedUnits) + "\n";
  s += "NEEDLEPIVOT = " + std::to_string(kNeedlePivot) + "\n";
  s += "NEEDLESTYLE = 0\n";
  return s;
}

void HudArt_CarGaugeWords(int16_t out[18]) {
  // By word: km/h style, units, -, start angle, thousandths of a degree per
  // unit, -, then the same for mph, then the rev counter's style, units,
  // needle style, start angle, thousandths per unit and the needle's pivot.
  const int32_t words[18] = {0, kSpeedUnits, 0, kSpeedStart, kSpeedMilli, 0,
                             0, kMphUnits,   0, kSpeedStart, kMphMilli,   0,
                             0, kTachUnits,  0, kTachStart,  kTachMilli,  kNeedlePivot};
  // The values range from -45 to 1350, so the narrowing to 16 bits loses nothing.
  for (int i = 0; i < 18; ++i) out[i] = static_cast<int16_t>(words[i]);
}

// Once one sheet fails, ok stays false and later sheets are neither checked nor saved, though
// their pictures are still drawn. Sheets already written remain.
bool HudArt_WriteSheets(const std::string& dir) {
  bool ok = true;
  auto sheet = [&](const char* name, const std::vector<HudArtImage>& images) {
    for (const HudArtImage& im : images) ok = ok && im.w > 0;
    ok = ok && SaveSheet(dir + "/" + name + ".fsh", images);
  };
  // Dial faces, two styles each (the same picture), day and night.
  for (const bool night : {false, true}) {
    const std::vector<HudDialFace> faces = HudArt_SampleFaces(night);
    const HudArtImage t = HudArt_DialFace(faces[0]);
    sheet(night ? "tachN" : "tach", {t, t});
    const HudArtImage k = HudArt_DialFace(faces[1]), m = HudArt_DialFace(faces[2]);
    sheet(night ? "speedKN" : "speedK", {k, k});
    sheet(night ? "speedMN" : "speedM", {m, m});
    // Needles of the five styles, then the hub.
    std::vector<HudArtImage> needles;
    // These sizes, and the 20 x 20 hub after them, match the placeholder needle sheets image for
    // image, so the order must stay the same.
    for (const auto& [w, h] : {std::pair{5, 74}, {19, 60}, {18, 65}, {17, 71}, {17, 64}})
      needles.push_back(HudArt_Needle(w, h, night));
    Canvas hub(20, 20);
    hub.Fill(0xFF9098A0u, [](float x, float y) { return std::hypot(x - 10, y - 10) - 8.5f; });
    hub.Fill(0xFF202428u, [](float x, float y) { return std::hypot(x - 10, y - 10) - 6.0f; });
    needles.push_back(hub.Image());
    sheet(night ? "needleN" : "needle", needles);
    sheet(night ? "needle2N" : "needle2", needles);
  }
  sheet("circletach", {HudArt_Disc(128, 0)});
  sheet("circlefull", {HudArt_Disc(128, 0)});
  sheet("circleoutline", {HudArt_Disc(128, 56)});
  sheet("congrats1", {HudArt_Burst(128)});
  // Figures at the sizes the countdown and the medal draw them: "321go"
  // holds 2, 3, 3, 2; "321go2" 1, 1; "congrats2" 4 to 7; "congrats3" 8 and
  // 1; "congrats4" 2 and 3.
  sheet("321go", {HudArt_Figure('2', 44, 57), HudArt_Figure('3', 45, 58), HudArt_Figure('3', 47, 60),
                  HudArt_Figure('2', 46, 59)});
  sheet("321go2", {HudArt_Figure('1', 41, 55), HudArt_Figure('1', 44, 57)});
  sheet("congrats2", {HudArt_Figure('4', 48, 57), HudArt_Figure('5', 43, 58), HudArt_Figure('6', 44, 59),
                      HudArt_Figure('7', 41, 57)});
  sheet("congrats3", {HudArt_Figure('8', 45, 59), HudArt_Figure('1', 42, 55)});
  sheet("congrats4", {HudArt_Figure('2', 44, 57), HudArt_Figure('3', 45, 59)});
  return ok;
}
