// tsan: the start each test thread asks of the one thread that starts every program (its tests: test_net_children.cpp)
#include "tests/common/child_programs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// The programs started and not yet reaped.  A fixed table of atomic words:
// the signal handler reads it, so no lock and no allocation.
constexpr int kMaxChildren = 256;
std::atomic<pid_t> gChildren[kMaxChildren];

void Remember(pid_t pid) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void Forget(pid_t pid) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t was = pid;
    if (slot.compare_exchange_strong(was, 0)) return;
  }
}

// How long the programs get to end on SIGTERM before they are killed.
constexpr int kEndMilliseconds = 5000;
constexpr int kPollMilliseconds = 10;

// Only async-signal-safe calls: kill, waitpid, nanosleep, sigaction, raise.
void EndChildrenAndDie(int sig) {
  for (std::atomic<pid_t>& slot : gChildren) {
    const pid_t pid = slot.load();
    if (pid > 0) kill(pid, SIGTERM);
  }
  for (int waited = 0; waited < kEndMilliseconds; waited += kPollMilliseconds) {
    bool running = false;
    for (std::atomic<pid_t>& slot : gChildren) {
      const pid_t pid = slot.load();
      if (pid <= 0) continue;
      const pid_t r = waitpid(pid, nullptr, WNOHANG);
      if (r == 0) running = true;
      else slot.store(0);
    }
    if (!running) break;
    const timespec pause{0, kPollMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
  for (std::atomic<pid_t>& slot : gChildren) {
    const pid_t pid = slot.exchange(0);
    if (pid > 0) kill(pid, SIGKILL);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

namespace {

// What the starting thread needs to start one program, made before the
// fork: the child only calls async-signal-safe functions.
struct SpawnRequest {
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* dir = nullptr;
  int out = -1;
  bool mergeStderr = false;
  int deathSignal = SIGKILL;
  sigset_t mask;
  pid_t pid = -1;
  bool done = false;
};

// The thread every program is started from.  A program's parent-death
// signal comes when the thread that forked it ends, not the process: a
// test thread that starts a program and ends would take the program with
// it, so this thread, which never ends, starts them all.
// Never destroyed: the thread still waits on them while the process exits
// (a condition variable destroyed with a waiter would hold the exit up).
std::mutex& gSpawnLock = *new std::mutex;
std::condition_variable& gSpawnWake = *new std::condition_variable;
SpawnRequest* gSpawnAsked = nullptr;

void StartOne(SpawnRequest* r) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) {
    r->pid = pid;
    return;
  }
  // The child: it ends with the test process, also when that process was
  // gone before the signal was set.
  if (prctl(PR_SET_PDEATHSIG, r->deathSignal) != 0 || getppid() != parent) _exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &dfl, nullptr);
  if (dup2(r->out, 1) < 0) _exit(127);
  if (r->mergeStderr && dup2(r->out, 2) < 0) _exit(127);
  if (r->dir && chdir(r->dir) != 0) _exit(127);
  pthread_sigmask(SIG_SETMASK, &r->mask, nullptr);
  execve(r->argv[0], r->argv, r->envp);
  _exit(127);
}

void SpawnThread() {
  // The end signals go to the other threads: the handler's table of
  // programs is filled by the asking thread before it lets them in.
  sigset_t ends;
  sigemptyset(&ends);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, s);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  std::unique_lock<std::mutex> hold(gSpawnLock);
  for (;;) {
    gSpawnWake.wait(hold, [] { return gSpawnAsked != nullptr; });
    SpawnRequest* r = gSpawnAsked;
    gSpawnAsked = nullptr;
    StartOne(r);
    r->done = true;
    gSpawnWake.notify_all();
  }
}

pid_t StartOnSpawnThread(SpawnRequest* r) {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(SpawnThread).detach(); });
  std::unique_lock<std::mutex> hold(gSpawnLock);
  gSpawnWake.wait(hold, [] { return gSpawnAsked == nullptr; });
  gSpawnAsked = r;
  gSpawnWake.notify_all();
  gSpawnWake.wait(hold, [r] { return r->done; });
  return r->pid;
}

}  // namespace

pid_t SpawnChild(const ChildLaunch& launch, int* readFd, bool nonBlocking) {
  *readFd = -1;
  if (launch.argv.empty()) return -1;
  std::vector<std::string> argStore = launch.argv;
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  const size_t added = env.size();
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    bool replaced = false;
    for (size_t i = 0; i < added && !replaced; ++i) {
      const size_t name = env[i].find('=') + 1;
      replaced = v.compare(0, name, env[i], 0, name) == 0;
    }
    if (!replaced) env.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  // The table is filled before the program can run long enough to matter:
  // a signal between the start and Remember would miss one program, so the
  // end signals wait on this thread while it is made.
  sigset_t ends, old;
  sigemptyset(&ends);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, s);
  pthread_sigmask(SIG_BLOCK, &ends, &old);
  // The program starts with the mask this thread had before, not the
  // blocked end signals, and with their default handling.
  SpawnRequest r;
  r.argv = argv.data();
  r.envp = envp.data();
  r.dir = launch.dir.empty() ? nullptr : launch.dir.c_str();
  r.out = out[1];
  r.mergeStderr = launch.mergeStderr;
  r.deathSignal = launch.parentDeathSignal;
  r.mask = old;
  const pid_t pid = StartOnSpawnThread(&r);
  if (pid > 0) Remember(pid);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(out[1]);
  if (pid <= 0) {
    close(out[0]);
    return -1;
  }
  if (nonBlocking) fcntl(out[0], F_SETFL, O_NONBLOCK);
  *readFd = out[0];
  return pid;
}

pid_t ReapChild(pid_t pid, int* status, int options) {
  const pid_t r = waitpid(pid, status, options);
  if (r == pid || (r < 0 && errno == ECHILD)) Forget(pid);
  return r;
}

void InstallChildCleanup() {
  struct sigaction sa {};
  sa.sa_handler = EndChildrenAndDie;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, s);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

}  // namespace testing_support
