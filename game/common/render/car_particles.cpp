/*
 * Turns a car's wheel contacts, speed and sliding, with the rain and camera position, into
 * settings for its smoke, spray, debris and spark emitters. Aiming a car switches its emitters and
 * enters it in a shared set keyed by car number. The update pass ticks the car objects, steps the
 * systems of the cars in the set and then empties it, so a car has to be aimed again before it is
 * drawn or stepped. Sparks take another path: an impact restarts their system directly, without
 * entering the car in the set. The set holds plain pointers, so a car's particles take themselves
 * out when destroyed.
 */
#include "game/common/render/sky_manager.h"
#include "game/common/render/car_particles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "game/common/app/app_trace.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/race_camera.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/vec_ops.h"

namespace {

constexpr int32_t kTouchFull = 100;
constexpr float kSmokeSlide = 0.5f;
constexpr float kDebrisSlide = 0.3f;
constexpr float kWetRain = 0.1f;
constexpr float kSmokeLift = 0.8f;
constexpr float kDirtLift = 0.8f, kStoneLift = 6.32f;
constexpr float kDebrisBack = 3.66f;
constexpr float kSprayFrom = 7.5f, kSpraySpan = 15.0f;
constexpr float kSprayOffset = 1.14f, kSprayBack = 2.0f, kSprayLift = 4.35f, kSpraySpeedLift = 0.05f;
constexpr float kSparkThrow = -0.1f;
constexpr float kVertical = 0.01f;

constexpr uint32_t kSmokeId = ParticleId("SMRT"), kSparksId = ParticleId("CSPK"),
                   kSprayId = ParticleId("WTSP"), kDirtId = ParticleId("RDDT"),
                   kGravelId = ParticleId("RDGR"), kSandId = ParticleId("RDSN");

// Indexed by the low four bits of the surface code, so code 19 reads entry 3. No entry of class 1
// has a debris kind in the table below; a wheel therefore never gets smoke and debris from the
// same aim.
constexpr int32_t kSurfaceClass[16] = {0, 1, 2, 2, 1, 2, 0, 1, 0, 2, 1, 1, 1, 2, 0, 2};
constexpr uint32_t kDebrisKind[16] = {0, 0, kDirtId, kGravelId, 0, kDirtId, kSprayId, 0,
                                      0, kSandId, 0, 0, 0, kDirtId, 0, kSandId};

// The cars aimed since the last particle update, by car number.
std::unique_ptr<std::map<int32_t, R3DCarParticle*>> gSet;


// The sky's rain amount where it stands; dry without a sky.
float RainAmount() {
  SkyManager* sky = SkyManager_Get();
  return sky ? sky->RainAmount() : 0.0f;
}

float SquaredDistance(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return Dot(d, d);
}

// The result doubles as an emitter multiplier, so a skid outside 0 to 1 is clamped.
float Slide(const CarWheel& w) { return std::clamp(w.skid, 0.0f, 1.0f); }

int32_t SetKey(const R3DCarParticle* p) { return p->Car() ? p->Car()->carNumber : -1; }

}  // namespace

int32_t CarParticles_SurfaceClass(int32_t surface) { return kSurfaceClass[surface & 15]; }
uint32_t CarParticles_DebrisKind(int32_t surface) { return kDebrisKind[surface & 15]; }

CarParticleView CarParticles_CurrentView() {
  CarParticleView v;
  v.budget = Particles_Budget();
  const RaceCameraView* cam = RaceCamera_Record(0);
  // Camera record 0 may be absent; the general race view then supplies the position.
  v.camera = cam ? cam->position : RaceCamera_View().position;
  v.rain = RainAmount();
  v.readback = GfxCaps_Get().readbackUsable != 0;
  return v;
}

// ---- R3DCarParticle ----------------------------------------------------------------------------

R3DCarParticle::R3DCarParticle(Car_tObj* car)
    : sources_(std::make_unique<ParticleEmitterSource[]>(kSystems)), car_(car) {
  // One definition per slot, in slot order. The debris slots start as dirt and are switched by
  // surface in Aim.
  static const uint32_t kinds[kSystems] = {kSmokeId, kSmokeId, kSmokeId, kSmokeId, kSparksId, kSprayId,
                                           kSprayId, kDirtId,  kDirtId,  kDirtId,  kDirtId};
  for (int32_t i = 0; i < kSystems; ++i) {
    ParticleEmitterSource& s = sources_[i];
    s.sideA = Vec3{1, 0, 0};
    s.direction = Vec3{0, 1, 0};
    s.id = kinds[i];
    systems_[i] = std::make_unique<RGenericParticleSystem>(0.0f, &s, true);
    systems_[i]->emitting = false;
  }
  RGenericParticleSystem& sparks = *systems_[kSparks];
  // Sparks are placed relative to the car, so the system is also given a pointer to the car's
  // position, and EmitSparks subtracts that position from the contact point.
  sparks.SetSystemFlags(sparks.SystemFlags() | kSystemRelative);
  if (car_) sparks.SetEmitterPointer(&car_->position);
}

