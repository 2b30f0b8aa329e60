// tsan: the file calls, served by the file device's thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "kiln/cmn/big.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/file_pack.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/save_file.h"
#include "tests/kiln/files_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/pack_writer.h"

using namespace files_test;

namespace {
// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FileApiTest : public FileSystemTest {};

// The null check comes first, so a failed load makes the comparison false instead of reaching
// MEM_size. The size must match exactly, so a block with spare bytes at its end fails too.
bool block_equals(const void* block, const std::vector<uint8_t>& bytes) {
  return block && MEM_size(block) == static_cast<int64_t>(bytes.size()) &&
         std::memcmp(block, bytes.data(), bytes.size()) == 0;
}
}  // namespace

TEST_F(FileApiTest, LoadSizeAndTransfersOverManyPieces) {
  const auto bytes = pattern_bytes(100000, 3);  // 13 pieces of 8192
  write_file(dir_ / "big.bin", bytes);
  const std::string name = dir_ / "big.bin";
  EXPECT_EQ(FILE_size(name.c_str()), 100000);
  void* block = FILE_load(name.c_str(), 0);
  EXPECT_TRUE(block_equals(block, bytes));
  // A block without a name is accepted; when it has one, it must be the path that was loaded.
  EXPECT_STREQ(MEM_name(block) ? MEM_name(block) : name.c_str(), name.c_str());
  MEM_free(block);

  std::vector<uint8_t> buf(200000, 0xEE);
  // The last argument is the capacity: 0 means no limit, one above the file size gives the whole
  // file, and a smaller one gives just that many bytes.
  EXPECT_EQ(FILE_loadat(name.c_str(), buf.data(), 0), 100000);
  EXPECT_EQ(FILE_loadat(name.c_str(), buf.data(), 500000), 100000);
  EXPECT_EQ(FILE_loadat(name.c_str(), buf.data(), 10), 10);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf.begin()));
  // The first byte past the file still holds the filler, so none of the three loads wrote beyond
  // the 100000 bytes, even with a capacity of 500000.
  EXPECT_EQ(buf[100000], 0xEE);
  // With a capacity, a file larger than the buffer is refused.
  EXPECT_EQ(FILE_loadintocap(name.c_str(), buf.data(), 1000, true), nullptr);
  EXPECT_TRUE(testing_support::error_contains("does not fit the buffer"));
  EXPECT_EQ(FILE_loadinto(name.c_str(), buf.data()), buf.data());

  // Missing files: reporting and quiet forms.
  testing_support::clear_errors();
  // The refused load above recorded an error, so the list had to be cleared for the empty check to
  // speak for the quiet calls alone. The reporting FILE_load must stay after that check.
  EXPECT_EQ(FILE_loadquiet((dir_ / "none").c_str(), 0), nullptr);
  EXPECT_EQ(FILE_sizequiet((dir_ / "none").c_str()), 0);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(FILE_load((dir_ / "none").c_str(), 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("FILE_load - unable to open file"));
}

TEST_F(FileApiTest, ShortReadsAreFailures) {
  // Truncated behind an open handle: the read stops short and says so.
  write_file(dir_ / "t.bin", pattern_bytes(50000));
  int32_t f = 0;
  ASSERT_TRUE(FILE_open((dir_ / "t.bin").c_str(), FILEMODE_READ, 100, &f));
  EXPECT_EQ(FILE_handlesize(f, 99), 50000);
  ASSERT_EQ(::truncate((dir_ / "t.bin").c_str(), 20000), 0);
  std::vector<uint8_t> buf(50000);
  // The open handle does not hide the truncation: 50000 bytes are asked for and the count returned
  // is the 20000 that remain.
  EXPECT_EQ(FILE_read(f, 0, buf.data(), 50000, 99), 20000);
  FILE_close(f, 99);
}

