// The knockout: a series of n races (n opponents, 1 to 8) in which the cars
// placed behind n - stage drop out after each race until one is left.  Its
// state is one 132-byte block, saved byte for byte as the profile module
// "Knockout".  Car 0 is the player, cars 1..n the opponents.
//
// The opponent count, the difficulty, the rival cars and their regeneration
// come from the game options through KnockoutHooks (empty: 4 opponents,
// difficulty 1, no rival cars, nothing regenerated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class ByteReader;
class ByteWriter;
class FEDataStreamCursor;
class FEPlayerCar;
struct FERaceRecordArgs;

constexpr size_t kKnockoutStateSize = 132;
constexpr int kKnockoutMaxOpponents = 8;
constexpr int kKnockoutCars = kKnockoutMaxOpponents + 1;
// The place a car without a result takes.
constexpr int32_t kKnockoutNoPlace = 99;
// The messages of a knockout's end (FE strings): won (the opponents), and
// out (the race, the races, the places that went through).
constexpr int32_t kKnockoutWonString = 828;
constexpr int32_t kKnockoutOutString = 829;

struct FEKnockoutState {
  uint8_t active;
  uint8_t pad1[3];
  int32_t stage;      // races completed
  int32_t opponents;  // n: the knockout has n races
  uint8_t stillIn[kKnockoutCars];
  uint8_t pad21[7];  // up to the personalities at offset 28
  int32_t personality[kKnockoutMaxOpponents];  // of opponents 1..8
  int32_t startPos[kKnockoutCars];             // -(k + 1) for a car not in the race
  int32_t lastPos[kKnockoutCars];              // -1: none yet
};

struct KnockoutHooks {
  std::function<int32_t()> opponentCount;  // "Game.NumKOOpponents"
  std::function<int32_t()> difficulty;     // the index of "Game.Difficutly"
  std::function<void()> regenerateRivals;  // the rival cars of "OpponentCar.Car"
  std::function<FEPlayerCar*(int32_t index)> rivalCar;  // rival car 0..6 of "OpponentCar.Car", or null
};

// How the last folded race ended the knockout, until it is taken.
struct FEKnockoutOutcome {
  enum Result { kNone, kWon, kOut };
  Result result = kNone;
  int32_t race = 0;     // the race that ended it, from 1
  int32_t races = 0;    // the knockout's races (its opponents)
  int32_t through = 0;  // the places that went through that race
};

// Clears the active flag and takes the hooks (frontend start); Unbind drops
// them (frontend end).
void Knockout_BindAccessors(KnockoutHooks hooks);
void Knockout_UnbindAccessors();
const FEKnockoutState& Knockout_State();
bool Knockout_IsActive();
int32_t Knockout_GetStage();
int32_t Knockout_GetOpponentCount();
// Starts a knockout with the hooks' opponent count (held to 1..8): the
// player starts last, opponent i at place i, personalities picked from the
// difficulty's class.
void Knockout_Start();
// Returns whether a knockout was active and ends it.
bool Knockout_Cancel();
// The end of the knockout that the last folded race brought (won, or the
// player out), once: taking it clears it.  A start, a load or the frontend
// start clears it too.  Nothing for a race that leaves the knockout going.
FEKnockoutOutcome Knockout_TakeOutcome();
// Folds one race: places of the cars that raced in race-car order (missing
// ones and places below 1 count as 99).  The places that go through are
// n - stage (n the knockout started with); the cars handed places and
// kept are cars 0 to the live opponent count (the hooks', held to 1..8).
// A block whose n or stage is out of range is left alone (a warning).
// A race that ends the knockout leaves its outcome (Knockout_TakeOutcome).
void Knockout_EndRace(const int32_t* places, size_t count);

// The per-car records of a knockout race: for each opponent still in, as
// race cars 1, 2, ...: its rival car's race records as a computer-driven
// car (class 2, game type 2) named by its personality, the personality's
// four skills and skill ranges; then ".STARTINGPOS" of the player (car 0)
// and of each opponent written: the race's grid place (0 the front), in the
// order of the knockout's starting places.  `args` gives the rest of the race
// records' settings.  An opponent without a rival car or personality is
// left out (a warning).  Returns the number of opponents written.
int32_t Knockout_WriteLaunchRecords(FEDataStreamCursor& out, const FERaceRecordArgs& args);

// Profile module "Knockout": the 132 bytes.  A block that is short is
// refused; one whose n is outside 1..8, whose stage is past n or whose
// flags are not 0 or 1 loads inactive (a warning).  Read hands back what
// sets the block (fe_savemodules.h); Load reads and sets it.
void Knockout_Save(ByteWriter& out);
bool Knockout_Read(ByteReader& in, std::function<void()>* apply);
bool Knockout_Load(ByteReader& in);
