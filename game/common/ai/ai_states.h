// Behaviour states: the short-term plan of one AI car.  A car's high-level
// object (ai_high.h) owns exactly one state and replaces it when its mission
// changes; the state's Update writes the car's AI targets, or, for a racer,
// drives the car itself.
//
// States never touch the general heap: every state object lives in one of
// the ten slots of the state pool, sized from the largest state class.  A
// state whose slot cannot be had is never constructed (new gives null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kiln/cmn/math.h"

struct Car_tObj;

class AIState_Base {
 public:
  explicit AIState_Base(Car_tObj* car) : car(car) {}
  virtual ~AIState_Base() = default;
  virtual void Update() = 0;
  virtual bool MayLeave() { return false; }

  // States are made in the pool only.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  Car_tObj* car;
};

class AIState_None : public AIState_Base {
 public:
  using AIState_Base::AIState_Base;
  void Update() override {}
};

// Out of play; its end puts the car back in play.
class AIState_NonActive : public AIState_Base {
 public:
  using AIState_Base::AIState_Base;
  ~AIState_NonActive() override;
  void Update() override {}
};

// A traffic car (or a cop) waiting out of play.
class AIState_Purgatory : public AIState_NonActive {
 public:
  explicit AIState_Purgatory(Car_tObj* car);
  ~AIState_Purgatory() override;
  void Update() override;
  bool MayLeave() override;
};

// Stands still, or drives to a lateral offset and stops there.
class AIState_Idle : public AIState_Base {
 public:
  explicit AIState_Idle(Car_tObj* car) : AIState_Base(car), hold(1), wantedOffset(0.0f) {}
  ~AIState_Idle() override;
  void Init(float offset) {
    hold = 0;
    wantedOffset = offset;
  }
  void Update() override;

  int32_t hold;
  float wantedOffset;
};

// Cruises in lane.
class AIState_Normal : public AIState_Base {
 public:
  explicit AIState_Normal(Car_tObj* car);
  void Update() override;
};

// Drives to a node, creeping near it with the limit flag.
class AIState_GotoSlice : public AIState_Normal {
 public:
  AIState_GotoSlice(Car_tObj* car, int32_t node, int32_t limit)
      : AIState_Normal(car), targetNode(node), limitSpeed(limit) {}
  void Update() override;
  bool IsWithin(float distance) const;

  int32_t targetNode;
  int32_t limitSpeed;
};

// The racer drives itself.
class AIState_Racing : public AIState_Base {
 public:
  explicit AIState_Racing(Car_tObj* car);
  void Update() override;
};

// A cop waiting off the road until a racer comes near, then driving to its
// drive-to node.
class AIState_Offroad : public AIState_Base {
 public:
  AIState_Offroad(Car_tObj* car, int32_t entryNode, Vec3 position, Mat3 orientation, float speedKmh,
                  float releaseFactor, int32_t driveToNode);
  ~AIState_Offroad() override;
  void Update() override;
  // Releases the cop when the other car comes within max(20 m, its road speed
  // x the release distance factor) along the path.
  void CheckRelease(const Car_tObj* other);

  int32_t entryNode;
  Vec3 waitPosition;
  Mat3 waitOrientation;
  int32_t driveToNode;
  Vec3 driveToPosition;
  float releaseFactor;
  float speed;  // m/s
  int32_t go = 0;
  float lastDistance = 0.0f;
};

// The pursuer's delayed view of its target.
struct AIChaseTrack {
  float blend;
  Car_tObj* pursuer;
  Car_tObj* target;
  float distance;  // smoothed along-path distance, + when the target is ahead (+1)
  int32_t node;
  Vec3 vector;
  Vec3 position;
  float lateralDifference;
  float lateral;
  int32_t lane;
  float speed;
};

// Pursues a car: cruises toward it when far, follows it in formation, or
// approaches it with distance caps.
class AIState_Chase : public AIState_Base {
 public:
  AIState_Chase(Car_tObj* car, Car_tObj* target, Vec3 offset, int32_t boostBudget, float boostAhead,
                float boostBehind, int32_t aggression, float blend);
  ~AIState_Chase() override;
  void Update() override;
  void SetTarget(Car_tObj* target, Vec3 offset);
  void StartManoeuvre(int32_t kind, int32_t duration);
  void Refresh();

  AIChaseTrack track{};
  Car_tObj* target = nullptr;
  Vec3 offset{};
  int32_t alongSide = 0, lateralSide = 0;
  int32_t targetSpeedSign = 1, ownSpeedSign = 1;
  float alongDistance = 0.0f, lateralDistance = 0.0f;
  int32_t manoeuvre = 0, manoeuvreEnd = 0;
  int32_t relationTime = 0;
  int32_t boostBudget;
  float boostAheadDistance, boostBehindDistance;
  int32_t aggression;
  int32_t slowUntilTick = 0;
  int32_t blockedTime = 0;

 private:
  void Boost(bool testHumans);
  void Blocked();
  void Follow();
  void Approach(bool close);
};

// ---- the state pool ----
constexpr int32_t kAIStateSlots = 10;
constexpr size_t kAIStateSlotSize = [] {
  size_t m = 0;
  for (size_t s : {sizeof(AIState_None), sizeof(AIState_NonActive), sizeof(AIState_Purgatory), sizeof(AIState_Idle),
                   sizeof(AIState_Normal), sizeof(AIState_GotoSlice), sizeof(AIState_Racing),
                   sizeof(AIState_Offroad), sizeof(AIState_Chase)})
    m = s > m ? s : m;
  return m;
}();

// Clears every slot (race start and restart, after the objects are gone).
void AIStatePool_Reset();
// A free slot marked in use, or null; a request larger than a slot is null.
void* AIState_Alloc(size_t size);
// Frees the slot holding the object; an address that is no slot is ignored.
void AIState_Free(void* p);
int32_t AIStatePool_InUse();
// Traffic cars currently out of play (kept by AIState_Purgatory).
int32_t& AIStatePool_TrafficOut();

// One step of a state: ages the car's event memory when the car is in play
// and not human, then runs Update.  A null state is skipped.
void AIState_Run(AIState_Base* state);

// Wait before an out-of-play traffic car may return, by traffic count 0..9.
int32_t AI_PurgatoryWaitLimit(int32_t trafficCount);
// True when a track holds a traffic car back at the node (track data keyed by
// the first four letters of the track name).
bool AI_TrackHoldsTrafficAt(const char* trackName, int32_t node);
