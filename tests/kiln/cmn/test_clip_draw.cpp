// The clip module's clippers and entry points: what reaches the output
// functions (captured here, or logged by the record driver), with expected
// vertices worked out from the plane crossings by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/print.h"
#include "tests/common/error_capture.h"
#include "tests/drivers/driver_fixture.h"

namespace {

struct V {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(V) == 32);

// What the output functions received.
struct Drawn {
  std::string kind;  // "tri", "quad", "line", "trimesh", "quadmesh"
  std::vector<V> vertices;  // the primitive's vertices, fans expanded
  int32_t count = 0;
};
std::vector<Drawn> g_drawn;
std::vector<std::string> g_printed;

V At(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
int32_t Tri(const void* a, const void* b, const void* c) {
  g_drawn.push_back({"tri", {At(a), At(b), At(c)}, 1});
  return 1;
}
int32_t Quad(const void* a, const void* b, const void* c, const void* d) {
  g_drawn.push_back({"quad", {At(a), At(b), At(c), At(d)}, 1});
  return 1;
}
int32_t Line(const void* a, const void* b) {
  g_drawn.push_back({"line", {At(a), At(b)}, 1});
  return 1;
}
int32_t Mesh(const char* kind, int per, int32_t n, const void* base, const uint32_t* idx) {
  Drawn d{kind, {}, n};
  for (int32_t i = 0; i < n * per; ++i) d.vertices.push_back(At(static_cast<const uint8_t*>(base) + idx[i] * 32));
  g_drawn.push_back(d);
  return 1;
}
int32_t TriMesh(int32_t n, const void* base, const uint32_t* idx) { return Mesh("trimesh", 3, n, base, idx); }
int32_t QuadMesh(int32_t n, const void* base, const uint32_t* idx) { return Mesh("quadmesh", 4, n, base, idx); }

class ClipDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    CLIP_reset();
    CLIP_setviewport(0, 0, 100, 100, 1.0f, 0.01f);
    const ClipDrawFuncs f{Quad, QuadMesh, Tri, TriMesh, Line};
    CLIP_setdrawfuncs(&f);
    g_drawn.clear();
    testing_support::clear_errors();
  }
  void TearDown() override {
    CLIP_setdrawfuncs(nullptr);
    CLIP_reset();
  }
  static uint8_t Code(const V& v) {
    uint8_t c;
    CLIP_outcode(&v, &c);
    return c;
  }
  static std::vector<uint8_t> Codes(const std::vector<V>& vs) {
    std::vector<uint8_t> c;
    for (const V& v : vs) c.push_back(Code(v));
    return c;
  }
};

V Vx(float x, float y, float rhw = 0.5f, uint32_t diffuse = 0xFFFFFFFFu) { return {x, y, 0.5f, rhw, diffuse, 0, 0, 0}; }

TEST_F(ClipDraw, AcceptedRejectedAndNearCrossingTriangles) {
  // Inside: drawn unchanged through the triangle output.
  std::vector<V> in = {Vx(10, 10), Vx(90, 10), Vx(50, 90)};
  CLIP_drawtri(&in[0], &in[1], &in[2]);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].kind, "tri");
  // All three left of the rectangle: dropped before any clipping.
  std::vector<V> out = {Vx(-10, 10), Vx(-20, 50), Vx(-5, 90)};
  CLIP_drawtri(&out[0], &out[1], &out[2]);
  EXPECT_EQ(g_drawn.size(), 1u);

  // One vertex nearer than the near plane (rhw 2 > N = 1): a quadrilateral
  // drawn as a fan of two triangles; the new vertices lie on the near plane.
  g_drawn.clear();
  std::vector<V> near = {Vx(20, 20, 2.0f), Vx(80, 20, 0.5f), Vx(50, 80, 0.5f)};
  near[0].u = 4;
  near[1].u = 0;
  CLIP_drawtri(&near[0], &near[1], &near[2]);
  ASSERT_EQ(g_drawn.size(), 1u);
  ASSERT_EQ(g_drawn[0].kind, "trimesh");
  EXPECT_EQ(g_drawn[0].count, 2);
  int onplane = 0;
  for (const V& v : g_drawn[0].vertices) {
    if (v.rhw != 1.0f) continue;
    ++onplane;
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(onplane, 3);  // vertex 0 of the fan is new, and one other of each triangle
  // The fan starts at the last input vertex (the first edge is last-first).
  EXPECT_EQ(g_drawn[0].vertices[0].x, 50.0f);
  // The crossing on edge 0-1: t = (2 - 1) / (2 - 0.5) = 2/3, x = 20 + 60 * 2/3 = 60.
  // u is interpolated as u*rhw (8 -> 0) and multiplied by w = 1 again: 8/3.
  const V& crossing = g_drawn[0].vertices[2];
  EXPECT_FLOAT_EQ(crossing.x, 60.0f);
  EXPECT_FLOAT_EQ(crossing.y, 20.0f);
  EXPECT_FLOAT_EQ(crossing.u, 8.0f / 3.0f);
}

