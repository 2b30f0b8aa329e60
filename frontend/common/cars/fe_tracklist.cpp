/*
 * Keeps two tables decoded from the same 1192-byte record format: the tracks the game can offer,
 * and a separate copy of the records for their best times. Loading tracks drops records that are
 * refused or whose pack is absent, then derives the mode and circuit lists as pointers into what
 * was kept. Those lists depend on game type and career year, so they need a rebuild when either
 * changes. Best times are loaded from the working copy, changed in memory, and reach the file only
 * through a save. That save does nothing unless a load succeeded first.
 */
#include "frontend/common/cars/fe_tracklist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_career.h"
#include "game/common/app/install_paths.h"
#include "game/common/sim/car_data.h"
#include "game/common/world/bworld.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int kInstallPathTracks = 6;
constexpr int16_t kAvailCareerOnly = 3;
constexpr int32_t kGameTypeNetwork = 3;
constexpr const char* kListName = "vlx5.trk";
// The one track the mode lists offer, and the test track they never do.
constexpr const char* kModeTrack = "farmland";
constexpr const char* kNeverTrack = "Skidpad";

// The three lists borrow their entries from owned. Each entry has its own allocation, so the
// pointers stay good while owned grows, but they all die in TrackList_Free.
struct TrackState {
  bool made = false;
  std::vector<std::unique_ptr<TrackListEntry>> owned;
  std::vector<const TrackListEntry*> all, mode, circuit;
};
TrackState gTracks;
std::vector<TrackListEntry> gRecords;
// The table came from the working copy (or its bytes): only then does the
// saver write it back, so a file that could not be read keeps its bytes.
bool gRecordsRead = false;

// The flag is only ever set, never cleared, so one flag can gather the result of many fields. A
// 20-byte field without a NUL keeps its first 19 characters.
void ReadText(ByteReader& in, char* field, size_t width, bool* repaired) {
  in.bytes(field, width);
  if (!memchr(field, 0, width)) *repaired = true;
  field[width - 1] = 0;
}

// Copies at most width - 1 characters and ends the field.
void CopyText(char* field, size_t width, const char* text) {
  // The whole field is zeroed before the copy, so nothing of a longer earlier name is left behind
  // the new one when the record is written out. A null text gives an empty field.
  const size_t n = text ? strnlen(text, width - 1) : 0;
  memset(field, 0, width);
  if (n) memcpy(field, text, n);
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the cast
  // to unsigned char first.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualIgnoringCase(const char* a, const char* b) { return Lower(a) == Lower(b); }

void DebugPrint(const char* format, const char* text) {
  char line[160];
  snprintf(line, sizeof line, format, text);
  SYS_debugoutput(line);
}

std::string ListFolder(const TrackRecordFiles& f) {
  return f.listFolder.empty() ? CarData_Folder(kCarDataLists) : f.listFolder;
}

std::string SaveFolder(const TrackRecordFiles& f) {
  if (!f.saveFolder.empty()) return f.saveFolder;
  const char* dir = InstallPaths_Get(kInstallPathSave);
  // A std::string cannot be built from null, so a missing install path becomes an empty folder.
  return dir ? dir : "";
}

std::vector<std::string> PresentPacks(const TrackListSettings& s) {
  if (s.trackPacks) return s.trackPacks();
  KilnWarningScope optional;  // no packs at all is reported below as a warning
  return BWorld_ListTracks();
}

// A career-only track qualifies when a career tournament of the year or
// before lists it.  The tournament records ("vlx5.trn") hold no year of
// their own: every one belongs to the career's era, whose year is
// kTournamentYear, so before that year none qualifies.
constexpr int32_t kTournamentYear = 1950;
// Before 1950 every tournament is passed over and the answer is false; from 1950 on only the track
// ids matter. The track count is clamped to the array's size, so a bad count in a record cannot
// read past trackIds.
bool InSomeTournament(const TrackListEntry& e, int32_t year) {
  for (int32_t i = 0; i < Career_GetTournamentCount(); ++i) {
    const TournamentRecord* t = Career_GetTournament(i);
    if (!t || kTournamentYear > year) continue;
    for (int32_t k = 0; k < std::clamp<int32_t>(t->trackCount, 0, kTournamentMaxEvents); ++k)
      if (t->trackIds[k] == e.id) return true;
  }
  return false;
}

}  // namespace

void TrackListEntry_Clear(TrackListEntry* e) { memset(e, 0, sizeof *e); }

