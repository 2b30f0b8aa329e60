// Processor detection.
//
// CPU_detect fills the process-wide CpuInfo record whose flags choose between
// the plain and the processor-tuned routines (memory copy and fill, vertex
// transforms, blitters, the mixer).  Before the first CPU_detect every flag is
// 0 and every user takes its plain routine.  The environment variables
// "ISMMX", "ISK3D", "ISKNI" and "ISMOVNT", read as decimal integers (a
// non-numeric value counts as 0), override the detected flags.
//
// The flags are atomics because any thread reads them while the main thread
// may re-detect or clear one (the game renderer clears the KNI flag).
#pragma once

#include <atomic>
#include <cstdint>

struct CpuInfo {
  std::atomic<int64_t> clock{0};  // rounded processor clock in Hz, 0 when not measured
  char vendor[13] = {};           // written only by CPU_detect
  std::atomic<int32_t> family{0}, model{0}, stepping{0};
  std::atomic<int32_t> pentium{0};  // family 5 or later
  std::atomic<int32_t> p6{0};       // family 6 or later
  std::atomic<int32_t> mmx{0};
  std::atomic<int32_t> kni{0};  // the SSE instructions
  std::atomic<int32_t> k3d{0};  // 3DNow!
  std::atomic<int32_t> tsc{0};  // time-stamp counter
  std::atomic<int32_t> cmov{0};
  std::atomic<int32_t> movnt{0};  // non-temporal stores
  std::atomic<int32_t> intel{0}, amd{0}, cyrix{0}, centaur{0};
};

// The process-wide record.
CpuInfo& CPU_info();
// Clears every field (the state before the first detection).
void CPU_clear();

// Fills CpuInfo from scratch and returns the clock in Hz.  Takes about a
// second when the clock is measured on real counters.
int64_t CPU_detect();
// Nonzero when the processor has the identification instruction.
int32_t CPU_hascpuid();
// Runs the identification instruction for the leaf; out gets EAX, EBX, EDX,
// ECX in that order.
void CPU_cpuid(uint32_t out[4], uint32_t leaf);
// The test for an early processor without the identification instruction;
// always 0 on the processors this program runs on.
int32_t CPU_iscyrix();
// Cycles per second against the performance counter, by the time-stamp
// counter or by a calibrated division loop.
int64_t CPU_measuretsc();
int64_t CPU_measureloop();
// Rounds a clock in Hz to the nearest usual processor clock.
int64_t CPU_roundmhz(int64_t hz);

// Test hooks.  A replacement identification source (null restores the
// processor's own), and replacement counters (null restores the system's:
// a nanosecond monotonic performance counter and the time-stamp counter).
using CpuidSource = void (*)(uint32_t out[4], uint32_t leaf);
void CPU_setcpuidsource(CpuidSource source);

struct CpuCounters {
  int64_t (*perffrequency)();  // counts per second, 0 when there is none
  uint64_t (*perfcounter)();
  uint64_t (*timestamp)();
};
void CPU_setcounters(const CpuCounters* counters);
