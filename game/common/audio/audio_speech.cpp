// On-demand banks and speech; see audio_speech.h.
#include "game/common/audio/audio_speech.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_sfx.h"
#include "kiln/cmn/big.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/synctask.h"
#include "kiln/pc/posix_io.h"
#include "sound/snd.h"

namespace {

// One BIG archive as the loader leaves it. The position in index is the id that requests use, and
// a size of 0 marks an id that is absent or was found bad, so entries are zeroed but not removed:
// removal would shift the ids behind them.
struct Archive {
  std::string path;
  int32_t file = 0;   // open on the file system, 0 when not
  std::vector<std::pair<uint32_t, uint32_t>> index;   // offset, size
};

Archive gArchives[3];
// An entry with id -1 is free. One with an id but handle -1 is reserved for a load still to come,
// and one with a handle holds a bank the sound library knows.
AudioBankCacheEntry gCache[kAudioCacheEntries];
AudioSpeechRequest gRing[kAudioSpeechRing];
// Indices that only move forward: next free, next to read, next to finish,
// next to speak.
int32_t gWrite = 0, gLoad = 0, gDone = 0, gPlay = 0;
// Reads queued and not yet completed. AudioSpeech_Flush uses it to decide whether it must wait
// before the buffer is reused.
int32_t gInFlight = 0;
int32_t gClock = 0;
// Id of the message being spoken, or -1. While it is set, ServiceStep starts no other message.
int32_t gCurrent = -1;
AudioSpeechRequest gCurrentRequest;
int32_t gVoices[2] = {-1, -1};
AudioSpeechState gState;
constexpr int64_t kMaxDirBytes = 4 << 20;

// "CopSpeakBuf": the reads land here, shared out circularly.
constexpr int32_t kBufferBytes = 32768;
constexpr int32_t kBufferLimit = 32764;
std::vector<uint8_t> gBuffer;
// Blocks are taken at next and returned at oldest. limit is the end of the space open to next.
// wrap is 0 until allocation restarts at offset 0, then it holds the end of the upper run, and
// limit follows oldest so new blocks cannot run into unread ones.
struct Allocator {
  int32_t next = 0, limit = kBufferLimit, oldest = 0, wrap = 0;
} gAlloc;

// Steps forward around the ring from one index to the other: from 60 to 3 gives (3 - 60 + 64) % 64
// = 7.
int32_t Ahead(int32_t from, int32_t to) { return (to - from + kAudioSpeechRing) % kAudioSpeechRing; }

// The snapshot AudioSpeech_State gives: messages (not bank loads) still to
// speak, and the voices of the one speaking.
void RefreshState() {
  int32_t queued = 0;
  for (int32_t i = gPlay; i != gWrite; i = (i + 1) % kAudioSpeechRing)
    if (!gRing[i].bankLoad && gRing[i].kind >= 0) ++queued;
  gState.queued = queued;
  gState.voice[0] = gVoices[0];
  gState.voice[1] = gVoices[1];
}

// The archive's header and directory (at most 4 MiB).
bool ReadDirectory(const std::string& path, std::vector<uint8_t>& dir, int64_t* fileSize) {
  std::FILE* f = POSIXIO_fopenread("AudioSpeech_Read", path.c_str());  // the resolved name
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  *fileSize = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  dir.assign(16, 0);
  bool ok = std::fread(dir.data(), 1, 16, f) == 16;
  const uint32_t head = ok ? BIG_headerlength(dir.data(), dir.size()) : 0;
  // The lower bound also keeps head - 16 below from wrapping around as an unsigned number, and the
  // upper bounds stop a damaged header from causing a huge allocation.
  ok = ok && head >= 16 && head <= kMaxDirBytes && head <= *fileSize;
  if (ok) {
    dir.resize(head);
    ok = std::fread(dir.data() + 16, 1, head - 16, f) == head - 16;
  }
  std::fclose(f);
  return ok;
}

// Room for `size` bytes in the buffer: its offset, or -1 when there is none
// this step.
int32_t Allocate(int32_t size) {
  Allocator& a = gAlloc;
  if (a.next + size <= a.limit) {
    const int32_t at = a.next;
    a.next += size;
    return at;
  }
  // The tail is too short, so start again at 0 if the space before the oldest block is enough.
  // With next 30000, oldest 12000 and size 5000, 35000 passes 32764, so wrap becomes 30000, next
  // 5000 and limit 12000. Once wrapped, next never exceeds oldest, so a second wrap cannot happen
  // before the first is undone.
  if (a.next > a.oldest && size <= a.oldest) {
    a.wrap = a.next;
    a.next = size;
    a.limit = a.oldest;
    return 0;
  }
  return -1;
}

// Gives back the oldest block (blocks are given back in the order taken).
void GiveBack(int32_t at, int32_t size) {
  Allocator& a = gAlloc;
  // The last block of the upper run is back, so what remains starts at 0 and the full limit
  // applies again. In the example above this happens when the block ending at 30000 returns.
  if (a.wrap != 0 && at + size == a.wrap) {
    a.limit = kBufferLimit;
    a.wrap = 0;
    a.oldest = 0;
  } else if (a.wrap != 0) {
    a.oldest += size;
    a.limit += size;
  } else if (at + size == a.next) {
    // The buffer is now empty, so start again at 0 to have the longest free stretch.
    a.next = 0;
    a.oldest = 0;
  } else {
    a.oldest += size;
  }
}

// A blocking read through its own file handle, used at load time for the list of message names. A
// short read counts as failure.
bool ReadAt(const std::string& path, uint32_t offset, uint32_t size, std::vector<uint8_t>& out) {
  std::FILE* f = POSIXIO_fopenread("AudioSpeech_Read", path.c_str());
  if (!f) return false;
  out.assign(size, 0);
  const bool ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, size, f) == size;
  std::fclose(f);
  return ok;
}