TEST_F(ClipDraw, NewVertexColoursPerMode) {
  // An edge crossing x0 = 0 at t = 0.25: S at x -25, E at x 75.
  struct Case {
    int mode;
    uint32_t s, e, want;
  } cases[] = {
      {2, 0x000000C8u, 0x00000064u, 0xFFAFAFAFu},  // grey: 200 -> 100 gives 175, alpha 255
      {0, 0x12345678u, 0u, 0x12345678u},           // flat: S's colour
  };
  for (const Case& c : cases) {
    g_drawn.clear();
    CLIP_setmode(c.mode);
    std::vector<V> t = {Vx(-25, 50, 0.5f, c.s), Vx(75, 50, 0.5f, c.e), Vx(75, 60, 0.5f, c.e)};
    CLIP_drawtri(&t[0], &t[1], &t[2]);
    ASSERT_EQ(g_drawn.size(), 1u) << c.mode;
    bool found = false;
    for (const V& v : g_drawn[0].vertices)
      if (v.x == 0.0f && v.y == 50.0f) {
        EXPECT_EQ(v.diffuse, c.want) << "mode " << c.mode;
        found = true;
      }
    EXPECT_TRUE(found) << c.mode;
  }
  // t = 0.55 between channel values 10 and 0: mode 3 gives 10 - trunc(5.5) = 5,
  // mode 4's alpha floor(4.5) = 4 (colour kept from S); mode 7 also the specular.
  struct Case2 {
    int mode;
    uint32_t want;
  } cases2[] = {{3, 0x05050505u}, {4, 0x040A0A0Au}, {6, 0x04050505u}, {7, 0x05050505u}};
  for (const Case2& c : cases2) {
    g_drawn.clear();
    CLIP_setmode(c.mode);
    std::vector<V> t = {Vx(-55, 50, 0.5f, 0x0A0A0A0Au), Vx(45, 50, 0.5f, 0), Vx(45, 60, 0.5f, 0)};
    t[0].specular = 0x0A0A0A0Au;
    CLIP_drawtri(&t[0], &t[1], &t[2]);
    ASSERT_EQ(g_drawn.size(), 1u) << c.mode;
    bool found = false;
    for (const V& v : g_drawn[0].vertices)
      if (v.x == 0.0f && v.y == 50.0f) {
        EXPECT_EQ(v.diffuse, c.want) << "mode " << c.mode;
        EXPECT_EQ(v.specular, c.mode == 7 ? 0x05050505u : 0u) << "mode " << c.mode;
        found = true;
      }
    EXPECT_TRUE(found) << c.mode;
  }
}

