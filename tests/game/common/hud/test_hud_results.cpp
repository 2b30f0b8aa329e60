// tsan: typing handed from the window thread to the results panels.
// The race-end panels: the summary's columns and rows, track-record
// insertion, standings order and prize money, the winnings box, mission
// verdicts, messages, word wrap and typing; the replay bar's buttons,
// latches, speeds and idle close; saving a replay under a typed name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/common/app/race_progress.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_overlay_factory.h"
#include "game/common/hud/hud_replay.h"
#include "game/common/hud/hud_results.h"
#include "game/common/hud/hud_table.h"
#include "game/common/hud/hud_visual.h"
#include "tests/game/common/hud/hud_panel_fixture.h"
#include "tools/lib/hud_writer.h"

namespace {

using namespace hud_panel_test;

// The scripted answers of the random source, used from the front. gDrawAt is both the read
// position and the count of scripted draws taken, which the mission message test checks.
std::vector<uint32_t> gDraws;
size_t gDrawAt = 0;
// Past the end of the script the answer is 0 and gDrawAt stays where it is, so a test that scripts
// nothing still gets repeatable draws.
uint32_t NextDraw() { return gDrawAt < gDraws.size() ? gDraws[gDrawAt++] : 0; }

// Adds to the base fixture what the race-end panels need: panel sheets written to disk, a scripted
// random source and a mission verdict that is not forced. The replay fixtures below build on it in
// turn.
class HudResultsTest : public HudPanelTest {
 protected:
  void SetUp() override {
    // The base goes first because the sheets below are written under its tmp_ directory.
    HudPanelTest::SetUp();
    HGraphicVisual::ResetTextureIds();
    // A failed ASSERT leaves this SetUp at once, and googletest then skips the test body, so no
    // panel is tested without its sheets.
    ASSERT_TRUE(HudWriter_WritePanelSheets((tmp_ / "hud").string()));
    gDraws.clear();
    gDrawAt = 0;
    HudResults_SetRandom(NextDraw);
    // With -1 the verdict comes from the mission's own rules; 0 forces a failure and 1 a pass.
    HudManager_SetMissionOverride(-1);
  }
  void TearDown() override {
    // NextDraw reads this file's globals, so it is taken out again before the base is torn down
    // and later tests do not draw from an old script.
    HudResults_SetRandom(nullptr);
    HudPanelTest::TearDown();
  }
  // A racer with a name, a car name, a place, a race time and a best lap.
  Car_tObj* Racer(const char* name, const char* car, int32_t place, int32_t time, int32_t bestLap) {
    // Cars are numbered in the order of the Racer calls, so the first one is car 0 for localCar
    // and for the per-car arrays. Times are in ticks, 64 to a second: 6400 reads as 01:40.00.
    Car_tObj* c = AddCar();
    // snprintf cuts a name that is too long and still ends it with a zero, so the overlong names
    // of the summary test cannot run past the setup block's fields.
    std::snprintf(c->setup->driverName, sizeof c->setup->driverName, "%s", name);
    std::snprintf(c->setup->feMultiplayerCarName, sizeof c->setup->feMultiplayerCarName, "%s", car);
    c->race.place = place;
    c->race.time = time;
    c->race.bestLap = bestLap;
    return c;
  }
  template <class T>
  std::unique_ptr<T> Make(HudOverlayClass cls, HudOverlayArgs args = {}) {
    // The factory hands over a raw pointer that the caller must free. An overlay of another class
    // fails the cast and is deleted here, since the returned unique_ptr would be null and could
    // not free it.
    HOverlay* o = HudOverlayFactory_Create(cls, args);
    T* t = dynamic_cast<T*>(o);
    EXPECT_NE(t, nullptr);
    if (!t) delete o;
    return std::unique_ptr<T>(t);
  }
  // Rows and columns count from 0 here, while HighlightRow counts from 1: the row read as Cell(t,
  // 1, c) is highlighted as 2.
  static std::string Cell(HTable* t, int32_t r, int32_t c) { return t->GetCell(r, c); }
};

// ---- Race summary ---------------------------------------------------------------------

TEST_F(HudResultsTest, SummaryColumnsFollowTheRaceKind) {
  struct Case {
    int32_t type;
    bool linear, rally;
    int32_t columns, width;
    std::vector<std::string> titles;
  };
  // Points need type 4 without the rally flag; the best lap is left out on a linear track and for
  // type 3. Over the base of 340 the best lap adds 100 and the points add 60, so both together
  // give 500.
  const Case cases[] = {
      {4, false, false, 6, 500, {"", "Driver", "Car", "Best lap", "Race time", "Points"}},
      {4, true, false, 5, 400, {"", "Driver", "Car", "Race time", "Points"}},
      {0, true, false, 4, 340, {"", "Driver", "Car", "Race time"}},
      {3, false, false, 4, 340, {"", "Driver", "Car", "Race time"}},
      {0, false, false, 5, 440, {"", "Driver", "Car", "Best lap", "Race time"}},
      {4, false, true, 5, 440, {"", "Driver", "Car", "Best lap", "Race time"}},
  };
  for (const Case& c : cases) {
    gGameSetup.feGameType = c.type;
    gGameSetup.linearTrack = c.linear;
    gGameSetup.tournamentRally = c.rally;
    auto s = Make<HRaceSummary>(HudOverlayClass::RaceSummary);
    EXPECT_EQ(s->Columns(), c.columns) << c.type << c.linear << c.rally;
    EXPECT_EQ(s->Table()->Width(), c.width) << c.type << c.linear << c.rally;
    Open(s.get());
    Frame(s.get());
    // The titles are looked for among the texts really drawn in the last frame, so a column that
    // is counted but not drawn fails too.
    std::vector<std::string> texts = sink_.Texts();
    for (const std::string& t : c.titles)
      if (!t.empty()) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
      }
    if (c.columns == 4) {
      EXPECT_EQ(std::find(texts.begin(), texts.end(), "Best lap"), texts.end());
    }
  }
}