int32_t FindEntry(int32_t kind, int32_t id) {
  // The id test matters because free entries carry id -1, which a search for -1 would otherwise
  // match.
  for (int32_t i = 0; i < kAudioCacheEntries; ++i)
    if (gCache[i].id == id && gCache[i].kind == kind && id >= 0) return i;
  return -1;
}

void FreeEntry(AudioBankCacheEntry& e) {
  // The bank leaves the sound library before the assignment drops the image bytes it was added
  // from.
  if (e.handle >= 0) SNDbankremove(e.handle);
  e = AudioBankCacheEntry{};
}

void StopVoices() {
  for (int32_t& v : gVoices) {
    if (v >= 0) SNDstop(v);
    v = -1;
  }
  gCurrent = -1;
}

// Starts sample 0 of the bank on two voices with the same centred settings. A voice that fails to
// start is stored as -1, which the end test in ServiceStep counts as finished.
void PlayMessage(const AudioSpeechRequest& r, int32_t bank) {
  const AudioLiveLevels& l = AudioCmn_State().live;
  const int32_t* lv = AudioCmn_State().levels;
  int32_t vol;
  // Messages 0 to 3 use the countdown level, the others the speech level. With both factors at 127
  // this gives 127 * 127 * 85 >> 14 = 83, while the other kinds reach 127 * 14964 >> 14 = 115.
  if (r.kind == 2) vol = l.speech * (r.id <= 3 ? lv[kLevelCountdown] : lv[kLevelSpeech]) * 85 >> 14;
  else vol = l.speech * 14964 >> 14;
  for (int32_t& v : gVoices) {
    SNDPLAYPARAMS p;
    SNDparamsinit(&p);
    p.volume = static_cast<int8_t>(std::clamp(vol, 0, 127));
    p.bend = 64;
    p.pan = 64;
    const int32_t h = SNDplay(bank, 0, &p);
    v = h >= 0 ? h : -1;
  }
}

// A reserved cache entry given up (a load that will not come).
void FreeReservation(const AudioSpeechRequest& r) {
  // Null data makes AudioSfx_AddBankToSlot clear the entry, but one that already has a handle is
  // left alone, so calling this for a loaded bank does no harm.
  if (r.kind >= 0 && r.id >= 0) AudioSfx_AddBankToSlot(r.kind, r.id, nullptr, 0);
}

