// Immediate drawing of single primitives through the shared primitive
// material; only the scene elements' editing markers use it.
//
// STAND-IN: the game renderer's primitive material and drawing are built
// later.  These calls record each primitive (kind, points, colour) in a list
// that a test or an editing tool can read; nothing reaches the driver.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/vec_ops.h"

// Colours are 32-bit alpha-red-green-blue.
void Prim_DrawLine(const Vec3& p0, uint32_t c0, const Vec3& p1, uint32_t c1);
void Prim_DrawQuad(const Vec3* points4, uint32_t colour);
void Prim_DrawTriangle(const Vec3* points3, uint32_t colour);

struct PrimRecord {
  int32_t kind;  // 2 line, 3 triangle, 4 quad
  Vec3 points[4];
  uint32_t colour;
};
// The primitives drawn since the last take, then cleared.
std::vector<PrimRecord> Prim_TakeDrawn();
