// tsan: streams filled by the file device's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/stream.h"
#include "tests/common/wall_time.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {

constexpr uint32_t kVid = 0x56494430;  // 'VID0'
constexpr uint32_t kAud = 0x41554430;  // 'AUD0'
constexpr uint32_t kEnd = 0x454E4430;  // 'END0'

struct Chunk {
  uint32_t type;
  uint32_t serial;  // first data word
  uint32_t size;
};

// Chunks {type, size, serial, then filler bytes derived from the serial}.
std::vector<uint8_t> make_chunks(const std::vector<Chunk>& chunks) {
  ByteWriter w;
  for (const Chunk& c : chunks) {
    w.u32(c.type);
    w.u32(c.size);
    if (c.size >= 12) w.u32(c.serial);
    for (uint32_t i = 12; i < c.size; ++i) w.u8(static_cast<uint8_t>(c.serial + i));
  }
  return w.buffer();
}

bool chunk_intact(const uint8_t* c, const Chunk& want) {
  ByteReader r(c, want.size);
  uint32_t type = r.u32(), size = r.u32() & 0xFFFFFF, serial = r.u32();
  if (type != want.type || size != want.size || serial != want.serial) return false;
  for (uint32_t i = 12; i < want.size; ++i)
    if (c[i] != static_cast<uint8_t>(want.serial + i)) return false;
  return true;
}

class StreamTest : public FileSystemTest {
 protected:
  StreamTap* create(int32_t requests, int32_t filters, int32_t taps, size_t ring) {
    block_.assign(STREAM_overhead(requests, filters, taps) + ring, 0);
    return STREAM_create(requests, filters, taps, block_.data(), block_.size());
  }
  // Takes and releases chunks of every tap until the stream has ended.
  std::vector<std::vector<const uint8_t*>> drain(StreamTap* tap1, int32_t ntaps,
                                                 std::vector<std::vector<Chunk>>* seen,
                                                 const std::vector<Chunk>& all) {
    std::vector<std::vector<const uint8_t*>> got(static_cast<size_t>(ntaps));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      bool any = false;
      for (int32_t t = 1; t <= ntaps; ++t) {
        StreamTap* tap = STREAM_taphandle(tap1, t);
        while (const uint8_t* c = STREAM_get(tap)) {
          any = true;
          ByteReader r(c + 8, 4);
          uint32_t serial = r.u32();
          (*seen)[t - 1].push_back(all[serial]);
          EXPECT_TRUE(chunk_intact(c, all[serial])) << "serial " << serial;
          STREAM_release(tap, c);
        }
      }
      bool ended = true;
      for (int32_t t = 1; t <= ntaps; ++t)
        ended = ended && STREAM_isendofstream(STREAM_taphandle(tap1, t));
      if (ended) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "stream did not end, state " << STREAM_state(tap1);
        break;
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return got;
  }
  std::vector<uint8_t> block_;
};

std::vector<Chunk> sample_chunks(int n, uint32_t endtype = 0) {
  std::vector<Chunk> v;
  for (int i = 0; i < n; ++i) {
    uint32_t size = 12 + static_cast<uint32_t>((i * 7919) % 5000);
    v.push_back({i % 3 == 0 ? kAud : kVid, static_cast<uint32_t>(i), size});
  }
  if (endtype) v.push_back({endtype, static_cast<uint32_t>(n), 12});
  return v;
}

}  // namespace