void LoadArchive(int32_t kind, const std::string& name, bool quiet) {
  Archive& a = gArchives[kind];
  // Cleared first, so a failure below leaves an empty index and AudioSpeech_Queue refuses every id
  // of this kind.
  a = Archive{};
  std::vector<uint8_t> dir;
  int64_t fileSize = 0;
  // Installation folder first, then the CD; the archive is read from there.
  std::string path;
  if (!AudioCmn_ResolveData(name, &path) || !ReadDirectory(path, dir, &fileSize)) {
    if (!quiet) std::printf("AudioSpeech_Load(): can't open '%s'\n", name.c_str());
    return;
  }
  a.path = path;
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  int32_t file = 0;
  if (!FILE_open(path.c_str(), FILEMODE_READ, 100, &file)) {
    std::printf("AudioSpeech_Load(): can't open '%s'\n", path.c_str());
    return;
  }
  a.file = file;
  // Looks a name up in the directory. A missing entry, or one reaching past the end of the file,
  // becomes {0, 0}, which the rest of the code treats as absent.
  auto entry = [&](const char* name) -> std::pair<uint32_t, uint32_t> {
    uint32_t off = 0, size = 0;
    if (!BIG_findentry(dir.data(), dir.size(), name, 0, &off, &size) || !BIG_entryfits(off, size, size_t(fileSize)))
      return {0, 0};
    return {off, size};
  };
  if (kind == 1) {
    const int32_t cars = std::clamp(gGameSetup.numCars, 0, 8);
    // Rain takes id 0, then each car has two ids: car c gets 1 + 2c for "lden" and 2 + 2c for
    // "ldex", so car 3 has 7 and 8.
    a.index.push_back(entry("rain.bnk"));
    for (int32_t i = 0; i < 2 * cars; ++i) {
      char name[32];
      const char* tail = i % 2 == 0 ? "lden" : "ldex";
      std::snprintf(name, sizeof(name), "%.4s%s.bnk", gGameSetup.cars[i / 2].soundName, tail);
      std::pair<uint32_t, uint32_t> e = entry(name);
      // A car without its own bank uses the "sd6b" one with the same tail. If that is missing too,
      // the empty entry is still stored so later cars keep their ids.
      if (e.second == 0) {
        std::snprintf(name, sizeof(name), "sd6b%s.bnk", tail);
        e = entry(name);
      }
      a.index.push_back(e);
    }
  } else if (kind == 0) {
    // Track ids come from the names and may have gaps, so the table is filled with empty entries
    // first. If two names give the same id, the later one wins.
    a.index.assign(1000, {0, 0});
    for (int32_t n = 0; n < 100000; ++n) {
      char name[256];
      uint32_t off = 0, size = 0;
      if (!BIG_findentry(dir.data(), dir.size(), nullptr, n, &off, &size)) break;
      if (!BIG_entryname(dir.data(), dir.size(), n, name, sizeof(name))) continue;
      const int32_t id = AudioSpeech_TrackId(name);
      if (id >= 0 && id < 1000 && BIG_entryfits(off, size, size_t(fileSize))) a.index[size_t(id)] = {off, size};
    }
  } else {
    const std::pair<uint32_t, uint32_t> list = entry("oneshots.txt");
    std::vector<uint8_t> text;
    if (list.second == 0 || list.second > (1u << 20) || !ReadAt(path, list.first, list.second, text)) return;
    const std::string t(text.begin(), text.end());
    for (std::string_view n : AudioSpeech_OneShotNames(t)) {
      const std::string name(n);
      const std::pair<uint32_t, uint32_t> e = entry(name.c_str());
      if (e.second == 0) std::printf("can't find '%s'\n", name.c_str());
      // A name that is not found still takes its place, because the message numbers are positions
      // in the list.
      a.index.push_back(e);
    }
  }
}

}  // namespace

const AudioBankCacheEntry& AudioSfx_CacheEntry(int32_t i) { return gCache[std::clamp(i, 0, kAudioCacheEntries - 1)]; }
void AudioSfx_SetCacheClock(int32_t tick) { gClock = tick; }

