/*
 * Records the control frames of the human cars during a race and feeds them back to the same cars
 * to play the race again. The per-car callback collects frames in blocks of eight, which are
 * packed into the image's buffer while recording and unpacked from it in the same order while
 * playing. Replay_Start picks the mode and the set-up, Replay_Restart prepares the buffer and
 * positions for each run, and Replay_Save closes the run and writes the image. Playback commands
 * steer speed, pause, viewed car and camera. A hash of the car state per tick shows whether a
 * playback follows the recorded run.
 */
#include "game/common/app/replay.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/race_progress.h"
#include "game/common/app/race_progress_car.h"
#include "game/common/app/race_session.h"
#include "game/common/app/race_setup.h"
#include "game/common/app/setup_keys.h"
#include "game/common/render/render_race.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_trigger.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr size_t kReplayNameMax = 63;       // the longest plain file name
// Why a replay's name is refused when it is not plain (a space or tab in it,
// a folder, a leading '.').
constexpr const char* kNotPlainName = "is not a plain file name (letters, digits, '_', '-' and '.')";
// A plane packs to at most 17 bytes (a length byte, then 0xFF alternating with another value: 4 *
// 3 + 4), so a block needs at most 8 + 3 * 17 = 59.
constexpr size_t kBlockBudget = 128;        // room a block needs before it is written
// A length byte and eight runs of one frame, three bytes each.
constexpr size_t kChunkLimit = 1 + 3 * 8;   // the longest chunk the decoder takes
constexpr uint8_t kRunMarker = 0xFF;
// The order in which NextCamera steps through the cameras; gCameraIndex points into it, and entry
// 0 is the track cameras.
constexpr int32_t kCameraTable[9] = {20, 10, 11, 8, 9, 6, 4, 15, 0};
constexpr int32_t kTrackCameras = 20;
constexpr int32_t kChaseCamera = 10;
constexpr int32_t kTrackCameraView = 3;
constexpr int32_t kRaisedCamera = 11;
// 4194304 ticks at 64 per second are 65536 s; at 4 bytes a hash the list stays within 16 MiB.
constexpr size_t kHashesKept = size_t(1) << 22;  // 18 hours of ticks
constexpr int kTrackFolder = 6;  // the install path of the track packs

// Eight frames of one human car, stored by field: steering, throttle, brake, action. The top bit
// of the first three planes carries the car's ramp flags. k is the next frame to record or play, 0
// to 7.
struct HumanBlock {
  uint8_t planes[4][kReplayBlockFrames];
  int32_t k;
};

ReplayImage gImage;
int32_t gMode = kReplayRecording;
int32_t gSpeed = 2;
bool gPause = false, gStop = false;
bool gSingleStep = false;
int32_t gCameraIndex = 0;
bool gCameraChanged = false;
int32_t gViewedCar = 0;
int32_t gCameraMode = kChaseCamera;
// Lets Replay_SelectTrackCamera force the chase camera only once per race start in a positional
// game.
bool gPositionalSwitched = false;
size_t gWritePos = 0, gReadPos = 0;
HumanBlock gBlocks[kReplayHumans];
bool gUnflushed = false;       // the recorded run may end inside a block
// Kept apart from gMode, because command 0 changes the mode to playing before FlushBlocks asks
// whether the buffer had filled.
bool gRecordingFull = false;
bool gRunRecorded = true;
int32_t gRecordedTicks = 0;    // ticks the recorded run has run
bool gDecodeReported = false;
ReplayFileName gFileName = {};  // REPLAY_FILENAME
// The playback's set-up was taken from the file (Replay_TakeSetup) and waits
// for Replay_Start.
bool gTaken = false;
// This race started as a playback (REPLAY 2), not as a race played back.
bool gStartedPlaying = false;
std::vector<uint32_t> gHashes;  // the recorded run's state by tick
ReplayCheck gCheck;

// An ended playback still counts as playing, so the callback does not begin recording over the
// data once the frames run out.
bool Playing() { return gMode == kReplayPlaying || gMode == kReplayPlaybackEnded; }

std::string SaveFolder() {
  const char* dir = InstallPaths_Get(kInstallPathSave);
  return dir ? dir : "";
}

bool AbsolutePath(const std::string& p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); }

