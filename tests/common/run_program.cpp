#include "tests/common/run_program.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/common/child_programs.h"

namespace testing_support {

namespace {

// The program's single-instance lock lives in XDG_RUNTIME_DIR.  Tests run in
// parallel, so each test process gives the programs it starts a lock folder
// of its own; otherwise a program started by another test at the same moment
// answers "already running" in place of what the test looks for.
// A plain array, not a std::string: the exit handler that removes the
// folder runs after the statics' destructors.
char gLockFolder[128];

const char* LockFolder() {
  if (!gLockFolder[0]) {
    std::snprintf(gLockFolder, sizeof gLockFolder, "/tmp/corvane-test-run-%u-%ld", unsigned(::getuid()),
                  long(::getpid()));
    ::mkdir(gLockFolder, 0700);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(gLockFolder, ec);
    });
  }
  return gLockFolder;
}

}  // namespace

int run_program(const std::string& program, const std::string& args, std::string* out) {
  return run_program(program, args, out, 0, "");
}

int run_program(const std::string& program, const std::string& args, std::string* out, const std::string& wrapper) {
  return run_program(program, args, out, 0, wrapper);
}

int run_program(const std::string& program, const std::string& args, std::string* out, int seconds) {
  return run_program(program, args, out, seconds, "");
}

int run_program(const std::string& program, const std::string& args, std::string* out, int seconds,
                const std::string& wrapper) {
  // coreutils' timeout ends the program with SIGTERM, and kills it when it
  // has not ended 10 seconds later; it then exits with 124 (137 killed).
  // The shell execs the program (or timeout, which passes SIGTERM on), so
  // the process recorded is the one an ended test must stop.
  const std::string bound = seconds > 0 ? "timeout -k 10 " + std::to_string(seconds) + " " : "";
  const std::string cmd =
      "exec " + bound + wrapper + "'" CORVANE_BINARY_DIR "/" + program + "' " + args + " 2>&1";
  out->clear();
  ChildLaunch launch;
  launch.argv = {"/bin/sh", "-c", cmd};
  launch.env = {"XDG_RUNTIME_DIR=" + std::string(LockFolder())};
  launch.mergeStderr = true;
  // timeout passes SIGTERM on to the program it runs; killed, it would not.
  launch.parentDeathSignal = SIGTERM;
  int fd = -1;
  const pid_t pid = SpawnChild(launch, &fd, false);
  if (pid <= 0) return -1;
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) out->append(buf, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fd);
  int status = 0;
  while (ReapChild(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (seconds > 0 && (code == 124 || code == 137)) {
    *out += "\n[" + program + " was stopped after " + std::to_string(seconds) + " seconds]\n";
    return -1;
  }
  return code;
}

}  // namespace testing_support
