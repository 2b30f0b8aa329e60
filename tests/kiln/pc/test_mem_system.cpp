#include <gtest/gtest.h>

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

TEST(MemStatus, FiguresAreConsistent) {
  const uint64_t total = MEM_totalphys();
  EXPECT_GT(total, uint64_t(64) << 20);
  EXPECT_GT(MEM_availphys(), 0u);
  EXPECT_LE(MEM_availphys(), total);
  EXPECT_GE(MEM_availpagefile(), MEM_availphys());
  EXPECT_LE(MEM_usablephys(), total);
  EXPECT_GT(MEM_usablephys(), 0u);
}

TEST(SysDebug, BreakDoesNothingWhileTheSwitchIsOff) {
  EXPECT_EQ(SYS_debugbreak(), 0);
  const int32_t present = SYS_debuggerpresent();
  EXPECT_TRUE(present == 0 || present == 1);
}

}  // namespace
