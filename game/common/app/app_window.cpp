#include "game/common/app/app_window.h"

#include "game/common/app/activation.h"
#include "game/common/app/app_print.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/instance.h"

#include <strings.h>

#include <cstring>

namespace {
// The window's messages, and a request of a second copy of the game to
// bring this one's window to the front (restored when minimised).
void Pump() {
  GRAPH_pump();
  if (!INSTANCE_takeraise()) return;
  App_Print("Another copy of the game was started: this window comes to the front\n");
  if (WindowBackend* b = GRAPH_backend()) {
    if (b->minimized()) b->restore();
    b->raise();
  }
}

// The further instance's name ("" for the first).
std::string gInstance;

bool InstanceName(const char* s) {
  const size_t n = std::strlen(s);
  if (n == 0 || n > 16) return false;
  for (const char* p = s; *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))) return false;
  return true;
}
}  // namespace

bool AppWindow_TakeInstanceWord(std::vector<const char*>* words, std::string* error) {
  static constexpr char kWord[] = "INSTANCE=";
  constexpr size_t kWordLength = sizeof kWord - 1;
  gInstance.clear();
  for (size_t i = 1; i < words->size();) {
    const char* w = (*words)[i] ? (*words)[i] : "";
    if (strncasecmp(w, kWord, kWordLength) != 0) {
      ++i;
      continue;
    }
    const char* value = w + kWordLength;
    if (!InstanceName(value)) {
      *error = std::string("INSTANCE \"") + value + "\" is not a name of 1 to 16 letters and digits";
      return false;
    }
    gInstance = value;
    words->erase(words->begin() + std::ptrdiff_t(i));
  }
  return true;
}

void AppWindow_InstallPump() { App_SetWindowPump(&Pump); }

bool AppWindow_SingleInstance() {
  // The instance name is the window's class name and title too.
  if (!SYS_classnameset()) SYS_setclassname("Corvane");
  const std::string lock = gInstance.empty() ? std::string("Corvane") : "Corvane-" + gInstance;
  const int32_t taken = INSTANCE_trylock(lock.c_str());
  if (taken == 1) INSTANCE_listen(lock.c_str());
  if (taken != 0) return true;  // taken, or no lock to be had
  // The copy holding the lock raises its own window when told to.
  INSTANCE_askraise(lock.c_str());
  if (WindowBackend* b = GRAPH_defaultbackend()) b->raise_other("Corvane");
  return false;
}
