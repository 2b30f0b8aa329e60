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

// Ends the process after showing the message (the default callback).
int32_t SYS_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