R3DCarParticle::~R3DCarParticle() {
  if (gSet) {
    // The key is read from the car, so the car must still exist here while the set does. The
    // pointer is compared because another object with the same car number may hold the entry.
    auto it = gSet->find(SetKey(this));
    if (it != gSet->end() && it->second == this) gSet->erase(it);
  }
}

void R3DCarParticle::Start(int32_t slot, float squaredDistance) {
  RGenericParticleSystem& s = *systems_[slot];
  s.emitting = true;
  s.touch = kTouchFull;
  s.squaredDistance = squaredDistance;
}

void R3DCarParticle::Stop(int32_t slot) { systems_[slot]->emitting = false; }

void R3DCarParticle::Update(bool active) { Aim(active, CarParticles_CurrentView()); }

void R3DCarParticle::Aim(bool active, const CarParticleView& view) {
  if (view.budget == 0 || car_ == nullptr) return;
  // An inactive car stops emitting but still enters the set below, so its systems go on being
  // stepped and drawn. The active branch never touches the sparks slot.
  if (!active) {
    for (int32_t i = 0; i < kSystems; ++i) Stop(i);
  } else {
    const float d2 = SquaredDistance(car_->position, view.camera);
    const bool wet = view.rain > kWetRain;
    const Vec3 v = car_->velocity;
    const Vec3 f = CarRow(car_->body, 2);
    const float u = car_->localVelocity[2];
    for (int32_t w = 0; w < 4; ++w) {
      const CarWheel& wheel = car_->wheels[w];
      const int32_t surface = wheel.surfaceWord & 15;
      const int32_t cls = kSurfaceClass[surface];
      const float k = Slide(wheel);
      const Vec3 p = wheel.contactPoint;

      // Tyre smoke on sealed road in the dry.
      const int32_t smoke = kSmoke + w;
      if (!wet && cls == 1 && k >= kSmokeSlide) {
        sources_[smoke].position = p;
        systems_[smoke]->multiplier = k;
        Start(smoke, d2);
        sources_[smoke].direction = Vec3{v.x, v.y + kSmokeLift, v.z};
      } else {
        Stop(smoke);
      }

      // Debris by surface while rolling forwards.
      const int32_t debris = kDebris + w;
      const uint32_t kind = kDebrisKind[surface];
      if (kind != 0 && k >= kDebrisSlide && u > 0.0f) {
        ParticleEmitterSource& s = sources_[debris];
        s.position = p;
        systems_[debris]->multiplier = k;
        systems_[debris]->SetDefinition(kind);
        Start(debris, d2);
        float h = kDirtLift;
        // Every kind but dirt starts one forward row behind the contact point and gets the higher
        // lift.
        if (kind != kDirtId) {
          h = kStoneLift;
          s.position.x -= f.x;
          s.position.z -= f.z;
        }
        s.direction = Vec3{v.x - kDebrisBack * f.x, v.y + h, v.z - kDebrisBack * f.z};
      } else {
        Stop(debris);
      }

      // Spray behind the rear wheels in the wet.
      if (w >= 2) {
        const int32_t spray = kSpray + (w - 2);
        if (wet && cls == 1 && u > kSprayFrom && view.readback) {
          // Strength grows linearly with forward speed above 7.5: a speed of 15 gives 7.5 / 15 =
          // 0.5, and from 22.5 on it stays at 1.
          systems_[spray]->multiplier = std::min(u - kSprayFrom, kSpraySpan) / kSpraySpan;
          sources_[spray].position = Vec3{p.x - kSprayOffset * f.x, p.y, p.z - kSprayOffset * f.z};
          Start(spray, d2);
          sources_[spray].direction =
              Vec3{v.x - kSprayBack * f.x, u * kSpraySpeedLift + v.y + kSprayLift, v.z - kSprayBack * f.z};
        } else {
          Stop(spray);
        }
      }
    }
  }
  // An entry already present for this car number is kept, so repeated aims between updates add
  // nothing.
  if (gSet) gSet->emplace(SetKey(this), this);
}

