// tsan: the system memory calls, used from several threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/mem.h"
#include "tests/common/error_capture.h"

namespace {

TEST(MemPages, WholePagesRoundedAndReleasedByPointer) {
  const size_t page = MEM_pagesize();
  ASSERT_GE(page, 4096u);
  size_t size = page + 1;
  auto* p = static_cast<uint8_t*>(MEM_pagealloc(&size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 2 * page);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
  std::memset(p, 0x77, size);
  MEM_pagefree(p);

  testing_support::clear_errors();
  int local = 0;
  MEM_pagefree(&local);
  EXPECT_TRUE(testing_support::error_contains("MEM_pagefree - "));
  MEM_pagefree(nullptr);
}

TEST(MemPages, ProtectMakesPagesReadOnlyAndBack) {
  const size_t page = MEM_pagesize();
  size_t size = 2 * page;
  auto* p = static_cast<uint8_t*>(MEM_pagealloc(&size));
  ASSERT_NE(p, nullptr);
  // Length is rounded down: only the first page is protected.
  ASSERT_EQ(MEM_protect(p, page + page / 2, 1), 1);
  p[page] = 1;  // the second page stays writable
  EXPECT_DEATH(p[0] = 1, "");
  ASSERT_EQ(MEM_protect(p, page, 0), 1);
  p[0] = 2;
  EXPECT_EQ(p[0], 2);

  testing_support::clear_errors();
  EXPECT_EQ(MEM_protect(p + 1, page, 1), 0);
  EXPECT_TRUE(testing_support::error_contains("MEM_protect - "));
  MEM_pagefree(p);
}

// The live figures change as other processes run: only what holds at any
// moment is checked against them.  The arithmetic is checked on fixed files.
TEST(MemStatus, FiguresComeFromTheStatusFile) {
  const uint64_t total = MEM_totalphys();
  EXPECT_GT(total, uint64_t(64) << 20);
  EXPECT_GT(MEM_availphys(), 0u);
  EXPECT_LE(MEM_availphys(), total);
  EXPECT_LE(MEM_usablephys(), total);

  struct Case {
    const char* text;
    uint64_t total, avail, pagefile, usable;
  } cases[] = {
      {"MemTotal:  1000 kB\nMemFree: 10 kB\nMemAvailable:  400 kB\nSwapFree: 250 kB\nMlocked: 8 kB\n",
       1024000, 409600, 665600, 1015808},
      // No locked figure: 6291456 bytes are kept back.
      {"MemTotal: 8192 kB\nMemAvailable: 100 kB\nSwapFree: 0 kB\n", 8388608, 102400, 102400,
       8388608 - 6291456},
      // Less memory than the figure kept back: nothing usable.
      {"MemTotal: 10 kB\nMemAvailable: 5 kB\nSwapFree: 1 kB\n", 10240, 5120, 6144, 0},
  };
  char tmpl[] = "/tmp/corvane_meminfo_XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FILE* f = std::fopen(tmpl, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    std::fclose(f);
    MEM_setmeminfofile(tmpl);
    EXPECT_EQ(MEM_totalphys(), c.total);
    EXPECT_EQ(MEM_availphys(), c.avail);
    EXPECT_EQ(MEM_availpagefile(), c.pagefile);
    EXPECT_EQ(MEM_usablephys(), c.usable);
  }
  MEM_setmeminfofile(nullptr);
  std::remove(tmpl);
}

TEST(SysDebug, BreakDoesNothingWhileTheSwitchIsOff) {
  EXPECT_EQ(SYS_debugbreak(), 0);
  const int32_t present = SYS_debuggerpresent();
  EXPECT_TRUE(present == 0 || present == 1);
}

}  // namespace
