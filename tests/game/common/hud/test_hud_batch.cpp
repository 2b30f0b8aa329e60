// The HUD batcher on a recording sink: flush order, copies of what is
// queued, opaque mode, shared bucket textures and the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"

namespace {

// Checks the HUD batcher from the receiving end: tests queue quads, texts and lines, flush, and
// compare what the sink was given. RecordingSink stores one Drawn per sink call, so the number of
// entries also shows how the work was grouped: the quads of a bucket arrive in one call, while
// texts and lines come one by one. The batcher and the layout keep their state outside the
// fixture, so TearDown has to put both back for the next test.
struct Drawn {
  std::string kind;  // "quads", "text", "line"
  int32_t quads = 0;
  Texture* texture = nullptr;
  std::vector<float> xyzw, uv;
  std::vector<uint32_t> colours;
  std::string text;
  TextFont* font = nullptr;
  float x = 0, y = 0, xs = 1, ys = 1;
};

class RecordingSink : public HudBatchSink {
 public:
  // Keeps the call whole instead of splitting it by quad, so tests can check the quads count. The
  // arrays are copied, 16 position floats, 8 texture coordinates and 4 colours per quad, so the
  // record does not depend on the batcher's buffers after the flush.
  void Quads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t quads,
             Texture* texture) override {
    Drawn d;
    d.kind = "quads";
    d.quads = quads;
    d.texture = texture;
    d.xyzw.assign(xyzw, xyzw + 16 * quads);
    d.uv.assign(uv, uv + 8 * quads);
    d.colours.assign(colours, colours + 4 * quads);
    drawn.push_back(d);
  }
  void Text(TextFont* font, const char* text, uint32_t colour, float x, float y, float xs, float ys) override {
    Drawn d;
    d.kind = "text";
    d.text = text;
    d.font = font;
    d.colours = {colour};
    d.x = x;
    d.y = y;
    d.xs = xs;
    d.ys = ys;
    drawn.push_back(d);
  }
  // Both end points go into xyzw back to back, four floats each.
  void Line(const float* p0, uint32_t c0, const float* p1, uint32_t c1) override {
    Drawn d;
    d.kind = "line";
    d.xyzw.assign(p0, p0 + 4);
    d.xyzw.insert(d.xyzw.end(), p1, p1 + 4);
    d.colours = {c0, c1};
    drawn.push_back(d);
  }
  std::vector<Drawn> drawn;
};

// Made-up addresses that are only compared, never read through. Each n gives a different one,
// 0x1000 apart, so a test can tell which texture was passed on.
Texture* FakeTexture(int n) { return reinterpret_cast<Texture*>(static_cast<uintptr_t>(0x1000 * n)); }
TextFont* FakeFont() { return reinterpret_cast<TextFont*>(static_cast<uintptr_t>(0x2000)); }

// Four corners of x, y, z, w. The odd z of 7 and w of 9 show whether a path keeps them, as
// textured quads do, or replaces them with 0 and 1, as AddRect does.
const float kRect[16] = {10, 20, 7, 9, 50, 20, 7, 9, 50, 40, 7, 9, 10, 40, 7, 9};
// Differs from the plain 0 to 1 corners that untextured quads receive, so a mix-up would show.
const float kUV[8] = {0.25f, 0.5f, 0.75f, 0.5f, 0.75f, 1, 0.25f, 1};

bool gOpaque = false;
// The layout takes a plain function as its query, so the answer has to live in a global that
// TearDown resets.
bool Opaque() { return gOpaque; }

class HudBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    HudBatch_SetSink(&sink_);
    HudBatch_Init();
  }
  void TearDown() override {
    HudBatch_Shutdown();
    HudBatch_SetSink(nullptr);
    while (HudLayout_References() > 0) HudLayout_Release();
    // Removes the opaque query as well, or later tests that acquire the layout could still be
    // asked through it.
    HudLayout_SetQueries(nullptr, nullptr);
    gOpaque = false;
  }
  RecordingSink sink_;
};

TEST_F(HudBatchTest, EmptyFlushDrawsNothing) {
  HudBatch_Flush();
  EXPECT_TRUE(sink_.drawn.empty());
  // Counts cannot cancel each other out, so a sum of 0 means that all four queues are empty.
  EXPECT_EQ(HudBatch_UntexturedCount() + HudBatch_TexturedTotal() + HudBatch_TextCount() + HudBatch_LineCount(), 0);
}