TEST_F(HudResultsTest, SummaryRowsFollowPlacesWithCutNamesAndNoTimeDashes) {
  gGameSetup.feGameType = 4;  // tournament, circuit: points in the last column
  gGameSetup.tournamentRacePoints[0] = 10;
  gGameSetup.tournamentRacePoints[1] = 6;
  gGameSetup.tournamentRacePoints[2] = 4;
  // Ann is car 0 but second by place, which keeps the order of the cars and the order of the rows
  // apart.
  Racer("Ann", "Vortex", 2, 6400, 1600);
  Racer("A driver whose name is far longer than a cell", "A car name past fifteen", 1, 6000, kRaceNoBestLap);
  Racer("Cid", "Drifter", 3, 0, 0);
  Racer("Dee", "Lost", 9, 7000, 1700);  // a place past the cars: no row
  Racer("Eve", "Idle", 0, 0, 0);       // not placed
  gGameSetup.localCar = 0;
  gGameSetup.cars[0].colorConfig[0] = static_cast<int32_t>(0xFF123456u);
  auto s = Make<HRaceSummary>(HudOverlayClass::RaceSummary);
  // Entering the fade-in is what fills the table; no frame has to be drawn before the cells can be
  // read.
  s->SetState(kOverlayFadingIn);
  HTable* t = s->Table();
  EXPECT_EQ(Cell(t, 0, 0), "1st");
  EXPECT_EQ(Cell(t, 0, 1), std::string("A driver whose name is far longer than a cell").substr(0, 31));
  // The car name is cut after 15 characters, the driver's name above after 31.
  EXPECT_EQ(Cell(t, 0, 2), "A car name past");
  EXPECT_EQ(Cell(t, 0, 3), "00:00.00");  // an opponent without a lap
  // 6000 ticks / 64 = 93.75 seconds, thus 01:33.75.
  EXPECT_EQ(Cell(t, 0, 4), "01:33.75");
  EXPECT_EQ(Cell(t, 0, 5), "10");
  EXPECT_EQ(Cell(t, 1, 1), "Ann");
  EXPECT_EQ(Cell(t, 1, 3), "00:25.00");
  EXPECT_EQ(Cell(t, 1, 4), "01:40.00");
  EXPECT_EQ(Cell(t, 1, 5), "6");
  // Cid has a place but a race time of 0, so his row stays and shows dashes in place of a time.
  EXPECT_EQ(Cell(t, 2, 4), "--------------");
  // Five cars ran but only three have a place from 1 to 5; the two rows left over hold a blank,
  // not an empty string.
  EXPECT_EQ(Cell(t, 3, 1), " ");
  EXPECT_EQ(Cell(t, 4, 1), " ");
  // The local car is Ann in the second row, and the highlight counts from 1.
  EXPECT_EQ(t->HighlightRow(), 2);
}

// ---- Track records --------------------------------------------------------------------

TEST_F(HudResultsTest, ARecordEntersBeforeTheFirstSlowerOrEmptySlot) {
  struct Case {
    const char* what;
    std::vector<int32_t> before;
    int32_t value;
    std::vector<int32_t> after;
    bool newRecord;
    int32_t highlight;  // -1: left as it was
    int32_t slot;       // where the player's name goes; -1 none
  };
  const std::vector<int32_t> full = {100, 200, 300, 400, 500, 600, 700, 800};
  // The highlight goes to the first row whose time equals the player's, not to the slot that was
  // filled. In the tie 1000 against {1000, 1100} the name enters slot 1 while row 1, the older
  // record, lights up and still counts as a new record. With a full list and a tie at 800 nothing
  // is entered, yet row 8 lights up.
  const Case cases[] = {
      {"a track without records", {0, 0, 0, 0, 0, 0, 0, 0}, 1000, {1000, 0, 0, 0, 0, 0, 0, 0}, true, 1, 0},
      {"after the last record", {900, 1100, 1200, 0, 0, 0, 0, 0}, 1300, {900, 1100, 1200, 1300, 0, 0, 0, 0}, false,
       4, 3},
      {"in the middle", {900, 1100, 1200, 0, 0, 0, 0, 0}, 1000, {900, 1000, 1100, 1200, 0, 0, 0, 0}, false, 2, 1},
      {"a tie goes below the record", {1000, 1100, 0, 0, 0, 0, 0, 0}, 1000, {1000, 1000, 1100, 0, 0, 0, 0, 0}, true, 1,
       1},
      {"a tie with a full list", full, 800, full, false, 8, -1},
      {"slower than a full list", full, 900, full, false, -1, -1},
      {"the best: the eighth drops", full, 50, {50, 100, 200, 300, 400, 500, 600, 700}, true, 1, 0},
      {"no time", {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0}, false, -1, -1},
  };
  for (bool linear : {false, true}) {
    for (const Case& c : cases) {
      // Each case starts from a cleared setup block and no cars; otherwise the new racer would not
      // be car 0 and the records of the case before would still stand.
      GameSetup_ClearBlock();
      cars_.clear();
      gCarLists = CarLists{};
      gGameSetup.linearTrack = linear;
      // A linear track compares the race time with trackRecords, a circuit the best lap with
      // lapRecords. The other of the two values is a decoy, 99 or 77, that must not reach either
      // list.
      Racer("Me", "Mine", 1, linear ? c.value : 99, linear ? 77 : c.value);
      gGameSetup.localCar = 0;
      int32_t* records = linear ? gGameSetup.trackRecords : gGameSetup.lapRecords;
      int32_t* others = linear ? gGameSetup.lapRecords : gGameSetup.trackRecords;
      for (int i = 0; i < 8; ++i) {
        records[i] = c.before[i];
        // The list of the other track kind is full of 5s, faster than the decoys, so a change in
        // it means the wrong list was used.
        others[i] = 5;
        std::snprintf(gGameSetup.trackRecordsName[i], 32, "holder%d", i);
      }
      auto r = Make<HTrackRecords>(HudOverlayClass::TrackRecords);
      // ApplyLayout enters the record into the setup block, and the later change to fading in sets
      // the highlight. The lists are therefore checked between the two calls.
      r->ApplyLayout();
      EXPECT_EQ(std::vector<int32_t>(records, records + 8), c.after) << c.what << " linear " << linear;
      for (int i = 0; i < 8; ++i) EXPECT_EQ(others[i], 5) << c.what;
      EXPECT_EQ(linear ? r->NewRaceRecord() : r->NewLapRecord(), c.newRecord) << c.what << " linear " << linear;
      EXPECT_FALSE(linear ? r->NewLapRecord() : r->NewRaceRecord()) << c.what;
      r->SetState(kOverlayFadingIn);
      EXPECT_EQ(r->Table()->HighlightRow(), c.highlight) << c.what << " linear " << linear;
      for (int i = 0; i < 8; ++i) {
        // The player's name at the slot, the holders below it moved down.
        const std::string holder = "holder" + std::to_string(c.slot >= 0 && i > c.slot ? i - 1 : i);
        EXPECT_EQ(gGameSetup.trackRecordsName[i], i == c.slot ? "Me" : holder) << c.what << " " << i;
      }
      if (c.slot >= 0) {
        EXPECT_STREQ(gGameSetup.trackRecordsCar[c.slot], "Mine") << c.what;
      }
    }
  }
}

