// The overlay bases of the in-race HUD.
//
// HOverlay: a visibility state (0 hidden, 1 fading in, 2 fading out, 3
// shown), a default answer to input (the space bar gives 25 once per press
// to an overlay whose continue flag is set) and the continue flag.
// HTray: an overlay with a rectangle: a backing panel darkening downward, an
// optional underline, a slide in from / out to the nearest display edge
// over 11 control frames (or a fade in place over 48), and dragging with
// the mouse (the layout is saved when a shown tray is let go outside a
// replay).  HVisual: a drawable element with a position and a size.
//
// The frame counter (32 a second: the control frames the race took, and
// the clock's 32 Hz steps while a pause stops them, RaceLoop_HudFrames),
// the display size and the replay flag come from the race by default;
// tests inject their own.
// Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { kOverlayHidden = 0, kOverlayFadingIn = 1, kOverlayFadingOut = 2, kOverlayShown = 3 };
constexpr int32_t kResultContinue = 25;
constexpr int32_t kTraySlideFrames = 11;
constexpr int32_t kTrayFadeFrames = 48;

struct HudOverlayEnv {
  int32_t (*frames)() = nullptr;
  void (*displaySize)(int32_t* w, int32_t* h) = nullptr;
  bool (*replay)() = nullptr;
  bool (*spaceDown)() = nullptr;
};
// Null members take the race's own sources.
void HudOverlay_SetEnv(const HudOverlayEnv& env);
int32_t HudOverlay_Frames();
void HudOverlay_DisplaySize(int32_t* w, int32_t* h);

class HOverlay {
 public:
  explicit HOverlay(bool continueFlag = false) : continue_(continueFlag) {}
  virtual ~HOverlay() = default;
  virtual void Draw() = 0;
  virtual void ApplyLayout() = 0;
  virtual bool IsFinished() = 0;
  virtual bool IsVisible() { return state_ != kOverlayHidden; }
  virtual void SetState(int32_t state) { state_ = state; }
  virtual int32_t GetState() { return state_; }
  virtual bool IsFading() { return state_ == kOverlayFadingIn || state_ == kOverlayFadingOut; }
  virtual bool GetContinueFlag() { return continue_; }
  virtual int32_t HandleInput(int32_t x, int32_t y, int32_t kind);
  virtual bool IsDisabled() { return false; }
  virtual void SetContinueFlag(bool flag) { continue_ = flag; }

 protected:
  bool continue_;
  int32_t state_ = kOverlayHidden;
};

// Clears the shared space-bar latch (tests, race start).
void HOverlay_ResetSpaceLatch();

class HTray : public HOverlay {
 public:
  HTray(int32_t x, int32_t y, int32_t width, int32_t height, int32_t underlineOffset, bool hidePanel,
        bool slowFade, bool panelWhileFading, bool gloss);
  void Draw() override;
  void ApplyLayout() override;
  bool IsFinished() override { return false; }
  void SetState(int32_t state) override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  virtual void MoveTo(int32_t x, int32_t y);
  virtual void SetRect(int32_t width, int32_t height, int32_t underlineOffset);
  virtual int32_t FadePercent();

  void SetGeometry(int32_t x, int32_t y);
  bool Contains(int32_t x, int32_t y) const;
  void GetSize(int32_t* w, int32_t* h) const {
    *w = width_;
    *h = height_;
  }
  static int32_t Quadrant(int32_t x, int32_t y, int32_t width, int32_t height);
  // The slide position for state 1 or 2; true when the slide is over (the
  // state then becomes 3 or 0).
  bool SlidePosition(int32_t state, int32_t* x, int32_t* y);
  void GetDrawnPos(int32_t* x, int32_t* y) const {
    *x = drawnX_;
    *y = drawnY_;
  }
  void GetHomePos(int32_t* x, int32_t* y) const {
    *x = homeX_;
    *y = homeY_;
  }
  bool IsDragging() const { return dragging_ != 0; }

 protected:
  int32_t width_, height_;
  int32_t dragging_ = 0;
  int32_t grabX_ = 0, grabY_ = 0;
  int32_t drawnX_, drawnY_;
  int32_t homeX_, homeY_;
  float quad_[16] = {};
  float underline_[8] = {};
  uint32_t underlineColours_[2] = {};
  int32_t underlineOffset_;
  bool hidePanel_;
  int32_t fadeStart_ = 0;
  bool sliding_ = false;
  int32_t slowFade_;
  bool panelWhileFading_;
  bool gloss_;
};

class HVisual {
 public:
  HVisual(int32_t x, int32_t y, int32_t width, int32_t height) : x_(x), y_(y), w_(width), h_(height) {}
  virtual ~HVisual() = default;
  virtual void Draw() {}
  virtual void GetPos(int32_t* x, int32_t* y) {
    *x = x_;
    *y = y_;
  }
  virtual void SetPos(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
  }
  virtual void GetSize(int32_t* w, int32_t* h) {
    *w = w_;
    *h = h_;
  }
  virtual void SetSize(int32_t w, int32_t h) {
    w_ = w;
    h_ = h;
  }
  bool Contains(int32_t x, int32_t y) const { return x >= x_ && x <= x_ + w_ && y >= y_ && y <= y_ + h_; }

 protected:
  int32_t x_, y_, w_, h_;
};
