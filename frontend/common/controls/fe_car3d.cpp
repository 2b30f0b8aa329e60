/*
 * Shows the selected car as a 3D model and lets the player open its parts by clicking them. The
 * control copies the car accessor's state into a 3D object, passing on only what changed, while
 * FECar3DMotion keeps the parts' levels and the close-up, driven by ticks given from outside. A
 * click is turned into a zone from the pointer's place and the room's spin, goes to the motion,
 * and its answer decides about focus, screen covering, roof accessor and lids. Position type 0
 * lends the object to the application's room, which must let go of it before it is destroyed; the
 * other types draw it themselves.
 */
#include "frontend/common/controls/fe_car3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/controls/fe_3dobject.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/event_pump.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/error.h"

namespace {

// Front-end samples of the moving parts.
constexpr int32_t kSoundRoof = 13, kSoundDoorOpens = 48, kSoundDoorShuts = 49, kSoundFrontOpens = 50,
                  kSoundFrontShuts = 51, kSoundRearOpens = 52, kSoundRearShuts = 53;
// Pointer states over the car.
constexpr int32_t kPointerCloseUp = 7, kPointerRoof = 6, kPointerLid = 3, kPointerDoorArmed = 8, kPointerDoor = 5;
// The doors' files of the model and how far they swing.
constexpr int32_t kLeftDoorFile = 6, kRightDoorFile = 7;
constexpr float kDoorSwing = 0.15f;
// Where types 1, 2 and 3 stand, and their turn: one in 20 seconds, tilted.
constexpr float kPlaces[3][3] = {{-2.4f, 0.2f, 8.1f}, {2.4f, 0.2f, 8.1f}, {2.4f, -1.2f, 6.2f}};
constexpr float kSpinSeconds = 20.0f, kTilt = -0.02f;

void DefaultSound(int32_t sample) { AudioSfx_PlayFrontEnd(sample); }

FE3DRoom* Room() {
  FEApplication* app = FEApplication_Get();
  return app ? app->GetRoom() : nullptr;
}

}  // namespace

// Guesses the part under the pointer from the car's turn, not from the model. The roof is the top
// 5/16 of the rectangle: from 100 to 260 it reaches y 150. The 64-bit integers keep the products
// from overflowing.
int32_t FECar3D_ZoneAt(int32_t x, int32_t y, int32_t l, int32_t t, int32_t r, int32_t b, float spin, bool hasRoof) {
  if (hasRoof && int64_t(y) * 16 <= int64_t(t) * 16 + (int64_t(b) - t) * 5) return kZoneRoof;
  // Keeps the fraction of a turn, so -0.25 becomes 0.75; a spin that is not finite counts as 0.
  const double a = std::isfinite(spin) ? spin - std::floor(spin) : 0.0;
  // In side view the outer sixths are the car's ends. Across 0 to 600 at turn 0.75, x 50 is the
  // front, 300 the left door and 550 the rear; the opposite side mirrors this.
  const double f = (double(r) - l) / 6.0;
  if (a > 0.6 && a <= 0.9) return x < l + f ? kZoneFront : x > r - f ? kZoneRear : kZoneLeftDoor;
  if (a > 0.1 && a <= 0.4) return x < l + f ? kZoneRear : x > r - f ? kZoneFront : kZoneRightDoor;
  if (a > 0.4 && a <= 0.6) return kZoneFront;
  return kZoneRear;
}

// Cells without an entry stay -1, and of two entries for the same cell the later one wins.
FECar3DDamageTable FECar3D_DamageTable(const std::vector<FECar3DDamageEntry>& entries) {
  FECar3DDamageTable table;
  table.fill(-1);
  for (const FECar3DDamageEntry& e : entries) {
    if (e.row < 0 || e.row >= kCar3DDamageRows || e.column < 0 || e.column >= kCar3DDamageColumns) {
      KILN_WARNING("FECar3D_DamageTable - damage entry {%d, %d} lies outside the %d x %d table; skipped\n", e.row,
                   e.column, kCar3DDamageRows, kCar3DDamageColumns);
      continue;
    }
    table[size_t(e.row) * kCar3DDamageColumns + size_t(e.column)] = e.value;
  }
  return table;
}

