// The track list and the track records.
//
// "vlx5.trk" is a flat array of 1192-byte records with no header.  The
// master copy in the list folder (install entry 42) is the track list; a
// working copy in the save folder (entry 48) holds each track's eight best
// times, which races update and profile saves write back.
//
// Names in a record become file names ("<name>.crp" packs, "<name>.fsh"
// sheets) and the race's "TRACK_NAME", so a record whose file, picture or
// wall-picture name is not a plain file name is refused.  Every text is
// ended inside its field and the speech-location count held to 0..20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ByteReader;
class ByteWriter;

constexpr size_t kTrackListEntrySize = 1192;
constexpr int kTrackBestTimes = 8;
constexpr int kTrackMaxSpeech = 20;
constexpr int kTrackPoliceCars = 5;
// An empty best time reads as this driver and time (over an hour: the race
// clock shows it as its longest time).
inline constexpr const char* kTrackNoRecordName = "n/a";
constexpr int32_t kTrackNoRecordTime = 359999;

struct TrackBestTime {
  char driver[20];
  char car[18];  // at most 17 characters
  uint8_t reserved38[34];
  int32_t time;  // ticks of 1/64 s
};

struct TrackSpeechLocation {
  char name[10];
  int16_t startSlice;
  int16_t endSlice;
};

struct TrackListEntry {
  int16_t id;
  uint8_t reserved2[2];
  int32_t stringBase;     // string N: the name in lists; N+20, N+40, N+60 other names
  char fileName[20];      // the pack "<fileName>.crp"; the race's "TRACK_NAME"
  char pictureName[40];   // "<pictureName>.fsh" in the art folder
  char wallName[40];      // "<wallName>.fsh" in the track-picture folder
  int16_t availability;   // 3: only in the career's tournaments
  int16_t circuit;        // 1: laps apply
  uint8_t reserved112[8];
  int16_t difficulty;
  uint8_t reserved122[16];
  int16_t police[kTrackPoliceCars];
  int16_t speechCount;    // 0..20
  TrackSpeechLocation speech[kTrackMaxSpeech];
  uint8_t reserved430[2];
  TrackBestTime best[kTrackBestTimes];
  uint8_t reserved1040[152];
};

// Reads one record.  False when the bytes run out (the reader failed) or a
// name is not a plain file name (reported).  Texts are ended in their
// fields and the speech count held to 0..20 (a warning).
bool TrackListEntry_Read(ByteReader& in, TrackListEntry* out);
void TrackListEntry_Write(const TrackListEntry& entry, ByteWriter& out);
void TrackListEntry_Clear(TrackListEntry* entry);

struct TrackListSettings {
  // The game type and the career year; unset: the index of "Game.GameType"
  // (3 while that accessor does not exist) and Career_GetYear.
  std::optional<int32_t> gameType;
  std::optional<int32_t> year;
  // The names of the track packs present ("*.crp" without the extension).
  // Empty: the track folder's (install entry 6).
  std::function<std::vector<std::string>()> trackPacks;
};

// Reads the master list, keeping the records whose pack is present
// (compared ignoring case), then rebuilds the mode lists.  An empty result
// is a warning ("No tracks found in <track folder>").
void TrackList_Load(const TrackListSettings& settings = {});
void TrackList_LoadBytes(const uint8_t* data, size_t size, const TrackListSettings& settings = {});
void TrackList_Free();
// Whether a load made the list (empty or not) since the last free.
bool TrackList_IsLoaded();
// Rebuilds the mode and circuit lists for the settings' game type and
// year: a track of availability 3 is offered only in a network race or
// when one of the career's tournaments (Career_GetTournament) lists its
// id; only "farmland" is ever offered.  The number of tracks in the track
// list (0 before a load).
int TrackList_RebuildModeLists(const TrackListSettings& settings = {});
const std::vector<const TrackListEntry*>& TrackList_All();
const std::vector<const TrackListEntry*>& TrackList_ModeList();
const std::vector<const TrackListEntry*>& TrackList_CircuitList();
// The track of that id; the first when none has it; null when the list is
// empty.
const TrackListEntry* TrackList_FindById(int32_t id);

// Where the records files live: the master "vlx5.trk" in listFolder, the
// working copy in saveFolder.  Empty folders: install entries 42 and 48.
struct TrackRecordFiles {
  std::string listFolder;
  std::string saveFolder;
};

// Reads the working copy into the records table, first copying the master
// over it when it is missing.  Empty best times read as "n/a" at 359999.
// A record's file names are not checked (the table never uses them).
// False (the table empty, a warning) when nothing could be read.
bool TrackRecords_Load(const TrackRecordFiles& files = {});
bool TrackRecords_LoadBytes(const uint8_t* data, size_t size);
void TrackRecords_Free();
int TrackRecords_Count();
// Copies the master over the working copy (through a temporary name).
bool TrackRecords_ResetFile(const TrackRecordFiles& files = {});
// The records screen's reset: the master over the working copy, then the
// table read again (empty when that fails).
bool TrackRecords_Reset(const TrackRecordFiles& files = {});
// Writes the records table over the working copy (through a temporary
// name); the records screen's saver.  When the last load read nothing the
// file is left as it is (true).
bool TrackRecords_Save(const TrackRecordFiles& files = {});
void TrackRecords_Write(ByteWriter& out);
// The eight best times of the track; the first record's when no record has
// the id; null when the table is empty.
const TrackBestTime* TrackRecords_GetTimes(int32_t id);
// The string-id base of record `index`; 0 outside the table.
int32_t TrackRecords_GetStringIdBase(int32_t index);
// Enters a time: before the first strictly slower entry (an equal time goes
// behind), the eighth dropping out; nothing when all eight are faster or
// equal.  The driver name keeps 19 characters, the car name 17.
void TrackRecords_Insert(int32_t id, const char* driver, const char* car, int32_t time);
