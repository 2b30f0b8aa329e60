// STAND-IN loading screen; see race_services.h.
#include "game/common/app/race_services.h"

#include <cstdio>

#include "game/common/app/app_trace.h"

void LoadingScreen_Show(int32_t step) {
  if (!AppTrace_Enabled()) return;
  char name[40];
  std::snprintf(name, sizeof(name), "LoadingScreen_Show %d", step);
  AppTrace_Add(name);
}
