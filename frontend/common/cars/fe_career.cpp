/*
 * Parses fixed-size tournament records into one list shared by the whole module and answers the
 * career's questions from it. A load empties the list, resets the chosen index and takes in the
 * records that pass the range checks, so pointers handed out earlier end with it. The event
 * questions go through the chosen tournament, and with nothing loaded they give null, false or 0.
 * The era, year and mission answers are fixed values.
 */
#include "frontend/common/cars/fe_career.h"

#include <string>

#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/error.h"

namespace {
constexpr int32_t kFirstEra = 521;
constexpr const char* kListName = "vlx5.trn";
// Event e starts at 930 + 164 e, so the last, event 9, starts at 2406, well before the
// times-completed field.
constexpr size_t kEventsAt = 930, kEventStride = 164, kTimesCompletedAt = 3388;
constexpr int16_t kMaxLaps = 99, kMaxTrafficLevel = 3;
// Nothing changes the year while the era records are absent.
int32_t gCareerYear = 1950;
std::vector<TournamentRecord> gTournaments;
int32_t gChosen = 0;
}  // namespace

// Seeks are relative to the position on entry, so a record may lie anywhere in the reader. Fields
// gather in a local record and reach out only once the checks have passed, so a refused record
// leaves the caller's untouched. A record refused for its range still leaves the reader at the
// record's end.
bool TournamentRecord_Read(ByteReader& in, TournamentRecord* out) {
  const size_t start = in.pos();
  // Checked before the first field, so the seeks below stay inside the record.
  if (in.remaining() < kTournamentRecordSize) {
    in.fail();
    return false;
  }
  TournamentRecord r;
  in.seek(start + 10);
  r.trackCount = in.i16();
  for (int16_t& id : r.trackIds) id = in.i16();
  in.seek(start + 32);
  r.shortName = in.i32();
  r.name = in.i32();
  r.description = in.i32();
  r.restriction = in.i32();
  in.seek(start + 220);
  r.entryFee = in.i32();
  r.trafficLevel = in.i16();
  in.seek(start + 236);
  r.prizeMoney = in.i32();
  in.seek(start + 896);
  r.fixedTraffic = in.u8();
  // Skips the byte at 897 so that the ids start at 898.
  in.u8();
  for (int16_t& id : r.trafficIds) id = in.i16();
  for (int32_t e = 0; e < kTournamentMaxEvents; ++e) {
    in.seek(start + kEventsAt + kEventStride * size_t(e));
    r.events[e].laps = in.i16();
    r.events[e].reverse = in.u8();
    r.events[e].mirror = in.u8();
  }
  in.seek(start + kTimesCompletedAt);
  r.timesCompleted = in.i16();
  in.seek(start + kTournamentRecordSize);
  if (!in.ok()) return false;
  // Ten events are checked whatever the track count, so a bad lap count in an unused slot refuses
  // the record too.
  bool lapsOk = true;
  for (const TournamentEvent& e : r.events) lapsOk = lapsOk && e.laps >= 0 && e.laps <= kMaxLaps;
  if (r.trackCount < 0 || r.trackCount > kTournamentMaxEvents || r.entryFee < 0 || r.prizeMoney < 0 || !lapsOk ||
      r.trafficLevel < 0 || r.trafficLevel > kMaxTrafficLevel) {
    KILN_WARNING("Career - a tournament record is out of range (tracks %d, fee %d, prize %d); it is left out\n",
                 r.trackCount, r.entryFee, r.prizeMoney);
    return false;
  }
  *out = r;
  return true;
}

// Fills a zeroed image of the record group by group, then emits it whole; the offsets must match
// those of TournamentRecord_Read.
void TournamentRecord_Write(ByteWriter& out, const TournamentRecord& r) {
  std::vector<uint8_t> b(kTournamentRecordSize, 0);
  // Copies a group's bytes to its offset; bytes past the record's end are dropped, not appended.
  auto at = [&](size_t offset, auto write) {
    ByteWriter w;
    write(w);
    for (size_t i = 0; i < w.size() && offset + i < b.size(); ++i) b[offset + i] = w.buffer()[i];
  };
  at(10, [&](ByteWriter& w) {
    w.i16(r.trackCount);
    for (int16_t id : r.trackIds) w.i16(id);
  });
  at(32, [&](ByteWriter& w) {
    w.i32(r.shortName), w.i32(r.name), w.i32(r.description), w.i32(r.restriction);
  });
  at(220, [&](ByteWriter& w) { w.i32(r.entryFee), w.i16(r.trafficLevel); });
  at(236, [&](ByteWriter& w) { w.i32(r.prizeMoney); });
  at(896, [&](ByteWriter& w) {
    w.u8(r.fixedTraffic), w.u8(0);
    for (int16_t id : r.trafficIds) w.i16(id);
  });
  for (int32_t e = 0; e < kTournamentMaxEvents; ++e)
    at(kEventsAt + kEventStride * size_t(e), [&](ByteWriter& w) {
      w.i16(r.events[e].laps), w.u8(r.events[e].reverse), w.u8(r.events[e].mirror);
    });
  at(kTimesCompletedAt, [&](ByteWriter& w) { w.i16(r.timesCompleted); });
  for (uint8_t v : b) out.u8(v);
}

