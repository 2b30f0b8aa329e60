#include "frontend/common/controls/fe_3dobject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int kCarModelFolder = 24;
constexpr int kFrontendModelFolder = 43;
// The renderer car of the local player: its texture budget class.
constexpr int32_t kLocalBudgetClass = 3;
constexpr float kMaxDamage = 100.0f;

const Mat3 kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

std::string& DefaultCarModel() {
  static std::string name = "refcar";
  return name;
}

bool FiniteTurns(const char* what, float turns) {
  if (std::isfinite(turns)) return true;
  KILN_WARNING("%s - the angle is not a number; the orientation is kept\n", what);
  return false;
}

}  // namespace

const std::string& FE3DObject_DefaultCarModel() { return DefaultCarModel(); }
void FE3DObject_SetDefaultCarModel(const std::string& name) { DefaultCarModel() = name; }

FE3DObject::FE3DObject(int32_t kind, const char* modelName, int32_t colour0, int32_t colour3, int32_t colour1,
                       int32_t colour2, int32_t colourPackage, int32_t raceNumber, int32_t bodyStyle,
                       const int32_t* switchList)
    : car_(std::make_unique<Car_tObj>()), setup_(std::make_unique<GameSetupCar>()), kind_(kind) {
  // The set-up record: the player's name on the licence, the colours, the
  // race number and the switch list; the rest stays cleared.
  std::snprintf(setup_->license, sizeof setup_->license, "%s", PlayerInfo_GetName());
  setup_->colorConfig[0] = colour0;
  setup_->colorConfig[1] = colour1;
  setup_->colorConfig[2] = colour2;
  setup_->colorConfig[3] = colour3;
  setup_->raceNumber = raceNumber;
  setup_->bodyStyle = bodyStyle;
  ApplySwitchList(switchList);
  gGameSetup.localCar = 0;

  // The car record: orientations the identity, at the origin.
  car_->id = 0;
  car_->body = kIdentity;
  car_->groundFrame = kIdentity;
  car_->setup = setup_.get();
  car_->bodyStyle = bodyStyle;

  model_ = std::make_unique<R3DCar>(car_.get(), R3DCar::kFiles, R3DCarState::kLights, kLocalBudgetClass);
  car_->model = model_.get();
  // Scenery shows the pieces its scene gates on the part switches.
  if (kind == kSceneryKind) model_->SetPartSwitches(true);
  // Style and bands first: the load builds and paints the pages with them.
  model_->SetStyle(bodyStyle);
  model_->ApplyColourPackage(colourPackage);
  LoadModel(modelName);
  if (!hasModel_) return;
  model_->ApplyColourPackage(colourPackage);
  Repaint();
  Rebuild();
  Repaint();
}

FE3DObject::~FE3DObject() {
  // The model's textures go: the uploaded copies are dropped first.
  FEShapeCache_UnloadTextures();
  if (car_) car_->model = nullptr;
  model_.reset();
}

void FE3DObject::ApplySwitchList(const int32_t* switchList) {
  for (int32_t i = 0; i < kSwitchCount; ++i) setup_->geomConfig[i] = switchList ? switchList[i] : -1;
  // The race number's switch follows the race number, never the list.
  setup_->geomConfig[kRaceNumberSwitch] = -1;
}

void FE3DObject::LoadModel(const char* name) {
  hasModel_ = false;
  // The model's textures are made (and the old ones destroyed) while no
  // copies are uploaded, so the frame's next upload gives the new pages
  // video memory too; made while uploaded, a page has none and draws as
  // plain white under the light.
  FEShapeCache_UnloadTextures();
  model_->Unload();
  std::string file = name ? name : "";
  if (file.empty() && kind_ == kCarKind) file = DefaultCarModel();
  if (!DataPath_PlainName(file.c_str())) {
    KILN_WARNING("FE3DObject - \"%.64s\" is not a plain model name; no model is shown\n", file.c_str());
    return;
  }
  const char* folder = InstallPaths_Get(kind_ == kCarKind ? kCarModelFolder : kFrontendModelFolder);
  const std::string path = std::string(folder ? folder : "") + file;
  if (kind_ != kCarKind) {
    // Scenery has no stand-by model: a missing one leaves the object empty.
    const std::string pack = path.find(".crp") == std::string::npos ? path + ".crp" : path;
    if (DataPath_FileSizeQuiet(pack.c_str()) <= 0) {
      KILN_WARNING("FE3DObject - the model \"%s\" is missing; no model is shown\n", pack.c_str());
      return;
    }
  }
  {
    KilnWarningScope scope;  // a refused model leaves the object empty
    if (!model_->Load(path.c_str())) return;
  }
  hasModel_ = model_->Loaded();
}

