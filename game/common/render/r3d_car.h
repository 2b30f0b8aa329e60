// The 3D object of a car: seven levels of detail (R3DCarLOD), the body
// style's geometry switches, the car's painted texture pages (CarPaint),
// moving parts (wheels, steering wheel, needles, hood, trunk, pop-up
// headlights, spoiler), the driver's arms and head played from key-frame
// sequences, fourteen lights with indicators, damage, the choice of level by
// projected size, a ground shadow draped over the track and the car's
// particle emitters.  The car set-up makes one per car with 24 model files,
// 14 lights and texture budget class 3 for the local player's car, 2 for
// the others.  Main thread only.
//
// Body styles: section "style<n+1>" of the settings file gives "count"
// entries "geometry<e>" (switch 0-59) or "texture<e>" (switch 60 + value)
// and "type<e>" (the value written); switch numbers outside the table are
// ignored; "stripe" puts colour 1 into paint band 6.  The setup's
// ".GEOMCONFIG" words of 0 or more override the table.
//
// Shape visibility (section "file<f+1>.<name>"): "count" entries as for
// styles, "frontend", "night" and "testdrive" (-1: any).  In the menus the
// track is none, or for a factory-driver mission (game type 9) the
// mission's track, and the game type is the one the menus show (see
// R3DCarFrontendQueries).  Nothing of the set-up record is written by a
// visibility query.
//
// Model files with fixed roles: 1-2 front wheels, 3-4 rear wheels, 5 the
// steering wheel, 8 hood, 9 trunk, 11 rev needle, 12 speed needle, 16 the
// roof part, 17 pop-up headlights, 18-21 follow wheels 1-4 without spin, 22
// turns continuously, 23 the moving spoiler.  Channels: 1 roof, 2 spoiler,
// 4 right arm, 5 hands on the wheel, 6 head, 7 the tiny-car part.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/render/car_paint.h"
#include "game/common/render/r3d_object.h"
#include "game/common/world/track_locator.h"

class R3DCarParticle;

// The clocks a car reads: milliseconds for the timed moves, a 32-bit cycle
// counter and its rate for the key-frame sequences, and the KILN timer's
// ticks and rate for the indicator blink and the turning part.
struct R3DCarClock {
  int64_t (*milliseconds)() = nullptr;
  uint32_t (*cycles)() = nullptr;
  double cyclesPerSecond = 1e6;
  int32_t (*timerTicks)() = nullptr;
  int32_t timerRate = 128;
};
// Installs the clocks (null: the system's monotonic clock in microseconds
// as the cycle counter, and the KILN timer).
void R3DCar_SetClock(const R3DCarClock* clock);

// What the menus' cars read of the frontend for their visibility keys: the
// game type the menus show ("Game.GameType") and the track file name of
// the current factory-driver mission (null without one).  The frontend
// renderer installs them while the menus draw cars; without them (and in
// a race) the set-up's "FEGAME_TYPE" holds and there is no mission.
struct R3DCarFrontendQueries {
  int32_t (*gameType)() = nullptr;
  const char* (*missionTrack)() = nullptr;
};
void R3DCar_SetFrontendQueries(const R3DCarFrontendQueries* queries);

// A value moving linearly from `from` to `to` over `duration` ms.
struct TimedValue {
  float from = 0, to = 0;
  int64_t start = 0, duration = 0;
  float Value(int64_t now) const;
  bool Running(int64_t now) const { return now - start < duration; }
  void Move(float target, int64_t now, int64_t ms);
};

// A key-frame sequence: frame numbers played over a duration in cycles.
struct KeyframeSequence {
  uint32_t count = 0;                // 0: idle
  const uint32_t* table = nullptr;   // null: idle
  uint32_t start = 0, duration = 0;  // cycles
  uint32_t frameA = 0, frameB = 0;
  float fraction = 0;
  bool Idle() const { return count == 0 || table == nullptr; }
};

class R3DCar : public R3DObject {
 public:
  static constexpr int32_t kLods = 7;
  static constexpr int32_t kFiles = R3DCarState::kFiles;
  static constexpr int32_t kShadowMaxGrid = 6;
  static constexpr int32_t kShadowPoints = (kShadowMaxGrid + 1) * (kShadowMaxGrid + 1);
  static constexpr int32_t kHood = 8, kTrunk = 9, kHeadlights = 17, kSpoiler = 23;

  R3DCar(Car_tObj* car, int32_t modelFiles, int32_t lights, int32_t budgetClass);
  ~R3DCar() override;

  // The model, then its painted pages, then its materials again so that
  // their page textures are the car's pages.
  bool Load(const char* name) override;
  void Unload() override;

  void SetBodyStyle(int32_t style) { SetStyle(style); }
  // Scenery of the frontend's rooms: its 20 part switches (switches 0-19
  // of the geometry switch table) stay on (1) over whatever the body style
  // and the frontend's own switches set, so the pieces a scene gates on
  // them show.  Off (a car) by default.
  static constexpr int32_t kPartSwitches = 20;
  void SetPartSwitches(bool on);
  bool PartSwitches() const { return partSwitches_; }
  void SetStyle(int32_t style);
  int32_t Style() const { return style_; }
  void ApplyColourPackage(int32_t package);
  void RepaintTexturePages();
  // Drawing into texture page `page` (from 1, as the settings number
  // them): a 16-bit (or the page's depth) window over the page's texels,
  // first drawn over with the page as it was painted, made current.  A page
  // the model does not have, or one without a texture, gives null with a
  // warning and nothing is drawn.  End uploads what was drawn: the model
  // draws with it from its next selection.
  DrawWindow* BeginTexturePageDraw(int32_t page);
  void EndTexturePageDraw(int32_t page);
  // The car set-up's last step: a race car draws its ground shadow.
  void SetRaceCar(bool on) {
    raceCar_ = on;
    shadowFlag = on;
  }
  int32_t mode() const { return budgetClass_; }

