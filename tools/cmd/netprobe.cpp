// netprobe: drives the connection manager from the command line and prints
// its events, one line each ("event <code> ...").  127.0.0.0/8 only.
//
//   netprobe host <port> <seconds> [password]
//       Hosts a UDP game (TCP beside it) and echoes every data message back
//       to its sender until the time is up.
//   netprobe find <port> <milliseconds>
//       Broadcasts a find on 127.255.255.255 to the port and lists the games.
//   netprobe join <port> <count> [password]
//       Connects to the game at 127.0.0.1:<port>, sends <count> numbered
//       messages and waits (bounded) for all of them to come back in order.
//
// The exit status is 0 on success.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiln/net/conman.h"
#include "kiln/net/dgram.h"
#include "kiln/net/netdev.h"
#include "tools/lib/tool_help.h"

namespace {

const NetGuid kSession = NETGUID_make(0x8A0C3F21, 0x4E17, 0x11D2, {0x9C, 0x11, 0x00, 0x60, 0x8C, 0x12, 0x34, 0x56});

int32_t ms_now() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
int32_t ms_rate() { return 1000; }
int32_t ms_wait() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
const NetClock kClock{ms_now, ms_rate, ms_wait};

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_echoes;
std::atomic<int32_t> g_connected{0}, g_failed{0}, g_finddone{0};
ConmanHost* g_host = nullptr;

int32_t host_events(void*, const NetPeerInfo* player, const ConmanEvent* e) {
  if (e->code == CONMAN_DATA) {
    // Echo: the packet goes back to its sender; refused sends are offered again.
    return CONMAN_sendplayer(g_host, player, e->data, e->length) ? 1 : 0;
  }
  std::printf("event %d %s\n", e->code, player ? player->longname : "");
  std::fflush(stdout);
  return 1;
}

int32_t client_events(void*, const NetPeerInfo*, const ConmanEvent* e) {
  if (e->code == CONMAN_DATA) {
    const uint8_t* p = static_cast<const uint8_t*>(e->data);
    std::lock_guard<std::mutex> h(g_lock);
    g_echoes.emplace_back(p, p + e->length);
    return 1;
  }
  if (e->code == CONMAN_FOUND) {
    NetGameDesc d{};
    NETGAMEDESC_decode(e->bytes + 20, NETGAMEDESC_BYTES, &d);
    int32_t players = 0;
    std::memcpy(&players, e->bytes + 72, 4);
    std::printf("event 0 game \"%s\" players %d\n", d.name, players);
  } else if (e->code == CONMAN_CONNECTFAILED) {
    int32_t reason = 0;
    std::memcpy(&reason, e->bytes, 4);
    std::printf("event 5 reason %d\n", reason);
    g_failed = 1;
  } else {
    std::printf("event %d\n", e->code);
  }
  if (e->code == CONMAN_CONNECTED) g_connected = 1;
  if (e->code == CONMAN_FINDDONE) g_finddone = 1;
  std::fflush(stdout);
  return 1;
}

void pump_loop(std::atomic<bool>* stop) {
  while (!stop->load()) {
    NETDEV_pollall();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

long number(const char* s, long lo, long hi) {
  const long v = std::strtol(s, nullptr, 10);
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: netprobe host <port> <seconds> [password] | find <port> <ms> | join <port> <count> [password]\n")) return 0;
  if (argc < 4) {
    std::fprintf(stderr, "usage: netprobe host <port> <seconds> [password] | find <port> <ms> | join <port> <count> [password]\n");
    return 2;
  }
  NETDEV_setclock(&kClock);
  CONNpackettimeout.store(15 * 1000);
  CONNgatherretry.store(100);
  UDP_register("UDP");
  std::atomic<bool> stop{false};
  std::thread pump(pump_loop, &stop);
  const std::string mode = argv[1];
  const int32_t port = static_cast<int32_t>(number(argv[2], 0, 65535));
  int status = 1;
  if (mode == "host") {
    NetGameDesc d{};
    std::strcpy(d.name, "netprobe");
    d.playerlimit = 8;
    g_host = CONMAN_hostcreate(host_events, &NETGUID_UDP, &kSession, &d, nullptr, port, argc > 4 ? argv[4] : nullptr);
    if (g_host) {
      std::printf("hosting on %d\n", CONMAN_hostport(g_host));
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(number(argv[3], 1, 3600)));
      CONMAN_hostdestroy(g_host);
      status = 0;
    }
  } else {
    NetPeerInfo self{};
    std::strcpy(self.longname, "netprobe client");
    std::strcpy(self.shortname, "probe");
    ConmanClient* c = CONMAN_clientcreate(client_events, &NETGUID_UDP, &kSession, &self, nullptr, 0);
    if (c && mode == "find") {
      DGRAM_setbroadcast("127.255.255.255", port);
      CONMAN_findgames(c, static_cast<int32_t>(number(argv[3], 1, 60000)));
      for (int i = 0; i < 70000 && !g_finddone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      status = g_finddone.load() ? 0 : 1;
    } else if (c && mode == "join") {
      const NetAddress at = NETADDR_ipv4(0x7F000001, static_cast<uint16_t>(port));
      CONMAN_connect(c, &at, 60 * 1000, argc > 4 ? argv[4] : nullptr);
      for (int i = 0; i < 60000 && !g_connected.load() && !g_failed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int32_t count = static_cast<int32_t>(number(argv[3], 0, 100000));
      bool sent = g_connected.load() != 0;
      for (int32_t i = 0; i < count && sent; ++i) {
        const uint8_t m[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x5A};
        int tries = 0;
        while (!CONMAN_send(c, m, 3) && tries++ < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sent = tries < 20000;
      }
      for (int i = 0; i < 30000 && sent; ++i) {
        {
          std::lock_guard<std::mutex> h(g_lock);
          if (static_cast<int32_t>(g_echoes.size()) >= count) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::lock_guard<std::mutex> h(g_lock);
      bool inorder = sent && static_cast<int32_t>(g_echoes.size()) == count;
      for (int32_t i = 0; inorder && i < count; ++i)
        inorder = g_echoes[i].size() == 3 && g_echoes[i][0] == static_cast<uint8_t>(i) &&
                  g_echoes[i][1] == static_cast<uint8_t>(i >> 8);
      std::printf("echoed %zu of %d %s\n", g_echoes.size(), count, inorder ? "in order" : "NOT in order");
      status = inorder ? 0 : 1;
    }
    CONMAN_clientdestroy(c);
  }
  stop = true;
  pump.join();
  return status;
}
