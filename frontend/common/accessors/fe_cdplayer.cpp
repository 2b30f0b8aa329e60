// The CD player; see fe_cdplayer.h.
#include "frontend/common/accessors/fe_cdplayer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_strings.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_music.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Keeps the song list, the race's play list and the current song in one shared State, and shows
// them to the screens through the accessors at the end. CDPlayer_Init must run first: it asks the
// source for the songs, and the default play list is drawn from them. The play list holds song
// numbers, not positions in the song list, so titles, names and lengths are looked up through
// CDPlayer_FindSong at each use. The accessors copy only the counts and take them again in
// Refresh. The play list leaves as setup records or as a profile payload, and a loaded one
// replaces it in a single step.
constexpr const char* kSongPattern = "game*";
constexpr const char* kUnknownField = "This is a bug";
constexpr const char* kTimeFallback = "%d:%02d";

// The fields are filled by position: the layer's artist becomes the title, its title the subtitle
// and its index the song number. A song without an artist shows its entry name, so its row is not
// blank.
std::vector<CDPlayerSong> MusicLayerSongs(const char* pattern) {
  std::vector<CDPlayerSong> out;
  for (const MusicSongInfo& s : AudioMusic_BuildSongList(pattern).songs)
    out.push_back({s.name, s.artist.empty() ? s.name : s.artist, s.title, s.length, s.index});
  return out;
}

// Init and Shutdown refill and empty the lists but leave the source and the accessors alone; the
// accessors have their own create and destroy calls.
struct State {
  CDPlayerSongSource source = &MusicLayerSongs;
  std::vector<CDPlayerSong> songs;
  std::vector<int32_t> playList;
  int32_t current = -1;  // kept from one frontend run to the next
  int32_t silent = 0;    // the text that says why the song last started is not heard; 0 none
  bool started = false;
  std::vector<std::unique_ptr<FEAccessor>> accessors;
};

// Built on the first call, so code that runs during static initialisation can use it as well.
State& S() {
  static State s;
  return s;
}

// The length test comes first so that the loop can read four characters. The cast matters because
// tolower is undefined for a negative char. "GAME01" passes, "gam" does not.
bool NameBeginsWithGame(const std::string& name) {
  if (name.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "game"[i]) return false;
  return true;
}

// Why music started now would not be heard: the FE text that says so, or 0.
int32_t SilentReason() {
  if (AudioCmn_Running()) return 0;
  return AudioCmn_NoDevice() ? kCDPlayerNoDeviceString : kCDPlayerSoundOffString;
}

// Starts a song at once, noting why it is not heard when it cannot be.
void StartSong(const char* name) {
  AudioMusic_Stop(0);
  // The song is handed to the music layer whatever the answer; the reason only changes the
  // "STATUS" text.
  S().silent = SilentReason();
  AudioMusic_Play(name, 0);
}

}  // namespace

// Takes effect at the next CDPlayer_Init; a song list already built stays as it is.
void CDPlayer_SetSongSource(CDPlayerSongSource source) { S().source = source ? source : &MusicLayerSongs; }

void CDPlayer_Init() {
  State& s = S();
  s.songs = s.source(kSongPattern);
  // Must follow the line above, since the default play list copies its numbers from the songs.
  CDPlayer_ResetList();
  s.started = true;
}

bool CDPlayer_IsStarted() { return S().started; }

// The current number stays, so after the next Init setting that same number returns early and
// starts nothing.
void CDPlayer_Shutdown() {
  State& s = S();
  s.silent = 0;
  s.playList.clear();
  s.songs.clear();
  s.started = false;
}

const std::vector<int32_t>& CDPlayer_PlayList() { return S().playList; }

// Appends without testing the limit or the number; CDPlayer_AddFromSongList makes both tests
// before it calls this.
void CDPlayer_AddSong(int32_t songNumber) { S().playList.push_back(songNumber); }

