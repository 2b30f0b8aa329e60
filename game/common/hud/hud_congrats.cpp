/*
 * Plays the medal as one timed sequence on the panel tick. SetState with a showing state and a
 * positive place renews geometry, colours and counters through Reset; the first Draw after that
 * stamps startTick_, and the later stages are picked by the ticks passed since. The place
 * therefore has to be set before the state, because SetState reads it for the skip test and the
 * colour. Guides, ring and number share x_ and y_, so the podium glide moves them together.
 */
#include "game/common/hud/hud_congrats.h"

#include <algorithm>

#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_speech.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_visual.h"

namespace {

struct Pic {
  const char* sheet;
  int32_t image, w, h;
};
// Reset pairs these with its colours by index, and Draw turns only entry 1 as the guides change,
// so the order matters.
constexpr Pic kRing[3] = {{"circlefull", 0, 128, 128}, {"congrats1", 0, 128, 128}, {"circleoutline", 0, 128, 128}};
constexpr Pic kPlaces[3] = {{"congrats3", 1, 42, 55}, {"congrats4", 0, 44, 57}, {"congrats4", 1, 45, 59}};
constexpr Pic kRoll[8] = {{"321go2", 1, 44, 57},   {"321go", 3, 46, 59},     {"321go", 2, 47, 60},
                          {"congrats2", 0, 48, 57}, {"congrats2", 1, 43, 58}, {"congrats2", 2, 44, 59},
                          {"congrats2", 3, 41, 57}, {"congrats3", 0, 45, 59}};
constexpr uint32_t kPlaceColours[3] = {0xFFFFBE02u, 0xFFB4B4B4u, 0xFFC36405u};

std::unique_ptr<HGraphicVisual> Make(const Pic& p, int32_t cx, int32_t cy) {
  return std::make_unique<HGraphicVisual>(p.sheet, p.image, cx, cy, p.w, p.h, false, true, false);
}

void Line(float x0, float y0, float x1, float y1, uint32_t colour) {
  const float v[8] = {x0, y0, 0.0f, 1.0f, x1, y1, 0.0f, 1.0f};
  const uint32_t c[2] = {colour, colour};
  HudBatch_AddLine(v, c);
}

}  // namespace

void HCongrats::Counter::Step(int32_t tick) {
  // The test is strict, so a period of 8 moves on at the ninth tick. A call makes at most one step
  // however late it comes, and elapsed reads 0 in the tick of a step, which the numeral roll
  // relies on.
  elapsed = tick - lastTick;
  if (elapsed > period) {
    lastTick = tick;
    index = index + 1 >= count ? 0 : index + 1;
    elapsed = 0;
  }
}

HCongrats::HCongrats() {
  HudOverlay_DisplaySize(&dw_, &dh_);
  for (int i = 0; i < 3; ++i) ring_[i] = Make(kRing[i], dw_ / 2, dh_ / 2);
  for (int i = 0; i < 3; ++i) places_[i] = Make(kPlaces[i], dw_ / 2, dh_ / 2);
  for (int i = 0; i < 8; ++i) roll_[i] = Make(kRoll[i], dw_ / 2, dh_ / 2);
  // Reset colours the visuals, so it can only run once they all exist.
  Reset();
}

HCongrats::~HCongrats() = default;

// The clamp lets Reset run with place 0, which gives gold, and gives bronze to places past the
// third.
uint32_t HCongrats::PlaceColour() const { return kPlaceColours[std::clamp(place_, 1, 3) - 1]; }

void HCongrats::Reset() {
  x_ = startX_ = dw_ / 2;
  y_ = startY_ = dh_ / 2;
  // On a 640 by 480 display the start is (320, 240) and the target (96, 96), so the steps are 7
  // and 4.5 pixels per tick and the glide takes 32 ticks on both axes.
  targetX_ = static_cast<int32_t>(static_cast<float>(dw_) * 0.2f - 32.0f);
  targetY_ = static_cast<int32_t>(static_cast<float>(dh_) * 0.2f);
  stepX_ = static_cast<float>(startX_ - targetX_) / 32.0f;
  stepY_ = static_cast<float>(startY_ - targetY_) / 32.0f;
  const uint32_t c = PlaceColour();
  const uint32_t ringColours[3] = {0x33FFFFFFu, c, 0x66FFFFFFu};
  for (int i = 0; i < 3; ++i) ring_[i]->SetColours(ringColours[i], ringColours[i], ringColours[i], ringColours[i]);
  for (auto& g : places_) g->SetColours(c, c, c, c);
  for (auto& g : roll_) g->SetColours(c, c, c, c);
  a_ = Counter{0, 0, 8, 5, 0};
  b_ = Counter{0, 0, 4, 8, 0};
  // Zero means not yet started; the next Draw that shows the medal fills it in.
  startTick_ = 0;
  scale_ = 1.0f;
}

