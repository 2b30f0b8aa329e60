// The sun under the HUD, in the whole program: a headless race on the
// sample data with the sample sky's sun (software driver).  Once the gauges
// have slid in, the script turns the sun's direction so that it stands
// behind the track map's centre every frame; in the frames then saved the
// sun's glare fills the map's middle and the local car's red marker, which
// the map draws there, stays red over it.  A sun or flare drawn after the
// HUD washes the marker out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/common/app/controls.h"
#include "game/common/app/race_session.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/sun_flares.h"
#include "tests/common/sample_race_run.h"

namespace {

constexpr int32_t kAimTick = kCountdownOverTick + 96, kSaveTick = kCountdownOverTick + 160,
                  kQuitTick = kCountdownOverTick + 200;

struct SunRun {
  std::string frames;
  float mapX = 0, mapY = 0;  // the map's centre on screen
  int32_t aimed = 0;
};
SunRun gRun;

// The direction (from the eye) that the main view projects at (x, y): a few
// secant steps over the camera's right and up axes from straight ahead.
bool AimAt(float x, float y, Vec3* out) {
  RaceViews* views = RaceViews_Get();
  if (!views || !views->Main()) return false;
  const float* m = views->Main()->matrix.b;
  const float* p = views->Main()->matrix.p;
  const Vec3 eye = V3(p[0], p[1], p[2]);
  const Vec3 right = V3(m[0], m[1], m[2]), up = V3(m[3], m[4], m[5]), ahead = V3(m[6], m[7], m[8]);
  float a = 0, b = 0;
  for (int i = 0; i < 12; ++i) {
    auto at = [&](float aa, float bb, float* sx, float* sy) {
      const Vec3 d = ahead + right * aa + up * bb;
      return testing_support::ProjectInMainView(eye + d * 1000.0f, sx, sy);
    };
    float sx, sy, ax, ay, bx, by;
    if (!at(a, b, &sx, &sy) || !at(a + 0.01f, b, &ax, &ay) || !at(a, b + 0.01f, &bx, &by)) return false;
    const float dxa = (ax - sx) / 0.01f, dyb = (by - sy) / 0.01f;
    if (std::fabs(dxa) < 1e-3f || std::fabs(dyb) < 1e-3f) return false;
    a += (x - sx) / dxa;
    b += (y - sy) / dyb;
  }
  *out = ahead + right * a + up * b;
  return true;
}

uint64_t Script(int32_t, ControlState frames[2]) {
  frames[0] = ControlState{};
  frames[1] = ControlState{};
  if (gRace.tick >= kQuitTick) return kActionExit;
  if (gRace.tick < kAimTick) return 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  HudLayout_GetSize(kHudMap, &w, &h);
  gRun.mapX = static_cast<float>(x + w / 2);
  gRun.mapY = static_cast<float>(y + h / 2);
  Vec3 d;
  if (SunFlares* sun = Sky_Sun(); sun && AimAt(gRun.mapX, gRun.mapY, &d)) {
    sun->position = d * (300.0f / Length(d));  // inside the sky's far plane
    ++gRun.aimed;
  }
  if (gRace.tick >= kSaveTick) setenv("QUARRY_SOFT_FRAMES", gRun.frames.c_str(), 1);
  return 0;
}

// A saved frame (binary PPM): its pixels, or empty.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  const unsigned char* At(int x, int y) const { return &px[(size_t(y) * w + x) * 3]; }
};
Picture Read(const std::filesystem::path& file) {
  Picture p;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int most = 0;
  in >> magic >> p.w >> p.h >> most;
  in.get();
  if (!in || magic != "P6" || p.w <= 0 || p.h <= 0 || p.w > 8192 || p.h > 8192 || most != 255) return {};
  p.px.resize(size_t(p.w) * p.h * 3);
  if (!in.read(reinterpret_cast<char*>(p.px.data()), std::streamsize(p.px.size()))) return {};
  return p;
}

TEST(SunHudRun, TheTrackMapIsDrawnOverTheSun) {
  gRun = SunRun{};
  testing_support::SampleRace race;
  race.tag = "sunhud";
  race.words = {"FE=0", "LOCKSIM=1", "SPECIALFX=3"};
  race.sampleSky = true;
  race.script = &Script;
  race.before = [&](const std::string& dir) {
    gRun.frames = dir + "/frames";
    return std::filesystem::create_directory(gRun.frames);
  };
  std::vector<Picture> pictures;
  race.after = [&](const std::string&) {
    unsetenv("QUARRY_SOFT_FRAMES");
    for (const auto& e : std::filesystem::directory_iterator(gRun.frames)) {
      pictures.push_back(Read(e.path()));
      if (const char* keep = std::getenv("CORVANE_KEEP_FRAMES"))
        std::filesystem::copy_file(e.path(), std::string(keep) + "/" + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
  };
  setenv("QUARRY_SOFT_FRAMES_MAX", "100", 1);
  EXPECT_EQ(testing_support::RunSampleRace(race), 0);
  unsetenv("QUARRY_SOFT_FRAMES");
  unsetenv("QUARRY_SOFT_FRAMES_MAX");
  ASSERT_GT(gRun.aimed, 0);
  ASSERT_GT(pictures.size(), 10u);
  // Round the map's centre: the sun's glare (bright pixels) and, at the
  // centre itself, the local car's red marker, which the map draws over it.
  const int cx = static_cast<int>(gRun.mapX), cy = static_cast<int>(gRun.mapY);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    ASSERT_EQ(p.w, 640) << i;
    int bright = 0, red = 0;
    for (int y = cy - 20; y <= cy + 20; ++y)
      for (int x = cx - 20; x <= cx + 20; ++x) {
        const unsigned char* c = p.At(x, y);
        bright += c[0] > 200 && c[1] > 200 && c[2] > 180;
        red += c[0] > 140 && c[0] > c[1] + 90 && c[0] > c[2] + 90;
      }
    EXPECT_GT(bright, 40) << "frame " << i << ": no sun behind the map";
    EXPECT_GT(red, 40) << "frame " << i << ": the local car's marker is not over the sun";
  }
}

}  // namespace
