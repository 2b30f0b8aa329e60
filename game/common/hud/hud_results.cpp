/*
 * Fills and draws the panels shown after a race: summary, records, tournament standings with
 * winnings, and the mission verdict. Figures come through Place, RaceTime and BestLap, which hide
 * whether the network session or the local cars supply them, and from gGameSetup, which the panels
 * also write to. Panels read their data in SetState when they leave the hidden state, and Draw
 * shows it once the panel is fully open. For records and standings ApplyLayout has to run before
 * that, since it ranks the entries and updates the shared block that SetState then reads. Places
 * count from 1 with 0 for none, while table rows count from 0.
 */
#include "game/common/hud/hud_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "game/common/app/race_progress.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_table.h"
#include "game/common/hud/hud_util.h"
#include "game/common/hud/hud_visual.h"
#include "game/common/net/net_race.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/math_rand.h"

namespace {

// Bounds the table rows, the standings and the car count alike. The loops over filled_ and over
// the cells rely on it.
constexpr int32_t kMaxRows = 8;
constexpr int32_t kPortraitW = 54, kPortraitH = 64, kPlateH = 15;
constexpr const char* kNoTime = "--------------";

// When set, this replaces the built-in generator, which makes the choice of mission messages
// repeatable.
uint32_t (*gDraw)() = nullptr;
MathRandState gRand;
bool gRandSeeded = false;

uint32_t RandomDraw() {
  if (gDraw) return gDraw();
  // Seeded on first use and then left alone. Seeding again within the same second would repeat the
  // same sequence.
  if (!gRandSeeded) {
    MATH_srand_r(&gRand, static_cast<uint32_t>(std::time(nullptr)));
    gRandSeeded = true;
  }
  return MATH_rand_r(&gRand);
}

int32_t GameType() { return gGameSetup.feGameType; }
// A network race's results come from the game; a replay of one (REPLAY 2,
// or 3 once it ended) has its own cars' results.
bool Network() { return GameType() == 3 && gGameSetup.replay != 2 && gGameSetup.replay != 3; }
// The count is clamped because it is used directly as a loop bound over arrays of eight.
int32_t NumCars() { return std::clamp(gGameSetup.numCars, 0, kMaxRows); }
int32_t LocalIndex() { return gGameSetup.localCar; }

// Looks the car up by its number, since the position in the list need not match it. Gives null
// when no listed car has that number, and the callers turn that into 0.
Car_tObj* CarAt(int32_t n) {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == n) return gCarLists.all[i];
  return nullptr;
}

// Gives null for an index outside the set-up cars, so DriverName and CarName return an empty text
// instead of reading past the array.
const GameSetupCar* SetupOf(int32_t car) {
  return car >= 0 && car < kGameSetupNumCars ? &gGameSetup.cars[car] : nullptr;
}

// A set-up text cut at its field's end (a block read from a file may lack
// the terminator).
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
std::string DriverName(int32_t car) {
  const GameSetupCar* s = SetupOf(car);
  return s ? Text(s->driverName, sizeof s->driverName) : std::string();
}
std::string CarName(int32_t car) {
  const GameSetupCar* s = SetupOf(car);
  return s ? Text(s->feMultiplayerCarName, sizeof s->feMultiplayerCarName) : std::string();
}

// A result of 0 means no place. Callers subtract 1 and drop the negative row that follows from it.
int32_t Place(int32_t car) {
  if (Network()) return NetSession_GetFinishPlace(car);
  const Car_tObj* c = CarAt(car);
  return c ? HudUtil_RaceResult(*c).place : 0;
}
int32_t RaceTime(int32_t car) {
  // Negative times become 0, the value that the panels treat as "no time".
  if (Network()) return std::max(NetSession_GetFinishTime(car), 0);
  const Car_tObj* c = CarAt(car);
  return c ? std::max(HudUtil_RaceResult(*c).time, 0) : 0;
}
// 0 when the car has no lap (opponents carry the "none" value).
int32_t BestLap(int32_t car) {
  // The network results used here carry no lap times, and the summary leaves the lap column out
  // for the same races.
  if (Network()) return 0;
  const Car_tObj* c = CarAt(car);
  if (!c) return 0;
  const int32_t best = HudUtil_RaceResult(*c).bestLap;
  return best > 0 && best < kRaceNoBestLap ? best : 0;
}

