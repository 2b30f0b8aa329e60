// The game's error reporter and assertions.
//
// The game's start-up installs Error_ReportFileLine as the library error
// callback (KILN_seterrorcallback); game code calls Error_Report directly.
// Both end in Error_Output, which acts by the error mode:
//   0 silent, 1 debugger output, 2 message boxes (the default),
//   3 debugger output and a debug break; any other value is silent.
// Every report is also passed to the data paths' missing-file hook with
// code -2 (the network session forwards it to the other players).
#pragma once

#include <cstdint>

#include "kiln/cmn/mem.h"  // SYS_debugbreak

using DataPathMissingFileHook = void (*)(const char* name, int32_t code);
// The data paths' missing-file hook (kiln/pc/datapath.cpp keeps it): told
// (name, -2) about a data file found in neither root; error output also
// tells it every report.  The network session installs its notice sender
// here.  Set returns the hook installed before; null removes.
DataPathMissingFileHook DataPath_SetMissingFileHook(DataPathMissingFileHook hook);
DataPathMissingFileHook DataPath_GetMissingFileHook();

constexpr int32_t ERROR_MODE_SILENT = 0;
constexpr int32_t ERROR_MODE_DEBUGGER = 1;
constexpr int32_t ERROR_MODE_BOX = 2;
constexpr int32_t ERROR_MODE_BREAK = 3;

void Error_SetMode(int32_t mode);  // the DEBUGMODE setup key
int32_t Error_GetMode();
// The DEBUGMODE setup key's value (the setup keys write it; 2, boxes, until
// then).  The program hands it to Error_SetMode when it installs the
// reporter: loading setup values does not change the mode in force.
int32_t& Error_SetupMode();

// Formats (1024 characters at most), appends " [FILE=%s, LINE=%d]" with the
// source location recorded on this thread, and outputs.
int32_t Error_ReportFileLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats (1024 characters at most) and outputs, without a location.
int32_t Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Mode 2 on the main thread: asks "Error: terminate execution?"; No returns
// 7, Yes ends the process with code 1.  Mode 2 on another thread: shows
// "Error: execution may continue." under the SystemLock and returns.
int32_t Error_Output(const char* text);

// Prints the assertion line on the "alert" channel and asks Abort / Retry /
// Ignore: Retry returns 1 (the caller breaks into the debugger), Ignore 0,
// Abort ends the process with a failure code (3).
int32_t ASSERT_report(const char* file, int32_t line, const char* expression);
// Formats (512 characters at most) and prints on the "alert" channel.
void ASSERT_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define KILN_ASSERT(expr)                                                  \
  do {                                                                     \
    if (!(expr) && ASSERT_report(__FILE__, __LINE__, #expr)) SYS_debugbreak(); \
  } while (0)
