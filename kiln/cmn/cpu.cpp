/*
 * Identifies the processor, fills one process-wide record with its features, and estimates its
 * clock. Detection clears the record, reads the identification leaves, applies the environment
 * overrides, then times either the time-stamp counter or a division loop and rounds the result to
 * a usual clock. The timing step comes last because it picks its method and its scale from flags
 * set earlier. Identification and counter reads go through replaceable atomic hooks, where null
 * selects the system's own.
 */
#include "kiln/cmn/cpu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KILN_X86 1
#endif

namespace {

CpuInfo g_info;
std::atomic<CpuidSource> g_cpuid{nullptr};
std::atomic<const CpuCounters*> g_counters{nullptr};

int64_t sys_perffrequency() { return 1000000000; }

uint64_t sys_perfcounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t sys_timestamp() {
#ifdef KILN_X86
  return __rdtsc();
#else
  return 0;
#endif
}

const CpuCounters kSystemCounters{&sys_perffrequency, &sys_perfcounter, &sys_timestamp};

// Hands out the installed record by reference without copying it, so a replacement must stay alive
// while it is in use.
const CpuCounters& counters() {
  const CpuCounters* c = g_counters.load();
  return c ? *c : kSystemCounters;
}

// An override variable, when set, replaces the flag with its decimal value (a
// non-numeric value counts as 0).
void override(std::atomic<int32_t>& flag, const char* name) {
  if (const char* v = std::getenv(name)) flag = int32_t(std::strtol(v, nullptr, 10));
}

// Keeps the smallest and second smallest of the measurement passes.
struct TwoSmallest {
  // The second smallest is reported, so a single unusually low pass is ignored: 7, 5, 9, 6 leaves
  // smallest 5 and second 6, and the result is 6. A lone value is returned as it is, and no values
  // give 0.
  bool haveSmallest = false, haveSecond = false;
  uint32_t smallest = 0, second = 0;
  void add(uint32_t d) {
    if (!haveSmallest || d < smallest) {
      if (haveSmallest) {
        second = smallest;
        haveSecond = true;
      }
      smallest = d;
      haveSmallest = true;
    } else if (!haveSecond || d < second) {
      second = d;
      haveSecond = true;
    }
  }
  uint32_t result() const { return haveSecond ? second : smallest; }
};

// Reads the performance counter until it has moved by at least `by` from
// `from`; gives up after a million reads that show no change.
uint32_t waitcounter(uint32_t from, uint32_t by) {
  const CpuCounters& c = counters();
  uint32_t last = uint32_t(c.perfcounter());
  int32_t unchanged = 0;
  // The unsigned 32-bit difference stays right when the counter's low half wraps, provided the
  // span waited for is below 2^32 counts.
  while (uint32_t(last - from) < by) {
    uint32_t now = uint32_t(c.perfcounter());
    if (now == last) {
      if (++unchanged >= 1000000) break;
    } else {
      unchanged = 0;
      last = now;
    }
  }
  return last;
}

}  // namespace

CpuInfo& CPU_info() { return g_info; }

void CPU_clear() {
  CpuInfo& i = g_info;
  i.clock = 0;
  std::memset(i.vendor, 0, sizeof i.vendor);
  for (auto* f : {&i.family, &i.model, &i.stepping, &i.pentium, &i.p6, &i.mmx, &i.kni, &i.k3d,
                  &i.tsc, &i.cmov, &i.movnt, &i.intel, &i.amd, &i.cyrix, &i.centaur})
    *f = 0;
}

void CPU_setcpuidsource(CpuidSource source) { g_cpuid = source; }
void CPU_setcounters(const CpuCounters* c) { g_counters = c; }

int32_t CPU_hascpuid() {
  if (g_cpuid.load()) return 1;
#ifdef KILN_X86
  return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
  return 0;
#endif
}

void CPU_cpuid(uint32_t out[4], uint32_t leaf) {
  if (CpuidSource s = g_cpuid.load()) {
    s(out, leaf);
    return;
  }
  uint32_t a = 0, b = 0, c = 0, d = 0;
#ifdef KILN_X86
  __cpuid_count(leaf, 0, a, b, c, d);
#endif
  // EDX goes before ECX, so words 1 to 3 spell the vendor name in order and feature bits are read
  // from out[2].
  out[0] = a;
  out[1] = b;
  out[2] = d;
  out[3] = c;
}

int32_t CPU_iscyrix() {
  // Only processors without the identification instruction can be the old
  // parts this tests for; none of them runs a 64-bit system.
  return 0;
}

int64_t CPU_measuretsc() {
  const CpuCounters& c = counters();
  const uint32_t window = uint32_t(c.perffrequency() / 5);
  TwoSmallest keep;
  for (int pass = 0; pass < 5; ++pass) {
    // Waiting for one change starts the pass on a fresh counter tick instead of partway through
    // one.
    uint32_t p = waitcounter(uint32_t(c.perfcounter()), 1);
    uint32_t t0 = uint32_t(c.timestamp());
    waitcounter(p, window);
    uint32_t t1 = uint32_t(c.timestamp());
    // Pass 0 only warms up; the other four are kept. The 32-bit difference is enough for a fifth
    // of a second up to about 21 GHz.
    if (pass > 0) keep.add(t1 - t0);
  }
  return 5 * int64_t(keep.result());
}

