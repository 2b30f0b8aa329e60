// The 3D library's vertex pipeline: points times a 4 x 4 matrix, with a
// reciprocal depth and an outcode word per vertex.
//
// The settings are process-wide (the KILN vertex pipeline state,
// XformClipState of kiln/cmn/xform.h, which the tuned perspective routine
// reads) and persist until changed; each setter returns the previous value.
// The routine chosen for a flags word is cached until the flags, the outcode
// target or the guard change.  Main (rendering) thread only.
#pragma once

#include <cstdint>

// Flags of VertexPipe_Run.
enum : uint32_t {
  VPIPE_MATRIX = 0x1,        // multiply by the matrix (else copy)
  VPIPE_THREE = 0x2,         // input points are x, y, z (w = 1)
  VPIPE_KEEPW = 0x4,         // projected kind that leaves w as it is
  VPIPE_PERSPECTIVE = 0x8,   // rhw = 1/z
  VPIPE_ORTHO = 0x10,        // rhw = 1.0
  VPIPE_GENERIC = 0x80,      // always take the generic routine
  VPIPE_OUTCODE_SHIFT = 8,   // bits 8-10: outcode kind (0 none, 1 perspective,
                             // 2-3 perspective guard band, 4-5 orthographic,
                             // 6-7 orthographic guard band)
  VPIPE_CARRY = 0x10000,     // carried in the effective flags only
};

// Flags the render context runs for a perspective and an orthographic camera.
constexpr uint32_t kVertexPipePerspective = 523;   // 0x20b
constexpr uint32_t kVertexPipeOrthographic = 1555; // 0x613

// Null selects the identity matrix.  16 floats, row vectors, translation in
// row 3.  The matrix is read at run time, not copied.
const float* VertexPipe_SetMatrix(const float* matrix);
// Null selects {1.0, 65535.0}; the two values are copied.  Writes the
// previous pair into previous when it is not null.
void VertexPipe_SetDepthRange(const float* nearfar, float* previous = nullptr);
// One 32-bit word per vertex, or null for none.
uint32_t* VertexPipe_SetOutcodes(uint32_t* outcodes);
// Guard setting g, clamped to 0 .. 16; the guard extent is 2^g.
int VertexPipe_SetGuard(int guard);
// The transform's coordinate shift n (coordinates scaled by 2^n): the guard.
inline int Transform_SetScaleShift(int n) { return VertexPipe_SetGuard(n); }
int VertexPipe_SetInStride(int bytes);       // 0 means 16
int VertexPipe_SetOutStride(int bytes);      // 0 means 16
int VertexPipe_SetOutcodeStride(int bytes);  // 0 means 4

// Transforms count points; returns the effective flags.
uint32_t VertexPipe_Run(uint32_t flags, int count, const void* input, void* output);
// The effective flags that VertexPipe_Run would use for flags now.
uint32_t VertexPipe_EffectiveFlags(uint32_t flags);

// Puts every setting back to its start value.
void VertexPipe_Reset();

// One vertex's outcode word for a kind (0-7), with the current depth range
// and guard.  The side tests read the floats' bit patterns, not compares.
uint32_t VertexPipe_Outcode(unsigned kind, float x, float y, float z);
