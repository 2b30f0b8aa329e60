// The standard material drawing through the software driver, both driver
// kinds (indexed draws, and mesh descriptions for the "DX7" kind): a fogged
// quad and a triangle clipped at the near plane, and a fogged quad with a
// texture made from a shape, read back.
#include <vector>

#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace {

constexpr int W = 640, H = 480;

class Display640 : public DisplayDevice {
 public:
  Display640() : DisplayDevice(nullptr) {}
  void Flip() override {}
  void Clear() override {}
  void GetSize(float* w, float* h) override {
    *w = W;
    *h = H;
  }
};

class SoftDraw : public BmglTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TestBody() override {}
  void Open() {
    if (*GetParam()) setenv("QUARRY_SOFT_KIND", GetParam(), 1);
    ASSERT_EQ(QUARRY_selectdll("!soft"), 1);
    ASSERT_EQ(QUARRY_open(0), 1);
    q_ = &QUARRY_entries();
    ASSERT_EQ(q_->setvideomode(2, 2, QUARRY_DEPTH_SHALLOW), 1);
    ASSERT_EQ(q_->window(QUARRY_WINDOW_HIDDEN), 1);
    rc_ = std::make_unique<RenderControl>();
    RenderControl::SetCurrent(rc_.get());
    state_ = std::make_unique<RenderState>();
    RenderState::SetCurrent(state_.get());
    rc_->ConfigureForMode(2);
    rc_->ResetModeStates();
    q_->settexture(0);
    cam_ = std::make_unique<Camera>(&display_);
    cam_->SetViewport(W, H, 0, 0, 1, 100);
    cam_->SetPerspective(90, 1, 1, 100);
    cam_->Begin();
    QUARRY_setstate(QS_CLEARCOLOUR, 0xff000000u);
    q_->clearwindow();
    q_->window(QUARRY_WINDOW_DEPTH);
    q_->clearwindow();
    q_->window(QUARRY_WINDOW_HIDDEN);
  }
  void Close() {
    cam_->End();
    cam_.reset();
  }
  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px(W * H);
    EXPECT_EQ(q_->readrect(0, 0, W, H, px.data()), 1);
    return px;
  }
  Display640 display_;
  std::unique_ptr<Camera> cam_;
  QuarryEntries* q_ = nullptr;
};

struct P {
  float x, y, z, pad;
};

TEST_P(SoftDraw, FoggedQuadAndNearClippedTriangle) {
  Open();
  EXPECT_EQ((rc_->mFlags & RC_DX7) != 0, *GetParam() != 0);
  BMGL::Material mat;
  // Linear fog from depth 0 to 1 towards blue.
  state_->SetFogColour(0xff0000ffu);
  float f = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  state_->SetState22(bits);
  f = 1.0f;
  std::memcpy(&bits, &f, 4);
  state_->SetState23(bits);
  state_->SetFogMode(QFOG_LINEAR);
  // A red quad on the left half at depth 50 (screen depth about 0.99).
  std::vector<P> quad = {{-40, 10, -50, 0}, {-10, 10, -50, 0}, {-10, -10, -50, 0},
                         {-40, -10, -50, 0}};
  std::vector<uint32_t> red(4, 0xffff0000u);
  mat.Slots()[0].data = quad.data();
  mat.Slots()[1].data = red.data();
  mat.DrawArrays(4, 4);
  state_->SetFogMode(QFOG_OFF);
  // A green triangle on the right with one vertex behind the eye.
  std::vector<P> tri = {{5, -5, -10, 0}, {9, -5, -10, 0}, {7, 0, 5, 0}};
  std::vector<uint32_t> green(3, 0xff00ff00u);
  mat.Slots()[0].data = tri.data();
  mat.Slots()[1].data = green.data();
  mat.DrawArrays(3, 3);
  const std::vector<uint32_t> px = Read();
  const uint32_t fogged = px[240 * W + 160];  // inside the quad
  EXPECT_GT((fogged >> 16) & 255u, 0u);
  EXPECT_GT(fogged & 255u, 0u);           // fog mixed in
  EXPECT_EQ((fogged >> 8) & 255u, 0u);
  EXPECT_EQ(px[240 * W + 20] & 0xffffffu, 0u);   // left of the quad: clear
  // The clipped triangle: its visible vertices project to (480, 360) and
  // (608, 360); the near-plane edge lies off the screen below them.
  const uint32_t tri_px = px[370 * W + 540];
  EXPECT_EQ(tri_px & 0xffffffu, 0x00ff00u);
  int green_count = 0;
  for (uint32_t p : px) green_count += (p & 0xffffffu) == 0x00ff00u;
  EXPECT_GT(green_count, 1000);
  Close();
}

