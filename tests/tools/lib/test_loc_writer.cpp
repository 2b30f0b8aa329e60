/*
 * Builds language banks in memory with LocWriter and reads the bytes back through ByteReader at
 * computed offsets, so a change to the binary layout fails here. A second test gives Build input
 * that it must turn down.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/loc.h"
#include "tests/common/error_capture.h"
#include "tools/lib/loc_writer.h"

using testing_support::clear_errors;
using testing_support::error_contains;

TEST(LocWriter, WritesTheBankLayout) {
  LocWriter w(true);
  w.AddLanguage({"a", "bc"});
  w.AddLanguage({"x"});
  w.AddId(9, 1);
  w.AddId(3, 0);
  w.SetCurrentLanguage(1);
  std::vector<uint8_t> b;
  ASSERT_TRUE(w.Build(&b));
  ByteReader r(b.data(), b.size());
  r.skip(4);
  uint32_t ids = r.u32();
  EXPECT_EQ(r.u32(), 1u);   // sparse flag
  EXPECT_EQ(r.u16(), 2u);   // languages
  EXPECT_EQ(r.u16(), 1u);   // current language
  uint32_t s0 = r.u32(), s1 = r.u32();
  // The id block follows the header directly, and two languages make that header 4 + 4 + 4 + 2 + 2
  // + 2 * 4 = 24 bytes.
  EXPECT_EQ(ids, 24u);
  r.seek(ids + 8);
  EXPECT_EQ(r.u32(), 2u);
  r.skip(4);
  EXPECT_EQ(r.u16(), 3u);  // sorted by id
  EXPECT_EQ(r.u16(), 0u);
  EXPECT_EQ(r.u16(), 9u);
  EXPECT_EQ(r.u16(), 1u);
  r.seek(s0 + 12);
  EXPECT_EQ(r.u32(), 2u);
  uint32_t o0 = r.u32(), o1 = r.u32();
  // String offsets count from the block's own start: 12 + 4 + 2 * 4 = 24, and "a" with its zero
  // byte puts the next at 26.
  EXPECT_EQ(o0, 24u);
  EXPECT_EQ(o1, 26u);
  r.seek(s0 + o1);
  EXPECT_EQ(r.cstr(), "bc");
  r.seek(s1 + 12);
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_TRUE(r.ok());
}

TEST(LocWriter, RefusesRepeatedIdsAndEmptyBanks) {
  LocWriter w(true);
  w.AddLanguage({"a"});
  w.AddId(5, 0);
  w.AddId(5, 0);
  std::vector<uint8_t> b;
  clear_errors();
  EXPECT_FALSE(w.Build(&b));
  EXPECT_TRUE(error_contains("id 5 is given twice"));
  LocWriter none;
  EXPECT_FALSE(none.Build(&b));
}
