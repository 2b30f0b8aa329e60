// On-demand banks and speech.  Three sets of small banks stay in BIG
// archives and are read when a sound needs them: track banks (kind 0, the
// sound folder's "track.viv", id = the number the entry name ends in), two
// banks per car and a rain bank (kind 1, "zzzwzzz.viv"), and spoken
// one-shot messages (kind 2, the speech folder's "zzzxeng.viv", one entry
// per name listed in its "oneshots.txt").  A cache of 32 banks keyed by
// (kind, id) evicts the least recently used; a ring of 64 requests serves
// bank loads and messages, and one message speaks at a time.
//
// The archives stay open on the file system; each load is an asynchronous
// read on a file device thread into a 32 KB ring buffer ("CopSpeakBuf"), at
// most 8 ahead of the oldest unfinished one, started only while music is
// not filling its stream.  The service step (main thread) finishes one read
// a step: data not starting with "BNKl" (or a read that failed or could
// not be queued) marks the id bad for the race.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

constexpr int32_t kAudioCacheEntries = 32;
constexpr int32_t kAudioSpeechRing = 64;

struct AudioBankCacheEntry {
  int32_t kind = 0, id = -1, handle = -1, lastUse = 0;
  std::vector<uint8_t> image;
};

struct AudioSpeechRequest {
  int32_t id = -1;
  int32_t offset = 0, size = 0;   // the entry in its archive
  int32_t bufferOffset = -1;      // where its data lands in the buffer
  uint32_t fileOp = 0;            // the read on its way (0 none)
  int8_t bankLoad = 0;
  int8_t kind = 2;   // -1 cancelled
};

const AudioBankCacheEntry& AudioSfx_CacheEntry(int32_t index);
// The race tick the cache counts uses by (tests may set it).
void AudioSfx_SetCacheClock(int32_t tick);
int32_t AudioSfx_EvictBank(int32_t kind);
void AudioSfx_AddBankToSlot(int32_t kind, int32_t id, const uint8_t* data, int32_t size);
void AudioSfx_FreeCachedBanks();

// True when the kind's archive holds a non-empty entry for the id.
bool AudioSpeech_HasEntry(int32_t kind, int32_t id);
// Archive entries of a kind (0 when the archive is not open).
int32_t AudioSpeech_EntryCount(int32_t kind);
// The id a track bank's entry name gives: the number at the start of its
// last seven characters (0 when none).
int32_t AudioSpeech_TrackId(const char* name);
// The quoted names of "oneshots.txt", in order (an unclosed quote ends the
// list).
std::vector<std::string_view> AudioSpeech_OneShotNames(std::string_view text);

// What the race end waits for: the spoken messages queued and the two
// speech voices (-1 idle).  A snapshot the queue, service and flush steps
// refresh; tests may set it to stand for speech in progress.
struct AudioSpeechState {
  int32_t queued = 0;
  int32_t voice[2] = {-1, -1};
};
AudioSpeechState& AudioSpeech_State();

void AudioSpeech_Load();
// Waits until every read on its way has landed (the next service steps
// finish them); tests use it to step without timing.
void AudioSpeech_WaitReads();
int32_t AudioSpeech_ReadsInFlight();
void AudioSpeech_Free();
void AudioSpeech_Flush();
void AudioSpeech_Silence();
int32_t AudioSpeech_Queue(const AudioSpeechRequest& request);
int32_t AudioSpeech_CountBankLoads();
void AudioSpeech_Service();
// The message events: each maps a situation to a message number of
// "oneshots.txt" and queues it (r below is a random bit).
void AudioSpeech_SayCountdown(int32_t step);           // step 0..3
void AudioSpeech_SayEraVerdict(int32_t verdict);        // 4 + v
void AudioSpeech_SayFinishPosition(int32_t place);      // place 0..7 (place - 1)
void AudioSpeech_SayLastPlace();                        // 17 + r
void AudioSpeech_SayPodium(int32_t place);              // 32 + p + 3r
void AudioSpeech_SayGap(int32_t gap);                   // 38..48 by the gap in seconds
void AudioSpeech_SayBestLap();                          // 49..52
void AudioSpeech_SayLapPosition(int32_t position);      // 53 + p + 9r
void AudioSpeech_SayLapGap(int32_t gap);                // 71 + min(g, 12) + 13r
void AudioSpeech_SayPlaced();                           // 97
void AudioSpeech_SayWin();                              // 98 + r
void AudioSpeech_SayLoss();                             // 100..106
void AudioSpeech_SayFinalLap();                         // 107..112
void AudioSpeech_SayRecord();                           // 113..124
void AudioSpeech_SayTrackRecord();                      // 125..129
void AudioSpeech_SayLap(int32_t lap);                   // 132 + n + 8r
void AudioSpeech_SayTournamentNext();                   // 156 + r
void AudioSpeech_SayStandings();                        // 158
void AudioSpeech_SayFinished();                         // 160
// Watches the message events: each event's message number and whether the
// queue took it (tests; null: none).  Main thread only.
using AudioSpeechSayObserver = void (*)(int32_t id, bool queued);
void AudioSpeech_SetSayObserver(AudioSpeechSayObserver observer);
// The message number of a gap in seconds (AudioSpeech_SayGap).
int32_t AudioSpeech_GapMessage(int32_t gap);
// The message being spoken (-1 none).
int32_t AudioSpeech_Current();
