#include "frontend/common/cars/fe_knockout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playercar.h"
#include "game/common/app/setup_stream.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tools/lib/list_writer.h"

namespace {

int64_t FixedClock() { return 11; }

class KnockoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = tools::ListWriter_PersonalityBytes(tools::ListWriter_SamplePersonalities());
    Personalities_SetClock(&FixedClock);
    Personalities_LoadBytes(bytes.data(), bytes.size());
    Bind();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    Knockout_Cancel();
    Knockout_UnbindAccessors();
    Personalities_Free();
    Personalities_SetClock(nullptr);
  }
  void Bind() {
    Knockout_BindAccessors({[this] { return opponents; }, [this] { return difficulty; }, [this] { ++regenerated; }, {}});
  }
  void Race(std::vector<int32_t> places) { Knockout_EndRace(places.data(), places.size()); }
  std::vector<int> In() const {
    std::vector<int> in;
    for (int k = 0; k < kKnockoutCars; ++k)
      if (Knockout_State().stillIn[k]) in.push_back(k);
    return in;
  }
  std::vector<int32_t> Starts() const {
    return std::vector<int32_t>(std::begin(Knockout_State().startPos), std::end(Knockout_State().startPos));
  }
  static std::vector<uint8_t> Saved() {
    ByteWriter w;
    Knockout_Save(w);
    return w.buffer();
  }
  int32_t opponents = 3;
  int32_t difficulty = 2;
  int regenerated = 0;
};

}  // namespace

