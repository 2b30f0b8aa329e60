// Test support: runs one of the build's programs and collects its output.
#pragma once

#include <string>

namespace testing_support {

// Runs <build folder>/<program> with the argument text (passed to the shell:
// quote paths that may hold blanks) and returns its exit status, or -1 when it
// could not run or did not exit normally.  Standard output and standard error
// land in *out.
int run_program(const std::string& program, const std::string& args, std::string* out);
// The same with shell words that start the program (a wrapper such as
// "setpriv ... --") before its path.
int run_program(const std::string& program, const std::string& args, std::string* out, const std::string& wrapper);
// The same with a bound: a program still running after `seconds` is sent
// SIGTERM (and SIGKILL 10 seconds later), *out ends with a line saying so,
// and the result is -1.
int run_program(const std::string& program, const std::string& args, std::string* out, int seconds);
// Both: a bound (0 for none) and a wrapper.
int run_program(const std::string& program, const std::string& args, std::string* out, int seconds,
                const std::string& wrapper);

}  // namespace testing_support
