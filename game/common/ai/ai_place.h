// Placement of traffic cars and cops: the tests that take a car out of play
// when it is too far from the racers, the traffic spawn ahead of or behind a
// racer, and the cop placements in a lane, beside the road or off it.
// Distances here are planar: the larger of |dx| and |dz| plus a quarter of the
// smaller.
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;

float AI_PlanarDistance(const Car_tObj* a, const Car_tObj* b);
bool AI_TrafficOutOfRange(Car_tObj* car);
bool AI_CopOutOfRange(const Car_tObj* car);
// The whole traffic spawn; false (no draw made, nothing moved) when the race
// has no perpetrator to spawn near.
bool AI_RespawnTraffic(Car_tObj* car);
void AI_PlaceCar(Car_tObj* car, float turn);
void AI_PlaceCopInLane(Car_tObj* car, int32_t node, int32_t direction, int32_t side, int32_t inLane);
void AI_PlaceCopOffroad(Car_tObj* car, int32_t node, int32_t direction, const Vec3& position,
                        const Mat3& orientation);
Car_tObj* AI_HumanNear(const Car_tObj* car);
Car_tObj* AI_HumanNearNode(int32_t node);
void AI_DrawSpeedFactor(Car_tObj* car);
void AILane_DrawBias(Car_tObj* car);
