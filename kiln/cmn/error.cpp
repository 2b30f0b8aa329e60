#include "kiln/cmn/error.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<KilnErrorCallback> g_callback{&SYS_abort};
thread_local const char* t_file = "";
thread_local int32_t t_line = 0;
}  // namespace

KilnErrorCallback KILN_geterrorcallback() { return g_callback.load(); }

KilnErrorCallback KILN_seterrorcallback(KilnErrorCallback callback) {
  return g_callback.exchange(callback ? callback : &SYS_abort);
}

void KILN_setsource(const char* file, int32_t line) {
  t_file = file ? file : "";
  t_line = line;
}

const char* KILN_sourcefile() { return t_file; }
int32_t KILN_sourceline() { return t_line; }

int32_t KILN_error(const char* file, int32_t line, const char* format, ...) {
  KILN_setsource(file, line);
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return g_callback.load()("%s", text);
}
