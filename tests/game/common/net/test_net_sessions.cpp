// tsan: the session's timer tick and the connection manager's threads.
// Game sessions as separate programs (netprobe session), on 127.0.0.1
// only: a host and two joiners are seated 0-2 and chat, one (through a
// lossy UDP relay) is ejected, a wrong version is told 10, the host quits
// and the last joiner hears 12; sign-ons to the stand-in lobby get 4, 6
// and 7 and the server list.  Every wait is bounded; a program that
// overstays is killed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/kiln/net/spawn.h"

namespace {

using nettest::Peer;

// The number the program prints after the text.
std::string value_after(Peer& p, const std::string& text) {
  if (!p.said(text, 20)) return "";
  for (int i = 0; i < 2000; ++i) {
    const std::string& out = p.output();
    const size_t at = out.find(text) + text.size();
    const size_t end = out.find_first_not_of("0123456789", at);
    if (end != std::string::npos && end > at) return out.substr(at, end - at);
    p.said(text + "\n", 0);
    usleep(1000);
  }
  return "";
}

TEST(NetSessions, HostAndTwoJoinersSeatChatEjectRefuseAndTheHostQuits) {
  Peer host("netprobe", {"session", "host", "60", "--players", "2", "--eject", "2", "--name", "Host", "--version",
                         "1.2"});
  ASSERT_TRUE(host.started());
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  EXPECT_TRUE(host.said("seated 0", 5));

  Peer ann("netprobe", {"session", "join", port, "60", "--name", "Ann", "--version", "1.2", "--chat", "hi",
                        "--after", "3"});
  EXPECT_TRUE(ann.said("seated 1", 30)) << ann.output();

  Peer old("netprobe", {"session", "join", port, "30", "--name", "Old", "--version", "1.1"});
  EXPECT_EQ(old.wait(40), 0);
  EXPECT_TRUE(old.said("status 10", 0)) << old.output();
  EXPECT_FALSE(old.said("seated", 0));

  // Bob comes through a relay that loses, duplicates and reorders.
  Peer shim("udpshim", {"0", port, "43", "10", "5", "5", "60", "--tcp"});
  const std::string shimport = value_after(shim, "udpshim ");
  ASSERT_FALSE(shimport.empty());
  Peer bob("netprobe", {"session", "join", shimport, "60", "--name", "Bob", "--version", "1.2"});

  EXPECT_TRUE(host.said("players 7", 40)) << host.output();
  EXPECT_TRUE(host.said("chat 1>-1:hi", 20)) << host.output();
  EXPECT_TRUE(bob.said("chat 1>-1:hi", 20)) << bob.output();
  EXPECT_TRUE(host.said("ejecting 2", 20));
  EXPECT_EQ(bob.wait(40), 0);
  EXPECT_TRUE(bob.said("status 9", 0)) << bob.output();
  EXPECT_EQ(host.wait(40), 0) << host.output();
  EXPECT_TRUE(host.said("quitting", 0));
  EXPECT_EQ(ann.wait(40), 0);
  EXPECT_TRUE(ann.said("status 12", 0)) << ann.output();
}

TEST(NetSessions, SignOnToTheStandInLobbyGetsTheStatesAndTheServerList) {
  Peer lobby("netprobe", {"lobby", "60", "--account", "c12:secret", "--taken", "c13", "--server",
                          "5:131074:127.0.0.1.9400 Harbour"});
  const std::string port = value_after(lobby, "lobby on ");
  ASSERT_FALSE(port.empty()) << lobby.output();
  Peer good("netprobe", {"session", "signon", port, "c12", "secret"});
  EXPECT_EQ(good.wait(40), 0);
  EXPECT_TRUE(good.said("status 4", 0)) << good.output();
  EXPECT_TRUE(good.said("server 5 127.0.0.1.9400 Harbour players 2", 0)) << good.output();
  Peer wrong("netprobe", {"session", "signon", port, "c12", "guess"});
  EXPECT_EQ(wrong.wait(40), 0);
  EXPECT_TRUE(wrong.said("status 6", 0)) << wrong.output();
  Peer taken("netprobe", {"session", "signon", port, "c13", "secret"});
  EXPECT_EQ(taken.wait(40), 0);
  EXPECT_TRUE(taken.said("status 7", 0)) << taken.output();
  // The lobby saw each persona; no password is ever printed.
  EXPECT_TRUE(lobby.said("signon c13 7", 5));
  EXPECT_EQ(lobby.output().find("secret"), std::string::npos);
}

}  // namespace
