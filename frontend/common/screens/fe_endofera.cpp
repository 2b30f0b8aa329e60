// The end-of-era sequence's logic; see fe_endofera.h.
#include "frontend/common/screens/fe_endofera.h"

#include <algorithm>

#include "kiln/cmn/big.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "sound/snd.h"

namespace {

// One row per era, indexed by EndOfEra_Index: two sheets, the movie, its length in ticks and the
// speech bank. The length drives both the closing fade and the moment of leaving. With 640-tick
// fades, a 2560-tick movie stays at full alpha for 1280 ticks.
constexpr EndOfEraTable kTables[3] = {
    {"C1", "C2", "er2pc-av", 2560, "Era-ClassictoGolden.bnk"},
    {"G1", "G2", "er3pc-av", 2560, "Era-GoldentoModern.bnk"},
    {"M1", "M2", "er4pc-av", 3840, "Era-CEvoModecomplet.bnk"},
};
constexpr int32_t kFirstEraId = 521;
constexpr int32_t kLastEraId = 523;
constexpr int32_t kTextX = 320, kTextY = 240;
constexpr uint32_t kWhite = 0xFFFFFF;
// The movie comes in this many items before the end.
constexpr int32_t kMovieLeadItems = 10;

EndOfEraItem Text(const std::string& text, int32_t x, int32_t y, float scale, int32_t alpha, bool shadow) {
  EndOfEraItem i;
  i.text = text;
  i.x = x;
  i.y = y;
  i.scale = scale;
  i.alpha = alpha;
  i.colour = kWhite;
  i.shadow = shadow;
  return i;
}

}  // namespace

int32_t EndOfEra_Index(int32_t eraId) {
  return eraId >= kFirstEraId && eraId <= kLastEraId ? eraId - kFirstEraId : 0;
}

// An index outside 0..2 falls back to the first row, so the returned reference is always valid.
const EndOfEraTable& EndOfEra_Table(int32_t eraIndex) {
  return kTables[eraIndex >= 0 && eraIndex < 3 ? eraIndex : 0];
}

// Adds 11 items, seven scales and then four fading alphas, which last 132 ticks at 12 ticks an
// item.
void EndOfEra_AddPulsingText(std::vector<EndOfEraItem>* items, const std::string& text, int32_t cx, int32_t cy) {
  for (float s : {1.0f, 1.5f, 2.0f, 2.5f, 2.0f, 1.5f, 1.0f}) items->push_back(Text(text, cx, cy, s, 255, false));
  for (int32_t a : {205, 175, 100, 25}) items->push_back(Text(text, cx, cy, 1.0f, a, false));
}

// Adds text.size() + 36 items: one per byte of text, then 9 scales, 7 alphas and 20 flicker items.
// An empty text still adds the 36.
void EndOfEra_AddCongratulation(std::vector<EndOfEraItem>* items, const std::string& text) {
  for (size_t n = 1; n <= text.size(); ++n) items->push_back(Text(text.substr(0, n), kTextX, kTextY, 2.0f, 255, true));
  for (float s : {1.8f, 1.6f, 1.4f, 1.2f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f})
    items->push_back(Text(text, kTextX, kTextY, s, 255, true));
  for (int32_t a : {255, 200, 150, 100, 50, 25, 10}) items->push_back(Text(text, kTextX, kTextY, 2.0f, a, true));
  // Each pass pairs a dimmer item with an invisible one: alpha 232 at k = 1, down to 25 at k = 10.
  for (int32_t k = 1; k <= 10; ++k) {
    items->push_back(Text(text, kTextX, kTextY, 2.0f, 255 - 23 * k, true));
    items->push_back(Text(text, kTextX, kTextY, 2.0f, 0, true));
  }
}

std::vector<EndOfEraItem> EndOfEra_BuildSequence(const std::string eraNames[3], const std::string& congratulation,
                                                 int32_t centreX, int32_t centreY) {
  std::vector<EndOfEraItem> items;
  // Each era's heading, followed by its milestones (none in this career).
  for (int32_t e = 0; e < 3; ++e) EndOfEra_AddPulsingText(&items, eraNames[e], centreX, centreY);
  EndOfEra_AddCongratulation(&items, congratulation);
  return items;
}

int32_t EndOfEra_SpeechVariant(int32_t closingEra, int32_t nextEra) {
  if (nextEra == kLastEraId) return closingEra == kLastEraId ? 2 : 1;
  return 0;
}

FEEndOfEraTimeline::FEEndOfEraTimeline(int32_t itemCount, int32_t movieTicks)
    : count_(itemCount < 0 ? 0 : itemCount), movieTicks_(movieTicks) {}