int64_t CPU_measureloop() {
  // Counts division-loop iterations over a quarter second of the performance
  // counter and converts them with the factor of the processor's class.
  const CpuCounters& c = counters();
  const uint32_t window = uint32_t(c.perffrequency() / 4);
  TwoSmallest keep;
  for (int pass = 0; pass < 5; ++pass) {
    uint32_t start = waitcounter(uint32_t(c.perfcounter()), 1);
    uint32_t count = 0;
    // Volatile forces a real division on each iteration; otherwise the compiler could fold or drop
    // the work being timed.
    volatile int32_t dividend = 0x5555AAAA, divisor = 33, sink = 0;
    int32_t unchanged = 0;
    uint32_t last = start;
    while (uint32_t(last - start) < window) {
      sink = dividend / divisor;
      ++count;
      uint32_t now = uint32_t(c.perfcounter());
      if (now == last) {
        if (++unchanged >= 1000000) break;
      } else {
        unchanged = 0;
        last = now;
      }
    }
    (void)sink;
    if (pass > 0) keep.add(count);
  }
  const CpuInfo& i = g_info;
  // The order matters: a family 6 AMD part also has p6 and pentium set, and a p6 part also has
  // pentium set.
  float factor = i.amd         ? 4.6134934e-05f
                 : i.p6        ? 4.1342031e-05f
                 : i.pentium   ? 5.7443423e-05f
                 : i.cyrix     ? 5.7298996e-05f
                               : 5.8400052e-05f;
  // Four quarter seconds give iterations per second, and the factor turns these into MHz: a count
  // of 2,500,000 on a p6 gives 10,000,000, hence about 413 MHz.
  float n = float(4.0 * keep.result());
  return int64_t(std::rint(double(n * factor) * 1000000.0));
}

int64_t CPU_roundmhz(int64_t hz) {
  const int64_t mi = (hz + 500000) / 1000000;
  const float m = float(mi);
  // Candidates are multiples of 30, 33.33 and 50 or 75 MHz. Adding 0.25 before rounding favours
  // the higher multiple. For 448 MHz they are 450, 467 and 450, and the result is 450 MHz; an
  // unmeasured 0 stays 0.
  const float c30 = std::rintf(30.0f * std::rintf(m * 0.033333335f + 0.25f));
  const float c33 = std::rintf(33.333332f * std::rintf(m * 0.030000001f + 0.25f));
  const float s = mi > 292 ? 50.0f : 75.0f;
  const float cs = std::rintf(s * std::rintf(m / s + 0.25f));
  auto error = [m](float c, float weight) {
    float e = (c - m) * weight;
    // A candidate below the measured value costs double.
    return c < m ? -2.0f * e : e;
  };
  const float e30 = error(c30, 1.1f);
  const float e33 = error(c33, mi > 392 ? 1.1f : 1.0f);
  const float es = error(cs, mi > 392 ? 1.0f : 1.1f);
  float result = c33, err = e33;
  if (e30 < e33 && mi > 52 && mi < 188) {
    result = c30;
    err = e30;
  }
  if (es < err) result = cs;
  return int64_t(result) * 1000000;
}

int64_t CPU_detect() {
  // Needed on a repeated detection, since the vendor flags below are only ever set to 1.
  CPU_clear();
  CpuInfo& i = g_info;
  if (CPU_hascpuid()) {
    uint32_t r[4];
    CPU_cpuid(r, 0);
    const uint32_t highest = r[0];
    std::memcpy(i.vendor, &r[1], 4);
    std::memcpy(i.vendor + 4, &r[2], 4);
    std::memcpy(i.vendor + 8, &r[3], 4);
    i.vendor[12] = 0;
    if (highest > 0) {
      if (!std::strcmp(i.vendor, "GenuineIntel")) i.intel = 1;
      else if (!std::strcmp(i.vendor, "AuthenticAMD")) i.amd = 1;
      else if (!std::strcmp(i.vendor, "CyrixInstead")) i.cyrix = 1;
      else if (!std::strcmp(i.vendor, "CentaurHauls")) i.centaur = 1;

      CPU_cpuid(r, 1);
      const uint32_t eax = r[0], edx = r[2];
      i.family = int32_t((eax >> 8) & 15);
      i.model = int32_t((eax >> 4) & 15);
      i.stepping = int32_t(eax & 15);
      i.pentium = i.family >= 5;
      i.p6 = i.family >= 6;
      i.tsc = (edx >> 4) & 1;
      i.cmov = (edx >> 15) & 1;
      i.mmx = (edx >> 23) & 1;
      i.kni = (edx >> 25) & 1;
      i.movnt = (edx >> 25) & 1;
      // These AMD parts have non-temporal stores even without the SSE bit.
      if (i.amd && i.family >= 6) i.movnt = 1;

      CPU_cpuid(r, 0x80000000u);
      // The first extended leaf returns the highest one supported, so the 3DNow! leaf is read only
      // if it exists.
      if (r[0] > 0x80000000u) {
        CPU_cpuid(r, 0x80000001u);
        i.k3d = (r[2] >> 31) & 1;
      }
      override(i.mmx, "ISMMX");
      override(i.k3d, "ISK3D");
      // Every supported system saves the SSE registers, so the rule that
      // cleared the KNI flag on one old system has nothing to do here.
      override(i.kni, "ISKNI");
      override(i.movnt, "ISMOVNT");
    }
  } else {
    i.cyrix = CPU_iscyrix();
  }
  int64_t measured = 0;
  // With a zero frequency, nothing is timed and the clock stays 0.
  if (counters().perffrequency() != 0) measured = i.tsc ? CPU_measuretsc() : CPU_measureloop();
  i.clock = CPU_roundmhz(measured);
  return i.clock;
}
