// Track selection and race settings: the accessors with which screens
// choose tracks and their options, and what each game type races.
//
// The track data area makes seven single-race slots ("Track1.Traffic" ..
// "Track7.Laps"), the knockout's aliases and slot number, the circuit choice
// "LoopedTrack.Track" and the track-records accessors.  Only slot 1 writes
// setup records: TRACKTRAFFIC0 (14), TRACKDIRECTION0 (13), TRACKLAPS0 (15)
// and TRACKLOCALEID0 (12, the chosen track's string-id base).
//
// Track_GetRaceSettings turns the choices into the track, laps, direction
// and traffic of the race the current game type runs.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/cars/fe_tracklist.h"

// Single-race slots and the option tables' frontend strings.
constexpr int32_t kTrackSlots = 7;
constexpr int32_t kTrackTrafficIds[] = {403, 402, 401, 400, 0};
constexpr int32_t kTrackDirectionIds[] = {410, 411, 412, 413, 0};
constexpr int32_t kTrackLapsIds[] = {420, 421, 422, 423, 424, 425, 426, 427, 0};
// Direction meanings (string id - 410): bit 0 reverse, bit 1 mirrored.
constexpr int32_t kTrackDirectionBase = 410;
// Traffic cars per traffic index, times two (index x 2.5, truncated).
constexpr int32_t kTrackTrafficHalfCars = 5;
// Traffic cars of the test drives (game types 6 to 8).
constexpr int32_t kTrackTestDriveTraffic = 5;
// Frontend strings of the track difficulty (450 + difficulty).
constexpr int32_t kTrackDifficultyText = 450;
// The answer to a keyword the track accessors do not know.
inline constexpr const char* kTrackUnknownField = "this is a bug";

using FETrackListProvider = const std::vector<const TrackListEntry*>* (*)();

// The tracks of a list supplied by a callback.  Network mode 2.
class FETrackAccessor : public FEPositionableAccessor {
 public:
  using Selection = void (*)(int32_t index, void* argument);

  // With an argument, selects 0 and tells the selection callback.
  FETrackAccessor(const char* name, int32_t setupKeyCode, FETrackListProvider list, Selection onSelect,
                  void* argument);

  // {key, string-id base of the chosen track}; nothing without a track.
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  void Refresh() override;
  // The positionable set, then the selection callback.
  void SetIndex(int32_t index) override;
  // FE string N (short: N + 40, full: N + 60) of the item's base N; an item
  // outside the list reads item 0; null for an empty list.
  const char* ItemText(int32_t index) override;
  const char* ItemShortText(int32_t index) override;
  const char* ItemFullName(int32_t index);
  // "DIFFICULTY", "SHORT", "RECORDTIME" (the best time); other keywords
  // answer "this is a bug".
  const char* GetField(const char* keyword) override;

  // The chosen track (a selection past the list is reset to 0 first); null
  // for an empty list.
  const TrackListEntry* GetSelectedTrack();
  int32_t GetSelectedTrackId();  // -1 without a track
  int32_t GetSelectedStringId();  // 0 without a track

 private:
  const std::vector<const TrackListEntry*>& List() const;
  const TrackListEntry* At(int32_t index);  // item 0 outside the list
  FETrackListProvider list_;
  Selection onSelect_;
  void* argument_;
  std::string recordTime_;
};

// The lists behind the track accessors: the mode list when it holds exactly
// one track (else none), and the circuit list.
const std::vector<const TrackListEntry*>* Track_SingleRaceList();
const std::vector<const TrackListEntry*>* Track_CircuitList();

// "Track.Records": the eight best times of the chosen track, one row each.
class FETrackRecordsAccessor : public FEPositionableAccessor {
 public:
  explicit FETrackRecordsAccessor(const char* name);
  // FE string of records-table record i's string-id base.
  const char* ItemText(int32_t index) override;
  // Place, driver, car and time in black, at the x of the screen's
  // "ID_RECORDPLAYERPOS", "ID_RECORDCARPOS" and "ID_RECORDTIMEPOS".
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

 private:
  char time_[16] = {};
};

// "Record.Track": names the track whose records are shown.
class FETrackRecordsDescripAccessor : public FEPositionableAccessor {
 public:
  explicit FETrackRecordsDescripAccessor(const char* name);
  const char* ItemText(int32_t index) override;
  // "DIFFICULTY"; other keywords answer "this is a bug".
  const char* GetField(const char* keyword) override;
};

// "Track Data Area" of the data-area registry: makes the accessors in table
// order, then Track_ResetSelections.
FEDataArea* FEdaTrack_Area();

// Every slot: traffic 0, direction 0, laps 1 (two laps), track 0; then the
// knockout slot 0 and the circuit choice 0.
void Track_ResetSelections();
// The size of the mode list.
int32_t Track_GetSingleRaceCount();
// Whether the track a mode races has circuit flag 1.  Mode 0: "Track1.Track";
// 1: "LoopedTrack.Track"; 2: the track of knockout slot `slot` (0..6); 3: on
// the host "Track1.Track", on a joined machine the track whose string-id
// base is the applied TRACKLOCALEID0 (the first track when none); other
// modes: false.
bool Track_IsCircuit(int32_t mode, int32_t slot);

// The applied TRACKLOCALEID0 and whether this machine hosts the network
// game, as Track_IsCircuit reads them; null restores the set-up block's
// value and the network session's answer.
struct TrackNetworkSource {
  int32_t (*appliedTrackId)() = nullptr;
  bool (*isJoined)() = nullptr;
};
void Track_SetNetworkSource(const TrackNetworkSource& source);

struct TrackRaceSettings {
  int32_t laps = 1;
  bool reverse = false;
  bool mirror = false;
  int32_t trafficCars = 0;
};
// The track of the race the game type runs and its settings (see the .cpp);
// null for no track, the settings then as far as they were decided.
const TrackListEntry* Track_GetRaceSettings(int32_t gameType, TrackRaceSettings* out);
