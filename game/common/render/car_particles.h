// Car particles: every race car's eleven particle systems (particles.h) -
// tyre smoke at each wheel, sparks from scrapes and hits, spray behind the
// rear wheels in the wet and debris thrown up from loose or special ground -
// aimed and switched from the car's wheel state.
//
// Slots: 0-3 "SMRT" smoke of wheels 0-3; 4 "CSPK" sparks, stored relative to
// the car; 5-6 "WTSP" spray of wheels 2 and 3; 7-10 "RDDT" debris of wheels
// 0-3, switched by surface to "RDDT", "RDGR", "WTSP" or "RDSN".
//
// The set of cars aimed since the last particle update decides which cars
// are stepped (odd race ticks) and drawn; it is ordered by car number, so
// the renderer's random draws keep their order from run to run.  With the
// particle budget at 0 nothing is aimed, stepped or drawn.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/render/particles.h"
#include "kiln/cmn/math.h"

struct Car_tObj;

// What an aim reads besides the car.
struct CarParticleView {
  int32_t budget = 0;        // the particle budget (0: nothing happens)
  Vec3 camera{};             // the race camera's position
  float rain = 0;            // the rain amount where the sky stands
  bool readback = false;     // the read-back capability (spray needs it)
};

class R3DCarParticle {
 public:
  static constexpr int32_t kSystems = 11;
  static constexpr int32_t kSmoke = 0, kSparks = 4, kSpray = 5, kDebris = 7;

  explicit R3DCarParticle(Car_tObj* car);
  virtual ~R3DCarParticle();
  R3DCarParticle(const R3DCarParticle&) = delete;
  R3DCarParticle& operator=(const R3DCarParticle&) = delete;

  // Aims and switches the emitters and enters the car in the set.
  void Update(bool active);
  void Aim(bool active, const CarParticleView& view);
  // Sparks at contact point p, thrown against direction d.
  void EmitSparks(const Vec3& p, const Vec3& d);
  void EmitSparks(const Vec3& p, const Vec3& d, const CarParticleView& view);

  void UpdateSystems();
  void DrawSystems();

  RGenericParticleSystem& System(int32_t slot) { return *systems_[slot]; }
  ParticleEmitterSource& Source(int32_t slot) { return sources_[slot]; }
  Car_tObj* Car() const { return car_; }

 private:
  void Start(int32_t slot, float squaredDistance);
  void Stop(int32_t slot);

  std::unique_ptr<ParticleEmitterSource[]> sources_;
  std::unique_ptr<RGenericParticleSystem> systems_[kSystems];
  Car_tObj* car_;
};

// Surface tables by the low four bits of a wheel's surface code.
int32_t CarParticles_SurfaceClass(int32_t surface);  // 1 = sealed road
uint32_t CarParticles_DebrisKind(int32_t surface);    // 0 = none

// The values an aim reads now (budget, race camera, rain, read-back).
CarParticleView CarParticles_CurrentView();

// The set, made at race set-up and freed at de-init.
void CarParticles_Init();
void CarParticles_Shutdown();
// Each car of the set: its eleven systems stepped in slot order; then the set
// is emptied.  The race tick calls it on odd ticks.
void CarParticles_UpdateAll();
// Each car of the set: its eleven systems drawn in slot order (after the
// world's particle systems).
void CarParticles_DrawAll();
// Cars in the set now.
int32_t CarParticles_SetSize();
bool CarParticles_InSet(const R3DCarParticle* p);

// The car's particle set: its car object's, made with the object in a race
// (null in the frontend and for a car without a model).
R3DCarParticle* CarParticles_ForCar(Car_tObj* car);
// The collision housekeeping's call: sparks of `car` at its contact point,
// thrown against its velocity.
void CarParticles_EmitSparks(Car_tObj* car, const Vec3& point, const Vec3& direction);
// Impact kinds that throw sparks: the body scraping the ground (kind 3) and
// the walls (kind 4).
bool CarParticles_SparkingImpact(int32_t impactKind);
