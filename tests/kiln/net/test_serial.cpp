// tsan: the serial ports' shared I/O thread.
// Serial line buffers over socket pairs, and the reliable packet layer over
// a pseudo-terminal between two processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/timer.h"
#include "kiln/net/packet.h"
#include "kiln/net/serial.h"
#include "spawn.h"

using nettest::Peer;

namespace {

using Bytes = std::vector<uint8_t>;

// Calls done about once a millisecond for up to 20 seconds. The condition may do work of its own,
// such as reading or sending a little more, so callers keep their progress in captured variables.
bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The step of 31 is odd, so the values repeat only after 256 bytes and a shifted or lost byte
// shows up in a comparison; the seed tells one transfer from another.
Bytes pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  return b;
}

// Reads from a non-blocking descriptor until `want` bytes came (bounded).
Bytes read_all(int fd, size_t want) {
  Bytes got;
  // The result is ignored: on a timeout the short buffer is returned and fails the caller's
  // comparison. A read that finds nothing yet is simply tried again.
  wait_for([&] {
    uint8_t buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
    return got.size() >= want;
  });
  return got;
}

}  // namespace

TEST(SerialBuffers, RingsTakeWhatFitsAndWrap) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  const int32_t port = SERIAL_attach(-1, sv[0]);
  // Port -1 asks for a free port, taken from the top: 15 first, then 14 and 13 as the next test
  // shows.
  ASSERT_EQ(port, 15);
  EXPECT_EQ(SERIAL_threadrunning(), 1);
  EXPECT_EQ(SERIAL_attach(15, sv[0]), -1);  // in use

  // Sending: 400 bytes, drained, then 300 that run past the ring's end.
  const Bytes a = pattern(400, 1), b = pattern(300, 2);
  EXPECT_EQ(SERIAL_write(port, 400, a.data()), 400);
  EXPECT_EQ(read_all(sv[1], 400), a);
  // The far end can hold all 400 bytes before the ring counts them as sent, so the test waits for
  // an empty ring before it writes again. From offset 400, the 300 bytes split into 112 up to the
  // end of the 512-byte ring and 188 from its start.
  ASSERT_TRUE(wait_for([&] { return SERIAL_txfree(port) == SERIAL_RING; }));
  EXPECT_EQ(SERIAL_write(port, 300, b.data()), 300);
  EXPECT_EQ(read_all(sv[1], 300), b);

  // Receiving: 600 bytes from the far end fill the 512-byte ring; reading
  // makes room for the rest.
  const Bytes c = pattern(600, 3);
  ASSERT_EQ(write(sv[1], c.data(), c.size()), 600);
  ASSERT_TRUE(wait_for([&] { return SERIAL_rxavail(port) == SERIAL_RING; }));
  Bytes got(700);
  // A peek copies without consuming, so the count on the next line is still the full ring.
  EXPECT_EQ(SERIAL_peek(port, 10, got.data()), 10);
  EXPECT_EQ(SERIAL_rxavail(port), SERIAL_RING);
  int32_t total = 0;
  ASSERT_TRUE(wait_for([&] {
    // The ring holds 512 of the 600 bytes at first, so the last 88 arrive only after a read has
    // made room. Passing 700 - total keeps each read inside the buffer.
    total += SERIAL_read(port, 700 - total, got.data() + total);
    return total >= 600;
  }));
  got.resize(600);
  EXPECT_EQ(got, c);
  SERIAL_close(port);
  EXPECT_EQ(SERIAL_txfree(port), 0);
  EXPECT_EQ(SERIAL_rxavail(port), 0);
  EXPECT_EQ(SERIAL_write(port, 1, "x"), 0);
  EXPECT_EQ(SERIAL_threadrunning(), 0);
  close(sv[1]);
}

