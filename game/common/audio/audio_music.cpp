// Music; see audio_music.h.
#include "game/common/audio/audio_music.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "kiln/cmn/big.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/posix_io.h"
#include "sound/snd.h"

namespace {

// Plays songs from one archive through a single sound stream, with all state kept in this record.
// Init reads the archive's directory, opens the stream and registers a timer task. Play, Stop and
// Toggle choose a list position and set `state`; the task's callback then does the slower work: it
// waits for the old song to fade out, queues the next file, fades it in and moves on when a song
// ends. Until Init has found songs the callback does nothing.
MusicGlobals gM;
bool gExists = false;
bool gFrontendRunning = false;

// The mask clears the sign bit, so `Rand() % n` is never negative and can index a list.
int32_t Rand() { return static_cast<int32_t>(MATH_rand() & 0x7FFFFFFF); }

bool MatchPlain(const char* t, const char* p, const char* pend) {
  for (; p < pend; ++p, ++t) {
    if (*p == '*') {
      // Tries the rest of the pattern at every tail of the text, the empty one included, so "a*c"
      // matches both "ac" and "abbc". The loop leaves only by returning.
      for (const char* tail = t;; ++tail) {
        if (MatchPlain(tail, p + 1, pend)) return true;
        if (!*tail) return false;
      }
    }
    if (!*t) return false;
    if (*p == '?') continue;
    if (*p == '#') {
      // The cast matters: isdigit and tolower are undefined for negative char values, which names
      // with accented letters can hold.
      if (!std::isdigit(static_cast<unsigned char>(*t))) return false;
      continue;
    }
    if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*t))) return false;
  }
  // Both must end together; a pattern that is only the start of the text does not match.
  return *t == '\0';
}

// Splits at the last operator and recurses on both sides, which groups from the left: "a|b&c"
// means (a|b)&c.
bool Match(const char* t, const char* p, const char* pend) {
  const char* op = nullptr;
  for (const char* q = p; q < pend; ++q)
    if (std::strchr("&|!~^", *q)) op = q;
  if (!op) return MatchPlain(t, p, pend);
  const bool a = Match(t, p, op), b = Match(t, op + 1, pend);
  switch (*op) {
    case '&': return a && b;
    case '^': return a != b;
    // '|', '!' and '~' all combine as "or".
    default: return a || b;
  }
}

void StartSong() {
  // Checked against the list's size, not `length`, because a single song played between the others
  // sits at index `length`.
  if (gM.position < 0 || gM.position >= int32_t(gM.list.size())) return;
  const int32_t song = gM.list[size_t(gM.position)];
  if (song >= gM.songCount || gM.stream < 0) return;
  SNDstreamqueuefile(gM.stream, 1000, gM.path.c_str(), gM.offsets[size_t(song)]);
  // State 2 tells the callback to fade the song in once the stream reports the request; until then
  // no name is shown as current.
  gM.state = 2;
  gM.current.clear();
}

// Songs whose names match, in archive order (at most 128).
std::vector<uint8_t> Matching(const char* pattern) {
  std::vector<uint8_t> out;
  // Song numbers are stored in bytes, hence the limit of 256.
  for (int32_t i = 0; i < gM.songCount && out.size() < kMusicListMax && i < 256; ++i)
    if (WildcardMatch(gM.names[size_t(i)].c_str(), pattern)) out.push_back(uint8_t(i));
  return out;
}

int32_t TaskFn(int32_t, int32_t) {
  AudioMusic_StreamCallback();
  return 0;
}

}  // namespace

MusicGlobals& AudioMusic_Globals() { return gM; }

int32_t WildcardMatch(const char* text, const char* pattern) {
  if (!text || !pattern) return 0;
  return Match(text, pattern, pattern + std::strlen(pattern)) ? 1 : 0;
}

