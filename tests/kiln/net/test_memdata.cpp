// tsan: the same-machine link's reader thread.
// The same-machine link: the ring rules on bare blocks, hostile blocks, and
// links inside one process and between two processes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kiln/net/memdata.h"
#include "kiln/net/netdev.h"
#include "spawn.h"
#include "tests/common/error_capture.h"

using nettest::Peer;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a name from the tag, the process id and a random number below 1000000, so that runs side
// by side, or entries left by an earlier run, hardly ever share a channel.
std::string channel(const char* tag) {
  std::random_device rd;
  return std::string("corvanetest_") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000);
}

// Matches part anywhere in a name, so passing the bare channel finds both pipes of a link. A
// directory that cannot be opened gives an empty list too, the same answer as no match.
std::vector<std::string> shm_entries(const std::string& part) {
  std::vector<std::string> found;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strstr(e->d_name, part.c_str())) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

// A block in plain memory, with no second process behind it. The vector starts zeroed, so the read
// position (offset 16) and the write position (offset 20) both begin at 0, and the constructor has
// only the ring size at offset 24 to write.
struct Block {
  Bytes bytes;
  explicit Block(uint32_t S) : bytes(MEMDATA_HEADER + S + 3, 0) { set(24, S); }
  // Offsets count from the start of the block, so a ring offset needs MEMDATA_HEADER added. memcpy
  // lets a word lie at an unaligned offset.
  void set(size_t off, uint32_t v) { std::memcpy(bytes.data() + off, &v, 4); }
  uint32_t get(size_t off) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  }
  int32_t fill(const Bytes& m) { return MEMDATA_fill(bytes.data(), bytes.size(), m.data(), static_cast<uint32_t>(m.size())); }
  // most limits the total held in out, not the number taken by this call: with one message already
  // in out, drain(&out, 2) takes one more. The callback answers 0 at the limit, and the message it
  // was offered stays in the ring for the next drain.
  int32_t drain(std::vector<Bytes>* out, int32_t most = 1 << 20) {
    // The callback is a plain function pointer, so its lambda can capture nothing and gets its
    // state through this struct.
    struct Arg {
      std::vector<Bytes>* out;
      int32_t most;
    } a{out, most};
    return MEMDATA_drain(bytes.data(), bytes.size(), [](void* p, const uint8_t* d, uint32_t n) -> int32_t {
      Arg* a = static_cast<Arg*>(p);
      if (static_cast<int32_t>(a->out->size()) >= a->most) return 0;
      a->out->emplace_back(d, d + n);
      return 1;
    }, &a);
  }
};

Bytes msg(uint8_t tag, size_t n) { return Bytes(n, tag); }

}  // namespace

TEST(MemdataRing, WrapAndExactFit) {
  constexpr size_t kRead = 16, kWrite = 20;
  Block b(64);
  std::vector<Bytes> got;
  // Each message takes 4 + 20 = 24 bytes, a length word and then the data, so two of them end at
  // 48.
  ASSERT_EQ(b.fill(msg(1, 20)), 1);
  ASSERT_EQ(b.fill(msg(2, 20)), 1);
  EXPECT_EQ(b.get(kWrite), 48u);
  // Reading one message moves the read position to 24. A third message at 48 would end at 72, past
  // 64, and one at 0 would end at 24, level with the read position, which would look like an empty
  // ring.
  ASSERT_EQ(b.drain(&got, 1), 1);
  // 24 more bytes do not fit before the end, nor before the read position.
  EXPECT_EQ(b.fill(msg(3, 20)), 0);
  ASSERT_EQ(b.drain(&got, 2), 1);
  EXPECT_EQ(b.get(kRead), 48u);
  // Now it fits at the start, behind a zero length word at 48.
  ASSERT_EQ(b.fill(msg(3, 20)), 1);
  EXPECT_EQ(b.get(MEMDATA_HEADER + 48), 0u);
  EXPECT_EQ(b.get(kWrite), 24u);
  ASSERT_EQ(b.drain(&got), 1);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], msg(3, 20));

  // Exactly 4 + L left before the end: the message fits without wrapping
  // and the write position comes back to 0.
  Block e(64);
  // A message of 28 takes 32 bytes, half the ring. Once the first is drained the second lies from
  // 32 to 64, and its end is stored as 0, not 64. The reader stands at 32 by then, so 0 is free
  // for the write position.
  ASSERT_EQ(e.fill(msg(4, 28)), 1);
  got.clear();
  ASSERT_EQ(e.drain(&got), 1);
  ASSERT_EQ(e.fill(msg(5, 28)), 1);
  EXPECT_EQ(e.get(MEMDATA_HEADER + 32), 28u);
  EXPECT_EQ(e.get(kWrite), 0u);
  ASSERT_EQ(e.drain(&got), 1);
  EXPECT_EQ(got[1], msg(5, 28));
  EXPECT_EQ(e.get(kRead), 0u);
  // With the reader at 0 the same fit would fill the ring completely: refused.
  Block f(64);
  // Nothing is drained here, so the second message would bring the write position to 0 while the
  // read position is still 0. Equal positions mean empty, and both messages would be lost to the
  // reader.
  ASSERT_EQ(f.fill(msg(6, 28)), 1);
  EXPECT_EQ(f.fill(msg(7, 28)), 0);
}