TEST_F(ClipDraw, ModeFiveClipsTheNearPlaneOnlyAndModeOneIsReported) {
  CLIP_setmode(5);
  // Reaching past the right side but not the near plane: drawn unclipped.
  std::vector<V> wide = {Vx(10, 10), Vx(300, 10), Vx(50, 90)};
  CLIP_drawtri(&wide[0], &wide[1], &wide[2]);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].kind, "tri");
  EXPECT_EQ(g_drawn[0].vertices[1].x, 300.0f);
  // Crossing the near plane: clipped there, the sides left alone.
  g_drawn.clear();
  std::vector<V> near = {Vx(20, 20, 2.0f), Vx(300, 20), Vx(50, 80)};
  CLIP_drawtri(&near[0], &near[1], &near[2]);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].kind, "trimesh");
  bool wideleft = false;
  for (const V& v : g_drawn[0].vertices) wideleft |= v.x == 300.0f;
  EXPECT_TRUE(wideleft);

  // Mode 1: every primitive that needs clipping is reported and dropped;
  // the others are drawn.
  g_drawn.clear();
  CLIP_setmode(1);
  g_printed.clear();
  PRINT_setdevice(3, "clip capture", [](int32_t channel, const char* text) {
    if (channel == 2) g_printed.push_back(text);
    return int32_t{1};
  });
  PRINT_enabledevice(3, 1);
  PRINT_enablechannel(2, 1);
  std::vector<V> vs = {Vx(-10, 10), Vx(50, 10), Vx(50, 50), Vx(10, 10), Vx(90, 10), Vx(50, 90)};
  const uint32_t tris[9] = {0, 1, 2, 3, 4, 5, 0, 2, 1};
  const std::vector<uint8_t> codes = Codes(vs);
  CLIP_drawtris(3, vs.data(), tris, codes.data());
  PRINT_enabledevice(3, 0);
  EXPECT_EQ(g_drawn.size(), 1u);
  int reports = 0;
  for (const std::string& p : g_printed) reports += p == "[KILNGRAPH] unsupported clip mode selected\n";
  EXPECT_EQ(reports, 2);
}

TEST_F(ClipDraw, LinesAreClippedToTheSidesButNeverTheFarPlane) {
  // One end beyond the far plane (z 1.5), the other inside: drawn as it is.
  V a = Vx(10, 10), b = Vx(60, 60);
  b.z = 1.5f;
  std::vector<V> vs = {a, b, Vx(-50, 50), Vx(50, 50)};
  vs.push_back(vs[1]);
  vs[4].x = 70;
  const std::vector<uint8_t> codes = Codes(vs);
  ASSERT_EQ(codes[1], CLIP_FAR);
  const uint32_t pairs[6] = {0, 1, 2, 3, 1, 4};
  CLIP_drawlines(3, vs.data(), pairs, codes.data());
  ASSERT_EQ(g_drawn.size(), 2u);  // the far-far line is dropped
  EXPECT_EQ(g_drawn[0].vertices[1].z, 1.5f);
  // (-50, 50) to (50, 50) is cut at x = 0.
  EXPECT_EQ(g_drawn[1].vertices[0].x, 0.0f);
  EXPECT_EQ(g_drawn[1].vertices[0].y, 50.0f);
  EXPECT_EQ(g_drawn[1].vertices[1].x, 50.0f);
  // Counts of 0 draw nothing.
  g_drawn.clear();
  CLIP_drawlines(0, vs.data(), pairs, codes.data());
  CLIP_drawtristrip(0, vs.data(), pairs, codes.data());
  CLIP_drawquadlist(-1, vs.data(), pairs, codes.data());
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(ClipDraw, StripOrderAndQuadHalves) {
  std::vector<V> vs = {Vx(10, 10), Vx(20, 10), Vx(10, 20), Vx(20, 20)};
  const std::vector<uint8_t> codes = Codes(vs);
  const uint32_t strip[4] = {0, 1, 2, 3};
  CLIP_drawtristrip(2, vs.data(), strip, codes.data());
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[1].vertices[0].x, 20.0f);  // (i[3], i[2], i[1]) for odd k
  EXPECT_EQ(g_drawn[1].vertices[0].y, 20.0f);
  // A quad crossing the left side is drawn as its two triangles, clipped.
  g_drawn.clear();
  std::vector<V> q = {Vx(-10, 10), Vx(50, 10), Vx(50, 50), Vx(-10, 50)};
  CLIP_drawquad(&q[0], &q[1], &q[2], &q[3]);
  ASSERT_EQ(g_drawn.size(), 2u);
  for (const Drawn& d : g_drawn) {
    EXPECT_EQ(d.kind, "trimesh");
    for (const V& v : d.vertices) EXPECT_GE(v.x, 0.0f);
  }
}

