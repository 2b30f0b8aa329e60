// The race AI as the race session calls it.
#pragma once

// The cop file: CopData_Load, CopData_Reparse, CopData_Free.
#include "game/common/ai/ai_cops.h"
// Race start: the AI's tables, track flags and data records (AI_Init).
void AI_RaceSetup();
void AI_LoadRaceData();
void AI_FreeRaceData();
// Before a restart: no race-wide flag of the built AI needs clearing; the
// call is traced.
void AI_ClearRaceFlag();
void AI_Restart();
// Every car's AI resources (AI_ReleaseCars).
void AI_ReleaseCarResources();
void AIHigh_CreateAll();
void AIHigh_UpdateAll();
void AIHigh_DestroyAll();
