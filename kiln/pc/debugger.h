// The system debugger interface: debugger output, presence and break.
#pragma once

#include <cstdint>

// Writes text to the debugger output (stderr), or to the sink a test set.
void SYS_debugoutput(const char* text);
using DebugOutputSink = void (*)(const char* text);
// Null restores stderr; returns the previous sink.
DebugOutputSink SYS_setdebugoutputsink(DebugOutputSink sink);

// Nonzero when a debugger (tracer) is attached to the process.
int32_t SYS_debuggerpresent();
// Breaks into an attached debugger (SIGTRAP); does nothing without one.
// Returns 0.
int32_t SYS_debugbreak();
