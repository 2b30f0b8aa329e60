// The race launch and the results fold.
//
// When a Run leaves for a race, FERaceLaunch_WriteStream appends the launch
// records to the caller's setup record stream, after the records already in
// it: every accessor's record, the common race records (always a network
// race: "FEGAME_TYPE" 3, "COMM_MODE" 4), the track and its eight best
// times, the player's car in the local slot, eight starting places, the
// traffic car and "NUMCARS".  After the race the next Run folds the results
// (FEResults_Fold) into the player's car, the track records and the
// knockout, and rebuilds the car lists.
//
// The race settings, the player's car, the fold's car and the rivals come
// from the track-selection accessors (Track_GetRaceSettings), the merged
// car list "zMergedList.Car", "OwnedCars.Car" and "OpponentCar.Car";
// FERaceLaunchHooks replaces any of them.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "frontend/common/cars/fe_playerinfo.h"

struct CarListEntry;
struct CarRaceResult;
class FEDataStreamCursor;
class FEPlayerCar;
struct TrackListEntry;

// The race settings of a game type: the track (null: none), laps, reverse,
// mirror, and the traffic cars with the track's traffic ids.
constexpr int kFERaceTrafficIds = 7;
struct FERaceSettings {
  const TrackListEntry* track = nullptr;
  int32_t laps = 0;
  bool reverse = false;
  bool mirror = false;
  int32_t traffic = 0;
  int32_t trafficIds[kFERaceTrafficIds] = {};
};

// The player's car of a launch: an own car, or else a car-list entry made
// into a temporary car with the chosen options.
struct FELaunchCar {
  FEPlayerCar* owned = nullptr;
  const CarListEntry* entry = nullptr;
  PlayerCarChoice choice;
};

struct FERaceLaunchHooks {
  // The race settings of the game type; false when there are none.  By
  // default Track_GetRaceSettings, no traffic ids.
  std::function<bool(int32_t gameType, FERaceSettings* out)> raceSettings;
  // The car the merged car list selects; false when there is none.  By
  // default "zMergedList.Car": its own car, or its model with the list's
  // colours, package and race number.
  std::function<bool(FELaunchCar* out)> playerCar;
  // The own car selected for the game type's fold (types 0..3: the merged
  // list's own car; 4, 5: "OwnedCars.Car"), or null.
  std::function<FEPlayerCar*(int32_t gameType)> foldCar;
  // The rival-car accessor's new choice (FEOpponentCars_Regenerate).
  std::function<void()> regenerateRivals;
  // The play-list records; by default the CD player's while it is started.
  std::function<void(FEDataStreamCursor& cursor)> playlistRecords;
  // A random word (MATH_rand by default).
  std::function<int32_t()> random;
};
// Empty members take the defaults.  FERaceLaunchHooks{} restores them all.
void FERaceLaunch_SetHooks(FERaceLaunchHooks hooks);

// The car the merged car list selects (the hook, else the default); false
// when there is none.
bool FERaceLaunch_ChosenCar(FELaunchCar* out);

// In a network game: the session exists, has a connection that is not
// closing or lost, has joined a game and holds a local slot.
bool FERaceLaunch_InNetworkGame();

// Appends the launch records after the records the block holds (the walk
// to their end word stops at the block's end; a block without a stream is
// started afresh) and ends the stream.  With no track, the track and
// best-time records are left out (a warning).  False when some record was
// refused (the others are written).
bool FERaceLaunch_WriteStream(std::vector<uint32_t>& block);

// What a Run that leaves for a race writes into its caller's block: after
// a replay request, from the block's start, every accessor's record,
// "REPLAY" 2, "LANGUAGE" and "REPLAY_FILENAME" (the text of "Replay.List"
// and ".rpl"); from the in-race options, from the block's start, every
// accessor's record; otherwise the launch (FERaceLaunch_WriteStream).
bool FERaceLaunch_WriteRunRecords(std::vector<uint32_t>& block, bool replay, bool inRace);

// The fold's record of what it saw.
struct FEResultsFoldState {
  int32_t gameType = 0;
  int32_t resultIndex = 0;
  FEPlayerCar* playerCar = nullptr;
  int32_t places[9] = {};
};
// Folds `count` race records (the program's results when results is null)
// into the cars, the track records and the knockout, by the set-up block's
// "FEGAME_TYPE"; the career part only while the block's no-results flag is
// clear.
void FEResults_Fold(const CarRaceResult* results = nullptr, int32_t count = -1);
const FEResultsFoldState& FEResults_LastFold();

// The set-up block's no-results flag: the first byte of its race-quit word.
bool FEResults_NoResults();
