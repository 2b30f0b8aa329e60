// tsan: the connection manager's threads across processes.
// The connection manager across processes, on 127.0.0.1 only: a netprobe
// host and three netprobe clients, each a program of its own.  Every wait
// is bounded; a program that overstays is killed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "spawn.h"

namespace {

using nettest::Peer;

// The number the program prints after the text (waits for its line).
std::string value_after(Peer& p, const std::string& text) {
  if (!p.said(text, 20)) return "";
  for (int i = 0; i < 2000; ++i) {
    const std::string& out = p.output();
    const size_t at = out.find(text) + text.size();
    const size_t end = out.find_first_not_of("0123456789", at);
    if (end != std::string::npos && end > at) return out.substr(at, end - at);
    p.said(text + "\n", 0);  // reads what has come
    usleep(1000);
  }
  return "";
}

// A UDP client through a relay that loses, duplicates and reorders; a UDP
// client whose gathering datagrams are all lost, so it links over TCP; and
// a same-machine client.  Each echoes 500 messages through the host and
// gets them back in order.  A find on 127.255.255.255 lists the host.
TEST(NetProbe, HostAndThreeClientsEchoFiveHundredEachWay) {
  const std::string channel = "netprobe" + std::to_string(getpid()) + "_" + std::to_string(std::rand() % 100000);
  Peer host("netprobe", {"host", "0", "90", "--local", channel, "--players", "3"});
  ASSERT_TRUE(host.started());
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  Peer lossy("udpshim", {"0", port, "40", "10", "5", "5", "90"});
  Peer blocked("udpshim", {"0", port, "41", "100", "0", "0", "90", "--tcp"});
  const std::string lossyport = value_after(lossy, "udpshim ");
  const std::string blockedport = value_after(blocked, "udpshim ");
  ASSERT_FALSE(lossyport.empty());
  ASSERT_FALSE(blockedport.empty());

  // The host ends once its three players have left: find it first.
  Peer find("netprobe", {"find", port, "500"});
  EXPECT_EQ(find.wait(30), 0);
  EXPECT_TRUE(find.said("event 0 game \"netprobe\" players 1", 0)) << find.output();

  Peer local("netprobe", {"local", channel, "500"});
  Peer udp("netprobe", {"join", lossyport, "500"});
  Peer tcp("netprobe", {"join", blockedport, "500"});
  for (Peer* client : {&local, &udp, &tcp}) {
    EXPECT_EQ(client->wait(90), 0);
    EXPECT_TRUE(client->said("event 4", 0)) << client->output();
    EXPECT_TRUE(client->said("echoed 500 of 500 in order", 0)) << client->output();
  }

  // The host saw all three join (one over the same-machine link) and leave.
  EXPECT_EQ(host.wait(30), 0) << host.output();
  EXPECT_TRUE(host.said("players joined 3 left 3", 0)) << host.output();
  EXPECT_TRUE(host.said("(same machine)", 0));
}

}  // namespace
