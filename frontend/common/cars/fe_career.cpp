#include "frontend/common/cars/fe_career.h"

namespace {
constexpr int32_t kFirstEra = 521;
// Nothing changes the year while the career records are absent.
int32_t gCareerYear = 1950;
}  // namespace

int32_t Career_GetEra() { return kFirstEra; }
int32_t Career_GetSecondEraId() { return kFirstEra + 1; }
int32_t Career_GetThirdEraId() { return kFirstEra + 2; }
int32_t Career_GetYear() { return gCareerYear; }
int32_t Career_GetEraEventId() { return 0; }
int32_t Career_GetTournamentCount() { return 0; }
const TournamentRecord* Career_GetTournament(int32_t) { return nullptr; }
const TournamentRecord* Career_GetEvent() { return nullptr; }
const TournamentRecord* Career_GetEraRecord() { return nullptr; }
bool Career_CanCarEnterEvent() { return false; }
bool Career_WantsStartConfirmation() { return false; }
bool Career_IsEraVictoryDue() { return false; }
int32_t Career_GetEventIndex() { return 0; }
int32_t Career_GetFirstEventIndex() { return 0; }
int32_t Career_GetEntryFee() { return 0; }

const MissionRecord* Missions_GetCurrent() { return nullptr; }
const MissionRecord* Missions_GetEndOfLevel() { return nullptr; }
int32_t Missions_GetCurrentId() { return 0; }
const FEPlayerCar* Missions_GetPlayerCar() { return nullptr; }
int32_t Missions_GetPrizeCarId() { return 0; }
int32_t Missions_GetNarrator() { return 0; }
int32_t Missions_GetTrackId() { return -1; }
const char* Missions_GetMapSheet() { return ""; }
bool Missions_IsVictory() { return false; }
bool Missions_AreComplete() { return true; }
void Missions_Save(ByteWriter&) {}
bool Missions_Load(ByteReader&) { return true; }
