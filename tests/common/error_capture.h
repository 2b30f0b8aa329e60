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
// Installs the capturing callback (done by the test main).
void install_error_capture();

}  // namespace testing_support