void FEEndOfEraTimeline::Frame(uint32_t now) {
  if (!started_) {
    started_ = true;
    start_ = lastStep_ = now;
  }
  // Whole steps only, one item per 12 ticks however late the frame.
  while (!finished_ && now - lastStep_ >= static_cast<uint32_t>(kEndOfEraItemTicks)) {
    lastStep_ += kEndOfEraItemTicks;
    blink_ ^= 1;
    if (++item_ >= count_) {
      item_ = 0;
      finished_ = true;
    }
  }
  // finished_ must be tested too, because finishing resets item_ to 0 and one late frame can jump
  // past the last ten items. With ten items or fewer the movie starts on the first frame.
  if (!movieStarted_ && (finished_ || item_ >= count_ - kMovieLeadItems)) {
    movieStarted_ = true;
    movieStart_ = now;
  }
}

bool FEEndOfEraTimeline::Update(uint32_t now) {
  // left_ latches the answer, so the caller is told to go back only once.
  if (left_ || !(finished_ || skip_)) return false;
  const bool movieDone = movieStarted_ && now - movieStart_ > static_cast<uint32_t>(movieTicks_);
  if (!skip_ && !movieDone) return false;
  left_ = true;
  return true;
}

bool FEEndOfEraTimeline::OnKey(int32_t key) {
  if (key != kEndOfEraEscapeKey) return false;
  skip_ = true;
  return true;
}

int32_t FEEndOfEraTimeline::MovieAlpha(uint32_t now) const {
  if (!movieStarted_) return 0;
  const int64_t t = static_cast<int64_t>(now - movieStart_);
  // Signed 64-bit, since the time left goes negative once the movie has overrun.
  const int64_t left = movieTicks_ - t;
  int64_t a = 255;
  if (t < kEndOfEraMovieFade) a = 255 * t / kEndOfEraMovieFade;
  // The smaller of the two ramps wins, so a movie too short for both fades doesn't jump. In a
  // 2560-tick movie, t = 320 gives 127 and t = 2400 gives 63.
  if (left < kEndOfEraMovieFade) a = left <= 0 ? 0 : std::min<int64_t>(a, 255 * left / kEndOfEraMovieFade);
  return static_cast<int32_t>(a);
}

bool FEEndOfEraTimeline::TakeSpeechDue(uint32_t now) {
  if (spoke_ || !started_ || now - start_ < static_cast<uint32_t>(kEndOfEraSpeechDelay)) return false;
  spoke_ = true;
  return true;
}

// ---- The era's speech ----------------------------------------------------------------

FEEraSpeech::~FEEraSpeech() { Stop(); }

bool FEEraSpeech::Start(const std::string& archive, const std::string& bank) {
  Stop();
  void* dir = DataPath_LoadBigHeader(archive.c_str(), 0);
  if (!dir) {
    KILN_WARNING("FEEraSpeech::Start - no speech archive %s; the era closes without speech\n", archive.c_str());
    return false;
  }
  // A negative size is clamped first, as the cast to size_t would turn it into a huge one.
  const int64_t dirSize = std::max<int64_t>(MEM_size(dir), 0);
  uint32_t offset = 0, size = 0;
  const bool found = BIG_findentry(dir, size_t(dirSize), bank.c_str(), 0, &offset, &size) != nullptr;
  MEM_free(dir);
  const int64_t archiveSize = DataPath_FileSizeQuiet(archive.c_str());
  // The directory's offset and size are checked against the archive's real length before size is
  // used to allocate the block.
  const bool fits = BIG_entryfits(offset, size, size_t(std::max<int64_t>(archiveSize, 0)));
  if (!found || size == 0 || size > kEraSpeechMaxBytes || !fits) {
    KILN_WARNING("FEEraSpeech::Start - %s holds no usable %s; the era closes without speech\n", archive.c_str(),
                 bank.c_str());
    return false;
  }
  block_.assign(size, 0);
  int32_t file = 0;
  bool read = false;
  if (DataPath_OpenFile(archive.c_str(), FILEMODE_READ, 100, &file) && file) {
    // A short read counts as a failure, so a partly filled block never reaches the sound library.
    read = FILE_read(file, offset, block_.data(), size, 100) == int64_t(size);
    FILE_close(file, 100);
  }
  int32_t handle = -1;
  const int32_t added = read ? SNDbankadd(&handle, block_.data(), block_.size()) : -1;
  if (!read || (added != 7 && added != 8) || handle < 0) {
    KILN_WARNING("FEEraSpeech::Start - the speech %s could not be %s; the era closes without speech\n", bank.c_str(),
                 read ? "added to the sound library" : "read");
    block_.clear();
    return false;
  }
  bank_ = handle;
  SNDPLAYPARAMS params;
  SNDparamsinit(&params);
  // If no voice starts, the result is false but the bank stays loaded until Stop.
  voice_ = SNDplay(bank_, 0, &params);
  return voice_ >= 0;
}

// The order matters: voice, then bank, then the bytes the bank was added from. The -1 resets make
// a repeated call harmless, which Start and the destructor rely on.
void FEEraSpeech::Stop() {
  if (voice_ >= 0) SNDstop(voice_);
  if (bank_ >= 0) SNDbankremove(bank_);
  voice_ = bank_ = -1;
  block_.clear();
  block_.shrink_to_fit();
}