std::vector<FECar3DDamageEntry> FECar3D_PartEntries(FECarAccessor* cars) {
  std::vector<FECar3DDamageEntry> out;
  // The stored count is held to the array's size before it is used as a loop limit.
  auto add = [&out](const Parts_tCarParts& part) {
    const int32_t n = std::clamp<int32_t>(part.configCount, 0, kCarPartMaxConfigs);
    for (int32_t c = 0; c < n; ++c) out.push_back({part.config[c][0], part.config[c][1], part.config[c][2]});
  };
  if (!cars) return out;
  // An owned car lists its fitted parts, a model from the list its standard ones; with neither the
  // result is empty and the table stays at -1.
  if (FEPlayerCar* car = cars->GetSelectedCar()) {
    for (const auto& part : car->GetParts())
      if (part) add(*part);
  } else if (const CarListEntry* e = cars->GetSelectedModel()) {
    KilnWarningScope optional;  // a part the table lacks is left out
    const int32_t n = std::clamp<int32_t>(e->standardCount, 0, kCarListMaxStandard);
    for (int32_t i = 0; i < n; ++i)
      if (const Parts_tCarParts* part = CarParts_FindPart(e->standard[i])) add(*part);
  }
  return out;
}

// ---------------------------------------------------------------- motion

FECar3DMotion::FECar3DMotion(SoundPlayer sound) : sound_(sound ? sound : &DefaultSound) {}

void FECar3DMotion::Play(int32_t sample) const { sound_(sample); }

// The direction follows from the level: a part at 0 opens and one at another level closes. The
// level itself is moved by Step.
void FECar3DMotion::StartPart(int32_t i, uint32_t now) {
  Part& p = parts_[i];
  p.active = true;
  p.direction = p.level != 0 ? -1 : 1;
  p.start = now;
}

// The first call places the roof without motion or sound, so a page does not open with a moving
// roof. Later calls react to a change of index made elsewhere.
void FECar3DMotion::ObserveRoof(int32_t index, uint32_t now) {
  if (!roofSeen_) {
    roofSeen_ = true;
    roofIndex_ = index;
    parts_[kZoneRoof].level = index != 0 ? kCar3DMaxLevel : 0;
    return;
  }
  if (index == roofIndex_) return;
  roofIndex_ = index;
  StartPart(kZoneRoof, now);
  Play(kSoundRoof);
}

FECar3DMotion::Click FECar3DMotion::OnClick(int32_t zone, uint32_t now, int32_t* roofIndex) {
  if (zone < 0 || zone >= kCar3DParts) return kIgnored;
  if (closeUp_) {
    // Clicks are ignored until the camera has finished moving in. The unsigned difference stays
    // right when the tick counter wraps.
    if (now - closeUpTick_ < uint32_t(kCar3DCloseUpTicks)) return kIgnored;
    closeUp_ = false;
    closeUpTick_ = now;
    // Disarming the clicked door makes its next click move it instead of entering the close-up
    // again.
    if (zone == kZoneLeftDoor || zone == kZoneRightDoor) armed_[zone - 1] = false;
    return kLeftCloseUp;
  }
  if (parts_[zone].active) return kIgnored;
  if (zone == kZoneRoof) {
    const int32_t toggled = roofIndex_ != 0 ? 0 : 1;
    // Recording the new index here stops ObserveRoof from taking the control's own change for a
    // second one and starting the roof again.
    roofIndex_ = toggled;
    roofSeen_ = true;
    if (roofIndex) *roofIndex = toggled;
  }
  if (zone == kZoneLeftDoor || zone == kZoneRightDoor) {
    bool& armed = armed_[zone - 1];
    // The first click on a shut door opens and arms it; a second one, once kCar3DArmTicks have
    // passed since the last close-up change, enters the close-up without moving the door.
    if (armed && now - closeUpTick_ >= uint32_t(kCar3DArmTicks)) {
      closeUp_ = true;
      closeUpTick_ = now;
      return kEnteredCloseUp;
    }
    // StartPart has not run yet, so direction still tells the last move: a door that was last
    // opened is about to close and is not armed.
    if (parts_[zone].direction != 1) armed = true;
  }
  StartPart(zone, now);
  // Doors and lids sound here only when opening; Step plays the shutting sound when they arrive.
  // The roof sounds at the start both ways.
  const bool opening = parts_[zone].direction > 0;
  switch (zone) {
    case kZoneRoof: Play(kSoundRoof); break;
    case kZoneLeftDoor:
    case kZoneRightDoor:
      if (opening) Play(kSoundDoorOpens);
      break;
    case kZoneFront:
      if (opening) Play(kSoundFrontOpens);
      break;
    case kZoneRear:
      if (opening) Play(kSoundRearOpens);
      break;
  }
  return kMoved;
}

