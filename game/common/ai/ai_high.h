// The computer drivers' high-level objects: one per car of a race, chosen by
// the car's kind flags, held in a table indexed like the all-cars list.  An
// object decides its car's mission and swaps the car's behaviour state
// (ai_states.h); AIHigh_UpdateAll runs them at a rate that falls with the
// distance to the nearest racer.
#pragma once

#include <cstdint>

#include "game/common/ai/ai_states.h"

struct Car_tObj;

class AIHigh_Base {
 public:
  explicit AIHigh_Base(Car_tObj* car);
  virtual ~AIHigh_Base();
  virtual void Update() = 0;

  // Makes the new state first, then deletes the old one (whose destructor may
  // change the car).  A state the pool cannot hold leaves the object without
  // one.
  template <class S, class... Args>
  S* SwitchState(Args... args) {
    S* s = new S(car, args...);
    static_assert(sizeof(S) <= kAIStateSlotSize, "state larger than a pool slot");
    AIState_Base* old = state;
    state = s;
    delete old;
    return s;
  }
  void RunState() { AIState_Run(state); }

  Car_tObj* car;
  AIState_Base* state = nullptr;
  int32_t mission = 0;
  int32_t alwaysUpdate = 0;
};

// Cars without AI (prop vehicles and cars without a matching kind bit).
class AIHigh_None : public AIHigh_Base {
 public:
  using AIHigh_Base::AIHigh_Base;
  void Update() override {}
};

class AIHigh_Cop;

// A civilian car that cruises near the racers, leaves play when it falls too
// far behind or ahead, and stops or pulls over when a cop comes close.
// Missions: 0 created, 1 out of play, 2 cruising, 3 stopped for a cop.
class AIHigh_Traffic : public AIHigh_Base {
 public:
  using AIHigh_Base::AIHigh_Base;
  void Update() override;
  // The cop in play nearest along the path when it is near (less than 75 m
  // away and moving, or standing while chasing someone); else null.
  AIHigh_Cop* NearbyCop() const;
  int32_t copIgnore = 0;
  int32_t spare = 0;
};

class AIHigh_BasicCop : public AIHigh_Base {
 public:
  AIHigh_BasicCop(Car_tObj* car, int32_t number);
  int32_t isSuperCop;
  int32_t copNumber;
};

class AIHigh_Player;

// A police car: waits out of play for a place from the cop file, patrols,
// parks or waits off the road, and chases offenders in formation.
// Missions: 0 created, 1 out of play, 2 patrolling, 3 parked, 4 chasing,
// 5 waiting off the road, 9 driving back to its racer's node.
class AIHigh_Cop : public AIHigh_BasicCop {
 public:
  AIHigh_Cop(Car_tObj* car, int32_t number) : AIHigh_BasicCop(car, number) {}
  void Update() override;
  // Picks the offender to chase; true when it changed.
  bool ChooseTarget();
  // The cop-file entry to come into play at, or -1.
  int32_t FindStart();
  bool RamChance(float ratePerSecond, const Car_tObj* target);
  void DropPursuit();

  AIHigh_Player* pursued = nullptr;
  int32_t formationSlot = 0;
  int32_t chaseAggression = 0;
};

// A racer's offence record and the formation slots of the cops chasing it.
class AIHigh_BasicPerp : public AIHigh_Base {
 public:
  explicit AIHigh_BasicPerp(Car_tObj* car);
  virtual void CheckOffence();
  int32_t AddCop(int32_t copNumber, int32_t carIndex, int32_t type);
  void ReleaseCop(int32_t copNumber, int32_t carIndex, int32_t type);
  int32_t ReorderCop(int32_t copNumber, int32_t carIndex);

  struct Slot {
    int32_t cop, carIndex;
  };
  Slot copSlots[6];
  int32_t slotOfCop[6];
  int32_t lastOffenceTick = -640;
  int32_t assignedCops[2] = {0, 0};
  int32_t offence = 0;  // 0 none, 1 speeding, 2 wrong way, 3 touched a cop, 4 rammed a cop
};

// The words of a racer's pursuit level record that the cops read.
struct PursuitLevelRecord {
  int32_t words[8];
  float chanceFactor;
};
const PursuitLevelRecord& AI_PursuitLevelRecord();

class AIHigh_Player : public AIHigh_BasicPerp {
 public:
  explicit AIHigh_Player(Car_tObj* car);
  void UpdatePursuit();
  float spawnChance = 0.0f;
  int32_t lastScannedNode = 0;
  PursuitLevelRecord levelRecord;
  int32_t unpursuedTime = 0;
};

class AIHigh_Human : public AIHigh_Player {
 public:
  using AIHigh_Player::AIHigh_Player;
  void Update() override;
};

class AIHigh_Opponent : public AIHigh_Player {
 public:
  static constexpr int32_t kMissionRacing = 11;
  explicit AIHigh_Opponent(Car_tObj* car) : AIHigh_Player(car) { alwaysUpdate = 1; }
  void Update() override;
  int32_t unused[4] = {};
};

constexpr int32_t kAIHighTableSize = 9;
// Entry i belongs to car i of the all-cars list (null beyond the car count).
AIHigh_Base* AIHigh_Get(int32_t index);

// ---- entry points of the race session ----
void AI_Init();
void AIHigh_CreateAll();
void AIHigh_DestroyAll();
void AIHigh_RecreateAll();
void AIHigh_UpdateAll();
void AI_LoadRaceData();
void AI_Restart();
void AI_ReleaseCars();
void AI_FreeRaceData();

// ---- shared by the states ----
// Sets the car's cruising targetSpeed (traffic and cops; other cars 0).
void AI_CruiseSpeed(Car_tObj* car);
// Ranks the AI opponents by race order (opponentRank 0 for the leader).
void AI_UpdateRacerChain();
// A 16-bit draw of the simulation's generator (bits 8..23 of the product).
uint32_t AI_Draw16();
