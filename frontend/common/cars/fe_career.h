// The career values and the factory-driver missions as this program has
// them: the career records (tournaments, eras, missions) are absent, so the
// career answers fixed values (era 521, year 1950) and the missions answer
// none.  The backdrop era is in career_era.h.
#pragma once

#include <cstdint>

#include "frontend/common/cars/career_era.h"

class ByteReader;
class ByteWriter;
class FEPlayerCar;
struct TournamentRecord;
struct MissionRecord;

int32_t Career_GetEra();            // 521
int32_t Career_GetSecondEraId();    // 522
int32_t Career_GetThirdEraId();     // 523
int32_t Career_GetYear();           // 1950
int32_t Career_GetEraEventId();     // 0: the era event's track and prize car id
int32_t Career_GetTournamentCount();  // 0
// No records: null.
const TournamentRecord* Career_GetTournament(int32_t index);
const TournamentRecord* Career_GetEvent();
const TournamentRecord* Career_GetEraRecord();
bool Career_CanCarEnterEvent();         // false
bool Career_WantsStartConfirmation();   // false
bool Career_IsEraVictoryDue();          // false
int32_t Career_GetEventIndex();         // 0
int32_t Career_GetFirstEventIndex();    // 0
int32_t Career_GetEntryFee();           // 0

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