namespace {

// Every field of one record, texts cut to their fields and the speech count
// held to its table; false only when the bytes run out.
bool Decode(ByteReader& in, TrackListEntry* e) {
  // The reads follow the byte order of the record and must match TrackListEntry_Write step for
  // step. The reserved blocks are kept too, so that a record written back does not lose them.
  TrackListEntry_Clear(e);
  bool text = false;
  e->id = in.i16();
  in.bytes(e->reserved2, sizeof e->reserved2);
  e->stringBase = in.i32();
  ReadText(in, e->fileName, sizeof e->fileName, &text);
  ReadText(in, e->pictureName, sizeof e->pictureName, &text);
  ReadText(in, e->wallName, sizeof e->wallName, &text);
  e->availability = in.i16();
  e->circuit = in.i16();
  in.bytes(e->reserved112, sizeof e->reserved112);
  e->difficulty = in.i16();
  in.bytes(e->reserved122, sizeof e->reserved122);
  for (int16_t& p : e->police) p = in.i16();
  // The count stands before the table, and all 20 table slots are read whatever it says. It is
  // kept aside here and checked only once the record is known to be complete.
  const int16_t speech = in.i16();
  for (TrackSpeechLocation& s : e->speech) {
    ReadText(in, s.name, sizeof s.name, &text);
    s.startSlice = in.i16();
    s.endSlice = in.i16();
  }
  in.bytes(e->reserved430, sizeof e->reserved430);
  for (TrackBestTime& b : e->best) {
    ReadText(in, b.driver, sizeof b.driver, &text);
    ReadText(in, b.car, sizeof b.car, &text);
    in.bytes(b.reserved38, sizeof b.reserved38);
    b.time = in.i32();
  }
  in.bytes(e->reserved1040, sizeof e->reserved1040);
  // One test at the end covers all the reads above. A record cut short is cleared again, so the
  // caller never sees it half filled.
  if (!in.ok()) {
    TrackListEntry_Clear(e);
    return false;
  }
  // A count of 25 becomes 20 and -1 becomes 0, so code that loops to speechCount stays inside the
  // table.
  e->speechCount = std::clamp<int16_t>(speech, 0, kTrackMaxSpeech);
  if (e->speechCount != speech)
    KILN_WARNING("TrackListEntry_Read - track %d: %d speech locations held to %d", e->id, speech, e->speechCount);
  if (text) KILN_WARNING("TrackListEntry_Read - track %d: a text does not end in its field; it is cut", e->id);
  return true;
}

}  // namespace

bool TrackListEntry_Read(ByteReader& in, TrackListEntry* e) {
  if (!Decode(in, e)) return false;
  // Picture and wall names may be empty and are then not checked; the file name may not, as the
  // test after the loop shows.
  for (const char* name : {e->fileName, e->pictureName, e->wallName})
    if (name[0] && !DataPath_PlainName(name)) {
      KILN_ERROR("TrackListEntry_Read - track %d: \"%s\" is not a plain file name\n", e->id, name);
      return false;
    }
  if (!e->fileName[0]) {
    KILN_ERROR("TrackListEntry_Read - track %d has no file name\n", e->id);
    return false;
  }
  return true;
}

// Mirrors Decode field by field. Every speech slot and best time is written, used or not, which
// keeps each record at 1192 bytes and the next one at its expected place in the flat array.
void TrackListEntry_Write(const TrackListEntry& e, ByteWriter& w) {
  w.i16(e.id);
  w.bytes(e.reserved2, sizeof e.reserved2);
  w.i32(e.stringBase);
  w.bytes(e.fileName, sizeof e.fileName);
  w.bytes(e.pictureName, sizeof e.pictureName);
  w.bytes(e.wallName, sizeof e.wallName);
  w.i16(e.availability);
  w.i16(e.circuit);
  w.bytes(e.reserved112, sizeof e.reserved112);
  w.i16(e.difficulty);
  w.bytes(e.reserved122, sizeof e.reserved122);
  for (int16_t p : e.police) w.i16(p);
  w.i16(e.speechCount);
  for (const TrackSpeechLocation& s : e.speech) {
    w.bytes(s.name, sizeof s.name);
    w.i16(s.startSlice);
    w.i16(s.endSlice);
  }
  w.bytes(e.reserved430, sizeof e.reserved430);
  for (const TrackBestTime& b : e.best) {
    w.bytes(b.driver, sizeof b.driver);
    w.bytes(b.car, sizeof b.car);
    w.bytes(b.reserved38, sizeof b.reserved38);
    w.i32(b.time);
  }
  w.bytes(e.reserved1040, sizeof e.reserved1040);
}

// ---- Track list -------------------------------------------------------------

void TrackList_Free() {
  // The borrowed lists are emptied before the entries they point to are deleted. With made false,
  // a rebuild returns 0 until the next load.
  gTracks.all.clear();
  gTracks.mode.clear();
  gTracks.circuit.clear();
  gTracks.owned.clear();
  gTracks.made = false;
}

