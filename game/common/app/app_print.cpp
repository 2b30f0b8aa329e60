/*
 * Sends each formatted line to standard output, flushed at once, or, while capture is on, to a
 * mutex-guarded string that message boxes share; switching capture either way empties that string,
 * so its text must be taken first.
 */
#include "game/common/app/app_print.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kiln/pc/dialog.h"

namespace {
std::atomic<bool> gCapture{false};
std::mutex gLock;
std::string gPrinted;
}  // namespace

void App_Print(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  // Text beyond 1023 characters is cut off; the buffer still ends in a zero.
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  if (gCapture.load()) {
    std::lock_guard<std::mutex> g(gLock);
    gPrinted += text;
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void App_MessageBox(const char* title, const char* text) {
  if (gCapture.load()) {
    std::lock_guard<std::mutex> g(gLock);
    gPrinted += std::string("[box] ") + title + " " + text + "\n";
    return;
  }
  DIALOG_show(text, title, DIALOG_OK, DIALOG_ICONERROR);
}

void App_CapturePrint(bool on) {
  std::lock_guard<std::mutex> g(gLock);
  gCapture.store(on);
  gPrinted.clear();
}

std::string App_TakePrinted() {
  std::lock_guard<std::mutex> g(gLock);
  std::string out;
  out.swap(gPrinted);
  return out;
}