// The save folder comes from install.txt (the player's own set-up); the
// name joined to it is a plain file name.  A replay that cannot be saved is
// a warning (kept for the player to be told): the game goes on.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  const int64_t size = static_cast<int64_t>(bytes.size());
  return AbsolutePath(path) ? FILE_save(path.c_str(), bytes.data(), size) != 0
                            : DataPath_SaveFile(path.c_str(), bytes.data(), size) != 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  // Sized for a whole image before the load and cut afterwards to the bytes that were read.
  out->assign(kReplayImageSize, 0);
  int64_t got = 0;
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (AbsolutePath(path)) {
    if (!FILE_exists(path.c_str())) return false;
    got = FILE_loadatquiet(path.c_str(), out->data(), static_cast<int64_t>(kReplayImageSize));
  } else {
    if (!DataPath_FileExists(path.c_str())) return false;
    got = DataPath_LoadFileAt(path.c_str(), out->data(), static_cast<int64_t>(kReplayImageSize));
  }
  if (got <= 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

// Frames as the simulation may use them: the 7-bit fields of the planes
// hold steering -63..63 and throttle and brake 0..127.
ControlState ClampFrame(ControlState f) {
  if (f.steering < -63) f.steering = -63;
  if (f.steering > 63) f.steering = 63;
  if (f.throttle > 127) f.throttle = 127;
  if (f.brake > 127) f.brake = 127;
  return f;
}

// Appends the block; false when the buffer has no room for it.
bool WriteBlock(const HumanBlock& b) {
  // The test leaves at least one byte behind the block. Replay_Restart zeroed the buffer, so that
  // byte is 0 and tells ReadBlock where the data ends.
  if (gWritePos + kBlockBudget > kReplayBufferSize - 1) return false;
  std::memcpy(gImage.buffer + gWritePos, b.planes[0], kReplayBlockFrames);
  // The steering plane is stored unpacked, so the block's first byte is a steering byte;
  // RecordFrame never makes that 0.
  gWritePos += kReplayBlockFrames;
  for (int p = 1; p < 4; ++p) gWritePos += Replay_EncodePlane(b.planes[p], gImage.buffer + gWritePos);
  return true;
}

// Blocks carry no car number: playback must ask for them in the order in which they were written.
// gReadPos moves on only when the whole block has been decoded.
bool ReadBlock(HumanBlock& b) {
  const uint8_t* buf = gImage.buffer;
  if (gReadPos >= kReplayBufferSize || buf[gReadPos] == 0) return false;
  size_t pos = gReadPos;
  bool ok = pos + kReplayBlockFrames <= kReplayBufferSize;
  if (ok) {
    std::memcpy(b.planes[0], buf + pos, kReplayBlockFrames);
    pos += kReplayBlockFrames;
  }
  for (int p = 1; ok && p < 4; ++p) {
    size_t used = 0;
    ok = Replay_DecodeChunk(buf + pos, kReplayBufferSize - pos, b.planes[p], &used);
    pos += used;
  }
  if (!ok) {
    if (!gDecodeReported)
      KILN_WARNING("Replay_CarCallback - the frame data is malformed at byte %zu; the playback ends there\n",
                   gReadPos);
    gDecodeReported = true;
    // Puts the position at the end, so each later call finds no data instead of decoding again
    // from the middle of a bad block.
    gReadPos = kReplayBufferSize;
    return false;
  }
  gReadPos = pos;
  return true;
}

// Writes the blocks the last recorded run left unfinished, padded with
// their last frame, so a playback reaches the run's last tick.
void FlushBlocks() {
  if (!gUnflushed) return;
  gUnflushed = false;
  // Ticks run from 0, so the count of ticks run is the end of the playback. A full recording
  // already has its end from RecordFrame and keeps it.
  if (!gRecordingFull) gImage.finalTick = gRecordedTicks;
  for (HumanBlock& b : gBlocks) {
    if (b.k == 0 || gRecordingFull) continue;
    // With b.k = 3, frames 3 to 7 become copies of frame 2. Empty blocks are skipped above, so b.k
    // - 1 is never negative.
    for (int32_t k = b.k; k < kReplayBlockFrames; ++k)
      for (auto& plane : b.planes) plane[k] = plane[b.k - 1];
    WriteBlock(b);
    b.k = 0;
  }
}

void RecordFrame(Car_tObj* car, HumanBlock& b) {
  const ControlState f = ClampFrame(ControlState::Unpack(car->controlFrame));
  // The clamped frame goes back to the car, so the recorded race is driven with exactly the values
  // the planes can give back.
  car->controlFrame = f.Pack();
  const GameSetupCar* s = car->setup;
  const int32_t k = b.k;
  // The offset of 64 maps -63, 0 and 63 to 1, 64 and 127. The low seven bits are thus never 0,
  // which keeps a block's first byte apart from the 0 that ends the data.
  b.planes[0][k] = static_cast<uint8_t>((f.steering + 64) | (s && s->rampS ? 0x80 : 0));
  b.planes[1][k] = static_cast<uint8_t>(f.throttle | (s && s->rampG ? 0x80 : 0));
  b.planes[2][k] = static_cast<uint8_t>(f.brake | (s && s->rampB ? 0x80 : 0));
  b.planes[3][k] = f.action;
  gUnflushed = true;
  if (++b.k == kReplayBlockFrames) {
    // In the full state the frames are still gathered and clamped, but the finished block is
    // dropped and the count starts again.
    if (gMode == kReplayRecording && !WriteBlock(b)) {
      // Full: recording stops; the file keeps what came before.
      gMode = kReplayRecordingFull;
      gRecordingFull = true;
      gImage.finalTick = CarSim_RaceTick();
    }
    b.k = 0;
  }
}

void PlayFrame(Car_tObj* car, HumanBlock& b) {
  // A block is read only at its first frame. The mode is shared, so when one car finds no more
  // data the playback ends for all the cars.
  if (b.k == 0 && gMode == kReplayPlaying && !ReadBlock(b)) gMode = kReplayPlaybackEnded;
  ControlState f{};
  if (gMode == kReplayPlaying) {
    const int32_t k = b.k;
    // The ramp flags are restored with every frame, since they shape how the car answers the
    // controls and may differ from the present set-up.
    if (GameSetupCar* s = car->setup) {
      s->rampS = b.planes[0][k] >> 7;
      s->rampG = b.planes[1][k] >> 7;
      s->rampB = b.planes[2][k] >> 7;
    }
    f.action = b.planes[3][k];
    // Undoes RecordFrame's offset: 64 gives 0, 1 gives -63.
    f.steering = static_cast<int8_t>((b.planes[0][k] & 0x7F) - 64);
    f.throttle = static_cast<uint8_t>(b.planes[1][k] & 0x7F);
    f.brake = static_cast<uint8_t>(b.planes[2][k] & 0x7F);
  }
  // Once the playback has ended, f is still the empty frame, so the car no longer receives old
  // controls.
  car->controlFrame = f.Pack();
  b.k = (b.k + 1) % kReplayBlockFrames;
  // Zones are followed under the other cameras too, but the view switches only while the track
  // cameras are chosen.
  if (Scene_CameraCount() > 0) Replay_UpdateTrackCameras(gCameraMode == kTrackCameras);
}

// The settings of this machine a playback keeps: display, audio, language
// and the graphics options.
void KeepMachineSettings(const GameSetupBlock& mine, GameSetupBlock* replay) {
  // Copies the bytes from language up to, but not including, widescreen, so the field order of
  // GameSetupBlock decides what is kept. A field moved into or out of that range changes this; the
  // settings outside it are copied one by one below.
  const size_t from = offsetof(GameSetupBlock, language), to = offsetof(GameSetupBlock, widescreen);
  std::memcpy(reinterpret_cast<uint8_t*>(replay) + from, reinterpret_cast<const uint8_t*>(&mine) + from, to - from);
  replay->width = mine.width;
  replay->height = mine.height;
  replay->depth = mine.depth;
  replay->widescreen = mine.widescreen;
  replay->carChrome = mine.carChrome;
  replay->carDetail = mine.carDetail;
  replay->specialFx = mine.specialFx;
  replay->adjustableViewDistance = mine.adjustableViewDistance;
  replay->headlights = mine.headlights;
  replay->lensFlare = mine.lensFlare;
  replay->gammaCorrection = mine.gammaCorrection;
  replay->skyRendering = mine.skyRendering;
  replay->skyOff = mine.skyOff;
  replay->textureDetail = mine.textureDetail;
}

// A text field of the set-up as a string (the field need not hold a NUL).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Whether a pack is here: a plain name in its folder, the pack there.  A
// track's name is given without ".crp"; a car model's may hold it (the
// model loader adds it only when the name lacks it).
bool Installed(const char* folder, const std::string& name, bool mayHoldExtension) {
  // The plain-name test comes before the join, so a name cannot lead out of the folder.
  if (name.empty() || !DataPath_PlainName(name.c_str())) return false;
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  std::string path = std::string(folder ? folder : "") + name;
  // With "abc.crp", a car model is looked for under that name, while a track is looked for as
  // "abc.crp.crp" and so is normally not found.
  if (!mayHoldExtension || name.find(".crp") == std::string::npos) path += ".crp";
  return DataPath_FileSizeQuiet(path.c_str()) > 0;
}

// The race checks on a replay's set-up, and that its track and cars are
// installed here (a replay comes from anywhere: its names are outside
// input): false, reported, with the reason for the player in *why.
bool ReplaySetupUsable(std::string* why) {
  // Works on gGameSetup, so the callers put the replay's block there first. The car count is
  // bounded by the table here, before the loop below indexes cars with it.
  const int32_t cars = gGameSetup.numCars;
  if (cars < 1 || cars > kGameSetupNumCars || gGameSetup.localCar < 0 || gGameSetup.localCar >= cars) {
    KILN_ERROR("Replay_Start - the replay's set-up has %d cars and LOCAL_CAR %d\n", cars, gGameSetup.localCar);
    *why = "its race cannot be set up here";
    return false;
  }
  if (!GameSetup_CheckRace() || !ControlFrames_CheckSetup(gGameSetup.commMode, gGameSetup.numPlayerRaceCars)) {
    *why = "its race cannot be set up here";
    return false;
  }
  const std::string track = FieldText(gGameSetup.trackName);
  if (!Installed(InstallPaths_Get(kTrackFolder), track, false)) {
    KILN_ERROR("Replay_Start - the replay's track \"%.64s\" is not installed\n", track.c_str());
    *why = "its track \"" + track.substr(0, 64) + "\" is not installed";
    return false;
  }
  for (int32_t i = 0; i < cars; ++i) {
    const std::string model = FieldText(gGameSetup.cars[i].fileName);
    if (!Installed(CarData_Folder(kCarDataCars), model, true)) {
      KILN_ERROR("Replay_Start - the replay's car %d \"%.64s\" is not installed\n", i, model.c_str());
      *why = "its car \"" + model.substr(0, 64) + "\" is not installed";
      return false;
    }
  }
  return true;
}

// Applies the entry gCameraIndex points at. If that is the track cameras and the scene has none,
// the camera in use stays.
void ChooseCamera() {
  int32_t entry = kCameraTable[gCameraIndex];
  RaceCamera_SetTarget(0, gViewedCar);
  if (entry == kTrackCameras && Scene_CameraCount() > 0) {
    gCameraMode = kTrackCameras;
    RaceCamera_RequestMode(0, kTrackCameraView);
    Replay_UpdateTrackCameras(true);
  } else if (entry != kTrackCameras) {
    gCameraMode = entry;
    RaceCamera_RequestMode(0, entry);
  }
  if (gPause) RaceCamera_Update(nullptr);
}

// Steps past entries that do not fit the race. A positional game leaves out the raised and the
// track cameras: from index 8 it goes to 0 (track) and on to 1 (chase). Elsewhere the raised
// camera is used only on "skidpad": on another track index 1 is followed by 3.
void NextCamera() {
  const bool positional = gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0;
  // The comparison is bounded by the field's size because the name may fill it without a NUL.
  const bool skidpad = std::strncmp(gGameSetup.trackName, "skidpad", sizeof gGameSetup.trackName) == 0;
  gCameraIndex = (gCameraIndex + 1) % 9;
  int32_t entry = kCameraTable[gCameraIndex];
  if (positional && (entry == kRaisedCamera || entry == kTrackCameras)) {
    gCameraIndex = (gCameraIndex + 1) % 9;
    entry = kCameraTable[gCameraIndex];
  }
  if (entry == kRaisedCamera && !skidpad) gCameraIndex = (gCameraIndex + 1) % 9;
}

}  // namespace