void R3DCarParticle::EmitSparks(const Vec3& p, const Vec3& d) {
  EmitSparks(p, d, CarParticles_CurrentView());
}

void R3DCarParticle::EmitSparks(const Vec3& p, const Vec3& d, const CarParticleView& view) {
  if (view.budget == 0 || car_ == nullptr) return;
  const float d2 = SquaredDistance(p, view.camera);
  ParticleEmitterSource& s = sources_[kSparks];
  s.position = p - car_->position;
  float ground = 0.0f;
  for (const CarWheel& w : car_->wheels) ground += w.contactPoint.y;
  // The floor is the mean height of the four wheel contacts, measured from the spark point:
  // contacts at 0 and a point at 0.5 give -0.5.
  s.floor = ground / 4.0f - p.y;
  s.direction = d * kSparkThrow;
  // A vertical direction leans the side vector so the axes stay defined.
  const Vec3 a0 = std::fabs(d.x) < kVertical && std::fabs(d.z) < kVertical ? Vec3{0.015f, 1, 0}
                                                                           : Vec3{0, 1, 0};
  const Vec3 c1 = Cross(a0, d);
  // Crossing twice with d gives a side vector at right angles to it. For d = (0, 1, 0) the leaning
  // vector gives (-0.015, 0, 0), normalised to (-1, 0, 0); an unleaned one would give zero.
  const Vec3 side = Cross(c1, d);
  // A zero direction has no side axes: the last ones stay.
  if (Length(side) > 0.0f) {
    const Vec3 n = NormaliseDiv(side);
    s.sideA = n;
    systems_[kSparks]->SetSideC(n);
  }
  RGenericParticleSystem& sparks = *systems_[kSparks];
  sparks.Restart();
  sparks.touch = kTouchFull;
  sparks.squaredDistance = d2;
}

void R3DCarParticle::UpdateSystems() {
  for (auto& s : systems_) s->Update();
}

void R3DCarParticle::DrawSystems() {
  for (auto& s : systems_) s->Draw();
}

// ---- the set ----------------------------------------------------------------------------------

void CarParticles_Init() {
  APP_TRACE_CALL();
  gSet = std::make_unique<std::map<int32_t, R3DCarParticle*>>();
}

void CarParticles_Shutdown() {
  APP_TRACE_CALL();
  gSet.reset();
  ParticlePool_Trim();
}


void CarParticles_UpdateAll() {
  APP_TRACE_CALL();
  // Every car object aims its emitters, entering the set.
  R3DObject_TickAll();
  if (!gSet) return;
  // Stepping goes by ascending car number. The set is emptied only afterwards, since it says whom
  // to step.
  for (auto& [number, p] : *gSet) p->UpdateSystems();
  gSet->clear();
}

void CarParticles_DrawAll() {
  APP_TRACE_CALL();
  if (!gSet) return;
  // Drawing leaves the set as it is, so several frames between two updates can draw the same cars.
  for (auto& [number, p] : *gSet) p->DrawSystems();
}

int32_t CarParticles_SetSize() { return gSet ? static_cast<int32_t>(gSet->size()) : 0; }

bool CarParticles_InSet(const R3DCarParticle* p) {
  if (!gSet) return false;
  auto it = gSet->find(SetKey(p));
  return it != gSet->end() && it->second == p;
}

R3DCarParticle* CarParticles_ForCar(Car_tObj* car) {
  return car != nullptr && car->model != nullptr ? car->model->Particles() : nullptr;
}

bool CarParticles_SparkingImpact(int32_t impactKind) {
  // The kind sits in the upper 16 bits and the sub-kind in the lowest byte: 0x00040015 sparks,
  // 0x00040014 does not, and kind 3 sparks whatever its sub-kind.
  const int32_t kind = impactKind >> 16, sub = impactKind & 0xFF;
  return kind == 3 || (kind == 4 && sub >= 0x15);
}

void CarParticles_EmitSparks(Car_tObj* car, const Vec3& point, const Vec3& direction) {
  // A zero budget ends the call before the car's model is looked up; a car without particles is
  // skipped.
  if (Particles_Budget() == 0) return;
  if (R3DCarParticle* p = CarParticles_ForCar(car)) p->EmitSparks(point, direction);
}
