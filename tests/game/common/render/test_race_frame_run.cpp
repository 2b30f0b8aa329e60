// The whole program's race frame: "FE=0 LOCKSIM=1" headless on the
// software driver over the sample data (its stadium sky with the dome and
// the sun), its smallest mode and the fixed chase camera; scripted input takes
// the screenshot action at race tick 200 and leaves at 210.  The picture
// shows the sky's dome at the top, the car's body at its projected centre
// and the track's grey road ahead of it, and two runs give the same file
// byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/app_print.h"
#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/regstore.h"
#include "library/bmgl2/include/camera.h"
#include "tests/common/sample_race.h"
#include "tools/lib/sky_writer.h"

namespace fs = std::filesystem;

namespace {

// The smallest mode the software driver offers.
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kShotTick = 200, kQuitTick = 210;

// Where the local car's centre, and the road 25 m ahead of it at the
// bottom of its body, fall on the screen at the screenshot (from the main
// view's camera then).
struct Places {
  bool taken = false;
  float carX = -1, carY = -1;
  float roadX = -1, roadY = -1;
};
Places gPlaces;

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

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick >= kQuitTick) return kActionExit;
  if (gRace.tick < kShotTick || gPlaces.taken) return 0;
  gPlaces.taken = true;
  if (const Car_tObj* car = Car_Get(gGameSetup.localCar)) {
    Project(car->position, &gPlaces.carX, &gPlaces.carY);
    const Vec3 ahead = car->position + CarRow(car->body, 2) * 25.0f - CarRow(car->body, 1) * car->halfExtent.y;
    Project(ahead, &gPlaces.roadX, &gPlaces.roadY);
  }
  return Controls_InterfaceBit(507);  // the screenshot action
}

struct Shot {
  std::vector<uint8_t> file;
  Places places;
};

// One run in a fresh sample folder; the screenshot file's bytes.
Shot RunOnce() {
  char tmpl[] = "/tmp/corvane_raceframe_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  REGSTORE_setroot((dir + "/config").c_str());
  Shot shot;
  EXPECT_TRUE(testing_support::WriteSampleRaceFolder(dir));
  // The sampledata tool's sky: the dome, the horizon and the sun.
  EXPECT_TRUE(tools::SkyWriter_WriteSampleFiles(dir + "/tracks", "stadium"));
  {
    std::ofstream out("fe.txt", std::ios::app);
    out << "\nDRIVER = soft\nCAR[0].CAMERA = 3, 5, 0, 10\n";
  }
  gPlaces = Places{};
  Controls_SetSource(&Script);
  INPUT_setbackend(HEADLESS_input());
  App_CapturePrint(true);
  std::vector<const char*> words = {"AppName", "FE=0", "LOCKSIM=1"};
  AppMainOptions o;
  o.window = false;
  o.installErrorReporter = false;
  o.singleInstance = false;
  EXPECT_EQ(App_MainWithOptions(static_cast<int32_t>(words.size()), words.data(), o), 0);
  App_TakePrinted();
  App_CapturePrint(false);
  Controls_SetSource(nullptr);
  shot.places = gPlaces;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == "Farwind00.tga") {
      std::ifstream in(e.path(), std::ios::binary);
      shot.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  if (const char* keep = std::getenv("CORVANE_KEEP_SHOT"); keep && !shot.file.empty())
    std::ofstream(keep, std::ios::binary).write(reinterpret_cast<const char*>(shot.file.data()),
                                                static_cast<std::streamsize>(shot.file.size()));
  REGSTORE_setroot(nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
  return shot;
}

struct Rgb {
  int r, g, b;
};

// A pixel of the 16-bit TGA (5-5-5, top row first), in 8-bit channels.
Rgb At(const std::vector<uint8_t>& tga, float fx, float fy) {
  const int x = static_cast<int>(std::lround(fx)), y = static_cast<int>(std::lround(fy));
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return {-1, -1, -1};
  const size_t at = 18 + 2 * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x));
  const uint32_t v = tga[at] | uint32_t(tga[at + 1]) << 8;
  return {int((v >> 10) & 31) * 255 / 31, int((v >> 5) & 31) * 255 / 31, int(v & 31) * 255 / 31};
}

TEST(RaceFrameRun, TheScreenshotShowsTheSkysDomeTheCarAndTheRoadTheSameOnEveryRun) {
  const Shot a = RunOnce();
  ASSERT_EQ(a.file.size(), 18u + 2u * kWidth * kHeight);
  ASSERT_TRUE(a.places.taken);
  const std::vector<uint8_t>& tga = a.file;
  EXPECT_EQ(tga[12] | tga[13] << 8, kWidth);
  EXPECT_EQ(tga[14] | tga[15] << 8, kHeight);
  // The top rows: the dome's blue, darker towards its crown (the plain
  // clear colour behind it is one flat 120, 170, 230).
  for (const float x : {20.0f, 320.0f, 620.0f}) {
    const Rgb top = At(tga, x, 3), lower = At(tga, x, 150);
    SCOPED_TRACE(testing::Message() << "sky at " << x << ": " << top.r << "," << top.g << "," << top.b << " over "
                                    << lower.r << "," << lower.g << "," << lower.b);
    EXPECT_GT(top.b, top.r + 100);
    EXPECT_GT(top.g, top.r);
    EXPECT_LT(top.r + 10, lower.r);
  }
  // The body's red at the car's centre.
  const Rgb c = At(tga, a.places.carX, a.places.carY);
  SCOPED_TRACE(testing::Message() << "car at " << a.places.carX << "," << a.places.carY << ": " << c.r << ","
                                  << c.g << "," << c.b);
  EXPECT_GT(c.r, 60);
  EXPECT_GT(c.r, 2 * c.g);
  EXPECT_GT(c.r, 2 * c.b);
  // The track's road ahead of the car: the grey of its texture under its
  // vertex colour, neither the sky's blue behind it nor the verge's green.
  const Rgb road = At(tga, a.places.roadX, a.places.roadY);
  SCOPED_TRACE(testing::Message() << "road at " << a.places.roadX << "," << a.places.roadY << ": " << road.r
                                  << "," << road.g << "," << road.b);
  EXPECT_GT(road.r, 20);
  EXPECT_LT(road.r, 120);
  EXPECT_LT(std::abs(road.g - road.r), 16);
  EXPECT_LT(std::abs(road.b - road.r), 16);
  // The same screenshot again, byte for byte.
  const Shot b = RunOnce();
  EXPECT_TRUE(b.file == a.file);
}

}  // namespace