TEST(SerialBuffers, FullRingsAndPortNumbers) {
  // A descriptor that can never be written keeps the bytes waiting.
  int o[2];
  ASSERT_EQ(pipe(o), 0);
  const int32_t stuck = SERIAL_attach(3, o[0]);
  ASSERT_EQ(stuck, 3);
  const Bytes big = pattern(600, 4);
  // SERIAL_write takes what fits and returns that count, here 512 of 600.
  EXPECT_EQ(SERIAL_write(stuck, 600, big.data()), 512);
  EXPECT_EQ(SERIAL_txfree(stuck), 0);
  SERIAL_close(stuck);
  close(o[1]);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int32_t half = SERIAL_attach(-1, p[0]);
  ASSERT_EQ(half, 15);
  EXPECT_EQ(SERIAL_write(half, 462, big.data()), 462);
  // SERIAL_writeall takes everything or nothing: with 512 - 462 = 50 bytes free, 100 are refused
  // and leave the ring as it was, while exactly 50 still fit.
  EXPECT_EQ(SERIAL_writeall(half, 100, big.data()), 0);
  EXPECT_EQ(SERIAL_txfree(half), 50);
  EXPECT_EQ(SERIAL_writeall(half, 50, big.data()), 50);

  int q[2];
  ASSERT_EQ(pipe(q), 0);
  EXPECT_EQ(SERIAL_attach(-1, q[0]), 14);
  int r[2];
  ASSERT_EQ(pipe(r), 0);
  EXPECT_EQ(SERIAL_attach(-1, r[0]), 13);
  // Ports end at 15, so 16 is refused and r[1] stays with the test, which closes it below.
  EXPECT_EQ(SERIAL_attach(16, r[1]), -1);
  SERIAL_closeall();
  EXPECT_EQ(SERIAL_threadrunning(), 0);
  for (int fd : {p[1], q[1], r[1]}) close(fd);
}

namespace {
// The mutex guards got between the receive callback and the test thread, which polls count() while
// packets arrive.
struct Collector {
  std::mutex m;
  std::vector<Bytes> got;
  size_t count() {
    std::lock_guard<std::mutex> hold(m);
    return got.size();
  }
};
int32_t collect(NetDevice* d, const void* data, int32_t n) {
  Collector* c = static_cast<Collector*>(d->user);
  std::lock_guard<std::mutex> hold(c->m);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c->got.emplace_back(p, p + n);
  return 1;
}
// Packet n holds its number in 4 bytes and then n % 200 filler bytes. The longest has 4 + 199 =
// 203 bytes, which stays under the 250-byte limit the device is opened with.
Bytes numbered(int32_t n) {
  Bytes b(4 + static_cast<size_t>(n % 200));
  std::memcpy(b.data(), &n, 4);
  for (size_t k = 4; k < b.size(); ++k) b[k] = static_cast<uint8_t>(n + k);
  return b;
}
// A global because the waitabort lambda has to convert to a plain function pointer and so cannot
// capture a local.
std::chrono::steady_clock::time_point g_deadline;
}  // namespace

TEST(SerialBuffers, ReliableLayerOverAPseudoTerminalBetweenTwoProcesses) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  // Our own slave descriptor keeps the pair from hanging up until the peer
  // has opened its side; raw at once, so nothing is echoed.
  const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(keep, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(keep, TCSANOW, &t), 0);

  const int32_t port = SERIAL_attach(-1, master);
  ASSERT_GE(port, 0);
  TIMER_init(128);
  constexpr int32_t kCount = 500;
  Peer peer({"serial", slave, std::to_string(kCount)});
  ASSERT_TRUE(peer.started());

  NetDevice d{};
  Collector c;
  d.user = &c;
  d.receive = collect;
  // The line's operations get their port number through this word, so it must be set before the
  // open.
  d.lineword[0] = static_cast<uintptr_t>(port);
  g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  d.waitabort = [](NetDevice*) -> int32_t { return std::chrono::steady_clock::now() > g_deadline; };
  ASSERT_EQ(NETDEV_open(&d, &PACKET_ops, &SERIAL_lineops, 250, 4), 1);
  int32_t sent = 0;
  // Each pass sends until the layer refuses a packet, then lets wait_for sleep and try again; sent
  // lives outside the lambda so the next pass resumes with the refused packet. The wait ends only
  // when all 500 are sent and 500 have come back.
  EXPECT_TRUE(wait_for([&] {
    while (sent < kCount) {
      const Bytes m = numbered(sent);
      if (!NETDEV_send(&d, m.data(), static_cast<uint32_t>(m.size()))) break;
      ++sent;
    }
    return sent == kCount && c.count() >= static_cast<size_t>(kCount);
  }));
  // Packets accepted by the layer may still need retransmission, so the device stays open until
  // all are acknowledged. A dead device also ends the wait, as no acknowledgement can be expected
  // then.
  EXPECT_TRUE(wait_for([&] { return PACKET_unacked(&d) == 0 || d.alive.load() == 0; }));
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_EQ(NETDEV_close(&d), 1);
  TIMER_stop();
  SERIAL_close(port);
  close(keep);
  ASSERT_EQ(c.got.size(), static_cast<size_t>(kCount));
  // Comparing by index catches reordering and duplicates as well as damaged bytes. The lock is not
  // taken here because the device is closed and the timer stopped.
  for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(c.got[static_cast<size_t>(i)], numbered(i));
}
