// The transform pipeline's settings and run call.
//
// STAND-IN: until the 3D layer library's vertex pipelines are built it keeps
// the settings the tuned transform family reads and runs the rotate,
// translate and project combinations (plain and indexed).  Outcodes,
// replication and saving of camera-space points come with the full pipeline.
#include <cstring>

#include "kiln/cmn/xform.h"

namespace {

// Used for w when a point's depth is exactly zero, where numerator / Z would divide by zero.
constexpr float kZeroDepthW = 10000.0f;

// Translate and project without a rotation: the plain routines.
int run_unrotated(uint32_t flags, int count, const void* input, void* output) {
  const XformPipeState& st = *XFORM_pipestate();
  const XformProjection& pr = *XFORM_projection();
  const int instride = st.instride ? st.instride : 12;
  const int outstride = st.outstride ? st.outstride : 32;
  const bool indexed = (flags & XFORM_INDEXED) != 0;
  const unsigned char* in = static_cast<const unsigned char*>(input);
  unsigned char* out = static_cast<unsigned char*>(output);
  for (int k = 0; k < count; ++k) {
    // The index picks both the source point and the destination record. With the default strides,
    // index 5 reads at byte 60 and writes at byte 160, so records not named in the list keep their
    // contents.
    const long i = indexed ? static_cast<long>(st.indices[k]) : k;
    float p[3];
    std::memcpy(p, in + i * instride, sizeof p);
    // The translation comes before the projection because w and the screen position depend on the
    // moved depth. TRANSFORM_run has already dropped this flag if the translation is null.
    if (flags & XFORM_TRANSLATE) {
      p[0] += st.translation[0];
      p[1] += st.translation[1];
      p[2] += st.translation[2];
    }
    if (flags & XFORM_PROJECT) {
      const float w = p[2] == 0.0f ? kZeroDepthW : pr.numerator / p[2];
      // With numerator 1, xscale 100 and xoffset 320, a point with X = 2 and Z = 4 gets w = 0.25
      // and lands at x = 2 * 100 * 0.25 + 320 = 370. Y is subtracted, so a larger Y gives a
      // smaller screen y.
      const float r[4] = {p[0] * pr.xscale * w + pr.xoffset, pr.yoffset - p[1] * pr.yscale * w,
                          (p[2] - pr.depthoffset) * pr.depthscale, w};
      std::memcpy(out + i * outstride, r, sizeof r);
    } else {
      std::memcpy(out + i * outstride, p, sizeof p);
    }
  }
  return count;
}

}  // namespace

const float* TRANSFORM_setmatrix(const float* matrix) {
  XformPipeState& st = *XFORM_pipestate();
  const float* old = st.matrix;
  st.matrix = matrix;
  // Raised even for the same pointer, so setting a matrix again after editing its floats in place
  // marks it as changed.
  if (matrix != nullptr) st.matrixchanged = true;
  return old;
}

const float* TRANSFORM_settranslation(const float* translation) {
  XformPipeState& st = *XFORM_pipestate();
  const float* old = st.translation;
  st.translation = translation;
  if (translation != nullptr) st.translationchanged = true;
  return old;
}

int TRANSFORM_setinstride(int bytes) {
  XformPipeState& st = *XFORM_pipestate();
  const int old = st.instride;
  st.instride = bytes;
  return old;
}

int TRANSFORM_setoutstride(int bytes) {
  XformPipeState& st = *XFORM_pipestate();
  const int old = st.outstride;
  st.outstride = bytes;
  return old;
}

const uint32_t* TRANSFORM_setindices(const uint32_t* indices) {
  XformPipeState& st = *XFORM_pipestate();
  const uint32_t* old = st.indices;
  // Only the pointer is kept, so the list must stay alive through each indexed run.
  st.indices = indices;
  return old;
}

uint32_t TRANSFORM_run(uint32_t flags, int count, const void* input, void* output) {
  XformPipeState& st = *XFORM_pipestate();
  // Rewritten on each call, even one that returns 0, so a forced run does not carry over to the
  // next.
  st.forcex87 = (flags & XFORM_FORCEX87) != 0;
  uint32_t f = flags & (XFORM_INDEXED | XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT);
  // Dropping flags before the switch redirects the run: rotate, translate and project with no
  // translation becomes rotate and project, which calls xform_rotproj.
  if (st.translation == nullptr) f &= ~XFORM_TRANSLATE;
  if (st.matrix == nullptr) f &= ~XFORM_ROTATE;
  if (st.indices == nullptr) f &= ~XFORM_INDEXED;
  if (count <= 0 || input == nullptr || output == nullptr) return 0;
  const bool indexed = (f & XFORM_INDEXED) != 0;
  switch (f & ~XFORM_INDEXED) {
    case XFORM_ROTATE:
      indexed ? xform_rotidx(count, input, output) : xform_rot(count, input, output);
      break;
    case XFORM_ROTATE | XFORM_TRANSLATE:
      indexed ? xform_rotmovidx(count, input, output) : xform_rotmov(count, input, output);
      break;
    case XFORM_ROTATE | XFORM_PROJECT:
      indexed ? xform_rotprojidx(count, input, output) : xform_rotproj(count, input, output);
      break;
    case XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT:
      indexed ? xform_rotmovprojidx(count, input, output)
              : xform_rotmovproj(count, input, output);
      break;
    case XFORM_TRANSLATE:
    case XFORM_PROJECT:
    case XFORM_TRANSLATE | XFORM_PROJECT:
      run_unrotated(f, count, input, output);
      break;
    // The output is left untouched; the input is not copied to it.
    default:  // nothing to do
      break;
  }
  return f | (flags & XFORM_FORCEX87);
}