// The index is tested before the size, so a bad index answers 0 even when the play list is full.
int32_t CDPlayer_AddFromSongList(int32_t index) {
  const CDPlayerSong* song = CDPlayer_SongAt(index);
  if (!song) return 0;
  if (static_cast<int32_t>(S().playList.size()) >= kCDPlayerMaxSongs) return kCDPlayerFullString;
  CDPlayer_AddSong(song->number);
  return 0;
}

// Takes a play-list position, not a song number: of a song listed twice, only the chosen entry
// goes.
void CDPlayer_RemoveSongAt(int32_t position) {
  std::vector<int32_t>& list = S().playList;
  if (position >= 0 && position < static_cast<int32_t>(list.size())) list.erase(list.begin() + position);
}

void CDPlayer_ResetList() {
  State& s = S();
  s.playList.clear();
  // The limit counts songs looked at, not songs taken. With 50 songs, 5 of the first 40 failing
  // the name test, the play list gets 35 and the last 10 are not tried.
  const size_t n = std::min<size_t>(s.songs.size(), kCDPlayerMaxSongs);
  for (size_t i = 0; i < n; ++i)
    if (NameBeginsWithGame(s.songs[i].name)) s.playList.push_back(s.songs[i].number);
}

void CDPlayer_Clear() { S().playList.clear(); }

int32_t CDPlayer_SongCount() { return static_cast<int32_t>(S().songs.size()); }

// The pointer leads into the song list and is good only until Init rebuilds it or Shutdown empties
// it.
const CDPlayerSong* CDPlayer_SongAt(int32_t i) {
  const std::vector<CDPlayerSong>& songs = S().songs;
  return i >= 0 && i < static_cast<int32_t>(songs.size()) ? &songs[static_cast<size_t>(i)] : nullptr;
}

int32_t CDPlayer_SongNumberAt(int32_t i) {
  const CDPlayerSong* song = CDPlayer_SongAt(i);
  return song ? song->number : -1;
}

// Searches by number because a song's place in the archive can differ from its place in this
// filtered list.
const CDPlayerSong* CDPlayer_FindSong(int32_t number) {
  for (const CDPlayerSong& s : S().songs)
    if (s.number == number) return &s;
  return nullptr;
}

void CDPlayer_SetCurrentSong(int32_t songNumber) {
  State& s = S();
  // FECurrentSongSelection::Refresh sets its song again each time; without this test every refresh
  // would restart the music.
  if (songNumber == s.current) return;
  // Stored before the tests below, so the choice is remembered even where no song is started.
  s.current = songNumber;
  if (songNumber == -1 || s.songs.empty()) return;
  const CDPlayerSong* song = CDPlayer_FindSong(songNumber);
  if (!song || song->name.empty()) return;
  FEApplication* app = FEApplication_Get();
  FECallBackList* commands = app ? app->GetCommandScreen() : nullptr;
  if (!commands || !commands->IsOptionsScreen()) return;
  StartSong(song->name.c_str());
}

void CDPlayer_PlayCurrentSong() {
  // Without a sound library there is no song list either: Play then has
  // no song to start, and says why.
  AudioMusic_Stop(0);
  S().silent = SilentReason();
  if (const char* song = CDPlayer_GetCurrentSongName()) StartSong(song);
}

void CDPlayer_StopSong() {
  AudioMusic_Stop(0);
  S().silent = 0;
}

int32_t CDPlayer_GetCurrentSong() { return S().current; }

const char* CDPlayer_GetCurrentSongName() {
  const CDPlayerSong* song = CDPlayer_FindSong(S().current);
  return song ? song->name.c_str() : nullptr;
}

void CDPlayer_WriteSetupRecords(FEDataStreamCursor& cursor) {
  const std::vector<int32_t>& list = S().playList;
  const int32_t count = static_cast<int32_t>(list.size());
  FEDataStream_WriteInt(cursor, kCDPlayerCountCode, count);
  FEDataStream_WriteIntList(cursor, kCDPlayerListCode, count, list.data());
}