// Works out each level from the time since the start instead of adding to it, so uneven frames do
// not change the speed.
void FECar3DMotion::Step(uint32_t now) {
  for (int32_t i = 0; i < kCar3DParts; ++i) {
    Part& p = parts_[i];
    if (!p.active) continue;
    const bool closing = p.direction < 0;
    double c = double(int64_t(now) - int64_t(p.start));
    // Wrapped or early clocks count as no time.
    if (c < 0 || c > 1e6) c = c < 0 ? 0 : 1e6;
    switch (i) {
      // These factors turn ticks into levels: 30 ticks move the roof 20 levels. Doors and the rear
      // lid have separate speeds for the two directions.
      case kZoneRoof: c = c * 2 / 3; break;
      case kZoneFront: c = c * 2.8735633; break;
      case kZoneRear: c = closing ? c / 0.4 : c / 0.56; break;
      default: c = closing ? c / 0.389 : c / 0.302; break;
    }
    // Capping one above the top level keeps the conversion to int in range and still lets both
    // directions reach their end.
    const int32_t moved = int32_t(std::min(c, double(kCar3DMaxLevel) + 1));
    if (closing) {
      // Closing counts down from the top level, so the part is taken to start fully open.
      p.level = std::max(kCar3DMaxLevel - moved, 0);
      if (p.level == 0) {
        p.active = false;
        if (i == kZoneLeftDoor || i == kZoneRightDoor) Play(kSoundDoorShuts);
        if (i == kZoneFront) Play(kSoundFrontShuts);
        if (i == kZoneRear) Play(kSoundRearShuts);
      }
    } else {
      p.level = std::min(moved, kCar3DMaxLevel);
      if (moved > kCar3DMaxLevel - 1) {
        p.level = kCar3DMaxLevel;
        p.active = false;
      }
    }
  }
}

// Runs from 0 to 1 after entering the close-up and back after leaving; halfway through
// kCar3DCloseUpTicks it is 0.5 both ways.
float FECar3DMotion::Blend(uint32_t now) const {
  const float t = std::clamp(float(int64_t(now) - int64_t(closeUpTick_)) / float(kCar3DCloseUpTicks), 0.0f, 1.0f);
  return closeUp_ ? t : 1.0f - t;
}

// ---------------------------------------------------------------- the control

FECar3DControl::FECar3DControl() = default;

FECar3DControl::~FECar3DControl() {
  // The room holds a plain pointer, so it must be cleared before object_ dies, but only if the
  // room has not been given another car.
  if (object_ && positionType_ == 0)
    if (FE3DRoom* room = Room(); room && room->GetCarObject() == object_.get()) room->SetCarObject(nullptr);
}

void FECar3DControl::ReadAttributes() {
  FEControl::ReadAttributes();
  cars_ = BindAccessor<FECarAccessor>("data.accessor");
  roof_ = dynamic_cast<FEPositionableAccessor*>(AccessorRegistry_Find("Car.Roof"));
  damageOn_ = FindIntAttribute("data.damage", 0) != 0;
  // With applied_ false the next UpdateModel writes the colours, package and number even where
  // they equal the old values.
  applied_ = false;
  lastIndex_ = -1;
  UpdateModel(true);
  motion_ = FECar3DMotion(nullptr);
}

