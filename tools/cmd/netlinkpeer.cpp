// netlinkpeer: the far end of the network core's two-process tests.
//
//   netlinkpeer memdata <channel> <count> <ring size>
//       Opens the client side of a same-machine link, sends <count>
//       numbered messages and takes <count> from the server, then waits for
//       the server to close the link.
//   netlinkpeer memdata-idle <channel>
//       Opens the client side and keeps polling until the link goes down.
//   netlinkpeer memdata-abandon <channel>
//       Creates the server's pipe and ends at once, leaving its name behind
//       as a crashed process would.
//   netlinkpeer serial <tty path> <count>
//       Attaches the terminal to a serial port and runs the reliable packet
//       layer over it: <count> numbered packets each way.
//
// Every wait is bounded; the exit status is 0 on success.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/timer.h"
#include "kiln/net/memdata.h"
#include "kiln/net/netdev.h"
#include "kiln/net/packet.h"
#include "kiln/net/serial.h"
#include "tools/lib/tool_help.h"

namespace {

int32_t report(const char* format, ...) {
  va_list a;
  va_start(a, format);
  std::vfprintf(stderr, format, a);
  va_end(a);
  return 0;
}

using Clock = std::chrono::steady_clock;

struct Received {
  std::mutex m;
  std::vector<int32_t> numbers;
  bool bad = false;
};
Received g_received;

// Messages are a 4-byte number followed by (number % 200) bytes of pattern.
std::vector<uint8_t> message(int32_t n) {
  std::vector<uint8_t> b(4 + static_cast<size_t>(n % 200));
  std::memcpy(b.data(), &n, 4);
  for (size_t k = 4; k < b.size(); ++k) b[k] = static_cast<uint8_t>(n + k);
  return b;
}

int32_t take(NetDevice*, const void* data, int32_t length) {
  std::lock_guard<std::mutex> hold(g_received.m);
  int32_t n = -1;
  if (length >= 4) std::memcpy(&n, data, 4);
  if (n < 0 || message(n) != std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                  static_cast<const uint8_t*>(data) + length))
    g_received.bad = true;
  g_received.numbers.push_back(n);
  return 1;
}

size_t received_count() {
  std::lock_guard<std::mutex> hold(g_received.m);
  return g_received.numbers.size();
}

bool in_order(int32_t count) {
  std::lock_guard<std::mutex> hold(g_received.m);
  if (g_received.bad || static_cast<int32_t>(g_received.numbers.size()) != count) return false;
  for (int32_t i = 0; i < count; ++i)
    if (g_received.numbers[static_cast<size_t>(i)] != i) return false;
  return true;
}

Clock::time_point g_deadline;
int32_t past_deadline(NetDevice*) { return Clock::now() > g_deadline ? 1 : 0; }

// Sends count messages while taking the peer's; false on time-out.
bool exchange(NetDevice* d, int32_t count) {
  int32_t sent = 0;
  while (Clock::now() < g_deadline) {
    while (sent < count) {
      const std::vector<uint8_t> m = message(sent);
      if (!NETDEV_send(d, m.data(), static_cast<uint32_t>(m.size()))) break;
      ++sent;
    }
    if (sent == count && received_count() >= static_cast<size_t>(count)) return true;
    if (d->alive.load() == 0) return false;
    usleep(200);
  }
  return false;
}

int run_memdata(const char* channel, int32_t count, int32_t size) {
  NetDevice d{};
  d.receive = take;
  d.waitabort = past_deadline;
  if (!MEMDATA_deviceopen(&d, channel, size, MEMDATA_CLIENT)) return 3;
  if (!exchange(&d, count) || !in_order(count)) return 4;
  // The server closes first; our next poll sees its attach word go.
  while (d.alive.load() != 0 && Clock::now() < g_deadline) {
    NETDEV_pollall();
    usleep(1000);
  }
  const int status = d.alive.load() == 0 ? 0 : 5;
  NETDEV_close(&d);
  return status;
}

int run_idle(const char* channel) {
  NetDevice d{};
  d.receive = take;
  d.waitabort = past_deadline;
  if (!MEMDATA_deviceopen(&d, channel, 4096, MEMDATA_CLIENT)) return 3;
  std::printf("connected\n");
  std::fflush(stdout);
  while (d.alive.load() != 0 && Clock::now() < g_deadline) {
    NETDEV_pollall();
    usleep(1000);
  }
  NETDEV_close(&d);
  return 0;
}

int run_abandon(const char* channel) {
  NetDevice d{};
  d.waitabort = [](NetDevice*) -> int32_t { _exit(0); };
  MEMDATA_deviceopen(&d, channel, 4096, MEMDATA_SERVER);
  return 6;
}

int run_serial(const char* path, int32_t count) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return 3;
  const int32_t port = SERIAL_attach(-1, fd);
  if (port < 0) return 3;
  TIMER_init(128);
  NetDevice d{};
  d.lineword[0] = static_cast<uintptr_t>(port);
  d.receive = take;
  d.waitabort = past_deadline;
  int status = 0;
  if (!NETDEV_open(&d, &PACKET_ops, &SERIAL_lineops, 250, 4)) status = 4;
  if (!status && (!exchange(&d, count) || !in_order(count))) status = 5;
  // Wait until the peer has acknowledged everything before saying goodbye.
  while (!status && PACKET_unacked(&d) > 0 && d.alive.load() != 0 && Clock::now() < g_deadline) usleep(1000);
  NETDEV_close(&d);
  TIMER_stop();
  SERIAL_close(port);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: netlinkpeer memdata|memdata-idle|memdata-abandon|serial ...\nThe far end of the network link tests.\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "netlinkpeer",
                         "usage: netlinkpeer memdata|memdata-idle|memdata-abandon|serial ...\n", {}))
    return 2;
  KILN_seterrorcallback(report);
  g_deadline = Clock::now() + std::chrono::seconds(60);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "memdata" && argc == 5) return run_memdata(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "memdata-idle" && argc == 3) return run_idle(argv[2]);
  if (mode == "memdata-abandon" && argc == 3) return run_abandon(argv[2]);
  if (mode == "serial" && argc == 4) return run_serial(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: netlinkpeer memdata|memdata-idle|memdata-abandon|serial ...\n");
  return 2;
}