// ---- codec ----

size_t Replay_EncodePlane(const uint8_t plane[8], uint8_t* out) {
  // Byte 0 is the chunk's length, itself included. The plane 5 5 5 5 FF 7 7 9 becomes 0A FF 04 05
  // FF 01 FF 07 07 09: a run of four, the marker value as a run of one, then three plain bytes. A
  // pair stays plain because a run costs three bytes.
  size_t n = 1;
  for (int i = 0; i < kReplayBlockFrames;) {
    int run = 1;
    while (i + run < kReplayBlockFrames && plane[i + run] == plane[i]) ++run;
    // A byte equal to the run marker is always written as a run, so the
    // decoder never takes a value for a marker.
    if (run >= 3 || plane[i] == kRunMarker) {
      out[n++] = kRunMarker;
      out[n++] = static_cast<uint8_t>(run);
      out[n++] = plane[i];
      i += run;
    } else {
      out[n++] = plane[i++];
    }
  }
  out[0] = static_cast<uint8_t>(n);
  return n;
}

bool Replay_DecodeChunk(const uint8_t* data, size_t avail, uint8_t plane[8], size_t* used) {
  *used = 0;
  // Takes file data, so each length is tested before use, and only a chunk that gives exactly
  // eight frames is accepted. The plane may be partly written when it returns false.
  if (avail < 1) return false;
  const size_t len = data[0];
  if (len < 2 || len > kChunkLimit || len > avail) return false;
  *used = len;
  size_t pos = 1, out = 0;
  while (pos < len) {
    const uint8_t b = data[pos];
    if (b == kRunMarker) {
      // A run needs its count and its value inside this chunk, not merely inside the buffer.
      if (pos + 2 >= len) return false;
      const size_t count = data[pos + 1];
      // Bounds the memset below: after five frames a run of 3 fits, a run of 4 is refused.
      if (count == 0 || out + count > size_t(kReplayBlockFrames)) return false;
      std::memset(plane + out, data[pos + 2], count);
      out += count;
      pos += 3;
    } else {
      if (out >= size_t(kReplayBlockFrames)) return false;
      plane[out++] = b;
      pos += 1;
    }
  }
  return out == size_t(kReplayBlockFrames);
}