// The text goes through a small buffer first, so the copy into the cell is bounded by the cell's
// own size.
void FormatTime(int32_t ticks, char* cell) {
  char buf[16];
  HudUtil_FormatTime(ticks, buf, false);
  std::snprintf(cell, kHTableCellChars, "%s", buf);
}

// Cuts at `most` bytes and again at the cell size. The text is passed as an argument and not as
// the format, so a '%' in a driver's name is harmless.
void SetCell(HTable* t, int32_t row, int32_t column, const std::string& text, size_t most) {
  std::snprintf(t->GetCell(row, column), kHTableCellChars, "%.*s", static_cast<int>(most), text.c_str());
}

// Covers all the columns a table can have, not just those in use, so nothing from an earlier
// showing remains.
void ClearCells(HTable* t) {
  for (int32_t r = 0; r < kMaxRows; ++r)
    for (int32_t c = 0; c < kHTableColumns; ++c) std::strcpy(t->GetCell(r, c), " ");
}

// The table takes its corner from the billboard's origin at the time of the call, so the billboard
// must have been constructed first.
std::unique_ptr<HTable> MakeTable(HBillBoard* b, int32_t w, int32_t h, int32_t columns, const int32_t* widths,
                                  const char* const* titles) {
  int32_t x, y;
  b->GetOrigin(&x, &y);
  return std::make_unique<HTable>(x, y, x + w, y + h, columns, kMaxRows, widths, titles);
}

// The eight place names must have consecutive text ids. Rows outside 0 to 7 take the nearest name.
const char* PlaceName(int32_t row) { return HudPanel_Text(kHudTextFirstPlace + std::clamp(row, 0, 7)); }

void Fill(float x, float y, float w, float h, uint32_t colour) {
  float q[16];
  HudDraw_RectQuad(x, y, w, h, q);
  HudBatch_AddRect(q, colour);
}

void Outline(float x, float y, float w, float h, uint32_t colour) {
  const float p[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const uint32_t c[2] = {colour, colour};
  // The modulo joins the fourth corner back to the first and so closes the frame.
  for (int i = 0; i < 4; ++i) {
    const float* a = p[i];
    const float* b = p[(i + 1) % 4];
    const float v[8] = {a[0], a[1], 0.0f, 1.0f, b[0], b[1], 0.0f, 1.0f};
    HudBatch_AddLine(v, c);
  }
}

}  // namespace

// Gives a reference into the set-up block, so assigning to it changes the shared verdict: 1 for
// passed, 0 for failed.
int32_t& HudResults_MissionResult() { return gGameSetup.hudReserved1100; }

void HudResults_SetRandom(uint32_t (*draw)()) { gDraw = draw; }

// A rally ranks by lowest time, other tournaments by most points. The sort is stable, so ties keep
// their input order: cars 0, 1 and 2 with 10, 15 and 10 points come out as 1, 0, 2. Entries past
// the eighth are left where they are.
void HudResults_OrderStandings(HudStanding* entries, int32_t count, bool rally) {
  const int32_t n = std::clamp(count, 0, kMaxRows);
  std::stable_sort(entries, entries + n, [rally](const HudStanding& a, const HudStanding& b) {
    return rally ? a.time < b.time : a.points > b.points;
  });
}

