// The car body in the whole program's frames: a headless race on the sample
// data (software driver, chase camera, local car driven by the computer)
// shows the local car's red body at its projected centre and the track
// beside it; with the sun on the camera's side the face turned to the camera
// is brighter than with the sun on the far side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/render_race.h"
#include "game/common/render/sun_flares.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/regstore.h"
#include "library/bmgl2/include/camera.h"
#include "tests/common/sample_race.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

struct Probes {
  bool done = false;
  Rgb centre, beside, litFace, farLitFace;
};
Probes gProbes;
int32_t gChasedTicks = 0;
int32_t gPhaseTick = 0;

// The pixel of the page on show at (x, y), in 8-bit channels.
Rgb ReadPixel(int32_t x, int32_t y) {
  QuarryEntries& q = QUARRY_entries();
  const int32_t w = QUARRY_displaywidth(), h = QUARRY_displayheight();
  if (!q.readrect || !q.window || x < 0 || y < 0 || x >= w || y >= h) return {};
  const bool wide = QUARRY_displaydepth() >= 24;
  uint8_t px[4] = {};
  const int32_t previous = QUARRY_currentwindow();
  q.window(QUARRY_WINDOW_VISIBLE);
  const int32_t ok = q.readrect(x, y, 1, 1, px);
  if (previous > 0) q.window(previous);
  if (!ok) return {};
  if (wide) return {px[2], px[1], px[0]};
  const uint32_t v = px[0] | uint32_t(px[1]) << 8;
  return {int((v >> 11) & 31) * 255 / 31, int((v >> 5) & 63) * 255 / 63, int(v & 31) * 255 / 31};
}

// The screen position of a world point in the main view of the last frame.
bool Project(const Vec3& p, float* x, float* y) {
  RaceViews* views = RaceViews_Get();
  if (!views || !views->Main() || !views->Main()->camera) return false;
  const float in[3] = {p.x, p.y, p.z};
  float out[4];
  views->Main()->camera->ProjectPoints(1, in, out);
  *x = out[0];
  *y = out[1];
  return std::isfinite(*x) && std::isfinite(*y);
}

Rgb ProbeAt(const Vec3& p) {
  float x = 0, y = 0;
  if (!Project(p, &x, &y)) return {};
  return ReadPixel(int32_t(std::lround(x)), int32_t(std::lround(y)));
}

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
  const Vec3 f = V3(car->body.m[6], car->body.m[7], car->body.m[8]);
  // The end of the body nearer the camera: its face is the one on show.
  const Vec3 front = car->position + f * 2.0f, back = car->position - f * 2.0f;
  const Vec3 face = Length(front - r->position) < Length(back - r->position) ? front : back;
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
  if (phase == 31) {
    gProbes.centre = ProbeAt(car->position);
    // Two metres over the roof (the cars of the grid stand side by side).
    const Vec3 u = V3(car->body.m[3], car->body.m[4], car->body.m[5]);
    gProbes.beside = ProbeAt(car->position + u * 2.6f);
    gProbes.litFace = ProbeAt(face);
  }
  if (phase == 63) {
    gProbes.farLitFace = ProbeAt(face);
    gProbes.done = true;
    return kActionExit;
  }
  return 0;
}

void RunOnce() {
  char tmpl[] = "/tmp/corvane_carframe_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  REGSTORE_setroot((dir + "/config").c_str());
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir));
  {
    std::ofstream out("fe.txt", std::ios::app);
    out << "\nDRIVER = soft\nCAR[0].CAMERA = 3, 5, 0, 10\n";
  }
  gProbes = Probes{};
  gChasedTicks = gPhaseTick = 0;
  float sun[3];
  SunFlares_SunPosition(sun);
  Controls_SetSource(&Watch);
  INPUT_setbackend(HEADLESS_input());
  App_CapturePrint(true);
  std::vector<const char*> words = {"AppName", "LOCKSIM=1", "CAR[0].AIDRIVE=1"};
  AppMainOptions o;
  o.window = false;
  o.installErrorReporter = false;
  o.singleInstance = false;
  EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
  App_TakePrinted();
  App_CapturePrint(false);
  Controls_SetSource(nullptr);
  SunFlares_SetSunPosition(sun[0], sun[1], sun[2]);
  REGSTORE_setroot(nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
}

bool Red(const Rgb& c) { return c.r > 20 && c.r > 2 * c.g && c.r > 2 * c.b; }

TEST(CarFrameRun, TheChaseViewShowsTheLitBodyAtItsProjectedCentre) {
  RunOnce();
  ASSERT_TRUE(gProbes.done);
  const Rgb& c = gProbes.centre;
  const Rgb& b = gProbes.beside;
  SCOPED_TRACE(testing::Message() << "centre " << c.r << "," << c.g << "," << c.b << " beside " << b.r << ","
                                  << b.g << "," << b.b);
  EXPECT_TRUE(Red(c));  // the body's red
  // Over the roof is the background, not the body's shade (a race folder
  // without sky files clears to the default sky's red, so compare shades).
  EXPECT_GT(std::abs(b.r - c.r) + std::abs(b.g - c.g) + std::abs(b.b - c.b), 60);
  ASSERT_GE(b.r, 0);
  // The face turned to the camera: lit while the sun stood behind the
  // camera, only the ambient share with the sun beyond the car.
  const Rgb& lit = gProbes.litFace;
  const Rgb& dark = gProbes.farLitFace;
  SCOPED_TRACE(testing::Message() << "lit " << lit.r << " dark " << dark.r);
  EXPECT_TRUE(Red(lit));
  EXPECT_TRUE(Red(dark));
  EXPECT_GT(lit.r, dark.r + 30);
}

}  // namespace
