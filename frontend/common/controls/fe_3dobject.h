// A 3D model shown by the frontend: a car in the showroom, garage and
// dealership rooms and in the 3D car control, or a piece of scenery.
//
// The renderer draws a car from a car record and its set-up record, so the
// object owns a minimal pair of its own and hands them to a renderer car
// (R3DCar).  The setters write the few fields a showroom needs (position,
// orientation, colours, colour package, race number, body style, animation
// levels, damage) and rebuild what the change needs at once.
//
// Models: kind 0 is a car from the car-model folder (install entry 24;
// an empty name takes FE3DObject_DefaultCarModel()), any other kind a
// model from the frontend model folder (install entry 43); the file is the
// folder followed by the name.  Names must be plain file names.  A model
// of another kind that is missing or refused leaves the object without a
// model (a warning): it draws nothing and its setters change only its own
// records.  A missing car model falls back to the renderer's stand-by car.
// Scenery (kind 2) keeps its model's 20 part switches on, so the pieces a
// scene gates on them show.
//
// The renderer draws in frontend mode (GfxOptions frontendMode) while the
// frontend runs.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kiln/cmn/math.h"

class R3DCar;
struct Car_tObj;
struct GameSetupCar;

class FE3DObject {
 public:
  static constexpr int32_t kCarKind = 0;
  static constexpr int32_t kSceneryKind = 2;
  // Entries of a body style's switch list.
  static constexpr int32_t kSwitchCount = 120;
  // The race-number switch: never set by a switch list.
  static constexpr int32_t kRaceNumberSwitch = 10;
  static constexpr int32_t kDamageWords = 10;
  static constexpr int32_t kMaxLevel = 255;
  static constexpr float kMinScale = 0.05f;

  // switchList: kSwitchCount entries, or null (every switch -1).
  FE3DObject(int32_t kind, const char* modelName, int32_t colour0, int32_t colour3, int32_t colour1,
             int32_t colour2, int32_t colourPackage, int32_t raceNumber, int32_t bodyStyle,
             const int32_t* switchList);
  virtual ~FE3DObject();
  FE3DObject(const FE3DObject&) = delete;
  FE3DObject& operator=(const FE3DObject&) = delete;

  // Submits the model for drawing in the current view: its normal levels,
  // or (secondary) the level the renderer keeps for reflections.
  void Draw();
  void DrawSecondary();
  // The level of detail the secondary draw uses (0..6).
  void SetSecondaryLod(int32_t lod);

  // Orientation: a rotation about y; RotateX/RotateZ turn the current
  // orientation further (nothing for an angle of 0).  Angles in turns; an
  // angle that is not a finite number changes nothing (a warning).
  void SetRotationY(float turns);
  void RotateX(float turns);
  void RotateZ(float turns);
  // The model's ground at (x, y, z): the car record's centre stands the
  // model's half height above it.  A point that is not finite and inside
  // the world changes nothing (a warning).
  void SetPosition(float x, float y, float z);
  Vec3 GetPosition() const { return place_; }
  // The size the model is drawn at (1 its own; kept within 0.05..1, a
  // value that is not a finite number changes nothing): taken by the next
  // SetRotationY and SetPosition.
  void SetScale(float scale);
  float GetScale() const { return scale_; }

  // Colour-configuration entries 0-3 of the set-up record (ARGB); they show
  // at the next colour package.
  void SetColourConfig0(int32_t argb);
  void SetColourConfig1(int32_t argb);
  void SetColourConfig2(int32_t argb);
  void SetColourConfig3(int32_t argb);
  // The colour package: the paint bands from the colours, pages repainted.
  void SetColourPackage(int32_t package);
  // The race number; a negative one shows none.  The levels are rebuilt
  // and the pages repainted.
  void SetRaceNumber(int32_t number);
  // The body style and its switch list (null: every switch -1; entry 10
  // is always -1).  Nothing without a model.
  void SetBodyStyle(int32_t style, const int32_t* switchList);
  // Loads another model of the object's kind.
  void SetModel(const char* name);
  // The renderer's model; null when the object has none.
  R3DCar* GetModel();

  // Channel `channel` of the model's vertex animation at level / 255 of
  // channel 1's length (levels held to 0..255); channel 1's level is kept.
  void SetAnimationLevel(int32_t channel, int32_t level);
  int32_t GetAnimationLevel(int32_t channel) const;
  // Damage word `index` (0..9) of the car record: the zone's damage, a
  // float passed as its 32-bit pattern, held to 0..100 (a pattern that is
  // no finite number is 0).  Other indexes are ignored (a warning).
  void SetCarWord(int32_t index, int32_t value);

  int32_t Kind() const { return kind_; }
  const Car_tObj& Car() const { return *car_; }
  const GameSetupCar& Setup() const { return *setup_; }

 private:
  void ApplySwitchList(const int32_t* switchList);
  void LoadModel(const char* name);
  void Rebuild();
  void Repaint();

  int32_t level1_ = 0;
  std::unique_ptr<Car_tObj> car_;
  std::unique_ptr<GameSetupCar> setup_;
  std::unique_ptr<R3DCar> model_;
  int32_t kind_ = kCarKind;
  bool hasModel_ = false;
  Vec3 place_{0, 0, 0};
  float scale_ = 1.0f;
};

// The car model an empty name of kind 0 takes ("refcar" until set).
const std::string& FE3DObject_DefaultCarModel();
void FE3DObject_SetDefaultCarModel(const std::string& name);
