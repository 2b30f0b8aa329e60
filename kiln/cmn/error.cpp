#include "kiln/cmn/error.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kiln/cmn/print.h"

namespace {
std::atomic<KilnErrorCallback> g_callback{&SYS_abort};
thread_local const char* t_file = "";
thread_local int32_t t_line = 0;
thread_local int32_t t_warning_scopes = 0;
std::atomic<uint64_t> g_warnings{0};

void print_warning(const char* text) {
  // Reports end with a line break or not; the printed warning is one line.
  int len = static_cast<int>(std::strlen(text));
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  PRINT_printf(PRINT_ALERT, "Warning: %.*s [FILE=%.255s, LINE=%d]\n", len, text, t_file, t_line);
}
std::atomic<KilnWarningCallback> g_warning_callback{&print_warning};

int32_t warn_text(const char* text) {
  g_warnings.fetch_add(1, std::memory_order_relaxed);
  g_warning_callback.load()(text);
  return 0;
}

constexpr size_t kReportChars = 1024;

// Records the report's location on this thread and formats its text.
void format_report(const char* file, int32_t line, char (&text)[kReportChars], const char* format,
                   va_list ap) {
  KILN_setsource(file, line);
  vsnprintf(text, sizeof text, format, ap);
}
}  // namespace

int32_t KILN_warning(const char* file, int32_t line, const char* format, ...) {
  char text[kReportChars];
  va_list ap;
  va_start(ap, format);
  format_report(file, line, text, format, ap);
  va_end(ap);
  return warn_text(text);
}

uint64_t KILN_warningcount() { return g_warnings.load(std::memory_order_relaxed); }

KilnWarningCallback KILN_setwarningcallback(KilnWarningCallback callback) {
  return g_warning_callback.exchange(callback ? callback : &print_warning);
}

KilnWarningScope::KilnWarningScope() { ++t_warning_scopes; }
KilnWarningScope::~KilnWarningScope() { --t_warning_scopes; }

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
  char text[kReportChars];
  va_list ap;
  va_start(ap, format);
  format_report(file, line, text, format, ap);
  va_end(ap);
  if (t_warning_scopes > 0) return warn_text(text);
  return g_callback.load()("%s", text);
}
