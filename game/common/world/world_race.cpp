// STAND-IN track world calls; see world_race.h.
#include "game/common/world/world_race.h"

#include "game/common/app/app_trace.h"

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }
TRACED(BWorld_Init)
TRACED(BWorld_DeInit)
TRACED(BWorld_ResetForRestart)
TRACED(SkidMarks_FadeAll)
TRACED(Triggers_UpdateAll)
