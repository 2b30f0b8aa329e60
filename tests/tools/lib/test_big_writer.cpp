/*
 * Round-trips directories built by big_write through the BIG_ readers for kinds 1 and 2, then
 * checks that input a kind cannot hold comes back as an empty vector.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/cmn/big.h"
#include "tools/lib/big_writer.h"

TEST(BigWriter, WritesDirectoriesTheReaderWalks) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    std::vector<tools::BigEntry> es;
    for (int i = 0; i < 40; ++i) es.push_back({"entry" + std::to_string(i), std::vector<uint8_t>(i, uint8_t(i))});
    auto a = tools::big_write(kind, es);
    ASSERT_EQ(BIG_kind(a.data(), a.size()), kind);
    EXPECT_EQ(BIG_entrycount(a.data(), a.size()), 40u);
    for (int i = 0; i < 40; ++i) {
      uint32_t size = 0;
      // Names were stored in lower case, so this lookup also needs matching that ignores case.
      const uint8_t* p = BIG_entrynamed(a.data(), a.size(), ("ENTRY" + std::to_string(i)).c_str(), &size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(size, static_cast<uint32_t>(i));
      EXPECT_EQ((p - a.data()) % 4, 0);
      if (i) {
        EXPECT_EQ(p[i - 1], i);
      }
    }
  }
}

TEST(BigWriter, RefusesWhatAKindCannotHold) {
  EXPECT_TRUE(tools::big_write(3, {}).empty());
  EXPECT_TRUE(tools::big_write(2, {{std::string("a\0b", 3), {}}}).empty());
  // Kind 1 keeps 24-bit offsets and sizes.
  std::vector<tools::BigEntry> big = {{"huge", std::vector<uint8_t>(0x1000000)}};
  // 0x1000000 is one more than 0xFFFFFF, the largest 24-bit size.
  EXPECT_TRUE(tools::big_write(1, big).empty());
  EXPECT_FALSE(tools::big_write(2, big).empty());
}
