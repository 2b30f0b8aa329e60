// Visibility tests of the view: points, quads and spheres against a 90
// degree view (half angles 45 degrees, near 1, far 1000) with an identity
// transform, so view space is the input space.
#include <gtest/gtest.h>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/xform.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/set3d_visible.h"
#include "tests/common/error_capture.h"

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float kZero[3] = {0, 0, 0};

// The view, the transform settings and the reported errors are reached through plain functions,
// not held in an object, so SetUp and TearDown both reset the pipeline. Otherwise the translation
// left by the sphere test would carry over into the next test.
class Set3dVisible : public ::testing::Test {
 protected:
  void SetUp() override {
    MEM_initramsize(16u << 20);
    CLIP_reset();
    XFORM_init();
    TRANSFORM_reset();
    TRANSFORM_setmatrix(kIdentity);
    TRANSFORM_settranslation(kZero);
    SET3D_setview(0, 0, 640, 480, 1.0f, 1000.0f, 0.125f, 0.125f);
    // Cleared last, so error_contains sees messages from the test's own calls only.
    testing_support::clear_errors();
  }
  void TearDown() override {
    TRANSFORM_reset();
    XFORM_init();
    CLIP_reset();
    MEM_shutdown();
  }
};

// A result of 0 means there are no points or all lie outside one same plane, 1 that all are
// inside, and 3 that the set is mixed. At z 10 the left plane is x = -10, so x -100 is out.
TEST_F(Set3dVisible, Points) {
  struct Case {
    const char* what;
    std::vector<float> points;
    int32_t want;
  } cases[] = {
      {"none", {}, 0},
      {"all inside", {0, 0, 10, 1, 1, 20}, 1},
      {"on both sides of the left plane", {0, 0, 10, -100, 0, 10}, 3},
      {"all left, some also above", {-100, 0, 10, -100, 100, 10}, 0},
      {"all nearer than the near plane", {0, 0, 0.5f, 0.1f, 0, 0.2f}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SET3D_clippoints(static_cast<int32_t>(c.points.size() / 3), c.points.data()), c.want) << c.what;
  }
}

TEST_F(Set3dVisible, QuadsAndThePipelineSettingsPutBack) {
  const float points[] = {-1, -1, 10, 1, -1, 10, 1, 1, 10, -1, 1, 10,
                          -100, -1, 10, -90, -1, 10, -90, 1, 10, -100, 1, 10};
  // The straddling quad joins points 4 and 7 at x -100 to points 1 and 2 at x 1, so no single
  // plane has all four corners outside.
  const uint32_t inside[4] = {0, 1, 2, 3}, left[4] = {4, 5, 6, 7}, straddling[4] = {4, 1, 2, 7};
  uint8_t mine[8];
  TRANSFORM_setoutcodes(mine);
  TRANSFORM_setoutstride(20);
  TRANSFORM_setinstride(16);
  EXPECT_NE(SET3D_clipquads(8, points, 1, inside), 0);
  EXPECT_EQ(SET3D_clipquads(8, points, 1, left), 0);
  EXPECT_NE(SET3D_clipquads(8, points, 1, straddling), 0);
  // Each setter returns the value it replaces, so these calls show that the quad tests restored
  // the caller's settings.
  EXPECT_EQ(TRANSFORM_setoutcodes(nullptr), mine);
  EXPECT_EQ(TRANSFORM_setoutstride(0), 20);
  EXPECT_EQ(TRANSFORM_setinstride(0), 16);
  // A quad naming a point past the count is reported and answers visible.
  const uint32_t bad[4] = {0, 1, 2, 8};
  EXPECT_EQ(SET3D_clipquads(8, points, 1, bad), 1);
  EXPECT_TRUE(testing_support::error_contains("SET3D_clipquads - quad 0 names point 8 of 8"));
}

TEST_F(Set3dVisible, Spheres) {
  struct Case {
    const char* what;
    float c[3];
    float r;
    int32_t want;
  } cases[] = {
      {"in front", {0, 0, 10}, 1, 1},
      {"behind the eye", {0, 0, -5}, 1, 0},
      {"negative radius taken as its size", {0, 0, -8}, -10, 1},
      {"touching the near plane from behind", {0, 0, 0.5f}, 0.5f, 1},
      {"short of the near plane", {0, 0, 0.4f}, 0.5f, 0},
      {"beyond the far plane", {0, 0, 1100}, 50, 0},
      {"centre at z 0, left of the view", {-3, 0, 0}, 2, 0},
      {"centre at z 0, reaching into the view", {-3, 0, 0}, 2.2f, 1},
      // 1.414 from the left side's plane (x = -z): a radius of 1.5 crosses it.
      {"crossing the left side", {-12, 0, 10}, 1.5f, 1},
      {"just outside the left side", {-12, 0, 10}, 1.3f, 0},
      {"just outside the top side", {0, 12, 10}, 1.3f, 0},
      {"crossing the bottom side", {0, -12, 10}, 1.5f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(SET3D_clipviewsphere(c.c, c.r), c.want) << c.what;
  // Through the pipeline: translated 20 along z, then tested in view space.
  const float move[3] = {0, 0, 20};
  TRANSFORM_settranslation(move);
  const float behind[3] = {0, 0, -25};
  EXPECT_EQ(SET3D_clipsphere(behind, 1), 0);
  const float ahead[3] = {0, 0, -10};
  EXPECT_EQ(SET3D_clipsphere(ahead, 1), 1);
  // The result is a multiple of p, not a length: c is twice p, and their dot product 50 over p's
  // squared length 25 gives 2.
  const float p[3] = {0, 3, 4}, c[3] = {0, 6, 8};
  EXPECT_FLOAT_EQ(set3dplanedist(p, c), 2.0f);
}

}  // namespace