bool CDPlayer_Save(ByteWriter& out) {
  const std::vector<int32_t>& list = S().playList;
  out.i32(static_cast<int32_t>(list.size()));
  for (int32_t n : list) out.i32(n);
  return true;
}

// Reads into a local list and touches no state. The function handed back owns its copy, so it can
// run after the reader is gone, and a failed read leaves the play list as it was.
bool CDPlayer_Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t n = in.i32();
  // The product is taken in 64 bits: 1,073,741,824 songs times 4 would wrap to 0 in 32 bits and
  // pass. The negative test must precede the cast.
  if (!in.ok() || n < 0 || static_cast<uint64_t>(n) * 4 > in.remaining()) {
    KILN_ERROR("CDPlayer_Load - a play list of %d songs does not fit in the profile\n", n);
    in.fail();
    return false;
  }
  std::vector<int32_t> list;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t number = in.i32();
    // Every number is read even when it is not kept, so that the reader ends behind the list: 45
    // songs use up 180 bytes and the last 5 are dropped.
    if (i < kCDPlayerMaxSongs) list.push_back(number);
  }
  if (!in.ok()) return false;
  if (n > kCDPlayerMaxSongs)
    KILN_WARNING("CDPlayer_Load - a play list of %d songs; the first %d are kept\n", n, kCDPlayerMaxSongs);
  *apply = [list = std::move(list)] { S().playList = list; };
  return true;
}

bool CDPlayer_Load(ByteReader& in) {
  std::function<void()> apply;
  // On failure apply is still empty, and calling an empty std::function throws.
  if (!CDPlayer_Read(in, &apply)) return false;
  apply();
  return true;
}

std::string CDPlayer_FormatTime(int64_t milliseconds) {
  const char* format = FEStrings_Get(kCDPlayerTimeString);
  // The text becomes a printf format, so one that asks for other arguments than two ints must not
  // reach snprintf.
  if (!FEText_PatternFits(format, "dd")) {
    KILN_WARNING("CDPlayer_FormatTime - FE string %d \"%.40s\" does not take two numbers; using \"%s\"\n",
                 kCDPlayerTimeString, format ? format : "", kTimeFallback);
    format = kTimeFallback;
  }
  // A negative time shows as zero. Part seconds are cut off and minutes do not turn into hours:
  // with the built-in format 59,999 ms gives "0:59" and 3,725,000 ms gives "62:05".
  const int64_t ms = std::max<int64_t>(milliseconds, 0);
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60));
  return text;
}

// ---- Song accessors -------------------------------------------------------------

FEAvailableSongsAccessor::FEAvailableSongsAccessor(const char* name)
    : FEPositionableAccessor(name, 0, CDPlayer_SongCount(), kFEAccessorLocal, true, nullptr, nullptr) {}

void FEAvailableSongsAccessor::Refresh() { SetCount(CDPlayer_SongCount()); }

const char* FEAvailableSongsAccessor::ItemText(int32_t index) {
  const CDPlayerSong* song = CDPlayer_SongAt(index);
  return song ? song->title.c_str() : "";
}

FESelectedSongsAccessor::FESelectedSongsAccessor(const char* name)
    : FEPositionableAccessor(name, 0, 0, kFEAccessorLocal, true, nullptr, nullptr) {}

void FESelectedSongsAccessor::Refresh() {
  // With five songs and index 4 selected, removing one leaves size 4, and the selection is
  // dropped.
  const int32_t size = static_cast<int32_t>(CDPlayer_PlayList().size());
  // An index equal to the size names no entry either.
  if (IsSet() && size <= GetIndex()) Unset();
  SetCount(size);
}

const char* FESelectedSongsAccessor::ItemText(int32_t index) {
  const std::vector<int32_t>& list = CDPlayer_PlayList();
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return "";
  // Goes from position to number to song. A number from a profile may match no song here, and its
  // row is then blank.
  const CDPlayerSong* song = CDPlayer_FindSong(list[static_cast<size_t>(index)]);
  return song ? song->title.c_str() : "";
}

