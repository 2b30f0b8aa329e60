// tsan: buffered streams over the file device's thread.
// Byte-order helpers and buffered file streams.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kiln/cmn/byteorder.h"
#include "kiln/cmn/fstream.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(ByteOrder, ReadsOnlyTheFieldItsWidth) {
  // The field fills its whole heap block, so a read outside it would show
  // under a memory checker.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[3]{1, 2, 3});
  // Expected values for a width of n bytes in both byte orders; widths of 0 and below read nothing
  // and give 0.
  struct Case {
    int32_t n;
    uint32_t be, le;
  };
  const Case cases[] = {{0, 0, 0},          {1, 1, 1},
                        {2, 0x0102, 0x0201}, {3, 1 * 65536 + 2 * 256 + 3, 3 * 65536 + 2 * 256 + 1},
                        {-1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(readbe(buf.get(), c.n), c.be) << c.n;
    EXPECT_EQ(readle(buf.get(), c.n), c.le) << c.n;
    EXPECT_EQ(getbe(buf.get(), c.n), c.be) << c.n;
    EXPECT_EQ(getle(buf.get(), c.n), c.le) << c.n;
  }
  uint8_t four[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(readbe(four, 4), 0xDEADBEEFu);
  EXPECT_EQ(readle(four, 4), 0xEFBEADDEu);
  EXPECT_EQ(readbe(four, 9), 0xDEADBEEFu);  // more than 4 is 4
}

// The widths count from the low end of the value: 0x010203 written with width 2 keeps 2 and 3 and
// drops the 1. The bytes still holding 9 show where a write stopped.
TEST(ByteOrder, WritesTheLowBytesAndReturnsTheEnd) {
  uint8_t b[6] = {9, 9, 9, 9, 9, 9};
  uint32_t v = 1 * 65536 + 2 * 256 + 3;
  EXPECT_EQ(writebe(b, v, 3), b + 3);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 2, 3, 9}));
  EXPECT_EQ(writebe(b, v, 2), b + 2);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 2), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(writele(b, v, 3), b + 3);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(putle(b, 0xAABBCCDD, 0), b);  // nothing written
  EXPECT_EQ(b[0], 3);
  // A width of 7 is treated as 4, so the returned end is b + 4 and b[4] keeps its 9.
  EXPECT_EQ(putbe(b, 0xAABBCCDD, 7), b + 4);
  EXPECT_EQ(getbe(b, 4), 0xAABBCCDDu);
  EXPECT_EQ(b[4], 9);
}

class Stream : public ::testing::Test {
 protected:
  std::string path(const char* name) { return dir_ + "/" + name; }
  std::string write_file(const char* name, size_t size) {
    std::string p = path(name);
    FILE* f = fopen(p.c_str(), "wb");
    // Each byte follows from its position, so a test can work out what any offset holds. The
    // pattern repeats after 251 bytes, which keeps it out of step with power-of-two buffer sizes.
    for (size_t i = 0; i < size; ++i) fputc(static_cast<int>(i * 7 % 251), f);
    fclose(f);
    return p;
  }
  testing_support::TempDir tmp_{"fstream"};
  // Must stay declared after tmp_, because members are initialised in declaration order and this
  // one reads tmp_.
  std::string dir_ = tmp_.str();
};

TEST_F(Stream, ReadsAcrossBuffersAndStopsAtTheEnd) {
  std::string p = write_file("six.bin", 6000);
  FileStream* s = FSTREAM_openread(p.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FSTREAM_size(s), 6000);
  std::vector<uint8_t> out(10000);
  // Asking for more than is left gives a short count, and a read at the end gives 0.
  EXPECT_EQ(FSTREAM_read(s, out.data(), 10000), 6000);
  for (size_t i = 0; i < 6000; ++i) ASSERT_EQ(out[i], i * 7 % 251) << i;
  EXPECT_EQ(FSTREAM_tell(s), 6000);
  EXPECT_EQ(FSTREAM_read(s, out.data(), 10), 0);
  EXPECT_EQ(FSTREAM_close(s), 1);
  EXPECT_EQ(FSTREAM_close(nullptr), 1);
  EXPECT_EQ(FSTREAM_openread(path("missing").c_str()), nullptr);
}