// Set-up block, final tick, then the whole buffer; Replay_ImageFromBytes reads them in this order,
// so the two change together.
std::vector<uint8_t> Replay_ImageBytes(const ReplayImage& image) {
  ByteWriter w;
  GameSetup_WriteBlock(image.setup, w);
  w.i32(image.finalTick);
  w.bytes(image.buffer, kReplayBufferSize);
  return std::move(w.buffer());
}

bool Replay_ImageFromBytes(const uint8_t* data, size_t size, ReplayImage* image) {
  // Bytes past a full image are ignored.
  if (size > kReplayImageSize) size = kReplayImageSize;
  ByteReader r(data, size);
  if (size < kGameSetupBlockSize + 4 || !GameSetup_ReadBlock(r, image->setup)) {
    KILN_WARNING("Replay_Load - the file has %zu bytes; a replay has at least %zu\n", size, kGameSetupBlockSize + 4);
    return false;
  }
  GameSetup_TerminateTexts(image->setup);
  image->finalTick = r.i32();
  // A file may stop short of a full buffer. The zeroed rest then reads as the end of the frame
  // data.
  std::memset(image->buffer, 0, kReplayBufferSize);
  const size_t rest = r.remaining();
  r.bytes(image->buffer, rest);
  return r.ok();
}

