// The CD player: the frontend's music choice.  From the songs of the music
// archive whose names begin with "game" the player builds a play list (song
// numbers in play order, at most kCDPlayerMaxSongs) that the race plays, and
// can listen to one song in the options.  The play list goes to the race as
// two setup records and is kept in the profile module "CDPlayer".
//
// The song list comes from the music layer (AudioMusic_BuildSongList);
// tests give their own source.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"

class ByteReader;
class ByteWriter;
class FEDataStreamCursor;

// The race's play list holds this many songs; the options refuse more.
constexpr int32_t kCDPlayerMaxSongs = 40;
// The dialog text shown when a song is added to a full play list.
constexpr int32_t kCDPlayerFullString = 815;
// "%d:%02d"-style format of a song time (minutes, seconds).
constexpr int32_t kCDPlayerTimeString = 10329;
// "STATUS" texts: a song plays, none plays; and, in place of the second,
// why the song the player started is not heard: no sound device, or the
// sound switched off in the audio options.
constexpr int32_t kCDPlayerPlayingString = 10327, kCDPlayerStoppedString = 10328;
constexpr int32_t kCDPlayerNoDeviceString = 10330, kCDPlayerSoundOffString = 10331;
// Setup records of the play list.
constexpr int32_t kCDPlayerCountCode = 60;   // NUMPLAYLISTSONGS
constexpr int32_t kCDPlayerListCode = 323;   // PLAYLIST

struct CDPlayerSong {
  std::string name;      // archive entry name
  std::string title;     // text between the name's first and second '-', or the whole name
  std::string subtitle;  // text after the second '-'
  int32_t length = 0;    // milliseconds
  int32_t number = 0;    // position in the archive
};

// Where the song list comes from (the pattern is "game*"); null restores the
// music layer.
using CDPlayerSongSource = std::vector<CDPlayerSong> (*)(const char* pattern);
void CDPlayer_SetSongSource(CDPlayerSongSource source);

// Frontend start: builds the song list and fills the play list with its
// default contents.  Shutdown empties both.
void CDPlayer_Init();
void CDPlayer_Shutdown();
// Between Init and Shutdown: the race launch then writes the play list.
bool CDPlayer_IsStarted();

// The play list.
const std::vector<int32_t>& CDPlayer_PlayList();
void CDPlayer_AddSong(int32_t songNumber);
// The options' "add": appends song-list entry `index` unless the play list
// is full; answers 0, or the dialog text to show (kCDPlayerFullString).  An
// index outside the song list adds nothing and answers 0.
int32_t CDPlayer_AddFromSongList(int32_t index);
// Removes the entry at that position (nothing when there is none).
void CDPlayer_RemoveSongAt(int32_t position);
// Empties the play list and fills it with the default contents: among the
// first 40 songs, those whose name begins with "game" (any case).
void CDPlayer_ResetList();
void CDPlayer_Clear();

// The song list.
int32_t CDPlayer_SongCount();
// Entry i, or null outside the list.
const CDPlayerSong* CDPlayer_SongAt(int32_t i);
// The song number of entry i; -1 outside the list.
int32_t CDPlayer_SongNumberAt(int32_t i);
// The entry of that song number, or null.
const CDPlayerSong* CDPlayer_FindSong(int32_t number);

// The current song (-1 none).  Setting a new number on the options screen
// starts that song; the same number again does nothing.
void CDPlayer_SetCurrentSong(int32_t songNumber);
// The options' Play and Stop: music stops at once, and Play starts the
// current song.  A song started that cannot be heard leaves "STATUS" saying
// why until the next Play, song or Stop.
void CDPlayer_PlayCurrentSong();
void CDPlayer_StopSong();
int32_t CDPlayer_GetCurrentSong();
// The current song's entry name, or null.
const char* CDPlayer_GetCurrentSongName();

// {60, count} and {323, count, numbers}.
void CDPlayer_WriteSetupRecords(FEDataStreamCursor& cursor);

// Profile payload: n (32-bit), then n song numbers.  The reader refuses a
// negative n or one the profile cannot hold, changing nothing; it keeps the
// first kCDPlayerMaxSongs numbers of a longer list (a warning).  Read hands
// back what sets the play list (fe_savemodules.h); Load reads and sets it.
bool CDPlayer_Save(ByteWriter& out);
bool CDPlayer_Read(ByteReader& in, std::function<void()>* apply);
bool CDPlayer_Load(ByteReader& in);

// "m:ss" of a time in milliseconds through FE string 10329 (checked to take
// two numbers; a built-in format otherwise).
std::string CDPlayer_FormatTime(int64_t milliseconds);

// The song accessors.
class FEAvailableSongsAccessor : public FEPositionableAccessor {
 public:
  explicit FEAvailableSongsAccessor(const char* name);
  void Refresh() override;
  const char* ItemText(int32_t index) override;
};

class FESelectedSongsAccessor : public FEPositionableAccessor {
 public:
  explicit FESelectedSongsAccessor(const char* name);
  // Unsets a selection that no longer names an entry, then takes the play
  // list's size as the count.
  void Refresh() override;
  const char* ItemText(int32_t index) override;
  // "TOTALPLAY": the play list's total time; other keywords "This is a bug".
  const char* GetField(const char* keyword) override;

 private:
  std::string field_;
};

class FECurrentSongSelection : public FEPositionableAccessor {
 public:
  // textChoice 0 shows titles, 1 the second name parts.
  FECurrentSongSelection(const char* name, int32_t textChoice);
  void SetIndex(int32_t index) override;
  void Refresh() override;
  const char* ItemText(int32_t index) override;
  // "SONGTIMEREMAIN", "TRACKPLAY", "STATUS" (playing, stopped, or why the
  // song started is not heard); others "This is a bug".
  const char* GetField(const char* keyword) override;

 private:
  int32_t textChoice_;
  int32_t titleIndex_ = 0;
  std::string field_;
};

// The three song accessors "CDPlayer.AvailableList", "CDPlayer.SelectedList"
// and "CDPlayer.Title", made after the accessor registry and dropped before
// it goes.
void CDPlayer_CreateAccessors();
void CDPlayer_DestroyAccessors();
