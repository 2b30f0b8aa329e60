#include "game/common/app/app_window.h"

#include "game/common/app/activation.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/instance.h"

namespace {
void Pump() { GRAPH_pump(); }
}  // namespace

void AppWindow_InstallPump() { App_SetWindowPump(&Pump); }

bool AppWindow_SingleInstance() {
  // The instance name is the window's class name and title too.
  if (!SYS_classnameset()) SYS_setclassname("Corvane");
  if (INSTANCE_trylock("Corvane") != 0) return true;  // taken, or no lock to be had
  if (WindowBackend* b = GRAPH_defaultbackend()) b->raise_other("Corvane");
  return false;
}
