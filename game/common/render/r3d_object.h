// 3D objects of the game renderer: a model pack (".crp") loaded through the
// model cache, its settings file ("<name>.tpg"), its materials, levels of
// detail, contact and window points, and a lighting record; the object puts
// itself into the render buckets each view and draws its LODs.  Every object
// the game makes is a car (R3DCar); the shared behaviour lives here.
//
// Model items read here: 'BndP' and 'Wndo' groups {switch number, required
// value, then the item's count of 16-byte points}, taken when the geometry
// switch table holds the value at the switch (a switch outside the table
// matches a required value of -1).  A group whose count runs past its item
// refuses the model (reported).  At most 32 contact and 4 window points are
// kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_lighting.h"
#include "game/common/render/r3d_lod.h"
#include "game/common/render/render_buckets.h"
#include "game/common/world/world_bundle.h"
#include "kiln/cmn/math.h"
#include "support/utility/param_file.h"

class UDataFile;
struct Car_tObj;

namespace R3DTypes {
// The world-bundle face of a 3D object, so that world code can hold an
// object like any other bundle: kind 'Car ', the object's material set.
// Its Build takes every article it is offered (no chunk sets); its
// bounding sphere is (0, 0, 0) with radius 10 whatever the article; its
// box is the base's empty one.
class W3DObjectBundle : public WWorldBundle {
 public:
  static constexpr uint32_t kKind = 0x43617220u;  // "Car "
  static constexpr float kRadius = 10.0f;
  explicit W3DObjectBundle(MaterialSet* set) : WWorldBundle(kKind) { materials = set; }
  uint32_t Build(const UDataEntry** entries, uint32_t n) override;
  void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const override;
};
}  // namespace R3DTypes

class R3DObject : public RBucketDrawable {
 public:
  static constexpr int kMaxContactPoints = 32;
  static constexpr int kMaxWindowPoints = 4;
  static constexpr int kLods = 7;
  static constexpr uint32_t kRenderKey = 1034;

  R3DObject(Car_tObj* owner, int32_t files, int32_t lights, int32_t budgetClass);
  ~R3DObject() override;
  R3DObject(const R3DObject&) = delete;
  R3DObject& operator=(const R3DObject&) = delete;

  // Loads or reloads the model: "<name>.crp" (the name as given when it
  // holds ".crp") through the model cache, else the car folder's "quib2";
  // true unless the pack is refused (reported).  A missing model and a
  // missing fallback leave an empty object.
  virtual bool Load(const char* name);
  // The model from bytes (tools, fuzzing and tests): false, reported, when
  // they are not a valid pack or a point group does not fit its item.
  bool LoadFromMemory(const uint8_t* data, size_t size);
  virtual void Unload();
  bool Loaded() const { return loaded_; }

  // Per view: animation, lights, the view test, the LOD choice, then a
  // transparent bucket entry keyed by squared distance and the lighting.
  // Reflected (the frontend's secondary mode): the entry draws the
  // secondary level of detail mirrored under the object's ground (see
  // DrawReflected).  The flag is kept until the next submit, so the buckets
  // are flushed before the same object is submitted the other way.
  void SubmitForDraw(bool reflected);
  // The bucket draw: the object's world matrix on the camera's model stack,
  // its lighting made current, its LODs drawn.
  void DrawBucketEntry(int32_t subIndex, void* data) override;
  // The level of detail drawn in the secondary (reflected) mode; held to
  // the object's levels (0..kLods-1).  The normal level is the object's
  // own choice each view (the frontend draws level 0).
  void SetSecondaryLod(int32_t lod) { reflectionLod_ = lod < 0 ? 0 : lod >= kLods ? kLods - 1 : lod; }
  int32_t SecondaryLod() const { return reflectionLod_; }
  bool Reflected() const { return reflected_; }
  void DrawSecondPass(int32_t, void*) override {}
  // Once a race tick (R3DObject_TickAll): the object's particle emitters.
  virtual void UpdateParticles() {}