void TrackList_LoadBytes(const uint8_t* data, size_t size, const TrackListSettings& s) {
  TrackList_Free();
  // Set before anything is read, so that a load with no usable track still counts as loaded and
  // the rebuild at the end is not turned away.
  gTracks.made = true;
  // Bytes after the last whole record are ignored: 2500 bytes give 2 records and leave 116 unread.
  // Null data counts as none.
  const size_t count = data ? size / kTrackListEntrySize : 0;
  if (count) {
    std::vector<std::string> packs = PresentPacks(s);
    // Pack names are lowered once here and each file name once in the loop, which makes the search
    // below ignore case.
    for (std::string& p : packs) p = Lower(p);
    for (size_t i = 0; i < count; ++i) {
      auto e = std::make_unique<TrackListEntry>();
      // A reader for each record keeps a refused one from shifting or stopping those after it.
      ByteReader one(data + i * kTrackListEntrySize, kTrackListEntrySize);
      bool read;
      {
        KilnWarningScope skipped;  // a refused record is dropped; the list goes on
        read = TrackListEntry_Read(one, e.get());
      }
      if (!read) continue;
      const std::string formed = Lower(std::string(e->fileName) + ".crp");
      const bool present = std::find(packs.begin(), packs.end(), Lower(e->fileName)) != packs.end();
      DebugPrint(present ? "using track %s\n" : "ignoring track %s, not found in list\n", formed.c_str());
      if (!present) continue;
      // The pointer is taken before the move, which leaves e empty.
      gTracks.all.push_back(e.get());
      gTracks.owned.push_back(std::move(e));
    }
  }
  if (gTracks.all.empty()) {
    const char* dir = InstallPaths_Get(kInstallPathTracks);
    KILN_WARNING("TrackList_Load - No tracks found in %s", dir ? dir : "");
  }
  TrackList_RebuildModeLists(s);
}

void TrackList_Load(const TrackListSettings& s) {
  std::vector<uint8_t> bytes;
  // The result is not tested: bytes left empty simply make a loaded list without tracks, with its
  // warning.
  FEListFile_Load(std::string(CarData_Folder(kCarDataLists)) + kListName, &bytes);
  TrackList_LoadBytes(bytes.data(), bytes.size(), s);
}

int TrackList_RebuildModeLists(const TrackListSettings& s) {
  if (!gTracks.made) return 0;
  gTracks.mode.clear();
  gTracks.circuit.clear();
  // A value given in the settings wins, even 0, because the optional is tested for presence and
  // not for its value.
  const int32_t type = s.gameType ? *s.gameType : FEGame_GetGameType();
  const int32_t year = s.year ? *s.year : Career_GetYear();
  for (const TrackListEntry* e : gTracks.all) {
    // The tournament search runs only for availability 3. A network game then overrides its
    // answer, so such a track qualifies there in any year.
    bool qualifies = e->availability != kAvailCareerOnly || InSomeTournament(*e, year);
    if (type == kGameTypeNetwork) qualifies = true;
    if (!qualifies || EqualIgnoringCase(e->fileName, kNeverTrack) || strcmp(e->fileName, kModeTrack) != 0) continue;
    gTracks.mode.push_back(e);
    // The circuit list is a subset of the mode list, in the same order: a track left out above
    // can't get in here.
    if (e->circuit == 1) gTracks.circuit.push_back(e);
  }
  return static_cast<int>(gTracks.all.size());
}

bool TrackList_IsLoaded() { return gTracks.made; }

const std::vector<const TrackListEntry*>& TrackList_All() { return gTracks.all; }
const std::vector<const TrackListEntry*>& TrackList_ModeList() { return gTracks.mode; }
const std::vector<const TrackListEntry*>& TrackList_CircuitList() { return gTracks.circuit; }

const TrackListEntry* TrackList_FindById(int32_t id) {
  // Keeps front() below from being called on an empty list, which is undefined.
  if (gTracks.all.empty()) return nullptr;
  for (const TrackListEntry* e : gTracks.all)
    if (e->id == id) return e;
  return gTracks.all.front();
}

// ---- Track records ----------------------------------------------------------

bool TrackRecords_LoadBytes(const uint8_t* data, size_t size) {
  // The old table goes first, so a failed load leaves no records rather than stale ones. New
  // records are decoded into a local table and swapped in only when all of them were read.
  gRecords.clear();
  gRecordsRead = false;
  const size_t count = data ? size / kTrackListEntrySize : 0;
  std::vector<TrackListEntry> table(count);
  for (size_t i = 0; i < count; ++i) {
    ByteReader one(data + i * kTrackListEntrySize, kTrackListEntrySize);
    // The table uses a record's id, string base and times, never its file
    // names: a record the track list refuses for its names keeps its times.
    if (!Decode(one, &table[i])) {
      KILN_ERROR("TrackRecords_Load - record %zu of the records file is refused; no records are kept\n", i);
      return false;
    }
    // A stored 0 means no time yet. Left as 0 it would rank as the fastest entry in
    // TrackRecords_Insert and no real time could pass it; as 359999 it gives way to any shorter
    // one.
    for (TrackBestTime& b : table[i].best)
      if (b.time == 0) {
        CopyText(b.driver, sizeof b.driver, kTrackNoRecordName);
        b.time = kTrackNoRecordTime;
      }
  }
  gRecords.swap(table);
  gRecordsRead = !gRecords.empty();
  return gRecordsRead;
}

