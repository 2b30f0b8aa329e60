// tsan: transfers interrupted by signals from a second thread.
// Whole transfers through pipes, where read(2) and write(2) move part of
// what is asked, and signals that interrupt a blocked call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kiln/pc/posix_io.h"
#include "tests/common/temp_dir.h"

namespace {

std::vector<char> Pattern(size_t n) {
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + i / 251);
  return v;
}

// A signal whose handler does nothing and does not restart the call it
// interrupts, so a blocked read or write fails with EINTR (or returns part).
void Nothing(int) {}
struct InterruptingSignal {
  struct sigaction old {};
  InterruptingSignal() {
    struct sigaction sa {};
    sa.sa_handler = &Nothing;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &sa, &old);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &old, nullptr); }
};

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void CloseWriter() {
    ::close(fd[1]);
    fd[1] = -1;
  }
};

// Signals `thread` every millisecond while `busy` holds (the thread clears
// it when its transfer is done, and is joined after this one).
void Pester(pthread_t thread, const std::atomic<bool>& busy) {
  while (busy.load()) {
    pthread_kill(thread, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(PosixIO, ReadsAcrossPartialReadsAndSignalsToTheEnd) {
  InterruptingSignal sig;
  Pipe p;
  const std::vector<char> want = Pattern(3 * 65536 + 123);
  std::vector<char> got(want.size() + 100, 0);
  std::atomic<bool> busy{true};
  int64_t n = -1;
  int err = -1;
  // The writing side never blocks, so a reader that gives up early ends
  // the test instead of leaving the writer waiting on a full pipe.
  ASSERT_EQ(::fcntl(p.fd[1], F_SETFL, O_NONBLOCK), 0);
  std::thread reader([&] {
    n = POSIXIO_readall(p.fd[0], got.data(), static_cast<int64_t>(got.size()), -1, &err);
    busy.store(false);
  });
  std::thread pester(Pester, reader.native_handle(), std::cref(busy));
  // Small writes with pauses: the reader blocks between them and each of its
  // reads returns part of what it asked for.
  size_t at = 0;
  for (int64_t writes = 0; at < want.size() && busy.load(); ++writes) {
    const ssize_t w = ::write(p.fd[1], want.data() + at, std::min<size_t>(4096, want.size() - at));
    if (w > 0) at += static_cast<size_t>(w);
    if (w <= 0 || writes % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  p.CloseWriter();  // the end of the file
  pester.join();    // first: the reader's handle stays valid until it is joined
  reader.join();
  EXPECT_EQ(err, 0);
  ASSERT_EQ(n, static_cast<int64_t>(want.size()));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
}

TEST(PosixIO, WritesEveryByteThroughAFullPipeWhileSignalled) {
  InterruptingSignal sig;
  Pipe p;
  const std::vector<char> want = Pattern(1 << 20);  // many times the pipe's buffer
  std::vector<char> got;
  std::atomic<bool> busy{true};
  int64_t n = -1;
  int err = -1;
  std::thread writer([&] {
    n = POSIXIO_writeall(p.fd[1], want.data(), static_cast<int64_t>(want.size()), -1, &err);
    busy.store(false);
    p.CloseWriter();
  });
  std::thread pester(Pester, writer.native_handle(), std::cref(busy));
  char buf[3000];
  for (ssize_t r; (r = ::read(p.fd[0], buf, sizeof buf)) != 0;) {
    if (r < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    got.insert(got.end(), buf, buf + r);
  }
  pester.join();
  writer.join();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(n, static_cast<int64_t>(want.size()));
  EXPECT_EQ(got, want);
}

TEST(PosixIO, PositionedTransfersAndErrors) {
  const testing_support::TempDir tmp("posixio");
  const std::string path = (tmp / "file").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> data = Pattern(1000);
  int err = -1;
  EXPECT_EQ(POSIXIO_writeall(fd, data.data(), 1000, 0, &err), 1000);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(POSIXIO_writeall(fd, "xy", 2, 10, &err), 2);  // at an offset
  char back[20] = {};
  EXPECT_EQ(POSIXIO_readall(fd, back, 20, 990, &err), 10);  // short only at the end
  EXPECT_EQ(err, 0);
  EXPECT_EQ(POSIXIO_readall(fd, back, 4, 9, &err), 4);
  EXPECT_EQ(std::string(back, 4), std::string({data[9], 'x', 'y', data[12]}));
  ::close(fd);
  // A closed descriptor: nothing moved and the reason given.
  EXPECT_EQ(POSIXIO_readall(fd, back, 4, -1, &err), 0);
  EXPECT_EQ(err, EBADF);
  EXPECT_EQ(POSIXIO_writeall(fd, back, 4, 0, &err), 0);
  EXPECT_EQ(err, EBADF);
}

}  // namespace