// Breaks after the last run of blanks that starts within the width and keeps those blanks on the
// line, so the lines joined together give the text back. "the cat sat" at width 5 becomes "the ",
// "cat " and "sat". An empty text gives no lines.
std::vector<std::string> HudResults_Wrap(const std::string& text, int32_t width) {
  std::vector<std::string> lines;
  const size_t n = text.size();
  // A width of at least 1 makes the cut of a long word advance. With 0 the outer loop would not
  // end.
  const size_t w = static_cast<size_t>(std::max(width, 1));
  size_t start = 0;
  while (start < n) {
    size_t breakAt = std::string::npos;  // the last blank of the latest run of blanks
    size_t end = n;                      // one past the line's last character
    for (size_t i = start; i < n; ++i) {
      // Runs before the width test, so a blank right behind a full line still counts: "hello
      // world" at width 5 gives "hello " and not a cut word. A line can therefore be longer than
      // the width by its trailing blanks.
      if (text[i] == ' ' && (i == start || text[i - 1] != ' ')) {
        breakAt = i;
        while (breakAt + 1 < n && text[breakAt + 1] == ' ') ++breakAt;
      }
      if (i - start >= w) {
        // A word as wide as a line has no break point: it is cut.
        end = breakAt != std::string::npos ? breakAt + 1 : start + w;
        break;
      }
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Replaces the first "%s" by hand instead of using the text as a format, so other '%' signs in it
// stay as they are. A null text or name counts as empty.
std::string HudResults_Substitute(const char* text, const char* name) {
  std::string s = text ? text : "";
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, name ? name : "");
  return s;
}

// ---- HRaceSummary ----------------------------------------------------------------------

HRaceSummary::HRaceSummary(const char* leftTitle)
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, leftTitle, HudPanel_Text(kHudTextResultsTitle), true, true, true),
      linear_(gGameSetup.linearTrack != 0),
      tournament_(GameType() == 4),
      rally_(gGameSetup.tournamentRally != 0) {
  const bool points = tournament_ && !rally_;
  // Linear tracks have no laps to show. This flag also shifts the later columns in FillRow, so the
  // two must agree.
  lapColumn_ = !linear_ && !Network();
  // Place, driver, car, [best lap], race time, [points].
  int32_t ids[6] = {0, kHudTextDriver, kHudTextCar, 0, 0, 0};
  int32_t widths[6] = {30, 90, 140, 0, 0, 0};
  int32_t n = 3;
  // The title is stored before n advances, so title and width land in the same column. With laps
  // and points the widths add up to 30 + 90 + 140 + 100 + 80 + 60 = 500, the width of the panel.
  if (lapColumn_) ids[n] = kHudTextBestLap, widths[n++] = 100;
  ids[n] = kHudTextRaceTime, widths[n++] = 80;
  if (points) ids[n] = kHudTextPoints, widths[n++] = 60;
  columns_ = n;
  for (int32_t c = 0; c < 6; ++c) {
    // Copied to members because the local arrays end with the constructor while the table stays in
    // use.
    widths_[c] = widths[c];
    titles_[c] = ids[c] ? HudPanel_Text(ids[c]) : "";
  }
  table_ = MakeTable(this, width_, height_, columns_, widths_, titles_);
}

HRaceSummary::~HRaceSummary() = default;

// The row must be 0 to 7. It is marked as filled so that Draw does not write it again in a network
// race.
void HRaceSummary::FillRow(int32_t car, int32_t time, int32_t bestLap, int32_t row) {
  filled_[row] = true;
  HTable* t = table_.get();
  SetCell(t, row, 0, PlaceName(row), 31);
  SetCell(t, row, 1, DriverName(car), 31);
  SetCell(t, row, 2, CarName(car), 15);
  if (const GameSetupCar* s = SetupOf(car)) t->SetSwatch(row, 2, static_cast<uint32_t>(s->colorConfig[0]));
  // Race time sits in column 3, or in column 4 when best laps take column 3. Points follow
  // directly behind it.
  int32_t timeColumn = 3;
  if (lapColumn_) {
    FormatTime(bestLap, t->GetCell(row, 3));
    timeColumn = 4;
  }
  // A car with a place but no time gets dashes instead of a formatted zero.
  if (time == 0)
    SetCell(t, row, timeColumn, kNoTime, 31);
  else
    FormatTime(time, t->GetCell(row, timeColumn));
  // Points belong to the finishing position and so are looked up by row, not by car.
  if (tournament_ && !rally_)
    std::snprintf(t->GetCell(row, timeColumn + 1), kHTableCellChars, "%d", gGameSetup.tournamentRacePoints[row]);
}

void HRaceSummary::SetState(int32_t state) {
  // Refills on leaving the hidden state and not on later changes, so the end of a fade does not
  // rebuild the table. The old state must be read before the base call changes it.
  if (state_ == kOverlayHidden && state != kOverlayHidden) {
    std::fill(std::begin(filled_), std::end(filled_), false);
    ClearCells(table_.get());
    const int32_t cars = NumCars();
    for (int32_t car = 0; car < cars; ++car) {
      const int32_t row = Place(car) - 1;
      // Cars without a place are left out, and their rows stay blank.
      if (row < 0 || row >= cars) continue;
      FillRow(car, RaceTime(car), BestLap(car), row);
    }
    // Takes the place counted from 1, unlike the row numbers above.
    table_->SetHighlightRow(Place(LocalIndex()));
  }
  HBillBoard::SetState(state);
}

void HRaceSummary::Draw() {
  // In a network race cars may finish while the panel is open, so each frame adds the rows whose
  // place has become known. Rows already filled are kept as they are.
  if (Network() && state_ != kOverlayHidden) {
    const int32_t cars = NumCars();
    for (int32_t car = 0; car < cars; ++car) {
      const int32_t row = Place(car) - 1;
      if (row >= 0 && row < cars && !filled_[row]) FillRow(car, RaceTime(car), 0, row);
    }
  }
  HBillBoard::Draw();
  if (FullyShown()) table_->Draw();
}

// ---- HTrackRecords ---------------------------------------------------------------------

HTrackRecords::HTrackRecords()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "",
                 HudPanel_Text(gGameSetup.linearTrack ? kHudTextRaceRecords : kHudTextLapRecords), true, true,
                 true) {
  const int32_t ids[4] = {0, kHudTextDriver, kHudTextCar, kHudTextRaceTime};
  for (int32_t c = 0; c < 4; ++c) titles_[c] = ids[c] ? HudPanel_Text(ids[c]) : "";
  table_ = MakeTable(this, width_, height_, 4, widths_, titles_);
}