// ---- the race's calls ----

int32_t Replay_Mode() { return gMode; }
bool Replay_RunRecorded() { return gRunRecorded; }
bool Replay_StartedAsPlayback() { return gStartedPlaying; }
// A final tick of 0 means no end is recorded, so the tick alone does not end that playback.
bool Replay_PlaybackAtEnd(int32_t tick) { return Playing() && gImage.finalTick > 0 && tick >= gImage.finalTick; }
void Replay_SetMode(int32_t mode) { gMode = mode; }
ReplayFileName& Replay_FileName() { return gFileName; }
int32_t Replay_Speed() { return gSpeed; }
void Replay_SetSpeed(int32_t speed) { gSpeed = speed; }
bool Replay_StopRequest() { return gStop; }
bool Replay_PauseToggle() { return gPause; }
bool Replay_SingleStep() { return gSingleStep; }
void Replay_SetSingleStep(bool on) { gSingleStep = on; }
int32_t Replay_ViewedCar() { return gViewedCar; }
int32_t Replay_CameraIndex() { return gCameraIndex; }
// May differ from the table entry at gCameraIndex, as when the track cameras were picked in a
// scene without any.
int32_t Replay_CameraChoice() { return gCameraMode; }
void Replay_SetCameraChoice(int32_t choice) { gCameraMode = choice; }
ReplayImage& Replay_Image() { return gImage; }
size_t Replay_WritePosition() { return gWritePos; }

// Fills gImage from the named file, or from the default file when the name is empty, refused or
// unreadable. A named file that can be read but is no replay fails without trying the default.
bool Replay_Load() {
  const std::string dir = SaveFolder();
  const char* name = gFileName;
  std::vector<uint8_t> bytes;
  bool loaded = false;
  if (std::strlen(name) > kReplayNameMax) {
    KILN_WARNING("Replay_Load - REPLAY_FILENAME \"%s\" is longer than %zu characters; it is not read\n", name,
                 kReplayNameMax);
  } else if (name[0] && !DataPath_PlainName(name)) {
    KILN_WARNING("Replay_Load - REPLAY_FILENAME \"%s\" %s; %s is tried in its place\n",
                 InstallPaths_Printable(name).c_str(), kNotPlainName, kReplayDefaultName);
  } else if (name[0] && ReadFile(dir + name, &bytes)) {
    App_Print("%s File Loaded\n", (dir + name).c_str());
    loaded = true;
  } else if (name[0]) {
    KILN_WARNING("Replay_Load - the replay \"%s\" cannot be read; %s is tried in its place\n", name,
                 kReplayDefaultName);
  }
  if (!loaded) {
    App_Print("loading default replay.rpl!!!\n");
    if (ReadFile(dir + kReplayDefaultName, &bytes)) {
      App_Print("replay.rpl File Loaded\n");
      loaded = true;
    }
  }
  if (loaded && !Replay_ImageFromBytes(bytes.data(), bytes.size(), &gImage)) loaded = false;
  if (!loaded) {
    App_Print("No Replay file found!!!!\n");
    gMode = kReplayRecording;
    return false;
  }
  return true;
}

