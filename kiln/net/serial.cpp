/*
 * Carries bytes between attached descriptors and per-port rings, with one I/O thread doing the
 * descriptor reads and writes. Callers change rings and commands under g_lock, then write the
 * eventfd so that a thread asleep in poll() looks again. Each pass rebuilds the poll set, closes
 * or serves the ports under the lock, and runs the data-arrived callbacks after releasing it.
 * Closing is a handshake: SERIAL_close posts kClose, the thread closes the descriptor and empties
 * the table slot, and the closer then frees the record. The line_ functions put a NetDevice on top
 * of the same calls.
 */
#include "kiln/net/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kiln/cmn/error.h"
#include "kiln/cmn/thread.h"

namespace {

// kClose is the one value the I/O loop branches on; a port with any other command gets the
// ordinary read and write pass. The wake-up itself comes from kick().
enum : int32_t { kNone = 0, kKick = 1, kClose = 4 };

// In both rings the index is the oldest byte and the count is how many are held, so the next free
// place is (index + count) % 512: with rxindex 500 and rxavail 20, new bytes go in at 8. Fields
// other than incallback are used under g_lock once the port is in the table.
struct Port {
  int fd = -1;
  int32_t command = kNone;
  // Once set it stays set: the port leaves the poll set and no longer moves bytes, but what is
  // already in the receive ring can still be read.
  bool failed = false;
  bool notify = false;  // new bytes for the data-arrived callback
  uint8_t rx[SERIAL_RING];
  int32_t rxindex = 0;
  int32_t rxavail = 0;
  uint8_t tx[SERIAL_RING];
  int32_t txindex = 0;
  int32_t txwaiting = 0;
  void (*arrived)(NetDevice*) = nullptr;
  NetDevice* device = nullptr;
  // Raised under the lock before a callback is started and lowered after it returns, so a closer
  // can wait for zero without holding the lock.
  std::atomic<int32_t> incallback{0};
};

// Recursive because SERIAL_read calls SERIAL_peek, and SERIAL_writeall calls SERIAL_write, with it
// already held.
std::recursive_mutex g_lock;  // the table lock
Port* g_ports[SERIAL_PORTS] = {};
int32_t g_count = 0;
int g_wake = -1;
ThreadRecord g_thread;
// Cleared by the I/O thread itself, under the lock, as it leaves; SERIAL_attach relies on this to
// know whether a new thread is needed.
bool g_running = false;
std::atomic<int32_t> g_threadid{0};

Port* port_of(int32_t port) {
  if (port < 0 || port >= SERIAL_PORTS) return nullptr;
  return g_ports[port];
}

// The eventfd keeps a counter, so a kick sent before poll() begins is not lost, and several kicks
// in a row merge into one wake-up.
void kick() {
  if (g_wake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(g_wake, &one, sizeof one);
  }
}

// Moves what the descriptor has into the receive ring (lock held).
void start_read(Port* p) {
  while (!p->failed && p->rxavail < SERIAL_RING) {
    const int32_t start = (p->rxindex + p->rxavail) % SERIAL_RING;
    // Length of the free stretch that does not wrap. With rxindex 100 and rxavail 450, start is 38
    // and 62 bytes fit before the oldest byte; with rxavail 50, start is 150 and 362 bytes fit up
    // to the end, the next round going on from 0.
    const int32_t len = start < p->rxindex ? p->rxindex - start : SERIAL_RING - start;
    const ssize_t n = read(p->fd, p->rx + start, static_cast<size_t>(len));
    if (n > 0) {
      p->rxavail += static_cast<int32_t>(n);
      p->notify = true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    p->failed = true;  // end of file, hang-up or error
  }
}

void start_write(Port* p) {
  while (!p->failed && p->txwaiting > 0) {
    // Stops at the end of the array: with txindex 500 and 30 bytes waiting, 12 go out first and
    // the other 18 from index 0.
    const int32_t len = std::min(p->txwaiting, SERIAL_RING - p->txindex);
    const ssize_t n = write(p->fd, p->tx + p->txindex, static_cast<size_t>(len));
    if (n > 0) {
      p->txwaiting -= static_cast<int32_t>(n);
      p->txindex = (p->txindex + static_cast<int32_t>(n)) % SERIAL_RING;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    p->failed = true;
  }
}

void io_thread() {
  g_threadid.store(THREAD_currentid());
  for (;;) {
    pollfd fds[SERIAL_PORTS + 1];
    int32_t n = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      // The count is tested and g_running cleared under one hold of the lock, so an attach either
      // finds a thread that will see its port or starts a new one.
      if (g_count == 0) {
        g_running = false;
        g_threadid.store(0);
        break;
      }
      fds[n++] = {g_wake, POLLIN, 0};
      for (Port* p : g_ports) {
        if (!p || p->failed || p->command == kClose) continue;
        short ev = 0;
        // A full ring is not polled for input, since poll() would return at once again and again;
        // SERIAL_read kicks after making room so that the set is rebuilt.
        if (p->rxavail < SERIAL_RING) ev |= POLLIN;
        if (p->txwaiting > 0) ev |= POLLOUT;
        if (ev) fds[n++] = {p->fd, ev, 0};
      }
    }
    poll(fds, static_cast<nfds_t>(n), -1);
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      // Reading resets the counter to zero; otherwise the next poll() would return immediately.
      [[maybe_unused]] ssize_t r = read(g_wake, &v, sizeof v);
    }
    // Copies taken under the lock, so that callbacks run without it and may call back into this
    // module or wait for other threads that need the lock.
    struct Call {
      Port* port;
      void (*fn)(NetDevice*);
      NetDevice* device;
    } calls[SERIAL_PORTS];
    int32_t ncalls = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      for (int32_t i = 0; i < SERIAL_PORTS; ++i) {
        Port* p = g_ports[i];
        if (!p) continue;
        if (p->command == kClose) {
          // Drops the terminal's unsent and unread bytes before the close; bytes still in the
          // port's rings are dropped too.
          if (isatty(p->fd)) tcflush(p->fd, TCIOFLUSH);
          close(p->fd);
          g_ports[i] = nullptr;  // SERIAL_close frees the record
          p->command = kNone;
          --g_count;
          continue;
        }
        p->command = kNone;
        start_read(p);
        start_write(p);
        if (p->notify && p->arrived) {
          p->notify = false;
          p->incallback.fetch_add(1);
          calls[ncalls++] = {p, p->arrived, p->device};
        }
      }
    }
    for (int32_t i = 0; i < ncalls; ++i) {
      calls[i].fn(calls[i].device);
      calls[i].port->incallback.fetch_sub(1);
    }
  }
}

