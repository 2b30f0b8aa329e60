// Visibility tests of the current view: points, quads and spheres against
// the view that SET3D_setview (kiln/pc/quarry.h) set, through the KILN
// transform pipeline (kiln/cmn/xform.h: its matrix and translation take the
// points to view space) and the clip module (kiln/cmn/clip.h).
//
// Each puts back every transform setting it changes.  Drawing thread only.
#pragma once

#include <cstdint>

// Points are 12-byte records {x, y, z}.  0 when every point lies beyond one
// and the same clip plane (or there are none), 1 when all lie inside, 3
// otherwise.
int32_t SET3D_clippoints(int32_t count, const float* points);
// Non-zero when some part of some quad (four point indices) is visible, 0
// when none is.  1, the visible answer, when the scratch blocks cannot be
// had; a quad naming a point past the count is reported and answers 1.
int32_t SET3D_clipquads(int32_t pointcount, const float* points, int32_t quadcount, const uint32_t* quads);
// 1 when the sphere may be visible, 0 when it lies outside the view.  The
// radius is taken as its magnitude.
int32_t SET3D_clipsphere(const float centre[3], float radius);
// The same for a centre already in view space (z into the screen).
int32_t SET3D_clipviewsphere(const float centre[3], float radius);
// dot(p, c) / dot(p, p); 0 for a zero vector.
float set3dplanedist(const float p[3], const float c[3]);
