// The car object: one Car_tObj per vehicle of a race (the cars of the game
// set-up and the world's prop vehicles).  This header is the one place the
// record is laid out; every module that reads a car uses these names.
//
// The record is an in-memory object (pointers are pointer-sized, the lock is
// a pointer to a recursive mutex); nothing casts it to bytes.  The one byte
// layout taken from it is the 36-byte network car-state record, which the
// network car code writes field by field from the netXxx group below.
//
// Groups, in order: identity and place, rigid body, path and ground, impact,
// ground frame and damage, model and kind, owned objects, wheels, race
// record, drivetrain and controls, callbacks, AI, replay, housekeeping.
#pragma once

#include <cstdint>
#include <mutex>

#include "game/common/ai/ai_fields.h"
#include "game/common/world/track_locator.h"
#include "kiln/cmn/math.h"

struct GameSetupCar;
struct CarSpecs;
struct AISpecs;
struct Parts_tCarParts;
class R3DCar;
class SkidEmitter;
struct Car_tObj;

constexpr int kCarBodyPoints = 28;
constexpr int kCarWheels = 4;
constexpr int kCarDamageZones = 10;
constexpr int kCarSlots = 10;
constexpr int kCarSoundEvents = 7;
constexpr int kCarPartBlocks = 20;

// Kind flags of a car (its own word, derived from .CLASS at registration).
enum CarKind : int32_t {
  kCarRacer = 0x001,
  kCarComputer = 0x002,
  kCarHuman = 0x004,
  kCarOpponent = 0x008,
  kCarTraffic = 0x010,
  kCarCop = 0x020,
  kCarSuperCop = 0x040,
  kCarProp = 0x080,
  kCarPerpetrator = 0x100,
  kCarHumanCop = 0x200,
  kCarIdleRequest = 0x400,
  kCarOffRoad = 0x800,
};

// .CLASS bits of a set-up record.
enum CarClassBits : int32_t {
  kClassHuman = 1,
  kClassAI = 2,
  kClassTraffic = 4,
  kClassCop = 8,
  kClassSuperCop = 16,
  kClassHumanCop = 64,
  kClassSmackable = 128,
};

// A callback slot: takes the car (as the callback lists pass arguments).
using CarSlotFn = void (*)(void* car);

// Slot numbers.
enum CarSlot {
  kSlotTrackPosition = 0,
  kSlotReplay = 1,
  kSlotControls = 2,
  kSlotRaceProgress = 3,
  kSlotDrive = 4,
  kSlotGround = 5,
  kSlotIntegratePosition = 6,
  kSlotIntegrateOrientation = 7,
  kSlotCollision = 8,
  kSlotHousekeeping = 9,
};

// One sound event of a tick for the car audio.
struct CarSoundEvent {
  int32_t type;      // 1 impact; 2/3 front squeal start/stop; 4/5 rear squeal or scrape
  int32_t other;     // other car number, -1 none
  int32_t bank;
  int32_t sample;
  float strength;
  int32_t flags;
};

// The network state group, written by the network receive thread under the
// car's lock.
struct CarNetState {
  int8_t steer;
  uint8_t airborne;
  uint8_t brake;
  uint8_t action;
  int32_t tick;
  int16_t yawRate;          // turns/s x 1000
  int16_t orientation[4];   // quaternion x, y, z, w; 1.0 = 16384
  int16_t velocity[3];      // m/s x 100
  float position[3];
  int32_t latencyAvg;
  int32_t goodCount;
  int32_t lateCount;
  int32_t latency;
  int32_t extrapolations;
  int32_t snapPending;
};

// Impact values of the current tick (written by the collision code, turned
// into sound events and cleared by the housekeeping step).
struct CarImpact {
  float strength;
  Car_tObj* other;          // null: the world
  int32_t kind;             // kind in the upper 16 bits, sub-kind in the low byte
  Vec3 point;
  int32_t heavyImpact;      // 1 after an impact above 80
  int32_t objectCooldown;
  int32_t propKind;         // impact sub-kind this car gives as a prop vehicle
  float heavyClear;         // cleared by heavy impacts
};

struct CarWheel {
  SkidEmitter* skidEmitter;
  TrackLocator locator;
  Vec3 probePoint;
  Vec3 contactPoint;
  Vec3 previousContactPoint;
  Vec3 groundNormal;
  Vec3 suspensionPush;
  float heightDiff;
  float suspension;
  float compression;
  float camber;
  float rumble[3];          // previous offset, target offset, phase
  int32_t onAutobahnGrip;
  int32_t airborne;
  float spinPhase;
  int32_t surfaceWord;
  float latForce;
  float scratch;            // cleared each step
  float longForce;
  float latContactVel, vertContactVel, longContactVel;
  float driveRequest;
  float load;
  float unused;
  float steerAngle;
  float displayedSteer;     // 0.5 old + 0.5 new, for drawing
  float skid;
  int32_t locked;
  int32_t steered;
};