// A file whose stated size is more than it gives (a kernel attribute file:
// a page-sized file holding a short line) is not loaded as a partly filled
// block.  Without such a file on this machine the test says it skipped.
TEST_F(FileApiTest, FileGivingLessThanItsSizeIsNotLoaded) {
  // These are tried in order and the first regular file stating more than 100 bytes is used. The
  // choice rests on the stated size alone; the content is not read here.
  const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                              "/sys/kernel/mm/transparent_hugepage/enabled",
                              "/sys/power/state", "/sys/kernel/profiling"};
  const char* sysfile = nullptr;
  for (const char* c : candidates) {
    struct stat st;
    if (::stat(c, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 100 &&
        std::filesystem::file_size(c) == static_cast<uintmax_t>(st.st_size)) {
      sysfile = c;
      break;
    }
  }
  if (!sysfile) GTEST_SKIP() << "no kernel attribute file that states more than it holds";
  testing_support::clear_errors();
  EXPECT_EQ(FILE_load(sysfile, 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("FILE_load - short read of file"));
  // Total and largest free are equal when the free memory is one piece, so a leftover block that
  // splits it would break the equality. The later tests use the same check after freeing their own
  // blocks.
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());  // the block was given back
}

TEST_F(FileApiTest, ScatterLoadAndSave) {
  write_text(dir_ / "a", "alpha");
  write_text(dir_ / "c", "gamma");
  const std::string a = dir_ / "a", b = dir_ / "b", c = dir_ / "c";
  const char* names[] = {a.c_str(), b.c_str(), c.c_str()};
  // Only a and c exist on disk. The entry for b must come back null while its neighbours are still
  // loaded.
  void* results[3] = {};
  EXPECT_EQ(FILE_scatterload(0, names, results, 0), 0);
  // One missing file makes the whole call return 0, yet the files that did load stay with the
  // caller, who has to free them. A zero return therefore does not mean that there is nothing to
  // release.
  EXPECT_EQ(FILE_scatterload(3, names, results, 0), 0);
  EXPECT_NE(results[0], nullptr);
  EXPECT_EQ(results[1], nullptr);
  EXPECT_NE(results[2], nullptr);
  EXPECT_TRUE(testing_support::error_contains("FILE_scatterload - unable to load file"));
  MEM_free(results[0]);
  MEM_free(results[2]);

  // Saves replace the file whole; 0 bytes make an empty file.
  const auto data = pattern_bytes(30000, 9);
  EXPECT_EQ(FILE_save((dir_ / "s.bin").c_str(), data.data(), 30000), 1);
  EXPECT_EQ(read_file(dir_ / "s.bin"), data);
  EXPECT_EQ(FILE_save((dir_ / "s.bin").c_str(), nullptr, 0), 1);
  EXPECT_EQ(read_file(dir_ / "s.bin").size(), 0u);
  // No temporary file may be left beside the target once the saves have succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.bin.tmp"));
  // A file that cannot be saved is a warning: the caller goes on.
  EXPECT_EQ(FILE_save((dir_ / "nofolder/s.bin").c_str(), data.data(), 10), 0);
  EXPECT_TRUE(testing_support::warning_contains("FILE_save - "));
  EXPECT_FALSE(testing_support::error_contains("FILE_save - "));
  // ... and kept for the player to be told (taken here: no later test finds it).
  SaveFileFailure failure;
  ASSERT_TRUE(SAVEFILE_takefailure(&failure));
  // The failure record carries the bare file name, without the folder that could not be written
  // to.
  EXPECT_EQ(failure.file, "s.bin");
}

