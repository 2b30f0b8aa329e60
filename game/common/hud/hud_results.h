// The panels of the race end, each a 500 x 325 HBillBoard:
//
// HRaceSummary: the finishing order (place, driver, car with its colour,
// best lap, race time and, in a tournament, the points of the place).
// HTrackRecords: the track's eight best race times (point-to-point tracks)
// or lap times (circuits); at race end the local player's time enters the
// list when it beats a record or finds an empty slot (0).
// HTournamentStandings: the tournament table ordered by total points (by
// total time in a rally), with the prize money; the bonus prize of a row
// goes to the car on that row after the last race.  Pointing at the
// player's money opens HWinnings, the breakdown of the player's winnings.
// HMissionSummary: the mission giver's portrait and name, the verdict
// typed out one letter a frame, and a retry button after a failure.
//
// The panels read the cars' results and the game-setup block and write the
// track records, the tournament money and the mission result back into
// it.  Tables are filled each time a panel opens.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/common/hud/hud_panel.h"

class HTable;
class HGraphicVisual;

// HUD text table ids of the result panels.
enum : int32_t {
  kHudTextDriver = 18111,
  kHudTextCar = 18112,
  kHudTextBestLap = 18113,
  kHudTextRaceTime = 18114,
  kHudTextPoints = 18115,
  kHudTextFirstPlace = 18116,  // to 18123, the eighth
  kHudTextTotalPoints = 18127,
  kHudTextSummaryTitle = 18129,
  kHudTextResultsTitle = 18130,
  kHudTextStandingsTitle = 18132,
  kHudTextRaceRecords = 18133,
  kHudTextMissionLeft = 18134,
  kHudTextMissionRight = 18135,
  kHudTextLapRecords = 18158,
  kHudTextWinnings = 18161,
  kHudTextTotalTime = 18162,
  kHudTextRaceMoney = 18165,
  kHudTextSafeBonus = 18166,
  kHudTextBonusPrize = 18167,
  kHudTextTotalMoney = 18168,
  kHudTextGiverName = 18176,  // + the giver's number
};

constexpr int32_t kHudMissionWrap = 50;

// The word of the game-setup block that holds the mission's result (1
// passed, 0 failed).
int32_t& HudResults_MissionResult();

// The generator the mission summary draws its message with.  Null: a
// generator of its own, seeded from the clock once.
void HudResults_SetRandom(uint32_t (*draw)());

// One entry of the standings.
struct HudStanding {
  int32_t points = 0, time = 0, earnings = 0, car = 0;
};
// Orders the entries: most points first, or in a rally least total time
// first; equal entries keep car order.  count is held to 0..8.
void HudResults_OrderStandings(HudStanding* entries, int32_t count, bool rally);

// Wraps a message: breaks after the last blank of a run of blanks once a
// line reaches `width` characters; a word of `width` characters or more is
// cut at `width`.
std::vector<std::string> HudResults_Wrap(const std::string& text, int32_t width);

// The message text with its first "%s" replaced by `name`; every other
// character, "%" included, stands as it is.
std::string HudResults_Substitute(const char* text, const char* name);

class HRaceSummary : public HBillBoard {
 public:
  explicit HRaceSummary(const char* leftTitle);
  ~HRaceSummary() override;
  void Draw() override;
  void SetState(int32_t state) override;
  HTable* Table() { return table_.get(); }
  int32_t Columns() const { return columns_; }

 private:
  void FillRow(int32_t car, int32_t time, int32_t bestLap, int32_t row);
  std::unique_ptr<HTable> table_;
  bool linear_, tournament_, rally_;
  bool lapColumn_ = false;
  bool filled_[8] = {};
  int32_t columns_ = 0;
  int32_t widths_[6] = {};
  const char* titles_[6] = {};
};

class HTrackRecords : public HBillBoard {
 public:
  HTrackRecords();
  ~HTrackRecords() override;
  void Draw() override;
  void SetState(int32_t state) override;
  void ApplyLayout() override;
  HTable* Table() { return table_.get(); }
  bool NewRaceRecord() const { return newRace_; }
  bool NewLapRecord() const { return newLap_; }

 private:
  std::unique_ptr<HTable> table_;
  bool spoken_ = true, newRace_ = false, newLap_ = false;
  int32_t widths_[4] = {40, 100, 120, 100};
  const char* titles_[4] = {};
};

class HWinnings : public HOverlay {
 public:
  HWinnings();
  ~HWinnings() override;
  void Draw() override;
  void ApplyLayout() override {}
  bool IsFinished() override { return false; }
  void SetPosition(int32_t x, int32_t y);
  void SetRow(int32_t row) { row_ = row; }
  int32_t LineHeight() const { return lineHeight_; }
  void GetBox(int32_t* x, int32_t* y, int32_t* w, int32_t* h) const {
    *x = boxX_, *y = boxY_, *w = boxW_, *h = boxH_;
  }

 private:
  std::unique_ptr<class HTextVisual> label_, amount_;
  int32_t boxX_ = 0, boxY_ = 0, boxW_ = 200, boxH_ = 70;
  int32_t lineHeight_ = 0;
  int32_t row_ = 0;
};

class HTournamentStandings : public HBillBoard {
 public:
  HTournamentStandings();
  ~HTournamentStandings() override;
  void Draw() override;
  void SetState(int32_t state) override;
  void ApplyLayout() override;
  // The local car's 1-based row, or the number of cars + 1.
  int32_t GetLocalPlace() const;
  HTable* Table() { return table_.get(); }
  HWinnings* Winnings() { return winnings_.get(); }
  const HudStanding& Entry(int32_t i) const { return entries_[i]; }
  int32_t LocalRow() const { return localRow_; }

 private:
  std::unique_ptr<HTable> table_;
  std::unique_ptr<HWinnings> winnings_;
  bool spoken_ = true;
  HudStanding entries_[8];
  int32_t count_ = 0;
  int32_t localRow_ = 0;
  int32_t widths_[4] = {};
  const char* titles_[4] = {};
};

class HMissionSummary : public HBillBoard {
 public:
  HMissionSummary();
  ~HMissionSummary() override;
  void Draw() override;
  void SetState(int32_t state) override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  void AddCone() { ++cones_; }
  void ResetCones() { cones_ = 0; }
  int32_t Cones() const { return cones_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  HButtonVisual* Retry() { return retry_.get(); }
  HGraphicVisual* Portrait() { return portrait_.get(); }

 private:
  void Decide();
  std::unique_ptr<HGraphicVisual> portrait_;
  std::unique_ptr<HButtonVisual> retry_;
  std::vector<std::string> lines_;
  std::unique_ptr<class HTextVisual> message_, name_;
  int32_t linesDone_ = 0, chars_ = 0;
  int32_t cones_ = 0;
  int32_t portraitFrame_ = -1;
};