// Replaces gGameSetup with the replay's set-up, keeping this machine's settings. On any failure
// the old block comes back with replay 0, so the race runs as set up and is recorded. gTaken tells
// Replay_Start not to load the file a second time.
bool Replay_TakeSetup() {
  if (gGameSetup.replay != 2) return false;
  gTaken = false;
  const GameSetupBlock mine = gGameSetup;
  bool usable = Replay_Load();
  if (usable) {
    GameSetupBlock replay = gImage.setup;
    KeepMachineSettings(mine, &replay);
    replay.replay = 2;
    gGameSetup = replay;
    std::string why;
    {
      // The race runs as set up when the replay's set-up is refused.
      KilnWarningScope fallback;
      usable = ReplaySetupUsable(&why);
    }
    if (!usable) App_Print("The replay cannot be played: %s; the race runs as set up instead\n", why.c_str());
  }
  if (!usable) {
    gGameSetup = mine;
    gGameSetup.replay = 0;
    gMode = kReplayRecording;
    return false;
  }
  gTaken = true;
  return true;
}

bool Replay_CheckFile(const char* name, std::string* why) {
  const std::string dir = SaveFolder();
  std::vector<uint8_t> bytes;
  // A separate image, so checking a file leaves the recording in gImage untouched.
  const auto image = std::make_unique<ReplayImage>();
  bool ok = false;
  if (!name || !name[0]) {
    *why = "it names no file";
  } else if (std::strlen(name) > kReplayNameMax) {
    *why = "its name is longer than 63 characters";
  } else if (!DataPath_PlainName(name)) {
    *why = std::string("its name ") + kNotPlainName;
  } else if (!ReadFile(dir + name, &bytes)) {
    *why = "the file cannot be read";
  } else {
    KilnWarningScope quiet;
    if (!Replay_ImageFromBytes(bytes.data(), bytes.size(), image.get())) {
      *why = "the file is not a replay";
    } else {
      // The race checks, on the replay's own set-up.
      const GameSetupBlock mine = gGameSetup;
      GameSetupBlock replay = image->setup;
      KeepMachineSettings(mine, &replay);
      // ReplaySetupUsable reads the global block, so the replay's stands in for it during the
      // check and the machine's own is put back whatever the result.
      gGameSetup = replay;
      ok = ReplaySetupUsable(why);
      gGameSetup = mine;
    }
  }
  return ok;
}

void Replay_Start() {
  APP_TRACE_CALL();
  gMode = gGameSetup.replay == 2 ? kReplayPlaying : kReplayRecording;
  gViewedCar = gGameSetup.localCar;
  RaceProgress_ForgetRaceRecords();
  gHashes.clear();
  gCheck = ReplayCheck{};
  gUnflushed = false;
  gRecordingFull = false;
  gDecodeReported = false;
  gPositionalSwitched = false;
  gStartedPlaying = false;
  if (gMode == kReplayPlaying) {
    // The set-up was taken before the race's checks, or is taken now.
    const bool taken = gTaken || Replay_TakeSetup();
    // Used up at once, so a later playback start loads its file again.
    gTaken = false;
    if (taken) {
      gStartedPlaying = true;
      gMode = kReplayPlaying;
      gReadPos = 0;
      gViewedCar = gGameSetup.localCar;
      // Returns before the lines below, which would overwrite the set-up and final tick loaded
      // from the file.
      return;
    }
  }
  // Also reached when a playback could not be taken: Replay_TakeSetup has then switched the mode
  // to recording.
  gImage.setup = gGameSetup;
  gImage.finalTick = 0;
}