// Returns the handle of a loaded bank and marks it as used now; otherwise returns -1. With reserve
// false it may evict a bank and queue a load. With reserve true it queues nothing and evicts
// nothing: it refreshes an existing entry or claims a free one for a read the caller handles.
int32_t AudioSfx_RequestBank(int32_t kind, int32_t id, bool reserve) {
  if (kind < 0 || kind > 2 || id < 0) return -1;
  const int32_t found = FindEntry(kind, id);
  if (found >= 0) {
    gCache[found].lastUse = gClock;
    return gCache[found].handle;
  }
  int32_t slot = -1;
  for (int32_t i = 0; i < kAudioCacheEntries && slot < 0; ++i)
    if (gCache[i].id < 0) slot = i;
  if (slot < 0 && !reserve) slot = AudioSfx_EvictBank(kind);
  if (slot < 0) return -1;
  if (!reserve) {
    // At most six bank loads wait at a time, which leaves ring space for messages.
    if (AudioSpeech_CountBankLoads() >= 6) return -1;
    AudioSpeechRequest r;
    r.id = id;
    r.bankLoad = 1;
    r.kind = static_cast<int8_t>(kind);
    if (AudioSpeech_Queue(r) < 0) return -1;
  }
  // The entry is claimed once the request is in the ring. Later calls for the same bank then find
  // it and do not queue a second load.
  gCache[slot].kind = kind;
  gCache[slot].id = id;
  gCache[slot].handle = -1;
  gCache[slot].lastUse = gClock;
  return -1;
}

// Frees one entry and returns its index, or -1. The first choice is the least recently used entry
// idle for more than 16 ticks: at clock 100 a last use of 83 qualifies and 84 does not.
int32_t AudioSfx_EvictBank(int32_t kind) {
  int32_t pick = -1;
  for (int32_t i = 0; i < kAudioCacheEntries; ++i) {
    const AudioBankCacheEntry& e = gCache[i];
    if (e.id >= 0 && e.lastUse < gClock - 16 && (pick < 0 || e.lastUse < gCache[pick].lastUse)) pick = i;
  }
  // With nothing idle long enough, a bank of a lower kind gives way, so a message (2) can displace
  // a track bank (0) but not the reverse. The loop does not stop at a match, so the highest such
  // index is taken.
  if (pick < 0)
    for (int32_t i = 0; i < kAudioCacheEntries; ++i)
      if (gCache[i].id >= 0 && gCache[i].kind < kind) pick = i;
  if (pick >= 0) FreeEntry(gCache[pick]);
  return pick;
}

// Fills an entry reserved earlier. Without a reservation, or with a bank already loaded, it does
// nothing.
void AudioSfx_AddBankToSlot(int32_t kind, int32_t id, const uint8_t* data, int32_t size) {
  const int32_t i = FindEntry(kind, id);
  if (i < 0 || gCache[i].handle >= 0) return;
  AudioBankCacheEntry& e = gCache[i];
  if (size <= 0 || !data) {
    e = AudioBankCacheEntry{};
    return;
  }
  // The bytes are copied because the read buffer space is handed out again, and the bank is added
  // from this copy, which lives as long as the entry.
  e.image.assign(data, data + size);
  int32_t h = -1;
  const int32_t r = SNDbankadd(&h, e.image.data(), e.image.size());
  if (r == 8 || r == 7) {
    e.handle = h;
    e.lastUse = gClock;
    return;
  }
  if (kind == 2) std::printf("SNDbankadd failed on speech!\n");
  if (h >= 0 && r >= 0) SNDbankremove(h);
  e = AudioBankCacheEntry{};
}

void AudioSfx_FreeCachedBanks() {
  for (AudioBankCacheEntry& e : gCache) FreeEntry(e);
}

bool AudioSpeech_HasEntry(int32_t kind, int32_t id) {
  // The count is 0 for a kind outside 0 to 2, so the archive table is not indexed with a bad kind.
  return id >= 0 && id < AudioSpeech_EntryCount(kind) && gArchives[kind].index[size_t(id)].second > 0;
}

int32_t AudioSpeech_EntryCount(int32_t kind) {
  return kind >= 0 && kind <= 2 ? static_cast<int32_t>(gArchives[kind].index.size()) : 0;
}

// "track012.bnk" is cut to "012.bnk" and gives 12. Leading spaces and a sign are accepted, and
// reading stops at the first character that is not a digit.
int32_t AudioSpeech_TrackId(const char* name) {
  const size_t n = std::strlen(name);
  const char* p = name + (n > 7 ? n - 7 : 0);   // shorter names: the whole name
  while (*p == ' ') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && v < 100000000) v = v * 10 + (*p++ - '0');
  return static_cast<int32_t>(neg ? -v : v);
}

