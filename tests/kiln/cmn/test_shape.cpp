// Shapes and shape banks: loading, lookups, attachment chains, packed
// shapes, creation limits, and damaged banks refused.
#include <functional>

#include "kiln/cmn/shape.h"
#include "tests/kiln/files_fixture.h"
#include "tools/lib/fsh_writer.h"

namespace {

using files_test::write_file;

// Builds shape banks in memory, writes them to a test directory and loads them back to check
// lookups, attachment chains, unpacking, creation limits and the refusal of damaged data. A test
// usually composes a bank with FshWriter, sometimes patches its bytes, and passes it to Load,
// which goes through a real file. Banks and shapes that come back are single blocks the test
// releases with MEM_free. Failures are read from the recorded errors, which tests clear between
// cases so that an old message cannot satisfy a new check.
class Shapes : public files_test::FileSystemTest {
 protected:
  ShapeBank* Load(const std::vector<uint8_t>& bytes, const char* name = "bank.fsh") {
    write_file(dir_ / name, bytes);
    return SHAPE_loadfile((dir_ / name).c_str(), 0, 1);
  }
  // Counts the blocks in use in pool 0. Comparing it before and after failed loads shows that a
  // refused file leaves nothing allocated.
  int64_t Used() {
    MemPoolStats st;
    MEM_checkpool(0, &st);
    return st.usedblocks;
  }
};

TEST_F(Shapes, FileNameGetsTheExtensionUnlessItHasOne) {
  // Only a dot in the last path component counts as an extension, after either kind of slash:
  // a.b/art still gets .fsh. A bare .fsh counts as having one, while an empty name becomes .fsh.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"art", "art.fsh"},         {"art.fsh", "art.fsh"},       {"a.b/art", "a.b/art.fsh"},
               {"dir\\x.y\\art", "dir\\x.y\\art.fsh"}, {"c:art", "c:art.fsh"}, {"", ".fsh"},
               {".fsh", ".fsh"},        {"x.tga", "x.tga"}};
  for (const Case& c : cases) {
    char out[64];
    SHAPE_filename(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // A name far longer than any fixed buffer is kept whole.
  std::string longname(300, 'a');
  // The result needs 300 + 4 characters and a terminator, 305 bytes, so the 400 given here leave
  // no reason to cut it.
  std::vector<char> out(400);
  SHAPE_filename(longname.c_str(), out.data(), out.size());
  EXPECT_EQ(std::string(out.data()), longname + ".fsh");
}

TEST_F(Shapes, BanksLoadWithEitherSignatureAndLaterDuplicatesWin) {
  for (const char* sig : {"SHPI", "SHPS"}) {
    FshWriter w(sig);
    w.Add("one", 0x7B, 2, 1, {1, 2});
    w.Add("twos", 0x78, 1, 1, {0x34, 0x12});
    // Repeats the first name with another size and pixel, so the width and pixel checks tell which
    // of the two entries was found.
    w.Add("one", 0x7B, 1, 1, {9});
    write_file(dir_ / "art.fsh", w.Build());
    ShapeBank* bank = SHAPE_load((dir_ / "art").c_str(), 0);  // extension added
    ASSERT_NE(bank, nullptr) << sig;
    EXPECT_EQ(SHAPE_count(bank), 3);
    Shape* one = SHAPE_locate(bank, "one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(SHAPE_width(one), 1);  // the later entry
    EXPECT_EQ(SHAPE_pixels(one)[0], 9);
    EXPECT_EQ(SHAPE_find(bank, "one"), one);
    EXPECT_EQ(SHAPE_locate(bank, "twosXX"), SHAPE_index(bank, 1));  // four characters compared
    // A shorter name is no prefix search: tw does not match twos.
    EXPECT_EQ(SHAPE_locate(bank, "tw"), nullptr);
    uint32_t name = 0;
    EXPECT_EQ(SHAPE_entryname(bank, 1, &name), 1);
    EXPECT_EQ(std::memcmp(&name, "twos", 4), 0);
    // Index 3 is one past the last of three entries, so the call reports 0.
    EXPECT_EQ(SHAPE_entryname(bank, 3, &name), 0);
    EXPECT_EQ(SHAPE_index(bank, -1), nullptr);
    MEM_free(bank);
  }
  // A bank without entries is valid: it loads, and lookups in it miss instead of failing the load.
  FshWriter empty;
  ShapeBank* bank = Load(empty.Build());
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(SHAPE_count(bank), 0);
  EXPECT_EQ(SHAPE_locate(bank, "one"), nullptr);
  EXPECT_EQ(SHAPE_index(bank, 0), nullptr);
  uint32_t name = 0;
  EXPECT_EQ(SHAPE_entryname(bank, 0, &name), 0);
  MEM_free(bank);
}

TEST_F(Shapes, MissingFileAndForeignSignatureAreReportedAndFreed) {
  const int64_t used = Used();
  EXPECT_EQ(SHAPE_load((dir_ / "none").c_str(), 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_loadfile - UNABLE TO LOAD FILE"));
  testing_support::clear_errors();
  EXPECT_EQ(Load({'B', 'I', 'G', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr);
  EXPECT_TRUE(testing_support::error_contains("UNRECOGNIZED SHAPEFILE SIGNATURE.\nFOUND 'BIGF'. REQUIRES 'SHPI'"));
  testing_support::clear_errors();
  // The quiet loader refuses a bad file in the same way but records no error.
  write_file(dir_ / "q.fsh", {'X', 'X', 'X', 'X'});
  EXPECT_EQ(SHAPE_loadquiet((dir_ / "q").c_str(), 0), nullptr);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(Used(), used);
}

TEST_F(Shapes, DamagedBanksAreRefusedWithAMessage) {
  FshWriter w;
  w.Add("a", 0x7B, 4, 2, std::vector<uint8_t>(8, 1)).Text("label");
  w.Add("b", 0x7D, 2, 2, std::vector<uint8_t>(16, 2)).Clut(0x2A, std::vector<uint8_t>(8, 0), 2);
  const std::vector<uint8_t> good = w.Build();
  // Offsets are taken from the finished bytes, so the pokes below follow the writer's layout
  // instead of assuming where a shape starts.
  const uint32_t a = fsh_entry_offset(good, 0), b = fsh_entry_offset(good, 1);
  // Writes the value low byte first, the byte order of the bank's 32-bit fields.
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  // Each poke damages one thing. The entry count is at byte 8 and the entry offsets at 20 and 28;
  // within a shape, width is at +4 and height at +6. So 0x80 at a + 5 sets the sign bit of a
  // width, and 0x40 at b + 6 claims 64 rows where there are 2. The link 0xFFF000 is -4096 as a
  // signed 24-bit offset, which lands before the bank.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> poke;
    // An empty message means that only the SHAPE_loadfile prefix is checked, not the wording of
    // the reason.
    const char* message;
  } cases[] = {
      {"count past the end", [&](auto& v) { put32(v, 8, 1000); }, "directory of"},
      {"huge count", [&](auto& v) { put32(v, 8, 0xFFFFFFFFu); }, "directory of"},
      {"offset past the end", [&](auto& v) { put32(v, 20, 0x7FFFFFF0u); }, "entry 0: shape offset"},
      {"offset into the header", [&](auto& v) { put32(v, 28, 4); }, "entry 1: shape offset"},
      {"rows past the end", [&](auto& v) { v[b + 6] = 0x40; }, "pixel rows end"},
      {"negative width", [&](auto& v) { v[a + 5] = 0x80; }, "negative shape size"},
      {"chain leaves the bank", [&](auto& v) { put32(v, a, 0x7B | (0x7FFFF0u << 8)); }, "leaves the block"},
      {"chain points before the bank", [&](auto& v) { put32(v, a, 0x7B | (0xFFF000u << 8)); }, "leaves the block"},
      {"chain loops", [&](auto& v) {
         // A record's first word holds its type in the low byte and the offset to the next record
         // in the upper 24 bits. Two of those three bytes are enough for the short distance here.
         const uint32_t rec = a + (v[a + 1] | v[a + 2] << 8);
         // Points the label record back at its own shape, so the chain runs a, rec, a and so on.
         // The distance is negative and is masked to 24 bits: -24, for example, becomes 0xFFFFE8.
         put32(v, rec, 0x6F | ((a - rec) & 0xFFFFFF) << 8);
       }, "loops"},
      {"palette count too big", [&](auto& v) {
         // Sets the record's low 16-bit size field to 0x7FFF, 32767 palette entries where the bank
         // holds 2.
         const uint32_t rec = b + (v[b + 1] | v[b + 2] << 8);
         v[rec + 4] = 0xFF, v[rec + 5] = 0x7F;
       }, "outside the block"},
      {"label without its end", [&](auto& v) { v.resize(v.size() - 8); v.back() = 'x'; }, ""},
      {"truncated", [&](auto& v) { v.resize(12); }, "shorter than"},
  };
  const int64_t used = Used();
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage does not add up and hide which poke was refused.
    std::vector<uint8_t> bad = good;
    c.poke(bad);
    testing_support::clear_errors();
    EXPECT_EQ(Load(bad), nullptr) << c.what;
    EXPECT_TRUE(testing_support::error_contains("SHAPE_loadfile - ")) << c.what;
    if (*c.message) {
      EXPECT_TRUE(testing_support::error_contains(c.message)) << c.what;
    }
    char why[128];
    // Runs the checker directly on the same bytes, so the refusal does not depend on the file
    // loader.
    EXPECT_EQ(SHAPE_checkbank(bad.data(), static_cast<int64_t>(bad.size()), why), 0) << c.what;
  }
  EXPECT_EQ(Used(), used);
  // The untouched bytes must still load; otherwise the refusals above could come from the bank
  // itself and not from the pokes.
  ShapeBank* ok = Load(good);
  ASSERT_NE(ok, nullptr);
  MEM_free(ok);
}

TEST_F(Shapes, SampleBankChainsAndPackedShapes) {
  ShapeBank* bank = Load(fsh_sample_bank());
  ASSERT_NE(bank, nullptr);
  // Palette records of every type are found on their shapes.
  for (int t : {0x22, 0x23, 0x24, 0x29, 0x2A, 0x2C, 0x2D, 0x2E}) {
    // Builds the entry name from the type in lower-case hex: 0x2A looks up c2a.
    char name[8];
    std::snprintf(name, sizeof name, "c%02x", t);
    Shape* s = SHAPE_locate(bank, name);
    ASSERT_NE(s, nullptr) << name;
    uint8_t* clut = SHAPE_clut(s);
    ASSERT_NE(clut, nullptr) << name;
    // SHAPE_clut returns the palette record, not its colours, so the first byte is the record's
    // type.
    EXPECT_EQ(clut[0], t);
    // A palette in the chain must not be mistaken for a text attachment.
    EXPECT_EQ(SHAPE_findattachment(s), nullptr);
  }
  Shape* tag = SHAPE_locate(bank, "tag");
  ASSERT_NE(tag, nullptr);
  EXPECT_STREQ(SHAPE_findattachment(tag), "tagged shape");
  ASSERT_NE(SHAPE_findbar(tag), nullptr);
  EXPECT_EQ(SHAPE_findbar(tag)[3], 4);
  EXPECT_EQ(SHAPE_clut(tag), nullptr);
  EXPECT_EQ(SHAPE_posx(tag), 7);
  // A negative value shows that the position is sign-extended when read.
  EXPECT_EQ(SHAPE_posy(tag), -2);
  EXPECT_EQ(SHAPE_hotx(tag), 1);
  // No attachments: every walk is empty; a palette-typed shape is its own.
  Shape* plain = SHAPE_locate(bank, "565");
  EXPECT_EQ(SHAPE_clut(plain), nullptr);
  EXPECT_EQ(SHAPE_findbar(plain), nullptr);
  const uint8_t* c2a = SHAPE_clut(SHAPE_locate(bank, "c2a"));
  // Passing the palette record itself gives the same pointer back, so a caller need not know
  // whether it holds a shape or its palette.
  EXPECT_EQ(SHAPE_clut(reinterpret_cast<const Shape*>(c2a)), c2a);
  // Packed: unpacked into a block of its own that keeps its label.
  Shape* packed = SHAPE_locate(bank, "pack");
  ASSERT_NE(packed, nullptr);
  // The 0x80 bit marks packed pixels; the unpacked copy has the same type without it.
  EXPECT_EQ(SHAPE_type(packed), 0x78 | 0x80);
  Shape* un = SHAPE_unpack(packed);
  ASSERT_NE(un, nullptr);
  ASSERT_NE(un, packed);
  EXPECT_EQ(SHAPE_type(un), 0x78);
  EXPECT_EQ(SHAPE_width(un), 8);
  // The pattern wraps at 256: byte 7 is 7 * 37 + 11 = 270, stored as 14. The 64 bytes are 4 rows
  // of 8 two-byte pixels.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(SHAPE_pixels(un)[i], static_cast<uint8_t>(i * 37 + 11)) << i;
  MEM_free(bank);  // the copy stands alone
  EXPECT_STREQ(SHAPE_findattachment(un), "packed");
  // An unpacked shape is returned as it is, without a new block, so the single MEM_free below is
  // enough.
  EXPECT_EQ(SHAPE_unpack(un), un);
  MEM_free(un);
}

// The copy links its first attachment from behind all of its unpacked
// pixels with a signed 24-bit offset: pixels that put the palette past that
// reach are refused (the link would wrap to before the block), pixels just
// inside keep it, and a shape as large without attachments unpacks.
TEST_F(Shapes, UnpackingRefusesPixelsThatLeaveTheAttachmentsOutOfReach) {
  struct Case {
    int16_t w, h;
    bool palette, unpacks;
  } cases[] = {
      {4096, 2047, true, true},    // 16 + 8384512 bytes: inside 2^23 - 1
      {4096, 2048, true, false},   // 16 + 8388608 bytes: one step past
      {4096, 2048, false, true},
  };
  for (const Case& c : cases) {
    FshWriter w;
    const std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 7);
    FshShape& s = w.AddPacked("big", 0x7B, c.w, c.h, pixels);
    if (c.palette) s.Clut(0x2A, std::vector<uint8_t>(256 * 4, 0x55), 256);
    ShapeBank* bank = Load(w.Build());
    ASSERT_NE(bank, nullptr);
    testing_support::clear_errors();
    Shape* un = SHAPE_unpack(SHAPE_locate(bank, "big"));
    EXPECT_EQ(un != nullptr, c.unpacks) << c.h << " " << c.palette;
    if (un) {
      // Checks the last pixel, which is right only if unpacking ran to the end.
      EXPECT_EQ(SHAPE_pixels(un)[int64_t{c.w} * c.h - 1], 7);
      if (c.palette) {
        const uint8_t* clut = SHAPE_clut(un);
        ASSERT_NE(clut, nullptr);
        // The palette follows the pixels directly: 16 header bytes + 8384512 = 8384528 from the
        // start of the shape.
        EXPECT_EQ(clut - SHAPE_bytes(un), 16 + int64_t{c.w} * c.h);
        EXPECT_EQ(clut[0], 0x2A);
      }
      MEM_free(un);
    } else {
      EXPECT_TRUE(testing_support::error_contains("SHAPE_unpack - 8388608 bytes of unpacked pixels"));
    }
    MEM_free(bank);
  }
}

TEST_F(Shapes, CreateChecksSizesAndDepths) {
  struct Case {
    int32_t w, h, depth;
    // Expected size is a 16-byte header plus rows rounded up to whole bytes. 3x2 at depth 4 needs
    // 12 bits a row, so 2 bytes times 2 rows = 4; at depth 1 it is 1 byte a row, so 2. Depths 15
    // and 4444 take 2 bytes a pixel: 3 * 2 * 2 = 12 and 2 * 2 * 2 = 8.
    int64_t bytes;  // -1: refused
    const char* message;
  } cases[] = {
      {0, 0, 8, 16, ""},         {16384, 1, 8, 16 + 16384, ""}, {3, 2, 4, 16 + 4, ""},
      {3, 2, 1, 16 + 2, ""},     {3, 2, 15, 16 + 12, ""},      {2, 2, 4444, 16 + 8, ""},
      {16385, 1, 8, -1, "createshape - INVALID SHAPE DIMENSIONS\nrequested: 16385x1x8 maximum: 16384x8192"},
      {1, 8193, 8, -1, "INVALID SHAPE DIMENSIONS"},
      {-1, 1, 8, -1, "INVALID SHAPE DIMENSIONS"},
      {10, 10, 12, -1, "createshape - INVALID DEPTH\nrequested: 10x10x0 BPP MUST BE"},
  };
  for (const Case& c : cases) {
    testing_support::clear_errors();
    Shape* s = SHAPE_create(c.w, c.h, c.depth, 0);
    if (c.bytes < 0) {
      EXPECT_EQ(s, nullptr);
      EXPECT_TRUE(testing_support::error_contains(c.message)) << c.w << "x" << c.h << "x" << c.depth;
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MEM_size(s), c.bytes) << c.w << "x" << c.h << "x" << c.depth;
    EXPECT_EQ(SHAPE_type(s), SHAPE_depthtotype(c.depth));
    EXPECT_EQ(SHAPE_width(s), c.w);
    EXPECT_EQ(SHAPE_position(s), 0u);
    MEM_free(s);
  }
  SHAPE_setreportflag(0);
  testing_support::clear_errors();
  EXPECT_EQ(SHAPE_create(10, 10, 12, 0), nullptr);
  EXPECT_TRUE(testing_support::errors().empty());
  // The flag outlasts the call, so it is switched back on; the out-of-memory check below and later
  // tests expect messages.
  SHAPE_setreportflag(1);
  // Out of memory counts the report.
  const int32_t before = SHAPE_oomreports();
  // These are the largest dimensions allowed, so the size check passes and the allocation has to
  // fail: 16384 * 8192 * 4 bytes is 512 MiB.
  EXPECT_EQ(SHAPE_create(16384, 8192, 32, 0), nullptr);
  EXPECT_EQ(SHAPE_oomreports(), before + 1);
  EXPECT_TRUE(testing_support::error_contains("SHAPE_create - OUT OF MEMORY"));
}

TEST_F(Shapes, PositionWordKeepsItsFlags) {
  Shape* s = SHAPE_create(1, 1, 8, 0);
  ASSERT_NE(s, nullptr);
  // Fills the two flag nibbles, bits 12 to 15 and 28 to 31, with A and B. Setting x = 1 and y = -1
  // must change only the 12-bit fields, to 001 and FFF, which gives 0xAFFFB001.
  SHAPE_wr32(SHAPE_bytes(s) + 12, 0xA000B000u);
  SHAPE_setposition(s, 1, -1);
  EXPECT_EQ(SHAPE_position(s), 0xAFFFB001u);
  EXPECT_EQ(SHAPE_posx(s), 1);
  EXPECT_EQ(SHAPE_posy(s), -1);
  MEM_free(s);
}

TEST_F(Shapes, DataPathFindsBanksUnderTheInstallRoot) {
  FshWriter w;
  w.Add("one", 0x7B, 1, 1, {5});
  write_file(dir_ / "art/menu.fsh", w.Build());
  // The bank is then asked for relative to this root and without its extension.
  DataPaths_SetRoots(dir_.root().c_str(), nullptr);
  ShapeBank* bank = DataPath_LoadShapeFile("art/menu", 0);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(SHAPE_pixels(SHAPE_locate(bank, "one"))[0], 5);
  MEM_free(bank);
  EXPECT_EQ(DataPath_LoadShapeFile("art/none", 0), nullptr);
  // A missing bank is a warning: the callers draw without it.
  EXPECT_TRUE(testing_support::warning_contains("DataPath_LoadShapeFile - UNABLE TO LOAD FILE art/none.fsh"));
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(DataPath_LoadShapeFile("../menu", 0), nullptr);
}

}  // namespace

namespace {

TEST_F(Shapes, ChainsMayLeadBackwardsInsideTheBank) {
  FshWriter w;
  w.Add("a", 0x7B, 2, 1, {1, 2}).Text("shared label");
  w.Add("b", 0x7B, 2, 1, {3, 4});
  std::vector<uint8_t> bytes = w.Build();
  const uint32_t a = fsh_entry_offset(bytes, 0), b = fsh_entry_offset(bytes, 1);
  // Follows a's link to its label record, using all three offset bytes.
  const uint32_t text = a + (bytes[a + 1] | bytes[a + 2] << 8 | bytes[a + 3] << 16);
  const int32_t back = static_cast<int32_t>(text) - static_cast<int32_t>(b);
  // Makes sure the layout really gives a backward link; with a forward one the test would prove
  // nothing.
  ASSERT_LT(back, 0);
  // Keeps type 0x7B in the low byte and stores the negative distance above it: -32 would give
  // 0xFFFFE07B.
  const uint32_t word = 0x7Bu | (static_cast<uint32_t>(back) & 0xFFFFFF) << 8;
  for (int i = 0; i < 4; ++i) bytes[b + i] = static_cast<uint8_t>(word >> (8 * i));
  ShapeBank* bank = Load(bytes);
  ASSERT_NE(bank, nullptr);
  // Both shapes now end in the same label. Unlike the looping chain refused earlier, this backward
  // link stays in the bank and comes to an end.
  EXPECT_STREQ(SHAPE_findattachment(SHAPE_locate(bank, "b")), "shared label");
  MEM_free(bank);
}

}  // namespace