void FE3DObject::Rebuild() {
  if (hasModel_) model_->BuildLevelsOfDetail();
}

void FE3DObject::Repaint() {
  if (hasModel_) model_->RepaintTexturePages();
}

void FE3DObject::Draw() {
  if (hasModel_) model_->SubmitForDraw(false);
}

void FE3DObject::DrawSecondary() {
  if (hasModel_) model_->SubmitForDraw(true);
}

void FE3DObject::SetSecondaryLod(int32_t lod) { model_->SetSecondaryLod(lod); }

void FE3DObject::SetRotationY(float turns) {
  if (!FiniteTurns("FE3DObject::SetRotationY", turns)) return;
  MAT3_setrotationy(&car_->body, turns);
  // A uniform scale rides on the orientation: the turns about x and z
  // that follow keep it.
  if (scale_ != 1.0f)
    for (float& m : car_->body.m) m *= scale_;
}

void FE3DObject::SetScale(float scale) {
  if (!std::isfinite(scale)) {
    KILN_WARNING("FE3DObject::SetScale - %g is no size; the model keeps %g\n", scale, scale_);
    return;
  }
  scale_ = std::clamp(scale, kMinScale, 1.0f);
}

void FE3DObject::RotateX(float turns) {
  if (turns == 0.0f || !FiniteTurns("FE3DObject::RotateX", turns)) return;
  Mat3 r, out;
  MAT3_setrotationx(&r, turns);
  MAT3_multiply(&car_->body, &r, &out);
  car_->body = out;
}

void FE3DObject::RotateZ(float turns) {
  if (turns == 0.0f || !FiniteTurns("FE3DObject::RotateZ", turns)) return;
  Mat3 r, out;
  MAT3_setrotationz(&r, turns);
  MAT3_multiply(&car_->body, &r, &out);
  car_->body = out;
}

void FE3DObject::SetPosition(float x, float y, float z) {
  if (!World_PointInside(x, y, z)) {
    KILN_WARNING("FE3DObject::SetPosition - (%g, %g, %g) is not a point of the world; the model stays\n", x, y, z);
    return;
  }
  place_ = Vec3{x, y, z};
  car_->position = Vec3{x, y + car_->halfExtent.y * scale_, z};
}

void FE3DObject::SetColourConfig0(int32_t argb) { setup_->colorConfig[0] = argb; }
void FE3DObject::SetColourConfig1(int32_t argb) { setup_->colorConfig[1] = argb; }
void FE3DObject::SetColourConfig2(int32_t argb) { setup_->colorConfig[2] = argb; }
void FE3DObject::SetColourConfig3(int32_t argb) { setup_->colorConfig[3] = argb; }

void FE3DObject::SetColourPackage(int32_t package) {
  if (!hasModel_) return;
  model_->ApplyColourPackage(package);
  Repaint();
}

void FE3DObject::SetRaceNumber(int32_t number) {
  setup_->raceNumber = number;
  Rebuild();
  Repaint();
}

void FE3DObject::SetBodyStyle(int32_t style, const int32_t* switchList) {
  if (!hasModel_) return;
  ApplySwitchList(switchList);
  setup_->bodyStyle = style;
  model_->SetStyle(style);
  Rebuild();
  Repaint();
}

void FE3DObject::SetModel(const char* name) {
  LoadModel(name);
  if (!hasModel_) return;
  model_->ApplyColourPackage(setup_->stripePackage);
  Repaint();
}

R3DCar* FE3DObject::GetModel() { return hasModel_ ? model_.get() : nullptr; }

void FE3DObject::SetAnimationLevel(int32_t channel, int32_t level) {
  level = std::clamp(level, 0, kMaxLevel);
  if (channel == 1) level1_ = level;
  if (!hasModel_) return;
  const float length = model_->GetVertexAnimLength(1);
  model_->SetVertexAnimPosition(channel, float(level) / float(kMaxLevel) * length);
}

int32_t FE3DObject::GetAnimationLevel(int32_t channel) const { return channel == 1 ? level1_ : 0; }

void FE3DObject::SetCarWord(int32_t index, int32_t value) {
  if (index < 0 || index >= kDamageWords) {
    KILN_WARNING("FE3DObject::SetCarWord - word %d is not a damage word (0..%d)\n", index, kDamageWords - 1);
    return;
  }
  float damage;
  std::memcpy(&damage, &value, sizeof damage);
  // A pattern that is no number shows no damage.
  car_->damageZones[index] = std::isfinite(damage) ? std::clamp(damage, 0.0f, kMaxDamage) : 0.0f;
}
