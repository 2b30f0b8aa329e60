// Ground contact and suspension: the car's collision points, the contact
// step under the four wheels with suspension, ground normal and body tilt,
// the clearance above the ground, and the simpler contact step of prop
// vehicles.
#include <cmath>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/error.h"

using namespace csim;

namespace {
bool IsProp(const Car_tObj* c) { return (c->kind & kCarProp) != 0; }
bool TinyCar(const Car_tObj* c) { return c->setup && c->setup->tinyCar != 0; }
bool NetworkDriven(const Car_tObj* c) { return gGameSetup.commsPositional != 0 && c->netDriven; }

Vec3 FaceCentreOf(TrackLocator& loc) {
  Vec3 sum = V3(0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    const Vec4* v = loc.GetFaceVertex(i);
    if (v) sum += V3(*v);
  }
  return sum * 0.25f;
}
}  // namespace

float CarSim_PlaneHeightAt(const Vec3& p, const Vec3& n, const Vec3& q) {
  // A vertical plane has no height at a point: the plane point's height.
  if (n.y == 0.0f) return q.y;
  return q.y - ((p.x - q.x) * n.x + (p.z - q.z) * n.z) / n.y;
}

bool CarSim_InitBodyPoints(Car_tObj* car, const Vec3* points, int32_t count) {
  if (!points || count < 4) {
    KILN_ERROR("CarSim_InitBodyPoints - model has %d collision points; 4 wheel points needed\n",
               count);
    return false;
  }
  if (count > kCarBodyPoints) count = kCarBodyPoints;
  Vec3 p[kCarBodyPoints];
  for (int i = 0; i < count; ++i) p[i] = points[i];
  // Bubble sort by ascending height.
  for (int i = 0; i < count - 1; ++i)
    for (int j = 0; j < count - 1 - i; ++j)
      if (p[j].y > p[j + 1].y) {
        Vec3 t = p[j];
        p[j] = p[j + 1];
        p[j + 1] = t;
      }
  // The four lowest become the wheels: front left, front right, rear left,
  // rear right.
  Vec3 wheel[4];
  bool found[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    const Vec3& q = p[i];
    int slot = -1;
    if (q.x < 0 && q.z > 0) slot = 0;
    else if (q.x > 0 && q.z > 0) slot = 1;
    else if (q.x < 0 && q.z < 0) slot = 2;
    else if (q.x > 0 && q.z < 0) slot = 3;
    if (slot >= 0 && !found[slot]) {
      wheel[slot] = q;
      found[slot] = true;
    }
  }
  for (bool f : found)
    if (!f) {
      KILN_ERROR("CarSim_InitBodyPoints - the four lowest collision points are not one per wheel\n");
      return false;
    }
  for (int i = 0; i < 4; ++i) p[i] = wheel[i];
  for (int i = 0; i < count; ++i) car->bodyPointsLocal[i] = p[i];
  for (int i = count; i < kCarBodyPoints; ++i) car->bodyPointsLocal[i] = V3(0, 0, 0);
  car->bodyPointCount = count;
  return true;
}

void CarSim_UpdateWorldPoints(Car_tObj* car) {
  Vec3 r = Row(car->body, 0), u = Row(car->body, 1), f = Row(car->body, 2);
  int n = car->bodyPointCount;
  if (n > kCarBodyPoints) n = kCarBodyPoints;
  for (int i = 0; i < n; ++i) {
    const Vec3& p = car->bodyPointsLocal[i];
    car->bodyPointsWorld[i] = car->position + r * p.x + u * p.y + f * p.z;
  }
}

void CarSim_ResetWheelContacts(Car_tObj* car) {
  CarSim_UpdateWorldPoints(car);
  for (int i = 0; i < kCarWheels; ++i) {
    car->wheels[i].probePoint = car->bodyPointsWorld[i];
    car->wheels[i].contactPoint = car->bodyPointsWorld[i];
  }
}

void CarSim_UpdateLocator(Car_tObj* car) {
  car->locator.UpdatePathNode(car->position);
  car->locator.Update(car->position, true);
}

void CarSim_RefreshGroundReference(Car_tObj* car) {
  if (!car->active) return;
  if (car->locator.Face()) {
    Vec3 c = FaceCentreOf(car->locator);
    if (!IsZero(c)) car->faceCentre = c;
  }
  car->groundUp = car->locator.GetUp();
  car->groundAlong = car->locator.GetDirection();
  car->groundSide = Cross(car->groundUp, car->groundAlong);
  const SimPath* path = SimPath_Get();
  int n = car->locator.node;
  if (path && n >= 0 && n < path->nodeCount) {
    const SimPathNode& nd = path->nodes[n];
    car->pathFrame = FromRows(nd.right, nd.up, nd.forward);
  }
}

