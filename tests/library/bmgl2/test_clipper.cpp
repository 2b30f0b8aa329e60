// The triangle clippers: plane passes, on-plane vertices, sizes, colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "library/bmgl2/include/clipper.h"
#include "library/bmgl2/include/rendercontrol.h"

namespace {

// Builds a 32-byte vertex with rhw = 1 / z, using 1 where z is 0 to avoid dividing by zero. In the
// perspective tests z is the view distance, so the side planes at extent 1 are |x| = z and |y| =
// z.
ScreenVertex SV(float x, float y, float z, uint32_t d = 0xff000000u, float u = 0, float v = 0) {
  return ScreenVertex{x, y, z, z != 0 ? 1.0f / z : 1.0f, d, 0, u, v};
}

TEST(Clipper, NoPlanesGivesTheInputInOrder) {
  const ScreenVertex in[3] = {SV(0, 0, 5), SV(1, 0, 5), SV(0, 1, 5)};
  void* out = nullptr;
  uint32_t n = 0;
  // The three leading arguments are indices into the input and set the output order, so (2, 0, 1)
  // puts in[2] first. With a plane mask of 0 the vertices must come through byte for byte.
  ClipTriangle32Perspective(2, 0, 1, 0, 1.0f, in, 1, 1, 1, 0, 1, 100, &out, &n);
  ASSERT_EQ(n, 3u);
  const ScreenVertex* o = static_cast<const ScreenVertex*>(out);
  EXPECT_EQ(std::memcmp(&o[0], &in[2], 32), 0);
  EXPECT_EQ(std::memcmp(&o[1], &in[0], 32), 0);
  EXPECT_EQ(std::memcmp(&o[2], &in[1], 32), 0);
}

TEST(Clipper, NearCrossingMakesAQuadOnTheNearPlane) {
  const ScreenVertex in[3] = {SV(0, 0, 0.5f, 0xff000000u, 0, 0), SV(1, 0, 5, 0xff0000ffu, 1, 0),
                              SV(0, 1, 5, 0xff0000ffu, 0, 1)};
  void* out = nullptr;
  uint32_t n = 0;
  // Mask 0x01 selects the near plane. Only vertex 0 is in front of it, so both edges leaving it
  // are cut, and two new vertices plus the two kept ones make four.
  ClipTriangle32Perspective(0, 1, 2, 0x01, 1.0f, in, 1, 0, 1, 0, 1.0f, 100, &out, &n);
  ASSERT_EQ(n, 4u);
  const ScreenVertex* o = static_cast<const ScreenVertex*>(out);
  int on_near = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // Compared exactly: a cut vertex must sit on the near distance itself, with no rounding left
    // over from interpolation.
    if (o[k].z == 1.0f) {
      ++on_near;
      EXPECT_EQ(o[k].rhw, 1.0f);
    }
  }
  EXPECT_EQ(on_near, 2);
  // Orthographic: below z 0.
  const ScreenVertex ob[3] = {SV(0, 0, -0.5f), SV(0.5f, 0, 0.5f), SV(0, 0.5f, 0.5f)};
  // The orthographic near plane is z 0, whatever near and far are passed. Interpolating rhw
  // halfway between -2 and 2 would give 0, so finding 1 shows that it is set and not blended.
  ClipTriangle32(0, 1, 2, 0x01, 1.0f, ob, 1, 0, 0, 0, 0, 0, &out, &n);
  ASSERT_EQ(n, 4u);
  o = static_cast<const ScreenVertex*>(out);
  int at_zero = 0;
  for (uint32_t k = 0; k < n; ++k)
    if (o[k].z == 0.0f && o[k].rhw == 1.0f) ++at_zero;
  EXPECT_EQ(at_zero, 2);
}

TEST(Clipper, OnPlaneVertexWrittenOnce) {
  // Vertex 0 lies on the right side plane (x = z); the others inside / outside.
  const ScreenVertex in[3] = {SV(5, 0, 5), SV(0, 0, 5), SV(8, 1, 5)};
  void* out = nullptr;
  uint32_t n = 0;
  // Vertex 0 is kept, vertex 1 is kept, and the edge from 1 to 2 is cut at (5, 0.625), which makes
  // three. Writing the on-plane vertex again as the cut of the edge from 2 to 0 would make four.
  ClipTriangle32Perspective(0, 1, 2, 0x20, 1.0f, in, 0, 0, 0, 0, 1, 100, &out, &n);
  const ScreenVertex* o = static_cast<const ScreenVertex*>(out);
  ASSERT_EQ(n, 3u);
  int copies = 0;
  for (uint32_t k = 0; k < n; ++k)
    if (o[k].x == 5 && o[k].y == 0) ++copies;
  EXPECT_EQ(copies, 1);
  // Wholly outside one plane: nothing.
  const ScreenVertex gone[3] = {SV(9, 0, 5), SV(8, 0, 5), SV(9, 1, 5)};
  ClipTriangle32Perspective(0, 1, 2, 0x20, 1.0f, gone, 0, 0, 0, 0, 1, 100, &out, &n);
  // The count still holds 3 from the call before, so the clipper has to write 0 even when nothing
  // is left.
  EXPECT_EQ(n, 0u);
}