TEST_F(HudResultsTest, TheRecordsTableShowsNamesAndTimes) {
  Racer("Me", "Mine", 1, 0, 1000);
  gGameSetup.localCar = 0;
  gGameSetup.lapRecords[0] = 900;
  std::snprintf(gGameSetup.trackRecordsName[0], 32, "Pat");
  auto r = Make<HTrackRecords>(HudOverlayClass::TrackRecords);
  r->ApplyLayout();
  Open(r.get());
  HTable* t = r->Table();
  EXPECT_EQ(Cell(t, 0, 0), "1st");
  EXPECT_EQ(Cell(t, 0, 1), "Pat");
  // 900 / 64 = 14.0625 seconds. Hundredths are cut, not rounded: in the standings below 7000
  // ticks, 109.375 seconds, read as 01:49.37.
  EXPECT_EQ(Cell(t, 0, 3), "00:14.06");
  EXPECT_EQ(Cell(t, 1, 1), "Me");
  EXPECT_EQ(Cell(t, 1, 2), "Mine");
  EXPECT_EQ(Cell(t, 1, 3), "00:15.62");
  // A slot without a record shows a blank in place of a zero time.
  EXPECT_EQ(Cell(t, 2, 3), " ");
  EXPECT_EQ(t->HighlightRow(), 2);
}

// ---- Standings and winnings -----------------------------------------------------------