bool HCongrats::IsFinished() {
  // This turns true after 176 ticks, while the medal may still be drawing: the podium flash and
  // glide come later than that.
  return state_ == kOverlayHidden ||
         (startTick_ != 0 && int64_t{HudPanel_Tick()} - startTick_ > kHudMedalFinishedTicks);
}

void HCongrats::SetState(int32_t state) {
  // A showing state without a place falls through both branches: only state_ changes, and Draw
  // returns early.
  if ((state == kOverlayFadingIn || state == kOverlayShown) && place_ > 0) {
    skip_ = gGameSetup.raceType == 3 ? place_ != 1 : place_ > 3;
    speechDone_ = false;
    Reset();
  } else if (state == kOverlayHidden || state == kOverlayFadingOut) {
    // Hiding also forgets the place, so showing the medal again needs a new SetPlace first.
    startTick_ = 0;
    place_ = 0;
    speechDone_ = true;
  }
  state_ = state;
}

void HCongrats::Speak() {
  const int32_t cars = gGameSetup.numCars;
  if (finishMode_) {
    switch (gGameSetup.feGameType) {
      case 1:
        place_ == 1 ? AudioSpeech_SayWin() : AudioSpeech_SayLoss();
        break;
      case 2:
        // A first place counts as a win only against a single rival. First of four is "placed",
        // fourth of four is a loss.
        if (place_ == 1 && cars == 2)
          AudioSpeech_SayWin();
        else if (place_ < cars)
          AudioSpeech_SayPlaced();
        else
          AudioSpeech_SayLoss();
        break;
      case 0:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
        // The speech call takes a zero-based position, hence the minus one.
        AudioSpeech_SayFinishPosition(place_ - 1);
        if (place_ == cars && cars > 1) AudioSpeech_SayLastPlace();
        break;
      default:
        break;
    }
    if (cars > 1) AudioMusic_Play(place_ == 1 ? "win*" : "lose*", 1);
  } else if (gGameSetup.tournamentLastRace != 0 && place_ <= 3) {
    AudioSpeech_SayPodium(place_ - 1);
    if (gGameSetup.tournamentEndOfEra == 0) AudioSpeech_SayTournamentNext();
  }
}

