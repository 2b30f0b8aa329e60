// Library error path.
//
// Every library module reports a failure by recording its source location and
// calling the process-wide error callback with a printf-style message that
// starts with the failing function's name and " - ".  The function then
// returns its failure value (0, -1 or null).  Use KILN_ERROR(...) for that.
#pragma once

#include <cstdarg>
#include <cstdint>

using KilnErrorCallback = int32_t (*)(const char* format, ...);

// The current callback.  Starts as SYS_abort (ends the process) until the
// program or a test installs its own.
KilnErrorCallback KILN_geterrorcallback();
// Installs a callback (null restores SYS_abort) and returns the previous one.
KilnErrorCallback KILN_seterrorcallback(KilnErrorCallback callback);

// Source location of the report being made on this thread.
void KILN_setsource(const char* file, int32_t line);
const char* KILN_sourcefile();
int32_t KILN_sourceline();

// Records the location and calls the callback; returns what it returns.
int32_t KILN_error(const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define KILN_ERROR(...) KILN_error(__FILE__, __LINE__, __VA_ARGS__)

// Warnings: reports of what the program goes on after (a fallback, a
// default, a skipped record, a peer's bad packet).  A warning is formatted
// like an error ("Function - what happened"), counted, and handed to the
// warning callback, which by default prints "Warning: <text>" with the source
// location on the "alert" print channel.  It never shows a box and never
// ends the process.
using KilnWarningCallback = void (*)(const char* text);

// Records the location, counts, and calls the warning callback; returns 0.
int32_t KILN_warning(const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define KILN_WARNING(...) KILN_warning(__FILE__, __LINE__, __VA_ARGS__)

// Warnings made since the process started (all threads).
uint64_t KILN_warningcount();
// Installs a callback (null restores the printing one); returns the previous.
KilnWarningCallback KILN_setwarningcallback(KilnWarningCallback callback);

// While one of these lives on a thread, KILN_ERROR reports made on that
// thread are warnings: used around optional data whose refusal the caller
// survives (it keeps a default or skips the item).  Nests.
class KilnWarningScope {
 public:
  KilnWarningScope();
  ~KilnWarningScope();
  KilnWarningScope(const KilnWarningScope&) = delete;
  KilnWarningScope& operator=(const KilnWarningScope&) = delete;
};

// Ends the process after showing the message (the default callback).
int32_t SYS_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