void FECar3DControl::UpdateModel(bool atLoad) {
  if (!cars_ || !cars_->GetModelCode() || !*cars_->GetModelCode()) {
    valid_ = false;
    // Without a car the fields still get usable defaults, because OnInUse builds an object from
    // them; valid_ then keeps it from being shown.
    model_ = FE3DObject_DefaultCarModel();
    style_ = 0;
    damage_ = FECar3D_DamageTable({});
    return;
  }
  valid_ = true;
  // A model that is not installed is replaced by "postship", which Interactive refuses, so it can
  // be seen but not clicked.
  const std::string name = cars_->IsModelInstalled() ? cars_->GetModelCode() : "postship";
  const bool changed = name != model_;
  model_ = name;
  if (changed && !atLoad && object_) {
    object_->SetModel(model_.c_str());
    // The style and damage table are given again because the model they were set on has been
    // replaced.
    object_->SetBodyStyle(style_, damage_.data());
  }
  // Forces full opacity before comparing, so 0x00336699 and 0xFF336699 count as the same colour.
  const uint32_t colours[4] = {cars_->GetExteriorColour() | 0xFF000000u, cars_->GetStripe1Colour() | 0xFF000000u,
                               cars_->GetStripe2Colour() | 0xFF000000u, cars_->GetInteriorColour() | 0xFF000000u};
  const int32_t package = cars_->GetPackage(), number = cars_->GetRaceNumber();
  bool repaint = false;
  for (int k = 0; k < 4; ++k) {
    if (applied_ && colours[k] == colours_[k]) continue;
    colours_[k] = colours[k];
    repaint = true;
    if (!object_) continue;
    if (k == 0) object_->SetColourConfig0(int32_t(colours[k]));
    if (k == 1) object_->SetColourConfig1(int32_t(colours[k]));
    if (k == 2) object_->SetColourConfig2(int32_t(colours[k]));
    if (k == 3) object_->SetColourConfig3(int32_t(colours[k]));
  }
  // A colour change sends the package again even if its number is the same.
  if (repaint || !applied_ || package != package_) {
    package_ = package;
    if (object_) object_->SetColourPackage(package_);
  }
  if (!applied_ || number != raceNumber_) {
    raceNumber_ = number;
    if (object_) object_->SetRaceNumber(raceNumber_);
  }
  int32_t style = cars_->GetBodyStyle();
  // The damage table comes from the selected entry's parts, so it is rebuilt when the index
  // changes and goes to the object together with the style.
  if (cars_->GetIndex() != lastIndex_) {
    lastIndex_ = cars_->GetIndex();
    damage_ = FECar3D_DamageTable(FECar3D_PartEntries(cars_));
    if (object_) object_->SetBodyStyle(style, damage_.data());
    style_ = style;
  }
  if (style != style_) {
    style_ = style;
    if (object_) object_->SetBodyStyle(style_, damage_.data());
  }
  applied_ = true;
}

void FECar3DControl::OnInUse() {
  FEControl::OnInUse();
  // The constructor takes the interior colour second, before the stripes, hence the order 0, 3, 1,
  // 2.
  object_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, model_.c_str(), int32_t(colours_[0]),
                                         int32_t(colours_[3]), int32_t(colours_[1]), int32_t(colours_[2]), package_,
                                         raceNumber_, style_, damage_.data());
  // Held to 0..3 because types 1 to 3 index kPlaces with one subtracted.
  positionType_ = std::clamp(FindIntAttribute("data.positiontype", 0), 0, 3);
  motion_ = FECar3DMotion(nullptr);
  // As the first observation of a new motion, this sets the roof open or shut at once.
  motion_.ObserveRoof(roof_ ? roof_->GetIndex() : 0, uint32_t(FERT_Ticks()));
  object_->SetAnimationLevel(1, motion_.GetPart(kZoneRoof).level);
  if (positionType_ == 0) {
    // The size the page's room shows the car at, and how far the close-up
    // moves the camera in (percents; 100 the model's own size, all the way).
    object_->SetScale(float(FindIntAttribute("data.roomscale", 100)) / 100.0f);
    closeUp_ = float(std::clamp(FindIntAttribute("data.closeup", 100), 0, 100)) / 100.0f;
    // Without a car (the accessor names no model) the room stands empty.
    if (FE3DRoom* room = Room(); room && valid_) room->SetCarObject(object_.get());
  } else {
    const float* p = kPlaces[positionType_ - 1];
    object_->SetPosition(p[0], p[1], p[2]);
  }
}

