// Music: songs stored as entries of one BIG archive (the music folder's
// "zzz" + name + ".viv", entry names "tag-artist-title") played through one
// sound stream.  A play list of song numbers is walked in order or at
// random, songs fade into each other, single songs are picked by name
// pattern (`WildcardMatch`), and loaders can wait until the stream has
// buffered enough.  Main thread; the stream service runs from the KILN task
// list every 25 ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMusicListMax = 128;

struct MusicGlobals {
  int32_t volume = 0;
  int32_t songCount = 0;
  // The play list holds `length` songs; a single song played between them
  // (a win or lose song) waits one place past the end, out of the rotation.
  std::vector<uint8_t> list;
  int32_t length = 0;
  int32_t position = -1;
  int32_t playing = 0;
  int32_t state = 0;     // 0 idle/playing, 1 switch pending, 2 starting, -1 stopping
  int32_t changed = 0;
  int32_t error = 0;     // -3 no stream, -4 no buffer, -5 ran short
  int32_t fade = 0;
  int32_t random = 0;
  std::string current;   // entry name of the song playing
  std::string path;
  std::vector<uint8_t> directory;
  std::vector<std::string> names;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> buffer;
  int32_t stream = -1;
  int32_t bufferSize = 0;
  int32_t target = 0;
  bool task = false;
};

// A song as the frontend shows it.  Entry names read "tag-artist-title":
// the artist is the text between the first and the second '-' (at most 31
// characters), the title the text after the second '-' (empty when none).
struct MusicSongInfo {
  std::string name;
  std::string artist;
  std::string title;
  int32_t length = 0;   // entry size x 10 / 348
  int32_t index = -1;   // in the archive
};

// What plays: changed since the previous call, the play-list position + 1
// (or the error code), the stream's remaining milliseconds and the song.
// With error -4 or -3 the artist is "BUFFER NOT ALLOCATED" or "STREAM NOT
// CREATED".
struct MusicStatus {
  int32_t changed = 0;
  int32_t song = 0;
  int32_t remaining = 0;
  MusicSongInfo info;
};

struct MusicSongList {
  int32_t current = -1;   // archive index of the song playing
  std::vector<MusicSongInfo> songs;
};

MusicGlobals& AudioMusic_Globals();
// The song info of an archive entry name.
MusicSongInfo AudioMusic_SongInfo(const std::string& name);
// Null without music; the changed flag moves into the record.
const MusicStatus* AudioMusic_GetStatus();
// The archive's songs matching a pattern, in archive order.
MusicSongList AudioMusic_BuildSongList(const char* pattern);
// Matches a name against a pattern: '?' any one character, '#' one digit,
// '*' any tail; "&|!~^" combine sub-patterns, grouped from the left.
// Case-blind; the pattern is not changed.
int32_t WildcardMatch(const char* text, const char* pattern);

void AudioMusic_Init(int32_t bufferSize, int32_t streamArg, const char* name);
void AudioMusic_OpenStream(int32_t bufferSize);
void AudioMusic_CloseStream();
void AudioMusic_Close();
void AudioMusic_SetPlaylist(int32_t count, const int32_t* songs);
// The frontend's runs: while one runs, the list is played in random order.
void AudioMusic_SetFrontendRunning(bool running);
int32_t AudioMusic_Play(const char* pattern, int32_t mode);
void AudioMusic_Stop(int32_t fadeMs);
void AudioMusic_SetVolume(int32_t volume);
void AudioMusic_Toggle();
void AudioMusic_StreamCallback();
int32_t AudioMusic_GetStreamPosition();
int32_t AudioMusic_GetPreloadTarget();
