/*
 * Keeps one knockout's progress in gState and turns it into the launch records of each race. Start
 * fills the block, WriteLaunchRecords numbers the cars still in as race cars, and EndRace takes
 * places in that same numbering to decide who stays and where each car starts next. The cycle
 * repeats until the player drops out or wins, which clears the active flag and leaves a result in
 * gOutcome for one TakeOutcome call. Count, difficulty and rival cars come through gHooks, where
 * each hook may be empty.
 */
#include "frontend/common/cars/fe_knockout.h"

#include <algorithm>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playercar.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Zeroed at first, so opponents is 0 and ValidShape fails until a start or a load fills the block.
FEKnockoutState gState{};
KnockoutHooks gHooks;
FEKnockoutOutcome gOutcome;

constexpr int32_t kDefaultOpponents = 4;
constexpr int32_t kDefaultDifficulty = 1;
constexpr int32_t kKnockoutGameType = 2;
constexpr int32_t kKnockoutRivalClass = 2;  // a computer-driven car

// Accepts stage == opponents, the state a won knockout is left in; EndRace tests for that
// separately, as no race remains to fold.
bool ValidShape(const FEKnockoutState& s) {
  return s.opponents >= 1 && s.opponents <= kKnockoutMaxOpponents && s.stage >= 0 && s.stage <= s.opponents;
}

// Gives each car a distinct negative place (-1 to -9), so places from 1 up mark only the cars that
// are then given a start.
void ResetStartPositions() {
  for (int k = 0; k < kKnockoutCars; ++k) gState.startPos[k] = -(k + 1);
}

// Field order and padding make up the saved layout: 28 bytes up to the personalities, then 32 + 36
// + 36, which gives 132. Read must take the fields in the same order.
void Write(const FEKnockoutState& s, ByteWriter& w) {
  w.u8(s.active);
  w.bytes(s.pad1, sizeof s.pad1);
  w.i32(s.stage);
  w.i32(s.opponents);
  w.bytes(s.stillIn, sizeof s.stillIn);
  w.bytes(s.pad21, sizeof s.pad21);
  for (int32_t v : s.personality) w.i32(v);
  for (int32_t v : s.startPos) w.i32(v);
  for (int32_t v : s.lastPos) w.i32(v);
}

void Read(ByteReader& in, FEKnockoutState* s) {
  s->active = in.u8();
  in.bytes(s->pad1, sizeof s->pad1);
  s->stage = in.i32();
  s->opponents = in.i32();
  in.bytes(s->stillIn, sizeof s->stillIn);
  in.bytes(s->pad21, sizeof s->pad21);
  for (int32_t& v : s->personality) v = in.i32();
  for (int32_t& v : s->startPos) v = in.i32();
  for (int32_t& v : s->lastPos) v = in.i32();
}

}  // namespace

void Knockout_BindAccessors(KnockoutHooks hooks) {
  gHooks = std::move(hooks);
  gState.active = 0;
  gOutcome = {};
}

void Knockout_UnbindAccessors() { gHooks = {}; }
const FEKnockoutState& Knockout_State() { return gState; }
bool Knockout_IsActive() { return gState.active != 0; }
int32_t Knockout_GetStage() { return gState.stage; }
int32_t Knockout_GetOpponentCount() { return gState.opponents; }

// Overwrites a knockout already running. With n = 4 the player gets place 5 and opponents 1 to 4
// get places 1 to 4; a hook asking for 12 opponents is held to 8.
void Knockout_Start() {
  if (gHooks.regenerateRivals) gHooks.regenerateRivals();
  const int32_t asked = gHooks.opponentCount ? gHooks.opponentCount() : kDefaultOpponents;
  const int32_t n = std::clamp<int32_t>(asked, 1, kKnockoutMaxOpponents);
  gOutcome = {};
  gState.active = 1;
  gState.stage = 0;
  gState.opponents = n;
  std::fill(std::begin(gState.stillIn), std::end(gState.stillIn), 0);
  ResetStartPositions();
  std::fill(std::begin(gState.lastPos), std::end(gState.lastPos), -1);
  gState.stillIn[0] = 1;
  gState.startPos[0] = n + 1;
  for (int32_t i = 1; i <= n; ++i) {
    gState.stillIn[i] = 1;
    gState.startPos[i] = i;
  }
  std::fill(std::begin(gState.personality), std::end(gState.personality), 0);
  const std::vector<int16_t>& picked =
      Personalities_PickRandom(n, gHooks.difficulty ? gHooks.difficulty() : kDefaultDifficulty);
  // Slot i belongs to car i + 1. When fewer than n personalities were picked, the remaining slots
  // keep id 0.
  for (size_t i = 0; i < picked.size() && i < static_cast<size_t>(n); ++i) gState.personality[i] = picked[i];
}