HTrackRecords::~HTrackRecords() = default;

// Enters the local player's result into the records of the shared block. Call it once for a race,
// since each call makes a new entry if the time still ranks.
void HTrackRecords::ApplyLayout() {
  HBillBoard::ApplyLayout();
  const bool linear = gGameSetup.linearTrack != 0;
  const int32_t local = LocalIndex();
  const int32_t raceTime = RaceTime(local), bestLap = BestLap(local);
  const int32_t value = linear ? raceTime : bestLap;
  int32_t* records = linear ? gGameSetup.trackRecords : gGameSetup.lapRecords;
  // A slot holding 0 is empty: the first value of a track fills it.
  int32_t slot = -1;
  // Finds the first empty or slower slot, so an equal time ranks behind the older one. With
  // records 1000, 1200, 0 a value of 1100 takes slot 1 and 1200 moves to slot 2. A value of 0
  // means no result and enters nothing.
  for (int32_t i = 0; i < 8 && value != 0 && slot < 0; ++i)
    if (records[i] == 0 || value < records[i]) slot = i;
  if (slot >= 0) {
    // Moves from the end towards the slot so that no entry is overwritten before it is copied. The
    // last entry of a full list drops out.
    for (int32_t i = 7; i > slot; --i) {
      records[i] = records[i - 1];
      std::memcpy(gGameSetup.trackRecordsName[i], gGameSetup.trackRecordsName[i - 1], 32);
      std::memcpy(gGameSetup.trackRecordsCar[i], gGameSetup.trackRecordsCar[i - 1], 32);
    }
    records[slot] = value;
    std::snprintf(gGameSetup.trackRecordsName[slot], 32, "%s", DriverName(local).c_str());
    std::snprintf(gGameSetup.trackRecordsCar[slot], 32, "%s", CarName(local).c_str());
  }
  // Tested after the insertion, when the best slot already holds a new record. Equalling the old
  // record counts too.
  newRace_ = linear && raceTime != 0 && gGameSetup.trackRecords[0] >= raceTime;
  newLap_ = !linear && bestLap != 0 && gGameSetup.lapRecords[0] >= bestLap;
  spoken_ = false;
}

void HTrackRecords::SetState(int32_t state) {
  if (state_ == kOverlayHidden && state != kOverlayHidden) {
    const bool linear = gGameSetup.linearTrack != 0;
    const int32_t* records = linear ? gGameSetup.trackRecords : gGameSetup.lapRecords;
    HTable* t = table_.get();
    for (int32_t k = 0; k < 8; ++k) {
      SetCell(t, k, 0, PlaceName(k), 31);
      SetCell(t, k, 1, Text(gGameSetup.trackRecordsName[k], 32), 31);
      SetCell(t, k, 2, Text(gGameSetup.trackRecordsCar[k], 32), 31);
      // An empty slot shows a blank time rather than zero.
      if (records[k] == 0)
        SetCell(t, k, 3, " ", 31);
      else
        FormatTime(records[k], t->GetCell(k, 3));
    }
    const int32_t raceTime = RaceTime(LocalIndex()), bestLap = BestLap(LocalIndex());
    // Finds the player's row by its time, because the slot from ApplyLayout is not kept. The first
    // match ends the search, and 0 is excluded so that empty slots do not match.
    for (int32_t k = 0; k < 8; ++k) {
      if ((raceTime != 0 && gGameSetup.trackRecords[k] == raceTime) ||
          (bestLap != 0 && gGameSetup.lapRecords[k] == bestLap)) {
        t->SetHighlightRow(k + 1);
        break;
      }
    }
  }
  HBillBoard::SetState(state);
}