int32_t CarSim_CheckWheelFace(Car_tObj* car, TrackLocator* loc, const Vec3& point) {
  if ((loc->surface & 15) == 0 || !loc->Face()) return 1;
  const Vec4* v0 = loc->GetFaceVertex(0);
  if (!v0) return 1;
  float h = CarSim_PlaneHeightAt(point, loc->GetUp(), V3(*v0));
  return std::fabs(h - car->position.y) > 4.0f ? 2 : 0;
}

float CarSim_SurfaceRumble(Car_tObj* car, int32_t i) {
  if (car->upDotNormal < 0.86f) return 0.0f;
  CarWheel& w = car->wheels[i];
  float period = 0.5f, amplitude = 0.0f;
  switch (w.surfaceWord & 15) {
    case 2: case 7: period = 0.25f; amplitude = 0.03f; break;
    case 3: case 5: case 9: period = 2.5f; amplitude = 0.1f; break;
    case 4: case 10: period = 0.5f; amplitude = 0.03f; break;
    default: break;
  }
  w.rumble[2] += car->planarSpeed * 0.03125f;
  if (w.rumble[2] > period || amplitude < 0.01f) {
    w.rumble[2] = 0.0f;
    w.rumble[0] = w.rumble[1];
    w.rumble[1] = amplitude / 6.0f - amplitude * CarSim_RandomFraction();
  }
  return w.rumble[0] + (w.rumble[1] - w.rumble[0]) * w.rumble[2] / period;
}

void CarSim_AdjustSuspension(Car_tObj* car, float e) {
  if (IsProp(car) || !car->specs) return;
  const CarSpecs& s = *car->specs;
  float upY = car->body.m[4];
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    float v = w.suspension - e * upY;
    if (v > 0.0f) {
      float limit = (s.suspensionTravel - s.rideHeight) * (i < 2 ? 0.9f : 0.75f);
      w.suspension = std::fmin(v, limit);
    } else {
      w.suspension = std::fmax(v, -s.suspensionTravel);
    }
  }
}

void CarSim_GroundClearance(Car_tObj* car, const Vec3& n, const Vec3& P) {
  float best[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
  auto track = [&](float d) {
    for (int k = 0; k < 4; ++k) {
      if (d < best[k]) {
        for (int j = 3; j > k; --j) best[j] = best[j - 1];
        best[k] = d;
        return;
      }
    }
  };
  if (car->upDotNormal > 0.939f && !IsProp(car)) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
      float d = Dot(n, car->bodyPointsWorld[i] - P);
      track(d);
      sum += d;
    }
    car->clearance = car->meanClearance = (best[0] + sum * 0.25f) / 2.0f;
  } else {
    int count = car->bodyPointCount;
    for (int i = 0; i < count; ++i) track(Dot(n, car->bodyPointsWorld[i] - P));
    car->clearance = best[0];
    int m = count < 3 ? count : 3;
    float sum = 0.0f;
    for (int k = 0; k < m; ++k) sum += best[k];
    car->meanClearance = m > 0 ? sum / static_cast<float>(m) : 1000.0f;
  }
}

