// The track world's per-race calls as the race spine makes them.
//
// STAND-IN: the track world load and its per-tick effects are built later;
// these calls only record their names (app_trace.h).
#pragma once

void BWorld_Init();
void BWorld_DeInit();
void BWorld_ResetForRestart();
void SkidMarks_FadeAll();
void Triggers_UpdateAll();
