/*
 * Turns error reports and failed assertions into debugger output, message boxes or the end of the
 * process. The report functions format into stack buffers and hand the finished text to
 * Error_Output, which calls the missing-file hook first and then acts on the atomic mode.
 * Assertions take a separate path, through the print channel and a dialog of their own, without
 * consulting the mode. The setup value is a plain integer kept apart from the mode in force, and
 * nothing here copies one to the other.
 */
#include "kiln/cmn/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/dialog_backend.h"

namespace {

// Ends the process at once after a "terminate" answer.  Static destructors
// do not run: they would release the game's files and packs after the file
// devices are gone (queueing work on closed devices) while the device,
// timer and window threads still run.  Buffered output is written first.
[[noreturn]] void EndProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
std::atomic<int32_t> g_mode{ERROR_MODE_BOX};
int32_t g_setupMode = ERROR_MODE_BOX;
constexpr int kReport = 1024;
}  // namespace

void Error_SetMode(int32_t mode) { g_mode.store(mode); }
int32_t Error_GetMode() { return g_mode.load(); }
int32_t& Error_SetupMode() { return g_setupMode; }

int32_t Error_ReportFileLine(const char* format, ...) {
  char message[kReport];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format ? format : "", ap);
  va_end(ap);
  // The 300 extra bytes hold the longest suffix: 7 characters for the file label, 255 of path, 7
  // for the line label, 11 for the number and the bracket make 281.
  char text[kReport + 300];
  snprintf(text, sizeof text, "%s [FILE=%.255s, LINE=%d]", message, KILN_sourcefile(),
           KILN_sourceline());
  return Error_Output(text);
}

int32_t Error_Report(const char* format, ...) {
  char text[kReport];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  return Error_Output(text);
}

int32_t Error_Output(const char* text) {
  if (!text) text = "";
  if (DataPathMissingFileHook hook = DataPath_GetMissingFileHook()) hook(text, -2);
  // Cutting at 253 characters leaves room for the newline and terminator; the hook has already had
  // the uncut text.
  char line[256];
  snprintf(line, sizeof line, "%.253s\n", text);
  int32_t mode = g_mode.load();
  switch (mode) {
    case ERROR_MODE_BREAK:
      SYS_debugoutput(line);
      return SYS_debugbreak();
    case ERROR_MODE_DEBUGGER:
      SYS_debugoutput(line);
      return 0;
    case ERROR_MODE_BOX:
      if (THREAD_iscurrent(THREAD_MAIN)) {
        int32_t answer = DIALOG_show(line, "Error: terminate execution?", DIALOG_YESNO,
                                     DIALOG_ICONWARNING);
        // Only No lets the program go on; every other answer, not just Yes, reaches EndProcess.
        if (answer == DIALOG_IDNO) return answer;
        if (SYS_debuggerpresent()) {
          SYS_debugoutput(line);
          SYS_debugbreak();
        }
        EndProcess(1);
      } else {
        LockNode* sys = THREAD_systemlock();
        LOCK_enter(sys);
        int32_t answer = DIALOG_show(line, "Error: execution may continue.", DIALOG_OK,
                                     DIALOG_ICONWARNING);
        LOCK_leave(sys);
        return answer;
      }
    default:
      return mode;
  }
}

void ASSERT_print(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  // The text goes through %s so that a percent sign in it is not read as a format again.
  PRINT_printf(PRINT_ALERT, "%s", text);
}

int32_t ASSERT_report(const char* file, int32_t line, const char* expression) {
  if (!file) file = "";
  if (!expression) expression = "";
  ASSERT_print("%s(%d) : Assertion Failed: %s\n", file, line, expression);
  char text[512];
  snprintf(text, sizeof text,
           "Assertion Failed!\n\nFile:\t%s\nLine:\t%d\n\n\n%s is FALSE\n\n\n"
           "(Press Retry to debug the application)",
           file, line, expression);
  int32_t answer = DIALOG_show(text, "KILN Library", DIALOG_ABORTRETRYIGNORE, DIALOG_ICONERROR);
  if (answer == DIALOG_IDRETRY) return 1;
  if (answer == DIALOG_IDIGNORE) return 0;
  EndProcess(3);  // Abort: a failure, not a clean exit
}
