// Replays.  A race is a function of its set-up and of the humans' control
// frames, so a replay is the game-setup block plus every human car's frame
// of every even tick, run-length coded into a 100 KB buffer.  De-init saves
// the image as "replay.rpl" in the save folder (every de-init replaces that
// file: it is the last race); the HUD can save it under a name of its own.
// A replay plays back as a race started with REPLAY 2.
//
// File (118312 bytes, little-endian): the 15908-byte game-setup block with
// REPLAY 2, the final tick (32-bit), the frame buffer.  Buffer: blocks of 8
// frames of one human car, then a 0 byte.  A block is plane 0 (8 bytes:
// steering + 64, bit 7 .RAMPS), then planes 1 (throttle, bit 7 .RAMPG),
// 2 (brake, bit 7 .RAMPB) and 3 (byte 0 of the frame) each as a chunk: a
// length byte (the chunk's length with itself, 2..9) and the run-length
// coding of the plane's 8 bytes: a run of 3 or more equal bytes as 0xFF,
// count, byte; other bytes as they are.  Two humans' blocks alternate.
//
// Frames are recorded as the simulation uses them: steering is held to
// -63..63 and throttle and brake to 0..127 before the car reads the frame
// (the 7-bit fields cannot hold more, and steering -64 would write the
// buffer's end byte), so a playback drives exactly the race that was run.
//
// A file is outside input: its set-up block's texts are terminated and the
// block must pass the race checks before it replaces the game set-up; the
// decoder stops at the end of the buffer and at any malformed chunk (the
// playback then ends as if the data had run out).  Names (REPLAY_FILENAME,
// the HUD's save name) must be plain file names: replays stay in the save
// folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"

constexpr size_t kReplayBufferSize = 102400;
constexpr size_t kReplayImageSize = kGameSetupBlockSize + 4 + kReplayBufferSize;  // 118312
constexpr int32_t kReplayHumans = 2;
constexpr int32_t kReplayBlockFrames = 8;
constexpr size_t kReplayChunkMax = 9;
constexpr const char* kReplayDefaultName = "replay.rpl";

// Replay modes.
enum ReplayMode : int32_t {
  kReplayRecording = 0,
  kReplayRecordingFull = 1,
  kReplayPlaying = 2,
  kReplayPlaybackEnded = 3,
};

struct ReplayImage {
  GameSetupBlock setup;
  int32_t finalTick = 0;
  uint8_t buffer[kReplayBufferSize];
};

// ---- the codec ----
// Codes one plane of 8 bytes as a chunk (length byte first); returns the
// chunk's length (2..9).
size_t Replay_EncodePlane(const uint8_t plane[8], uint8_t* out);
// Decodes one chunk from data (avail bytes readable) into plane; false for a
// chunk that is cut short, has a length outside 2..9, or does not give
// exactly 8 bytes.  *used is the chunk's length.
bool Replay_DecodeChunk(const uint8_t* data, size_t avail, uint8_t plane[8], size_t* used);

// The image as file bytes, and back (false, reported, for a file shorter
// than the set-up block and final tick; a shorter buffer reads as ending
// where the file ends).  Texts of the block are terminated on reading.
std::vector<uint8_t> Replay_ImageBytes(const ReplayImage& image);
bool Replay_ImageFromBytes(const uint8_t* data, size_t size, ReplayImage* image);

// ---- the race's calls ----
// Before a race's set-up checks, with REPLAY 2: loads the file and takes its
// set-up (keeping this machine's display and audio settings), so the checks
// and the race see the replayed race.  False, with REPLAY 0 and the set-up
// left as it was, when there is no replay or its set-up cannot be raced.
bool Replay_TakeSetup();
// Whether the replay file `name` of the save folder can be played here (read,
// decoded, its race set up); false with the reason for the player in *why.
bool Replay_CheckFile(const char* name, std::string* why);
// Race start-up: the mode from REPLAY; a playback takes the replay's set-up
// (unless Replay_TakeSetup took it already).
void Replay_Start();
// Before every run: recording starts over, or playback from the start.
void Replay_Restart();
// Race de-init: the image as "replay.rpl" in the save folder.
void Replay_Save();
// The same under a name in the save folder; false when the name is not a
// plain file name (an error) or the file cannot be saved (a warning, kept
// for the player to be told).
bool Replay_SaveAs(const char* name);
// Reads "<save folder><REPLAY_FILENAME>", else "replay.rpl"; with neither
// the mode becomes 0 (the race runs and records).  False then.
bool Replay_Load();
// The HUD's playback commands (0 play, 1 stop and exit, 2 stop, 3 pause,
// 4..7 speeds, 8 next camera, 9 and 10 next and previous human car).
void Replay_Command(int32_t command);
void Replay_UpdateTrackCameras(bool select);
void Replay_SelectTrackCamera(int32_t cameraId);

int32_t Replay_Mode();
// True while the current run of the race records (its cars race for
// results); false while it plays a replay back.
bool Replay_RunRecorded();
// True when this race started as the playback of a replay file (REPLAY 2),
// false when it was raced (and perhaps played back after).
bool Replay_StartedAsPlayback();
// True when a playback has run every tick the race recorded (its final
// tick): the race ends there, where the recorded one ended.
bool Replay_PlaybackAtEnd(int32_t tick);
void Replay_SetMode(int32_t mode);
// The REPLAY_FILENAME setup key: the saved replay Replay_Load reads, a plain
// file name in the save folder of at most 63 characters (empty by default:
// none).  It holds longer texts so that such a name is refused whole.
using ReplayFileName = char[256];
ReplayFileName& Replay_FileName();
// Playback speed: 0 half, 1 quarter, 2 normal, 3 double.
int32_t Replay_Speed();
void Replay_SetSpeed(int32_t speed);
bool Replay_StopRequest();
bool Replay_PauseToggle();
// One frame of a paused playback: while set, the race camera moves as if
// the playback ran; it clears the flag after every update.
bool Replay_SingleStep();
void Replay_SetSingleStep(bool on);
int32_t Replay_ViewedCar();
int32_t Replay_CameraIndex();
// The playback's camera choice: a camera mode, or 20 for the track's camera
// sequence (its trigger zones choose the cameras).
int32_t Replay_CameraChoice();
void Replay_SetCameraChoice(int32_t choice);
ReplayImage& Replay_Image();
size_t Replay_WritePosition();

// ---- the race's state check ----
// A hash of every car's state; Race_Tick hands it over after each tick.  A
// recorded run keeps one per tick; a playback compares its own with them.
uint32_t Replay_StateHash();
// After each tick: the state check, and every car's replay steering (its
// front wheels' drawn steer), which the car drawing takes while REPLAY is 2
// or 3.  Nothing of it is stored in the file: a playback runs the race again.
void Replay_NoteTick(int32_t tick);
// Ticks compared in the last playback and the first tick that differed
// (-1 none).
struct ReplayCheck {
  int32_t compared = 0;
  int32_t firstDifference = -1;
};
ReplayCheck Replay_PlaybackCheck();