TEST_F(HudResultsTest, StandingsAreOrderedAndTheBonusGoesToEachRowsCar) {
  struct Case {
    bool rally;
    std::vector<int32_t> points, times;
    std::vector<int32_t> order;
  };
  // Points sort downwards and rally times upwards; on a tie the car with the lower number comes
  // first. Both cases hold a tie between cars 1 and 3 and end in the same order, so the checks
  // below serve both.
  const Case cases[] = {
      {false, {10, 30, 20, 30}, {0, 0, 0, 0}, {1, 3, 2, 0}},
      {true, {0, 0, 0, 0}, {9000, 7000, 8000, 7000}, {1, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    GameSetup_ClearBlock();
    cars_.clear();
    gCarLists = CarLists{};
    const char* names[4] = {"Ann", "Bo", "Cy", "Di"};
    for (int i = 0; i < 4; ++i) {
      Racer(names[i], "car", i + 1, 0, 0);
      gGameSetup.tournamentTotalPoints[i] = c.points[i];
      gGameSetup.tournamentTotalTime[i] = c.times[i];
      // Each car starts with a different sum, so a bonus paid to the wrong car cannot cancel out.
      gGameSetup.tournPlayerEarnings[i] = 1000 * (i + 1);
    }
    const int32_t bonus[4] = {500, 300, 200, 100};
    for (int k = 0; k < 4; ++k) gGameSetup.tournBonusPrizeMoney[k] = bonus[k];
    gGameSetup.feGameType = 4;
    gGameSetup.tournamentRally = c.rally;
    gGameSetup.tournamentLastRace = 1;
    gGameSetup.localCar = 2;
    auto s = Make<HTournamentStandings>(HudOverlayClass::TournamentStandings);
    // ApplyLayout sorts the entries and pays the bonuses into the setup block; the table's cells
    // are read after the fade-in has begun.
    s->ApplyLayout();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(s->Entry(k).car, c.order[k]) << "rally " << c.rally << " row " << k;
      // The bonus goes by row, the earnings by car: row 0 is car 1, which had 2000 and now has
      // 2500, and row 3 is car 0 with 1000 + 100.
      EXPECT_EQ(gGameSetup.tournPlayerEarnings[c.order[k]], 1000 * (c.order[k] + 1) + bonus[k]) << k;
    }
    EXPECT_EQ(s->GetLocalPlace(), 3);
    EXPECT_EQ(HudOverlays_StandingsLocalPlace(s.get()), 3);
    s->SetState(kOverlayFadingIn);
    HTable* t = s->Table();
    EXPECT_EQ(Cell(t, 0, 1), names[c.order[0]]);
    EXPECT_EQ(Cell(t, 0, 2), c.rally ? "01:49.37" : "30");
    EXPECT_EQ(Cell(t, 0, 3), std::to_string(1000 * (c.order[0] + 1) + 500));
    EXPECT_EQ(t->HighlightRow(), 3);
    // LocalRow counts from 0, the place and the highlight from 1, so car 2 in third place gives 2,
    // 3 and 3.
    EXPECT_EQ(s->LocalRow(), 2);
  }
}

TEST_F(HudResultsTest, ALocalCarOutsideTheStandingsIsPlacedAfterThem) {
  for (int i = 0; i < 3; ++i) Racer("x", "y", i + 1, 0, 0);
  // Only cars 0 to 2 exist, so car 5 has no entry and its place is one past the three that have.
  gGameSetup.localCar = 5;
  auto s = Make<HTournamentStandings>(HudOverlayClass::TournamentStandings);
  s->ApplyLayout();
  EXPECT_EQ(s->GetLocalPlace(), 4);
}

TEST_F(HudResultsTest, TheWinningsListTheLocalCarsMoney) {
  for (int i = 0; i < 3; ++i) Racer("x", "y", i + 1, 0, 0);
  gGameSetup.localCar = 2;
  gGameSetup.tournPlayerEarnings[0] = 111;
  // Earnings are kept by car and the local car is 2, so the total must be 777; the 111 of car 0
  // must not show.
  gGameSetup.tournPlayerEarnings[2] = 777;
  gGameSetup.tournamentRaceWinnings[0] = 100;
  gGameSetup.tournamentRaceSafeBonuses[0] = 10;
  // Winnings and safe driving bonuses are kept by race from 0. Race 2 has neither and gets no
  // lines; race 3 has only the bonus and still lists its winnings as 0.
  gGameSetup.tournamentRaceSafeBonuses[2] = 5;
  gGameSetup.tournBonusPrizeMoney[1] = 250;
  gGameSetup.tournamentNumRacesCompleted = 3;
  struct Case {
    bool last;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {false, {"Race 1 ", "100 ", "Safe driving 1 ", "10 ", "Race 3 ", "0 ", "Safe driving 3 ", "5 ", "Total", "777 "}},
      {true,
       {"Race 1 ", "100 ", "Safe driving 1 ", "10 ", "Race 3 ", "0 ", "Safe driving 3 ", "5 ", "Bonus prize", "250 ",
        "Total", "777 "}},
  };
  for (const Case& c : cases) {
    // The bonus prize line appears only after the last race. Its amount is taken by the standings
    // row set with SetRow, here row 1 with 250.
    gGameSetup.tournamentLastRace = c.last;
    HWinnings w;
    w.SetRow(1);
    w.SetPosition(100, 200);
    Frame(&w);
    EXPECT_EQ(sink_.Texts(), c.texts);
    int32_t x, y, bw, bh;
    w.GetBox(&x, &y, &bw, &bh);
    const int32_t r = w.LineHeight();
    EXPECT_EQ(y, 200 - r * 2);
    // The texts come in pairs of label and amount, so half their number is the number of lines: 5
    // without the bonus prize, 6 with it. The 20 is added once for the whole box.
    EXPECT_EQ(bh, r * static_cast<int32_t>(c.texts.size() / 2) + 20);
  }
  // Near the bottom the box rises to fit.
  HWinnings w;
  w.SetPosition(100, 470);
  int32_t x, y, bw, bh;
  w.GetBox(&x, &y, &bw, &bh);
  // At 470 the box would run off a display 480 high. The expected top leaves room for nine lines
  // and the 20 around them and ends 10 above the bottom edge.
  EXPECT_EQ(y, 480 - (w.LineHeight() * 9 + 20) - 10);
  EXPECT_EQ(bw, 200);
}

// ---- Mission summary ------------------------------------------------------------------

TEST_F(HudResultsTest, MissionVerdicts) {
  struct Case {
    const char* what;
    int32_t minRank, place, timeLimit, time, penalty, coneLimit, cones, override_;
    int32_t result;
  };
  // A minimum rank above 0 decides alone, so a hopeless time still passes. Otherwise the limit is
  // in seconds and the time in ticks: 100 is 6400, and exactly 6400 passes. Two cones at 5 seconds
  // add 640 ticks, so 6000 becomes 6640 and fails while 5700 becomes 6340 and passes. A cone count
  // equal to its limit passes, and a forced verdict beats the rules.
  const Case cases[] = {
      {"rank met", 2, 2, -1, 0, -1, -1, 0, -1, 1},
      {"rank missed", 2, 3, -1, 0, -1, -1, 0, -1, 0},
      {"rank ignores time", 2, 1, 10, 99999, -1, -1, 0, -1, 1},
      {"time just in", 0, 1, 100, 6400, -1, -1, 0, -1, 1},
      {"time over", 0, 1, 100, 6401, -1, -1, 0, -1, 0},
      {"cone penalty pushes it over", 0, 1, 100, 6000, 5, -1, 2, -1, 0},
      {"cone penalty within", 0, 1, 100, 5700, 5, -1, 2, -1, 1},
      {"cones over the limit", 0, 1, -1, 0, -1, 1, 2, -1, 0},
      {"cones at the limit", 0, 1, -1, 0, -1, 2, 2, -1, 1},
      {"forced fail", 0, 1, -1, 0, -1, -1, 0, 0, 0},
      {"forced pass", 2, 5, -1, 0, -1, -1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    GameSetup_ClearBlock();
    cars_.clear();
    gCarLists = CarLists{};
    Racer("Kit", "car", c.place, c.time, 0);
    gGameSetup.localCar = 0;
    gGameSetup.feGameType = 9;
    gGameSetup.factoryDriverMinRank = c.minRank;
    gGameSetup.factoryDriverTimeLimit = c.timeLimit;
    gGameSetup.factoryDriverConePenalty = c.penalty;
    gGameSetup.factoryDriverConeLimit = c.coneLimit;
    gGameSetup.factoryDriverDamageLimit = -1;
    HudManager_SetMissionOverride(c.override_);
    auto m = Make<HMissionSummary>(HudOverlayClass::MissionSummary);
    // The cones are counted by the panel itself, so they must be added before the fade-in works
    // out the verdict.
    for (int i = 0; i < c.cones; ++i) HudOverlays_MissionAddCone(m.get());
    // No verdict is -5, so a panel that failed to write its result would be noticed.
    HudResults_MissionResult() = -5;
    m->SetState(kOverlayFadingIn);
    EXPECT_EQ(HudResults_MissionResult(), c.result) << c.what;
  }
}

TEST_F(HudResultsTest, MissionMessageIsDrawnFromTheVerdictsIdsWithTheNameSubstituted) {
  Racer("Kit", "car", 1, 0, 0);
  gGameSetup.localCar = 0;
  gGameSetup.factoryDriverTimeLimit = gGameSetup.factoryDriverConePenalty = -1;
  gGameSetup.factoryDriverConeLimit = -1;
  gGameSetup.factoryDriverPassId[0] = 18200;
  gGameSetup.factoryDriverPassId[1] = 18201;
  gGameSetup.factoryDriverFailId[0] = 18203;
  struct Case {
    int32_t override_;
    uint32_t draw;
    std::string text;
  };
  // The second draw, taken modulo the number of messages, picks the text. For the two pass ids 4
  // gives the first and 7 the second; with a single fail id 7 gives that one.
  const Case cases[] = {
      {1, 4, "Well driven, Kit. The factory will hear of this."},
      {1, 7, "Kit, that was exactly the run we needed. Take the rest of the day off."},
      {0, 7, "Kit, the car came back in pieces and 100% late."},
  };
  for (const Case& c : cases) {
    HudManager_SetMissionOverride(c.override_);
    gDraws = {12345, c.draw};  // the first draw is discarded
    gDrawAt = 0;
    auto m = Make<HMissionSummary>(HudOverlayClass::MissionSummary);
    m->SetState(kOverlayFadingIn);
    // Exactly two draws are taken for a message, one thrown away and one used.
    EXPECT_EQ(gDrawAt, 2u);
    std::string joined;
    for (const std::string& l : m->Lines()) {
      // A line may pass the wrap width because the blanks after its last word stay on it.
      EXPECT_LE(l.size(), 51u) << l;
      joined += l;
    }
    // Wrapping keeps each character, blanks at the line ends included, so the joined lines give
    // back the whole message.
    EXPECT_EQ(joined, c.text);
  }
  // A verdict without messages shows none (no division by their count).
  HudManager_SetMissionOverride(0);
  gGameSetup.factoryDriverFailId[0] = 0;
  // Zero and negative ids both count as no message.
  gGameSetup.factoryDriverFailId[1] = -3;
  auto m = Make<HMissionSummary>(HudOverlayClass::MissionSummary);
  m->SetState(kOverlayFadingIn);
  EXPECT_TRUE(m->Lines().empty());
  // Only %s is replaced; %d and %% stay as they are, unlike in printf.
  EXPECT_EQ(HudResults_Substitute("%d %s %s%%", "N"), "%d N %s%%");
}

TEST_F(HudResultsTest, WrapBreaksAfterBlankRunsAndCutsLongWords) {
  const std::string x45(45, 'x'), x48(48, 'x'), y10(10, 'y'), a60(60, 'a'), a120(120, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Lines break after a run of blanks, which stays on the upper line even past the width: 48
  // letters and 3 blanks make 51. A word longer than a line starts on a new one and is cut every
  // 50 characters, so 120 letters give 50, 50 and 20, and the rest of the text follows on that
  // last piece.
  const Case cases[] = {
      {"", {}},
      {"short text", {"short text"}},
      {x45 + " " + y10, {x45 + " ", y10}},
      {x48 + "   " + "yyy", {x48 + "   ", "yyy"}},
      {a60, {a60.substr(0, 50), a60.substr(50)}},
      {a120 + " b", {a120.substr(0, 50), a120.substr(50, 50), a120.substr(100) + " b"}},
      {"ab " + a60, {"ab ", a60.substr(0, 50), a60.substr(50)}},
  };
  for (const Case& c : cases) EXPECT_EQ(HudResults_Wrap(c.text, kHudMissionWrap), c.lines) << c.text;
}

TEST_F(HudResultsTest, TheMessageTypesOutOneLetterAFrame) {
  Racer("Kit", "car", 1, 0, 0);
  gGameSetup.localCar = 0;
  gGameSetup.factoryDriverPassId[0] = 18201;
  HudManager_SetMissionOverride(1);
  auto m = Make<HMissionSummary>(HudOverlayClass::MissionSummary);
  Open(m.get());
  const std::vector<std::string> lines = m->Lines();
  ASSERT_EQ(lines.size(), 2u);
  auto messageTexts = [&] {
    std::vector<std::string> out;
    // Of all the texts drawn, those that are the beginning of one of the two lines are kept; this
    // leaves out the titles and button labels.
    for (const std::string& t : sink_.Texts())
      if (lines[0].rfind(t, 0) == 0 || lines[1].rfind(t, 0) == 0) out.push_back(t);
    return out;
  };
  // The frame that finished opening showed the first character.
  EXPECT_EQ(messageTexts(), std::vector<std::string>{lines[0].substr(0, 1)});
  for (size_t n = 2; n <= lines[0].size(); ++n) {
    Frame(m.get());
    EXPECT_EQ(messageTexts(), std::vector<std::string>{lines[0].substr(0, n)}) << n;
  }
  // The first line is complete, and this frame already brings the first letter of the second; no
  // frame is spent on the change of line.
  Frame(m.get());
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{lines[0], lines[1].substr(0, 1)}));
  for (size_t n = 2; n <= lines[1].size(); ++n) Frame(m.get());
  Frame(m.get());
  EXPECT_EQ(messageTexts(), lines);
  // Once everything is typed, further frames change nothing.
  Frame(m.get());
  EXPECT_EQ(messageTexts(), lines);
  // Closing and opening again types from the start.
  m->SetState(kOverlayHidden);
  Open(m.get());
  EXPECT_EQ(messageTexts(), std::vector<std::string>{lines[0].substr(0, 1)});
}

TEST_F(HudResultsTest, RetryAnswersRestartOnlyAfterAFailure) {
  Racer("Kit", "car", 1, 0, 0);
  gGameSetup.localCar = 0;
  for (int32_t verdict : {0, 1}) {
    HudManager_SetMissionOverride(verdict);
    auto m = Make<HMissionSummary>(HudOverlayClass::MissionSummary);
    Open(m.get());
    // The same click is made after both verdicts. After a pass it must do nothing, and the label
    // must not be drawn either.
    EXPECT_EQ(ClickCentre(m.get(), m->Retry()), verdict == 0 ? kHudResultRestart : kHudResultNone) << verdict;
    Frame(m.get());
    std::vector<std::string> texts = sink_.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Restart"), verdict == 0 ? 1 : 0);
  }
}

// ---- Replay bar -----------------------------------------------------------------------

class HudReplayTest : public HudResultsTest {
 protected:
  void SetUp() override {
    HudResultsTest::SetUp();
    gGameSetup.replay = 2;
  }
  // A press and a release at the centre of button k.
  static int32_t Press(HReplay* bar, int32_t k) {
    // The point 10, 9 lies in the middle of a button. The release is needed because a held press
    // reports its code only once, so without it the next Press would return nothing.
    int32_t x, y;
    bar->GetButton(k, &x, &y);
    const int32_t code = bar->HandleInput(x + 10, y + 9, kHudMousePressed);
    bar->HandleInput(x + 10, y + 9, kHudMouseReleased);
    return code;
  }
};

TEST_F(HudReplayTest, ButtonsSitAlongTheBottomInsideTheTray) {
  HReplay bar(false);
  for (int32_t k = 0; k < 7; ++k) {
    int32_t x, y;
    bar.GetButton(k, &x, &y);
    // The first button starts at 157 and the last at 157 + 306 = 463. With edges 21 further right,
    // that leaves 3 on either side within the tray, which runs from 154 to 487.
    EXPECT_EQ(x, 320 - 163 + 51 * k);
    EXPECT_EQ(y, 450);
  }
  int32_t hx, hy, w, h;
  bar.GetHomePos(&hx, &hy);
  bar.GetSize(&w, &h);
  EXPECT_EQ(hx, 154);
  EXPECT_EQ(hy, 447);
  EXPECT_EQ(w, 333);
  EXPECT_EQ(h, 24);
  // Edges of a button count as inside.
  EXPECT_EQ(bar.HandleInput(157 + 21, 450 + 18, kHudMousePressed), kHudResultReplayCamera);
  EXPECT_EQ(bar.HandleInput(157 + 22, 450, kHudMousePressed), kHudResultNone);
}

TEST_F(HudReplayTest, EachButtonsCodeAndTheSpeedCycle) {
  HReplay bar(false);
  EXPECT_EQ(Press(&bar, 0), kHudResultReplayCamera);
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed2);
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed3);
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed4);
  // The speeds go round 2, 3, 4, 1 and then 2 again; a new bar runs at speed 1, so the first press
  // gives 2.
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed1);
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed2);
  EXPECT_EQ(Press(&bar, 1), kHudResultReplayStop);
  // Stop leaves the speed at 5, outside the round of 1 to 4, and the next press of the speed
  // button starts again with 2.
  EXPECT_EQ(bar.Speed(), 5);
  EXPECT_EQ(Press(&bar, 4), kHudResultReplaySpeed2);
  EXPECT_FALSE(bar.IsPaused());
  EXPECT_EQ(Press(&bar, 2), kHudResultReplayPause);
  EXPECT_TRUE(bar.IsPaused());
  EXPECT_EQ(Press(&bar, 3), kHudResultReplayStop2);
  EXPECT_EQ(Press(&bar, 5), kHudResultReplayResults);
  EXPECT_EQ(Press(&bar, 6), kHudResultReplaySaveAsk);
}