void HCongrats::DrawGuides(uint32_t colour) {
  const float x = static_cast<float>(x_), y = static_cast<float>(y_);
  // The ring's radius in whole pixels: 64 at full scale, 32 once the medal has shrunk to half.
  const float l = static_cast<float>(static_cast<int32_t>(128.0f * scale_ * 0.5f));
  const float w = static_cast<float>(dw_), h = static_cast<float>(dh_);
  Line(0, y, w, y, 0x66FFFFFFu);
  Line(x, 0, x, h, 0x66FFFFFFu);
  enum { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
  // Both tables are indexed by a_, whose count of 5 must match their length. In each entry the
  // sides missing from kEdges are in kRadii: step 2 draws from the left and top screen edges up to
  // the ring, and from the centre out to the right and bottom.
  static const int kEdges[5] = {kLeft | kBottom, kLeft | kBottom, kLeft | kTop, kTop | kRight, kRight | kBottom};
  static const int kRadii[5] = {kTop | kRight, kTop | kRight, kRight | kBottom, kLeft | kBottom, kTop | kLeft};
  const int edges = kEdges[a_.index], radii = kRadii[a_.index];
  if (edges & kTop) Line(x, 0, x, y - l, colour);
  if (edges & kBottom) Line(x, y + l, x, h, colour);
  if (edges & kLeft) Line(0, y, x - l, y, colour);
  if (edges & kRight) Line(x + l, y, w, y, colour);
  if (radii & kTop) Line(x, y, x, y - l, colour);
  if (radii & kBottom) Line(x, y, x, y + l, colour);
  if (radii & kLeft) Line(x, y, x - l, y, colour);
  if (radii & kRight) Line(x, y, x + l, y, colour);
}

void HCongrats::DrawPicture(HGraphicVisual* g, int32_t w, int32_t h, uint32_t colour) {
  g->SetColours(colour, colour, colour, colour);
  g->SetSize(w, h);
  g->Place(x_, y_);
  g->Draw();
}

void HCongrats::Draw() {
  // Cleared ahead of the early returns, so LastNumber cannot report a picture from an older frame.
  lastNumber_ = nullptr;
  if (state_ == kOverlayHidden || gGameSetup.feGameType == 5 || place_ <= 0) return;
  const int32_t tick = HudPanel_Tick();
  if (startTick_ == 0) startTick_ = tick;
  const int64_t e = int64_t{tick} - startTick_;
  a_.Step(tick);
  b_.Step(tick);
  // Speech comes before the skip test, so that places without a medal are still announced. The
  // flag holds it to one call per showing.
  if (!speechDone_) {
    speechDone_ = true;
    Speak();
  }
  if (skip_) {
    SetState(kOverlayHidden);
    place_ = 0;
    return;
  }
  const uint32_t colour = PlaceColour();
  DrawGuides(colour);
  const int32_t ringSize = static_cast<int32_t>(128.0f * scale_);
  ring_[1]->SetFlipped(a_.index == 0 || a_.index == 1 || a_.index == 3, 0);
  ring_[1]->SetMirrored(a_.index == 1 || a_.index == 4);
  DrawPicture(ring_[0].get(), ringSize, ringSize, 0x33FFFFFFu);
  DrawPicture(ring_[2].get(), ringSize, ringSize, 0x66FFFFFFu);
  DrawPicture(ring_[1].get(), ringSize, ringSize, colour);

  const int32_t p = std::clamp(place_, 1, 3) - 1;
  HGraphicVisual* number = places_[p].get();
  const int32_t nw = kPlaces[p].w, nh = kPlaces[p].h;
  const uint32_t rgb = colour & 0x00FFFFFFu;
  auto scaled = [&](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * scale_); };
  if (finishMode_) {
    // Alpha climbs over 128 ticks and then stays at 255; at tick 64 it is 64 * 255 / 128 = 127.
    lastAlpha_ = static_cast<uint32_t>(std::min<int64_t>(255, e * 255 / 128));
    lastNumber_ = number;
    DrawPicture(number, scaled(nw), scaled(nh), rgb | lastAlpha_ << 24);
    if (e > kHudMedalEndTicks) SetState(kOverlayHidden);
    return;
  }
  if (e < kHudMedalFinishedTicks) {
    const int32_t i = b_.index, prev = i == 0 ? 7 : i - 1;
    DrawPicture(roll_[i].get(), scaled(kRoll[i].w), scaled(kRoll[i].h), colour);
    // The previous numeral takes the current one's size and shows at half alpha only in the tick
    // in which b_ moved on; otherwise its alpha is 0.
    DrawPicture(roll_[prev].get(), scaled(kRoll[i].w), scaled(kRoll[i].h), rgb | (b_.elapsed == 0 ? 0x80000000u : 0u));
    return;
  }
  lastNumber_ = number;
  lastAlpha_ = 255;
  if (e < kHudMedalEndTicks) {
    // The 16 ticks split into three sizes: twice the picture's size for ticks 176 to 181, four
    // times to 186, six times to 191.
    const int32_t m = 2 * (1 + static_cast<int32_t>((e - kHudMedalFinishedTicks) * 3 / 16));
    DrawPicture(number, nw * m, nh * m, colour);
    return;
  }
  // Position follows from the time passed, not from the last frame, and max stops a late frame at
  // the target. At 640 by 480, 16 ticks in, x_ is 320 - 112 = 208 and scale_ is 0.75. Once x_
  // arrives this block is passed over and scale_ stays at 0.5.
  if (x_ > targetX_) {
    const float d = static_cast<float>(e - kHudMedalEndTicks);
    x_ = std::max(targetX_, static_cast<int32_t>(static_cast<float>(startX_) - d * stepX_));
    y_ = std::max(targetY_, static_cast<int32_t>(static_cast<float>(startY_) - d * stepY_));
    if (startX_ != targetX_)
      scale_ = 1.0f - static_cast<float>(startX_ - x_) * 0.5f / static_cast<float>(startX_ - targetX_);
  }
  DrawPicture(number, scaled(nw), scaled(nh), colour);
}