void Replay_Restart() {
  APP_TRACE_CALL();
  gRunRecorded = !Playing();
  if (!Playing()) {
    RaceProgress_ForgetRaceRecords();
    // Leftovers of a longer earlier run would otherwise be read as blocks behind the end of this
    // one.
    std::memset(gImage.buffer, 0, kReplayBufferSize);
    gWritePos = gReadPos = 0;
    gMode = kReplayRecording;
    gUnflushed = false;
    gRecordingFull = false;
    for (HumanBlock& b : gBlocks) b.k = 0;
    gHashes.clear();
    gRecordedTicks = 0;
    return;
  }
  // Has to come before the block counters are reset below, or the recorded run's last frames would
  // be lost. After a load from file nothing is pending and it does nothing.
  FlushBlocks();
  gReadPos = 0;
  gPause = false;
  gSingleStep = false;
  gSpeed = 2;
  gStop = false;
  gCameraIndex = 0;
  gCameraChanged = false;
  gDecodeReported = false;
  // Only the result is reset; gHashes stays, as the recorded run is what the playback is compared
  // with.
  gCheck = ReplayCheck{};
  if (Scene_CameraCount() > 0) {
    gCameraMode = kTrackCameras;
    const int32_t first = Scene_FirstReplayCamera();
    for (int32_t i = 0; i < gCarLists.humanCount; ++i) gCarLists.humans[i]->cameraZone = first;
    // Game type 9 opens in the chase view, but gCameraMode remains on the track cameras, so the
    // view changes when the viewed car reaches another zone.
    if (gGameSetup.feGameType == 9)
      RaceCamera_RequestMode(0, kChaseCamera);
    else
      Replay_SelectTrackCamera(first);
  } else {
    gCameraMode = kChaseCamera;
    RaceCamera_RequestMode(0, kChaseCamera);
  }
  gViewedCar = gGameSetup.localCar;
  for (HumanBlock& b : gBlocks) b.k = 0;
}

// Recording reads the car's controlFrame and playback overwrites it, so this has to run after the
// controls have filled it and before the car is stepped. Cars without a human slot are passed
// over.
void Replay_CarCallback(void* arg) {
  Car_tObj* car = static_cast<Car_tObj*>(arg);
  const int32_t h = car->humanIndex;
  if (h < 0 || h >= kReplayHumans) return;
  if (Playing())
    PlayFrame(car, gBlocks[h]);
  else
    RecordFrame(car, gBlocks[h]);
}

void Replay_Save() {
  APP_TRACE_CALL();
  if (gMode == kReplayRecording) {
    // Pads and writes the open blocks, so it belongs at the end of a run: frames recorded later
    // would start new blocks behind the padding.
    FlushBlocks();
    // The race's tick replaces the count FlushBlocks stored. A recording that filled up is in
    // another mode and keeps its earlier end.
    if (gMode == kReplayRecording) gImage.finalTick = gRace.tick;
  }
  Race_BlockForReplay(&gImage.setup);
  gImage.setup.replay = 2;
  App_Print("FINAL GAMETICK=%d\n", gImage.finalTick);
  const std::string path = SaveFolder() + kReplayDefaultName;
  if (!WriteFile(path, Replay_ImageBytes(gImage))) App_Print("The replay could not be saved as %s\n", path.c_str());
}

// Writes the image as it stands. Open blocks, final tick and set-up are brought up to date only by
// Replay_Save.
bool Replay_SaveAs(const char* name) {
  if (!name || !DataPath_PlainName(name)) {
    KILN_ERROR("Replay_SaveAs - \"%s\" is not a plain file name\n", name ? name : "(null)");
    return false;
  }
  const std::string path = SaveFolder() + name;
  return WriteFile(path, Replay_ImageBytes(gImage));
}

void Replay_Command(int32_t command) {
  APP_TRACE_CALL();
  gCameraChanged = false;
  switch (command) {
    // Plays the race back from the start: with the mode already set to playing, the next
    // Replay_Restart rewinds the buffer instead of clearing it.
    case 0:
      gRace.runAgain = 1;
      gMode = kReplayPlaying;
      gGameSetup.replayExitRequest = 0;
      gGameSetup.replay = 2;
      break;
    // Stops and also asks to leave the replay; command 2 only stops.
    case 1:
      gStop = true;
      gGameSetup.replayExitRequest = 1;
      break;
    case 2:
      gStop = true;
      break;
    case 3:
      gPause = !gPause;
      break;
    case 4: gSpeed = 2; break;
    case 5: gSpeed = 3; break;
    case 6: gSpeed = 1; break;
    case 7: gSpeed = 0; break;
    case 8:
      NextCamera();
      ChooseCamera();
      gCameraChanged = true;
      break;
    case 9:
    case 10: {
      const int32_t n = gCarLists.humanCount;
      if (n > 0) {
        int32_t at = 0;
        for (int32_t i = 0; i < n; ++i)
          if (gCarLists.humans[i]->carNumber == gViewedCar) at = i;
        // Wraps both ways: with three humans, command 10 goes from place 0 to (0 + 2) % 3 = 2. If
        // the viewed car is not in the list, counting starts from place 0.
        at = command == 9 ? (at + 1) % n : (at + n - 1) % n;
        gViewedCar = gCarLists.humans[at]->carNumber;
      }
      ChooseCamera();
      gCameraChanged = true;
      break;
    }
    default:
      break;
  }
}

