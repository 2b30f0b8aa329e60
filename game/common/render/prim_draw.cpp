#include "game/common/render/prim_draw.h"

#include <algorithm>
#include <memory>

#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"

namespace {

std::unique_ptr<BMGL::Material> gMaterial;
// Opaque, no culling, no depth bias.
int32_t gZeroStates[6] = {0, 0, 0, 0, 0, 0};
std::vector<PrimRecord> gDrawn;
// A bound on what is kept, so an editing loop without a reader stays small.
constexpr size_t kMaxKept = 65536;
constexpr int32_t kLines = 2, kTriangles = 3, kQuads = 4;
// The most vertices one material draw takes (an even count, for lines).
constexpr int32_t kMaxDraw = 252;

void Keep(int32_t kind, const float* points, int32_t n, uint32_t colour) {
  if (gDrawn.size() >= kMaxKept) return;
  PrimRecord r{kind, {}, colour};
  for (int i = 0; i < n && i < 4; ++i) r.points[i] = Vec3{points[4 * i], points[4 * i + 1], points[4 * i + 2]};
  gDrawn.push_back(r);
}

void Draw(int32_t kind, const float* points, const uint32_t* colours, int32_t n) {
  // Drawn only inside a view: a render context and a begun camera.
  if (!gMaterial || RenderControl::Current() == nullptr || Camera::Current() == nullptr) return;
  BMGL::StreamSlot* slots = gMaterial->Slots();
  slots[0].data = const_cast<float*>(points);
  slots[1].data = const_cast<uint32_t*>(colours);
  slots[2].data = nullptr;
  slots[3].data = nullptr;
  slots[4].data = gZeroStates;
  gMaterial->DrawArrays(kind, n);
}

void FromVec3(const Vec3* p, int32_t n, float* out) {
  for (int i = 0; i < n; ++i) {
    out[4 * i] = p[i].x;
    out[4 * i + 1] = p[i].y;
    out[4 * i + 2] = p[i].z;
    out[4 * i + 3] = 1.0f;
  }
}

void Shape(int32_t kind, const float* points, uint32_t colour) {
  Keep(kind, points, kind, colour);
  const uint32_t colours[4] = {colour, colour, colour, colour};
  Draw(kind, points, colours, kind);
}

}  // namespace

void Prim_Init() {
  if (!gMaterial) gMaterial = std::make_unique<BMGL::Material>();
}
void Prim_Shutdown() { gMaterial.reset(); }
bool Prim_Ready() { return gMaterial != nullptr; }

void Prim_DrawLine(const Vec3& p0, uint32_t c0, const Vec3& p1, uint32_t c1) {
  const Vec3 p[2] = {p0, p1};
  float h[8];
  FromVec3(p, 2, h);
  Prim_DrawLineXYZW(h, c0, h + 4, c1);
}

void Prim_DrawTriangle(const Vec3* points3, uint32_t colour) {
  float h[12];
  FromVec3(points3, 3, h);
  Shape(kTriangles, h, colour);
}

void Prim_DrawQuad(const Vec3* points4, uint32_t colour) {
  float h[16];
  FromVec3(points4, 4, h);
  Shape(kQuads, h, colour);
}

void Prim_DrawLineXYZW(const float* p0, uint32_t c0, const float* p1, uint32_t c1) {
  const float h[8] = {p0[0], p0[1], p0[2], p0[3], p1[0], p1[1], p1[2], p1[3]};
  Keep(kLines, h, 2, c0);
  const uint32_t colours[2] = {c0, c1};
  Draw(kLines, h, colours, 2);
}

void Prim_DrawTriangleXYZW(const float* points3x4, uint32_t colour) {
  Shape(kTriangles, points3x4, colour);
}

void Prim_DrawQuadXYZW(const float* points4x4, uint32_t colour) {
  Shape(kQuads, points4x4, colour);
}

// Long runs are drawn in pieces of at most 252 points (126 lines), so the
// colour array and one material draw stay within their bounds.
void Prim_DrawLines(int32_t count, const float* points, uint32_t colour) {
  if (count < 2 || points == nullptr) return;
  alignas(32) uint32_t colours[kMaxDraw];
  std::fill(colours, colours + kMaxDraw, colour);
  count &= ~1;
  for (int32_t done = 0; done < count; done += kMaxDraw) {
    const int32_t n = std::min(kMaxDraw, count - done);
    for (int32_t i = 0; i < n; i += 2) Keep(kLines, points + 4 * (done + i), 2, colour);
    Draw(kLines, points + 4 * done, colours, n);
  }
}

std::vector<PrimRecord> Prim_TakeDrawn() {
  std::vector<PrimRecord> out;
  out.swap(gDrawn);
  return out;
}