void HTrackRecords::Draw() {
  HBillBoard::Draw();
  if (!FullyShown()) return;
  table_->Draw();
  // The announcement waits for the first fully shown frame and is made once, until ApplyLayout
  // clears the flag.
  if (!spoken_) {
    spoken_ = true;
    if (newLap_)
      AudioSpeech_SayTrackRecord();
    else if (newRace_)
      AudioSpeech_SayRecord();
  }
}

// ---- HWinnings -------------------------------------------------------------------------

HWinnings::HWinnings()
    : label_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0,
                                           false)),
      amount_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 1,
                                            false)) {
  float l, t, w, h;
  label_->Measure("X", &l, &t, &w, &h);
  // One line takes one and a half times the height of an "X". SetPosition and Draw both build on
  // this value.
  lineHeight_ = static_cast<int32_t>(1.5f * h);
}

HWinnings::~HWinnings() = default;

// Reserves room for two lines per race plus three more and 20 of margin, and moves the box up when
// that would cross the bottom. With a line height of 15, 3 races, y = 500 and a display height of
// 600, the top is 470 and the room 155, so the box moves to 600 - 155 - 10 = 435.
void HWinnings::SetPosition(int32_t x, int32_t y) {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  const int64_t r = lineHeight_;
  const int64_t n = std::clamp(gGameSetup.tournamentNumRacesCompleted, 0, 10);
  int64_t top = y - r * (n - 1);
  const int64_t c = r * (2 * n + 3) + 20;
  if (top + c > dh) top = dh - c - 10;
  boxX_ = x;
  boxY_ = static_cast<int32_t>(top);
  boxW_ = 200;
  // A provisional height: Draw works it out again from the lines it really has.
  boxH_ = static_cast<int32_t>(n * 30 + 70);
}

void HWinnings::Draw() {
  const GameSetupBlock& g = gGameSetup;
  struct Line {
    std::string label, amount;
  };
  std::vector<Line> lines;
  auto money = [](int32_t v) { return std::to_string(v) + " "; };
  for (int32_t j = 1; j <= 10; ++j) {
    const int32_t won = g.tournamentRaceWinnings[j - 1], safe = g.tournamentRaceSafeBonuses[j - 1];
    // A race with neither kind of money is skipped, while one with either shows both lines. The
    // number shown stays that of the race, so gaps can appear.
    if (won <= 0 && safe <= 0) continue;
    lines.push_back({std::string(HudPanel_Text(kHudTextRaceMoney)) + " " + std::to_string(j) + " ", money(won)});
    lines.push_back({std::string(HudPanel_Text(kHudTextSafeBonus)) + " " + std::to_string(j) + " ", money(safe)});
  }
  if (g.tournamentLastRace)
    lines.push_back({HudPanel_Text(kHudTextBonusPrize), money(g.tournBonusPrizeMoney[std::clamp(row_, 0, 7)])});
  const int32_t local = std::clamp(g.localCar, 0, 7);
  // After the last race the total already includes the bonus prize, because
  // HTournamentStandings::ApplyLayout added it to the earnings.
  lines.push_back({HudPanel_Text(kHudTextTotalMoney), money(g.tournPlayerEarnings[local])});
  const int32_t r = lineHeight_;
  // Comes to the number of lines times the line height plus 20: 3 lines of 15 make 65.
  boxH_ = (static_cast<int32_t>(lines.size()) - 1) * r + 10 + r + 10;
  Fill(static_cast<float>(boxX_), static_cast<float>(boxY_), static_cast<float>(boxW_), static_cast<float>(boxH_),
       0x80000000u);
  for (size_t k = 0; k < lines.size(); ++k) {
    const int32_t y = boxY_ + r * static_cast<int32_t>(k) + 10;
    label_->SetPos(boxX_ + 10, y);
    label_->DrawText(lines[k].label.c_str());
    amount_->SetPos(boxX_ + 190, y);
    amount_->DrawText(lines[k].amount.c_str());
  }
}