// The views point into text, so the caller must keep it alive while using them. Whatever lies
// between a closing quote and the next opening one is ignored.
std::vector<std::string_view> AudioSpeech_OneShotNames(std::string_view text) {
  std::vector<std::string_view> names;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find('"', at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) break;   // an odd quote ends the list
    names.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return names;
}

namespace {
// Forgets all requests and buffer blocks without waiting, so no read may still be on its way;
// AudioSpeech_Flush sees to that first.
void ResetQueue() {
  for (AudioSpeechRequest& r : gRing) r = AudioSpeechRequest{};
  gWrite = gLoad = gDone = gPlay = 0;
  gInFlight = 0;
  gAlloc = Allocator{};
}

void CloseArchives() {
  for (Archive& a : gArchives) {
    if (a.file) FILE_close(a.file, 100);
    a = Archive{};
  }
}

// A replay running two ticks a step reads and speaks nothing.
bool FastReplay() { return Replay_Mode() >= 2 && Replay_Speed() == 3; }

// Finishes the request at the completion index; false while its read is
// still on its way.
bool CompleteOne() {
  AudioSpeechRequest& r = gRing[gDone];
  if (r.bufferOffset >= 0) {
    bool good = false;
    if (r.fileOp != 0) {
      const int32_t status = FILESYS_opstatus(r.fileOp);
      // Still reading: nothing has been changed, so the next call can try the same request again.
      if (status == 0) return false;
      const int64_t got = FILESYS_completeop(r.fileOp);
      good = status == 1 && got == r.size;
      r.fileOp = 0;
      --gInFlight;
    }
    const uint8_t* data = gBuffer.data() + r.bufferOffset;
    // The length test comes first so that the five bytes examined belong to this request. A
    // request whose read could not be queued arrives here with good still false.
    good = good && r.size >= 5 && std::memcmp(data, "BNKl", 4) == 0 && data[4] == 4;
    if (r.kind >= 0 && !good) {
      // A bad or short read: the id is not asked for again this race.
      if (r.bankLoad) FreeReservation(r);
      // Emptying the index entry makes AudioSpeech_Queue and AudioSpeech_HasEntry reject the id
      // until the archives are loaded again.
      if (r.id >= 0 && size_t(r.id) < gArchives[r.kind].index.size()) gArchives[r.kind].index[size_t(r.id)] = {0, 0};
    } else if (r.kind >= 0) {
      // Asking with reserve false lets an old bank be evicted if the cache had no free entry when
      // the read began. A bank loaded in the meantime is kept and this data dropped.
      if (AudioSfx_RequestBank(r.kind, r.id, false) < 0) AudioSfx_AddBankToSlot(r.kind, r.id, data, r.size);
    }
    // Cancelled requests return their space too. Completion follows ring order, the order in which
    // StartLoads allocated, as GiveBack requires.
    GiveBack(r.bufferOffset, r.size);
    r.bufferOffset = -1;
  } else if (r.bankLoad || (r.id >= 0 && r.kind >= 0)) {
    FreeReservation(r);
  }
  gDone = (gDone + 1) % kAudioSpeechRing;
  return true;
}

// Queues the reads of the waiting requests, at most 8 ahead of the
// completion index.
void StartLoads() {
  if (AudioMusic_GetStreamPosition() < AudioMusic_GetPreloadTarget()) return;
  while (gLoad != gWrite && Ahead(gDone, gLoad) < 8) {
    AudioSpeechRequest& r = gRing[gLoad];
    if (r.kind < 0) {
      r.bufferOffset = -1;
      if (r.bankLoad) FreeReservation(r);
      r.id = -1;
      gLoad = (gLoad + 1) % kAudioSpeechRing;
      continue;
    }
    if (!r.bankLoad) {
      // The bank of this message is already cached, so no read is needed; bufferOffset stays -1
      // and completion just passes over it. Otherwise this call reserves an entry if one is free.
      if (AudioSfx_RequestBank(r.kind, r.id, true) >= 0) {
        gLoad = (gLoad + 1) % kAudioSpeechRing;
        continue;
      }
    }
    // Sounds of a muted group are not read: messages depend on the speech level, the other kinds
    // on the ambient level.
    const int32_t level = r.kind == 2 ? AudioCmn_State().live.speech : AudioCmn_State().live.ambient;
    const Archive& a = gArchives[r.kind];
    if (!gBuffer.empty() && level > 0 && AudioCmn_Running() && a.file != 0 && r.size >= 1 &&
        r.size <= kBufferLimit && !FastReplay()) {
      const int32_t at = Allocate(r.size);
      // gLoad stays on this request, so reads and buffer blocks keep ring order.
      if (at < 0) return;   // no room: the rest waits for the next step
      // Overwrites what an earlier bank left here, so a read that delivers nothing cannot pass the
      // "BNKl" test on old data.
      std::memcpy(gBuffer.data() + at, "FAIL", std::min<int32_t>(4, r.size));
      r.bufferOffset = at;
      r.fileOp = FILE_queueread(a.file, r.offset, gBuffer.data() + at, r.size, 100, nullptr);
      // A read that cannot be queued completes as a bad load.
      if (r.fileOp != 0) ++gInFlight;
    } else {
      r.bufferOffset = -1;
      if (r.bankLoad) FreeReservation(r);
      // With id -1 a message finds no bank when its turn comes and is dropped in silence.
      r.id = -1;
    }
    gLoad = (gLoad + 1) % kAudioSpeechRing;
  }
}

void ServiceStep() {
  // A message ends when both voices have less than 5 hundredths left.
  if (gCurrent >= 0) {
    // Refreshes the last use so the bank is not evicted as idle while its voices play.
    AudioSfx_RequestBank(gCurrentRequest.kind, gCurrentRequest.id, true);
    bool ending = true;
    for (int32_t v : gVoices)
      if (v >= 0 && !SNDdone(v) && SNDtimeleft(v) >= 5) ending = false;
    if (ending) {
      gVoices[0] = gVoices[1] = gCurrent = -1;
      gCurrentRequest = AudioSpeechRequest{};
    }
  }
  // Banks of messages still to speak are kept from eviction.
  for (int32_t i = gPlay; i != gWrite; i = (i + 1) % kAudioSpeechRing)
    if (!gRing[i].bankLoad && gRing[i].kind >= 0) AudioSfx_RequestBank(gRing[i].kind, gRing[i].id, true);
  if (gDone != gLoad) CompleteOne();
  // Speak the next finished request, unless a message queued with it is
  // still loading: a run of messages loads whole before its first speaks.
  while (gPlay != gWrite && gPlay != gDone) {
    const AudioSpeechRequest& pending = gRing[gDone];
    // With messages at 0, 1 and 2 and gDone at 2, message 0 waits; once gDone reaches 3 and equals
    // gWrite, it speaks. A bank load at gDone does not hold speech back, nor does a message 17 or
    // more places ahead.
    if (gDone != gWrite && !pending.bankLoad && pending.kind >= 0 && Ahead(gPlay, gDone) < 17) break;
    AudioSpeechRequest& r = gRing[gPlay];
    // Bank loads have done their work on completion, so they and cancelled requests just leave the
    // ring. A fast replay drops its messages here too.
    if (r.kind < 0 || r.bankLoad || FastReplay()) {
      r = AudioSpeechRequest{};
      gPlay = (gPlay + 1) % kAudioSpeechRing;
      continue;
    }
    if (gCurrent >= 0) break;
    gCurrent = r.id;
    gCurrentRequest = r;
    const int32_t bank = AudioSfx_RequestBank(r.kind, r.id, true);
    // Without a loaded bank the message is skipped, not retried, so one failure cannot block those
    // behind it.
    if (bank >= 0) PlayMessage(r, bank);
    else gCurrent = -1;
    r = AudioSpeechRequest{};
    gPlay = (gPlay + 1) % kAudioSpeechRing;
    break;
  }
  // Runs last, so the buffer space and the place in the window of eight freed by this step's
  // completion can be used at once.
  StartLoads();
}

}  // namespace

