// tsan: the open-file table, used by the file devices' threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/pc/posixfile.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {

class PosixFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fileinit(0); }
  void TearDown() override {
    fileshutdown();
    PATH_reset();
  }
  TempDir dir_;
};

std::vector<uint8_t> read_all(int32_t h, int64_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  v.resize(static_cast<size_t>(fileread(h, v.data(), n)));
  return v;
}

}  // namespace

// Data names use '\' or '/' and any case; the lookup finds the file on disk
// folder by folder, and a drive letter maps to its folder.
TEST_F(PosixFileTest, CaseBlindAndBackslashLookups) {
  write_text(dir_ / "Data/Cars/Car1.VIV", "car one");
  write_text(dir_ / "Data/readme.txt", "r");
  PATH_setdrive('d', (dir_ / "Data").c_str());
  const std::string base = dir_.root();
  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {base + "Data/Cars/Car1.VIV", true},   {base + "data\\cars\\car1.viv", true},
      {base + "DATA/CARS/CAR1.viv", true},   {base + "data/cars//Car1.viv", true},
      {"D:\\cars\\CAR1.VIV", true},          {"d:/CARS/car1.viv", true},
      {base + "data/cars/car2.viv", false},  {base + "nodata/cars/car1.viv", false},
      {"E:\\cars\\car1.viv", false},
  };
  for (const Case& c : cases) {
    int32_t h = 0;
    bool ok = fileopen(c.name.c_str(), FILEOPEN_READ, 0, &h);
    EXPECT_EQ(ok, c.found) << c.name;
    if (ok) {
      EXPECT_EQ(read_all(h, 100), std::vector<uint8_t>({'c', 'a', 'r', ' ', 'o', 'n', 'e'}));
      fileclose(h);
    } else {
      EXPECT_EQ(h, 0);
      EXPECT_NE(FILE_lasterror(), 0) << c.name;
    }
  }
  EXPECT_EQ(getdrivenumber("D:\\cars\\car1.viv"), 4);
  EXPECT_EQ(getdrivenumber("arch.viv|entry"), 0);
  EXPECT_EQ(getdrivenumber((base + "x").c_str()), 0);

  // A new file is created in the folder that matches in another case; the
  // cached listing of the folder notices the new name.
  int32_t h = 0;
  ASSERT_TRUE(fileopen((base + "DATA\\New.Txt").c_str(),
                       FILEOPEN_READ | FILEOPEN_WRITE | FILEOPEN_CREATE | FILEOPEN_TRUNCATE, 0, &h));
  EXPECT_EQ(filewrite(h, "abc", 3), 3);
  fileclose(h);
  EXPECT_EQ(read_file(dir_ / "Data/New.Txt").size(), 3u);
  ASSERT_TRUE(fileopen((base + "data/new.txt").c_str(), FILEOPEN_READ, 0, &h));
  fileclose(h);
  EXPECT_EQ(filedelete((base + "DATA/NEW.TXT").c_str()), 1);
  EXPECT_FALSE(fileopen((base + "data/new.txt").c_str(), FILEOPEN_READ, 0, &h));
  EXPECT_EQ(FILE_lasterror(), ENOENT);
}

TEST_F(PosixFileTest, ReadSeekWriteBounds) {
  const auto bytes = pattern_bytes(40000);
  write_file(dir_ / "f.bin", bytes);
  int32_t h = 0;
  ASSERT_TRUE(fileopen((dir_ / "f.bin").c_str(), FILEOPEN_READ | FILEOPEN_WRITE, 0, &h));
  ASSERT_LT(h, 0);  // handles are negative, never 0
  int64_t size = 0;
  int32_t transfer = 0;
  ASSERT_EQ(fileinfo(h, nullptr, &transfer, &size), 1);
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(transfer, FILE_DEFAULTTRANSFER);

  // Reading more than is left returns what is left, over several pieces.
  EXPECT_EQ(fileseek(h, 100), 1);
  auto got = read_all(h, 50000);
  ASSERT_EQ(got.size(), 39900u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100));
  // Seeks clamp to 0..size; reading at the end reads nothing.
  fileseek(h, -5);
  EXPECT_EQ(filetell(h), 0);
  fileseek(h, 99999);
  EXPECT_EQ(filetell(h), 40000);
  uint8_t b;
  EXPECT_EQ(fileread(h, &b, 1), 0);
  // Writing past the end of an unmapped file grows it.
  EXPECT_EQ(filewrite(h, "xyz", 3), 3);
  fileinfo(h, nullptr, nullptr, &size);
  EXPECT_EQ(size, 40003);
  // Setting the end truncates at the given length.
  EXPECT_EQ(filesetend(h, 10), 1);
  fileinfo(h, nullptr, nullptr, &size);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(filetell(h), 10);
  fileclose(h);
  EXPECT_EQ(read_file(dir_ / "f.bin").size(), 10u);

  // Bad handles: EBADF and 0, nothing else touched.
  EXPECT_EQ(fileread(h, &b, 1), 0);
  EXPECT_EQ(FILE_lasterror(), EBADF);
  EXPECT_EQ(fileclose(0), 0);
  EXPECT_EQ(fileclose(12345), 0);
}