// Each row puts one inconsistent set of header words or length into a block. drain must answer -1
// before it hands over a single message, since the other process can write anything into shared
// memory.
TEST(MemdataRing, HostileBlocksAreRefused) {
  struct Row {
    const char* what;
    uint32_t S, r, w;
    uint32_t at, length;  // a length word written at ring offset `at`
  };
  // The last row needs care with arithmetic: 40 + 4 + 0xFFFFFFF0 wraps to 28 in 32 bits, which
  // looks like a place inside the ring. In the row before it the sum is 74, plainly past 64. In
  // the row with length 20, the message would end at 24 though the writer has only reached 10.
  const Row rows[] = {
      {"size past the block", 4096, 0, 10, 0, 6},
      {"read position past the ring", 64, 70, 10, 0, 6},
      {"write position past the ring", 64, 0, 64, 0, 6},
      {"zero length after the wrap", 64, 0, 10, 0, 0},
      {"zero length before the write position", 64, 8, 40, 8, 0},  // with a message at 0 ending at 8
      {"too near the end before the write position", 64, 61, 63, 0, 6},
      {"length past the write position", 64, 0, 10, 0, 20},
      {"length past the ring end", 64, 40, 10, 40, 30},
      {"length that overflows 32 bits", 64, 40, 10, 40, 0xFFFFFFF0u},
  };
  for (const Row& row : rows) {
    Block b(64);
    b.set(24, row.S);
    b.set(16, row.r);
    b.set(20, row.w);
    if (row.at == 8) b.set(MEMDATA_HEADER, 4);
    if (row.at + 4 <= 64) b.set(MEMDATA_HEADER + row.at, row.length);
    std::vector<Bytes> got;
    EXPECT_EQ(b.drain(&got), -1) << row.what;
    EXPECT_TRUE(got.empty()) << row.what;
  }
  Block ok(64);
  // A zero length word is the mark for going back to the start, so an empty message could not be
  // told from it.
  EXPECT_EQ(MEMDATA_fill(ok.bytes.data(), ok.bytes.size(), "x", 0), -1);  // empty message
  // Ten bytes do not reach even the size word at 24, so the block is refused before the null
  // callback could matter.
  EXPECT_EQ(MEMDATA_drain(ok.bytes.data(), 10, nullptr, nullptr), -1);
}

