// The end-of-era sequence's logic: the per-era tables, the sequence of
// items (era headings, milestones, the congratulation text), its timing and
// artwork alphas, and when the screen leaves (the era movie has run its
// length, or Escape).  Drawing is the screen's.  Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kEndOfEraItemTicks = 12;
constexpr int32_t kEndOfEraSpeechDelay = 128;
constexpr int32_t kEndOfEraMovieFade = 640;
constexpr int32_t kEndOfEraCongratulation = 18164;
constexpr int32_t kEndOfEraEscapeKey = 27;
constexpr uint32_t kEndOfEraGold = 0xFFFFB400;  // the decorations' colour

// The era index of an era id: 0, 1, 2 for 521, 522, 523, else 0.
int32_t EndOfEra_Index(int32_t eraId);

struct EndOfEraTable {
  const char* firstSheet;
  const char* secondSheet;
  const char* movie;
  int32_t movieTicks;
  const char* speechBank;
};
const EndOfEraTable& EndOfEra_Table(int32_t eraIndex);

// One step of the animation.
struct EndOfEraItem {
  bool yearItem = false;
  int32_t year = 0;
  std::string text;
  int32_t alpha = 255;
  int32_t x = 0, y = 0;
  float scale = 1.0f;
  uint32_t colour = 0xFFFFFF;
  bool shadow = false;
};

// A heading that pulses at the display centre.
void EndOfEra_AddPulsingText(std::vector<EndOfEraItem>* items, const std::string& text, int32_t centreX,
                             int32_t centreY);
// The congratulation text at (320, 240): letter by letter, a beat of
// scales, a fade, then a flicker out.
void EndOfEra_AddCongratulation(std::vector<EndOfEraItem>* items, const std::string& text);
// The whole sequence for the three era headings (texts of 521, 522, 523)
// and the congratulation text; this career has no milestones.
std::vector<EndOfEraItem> EndOfEra_BuildSequence(const std::string eraNames[3], const std::string& congratulation,
                                                 int32_t centreX, int32_t centreY);

// The speech event variant: 2 when the next era is 523 and the closing era
// too, 1 when the next era is 523, else 0.
int32_t EndOfEra_SpeechVariant(int32_t closingEra, int32_t nextEra);

// The closing era's speech: the bank entry `bank` of the speech archive
// `archive` read into a block of its own, added to the sound library and
// its sample 0 played at once.  Any failure (no archive, no such entry, an
// entry past the archive's end or larger than kEraSpeechMaxBytes, a bank
// the library refuses, no sound) leaves it silent with a warning.  Stop
// (and the destructor) stops the voice, removes the bank and frees the
// block.  Main thread only.
constexpr uint32_t kEraSpeechMaxBytes = 16u << 20;
class FEEraSpeech {
 public:
  FEEraSpeech() = default;
  FEEraSpeech(const FEEraSpeech&) = delete;
  FEEraSpeech& operator=(const FEEraSpeech&) = delete;
  ~FEEraSpeech();
  bool Start(const std::string& archive, const std::string& bank);
  void Stop();
  int32_t Bank() const { return bank_; }    // -1 when none
  int32_t Voice() const { return voice_; }  // -1 when none

 private:
  std::vector<uint8_t> block_;
  int32_t bank_ = -1, voice_ = -1;
};

// The sequence's clock.  Frame(now) advances the item every 12 ticks from
// the first frame; after the last item it is finished (item 0 again).  The
// movie starts at item N - 10 (or once finished); Update(now) answers true
// once, when the screen must go back: Escape was pressed, or the sequence
// finished and the movie has run longer than its length.
class FEEndOfEraTimeline {
 public:
  FEEndOfEraTimeline(int32_t itemCount, int32_t movieTicks);
  void Frame(uint32_t now);
  bool Update(uint32_t now);
  // Escape: eaten; the screen leaves on the next update.
  bool OnKey(int32_t key);

  int32_t Item() const { return item_; }
  bool Finished() const { return finished_; }
  int32_t BlinkPhase() const { return blink_; }
  bool MovieStarted() const { return movieStarted_; }
  // The movie's alpha at `now`: rising over its first 640 ticks, 255, then
  // falling over its last 640; 0 before it starts.
  int32_t MovieAlpha(uint32_t now) const;
  // Once, 128 ticks after the start: true when the speech event is due.
  bool TakeSpeechDue(uint32_t now);

 private:
  int32_t count_, movieTicks_;
  bool started_ = false, finished_ = false, movieStarted_ = false, skip_ = false, left_ = false, spoke_ = false;
  uint32_t start_ = 0, lastStep_ = 0, movieStart_ = 0;
  int32_t item_ = 0, blink_ = 0;
};
