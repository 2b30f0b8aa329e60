// STAND-IN race AI; see ai_race.h.
#include "game/common/ai/ai_race.h"

#include "game/common/app/app_trace.h"

#define TRACED(name) \
  void name() { AppTrace_Add(#name); }
TRACED(CopData_Load)
TRACED(CopData_Reparse)
TRACED(CopData_Free)
TRACED(AI_RaceSetup)
TRACED(AI_LoadRaceData)
TRACED(AI_FreeRaceData)
TRACED(AI_ClearRaceFlag)
TRACED(AI_Restart)
TRACED(AI_ReleaseCarResources)
TRACED(AIHigh_CreateAll)
TRACED(AIHigh_UpdateAll)
TRACED(AIHigh_DestroyAll)
