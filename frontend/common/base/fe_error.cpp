// The frontend's fatal error; see fe_error.h.
#include "frontend/common/base/fe_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kiln/cmn/error.h"

namespace {

[[noreturn]] void ExitProgram(const char*) { std::exit(kFEErrorExitCode); }

FEFatalHook gHook = ExitProgram;

}  // namespace

FEFatalHook FEError_SetFatalHook(FEFatalHook hook) {
  const FEFatalHook previous = gHook;
  gHook = hook ? hook : ExitProgram;
  return previous;
}

void FEError(const char* format, ...) {
  char message[kFEErrorMessageBytes];
  va_list args;
  va_start(args, format);
  // A null format gives an empty message, and text past 499 characters is cut with the terminator
  // kept.
  std::vsnprintf(message, sizeof message, format ? format : "", args);
  va_end(args);
  KILN_ERROR("FEError - %s", message);
  gHook(message);
  // Reached only when the hook returns; a hook that throws unwinds past it, so control never gets
  // back to the caller.
  std::exit(kFEErrorExitCode);
}
