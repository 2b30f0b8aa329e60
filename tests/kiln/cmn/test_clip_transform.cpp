// Clip outcodes of screen-space vertices and the transform pipeline's second
// passes (outcodes, replication, saved points) and view projection.
#include <gtest/gtest.h>

#include <cstring>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/xform.h"
#include "kiln/pc/quarry.h"

namespace {

// The four floats lie back to back because the address of a Vtx is what the outcode functions are
// given; x, y, z and rhw must keep this order.
struct Vtx {
  float x, y, z, rhw;
};

// The clip, view and transform modules keep their settings between calls, and tests hand the
// transform pointers to arrays on their own stack. Resetting on both sides of a test keeps one
// test's strides, matrices and array pointers from reaching the next.
class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLIP_reset();
    XFORM_init();
    TRANSFORM_reset();
  }
  void TearDown() override {
    TRANSFORM_reset();
    XFORM_init();
    CLIP_reset();
  }
};

TEST_F(ClipTest, ViewportSetsBoundsAndPlanes) {
  CLIP_setviewport(10, 20, 100, 50, 1.0f, 0.01f);
  const ClipViewport& v = CLIP_viewport();
  // The right and bottom bounds are origin plus size: 10 + 100 and 20 + 50. The depth scale below
  // is 1 / (100 - 1), where 100 is the reciprocal of the 0.01 passed in and 1 is the near
  // distance.
  EXPECT_EQ(v.x1, 110.0f);
  EXPECT_EQ(v.y1, 70.0f);
  EXPECT_EQ(v.fardepth, 1.0f);
  EXPECT_FLOAT_EQ(v.neardist, 1.0f);
  EXPECT_FLOAT_EQ(v.depthscale, 1.0f / 99.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(CLIP_poolspecular(i), 0u);
  CLIP_setmode(5);
  EXPECT_EQ(CLIP_planemask(), 0x01u);
  CLIP_setmode(2);
  EXPECT_EQ(CLIP_planemask(), 0xffu);
  CLIP_setvertexformat(1);
  EXPECT_EQ(CLIP_vertexsize(), 40);
  CLIP_setvertexformat(7);
  EXPECT_EQ(CLIP_vertexsize(), 40);
}

TEST_F(ClipTest, OutcodesOfScreenVertices) {
  CLIP_setviewport(0, 0, 640, 480, 1.0f, 0.001f);
  struct Case {
    Vtx v;
    // Bits as the cases use them: 0x01 near, 0x02 far, 0x04 above, 0x08 below, 0x10 left, 0x20
    // right. A negative rhw sets near and flips the four side bits: x = -5 alone is 0x10, which
    // becomes 0x2c, and with near 0x2d.
    uint8_t want;
  } cases[] = {
      {{320, 240, 0.5f, 0.5f}, 0x00},
      {{640, 480, 0.5f, 0.5f}, 0x00},      // on the rectangle's edge
      {{-1, 240, 0.5f, 0.5f}, 0x10},
      {{641, 500, 0.5f, 0.5f}, 0x28},
      {{320, -3, 0.5f, 0.5f}, 0x04},
      {{320, 240, 1.0f, 0.5f}, 0x02},      // at the far plane
      {{320, 240, 1.5f, 2.0f}, 0x01},      // nearer than near: far not tested
      {{320, 240, 0.5f, -0.5f}, 0x3d},     // behind the eye, mirrored inside
      {{-5, 240, 0.5f, -0.5f}, 0x2d},
  };
  for (const Case& c : cases) {
    // Starting from a junk value shows that the code is stored whole, not ORed into what was
    // there.
    uint8_t code = 0xee;
    CLIP_outcode(&c.v, &code);
    EXPECT_EQ(code, c.want) << c.v.x << "," << c.v.y << "," << c.v.z << "," << c.v.rhw;
  }
  // A negative depth gives the near bit alone from the depth variant, without the left bit that x
  // = -5 earns in the xy variant. At the far plane the side bit is kept: 0x02 and 0x20 make 0x22.
  const Vtx neg{-5, 240, -0.1f, 1.0f};
  uint8_t code = 0;
  CLIP_outcodedepth(&neg, &code);
  EXPECT_EQ(code, 0x01);
  CLIP_outcodexy(&neg, &code);
  EXPECT_EQ(code, 0x10);
  CLIP_outcodenear(&neg, &code);
  EXPECT_EQ(code, 0x01);
  const Vtx far{700, 240, 1.0f, 1.0f};
  CLIP_outcodedepth(&far, &code);
  EXPECT_EQ(code, 0x22);
}

TEST_F(ClipTest, TransformDropsMissingSettingsAndWritesNothingForNoCount) {
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TRANSFORM_setmatrix(m);
  const float p[3] = {1, 2, 3};
  float out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // No translation has been set since the reset, so that stage is dropped; the return value holds
  // the flags that really ran.
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_TRANSLATE, 1, p, out), XFORM_ROTATE);
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE, 0, p, out), 0u);
  float fresh[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_OUTCODES | XFORM_REPLICATE, 0, p, fresh), 0u);
  // The nines are markers: with a count of zero no stage may touch the output.
  for (float f : fresh) EXPECT_EQ(f, 9.0f);
  // Outcodes and replication without their arrays are dropped.
  EXPECT_EQ(TRANSFORM_run(XFORM_ROTATE | XFORM_OUTCODES | XFORM_REPLICATE, 1, p, out),
            XFORM_ROTATE);
}

