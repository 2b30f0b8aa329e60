// The dial gauges: speedometer and rev counter as a dark backing disc, a
// face, a needle and a hub.  The needle's four corners are worked out once
// for every whole unit of the dial when it is built; drawing a value picks
// the precomputed quad.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"

constexpr int32_t kDialMaxUnits = 900;
constexpr int32_t kDialNeedleStyles = 5;
constexpr int32_t kDialHubImage = 5;
constexpr int32_t kDialHubSize = 20;
constexpr uint32_t kDialBackingColour = 0x80000000u;

// Needle width and height of a "NEEDLESTYLE"; false for a style without one.
bool HDial_NeedleSize(int32_t style, int32_t* w, int32_t* h);

struct HDialSpec {
  const char* backingSheet = "circletach";
  int32_t backingImage = 0;
  const char* faceSheet = "";
  int32_t faceImage = 0;
  const char* hubSheet = "";
  int32_t hubImage = kDialHubImage;
  const char* needleSheet = "";
  int32_t needleImage = 0;  // the needle style
  HudElement element = kHudSpeedometerDial;
  int32_t trayW = 0, trayH = 0;
  int32_t needleW = 0, needleH = 0;  // 0 x 0: no needle is drawn
  int32_t pivot = 0;
  float startAngle = 0;     // degrees
  float degreesPerUnit = 0;
  int32_t faceW = 0, faceH = 0;
  int32_t units = 1;        // clamped to 1..900
};

class HDial : public HTray {
 public:
  explicit HDial(const HDialSpec& spec);
  void MoveTo(int32_t x, int32_t y) override;
  void ApplyLayout() override;
  virtual void DrawNeedle(int32_t value);

  int32_t Units() const { return units_; }
  // Corner c (0..3) of unit k relative to the pivot, y up.
  const float* Corner(int32_t c, int32_t k) const { return &corners_[c][3 * static_cast<size_t>(k)]; }
  void Centre(int32_t* x, int32_t* y) const {
    *x = cx_;
    *y = cy_;
  }
  HGraphicVisual& Needle() { return *needle_; }
  HGraphicVisual& Face() { return *face_; }

 protected:
  HudElement element_;
  std::unique_ptr<HGraphicVisual> backing_, face_, needle_, hub_;
  int32_t trayW_, trayH_;
  int32_t units_;
  int32_t needleImage_;
  bool hasNeedle_;
  int32_t cx_ = 0, cy_ = 0;
  std::vector<float> corners_[4];
};

class HSpeedometer : public HDial {
 public:
  HSpeedometer();
  void Draw() override;
  // The dial's setup from the setup keys and the layout store.
  static HDialSpec Spec();
};

class HTach : public HDial {
 public:
  HTach();
  void Draw() override;
  void MoveTo(int32_t x, int32_t y) override;
  float RevScale() const { return scale_; }
  // The unit a rev count shows.
  int32_t UnitFor(float rpm) const;
  static HDialSpec Spec();

 private:
  float scale_ = 0;
};
