// Test support: a virtual X display (Xvfb) of the test's own, for running
// the whole program in a window, and xdotool on that display to find the
// program's window and to do to it what a player or another program does.
// Tests skip, saying so, where Xvfb or xdotool is not installed
// (scripts/deps.sh installs both).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_programs.h"
#include "tests/common/wall_time.h"

namespace testing_support {

// The program's path found on PATH ("" when missing).
inline std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

class XvfbDisplay {
 public:
  // What is missing for these tests ("" when both tools are there).
  static std::string Missing() {
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool"})
      if (FindOnPath(tool).empty()) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
  }

  // Starts Xvfb on a free display number (it names the number once it
  // takes connections).
  XvfbDisplay() {
    ChildLaunch launch;
    launch.argv = {FindOnPath("Xvfb"), "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
    if (launch.argv[0].empty()) return;
    pid_ = SpawnChild(launch, &out_, true);
    if (pid_ <= 0) return;
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ScaledSeconds(60));
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buf[64];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0)
        number.append(buf, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      ReapChild(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // The display's name (":N") for DISPLAY.
  const std::string& name() const { return name_; }

  // The environment of a program in folder `dir` that shows its window
  // here: dummy sound, settings, lock folder and home in the folder.
  std::vector<std::string> ProgramEnvironment(const std::string& dir) const {
    return {"DISPLAY=" + name_,
            "SDL_VIDEODRIVER=x11",
            "SDL_AUDIODRIVER=dummy",
            "SND_DEVICE=null",
            "XDG_CONFIG_HOME=" + dir + "/config",
            "XDG_RUNTIME_DIR=" + dir + "/config/run",
            "HOME=" + dir};
  }

  // Runs xdotool with the words on this display, bounded; its output.
  std::string Tool(const std::vector<std::string>& words, int* status = nullptr) const {
    ChildLaunch launch;
    launch.argv = {FindOnPath("xdotool")};
    launch.argv.insert(launch.argv.end(), words.begin(), words.end());
    launch.env = {"DISPLAY=" + name_};
    int fd = -1;
    const pid_t pid = SpawnChild(launch, &fd, true);
    std::string out;
    int st = -1;
    if (pid > 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ScaledSeconds(30));
      for (;;) {
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        int s = 0;
        if (ReapChild(pid, &s, WNOHANG) == pid) {
          while (read(fd, buf, sizeof buf) > 0) {
          }
          st = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
          break;
        }
        if (std::chrono::steady_clock::now() > end) {
          kill(pid, SIGKILL);
          ReapChild(pid, nullptr, 0);
          break;
        }
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (fd >= 0) close(fd);
    if (status) *status = st;
    return out;
  }

  // The window the program shows (its last, by process), waited for up to
  // `seconds`; "" when none came.
  std::string WindowOf(pid_t pid, int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ScaledSeconds(seconds));
    while (std::chrono::steady_clock::now() < end) {
      std::string out = Tool({"search", "--pid", std::to_string(pid)});
      while (!out.empty() && out.back() == '\n') out.pop_back();
      if (!out.empty()) return out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string name_;
};

}  // namespace testing_support
