/*
 * Passes debug text to the installed sink, or writes it to stderr and flushes when no sink is set.
 */
#include "kiln/pc/debugger.h"

#include <cstdio>

#include <atomic>

namespace {
std::atomic<DebugOutputSink> g_sink{nullptr};
}

void SYS_debugoutput(const char* text) {
  if (!text) return;
  if (DebugOutputSink sink = g_sink.load()) {
    sink(text);
    return;
  }
  fputs(text, stderr);
  fflush(stderr);
}

DebugOutputSink SYS_setdebugoutputsink(DebugOutputSink sink) { return g_sink.exchange(sink); }