void Replay_UpdateTrackCameras(bool select) {
  const auto& zones = Scene_GetCameraTriggers();
  for (int32_t i = 0; i < gCarLists.humanCount; ++i) {
    Car_tObj* car = gCarLists.humans[i];
    for (const CTriggerElem* zone : zones) {
      if (!zone || !zone->TestVolume(car)) continue;
      const int32_t camera = zone->GetCameraIndex();
      // Acts only on a change of zone, so a car staying in one zone does not select its camera
      // again on every call.
      if (camera == car->cameraZone) continue;
      car->cameraZone = camera;
      if (select && car->carNumber == gViewedCar) {
        RaceCamera_SetTarget(0, car->carNumber);
        Replay_SelectTrackCamera(camera);
      }
    }
  }
}

void Replay_SelectTrackCamera(int32_t cameraId) {
  const CCameraElem* cam = Scene_GetCamera(cameraId);
  // An unknown camera id leaves the view as it is.
  if (!cam) return;
  RaceCameraView& v = RaceCamera_View();
  // Positional games take no view from track cameras; the first raised one met only switches to
  // the chase camera.
  if (gGameSetup.feGameType == 3 && gGameSetup.commsPositional != 0) {
    if (cam->GetMode() == kRaisedCamera && !gPositionalSwitched) {
      gPositionalSwitched = true;
      RaceCamera_SetMode(0, kChaseCamera);
    }
    return;
  }
  if (cam->GetMode() != 0) {
    // The mode is set first and the fields after it, so the values this camera supplies are the
    // ones that stand.
    RaceCamera_SetMode(0, cam->GetMode());
    if (cam->GetUsePosition()) v.position = v.targetPosition = cam->Position();
    if (cam->GetUseFov()) v.fov = cam->GetFov();
    if (cam->GetKeepOrientation())
      v.orientation = cam->Rotation();
    else
      v.fixed = 0;
    if (cam->GetUseRange()) v.zoom = cam->GetRange();
    if (cam->GetLiftOn()) v.heightOffset = cam->GetLift();
    if (cam->GetMode() == kRaisedCamera) {
      v.raisedHeight = cam->GetParam();
      Vec3 target;
      v.lookAt = *cam->GetTarget(&target);
    }
  } else {
    // Mode 0 keeps the current camera mode and changes only its target position, field of view and
    // zoom.
    v.targetPosition = cam->Position();
    v.fov = cam->GetFov();
    v.zoom = cam->GetRange();
  }
}

// ---- state check ----

uint32_t Replay_StateHash() {
  // 32-bit FNV-1a over the raw bytes of the fields, car by car in list order, so even the last bit
  // of a float changes the result.
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  };
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    const Car_tObj* c = gCarLists.all[i];
    mix(&c->position, sizeof c->position);
    mix(&c->velocity, sizeof c->velocity);
    mix(&c->body, sizeof c->body);
    mix(&c->angularVelocity, sizeof c->angularVelocity);
    mix(&c->rpm, sizeof c->rpm);
    mix(&c->gear, sizeof c->gear);
    mix(&c->race.progress, sizeof c->race.progress);
    mix(&c->race.finishState, sizeof c->race.finishState);
  }
  return h;
}

void Replay_NoteTick(int32_t tick) {
  if (tick < 0) return;
  // The front wheels' steer as this tick left it: the angles a replay's cars
  // are drawn with (REPLAY 2 and 3), kept apart from the wheel records.
  for (int32_t i = 0; i < gCarLists.allCount; ++i) {
    Car_tObj* c = gCarLists.all[i];
    if (!c) continue;
    c->replaySteer[0] = c->wheels[0].displayedSteer;
    c->replaySteer[1] = c->wheels[1].displayedSteer;
  }
  const uint32_t h = Replay_StateHash();
  if (!Playing()) {
    // A hash is added only when the tick is the next index, so gHashes[t] is the state after tick
    // t, without gaps.
    if (gHashes.size() == size_t(tick) && gHashes.size() < kHashesKept) gHashes.push_back(h);
    gRecordedTicks = tick + 1;
    return;
  }
  // Nothing is compared past the kept hashes. A replay loaded from file has none, because
  // Replay_Start cleared the list.
  if (gMode != kReplayPlaying || size_t(tick) >= gHashes.size()) return;
  gCheck.compared += 1;
  // Keeps the first differing tick only, since one difference usually carries on into the ticks
  // after it.
  if (gHashes[size_t(tick)] != h && gCheck.firstDifference < 0) gCheck.firstDifference = tick;
}

ReplayCheck Replay_PlaybackCheck() { return gCheck; }
