// Test support: a hand model of where rain drops land on a 640 x 480 main
// view, and 16-bit pixel helpers, for frames read back from the software
// driver.
//
// A drop is one triangle with a corner at its view-space position P, hanging
// `height` along the world's down direction as seen from the camera (D), and
// `width` across it (S = (D.y, -D.x, 0)); even drops are (P, P + S + D,
// P + D), odd ones (P, P + S, P + S + D).  A view-space point (x, y, z) with
// z forward is on screen at (320 + 320 x / z, 240 - 320 y / z): a 90 degree
// horizontal field over square pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace weather_probe {

constexpr int kWidth = 640, kHeight = 480;

struct Rgb {
  int r, g, b;
};
// The 16-bit pixel widened to 8 bits a channel (low bits zero).
inline Rgb Unpack565(uint16_t p) { return {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }
// A colour cut to 16 bits, as the frame stores it.
inline uint16_t Pack565(uint32_t argb) {
  return static_cast<uint16_t>((((argb >> 19) & 31) << 11) | (((argb >> 10) & 63) << 5) | ((argb >> 3) & 31));
}
// Brightness 0-255 (the channels' mean).
inline double Brightness(uint16_t p) {
  const Rgb c = Unpack565(p);
  return (c.r + c.g + c.b) / 3.0;
}
inline double MeanBrightness(const std::vector<uint16_t>& px) {
  double sum = 0;
  for (uint16_t p : px) sum += Brightness(p);
  return sum / static_cast<double>(px.size());
}

struct ScreenPoint {
  float x, y;
};
inline ScreenPoint Project(const float v[3]) {
  return {320.0f + 320.0f * v[0] / v[2], 240.0f - 320.0f * v[1] / v[2]};
}

// The screen triangle of drop `index` at view position `p`, for a camera
// whose rows (right, up, forward) are `rows`.
inline void DropTriangle(const float rows[9], float width, float height, const float p[3], int32_t index,
                         ScreenPoint out[3]) {
  // The world's down (0, -1, 0) in view space: minus the rows' y column.
  const float down[3] = {-rows[1], -rows[4], -rows[7]};
  const float d[3] = {down[0] * height, down[1] * height, down[2] * height};
  const float s[3] = {down[1] * width, -down[0] * width, 0.0f};
  float a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    if (index & 1) {
      a[k] = p[k] + s[k];
      b[k] = p[k] + s[k] + d[k];
    } else {
      a[k] = p[k] + s[k] + d[k];
      b[k] = p[k] + d[k];
    }
  }
  out[0] = Project(p);
  out[1] = Project(a);
  out[2] = Project(b);
}

// Which pixels (by their centres) lie at least `margin` pixels inside some
// triangle (`core`), and which within `margin` of one (`halo`).
struct Coverage {
  std::vector<uint8_t> core, halo;
  int coreCount = 0;
};
inline void AddTriangle(const ScreenPoint t[3], float margin, Coverage* c) {
  if (c->core.empty()) {
    c->core.assign(kWidth * kHeight, 0);
    c->halo.assign(kWidth * kHeight, 0);
  }
  // Signed distances to the three edges, positive inside whatever the winding.
  const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
  if (std::fabs(area) < 1e-6f) return;
  const float sign = area > 0 ? 1.0f : -1.0f;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({t[0].x, t[1].x, t[2].x}) - margin - 1)));
  const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({t[0].x, t[1].x, t[2].x}) + margin + 1)));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({t[0].y, t[1].y, t[2].y}) - margin - 1)));
  const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({t[0].y, t[1].y, t[2].y}) + margin + 1)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float least = 1e30f;
      for (int e = 0; e < 3; ++e) {
        const ScreenPoint& a = t[e];
        const ScreenPoint& b = t[(e + 1) % 3];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len < 1e-6f) continue;
        least = std::min(least, sign * (ex * (py - a.y) - ey * (px - a.x)) / len);
      }
      const size_t k = static_cast<size_t>(y * kWidth + x);
      if (least >= margin && !c->core[k]) {
        c->core[k] = 1;
        ++c->coreCount;
      }
      // Near enough (a corner's neighbourhood counts too, generously).
      if (least >= -margin) c->halo[k] = 1;
    }
}

}  // namespace weather_probe
