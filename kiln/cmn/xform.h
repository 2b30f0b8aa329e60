// Processor-tuned vertex transforms and clip outcodes.
//
// Two families of routines:
//  - xform_projectclip: points times the vertex pipeline's 4 x 4 matrix, with
//    1/Z and a clip outcode per point;
//  - the transform family (xform_rot, xform_rotmov, xform_rotproj,
//    xform_rotmovproj and their indexed forms): points times the transform
//    pipeline's 3 x 3 matrix, plus its translation, optionally projected to
//    the screen through the current projection.
//
// The routines read process-wide settings that the pipelines and the view
// set up (XformPipeState, XformProjection, XformClipState below); they run on
// the rendering (main) thread only.  Each family has a plain scalar path and
// an SSE path; the plain path is taken when the pipeline's force-x87 flag is
// set or the processor has no SSE.
//
// Points are read and written through byte strides, so records may be
// unaligned and interleaved with other data.
#pragma once

#include <cstdint>

// Flags of TRANSFORM_run.
enum : uint32_t {
  XFORM_INDEXED = 0x1,
  XFORM_ROTATE = 0x2,
  XFORM_TRANSLATE = 0x4,
  XFORM_PROJECT = 0x8,
  XFORM_SAVE = 0x10,
  XFORM_OUTCODES = 0x10000,
  XFORM_REPLICATE = 0x20000,
  XFORM_FORCEX87 = 0x10000000,
};

// Settings of the transform pipeline that the transform family reads.
struct XformPipeState {
  const float* matrix;       // 9 floats, rows (x' = x m0 + y m3 + z m6), or null
  const float* translation;  // 3 floats, or null
  bool matrixchanged;        // raised by the setter, cleared by the SSE path
  bool translationchanged;
  int instride;              // bytes between input points; 0 means 12
  int outstride;             // bytes between output records; 0 means 32
  const uint32_t* indices;   // point indices of the indexed forms, or null
  bool forcex87;             // use the plain path whatever the processor has
};

// The current projection (set by the view).  Projected records are
//   x = X * xscale * w + xoffset, y = yoffset - Y * yscale * w,
//   z = (Z - depthoffset) * depthscale, w = numerator / Z.
struct XformProjection {
  float numerator;
  float depthoffset;
  float depthscale;
  float xscale;
  float yscale;
  float xoffset;
  float yoffset;
  bool changed;  // raised by whoever sets the projection, cleared by the SSE path
};

// Settings of the vertex pipeline that xform_projectclip reads.
struct XformClipState {
  const float* matrix;   // 16 floats in rows (translation in row 3)
  int instride;          // bytes; 0 means 16
  int outstride;         // bytes; 0 means 16
  int outcodestride;     // bytes; 0 means 4
  uint32_t* outcodes;    // one 32-bit word per point, or null for none
  float nearz;           // near and far depths
  float farz;
  int guard;             // guard-band outcodes test against 2^guard * |Z|
};

// Process-wide settings (main thread only).
XformPipeState* XFORM_pipestate();
XformProjection* XFORM_projection();
XformClipState* XFORM_clipstate();

// Puts every setting back to its start value and detects the processor's
// SSE support.  Safe to run any number of times.
void XFORM_init();
void XFORM_shutdown();
// Whether the SSE path may be used (as detected by XFORM_init); returns the
// previous value.  Tests use it to compare the paths.
bool XFORM_setsse(bool available);

// Outcode of one transformed point (X, Y, Z) against |Z|: side bits in both
// bytes, then near (1) and far (2).
uint32_t xform_outcode(float x, float y, float z, float nearz, float farz);
// The same with the low byte's side bits tested against 2^guard * |Z|.
uint32_t xform_outcodeguard(float x, float y, float z, float nearz, float farz, int guard);

// Transforms count points by the clip state's matrix.  flags & 2: input
// points are 3 floats (w = 1), else 4.  Bits 8-9 pick the outcode kind
// (1: against |Z|, 2 or 3: guard band; 0: none).  Writes X, Y, Z, 1/Z per
// point.  Returns count.
int xform_projectclip(uint32_t flags, int count, const void* input, void* output);

// Transform family.  Each returns count (0 when there is nothing to do).
int xform_rotmovproj(int count, const void* input, void* output);
int xform_rotproj(int count, const void* input, void* output);
int xform_rotmov(int count, const void* input, void* output);
int xform_rot(int count, const void* input, void* output);
// Indexed forms: the points named by the pipeline's index list, each at
// base + index * stride on both sides.
int xform_rotmovprojidx(int count, const void* inputbase, void* outputbase);
int xform_rotprojidx(int count, const void* inputbase, void* outputbase);
int xform_rotmovidx(int count, const void* inputbase, void* outputbase);
int xform_rotidx(int count, const void* inputbase, void* outputbase);

// ---- The transform pipeline's settings and run call -------------------------
// Each setter returns the previous value.  The matrix and translation setters
// raise their "changed" flags when given a value.
const float* TRANSFORM_setmatrix(const float* matrix);
const float* TRANSFORM_settranslation(const float* translation);
int TRANSFORM_setinstride(int bytes);
int TRANSFORM_setoutstride(int bytes);
const uint32_t* TRANSFORM_setindices(const uint32_t* indices);
// One outcode byte per vertex (XFORM_OUTCODES).
uint8_t* TRANSFORM_setoutcodes(uint8_t* outcodes);
// Replicate counts, one per vertex, and the replicate destination
// (XFORM_REPLICATE); with XFORM_OUTCODES the outcode bytes are replicated
// into the outcode copy destination.
const uint32_t* TRANSFORM_setcounts(const uint32_t* counts);
void* TRANSFORM_setreplicate(void* destination);
uint8_t* TRANSFORM_setoutcodecopy(uint8_t* destination);
// Camera-space points (3 floats per vertex) saved by projecting runs with
// XFORM_SAVE.
float* TRANSFORM_setsave(float* save);
// Transforms count points (flags: XFORM_INDEXED, XFORM_ROTATE,
// XFORM_TRANSLATE, XFORM_PROJECT, XFORM_SAVE, XFORM_OUTCODES,
// XFORM_REPLICATE; XFORM_FORCEX87 sets the force flag).  Flags whose setting
// is missing are dropped (translate without a translation, rotate without a
// matrix, outcodes without an outcode array, replicate without counts or a
// destination, or when indexed, or with outcodes but no outcode copy;
// indexed without an index list).  Projection reads XFORM_projection();
// outcodes are CLIP_outcode of each projected record.  Returns the flags
// used, or 0 when count <= 0 or an array is missing.
uint32_t TRANSFORM_run(uint32_t flags, int count, const void* input, void* output);
// Puts the transform pipeline's extra arrays (outcodes, counts, replicate,
// outcode copy, save) back to null.
void TRANSFORM_reset();
