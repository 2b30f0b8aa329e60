/*
 * Passes race setup and car release on to the AI, tracing each call.
 */
#include "game/common/ai/ai_race.h"

#include "game/common/ai/ai_high.h"
#include "game/common/app/app_trace.h"


void AI_RaceSetup() {
  APP_TRACE_CALL();
  AI_Init();
}

void AI_ClearRaceFlag() { APP_TRACE_CALL(); }

void AI_ReleaseCarResources() {
  APP_TRACE_CALL();
  AI_ReleaseCars();
}