TEST_F(ClipTest, ProjectionOutcodesReplicationAndSave) {
  SET3D_setview(0, 0, 640, 480, 1.0f, 100.0f, 0.125f, 0.125f);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float t[3] = {0, 0, 0};
  TRANSFORM_setmatrix(m);
  TRANSFORM_settranslation(t);
  // Input points are three floats (12 bytes) and output vertices eight floats (32 bytes), so
  // vertex n starts at out[8 * n].
  TRANSFORM_setinstride(12);
  TRANSFORM_setoutstride(32);
  // A point on the axis, one far off to the right, one behind the eye.
  const float pts[9] = {0, 0, 10, 1000, 0, 10, 0, 0, -5};
  float out[24] = {};
  uint8_t codes[3] = {0xff, 0xff, 0xff};
  float save[9] = {};
  // The counts add up to three copies, which is what rep (24 floats) and copy (3 bytes) have room
  // for.
  uint32_t counts[3] = {2, 0, 1};
  float rep[24] = {};
  uint8_t copy[3] = {};
  TRANSFORM_setoutcodes(codes);
  TRANSFORM_setsave(save);
  TRANSFORM_setcounts(counts);
  TRANSFORM_setreplicate(rep);
  TRANSFORM_setoutcodecopy(copy);
  const uint32_t all = XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT | XFORM_SAVE |
                       XFORM_OUTCODES | XFORM_REPLICATE;
  EXPECT_EQ(TRANSFORM_run(all, 3, pts, out), all);
  const Set3dView& v = SET3D_view();
  EXPECT_FLOAT_EQ(out[0], v.cx);
  // The fourth output float is the reciprocal of the distance, 1 / 10 for the first point.
  EXPECT_FLOAT_EQ(out[3], 0.1f);
  EXPECT_EQ(codes[0], 0x00);
  EXPECT_EQ(codes[1], 0x20);
  // Masked to the near bit, since a point behind the eye also gets mirrored side bits.
  EXPECT_EQ(codes[2] & 0x01, 0x01);
  // Saved points are packed three floats apart and hold the position before projection; identity
  // rotation and zero translation leave them equal to the input.
  EXPECT_EQ(save[3], 1000.0f);
  EXPECT_EQ(save[8], -5.0f);
  // Vertex 0 twice, vertex 2 once, one output stride apart.
  EXPECT_EQ(std::memcmp(rep, out, 16), 0);
  EXPECT_EQ(std::memcmp(rep + 8, out, 16), 0);
  EXPECT_EQ(std::memcmp(rep + 16, out + 16, 16), 0);
  EXPECT_EQ(copy[0], 0x00);
  // Entry 2 is the third copy, made from vertex 2, because vertex 1 has a count of zero and takes
  // no place.
  EXPECT_EQ(copy[2], codes[2]);
  // Replication is dropped when indexed.
  const uint32_t idx[1] = {1};
  TRANSFORM_setindices(idx);
  EXPECT_EQ(TRANSFORM_run(all | XFORM_INDEXED, 1, pts, out), (all & ~XFORM_REPLICATE) | XFORM_INDEXED);
}

TEST_F(ClipTest, ProjectPointGivesZeroDepthW) {
  SET3D_setview(0, 0, 640, 480, 1.0f, 100.0f, 0.125f, 0.125f);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float t[3] = {0, 0, 0};
  TRANSFORM_setmatrix(m);
  TRANSFORM_settranslation(t);
  // The distance here is zero and has no finite reciprocal; w is expected to be 10000 instead of
  // infinity.
  const float at_eye[3] = {0, 0, 0};
  float x, y, z, w;
  uint8_t code = 0xff;
  SET3D_projectpoint(at_eye, &x, &y, &z, &w, &code);
  EXPECT_EQ(w, 10000.0f);
  EXPECT_EQ(code & 0x01, 0x01);  // far nearer than the near plane
  const float ahead[3] = {0, 0, 50};
  // The outcode pointer is optional. At distance 50 the expected w is 1 / 50, and depth runs
  // linearly from near to far: (50 - 1) / (100 - 1).
  SET3D_projectpoint(ahead, &x, &y, &z, &w, nullptr);
  EXPECT_FLOAT_EQ(w, 0.02f);
  EXPECT_FLOAT_EQ(z, 49.0f / 99.0f);
  EXPECT_FLOAT_EQ(x, SET3D_view().cx);
}

}  // namespace