void AudioSpeech_Load() {
  AppTrace_Add("AudioSpeech_Load");
  // The flush must come before the archives close, since reads on their way use their file handles
  // and the buffer assigned below.
  AudioSpeech_Flush();
  CloseArchives();
  if (!AudioCmn_Running()) return;
  const std::string snd = AudioCmn_SoundDir();
  const char* sp = InstallPaths_Get(31);
  LoadArchive(1, snd + "zzzwzzz.viv", false);
  LoadArchive(0, snd + "track.viv", true);
  LoadArchive(2, std::string(sp ? sp : "") + "zzzxeng.viv", false);
  gBuffer.assign(kBufferBytes, 0);
}

// Drops all requests and stops speech, but keeps cached banks and open archives. It can block
// until the reads already started have landed.
void AudioSpeech_Flush() {
  // Banks reserved for loads that will not finish are given up.
  for (int32_t i = gDone; i != gWrite; i = (i + 1) % kAudioSpeechRing)
    if (gRing[i].bankLoad) FreeReservation(gRing[i]);
  if (gInFlight > 0) {
    // Cancelled kinds make CompleteOne discard the data, so it neither enters the cache nor marks
    // ids as bad.
    for (int32_t i = gPlay; i != gWrite; i = (i + 1) % kAudioSpeechRing) gRing[i].kind = -1;
    // The reads on their way land before their buffer space is reused.
    while (gDone != gLoad)
      if (!CompleteOne()) {
        if (gRing[gDone].fileOp != 0) FILESYS_waitop(gRing[gDone].fileOp);
        SYNCTASK_run(0);
      }
  }
  StopVoices();
  gCurrentRequest = AudioSpeechRequest{};
  ResetQueue();
  RefreshState();
}