namespace {

// Messages may arrive on another thread while the test waits, so the lock covers both adding to
// got and counting it.
struct Collector {
  std::mutex m;
  std::vector<Bytes> got;
  int32_t closed = 0;
  size_t count() {
    std::lock_guard<std::mutex> hold(m);
    return got.size();
  }
};

// Copies the bytes, so the test can compare them after the callback has returned. The answer 1
// says the message was taken.
int32_t collect(NetDevice* d, const void* data, int32_t n) {
  Collector* c = static_cast<Collector*>(d->user);
  std::lock_guard<std::mutex> hold(c->m);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c->got.emplace_back(p, p + n);
  return 1;
}

// One deadline serves every device, because waitabort is a plain function with no place for a
// limit of its own. Each prepare moves it to 20 seconds from then.
std::chrono::steady_clock::time_point g_deadline;
int32_t past_deadline(NetDevice*) { return std::chrono::steady_clock::now() > g_deadline; }

void prepare(NetDevice* d, Collector* c) {
  d->user = c;
  d->receive = collect;
  d->waitabort = past_deadline;
  d->closed = [](NetDevice* x) { static_cast<Collector*>(x->user)->closed++; };
  g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
}

// Tests the condition before the clock, so a condition that already holds succeeds without a
// sleep.
bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Same message shape as the peer program: number, then number % 200 bytes.
Bytes numbered(int32_t n) {
  Bytes b(4 + static_cast<size_t>(n % 200));
  std::memcpy(b.data(), &n, 4);
  for (size_t k = 4; k < b.size(); ++k) b[k] = static_cast<uint8_t>(n + k);
  return b;
}

}  // namespace

