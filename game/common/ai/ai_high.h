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

// STAND-IN: the traffic mission is built with traffic and cops; until then a
// traffic car keeps its first state and stays out of play.
class AIHigh_Traffic : public AIHigh_Base {
 public:
  using AIHigh_Base::AIHigh_Base;
  void Update() override {}
  int32_t copIgnore = 0;
  int32_t spare = 0;
};

class AIHigh_BasicCop : public AIHigh_Base {
 public:
  using AIHigh_Base::AIHigh_Base;
};

// STAND-IN: the cop mission is built with traffic and cops; until then a cop
// keeps its first state and stays out of play.
class AIHigh_Cop : public AIHigh_BasicCop {
 public:
  AIHigh_Cop(Car_tObj* car, int32_t number) : AIHigh_BasicCop(car), copNumber(number) {}
  void Update() override {}
  int32_t copNumber;
};

class AIHigh_BasicPerp : public AIHigh_Base {
 public:
  using AIHigh_Base::AIHigh_Base;
  // STAND-IN: offences are recorded with traffic and cops.
  virtual void CheckOffence() {}
};

class AIHigh_Player : public AIHigh_BasicPerp {
 public:
  using AIHigh_BasicPerp::AIHigh_BasicPerp;
  // STAND-IN: a racer's pursuit bookkeeping is built with traffic and cops.
  void UpdatePursuit() {}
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