// Each plane can add at most one vertex to a convex polygon, so a triangle cut by six planes has
// at most 3 + 6 = 9. The limits below allow for rounding, because later planes cut edges whose
// ends were themselves interpolated.
TEST(Clipper, AllSixPlanesGiveAtMostNine) {
  const ScreenVertex2 in[3] = {{-30, -1, 0.5f, 2, 0, 0, 0, 0, 0, 0},
                               {30, -40, 150, 1, 0, 0, 0, 0, 0, 0},
                               {1, 40, 60, 1, 0, 0, 0, 0, 0, 0}};
  void* out = nullptr;
  uint32_t n = 0;
  ClipTriangle40Perspective(0, 1, 2, 0x3f, 1.0f, in, 1, 1, 1, 1, 1, 100, &out, &n);
  EXPECT_GE(n, 3u);
  EXPECT_LE(n, 9u);
  const ScreenVertex2* o = static_cast<const ScreenVertex2*>(out);
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_LE(o[k].z, 100.0f + 1e-3f);
    EXPECT_GE(o[k].z, 1.0f - 1e-5f);
    EXPECT_LE(std::fabs(o[k].x), o[k].z * 1.0001f + 1e-4f);
    EXPECT_LE(std::fabs(o[k].y), o[k].z * 1.0001f + 1e-4f);
  }
}

// The scaled difference is rounded first and then added to the start colour, so direction matters.
// From 0 to 255 at 0.5, 127.5 becomes 128, or 0x80. From 255 to 0, -127.5 becomes -128, which
// leaves 127, or 0x7f.
TEST(Clipper, ColourRoundsHalfToEven) {
  struct Case {
    uint32_t a, b;
    float t;
    uint32_t want;
  } cases[] = {
      {0xff000000u, 0xff0000ffu, 0.5f, 0xff000080u},
      {0xff000000u, 0xff0000ffu, 0.25f, 0xff000040u},
      {0xff0000ffu, 0xff000000u, 0.5f, 0xff00007fu},
      {0x00ff0000u, 0x00000000u, 0.5f, 0x007f0000u},  // red: 255 - 128
      {0x0000ff00u, 0x00000000u, 0.25f, 0x0000bf00u},  // green: 255 - 64
  };
  for (const Case& c : cases) EXPECT_EQ(CLIPPER_lerpcolour(c.a, c.b, c.t), c.want) << c.t;
}

TEST(Clipper, ExtentTwoKeepsTheGuardBandAndLineTriangle) {
  const ScreenVertex in[3] = {SV(7.5f, 0, 5), SV(0, 0, 5), SV(0, 1, 5)};
  void* out = nullptr;
  uint32_t n = 0;
  // Extent 2 moves the right side to x = 2z, which is 10 at depth 5, so x 7.5 is kept unchanged.
  // In the orthographic call the side moves from 1 to 2 and x 1.5 stays in.
  ClipTriangle32Perspective(0, 1, 2, 0x20, 2.0f, in, 0, 0, 0, 0, 1, 100, &out, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(static_cast<const ScreenVertex*>(out)[0].x, 7.5f);
  const ScreenVertex ob[3] = {SV(1.5f, 0, 0.5f), SV(0, 0, 0.5f), SV(0, 1, 0.5f)};
  ClipTriangle32(0, 1, 2, 0x20, 2.0f, ob, 0, 0, 0, 0, 0, 0, &out, &n);
  EXPECT_EQ(n, 3u);
  // A line as (0, 1, 0), its second end beyond the right side.
  const ScreenVertex line[2] = {SV(0, 0, 5), SV(10, 0, 5)};
  // Repeating index 0 turns the line into a flat triangle. The first two output vertices are then
  // the ends of the clipped line: the start, and the cut at x 5.
  ClipTriangle32Perspective(0, 1, 0, 0x20, 1.0f, line, 0, 0, 0, 0, 1, 100, &out, &n);
  ASSERT_GE(n, 3u);
  const ScreenVertex* o = static_cast<const ScreenVertex*>(out);
  EXPECT_EQ(o[0].x, 0.0f);
  EXPECT_EQ(o[1].x, 5.0f);
}

TEST(Clipper, UV2FlagIgnoredBy32ByteClippers) {
  const ScreenVertex in[3] = {SV(0, 0, 0.5f), SV(1, 0, 5), SV(0, 1, 5)};
  void* a = nullptr;
  void* b = nullptr;
  uint32_t na = 0, nb = 0;
  ScreenVertex ra[9], rb[9];
  ClipTriangle32Perspective(0, 1, 2, 0x01, 1.0f, in, 1, 1, 1, 0, 1, 100, &a, &na);
  // The clipper hands back a pointer to storage the caller did not supply, so the first result is
  // copied out before the second call can reuse it. The two calls differ only in the UV2 flag.
  std::memcpy(ra, a, na * 32);
  ClipTriangle32Perspective(0, 1, 2, 0x01, 1.0f, in, 1, 1, 1, 1, 1, 100, &b, &nb);
  std::memcpy(rb, b, nb * 32);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(std::memcmp(ra, rb, na * 32), 0);
}

}  // namespace