TEST_F(Stream, SeeksInsideTheBufferWithoutTheFile) {
  std::string p = write_file("seek.bin", 5000);
  FileStream* s = FSTREAM_openread(p.c_str());
  ASSERT_NE(s, nullptr);
  uint8_t a[10], b[10];
  ASSERT_EQ(FSTREAM_read(s, a, 10), 10);
  ASSERT_EQ(FSTREAM_read(s, b, 10), 10);
  // Looks at the stream's own FILE position, since the logical position moves on a seek whether or
  // not the file is touched.
  long file_pos = ftell(s->file);
  EXPECT_NE(FSTREAM_seek(s, 10), 0);
  EXPECT_EQ(ftell(s->file), file_pos);  // untouched
  uint8_t again[10];
  ASSERT_EQ(FSTREAM_read(s, again, 10), 10);
  EXPECT_EQ(0, memcmp(again, b, 10));
  // Outside the buffered bytes: the file is positioned.
  EXPECT_NE(FSTREAM_seek(s, 4500), 0);
  ASSERT_EQ(FSTREAM_read(s, again, 1), 1);
  // 4500 * 7 = 31500, which leaves 125 after division by 251.
  EXPECT_EQ(again[0], 4500 * 7 % 251);
  // On a read stream, targets out of range are clamped and the seek still succeeds; the write
  // stream in the next test returns 0 for a negative target.
  EXPECT_NE(FSTREAM_seek(s, 9999), 0);  // beyond the size: the end
  EXPECT_EQ(FSTREAM_tell(s), 5000);
  EXPECT_EQ(FSTREAM_read(s, again, 1), 0);
  EXPECT_NE(FSTREAM_seek(s, -5), 0);  // negative: the start
  ASSERT_EQ(FSTREAM_read(s, again, 10), 10);
  EXPECT_EQ(0, memcmp(again, a, 10));
  FSTREAM_close(s);
}

TEST_F(Stream, WritesGoStraightToTheFile) {
  std::string p = path("out.bin");
  FileStream* w = FSTREAM_openwrite(p.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FSTREAM_write(w, "hello world", 11), 11);
  EXPECT_NE(FSTREAM_seek(w, 6), 0);
  EXPECT_EQ(FSTREAM_write(w, "W", 1), 1);
  // Rewriting the byte at 6 replaces the "w" and leaves the length at 11.
  EXPECT_EQ(FSTREAM_size(w), 11);
  EXPECT_EQ(FSTREAM_seek(w, -1), 0);  // refused, positioned at 0
  EXPECT_EQ(FSTREAM_close(w), 1);
  FileStream* r = FSTREAM_openread(p.c_str());
  char text[16] = {};
  // Asks for 15 of 16 bytes so that the last zero stays as the terminator for the string
  // comparison.
  EXPECT_EQ(FSTREAM_read(r, text, 15), 11);
  EXPECT_STREQ(text, "hello World");
  FSTREAM_close(r);
  EXPECT_EQ(FSTREAM_openwrite(path("no/such/dir/x").c_str()), nullptr);
}

TEST_F(Stream, ConsoleNameReadsStandardInput) {
  std::string p = path("stdin.txt");
  FILE* f = fopen(p.c_str(), "wb");
  fputs("typed text", f);
  fclose(f);
  // Keeps a second descriptor for the real standard input. It has to be taken before freopen
  // redirects stdin, or there would be nothing to restore.
  int saved = dup(0);
  FILE* in = freopen(p.c_str(), "rb", stdin);
  ASSERT_NE(in, nullptr);
  FileStream* s = FSTREAM_openread("con:");
  ASSERT_NE(s, nullptr);
  char text[32] = {};
  EXPECT_EQ(FSTREAM_read(s, text, 31), 10);
  EXPECT_STREQ(text, "typed text");
  EXPECT_EQ(FSTREAM_close(s), 1);  // standard input stays open
  // Puts the original input back on descriptor 0, then drops the spare. The read ran to the end of
  // the file, so clearerr removes an end-of-file mark that would otherwise stop later reads of
  // stdin.
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

}  // namespace
