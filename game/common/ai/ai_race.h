// The race AI as the race session calls it.
//
// STAND-IN: the computer drivers are built later; these calls only record
// their names (app_trace.h) so the session's order can be checked.
#pragma once

void CopData_Load();
void CopData_Reparse();
void CopData_Free();
void AI_RaceSetup();
void AI_LoadRaceData();
void AI_FreeRaceData();
void AI_ClearRaceFlag();
void AI_Restart();
void AI_ReleaseCarResources();
void AIHigh_CreateAll();
void AIHigh_UpdateAll();
void AIHigh_DestroyAll();
