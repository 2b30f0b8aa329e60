// Test support: the whole program run from its menus as a second process,
// in a sample folder of its own (the software driver, a game port and a
// lock folder of its own), on SDL's dummy video: the program opens its SDL
// window as with a display, so what the window system delivers goes the
// player's way.  Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/pc/regstore.h"
#include "tests/common/child_programs.h"
#include "tests/common/sample_race.h"
#include "tests/common/wall_time.h"
#include "tests/kiln/net/spawn.h"

namespace menutest {

// Makes `dir` a program folder: the sample race data, "DRIVER = soft" (and
// `more` lines) in its fe.txt, the settings store under "config" with a
// free game port (the machine's own game listens there), and a lock folder.
// False when a part of it cannot be made.
inline bool MakeFolder(const std::filesystem::path& dir, const std::string& more = "") {
  if (!testing_support::WriteSampleRaceFolder(dir.string())) return false;
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n" << more;
  std::filesystem::create_directories(dir / "config" / "run");
  ::chmod((dir / "config" / "run").c_str(), 0700);
  const int32_t port = nettest::FreePort();
  if (port <= 0) return false;
  REGSTORE_setroot((dir / "config" / "corvane").c_str());
  RegStoreKey* key = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  const uint8_t bytes[4] = {uint8_t(port), uint8_t(port >> 8), 0, 0};
  const bool set = key && REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, bytes, 4);
  if (key) REGSTORE_closekey(key);
  REGSTORE_setroot(nullptr);
  return set;
}

// The program in `dir` with the words, on SDL's dummy video and sound.
inline std::vector<std::string> Environment(const std::filesystem::path& dir) {
  return {"SDL_VIDEODRIVER=dummy",
          "SDL_AUDIODRIVER=dummy",
          "SND_DEVICE=null",
          "CORVANE_HEADLESS=0",
          "KILN_HEADLESS=0",
          "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "XDG_RUNTIME_DIR=" + (dir / "config" / "run").string(),
          "HOME=" + dir.string()};
}

// What one run left: its exit status (-1: not started, or killed at the
// bound) and what it wrote to its standard output and error.
struct Run {
  int status = -1;
  std::string out;
};

// Runs the program in `dir` with the words until it ends, at most the
// bound (scaled for a slow machine; it never ends a run that goes well).
inline Run RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& words, int seconds = 240) {
  testing_support::ChildLaunch launch;
  launch.argv = {std::string(CORVANE_BINARY_DIR) + "/corvane"};
  launch.argv.insert(launch.argv.end(), words.begin(), words.end());
  launch.env = Environment(dir);
  launch.dir = dir.string();
  launch.mergeStderr = true;
  Run r;
  int fd = -1;
  const pid_t pid = testing_support::SpawnChild(launch, &fd, true);
  if (pid <= 0) return r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testing_support::ScaledSeconds(seconds));
  bool open = true, done = false;
  while (open || !done) {
    char buf[4096];
    const ssize_t n = open ? read(fd, buf, sizeof buf) : -1;
    if (n > 0) {
      r.out.append(buf, size_t(n));
      continue;
    }
    if (n == 0) open = false;
    if (!done) {
      int st = 0;
      if (testing_support::ReapChild(pid, &st, WNOHANG) == pid) {
        done = true;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
    }
    if (std::chrono::steady_clock::now() > end) {
      if (!done) {
        kill(pid, SIGKILL);
        testing_support::ReapChild(pid, nullptr, 0);
        r.out += "\n[killed at the bound]\n";
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(fd);
  return r;
}

}  // namespace menutest