// Starting: the player last, opponent i at place i, the others out with
// -(k+1); three personalities of difficulty 2 (ids 46..48) picked.
TEST_F(KnockoutTest, StartSetsTheGridAndPersonalities) {
  Knockout_Start();
  EXPECT_EQ(regenerated, 1);
  EXPECT_TRUE(Knockout_IsActive());
  EXPECT_EQ(Knockout_GetStage(), 0);
  EXPECT_EQ(Knockout_GetOpponentCount(), 3);
  EXPECT_EQ(In(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Starts(), (std::vector<int32_t>{4, 1, 2, 3, -5, -6, -7, -8, -9}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(Knockout_State().personality[i], 46);
    EXPECT_LE(Knockout_State().personality[i], 48);
  }
  EXPECT_NE(Knockout_State().personality[0], Knockout_State().personality[1]);
  EXPECT_EQ(Knockout_State().personality[3], 0);
  for (int32_t last : Knockout_State().lastPos) EXPECT_EQ(last, -1);
}

// n = 3: each race drops the cars behind 3, 2, then 1; survivors start at
// the place they finished.  The places that go through follow the n the
// knockout started with even when the option rises meanwhile.
TEST_F(KnockoutTest, ThreeOpponentsDropOneCarARace) {
  Knockout_Start();
  opponents = 7;  // the live option no longer matches
  Race({2, 4, 1, 3});  // car 1 fourth: out
  EXPECT_TRUE(Knockout_IsActive());
  EXPECT_EQ(Knockout_GetStage(), 1);
  EXPECT_EQ(In(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(Starts(), (std::vector<int32_t>{2, -2, 1, 3, -5, -6, -7, -8, -9}));
  // The places go to the cars still in, in car order: 0, 2, 3.
  Race({1, 3, 2});  // car 2 third: out
  EXPECT_EQ(In(), (std::vector<int>{0, 3}));
  EXPECT_EQ(Knockout_GetStage(), 2);
  EXPECT_EQ(Starts(), (std::vector<int32_t>{1, -2, -3, 2, -5, -6, -7, -8, -9}));
  Race({1, 2});
  EXPECT_FALSE(Knockout_IsActive());  // won
  EXPECT_EQ(Knockout_GetStage(), 3);
  EXPECT_EQ(In(), (std::vector<int>{0}));
}

// The cars handed places are those up to the option's live count: with it
// lowered to 1 after a start with 3, only the player and opponent 1 take
// the race's places; the others keep no place and start nowhere.
TEST_F(KnockoutTest, PlacesGoToTheCarsOfTheLiveCount) {
  Knockout_Start();
  opponents = 1;
  Race({2, 1, 3, 4});
  EXPECT_TRUE(Knockout_IsActive());
  EXPECT_EQ(Knockout_GetStage(), 1);
  EXPECT_EQ(Knockout_State().lastPos[0], 2);
  EXPECT_EQ(Knockout_State().lastPos[1], 1);
  EXPECT_EQ(Knockout_State().lastPos[2], -1);
  EXPECT_EQ(Knockout_State().lastPos[3], -1);
  EXPECT_EQ(Starts(), (std::vector<int32_t>{2, 1, -3, -4, -5, -6, -7, -8, -9}));
}

// The launch records: the opponents still in as race cars 1, 2, ... (an
// opponent that is out is skipped, one without a rival car is left out with
// a warning), each a computer-driven car of game type 2 with its
// personality's skills; the grid places count from 0 in the knockout's
// order of starting places, closed up over the cars left out.
TEST_F(KnockoutTest, LaunchRecordsNumberTheOpponentsStillIn) {
  opponents = 4;
  FEPlayerCar rivals[4];
  for (int i = 0; i < 4; ++i) rivals[i].exterior = 0x100u + uint32_t(i);
  Knockout_BindAccessors({[this] { return opponents; }, [this] { return difficulty; }, {},
                          [&rivals](int32_t i) { return i == 0 ? nullptr : &rivals[i]; }});
  Knockout_Start();
  Race({1, 2, 5, 3, 4});  // opponent 2 is fifth: out
  ASSERT_EQ(In(), (std::vector<int>{0, 1, 3, 4}));
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  FERaceRecordArgs args;
  args.carClass = 1;
  args.gameType = 3;
  EXPECT_EQ(Knockout_WriteLaunchRecords(cursor, args), 2);
  cursor.Finish();
  EXPECT_TRUE(testing_support::warning_contains("opponent 1 has no rival car"));
  // The last integer record of a per-car key.
  auto last = [&block](const char* key, int32_t car) {
    const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
    int64_t v = INT64_MIN;
    for (size_t i = 0; i < block.size() && block[i] != 0;) {
      const int32_t size = GameSetup_RecordSize(&block[i], block.size() - i);
      if (size <= 0) break;
      if (block[i] == code && block[i + 1] == uint32_t(car)) v = int32_t(block[i + 2]);
      i += size_t(size);
    }
    return v;
  };
  // The player won (knockout place 1, the front); opponents 3 and 4 start
  // third and fourth in the knockout, second and third on the race's grid.
  EXPECT_EQ(last(".STARTINGPOS", 0), 0);
  const struct {
    int32_t car, opponent, grid;
  } written[] = {{1, 3, 1}, {2, 4, 2}};
  for (const auto& w : written) {
    SCOPED_TRACE(w.car);
    const PersonalityRecord* p = Personalities_GetById(Knockout_State().personality[w.opponent - 1]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(last(".STARTINGPOS", w.car), w.grid);
    EXPECT_EQ(last(".CLASS", w.car), 2);
    EXPECT_EQ(last(".COLOUR", w.car), int64_t(rivals[w.opponent - 1].exterior));
    EXPECT_EQ(last(".SKILLSLOW", w.car), p->skillSlow);
    EXPECT_EQ(last(".SKILLRANGEDEFAULT", w.car), p->skillRangeDefault);
  }
  EXPECT_EQ(last(".CLASS", 3), INT64_MIN);
}

// n = 1: one race of two cars; first wins, second loses.  A player placed
// past the places that go through is out and nothing else changes but the
// reset starting places.
TEST_F(KnockoutTest, OneOpponentAndThePlayerOut) {
  const struct {
    int32_t n;
    std::vector<int32_t> places;
    bool playerIn;
    int32_t stage;
  } cases[] = {
      {1, {1, 2}, true, 1},
      {1, {2, 1}, false, 0},
      {3, {4, 1, 2, 3}, false, 0},
      {3, {1}, true, 1},  // missing places count 99: every opponent out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    opponents = c.n;
    Knockout_Start();
    const FEKnockoutState before = Knockout_State();
    Race(c.places);
    EXPECT_EQ(Knockout_GetStage(), c.stage);
    if (!c.playerIn) {
      EXPECT_FALSE(Knockout_IsActive());
      EXPECT_EQ(0, memcmp(before.stillIn, Knockout_State().stillIn, sizeof before.stillIn));
      EXPECT_EQ(0, memcmp(before.lastPos, Knockout_State().lastPos, sizeof before.lastPos));
      for (int k = 0; k < kKnockoutCars; ++k) EXPECT_EQ(Knockout_State().startPos[k], -(k + 1));
    }
  }
  EXPECT_TRUE(Knockout_IsActive());  // the last case goes on with the player alone
  EXPECT_EQ(In(), (std::vector<int>{0}));
}

// The race that ends a knockout leaves how it ended, once: won after the
// last race, out in the race the player was placed past the places that
// went through; a race that leaves the knockout going, a start and a
// loaded block leave none.  Ending it (the knockout page does) keeps it.
TEST_F(KnockoutTest, TheRaceThatEndsTheKnockoutLeavesItsOutcomeOnce) {
  using R = FEKnockoutOutcome::Result;
  const struct {
    int32_t n;
    std::vector<std::vector<int32_t>> races;
    R result;
    int32_t race, through;
  } cases[] = {
      {1, {{1, 2}}, R::kWon, 1, 1},
      {1, {{2, 1}}, R::kOut, 1, 1},
      {3, {{1, 2, 3, 4}}, R::kNone, 0, 0},
      {3, {{1, 2, 3, 4}, {3, 1, 2}}, R::kOut, 2, 2},
      {3, {{4, 1, 2, 3}}, R::kOut, 1, 3},
      {2, {{2, 1, 3}, {1, 2}}, R::kWon, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " opponents, " << c.races.size() << " races");
    opponents = c.n;
    Knockout_Start();
    for (const auto& places : c.races) Race(places);
    Knockout_Cancel();
    const FEKnockoutOutcome o = Knockout_TakeOutcome();
    EXPECT_EQ(o.result, c.result);
    if (c.result != R::kNone) {
      EXPECT_EQ(o.race, c.race);
      EXPECT_EQ(o.races, c.n);
      EXPECT_EQ(o.through, c.through);
    }
    EXPECT_EQ(Knockout_TakeOutcome().result, R::kNone) << "taken twice";
  }
  opponents = 1;
  Knockout_Start();
  Race({1, 2});
  Knockout_Start();
  EXPECT_EQ(Knockout_TakeOutcome().result, R::kNone) << "a new knockout";
  Race({2, 1});
  const std::vector<uint8_t> saved = Saved();
  ByteReader in(saved.data(), saved.size());
  ASSERT_TRUE(Knockout_Load(in));
  EXPECT_EQ(Knockout_TakeOutcome().result, R::kNone) << "a loaded profile";
}

// A knockout saved mid-way reloads and saves the same 132 bytes; hostile
// blocks are refused (short) or load inactive (out of range), and a race
// folded on such a block reads nothing out of range.
TEST_F(KnockoutTest, ModuleRoundTripAndHostileBlocks) {
  Knockout_Start();
  Race({2, 4, 1, 3});
  const std::vector<uint8_t> saved = Saved();
  ASSERT_EQ(saved.size(), kKnockoutStateSize);
  // The fields sit at their offsets in the block.
  auto word = [&](size_t at) {
    ByteReader r(saved.data() + at, 4);
    return r.i32();
  };
  EXPECT_EQ(saved[0], 1);
  EXPECT_EQ(word(4), 1);   // stage
  EXPECT_EQ(word(8), 3);   // opponents
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 12, saved.begin() + 21),
            (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(word(28), Knockout_State().personality[0]);
  EXPECT_GE(word(28), 46);
  EXPECT_EQ(word(60), 2);   // the player's starting place
  EXPECT_EQ(word(64), -2);  // car 1 is out
  EXPECT_EQ(word(96), 2);   // the player's last place
  EXPECT_EQ(word(128), -1);
  Knockout_Cancel();
  ByteReader in(saved.data(), saved.size());
  ASSERT_TRUE(Knockout_Load(in));
  EXPECT_TRUE(Knockout_IsActive());
  EXPECT_EQ(Saved(), saved);

  ByteReader cut(saved.data(), saved.size() - 1);
  EXPECT_FALSE(Knockout_Load(cut));
  EXPECT_TRUE(testing_support::error_contains("shorter than 132"));
  EXPECT_EQ(Saved(), saved);  // the block is left as it was

  auto poke = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = saved;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> block;
  } inactive[] = {
      {"no opponents", poke(8, {0, 0, 0, 0})},
      {"nine opponents", poke(8, {9, 0, 0, 0})},
      {"huge opponents", poke(8, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"stage past n", poke(4, {4, 0, 0, 0})},
      {"negative stage", poke(4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"active flag 2", poke(0, {2})},
      {"still-in flag 7", poke(14, {7})},
  };
  for (const auto& c : inactive) {
    SCOPED_TRACE(c.name);
    testing_support::clear_warnings();
    ByteReader r(c.block.data(), c.block.size());
    EXPECT_TRUE(Knockout_Load(r));
    EXPECT_FALSE(Knockout_IsActive());
    EXPECT_TRUE(testing_support::warning_contains("not resumed"));
    Race({1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
}