const char* FESelectedSongsAccessor::GetField(const char* keyword) {
  if (!keyword || std::strcmp(keyword, "TOTALPLAY") != 0) return kUnknownField;
  // A song listed twice counts twice, and a number without a song adds nothing.
  int64_t total = 0;
  for (int32_t n : CDPlayer_PlayList())
    if (const CDPlayerSong* song = CDPlayer_FindSong(n)) total += song->length;
  // Kept in a member because the caller gets a bare pointer; the next GetField overwrites it.
  field_ = CDPlayer_FormatTime(total);
  return field_.c_str();
}

FECurrentSongSelection::FECurrentSongSelection(const char* name, int32_t textChoice)
    : FEPositionableAccessor(name, 0, CDPlayer_SongCount(), kFEAccessorLocal, false, nullptr, nullptr),
      textChoice_(textChoice) {}

void FECurrentSongSelection::SetIndex(int32_t index) {
  SetCount(CDPlayer_SongCount());
  // Keeps the index as asked for, so that Refresh can ask for it again. The number below comes
  // from GetIndex and so follows what the base class holds.
  titleIndex_ = index;
  FEPositionableAccessor::SetIndex(index);
  // An empty song list gives 0, not -1; CDPlayer_SetCurrentSong stores it and starts nothing.
  const int32_t number = CDPlayer_SongCount() > 0 ? CDPlayer_SongNumberAt(GetIndex()) : 0;
  CDPlayer_SetCurrentSong(number);
}

void FECurrentSongSelection::Refresh() {
  SetIndex(titleIndex_);
  SetCount(CDPlayer_SongCount());
}

const char* FECurrentSongSelection::ItemText(int32_t index) {
  const CDPlayerSong* song = CDPlayer_SongAt(index);
  if (!song) return "";
  return textChoice_ == 1 ? song->subtitle.c_str() : song->title.c_str();
}

const char* FECurrentSongSelection::GetField(const char* keyword) {
  if (!keyword) return kUnknownField;
  const MusicStatus* status = AudioMusic_GetStatus();
  const bool playing = status && status->song != 0;
  if (std::strcmp(keyword, "SONGTIMEREMAIN") == 0) {
    int64_t ms = 0;
    if (playing) {
      const CDPlayerSong* song = CDPlayer_SongAt(GetIndex());
      const int64_t length = song ? song->length : 0;
      FEPositionableAccessor* view = AccessorRegistry_FindAs<FEPositionableAccessor>("CDPlayer.View");
      // A nonzero "CDPlayer.View" shows the time left; zero, or no such accessor, shows the time
      // played. With 200,000 ms of length and 50,000 remaining that is 0:50 or 2:30. Without a
      // song the difference is not positive and shows as zero.
      ms = view && view->GetIndex() != 0 ? status->remaining : length - status->remaining;
    }
    field_ = CDPlayer_FormatTime(ms);
  } else if (std::strcmp(keyword, "TRACKPLAY") == 0) {
    const CDPlayerSong* song = CDPlayer_SongAt(GetIndex());
    field_ = CDPlayer_FormatTime(song ? song->length : 0);
  } else if (std::strcmp(keyword, "STATUS") == 0) {
    // A playing song comes before the reason for silence, and the reason before "stopped".
    const int32_t silent = S().silent;
    field_ = FEStrings_Get(playing ? kCDPlayerPlayingString : silent ? silent : kCDPlayerStoppedString);
  } else {
    return kUnknownField;
  }
  return field_.c_str();
}

void CDPlayer_CreateAccessors() {
  State& s = S();
  // Drops the old accessors first, so that two of the same name never exist together.
  s.accessors.clear();
  s.accessors.push_back(std::make_unique<FEAvailableSongsAccessor>("CDPlayer.AvailableList"));
  s.accessors.push_back(std::make_unique<FESelectedSongsAccessor>("CDPlayer.SelectedList"));
  s.accessors.push_back(std::make_unique<FECurrentSongSelection>("CDPlayer.Title", 0));
}

void CDPlayer_DestroyAccessors() { S().accessors.clear(); }