void Career_LoadBytes(const uint8_t* data, size_t size) {
  gTournaments.clear();
  gChosen = 0;
  if (!data || size == 0) return;
  if (size % kTournamentRecordSize != 0)
    KILN_WARNING("Career - %s holds %zu bytes, not whole records of %zu; the cut record is left out\n", kListName, size,
                 kTournamentRecordSize);
  size_t count = size / kTournamentRecordSize;
  if (count > size_t(kTournamentMaxRecords)) {
    KILN_WARNING("Career - %s holds %zu tournaments; the first %d are kept\n", kListName, count,
                 kTournamentMaxRecords);
    count = size_t(kTournamentMaxRecords);
  }
  ByteReader in(data, count * kTournamentRecordSize);
  for (size_t i = 0; i < count; ++i) {
    // Positions by index, however the previous read ended. Refused records leave no gap: if record
    // 1 of 0..2 is refused, record 2 gets list index 1.
    in.seek(i * kTournamentRecordSize);
    TournamentRecord r;
    if (TournamentRecord_Read(in, &r)) gTournaments.push_back(r);
  }
}

void Career_Load() {
  std::vector<uint8_t> bytes;
  const std::string path = std::string(CarData_Folder(kCarDataLists)) + kListName;
  if (!FEListFile_Load(path, &bytes)) SYS_debugoutput(("Career - no tournaments (" + path + " not read)\n").c_str());
  // Runs after a failed read too; empty bytes clear the earlier tournaments.
  Career_LoadBytes(bytes.data(), bytes.size());
}

void Career_SelectTournament(int32_t index) {
  // On an empty list this stores 0, and Career_GetEvent then gives null.
  gChosen = index >= 0 && index < int32_t(gTournaments.size()) ? index : 0;
}
int32_t Career_GetTournamentIndex() { return gChosen; }

int32_t Career_GetEra() { return kFirstEra; }
int32_t Career_GetSecondEraId() { return kFirstEra + 1; }
int32_t Career_GetThirdEraId() { return kFirstEra + 2; }
int32_t Career_GetYear() { return gCareerYear; }
int32_t Career_GetEraEventId() { return 0; }
int32_t Career_GetTournamentCount() { return int32_t(gTournaments.size()); }
// The pointer reaches into the list's storage and is valid until the next load.
const TournamentRecord* Career_GetTournament(int32_t index) {
  return index >= 0 && index < int32_t(gTournaments.size()) ? &gTournaments[size_t(index)] : nullptr;
}
const TournamentRecord* Career_GetEvent() { return Career_GetTournament(gChosen); }
const TournamentRecord* Career_GetEraRecord() { return nullptr; }

// Outputs may be null and stay unwritten when false comes back. A tournament with track count 0
// fails the test here, as the event index is 0.
bool Career_GetEventRace(int16_t* trackId, int32_t* laps, bool* reverse, bool* mirror) {
  const TournamentRecord* t = Career_GetEvent();
  const int32_t e = Career_GetEventIndex();
  if (!t || e >= t->trackCount) return false;
  const TournamentEvent& ev = t->events[e];
  if (trackId) *trackId = t->trackIds[e];
  if (laps) *laps = ev.laps > 0 ? ev.laps : 1;
  if (reverse) *reverse = ev.reverse != 0;
  if (mirror) *mirror = ev.mirror != 0;
  return true;
}

int32_t Career_GetPrizeMoney() {
  const TournamentRecord* t = Career_GetEvent();
  return t ? t->prizeMoney : 0;
}

// Only the track id is asked for; the fee and the car restriction play no part.
bool Career_CanCarEnterEvent() {
  int16_t track = 0;
  return Career_GetEventRace(&track, nullptr, nullptr, nullptr) && TrackList_FindById(track) &&
         !PlayerInfo_GetOwnedList().empty();
}
bool Career_WantsStartConfirmation() { return false; }
bool Career_IsEraVictoryDue() { return false; }
int32_t Career_GetEventIndex() { return 0; }
int32_t Career_GetFirstEventIndex() { return 0; }
int32_t Career_GetEntryFee() {
  const TournamentRecord* t = Career_GetEvent();
  return t ? t->entryFee : 0;
}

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
// Writes no bytes, and Missions_Load reads none, so the pair must change together.
void Missions_Save(ByteWriter&) {}
bool Missions_Load(ByteReader&) { return true; }