void AudioMusic_Init(int32_t bufferSize, int32_t, const char* name) {
  // A stream still open plays from the buffer the reset below frees.
  AudioMusic_CloseStream();
  // Also forgets the play list and position, so a list must be set again after every Init.
  gM = MusicGlobals{};
  gExists = true;
  gM.volume = AudioCmn_ScaleByMaster(AudioCmn_State().live.music);
  // Opened before the archive is read. If the archive cannot be opened, the song count stays 0 and
  // the callback leaves the stream alone.
  AudioMusic_OpenStream(bufferSize);
  const char* dir = InstallPaths_Get(29);
  // The archive's full name (installation folder, else the CD): the stream
  // reads the songs from it.
  const std::string archive = std::string(dir ? dir : "") + "zzz" + (name ? name : "") + ".viv";
  std::FILE* f = AudioCmn_OpenData("AudioMusic_Init", archive, &gM.path);
  if (!f) {
    gM.path = archive;
    return;
  }
  std::vector<uint8_t> head(16, 0);
  std::fseek(f, 0, SEEK_END);
  const long fileSize = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  bool ok = std::fread(head.data(), 1, 16, f) == 16;
  const uint32_t len = ok ? BIG_headerlength(head.data(), 16) : 0;
  // The first 16 bytes give the directory's length. Holding it between 16 bytes and 4 MB, and
  // within the file, keeps a damaged header from causing a huge allocation or a negative read size
  // below.
  if (ok && len >= 16 && len <= (4u << 20) && long(len) <= fileSize) {
    gM.directory.assign(len, 0);
    // The 16 bytes already read are reused, and the file position stands just behind them for the
    // rest.
    std::memcpy(gM.directory.data(), head.data(), 16);
    ok = std::fread(gM.directory.data() + 16, 1, len - 16, f) == len - 16;
    for (int32_t n = 0; ok && n < 256; ++n) {
      char entry[256];
      uint32_t off = 0, size = 0;
      if (!BIG_findentry(gM.directory.data(), len, nullptr, n, &off, &size)) break;
      if (!BIG_entryname(gM.directory.data(), len, n, entry, sizeof(entry))) break;
      // Names, offsets and sizes grow together, so one song number is valid in all three.
      gM.names.emplace_back(entry);
      gM.offsets.push_back(off);
      gM.sizes.push_back(size);
    }
    gM.songCount = static_cast<int32_t>(gM.names.size());
  }
  std::fclose(f);
}

void AudioMusic_OpenStream(int32_t bufferSize) {
  bufferSize = std::clamp(bufferSize, 0, 1 << 24);
  gM.bufferSize = bufferSize;
  gM.target = bufferSize / 40;
  // An open stream is kept, though the buffer size and target above still change. Below 1024 bytes
  // there would be no entry to stream with.
  if (gM.stream < 0 && bufferSize >= 1024 && SNDrunning()) {
    const int32_t entries = bufferSize / 1024;
    const int32_t size = bufferSize + SNDstreamtotalsize(1, entries);
    gM.buffer.assign(size_t(size) + 16, 0);
    uint8_t* mem = gM.buffer.data();
    // Moves the start up to a 16-byte boundary within the 16 spare bytes: an address ending in 4
    // moves by 12. The outer remainder makes an aligned address move by 0, not 16.
    mem += (16 - reinterpret_cast<uintptr_t>(mem) % 16) % 16;
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    // The stream opens silent; the callback raises the volume when a song starts.
    p.volume = 0;
    p.send = 0;
    const int32_t s = SNDstreamopenown(&p, 1, entries, mem, size);
    gM.stream = s >= 0 ? s : -1;
  }
  if (!gM.task) gM.task = SYNCTASK_add(TaskFn, 25, 25) >= 0;
}

// The buffer stays allocated here and is freed by the callers' reset of the globals, which must
// come after the stream is closed because the stream plays from it.
void AudioMusic_CloseStream() {
  if (gM.task) SYNCTASK_remove(TaskFn);
  gM.task = false;
  if (gM.stream >= 0) SNDstreamclose(gM.stream);
  gM.stream = -1;
}

void AudioMusic_Close() {
  AudioMusic_CloseStream();
  gM = MusicGlobals{};
  gExists = false;
}

// Drops numbers outside the archive, so it needs Init to have run: with no songs known the list
// ends up empty. A null array also empties it. The song now playing is not touched.
void AudioMusic_SetPlaylist(int32_t count, const int32_t* songs) {
  gM.list.clear();
  for (int32_t i = 0; songs && i < count && gM.list.size() < kMusicListMax; ++i)
    if (songs[i] >= 0 && songs[i] < gM.songCount) gM.list.push_back(uint8_t(songs[i]));
  gM.length = static_cast<int32_t>(gM.list.size());
}

