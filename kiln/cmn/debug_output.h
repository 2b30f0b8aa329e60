// The debugger output.  (Presence and break: SYS_debuggerpresent and
// SYS_debugbreak in kiln/cmn/mem.h.)
//
// Declared here for the portable half of KILN; kiln/pc/debugger.cpp fills it.
#pragma once

#include <cstdint>

// Writes text to the debugger output (stderr), or to the sink a test set.
void SYS_debugoutput(const char* text);
using DebugOutputSink = void (*)(const char* text);
// Null restores stderr; returns the previous sink.
DebugOutputSink SYS_setdebugoutputsink(DebugOutputSink sink);
