// The driving control of traffic cars and cops: a simplified controller that
// turns the behaviour state's targets (targetSpeed, targetOffset,
// wantedDirection, targetPoint) into body-frame accelerations, limits them by
// grip, steering and braking, and integrates them into the car's velocity and
// yaw rate.  It also picks gears for the sound, reverses out of trouble,
// coasts wrecked or overturned cars and puts runaway cars back on the track.
// Racers never use it.
#pragma once

#include <cstdint>

struct Car_tObj;

// The per-Sc32 tick callback of computer-driven cars.
void AI_DriveCallback(void* car);

// Gear index (0 reverse, 1 neutral, 2 first ...) for a road speed: one gear up
// for every forward gear whose speed at maximum engine speed lies below it.
int32_t AI_ChooseGear(const Car_tObj* car, float roadSpeed);
// Forward acceleration limit (m/s^2 before the skill factors) at a speed.
float AI_AccelLimit(const Car_tObj* car, float speed);
float AI_CatchUpFactor(const Car_tObj* car);
// Look-ahead in nodes for a track speed, before the turn shortening.
int32_t AI_LookAheadNodes(float trackSpeed);
// The turn shortening of a narrow road: l = |side of the car's node . forward
// of the look-ahead node|.
int32_t AI_ShortenLookAhead(int32_t nodes, float l);
// The coasting factor of the car this step, or 0 when it drives.
float AI_CoastFactor(Car_tObj* car);
void AI_SetTargetPoint(Car_tObj* car);
void AI_UpdateHeading(Car_tObj* car);
bool AI_UseManoeuvreControl(const Car_tObj* car);
void AI_NormalControl(Car_tObj* car);
void AI_ManoeuvreControl(Car_tObj* car);
void AI_ApplyControl(Car_tObj* car);

// ---- reversing ----
// Switches between forward and reversing once half the current hold has
// passed; a change starts a new hold.
void AI_ToggleReverse(Car_tObj* car, int32_t hold);
void AI_ReverseCheck(Car_tObj* car);
bool AI_ReverseOffLane(Car_tObj* car, int32_t steps);
// Called by the car housekeeping after contacts.
void AI_ReverseAfterCollision(Car_tObj* car);
// Called by the world collision response after a wall hit.
void AI_ToggleReverseAfterWallHit(Car_tObj* car);
// True when a car has run away from the road: a velocity or road speed above
// 115 m/s, or a lateral offset 35 m outside either road edge.
bool AI_IsRunaway(const Car_tObj* car);

