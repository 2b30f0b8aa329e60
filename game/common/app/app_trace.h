// A record of named calls in the order they were made.  The spine's calls
// into other subsystems (and the stand-ins that answer them until those
// subsystems exist) add their names here while tracing is on, so tests can
// check start-up, tick and shut-down orders.  Off by default; thread-safe.
#pragma once

#include <string>
#include <vector>

void AppTrace_Enable(bool on);
bool AppTrace_Enabled();
void AppTrace_Add(const char* name);
// The calls recorded since the last take, then clears the record.
std::vector<std::string> AppTrace_Take();

// Records the enclosing function's name (a free function's; a member
// function records its own bare name, so members name themselves).
#define APP_TRACE_CALL() AppTrace_Add(__func__)
// Defines a function of no arguments that only records its name: the
// spelling of a stand-in whose whole answer is to be seen in the trace.
#define APP_TRACED(name) \
  void name() { AppTrace_Add(#name); }