void close_at_exit() { SERIAL_closeall(); }

int32_t line_port(NetDevice* d) { return static_cast<int32_t>(d->lineword[0]); }

int32_t line_open(NetDevice* d, void (*arrived)(NetDevice*)) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(line_port(d));
  if (!p) return 0;
  p->arrived = arrived;
  p->device = d;
  // Bytes that came in before the line was opened would otherwise raise no callback until more
  // arrived.
  if (p->rxavail > 0) p->notify = true;
  kick();
  return 1;
}

void line_close(NetDevice* d) {
  Port* p;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    p = port_of(line_port(d));
    if (!p) return;
    p->arrived = nullptr;
    p->device = nullptr;
  }
  // On the I/O thread this is a callback closing its own line, and waiting for incallback to reach
  // zero would never end.
  if (THREAD_currentid() == g_threadid.load()) return;
  while (p->incallback.load() > 0) THREAD_sleep(1);
}

int32_t line_isopen(NetDevice* d) { return SERIAL_isopen(line_port(d)); }
int32_t line_txroom(NetDevice* d) { return SERIAL_txfree(line_port(d)); }
int32_t line_rxavail(NetDevice* d) { return SERIAL_rxavail(line_port(d)) > 0 ? 1 : 0; }
int32_t line_read(NetDevice* d, void* buffer, int32_t size) { return SERIAL_read(line_port(d), size, buffer); }
int32_t line_write(NetDevice* d, const void* data, int32_t length) {
  return SERIAL_writeall(line_port(d), length, data);
}

}  // namespace

const NetLineOps SERIAL_lineops = {line_open,   line_close, line_isopen, line_txroom, line_rxavail,
                                   line_read,   line_write, 0,           0,           0};

