// Test support: a capturing library error callback.  Every test program
// installs it before any test runs, so a reported failure is recorded
// instead of ending the process.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Messages reported since the last clear, in order (thread-safe).
std::vector<std::string> errors();
void clear_errors();
// True when some recorded message contains the text.
bool error_contains(const std::string& text);
// Warnings reported since the last clear, in order (thread-safe); the
// capturing warning callback records them instead of printing.
std::vector<std::string> warnings();
void clear_warnings();
bool warning_contains(const std::string& text);
// Installs the capturing error and warning callbacks (done by the test main).
void install_error_capture();

}  // namespace testing_support