constexpr int kRaceLapSlots = 8;    // lap times and top speeds kept per car
constexpr int kRaceNameSize = 64;

// A car's race record: progress, lap times, finish state and place, kept by
// race progress and copied into the results array at race de-init
// (game/common/app/race_progress.h).  Finish states: 0 racing, 1 left the
// race, 2 finished, 3 out.  Times are in race ticks (1/64 s).
struct CarRaceResult {
  float topSpeed[kRaceLapSlots];   // highest forward speed in each of the first 8 laps
  float previousProgress;          // progress at the previous lap check
  float progress;                  // racers: laps + lap fraction; others: the lap fraction
  int32_t startNode;
  float startLapFraction;          // 0 on circuits
  float finishFraction;            // 1 on circuits
  float previousFraction, currentFraction;  // linear tracks' lap counting
  int32_t distance;                // node + node count x (laps done - cancelled wraps)
  int32_t changeTick;              // tick of the last node change; finish tick once done
  int32_t lastNode;                // the node recorded for a reset to it
  int32_t lapsDone;
  int32_t time;                    // racing: tick the lap started; done: the race time
  int32_t lapTimes[kRaceLapSlots];
  int32_t place;                   // 1-based, 0 when not placed
  int32_t finishState;             // 0 racing, 1 left, 2 finished, 3 out
  int32_t checkpointCopy, checkpoint;  // skills test: next checkpoint; else progress points
  int32_t propsHit;
  int32_t spare[2];
  int32_t type, carClass, kindFlags;   // .TYPE, .CLASS and kind flags (at de-init)
  char driverName[kRaceNameSize];      // .DRIVERNAME (at de-init)
  char multiplayerCarName[kRaceNameSize];  // .FEMULTIPLAYERCARNAME (at de-init)
  int32_t table[20];               // -1 at creation
  float damageZones[kCarDamageZones];  // at the end
  // The final copies (RaceProgress_FinishResults).
  int32_t finalPropsHit;
  int32_t finalSpare[2];
  int32_t finalFinishState;
  int32_t finalPlace;
  int32_t finalTime;
  int32_t finalLapTimes[kRaceLapSlots];
  int32_t bestLap;                 // smallest non-zero lap time (99999 none, opponents)
  float distanceDriven;            // hundreds of metres
  // The car's own values kept with the record.
  int32_t startedAtScene;
  int32_t travelDirection;         // along the path (+1) or against it (-1); a human car's follows its driving
  int32_t wantedDirection;         // the race's: +1, or -1 with REVERSE
  int32_t partNumber[kCarPartBlocks];
  float partWear[kCarPartBlocks];
};

// The AI's driving outputs and state: the racer's control block here, the
// computer drivers' field group in AICarFields.
struct CarAIState : AICarFields {
  uint8_t throttle;
  uint8_t brake;
  int32_t steer;
  uint8_t action;
  uint8_t clutchDelay;
  int32_t reverseAfterCollision;
  float trackFollow;
  float speed;
  float racingLineX, racingLineZ;  // racing line at the node (from the AI data)
  int32_t hasRacingLine;
  int32_t stepTick;         // tick of the last step (computer drivers)
};

struct Car_tObj {
  // ---- identity and place ----
  int32_t id;                       // car number with bit 8 set
  TrackLocator locator;
  CarNetState net;
  std::recursive_mutex* lock;
  float racerDistance;              // to the nearest racer, at most 1000
  uint8_t dynamic, asleep, active;

  // ---- rigid body ----
  uint8_t orthoCountdown;
  float gravityFactor;
  int32_t lastGroundTick;
  Vec3 bodyPointsLocal[kCarBodyPoints];
  Vec3 bodyPointsWorld[kCarBodyPoints];
  int32_t bodyPointCount;
  Vec3 position, velocity, motionDir;
  float mass, invMass;
  float planarSpeed;
  Mat3 body;                        // rows right, up, forward
  Vec3 angularVelocity;             // world axes, turns per second
  float inertia, invInertia;
  float rightDotNormal, upDotNormal, forwardDotNormal;
  Vec3 halfExtent;
  float boundRadius;

  // ---- path and ground ----
  Mat3 pathFrame;                   // side, up, forward
  Vec3 groundSide, groundUp, groundAlong;
  Vec3 faceCentre;
  float groundAccel;
  float heading;
  uint16_t unsettled;
  float groundHeight;
  float groundVerticalSpeed;
  float previousGroundSpeed;
  float clearance;
  float meanClearance;
  int32_t bodyContacts;             // body points the last ground step found on the
                                    // ground (0 while the car stands on its wheels)