  // Showroom moves of the hood (file 8) and trunk (file 9) over 1000 ms;
  // nothing while a move of the part still runs.
  void OpenHood();
  void CloseHood();
  void OpenTrunk();
  void CloseTrunk();
  TimedValue& Timed(int32_t file) { return timed_[file >= 0 && file < kFiles ? file : 0]; }

  // Channel access; a channel number outside 0-7 is ignored (0 read).
  void SetVertexAnimPosition(int32_t c, float p);
  float GetVertexAnimLength(int32_t c) const;
  float GetVertexAnimFraction(int32_t c) const;
  bool IsVertexAnimChanged(int32_t c) const;
  void SetVertexAnimLength(int32_t c, float n);
  // Every LOD applies its animated pieces when a channel changed.
  void ApplyVertexAnimation();
  KeyframeSequence& Sequence(int32_t i) { return sequences_[i & 7]; }

  Vec3 GetWheelValue(int32_t wheel) const;
  float GetVisibleDamage(int32_t zone) const;
  bool IsDamageChanged(int32_t zone) const;
  // Visible damage from the car's zones; on a change (or with force) the
  // LODs deform, the last values are kept and the page overlays redrawn.
  void UpdateDamage(bool force);

  // The per-view and per-tick steps (public for the race and for tests).
  void UpdateAnimation() override;
  void UpdateLights() override;
  void UpdateDamage() override;
  void UpdateParticles() override;
  bool ChooseLod() { return ChooseLevelOfDetail(0.0f); }
  // The size K of the car's three projected corners (screen records of
  // 4 floats) on a display `displayWidth` wide, and the LOD index for it
  // (n LODs with geometry, bias e), -1 when K <= 3: not drawn.
  static float ProjectedSize(const float screen[12], int32_t displayWidth);
  static int32_t LodIndexForSize(float k, int32_t n, int32_t e, bool traffic, int32_t detail);

  bool IsPieceVisible(int32_t file, uint32_t name);
  bool IsPieceTinted(int32_t file, uint32_t name);

  // The ground shadow: its grid size at squared distance d2 (1 a single
  // quad), the footprint's corners (x, y, z, w; in a race without
  // `project` only x and z) and the grid draped between the corners last
  // found: (n + 1)^2 points, n at most 6.
  static int32_t ShadowGridSize(float d2, bool replay);
  void GetShadowCorners(float out[4][4], bool project);
  void BuildShadowGrid(int32_t n);
  // The box's outline on the ground as quads of (x, y, z, 1) points; the
  // number of points is returned.  In the frontend the four bottom corners
  // at y = 0 (4).  In a race every corner is dropped onto the track under it
  // (a copy of the car's locator finds the faces; level through the car
  // where there is none) and the quads of the faces whose turned normal has
  // a positive component sum are given, four points each: at most 3 faces,
  // never more than kBoxOutlinePoints points.
  static constexpr int32_t kBoxOutlinePoints = 24;
  int32_t GetBoxOutline(float out[kBoxOutlinePoints][4]);
  const Vec3& ShadowPoint(int32_t i, int32_t j) const { return shadowGrid_[j * (shadowN_ + 1) + i]; }
  int32_t ShadowGrid() const { return shadowN_; }
  void DrawShadow();
  void DrawBucketEntry(int32_t subIndex, void* data) override;
  bool shadowFlag = false;

  CarPaint& Paint() { return paint_; }
  R3DCarParticle* Particles() { return particles_.get(); }
  bool LightsState() const { return lightsState_; }

 protected:
  int32_t GetLevelOfDetailCount() override { return kLods; }
  void BeginLevelsOfDetail() override;
  void EndLevelsOfDetail() override;
  bool ChooseLevelOfDetail(float approxDistance) override;
  void UpdateLighting() override;
  Vec3 GetModelOffset() const override;

 private:
  bool Viewed() const;
  bool MatchSwitches(int32_t count);
  void StartSequence(int32_t i, const uint32_t* table, uint32_t count, uint32_t ms);
  void FollowSequence(int32_t i, int32_t channel);
  void SetChannel(int32_t c, float v);
  void Jump(int32_t file, float extent);

  void ApplyPartSwitches();

  int32_t style_ = 0;
  bool raceCar_ = false;
  bool partSwitches_ = false;
  KeyframeSequence sequences_[R3DCarState::kChannels];
  bool sirenState_ = false, reverseState_ = false, lightsState_ = false;
  R3DCarState::Channel backups_[R3DCarState::kChannels];
  float lastDamage_[R3DCarState::kZones] = {};
  TimedValue timed_[kFiles];
  CarPaint paint_;
  std::unique_ptr<R3DCarParticle> particles_;
  TrackLocator shadowLocators_[kShadowPoints];
  Vec3 shadowGrid_[kShadowPoints] = {};
  int32_t shadowN_ = 0;
  float shadowCorners_[4][4] = {};
};

// The octagonal square-root estimate of the renderer: half the float's bit
// pattern plus 0x1FC00000.
float R3D_ApproxSqrt(float squared);
