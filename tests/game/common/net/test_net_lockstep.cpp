// Two programs (netprobe race) race in lockstep on 127.0.0.1: the host
// starts once both sit, both pass the start barrier, send seeded controls
// through the publisher and hash every merged frame they take; the hashes
// must agree frame for frame, also through a relay that loses, duplicates
// and reorders datagrams.  Failures: a killed player's seat turns into the
// free-seat frame within a second or two while the host races on; a player
// stopped past 8 s is dropped (5); a host that quits ends the game (12)
// once the joiner took every frame the host took; a late member that sends
// start and then nothing stops nobody's race.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kiln/net/spawn.h"

namespace {

using nettest::Peer;

std::string value_after(Peer& p, const std::string& text, int seconds = 20) {
  if (!p.said(text, seconds)) return "";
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

std::vector<std::string> hashes(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("frame ", 0) == 0) lines.push_back(l);
  return lines;
}

void RaceBoth(bool throughRelay, const char* frames) {
  Peer host("netprobe", {"race", "host", frames, "--seed", "5", "--name", "Host"});
  ASSERT_TRUE(host.started());
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  std::string target = port;
  std::unique_ptr<Peer> shim;
  if (throughRelay) {
    shim = std::make_unique<Peer>("udpshim", std::vector<std::string>{"0", port, "17", "10", "5", "5", "55", "--tcp"});
    target = value_after(*shim, "udpshim ");
    ASSERT_FALSE(target.empty());
  }
  Peer ann("netprobe", {"race", "join", target, frames, "--seed", "9", "--name", "Ann"});
  EXPECT_EQ(ann.wait(50), 0) << ann.output();
  EXPECT_EQ(host.wait(10), 0) << host.output();
  const std::string last = std::string("raced ") + frames;
  EXPECT_TRUE(host.said(last, 0)) << host.output();
  EXPECT_TRUE(ann.said(last, 0)) << ann.output();
  const std::vector<std::string> a = hashes(host.output()), b = hashes(ann.output());
  EXPECT_EQ(a.size(), size_t(std::stoi(frames) / 32));
  EXPECT_EQ(a, b);
}

TEST(NetLockstep, TwoProgramsRaceTwentySecondsOnTheSameFrames) { RaceBoth(false, "640"); }

TEST(NetLockstep, ALossyRelayChangesNoFrame) { RaceBoth(true, "320"); }

TEST(NetLockstep, AKilledPlayersSeatBrakesWhileTheHostRacesOn) {
  // The room brakes the seat once its frames stop (a second), long before
  // the link's time-out (about 15 s) removes the player.
  Peer host("netprobe", {"race", "host", "800", "--seed", "5"});
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  Peer ann("netprobe", {"race", "join", port, "800", "--seed", "9"});
  ASSERT_TRUE(ann.said("frame 64 ", 30)) << ann.output();
  ann.kill9();
  EXPECT_TRUE(host.said("seat 1 reads 08 00 1F", 5)) << host.output();
  EXPECT_EQ(host.wait(40), 0) << host.output();
  EXPECT_TRUE(host.said("raced 800", 0));
}

TEST(NetLockstep, APlayerStoppedPastEightSecondsIsDropped) {
  Peer host("netprobe", {"race", "host", "640", "--seed", "5"});
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  Peer ann("netprobe", {"race", "join", port, "640", "--seed", "9"});
  ASSERT_TRUE(ann.said("frame 32 ", 30)) << ann.output();
  ann.signal(SIGSTOP);
  sleep(9);
  ann.signal(SIGCONT);
  EXPECT_EQ(ann.wait(30), 0) << ann.output();
  EXPECT_TRUE(ann.said("status 5", 0)) << ann.output();
}

// A member that comes late, sends 179 and then nothing: the room takes no
// joiner while it races, so the two racers go on and agree on every frame.
TEST(NetLockstep, ALateMemberThatSendsStartAndThenNothingStopsNoRace) {
  Peer host("netprobe", {"race", "host", "640", "--seed", "5", "--name", "Host"});
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  Peer ann("netprobe", {"race", "join", port, "640", "--seed", "9", "--name", "Ann"});
  ASSERT_TRUE(host.said("frame 64 ", 30)) << host.output();
  // It stays for longer than the race takes: the race must end while it is
  // still there.
  Peer late("netprobe", {"race", "silent", port, "--seconds", "120", "--name", "Late"});
  EXPECT_TRUE(late.said("start sent", 30)) << late.output();
  EXPECT_EQ(ann.wait(40), 0) << ann.output();
  EXPECT_EQ(host.wait(10), 0) << host.output();
  EXPECT_TRUE(host.said("raced 640", 0)) << host.output();
  EXPECT_TRUE(ann.said("raced 640", 0)) << ann.output();
  const std::vector<std::string> a = hashes(host.output()), b = hashes(ann.output());
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(late.said("status 11", 0)) << late.output();
  late.kill9();
}

TEST(NetLockstep, AHostThatQuitsEndsTheGame) {
  Peer host("netprobe", {"race", "host", "96", "--seed", "5"});
  const std::string port = value_after(host, "hosting on ");
  ASSERT_FALSE(port.empty()) << host.output();
  Peer ann("netprobe", {"race", "join", port, "640", "--seed", "9"});
  EXPECT_EQ(host.wait(30), 0) << host.output();
  EXPECT_EQ(ann.wait(30), 0) << ann.output();
  EXPECT_TRUE(ann.said("status 12", 0)) << ann.output();
  // Every frame the host took before it left reached the joiner, which
  // took and printed it too, however late it looked (a loaded machine).
  // The host may have sent a frame or two past its last before it left.
  EXPECT_TRUE(host.said("raced 96", 0)) << host.output();
  const size_t at = ann.output().find("raced ");
  ASSERT_NE(at, std::string::npos) << ann.output();
  EXPECT_GE(std::atoi(ann.output().c_str() + at + 6), 96) << ann.output();
  EXPECT_EQ(hashes(ann.output()), hashes(host.output()));
}

}  // namespace