TEST_F(HudReplayTest, HoldingTheButtonPressesOnce) {
  HReplay bar(false);
  int32_t x, y;
  bar.GetButton(0, &x, &y);
  EXPECT_EQ(bar.HandleInput(x + 5, y + 5, kHudMousePressed), kHudResultReplayCamera);
  EXPECT_EQ(bar.HandleInput(x + 5, y + 5, kHudMousePressed), kHudResultNone);
  // A pass with no button event also frees the latch, so a release that was not seen does not
  // block the button for good.
  EXPECT_EQ(bar.HandleInput(x + 5, y + 5, kHudMouseNone), kHudResultNone);
  EXPECT_EQ(bar.HandleInput(x + 5, y + 5, kHudMousePressed), kHudResultReplayCamera);
}

TEST_F(HudReplayTest, ANetworkBarHasFourButtonsThatChooseTheWatchedCar) {
  HReplay bar(true);
  EXPECT_EQ(Press(&bar, 0), kHudResultReplayCamera);
  EXPECT_EQ(Press(&bar, 1), kHudResultPreviousCar);
  EXPECT_EQ(Press(&bar, 2), kHudResultNextCar);
  // Button 2 pauses on the ordinary bar; here it chooses the next car and must leave the pause
  // state alone.
  EXPECT_FALSE(bar.IsPaused());
  EXPECT_EQ(Press(&bar, 5), kHudResultReplayResults);
  for (int32_t k : {3, 4, 6}) {
    int32_t x, y;
    bar.GetButton(k, &x, &y);
    // 45 passes are more than the 40 after which a tooltip would show, so a hover count of 0
    // proves that these places do not react at all.
    for (int i = 0; i < 45; ++i) EXPECT_EQ(bar.HandleInput(x + 10, y + 9, kHudMousePressed), 0) << k;
    EXPECT_EQ(bar.Hover(k), 0) << k;
  }
  // Not watching the others (no session): the bar is not drawn.
  gGameSetup.replay = 0;
  Frame(&bar);
  EXPECT_TRUE(sink_.items.empty());
  EXPECT_EQ(bar.GetState(), kOverlayHidden);
}