TEST_F(FileApiTest, BigHeaderChecks) {
  std::vector<tools::BigEntry> few = {{"one.txt", {'1'}}, {"two.txt", {'2', '2'}}};
  const auto small = tools::big_write(2, few);
  write_file(dir_ / "small.viv", small);
  void* h = FILE_loadbigheader((dir_ / "small.viv").c_str(), 0);
  ASSERT_NE(h, nullptr);
  // For this small archive the block has the fixed size FILE_BIGHEADERREAD, while for the large
  // one below it has exactly the header's own length.
  EXPECT_EQ(MEM_size(h), FILE_BIGHEADERREAD);
  EXPECT_EQ(BIG_kind(h, FILE_BIGHEADERREAD), 2);
  MEM_free(h);

  std::vector<tools::BigEntry> many;
  // 300 names of 18 to 20 characters push the header past FILE_BIGHEADERREAD. The ASSERT_GT below
  // stops the test if that no longer holds, because the longer read would then go untested.
  for (int i = 0; i < 300; ++i) many.push_back({"entry_number_" + std::to_string(i) + ".dat", {1}});
  const auto large = tools::big_write(2, many);
  write_file(dir_ / "large.viv", large);
  const uint32_t hl = BIG_headerlength(large.data(), large.size());
  ASSERT_GT(hl, FILE_BIGHEADERREAD);
  h = FILE_loadbigheader((dir_ / "large.viv").c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MEM_size(h), hl);
  EXPECT_EQ(std::memcmp(h, large.data(), hl), 0);
  MEM_free(h);

  // Cut inside the header, or a header length beyond the file: refused.
  struct Bad {
    const char* file;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"cut.viv", std::vector<uint8_t>(large.begin(), large.begin() + 3000)},
      {"tiny.viv", std::vector<uint8_t>(large.begin(), large.begin() + 2)},
      {"text.viv", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Bad& x : bad) {
    write_file(dir_ / x.file, x.bytes);
    // Cleared for each case, so that an error left by the previous file cannot satisfy the check
    // for this one.
    testing_support::clear_errors();
    EXPECT_EQ(FILE_loadbigheader((dir_ / x.file).c_str(), 0), nullptr) << x.file;
    EXPECT_TRUE(testing_support::error_contains("invalid big file header")) << x.file;
  }
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());
}

TEST_F(FileApiTest, PackedFileLoads) {
  const auto plain = pattern_bytes(3000, 4);
  std::vector<uint8_t> text(20000);
  // The index runs from 0 to 7, so the eight characters repeat 2500 times without the terminator.
  // Such repetition gives the packer plenty to shorten.
  for (size_t i = 0; i < text.size(); ++i) text[i] = "corvane "[i % 8];
  const auto packed = tools::pack_lz(text.data(), text.size());
  ASSERT_FALSE(packed.empty());
  write_file(dir_ / "plain.bin", plain);
  write_file(dir_ / "packed.bin", packed);

  // A size of 0 marks a file that is not packed. FILE_loadpack takes both kinds and returns a
  // plain file's bytes unchanged.
  EXPECT_EQ(FILE_unpacksize((dir_ / "plain.bin").c_str()), 0u);
  EXPECT_EQ(FILE_unpacksize((dir_ / "packed.bin").c_str()), 20000u);
  void* p = FILE_loadpack((dir_ / "plain.bin").c_str(), 0);
  EXPECT_TRUE(block_equals(p, plain));
  MEM_free(p);
  p = FILE_loadpack((dir_ / "packed.bin").c_str(), 0);
  EXPECT_TRUE(block_equals(p, text));
  MEM_free(p);

  std::vector<uint8_t> buf(30000, 0);
  // The capacity counts unpacked bytes: 100 stops after the first 100 and 0 unpacks all 20000. The
  // full load comes second, so the comparison below sees its result.
  EXPECT_EQ(FILE_loadpackat((dir_ / "packed.bin").c_str(), buf.data(), 100), 100);
  EXPECT_EQ(FILE_loadpackat((dir_ / "packed.bin").c_str(), buf.data(), 0), 20000);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), buf.begin()));
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());

  // A corrupt packed file fails without leaving blocks behind.
  auto broken = packed;
  // Keeps the first 12 bytes of the packed file and drops the rest, so unpacking has to fail for
  // lack of data.
  broken.resize(12);
  write_file(dir_ / "broken.bin", broken);
  EXPECT_EQ(FILE_loadpackquiet((dir_ / "broken.bin").c_str(), 0), nullptr);
  EXPECT_EQ(FILE_loadpack((dir_ / "broken.bin").c_str(), 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("FILE_loadpack - unable to unpack file"));
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());
}
