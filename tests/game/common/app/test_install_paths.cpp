// "install.txt" lines are bounded, and paths with control bytes are refused
// and shown escaped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "game/common/app/install_paths.h"
#include "tests/common/error_capture.h"

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::warning_contains;

TEST(InstallPathsHostile, LongLinesAndControlBytesLeaveTheirEntryUnset) {
  std::string text = "D00/data/ai/\r\n";
  text += "D01" + std::string(10000000, 'p') + "\r\n";  // one line of ten million bytes
  text += "D02/ok/\r\n";
  text += std::string("D03/bad\x1b[2J\x07path/") + "\r\n";
  // The limit applies to the path after the three-character prefix, so this line is longer than
  // the limit by three and still accepted. It also ends in a bare newline, without the carriage
  // return of the others.
  text += "D04" + std::string(kInstallPathMaxLength, 'q') + "\n";  // the longest allowed
  clear_errors();
  clear_warnings();
  // All five lines count, the two refused ones included, and a refused line does not stop those
  // after it.
  EXPECT_EQ(InstallPaths_Parse(text), 5);
  EXPECT_STREQ(InstallPaths_Get(0), "/data/ai/");
  EXPECT_EQ(InstallPaths_Get(1), nullptr);
  // The prefix counts and the line end does not: 3 + 10000000 = 10000003.
  EXPECT_TRUE(warning_contains("line 2 of install.txt is 10000003 bytes long"));
  EXPECT_STREQ(InstallPaths_Get(2), "/ok/");
  EXPECT_EQ(InstallPaths_Get(3), nullptr);
  // The message shows the control bytes escaped, never raw.
  EXPECT_TRUE(warning_contains("line 4 of install.txt holds a control byte"));
  EXPECT_TRUE(warning_contains("/bad\\x1B[2J\\x07path/"));
  EXPECT_FALSE(warning_contains("\x1b"));
  EXPECT_FALSE(warning_contains("\x07"));
  // Fatal on null, since the next line builds a std::string from the pointer.
  ASSERT_NE(InstallPaths_Get(4), nullptr);
  EXPECT_EQ(std::string(InstallPaths_Get(4)).size(), kInstallPathMaxLength);

  EXPECT_EQ(InstallPaths_Printable("a\tb\x7f", 256), "a\\x09b\\x7F");
  // The dots come on top of the limit: three characters kept, six returned.
  EXPECT_EQ(InstallPaths_Printable("abcdef", 3), "abc...");
  InstallPaths_Free();
}

TEST(InstallPathsHostile, AHugeFileIsReadOnlyAsFarAsTheLimit) {
  const std::string path = ::testing::TempDir() + "install_huge.txt";
  {
    // The inner scope closes the stream, so the whole file is written before the load opens it.
    std::ofstream out(path, std::ios::binary);
    out << "D00/first/\r\n";
    // 5 << 20 is 5242880 bytes, past the 4194304 limit.
    out << "D01" << std::string(5u << 20, 'z');  // no line end for five megabytes
  }
  clear_errors();
  clear_warnings();
  // An oversized file still loads: the entry before the cut is kept.
  ASSERT_TRUE(InstallPaths_Load(path.c_str()));
  EXPECT_TRUE(warning_contains("is larger than 4194304 bytes"));
  EXPECT_STREQ(InstallPaths_Get(0), "/first/");
  EXPECT_EQ(InstallPaths_Get(1), nullptr);
  EXPECT_TRUE(warning_contains("line 2 of install.txt is"));
  InstallPaths_Free();
  std::remove(path.c_str());
}
