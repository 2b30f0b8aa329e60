#include "kiln/net/netdev.h"

#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/lowtimer.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"
#include "kiln/net/layer.h"

std::atomic<int32_t> CONNpackettimeout{400};

namespace {

std::mutex g_init;
std::atomic<bool> g_ready{false};
LockedQueue g_open;
LockedQueue g_closed;
// The poll task's registration has a lock of its own: the low timer runs
// the task (which takes the open list's lock) under the timer's lock, and
// threads that hold the global lock take the open list's.
std::mutex g_polllock;
int32_t g_pollcount = 0;  // under g_polllock
std::atomic<bool> g_taskon{false};

int32_t default_now() { return TIMER_clock.load(); }
int32_t default_rate() { return TIMER_waitrate(); }
int32_t default_waittick() {
  const bool main = THREAD_iscurrent(THREAD_MAIN) != 0;
  if (main && TIMERHZ.load() > 0) return SYNCTASK_runfor(1);
  if (main) {
    const int32_t r = SYNCTASK_run(0);
    if (r < 0) return r;
  }
  THREAD_sleepticks(1);
  return 0;
}
const NetClock g_defaultclock{default_now, default_rate, default_waittick};
std::atomic<const NetClock*> g_clock{&g_defaultclock};

int32_t no_abort(NetDevice*) { return 0; }
void no_closed(NetDevice*) {}
int32_t no_expiry(NetDevice*) { return 0; }
int32_t no_receive(NetDevice*, const void*, int32_t) { return 0; }

void polltask() { NETDEV_pollall(); }

void count_poller(int32_t delta) {
  std::lock_guard<std::mutex> hold(g_polllock);
  g_pollcount += delta;
  if (g_pollcount < 0) g_pollcount = 0;
  if (g_pollcount > 0 && !g_taskon.load()) {
    LOWTIMER_add(polltask);
    g_taskon.store(true);
  } else if (g_pollcount == 0 && g_taskon.load()) {
    LOWTIMER_remove(polltask);
    g_taskon.store(false);
  }
}

void close_at_exit() { NETDEV_closeall(); }

}  // namespace

void NETDEV_init() {
  if (g_ready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_init);
  if (g_ready.load()) return;
  QUEUE_init(&g_open, nullptr, nullptr);
  QUEUE_init(&g_closed, nullptr, nullptr);
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(close_at_exit); });
  g_ready.store(true, std::memory_order_release);
}

LockedQueue* NETDEV_openlist() {
  NETDEV_init();
  return &g_open;
}
LockedQueue* NETDEV_closedlist() {
  NETDEV_init();
  return &g_closed;
}

int32_t NETDEV_onlist(LockedQueue* list, NetDevice* device) {
  return QUEUE_indexof(list, device) >= 0 ? 1 : 0;
}

namespace {
// The device this thread is taking down (its closed callback may close it).
thread_local NetDevice* t_downing = nullptr;

// A device the poll took off the open list while it held the list's lock.
struct Downed {
  NetDevice* device;
  void (*lineclose)(NetDevice* device);
};
// Set while this thread's poll holds the open list's lock: the devices it
// takes down wait here, and their lines close (a datagram line takes the
// line table's lock, under which a datagram's receiver takes the open
// list's) and their closed callbacks run once the poll lets the lock go.
thread_local std::vector<Downed>* t_polldowned = nullptr;

// The rest of a device's way down once it is off the open list (its
// `downing` count taken): the line closes, the owner hears of it, and it
// joins the closed list.
void finish_down(NetDevice* device, void (*lineclose)(NetDevice* device)) {
  NetDevice* const outer = t_downing;
  t_downing = device;
  if (lineclose) lineclose(device);
  if (device->closed) device->closed(device);
  QUEUE_addtail(NETDEV_closedlist(), device);
  t_downing = outer;
  device->downing.fetch_sub(1);
}
}  // namespace

void NETDEV_unlist(NetDevice* device) {
  // Another thread taking it down puts it on the closed list last: wait
  // for that, or it would land there after this (and be polled and closed
  // after its owner let it go).
  if (t_downing != device)
    while (device->downing.load() != 0) std::this_thread::yield();
  QUEUE_remove(NETDEV_openlist(), device);
  QUEUE_remove(NETDEV_closedlist(), device);
}

int32_t NETDEV_godown(NetDevice* device, void (*lineclose)(NetDevice* device)) {
  // Between leaving the open list and joining the closed one the device is
  // on neither: a close meanwhile (the closed callback may have asked
  // another thread for one) waits for this count.
  device->downing.fetch_add(1);
  if (!QUEUE_remove(NETDEV_openlist(), device)) {
    device->downing.fetch_sub(1);
    return 0;
  }
  device->alive.store(0);
  if (t_polldowned) {
    t_polldowned->push_back({device, lineclose});
    return 1;
  }
  finish_down(device, lineclose);
  return 1;
}