TEST_F(HudBatchTest, FlushDrawsUntexturedThenBucketsThenTextsThenLines) {
  const float line[8] = {1, 2, 0, 1, 3, 4, 0, 1};
  const uint32_t lineColours[2] = {0x11111111u, 0x22222222u};
  const uint32_t quadColours[4] = {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80FFFFFFu};
  char text[16] = "LAP 1/3";
  const float at[4] = {100, 200, 0, 1};
  // Queued in the reverse of the expected order, and bucket 7 before bucket 2, so the order
  // checked below can only come from the flush and not from the order of the calls.
  ASSERT_TRUE(HudBatch_AddLine(line, lineColours));
  ASSERT_TRUE(HudBatch_AddText(text, 0xFFFFFFFFu, at, FakeFont(), 0.9f, 1.0f));
  std::strcpy(text, "changed");  // the batcher keeps its own copy
  ASSERT_TRUE(HudBatch_AddTexturedQuad(7, FakeTexture(7), quadColours, kRect, kUV));
  ASSERT_TRUE(HudBatch_AddTexturedQuad(2, FakeTexture(2), quadColours, kRect, kUV));
  ASSERT_TRUE(HudBatch_AddRect(kRect, 0x40102030u));
  // The plain rectangle is not counted here, only the two bucket quads.
  EXPECT_EQ(HudBatch_TexturedTotal(), 2);
  HudBatch_Flush();

  ASSERT_EQ(sink_.drawn.size(), 5u);
  const char* kinds[] = {"quads", "quads", "quads", "text", "line"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sink_.drawn[i].kind, kinds[i]) << i;
  const Drawn& plain = sink_.drawn[0];
  EXPECT_EQ(plain.texture, nullptr);
  EXPECT_EQ(plain.xyzw, (std::vector<float>{10, 20, 0, 1, 50, 20, 0, 1, 50, 40, 0, 1, 10, 40, 0, 1}));
  EXPECT_EQ(plain.uv, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  // AddRect takes a single colour and gives it to all four corners.
  EXPECT_EQ(plain.colours, std::vector<uint32_t>(4, 0x40102030u));
  EXPECT_EQ(sink_.drawn[1].texture, FakeTexture(2));
  EXPECT_EQ(sink_.drawn[2].texture, FakeTexture(7));
  EXPECT_EQ(sink_.drawn[2].xyzw, std::vector<float>(kRect, kRect + 16));  // copied whole
  EXPECT_EQ(sink_.drawn[2].uv, std::vector<float>(kUV, kUV + 8));
  EXPECT_EQ(sink_.drawn[2].colours, std::vector<uint32_t>(quadColours, quadColours + 4));
  EXPECT_EQ(sink_.drawn[3].text, "LAP 1/3");
  EXPECT_EQ(sink_.drawn[3].x, 100);
  EXPECT_EQ(sink_.drawn[3].y, 200);
  EXPECT_EQ(sink_.drawn[3].xs, 0.9f);
  EXPECT_EQ(sink_.drawn[4].colours, (std::vector<uint32_t>{0x11111111u, 0x22222222u}));

  sink_.drawn.clear();
  HudBatch_Flush();  // queues are empty after a flush
  EXPECT_TRUE(sink_.drawn.empty());
}

// Both quads come out in one call with the texture of the later add, so quads that need different
// textures must go into different buckets.
TEST_F(HudBatchTest, SharedBucketDrawsWithTheLastTexture) {
  const uint32_t c[4] = {1, 2, 3, 4};
  ASSERT_TRUE(HudBatch_AddTexturedQuad(5, FakeTexture(1), c, kRect, kUV));
  ASSERT_TRUE(HudBatch_AddTexturedQuad(5, FakeTexture(2), c, kRect, kUV));
  HudBatch_Flush();
  ASSERT_EQ(sink_.drawn.size(), 1u);
  EXPECT_EQ(sink_.drawn[0].quads, 2);
  EXPECT_EQ(sink_.drawn[0].texture, FakeTexture(2));
}

TEST_F(HudBatchTest, OpaqueModeGivesEveryColourFullAlpha) {
  gOpaque = true;
  // The query is installed before the layout is acquired, and the assertion after it stops the
  // test if opaque mode did not take hold, before any colour is compared.
  HudLayout_SetQueries(Opaque, nullptr);
  HudLayout_Acquire("", 0, 640, 480);
  ASSERT_TRUE(HudLayout_IsOpaque());
  const float line[8] = {};
  const uint32_t lc[2] = {0x00ABCDEFu, 0x7F123456u};
  const float at[4] = {};
  ASSERT_TRUE(HudBatch_AddRect(kRect, 0x40102030u));
  ASSERT_TRUE(HudBatch_AddText("x", 0x01020304u, at, nullptr, 1, 1));
  ASSERT_TRUE(HudBatch_AddLine(line, lc));
  HudBatch_Flush();
  ASSERT_EQ(sink_.drawn.size(), 3u);
  // Only the top byte changes: 0x40102030 becomes 0xFF102030. An alpha of 0 is raised in the same
  // way, as the line's first colour shows.
  EXPECT_EQ(sink_.drawn[0].colours, std::vector<uint32_t>(4, 0xFF102030u));
  EXPECT_EQ(sink_.drawn[1].colours[0], 0xFF020304u);
  EXPECT_EQ(sink_.drawn[2].colours, (std::vector<uint32_t>{0xFFABCDEFu, 0xFF123456u}));
}

TEST_F(HudBatchTest, AddsBeyondTheLimitsAreRefused) {
  const uint32_t c[4] = {};
  const float line[8] = {};
  const float at[4] = {};
  for (int i = 0; i < kHudBatchUntexturedQuads; ++i) ASSERT_TRUE(HudBatch_AddQuad(kRect, c));
  EXPECT_FALSE(HudBatch_AddQuad(kRect, c));
  // 19 is the highest bucket index accepted; 20 and -1 are refused below without touching another
  // bucket.
  for (int i = 0; i < kHudBatchBucketQuads; ++i) ASSERT_TRUE(HudBatch_AddTexturedQuad(19, nullptr, c, kRect, kUV));
  EXPECT_FALSE(HudBatch_AddTexturedQuad(19, nullptr, c, kRect, kUV));
  EXPECT_FALSE(HudBatch_AddTexturedQuad(20, nullptr, c, kRect, kUV));
  EXPECT_FALSE(HudBatch_AddTexturedQuad(-1, nullptr, c, kRect, kUV));
  EXPECT_EQ(HudBatch_BucketCount(18), 0);  // a full bucket spills into no other
  for (int i = 0; i < kHudBatchTexts; ++i) ASSERT_TRUE(HudBatch_AddText("t", 0, at, nullptr, 1, 1));
  EXPECT_FALSE(HudBatch_AddText("t", 0, at, nullptr, 1, 1));
  for (int i = 0; i < kHudBatchLines; ++i) ASSERT_TRUE(HudBatch_AddLine(line, c));
  EXPECT_FALSE(HudBatch_AddLine(line, c));
  HudBatch_Flush();
  // All the plain quads make one call and the full bucket another, which gives the 2; each text
  // and each line adds a call of its own.
  ASSERT_EQ(sink_.drawn.size(), 2u + kHudBatchTexts + kHudBatchLines);
  EXPECT_EQ(sink_.drawn[0].quads, kHudBatchUntexturedQuads);
  EXPECT_EQ(sink_.drawn[1].quads, kHudBatchBucketQuads);

  // The text pool: long texts fill it, the one that does not fit is refused.
  const std::string big(kHudBatchTextPool / 2 - 1, 'A');
  EXPECT_TRUE(HudBatch_AddText(big.c_str(), 0, at, nullptr, 1, 1));
  EXPECT_TRUE(HudBatch_AddText(big.c_str(), 0, at, nullptr, 1, 1));
  EXPECT_FALSE(HudBatch_AddText("B", 0, at, nullptr, 1, 1));
  sink_.drawn.clear();
  HudBatch_Flush();
  // One plain text call per accepted string; the refused "B" leaves no trace in the output.
  ASSERT_EQ(sink_.drawn.size(), 2u);
  EXPECT_EQ(sink_.drawn[1].text, big);
  // The quad queue was full before the first flush, so this add shows that flushing makes room
  // again.
  EXPECT_TRUE(HudBatch_AddQuad(kRect, c));
}

}  // namespace