TEST_F(StreamTest, CreateChecks) {
  const size_t over = STREAM_overhead(2, 1, 1);
  std::vector<uint8_t> b(over + STREAM_MINRING);
  EXPECT_EQ(STREAM_create(2, 1, 1, b.data(), over + STREAM_MINRING - 1), nullptr);
  EXPECT_TRUE(testing_support::error_contains("STREAM_create - stream buffer too small"));
  StreamTap* tap = STREAM_create(2, 1, 1, b.data(), b.size());
  ASSERT_NE(tap, nullptr);
  EXPECT_GE(STREAM_buffersize(tap), STREAM_MINRING - 32);
  STREAM_destroy(tap);
  EXPECT_EQ(STREAM_state(tap), 0);
  EXPECT_TRUE(testing_support::error_contains("STREAM_state - invalid stream handle"));
  struct Bad {
    int32_t r, f, t;
    const char* msg;
  } bad[] = {{1, 1, 1, "a minimum of two requests"},
             {257, 1, 1, "too many requests (257)"},
             {2, 17, 1, "invalid number of filters (17)"},
             {2, 2, 3, "invalid number of taps (3)"}};
  for (const Bad& x : bad) {
    std::vector<uint8_t> big(STREAM_overhead(x.r, x.f, x.t) + 65536);
    EXPECT_EQ(STREAM_create(x.r, x.f, x.t, big.data(), big.size()), nullptr);
    EXPECT_TRUE(testing_support::error_contains(x.msg)) << x.msg;
  }
}

