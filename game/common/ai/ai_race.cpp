#include "game/common/ai/ai_race.h"

#include "game/common/ai/ai_high.h"
#include "game/common/app/app_trace.h"


void AI_RaceSetup() {
  AppTrace_Add("AI_RaceSetup");
  AI_Init();
}

void AI_ClearRaceFlag() { AppTrace_Add("AI_ClearRaceFlag"); }

void AI_ReleaseCarResources() {
  AppTrace_Add("AI_ReleaseCarResources");
  AI_ReleaseCars();
}