TEST_F(HudReplayTest, TheBarClosesTheFrameAfterFortyIdlePassesUnlessForced) {
  HReplay bar(false);
  Frame(&bar);
  EXPECT_EQ(bar.GetState(), kOverlayFadingIn);
  // HandleInput counts the idle passes, and the next Frame acts on the count. The pointer at 0, 0
  // is far outside the tray.
  for (int i = 0; i < 39; ++i) bar.HandleInput(0, 0, kHudMouseNone);
  Frame(&bar);
  EXPECT_NE(bar.GetState(), kOverlayFadingOut);
  bar.HandleInput(0, 0, kHudMouseNone);
  EXPECT_EQ(bar.Idle(), 40);
  bar.SetForcedShown();
  Frame(&bar);
  EXPECT_NE(bar.GetState(), kOverlayFadingOut);
  bar.ClearForcedShown();  // also forgets the idle passes
  // Had the 40 passes been kept, this frame would close the bar as soon as the force is lifted.
  Frame(&bar);
  EXPECT_NE(bar.GetState(), kOverlayFadingOut);
  for (int i = 0; i < 40; ++i) bar.HandleInput(0, 0, kHudMouseNone);
  Frame(&bar);
  EXPECT_EQ(bar.GetState(), kOverlayFadingOut);
  // The pointer over the tray opens it again.
  bar.HandleInput(200, 460, kHudMouseNone);
  Frame(&bar);
  EXPECT_EQ(bar.GetState(), kOverlayFadingIn);
}

