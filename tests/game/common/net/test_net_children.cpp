// tsan: the table of started programs, filled by a test thread and read by the end-signal handler, and the start asked of the thread that starts them
// A test program that ends takes the programs it started with it, whether
// it was stopped by SIGTERM (as ctest stops one past its time) or killed
// (SIGKILL, SIGABRT): the relay a race test starts directly and a tool run
// through the shell and `timeout`.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/common/wall_time.h"
#include "tests/kiln/net/spawn.h"

namespace {

using nettest::Peer;

// The relays started with `target` as their target port that still run
// (a zombie has ended).
std::vector<pid_t> RelaysFor(const std::string& target) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends meanwhile fails the read (which throws): it is
    // no relay that still runs.
    std::string line;
    try {
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      line.assign(std::istreambuf_iterator<char>(cmd), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
      const size_t end = line.find('\0', at);
      words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (words.size() < 3 || words[0].find("udpshim") == std::string::npos || words[2] != target) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    if (state != "Z") found.push_back(pid_t(std::atoi(name.c_str())));
  }
  return found;
}

// Started by the test below as a program of its own: a relay started
// directly and another through run_program's shell and `timeout`, both
// with 15 minutes to live, then it waits to be stopped.
TEST(TestProgramEnd, DISABLED_StartsRelaysAndWaits) {
  const char* target = std::getenv("CORVANE_RELAY_TARGET");
  ASSERT_NE(target, nullptr);
  Peer relay("udpshim", {"0", target, "1", "0", "0", "0", "900"});
  ASSERT_TRUE(relay.said("udpshim ", 30));
  std::thread([target = std::string(target)] {
    std::string out;
    testing_support::run_program("udpshim", "0 " + target + " 1 0 0 0 900", &out, 900);
  }).detach();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(60));
  while (RelaysFor(target).size() < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("relays running\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(testing_support::ScaledSeconds(120)));
}

// However the test program ends, the relays it started end with it: on
// SIGTERM (as ctest stops one past its time) by its handler, on SIGKILL and
// SIGABRT (a failed check) by their parent-death signal.
TEST(TestProgramEnd, TheProgramsItStartedEndWithIt) {
  for (const int sig : {SIGTERM, SIGKILL, SIGABRT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : sig == SIGKILL ? "SIGKILL" : "SIGABRT");
    // A port number as the relays' mark: nothing listens there.
    const std::string target = std::to_string(nettest::FreePort());
    ASSERT_NE(target, "0");
    Peer tests("tests/test_net",
               {"--gtest_also_run_disabled_tests", "--gtest_filter=TestProgramEnd.DISABLED_StartsRelaysAndWaits"}, "",
               {"CORVANE_RELAY_TARGET=" + target});
    ASSERT_TRUE(tests.started());
    ASSERT_TRUE(tests.said("relays running", 60)) << tests.output();
    ASSERT_EQ(RelaysFor(target).size(), 2u) << tests.output();
    tests.signal(sig);
    EXPECT_EQ(tests.wait(30), -1) << "the test program should end by the signal\n" << tests.output();
    // The relays end with it (SIGTERM, a kill after a few seconds).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(20));
    std::vector<pid_t> left = RelaysFor(target);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = RelaysFor(target);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " relays still run";
    for (pid_t pid : left) kill(pid, SIGKILL);
  }
}

}  // namespace