// On -1 the descriptor is not closed and stays with the caller, though it may already be
// non-blocking and raw if the thread could not be made.
int32_t SERIAL_attach(int32_t port, int fd) {
  if (fd < 0 || port < -1 || port >= SERIAL_PORTS) return -1;
  Port* p = nullptr;
  bool start = false;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (port == -1) {
      for (int32_t i = SERIAL_PORTS - 1; i >= 0; --i)
        if (!g_ports[i]) {
          port = i;
          break;
        }
      if (port == -1) return -1;
    } else if (g_ports[port]) {
      return -1;
    }
    if (g_count == 0) {
      static std::once_flag once;
      std::call_once(once, [] { std::atexit(close_at_exit); });
      if (g_wake < 0) g_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    p = new (std::nothrow) Port;
    if (!p) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (isatty(fd)) {
      termios t{};
      if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
      }
    }
    p->fd = fd;
    p->command = kKick;
    g_ports[port] = p;
    ++g_count;
    if (!g_running) {
      // A thread that saw the last port go may still be on its way out; it
      // touches nothing once it has cleared g_running.
      if (g_thread.handle) THREAD_forget(&g_thread);
      g_thread = ThreadRecord{};
      g_running = true;
      start = true;
    }
  }
  if (start) {
    // Made outside the table lock: thread creation takes the KILN global lock.
    ThreadRecord record;
    const bool ok = THREAD_create(io_thread, 0, 2, -1, &record) != nullptr;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!ok) {
      g_running = false;
      g_ports[port] = nullptr;
      --g_count;
      delete p;
      return -1;
    }
    g_thread = record;
  }
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // A thread already asleep in poll() does not know the new descriptor until it is woken.
  kick();
  return port;
}

// The slot is emptied by the I/O thread, so the caller has to be another thread. The record is
// deleted after the slot is empty and no callback is running.
void SERIAL_close(int32_t port) {
  Port* p;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    p = port_of(port);
    if (!p) return;
    p->command = kClose;
    kick();
  }
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      if (g_ports[port] != p) break;
    }
    THREAD_sleep(1);
  }
  while (p->incallback.load() > 0) THREAD_sleep(1);
  delete p;
  bool last;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    last = g_count == 0;
  }
  if (last && THREAD_currentid() != g_threadid.load()) {
    ThreadRecord ending;
    {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      if (g_count != 0 || !g_thread.handle) return;
      // Taking the record out of g_thread leaves one closer to wait for the thread; another that
      // comes here finds no handle and returns.
      ending = g_thread;
      g_thread = ThreadRecord{};
      kick();
    }
    // Wait for the thread to leave, unless a port attached meanwhile kept it
    // serving (then it stays the I/O thread).
    for (;;) {
      {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (!g_running) break;
        if (g_count > 0) {
          if (g_thread.handle) break;  // a new thread was made: the old one has left
          g_thread = ending;
          return;
        }
      }
      THREAD_sleep(1);
    }
    THREAD_waitend(&ending, 0);
    THREAD_forget(&ending);
  }
}

void SERIAL_closeall() {
  for (int32_t i = 0; i < SERIAL_PORTS; ++i) SERIAL_close(i);
}

int32_t SERIAL_write(int32_t port, int32_t length, const void* data) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  if (!p || length <= 0 || !data) return 0;
  // Takes what fits: with 500 bytes waiting and a length of 20, 12 are taken and 12 is returned.
  const int32_t n = std::min(length, SERIAL_RING - p->txwaiting);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int32_t at = (p->txindex + p->txwaiting) % SERIAL_RING;
  for (int32_t i = 0; i < n; ++i) {
    p->tx[at] = in[i];
    at = (at + 1) % SERIAL_RING;
  }
  p->txwaiting += n;
  if (n) {
    p->command = kKick;
    kick();
  }
  return n;
}

int32_t SERIAL_writeall(int32_t port, int32_t length, const void* data) {
  // Held across the room check and the write, so no other writer can use up the room in between.
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  if (!p || length <= 0 || length > SERIAL_RING - p->txwaiting) return 0;
  return SERIAL_write(port, length, data);
}

int32_t SERIAL_txfree(int32_t port) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  return p ? SERIAL_RING - p->txwaiting : 0;
}

int32_t SERIAL_rxavail(int32_t port) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  return p ? p->rxavail : 0;
}

int32_t SERIAL_peek(int32_t port, int32_t length, void* out) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  if (!p || length <= 0 || !out) return 0;
  const int32_t n = std::min(length, p->rxavail);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int32_t i = 0; i < n; ++i) o[i] = p->rx[(p->rxindex + i) % SERIAL_RING];
  return n;
}

int32_t SERIAL_read(int32_t port, int32_t length, void* out) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  const int32_t n = SERIAL_peek(port, length, out);
  if (!p || n == 0) return n;
  p->rxavail -= n;
  p->rxindex = (p->rxindex + n) % SERIAL_RING;
  p->command = kKick;
  kick();
  return n;
}

int32_t SERIAL_isopen(int32_t port) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Port* p = port_of(port);
  return p && !p->failed ? 1 : 0;
}

int32_t SERIAL_threadrunning() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_running ? 1 : 0;
}
