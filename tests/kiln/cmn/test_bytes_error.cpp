// tsan: errors reported from a second thread.
#include <gtest/gtest.h>

#include <thread>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tests/common/error_capture.h"

TEST(ByteReader, ReadsLittleEndianAndFailsPastTheEnd) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 'a', 'b', 0};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u32(), 0x04030201u);
  EXPECT_EQ(r.u8(), 0x05);
  EXPECT_EQ(r.cstr(), "ab");
  EXPECT_TRUE(r.ok());
  // The reads above used 4 + 1 + 3 = 8 bytes, the whole block. A read past the end returns 0 and
  // marks the reader as failed.
  EXPECT_EQ(r.u16(), 0);  // past the end
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, UnterminatedTextAndBadSeekFail) {
  const uint8_t data[] = {'a', 'b'};
  ByteReader r(data, sizeof data);
  // Text without its NUL comes back empty, not as the partial "ab".
  EXPECT_EQ(r.cstr(), "");
  EXPECT_FALSE(r.ok());
  // A fresh reader, because the first has already failed and could not show that the seek is what
  // fails. Position 3 lies past the 2 bytes.
  ByteReader s(data, sizeof data);
  EXPECT_FALSE(s.seek(3));
  EXPECT_FALSE(s.ok());
}

TEST(ByteWriter, RoundTripsThroughTheReader) {
  ByteWriter w;
  w.u16(0xBEEF);
  w.i32(-5);
  w.f32(1.5f);
  w.u32be(0x53696D44);  // 'SimD'
  w.cstr("x");
  // The reads must repeat the order and widths of the writes, as the bytes carry no type marks.
  ByteReader r(w.buffer().data(), w.size());
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.i32(), -5);
  EXPECT_EQ(r.f32(), 1.5f);
  EXPECT_EQ(r.u32be(), 0x53696D44u);
  EXPECT_EQ(r.cstr(), "x");
  EXPECT_TRUE(r.ok());
}

TEST(ErrorPath, ReportsReachTheInstalledCallbackWithTheirLocation) {
  testing_support::clear_errors();
  KILN_ERROR("FILE_load - unable to open file %s\n", "a.txt");
  ASSERT_EQ(testing_support::errors().size(), 1u);
  EXPECT_EQ(testing_support::errors()[0], "FILE_load - unable to open file a.txt\n");
  EXPECT_NE(std::string(KILN_sourcefile()).find("test_bytes_error.cpp"), std::string::npos);
  EXPECT_GT(KILN_sourceline(), 0);
}

TEST(ErrorPath, WarningsAreCountedAndNeverReachTheErrorCallback) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  // The test compares a difference, so warnings counted earlier do not matter.
  const uint64_t before = KILN_warningcount();
  EXPECT_EQ(KILN_WARNING("BANK_add - %s: DID NOT ADD", "x.bnk"), 0);
  {
    KilnWarningScope optional;
    // Nesting two scopes must not record the error twice: the direct warning and this one make 2.
    KilnWarningScope nested;
    KILN_ERROR("FILE_load - unable to open file %s", "b.txt");
  }
  KILN_ERROR("FILE_load - unable to open file %s", "c.txt");
  EXPECT_EQ(KILN_warningcount() - before, 2u);
  EXPECT_EQ(testing_support::warnings(),
            (std::vector<std::string>{"BANK_add - x.bnk: DID NOT ADD",
                                      "FILE_load - unable to open file b.txt"}));
  // Outside the scope an error is an error again.
  EXPECT_EQ(testing_support::errors(),
            std::vector<std::string>{"FILE_load - unable to open file c.txt"});
}

TEST(ErrorPath, ScopesBelongToTheirThread) {
  testing_support::clear_errors();
  testing_support::clear_warnings();
  // Held by the main thread while the other one reports, so the error must still arrive as an
  // error there. Joining first makes sure the report is complete before it is checked.
  KilnWarningScope here;
  std::thread other([] { KILN_ERROR("NET_recv - bad record"); });
  other.join();
  EXPECT_TRUE(testing_support::error_contains("NET_recv - bad record"));
  EXPECT_TRUE(testing_support::warnings().empty());
}