void AudioMusic_SetFrontendRunning(bool running) { gFrontendRunning = running; }

// Chooses a song and starts it or leaves the switch to the callback. A pattern replaces the list,
// while null goes on with the present one. Mode 1 plays one match and then returns to the old
// list; mode 2 plays one match and stops. Gives the rotation's length, or 0 when the volume or the
// list is empty.
int32_t AudioMusic_Play(const char* pattern, int32_t mode) {
  // Cuts off a single song still waiting behind the old list, so that it does not join the
  // rotation.
  const int32_t kept = std::clamp<int32_t>(gM.length, 0, int32_t(gM.list.size()));
  const std::vector<uint8_t> old(gM.list.begin(), gM.list.begin() + kept);
  if (pattern) {
    gM.list = Matching(pattern);
    if (gM.list.empty() && std::strlen(pattern) <= 60) {
      char alt[72];
      // Second try, for a pattern that names only the last part: "Song" becomes "*-Song" and finds
      // "tag-artist-Song". The limit of 60 characters keeps the result within the buffer.
      std::snprintf(alt, sizeof(alt), "*-%s", pattern);
      gM.list = Matching(alt);
    }
    gM.length = static_cast<int32_t>(gM.list.size());
  }
  // Comes after the list is replaced, so music turned up later starts with the new list.
  if (gM.volume == 0) return 0;
  if (gM.length <= 0) return 0;
  const int32_t n = gM.length;
  // The menus shuffle their songs; a race follows the player's setting.
  gM.random = gFrontendRunning ? 1 : gGameSetup.randomPlaylist;
  int32_t pos;
  if (mode == 1 && pattern) {
    // The one song waits past the end of the old list: once it is over the
    // old list goes on, without it.
    const uint8_t song = gM.list[size_t(Rand() % n)];
    gM.list = old;
    gM.length = static_cast<int32_t>(old.size());
    gM.list.push_back(song);
    // With five old songs the extra one gets index 5 while `length` stays 5.
    pos = gM.length;
  } else if (mode == 2 && pattern) {
    const uint8_t song = gM.list[size_t(Rand() % n)];
    gM.list.assign(1, song);
    gM.length = 1;
    gM.random = 0;
    pos = 0;
    gM.playing = 2;   // stop after this song
  } else if (n == 1) {
    pos = 0;
  } else if (pattern || gM.position < 0) {
    pos = Rand() % n;
  } else {
    // Any song but the present one: with n = 5 and position 2, the random 0 to 3 gives 3, 4, 0 or
    // 1.
    pos = (Rand() % (n - 1) + gM.position + 1) % n;
  }
  if (gM.state != 0) {
    // A switch, start or stop is already under way, so only the target changes; the callback
    // starts it once the stream is silent.
    gM.state = 1;
    gM.position = pos;
  } else if (gM.position < 0) {
    gM.fade = 0;
    if (gM.stream >= 0) SNDstreamvol(gM.stream, 0);
    gM.position = pos;
    StartSong();
  } else {
    // The playing song fades out first; the callback sees volume 0 and then starts the new one.
    if (gM.stream >= 0) SNDstreamfade(gM.stream, 500, 0);
    gM.fade = 500;
    gM.state = 1;
    gM.position = pos;
    gM.current.clear();
  }
  if (gM.playing != 2) gM.playing = 1;
  gM.error = 0;
  if (pattern) gM.changed = 1;
  return gM.length;
}

// With a fade the callback stops the stream later, when it has gone silent; without one it stops
// at once. The play list survives either way, so Play with a null pattern can start it again.
void AudioMusic_Stop(int32_t fadeMs) {
  if (gM.position < 0) return;
  if (fadeMs > 0) {
    if (gM.state == 0) {
      if (gM.stream >= 0) SNDstreamfade(gM.stream, fadeMs, 0);
      gM.fade = gM.stream >= 0 ? fadeMs : 0;
    }
    gM.state = -1;
  } else {
    if (gM.stream >= 0) SNDstreamstop(gM.stream);
    gM.fade = 0;
    gM.state = 0;
  }
  gM.current.clear();
  gM.position = -1;
}

