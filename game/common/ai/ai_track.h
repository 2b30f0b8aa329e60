// The computer drivers' measures of the track: distances along the sim path
// in 6 m nodes (taken the short way round a closed path, with a position
// measure when two cars are within 12 m), lane numbers and lane masks, the
// path's turn ahead, the one-way-track flag, and the update-rate gate that
// decides per car and tick whether a distant car's AI is worked on.
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;
struct SimPathNode;

constexpr float kAINodeSpacing = 6.0f;
// Lanes are numbered 0..13 across the road; the right-hand lanes start at 7.
constexpr int32_t kAIFirstRightLane = 7;
constexpr int32_t kAILaneMin = 2;
constexpr int32_t kAILaneMax = 11;

// ---- along-path measures (metres) ----
// A node difference taken the short way round a path of n nodes.
int32_t AI_WrapNodes(int32_t d, int32_t n);
float AI_PathDistance(const Car_tObj* a, const Car_tObj* b);        // + when a is ahead of b
float AI_PathDistanceToNode(const Car_tObj* car, int32_t node);     // car's node - node
float AI_NodeToCarDistance(int32_t node, const Car_tObj* car);      // node - car's node
float AI_NodeDistance(int32_t a, int32_t b);
float AI_PathDistanceFine(const Car_tObj* a, const Car_tObj* b);
float AI_PathDistanceFineToPoint(const Car_tObj* car, int32_t node, const Vec3& point);
// The path's longest section length x the car's race progress x 6.
float AI_RaceDistance(const Car_tObj* car);

// ---- lanes ----
// 1 / w for a lane width rounded to w whole metres; 0 for a width that rounds
// to 0 (entries 1..19 come from the table that AI_Init fills; wider lanes are
// computed).
float AI_ReciprocalWidth(float width);
void AI_FillReciprocalTable();
// The lane-mask bit of a lane (bit 22 - lane; lanes below -9 use bit 31, lanes
// above 22 have no bit).
uint32_t AI_LaneBit(int32_t lane);
uint32_t AI_LaneOpen(int32_t node, int32_t lane);
uint32_t AI_LaneBitsOpen(int32_t node, uint32_t bits);
uint32_t AI_LanesClosedBetween(int32_t node, int32_t a, int32_t b);
int32_t AI_LaneAtOffset(int32_t node, float offset);
// The car's cross-track extent: half its width across the path at its node,
// |side . right| x half-width + |side . up| x half-height + |side . forward|
// x half-length (the half extents when the car has no node).
float AI_CrossTrackExtent(const Car_tObj* car);
void AI_UpdateCrossTrackExtent(Car_tObj* car);
// The car's lane and the lanes its cross-track extent covers.
void AI_UpdateCarLanes(Car_tObj* car);
// The car's along-path speed (trackSpeed), lateral offset from its node and
// lanes, from its position and velocity.
void AI_UpdateTrackMeasures(Car_tObj* car);

// ---- path frame ----
float AI_TurnAhead(const Car_tObj* car, int32_t n);
float AI_SideSpeedAhead(const Car_tObj* car, int32_t n);
// The node of the sim path, clamped to the path (null without a path).
const SimPathNode* AI_Node(int32_t node);

// ---- track flags ----
bool AI_IsOneWayTrack();
void AI_InitTrackFlags();
extern int32_t gAIOneWayTrack;

// ---- update-rate gate ----
// Rows: 0 high-level AI, 1 AI driving, 2 unused, 3 ground contact.
struct AIStepRecord {
  int32_t stepCount;  // steps of 1/32 s since the object's previous update
  float stepTime;     // seconds
};
extern AIStepRecord gAIHighStep;
extern AIStepRecord gAIDriveStep;

bool UpdateRate_ShouldUpdate(int32_t multiplier, int32_t row, float distance, int32_t carId,
                             int32_t* updatesPerSecond, int32_t* stepCount, float* stepTime,
                             int32_t racer);
// The same against an explicit tick (tests).
bool UpdateRate_ShouldUpdateAt(int32_t tick, int32_t multiplier, int32_t row, float distance,
                               int32_t carId, int32_t* updatesPerSecond, int32_t* stepCount,
                               float* stepTime, int32_t racer);
