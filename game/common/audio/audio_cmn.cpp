// Audio set-up, bank slots and levels; see audio_cmn.h.
#include "game/common/audio/audio_cmn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_sfx.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posix_io.h"
#include "sound/snd.h"

namespace {

// An empty `heap` means no library is set up, while `enabled` is set only once a start has fully
// succeeded, so AudioCmn_Running asks for both. The applied quality and music buffer size are what
// AudioCmn_Reconfigure compares with to decide whether a restart is needed.
AudioCmnState gCmn;

struct AudioQualityRow {
  int32_t rateLimit, swVoices, mixSleep, mixQuality;
};
// Indexed by quality 0 to 2. Quality 3 has no row: it means audio off.
constexpr AudioQualityRow kQualityRows[3] = {
    {32000, 48, 8, 100}, {22050, 24, 20, 60}, {16000, 12, 50, 30}};

constexpr int32_t kLevelDefaults[kLevelCount] = {80, 127, 127, 127, 127, 95, 20, 127,
                                                 127, 127, 70, 70, 70, 70, 0};

// Bank images above this are refused: no shipped bank comes near it.
constexpr int64_t kMaxBankBytes = 64ll << 20;

// Drops the slots' images without telling the library, so callers first remove the banks or have
// no library running.
void EmptySlots() {
  for (AudioBankSlot& s : gCmn.slots) {
    s.handle = -1;
    s.image.clear();
    s.image.shrink_to_fit();
  }
}

void FreeHeap() {
  gCmn.heap.clear();
  gCmn.heap.shrink_to_fit();
}

// The off state a failed start leaves.
void LeaveOff() {
  FreeHeap();
  gCmn.enabled = false;
  gGameSetup.audio3d = 0;
  gCmn.appliedMusicBuffer = 0;
  gGameSetup.audioOff = 1;
  gGameSetup.audioQuality = 3;
  gCmn.appliedQuality = 3;
}

// Everything a running library holds, torn down.
void TearDown() {
  AudioMusic_CloseStream();
  SNDbankremove(-1);
  EmptySlots();
  AudioCmn_EffectsOff();
  SNDshutdown();
  FreeHeap();
  gCmn.enabled = false;
}

bool StartLibrary() {
  // A library still running works in the heap: it goes down before the
  // heap is cleared for the new one (clearing it under a running library
  // leaves its voices and mixer stages zeroed, the old device open).
  if (!gCmn.heap.empty() || SNDrunning()) TearDown();
  gCmn.heap.assign(kAudioHeapBytes, 0);
  EmptySlots();
  // Without a sound device the game runs silent: the library's refusals are
  // warnings here.
  KilnWarningScope quiet;
  // Set on a refusal at any stage of AudioCmn_Configure, not just when the device query fails.
  gCmn.noDevice = !AudioCmn_Configure();
  if (gCmn.noDevice) {
    LeaveOff();
    return false;
  }
  return true;
}

// Reads a whole file of at most `limit` bytes; false when it is missing or
// too large.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, int64_t limit) {
  std::FILE* f = AudioCmn_OpenData("AudioCmn_ReadFile", path);
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory. An
  // empty file counts as a success with no bytes.
  ok = ok && size >= 0 && size <= limit && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.assign(static_cast<size_t>(size), 0);
    ok = size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

AudioCmnState& AudioCmn_State() { return gCmn; }

// An absolute name is passed through without checking that the file exists, so true only means
// there is a path to try. Other names go through the data path search.
bool AudioCmn_ResolveData(const std::string& name, std::string* path) {
  path->clear();
  if (name.empty()) return false;
  if (name[0] == '/') {
    *path = name;
    return true;
  }
  return DataPath_ResolvePath(name.c_str(), path);
}

// The caller closes the returned file. `path`, when given, receives the full name only if the open
// succeeded, and is otherwise emptied.
std::FILE* AudioCmn_OpenData(const char* who, const std::string& name, std::string* path) {
  std::string full;
  std::FILE* f = AudioCmn_ResolveData(name, &full) ? POSIXIO_fopenread(who, full.c_str()) : nullptr;
  if (path) *path = f ? full : std::string();
  return f;
}

void AudioCmn_ResetLevels() { std::copy(std::begin(kLevelDefaults), std::end(kLevelDefaults), gCmn.levels); }

// A short file still succeeds and leaves the remaining entries as they were: 10 bytes set two
// levels and the last 2 bytes are ignored. Values are clamped, so a stored 200 becomes 127.
bool AudioCmn_LoadLevels(const char* path, int32_t* block, int32_t count) {
  std::vector<uint8_t> data;
  if (!path || !ReadFile(path, data, 4096)) return false;
  ByteReader r(data.data(), data.size());
  for (int32_t i = 0; i < count && r.remaining() >= 4; ++i) {
    block[i] = std::clamp(r.i32(), 0, 127);
  }
  return true;
}

const char* AudioCmn_SoundDir() {
  const char* d = InstallPaths_Get(30);
  return d ? d : "";
}

// Overwrites the capabilities the library reported with the chosen row; a quality outside 0 to 2
// leaves them untouched.
void AudioCmn_FillConfig(SNDCAPS& c, int32_t quality) {
  if (quality < 0 || quality > 2) return;
  const AudioQualityRow& r = kQualityRows[quality];
  c.banktablesize = 64;
  c.stagecount = 1;
  c.stages[0] = 36;
  c.hwfx = 0;
  c.hwvoices = 0;
  c.swvoices = static_cast<uint8_t>(r.swVoices);
  c.mixsleep = static_cast<uint8_t>(r.mixSleep);
  c.quality = static_cast<uint8_t>(r.mixQuality);
  // The device's own limit wins when lower: quality 0 on a device with a maximum of 22050 runs at
  // 22050, not 32000.
  c.rate = static_cast<uint16_t>(std::min<int32_t>(c.maxrate, r.rateLimit));
  c.speakers = 2;
  c.separatespeakers = 0;
  c.cpumixing = 0;
}

// The heap must already hold kAudioHeapBytes and appliedQuality must be set. The capabilities are
// queried, edited and handed back before SNDinit starts the library on that configuration.
bool AudioCmn_Configure() {
  SNDstarttasks();
  SNDCAPS caps{};
  if (SNDcaps(&caps) < 0) return false;
  AudioCmn_FillConfig(caps, gCmn.appliedQuality);
  if (SNDconfigure(&caps) < 0) return false;
  if (SNDinit(gCmn.heap.data(), kAudioHeapBytes, 3) < 0) return false;
  if (gCmn.appliedQuality == 0 || gCmn.appliedQuality == 1) AudioCmn_EffectsOn();
  return true;
}

bool AudioCmn_Init(int32_t musicBufferSize, int32_t musicArg) {
  AppTrace_Add("AudioCmn_Init");
  AudioCmn_ResetLevels();
  gCmn.live = AudioLiveLevels{};
  gGameSetup.audio3d = 0;
  if (gGameSetup.audioQuality == 3) gGameSetup.audioOff = 1;
  gCmn.appliedQuality = std::clamp(gGameSetup.audioQuality, 0, 3);
  gCmn.appliedMusicBuffer = musicBufferSize;
  if (!StartLibrary()) return false;
  if (musicBufferSize > 0) AudioMusic_Init(musicBufferSize, musicArg, "ymus");
  // With audio switched off the library has still been started once, so `noDevice` tells whether a
  // start works even though everything is closed again here.
  if (gGameSetup.audioOff) {
    AudioMusic_Close();
    AudioCmn_EffectsOff();
    SNDshutdown();
    FreeHeap();
    gCmn.enabled = false;
    return false;
  }
  gCmn.enabled = true;
  AudioSfx_LoadFrontEndBank();
  return true;
}

void AudioCmn_Shutdown() {
  AppTrace_Add("AudioCmn_Shutdown");
  AudioMusic_Close();
  if (gCmn.heap.empty()) {
    EmptySlots();
    return;
  }
  SNDbankremove(-1);
  EmptySlots();
  AudioCmn_EffectsOff();
  const int32_t p = SNDshutdown();
  FreeHeap();
  gCmn.enabled = false;
  // The shutdown result is taken as a whole percentage of the heap and rounded up by one: 49
  // prints half the heap. The 64-bit product avoids overflow.
  if (p >= 0) std::printf("audio heap used %d bytes\n", static_cast<int32_t>((int64_t(p) + 1) * kAudioHeapBytes / 100));
}

void AudioCmn_Reconfigure(int32_t off, int32_t, int32_t quality, int32_t musicBufferSize, int32_t) {
  quality = std::clamp(quality, 0, 3);
  if (quality == 3) off = 1;
  if (quality == gCmn.appliedQuality && musicBufferSize == gCmn.appliedMusicBuffer) return;
  // Stored before StartLibrary, since AudioCmn_Configure reads the applied quality. If the start
  // fails, LeaveOff replaces these values.
  gCmn.appliedQuality = quality;
  gCmn.appliedMusicBuffer = musicBufferSize;
  gGameSetup.audioQuality = quality;
  gGameSetup.audioOff = off ? 1 : 0;
  gGameSetup.audio3d = 0;
  if (!gCmn.heap.empty()) TearDown();
  // Cleared so that audio switched off on request isn't reported as a missing device.
  gCmn.noDevice = false;
  if (off) return;
  if (!StartLibrary()) return;
  gCmn.enabled = true;
  AudioMusic_OpenStream(musicBufferSize);
  AudioSfx_LoadFrontEndBank();
  AudioMusic_Play(nullptr, 0);
}

bool AudioCmn_Running() { return gCmn.enabled && !gCmn.heap.empty(); }

bool AudioCmn_NoDevice() { return gCmn.noDevice && !AudioCmn_Running(); }

// Returns the bytes kept in the slot, or 0. When the file can't be read, the slot keeps its
// previous bank.
int32_t AudioCmn_LoadBank(const char* name, int32_t slot) {
  if (!name) return 0;
  // The whole name: a name cut to a fixed length would load another file.
  const std::string file = std::string(name) + ".bnk";
  std::vector<uint8_t> image;
  if (!ReadFile(file, image, kMaxBankBytes) || image.empty()) {
    std::printf("AudioCmn_LoadBank(): DID NOT LOAD '%s'\n", file.c_str());
    return 0;
  }
  return AudioCmn_AddBank(file.c_str(), std::move(image), slot);
}

// A refused bank still stores its image with handle -1, so the handle, not the returned size,
// shows whether the library accepted it.
int32_t AudioCmn_AddBank(const char* name, std::vector<uint8_t> image, int32_t slot) {
  if (slot < 0 || slot >= kAudioBankSlots) {
    KILN_ERROR("AudioCmn_AddBank - slot %d is outside 0 to %d\n", slot, kAudioBankSlots - 1);
    return 0;
  }
  const char* shortName = name ? name : "";
  for (const char* p = shortName; *p; ++p)
    if (*p == '\\' || *p == '/') shortName = p + 1;
  int32_t handle = -1;
  int32_t r = -1;
  if (!image.empty()) {
    // A damaged bank costs its sounds, not the race.
    KilnWarningScope damaged;
    r = SNDbankadd(&handle, image.data(), image.size());
  }
  AudioBankSlot& s = gCmn.slots[slot];
  // The old bank leaves the library before its image is released by the assignment below.
  if (s.handle >= 0 && !s.image.empty()) SNDbankremove(s.handle);
  if (r == 7) {
    // The library keeps only what it needs: move it into a block of that size.
    const int32_t size = SNDbanksize(handle);
    std::vector<uint8_t> block(size > 0 ? static_cast<size_t>(size) : 0, 0);
    // If the move fails, the original image is kept, as the bank still lives there.
    if (size > 0 && SNDbankmove(block.data(), handle) >= 0) image = std::move(block);
  } else if (r != 8) {
    std::printf("AudioCmn_AddBank(): DID NOT ADD '%s'\n", shortName);
    handle = -1;
  }
  s.handle = handle;
  // Moving the vector keeps its allocation, so the address given to the library stays valid.
  s.image = std::move(image);
  return static_cast<int32_t>(s.image.size());
}

void AudioCmn_FreeBankSlots() {
  for (AudioBankSlot& s : gCmn.slots) {
    if (s.image.empty()) continue;
    if (s.handle >= 0) SNDbankremove(s.handle);
    s.handle = -1;
    s.image.clear();
    s.image.shrink_to_fit();
  }
}

// Reads one byte per whole page to bring the images into memory; the volatile sink keeps the reads
// from being optimised away. A trailing partial page is skipped: 10000 bytes touch two pages.
void AudioCmn_TouchBankSlots() {
  constexpr size_t kPage = 4096;
  volatile uint8_t sink = 0;
  for (const AudioBankSlot& s : gCmn.slots) {
    if (s.image.size() < kPage) continue;
    const size_t pages = s.image.size() / kPage;
    for (size_t p = 0; p < pages; ++p) {
      // Each page also rereads up to 32 before it: page 40 reads 40 down to 8.
      for (size_t back = 0; back <= std::min<size_t>(p, 32); ++back) sink = sink + s.image[(p - back) * kPage];
      // Lets the sync tasks run after every 16 pages, so a long pass doesn't starve them.
      if (p % 16 == 15) SYNCTASK_run(0);
    }
  }
  (void)sink;
}

void AudioCmn_EffectsOn() {
  SNDfxset(0x20, 0, 40, -1, -1);
  AudioSfx_ClearReverb();
}

void AudioCmn_EffectsOff() { SNDfxset(0, 0, 0, -1, -1); }

// The shift divides by 128, so a master of 127 falls just short of unity: 100 becomes 99.
int32_t AudioCmn_ScaleByMaster(int32_t level) { return level * gCmn.levels[kLevelMaster] >> 7; }

// 16.16 quotient, widened to 64 bits and saturated: 1 / 2 gives 32768, and 1000000 / 1 clamps to
// the maximum. Division by zero saturates by the sign of `a`, with 0 / 0 giving the maximum.
int32_t Fixed16_Div(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  const int64_t q = (int64_t(a) * 65536) / b;
  return static_cast<int32_t>(std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t Fixed16_DivLong(int32_t a, int32_t b) { return Fixed16_Div(a, b); }
