// Starts one of the build's programs (netlinkpeer unless named) as a second
// process and waits for it with a bound; optionally in its own folder with
// variables added to (or replacing those of) this process's environment.
// Also a loopback port free for both UDP and TCP, for such a program.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/child_programs.h"
#include "tests/common/wall_time.h"

namespace nettest {

class Peer {
 public:
  explicit Peer(std::vector<std::string> args) : Peer("netlinkpeer", std::move(args)) {}
  // Another program of the build.
  Peer(const std::string& program, std::vector<std::string> args) : Peer(program, std::move(args), "", {}) {}
  // In folder `dir` ("": this one) with `env` ("NAME=value" each) added;
  // with `mergeStderr` its standard error is read as its output too.
  Peer(const std::string& program, std::vector<std::string> args, const std::string& dir,
       std::vector<std::string> env, bool mergeStderr = false) {
    testing_support::ChildLaunch launch;
    launch.argv = {std::string(CORVANE_BINARY_DIR) + "/" + program};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = std::move(env);
    launch.dir = dir;
    launch.mergeStderr = mergeStderr;
    pid_ = testing_support::SpawnChild(launch, &out_, true);
  }
  // True once the program has written the text to its standard output (0
  // seconds: already written).  A wait gives the program at least
  // kLeastSeconds: the bound only ends a run that went wrong, and a loaded
  // machine may take many times the usual time.
  static constexpr int kLeastSeconds = 90;
  bool said(const std::string& text, int seconds = 30) {
    if (seconds > 0 && seconds < kLeastSeconds) seconds = kLeastSeconds;
    seconds = testing_support::ScaledSeconds(seconds);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) output_.append(buf, static_cast<size_t>(n));
      else if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // What it has written so far (read by said()).
  const std::string& output() const { return output_; }
  ~Peer() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      testing_support::ReapChild(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool started() const { return pid_ > 0; }
  // True once the program has ended (its status is kept for wait()).
  bool exited() {
    if (pid_ > 0 && !done_) {
      int st = 0;
      if (testing_support::ReapChild(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
    }
    return pid_ <= 0 || done_;
  }
  pid_t pid() const { return pid_; }
  // Sends a signal while the program has not been reaped (a reaped
  // program's number may already belong to another test's program).
  void signal(int sig) {
    if (!exited()) kill(pid_, sig);
  }
  // The exit status, or -1 when it did not exit normally within the time.
  int wait(int seconds = 60) {
    if (seconds < kLeastSeconds) seconds = kLeastSeconds;
    seconds = testing_support::ScaledSeconds(seconds);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid_ > 0 && !done_) {
      int st = 0;
      const pid_t r = testing_support::ReapChild(pid_, &st, WNOHANG);
      if (r == pid_) {
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        testing_support::ReapChild(pid_, nullptr, 0);
        done_ = true;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
  }
  // Its status once it ended within `seconds` (its output read
  // meanwhile); -1, and killed, when it did not.
  int endsWithin(int seconds) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(seconds));
    while (!exited() && std::chrono::steady_clock::now() < end) {
      said("\x01", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited()) {
      kill9();
      return -1;
    }
    said("\x01", 0);
    return wait(1);
  }
  void kill9() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      testing_support::ReapChild(pid_, nullptr, 0);
      done_ = true;
      status_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  bool done_ = false;
  int status_ = -1;
};

// A port free for both UDP and TCP on 127.0.0.1 just now.
inline int FreePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (u < 0 || bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(u, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (u >= 0) close(u);
      continue;
    }
    const int t = socket(AF_INET, SOCK_STREAM, 0);
    const bool tcpFree = t >= 0 && bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (t >= 0) close(t);
    close(u);
    if (tcpFree) return ntohs(a.sin_port);
  }
  return 0;
}

}  // namespace nettest
