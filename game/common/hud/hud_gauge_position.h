// The opponent list (one row per racer in race order: a marker in the
// car's colour, the driver's name, a gap, distance, damage or finish time,
// a link light in network races, and the local car's place in a footer)
// and the leader picture (the picture the leading player sent at race
// start, in network races).  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/common/hud/hud_gauge_assets.h"
#include "game/common/hud/hud_layout.h"

struct Car_tObj;

constexpr int32_t kTextPositionLabel = 17;
constexpr int32_t kTextOut = 18191;
constexpr int32_t kTextLeader = 18192;
constexpr int32_t kNameSlot = 25;
constexpr float kNameWidth = 55.0f;
constexpr float kGapMinSpeed = 13.39f;
constexpr int32_t kMaxRacers = 9;
constexpr int32_t kLeaderPictureSize = 64;

// The link light's colour for a link quality (0 good .. 4 not ready).
uint32_t HudPosition_LinkColour(int32_t quality);

class HPosition : public HTray {
 public:
  HPosition();
  void Draw() override;
  void MoveTo(int32_t x, int32_t y) override;
  void ApplyLayout() override;

  int32_t Rows() const { return rows_; }
  // The row-0 marker's quad (four display vertices x, y, z, w).
  const float* MarkerQuad() const { return marker_; }
  const char* Name(int32_t racer) const { return names_[racer]; }
  // The racers counted as rows now (in Pursuit those still in the race).
  static int32_t CountRows();
  // The value text of a racer (empty: none shown); `local` the local car.
  static void Value(const Car_tObj* racer, int32_t index, const Car_tObj* local, char out[16], bool* outText);
  // A driver name brought into a 25-byte slot at a character boundary,
  // then shortened until it measures at most 55 pixels (" " when nothing
  // is left).
  static void FitName(const char* name, HTextVisual& font, char slot[kNameSlot]);

 private:
  void SetRect();
  int32_t rows_ = 0;
  int32_t racers_ = 0;
  std::unique_ptr<HTextVisual> nameText_[kMaxRacers], valueText_[kMaxRacers];
  std::unique_ptr<HTextVisual> label_, place_, count_, out_;
  std::unique_ptr<HGraphicVisual> light_;
  float marker_[16] = {};
  char names_[kMaxRacers][kNameSlot] = {};
  char values_[kMaxRacers][16] = {};
  char placeText_[16] = "";
  char countText_[16] = "";
};

class HLeader : public HTray {
 public:
  HLeader();
  void Draw() override;
  void MoveTo(int32_t x, int32_t y) override;
  void ApplyLayout() override;
  // The first image of a received picture sheet, checked: its directory
  // entry and header inside the data, a direct-colour type, at most 64 x 64
  // pixels, its pixels whole.  False for anything else.
  static bool CheckPicture(const uint8_t* data, size_t size, size_t* imageOffset, size_t* imageBytes);
  bool DrewPicture() const { return drew_; }

 private:
  std::unique_ptr<HGraphicVisual> picture_;
  std::unique_ptr<HTextVisual> label_;
  bool drew_ = false;
};
