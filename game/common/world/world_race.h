// The track world's per-race calls as the race spine makes them.
//
// STAND-IN: the track world load (bundles, quadtree, scenes, animations) is
// built later.  BWorld_Init loads only what the cars need: the track pack
// "<entry 6><TRACK_NAME>.crp" through the data paths, its simulation path
// and junction file, and a collision tree from the pack's faces and the
// ".edg" edges.  The per-tick effects only record their names
// (app_trace.h).
#pragma once

// False (reported) when the track cannot be loaded; the race then has no
// world (cars are placed without a path).
bool BWorld_Init();
void BWorld_DeInit();
bool BWorld_Loaded();
void BWorld_ResetForRestart();
void SkidMarks_FadeAll();
void Triggers_UpdateAll();
