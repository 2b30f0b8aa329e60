// The 3D car control ("VLX5.3DCAR"): the car selected in a car accessor
// shown as a model in its colours, body style and damage.  In position
// type 0 the model is the page's room's car and clicks on it open and close
// the roof, the doors and the lids, or move the camera into a close-up; in
// types 1 to 3 the control draws a slowly turning model of its own.
//
// FECar3DMotion is the clicks' and the moving parts' logic apart from the
// model and the control, on the tick count it is given, so a test drives it
// on its own clock; its sounds go through an injectable player.  Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/controls/fe_control.h"

class FE3DObject;
class FECarAccessor;
class FEPositionableAccessor;

// Zones of the car under the pointer, and the part each one moves.
enum FECar3DZone : int32_t { kZoneRoof = 0, kZoneLeftDoor = 1, kZoneRightDoor = 2, kZoneFront = 3, kZoneRear = 4 };
constexpr int32_t kCar3DParts = 5;
constexpr int32_t kCar3DCloseUpTicks = 64;   // the camera's move, and the clicks ignored after it starts
constexpr int32_t kCar3DArmTicks = 65;       // an armed door's click enters the close-up after this
constexpr int32_t kCar3DMaxLevel = 255;

// The zone at (x, y) of a car drawn in the rectangle l, t, r, b while the
// room's turntable stands at `spin` turns (whole turns dropped).
int32_t FECar3D_ZoneAt(int32_t x, int32_t y, int32_t l, int32_t t, int32_t r, int32_t b, float spin, bool hasRoof);

// The part and damage table the model's body style is applied with: the
// geometry switch list of the car's parts (480 bytes, 120 words of -1
// where no part sets a switch), as the race's car takes it from the same
// parts: each geometry entry {group 0..1, index 0..59, value} of a part
// sets word group * 60 + index.  An entry outside the table is skipped (a
// warning).
constexpr int32_t kCar3DDamageRows = 2, kCar3DDamageColumns = 60;
struct FECar3DDamageEntry {
  int32_t row, column;
  int32_t value;
};
using FECar3DDamageTable = std::array<int32_t, kCar3DDamageRows * kCar3DDamageColumns>;
FECar3DDamageTable FECar3D_DamageTable(const std::vector<FECar3DDamageEntry>& entries);
// The entries of the parts fitted to the selected car, or without one of
// the standard parts its model lists (parts missing from the table are
// left out).
std::vector<FECar3DDamageEntry> FECar3D_PartEntries(FECarAccessor* cars);

class FECar3DMotion {
 public:
  using SoundPlayer = void (*)(int32_t sample);
  struct Part {
    bool active = false;
    int32_t level = 0;      // 0 closed .. 255 open
    int32_t direction = 0;  // +1 opening, -1 closing
    uint32_t start = 0;
  };
  // What a click did.
  enum Click { kIgnored, kLeftCloseUp, kEnteredCloseUp, kMoved };

  explicit FECar3DMotion(SoundPlayer sound = nullptr);

  // The roof accessor's index as the control reads it each frame: a change
  // made elsewhere starts the roof (sample 13).  The first index seen opens
  // the roof at once when it is not 0.
  void ObserveRoof(int32_t index, uint32_t now);
  // A click on zone `zone`.  A roof click toggles *roofIndex (0 closed, 1
  // open), which the caller writes to the roof accessor; the index is
  // taken as seen.
  Click OnClick(int32_t zone, uint32_t now, int32_t* roofIndex);
  // Moves the running parts to `now`; a part that closes plays its sound.
  void Step(uint32_t now);
  // The room's blend: the close-up's share, moving over 64 ticks.
  float Blend(uint32_t now) const;

  const Part& GetPart(int32_t i) const { return parts_[i]; }
  bool InCloseUp() const { return closeUp_; }
  bool DoorArmed(int32_t door) const { return armed_[door == kZoneRightDoor ? 1 : 0]; }
  uint32_t CloseUpTick() const { return closeUpTick_; }

 private:
  void StartPart(int32_t i, uint32_t now);
  void Play(int32_t sample) const;

  SoundPlayer sound_;
  Part parts_[kCar3DParts];
  bool closeUp_ = false;
  uint32_t closeUpTick_ = 0;
  bool armed_[2] = {false, false};
  bool roofSeen_ = false;
  int32_t roofIndex_ = 0;
};

class FECar3DControl : public FEControl {
 public:
  FECar3DControl();
  ~FECar3DControl() override;

  void ReadAttributes() override;
  void OnInUse() override;
  void OnNotInUse() override;
  void Update() override;
  void Draw(FERT::Point origin) override;
  void Render3D() override;
  bool OnMouseMove(const FERT::Event& e) override;
  bool OnMouseUp(const FERT::Event& e) override;
  void PlayHoverSound() override;
  void SetHoverPointer() override;

  FE3DObject* Object() const { return object_.get(); }
  const FECar3DMotion& Motion() const { return motion_; }
  FECar3DMotion& Motion() { return motion_; }
  const std::string& ModelName() const { return model_; }
  bool ModelValid() const { return valid_; }
  int32_t PositionType() const { return positionType_; }
  const FECar3DDamageTable& DamageTable() const { return damage_; }

 private:
  void UpdateModel(bool atLoad);
  bool Interactive() const;
  int32_t ZoneAt(int32_t x, int32_t y);

  FECarAccessor* cars_ = nullptr;
  FEPositionableAccessor* roof_ = nullptr;
  std::unique_ptr<FE3DObject> object_;
  std::string model_;
  int32_t style_ = 0, package_ = 0, raceNumber_ = -1;
  uint32_t colours_[4] = {0, 0, 0, 0};
  bool applied_ = false;
  int32_t lastIndex_ = -1;
  int32_t positionType_ = 0;
  float closeUp_ = 1.0f;  // the part of the way in the close-up goes
  bool damageOn_ = false, valid_ = false;
  FECar3DDamageTable damage_{};
  FECar3DMotion motion_;
  int32_t zone_ = -1, pointerX_ = 0, pointerY_ = 0;
};

void FECar3D_Register();
