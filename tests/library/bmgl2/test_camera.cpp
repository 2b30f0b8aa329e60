// Matrices, stacks, the camera's viewport, projection, culling and point
// projection, and the render context's transform and classification.
#include <cmath>

#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

// Stands in for a real display by reporting a fixed 640 by 480 screen, which the viewport clamps
// and the projected screen centre of (320, 240) below depend on.
class FakeDisplay : public DisplayDevice {
 public:
  FakeDisplay() : DisplayDevice(nullptr) {}
  void Flip() override {}
  void Clear() override {}
  void GetSize(float* w, float* h) override {
    *w = 640;
    *h = 480;
  }
};

class CameraTest : public BmglTest {
 protected:
  FakeDisplay display_;
};

// The viewport is cut to the screen, and scale and offset make up for the cut. Width 800 cut to
// 640 gives scale 800 / 640 = 1.25. Starting at x 0, the requested centre 400 lies 80 right of the
// clamped centre 320, and 80 over the half width 320 gives offset 0.25. Starting at -80, both
// centres are 320 and the offset is 0.
TEST_F(CameraTest, ViewportClamps) {
  Camera cam(&display_);
  struct Case {
    float w, h, x, y;
    float cw, cx, sx, ox;
  } cases[] = {
      {640, 480, 0, 0, 640, 0, 1.0f, 0.0f},
      {800, 480, -80, 0, 640, 0, 1.25f, 0.0f},
      {800, 480, 0, 0, 640, 0, 1.25f, 0.25f},
      {100, 100, 700, 0, 0, 0, 1.0f, 0.0f},  // wholly outside: zero sizes
  };
  for (const Case& c : cases) {
    cam.SetViewport(c.w, c.h, c.x, c.y, 1, 100);
    float w, h, x, y, n, f;
    cam.GetViewport(&w, &h, &x, &y, &n, &f);
    EXPECT_EQ(w, c.cw);
    EXPECT_EQ(x, c.cx);
    EXPECT_FLOAT_EQ(cam.ScaleX(), c.sx) << c.w << " at " << c.x;
    EXPECT_FLOAT_EQ(cam.OffsetX(), c.ox) << c.w << " at " << c.x;
    EXPECT_EQ(f, 100.0f);
  }
}

TEST_F(CameraTest, StacksAndInverse) {
  MatrixStack s(40);
  // The index stays within 0 and capacity - 1: surplus pushes stop at 39 and surplus pops at 0. A
  // requested capacity of 0 becomes 1, so there is always a current matrix.
  for (int i = 0; i < 40; ++i) s.Push();
  EXPECT_EQ(s.Index(), 39);
  for (int i = 0; i < 45; ++i) s.Pop();
  EXPECT_EQ(s.Index(), 0);
  MatrixStack one(0);
  EXPECT_EQ(one.Capacity(), 1);

  Matrix4 m;
  m.SetScale(0.01f, 0.01f, 0.01f, 1.0f);  // determinant 1e-6
  Matrix4 out;
  out.SetTranslation(7, 8, 9);
  const Matrix4 before = out;
  // A determinant this small counts as singular, and Invert then leaves the output untouched, so a
  // caller must not assume that it was written.
  m.Invert(&out);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);

  Matrix4 a;
  a.SetRotation(30, 0, 0, 1);
  Matrix4 t;
  t.SetTranslation(1, 2, 3);
  a.PostMultiply(t);
  Matrix4 inv;
  a.Invert(&inv);
  Matrix4 rigid = a;
  // InvertRigid can match the general inverse here because the matrix holds only a rotation and a
  // translation; the scale matrix above would not qualify.
  rigid.InvertRigid();
  Matrix4 id;
  Matrix4::Multiply(a, inv, &id);
  for (int i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
    EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
    EXPECT_NEAR(rigid.m[i], inv.m[i], 1e-5f);
  }
}

