// The car simulation: the physics step and integration, the drivetrain and
// engine, wheels and tyres, ground contact and suspension.
//
// Units: metres, seconds, m/s; angular velocity in turns per second; matrix
// rotation angles in turns; the track-relative heading in radians.  One race
// tick is 1/64 s; the drive, ground, collision and housekeeping steps run on
// even ticks (1/32 s), the integration every tick.
//
// Functions that fill a callback slot take the car as a void pointer (the
// callback lists pass their argument that way); call them with a Car_tObj*.
#pragma once

#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;
struct CarWheel;
class TrackLocator;

// ---- race context the simulation reads ----
// The race tick (set by the race session every tick) and the autobahn flag.
int32_t CarSim_RaceTick();
void CarSim_SetRaceTick(int32_t tick);
// Installs the race session's tick as the source of CarSim_RaceTick (null:
// the value set with CarSim_SetRaceTick).
void CarSim_SetTickSource(int32_t (*source)());
// Installs where a human car's controls step takes its player's current
// control frame (the 4-byte frame packed little-endian: action byte,
// steering, throttle, brake), by human index.  Null: the frame stored in
// the car's controlFrame field.
void CarSim_SetFrameSource(uint32_t (*source)(int32_t player));
void CarSim_SetAutobahn(bool on);
bool CarSim_Autobahn();
// A fraction in [0, 1) from the simulation's random generator.
float CarSim_RandomFraction();

// ---- physics step and integration ----
void CarSim_InitCar(Car_tObj* car, int32_t identity, float mass, float halfX, float halfY,
                    float halfZ);
int32_t Car_PlaceOnPath(Car_tObj* car, int32_t node, const Vec3& position, int32_t direction);
void Car_UpdateTrackPosition(void* car);
void CarSim_GroundCallback(void* car);
void CarSim_IntegratePosition(void* car);
void CarSim_IntegratePositionScaled(void* car);
void CarSim_IntegrateOrientation(void* car);
void CarSim_RestCallback(void* car);
void CarSim_UpdateGroundFrame(Car_tObj* car, const Vec3& normal, float upDotNormal);
void CarSim_ClampAngularVelocity(Car_tObj* car);
void CarSim_ClampLocalAngularVelocity(Car_tObj* car);
void CarSim_RotationFromAngles(Mat3* out, float ax, float ay, float az);
bool CarSim_IsAnyCarNear(const Car_tObj* car);
void MatrixOrthonormalize(Mat3* m);
// Body and ground frame laid along the path frame (turned half a turn when
// direction is not 1).
void Car_AlignBodyToPath(Car_tObj* car, int32_t direction);
void Car_AlignGroundFrameToPath(Car_tObj* car, int32_t direction);
// Surface type of a surface word (low 4 bits; 1 and 10 count as 2 under
// RALLY).
int32_t CarSim_SurfaceType(int32_t surfaceWord);

// Surface response: friction and restitution by surface type.
extern const float kCarSurfaceFriction[16];
extern const float kCarSurfaceRestitution[16];

// ---- drivetrain and engine ----
void CarSim_DriveCallback(void* car);
void CarSim_DriveStep(Car_tObj* car);
void CarSim_UpdateDriverInputs(Car_tObj* car);
void CarSim_AutoShift(Car_tObj* car);
float CarSim_EngineStep(Car_tObj* car);
float CarSim_SlipstreamFactor(Car_tObj* car);
void CarSim_AddSlopeForces(Car_tObj* car);
// The gravity terms CarSim_AddSlopeForces adds along the car's lateral and
// longitudinal axes (m/s^2), each with whether it applies: none for traffic
// and network-positional cars; the longitudinal one with the brake at 63 or
// less; the lateral one while the car slides sideways or leans.
struct CarSlopeTerm {
  float lateral = 0.0f, longitudinal = 0.0f;
  bool lateralOn = false, longitudinalOn = false;
};
CarSlopeTerm CarSim_SlopeTerm(const Car_tObj* car);
void CarSim_ResetDynamics(Car_tObj* car);

// Values of one drive step shared with the tyre model.
struct CarStepContext {
  int32_t frontContact, rearContact;
  float throttleLevel, brakeLevel, steerLevel;
};
CarStepContext& CarSim_StepContext();
// The drivetrain's ground contact: an axle has contact unless both its
// wheels hang and the clearance exceeds 0.05; true when either axle has.
bool CarSim_HasGroundContact(const Car_tObj* car);

// ---- wheels and tyres ----
void CarSim_WheelLoads(Car_tObj* car);
void CarSim_WheelForces(Car_tObj* car, CarWheel* wheel, int32_t index);
void CarSim_TyreSlide(Car_tObj* car, CarWheel* wheel);
void CarSim_TyreFrictionLimit(Car_tObj* car, CarWheel* wheel, int32_t index);
void CarSim_WheelSpin(Car_tObj* car);
void CarSim_EmitSkids(Car_tObj* car);
void CarSim_ResetWheel(Car_tObj* car, int32_t index);
extern const float kCarGripTableA[21 * 3];
extern const float kCarGripTableB[21 * 3];

// ---- ground contact and suspension ----
// Refuses (reports, false) a model with fewer than 4 points.
bool CarSim_InitBodyPoints(Car_tObj* car, const Vec3* points, int32_t count);
void CarSim_UpdateWorldPoints(Car_tObj* car);
void CarSim_ResetWheelContacts(Car_tObj* car);
void CarSim_UpdateLocator(Car_tObj* car);
void CarSim_RefreshGroundReference(Car_tObj* car);
float CarSim_GroundContact(Car_tObj* car, Vec3* normalOut);
float CarSim_PropGroundContact(Car_tObj* car, Vec3* normalOut);
void CarSim_GroundClearance(Car_tObj* car, const Vec3& normal, const Vec3& point);
int32_t CarSim_CheckWheelFace(Car_tObj* car, TrackLocator* wheelLocator, const Vec3& point);
float CarSim_SurfaceRumble(Car_tObj* car, int32_t wheel);
float CarSim_PlaneHeightAt(const Vec3& point, const Vec3& normal, const Vec3& planePoint);
void CarSim_AdjustSuspension(Car_tObj* car, float lift);

// ---- damage values the drivetrain and tyres read ----
float CarDamage_EngineDamage(const Car_tObj* car);
float CarDamage_PartDamage(const Car_tObj* car, int32_t partType);
float CarDamage_SteeringDamage(const Car_tObj* car);
void CarDamage_UpdatePartWear(Car_tObj* car, int32_t remove);

// ---- controls (slot 2) ----
void CarSim_ControlsCallback(void* car);

// ---- collisions (slot 8) ----
void CarSim_CollisionCallback(void* car);
void CarSim_ResetCollisionStep();
