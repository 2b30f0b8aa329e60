#include "game/common/render/r3d_car.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "library/bmgl2/include/camera.h"

namespace {

// Below this much memory the cars are drawn one level coarser.
constexpr int64_t kLowMemoryBytes = 0x2800000;
// A car whose projected size is at most this is not drawn.
constexpr float kSmallestProjection = 3.0f;
constexpr float kSizeStep = 0.09765625f;
constexpr int kDriverSwitch = 9;

bool Frontend() { return GfxOptions_Get().frontendMode != 0; }

}  // namespace

R3DCar::R3DCar(Car_tObj* car, int32_t files, int32_t lights, int32_t budgetClass)
    : R3DObject(car, files, lights, budgetClass) {}

void R3DCar::SetStyle(int32_t style) {
  style_ = style;
  if (owner_) owner_->bodyStyle = style;
  std::fill(std::begin(state_.switches), std::end(state_.switches), 0);
  char name[32];
  snprintf(name, sizeof name, "style%d", style + 1);
  ParamFile& s = Settings();
  if (s.Select(name) < 0) return;
  const int32_t count = std::clamp(s.GetInt("count", 0), 0, ParamText::kMaxEntries);
  for (int32_t e = 1; e <= count; ++e) {
    char key[32];
    snprintf(key, sizeof key, "geometry%d", e);
    int32_t sw = s.GetInt(key, -1);
    if (sw < 0) {
      snprintf(key, sizeof key, "texture%d", e);
      sw = 60 + s.GetInt(key, 0);
    }
    snprintf(key, sizeof key, "type%d", e);
    const int32_t type = s.GetInt(key, 0);
    // Switch numbers come from the file: the table has 120 entries.
    if (sw >= 0 && sw < R3DCarState::kSwitches) state_.switches[sw] = type;
  }
  state_.switches[10] = owner_ && owner_->setup && owner_->setup->raceNumber < 0 ? 0 : 1;
  s.Select("header");
}

void R3DCar::BeginLevelsOfDetail() {
  SetStyle(style_);
  state_.carDetail = GfxOptions_Get().carDetail;
  state_.frontend = Frontend();
  state_.mirrored = gGameSetup.mirror > 0;
  const GameSetupCar* setup = owner_ ? owner_->setup : nullptr;
  state_.tiny = setup && setup->tinyCar;
  int32_t* sw = state_.switches;
  if (state_.frontend) {
    sw[41] = 0;
    sw[6] = 0;
  } else if (setup) {
    static const int32_t kDriverPose[9] = {2, 3, 4, 5, 10, 8, 9, 7, 1};
    sw[41] = sw[37] * 2 - (setup->cabrioDown ? 0 : 1);
    sw[37] = 0;
    sw[42] = 0;
    const int32_t d = std::clamp(setup->driver, 0, 8);
    sw[kDriverSwitch] = kDriverPose[d];
    sw[59] = setup->passenger;
    if (owner_->kind & kCarTraffic) {
      sw[kDriverSwitch] = 0;
    } else if (d >= 8) {
      sw[kDriverSwitch] = sw[43] = sw[56] = 1;
    } else if (gGameSetup.feGameType != 9) {
      sw[43] = (d / 4) * 2 + 2;
      sw[56] = d / 4 + 1;
    } else if (d < 4) {
      sw[56] = 2;
      sw[kDriverSwitch] = 1;
      sw[43] = 1;
    } else {
      sw[kDriverSwitch] = 6;
      sw[43] = 3;
      sw[56] = 1;
    }
  }
  for (R3DCarState::Channel& c : state_.channels) c = R3DCarState::Channel{0, 0, 0, 0, true};
  if (setup) {
    for (int i = 0; i < R3DCarState::kSwitches; ++i)
      if (setup->geomConfig[i] >= 0) sw[i] = setup->geomConfig[i];
    sw[58] = setup->tinyCar;
  }
}

