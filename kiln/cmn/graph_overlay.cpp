// STAND-IN; see graph_overlay.h.
#include "kiln/cmn/graph_overlay.h"

#include <atomic>

namespace {
std::atomic<void (*)(const char*)> gHook{nullptr};
void Note(const char* name) {
  // The hook is loaded once, so a concurrent GRAPHOVERLAY_sethook(nullptr) can't clear it between
  // the test and the call.
  if (auto h = gHook.load()) h(name);
}
}  // namespace

void VIDEO_closeoverlay() { Note("VIDEO_closeoverlay"); }
void VIDEO_openoverlay(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  Note("VIDEO_openoverlay");
}
void GRAPHOVERLAY_sethook(void (*hook)(const char*)) { gHook.store(hook); }