TEST_F(HudReplayTest, TooltipsAfterFortyPassesOverAButton) {
  HReplay bar(false);
  int32_t x, y;
  bar.GetButton(2, &x, &y);
  auto tips = [&] {
    Frame(&bar);
    return sink_.Texts();
  };
  for (int i = 0; i < 39; ++i) bar.HandleInput(x + 3, y + 3, kHudMouseNone);
  EXPECT_TRUE(tips().empty());
  bar.HandleInput(x + 3, y + 3, kHudMouseNone);
  EXPECT_EQ(tips(), std::vector<std::string>{"Pause"});
  // The press pauses the replay without restarting the hover count, so the tooltip stays and
  // changes its text at once.
  bar.HandleInput(x + 3, y + 3, kHudMousePressed);
  EXPECT_EQ(tips(), std::vector<std::string>{"Play"});
  // Button 2 starts at 259 and button 1 ends at 229, so 249 touches neither.
  bar.HandleInput(x - 10, y + 3, kHudMouseNone);  // between buttons
  EXPECT_TRUE(tips().empty());
}

// The test's own frame clock. It has namespace scope so that the lambda given to the overlay
// environment can read it without a capture.
int32_t gFrames = 0;

TEST_F(HudReplayTest, IconsShowTheStatesAndEdgesLightUnderThePointer) {
  HudOverlayEnv env;
  env.displaySize = [](int32_t* w, int32_t* h) { *w = 640, *h = 480; };
  env.frames = [] { return gFrames; };
  env.replay = [] { return true; };
  env.spaceDown = [] { return false; };
  HudOverlay_SetEnv(env);
  // The clock must stand at 0 before the bar's first frame, because the fade is measured from
  // there to 48.
  gFrames = 0;
  HReplay bar(false);
  ASSERT_TRUE(bar.Icon(1)->Loaded());
  ASSERT_TRUE(bar.Icon(11)->Loaded());
  Frame(&bar);
  EXPECT_EQ(bar.GetState(), kOverlayFadingIn);
  gFrames = 48;  // the fade in place is over
  int32_t x, y;
  bar.GetButton(2, &x, &y);
  gMouseX = x + 1, gMouseY = y + 1;
  Frame(&bar);
  EXPECT_EQ(bar.GetState(), kOverlayShown);
  int32_t lit = 0, dim = 0;
  for (const Item& it : sink_.items) {
    if (it.kind != "line") continue;
    lit += it.colours[0] == 0xFFFAB400u;
    dim += it.colours[0] == 0x4CFAB400u;  // 76 % of full
  }
  // Each of the seven buttons has four edge lines: those of the one under the pointer are lit, and
  // the other six give 24 dim ones.
  EXPECT_EQ(lit, 4);
  EXPECT_EQ(dim, 4 * 6);
  // Pause (8 x 9) and, once paused, play (9 x 9) centred in the box.
  EXPECT_EQ(sink_.QuadsAt(x + 7, y + 5, 8, 9).size() + sink_.QuadsAt(x + 7, y + 5, 9, 9).size(), 1u);
  EXPECT_EQ(sink_.QuadsAt(x + 7, y + 5, 9, 9).size(), 0u);
  Press(&bar, 2);
  Frame(&bar);
  EXPECT_EQ(sink_.QuadsAt(x + 7, y + 5, 9, 9).size(), 1u);
  EXPECT_EQ(sink_.QuadsAt(x + 7, y + 5, 8, 9).size(), 0u);
}

