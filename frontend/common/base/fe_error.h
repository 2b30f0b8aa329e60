// The frontend's fatal error: broken data where going on makes no sense
// (a shape sheet the pages cannot hold, an unknown car part).  The message
// is reported through the library error path, then the fatal hook runs; the
// default hook ends the program with exit code 78.  Tests install a hook
// that throws, so the fatal path can be checked without ending the test
// program; code that can reach FEError keeps what it holds in owners that
// free themselves when the hook unwinds.
#pragma once

#include <cstdint>

constexpr int32_t kFEErrorExitCode = 78;
// Messages are cut to this many bytes (terminator included).
constexpr int32_t kFEErrorMessageBytes = 500;

// Must not return (FEError ends the program with exit 78 if it does).
using FEFatalHook = void (*)(const char* message);
// Installs a hook (null restores the default exit) and returns the previous.
FEFatalHook FEError_SetFatalHook(FEFatalHook hook);

[[noreturn]] void FEError(const char* format, ...) __attribute__((format(printf, 1, 2)));
