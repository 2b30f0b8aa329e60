// The start countdown: in the last three seconds before the race starts
// (ticks 256 to 448) a translucent disc with its outline, a crosshair through
// the screen centre, a dark wedge sweeping clockwise over the whole screen
// once a second (the shade grows from twelve o'clock until the whole screen
// is darkened once, and starts over with the next second), and a digit
// per second that zooms in from eight times its size and is then held while
// the next arrives.  Its Draw is called every frame; it decides itself when
// it shows.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_gauge_assets.h"

constexpr int32_t kCountdownFirstTick = 256;
constexpr int32_t kCountdownLastTick = 448;
constexpr int32_t kCountdownTray = 130;
constexpr uint32_t kCountdownWedgeColour = 0x33000000u;
constexpr uint32_t kCountdownHeldColour = 0x80FFFFFFu;

struct CountdownKey {
  float scale;
  uint32_t colour;
};
extern const CountdownKey kCountdownKeys[16];

class H321Go : public HTray {
 public:
  H321Go();
  void Draw() override;

  // Phase (0..2) and frame (0..15) of a tick inside the countdown.
  static void PhaseAndFrame(int32_t tick, int32_t* phase, int32_t* frame);
  // The overlay digit's colour in a frame, and the fading previous one's.
  static uint32_t OverlayColour(int32_t frame, bool reduced);
  static uint32_t FadingColour(int32_t frame);
  HGraphicVisual& Zoom(int32_t p) { return *zoom_[p]; }
  HGraphicVisual& Overlay(int32_t p) { return *overlay_[p]; }

 private:
  void DrawDigits(int32_t phase, int32_t frame);
  void DrawSweep(int32_t frame);
  int32_t W_, H_;
  bool reduced_;
  std::unique_ptr<HGraphicVisual> disc_, outline_, zoom_[3], overlay_[3];
  int32_t zoomSize_[3][2] = {};
  float border_[17][2] = {};
};
