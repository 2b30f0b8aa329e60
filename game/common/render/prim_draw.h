// Immediate primitives: one line, triangle, quad or a run of lines in one
// colour through one shared standard material (Prim_Init at graphics
// start-up), drawn with the current camera and render context.  The HUD's
// map, the scene elements' editing markers and the audio scene's debug
// drawing use them.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/vec_ops.h"

// The shared primitive material (graphics start-up and shut-down).
void Prim_Init();
void Prim_Shutdown();
bool Prim_Ready();

// Colours are 32-bit alpha-red-green-blue.  Points get w = 1.
void Prim_DrawLine(const Vec3& p0, uint32_t c0, const Vec3& p1, uint32_t c1);
void Prim_DrawTriangle(const Vec3* points3, uint32_t colour);
void Prim_DrawQuad(const Vec3* points4, uint32_t colour);
// Homogeneous points (x, y, z, w), used unchanged.
void Prim_DrawLineXYZW(const float* p0, uint32_t c0, const float* p1, uint32_t c1);
void Prim_DrawTriangleXYZW(const float* points3x4, uint32_t colour);
void Prim_DrawQuadXYZW(const float* points4x4, uint32_t colour);
// count homogeneous points drawn as count / 2 separate lines.
void Prim_DrawLines(int32_t count, const float* points, uint32_t colour);

// What the primitives drew since the last take (kept for editing tools and
// tests, at most 65,536), then cleared.
struct PrimRecord {
  int32_t kind;  // 2 line, 3 triangle, 4 quad
  Vec3 points[4];
  uint32_t colour;
};
std::vector<PrimRecord> Prim_TakeDrawn();