bool Knockout_Cancel() {
  const bool was = gState.active != 0;
  gState.active = 0;
  return was;
}

FEKnockoutOutcome Knockout_TakeOutcome() {
  const FEKnockoutOutcome taken = gOutcome;
  gOutcome = {};
  return taken;
}

// Example with n = 4, stage 1 and opponent 2 already out: places {2, 4, 1, 3} belong to cars 0, 1,
// 3 and 4. Three places go through, so car 1 drops out, the others start next from places 2, 1 and
// 3, and the stage becomes 2.
void Knockout_EndRace(const int32_t* places, size_t count) {
  gOutcome = {};
  if (!ValidShape(gState) || gState.stage >= gState.opponents) {
    KILN_WARNING("Knockout_EndRace - no race to fold: %d opponents at stage %d", gState.opponents, gState.stage);
    gState.active = 0;
    return;
  }
  int32_t p[kKnockoutCars];
  // A null array, a short one or a place below 1 becomes 99, which is beyond the at most 8 places
  // that go through, so a car without a result drops out.
  for (size_t k = 0; k < static_cast<size_t>(kKnockoutCars); ++k)
    p[k] = places && k < count && places[k] >= 1 ? places[k] : kKnockoutNoPlace;
  const int32_t n = gState.opponents;
  const int32_t allowed = n - gState.stage;
  // The cars handed places are those up to the opponent count the game
  // options hold now.
  const int32_t live = std::clamp<int32_t>(gHooks.opponentCount ? gHooks.opponentCount() : n, 1,
                                           kKnockoutMaxOpponents);
  gState.active = 1;
  // Must precede the return below: when the player is out, no car keeps a start place from the
  // race before.
  ResetStartPositions();
  gOutcome.race = gState.stage + 1;
  gOutcome.races = n;
  gOutcome.through = allowed;
  // Race car 0 is the player, so this is settled before any opponent is looked at. The stage,
  // stillIn and lastPos then stay as they were before the race.
  if (p[0] > allowed) {
    gState.active = 0;  // the player is out
    gOutcome.result = FEKnockoutOutcome::kOut;
    return;
  }
  int next = 0;
  // The places are packed without gaps for dropped cars, so next advances only on a car still in.
  // A car that dropped out earlier keeps the lastPos of its final race.
  for (int32_t k = 0; k <= live; ++k)
    if (gState.stillIn[k]) gState.lastPos[k] = p[next++];
  for (int32_t k = 0; k <= live; ++k) {
    // The stillIn test matters when the live count is above n: cars past n hold lastPos -1, which
    // would otherwise pass as a place that goes through.
    if (gState.stillIn[k] && gState.lastPos[k] <= allowed)
      gState.startPos[k] = gState.lastPos[k];
    else
      gState.stillIn[k] = 0;
  }
  gState.stage += 1;
  // The last race runs at stage n - 1, where one place goes through, so getting here means the
  // player came first.
  if (gState.stage >= n) {
    gState.active = 0;  // the player has won
    gOutcome.result = FEKnockoutOutcome::kWon;
  }
}

