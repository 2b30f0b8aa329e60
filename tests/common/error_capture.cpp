#include "tests/common/error_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kiln/cmn/error.h"

namespace testing_support {
namespace {
std::mutex g_lock;
std::vector<std::string> g_errors;

int32_t capture(const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.emplace_back(text);
  return 0;
}
}  // namespace

std::vector<std::string> errors() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_errors;
}

void clear_errors() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.clear();
}

bool error_contains(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const auto& e : g_errors)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

void install_error_capture() { KILN_seterrorcallback(&capture); }

}  // namespace testing_support
