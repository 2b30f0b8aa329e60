/*
 * Answers whether points, quads or a sphere can show in the current view. Points and quads go
 * through the shared transform, which writes an outcode byte per point; the verdict comes from
 * those codes, or from the clip module for quads. A sphere needs its centre turned to view space
 * and is then tested against the sides from SET3D_view. The strides, code pointer and vertex
 * format are global state, so each is saved and put back around a run.
 */
#include "kiln/pc/set3d_visible.h"

#include <cmath>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/xform.h"
#include "kiln/pc/quarry.h"

namespace {
constexpr uint32_t kProjectFlags = XFORM_OUTCODES | XFORM_PROJECT | XFORM_TRANSLATE | XFORM_ROTATE;
}  // namespace

int32_t SET3D_clippoints(int32_t count, const float* points) {
  if (count <= 0 || !points) return 0;
  uint8_t code = 0;
  uint8_t* oldcodes = TRANSFORM_setoutcodes(&code);
  const int oldout = TRANSFORM_setoutstride(32);
  uint8_t all = 0xff, any = 0;
  for (int32_t i = 0; i < count; ++i) {
    float rec[10] = {};
    code = 0;
    TRANSFORM_run(kProjectFlags, 1, points + 3 * int64_t{i}, rec);
    // A bit left in all means one plane has every point outside it: codes 1 and 3 leave 1 and
    // answer 0, while 1 and 2 leave 0 and answer 3.
    all &= code;
    any |= code;
  }
  TRANSFORM_setoutstride(oldout);
  TRANSFORM_setoutcodes(oldcodes);
  if (all) return 0;
  return any ? 3 : 1;
}

int32_t SET3D_clipquads(int32_t pointcount, const float* points, int32_t quadcount, const uint32_t* quads) {
  if (pointcount <= 0 || quadcount <= 0 || !points || !quads) return 0;
  // The count is 64-bit because four times a large quadcount overflows 32 bits. Checking all
  // indices first keeps the clip module inside temp and temp2.
  for (int64_t i = 0; i < int64_t{quadcount} * 4; ++i) {
    if (quads[i] >= static_cast<uint32_t>(pointcount)) {
      KILN_ERROR("SET3D_clipquads - quad %lld names point %u of %d\n", static_cast<long long>(i / 4), quads[i],
                 pointcount);
      return 1;
    }
  }
  void* temp = MEM_alloc("temp", int64_t{pointcount} * 32, 0);
  void* temp2 = MEM_alloc("temp2", pointcount, 0);
  if (!temp || !temp2) {
    MEM_free(temp);
    MEM_free(temp2);
    return 1;
  }
  const int oldin = TRANSFORM_setinstride(12);
  const int oldout = TRANSFORM_setoutstride(32);
  uint8_t* oldcodes = TRANSFORM_setoutcodes(static_cast<uint8_t*>(temp2));
  TRANSFORM_run(kProjectFlags, pointcount, points, temp);
  // The projected records are 32 bytes: the clip module's format 0.
  const int oldformat = CLIP_vertexformat();
  CLIP_setvertexformat(0);
  const int32_t result = CLIP_quadsvisible(quadcount, temp, quads, static_cast<const uint8_t*>(temp2));
  CLIP_setvertexformat(oldformat);
  TRANSFORM_setoutcodes(oldcodes);
  TRANSFORM_setoutstride(oldout);
  TRANSFORM_setinstride(oldin);
  MEM_free(temp);
  MEM_free(temp2);
  return result;
}

int32_t SET3D_clipsphere(const float centre[3], float radius) {
  if (!centre) return 0;
  float view[3] = {};
  const int oldout = TRANSFORM_setoutstride(12);
  TRANSFORM_run(XFORM_TRANSLATE | XFORM_ROTATE, 1, centre, view);
  TRANSFORM_setoutstride(oldout);
  return SET3D_clipviewsphere(view, radius);
}

float set3dplanedist(const float p[3], const float c[3]) {
  const float pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  if (pp == 0.0f) return 0.0f;
  return (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / pp;
}

int32_t SET3D_clipviewsphere(const float c[3], float r) {
  if (!c) return 0;
  const Set3dView& v = SET3D_view();
  r = std::fabs(r);
  if (c[2] + r < v.near_z) return 0;
  if (c[2] - r > v.far_z) return 0;
  const float d = c[2] == 0.0f ? 10000.0f : 1.0f / c[2];
  // Each side's second test measures the centre's distance from the side's
  // own plane through the eye, along its outward normal.
  const float bottom[3] = {0, -v.cos_b, -v.sin_b}, top[3] = {0, v.cos_b, -v.sin_b};
  const float left[3] = {-v.cos_a, 0, -v.sin_a}, right[3] = {v.cos_a, 0, -v.sin_a};
  // The quick test can reject a sphere that still reaches the side, so the plane distance must
  // agree. With a 45 degree half angle, centre (0, -5, 2) and r 2.5, -2.5 / 2 is below -1, but the
  // distance 2.12 is under 2.5 and the sphere stays.
  if ((c[1] + r) * d < -v.tan_b && set3dplanedist(bottom, c) > r) return 0;
  if ((c[1] - r) * d > v.tan_b && set3dplanedist(top, c) > r) return 0;
  if ((c[0] + r) * d < -v.tan_a && set3dplanedist(left, c) > r) return 0;
  if ((c[0] - r) * d > v.tan_a && set3dplanedist(right, c) > r) return 0;
  return 1;
}