// The standard material with a texture made from a shape: an 8 x 8 shape,
// left half red and right half green, on a quad fogged towards blue.  Each
// half shows its texel colour with fog mixed in and nothing of the other.
TEST_P(SoftDraw, TexturedFoggedQuadFromAShape) {
  Open();
  MEM_initramsize(16u << 20);
  TextureManager tm(nullptr);
  TextureManager::SetCurrent(&tm);
  Shape* shape = SHAPE_create(8, 8, 32, 0);
  ASSERT_NE(shape, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      SHAPE_wr32(SHAPE_pixels(shape) + 4 * (8 * y + x), x < 4 ? 0xffff0000u : 0xff00ff00u);
  Texture* tex = tm.CreateFromShape(shape, 0, "halves");
  ASSERT_NE(tex->Dtex(), nullptr);
  tm.Upload();  // the pool exists now: its textures reach the driver
  BMGL::Material mat;
  state_->SetFogColour(0xff0000ffu);
  // Linear fog over screen depth 0.98 to 1: the quad (depth about 0.99) is
  // about half fog.
  float f = 0.98f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  state_->SetState22(bits);
  f = 1.0f;
  std::memcpy(&bits, &f, 4);
  state_->SetState23(bits);
  state_->SetFogMode(QFOG_LINEAR);
  std::vector<P> quad = {{-40, 10, -50, 0}, {-10, 10, -50, 0}, {-10, -10, -50, 0},
                         {-40, -10, -50, 0}};
  std::vector<uint32_t> white(4, 0xffffffffu);
  std::vector<float> uv = {0, 0, 1, 0, 1, 1, 0, 1};
  mat.Slots()[0].data = quad.data();
  mat.Slots()[1].data = white.data();
  mat.Slots()[2].data = uv.data();
  mat.Slots()[3].data = tex;
  mat.DrawArrays(4, 4);
  state_->SetFogMode(QFOG_OFF);
  const std::vector<uint32_t> px = Read();
  // The quad spans x 64..256 on the screen: u = 0.25 at 112, 0.75 at 208.
  const uint32_t left = px[240 * W + 112], right = px[240 * W + 208];
  const auto half = [](uint32_t c) { return c > 64 && c < 192; };
  EXPECT_TRUE(half((left >> 16) & 255u)) << std::hex << left;
  EXPECT_EQ((left >> 8) & 255u, 0u) << std::hex << left;
  EXPECT_TRUE(half(left & 255u)) << std::hex << left;
  EXPECT_EQ((right >> 16) & 255u, 0u) << std::hex << right;
  EXPECT_TRUE(half((right >> 8) & 255u)) << std::hex << right;
  EXPECT_TRUE(half(right & 255u)) << std::hex << right;
  EXPECT_EQ(px[240 * W + 20] & 0xffffffu, 0u);
  tm.SetTextures(nullptr, nullptr);
  tm.DestroyTexture(tex);
  MEM_free(shape);
  tm.Unload();
  TextureManager::SetCurrent(nullptr);
  DTEX_shutdown();
  Close();
  MEM_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoftDraw, ::testing::Values("", "DX7"));

}  // namespace