void FECar3DControl::OnNotInUse() {
  // The room lets go of the car before reset destroys it.
  if (positionType_ == 0)
    if (FE3DRoom* room = Room(); room && room->GetCarObject() == object_.get()) room->SetCarObject(nullptr);
  object_.reset();
}

bool FECar3DControl::Interactive() const {
  return positionType_ == 0 && valid_ && model_ != "postship" && object_ && object_->GetModel();
}

void FECar3DControl::Update() {
  FEControl::Update();
  FEApplication* app = FEApplication_Get();
  // The close-up keeps every screen covered; covering posts the pointer's
  // place again, so it is done only when something was uncovered (each
  // frame it would keep the event queue from ever running empty).
  if (motion_.InCloseUp() && app) {
    FEMenu* top = app->GetTopScreen();
    FEBottomBarMenu* bar = app->GetBottomBar();
    if (!top || !top->IsCovered() || (bar && !bar->IsCovered())) app->CoverAllScreens();
  }
  UpdateModel(false);
  const uint32_t now = uint32_t(FERT_Ticks());
  if (!object_) return;
  if (positionType_ == 0) {
    FE3DRoom* room = Room();
    // A page shown while the last page's room still fades out handed its
    // car to that room: the page's own room, made after it, takes it here.
    // A car chosen since gets its place in the room; the last one gone
    // leaves the room empty.
    if (room && valid_ && !room->GetCarObject()) room->SetCarObject(object_.get());
    if (room && !valid_ && room->GetCarObject() == object_.get()) room->SetCarObject(nullptr);
    // The camera goes the page's part of the way in (the room's blend).
    if (room && valid_) room->SetBlend(motion_.Blend(now) * closeUp_);
  }
  motion_.ObserveRoof(roof_ ? roof_->GetIndex() : 0, now);
  FEPlayerCar* owned = cars_ ? cars_->GetSelectedCar() : nullptr;
  for (int32_t i = 0; i < FE3DObject::kDamageWords; ++i) {
    // Zeros are written as well, so damage from a car shown before is wiped when the next one is
    // not owned or damage is off.
    float d = damageOn_ && owned && i < kPlayerCarDamageZones ? owned->damage[i] : 0.0f;
    int32_t word;
    // Copies the float's bits unchanged into the integer the object takes; a cast would round the
    // value instead.
    std::memcpy(&word, &d, sizeof word);
    object_->SetCarWord(i, word);
  }
  // Runs after ObserveRoof so that a roof motion begun this frame is included, and before the
  // levels go to the model.
  motion_.Step(now);
  object_->SetAnimationLevel(1, motion_.GetPart(kZoneRoof).level);
  if (R3DCar* m = object_->GetModel()) {
    // The doors swing in opposite directions, and level 255 gives the full kDoorSwing.
    m->SetFilePosition(kLeftDoorFile, Vec3{0, float(motion_.GetPart(kZoneLeftDoor).level) * kDoorSwing / 255, 0});
    m->SetFilePosition(kRightDoorFile, Vec3{0, -float(motion_.GetPart(kZoneRightDoor).level) * kDoorSwing / 255, 0});
  }
  if (positionType_ != 0) {
    // At 100 ticks a second, tick 500 gives 500 / (100 * 20) = 0.25 turns. A tick rate below 1
    // counts as 1, which avoids dividing by zero.
    const float turns = float(now) / (float(std::max(FERT_TickRate(), 1)) * kSpinSeconds);
    object_->SetRotationY(positionType_ == 2 ? -turns : turns);
    object_->RotateX(kTilt);
  }
}

int32_t FECar3DControl::ZoneAt(int32_t x, int32_t y) {
  const FERT::Rect r = GetScreenRect();
  FE3DRoom* room = Room();
  // Without a loaded model, or with one marked noRoof, the top strip belongs to the other zones.
  const bool roof = object_ && object_->GetModel() && !object_->GetModel()->noRoof;
  return FECar3D_ZoneAt(x, y, r.left, r.top, r.right, r.bottom, room ? room->GetSpin() : 0.0f, roof);
}