// One tap with the default filter: every chunk of a memory block in order,
// and the end of the stream after the last one.
TEST_F(StreamTest, MemoryBlockToOneTap) {
  StreamTap* tap = create(4, 1, 1, 65536);
  ASSERT_NE(tap, nullptr);
  const auto chunks = sample_chunks(60);
  const auto bytes = make_chunks(chunks);
  uint32_t id = STREAM_queuemem(tap, bytes.data(), static_cast<int64_t>(bytes.size()), kEnd);
  ASSERT_NE(id, 0u);
  std::vector<std::vector<Chunk>> seen(1);
  drain(tap, 1, &seen, chunks);
  ASSERT_EQ(seen[0].size(), chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(seen[0][i].serial, chunks[i].serial);
  EXPECT_EQ(STREAM_bufferusage(tap), 0);

  // Releasing the same chunk twice is refused.
  const auto one = make_chunks({{kVid, 0, 40}});
  STREAM_queuemem(tap, one.data(), static_cast<int64_t>(one.size()), kEnd);
  const uint8_t* c = STREAM_get(tap);
  ASSERT_NE(c, nullptr);
  STREAM_release(tap, c);
  STREAM_release(tap, c);
  EXPECT_TRUE(testing_support::error_contains("STREAM_release - chunk has already been released"));
  STREAM_destroy(tap);
}

// Two taps over a file much larger than the ring: the stream waits for space
// and resumes as chunks are released; each tap gets only its own chunks, in
// stream order.
TEST_F(StreamTest, TwoTapsOverAChunkFile) {
  StreamTap* tap = create(4, 2, 2, 40000);
  ASSERT_NE(tap, nullptr);
  STREAM_setfilter(tap, 1, 0xFFFFFFFF, kAud, 2);
  STREAM_setfilter(tap, 2, 0, 0, 1);
  const auto chunks = sample_chunks(400);
  write_file(dir_ / "movie.chk", make_chunks(chunks));
  ASSERT_NE(STREAM_queuefile(tap, (dir_ / "movie.chk").c_str(), 0, kEnd), 0u);
  EXPECT_NE(STREAM_state(tap), STREAM_IDLE);
  std::vector<std::vector<Chunk>> seen(2);
  drain(tap, 2, &seen, chunks);
  std::vector<uint32_t> vid, aud, gotvid, gotaud;
  for (const Chunk& c : chunks) (c.type == kAud ? aud : vid).push_back(c.serial);
  for (const Chunk& c : seen[0]) gotvid.push_back(c.serial);
  for (const Chunk& c : seen[1]) gotaud.push_back(c.serial);
  EXPECT_EQ(gotvid, vid);
  EXPECT_EQ(gotaud, aud);
  STREAM_destroy(tap);
}

// A request ends at its end-tag chunk even when the file goes on; a second
// request on the same file starts at its offset.
TEST_F(StreamTest, EndTagStopsARequest) {
  StreamTap* tap = create(4, 1, 1, 65536);
  auto chunks = sample_chunks(10, kEnd);
  const size_t first_len = make_chunks(chunks).size();
  auto more = sample_chunks(5);
  for (auto& c : more) c.serial += 100;
  std::vector<Chunk> all = chunks;
  all.insert(all.end(), more.begin(), more.end());
  write_file(dir_ / "two.chk", make_chunks(all));
  ASSERT_NE(STREAM_queuefile(tap, (dir_ / "two.chk").c_str(), 0, kEnd), 0u);
  std::vector<Chunk> lookup(200, Chunk{0, 0, 0});
  for (const Chunk& c : all) lookup[c.serial] = c;
  std::vector<std::vector<Chunk>> seen(1);
  drain(tap, 1, &seen, lookup);
  ASSERT_EQ(seen[0].size(), 11u);
  EXPECT_EQ(seen[0].back().type, kEnd);

  seen[0].clear();
  ASSERT_NE(STREAM_queuefile(tap, (dir_ / "two.chk").c_str(), static_cast<int64_t>(first_len), kEnd), 0u);
  drain(tap, 1, &seen, lookup);
  ASSERT_EQ(seen[0].size(), 5u);
  EXPECT_EQ(seen[0][0].serial, 100u);
  STREAM_destroy(tap);
}

TEST_F(StreamTest, InvalidChunksStopRouting) {
  StreamTap* tap = create(4, 1, 1, 65536);
  // Sizes that never complete or never move on, and data chunks whose type
  // is one of the ring's own marks (wrap -1, released -2).
  struct Case {
    uint32_t type, size;
  } cases[] = {{kVid, 1u << 24}, {kVid, 4},         {kVid, 0},
               {0xFFFFFFFFu, 20}, {0xFFFFFFFFu, 8}, {0xFFFFFFFEu, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " size " << std::dec << c.size);
    testing_support::clear_errors();
    auto bytes = make_chunks({{kVid, 0, 20}});
    ByteWriter w;
    w.u32(c.type);
    w.u32(c.size);
    w.u32(0);
    bytes.insert(bytes.end(), w.buffer().begin(), w.buffer().end());
    auto tail = make_chunks({{kVid, 1, 20}});
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    ASSERT_NE(STREAM_queuemem(tap, bytes.data(), static_cast<int64_t>(bytes.size()), kEnd), 0u);
    EXPECT_TRUE(testing_support::error_contains("STREAM - invalid chunk"));
    const uint8_t* got = STREAM_get(tap);
    ASSERT_NE(got, nullptr);
    STREAM_release(tap, got);
    EXPECT_EQ(STREAM_get(tap), nullptr);  // nothing after the bad chunk
    EXPECT_EQ(STREAM_isendofstream(tap), 1);
  }
  STREAM_destroy(tap);
}

TEST_F(StreamTest, QueuedRequestsCancelAndMemoryBounds) {
  StreamTap* tap = create(3, 1, 1, 40000);
  const auto chunks = sample_chunks(300);
  write_file(dir_ / "long.chk", make_chunks(chunks));
  uint32_t a = STREAM_queuefile(tap, (dir_ / "long.chk").c_str(), 0, kEnd);
  const auto mem = make_chunks({{kVid, 500, 30}, {kEnd, 501, 12}, {kVid, 502, 30}});
  uint32_t b = STREAM_queuemem(tap, mem.data(), 0, kEnd, static_cast<int64_t>(mem.size()));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(STREAM_requeststate(tap, b), STREAMREQ_QUEUED);
  STREAM_cancelrequest(tap, b);
  EXPECT_EQ(STREAM_requeststate(tap, b), 0);
  // A length of 0 needs a bound, and the end chunk must lie inside it.
  EXPECT_EQ(STREAM_queuemem(tap, mem.data(), 0, kEnd), 0u);
  EXPECT_EQ(STREAM_queuemem(tap, mem.data(), 0, kEnd, 30), 0u);
  EXPECT_TRUE(testing_support::error_contains("no end chunk within 30 bytes"));
  EXPECT_EQ(STREAM_taprequestid(tap) == a || STREAM_taprequestid(tap) == 0, true);
  STREAM_kill(tap);
  for (int i = 0; i < 2000 && STREAM_state(tap) != STREAM_IDLE; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(STREAM_state(tap), STREAM_IDLE);
  EXPECT_EQ(STREAM_get(tap), nullptr);
  EXPECT_EQ(STREAM_bufferusage(tap), 0);
  STREAM_destroy(tap);
}

namespace {

// Holds a file device's priority ceiling from another thread until it is
// released: operations less urgent than the ceiling wait meanwhile.
class CeilingHold {
 public:
  CeilingHold(int32_t device, int32_t priority) {
    thread_ = std::thread([this, device, priority] { FILESYS_atomic(&Hold, device, priority, this); });
    while (!entered_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CeilingHold() { Release(); }
  void Release() {
    release_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  static int64_t Hold(int32_t, void* argument) {
    auto* h = static_cast<CeilingHold*>(argument);
    h->entered_.store(true);
    while (!h->release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  }
  std::atomic<bool> entered_{false}, release_{false};
  std::thread thread_;
};

template <typename Pred>
bool WaitFor(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(20));
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// A stream whose buffered data lies below its greedy level reads at the
// greedy priority (50), ahead of a device held at 100; at the normal
// priority (150) it waits until the device is free again.
TEST_F(StreamTest, BelowTheGreedyLevelReadsPassAHeldDevice) {
  const auto chunks = sample_chunks(100);
  write_file(dir_ / "greedy.chk", make_chunks(chunks));
  const std::string path = dir_ / "greedy.chk";
  const int32_t device = FILE_namedevice(path.c_str());
  for (const bool greedy : {false, true}) {
    SCOPED_TRACE(greedy ? "greedy" : "normal");
    StreamTap* tap = create(4, 1, 1, 65536);
    ASSERT_NE(tap, nullptr);
    if (greedy) STREAM_setgreedylevel(tap, 30000);  // usage 0 lies below it
    {
      CeilingHold hold(device, 100);
      ASSERT_NE(STREAM_queuefile(tap, path.c_str(), 0, kEnd), 0u);
      if (greedy) {
        EXPECT_TRUE(WaitFor([&] { return STREAM_gettable(tap) > 0; }));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(STREAM_gettable(tap), 0);  // its open waits behind the ceiling
      }
    }
    EXPECT_TRUE(WaitFor([&] { return STREAM_gettable(tap) > 0; }));
    STREAM_destroy(tap);
  }
}

// Cancelling a request that has been read takes its chunks out of the
// taps: the oldest one's from the front, a later one's in place behind the
// chunks still waiting.
TEST_F(StreamTest, ACancelledReadRequestLosesItsChunks) {
  const auto first = make_chunks({{kVid, 1, 40}, {kVid, 2, 60}, {kEnd, 3, 12}});
  const auto second = make_chunks({{kVid, 11, 100}, {kEnd, 12, 12}});
  for (const bool cancelOldest : {true, false}) {
    SCOPED_TRACE(cancelOldest ? "oldest" : "newest");
    StreamTap* tap = create(4, 1, 1, 65536);
    ASSERT_NE(tap, nullptr);
    const uint32_t a = STREAM_queuemem(tap, first.data(), static_cast<int64_t>(first.size()), kEnd);
    const uint32_t b = STREAM_queuemem(tap, second.data(), static_cast<int64_t>(second.size()), kEnd);
    ASSERT_TRUE(WaitFor([&] { return STREAM_requeststate(tap, b) == STREAMREQ_READ; }));
    ASSERT_EQ(STREAM_gettable(tap), 112 + 112);
    STREAM_cancelrequest(tap, cancelOldest ? a : b);
    EXPECT_EQ(STREAM_requeststate(tap, cancelOldest ? a : b), STREAMREQ_CANCELLED);
    EXPECT_EQ(STREAM_gettable(tap), 112);
    EXPECT_EQ(STREAM_bufferusage(tap), 112);
    std::vector<uint32_t> serials;
    while (const uint8_t* c = STREAM_get(tap)) {
      ByteReader r(c + 8, 4);
      serials.push_back(r.u32());
      STREAM_release(tap, c);
    }
    EXPECT_EQ(serials, cancelOldest ? (std::vector<uint32_t>{11, 12}) : (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(STREAM_bufferusage(tap), 0);
    STREAM_destroy(tap);
  }
}
