// The career values and the factory-driver missions as this program has
// them: the career's tournaments come from the list file "vlx5.trn" (the
// era and mission records are absent), so the era and year are fixed (era
// 521, year 1950), the tournaments are the file's, each raced from its
// first event, and the missions answer none.  The backdrop era is in
// career_era.h.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/common/cars/career_era.h"

class ByteReader;
class ByteWriter;
class FEPlayerCar;
struct MissionRecord;

// A tournament record of "vlx5.trn" (records of kTournamentRecordSize bytes,
// little-endian, back to back), the fields the frontend reads, by byte
// offset: 10 track count (16-bit), 12 track ids (16-bit each, one per event),
// 32 short name, 36 name, 40 description, 44 car restriction (string ids),
// 220 entry fee, 224 traffic level (16-bit), 236 prize money, 896 fixed
// traffic flag (8-bit), 898 seven traffic car ids (16-bit), per event e
// 930 + 164 e laps (16-bit; 0 means 1), 932 + 164 e reverse and 933 + 164 e
// mirror flags (8-bit), 3388 times completed (16-bit).  Other bytes are 0.
constexpr size_t kTournamentRecordSize = 3392;
constexpr int32_t kTournamentMaxEvents = 10;  // the track ids' room
constexpr int32_t kTournamentMaxRecords = 64;
struct TournamentEvent {
  int16_t laps = 0;
  uint8_t reverse = 0, mirror = 0;
};
struct TournamentRecord {
  int16_t trackCount = 0;
  int16_t trackIds[kTournamentMaxEvents] = {};
  int32_t shortName = 0, name = 0, description = 0, restriction = 0;
  int32_t entryFee = 0;
  int16_t trafficLevel = 0;
  int32_t prizeMoney = 0;
  uint8_t fixedTraffic = 0;
  int16_t trafficIds[7] = {};
  TournamentEvent events[kTournamentMaxEvents];
  int16_t timesCompleted = 0;
};
// One record from the reader's position (kTournamentRecordSize bytes); false
// when the bytes run out or a count or amount is out of its range (a track
// count outside 0..kTournamentMaxEvents, a negative fee or prize, laps
// outside 0..99, a traffic level outside 0..3).
bool TournamentRecord_Read(ByteReader& in, TournamentRecord* out);
void TournamentRecord_Write(ByteWriter& out, const TournamentRecord& record);

// The career's tournaments from the list folder's "vlx5.trn" (none when it
// is missing); a file whose size is not whole records, or a refused record,
// is warned of and its good records kept; at most kTournamentMaxRecords.
void Career_Load();
void Career_LoadBytes(const uint8_t* data, size_t size);
// The tournament the career page has chosen (its index in the list; the
// first when the choice is out of range).
void Career_SelectTournament(int32_t index);
int32_t Career_GetTournamentIndex();
// The current event's track id, laps (at least 1), reverse and mirror
// flags; false without an event or a track for it.
bool Career_GetEventRace(int16_t* trackId, int32_t* laps, bool* reverse, bool* mirror);
// The current event's prize money (0 without an event).
int32_t Career_GetPrizeMoney();

int32_t Career_GetEra();            // 521
int32_t Career_GetSecondEraId();    // 522
int32_t Career_GetThirdEraId();     // 523
int32_t Career_GetYear();           // 1950
int32_t Career_GetEraEventId();     // 0: the era event's track and prize car id
int32_t Career_GetTournamentCount();  // the loaded tournaments
// The tournament of that index (null out of range); the event: the chosen
// tournament (null without tournaments); no era record (null).
const TournamentRecord* Career_GetTournament(int32_t index);
const TournamentRecord* Career_GetEvent();
const TournamentRecord* Career_GetEraRecord();
// The player may enter the current event with the garage's car: there is
// an event whose track is known and the player owns a car.
bool Career_CanCarEnterEvent();
bool Career_WantsStartConfirmation();   // false
bool Career_IsEraVictoryDue();          // false
int32_t Career_GetEventIndex();         // 0: each tournament is raced from its first event
int32_t Career_GetFirstEventIndex();    // 0
int32_t Career_GetEntryFee();           // the current event's (0 without one)

// No missions: the current mission, its end-of-level record and its player
// car are null, its prize car id 0; the last race never won a mission and
// the missions are all complete.
const MissionRecord* Missions_GetCurrent();
const MissionRecord* Missions_GetEndOfLevel();
// The current mission's id (its description's string id); 0 without one.
int32_t Missions_GetCurrentId();
const FEPlayerCar* Missions_GetPlayerCar();
int32_t Missions_GetPrizeCarId();
// The current mission's narrator number (0 without one) and its map sheet's
// name ("" without one).
int32_t Missions_GetNarrator();
// The current mission's track id (TrackList_FindById); -1 without one.
int32_t Missions_GetTrackId();
const char* Missions_GetMapSheet();
bool Missions_IsVictory();
bool Missions_AreComplete();
// Profile module "Missions": stores nothing; both succeed.
void Missions_Save(ByteWriter& out);
bool Missions_Load(ByteReader& in);
