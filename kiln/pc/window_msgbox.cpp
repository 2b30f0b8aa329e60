// Message box providers.
#include "kiln/pc/window_msgbox.h"

#include <atomic>
#include <cstdio>

namespace {
// Answers a message box from the first source able to do so: an installed provider, then the SDL
// box, and when that returns 0, the headless printer with its scripted answer.
std::atomic<MessageBoxProvider> g_provider{nullptr};
std::atomic<int32_t> g_answer{0};

// The low four bits hold the button set, so icon bits are masked off: 0x24 gives 4, hence KID_YES.
int32_t first_button(uint32_t flags) { return (flags & 0xF) == KMB_YESNO ? KID_YES : KID_OK; }
}  // namespace

MessageBoxProvider SYS_setmessageboxprovider(MessageBoxProvider provider) { return g_provider.exchange(provider); }

void SYS_setheadlessanswer(int32_t answer) { g_answer.store(answer); }

int32_t SYS_headlessmessagebox(const char* text, const char* caption, uint32_t flags) {
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  int32_t a = g_answer.load();
  return a ? a : first_button(flags);
}

int32_t SYS_messagebox(const char* text, const char* caption, uint32_t flags) {
  if (MessageBoxProvider p = g_provider.load()) return p(text, caption, flags);
  if (int32_t a = SDL_showmessagebox(text, caption, flags)) return a;
  return SYS_headlessmessagebox(text, caption, flags);
}