  // ---- impact ----
  CarImpact impact;
  Car_tObj* lastImpactOther;
  float lastImpactStrength;
  int32_t lastImpactTick;
  Vec3 impactSoundPoint;            // the contact point of this tick's impact sound (its pan);
                                    // the impact itself is cleared before the audio step
  int32_t surfaceWord;
  int32_t surfaceType;
  int32_t surfaceOverride;          // non-zero: the car is heard as on surface 4

  // ---- ground frame, damage ----
  Mat3 groundFrame;                 // right, ground normal, forward
  float damageZones[kCarDamageZones];

  // ---- model and kind ----
  char modelCode[9];
  char name[11];
  int32_t carNumber;
  int32_t humanIndex;
  int32_t kind;
  int32_t lapWraps, lapWrapsCancelled;
  int32_t trackOrder;               // index in the lap-fraction order
  Car_tObj* overtakeOther;          // the car last overtaken or overtaking this one
  int32_t overtakeTick;
  float lateralOffset;
  float crossTrackExtent;           // half the car's width across the path
  float catchUp;
  int32_t stuckTimer;
  int32_t pathPosition[2];          // a human-driven police car's two path words:
                                    // equal while it keeps to the path's direction
  int32_t stuckHold;
  GameSetupCar* setup;
  int32_t bodyStyle;
  int32_t worldBody;                // prop vehicle: body from the world, no model

  // ---- owned objects ----
  R3DCar* model;
  CarSpecs* specs;
  AISpecs* aiSpecs;
  Parts_tCarParts* parts[kCarPartBlocks];
  float gripRatio;

  // ---- wheels ----
  CarWheel wheels[kCarWheels];
  float landingSpeed;

  // ---- race record ----
  CarRaceResult race;

  // ---- drivetrain and controls ----
  int32_t revCutCounter;
  float boost;
  float ffbSpeed, ffbCentre, ffbSkid;
  Vec3 torque;
  Vec3 force;
  float localForce[3];              // lateral, vertical, longitudinal
  float localVelocity[3];           // lateral, vertical, forward
  float localAngular[3];            // pitch, yaw, roll
  uint8_t throttleInput, brakeInput;
  int8_t requestedGear;
  uint8_t throttle, brake;
  int8_t previousGear;
  int8_t gear;                      // 0 reverse, 1 neutral, 2 first ...
  uint8_t downshifting;
  uint8_t shiftTimer;
  uint8_t handbrake;
  int32_t steerInput;
  int32_t steer;
  int32_t reverseLatch;
  int32_t aiDrive;
  int32_t engineRunTicks;
  float rpm;
  int32_t launchMarks[2];           // rear, front
  float slipRatio;
  float pitchTerm, rollTerm;
  float smoothLongForce, smoothLatForce;
  int32_t netDriven;
  uint32_t controlFrame;            // the player's current 4-byte control frame
  uint8_t actionCode;
  uint8_t callRequest;
  uint8_t actionByte;
  uint8_t lightFlags;
  uint8_t horn;
  uint8_t sirenRequest;             // the siren switch (the AI's siren reaction);
                                    // the drawn driver reaches for it on a change
  uint16_t blinkLeft, blinkRight;

  // ---- callbacks ----
  CarSlotFn callbacks[kCarSlots];

  // ---- AI ----
  CarAIState ai;

  // ---- replay ----
  int32_t cameraZone;
  float replaySteer[2];             // front wheels' drawn steer angles as the
                                    // playback's run left them (REPLAY 2 and 3)

  // ---- in-car camera (the car's model gives them; the race camera's
  // driver's view reads them at race start) ----
  uint8_t cameraSet;                // 1 once the model gave its camera point
  Vec3 cameraPoint;                 // car space: right, up, forward
  Vec3 cameraAngles;                // degrees about x, y, z

  // ---- housekeeping ----
  int32_t overturnTimer;
  int32_t heavyImpactFlag;
  int32_t resetCooldown;
  int32_t frontSquealing, rearSquealing, scraping;
  int32_t soundEventCount;
  CarSoundEvent soundEvents[kCarSoundEvents];
};

// Row access of the 3 x 3 matrices of the record.
inline Vec3 CarRow(const Mat3& m, int r) { return Vec3{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
inline void CarSetRow(Mat3& m, int r, const Vec3& v) {
  m.m[3 * r] = v.x;
  m.m[3 * r + 1] = v.y;
  m.m[3 * r + 2] = v.z;
}
