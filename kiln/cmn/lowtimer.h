// The low timer: a thread at priority 1 woken on every KILN timer firing
// that calls up to eight functions in order (the network transports' polls).
// It exists only while at least one function is registered.
#pragma once

#include <cstdint>

using LowTimerFunction = void (*)();

constexpr int32_t LOWTIMER_MAX = 8;

// Starts the low timer on first use; a function already present or a full
// table is ignored.
void LOWTIMER_add(LowTimerFunction function);
// Removes the function, keeping the order of the rest; removing the last
// one stops the low timer (also from inside a low-timer function).
void LOWTIMER_remove(LowTimerFunction function);
// Wakes the low-timer thread (the KILN timer calls it on every firing).
void LOWTIMER_signal();
void LOWTIMER_shutdown();
int32_t LOWTIMER_count();
// 1 while the low-timer thread exists.
int32_t LOWTIMER_running();
