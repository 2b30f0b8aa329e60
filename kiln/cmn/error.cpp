#include "kiln/cmn/error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/cmn/print.h"
#include "kiln/cmn/warnings.h"

namespace {
std::atomic<KilnErrorCallback> g_callback{&SYS_abort};
thread_local const char* t_file = "";
thread_local int32_t t_line = 0;
thread_local int32_t t_warning_scopes = 0;
std::atomic<uint64_t> g_warnings{0};

// Folding of repeated warnings.  A source is a call site (file and line)
// with one text.  Its first warning prints; repeats are counted and print
// again only when the count reaches 10, 100, 1000, ..., with the count, so
// a warning made every frame or for every packet prints a handful of lines
// an hour; KILN_flushwarnings prints the counts not yet printed.  The table
// is bounded: a call site keeps at most kTextsPerSite texts (its further
// texts share one "other texts" source), and past kSources sources every
// new one shares one last source.  The lock guards the table only; the
// printing happens outside it.
constexpr size_t kSources = 256;
constexpr int32_t kTextsPerSite = 8;
constexpr size_t kKeptChars = 200;

enum class SourceKind { kText, kOtherTexts, kTableFull };

struct Source {
  std::string file;
  int32_t line = 0;
  SourceKind kind = SourceKind::kText;
  std::string text;  // the first text, cut at kKeptChars
  uint64_t count = 0, printed = 0;
};

std::mutex g_fold_lock;
// At most kSources, the table-full source, and an "other texts" source for
// each call site that has kTextsPerSite texts.
std::vector<Source> g_sources;

bool power_of_ten(uint64_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

int trimmed_length(const char* text) {
  int len = static_cast<int>(std::strlen(text));
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  return len;
}

void print_line(const char* text, int len, const char* note, const char* file, int32_t line) {
  PRINT_printf(PRINT_ALERT, "Warning: %.*s%s [FILE=%.255s, LINE=%d]\n", len, text, note, file, line);
}

// Counts the warning against its source; the note to print it with ("" for
// a first warning), or false when it is not printed.
bool fold(const char* text, int len, const char* file, int32_t line, std::string* note) {
  std::lock_guard<std::mutex> hold(g_fold_lock);
  const std::string_view body(text, static_cast<size_t>(len));
  const std::string_view kept = body.substr(0, kKeptChars);
  Source* same = nullptr;
  Source* other = nullptr;
  Source* full = nullptr;
  int32_t texts = 0;
  for (Source& s : g_sources) {
    if (s.kind == SourceKind::kTableFull) {
      full = &s;
      continue;
    }
    if (s.line != line || s.file != file) continue;
    if (s.kind == SourceKind::kOtherTexts) other = &s;
    else if (++texts, s.text == kept) same = &s;
  }
  Source* s = same;
  if (!s && texts >= kTextsPerSite) s = other;
  if (!s && g_sources.size() - (full ? 1 : 0) >= kSources) s = full;
  if (!s) {
    // Counts still unprinted when the process ends print then, also in a
    // program that never flushes (the tools).
    static const bool kFlushAtExit = std::atexit([] { KILN_flushwarnings(); }) == 0;
    (void)kFlushAtExit;
    Source made;
    made.file = file;
    made.line = line;
    made.kind = texts >= kTextsPerSite ? SourceKind::kOtherTexts
                : g_sources.size() - (full ? 1 : 0) >= kSources ? SourceKind::kTableFull
                                                               : SourceKind::kText;
    made.text = std::string(kept);
    g_sources.push_back(std::move(made));
    s = &g_sources.back();
  }
  ++s->count;
  if (s->count == 1) {
    note->assign(s->kind == SourceKind::kOtherTexts ? " (more warnings from here are counted, not printed)"
                 : s->kind == SourceKind::kTableFull ? " (too many kinds of warning: new ones are counted, not printed)"
                                                     : "");
  } else if (power_of_ten(s->count)) {
    *note = " (seen " + std::to_string(s->count) + " times)";
  } else {
    return false;
  }
  s->printed = s->count;
  return true;
}

void print_warning(const char* text) {
  // Reports end with a line break or not; the printed warning is one line.
  const int len = trimmed_length(text);
  std::string note;
  if (fold(text, len, t_file, t_line, &note)) print_line(text, len, note.c_str(), t_file, t_line);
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

void KILN_flushwarnings() {
  std::vector<Source> sources;
  {
    std::lock_guard<std::mutex> hold(g_fold_lock);
    sources.swap(g_sources);
  }
  for (const Source& s : sources) {
    if (s.count <= s.printed) continue;
    const std::string note = " (seen " + std::to_string(s.count) + " times in all)";
    print_line(s.text.c_str(), static_cast<int>(s.text.size()), note.c_str(), s.file.c_str(), s.line);
  }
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
