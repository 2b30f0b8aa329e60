// tsan: asynchronous file requests served by the file device's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/async.h"
#include "kiln/cmn/mem.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {

class AsyncTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    initasync(8, 1024, 0);
  }
  void TearDown() override {
    closeasync();
    FileSystemTest::TearDown();
  }
};

// Polls until the request has finished; returns its status.
int64_t wait_status(uint32_t id) {
  for (int i = 0; i < 20000; ++i) {
    int64_t s = asyncstatus(id);
    if (s != 0) return s;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

std::vector<uint32_t> g_called;
void on_done(uint32_t id) { g_called.push_back(id); }

}  // namespace

TEST_F(AsyncTest, WholeFileLoads) {
  const auto bytes = pattern_bytes(4096, 5);  // an exact multiple of the piece
  write_file(dir_ / "whole.bin", bytes);
  uint32_t id = asyncloadfile((dir_ / "whole.bin").c_str(), 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(wait_status(id), 4096);
  void* block = asyncbuffer(id);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(asyncstatus(id), -2);  // collected: the id finds nothing now
  MEM_free(block);

  // Into the caller's memory, with its capacity: a file that does not fit
  // is refused and nothing is written.
  std::vector<uint8_t> dest(5000, 0xAB);
  id = asyncloadfileat((dir_ / "whole.bin").c_str(), dest.data(), 4095);
  EXPECT_EQ(wait_status(id), -1);
  EXPECT_EQ(dest[0], 0xAB);
  EXPECT_TRUE(testing_support::error_contains("does not fit the destination"));
  id = asyncloadfileat((dir_ / "whole.bin").c_str(), dest.data(), 4096);
  EXPECT_EQ(wait_status(id), 4096);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dest.begin()));
  EXPECT_EQ(dest[4096], 0xAB);

  // No block for the file (pool 5 does not exist): no read, no data.
  id = asyncloadfile((dir_ / "whole.bin").c_str(), 5);
  EXPECT_EQ(wait_status(id), -1);
  EXPECT_TRUE(testing_support::error_contains("asyncloadfile - unable to reserve memory"));

  // A missing file completes with no data.
  id = asyncloadfile((dir_ / "none.bin").c_str(), 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(wait_status(id), -1);
  EXPECT_EQ(asyncbuffer(id), nullptr);
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());
}

TEST_F(AsyncTest, CallbacksRunFromThePumpAndIdsExpire) {
  write_file(dir_ / "a.bin", pattern_bytes(3000));
  g_called.clear();
  uint32_t id = asyncloadfile((dir_ / "a.bin").c_str(), 0, on_done);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 20000 && g_called.empty(); ++i) {
    asyncpump(0, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(g_called.size(), 1u);
  EXPECT_EQ(g_called[0], id);
  EXPECT_EQ(asyncstatus(id), -2);
  // The block the callback did not take went back with the request.
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());
}

TEST_F(AsyncTest, CancelFreesTheBuffer) {
  write_file(dir_ / "big.bin", pattern_bytes(400000));
  uint32_t id = asyncloadfile((dir_ / "big.bin").c_str(), 0);
  ASSERT_NE(id, 0u);
  asynccancel(id);
  EXPECT_EQ(asyncstatus(id), -2);
  EXPECT_EQ(asyncbuffer(id), nullptr);
  closeasync();  // waits for the chain to end
  EXPECT_EQ(MEM_totalfree(), MEM_largestfree());
  initasync(8, 1024, 0);
}

TEST_F(AsyncTest, ConsecutiveSegmentReads) {
  const auto bytes = pattern_bytes(5000, 8);
  write_file(dir_ / "seg.bin", bytes);
  asyncsetfile((dir_ / "seg.bin").c_str());
  std::vector<uint8_t> a(100), b(100), c(3000);
  uint32_t ia = asyncread(a.data(), 100);
  uint32_t ib = asyncread(b.data(), 100);
  EXPECT_EQ(wait_status(ia), 100);
  EXPECT_EQ(wait_status(ib), 100);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), bytes.begin() + 100));
  uint32_t ic = asyncloadsegment(4000, c.data(), 3000);
  EXPECT_EQ(wait_status(ic), 1000);  // the file ends first
  EXPECT_TRUE(std::equal(c.begin(), c.begin() + 1000, bytes.begin() + 4000));
  asyncsetfile(nullptr);
  uint32_t none = asyncread(a.data(), 10);
  EXPECT_EQ(wait_status(none), -1);
}

TEST(AsyncInit, TooManyBlocks) {
  testing_support::clear_errors();
  initasync(257, 8192, 0);
  EXPECT_FALSE(asyncready());
  EXPECT_TRUE(testing_support::error_contains("too many async request blocks"));
  EXPECT_EQ(asyncloadfile("x", 0), 0u);
  initasync(256, 8192, 0);
  EXPECT_TRUE(asyncready());
  initasync(4, 8192, 0);
  EXPECT_TRUE(testing_support::error_contains("initasync - already initialized"));
  closeasync();
  EXPECT_FALSE(asyncready());
}