void R3DCar::EndLevelsOfDetail() {
  const bool down = owner_ && owner_->setup && owner_->setup->cabrioDown;
  state_.SetVertexAnimPosition(1, down ? state_.channels[1].length : 0.0f);
  bool changed = false;
  for (const R3DCarState::Channel& c : state_.channels) changed |= c.changed;
  if (!changed) return;
  for (auto& lod : lods_) lod->ApplyVertexAnimation();
  for (R3DCarState::Channel& c : state_.channels) c.changed = false;
}

Vec3 R3DCar::GetModelOffset() const {
  if (!owner_) return Vec3{0, 0, 0};
  const float h = owner_->halfExtent.y;
  return Vec3{owner_->body.m[3] * h, owner_->body.m[4] * h, owner_->body.m[5] * h};
}

bool R3DCar::ChooseLevelOfDetail(float) {
  if (!owner_) return false;
  if (Frontend()) {
    if (R3DCarLOD* l = Lod(std::max(lodIndex_, 0))) l->UpdateWheels();
    lodIndex_ = 0;
    return true;
  }
  if (lods_.empty()) return false;
  const int32_t detail = std::clamp(GfxOptions_Get().carDetail, 0, 2);
  const int64_t memory = GfxMachine_Get().physicalBytes;
  const bool low = memory > 0 && memory < kLowMemoryBytes;
  static const int32_t kBias[3] = {3, 3, 2};
  int32_t e = kBias[detail] + (low ? 1 : 0);
  const bool traffic = (owner_->kind & kCarTraffic) != 0;
  if (gGameSetup.replay > 1 && detail != 0 && !low) e -= 1;
  else if (detail == 0 && (owner_->kind & kCarOpponent) && !low) e += 1;
  if (traffic) e = low && detail == 0 ? 1 : 0;
  int32_t n = kLods;
  for (int32_t i = 0; i < LodCount(); ++i)
    if (Lod(i)->IsBuilt() == 0) {
      n = i + 1;
      break;
    }
  n -= e;
  // Projected size of the car: a width and a length across the screen.
  Camera* cam = Camera::Current();
  float k = 1000.0f;
  if (cam) {
    const Vec3 off = GetModelOffset();
    const float t[3] = {owner_->position.x - off.x, owner_->position.y - off.y, owner_->position.z - off.z};
    Matrix4 m;
    m.SetFromMat3(owner_->body.m, t);
    const Vec3 h = owner_->halfExtent;
    const float local[9] = {h.x * -2, h.y, h.z, h.x, h.y, h.z, h.x, h.y, -h.z};
    float world[9], screen[12];
    for (int i = 0; i < 3; ++i) m.TransformPoint(local + 3 * i, world + 3 * i);
    cam->ProjectPoints(3, world, screen);
    auto dist = [&](int a, int b) {
      const float dx = screen[4 * a] - screen[4 * b], dy = screen[4 * a + 1] - screen[4 * b + 1];
      return R3D_ApproxSqrt(dx * dx + dy * dy);
    };
    const int32_t width = gGameSetup.width > 0 ? gGameSetup.width : 640;
    k = (dist(0, 1) + dist(1, 2)) * 640.0f / float(width);
  }
  if (!(k > kSmallestProjection)) return false;
  float l = 1.0f - kSizeStep * R3D_ApproxSqrt(k);
  if (l < 0) l = 0;
  l *= float(n - 1);
  const float extra = (traffic ? l : l * (l + 1) * 0.5f) - 0.5f;
  e += int32_t(std::nearbyint(extra));
  const int32_t limit = kLods - 1 - (detail > 1 ? 1 : 0);
  lodIndex_ = std::max(0, std::min(e, limit));
  for (int32_t i = 0; i < lodIndex_ && i < LodCount(); ++i) Lod(i)->UpdateWheels();
  return true;
}

void R3DCar::UpdateLighting() {
  if (owner_) R3DLighting_UpdateCar(&lighting_, owner_);
}
