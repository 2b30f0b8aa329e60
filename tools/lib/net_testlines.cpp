/*
 * Simulates a wire between two devices in memory. A write copies its bytes into the peer's inbox,
 * and NetRig::pump later calls the receiving device's callback, which reads them out. The rig is
 * also the core's clock, and waiting on it runs a tick, so a blocked caller still makes traffic
 * flow. The clock callbacks find the rig through one global pointer, so rigs must not overlap.
 * Ends and devices are borrowed and must be joined before they are opened.
 */
#include "tools/lib/net_testlines.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tools {

namespace {

std::atomic<NetRig*> g_rig{nullptr};

MemLineEnd* end_of(NetDevice* d) { return reinterpret_cast<MemLineEnd*>(d->lineword[0]); }

int32_t ml_open(NetDevice* d, void (*arrived)(NetDevice*)) {
  MemLineEnd* e = end_of(d);
  if (!e) return 0;
  std::lock_guard<std::mutex> hold(e->m);
  e->open = true;
  e->arrived = arrived;
  return 1;
}
void ml_close(NetDevice* d) {
  MemLineEnd* e = end_of(d);
  // Sleeps before taking the lock, so the peer can still write during a slow close.
  if (const int32_t ms = e->closelingerms.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::lock_guard<std::mutex> hold(e->m);
  e->open = false;
  e->arrived = nullptr;
}
int32_t ml_isopen(NetDevice* d) {
  MemLineEnd* e = end_of(d);
  std::lock_guard<std::mutex> hold(e->m);
  return e->open && e->alive ? 1 : 0;
}
int32_t ml_txroom(NetDevice* d) {
  MemLineEnd* e = end_of(d);
  std::lock_guard<std::mutex> hold(e->m);
  return e->txroom;
}
int32_t ml_rxavail(NetDevice* d) {
  MemLineEnd* e = end_of(d);
  std::lock_guard<std::mutex> hold(e->m);
  return e->framed ? !e->frames.empty() : !e->bytes.empty();
}
int32_t ml_read(NetDevice* d, void* buffer, int32_t size) {
  MemLineEnd* e = end_of(d);
  std::lock_guard<std::mutex> hold(e->m);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (e->framed) {
    if (e->frames.empty()) return 0;
    std::vector<uint8_t> f = std::move(e->frames.front());
    e->frames.pop_front();
    // The frame is already off the queue, so a short buffer loses the rest: a 10-byte frame read
    // with size 4 gives 4 bytes and drops 6.
    const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(f.size()));
    std::copy(f.begin(), f.begin() + n, out);
    return n;
  }
  const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(e->bytes.size()));
  std::copy(e->bytes.begin(), e->bytes.begin() + n, out);
  e->bytes.erase(e->bytes.begin(), e->bytes.begin() + n);
  return n;
}

// The caller holds the receiving end's lock.
void deliver_locked(MemLineEnd* to, const std::vector<uint8_t>& f) {
  if (to->framed) to->frames.push_back(f);
  else to->bytes.insert(to->bytes.end(), f.begin(), f.end());
}

int32_t ml_write(NetDevice* d, const void* data, int32_t length) {
  MemLineEnd* e = end_of(d);
  std::vector<uint8_t> f(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  // Takes both locks together, so two ends writing to each other at once cannot deadlock.
  std::scoped_lock hold(e->m, e->peer->m);
  const int64_t attempt = e->attempts++;
  if (!e->open || !e->alive || e->failwrites) return 0;
  if (length > e->txroom) return 0;
  if (e->keepwritten) e->written.push_back(f);
  // A lost write still answers its full length, so the sender cannot tell; 0 is kept for refused
  // writes.
  if (std::find(e->dropat.begin(), e->dropat.end(), attempt) != e->dropat.end()) {
    ++e->dropped;
    return length;
  }
  MemLineEnd* to = e->peer;
  if (!e->impairing) {
    deliver_locked(to, f);
    return length;
  }
  // The draws below share one seeded generator, so changing their order changes what every seed
  // produces.
  std::uniform_real_distribution<double> u(0, 1);
  const Impairment& im = e->impair;
  if (u(e->rng) < im.drop) {
    ++e->dropped;
    return length;
  }
  if (!f.empty() && u(e->rng) < im.corrupt) {
    std::uniform_int_distribution<size_t> at(0, f.size() - 1);
    // Flips a single bit: a draw of 3 modulo 8 toggles 0x08.
    f[at(e->rng)] ^= static_cast<uint8_t>(1u << (e->rng() % 8));
  }
  const bool dup = u(e->rng) < im.duplicate;
  // One frame can be held at a time. With A held, writing B delivers B then A, or B, B, A if B is
  // duplicated. A held frame loses its own duplicate, and stays back until a later write gets
  // through.
  if (!e->holding && u(e->rng) < im.reorder) {
    e->held = f;
    e->holding = true;
    return length;
  }
  deliver_locked(to, f);
  if (dup) deliver_locked(to, f);
  if (e->holding) {
    deliver_locked(to, e->held);
    e->holding = false;
  }
  return length;
}

}  // namespace

