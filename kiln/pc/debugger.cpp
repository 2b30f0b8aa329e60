#include "kiln/pc/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstring>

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

// Weak, so that the memory manager's definitions take over when it provides
// these calls.
__attribute__((weak)) int32_t SYS_debuggerpresent() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int32_t tracer = 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      tracer = atoi(line + 10);
      break;
    }
  }
  fclose(f);
  return tracer != 0 ? 1 : 0;
}

__attribute__((weak)) int32_t SYS_debugbreak() {
  if (SYS_debuggerpresent()) raise(SIGTRAP);
  return 0;
}