int64_t NETDEV_open(NetDevice* device, const NetDeviceOps* ops, const void* line, intptr_t a,
                    intptr_t b) {
  NETDEV_init();
  if (!ops || !ops->open) return 0;
  if (!device) return ops->open(nullptr, line, a, b);
  if (!device->ackinterval) device->ackinterval = 2;
  if (!device->nakinterval) device->nakinterval = 4;
  if (!device->rtxinterval) device->rtxinterval = 6;
  if (!device->waitabort) device->waitabort = no_abort;
  if (!device->closed) device->closed = no_closed;
  if (!device->expiry) device->expiry = no_expiry;
  if (!device->receive) device->receive = no_receive;
  device->ops = ops;
  device->layers = nullptr;
  if (ops->poll) count_poller(+1);
  const int64_t r = ops->open(device, line, a, b);
  if (!r && ops->poll) count_poller(-1);
  return r;
}

int32_t NETDEV_send(NetDevice* device, const void* data, uint32_t lengthword) {
  NetSendVector v{lengthword & ~NET_LENGTHMASK, lengthword & NET_LENGTHMASK, data};
  return LAYER_send(device, 1, &v);
}

int32_t NETDEV_cansend(NetDevice* device) {
  if (!device || device->alive.load() == 0 || !device->ops) return 0;
  if (!device->ops->cansend) return -1;
  return device->ops->cansend(device);
}

int32_t NETDEV_close(NetDevice* device) {
  if (!device || !device->priv || !device->ops || !device->ops->close) return 0;
  const NetDeviceOps* ops = device->ops;
  int32_t r = ops->close(device);
  if (!r && t_downing != device && device->downing.load() != 0) {
    // It is going down by itself on another thread: close it once it is on
    // the closed list.
    while (device->downing.load() != 0) std::this_thread::yield();
    r = ops->close(device);
  }
  // A close may take the device off the closed list just before the thread
  // that took it down lets go of it (the poll puts the devices it took down
  // on the closed list with no list lock held): the caller may reuse the
  // device once this returns.
  if (r && t_downing != device)
    while (device->downing.load() != 0) std::this_thread::yield();
  if (r && ops->poll) count_poller(-1);
  LAYER_free(device);
  if (THREAD_iscurrent(THREAD_MAIN)) SYNCTASK_run(0);
  return r;
}

void NETDEV_closeall() {
  if (!g_ready.load()) return;
  for (LockedQueue* list : {&g_open, &g_closed}) {
    // A device that its type leaves on the list is taken off anyway, so
    // the walk always ends.
    for (;;) {
      NetDevice* d = static_cast<NetDevice*>(QUEUE_nth(list, 0));
      if (!d) break;
      NETDEV_close(d);
      QUEUE_remove(list, d);
    }
  }
}

void NETDEV_pollall() {
  if (!g_ready.load()) return;
  std::vector<Downed> downed;
  std::vector<Downed>* const outer = t_polldowned;
  QUEUE_lock(&g_open);
  t_polldowned = &downed;
  for (NetDevice* d = static_cast<NetDevice*>(g_open.head); d;) {
    NetDevice* next = d->link;
    if (d->ops && d->ops->poll && d->alive.load() != 0) d->ops->poll(d);
    d = next;
  }
  t_polldowned = outer;
  QUEUE_unlock(&g_open);
  // Lock order: a datagram line's receiver takes a link down (the open
  // list's lock) under the line table's lock, so the lines of the devices
  // this poll took down close only now.
  for (const Downed& x : downed) finish_down(x.device, x.lineclose);
}

int32_t NETDEV_pollcount() {
  std::lock_guard<std::mutex> hold(g_polllock);
  return g_pollcount;
}

int32_t NETDEV_polltaskrunning() { return g_taskon.load() ? 1 : 0; }

const NetClock* NETDEV_setclock(const NetClock* clock) {
  return g_clock.exchange(clock ? clock : &g_defaultclock);
}
int32_t NET_ticks() { return g_clock.load()->now(); }
int32_t NET_rate() {
  const int32_t r = g_clock.load()->rate();
  return r > 0 ? r : 100;
}
int32_t NET_waittick() { return g_clock.load()->waittick(); }

int32_t NETDEV_waitpeer(NetDevice* device, const std::atomic<uint8_t>* heard) {
  for (;;) {
    const int32_t r = NET_waittick();
    const bool aborted = r < 0 || device->waitabort(device) != 0;
    if (aborted || device->alive.load() == 0) return 0;
    if (heard->load()) return 1;
    device->alive.store(NET_OPENWAIT);
  }
}
