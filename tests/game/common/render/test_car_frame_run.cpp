// The car body in the whole program's frames: a headless race on the sample
// data (software driver, chase camera, local car driven by the computer)
// shows the local car's painted page on the end face turned to the camera:
// the red body band (on the roof), the blue stripe band and the white race
// number on the blue number band; with the sun on the camera's side the
// face is brighter than with the sun on the far side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_particles.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_race.h"
#include "game/common/render/sun_flares.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/pc/quarry.h"
#include "tests/common/sample_race_run.h"
#include "tests/game/common/render/shown_pixels.h"

namespace {

using shownpixels::ProbeAt;
using shownpixels::Rgb;

struct Probes {
  bool done = false;
  Rgb centre, beside, litFace, farLitFace, stripe;
  std::vector<Rgb> numberRow;
  bool ownParticles = false;
};
Probes gProbes;
int32_t gChasedTicks = 0;
int32_t gPhaseTick = 0;

// Once the chase camera has followed for a second: sun on the camera's
// side for 32 ticks, probe; sun on the far side for 32 ticks, probe; leave.
uint64_t Watch(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (!gRace.countdownOver) return 0;
  if (gRace.tick > kCountdownOverTick + 30 * 64) return kActionExit;  // never hang
  const RaceCameraView* r = RaceCamera_Record(0);
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!r || !car) return 0;
  gChasedTicks = r->mode == 3 ? gChasedTicks + 1 : 0;
  if (gChasedTicks < 64) return 0;
  const Vec3 right = CarRow(car->body, 0), up = CarRow(car->body, 1), f = CarRow(car->body, 2);
  // The model is drawn mirrored in x and z about the car, lifted by half its
  // height; its body box spans x -0.9..0.9, y 0.3..1.3, z -2.25..2.25 (the
  // wheels under it) and each end face shows the whole page upright: u
  // across, v = (1.3 - y) / 1.0 down the face.
  const bool frontNearer = Length(car->position + f * 2.0f - r->position) <
                           Length(car->position - f * 2.0f - r->position);
  const float h = car->halfExtent.y;
  auto onFace = [&](float u, float v) {
    const float z = frontNearer ? -2.25f : 2.25f;  // model z is drawn negated
    const float x = z > 0 ? -0.9f + 1.8f * u : 0.9f - 1.8f * u;
    return car->position - up * h + right * -x + up * (1.3f - 1.0f * v) + f * -z;
  };
  Vec3 toCamera = r->position - car->position;
  toCamera.y = 0;
  const float len = Length(toCamera);
  if (!(len > 0.1f)) return 0;
  const Vec3 d = toCamera * (1000.0f / len);
  const int32_t phase = gPhaseTick++;
  if (phase < 32) {
    SunFlares_SetSunPosition(d.x, 0.0f, d.z);  // behind the camera
  } else if (phase < 64) {
    SunFlares_SetSunPosition(-d.x, 0.0f, -d.z);  // beyond the car
  }
  // Page rows: body band 0-31, stripe 32-39, plate 40-51, number 52-63.
  // The end face's lower half runs off the bottom of the screen: the body
  // band is probed on the roof, whose v runs from model z -2.25 (the
  // car's front) to 2.25.
  const Vec3 roof = car->position - up * h + up * 1.3f + f * 1.125f;
  const Vec3 stripe = onFace(0.5f, 0.5625f);
  if (phase == 31) {
    gProbes.centre = ProbeAt(roof);
    // Two metres over the roof (the cars of the grid stand side by side).
    gProbes.beside = ProbeAt(car->position + up * 2.6f);
    gProbes.litFace = gProbes.stripe = ProbeAt(stripe);
    // The car object made its emitters after the race's definitions loaded.
    R3DCarParticle* own = car->model ? car->model->Particles() : nullptr;
    const ParticleManager* m = ParticleManager_Get();
    gProbes.ownParticles = own && m && own->System(0).Definition().maximum == m->Find(ParticleId("SMRT")).maximum &&
                           CarParticles_ForCar(const_cast<Car_tObj*>(car)) == own;
    // The number band on the roof's rear end (the end face's runs off the
    // screen): roof u = (0.9 - model x) / 1.8, v = (model z + 2.25) / 4.5.
    auto onRoof = [&](float u, float v) {
      return car->position - up * h + up * 1.3f + right * -(0.9f - 1.8f * u) + f * -(4.5f * v - 2.25f);
    };
    for (int i = 0; i <= 40; ++i) gProbes.numberRow.push_back(ProbeAt(onRoof(0.3f + 0.01f * i, 0.905f)));
  }
  if (phase == 63) {
    gProbes.farLitFace = ProbeAt(stripe);
    gProbes.done = true;
    return kActionExit;
  }
  return 0;
}

void RunOnce() {
  gProbes = Probes{};
  gChasedTicks = gPhaseTick = 0;
  float sun[3];
  SunFlares_SunPosition(sun);
  testing_support::SampleRace race;
  race.tag = "carframe";
  race.words = {"LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  race.script = &Watch;
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  SunFlares_SetSunPosition(sun[0], sun[1], sun[2]);
}

bool Red(const Rgb& c) { return c.r > 20 && c.r > 2 * c.g && c.r > 2 * c.b; }
bool Blue(const Rgb& c) { return c.b > 20 && c.b > 2 * c.r && c.b > c.g; }
// The race number's white under the face's light.
bool White(const Rgb& c) { return c.r > 40 && std::abs(c.r - c.b) < 30 && std::abs(c.g - c.b) < 30; }

TEST(CarFrameRun, TheChaseViewShowsThePaintedBandsAndRaceNumber) {
  RunOnce();
  ASSERT_TRUE(gProbes.done);
  EXPECT_TRUE(gProbes.ownParticles);
  const Rgb& c = gProbes.centre;
  const Rgb& b = gProbes.beside;
  SCOPED_TRACE(testing::Message() << "body " << c.r << "," << c.g << "," << c.b << " beside " << b.r << "," << b.g
                                  << "," << b.b << " stripe " << gProbes.stripe.r << "," << gProbes.stripe.g << ","
                                  << gProbes.stripe.b);
  EXPECT_TRUE(Red(c));               // band 0 on the roof: colour 0
  EXPECT_TRUE(Blue(gProbes.stripe));  // band 9: colour 1 under package 2
  // Over the roof is the background, not the body's shade.
  EXPECT_GT(std::abs(b.r - c.r) + std::abs(b.g - c.g) + std::abs(b.b - c.b), 60);
  ASSERT_GE(b.r, 0);
  // Across the number band: the blue band and the white digits of "07".
  int white = 0, blue = 0;
  std::string row;
  for (const Rgb& p : gProbes.numberRow) {
    white += White(p);
    blue += Blue(p);
    row += std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + " ";
  }
  SCOPED_TRACE(row);
  EXPECT_GT(white, 0);
  EXPECT_GT(blue, 0);
  // The face turned to the camera: lit while the sun stood behind the
  // camera, only the ambient share with the sun beyond the car.
  const Rgb& lit = gProbes.litFace;
  const Rgb& dark = gProbes.farLitFace;
  SCOPED_TRACE(testing::Message() << "lit " << lit.b << " dark " << dark.b);
  EXPECT_TRUE(Blue(lit));
  EXPECT_TRUE(Blue(dark));
  EXPECT_GT(lit.b, dark.b + 30);
}

}  // namespace