// ---- HTournamentStandings --------------------------------------------------------------

HTournamentStandings::HTournamentStandings()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, "", HudPanel_Text(kHudTextStandingsTitle), true, true, true),
      winnings_(std::make_unique<HWinnings>()) {
  // A rally ranks by total time, which takes a wider column than points do.
  const bool rally = gGameSetup.tournamentRally != 0;
  const int32_t widths[4] = {40, 90, rally ? 120 : 100, 100};
  const int32_t ids[4] = {0, kHudTextDriver, rally ? kHudTextTotalTime : kHudTextTotalPoints, kHudTextWinnings};
  for (int32_t c = 0; c < 4; ++c) {
    widths_[c] = widths[c];
    titles_[c] = ids[c] ? HudPanel_Text(ids[c]) : "";
  }
  table_ = MakeTable(this, width_, height_, 4, widths_, titles_);
}

HTournamentStandings::~HTournamentStandings() = default;

// Ranks the cars and, after the last race, pays the prize for each final position. The prize is
// added to the shared earnings, so a second call would pay it again.
void HTournamentStandings::ApplyLayout() {
  HBillBoard::ApplyLayout();
  GameSetupBlock& g = gGameSetup;
  count_ = NumCars();
  for (int32_t i = 0; i < count_; ++i)
    entries_[i] = {g.tournamentTotalPoints[i], g.tournamentTotalTime[i], g.tournPlayerEarnings[i], i};
  HudResults_OrderStandings(entries_, count_, g.tournamentRally != 0);
  // Must follow the sorting, since k is the final position that picks the prize while `car` says
  // who receives it.
  if (g.tournamentLastRace)
    for (int32_t k = 0; k < count_; ++k) {
      const int32_t car = entries_[k].car;
      g.tournPlayerEarnings[car] += g.tournBonusPrizeMoney[k];
      entries_[k].earnings = g.tournPlayerEarnings[car];
    }
  spoken_ = false;
}

int32_t HTournamentStandings::GetLocalPlace() const {
  for (int32_t k = 0; k < count_; ++k)
    if (entries_[k].car == LocalIndex()) return k + 1;
  // A local car that is not in the standings counts as one place behind the whole field.
  return NumCars() + 1;
}

void HTournamentStandings::SetState(int32_t state) {
  if (state_ == kOverlayHidden && state != kOverlayHidden) {
    const GameSetupBlock& g = gGameSetup;
    HTable* t = table_.get();
    ClearCells(t);
    // Uses the order and count that ApplyLayout left, but reads the figures from the shared block,
    // where the prizes are already included.
    for (int32_t i = 0; i < count_; ++i) {
      const int32_t car = entries_[i].car;
      SetCell(t, i, 0, PlaceName(i), 31);
      SetCell(t, i, 1, DriverName(car), 31);
      if (g.tournamentRally)
        FormatTime(g.tournamentTotalTime[car], t->GetCell(i, 2));
      else
        std::snprintf(t->GetCell(i, 2), kHTableCellChars, "%d", g.tournamentTotalPoints[car]);
      std::snprintf(t->GetCell(i, 3), kHTableCellChars, "%d", g.tournPlayerEarnings[car]);
      if (car == LocalIndex()) localRow_ = i;
    }
    // The winnings box takes the row from 0, the highlight takes the place from 1.
    winnings_->SetRow(localRow_);
    t->SetHighlightRow(localRow_ + 1);
  }
  HBillBoard::SetState(state);
}

void HTournamentStandings::Draw() {
  HBillBoard::Draw();
  if (!FullyShown()) return;
  table_->Draw();
  if (!spoken_) {
    spoken_ = true;
    // Spoken when the local player leads and further races follow. The flag is set either way, so
    // this is decided once per layout.
    if (!gGameSetup.tournamentLastRace && localRow_ == 0) AudioSpeech_SayStandings();
  }
  // Pointing at the player's own winnings opens the breakdown at the middle of that cell. The
  // position is set before the drawing, which reads it, and the box comes after the table so as to
  // lie over it.
  if (table_->IsPointerInCell(localRow_, 3)) {
    int32_t x0, x1, y0, y1;
    table_->GetCellRect(localRow_, 3, &x0, &x1, &y0, &y1);
    winnings_->SetPosition((x0 + x1) / 2, (y0 + y1) / 2);
    winnings_->Draw();
  }
}