const NetLineOps MEMLINE_stream = {ml_open, ml_close, ml_isopen, ml_txroom, ml_rxavail, ml_read, ml_write,
                                   0, 0, 0};
const NetLineOps MEMLINE_framed = {ml_open, ml_close, ml_isopen, ml_txroom, ml_rxavail, ml_read, ml_write,
                                   258, 0, 1};

void MEMLINE_join(MemLineEnd* a, NetDevice* da, MemLineEnd* b, NetDevice* db, bool framed) {
  a->peer = b;
  b->peer = a;
  a->framed = b->framed = framed;
  a->device = da;
  b->device = db;
  // Either device may be null; that end then just collects what is written to it.
  if (da) da->lineword[0] = reinterpret_cast<uintptr_t>(a);
  if (db) db->lineword[0] = reinterpret_cast<uintptr_t>(b);
}

void MEMLINE_inject(MemLineEnd* end, const void* data, size_t length) {
  std::vector<uint8_t> f(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  std::lock_guard<std::mutex> hold(end->m);
  deliver_locked(end, f);
}

NetRig::NetRig(int32_t rate) : rate_(rate) {
  static const NetClock clock{clock_now, clock_rate, clock_wait};
  // Set before the clock is installed, because the clock functions look the rig up here; the
  // destructor undoes both in reverse.
  g_rig.store(this);
  previous_ = NETDEV_setclock(&clock);
}

NetRig::~NetRig() {
  NETDEV_setclock(previous_);
  g_rig.store(nullptr);
}

void NetRig::add(MemLineEnd* end) {
  std::lock_guard<std::recursive_mutex> hold(m_);
  ends_.push_back(end);
}

void NetRig::pump() {
  std::lock_guard<std::recursive_mutex> hold(m_);
  // The bound stops two devices that answer each other endlessly.
  for (int32_t round = 0; round < 1000; ++round) {
    bool any = false;
    for (MemLineEnd* e : ends_) {
      void (*cb)(NetDevice*) = nullptr;
      {
        std::lock_guard<std::mutex> l(e->m);
        if (e->open && e->arrived && (e->framed ? !e->frames.empty() : !e->bytes.empty())) cb = e->arrived;
      }
      if (!cb) continue;
      size_t before, after;
      {
        std::lock_guard<std::mutex> l(e->m);
        before = e->framed ? e->frames.size() : e->bytes.size();
      }
      // Called with no end locked, since the device's reads and writes take these same
      // non-recursive locks.
      cb(e->device);
      {
        std::lock_guard<std::mutex> l(e->m);
        after = e->framed ? e->frames.size() : e->bytes.size();
      }
      // Progress means the inbox size changed, so a device that leaves a partial frame unread does
      // not keep the loop going.
      any |= after != before;
    }
    if (!any) break;
  }
}

void NetRig::tick() {
  // Recursive because a callback that waits on the clock comes back into tick on the same thread.
  std::lock_guard<std::recursive_mutex> hold(m_);
  now_.fetch_add(1);
  NETDEV_pollall();
  pump();
}

int32_t NetRig::clock_now() {
  NetRig* r = g_rig.load();
  return r ? r->now_.load() : 0;
}
int32_t NetRig::clock_rate() {
  NetRig* r = g_rig.load();
  return r ? r->rate_ : 128;
}
int32_t NetRig::clock_wait() {
  NetRig* r = g_rig.load();
  if (r) r->tick();
  std::this_thread::yield();
  return 0;
}

}  // namespace tools