void AudioMusic_SetVolume(int32_t volume) {
  volume = std::clamp(volume, 0, 127);
  if (volume == gM.volume) return;
  const int32_t old = gM.volume;
  if (volume == 0) {
    gM.volume = 0;
    AudioMusic_Stop(0);
    return;
  }
  const int32_t g = gM.stream >= 0 ? SNDstreamgetvol(gM.stream) : 0;
  if (gM.fade > 0 && g > 0 && old > 0) {
    // Rescales a fade-out in progress. The time left is judged from the volume: old 100, now 50,
    // fade 500 gives 250 left. A new volume of 60 then sets 30 and fades it out over those 250.
    const int32_t r = g * gM.fade / old;
    SNDstreamvol(gM.stream, r > 0 ? volume * r / gM.fade : 0);
    SNDstreamfade(gM.stream, r, 0);
  } else if (gM.stream >= 0 && gM.state != 2) {
    SNDstreamvol(gM.stream, volume);
  }
  gM.volume = volume;
  // Setting volume 0 stopped the music, so raising it from 0 must start it again.
  if (old == 0) AudioMusic_Play(nullptr, 0);
}

void AudioMusic_Toggle() {
  AppTrace_Add("AudioMusic_Toggle");
  if (gM.length <= 0 || gM.volume <= 0) return;
  gM.current.clear();
  gM.changed = 1;
  gM.error = 0;
  if (gM.state == 0 && gM.position >= 0 && gM.stream >= 0) {
    SNDstreamfade(gM.stream, 500, 0);
    gM.fade = 1000;
  }
  if (gM.playing) {
    gM.playing = 0;
    gM.state = -1;
    gM.position = -1;
  } else {
    gM.playing = 1;
    // Goes through the callback even with nothing playing: it finds no volume to wait for and
    // starts the song on its next run.
    gM.state = 1;
    const int32_t n = gM.length;
    gM.position = n == 1 ? 0 : Rand() % n;
  }
}

void AudioMusic_StreamCallback() {
  // The stream is fed only while the program is the active one.
  if (!gExists || gM.songCount == 0 || !GRAPH_isactive()) return;
  uint32_t q[3] = {};
  const bool request = gM.stream >= 0 && SNDstreamqueued(gM.stream, q) >= 0 && q[0] > 0;
  uint32_t st[4] = {};
  if (request) SNDstreamstatus(int32_t(q[1]), st);
  const uint32_t remaining = st[2], queued = st[3];
  // The stream is running dry: less than 550 is queued and the song has more to come than that.
  // The error check reports this once, until Play or Toggle clears the error.
  if (gM.error == 0 && request && gM.state != 2 && remaining > queued && gM.target > 0 && queued < 550) {
    gM.error = -5;
    SNDstreamfade(gM.stream, int32_t(queued), 0);
    gM.fade = int32_t(st[1]);
    gM.state = 2;
  }
  if (gM.state == 0) {
    // No request left while a position is set means the song has ended.
    if (!request && gM.position >= 0) {
      if (gM.playing == 2) {   // one song and stop
        gM.position = -1;
        gM.playing = 0;
        return;
      }
      const int32_t n = gM.length;
      if (n <= 0) return;
      if (n == 1) gM.position = 0;
      else if (gM.random) gM.position = (Rand() % (n - 1) + gM.position + 1) % n;
      else gM.position = (gM.position + 1) % n;
      if (gM.stream >= 0) SNDstreamvol(gM.stream, 0);
      StartSong();
      gM.changed = 1;
      if (!gM.playing) gM.playing = 1;
    }
  } else if (gM.state == 2) {
    if (gM.buffer.empty() || gM.stream < 0) {
      gM.error = gM.buffer.empty() ? -4 : -3;
      gM.changed = 1;
      gM.playing = 0;
      gM.current.clear();
      gM.state = -1;
      gM.position = -1;
      return;
    }
    // The file is queued but the stream does not report it yet; look again on the next run.
    if (!request) return;
    const int32_t song = gM.position >= 0 && gM.position < int32_t(gM.list.size()) ? gM.list[size_t(gM.position)] : -1;
    gM.current = song >= 0 && song < gM.songCount ? gM.names[size_t(song)] : std::string();
    const bool special = gM.current.rfind("lose", 0) == 0 || gM.current.rfind("win", 0) == 0 ||
                         gM.current.rfind("vic", 0) == 0;
    // Win, lose and "vic" songs use the live music level itself instead of the music volume, which
    // Init scales by the master level.
    SNDstreamfade(gM.stream, 5, special ? AudioCmn_State().live.music : gM.volume);
    gM.state = 0;
  } else {
    // States 1 and -1 wait here until the fade-out reaches volume 0.
    if (request && gM.stream >= 0 && SNDstreamgetvol(gM.stream) > 0) return;
    if (gM.stream >= 0) SNDstreamstop(gM.stream);
    gM.current.clear();
    if (gM.state == 1) {
      gM.fade = 0;
      StartSong();
    } else {
      gM.state = 0;
    }
  }
}