  // Builds the LODs again from the loaded model under the current switches
  // and set-up (the frontend after a race number or body style change).
  void BuildLevelsOfDetail();
  void UpdateBounds();
  Vec3 GetFilePosition(int32_t i) const;
  void SetFilePosition(int32_t i, const Vec3& v);
  bool GetLightSwitch(int32_t i) const;
  void SetLightSwitch(int32_t i, bool on);
  float GetLightIntensity(int32_t i) const;
  void SetLightIntensity(int32_t i, float value);
  bool IsRoofOpen() const;

  R3DLighting& Lighting() { return lighting_; }
  MaterialSet& Materials() { return materials_; }
  R3DTypes::W3DObjectBundle& WorldBundle() { return worldBundle_; }
  R3DCarState& State() { return state_; }
  R3DCarLOD* Lod(int32_t i) { return i >= 0 && i < int32_t(lods_.size()) ? lods_[size_t(i)].get() : nullptr; }
  int32_t LodCount() const { return int32_t(lods_.size()); }
  int32_t LodIndex() const { return lodIndex_; }
  ParamFile& Settings() { return settings_; }

  int32_t contactPointCount = 0;
  Vec3 contactPoints[kMaxContactPoints] = {};
  int32_t windowPointCount = 0;
  Vec3 windowPoints[kMaxWindowPoints] = {};
  Vec3 driverCamPos{}, driverCamRot{};
  float hoodExtent = 0, trunkExtent = 0, headlightExtent = 0, spoilerExtent = 0;
  bool noRoof = false;

 protected:
  virtual int32_t GetLevelOfDetailCount() { return 1; }
  virtual void BeginLevelsOfDetail() {}
  virtual void EndLevelsOfDetail() {}
  virtual bool ChooseLevelOfDetail(float approxDistance);
  virtual void UpdateLighting();
  virtual void Draw(int32_t viewArgument);
  // The floor reflection: the cull order flipped, the model turned as the
  // car body, flipped upside down about its ground and put at its place;
  // drawn under a copy of the lighting with every texture layer off.
  void DrawReflected();
  virtual Vec3 GetModelOffset() const { return Vec3{0, 0, 0}; }
  // Per view, before the view test: the moving parts, then (in a race)
  // the lights; after the LOD choice and the lighting: the damage.
  virtual void UpdateAnimation() {}
  virtual void UpdateLights() {}
  virtual void UpdateDamage() {}
  // The loaded model pack, or null.
  const uint8_t* ModelBlock() const { return block_; }
  // The viewed car seen from an in-car camera.
  bool Interior() const;
  void ReadSettings(const char* name);
  bool ReadPoints();

  Car_tObj* owner_;
  int32_t budgetClass_;
  int32_t lodIndex_ = 1;
  int32_t reflectionLod_ = 2;
  bool reflected_ = false;
  R3DCarState state_;
  R3DLighting lighting_;
  MaterialSet materials_;
  R3DTypes::W3DObjectBundle worldBundle_{&materials_};
  std::vector<std::unique_ptr<R3DCarLOD>> lods_;

 private:
  bool UseModel(const uint8_t* block, bool cached);
  bool loaded_ = false;
  bool cachedBlock_ = false;
  const uint8_t* block_ = nullptr;
  std::unique_ptr<UDataFile> own_;  // a model read without the cache
  ParamFile settings_;
  Vec3 contactBoxLo_{}, contactBoxHi_{};
};

// The object being drawn and its lighting, read by the object layers while
// its LODs draw; null outside a draw.
R3DObject* R3DObject_Current();
const R3DLighting* R3DLighting_Current();
// Makes a record current outside an object's draw (reflection copies, tests).
void R3DLighting_SetCurrent(const R3DLighting* lighting);
// Every live object submits itself for the current view.
void R3DObject_SubmitAll();
// Every live object steps its particle emitters (once a race tick).
void R3DObject_TickAll();
size_t R3DObject_Count();