// Cached banks stay loaded; AudioSfx_FreeCachedBanks releases those.
void AudioSpeech_Free() {
  AppTrace_Add("AudioSpeech_Free");
  AudioSpeech_Flush();
  CloseArchives();
  gBuffer.clear();
  gBuffer.shrink_to_fit();
}

void AudioSpeech_WaitReads() {
  // Waits without completing, so the in-flight count stays the same until service steps finish the
  // requests, one a step.
  for (int32_t i = gDone; i != gLoad; i = (i + 1) % kAudioSpeechRing)
    if (gRing[i].fileOp != 0) FILESYS_waitop(gRing[i].fileOp);
}

int32_t AudioSpeech_ReadsInFlight() { return gInFlight; }

// The voices run on at volume 0, so the message remains current until they end and those behind it
// still wait.
void AudioSpeech_Silence() {
  for (int32_t v : gVoices)
    if (v >= 0) SNDvol(v, 0);
}

// Returns the ring index, or -1 when refused. Archive position, size and read state are filled in
// here, so a caller needs to set just id, kind and bankLoad.
int32_t AudioSpeech_Queue(const AudioSpeechRequest& in) {
  // Refuses once 33 requests wait to start reading. One ring slot is kept empty, because gWrite
  // equal to gPlay has to mean an empty ring.
  if (Ahead(gLoad, gWrite) > 32 || (gWrite + 1) % kAudioSpeechRing == gPlay) return -1;
  if (in.kind < 0 || in.kind > 2 || in.id < 0 || in.id >= AudioSpeech_EntryCount(in.kind)) return -1;
  const auto& e = gArchives[in.kind].index[size_t(in.id)];
  if (e.second == 0) return -1;
  AudioSpeechRequest r = in;
  r.offset = int32_t(e.first);
  r.size = int32_t(e.second);
  r.bufferOffset = -1;
  r.fileOp = 0;
  const int32_t at = gWrite;
  gRing[at] = r;
  gWrite = (gWrite + 1) % kAudioSpeechRing;
  RefreshState();
  return at;
}

int32_t AudioSpeech_CountBankLoads() {
  int32_t n = 0;
  // Counts from gPlay, so a finished load stuck behind a waiting message still counts towards the
  // limit in AudioSfx_RequestBank.
  for (int32_t i = gPlay; i != gWrite; i = (i + 1) % kAudioSpeechRing)
    if (gRing[i].bankLoad && gRing[i].kind >= 0) ++n;
  return n;
}

void AudioSpeech_Service() {
  ServiceStep();
  RefreshState();
}

// The reference is writable, but the next queue, service or flush step overwrites what is put
// there.
AudioSpeechState& AudioSpeech_State() { return gState; }

