#include "tests/common/run_program.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

int run_program(const std::string& program, const std::string& args, std::string* out) {
  const std::string cmd = "'" CORVANE_BINARY_DIR "/" + program + "' " + args + " 2>&1";
  out->clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
