// What the engine audio uses of the rest of the game, for the engine ring's
// ThreadSanitizer program (test_audio_tsan), which builds the engine audio
// and the sound library alone: an empty set-up block, no trace, the common
// audio state, and bank slots that register with the library.
#include <cstdint>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_cmn.h"
#include "sound/snd.h"

GameSetupBlock gGameSetup{};

void AppTrace_Add(const char*) {}

namespace {
AudioCmnState gState;
}

AudioCmnState& AudioCmn_State() { return gState; }
const char* AudioCmn_SoundDir() { return ""; }
bool AudioCmn_LoadLevels(const char*, int32_t*, int32_t) { return false; }
std::FILE* AudioCmn_OpenData(const char*, const std::string&, std::string*) { return nullptr; }
int32_t AudioCmn_AddBank(const char*, std::vector<uint8_t> image, int32_t slot) {
  if (slot < 0 || slot >= kAudioBankSlots) return 0;
  AudioBankSlot& s = gState.slots[slot];
  s.image = std::move(image);
  int32_t h = -1;
  s.handle = SNDbankadd(&h, s.image.data(), s.image.size()) >= 7 ? h : -1;
  return static_cast<int32_t>(s.image.size());
}