namespace {
AudioSpeechSayObserver gSayObserver = nullptr;
// Uses the default kind 2, a spoken message. The observer is told even when the queue refuses the
// request.
void Say(int32_t id) {
  AudioSpeechRequest r;
  r.id = id;
  const bool queued = AudioSpeech_Queue(r) >= 0;
  if (gSayObserver) gSayObserver(id, queued);
}
}  // namespace

void AudioSpeech_SayCountdown(int32_t step) {
  if (AppTrace_Enabled()) {
    char name[40];
    std::snprintf(name, sizeof(name), "AudioSpeech_SayCountdown %d", step);
    AppTrace_Add(name);
  }
  // Silent in replay modes 2 and up and in game types 6 to 8. The trace entry above is still made,
  // but the observer hears nothing.
  if (gGameSetup.replay >= 2 || (gGameSetup.feGameType >= 6 && gGameSetup.feGameType <= 8)) return;
  Say(step);
}

int32_t AudioSpeech_Current() { return gCurrent; }

void AudioSpeech_SetSayObserver(AudioSpeechSayObserver observer) { gSayObserver = observer; }

namespace {
int32_t Bit() { return static_cast<int32_t>(MATH_rand() & 1u); }
// n must be above 0, as it is the divisor.
int32_t Below(int32_t n) { return static_cast<int32_t>(MATH_rand() % uint32_t(n)); }
}  // namespace

int32_t AudioSpeech_GapMessage(int32_t g) {
  if (g > 30) return 38;
  if (g >= 13) return 39;
  if (g >= 7) return 40;
  // Gaps of 6 down to 1 have a message each: 6 gives 41 and 1 gives 46. Zero to -4 share 47, and
  // anything lower gives 48.
  if (g >= 1) return 41 + (6 - g);
  if (g >= -4) return 47;
  return 48;
}

void AudioSpeech_SayEraVerdict(int32_t v) {
  if (v >= 0 && v <= 2) Say(4 + v);
}
void AudioSpeech_SayFinishPosition(int32_t p) {
  // The first and last places have two variants each (7 or 8, 15 or 16), while places 1 to 6 map
  // to the single messages 9 to 14.
  if (p == 0) Say(7 + Bit());
  else if (p >= 1 && p <= 6) Say(8 + p);
  else if (p == 7) Say(15 + Bit());
}
void AudioSpeech_SayLastPlace() { Say(17 + Bit()); }
void AudioSpeech_SayPodium(int32_t p) {
  // The two sets of three lie one after the other, so place 2 gives 34 or 37.
  if (p >= 0 && p <= 2) Say(32 + p + 3 * Bit());
}
void AudioSpeech_SayGap(int32_t g) { Say(AudioSpeech_GapMessage(g)); }
void AudioSpeech_SayBestLap() { Say(49 + Below(4)); }
void AudioSpeech_SayLapPosition(int32_t p) {
  if (p < 0 || p > 7) return;
  // Position 7 has two variants in each set, which is why the sets lie 9 apart and not 8: it picks
  // from 60, 61, 69 and 70, while position 0 picks 53 or 62.
  Say(53 + p + 9 * Bit() + (p == 7 ? Bit() : 0));
}
void AudioSpeech_SayLapGap(int32_t g) {
  // Gaps of 12 and more share a message: 1 gives 72 or 85, and 12 or above gives 83 or 96. Zero or
  // less says nothing.
  if (g > 0) Say(71 + std::min(g, 12) + 13 * Bit());
}
void AudioSpeech_SayPlaced() { Say(97); }
void AudioSpeech_SayWin() { Say(98 + Bit()); }
void AudioSpeech_SayLoss() { Say(100 + Below(7)); }
void AudioSpeech_SayFinalLap() { Say(107 + Below(6)); }
void AudioSpeech_SayRecord() { Say(113 + Below(12)); }
void AudioSpeech_SayTrackRecord() { Say(125 + Below(5)); }
void AudioSpeech_SayLap(int32_t n) {
  // Two sets of eight: lap value 0 gives 132 or 140, and 7 gives 139 or 147. Values outside 0 to 7
  // are ignored.
  if (n >= 0 && n <= 7) Say(132 + n + 8 * Bit());
}
void AudioSpeech_SayTournamentNext() { Say(156 + Bit()); }
void AudioSpeech_SayStandings() { Say(158); }
void AudioSpeech_SayFinished() { Say(160); }