TEST_F(CameraTest, PerspectiveTermsCullAndProject) {
  Camera cam(&display_);
  cam.SetViewport(640, 480, 0, 0, 1, 100);
  cam.SetPerspective(90, 1, 1, 100);
  EXPECT_NEAR(cam.Projection().m[0], 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(cam.DepthScale(), 100.0f / 99.0f);
  // Spheres on the view axis (looking down -z) near the near cull.
  const float half_nearer[3] = {0, 0, -0.5f};
  const float two_nearer[3] = {0, 0, 1.0f};
  const float inside[3] = {0, 0, -50};
  const float far_left[3] = {-500, 0, -50};
  const float beyond[3] = {0, 0, -102};
  // CullSphere returns true for a sphere to keep. With the near plane at z -1, a centre at -0.5
  // and radius 1 reaches -1.5 and is kept, while a centre at 1 reaches only 0 and is rejected.
  EXPECT_TRUE(cam.CullSphere(half_nearer, 1));
  EXPECT_FALSE(cam.CullSphere(two_nearer, 1));
  EXPECT_TRUE(cam.CullSphere(inside, 1));
  EXPECT_FALSE(cam.CullSphere(far_left, 1));
  EXPECT_FALSE(cam.CullSphere(beyond, 1));
  // The point on the axis at the near distance: the centre + 0.01, depth 0.
  const float p[3] = {0, 0, -1};
  float v[4];
  VertexPipe_SetInStride(40);  // leftover strides do not matter
  cam.ProjectPoints(1, p, v);
  EXPECT_NEAR(v[0], 320.01f, 1e-3f);
  EXPECT_NEAR(v[1], 240.01f, 1e-3f);
  EXPECT_NEAR(v[2], 0.0f, 1e-6f);
  EXPECT_EQ(v[3], 1.0f);
  // The setter returns the previous stride, so this shows that ProjectPoints put the caller's 40
  // back after using its own layout.
  EXPECT_EQ(VertexPipe_SetInStride(0), 40);
}

// The sides are parallel here, so depth does not widen the view. From x 3 a radius of 1 reaches
// only x 2 and is rejected, while 2.5 reaches 0.5 and is kept.
TEST_F(CameraTest, OrthographicCullUsesTheViewVolume) {
  Camera cam(&display_);
  cam.SetViewport(640, 480, 0, 0, 0, 10);
  cam.SetOrthographic(1, 0, 10);
  const float in[3] = {0.5f, 0.5f, -5};
  const float out_x[3] = {3, 0, -5};
  const float behind[3] = {0, 0, 2};
  EXPECT_TRUE(cam.CullSphere(in, 0.1f));
  EXPECT_FALSE(cam.CullSphere(out_x, 1));
  EXPECT_TRUE(cam.CullSphere(out_x, 2.5f));
  EXPECT_FALSE(cam.CullSphere(behind, 1));
}

TEST_F(CameraTest, TransformVerticesClassifiesTheDraw) {
  OpenRecord();
  Camera cam(&display_);
  cam.SetViewport(640, 480, 0, 0, 1, 100);
  cam.SetPerspective(90, 1, 1, 100);
  rc_->mCamera = &cam;
  struct P {
    float x, y, z, pad;
  };
  // Three points beyond the left side: all outside, no prim codes.
  P left[3] = {{-50, 0, -10, 0}, {-60, 1, -10, 0}, {-70, -1, -20, 0}};
  rc_->mCoords = left;
  rc_->mVertexCount = 3;
  rc_->mPrimType = 3;
  // A marker value: it must survive the call, which shows that a draw wholly outside one plane
  // skips the per-primitive codes.
  rc_->mPrimCodes[0] = {0xdead, 0xdead};
  rc_->TransformVertices(32);
  EXPECT_TRUE(rc_->mFlags & RC_ALLOUTSIDE);
  EXPECT_EQ(rc_->mPrimCodes[0].andcode, 0xdeadu);
  // One vertex inside clears it; one behind the eye makes the triangle clip.
  P tri[3] = {{0, 0, -10, 0}, {-60, 1, -10, 0}, {0, 0, 5, 0}};
  rc_->mCoords = tri;
  // Flags from the previous draw are wiped so that the checks below see only what this call sets.
  rc_->mFlags = 0;
  rc_->TransformVertices(32);
  EXPECT_FALSE(rc_->mFlags & RC_ALLOUTSIDE);
  EXPECT_TRUE(rc_->mFlags & RC_PROJECTPENDING);
  EXPECT_TRUE(rc_->mFlags & RC_PERSPECTIVE);
  // The and-code keeps only planes that all three vertices are outside of, and the or-code those
  // that at least one is outside of. Vertex 0 is inside, so the first is 0, while vertex 2 at z 5
  // adds the near bit to the second.
  EXPECT_EQ(rc_->mPrimCodes[0].andcode, 0u);
  EXPECT_TRUE(rc_->mPrimCodes[0].orcode & OC_NEAR);
  // The list of active vertices ends with -1, here after three entries.
  EXPECT_EQ(rc_->mActiveVertices[3], -1);
  // With guard extent 2, points between the view side and the guard band need
  // no clipping.
  VertexPipe_SetGuard(1);
  // At depth 10 the view side is x 10 and the guard side x 20, so x 15 needs no clipping, yet its
  // outcode still has a bit set for it.
  P guard[3] = {{15, 0, -10, 0}, {0, 0, -10, 0}, {0, 5, -10, 0}};
  rc_->mCoords = guard;
  rc_->mFlags = 0;
  rc_->TransformVertices(32);
  EXPECT_TRUE(rc_->mFlags & RC_ALLINSIDE);
  EXPECT_NE(rc_->mOutcodes[0] & 0x2000u, 0u);
  // The camera is a local that dies before the fixture's TearDown destroys the context, so the
  // pointer must not outlive it.
  rc_->mCamera = nullptr;
}

}  // namespace