TEST_F(ClipDraw, BatchingDrawsClippedTrianglesBeforeTheirPendingRun) {
  // Triangles 0 and 1 accepted, 2 crosses the left side, 3 accepted.
  std::vector<V> vs = {Vx(10, 10), Vx(20, 10), Vx(10, 20), Vx(-10, 30), Vx(20, 30), Vx(20, 40)};
  const std::vector<uint8_t> codes = Codes(vs);
  const uint32_t tris[12] = {0, 1, 2, 0, 2, 1, 3, 4, 5, 0, 1, 2};
  CLIP_drawtrimesh(4, vs.data(), tris, codes.data());
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].kind, "trimesh");  // the clipped fan first
  EXPECT_EQ(g_drawn[0].count, 2);
  EXPECT_EQ(g_drawn[0].vertices[1].x, 0.0f);
  EXPECT_EQ(g_drawn[1].count, 3);  // then the three accepted, in one mesh
  // Quad meshes batch whole quads the same way.
  g_drawn.clear();
  std::vector<V> qs = {Vx(10, 10), Vx(20, 10), Vx(20, 20), Vx(10, 20)};
  const std::vector<uint8_t> qc = Codes(qs);
  const uint32_t quads[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  CLIP_drawquadmesh(2, qs.data(), quads, qc.data());
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].kind, "quadmesh");
  EXPECT_EQ(g_drawn[0].count, 2);
}

TEST_F(ClipDraw, QuadsVisibleAndTheTestClipperReportsWrongOutcodes) {
  std::vector<V> vs = {Vx(-50, 10), Vx(-10, 10), Vx(-10, 50), Vx(-50, 50), Vx(-10, 60), Vx(30, 60)};
  std::vector<uint8_t> codes = Codes(vs);
  const uint32_t left[4] = {0, 1, 2, 3};
  EXPECT_EQ(CLIP_quadsvisible(1, vs.data(), left, codes.data()), 0);
  const uint32_t crossing[4] = {3, 2, 5, 4};
  EXPECT_NE(CLIP_quadsvisible(1, vs.data(), crossing, codes.data()), 0);
  EXPECT_TRUE(g_drawn.empty());

  const void* tri[3] = {&vs[3], &vs[4], &vs[5]};
  uint8_t wrong[3] = {codes[3], codes[4], 0};
  wrong[0] = 0;  // vertex 0 claims to be inside
  EXPECT_EQ(clippolytest(tri, wrong, CLIP_LEFT, 3), 3);
  EXPECT_TRUE(testing_support::error_contains(" Vertex 0: debug and supplied flags do not match!\n debug flags: 16 != "
                                              "supplied flags: 0"));
  EXPECT_TRUE(g_drawn.empty());
}

class ClipRecord : public DriverTest {};

TEST_F(ClipRecord, BatchedOrderReachesTheDriver) {
  RecordTo();
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  CLIP_reset();
  CLIP_setviewport(0, 0, 100, 100, 1.0f, 0.01f);
  ClearCalls();
  std::vector<V> vs = {Vx(10, 10), Vx(20, 10), Vx(10, 20), Vx(-10, 30), Vx(20, 30), Vx(20, 40), Vx(30, 30),
                       Vx(40, 30), Vx(40, 40), Vx(30, 40)};
  std::vector<uint8_t> codes;
  for (const V& v : vs) {
    uint8_t c;
    CLIP_outcode(&v, &c);
    codes.push_back(c);
  }
  const uint32_t tris[12] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 1, 0, 2};
  CLIP_drawtrimesh(4, vs.data(), tris, codes.data());
  const uint32_t quads[8] = {6, 7, 8, 9, 3, 4, 5, 0};
  CLIP_drawquadlist(2, vs.data(), quads, codes.data());
  // The clipped triangle's fan (2) before the three accepted ones; then the
  // accepted quad, and each clipped half of the other quad.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"drawtrimesh 2", "drawtrimesh 3", "drawquad", "drawtrimesh 2",
                                               "drawtrimesh 2"}));
  CLIP_reset();
}

}  // namespace
