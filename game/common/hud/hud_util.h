// HUD utilities: the map's track outline, race-time texts and the 2D
// drawing routines over the batcher (frames, gloss, shadows, edges, the
// wide-screen bars).
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

constexpr int32_t kHudOutlinePoints = 200;

// The outline the map gauge draws: 200 points {x, y, z, w = 1} in world
// coordinates, spent where the track turns.
extern float HudTrackOutline[kHudOutlinePoints][4];

// Builds the outline from the loaded track's path (none: all points 0).
void HudUtil_BuildTrackOutline();
// The same from a list of node positions (one node: every point on it).
void HudUtil_BuildOutlineFrom(const Vec3* nodes, int32_t count);

// The time of `ticks` 1/64-second ticks as "mm:ss.hh" (with sign, "+" or
// "-" first); above 60 minutes "59:59.99".  `buffer` holds at least 16.
void HudUtil_FormatTime(int32_t ticks, char* buffer, bool withSign);

// The largest time gap, in whole seconds, from the local car to a car ahead
// (from -10000); valid while the local car's speed is above 13.39.
void HudUtil_GapToLeader(int32_t* gap, bool* valid);
// The sum of ten damage values, truncated to an integer after each
// addition (a value that is not a number adds nothing).
int32_t HudUtil_DamageSum(const float* zones);
// In a mission (game type 9): the local car's damage (live, or as recorded
// in its race record) over the mission's damage limit.
bool HudUtil_MissionDamageExceeded(bool live);
// The race record of a car as its race ended: the recorded run's final
// record while its replay plays back (which starts the cars over), else
// the car's own.
struct CarRaceResult;
struct Car_tObj;
const CarRaceResult& HudUtil_RaceResult(const Car_tObj& car);

// Vertex records (x, y, 0, 1).
void HudDraw_RectQuad(float x, float y, float w, float h, float out[16]);
void HudDraw_LineTo(const float* start, const float* end, float out[8]);
// The end point's y is taken as given (only x moves by dx).
void HudDraw_LineOffset(const float* start, float dx, float dy, const float* end, float out[8]);

// Queued through HudBatch_AddQuad; nothing in opaque mode.
void HudDraw_Frame(float x, float y, float w, float h, int32_t scheme, float thickness);
void HudDraw_Gloss(float x, float y, float w, float h, int32_t strength);
void HudDraw_DropShadow(float x, float y, float w, float h, float depth, float inset);
void HudDraw_SunkenEdge(float x, float y, float w, float h, float thickness);
void HudDraw_RaisedEdge(float x, float y, float w, float h, float thickness);
// The two opaque black wide-screen bars (drawn in either mode).
void HudDraw_Letterbox(int32_t displayWidth, int32_t displayHeight);
