// The track map: a small 3D view of its own in a HUD rectangle.  The
// track's outline (from the simulation path), the junction connectors and
// the car markers are drawn in world coordinates under an orthographic
// camera looking down, centred on the local car or the whole track and
// turned with the car (Map 1), north up (Map 2) or with the track (Map 3,
// close-up); a translucent backing, a grid and the lap counter are drawn
// over the same view in screen coordinates.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"

class GameRenderView;
struct Car_tObj;

constexpr int32_t kMapOutlinePoints = 400;
constexpr int32_t kMapConnectors = 100;
constexpr int32_t kTextLap = 19;
constexpr uint32_t kMapCopBlue = 0xC00000FFu;
constexpr uint32_t kMapCopRed = 0xC0FF0000u;
constexpr uint32_t kMapDarkCar = 0xFF202020u;

// One node of the path as the outline reads it.
struct MapPathNode {
  float x = 0, z = 0;
  int32_t section = 0;
  bool junction = false;
  float jx = 0, jz = 0;
};

struct MapOutline {
  struct Point {
    float x, z;
    int32_t section;
  };
  std::vector<Point> points;            // at most 400
  std::vector<float> connectors;        // x0, z0, x1, z1 each; at most 100
  int32_t centreX = 0, centreZ = 0, width = 0, depth = 0;
  float size = 0;
};

// The outline of a path: points spent where the track turns.
MapOutline HTrackMap_BuildOutlineFrom(const std::vector<MapPathNode>& nodes);

// The grid's lines across one axis of the map's view: `count` lines `step`
// display pixels apart (the layout's spacing scaled from the map's design
// size to the display).  A spacing that comes to under a pixel draws none
// and says so (tooDense); the count never passes the display's size.
struct MapGridAxis {
  int64_t step = 0, count = 0;
  bool tooDense = false;
};
MapGridAxis HTrackMap_GridAxis(int32_t mapSize, int32_t spacing, int32_t displaySize);

// The camera of the world layer.
struct MapCamera {
  float centreX = 0, centreZ = 0;
  float rotation = 0;   // degrees about the view's z axis
  float scale = 1;      // f: a world unit is 1 / f of the view
  bool mirrored = false;
  bool wholeTrack = false;
  int32_t markerFactor = 20;
};

class HTrackMap : public HTray {
 public:
  HTrackMap();
  ~HTrackMap() override;
  void Draw() override;
  void ApplyLayout() override;
  void MoveTo(int32_t x, int32_t y) override;
  bool IsDisabled() override;
  void BuildOutline();
  void EnableNodeReadout() { debugNodes_ = true; }
  void EnablePositionReadout() { debugPosition_ = true; }

  const MapOutline& Outline() const { return outline_; }
  // The world camera for a mode (1..3) and zoom, following `car`.
  MapCamera Camera(int32_t mode, float zoom, const Car_tObj* car) const;
  // The marker's corner colours of a car (false: the car shows no marker).
  bool MarkerColours(const Car_tObj* car, int32_t index, int32_t tick, uint32_t out[4]);
  // The marker quad of a car (four world points x, y, z).
  static void MarkerQuad(const Car_tObj* car, float factor, float out[12]);
  // The lap counter's current-lap text ("n/").
  static void LapText(const Car_tObj* car, char out[16]);
  GameRenderView* View() const { return view_; }

 private:
  void FlatLayer();
  void WorldLayer();
  void DrawOutline();
  HRenderVisual rect_;
  GameRenderView* view_ = nullptr;
  uint32_t grid_[2] = {};
  std::unique_ptr<HTextVisual> lapLabel_, lapCurrent_, lapTotal_, debug_;
  std::unique_ptr<HGraphicVisual> marker_;
  MapOutline outline_;
  bool debugNodes_ = false, debugPosition_ = false;
  bool gridWarned_ = false;  // a too dense grid is reported once
  int32_t lastX_ = 0, lastY_ = 0;
  int32_t lapEdgeX_ = 0;
  uint32_t flashColour_[9];
  int32_t flashTick_[9];
  char lapCurrentText_[16] = "", lapTotalText_[16] = "", debugText_[2][64] = {};
};