bool FECar3DControl::OnMouseMove(const FERT::Event& e) {
  const auto& m = static_cast<const FERT::MouseMoveEvent&>(e);
  // The place is kept because Draw works out the zone again: the car can turn under a pointer that
  // stands still.
  pointerX_ = m.x, pointerY_ = m.y;
  zone_ = Interactive() ? ZoneAt(m.x, m.y) : -1;
  return FEControl::OnMouseMove(e);
}

bool FECar3DControl::OnMouseUp(const FERT::Event& e) {
  if (!Interactive()) return false;
  const auto& m = static_cast<const FERT::MouseButtonEvent&>(e);
  const int32_t zone = ZoneAt(m.x, m.y);
  // The same test StartPart uses for the direction, so the model's hood and trunk calls go the
  // same way as the motion.
  const bool wasOpen = motion_.GetPart(zone).level != 0;
  int32_t roofIndex = -1;
  const FECar3DMotion::Click c = motion_.OnClick(zone, uint32_t(FERT_Ticks()), &roofIndex);
  FEApplication* app = FEApplication_Get();
  if (c == FECar3DMotion::kLeftCloseUp) {
    ClearFocus();
    if (app) app->UpdateCoveredScreens();
  } else if (c == FECar3DMotion::kEnteredCloseUp) {
    SetFocus();
    if (app) app->CoverAllScreens();
  } else if (c == FECar3DMotion::kMoved) {
    // Passes the toggled index on to the accessor; the motion has already taken note of it.
    if (zone == kZoneRoof && roof_ && roofIndex >= 0) roof_->SetIndex(roofIndex);
    R3DCar* model = object_->GetModel();
    if (zone == kZoneFront && model) wasOpen ? model->CloseHood() : model->OpenHood();
    if (zone == kZoneRear && model) wasOpen ? model->CloseTrunk() : model->OpenTrunk();
  }
  return true;
}

// Draws nothing itself, it just asks for the pointer that fits the zone; in the close-up this
// holds wherever the pointer is.
void FECar3DControl::Draw(FERT::Point) {
  if (!Interactive()) return;
  zone_ = ZoneAt(pointerX_, pointerY_);
  if (motion_.InCloseUp()) {
    FEMousePointer_RequestState(kPointerCloseUp);
    return;
  }
  if (!IsHovered() || zone_ < 0) return;
  if (zone_ == kZoneRoof) FEMousePointer_RequestState(kPointerRoof);
  else if (zone_ == kZoneFront || zone_ == kZoneRear) FEMousePointer_RequestState(kPointerLid);
  else FEMousePointer_RequestState(motion_.DoorArmed(zone_) ? kPointerDoorArmed : kPointerDoor);
}

void FECar3DControl::PlayHoverSound() {
  if (Interactive() && !FEDialogs_AnyOpen()) FEControl::PlayHoverSound();
}

void FECar3DControl::SetHoverPointer() {
  if (Interactive() && !FEDialogs_AnyOpen()) FEControl::SetHoverPointer();
}

// Serves types 1 to 3; a type 0 car belongs to the room and is skipped.
void FECar3DControl::Render3D() {
  if (positionType_ == 0 || !valid_ || !object_) return;
  R3DCar* model = object_->GetModel();
  if (!model) return;
  // Transition alpha scales the light, so the car fades to black: 0.9 at alpha 255 becomes 0 at
  // alpha 0.
  const float k = float(GetTransitionAlpha()) / 255.0f;
  R3DLighting& l = model->Lighting();
  for (int i = 0; i < 3; ++i) {
    l.base[i] = EnvColour{1.0f, 0.4f * k, 0.4f * k, 0.4f * k};
    l.lit[i] = EnvColour{1.0f, 0.9f * k, 0.9f * k, 0.9f * k};
  }
  l.lightDirection[0] = 0, l.lightDirection[1] = -0.707f, l.lightDirection[2] = 0.707f;
  l.valid = 1;
  object_->Draw();
}

namespace {
FERT::Control* MakeCar3D(const char*) { return new FECar3DControl(); }
}  // namespace

void FECar3D_Register() { ControlFactory_Add("VLX5.3DCAR", &MakeCar3D); }
