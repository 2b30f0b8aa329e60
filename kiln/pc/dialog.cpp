/*
 * Shows a dialog through the installed provider, or else through a built-in one that prints to
 * stderr and takes its answer from a queue of scripted answers. With the queue empty, the answer
 * follows from the button set.
 */
#include "kiln/pc/dialog.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {
std::mutex g_script_lock;
std::deque<int32_t>* g_script = nullptr;  // under g_script_lock; never freed

class HeadlessDialog final : public DialogProvider {
 public:
  // A scripted answer is returned as it stands, without a check that the buttons offer it, and is
  // spent by one dialog, oldest first.
  int32_t show(const char* text, const char* caption, int32_t buttons, int32_t) override {
    fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    std::lock_guard<std::mutex> hold(g_script_lock);
    if (g_script && !g_script->empty()) {
      int32_t answer = g_script->front();
      g_script->pop_front();
      return answer;
    }
    return DIALOG_defaultanswer(buttons);
  }
};

HeadlessDialog g_headless;
std::atomic<DialogProvider*> g_provider{nullptr};
}  // namespace

// Returns the provider it replaces so the caller can put it back; null brings back the headless
// one.
DialogProvider* DIALOG_setprovider(DialogProvider* provider) {
  return g_provider.exchange(provider);
}

int32_t DIALOG_show(const char* text, const char* caption, int32_t buttons, int32_t icon) {
  DialogProvider* p = g_provider.load();
  return (p ? p : &g_headless)->show(text, caption, buttons, icon);
}

void DIALOG_scriptanswer(int32_t answer) {
  std::lock_guard<std::mutex> hold(g_script_lock);
  if (!g_script) g_script = new std::deque<int32_t>;
  g_script->push_back(answer);
}

void DIALOG_clearscript() {
  std::lock_guard<std::mutex> hold(g_script_lock);
  if (g_script) g_script->clear();
}

int32_t DIALOG_defaultanswer(int32_t buttons) {
  switch (buttons) {
    case DIALOG_ABORTRETRYIGNORE: return DIALOG_IDABORT;
    case DIALOG_YESNO: return DIALOG_IDYES;
    default: return DIALOG_IDOK;
  }
}