// Example: the player has knockout place 2, opponent 3 place 1 and opponent 4 place 3. The
// opponents become race cars 1 and 2, and the sorted grid gives car 1 position 0, car 0 position 1
// and car 2 position 2.
int32_t Knockout_WriteLaunchRecords(FEDataStreamCursor& out, const FERaceRecordArgs& args) {
  const int32_t startingPos = FEDataArea_KeyCode(".STARTINGPOS");
  // The race's grid places count from 0 (the front) over the cars written:
  // the knockout's places in their order, closed up where an opponent is
  // left out.
  std::vector<std::pair<int32_t, int32_t>> grid{{gState.startPos[0], 0}};  // (knockout place, race car)
  struct Skill {
    const char* key;
    int32_t PersonalityRecord::*value;
  };
  static const Skill kSkills[] = {
      {".SKILLSLOW", &PersonalityRecord::skillSlow},
      {".SKILLMEDIUM", &PersonalityRecord::skillMedium},
      {".SKILLFAST", &PersonalityRecord::skillFast},
      {".SKILLDEFAULT", &PersonalityRecord::skillDefault},
      {".SKILLRANGESLOW", &PersonalityRecord::skillRangeSlow},
      {".SKILLRANGEMEDIUM", &PersonalityRecord::skillRangeMedium},
      {".SKILLRANGEFAST", &PersonalityRecord::skillRangeFast},
      {".SKILLRANGEDEFAULT", &PersonalityRecord::skillRangeDefault},
  };
  // A loaded block that failed its checks is kept as inactive with its numbers unchanged, so the
  // count is held here before it bounds the array indexes.
  const int32_t n = std::clamp<int32_t>(gState.opponents, 0, kKnockoutMaxOpponents);
  int32_t car = 1;
  for (int32_t i = 1; i <= n; ++i) {
    if (gState.stillIn[i] != 1) continue;
    // GetById falls back to the first record for an unknown id, so person is null only when no
    // personalities are loaded.
    const PersonalityRecord* person = Personalities_GetById(gState.personality[i - 1]);
    FEPlayerCar* rival = gHooks.rivalCar ? gHooks.rivalCar(i - 1) : nullptr;
    if (!person || !rival) {
      KILN_WARNING("Knockout_WriteLaunchRecords - opponent %d has no %s; it is left out of the race", i,
                   person ? "rival car" : "personality");
      continue;
    }
    FERaceRecordArgs a = args;
    a.carClass = kKnockoutRivalClass;
    a.gameType = kKnockoutGameType;
    // Uses person->id, not the stored id, so that after a fallback the name and the skills come
    // from the same record.
    const char* name = FEStrings_Get(Personalities_GetNameId(person->id));
    a.driverName = name ? name : "";
    rival->WriteRaceRecords(car, out, a);
    for (const Skill& s : kSkills) FEDataStream_WriteCarInt(out, FEDataArea_KeyCode(s.key), car, person->*s.value);
    grid.emplace_back(gState.startPos[i], car);
    // Advances only after an opponent is written, which keeps the race car numbers free of gaps.
    ++car;
  }
  // Stable, so cars with equal places keep the order they were added in, the player first.
  std::stable_sort(grid.begin(), grid.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t place = 0; place < grid.size(); ++place)
    FEDataStream_WriteCarInt(out, startingPos, grid[place].second, int32_t(place));
  return car - 1;
}

void Knockout_Save(ByteWriter& out) { Write(gState, out); }

// Leaves gState alone: the checked block is copied into apply, and the caller decides when to run
// it.
bool Knockout_Read(ByteReader& in, std::function<void()>* apply) {
  FEKnockoutState s{};
  Read(in, &s);
  if (!in.ok()) {
    KILN_ERROR("Knockout_Load - the knockout block is shorter than %zu bytes\n", kKnockoutStateSize);
    return false;
  }
  // active is tested as a raw byte here, since IsActive would take any nonzero value as a running
  // knockout.
  const bool flagsOk = s.active <= 1 && std::all_of(std::begin(s.stillIn), std::end(s.stillIn), [](uint8_t f) { return f <= 1; });
  if (!ValidShape(s) || !flagsOk) {
    if (s.active) KILN_WARNING("Knockout_Load - the saved knockout (%d opponents, stage %d) is not valid; it is not resumed",
                               s.opponents, s.stage);
    s.active = 0;
  }
  *apply = [s] {
    gState = s;
    gOutcome = {};
  };
  return true;
}

bool Knockout_Load(ByteReader& in) {
  std::function<void()> apply;
  if (!Knockout_Read(in, &apply)) return false;
  apply();
  return true;
}
