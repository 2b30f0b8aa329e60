// Fonts: creation from checked data, layout with the built-in font (quads,
// newline, tabs, kerning, case fallback, spaces, slant, clipping), states,
// the three colour ramps, the character readers, meshes, extents and the
// hand-off to the font driver (a recording driver table here).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/cmn/font.h"
#include "kiln/cmn/font_builtin.h"
#include "kiln/cmn/mem.h"
#include "tests/common/error_capture.h"
#include "tools/lib/ffn_writer.h"

namespace {

// A driver table that records what the font layer hands it.
struct Recorder {
  // The hooks in kRecord each bump one of these, so a test can tell how often the font layer made,
  // loaded, selected or dropped its driver data.
  int creates = 0, loads = 0, selects = 0, destroys = 0;
  // Makes the create hook return null, as a driver that cannot make its data would.
  bool refuse = false;
  // One entry per draw call, holding that call's quad count: the size counts calls, the values
  // count quads.
  std::vector<int32_t> quads;
  std::vector<QuarryVertex> last;
  uint32_t ramp[16] = {};
};
// Global because the hooks are lambdas without captures, converted to plain function pointers, and
// so cannot reach the fixture; SetUp resets it.
Recorder rec;
// Its address serves as the non-null handle that the create hook returns; nothing reads the value.
int record_token;

// The entries are positional: create, load, destroy, select, draw, allocate, free. The create hook
// counts before it looks at refuse, so a refused call is counted too.
const FontDriverOps kRecord = {
    [](int32_t, int32_t, int32_t) -> void* { return ++rec.creates, rec.refuse ? nullptr : &record_token; },
    [](void*, const uint8_t*, const uint32_t* ramp) -> int32_t {
      ++rec.loads;
      // Copies sixteen colours, so the caller must pass a ramp of at least that many entries.
      std::memcpy(rec.ramp, ramp, sizeof rec.ramp);
      return 1;
    },
    [](void*) { ++rec.destroys; },
    [](void*) -> int32_t { return ++rec.selects, 1; },
    [](int32_t n, QuarryVertex* v, uint32_t*) -> int32_t {
      rec.quads.push_back(n);
      // Copied, four vertices to a quad, so that a test can look at them after the draw call has
      // returned.
      rec.last.assign(v, v + 4 * n);
      return 1;
    },
    [](int64_t bytes) { return MEM_alloc("fonttest", bytes, 0); },
    [](void* p) { MEM_free(p); }};

class Font : public ::testing::Test {
 protected:
  // Memory comes up first, because the driver table's allocation hooks call MEM_alloc. Errors are
  // cleared so that a message from an earlier test cannot satisfy a later error_contains.
  void SetUp() override {
    MEM_initramsize(8u << 20);
    rec = Recorder{};
    FONT_setdriver(&kRecord);
    testing_support::clear_errors();
    size_t size = 0;
    const uint8_t* data = FONT_builtindata(&size);
    font_ = FONT_create(data, static_cast<int64_t>(size));
    ASSERT_NE(font_, nullptr);
  }
  // The fonts go while the recording driver and the memory are still up. other_ is null in tests
  // that never load a sample. Texture caching is switched off here as well, in case a failed
  // assertion left a test before its own reset.
  void TearDown() override {
    for (FontObject* f : {font_, other_}) FONT_destroy(f);
    FONT_cachetexture(0);
    FONT_shutdowndefault();
    FONT_setdriver(nullptr);
    MEM_shutdown();
  }
  // Returns the quads as a flat list with four vertices each, so quad k starts at index 4 * k. The
  // layout's own buffer is freed before returning; v starts null, so a count of zero gives an
  // empty list.
  std::vector<QuarryVertex> Layout(FontObject* f, const char* text, float x = 0, float y = 0, float* pen = nullptr) {
    QuarryVertex* v = nullptr;
    const int32_t n = FONT_layout(f, x, y, text, &v, pen, nullptr);
    std::vector<QuarryVertex> out(v, v + 4 * n);
    FONT_freelayout(v);
    return out;
  }
  // Holds one sample font at a time: a second call destroys the font the first one returned, and
  // the older pointer must not be used again. An unknown name gives null and leaves the current
  // sample alone.
  FontObject* Sample(const std::string& name) {
    for (const FfnSample& s : ffn_samples())
      if (s.name == name) {
        // Kept in a member so that the bytes outlive the font. When samples_ grows, the inner
        // vectors are moved and their bytes stay where they are.
        samples_.push_back(s.bytes);
        FONT_destroy(other_);
        other_ = FONT_create(samples_.back().data(), static_cast<int64_t>(samples_.back().size()));
        return other_;
      }
    return nullptr;
  }
  FontObject* font_ = nullptr;
  FontObject* other_ = nullptr;
  std::vector<std::vector<uint8_t>> samples_;
};

// Low byte first: the bytes 0x34 0x12 read as 0x1234. Reading by bytes works at any alignment.
int rd16(const uint8_t* p) { return p[0] | p[1] << 8; }

TEST_F(Font, BuiltinDesignsFitTheirCells) {
  for (int32_t i = 0; i < FONT_BUILTIN_GLYPHS; ++i) {
    const FontDesign& d = FONT_builtindesigns()[i];
    // The designs run without gaps from the space, so a code's index is the code minus 32.
    EXPECT_EQ(d.code, 32 + i);
    const int32_t w = FONT_designwidth(d), h = FONT_designheight(d);
    // The rows are one string with a separator between neighbours and none at the end: 5 x 7 takes
    // 7 * 6 - 1 = 41 characters.
    EXPECT_EQ(std::strlen(d.rows), static_cast<size_t>(h * (w + 1) - 1)) << "rows of '" << char(d.code) << "'";
    EXPECT_LE(w, FONT_BUILTIN_CELLW);
    EXPECT_LE(d.top + h, FONT_BUILTIN_CELLH);
  }
  // State 17 goes with the kind of ramp: 2 here, 3 and 4 for the samples in the ramp test below.
  EXPECT_EQ(FONT_getstate(font_, 17), 2);
  EXPECT_EQ(font_->capheight, 10);
  EXPECT_EQ(font_->lineheight, 14);
}

TEST_F(Font, CapitalAIsOneQuadAtItsAtlasPlaceAndAdvancesEight) {
  float pen = 0;
  const std::vector<QuarryVertex> v = Layout(font_, "A", 0, 0, &pen);
  ASSERT_EQ(v.size(), 4u);
  const uint8_t* g = FONT_findglyph(font_, 'A');
  ASSERT_NE(g, nullptr);
  // In a glyph record bytes 2 and 3 are width and height, 4-5 and 6-7 the atlas position; bytes 9
  // and 10, used further down, are the x and y offsets.
  const float u = rd16(g + 4), t = rd16(g + 6), w = g[2], h = g[3];
  // Corners run top left, top right, bottom right, bottom left. Texture coordinates are in texels,
  // not scaled to 0-1.
  const float want[4][4] = {{1, 3, u, t}, {1 + w, 3, u + w, t}, {1 + w, 3 + h, u + w, t + h}, {1, 3 + h, u, t + h}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
    EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
    EXPECT_FLOAT_EQ(v[i].u, want[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, want[i][3]);
    EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
  }
  EXPECT_FLOAT_EQ(pen, 8.0f);
}

TEST_F(Font, NewlineTabsAndKerningMoveThePen) {
  // Newline: back to the nearest integer of the start x, one line down.
  std::vector<QuarryVertex> v = Layout(font_, "a\nb", 5.4f, 2.0f);
  // The newline makes no quad, so v[4] is the first corner of 'b'.
  ASSERT_EQ(v.size(), 8u);
  const uint8_t* b = FONT_findglyph(font_, 'b');
  // The start 5.4 rounds to 5. The x offset is a signed byte, hence the cast.
  EXPECT_FLOAT_EQ(v[4].x, 5.0f + static_cast<int8_t>(b[9]));
  EXPECT_FLOAT_EQ(v[4].y, 2.0f + 14.0f + b[10]);
  FONT_setstatef(font_, 3, 2.0f);
  v = Layout(font_, "a\nb");
  // State 3 scales vertically: the line height 14 becomes 28 and the glyph's y offset doubles with
  // it.
  EXPECT_FLOAT_EQ(v[4].y, 28.0f + 2.0f * b[10]);
  FONT_setstate(font_, 0, 0);

  // Tabs: to the first stop beyond the pen; none beyond: no move.
  const int32_t stops[] = {20, 50};
  FONT_settabs(font_, 2, stops);
  float pen = 0;
  v = Layout(font_, "A\tB", 0, 0, &pen);
  // 'A' leaves the pen at 8, the next stop is 20, and 'B' adds its own x offset of 1.
  EXPECT_FLOAT_EQ(v[4].x, 20.0f + 1.0f);
  // The first two tabs reach 20 and 50; the third finds no stop beyond 50 and stays.
  Layout(font_, "\t\t\t", 0, 0, &pen);
  EXPECT_FLOAT_EQ(pen, 50.0f);
  FONT_settabs(font_, 0, nullptr);
  Layout(font_, "\t", 0, 0, &pen);
  EXPECT_FLOAT_EQ(pen, 8.0f);  // a tab without stops is a space

  // Kerning: records sorted by (second, first); applied only while state 7 is on.
  uint8_t table[16] = {'V', 0, 'W', 0, uint8_t(-1), 0, 0, 0,  // (V, W) -1
                       'A', 0, 'V', 0, uint8_t(-3), 0, 0, 0};  // (A, V) -3
  // The table is sorted in place, so the caller's array must be writable. Setting it also turns
  // state 7 on.
  FONT_setkerning(font_, table, sizeof table);
  EXPECT_EQ(table[0], 'A');  // sorted: second 'V' before 'W'
  EXPECT_EQ(FONT_getstate(font_, 7), 1);
  FONT_setstatef(font_, 2, 2.0f);
  v = Layout(font_, "AVW");
  // State 2 scales x by 2: advance 16, kerning -3 * 2, offset 1 * 2, which puts 'V' at 12.
  EXPECT_FLOAT_EQ(v[4].x, 16.0f - 6.0f + 2.0f);
  // Kerning moves the pen itself, so the 6 taken before 'V' also shifts 'W': 32 - 6 - 2 + 2 = 26.
  EXPECT_FLOAT_EQ(v[8].x, 32.0f - 6.0f - 2.0f + 2.0f);
  FONT_setstate(font_, 7, 0);
  v = Layout(font_, "AV");
  EXPECT_FLOAT_EQ(v[4].x, 18.0f);
}

TEST_F(Font, MissingCodesFallBackToTheOtherCaseElseAreSkipped) {
  FontObject* caps = Sample("bisect");
  ASSERT_NE(caps, nullptr);
  float pen = 0;
  std::vector<QuarryVertex> v = Layout(caps, "a", 0, 0, &pen);
  ASSERT_EQ(v.size(), 4u);
  // Equal atlas positions show that the glyph drawn for 'a' is that of 'A'.
  EXPECT_FLOAT_EQ(v[0].u, static_cast<float>(rd16(FONT_findglyph(caps, 'A') + 4)));
  // '~' has no other case to fall back to, so it yields no quad and does not move the pen.
  v = Layout(caps, "~~", 0, 0, &pen);
  EXPECT_TRUE(v.empty());
  EXPECT_FLOAT_EQ(pen, 0.0f);
  // A font without a space glyph: blanks advance by 0.
  Layout(caps, "  ", 0, 0, &pen);
  EXPECT_FLOAT_EQ(pen, 0.0f);
}

TEST_F(Font, SpaceIsDrawnOnceTheBackgroundHasAlpha) {
  float pen = 0;
  EXPECT_TRUE(Layout(font_, " ", 0, 0, &pen).empty());
  EXPECT_FLOAT_EQ(pen, 8.0f);
  // State 9 is the background colour; the value is a signed 32-bit integer, hence the cast.
  FONT_setstate(font_, 9, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(Layout(font_, " ", 0, 0, &pen).size(), 4u);
  EXPECT_FLOAT_EQ(pen, 8.0f);
}

TEST_F(Font, SlantShiftsTheTopAgainstTheBottom) {
  // State 1 is the slant, the x shift per unit of height above the baseline.
  FONT_setstatef(font_, 1, 0.5f);
  const std::vector<QuarryVertex> v = Layout(font_, "A");
  // 'A': offset (1, 3), 5 x 7, cap height 10: the top is 7 above the baseline.
  EXPECT_FLOAT_EQ(v[0].x, 1.0f + 7.0f * 0.5f);
  // The bottom edge of 'A' lies at y 10, on the baseline, so it does not shift.
  EXPECT_FLOAT_EQ(v[3].x, 1.0f - 0.0f * 0.5f);
  EXPECT_FLOAT_EQ(v[1].x - v[0].x, 5.0f);
  EXPECT_FLOAT_EQ(v[0].x - v[3].x, 7.0f * 0.5f);
}

TEST_F(Font, ClipCutsQuadsAndTheirTextureCoordinates) {
  const uint8_t* g = FONT_findglyph(font_, 'A');
  const float u = rd16(g + 4), t = rd16(g + 6);
  FONT_setclip(font_, 3, 5, 100, 100);  // cuts 'A' (x 1-6, y 3-10) at x 3 and y 5
  EXPECT_EQ(FONT_getstate(font_, 6), 1);
  std::vector<QuarryVertex> v = Layout(font_, "A");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[0].x, 3.0f);
  // Cutting x from 1 to 3 moves u by the same 2 texels, so the rest of the glyph is not squeezed.
  EXPECT_FLOAT_EQ(v[0].u, u + 2.0f);
  EXPECT_FLOAT_EQ(v[0].y, 5.0f);
  EXPECT_FLOAT_EQ(v[0].v, t + 2.0f);
  EXPECT_FLOAT_EQ(v[2].x, 6.0f);
  EXPECT_FLOAT_EQ(v[2].u, u + 5.0f);
  EXPECT_FLOAT_EQ(v[2].v, t + 7.0f);
  // Wholly inside: unchanged; wholly outside: dropped.
  FONT_setclip(font_, 0, 0, 100, 100);
  EXPECT_FLOAT_EQ(Layout(font_, "A")[0].x, 1.0f);
  // Boxes are x, y, width, height, and each one here just touches an edge of 'A': {-10, 0, 11, 20}
  // ends at x 1, where the quad begins. Touching counts as outside.
  const std::vector<std::array<int32_t, 4>> outside = {{6, 0, 10, 20}, {-10, 0, 11, 20}, {0, 10, 10, 20}, {0, -10, 10, 13}};
  for (const auto& box : outside) {
    FONT_setclip(font_, box[0], box[1], box[2], box[3]);
    EXPECT_TRUE(Layout(font_, "A").empty()) << box[0] << "," << box[1];
  }
}

TEST_F(Font, StatesReadAndWriteAndInvalidOnesAreReported) {
  // Integer states of this kind are 16.16 fixed point: 0x18000 / 65536 = 1.5.
  FONT_setstate(font_, 2, 0x18000);
  EXPECT_FLOAT_EQ(FONT_getstatef(font_, 2), 1.5f);
  EXPECT_EQ(FONT_getstate(font_, 2), 0x18000);
  FONT_setstatef(font_, 3, 2.0f);
  // The stored height is unscaled: 28 over the vertical scale of 2 gives 14, and reading
  // multiplies it back.
  FONT_setstate(font_, 4, 28 << 16);  // line height in scaled units
  EXPECT_EQ(font_->lineheight, 14);
  EXPECT_EQ(FONT_getstate(font_, 4), 28 << 16);
  FONT_setstate(font_, 0, 0);
  EXPECT_FLOAT_EQ(FONT_getstatef(font_, 3), 1.0f);
  FONT_setstate(font_, 14, 0x11223344);
  EXPECT_EQ(FONT_getstate(font_, 14), 0x11223344);
  EXPECT_EQ(FONT_getstate(font_, 12), -1);
  FONT_setstatef(font_, 22, 0.25f);
  EXPECT_FLOAT_EQ(Layout(font_, "A")[0].z, 0.25f);
  EXPECT_EQ(FONT_getstate(font_, 24), 0);

  // kind picks the accessor: 0 setstate, 1 setstatef, 2 getstate, 3 getstatef. Validity differs
  // between them: state 17 can be read but not set.
  struct Bad {
    int kind;
    int32_t state;
    const char* message;
  };
  for (const Bad& b : {Bad{0, 17, "FONT_setstate - Invalid state 17"}, Bad{1, 5, "FONT_setstatef - Invalid state 5"},
                       Bad{2, 18, "FONT_getstate - Invalid state 18"}, Bad{3, 0, "FONT_getstatef - Invalid state 0"}}) {
    testing_support::clear_errors();
    if (b.kind == 0) FONT_setstate(font_, b.state, 1);
    if (b.kind == 1) FONT_setstatef(font_, b.state, 1);
    if (b.kind == 2) {
      EXPECT_EQ(FONT_getstate(font_, b.state), 0);
    }
    if (b.kind == 3) {
      EXPECT_EQ(FONT_getstatef(font_, b.state), 0.0f);
    }
    EXPECT_TRUE(testing_support::error_contains(b.message)) << b.message;
  }
}

// The ramp formula written out: (p wp + q wq) / (wp + wq) per channel.
uint32_t Mix(uint32_t p, int wp, uint32_t q, int wq) {
  uint32_t out = 0;
  // Works on one 8-bit channel at a time and the division truncates; the weights must not sum to
  // zero.
  for (int sh = 0; sh < 32; sh += 8) out |= (((p >> sh & 255) * wp + (q >> sh & 255) * wq) / (wp + wq)) << sh;
  return out;
}

TEST_F(Font, TheThreeRampsFollowTheirColours) {
  const uint32_t a = 0xFF204080u, c10 = 0xFF00FF00u, c11 = 0xC0FF0000u;
  // Sets colours 8, 10 and 11, has the font update its driver data, and returns the ramp that the
  // load hook recorded.
  auto ramp_of = [&](FontObject* f) {
    FONT_setstate(f, 8, static_cast<int32_t>(a));
    FONT_setstate(f, 10, static_cast<int32_t>(c10));
    FONT_setstate(f, 11, static_cast<int32_t>(c11));
    EXPECT_EQ(FONT_tupdate(f), 1);
    return std::vector<uint32_t>(rec.ramp, rec.ramp + 16);
  };
  std::vector<uint32_t> r = ramp_of(font_);
  EXPECT_EQ(r[0], a & 0xFFFFFFu);
  EXPECT_EQ(r[15], a);
  // Entry i weighs the full colour by i and its alpha-free twin by 15 - i, so alpha here is 255 *
  // 6 / 15 = 102 and the other channels keep their values.
  EXPECT_EQ(r[6], Mix(a, 6, a & 0xFFFFFF, 9));

  FontObject* three = Sample("ramp3");
  EXPECT_EQ(FONT_getstate(three, 17), 3);
  r = ramp_of(three);
  EXPECT_EQ(r[0], 0u);  // colour 9 without alpha counts as 0
  EXPECT_EQ(r[1], c10);
  // Halfway between colour 10 and nothing: 255 * 2 / 4 truncates to 127 in alpha and green.
  EXPECT_EQ(r[3], Mix(c10, 2, 0, 2));
  EXPECT_EQ(r[6], Mix(0, 3, a, 2));
  EXPECT_EQ(r[9], a);
  EXPECT_EQ(r[12], Mix(a, 2, c10, 3));
  // The OR is zero only if both entries are.
  EXPECT_EQ(r[14] | r[15], 0u);

  // This destroys the font behind three.
  FontObject* two = Sample("ramp2");
  EXPECT_EQ(FONT_getstate(two, 17), 4);
  r = ramp_of(two);
  EXPECT_EQ(r[0], c11 & 0xFFFFFFu);
  EXPECT_EQ(r[3], Mix(c11 & 0xFFFFFF, 5, c11, 3));
  EXPECT_EQ(r[8], c11);
  // Above entry 8 the ramp runs from colour 11 to colour 8: alpha is (192 * 3 + 255 * 4) / 7 =
  // 228.
  EXPECT_EQ(r[12], Mix(c11, 3, a, 4));
  // A change of colour 8 marks the font dirty; the same value does not.
  EXPECT_EQ(two->dirty, 0);
  FONT_setstate(two, 8, static_cast<int32_t>(a));
  EXPECT_EQ(two->dirty, 0);
  FONT_setstate(two, 8, 0);
  EXPECT_EQ(two->dirty, 1);
}

TEST_F(Font, ReadersTurnBytesIntoCodes) {
  FontObject* wide = Sample("wide16");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(FONT_getstate(wide, 24), 1);
  // The wide reader takes 16-bit units and stops at a 16-bit zero; the cast below merely fits the
  // const char* parameter.
  const uint16_t text16[] = {0x4E00 + 'A', 0x4E00 + '1', 0};
  EXPECT_EQ(Layout(wide, reinterpret_cast<const char*>(text16)).size(), 8u);

  FontObject* lead = Sample("lead");
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(FONT_getstate(lead, 24), 2);
  // "A1" reads as the full-width codes 0x8260 and 0x8250; 0x88 0x9F is one code.
  std::vector<QuarryVertex> v = Layout(lead, "A1\x88\x9F");
  // Four bytes make three codes, so v[8] belongs to the two-byte one.
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[0].u, static_cast<float>(rd16(FONT_findglyph(lead, 0x8260) + 4)));
  EXPECT_FLOAT_EQ(v[8].u, static_cast<float>(rd16(FONT_findglyph(lead, 0x889F) + 4)));
  // A lead byte at the end ends the text.
  EXPECT_EQ(Layout(lead, "A\x88").size(), 4u);

  // Codes above 255 choose the lead-byte reader when the flags do not say.
  std::vector<uint8_t> bytes = ffn_samples()[6].bytes;
  bytes[14] = 0;  // reader kind 0
  // other_ still holds the "lead" font; the new one takes its place so that TearDown frees it.
  FONT_destroy(other_);
  other_ = FONT_create(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(other_->reader, FONT_READER_LEAD);
}

TEST_F(Font, DamagedFontsAreRefused) {
  for (const FfnDamage& d : ffn_damaged()) {
    testing_support::clear_errors();
    EXPECT_EQ(FONT_create(d.bytes.data(), static_cast<int64_t>(d.bytes.size())), nullptr) << d.name;
    // Each damaged sample carries the reason it should be refused for, so a refusal on other
    // grounds fails the test.
    EXPECT_TRUE(testing_support::error_contains("FONT_create - damaged font data: " + d.reason)) << d.name;
  }
  testing_support::clear_errors();
  EXPECT_EQ(FONT_create(nullptr, 100), nullptr);
  EXPECT_TRUE(testing_support::error_contains("FONT_create"));
}

TEST_F(Font, DrawingHandsQuadsToTheDriverOnce) {
  FONT_drawstring(font_, 0, 0, "AB C");
  EXPECT_EQ(rec.creates, 1);
  EXPECT_EQ(rec.loads, 1);
  EXPECT_EQ(rec.selects, 1);
  // One call with three quads: the space moves the pen but sends nothing.
  ASSERT_EQ(rec.quads, std::vector<int32_t>{3});
  FONT_drawstring(font_, 0, 0, "   ");  // nothing to draw: no call
  EXPECT_EQ(rec.quads.size(), 1u);
  FONT_printf(font_, 0, 0, "%d", 42);
  EXPECT_EQ(rec.quads.back(), 2);
  EXPECT_EQ(rec.loads, 1);  // not dirty: no reload
  // The blank string selected nothing, so this is the second selection, not the third.
  EXPECT_EQ(rec.selects, 2);
  FONT_cachetexture(1);
  FONT_drawstring(font_, 0, 0, "A");
  FONT_drawstring(font_, 0, 0, "A");
  EXPECT_EQ(rec.selects, 2);  // the last one selected is not selected again
  FONT_cachetexture(0);

  // The shared index list grows to four entries a quad and stays the identity.
  const std::string many(200, 'x');
  // 200 quads need 800 indices.
  FONT_drawstring(font_, 0, 0, many.c_str());
  int32_t size = 0;
  const uint32_t* idx = FONT_indexlist(&size);
  ASSERT_GE(size, 800);
  for (int32_t i = 0; i < size; ++i) ASSERT_EQ(idx[i], static_cast<uint32_t>(i));

  // A driver that cannot make its data: the font stays dirty, nothing is sent.
  FONT_trelease(font_);
  EXPECT_EQ(rec.destroys, 1);
  // The driver data has just been released, so the next draw must ask the create hook again and
  // gets null.
  rec.refuse = true;
  rec.quads.clear();
  FONT_drawstring(font_, 0, 0, "A");
  EXPECT_TRUE(rec.quads.empty());
  EXPECT_EQ(font_->dirty, 1);
}

TEST_F(Font, MeshesMoveAndDrawAndExtentsMeasure) {
  FONT_setstatef(font_, 22, 0.5f);
  FontMesh* m = FONT_createmesh(font_, 10, 20, "Hi");
  ASSERT_NE(m, nullptr);
  // count is in vertices, not quads: two letters, four each.
  ASSERT_EQ(m->count, 8);
  const float x0 = m->vertices[0].x;
  // The position is absolute: going from (10, 20) to (15, 18) shifts the vertices by +5 and -2,
  // while z is simply replaced.
  FONT_movemesh(m, 15, 18, 0.75f);
  EXPECT_FLOAT_EQ(m->vertices[0].x, x0 + 5);
  EXPECT_FLOAT_EQ(m->vertices[0].y, 20 + 3 - 2);
  EXPECT_FLOAT_EQ(m->vertices[0].z, 0.75f);
  FONT_drawmesh(m);
  FONT_drawmesh(m);
  ASSERT_EQ(rec.quads.size(), 2u);
  EXPECT_FLOAT_EQ(rec.last[0].x, x0 + 5);  // the mesh's own vertices are unchanged by drawing
  FONT_freemesh(m);
  for (const char* msg : {"FONT_movemesh - NULL mesh", "FONT_drawmesh - NULL mesh", "FONT_freemesh - NULL mesh"}) {
    testing_support::clear_errors();
    // msg[5] is the first letter after "FONT_", which tells the three functions apart.
    if (msg[5] == 'm') FONT_movemesh(nullptr, 0, 0, 0);
    if (msg[5] == 'd') FONT_drawmesh(nullptr);
    if (msg[5] == 'f') FONT_freemesh(nullptr);
    EXPECT_TRUE(testing_support::error_contains(msg)) << msg;
  }

  // Started at -1 so that the zeros for the empty string must have been written.
  float x = -1, y = -1, w = -1, h = -1;
  FONT_extent(font_, "", &x, &y, &w, &h);
  EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({0, 0, 0, 0}));
  FONT_extent(font_, "A", &x, &y, &w, &h);
  // The width runs from the quad's left edge at 1 to the pen at 8, past the quad's right edge at
  // 6.
  EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({1, 3, 7, 7}));  // to the pen at 8
  FONT_extent(font_, " A", &x, &y, &w, &h);
  EXPECT_FLOAT_EQ(x, 0.0f);  // the blank at pen 0
  // Clipping is off while measuring.
  FONT_setclip(font_, 100, 100, 1, 1);
  FONT_extent(font_, "A", &x, &y, &w, &h);
  EXPECT_FLOAT_EQ(h, 7.0f);
  // Measuring puts the clip state back afterwards.
  EXPECT_EQ(FONT_getstate(font_, 6), 1);
}

TEST_F(Font, DefaultFontIsTheBuiltInAndComesBackAfterShutdown) {
  FONT_initdefault();
  FontObject* first = FONT_default();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(FONT_findglyph(first, 'A'), nullptr);
  FONT_initdefault();
  // A second init keeps the existing font, so pointers to it stay good.
  EXPECT_EQ(FONT_default(), first);
  FONT_shutdowndefault();
  EXPECT_EQ(FONT_default(), nullptr);
  FONT_initdefault();
  EXPECT_NE(FONT_default(), nullptr);
}

}  // namespace
