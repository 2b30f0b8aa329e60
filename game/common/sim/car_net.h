// Network car state: in a network race with positional updates each machine
// sends the state of its local car every eighth tick as a 36-byte record;
// the receiving machines move their replica of that car towards it.
//
// Threads: the network receive code calls NetCar_ReceiveState on its own
// thread.  It checks the record, keeps the newest one in the car's inbox
// (a table by car number, guarded by a lock per car, independent of the car
// objects' lifetime) and raises the inbox's atomic flag.  Everything else
// runs on the main thread: NetCar_ServiceState takes the record from the
// inbox into the car's network state group (car->net), measures the latency
// and snaps the replica when it lags; the orientation step moves the replica
// along the last state (NetCar_OrientationStep).
//
// Record (little-endian): 0 steer (low byte of the sender's steer value),
// 1 airborne (clearance above 0.5), 2 brake byte, 3 action byte, 4 race tick
// (int32), 8 yaw rate x 1000 (int16), 10 body quaternion x, y, z, w (int16,
// 1.0 = 16384), 18 velocity x, y, z x 100 (int16), 24 position x, y, z
// (float).  Scaled values are rounded half away from zero and saturate at
// the int16 range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/cmn/math.h"

struct Car_tObj;

constexpr size_t kCarNetRecordSize = 36;
// Records stamped further ahead of the local race tick are refused.
constexpr int32_t kCarNetMaxTicksAhead = 256;
// The walk that brings an extrapolated point back onto the road takes at
// most this many steps.
constexpr int32_t kCarNetMaxRoadSteps = 256;

struct CarNetRecord {
  int8_t steer = 0;
  uint8_t airborne = 0;
  uint8_t brake = 0;
  uint8_t action = 0;
  int32_t tick = 0;
  int16_t yawRate = 0;
  int16_t orientation[4] = {0, 0, 0, 16384};
  int16_t velocity[3] = {0, 0, 0};
  float position[3] = {0, 0, 0};
};

// ---- the record ----
// Fills the record from the local car (its tick is the race tick).
void CarNet_PackState(const Car_tObj* car, uint8_t out[kCarNetRecordSize]);
// Reads a record; refuses (reports, false) a size other than 36, positions
// that are not finite numbers and orientations that are not unit
// quaternions.
bool CarNet_UnpackState(const uint8_t* bytes, size_t size, CarNetRecord* out);
// The game's name for packing: the record of the local car.
inline void NetCar_PackState(uint8_t* record, const Car_tObj* car) { CarNet_PackState(car, record); }
// Body matrix (rows right, up, forward; 16.16 fixed point) to a unit
// quaternion (1.0 = 16384) and back.
void NetCar_MatrixToQuat(const int32_t matrix16[9], int16_t out[4]);
void NetCar_QuatToMatrix(const int16_t quat[4], int32_t matrix16[9]);

// ---- receiving (network thread) ----
enum CarNetReceive { kCarNetRefused = -1, kCarNetStale = 0, kCarNetStored = 1 };
// Stores a received record for the car with that number.  Refused
// (reported): a car number outside the race's cars, a malformed record, a
// position outside the world's bounds, a tick more than
// kCarNetMaxTicksAhead ahead of the race.  Stale (dropped quietly): a tick
// not newer than the last one stored.
CarNetReceive NetCar_ReceiveState(int32_t carNumber, const uint8_t* record, size_t size);

// ---- main thread ----
// Empties every inbox and forgets the last ticks (race start and restart).
void CarNet_ResetAll();
// Publishes the race tick and the world's bounds that the receive checks
// read; the orientation step does this every tick.
void CarNet_PublishRaceState();
// Takes a stored record into the car's network state group: latency
// bookkeeping, a snap when the replica lags too far.  True when a record
// was taken.
bool NetCar_ServiceState(Car_tObj* car);
// The orientation step's part for network-driven cars under positional
// updates: while a snap is pending the AI drives the replica, otherwise the
// replica follows the last state.
void NetCar_OrientationStep(Car_tObj* car);
void NetCar_Snap(Car_tObj* car);
void NetCar_Extrapolate(Car_tObj* car);
void NetCar_ApplyState(Car_tObj* car, float yawRate, const Vec3& position, const Vec3& velocity,
                       const Mat3& matrix);
void NetCar_Settle(Car_tObj* car);
void NetCar_AICatchUp(Car_tObj* car);