TEST(MemdataLink, InProcessPair) {
  const std::string ch = channel("pair");
  // The last argument chooses between a side's own pipe and its partner's: the client's own pipe
  // is the one the server sees as the other.
  EXPECT_EQ(MEMDATA_pipename(ch.c_str(), MEMDATA_CLIENT, true), "/" + ch + "_CLIENTPipe");
  EXPECT_EQ(MEMDATA_pipename(ch.c_str(), MEMDATA_SERVER, false), "/" + ch + "_CLIENTPipe");
  EXPECT_EQ(MEMDATA_pipename("../etc", MEMDATA_SERVER, true), "");
  testing_support::clear_errors();
  NetDevice bad{};
  EXPECT_EQ(MEMDATA_deviceopen(&bad, "a/b", 4096, MEMDATA_SERVER), 0);
  EXPECT_TRUE(testing_support::error_contains("MEMDATA_open - BAD CHANNEL NAME"));

  NetDevice server{}, client{}, second{};
  Collector cs, cc, c2;
  prepare(&server, &cs);
  prepare(&client, &cc);
  prepare(&second, &c2);
  int64_t rs = 0;
  // Opening waits for the other side, so the server needs a thread of its own while this one opens
  // the client. rs is read after the join.
  std::thread t([&] { rs = MEMDATA_deviceopen(&server, ch.c_str(), 256, MEMDATA_SERVER); });
  // Until the server's pipe exists, a second server could take the name.
  ASSERT_TRUE(wait_for([&] { return !shm_entries(ch + "_SERVERPipe").empty(); }));
  EXPECT_EQ(MEMDATA_deviceopen(&second, ch.c_str(), 256, MEMDATA_SERVER), 0);
  const int64_t rc = MEMDATA_deviceopen(&client, ch.c_str(), 256, MEMDATA_CLIENT);
  t.join();
  ASSERT_NE(rs, 0);
  ASSERT_NE(rc, 0);
  EXPECT_EQ(server.kind, NETKIND_MEMDATA);
  EXPECT_EQ(server.ackinterval, 1);
  EXPECT_TRUE(shm_entries(ch).empty());  // both names are gone once attached

  // Messages of 4 to 43 bytes add up to about 8000 bytes with their length words, far more than
  // the 256 asked for, so the ring wraps many times. A send that answers 0 is tried again.
  for (int32_t i = 0; i < 300; ++i) {
    const Bytes m = numbered(i % 40);
    while (!NETDEV_send(&client, m.data(), static_cast<uint32_t>(m.size())))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_TRUE(wait_for([&] { return cs.count() == 300; }));
  // got is read without the lock here, since all 300 messages have arrived and no more are sent.
  for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(cs.got[static_cast<size_t>(i)], numbered(i % 40));
  testing_support::clear_errors();
  EXPECT_EQ(NETDEV_send(&client, "x", 0), 0);
  EXPECT_TRUE(testing_support::error_contains("MEMDATA_send - BAD MESSAGE LENGTH 0"));

  // Closing one side: the other's next poll finds an attach word of 0.
  EXPECT_EQ(NETDEV_close(&client), 1);
  MEMDATA_poll(&server);
  EXPECT_EQ(server.alive.load(), 0);
  EXPECT_EQ(cs.closed, 1);
  // Going down is not closing: the server still needs its own close, which answers 1 once and 0
  // after that.
  EXPECT_EQ(NETDEV_close(&server), 1);
  EXPECT_EQ(NETDEV_close(&server), 0);
}

TEST(MemdataLink, TwoProcessesExchangeAcrossWraps) {
  const std::string ch = channel("xchg");
  constexpr int32_t kCount = 1000;
  Peer peer({"memdata", ch, std::to_string(kCount), "4096"});
  ASSERT_TRUE(peer.started());
  NetDevice d{};
  Collector c;
  prepare(&d, &c);
  ASSERT_NE(MEMDATA_deviceopen(&d, ch.c_str(), 4096, MEMDATA_SERVER), 0);
  int32_t sent = 0;
  // Both sides send at the same time. When a send is refused the loop breaks instead of spinning,
  // so wait_for can check its deadline, and sent keeps the place for the next round.
  ASSERT_TRUE(wait_for([&] {
    while (sent < kCount) {
      const Bytes m = numbered(sent);
      if (!NETDEV_send(&d, m.data(), static_cast<uint32_t>(m.size()))) break;
      ++sent;
    }
    return sent == kCount && c.count() == static_cast<size_t>(kCount);
  }));
  for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(c.got[static_cast<size_t>(i)], numbered(i));
  EXPECT_EQ(NETDEV_close(&d), 1);
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(shm_entries(ch).empty());
}

TEST(MemdataLink, KilledPeerTimesOutAndANewLinkOpens) {
  const std::string ch = channel("kill");
  CONNpackettimeout.store(20);
  {
    Peer peer({"memdata-idle", ch});
    NetDevice d{};
    Collector c;
    prepare(&d, &c);
    ASSERT_NE(MEMDATA_deviceopen(&d, ch.c_str(), 4096, MEMDATA_SERVER), 0);
    ASSERT_TRUE(peer.said("connected"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A killed process cannot clear its attach word as a close does, so silence is the only sign
    // left. With the time-out at 20, the device must go down on the 20th or 21st poll.
    peer.kill9();
    int32_t polls = 0;
    while (d.alive.load() != 0 && polls < 1000) {
      NETDEV_pollall();
      ++polls;
    }
    EXPECT_GE(polls, 20);
    EXPECT_LE(polls, 21);
    EXPECT_EQ(c.closed, 1);
    EXPECT_EQ(NETDEV_close(&d), 1);
  }
  {
    // The same channel opens again at once, and a normal close ends the peer.
    Peer peer({"memdata-idle", ch});
    NetDevice d{};
    Collector c;
    prepare(&d, &c);
    ASSERT_NE(MEMDATA_deviceopen(&d, ch.c_str(), 4096, MEMDATA_SERVER), 0);
    ASSERT_TRUE(peer.said("connected"));
    EXPECT_EQ(NETDEV_close(&d), 1);
    EXPECT_EQ(peer.wait(), 0);
  }
  CONNpackettimeout.store(400);
  EXPECT_TRUE(shm_entries(ch).empty());
}

TEST(MemdataLink, LeftoverOfADeadProcessIsRemoved) {
  const std::string ch = channel("left");
  {
    Peer abandon({"memdata-abandon", ch});
    ASSERT_EQ(abandon.wait(), 0);
  }
  // The program has ended but its server pipe is still there. The open below must clear it away,
  // unlike the pair test, where the name belongs to a living server and a second one is refused.
  ASSERT_EQ(shm_entries(ch + "_SERVERPipe").size(), 1u);
  Peer peer({"memdata-idle", ch});
  NetDevice d{};
  Collector c;
  prepare(&d, &c);
  ASSERT_NE(MEMDATA_deviceopen(&d, ch.c_str(), 4096, MEMDATA_SERVER), 0);
  ASSERT_TRUE(peer.said("connected"));
  EXPECT_EQ(NETDEV_close(&d), 1);
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(shm_entries(ch).empty());
}