TEST_F(PosixFileTest, MappedAndMemoryFiles) {
  const auto bytes = pattern_bytes(5000, 7);
  write_file(dir_ / "m.bin", bytes);
  int32_t h = 0;
  ASSERT_TRUE(fileopen((dir_ / "m.bin").c_str(), FILEOPEN_READ | FILEOPEN_MAP, 0, &h));
  const uint8_t* view = fileaddress(h);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
  // A read-only mapping cannot be written through the file.
  EXPECT_EQ(filewrite(h, "x", 1), 0);
  fileclose(h);

  // A writable mapping is cut at the file's end.
  ASSERT_TRUE(fileopen((dir_ / "m.bin").c_str(), FILEOPEN_READ | FILEOPEN_WRITE | FILEOPEN_MAP, 0, &h));
  fileseek(h, 4998);
  EXPECT_EQ(filewrite(h, "abcd", 4), 2);
  EXPECT_EQ(filesetend(h, 10), 0);  // mapped files keep their size
  fileclose(h);
  auto after = read_file(dir_ / "m.bin");
  ASSERT_EQ(after.size(), 5000u);
  EXPECT_EQ(after[4998], 'a');
  EXPECT_EQ(after[4999], 'b');

  // An empty file cannot be mapped: it opens without the mapping.
  write_file(dir_ / "empty.bin", {});
  ASSERT_TRUE(fileopen((dir_ / "empty.bin").c_str(), FILEOPEN_READ | FILEOPEN_MAP, 0, &h));
  uint32_t flags = 0;
  fileinfo(h, &flags, nullptr, nullptr);
  EXPECT_EQ(flags & FILEOPEN_MAP, 0u);
  EXPECT_EQ(fileaddress(h), nullptr);
  fileclose(h);

  // Memory files read from their range and carry the given drive.
  ASSERT_TRUE(fileopenmem(bytes.data() + 10, 20, 5, 0, &h));
  EXPECT_EQ(filedrive(h), 5);
  auto got = read_all(h, 100);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 10));
  fileclose(h);
}

TEST_F(PosixFileTest, TableLimitAndOpenModes) {
  fileinit(4);
  write_text(dir_ / "a.txt", "a");
  int32_t h[5] = {};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(fileopen((dir_ / "a.txt").c_str(), FILEOPEN_READ, 0, &h[i]));
  EXPECT_FALSE(fileopen((dir_ / "a.txt").c_str(), FILEOPEN_READ, 0, &h[4]));
  EXPECT_EQ(h[4], 0);
  fileclose(h[1]);
  EXPECT_TRUE(fileopen((dir_ / "a.txt").c_str(), FILEOPEN_READ, 0, &h[4]));
  for (int i : {0, 2, 3, 4}) fileclose(h[i]);

  const uint32_t rw = FILEOPEN_READ | FILEOPEN_WRITE;
  int32_t f = 0;
  // Create alone fails on an existing file; truncate alone fails on a
  // missing one; both create or empty; neither opens an existing file.
  EXPECT_FALSE(fileopen((dir_ / "a.txt").c_str(), rw | FILEOPEN_CREATE, 0, &f));
  EXPECT_FALSE(fileopen((dir_ / "b.txt").c_str(), rw | FILEOPEN_TRUNCATE, 0, &f));
  EXPECT_FALSE(fileopen((dir_ / "b.txt").c_str(), rw, 0, &f));
  ASSERT_TRUE(fileopen((dir_ / "b.txt").c_str(), rw | FILEOPEN_CREATE, 0, &f));
  fileclose(f);
  ASSERT_TRUE(fileopen((dir_ / "a.txt").c_str(), rw | FILEOPEN_CREATE | FILEOPEN_TRUNCATE, 0, &f));
  fileclose(f);
  EXPECT_EQ(read_file(dir_ / "a.txt").size(), 0u);
  // Folders and devices are not files, each with its own reason.
  FILE_setlasterror(0);
  EXPECT_FALSE(fileopen(dir_.path().c_str(), FILEOPEN_READ, 0, &f));
  EXPECT_EQ(FILE_lasterror(), EISDIR);
  FILE_setlasterror(ENOENT);  // a stale code must not be reported
  EXPECT_FALSE(fileopen("/dev/null", FILEOPEN_READ, 0, &f));
  EXPECT_EQ(FILE_lasterror(), EINVAL);
  EXPECT_EQ(f, 0);
}

TEST_F(PosixFileTest, PathServices) {
  struct Case {
    const char* path;
    const char* root;
  } roots[] = {
      {"\\\\server\\share\\dir\\file.txt", "\\\\server\\share\\"},
      {"C:\\games\\corvane", "C:\\"},
      {"/usr/share/x", "/"},
      {"data/cars", "data/"},
      {"plain", "plain"},
  };
  for (const Case& c : roots) {
    char buf[FILE_PATHMAX];
    getroot(c.path, buf);
    EXPECT_STREQ(buf, c.root) << c.path;
  }
  EXPECT_EQ(getdrive("x.viv|a"), 0);
  EXPECT_EQ(getdrive("c:\\x"), 'C');
  // Free space is counted in 64 bits.
  EXPECT_GT(getfreespace(dir_.path().c_str()), 0u);

  write_text(dir_ / "Sub/File.TXT", "x");
  char full[FILE_PATHMAX];
  ASSERT_EQ(getfullpath((dir_.root() + "sub\\file.txt").c_str(), full, sizeof full), 1);
  EXPECT_NE(std::string(full).find("Sub/File.TXT"), std::string::npos) << full;

  char cwd[512];
  ASSERT_GT(getdirectory(cwd), 0);
  ASSERT_EQ(setdirectory((dir_.root() + "SUB").c_str()), 1);
  char now[512];
  getdirectory(now);
  EXPECT_NE(std::string(now).find("Sub"), std::string::npos);
  setdirectory(cwd);
  testing_support::clear_errors();
  setdirectory((dir_.root() + "missing").c_str());
  EXPECT_TRUE(testing_support::error_contains("setdirectory - FAILED ON"));
}
