// Test support: the programs a test process starts, and their end with it.
//
// Every program a test starts (run_program, nettest::Peer, the menu
// program's RunProgram) goes through SpawnChild, which records it until it
// is reaped through ReapChild.  The handlers InstallChildCleanup sets (the
// tests' main does) take SIGTERM, SIGINT and SIGHUP: they send SIGTERM to
// every recorded program still running, give them a few seconds to end,
// kill what is left and then end the test process by the same signal.  So a
// test program that ctest or a person stops takes its relays, hosts and
// joiners with it instead of leaving them running for minutes.  A test
// process that ends by a signal no handler sees (SIGKILL, or SIGABRT of a
// failed check) takes them too: each program has its parent-death signal
// set (prctl), and all are started from one thread that lives as long as
// the test process (the signal follows the thread that started a program).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0]: the program's path
  std::vector<std::string> env;   // "NAME=value", added to (or replacing) this process's environment
  std::string dir;                // the working folder ("": this process's)
  bool mergeStderr = false;       // standard error to the same pipe as standard output
  // The signal the program gets when the test process ends, however it
  // ends (SIGKILL and SIGABRT too): SIGTERM for a program that passes it on
  // to one of its own (coreutils' timeout), which SIGKILL would orphan.
  int parentDeathSignal = SIGKILL;
};

// Starts the program with its standard output on a pipe whose read end goes
// to *readFd (non-blocking when `nonBlocking`).  Returns the process id, or
// -1 when it could not start (no pipe is left open then).
pid_t SpawnChild(const ChildLaunch& launch, int* readFd, bool nonBlocking);

// waitpid, forgetting the program once it is reaped (or gone).
pid_t ReapChild(pid_t pid, int* status, int options);

// Installs the end-signal handlers; called once by the tests' main.
void InstallChildCleanup();

}  // namespace testing_support