// ---- HMissionSummary -------------------------------------------------------------------

HMissionSummary::HMissionSummary()
    : HBillBoard(kHudPanelWidth, kHudPanelHeight, HudPanel_Text(kHudTextMissionLeft),
                 HudPanel_Text(kHudTextMissionRight), true, true, false),
      retry_(std::make_unique<HButtonVisual>(0, 0, kHudButtonWidth, kHudButtonHeight,
                                             HudPanel_Text(kHudTextRestart), true)),
      message_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xFF000000u, 0xFF000000u, 0, 0, 0, 0, 0,
                                             false)),
      name_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xCC000000u, 0xCC000000u, 0, 0, 0, 0, 0,
                                          false)) {}

HMissionSummary::~HMissionSummary() = default;

// Works out the verdict, stores it in the shared block, starts the music and picks a message. A
// mission with a required rank is judged by place alone; others start as passed and fail on time,
// damage or cones.
void HMissionSummary::Decide() {
  const GameSetupBlock& g = gGameSetup;
  const int32_t local = LocalIndex();
  bool passed = true;
  if (g.factoryDriverMinRank != 0) {
    const int32_t place = Place(local);
    passed = place >= 1 && place <= g.factoryDriverMinRank;
  } else {
    const int32_t time = RaceTime(local);
    // A limit of -1 is switched off, and a time of 0 means that there is none to judge.
    if (g.factoryDriverTimeLimit != -1 && time != 0) {
      double t = time;
      // Penalty and limit are multiplied by 64 to match the race time's ticks. With a limit of 60,
      // a penalty of 2 and 2 cones, 3700 becomes 3700 + 256 = 3956, which is over 3840 and fails.
      // A time exactly on the limit passes.
      if (g.factoryDriverConePenalty != -1) t = std::trunc(static_cast<double>(cones_) * g.factoryDriverConePenalty * 64.0 + t);
      if (t > static_cast<double>(g.factoryDriverTimeLimit) * 64.0) passed = false;
    }
    if (HudUtil_MissionDamageExceeded(false)) passed = false;
    if (g.factoryDriverConeLimit != -1 && cones_ > g.factoryDriverConeLimit) passed = false;
  }
  // Applied after the rules so that it replaces their verdict. -1 means no override, 0 a failure
  // and other values a pass.
  const int32_t forced = HudManager_GetMissionOverride();
  if (forced != -1) passed = forced != 0;
  HudResults_MissionResult() = passed ? 1 : 0;

  (void)RandomDraw();  // the first draw is discarded
  const int32_t* ids = passed ? g.factoryDriverPassId : g.factoryDriverFailId;
  int32_t count = 0;
  // The number of positive ids becomes the range of the index below, so they must stand at the
  // front of the array. With ids 501, 502, 0 the count is 2, and a draw of 7 picks ids[1].
  for (int32_t i = 0; i < 3; ++i)
    if (ids[i] > 0) ++count;
  const uint32_t draw = RandomDraw();
  AudioMusic_Play(passed ? "win*" : "lose*", 1);
  // A mission without messages of this verdict shows none.
  if (count == 0) return;
  const int32_t id = ids[draw % static_cast<uint32_t>(count)];
  const std::string text = HudResults_Substitute(HudPanel_Text(id), DriverName(local).c_str());
  lines_ = HudResults_Wrap(text, kHudMissionWrap);
}

void HMissionSummary::SetState(int32_t state) {
  if (state_ == kOverlayHidden && state != kOverlayHidden) {
    // Cleared first because Decide returns early when there is no message, and the previous
    // mission's lines would remain.
    lines_.clear();
    Decide();
    const int32_t character = std::clamp(gGameSetup.factoryDriverCharacter, 0, 255);
    // The portrait is built again only when the character changes, so reopening the panel for the
    // same one reuses it.
    if (!portrait_ || portraitFrame_ != character) {
      portrait_ = std::make_unique<HGraphicVisual>("factorypeople", character, 0, 0, kPortraitW, kPortraitH, false,
                                                   false, false);
      portraitFrame_ = character;
    }
  }
  HBillBoard::SetState(state);
}

