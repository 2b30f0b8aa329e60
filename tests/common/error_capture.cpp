/*
 * Keeps the library's error and warning reports in two lists for tests to read. Once
 * install_error_capture has registered the callbacks, each report is appended as text, and the
 * other functions copy, search or empty a list. One mutex guards both lists.
 */
#include "tests/common/error_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kiln/cmn/error.h"

namespace testing_support {
namespace {
std::mutex g_lock;
std::vector<std::string> g_errors;
std::vector<std::string> g_warnings;

int32_t capture(const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  // Cuts a message to 2047 bytes plus the terminator.
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.emplace_back(text);
  return 0;
}

void capture_warning(const char* text) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_warnings.emplace_back(text ? text : "");
}

// The caller must hold g_lock; locking it again here would be undefined, as std::mutex is not
// recursive.
bool contains(const std::vector<std::string>& list, const std::string& text) {
  for (const auto& e : list)
    if (e.find(text) != std::string::npos) return true;
  return false;
}
}  // namespace

std::vector<std::string> errors() {
  std::lock_guard<std::mutex> hold(g_lock);
  // The copy is made before the lock is released.
  return g_errors;
}

void clear_errors() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.clear();
}

bool error_contains(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  return contains(g_errors, text);
}

std::vector<std::string> warnings() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_warnings;
}

void clear_warnings() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_warnings.clear();
}

bool warning_contains(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  return contains(g_warnings, text);
}

void install_error_capture() {
  KILN_seterrorcallback(&capture);
  KILN_setwarningcallback(&capture_warning);
}

}  // namespace testing_support