// ---- Saving a replay ------------------------------------------------------------------

class HudReplaySaveTest : public HudResultsTest {
 protected:
  void SetUp() override {
    HudResultsTest::SetUp();
    // Typed characters reach the panel through HudInput, so it is installed and enabled before the
    // panel opens. TearDown goes the other way and frees the panel before the input is removed.
    HudInput_Install();
    HudInput_Enable();
    save_ = Make<HReplaySave>(HudOverlayClass::ReplaySave);
    Open(save_.get());
  }
  void TearDown() override {
    save_.reset();
    HudInput_Remove();
    HudResultsTest::TearDown();
  }
  // Types one character a pass, as a player does.
  void Type(const std::string& chars) {
    for (char c : chars) {
      // The character comes in on a second thread, as from a window, and the panel takes it up on
      // this one. The join makes sure it has arrived before the pass below. The cast keeps a char
      // above 127 from turning negative.
      std::thread window([c] { HudInput_OnChar(nullptr, nullptr, 258, static_cast<unsigned char>(c), 0, nullptr); });
      window.join();
      save_->HandleInput(0, 0, kHudMouseNone);
    }
  }
  int32_t Save() { return ClickCentre(save_.get(), save_->SaveButton()); }
  std::filesystem::path File(const std::string& name) { return tmp_ / "save" / name; }
  std::unique_ptr<HReplaySave> save_;
};

TEST_F(HudReplaySaveTest, SavesUnderTheTypedNameAndAsksBeforeOverwriting) {
  Type("lap1");
  EXPECT_STREQ(save_->Entry()->GetText(), "lap1");
  EXPECT_EQ(Save(), kHudResultReplaySaved);
  ASSERT_TRUE(std::filesystem::exists(File("lap1.rpl")));
  const auto size = std::filesystem::file_size(File("lap1.rpl"));
  EXPECT_GT(size, 0u);
  { std::ofstream(File("lap1.rpl"), std::ios::binary | std::ios::trunc) << "mine"; }
  EXPECT_EQ(Save(), kHudResultReplayOverwriteAsk);
  // The file now holds the four bytes of "mine", so a size of 4 shows that asking, and then
  // answering no, wrote nothing.
  EXPECT_EQ(std::filesystem::file_size(File("lap1.rpl")), 4u);
  EXPECT_FALSE(save_->SaveConfirmed(false));
  EXPECT_EQ(std::filesystem::file_size(File("lap1.rpl")), 4u);
  EXPECT_TRUE(save_->SaveConfirmed(true));
  // The same replay under the same name gives the first size again, so the old content was
  // replaced as a whole.
  EXPECT_EQ(std::filesystem::file_size(File("lap1.rpl")), size);
  EXPECT_EQ(ClickCentre(save_.get(), save_->CancelButton()), kHudResultReplaySaveCancel);
}

TEST_F(HudReplaySaveTest, NamesThatAreNotFileNamesAreRefused) {
  for (const std::string name : {"", ".", ".."}) {
    // The entry keeps its text from one name to the next, so it is cleared first.
    save_->Entry()->Clear();
    Type(name);
    EXPECT_EQ(Save(), kHudResultNone) << name;
    // Confirming checks the name again; a yes to the overwrite question cannot bring in a name
    // that Save refused.
    EXPECT_FALSE(save_->SaveConfirmed(true)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(File(".rpl")));
  EXPECT_FALSE(std::filesystem::exists(File("..rpl")));
  EXPECT_FALSE(std::filesystem::exists(File("...rpl")));
  // Forbidden characters are not typed; an eleventh character is the last.
  save_->Entry()->Clear();
  Type("a/b\\c:d*e?f|g<h>i\"j%k");
  // Ten forbidden characters are dropped and exactly eleven letters remain, which fills the entry;
  // the two typed next are lost.
  EXPECT_STREQ(save_->Entry()->GetText(), "abcdefghijk");
  Type("lm");
  EXPECT_EQ(save_->Entry()->GetLength(), kHudReplayNameChars);
  // A backspace still works when the entry is full and takes off one character.
  Type("\b");
  EXPECT_STREQ(save_->Entry()->GetText(), "abcdefghij");
}

// Blanks are not typed into the name; a name the save cannot take is
// refused with its reason, and nothing is written.
TEST_F(HudReplaySaveTest, ARefusedNameSaysWhy) {
  save_->Entry()->Clear();
  Type(" my lap ");
  EXPECT_STREQ(save_->Entry()->GetText(), "mylap");
  struct Case {
    const char* typed;
    const char* why;
  } cases[] = {{"", "a replay needs a name"},
               {".hidden", "a replay name may not start with '.'"},
               {"a..b", "a replay name may not hold \"..\""}};
  for (const Case& c : cases) {
    save_->Entry()->Clear();
    Type(c.typed);
    // Warnings are cleared after the typing, so the one found below must come from Save.
    testing_support::clear_warnings();
    EXPECT_EQ(Save(), kHudResultNone) << c.typed;
    EXPECT_TRUE(testing_support::warning_contains(std::string("HReplaySave - name \"") + c.typed + "\" refused: " +
                                                  c.why))
        << c.typed;
  }
  // Names that only look odd are refused before a file is opened, so not even an empty one is left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(File("a..b.rpl")));
  EXPECT_FALSE(std::filesystem::exists(File(".hidden.rpl")));
}

}  // namespace
