// The AI framework: objects by kind, the state pool, the per-car reset,
// opponents, cruising speed, the racer chain and the simple states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "game/common/ai/ai_car.h"
#include "game/common/ai/ai_high.h"
#include "game/common/ai/ai_states.h"
#include "game/common/ai/ai_track.h"
#include "game/common/app/game_random.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "tests/game/common/ai/straight_road.h"

namespace {

// A race's car list made of bare records (no specs, no physics).
class Cars : public ::testing::Test {
 protected:
  // The setup block, car lists and tick are global, so each test clears them first; otherwise a
  // value such as reverse or commMode set by one test would leak into the next.
  void SetUp() override {
    GameSetup_ClearBlock();
    gCarLists = CarLists{};
    CarSim_SetRaceTick(0);
  }
  // The AI objects go first, while the car records still exist, because a state's destructor can
  // write to its car. Resetting the pool afterwards also frees slots taken by states that a test
  // created by hand.
  void TearDown() override {
    AIHigh_DestroyAll();
    AIStatePool_Reset();
    gCarLists = CarLists{};
    CarSim_SetRaceTick(0);
    SimPath_Destroy();
  }
  // Builds a car record and enters it in the global lists. carNumber is the index in the full
  // list, so the third car gets number 2 and id 0x102. AI_ResetCar runs last, once kind is set,
  // and may clear active again: traffic and cops come back inactive.
  Car_tObj* Add(int32_t kind) {
    cars_.push_back(std::make_unique<Car_tObj>());
    Car_tObj* c = cars_.back().get();
    c->kind = kind;
    c->carNumber = gCarLists.allCount;
    c->id = 0x100 | c->carNumber;
    c->active = 1;
    gCarLists.all[gCarLists.allCount++] = c;
    // Cars enter the race order as they are added, the first one leading, until a test rewrites
    // the list.
    gCarLists.byPosition[0][gCarLists.byPositionCount[0]++] = c;
    if (kind & kCarTraffic) gCarLists.traffic[gCarLists.trafficCount++] = c;
    if (kind & kCarOpponent) gCarLists.opponents[gCarLists.opponentCount++] = c;
    if (kind & kCarCop) gCarLists.cops[gCarLists.copCount++] = c;
    if (kind & kCarPerpetrator) gCarLists.perpetrators[gCarLists.perpetratorCount++] = c;
    AI_ResetCar(c);
    return c;
  }
  // The empty edit keeps every node as the road builder made it. A failed assertion here returns
  // only from this helper, not from the calling test.
  void MakePath(int count) {
    ASSERT_TRUE(testing_support::BuildStraightRoad(count, [](int, SimPathNode&) {}));
  }
  // The global lists hold raw pointers, so each record has its own allocation and keeps its
  // address when the vector grows.
  std::vector<std::unique_ptr<Car_tObj>> cars_;
};

constexpr int32_t kHumanKind = kCarHuman | kCarRacer | kCarPerpetrator;
constexpr int32_t kOpponentKind = kCarOpponent | kCarRacer | kCarComputer;
constexpr int32_t kTrafficKind = kCarTraffic | kCarComputer;
constexpr int32_t kCopKind = kCarCop | kCarComputer;

// Class priority is checked with cars that carry several kind bits. Cop numbers count only cars
// that become cop objects: indices 0, 4 and 7 get 0, 1 and 2, while the traffic car at index 3
// uses up no number despite its cop bit.
TEST_F(Cars, ObjectsByTheFirstMatchingKindBitAndCopsNumberedInListOrder) {
  Add(kCopKind);
  Add(kHumanKind);
  Add(kOpponentKind);
  Add(kCopKind | kCarTraffic);  // traffic comes before cop
  Add(kCopKind);
  Add(kCarHuman | kCarOpponent);  // human comes first
  Add(kCarProp);
  Add(kCopKind | kCarSuperCop);
  AIHigh_CreateAll();
  // The cast gives null both for an empty index and for another class, so each result is asserted
  // before copNumber is read.
  auto cop = [](int i) { return dynamic_cast<AIHigh_Cop*>(AIHigh_Get(i)); };
  ASSERT_NE(cop(0), nullptr);
  EXPECT_EQ(cop(0)->copNumber, 0);
  EXPECT_NE(dynamic_cast<AIHigh_Human*>(AIHigh_Get(1)), nullptr);
  ASSERT_NE(dynamic_cast<AIHigh_Opponent*>(AIHigh_Get(2)), nullptr);
  EXPECT_EQ(AIHigh_Get(2)->alwaysUpdate, 1);
  EXPECT_EQ(AIHigh_Get(1)->alwaysUpdate, 0);
  EXPECT_NE(dynamic_cast<AIHigh_Traffic*>(AIHigh_Get(3)), nullptr);
  ASSERT_NE(cop(4), nullptr);
  EXPECT_EQ(cop(4)->copNumber, 1);
  EXPECT_NE(dynamic_cast<AIHigh_Human*>(AIHigh_Get(5)), nullptr);
  // A prop matches none of the driving kinds but still gets an object, which keeps object indices
  // equal to car numbers.
  EXPECT_NE(dynamic_cast<AIHigh_None*>(AIHigh_Get(6)), nullptr);
  ASSERT_NE(cop(7), nullptr);
  EXPECT_EQ(cop(7)->copNumber, 2);
  EXPECT_EQ(AIHigh_Get(8), nullptr);
  // Every object starts with a state of its own.
  for (int i = 0; i < 8; ++i) EXPECT_NE(dynamic_cast<AIState_None*>(AIHigh_Get(i)->state), nullptr) << i;
  EXPECT_EQ(AIStatePool_InUse(), 8);
  AIHigh_DestroyAll();
  EXPECT_EQ(AIStatePool_InUse(), 0);
  EXPECT_EQ(AIHigh_Get(0), nullptr);
}

TEST_F(Cars, OpponentInstallsItsRacingStateOnItsFirstUpdate) {
  Car_tObj* h = Add(kHumanKind);
  Car_tObj* o = Add(kOpponentKind);
  AIHigh_CreateAll();
  EXPECT_EQ(o->aiDrive, 0);
  CarSim_SetRaceTick(0);
  AIHigh_UpdateAll();
  AIHigh_Base* obj = AIHigh_Get(1);
  EXPECT_EQ(obj->mission, AIHigh_Opponent::kMissionRacing);
  EXPECT_NE(dynamic_cast<AIState_Racing*>(obj->state), nullptr);
  EXPECT_EQ(o->aiDrive, 1);
  EXPECT_EQ(o->active, 1);
  // One slot for the human and one for the opponent.
  EXPECT_EQ(AIStatePool_InUse(), 2);  // the replaced state went back to the pool
  EXPECT_EQ(dynamic_cast<AIState_None*>(AIHigh_Get(0)->state) != nullptr, true);
  (void)h;
}

TEST_F(Cars, AlwaysUpdatedObjectsCountTheStepOfTheGatedCarBeforeThem) {
  // The human must be added first: objects update in list order, and the opponent uses the step
  // left in the shared record by the car before it.
  Add(kHumanKind);                   // gated (a racer: every 4th even tick)
  Car_tObj* o = Add(kOpponentKind);  // every even tick
  AIHigh_CreateAll();
  for (int32_t t = 0; t <= 40; t += 2) {
    CarSim_SetRaceTick(t);
    AIHigh_UpdateAll();
  }
  // Tick 0 installs the racing state; ticks 2..14 run with the first ticks'
  // step of 1, ticks 16..40 with the human's step of 4.
  EXPECT_EQ(o->ai.eventMemory.age, 7 * 1 + 13 * 4);
  EXPECT_EQ(gAIHighStep.stepCount, 4);
}

TEST_F(Cars, RecreatingStartsFromAnEmptyPool) {
  // Nine cars leave one of the ten slots free, which each opponent needs while its old and new
  // states exist together.
  for (int i = 0; i < 9; ++i) Add(i == 0 ? kHumanKind : kOpponentKind);
  AIHigh_CreateAll();
  AIHigh_UpdateAll();  // opponents swap states: new first, then old freed
  EXPECT_EQ(AIStatePool_InUse(), 9);
  AIHigh_DestroyAll();
  AIHigh_RecreateAll();
  EXPECT_EQ(AIStatePool_InUse(), 9);
  // The racing mission does not survive recreation; an opponent is back at 0 until its next
  // update.
  for (int i = 1; i < 9; ++i) EXPECT_EQ(AIHigh_Get(i)->mission, 0);
  // Creating again without destroying first leaks nothing either.
  AIHigh_CreateAll();
  // Two full sets would need 18 slots, so a count of 9 shows the first set was released.
  EXPECT_EQ(AIStatePool_InUse(), 9);
}

// There is no fixture here, so the test resets the shared pool itself at the start and at the end.
TEST(AIStatePool, TenSlotsSizedFromTheLargestState) {
  AIStatePool_Reset();
  EXPECT_GE(kAIStateSlotSize, sizeof(AIState_GotoSlice));
  EXPECT_GE(kAIStateSlotSize, sizeof(AIState_Idle));
  // The size check applies even to an empty pool: one byte over the slot size is refused.
  EXPECT_EQ(AIState_Alloc(kAIStateSlotSize + 1), nullptr);
  std::vector<void*> slots;
  for (int i = 0; i < kAIStateSlots; ++i) slots.push_back(AIState_Alloc(sizeof(AIState_None)));
  for (void* s : slots) EXPECT_NE(s, nullptr);
  EXPECT_EQ(AIState_Alloc(sizeof(AIState_None)), nullptr);
  int local = 0;
  AIState_Free(&local);  // not a slot: ignored
  EXPECT_EQ(AIStatePool_InUse(), kAIStateSlots);
  AIState_Free(slots[3]);
  // The pool was full, so the slot just freed is the only one that can be handed out.
  EXPECT_EQ(AIState_Alloc(sizeof(AIState_None)), slots[3]);
  // A state the pool cannot hold is never built.
  Car_tObj car{};
  // The pool is full again here. The class's allocation returns null, so the new expression yields
  // null and skips the constructor; callers have to check the result.
  EXPECT_EQ(new AIState_None(&car), nullptr);
  AIState_Run(nullptr);  // harmless
  AIStatePool_Reset();
  EXPECT_EQ(AIStatePool_InUse(), 0);
}

TEST_F(Cars, ResetSetsDirectionsAndTakesOtherComputerCarsOutOfPlay) {
  // This must be set before the cars are added, since Add runs the reset that turns it into a
  // travel direction of -1.
  gGameSetup.reverse = 1;
  Car_tObj* h = Add(kHumanKind);
  Car_tObj* o = Add(kOpponentKind);
  Car_tObj* t = Add(kTrafficKind);
  Car_tObj* c = Add(kCopKind);
  for (Car_tObj* car : {h, o, t, c}) {
    EXPECT_EQ(car->ai.travelDirection, -1);
    EXPECT_EQ(car->ai.wantedDirection, -1);
    // A car starts with itself as target, so the pointer is not null before a real target is
    // chosen.
    EXPECT_EQ(car->ai.targetCar, car);
    EXPECT_EQ(car->ai.lane, 7);
    EXPECT_FLOAT_EQ(car->ai.speedBandFactor, 1.0f);
    EXPECT_FLOAT_EQ(car->ai.pursuitSpeed, 100.0f);
    EXPECT_EQ(car->ai.gearDirection, 1);
  }
  EXPECT_EQ(h->active, 1);
  EXPECT_EQ(o->active, 1);
  EXPECT_EQ(t->active, 0);
  EXPECT_EQ(c->active, 0);
  EXPECT_EQ(h->ai.isRacer, 1);
  EXPECT_EQ(t->ai.isRacer, 0);
  // The skill factors given at race start survive a restart's reset.
  o->ai.skillFactorA = o->ai.skillFactorB = 1.0f;
  AI_ResetCar(o);
  EXPECT_FLOAT_EQ(o->ai.skillFactorB, 1.0f);
}

TEST_F(Cars, CruisingSpeedOfTrafficAndCops) {
  Car_tObj* racer = Add(kHumanKind);
  Car_tObj* t = Add(kTrafficKind);
  t->ai.targetCar = racer;
  t->ai.speedScale = 1.0f;
  // Oncoming (travelling against the race direction).
  t->ai.travelDirection = -1;
  t->ai.speedFactor = 1.0f;
  racer->ai.trackSpeed = 30.0f;
  AI_CruiseSpeed(t);
  // The floor limits the size of the speed, and the travel direction then gives the sign.
  EXPECT_FLOAT_EQ(t->ai.targetSpeed, -8.9f);  // traffic's own floor
  Car_tObj* parked = Add(kCopKind);            // a cop has only the common floor
  parked->ai.targetCar = racer;
  parked->ai.travelDirection = -1;
  AI_CruiseSpeed(parked);
  EXPECT_FLOAT_EQ(parked->ai.targetSpeed, -8.888889f);
  racer->ai.trackSpeed = 10.0f;
  t->ai.speedFactor = 0.8f;
  t->ai.speedScale = 1.0f;
  AI_CruiseSpeed(t);
  // With the racer at 10 m/s the oncoming speed is 22.22 x 0.8 = 17.78, well above the floor, so
  // the factor shows in full.
  EXPECT_FLOAT_EQ(t->ai.targetSpeed, -22.222221f * 0.8f);
  racer->ai.trackSpeed = 100.0f;
  AI_CruiseSpeed(t);
  EXPECT_FLOAT_EQ(t->ai.targetSpeed, -8.9f);  // 2.77 raised to 8.9
  // Same direction, speed factor 0.7.
  t->ai.travelDirection = 1;
  t->ai.speedFactor = 0.7f;
  AI_CruiseSpeed(t);
  // The same-direction base is 16.5, and 16.5 x 0.7 = 11.55; the racer's speed of 100 does not
  // lower it as it does for oncoming traffic.
  EXPECT_FLOAT_EQ(t->ai.targetSpeed, 11.55f);
  // A cop in pursuit.
  Car_tObj* cop = Add(kCopKind);
  cop->ai.aiFlags = kAIFlagPursuit;
  cop->ai.travelDirection = -1;
  cop->ai.chaseSpeedMultiplier = 2.5f;
  AI_CruiseSpeed(cop);
  // The pursuit speed of 100 set by the reset, times 2.5, against the race direction.
  EXPECT_FLOAT_EQ(cop->ai.targetSpeed, -250.0f);
  EXPECT_FLOAT_EQ(cop->gravityFactor, 2.5f);
  cop->ai.chaseSpeedMultiplier = 0.75f;
  AI_CruiseSpeed(cop);
  EXPECT_FLOAT_EQ(cop->ai.targetSpeed, -75.0f);
  // The gravity factor follows the chase multiplier but stays at 1 when the multiplier is below 1,
  // while the speed still drops to 75.
  EXPECT_FLOAT_EQ(cop->gravityFactor, 1.0f);
  // Racers keep 0.
  racer->ai.targetSpeed = 5.0f;
  AI_CruiseSpeed(racer);
  EXPECT_FLOAT_EQ(racer->ai.targetSpeed, 0.0f);
}

TEST_F(Cars, RacerChainRanksOpponentsByRaceOrder) {
  Car_tObj* h = Add(kHumanKind);
  Car_tObj* a = Add(kOpponentKind);
  Car_tObj* b = Add(kOpponentKind);
  Car_tObj* c = Add(kOpponentKind);
  Car_tObj* h2 = Add(kHumanKind);
  // Race order: h, a (2nd), h2, b (4th), c (5th); then reordered.
  Car_tObj* order[] = {h, a, h2, b, c};
  // Replaces the order in which Add entered the cars.
  for (int i = 0; i < 5; ++i) gCarLists.byPosition[0][i] = order[i];
  AI_UpdateRacerChain();
  // Ranks count opponents only: a, b and c lie 2nd, 4th and 5th in the race but rank 0, 1 and 2
  // because the humans are skipped.
  EXPECT_EQ(a->ai.opponentRank, 0);
  EXPECT_EQ(b->ai.opponentRank, 1);
  EXPECT_EQ(c->ai.opponentRank, 2);
  Car_tObj* again[] = {c, h, b, h2, a};
  for (int i = 0; i < 5; ++i) gCarLists.byPosition[0][i] = again[i];
  AI_UpdateRacerChain();
  EXPECT_EQ(c->ai.opponentRank, 0);
  EXPECT_EQ(b->ai.opponentRank, 1);
  EXPECT_EQ(a->ai.opponentRank, 2);
}

TEST_F(Cars, GotoSliceCreepsNearItsNode) {
  MakePath(200);
  Car_tObj* racer = Add(kHumanKind);
  Car_tObj* t = Add(kTrafficKind);
  t->ai.targetCar = racer;
  t->ai.speedFactor = 1.0f;
  t->ai.speedScale = 1.0f;
  AIStatePool_Reset();
  struct Case {
    int carNode, targetNode;
    float speed;
    int wanted;
  } cases[] = {// travelling against the race: oncoming, near a racer at rest
               {100, 101, 4.0f, 1},  {100, 105, 16.5f, 1}, {100, 90, -22.222221f, -1},
               {100, 99, -4.0f, -1}, {100, 100, 4.0f, 1}};
  for (const Case& c : cases) {
    t->locator.node = static_cast<int16_t>(c.carNode);
    // The direction is taken from the sign of the expected speed, as the cruising speed gets its
    // sign from it.
    t->ai.travelDirection = c.speed > 0 ? 1 : -1;
    AIState_GotoSlice* s = new AIState_GotoSlice(t, c.targetNode, 1);
    ASSERT_NE(s, nullptr);
    s->Update();
    EXPECT_FLOAT_EQ(t->ai.targetSpeed, c.speed) << c.targetNode;
    EXPECT_EQ(t->ai.wantedDirection, c.wanted) << c.targetNode;
    // The distance is signed. Node 105 seen from 100 is too far ahead, but node 90, ten nodes
    // back, counts as within 7.
    EXPECT_EQ(s->IsWithin(7.0f), c.targetNode - c.carNode <= 1);
    delete s;
  }
  EXPECT_EQ(AIStatePool_InUse(), 0);
}

TEST_F(Cars, IdleHoldsOrPullsOver) {
  Car_tObj* racer = Add(kHumanKind);
  Car_tObj* t = Add(kTrafficKind | kCarIdleRequest);
  t->ai.targetCar = racer;
  t->ai.speedFactor = 1.0f;
  t->lateralOffset = 1.5f;
  {
    AIState_Idle* s = new AIState_Idle(t);
    // Without Init the state holds the car where it is: speed 0 and the current offset of 1.5.
    s->Update();
    EXPECT_FLOAT_EQ(t->ai.targetSpeed, 0.0f);
    EXPECT_FLOAT_EQ(t->ai.targetOffset, 1.5f);
    s->Init(4.0f);
    s->Update();
    // Still 2.5 from the wanted offset of 4, the car rolls at a quarter of its cruising speed of
    // 16.5.
    EXPECT_FLOAT_EQ(t->ai.targetSpeed, 16.5f / 4.0f);
    EXPECT_FLOAT_EQ(t->ai.targetOffset, 4.0f);
    // Now only 0.8 from the wanted offset, which is close enough to stop.
    t->lateralOffset = 3.2f;
    s->Update();
    EXPECT_FLOAT_EQ(t->ai.targetSpeed, 0.0f);
    delete s;
  }
  EXPECT_EQ(t->kind & kCarIdleRequest, 0);  // its end clears the idle request
}

TEST_F(Cars, PurgatoryWaitsDrawsAndLimitsTraffic) {
  MakePath(100);
  Car_tObj* racer = Add(kHumanKind);
  std::vector<Car_tObj*> traffic;
  for (int i = 0; i < 8; ++i) traffic.push_back(Add(kTrafficKind));
  // A fixed seed makes the draws repeatable, so the lower bounds on the longest wait cannot fail
  // by chance.
  GameRandom_Seed(1);
  // With 8 traffic cars the wait is 1..900; a bus waits five times as long.
  int longest = 0;
  for (int k = 0; k < 200; ++k) {
    AIState_Purgatory* s = new AIState_Purgatory(traffic[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(traffic[0]->ai.purgatoryTicks, 1);
    EXPECT_LE(traffic[0]->ai.purgatoryTicks, 900);
    longest = std::max(longest, traffic[0]->ai.purgatoryTicks);
    EXPECT_EQ(traffic[0]->active, 0);
    EXPECT_EQ(traffic[0]->ai.targetCar, racer);
    // Each state is deleted before the next is made, because 200 of them would not fit in the
    // pool. Its destructor puts the car back in play.
    delete s;
    EXPECT_EQ(traffic[0]->active, 1);
  }
  EXPECT_GT(longest, 700);
  // The two bus models wait five times as long; any other code does not.
  for (const char* code : {"SBUS", "TBUS", "SBU", "CV10"}) {
    std::strncpy(traffic[0]->modelCode, code, sizeof traffic[0]->modelCode - 1);
    // True for SBUS and TBUS only: SBU is too short, and CV10 has another second letter.
    const bool bus = std::strlen(code) == 4 && code[1] == 'B';
    int most = 0;
    for (int k = 0; k < 200; ++k) {
      delete new AIState_Purgatory(traffic[0]);
      most = std::max(most, traffic[0]->ai.purgatoryTicks);
    }
    EXPECT_LE(most, bus ? 4500 : 900) << code;
    EXPECT_GT(most, bus ? 3500 : 700) << code;
  }
  // Clears the last model code so that it plays no part in the states made below.
  traffic[0]->modelCode[0] = 0;
  EXPECT_EQ(AI_PurgatoryWaitLimit(9), 1000);
  EXPECT_EQ(AI_PurgatoryWaitLimit(42), 1000);
  // Counts outside the usual range still give a limit: 9 and 42 share 1000, and a negative count
  // gives 25.
  EXPECT_EQ(AI_PurgatoryWaitLimit(-1), 25);

  // No count-down before tick 960.
  std::vector<AIState_Purgatory*> out;
  for (Car_tObj* t : traffic) out.push_back(new AIState_Purgatory(t));
  EXPECT_EQ(AIStatePool_TrafficOut(), 8);
  Car_tObj* t0 = traffic[0];
  // Overrides the random draw so the count-down can be checked exactly.
  t0->ai.purgatoryTicks = 10;
  CarSim_SetRaceTick(958);
  out[0]->Update();
  EXPECT_EQ(t0->ai.purgatoryTicks, 10);
  CarSim_SetRaceTick(960);
  out[0]->Update();
  EXPECT_EQ(t0->ai.purgatoryTicks, 10 - gAIHighStep.stepCount);
  EXPECT_FALSE(out[0]->MayLeave());  // still waiting
  t0->ai.purgatoryTicks = 0;
  EXPECT_TRUE(out[0]->MayLeave());   // none in play
  gGameSetup.commMode = 1;
  delete out[1];  // one in play: enough in split screen
  out[1] = nullptr;
  EXPECT_FALSE(out[0]->MayLeave());
  // A refusal raises the wait from 0 to 1, so the car has to count down again before its next try.
  EXPECT_EQ(t0->ai.purgatoryTicks, 1);
  gGameSetup.commMode = 0;
  t0->ai.purgatoryTicks = 0;
  EXPECT_TRUE(out[0]->MayLeave());
  // Indices 2 to 5 join car 1 in play, which makes five; cars 0, 6 and 7 stay out.
  for (size_t i = 2; i < 6; ++i) {  // five in play
    delete out[i];
    out[i] = nullptr;
  }
  EXPECT_EQ(AIStatePool_TrafficOut(), 3);
  EXPECT_FALSE(out[0]->MayLeave());
  // Deleting the entries already set to null does nothing.
  for (AIState_Purgatory* p : out) delete p;
  EXPECT_EQ(AIStatePool_TrafficOut(), 0);
}

// Out of play, a car's stuck timer and the grace count of its last object
// collision are cleared on every update and again when it comes back.
TEST_F(Cars, PurgatoryClearsTheStuckTimerAndTheCollisionGrace) {
  MakePath(100);
  Add(kHumanKind);
  Car_tObj* t = Add(kTrafficKind);
  GameRandom_Seed(1);
  AIState_Purgatory* s = new AIState_Purgatory(t);
  t->stuckTimer = 7;
  t->impact.objectCooldown = 9;
  s->Update();
  EXPECT_EQ(t->stuckTimer, 0);
  EXPECT_EQ(t->impact.objectCooldown, 0);
  // Both counters are set again so that the destructor's own clearing is tested apart from the one
  // in Update.
  t->stuckTimer = 5;
  t->impact.objectCooldown = 4;
  delete s;
  EXPECT_EQ(t->stuckTimer, 0);
  EXPECT_EQ(t->impact.objectCooldown, 0);
}

// The name is matched by prefix without regard to case, so Canyon2 and canyon both match, but ca
// is too short. The upper ends are inclusive: 1770 and 2306 are held, 1771 and 2307 are not.
TEST(AITrafficHold, TrackRangesByNamePrefix) {
  struct Case {
    const char* track;
    int node;
    bool held;
  } cases[] = {{"Canyon2", 1713, true}, {"canyon", 1770, true}, {"CANY", 1771, false}, {"indust", 2306, true},
               {"indu", 2307, false},   {"stadium", 1713, false}, {"ca", 1713, false}};
  for (const Case& c : cases) EXPECT_EQ(AI_TrackHoldsTrafficAt(c.track, c.node), c.held) << c.track << c.node;
}

}  // namespace