int32_t AudioMusic_GetStreamPosition() {
  uint32_t q[3] = {};
  if (gM.stream < 0 || SNDstreamqueued(gM.stream, q) < 0 || q[0] == 0) return 0;
  uint32_t st[4] = {};
  SNDstreamstatus(int32_t(q[1]), st);
  return int32_t(st[3]);
}

// Tells a loader how much to wait for, 0 meaning not to wait. A song that is just starting has no
// figures yet, so it gets the full target.
int32_t AudioMusic_GetPreloadTarget() {
  if (!gExists || gM.error != 0) return 0;
  if (gM.state == 2) return gM.target;
  uint32_t q[3] = {};
  if (gM.stream < 0 || SNDstreamqueued(gM.stream, q) < 0 || q[0] == 0) return 0;
  uint32_t st[4] = {};
  SNDstreamstatus(int32_t(q[1]), st);
  // Once everything left of the song is queued, the target might never be reached, so waiting
  // ends.
  return st[3] < st[2] ? gM.target : 0;
}

// "x-Band-Tune" gives artist "Band" and title "Tune"; "x-Band" gives an artist alone, and a name
// without '-' gives neither. A name not in the archive keeps index -1 and length 0.
MusicSongInfo AudioMusic_SongInfo(const std::string& name) {
  MusicSongInfo i;
  i.name = name;
  const size_t a = name.find('-');
  if (a != std::string::npos) {
    const size_t b = name.find('-', a + 1);
    i.artist = name.substr(a + 1, std::min<size_t>(b == std::string::npos ? std::string::npos : b - a - 1, 31));
    if (b != std::string::npos) i.title = name.substr(b + 1);
  }
  for (size_t k = 0; k < gM.names.size(); ++k)
    if (gM.names[k] == name) {
      i.index = static_cast<int32_t>(k);
      // Worked in 64 bits because size x 10 can exceed 32: an entry of 3,480,000 bytes gives
      // 100,000.
      i.length = static_cast<int32_t>(std::min<uint64_t>(uint64_t(gM.sizes[k]) * 10 / 348, INT32_MAX));
    }
  return i;
}

// The record is static and the next call overwrites it. Reading also clears the changed flag, so a
// second reader would miss the change.
const MusicStatus* AudioMusic_GetStatus() {
  static MusicStatus status;
  if (!gExists) return nullptr;
  status = MusicStatus{};
  uint32_t q[3] = {};
  if (gM.stream >= 0 && SNDstreamqueued(gM.stream, q) >= 0 && q[0] > 0) {
    uint32_t st[4] = {};
    SNDstreamstatus(int32_t(q[1]), st);
    status.remaining = static_cast<int32_t>(std::min<uint32_t>(st[2], INT32_MAX));
  }
  status.song = gM.error != 0 ? gM.error : gM.position + 1;
  if (!gM.current.empty()) status.info = AudioMusic_SongInfo(gM.current);
  if (gM.error == -4) status.info.artist = "BUFFER NOT ALLOCATED";
  if (gM.error == -3) status.info.artist = "STREAM NOT CREATED";
  status.changed = gM.changed;
  gM.changed = 0;
  return &status;
}

MusicSongList AudioMusic_BuildSongList(const char* pattern) {
  MusicSongList list;
  if (!gExists) return list;
  for (size_t k = 0; k < gM.names.size(); ++k) {
    if (pattern && !WildcardMatch(gM.names[k].c_str(), pattern)) continue;
    list.songs.push_back(AudioMusic_SongInfo(gM.names[k]));
    // An archive index, not a place in `songs`; the two differ when a pattern leaves songs out,
    // and it stays -1 if the playing song is left out.
    if (gM.names[k] == gM.current) list.current = static_cast<int32_t>(k);
  }
  return list;
}
