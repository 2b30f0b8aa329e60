// The track world's per-race calls as the race spine makes them.
#pragma once

// Loads the track named by the set-up (TRACK_NAME, a bare file name) from the
// track folder (install entry 6).  False, with "ERROR - Couldn't load track"
// reported, when it cannot be loaded: the race is then refused.
bool BWorld_Init();
void BWorld_DeInit();
bool BWorld_Loaded();
// Before every run of a race: animations reset, switchable scene objects
// hidden, skid marks cleared.
void BWorld_ResetForRestart();
// The skid marks' fading pass (odd race ticks).
void SkidMarks_FadeAll();
void Triggers_UpdateAll();
