// udpshim: a loopback UDP relay with seeded loss, duplication and reordering.
//
//   udpshim <relay port> <target port> [seed] [drop %] [dup %] [reorder %] [seconds] [--tcp]
//
// Relays between clients on 127.0.0.1 and the target port on 127.0.0.1 for
// the given time (default 60 s), then prints the counts.  --tcp also passes
// TCP connections to the relay's port number through to the target's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/lib/udpshim.h"
#include "tools/lib/tool_help.h"

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: udpshim <relay port> <target port> [seed] [drop %] [dup %] [reorder %] [seconds] [--tcp]\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "udpshim",
                         "usage: udpshim <relay port> <target port> [seed] [drop %] [dup %] [reorder %] [seconds] "
                         "[--tcp]\n",
                         {{"--tcp", false}}))
    return 2;
  if (argc < 3) {
    std::fprintf(stderr, "usage: udpshim <relay port> <target port> [seed] [drop %%] [dup %%] [reorder %%] [seconds] [--tcp]\n");
    return 2;
  }
  bool tcp = false;
  if (argc > 3 && std::strcmp(argv[argc - 1], "--tcp") == 0) {
    tcp = true;
    --argc;
  }
  auto arg = [&](int i, long fallback, long lo, long hi) {
    const long v = argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
    return v < lo ? lo : v > hi ? hi : v;
  };
  tools::UdpShimConfig c;
  c.port = static_cast<uint16_t>(arg(1, 0, 0, 65535));
  c.target = static_cast<uint16_t>(arg(2, 0, 1, 65535));
  c.seed = static_cast<uint32_t>(arg(3, 1, 0, 0x7FFFFFFF));
  c.droppercent = static_cast<int32_t>(arg(4, 0, 0, 100));
  c.duppercent = static_cast<int32_t>(arg(5, 0, 0, 100));
  c.reorderpercent = static_cast<int32_t>(arg(6, 0, 0, 100));
  c.tcp = tcp;
  const long seconds = arg(7, 60, 1, 3600);
  tools::UdpShim shim(c);
  if (!shim.ok()) {
    std::fprintf(stderr, "udpshim: cannot bind port %u\n", c.port);
    return 1;
  }
  std::printf("udpshim %u -> %u\n", shim.port(), c.target);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("relayed %lld dropped %lld\n", static_cast<long long>(shim.relayed()),
              static_cast<long long>(shim.dropped()));
  return 0;
}
