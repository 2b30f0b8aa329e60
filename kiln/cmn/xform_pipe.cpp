// The KILN transform pipeline: settings, flag selection, the plain routines
// for what the tuned family does not cover (translate or project without a
// rotation, saving camera-space points) and the second passes (outcodes and
// replication).
#include <cstring>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/xform.h"

namespace {

constexpr float kZeroDepthW = 10000.0f;

struct Extras {
  uint8_t* outcodes = nullptr;
  const uint32_t* counts = nullptr;
  void* replicate = nullptr;
  uint8_t* outcodecopy = nullptr;
  float* save = nullptr;
};
Extras g_extra;

// The plain routine: translate, rotate and project as the flags say, saving
// camera-space points with XFORM_SAVE.
void run_plain(uint32_t flags, int count, const void* input, void* output) {
  const XformPipeState& st = *XFORM_pipestate();
  const XformProjection& pr = *XFORM_projection();
  const int instride = st.instride ? st.instride : 12;
  const int outstride = st.outstride ? st.outstride : 32;
  const bool indexed = (flags & XFORM_INDEXED) != 0;
  const bool save = (flags & XFORM_SAVE) && (flags & XFORM_PROJECT) && g_extra.save != nullptr;
  const unsigned char* in = static_cast<const unsigned char*>(input);
  unsigned char* out = static_cast<unsigned char*>(output);
  for (int k = 0; k < count; ++k) {
    const long i = indexed ? static_cast<long>(st.indices[k]) : k;
    float p[3];
    std::memcpy(p, in + i * instride, sizeof p);
    if (flags & XFORM_ROTATE) {
      const float* m = st.matrix;
      const float r[3] = {p[0] * m[0] + p[1] * m[3] + p[2] * m[6],
                          p[0] * m[1] + p[1] * m[4] + p[2] * m[7],
                          p[0] * m[2] + p[1] * m[5] + p[2] * m[8]};
      std::memcpy(p, r, sizeof p);
    }
    if (flags & XFORM_TRANSLATE) {
      p[0] += st.translation[0];
      p[1] += st.translation[1];
      p[2] += st.translation[2];
    }
    if (flags & XFORM_PROJECT) {
      if (save) std::memcpy(g_extra.save + 3 * (indexed ? i : k), p, sizeof p);
      const float w = p[2] == 0.0f ? kZeroDepthW : pr.numerator / p[2];
      const float r[4] = {p[0] * pr.xscale * w + pr.xoffset, pr.yoffset - p[1] * pr.yscale * w,
                          (p[2] - pr.depthoffset) * pr.depthscale, w};
      std::memcpy(out + i * outstride, r, sizeof r);
    } else {
      std::memcpy(out + i * outstride, p, sizeof p);
    }
  }
}

void run_transform(uint32_t f, int count, const void* input, void* output) {
  const bool indexed = (f & XFORM_INDEXED) != 0;
  // 0x10 without 0x8 changes nothing; with 0x8 the plain routine saves.
  uint32_t sel = f & 0x1f;
  if ((sel & XFORM_SAVE) && !(sel & XFORM_PROJECT)) sel &= ~XFORM_SAVE;
  switch (sel & ~XFORM_INDEXED) {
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
    case 0:  // no routine
      break;
    default:  // translate or project without a rotation, or saving
      run_plain(sel, count, input, output);
      break;
  }
}

void run_second(uint32_t f, int count, void* output) {
  const XformPipeState& st = *XFORM_pipestate();
  const int outstride = st.outstride ? st.outstride : 32;
  unsigned char* out = static_cast<unsigned char*>(output);
  const uint32_t pass = ((f >> 15) & 7) | (f & 1);
  if (pass == 2 || pass == 3 || pass == 6) {
    for (int k = 0; k < count; ++k) {
      const long i = pass == 3 ? static_cast<long>(st.indices[k]) : k;
      CLIP_outcode(out + i * outstride, &g_extra.outcodes[i]);
    }
  }
  if (pass == 4 || pass == 6) {
    unsigned char* dst = static_cast<unsigned char*>(g_extra.replicate);
    uint8_t* codes = g_extra.outcodecopy;
    for (int i = 0; i < count; ++i) {
      for (uint32_t n = 0; n < g_extra.counts[i]; ++n) {
        std::memcpy(dst, out + static_cast<long>(i) * outstride, 16);
        dst += outstride;
        if (pass == 6) *codes++ = g_extra.outcodes[i];
      }
    }
  }
}

}  // namespace

const float* TRANSFORM_setmatrix(const float* matrix) {
  XformPipeState& st = *XFORM_pipestate();
  const float* old = st.matrix;
  st.matrix = matrix;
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
  st.indices = indices;
  return old;
}

uint8_t* TRANSFORM_setoutcodes(uint8_t* outcodes) {
  uint8_t* old = g_extra.outcodes;
  g_extra.outcodes = outcodes;
  return old;
}

const uint32_t* TRANSFORM_setcounts(const uint32_t* counts) {
  const uint32_t* old = g_extra.counts;
  g_extra.counts = counts;
  return old;
}

void* TRANSFORM_setreplicate(void* destination) {
  void* old = g_extra.replicate;
  g_extra.replicate = destination;
  return old;
}

uint8_t* TRANSFORM_setoutcodecopy(uint8_t* destination) {
  uint8_t* old = g_extra.outcodecopy;
  g_extra.outcodecopy = destination;
  return old;
}

float* TRANSFORM_setsave(float* save) {
  float* old = g_extra.save;
  g_extra.save = save;
  return old;
}

void TRANSFORM_reset() { g_extra = Extras{}; }

uint32_t TRANSFORM_run(uint32_t flags, int count, const void* input, void* output) {
  XformPipeState& st = *XFORM_pipestate();
  st.forcex87 = (flags & XFORM_FORCEX87) != 0;
  uint32_t f = flags & (XFORM_INDEXED | XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT |
                        XFORM_SAVE | XFORM_OUTCODES | XFORM_REPLICATE | XFORM_FORCEX87);
  if (st.translation == nullptr) f &= ~XFORM_TRANSLATE;
  if (st.matrix == nullptr) f &= ~XFORM_ROTATE;
  if (g_extra.outcodes == nullptr) f &= ~XFORM_OUTCODES;
  if (g_extra.counts == nullptr || g_extra.replicate == nullptr) f &= ~XFORM_REPLICATE;
  if ((f & XFORM_OUTCODES) && (f & XFORM_REPLICATE) && g_extra.outcodecopy == nullptr)
    f &= ~XFORM_REPLICATE;
  if (f & XFORM_INDEXED) f &= ~XFORM_REPLICATE;
  if (st.indices == nullptr) f &= ~XFORM_INDEXED;
  if (count <= 0 || input == nullptr || output == nullptr) return 0;
  run_transform(f, count, input, output);
  if (f & (XFORM_OUTCODES | XFORM_REPLICATE)) run_second(f, count, output);
  return f;
}