float CarSim_GroundContact(Car_tObj* car, Vec3* normalOut) {
  const CarSpecs* sp = car->specs;
  const float rideHeight = sp ? sp->rideHeight : 0.0f;
  const float travel = sp ? sp->suspensionTravel : 0.0f;
  Vec3 right = Row(car->body, 0), up = Row(car->body, 1), fwd = Row(car->body, 2);
  float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const bool tiny = TinyCar(car);
  const int32_t tick = CarSim_RaceTick();
  const bool suspend = tick >= 2 && !NetworkDriven(car);
  float steerDamage = 0.0f;
  bool haveSteerDamage = false;

  CarSim_UpdateWorldPoints(car);
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    Vec3 probe = car->bodyPointsWorld[i];
    probe.y += rideHeight * up.y;
    w.probePoint = probe;
    w.locator.Update(probe, true);
    Vec3 n = w.locator.GetUp();
    int32_t word = w.locator.surface;
    if (gGameSetup.rally != 0 && ((word & 15) == 1 || (word & 15) == 10)) word = (word & ~15) | 2;
    w.surfaceWord = word;
    float y;
    if (CarSim_CheckWheelFace(car, &w.locator, probe) == 0) {
      y = CarSim_PlaneHeightAt(probe, n, V3(*w.locator.GetFaceVertex(0))) +
          CarSim_SurfaceRumble(car, i);
      if (i < 2) {
        if (!haveSteerDamage) {
          steerDamage = CarDamage_SteeringDamage(car);
          haveSteerDamage = true;
        }
        if (steerDamage != 0.0f)
          y += steerDamage * std::sin(6.28318f * (w.spinPhase + static_cast<float>(i) / 2.0f)) *
               0.00066666667f;
      }
    } else {
      n = car->groundUp.y > 0.1f ? car->groundUp : V3(0, 1, 0);
      y = CarSim_PlaneHeightAt(probe, n, car->faceCentre);
    }
    w.contactPoint = V3(probe.x, y, probe.z);
    w.groundNormal = n;

    if (suspend) {
      float v = up.y < 0.3f ? -0.1f : Dot(w.contactPoint - probe, up);
      if (v > 0.0f) {
        float limit = (travel - rideHeight) * (i < 2 ? 0.9f : 0.75f);
        if (v > 2.0f * limit) f[i] = 1.25f;
        w.suspension = std::fmin(v, limit);
      } else {
        v = std::fmax(v, (w.airborne ? -1.65f : -1.6f) * travel);
        w.suspension = (v + w.suspension) / 2.0f;
      }
      float a = 0.1f * rideHeight + (v > 0.0f ? 0.1f * w.suspension : 0.0f);
      if (a > 1.0f) a = 1.0f;
      if (a < -1.0f) a = -1.0f;
      w.camber = std::asin(a);
      if (i == 1 || i == 3) w.camber = -w.camber;
    } else {
      w.suspension = 0;
      w.camber = 0;
    }
  }

  int hanging = 0;
  bool hangLeft = false, hangRight = false;
  for (int i = 0; i < kCarWheels; ++i) {
    CarWheel& w = car->wheels[i];
    float d = w.contactPoint.y - w.probePoint.y;
    w.heightDiff = d;
    d = std::fmax(d, -0.30625f);
    Vec3 push = V3(right.y, up.y, fwd.y) * d;
    if (car->upDotNormal <= 0.0f) push = -push;
    float extra = 0.0f;
    if (d < -0.20416667f) {
      w.airborne = 1;
      ++hanging;
      if (i == 0 || i == 2) hangLeft = true;
      else hangRight = true;
      if (!tiny) push.y *= 0.8f;
      w.compression = push.y;
    } else {
      w.compression = up.y != 0.0f ? push.y / up.y : 0.0f;
      if (std::fabs(car->velocity.x) > 0.01f && std::fabs(car->velocity.z) > 0.01f) {
        Vec3 u = NormaliseMul(V3(-car->velocity.x, 0, -car->velocity.z));
        u = Cross(Cross(w.groundNormal, u), w.groundNormal);
        float k = w.airborne ? std::fabs(Dot(car->velocity, right)) * 0.06666667f
                             : std::fabs(Dot(car->force, right)) * 0.0625f;
        extra = Dot(u * k, up);
      }
      w.airborne = 0;
    }
    w.suspensionPush = V3(push.x * f[i], push.y * f[i] + extra, push.z * f[i]);
  }

  // Ground normal from the four contact points.
  const Vec3& c0 = car->wheels[0].contactPoint;
  const Vec3& c1 = car->wheels[1].contactPoint;
  const Vec3& c2 = car->wheels[2].contactPoint;
  const Vec3& c3 = car->wheels[3].contactPoint;
  Vec3 F = (c0 + c1 - c2 - c3) * 0.5f;
  Vec3 R = (c1 + c3 - c0 - c2) * 0.5f;
  Vec3 N = V3(0, 1, 0);
  if (!IsZero(F) && !IsZero(R)) {
    N = NormaliseMul(Cross(NormaliseMul(F), NormaliseMul(R)));
    if (N.y < 0.0f) N = -N;
    if (N.y < 0.5f) hanging = 4;
  }

  // Body tilt from the wheel pushes and the drive forces.
  if (car->upDotNormal < 0.707f) {
    car->pitchTerm *= 0.5f;
    car->rollTerm *= 0.5f;
  } else if (hanging < 4 && sp) {
    const float div = tiny ? 4.0f : 8.0f;
    Vec3 la = ToLocal(car->body, car->angularVelocity);
    car->localAngular[0] = la.x;
    car->localAngular[1] = la.y;
    car->localAngular[2] = la.z;
    const float Fl = car->localForce[2];
    const float Fs = car->localForce[0];
    const bool cop = (car->kind & kCarCop) != 0;
    if (NetworkDriven(car)) {
      car->pitchTerm = 0.0f;
    } else if (cop) {
      float c = std::fmax(-10.0f, std::fmin(10.0f, Fl));
      car->pitchTerm = 0.8f * car->pitchTerm + c * sp->pitchCompliance * 0.125f;
    } else if (tiny) {
      car->pitchTerm = Fl * sp->pitchCompliance;
    } else {
      car->pitchTerm = 0.8f * car->pitchTerm + Fl * sp->pitchCompliance * (Fl <= 0.0f ? 0.175f : 0.125f);
    }
    const Vec3* push[4] = {&car->wheels[0].suspensionPush, &car->wheels[1].suspensionPush,
                           &car->wheels[2].suspensionPush, &car->wheels[3].suspensionPush};
    float pitch = ((push[2]->y + push[3]->y) - (push[0]->y + push[1]->y)) / div - car->pitchTerm;
    pitch = std::fmax(-sp->pitchLimit, std::fmin(sp->pitchLimit, pitch));
    if (NetworkDriven(car)) {
      car->rollTerm = 0.0f;
    } else if (cop) {
      car->rollTerm = 0.8f * car->rollTerm + sp->rollCompliance * Fs * 0.15f;
    } else if (tiny) {
      car->rollTerm = sp->rollCompliance * Fs;
    } else {
      car->rollTerm = 0.8f * car->rollTerm + sp->rollCompliance * Fs * 0.25f;
    }
    float roll = (1.0f - static_cast<float>(car->throttle) * 0.0007843137f) * car->rollTerm +
                 ((push[1]->y + push[3]->y) - (push[0]->y + push[2]->y)) / div;
    roll = std::fmax(-sp->rollLimit, std::fmin(sp->rollLimit, roll));
    car->localAngular[0] = sp->pitchDamping * car->localAngular[0] * 0.925f + pitch;
    car->localAngular[2] = sp->rollDamping * car->localAngular[2] + roll;
    CarSim_ClampLocalAngularVelocity(car);
    car->angularVelocity =
        ToWorld(car->body, V3(car->localAngular[0], car->localAngular[1], car->localAngular[2]));

    if (hanging > 0 && !(hangLeft && hangRight)) {
      float r = car->localAngular[2];
      float s, c;
      MATH_sincos(r, &s, &c);
      Vec3 o = V3(-2.0f * car->halfExtent.x * s, -2.0f * car->halfExtent.y * c, 0.0f);
      if ((hangLeft && r < 0.0f) || (hangRight && r > 0.0f)) o.y = -o.y;
      car->position += ToWorld(car->body, o) * (1.0f / 32.0f);
    }
  }

  car->unsettled = hanging >= 2 ? 1 : 0;
  CarSim_UpdateWorldPoints(car);
  Vec3 mean = (c0 + c1 + c2 + c3) * 0.25f;
  CarSim_GroundClearance(car, N, mean);
  if (normalOut) *normalOut = N;
  return mean.y;
}

float CarSim_PropGroundContact(Car_tObj* car, Vec3* normalOut) {
  car->locator.Update(car->position, true);
  Vec3 n = car->locator.GetUp();
  float h;
  // No face under the prop: no ground (the locator keeps its last normal).
  if (car->locator.Face() && n.y > 0.1f) {
    CarSim_GroundClearance(car, n, car->faceCentre);
    h = CarSim_PlaneHeightAt(car->position, n, car->faceCentre);
  } else {
    h = -2.097152e9f;
  }
  Vec3 up = Row(car->body, 1), fwd = Row(car->body, 2), right = Row(car->body, 0);
  Vec3 b = car->position - up * car->halfExtent.y;
  Vec3 f = fwd * (0.7f * car->halfExtent.z), r = right * (0.9f * car->halfExtent.x);
  car->wheels[0].contactPoint = b + f - r;
  car->wheels[1].contactPoint = b + f + r;
  car->wheels[2].contactPoint = b - f - r;
  car->wheels[3].contactPoint = b - f + r;
  if (normalOut) *normalOut = n;
  return h;
}