bool TrackRecords_Load(const TrackRecordFiles& files) {
  gRecords.clear();
  gRecordsRead = false;
  const std::string working = SaveFolder(files) + kListName;
  // The frontend goes on without records (an empty table): what stops them
  // loading is a warning.
  KilnWarningScope optional;
  // The master is copied only when the working copy is missing. One that exists but cannot be read
  // is not overwritten.
  if (!DataPath_FileExists(working.c_str()) && !TrackRecords_ResetFile(files)) return false;
  std::vector<uint8_t> bytes;
  if (!FEListFile_Load(working, &bytes)) {
    KILN_WARNING("TrackRecords_Load - %s holds no records; the table is empty and the file is left as it is\n",
                 working.c_str());
    return false;
  }
  return TrackRecords_LoadBytes(bytes.data(), bytes.size());
}

void TrackRecords_Free() {
  gRecords.clear();
  gRecords.shrink_to_fit();
  // Without this a later save would replace the file with an empty table.
  gRecordsRead = false;
}

int TrackRecords_Count() { return static_cast<int>(gRecords.size()); }

bool TrackRecords_ResetFile(const TrackRecordFiles& files) {
  std::vector<uint8_t> bytes;
  const std::string master = ListFolder(files) + kListName;
  if (!FEListFile_Load(master, &bytes)) {
    KILN_ERROR("TrackRecords_ResetFile - cannot read %s\n", master.c_str());
    return false;
  }
  return FEListFile_Replace(SaveFolder(files) + kListName, bytes);
}

bool TrackRecords_Reset(const TrackRecordFiles& files) {
  // The load below runs even when the copy failed, so the table again shows what the working file
  // holds; the result is true only if both steps worked.
  const bool copied = TrackRecords_ResetFile(files);
  TrackRecords_Free();
  return TrackRecords_Load(files) && copied;
}

void TrackRecords_Write(ByteWriter& out) {
  for (const TrackListEntry& e : gRecords) TrackListEntry_Write(e, out);
}

bool TrackRecords_Save(const TrackRecordFiles& files) {
  if (!gRecordsRead) return true;  // nothing read: the file keeps what it holds
  ByteWriter w;
  TrackRecords_Write(w);
  return FEListFile_Replace(SaveFolder(files) + kListName, w.buffer());
}

// Both TrackRecords_GetTimes and TrackRecords_Insert find their record here, so an unknown id
// reaches the first record in both. The pointer goes into gRecords and is void after the next load
// or free.
static TrackListEntry* RecordOf(int32_t id) {
  if (gRecords.empty()) return nullptr;
  for (TrackListEntry& e : gRecords)
    if (e.id == id) return &e;
  return &gRecords.front();
}

const TrackBestTime* TrackRecords_GetTimes(int32_t id) {
  const TrackListEntry* e = RecordOf(id);
  return e ? e->best : nullptr;
}

int32_t TrackRecords_GetStringIdBase(int32_t index) {
  // The negative test comes first, as a negative index cast to size_t would turn into a huge one.
  if (index < 0 || static_cast<size_t>(index) >= gRecords.size()) return 0;
  return gRecords[static_cast<size_t>(index)].stringBase;
}

void TrackRecords_Insert(int32_t id, const char* driver, const char* car, int32_t time) {
  TrackListEntry* e = RecordOf(id);
  if (!e) return;
  TrackBestTime* b = e->best;
  // The search relies on the times being sorted, fastest first. With 100, 200, 300 and five
  // entries of 359999, a new 200 passes the equal 200 and stops at index 2.
  int at = 0;
  while (at < kTrackBestTimes && b[at].time <= time) ++at;
  if (at == kTrackBestTimes) return;
  // Rows move down from the last one, so each is copied before it is overwritten. In the example
  // 300 goes to index 3 and one 359999 falls out. The reserved bytes stay with their row.
  for (int k = kTrackBestTimes - 1; k > at; --k) {
    memcpy(b[k].driver, b[k - 1].driver, sizeof b[k].driver);
    memcpy(b[k].car, b[k - 1].car, sizeof b[k].car);
    b[k].time = b[k - 1].time;
  }
  b[at].time = time;
  CopyText(b[at].driver, sizeof b[at].driver, driver);
  CopyText(b[at].car, sizeof b[at].car, car);
}