int32_t HMissionSummary::HandleInput(int32_t x, int32_t y, int32_t kind) {
  retry_->HandleClick(x, y, kind);
  // The retry button counts only after a failed mission. In other cases the event goes on to the
  // billboard's own handling.
  if (HudResults_MissionResult() == 0 && IsVisible() && retry_->WasClicked()) return kHudResultRestart;
  return HBillBoard::HandleInput(x, y, kind);
}

void HMissionSummary::Draw() {
  HBillBoard::Draw();
  if (!FullyShown()) {
    // Starts the typing of the message again from its first character each time the panel opens.
    linesDone_ = chars_ = 0;
    return;
  }
  int32_t dw, dh, ox, oy;
  HudOverlay_DisplaySize(&dw, &dh);
  GetOrigin(&ox, &oy);
  const float px = static_cast<float>(ox + 20), py = static_cast<float>(dh / 2 - kPortraitH);
  if (portrait_) {
    portrait_->Place(ox + 20, dh / 2 - kPortraitH);
    portrait_->Draw();
  }
  // The name plate lies directly under the portrait, and the outline and shadow enclose both, 64 +
  // 15 = 79 high.
  Fill(px, py + kPortraitH, kPortraitW, kPlateH, 0x4CFFFFFFu);
  Outline(px, py, kPortraitW, kPortraitH + kPlateH, 0xFF000000u);
  HudDraw_DropShadow(px, py, kPortraitW, kPortraitH + kPlateH, 5.0f, 5.0f);

  const char* name = HudPanel_Text(kHudTextGiverName + std::clamp(gGameSetup.factoryDriverCharacter, 0, 255));
  float l, t, w, lh;
  name_->Measure(name, &l, &t, &w, &lh);
  // A name as wide as the portrait cannot be centred, so it starts 2 inside the left edge. A name
  // 30 wide starts at (54 - 30) / 2 = 12.
  if (w >= kPortraitW) {
    name_->SetPos(ox + 22, dh / 2 + 2);
    name_->DrawText(name, false, 0.9f, 1.0f);
  } else {
    name_->SetPos(static_cast<int32_t>(px + (kPortraitW - w) / 2.0f), dh / 2 + 2);
    name_->DrawText(name);
  }

  if (HudResults_MissionResult() == 0) {
    retry_->SetLabel(HudPanel_Text(kHudTextRestart));
    // 162 is half of the panel height, so the button's top lies 76 above the panel's lower edge.
    // The 71 centres the button across the display.
    retry_->SetPos(dw / 2 - 71, dh / 2 + 162 - 76);
    retry_->Update();
  }

  // Reuses the variables of the name's measurement, so lh is the message's line height from here
  // on.
  message_->Measure("X", &l, &t, &w, &lh);
  const int32_t count = static_cast<int32_t>(lines_.size());
  float y = static_cast<float>(dh / 2 - 81);
  auto drawLine = [&](int32_t k, size_t chars) {
    message_->SetPos(dw / 2 - 125, static_cast<int32_t>(y));
    message_->DrawText(lines_[static_cast<size_t>(k)].substr(0, chars).c_str());
  };
  // Types the message one character per frame: finished lines are drawn whole, the current one up
  // to chars_, and the break keeps later lines hidden. "Hi" shows "H", then "Hi", and in the third
  // frame it counts as finished while the next line begins.
  for (int32_t k = 0; k < count; ++k) {
    if (k < linesDone_) {
      drawLine(k, std::string::npos);
    } else {
      ++chars_;
      if (static_cast<size_t>(chars_) > lines_[static_cast<size_t>(k)].size()) {
        drawLine(k, std::string::npos);
        // Raising linesDone_ here makes the next pass of the loop treat the following line as the
        // current one, with chars_ starting again from 0.
        linesDone_ = std::min(linesDone_ + 1, count);
        chars_ = 0;
        y += 1.5f * lh;
        continue;  // the next line shows its first character in this frame
      }
      drawLine(k, static_cast<size_t>(chars_));
      break;
    }
    y += 1.5f * lh;
  }
}
