// Collisions and damage of cars: impact zones and impact damage, body
// contact with the ground or a box object, the wall test against the track's
// wall edges, the scenery objects of the collision tree and car-car impacts.
//
// The collision step (slot 8) runs the wall test and the object tests of a
// car, then tests it against every car whose collision step ran earlier in
// the same step (the collision list, emptied by CarSim_ResetCollisionStep).
// Angular velocities are in turns per second except inside the car-car
// pair code, which works in radians per second (see each function).
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;
class WTreeElem_Object;

// ---- damage and body contact (car_contact.cpp) ----
// Returns the number of body points that touched the plane (0: no contact).
int32_t CarSim_BodyContact(Car_tObj* car, const Vec3& normal, const Vec3& planePoint, float friction);
void CarSim_ContactImpulse(Car_tObj* car, const Vec3& point, const Vec3& pointVelocity,
                           const Vec3& normal, float friction);
// normal points from the obstacle into the car.
void CarSim_ImpactZone(Car_tObj* car, const Vec3& normal, int mode);
void CarSim_ImpactDamage(Car_tObj* car, float strength, int zone, int mode);
void CarSim_RefreshSlip(Car_tObj* car);
void CarSim_DampAfterContact(Car_tObj* car);
float CarDamage_FrontCornerDamage(const Car_tObj* car);
float CarDamage_BodyDamage(const Car_tObj* car);
float CarDamage_MeanDamage(const Car_tObj* car);
// A wrecked car: every zone of the ring around it (zones 0..7) is damaged
// beyond 30, the damage at which a demolition-derby car is out.
constexpr int kCarRingZones = 8;
constexpr float kCarWreckedZoneDamage = 30.0f;
bool CarDamage_Wrecked(const Car_tObj* car);

// ---- walls (car_collide_world.cpp) ----
// The wall test of the car's eight box corners against the track's walls.
void CarSim_WorldCollision(Car_tObj* car);
// Pushes the car off a wall (normal pointing away from the wall towards the
// car) and reflects its velocity; returns the impact strength.
float CarSim_WallResponse(Car_tObj* car, const Vec3& normal, const Vec3& point, const Vec3& push,
                          int yawKick);
void CarSim_WallYawKick(Car_tObj* car, float strength, const Vec3& normal);
// The sound sub-kind material of the last wall the wall test found (16, 32,
// ... 96 on the tracks' walls).
int32_t CarSim_LastWallMaterial();

// ---- scenery objects (car_collide_world.cpp) ----
void CarSim_ObjectCollisions(Car_tObj* car);
bool CarSim_NearObject(const Car_tObj* car, const Vec3& centre, float radius);
void CarSim_CylinderCollision(Car_tObj* car, WTreeElem_Object* object);
void CarSim_BoxCollision(Car_tObj* car, WTreeElem_Object* object);
void CarSim_ObjectPush(Car_tObj* car, const Vec3& normal, const Vec3& surfacePoint, const Vec3& carPoint);

// ---- car-car (car_collide_cars.cpp); angular velocities in radians ----
bool CarSim_CarPairCollision(Car_tObj* a, Car_tObj* b);
// Moves overlapping cars apart; the contact and its normal (from b towards
// a) of the last overlapping round.
bool CarSim_SeparateCars(Car_tObj* a, Car_tObj* b, Vec3* contact, Vec3* normal);
bool CarSim_BoxOverlap(const Car_tObj* a, const Car_tObj* b, Vec3* contact, Vec3* normal);
bool CarSim_CarImpulse(Car_tObj* a, Car_tObj* b, const Vec3& contact, const Vec3& normal);
// The cars whose collision step ran in the current step, in order.
int32_t CarSim_CollisionListCount();

// ---- what the cars ask of the computer drivers ----
// The computer drivers' wall-hit reaction (null: none); AI_Init installs
// AI_ToggleReverseAfterWallHit.
void CarSim_SetWallHitReaction(void (*reaction)(Car_tObj* car));
// Replaces the racer steps (target speed and controls) that the controls step
// of an AI-driven car runs before it takes the AI's outputs; tests use it.
// Null restores the AI's own steps.
void CarSim_SetRacerControls(void (*steps)(Car_tObj* car));
