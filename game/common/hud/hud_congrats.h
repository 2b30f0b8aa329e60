// The finish medal: a ring of three 128-pixel circles in the colour of the
// place (gold, silver, bronze) with a crosshair and flickering guide lines,
// announcer speech and victory or defeat music.  In finish mode the place
// number fades in over two seconds and the medal hides itself after three;
// in podium mode a roll of numerals comes first, then the place number
// flashes large and glides with the ring, shrinking to half size, to the
// upper left, where it stays.  Places are 1-based; the medal is skipped
// (speech and music still start) for places above 3, or above 1 in races
// of race type 3.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_overlay.h"

class HGraphicVisual;

constexpr int32_t kHudMedalFinishedTicks = 176;
constexpr int32_t kHudMedalEndTicks = 192;

class HCongrats : public HOverlay {
 public:
  HCongrats();
  ~HCongrats() override;
  void Draw() override;
  void ApplyLayout() override {}
  bool IsFinished() override;
  void SetState(int32_t state) override;
  void SetPlace(int32_t place) { place_ = place; }
  void SetPodium(bool podium) { finishMode_ = !podium; }
  void Reset();

  int32_t Place() const { return place_; }
  bool FinishMode() const { return finishMode_; }
  void GetMedalPos(int32_t* x, int32_t* y) const {
    *x = x_;
    *y = y_;
  }
  float Scale() const { return scale_; }
  // The picture drawn for the place number in the last frame (null none)
  // and its alpha.
  HGraphicVisual* LastNumber() const { return lastNumber_; }
  uint32_t LastNumberAlpha() const { return lastAlpha_; }

 private:
  struct Counter {
    int32_t index = 0, lastTick = 0, period = 0, count = 1, elapsed = 0;
    void Step(int32_t tick);
  };
  uint32_t PlaceColour() const;
  void Speak();
  void DrawGuides(uint32_t colour);
  void DrawPicture(HGraphicVisual* g, int32_t w, int32_t h, uint32_t colour);

  int32_t dw_ = 640, dh_ = 480;
  std::unique_ptr<HGraphicVisual> ring_[3];     // circlefull, congrats1, circleoutline
  std::unique_ptr<HGraphicVisual> places_[3];
  std::unique_ptr<HGraphicVisual> roll_[8];
  int32_t x_ = 0, y_ = 0, startX_ = 0, startY_ = 0, targetX_ = 0, targetY_ = 0;
  float stepX_ = 0, stepY_ = 0, scale_ = 1.0f;
  int32_t startTick_ = 0;
  Counter a_, b_;
  int32_t place_ = 0;
  bool finishMode_ = true, speechDone_ = false, skip_ = false;
  HGraphicVisual* lastNumber_ = nullptr;
  uint32_t lastAlpha_ = 0;
};
