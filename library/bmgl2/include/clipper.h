// Triangle clippers of the render context's batches: one triangle of the
// vertex buffer clipped against the planes named by its primitive's outcode
// OR, handed back as a convex polygon of at most 9 vertices in the clipper's
// own buffer (valid until the next call of the same clipper).  Main thread
// only (static buffers).
//
// Perspective clippers work before the division: view sides |x| = s z,
// |y| = s z, depth near .. far.  Orthographic clippers work in the box
// -s .. s (x, y), 0 .. 1 (z).
#pragma once

#include <cstdint>

using TriangleClipper = void (*)(int i0, int i1, int i2, int planes, float s,
                                 const void* vertices, int hasDiffuse, int hasSpecular, int hasUV,
                                 int hasUV2, float nearz, float farz, void** outVertices,
                                 uint32_t* outCount);

void ClipTriangle32(int i0, int i1, int i2, int planes, float s, const void* vertices,
                    int hasDiffuse, int hasSpecular, int hasUV, int hasUV2, float nearz,
                    float farz, void** outVertices, uint32_t* outCount);
void ClipTriangle32Perspective(int i0, int i1, int i2, int planes, float s, const void* vertices,
                               int hasDiffuse, int hasSpecular, int hasUV, int hasUV2,
                               float nearz, float farz, void** outVertices, uint32_t* outCount);
void ClipTriangle40(int i0, int i1, int i2, int planes, float s, const void* vertices,
                    int hasDiffuse, int hasSpecular, int hasUV, int hasUV2, float nearz,
                    float farz, void** outVertices, uint32_t* outCount);
void ClipTriangle40Perspective(int i0, int i1, int i2, int planes, float s, const void* vertices,
                               int hasDiffuse, int hasSpecular, int hasUV, int hasUV2,
                               float nearz, float farz, void** outVertices, uint32_t* outCount);

// One colour channel step: prev + nearest integer (ties to even) to
// t (cur - prev), per 8-bit channel.
uint32_t CLIPPER_lerpcolour(uint32_t prev, uint32_t cur, float t);
