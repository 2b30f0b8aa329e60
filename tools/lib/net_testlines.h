// Test support for the network core: in-memory lines (a byte stream or a
// framed line) joining two devices, an impairment decorator on each
// direction (seeded drop, duplicate, reorder, corrupt), and a virtual tick
// clock whose every tick polls the devices and pumps the lines.
//
// A NetRig installs its clock as the network core's clock for its lifetime.
// Data written to a line waits in the peer's inbox until the rig pumps it,
// so nothing runs re-entrantly inside a write.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "kiln/net/netdev.h"

namespace tools {

struct Impairment {
  double drop = 0;       // chance a frame (or a stream write) is lost
  double duplicate = 0;  // chance it arrives twice
  double reorder = 0;    // chance it is held back behind the next one
  double corrupt = 0;    // chance one byte of it is flipped
};

struct MemLineEnd {
  std::mutex m;
  MemLineEnd* peer = nullptr;
  bool framed = false;
  bool open = false;
  bool alive = true;  // false: the line is lost (isopen answers 0)
  int32_t txroom = 1 << 16;
  bool failwrites = false;  // every write takes nothing (txroom still answers)
  std::atomic<int32_t> closelingerms{0};  // a close takes this long (a slow line's close)
  NetDevice* device = nullptr;
  void (*arrived)(NetDevice*) = nullptr;
  std::deque<uint8_t> bytes;               // stream inbox
  std::deque<std::vector<uint8_t>> frames;  // framed inbox
  std::vector<std::vector<uint8_t>> written;  // every write, as written (for goldens)
  bool keepwritten = false;
  int64_t attempts = 0;              // writes tried, taken or not
  std::vector<int64_t> dropat;       // indexes (of attempts) whose write is lost
  // Impairment of what this end writes.
  Impairment impair;
  bool impairing = false;
  std::mt19937 rng{1};
  std::vector<uint8_t> held;  // a frame held back for reordering
  bool holding = false;
  int64_t dropped = 0;
};

// The line operations over MemLineEnd (the device's lineword[0] names its end).
extern const NetLineOps MEMLINE_stream;
extern const NetLineOps MEMLINE_framed;
// Joins two ends; framed picks the framing.  Attaches each end to a device.
void MEMLINE_join(MemLineEnd* a, NetDevice* da, MemLineEnd* b, NetDevice* db, bool framed);
// Puts bytes straight into an end's inbox (as if the peer had written them).
void MEMLINE_inject(MemLineEnd* end, const void* data, size_t length);

class NetRig {
 public:
  explicit NetRig(int32_t rate = 128);
  ~NetRig();
  NetRig(const NetRig&) = delete;
  NetRig& operator=(const NetRig&) = delete;

  void add(MemLineEnd* end);
  // One tick: the clock advances, every open device is polled, the lines
  // are pumped until quiet.
  void tick();
  // Pumps the lines until no inbox changes (bounded).
  void pump();
  int32_t now() const { return now_.load(); }
  int32_t rate() const { return rate_; }

 private:
  static int32_t clock_now();
  static int32_t clock_rate();
  static int32_t clock_wait();
  std::recursive_mutex m_;
  std::vector<MemLineEnd*> ends_;
  std::atomic<int32_t> now_{1000};
  int32_t rate_;
  const NetClock* previous_;
};

}  // namespace tools
