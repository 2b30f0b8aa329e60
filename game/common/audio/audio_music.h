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
  std::vector<uint8_t> list;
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
  std::vector<uint8_t> buffer;
  int32_t stream = -1;
  int32_t bufferSize = 0;
  int32_t target = 0;
  bool task = false;
};

MusicGlobals& AudioMusic_Globals();
// Matches a name against a pattern: '?' any one character, '#' one digit,
// '*' any tail; "&|!~^" combine sub-patterns, grouped from the left.
// Case-blind; the pattern is not changed.
int32_t WildcardMatch(const char* text, const char* pattern);

void AudioMusic_Init(int32_t bufferSize, int32_t streamArg, const char* name);
void AudioMusic_OpenStream(int32_t bufferSize);
void AudioMusic_CloseStream();
void AudioMusic_Close();
void AudioMusic_SetPlaylist(int32_t count, const int32_t* songs);
int32_t AudioMusic_Play(const char* pattern, int32_t mode);
void AudioMusic_Stop(int32_t fadeMs);
void AudioMusic_SetVolume(int32_t volume);
void AudioMusic_Toggle();
void AudioMusic_StreamCallback();
int32_t AudioMusic_GetStreamPosition();
int32_t AudioMusic_GetPreloadTarget();
