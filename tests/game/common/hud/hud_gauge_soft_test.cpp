// The gauges drawn through the batcher on the software driver, read back
// pixel by pixel: the countdown at the display centre and its sweep over
// the whole screen against a model of where it shades (the sweep and its
// crosshair also through the "gl" driver, where it can open), a tray's backing
// darker at its bottom than its top, the needle's tip where the speed puts
// it, the opponent list's markers in the cars' colours, the track map's
// markers at the cars' places seen from above (north up, or turned with the
// track) and the mirror's frame around its view.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "game/common/hud/hud_gauge_countdown.h"
#include "game/common/hud/hud_gauge_dial.h"
#include "game/common/hud/hud_gauge_map.h"
#include "game/common/hud/hud_gauge_mirror.h"
#include "game/common/hud/hud_gauge_position.h"
#include "game/common/hud/hud_gauge_text.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/world/sim_path.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"
#include "tests/library/bmgl2/bmgl_fixture.h"

namespace gauge_test {
namespace {

constexpr uint32_t kGrey = 0xFF808080u;

struct Rgb {
  int r, g, b;
};

class SoftGauges : public GaugeTestOn<BmglTest> {
 protected:
  void SetUp() override {
    GaugeTestOn<BmglTest>::SetUp();
    GfxOptions_Reset();
    GfxMachine_Get() = GfxMachine{450000000, 64ll << 20};
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    gGameSetup.depth = 16;
    MEM_initramsize(32u << 20);
    BMGL_installdisplay();
    // "gl" loads from the build's driver folder; it is skipped where no
    // OpenGL context can be made.
    const std::string driver = Driver();
    if (driver == "!gl") QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
    ctx_ = std::make_unique<GameRenderContext>(driver.c_str(), 0, false, "");
    const bool open = ctx_->Open();
    if (!open && driver == "!gl") GTEST_SKIP() << "the gl driver cannot open here";
    ASSERT_TRUE(open);
    Prim_Init();
    HudBatch_SetSink(nullptr);  // the display's sink
  }
  void TearDown() override {
    HGraphicVisual::ResetTextureIds();
    GameView_DestroyMirrorView();
    Prim_Shutdown();
    HudBatch_Shutdown();
    delete view_;
    view_ = nullptr;
    ctx_.reset();
    DTEX_shutdown();
    BMGL_uninstalldisplay();
    GfxOptions_Reset();
    QUARRY_setdriverfolder(nullptr);
    GaugeTestOn<BmglTest>::TearDown();
    MEM_shutdown();
  }
  virtual const char* Driver() const { return "!soft"; }
  // A frame: the HUD view cleared to grey, `draw` queued, the batcher
  // flushed, the page read back.
  template <class F>
  void Frame(F draw) {
    ctx_->UploadTextures(true);
    if (!view_) view_ = ctx_->CreateView(GameRenderView::kHud, 0, 0, 1, 1, kGrey, 1, 100);
    ctx_->BeginView(view_);
    ctx_->SetScreenProjection(view_);
    draw();
    HudBatch_Flush();
    ctx_->EndView();
    px_.assign(640 * 480, 0);
    ASSERT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px_.data()), 1);
  }
  Rgb At(int x, int y) const {
    const uint16_t p = px_[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)];
    return Rgb{(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
  }
  static int Sum(const Rgb& c) { return c.r + c.g + c.b; }

  std::unique_ptr<GameRenderContext> ctx_;
  GameRenderView* view_ = nullptr;
  std::vector<uint16_t> px_;
};

TEST_F(SoftGauges, CountdownDigitAtTheCentreAtTick300) {
  Open();
  H321Go go;
  gRace.tick = 300;
  Frame([&] { go.Draw(); });
  // The held-still digit (white, 0xBF) over the amber disc at the centre,
  // away from the crosshair; the display's corner keeps the grey less the
  // sweep's darkening.
  const Rgb digit = At(320 + 8, 240 + 8);
  EXPECT_GT(digit.r, 180);
  EXPECT_GT(digit.g, 150);
  const Rgb disc = At(320 + 50, 240 + 30);  // disc only: amber tint
  EXPECT_GT(disc.r, disc.b + 30);
  const Rgb corner = At(620, 470);
  EXPECT_LT(Sum(corner), Sum(digit));
}

// Where the countdown's sweep shades, worked out apart from the gauge: in
// frame f the wedges 0 to f, each the triangle from the screen centre to two
// neighbouring border points (clockwise round the screen's edge from the top
// centre), hold a pixel when its centre lies inside or on one of them.
struct SweepModel {
  int w, h;
  double Cross(double ax, double ay, double bx, double by, double px, double py) const {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  }
  void Border(int k, double* x, double* y) const {
    const int pts[16][2] = {{w / 2, 0}, {3 * w / 4, 0}, {w, 0},     {w, h / 4},     {w, h / 2}, {w, 3 * h / 4},
                            {w, h},     {3 * w / 4, h}, {w / 2, h}, {w / 4, h},     {0, h},     {0, 3 * h / 4},
                            {0, h / 2}, {0, h / 4},     {0, 0},     {w / 4, 0}};
    *x = pts[k % 16][0];
    *y = pts[k % 16][1];
  }
  bool Covered(int frame, double px, double py) const {
    const double cx = w / 2, cy = h / 2;
    for (int k = 0; k <= frame; ++k) {
      double ax, ay, bx, by;
      Border(k, &ax, &ay);
      Border(k + 1, &bx, &by);
      // Clockwise on the screen (y down): every cross product is 0 or more.
      if (Cross(cx, cy, ax, ay, px, py) >= 0 && Cross(ax, ay, bx, by, px, py) >= 0 &&
          Cross(bx, by, cx, cy, px, py) >= 0)
        return true;
    }
    return false;
  }
  // How far the point lies from the shade's edge: the rays from the centre
  // through border point 0 and through border point frame + 1 (the whole
  // screen, without an edge, in frame 15).
  double FromEdge(int frame, double px, double py) const {
    if (frame >= 15) return 1e9;
    const double cx = w / 2, cy = h / 2;
    double best = 1e9;
    for (int k : {0, frame + 1}) {
      double bx, by;
      Border(k, &bx, &by);
      const double dx = bx - cx, dy = by - cy, len2 = dx * dx + dy * dy;
      const double t = std::clamp(((px - cx) * dx + (py - cy) * dy) / len2, 0.0, 1.0);
      best = std::min(best, std::hypot(px - (cx + t * dx), py - (cy + t * dy)));
    }
    return best;
  }
};

// The countdown's sweep and crosshair through each rendering driver.
class CountdownOnEachDriver : public SoftGauges, public testing::WithParamInterface<const char*> {
 protected:
  const char* Driver() const override { return GetParam(); }
};

TEST_P(CountdownOnEachDriver, CountdownSweepShadesTheWholeScreenOnceASecond) {
  // On an even grey scene, every pixel the model puts under the sweep is the
  // grey darkened once by the wedge's 0x33 black, and every other pixel is
  // the grey: no wedge leaves a gap and no two shade a pixel twice along the
  // edge they share.  The disc with its digits and the crosshair's two lines
  // are left out, and so is the pixel width along the shade's moving edge.
  Open();
  H321Go go;
  const SweepModel model{640, 480};
  const Rgb grey = Rgb{128, 128, 128};
  const Rgb once = Rgb{128 * (255 - 0x33) / 255, 128 * (255 - 0x33) / 255, 128 * (255 - 0x33) / 255};
  auto near = [](const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
  };
  // Frames whose zooming digit is at most its own size: 0, 3, 4, 12, 13 and
  // 15, in each of the three seconds.
  for (int32_t t : {256, 256 + 14, 256 + 18, 256 + 52, 256 + 56, 319, 320 + 14, 320 + 63, 384 + 18, 384 + 52, 447}) {
    SCOPED_TRACE(t);
    gRace.tick = t;
    Frame([&] { go.Draw(); });
    int32_t phase = 0, frame = 0;
    H321Go::PhaseAndFrame(t, &phase, &frame);
    int misses = 0, shaded = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (std::abs(x - 320) <= 70 && std::abs(y - 240) <= 70) continue;  // the disc and its digits
        if (std::abs(x - 320) <= 1 || std::abs(y - 240) <= 1) continue;    // the crosshair
        const double px = x + 0.5, py = y + 0.5;
        if (model.FromEdge(frame, px, py) < 1.5) continue;
        const bool covered = model.Covered(frame, px, py);
        shaded += covered;
        const Rgb got = At(x, y);
        if (!near(got, covered ? once : grey) && ++misses <= 5)
          ADD_FAILURE() << "frame " << frame << " pixel " << x << "," << y << (covered ? " shaded" : " clear")
                        << " reads " << got.r << "," << got.g << "," << got.b;
      }
    }
    EXPECT_EQ(misses, 0) << "frame " << frame;
    EXPECT_GT(shaded, 0);
  }
  // The crosshair crosses the whole screen: dark at the screen's edges too.
  gRace.tick = 256;
  Frame([&] { go.Draw(); });
  for (const auto& p : {std::pair<int, int>{5, 240}, {634, 240}, {320, 5}, {320, 474}})
    EXPECT_LT(Sum(At(p.first, p.second)), Sum(At(p.first + 3, p.second + 3)) - 30) << p.first << "," << p.second;
}

TEST_P(CountdownOnEachDriver, AlongTheScreensMiddleAxesTheSweepShadesOnceAndTheCrosshairDarkensOneLine) {
  // The wedges' shared edges along the middle axes lie on the crosshair:
  // there each pixel is the model's shade (grey, or grey darkened once), the
  // row y = H/2 and the column x = W/2 that shade halved by the crosshair's
  // 0x80 black once, and the rows and columns beside them the shade alone.
  // A line drawn twice, or a wedge edge that shades a pixel beside the axis
  // twice or not at all, reads darker or lighter than the model.
  Open();
  H321Go go;
  const SweepModel model{640, 480};
  const int once = 128 * (255 - 0x33) / 255;
  for (int32_t t : {256 + 18, 256 + 52, 319, 320 + 63, 384 + 52, 447}) {
    SCOPED_TRACE(t);
    gRace.tick = t;
    Frame([&] { go.Draw(); });
    int32_t phase = 0, frame = 0;
    H321Go::PhaseAndFrame(t, &phase, &frame);
    int misses = 0;
    auto probe = [&](int x, int y, bool onLine) {
      const double px = x + 0.5, py = y + 0.5;
      if (model.FromEdge(frame, px, py) < 1.5) return;
      const int shade = model.Covered(frame, px, py) ? once : 128;
      const int want = onLine ? shade * 127 / 255 : shade;
      const Rgb got = At(x, y);
      if ((std::abs(got.r - want) > 8 || std::abs(got.g - want) > 8 || std::abs(got.b - want) > 8) && ++misses <= 5)
        ADD_FAILURE() << "frame " << frame << " pixel " << x << "," << y << (onLine ? " on" : " beside")
                      << " the crosshair reads " << got.r << "," << got.g << "," << got.b << ", not " << want;
    };
    for (int x = 0; x < 640; ++x) {
      if (std::abs(x - 320) <= 70) continue;  // the disc and its digits
      probe(x, 239, false);
      probe(x, 240, true);
      probe(x, 241, false);
    }
    for (int y = 0; y < 480; ++y) {
      if (std::abs(y - 240) <= 70) continue;
      probe(319, y, false);
      probe(320, y, true);
      probe(321, y, false);
    }
    EXPECT_EQ(misses, 0) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(SoftAndGl, CountdownOnEachDriver, testing::Values("!soft", "!gl"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param + 1) == "soft" ? "Soft" : "Gl";
                         });

TEST_F(SoftGauges, TrayBackingDarkerAtItsBottomThanItsTop) {
  Open();
  HGear gear;
  gear.SetState(kOverlayShown);
  Frame([&] { gear.Draw(); });
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudGear, &x, &y);
  HudLayout_GetSize(kHudGear, &w, &h);
  const Rgb top = At(x + 2, y + 1), bottom = At(x + 2, y + h - 2);
  EXPECT_LT(Sum(bottom), Sum(top));
  EXPECT_LT(Sum(top), Sum(At(x - 5, y)));  // darker than the grey beside it
}

TEST_F(SoftGauges, NeedleTipWhereTheSpeedPutsIt) {
  Open();
  HudLayout_SetSpeedometer(2);
  gGameSetup.speedoStartAngle = -45;
  gGameSetup.speedoDegreesPerUnit = 1500;
  gGameSetup.speedoTotalUnits = 181;
  gGameSetup.needleStyle = 1;  // 19 x 60, no hub
  gGameSetup.needlePivot = 10;
  cars_[0].planarSpeed = 25.0f;  // 90 km/h: unit 90
  HSpeedometer dial;
  dial.SetState(kOverlayShown);
  Frame([&] { dial.Draw(); });
  int32_t cx = 0, cy = 0;
  dial.Centre(&cx, &cy);
  const double a = (-45.0 + (180 - 90) * 1.5) * 3.14 / 180.0;
  const int tx = cx + static_cast<int>(std::lround(46.0 * std::cos(a)));
  const int ty = cy - static_cast<int>(std::lround(46.0 * std::sin(a)));
  const Rgb tip = At(tx, ty);
  EXPECT_GT(tip.r, tip.b + 60);  // the red needle over the blue face
  // The opposite side of the dial shows the face, not the needle.
  const Rgb across = At(2 * cx - tx, 2 * cy - ty);
  EXPECT_GT(across.b, across.r);
}

TEST_F(SoftGauges, ListMarkersInTheCarsColours) {
  Open();
  HudLayout_SetOppList(1);
  const uint32_t colours[kCars] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int i = 0; i < kCars; ++i) setups_[i].colorConfig[0] = static_cast<int32_t>(colours[i]);
  HPosition list;
  list.SetState(kOverlayShown);
  Frame([&] { list.Draw(); });
  int32_t rw = 0, rh = 0;
  HudLayout_GetSize(kHudPositions, &rw, &rh);
  const float* q = list.MarkerQuad();
  for (int i = 0; i < kCars; ++i) {
    // The marker of place i + 1 sits in row i.
    const int mx = static_cast<int>((q[0] + q[4]) / 2), my = static_cast<int>((q[1] + q[9]) / 2) + i * rh;
    const Rgb c = At(mx, my);
    EXPECT_EQ(c.r > 200, ((colours[i] >> 16) & 0xFF) > 200) << i;
    EXPECT_EQ(c.g > 200, ((colours[i] >> 8) & 0xFF) > 200) << i;
    EXPECT_EQ(c.b > 200, (colours[i] & 0xFF) > 200) << i;
    EXPECT_LT(Sum(c) , 3 * 250) << i;  // a colour, not white
  }
}

TEST_F(SoftGauges, MapMarkersAtTheCarsPlacesInTheirColours) {
  // A circular path of radius 300 around the origin: the whole track's
  // outline spans 600 m, so the whole-track view shows 500 m from its centre
  // to each edge of the 128-pixel map.
  struct Case {
    const char* name;
    int32_t mode, scale;
    Vec3 forward;          // of every path node
    bool headingEast;      // the cars' bodies, else heading north
    bool mirrored;         // the "MIRROR" set-up word
    Vec3 position[kCars];
    int offset[kCars][2];  // from the map's centre in pixels; 999: outside
  } cases[] = {
      // North up: +x to the right, +z up, 0.128 pixels a metre.
      {"whole track, north up", 2, 4, Vec3{0, 0, 1}, false, false,
       {{300, 0, 0}, {0, 0, 300}, {-300, 0, 0}, {0, 0, -300}},
       {{38, 0}, {0, -38}, {-38, 0}, {0, 38}}},
      // A mirrored track flips the map's x axis.
      {"whole track, mirrored", 2, 4, Vec3{0, 0, 1}, false, true,
       {{300, 0, 0}, {0, 0, 300}, {-300, 0, 0}, {0, 0, -300}},
       {{-38, 0}, {0, -38}, {38, 0}, {0, 38}}},
      // Close up on the local car, the track's direction (east) up and
      // south to the right, 20 m to each edge: 3.2 pixels a metre.
      {"close up, track east", 3, 4, Vec3{1, 0, 0}, false, false,
       {{300, 0, 0}, {310, 0, 0}, {300, 0, -10}, {0, 0, 300}},
       {{0, 0}, {0, -32}, {32, 0}, {999, 999}}},
      // Turned with the local car, heading east: east up, south to the
      // right, 458.9 m to each edge: 0.139 pixels a metre.
      {"turned with the car", 1, 3, Vec3{0, 0, 1}, true, false,
       {{300, 0, 0}, {400, 0, 0}, {300, 0, -100}, {300, 0, 100}},
       {{0, 0}, {0, -14}, {14, 0}, {-14, 0}}},
  };
  // Body rows right, up, forward.
  const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, east[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  const uint32_t colours[kCars] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPath* path = SimPath_Create();
    std::vector<SimPathNode> nodes;
    for (int i = 0; i < 120; ++i) {
      SimPathNode n;
      const float a = 6.2831853f * static_cast<float>(i) / 120.0f;
      n.position = Vec3{300.0f * std::cos(a), 0, 300.0f * std::sin(a)};
      n.forward = c.forward;
      nodes.push_back(n);
    }
    ASSERT_TRUE(path->Build(nodes, {}));
    for (int i = 0; i < kCars; ++i) {
      setups_[i].colorConfig[0] = static_cast<int32_t>(colours[i]);
      cars_[i].position = c.position[i];
      std::copy(c.headingEast ? east : north, (c.headingEast ? east : north) + 9, cars_[i].body.m);
      cars_[i].halfExtent = Vec3{1, 0.7f, 2};
      cars_[i].locator.node = 0;
    }
    HudLayout_SetMap(c.mode);
    HudLayout_SetMapScale(c.scale);
    gGameSetup.mirror = c.mirrored ? 1 : 0;
    HTrackMap map;
    map.SetState(kOverlayShown);
    Frame([&] { map.Draw(); });
    int32_t x = 0, y = 0, w = 0, h = 0;
    HudLayout_GetPixelPos(kHudMap, &x, &y);
    HudLayout_GetSize(kHudMap, &w, &h);
    for (int i = 0; i < kCars; ++i) {
      const int r = (colours[i] >> 16) & 0xFF, g = (colours[i] >> 8) & 0xFF, b = colours[i] & 0xFF;
      auto isColour = [&](const Rgb& p) { return std::abs(p.r - r) <= 12 && std::abs(p.g - g) <= 12 && std::abs(p.b - b) <= 12; };
      // The car's colour at its place, nowhere outside the map.
      if (c.offset[i][0] != 999) {
        const Rgb at = At(x + w / 2 + c.offset[i][0], y + h / 2 + c.offset[i][1]);
        EXPECT_TRUE(isColour(at)) << "car " << i << ": " << at.r << " " << at.g << " " << at.b;
      }
      int inside = 0, outside = 0;
      for (int py = 0; py < 480; ++py)
        for (int px = 0; px < 640; ++px) {
          if (!isColour(At(px, py))) continue;
          const bool in = px >= x && px < x + w && py >= y && py < y + h;
          (in ? inside : outside)++;
        }
      EXPECT_EQ(inside > 0, c.offset[i][0] != 999) << i;
      EXPECT_EQ(outside, 0) << i;
    }
    SimPath_Destroy();
  }
}

TEST_F(SoftGauges, LapCounterOnlyWhileTheMapStandsStillAndOnCircuits) {
  Open();
  HudLayout_SetMap(3);  // no outline: white pixels in the map are text
  HudLayout_SetMapScale(1);
  for (Car_tObj& c : cars_) c.active = 0;
  HTrackMap map;
  map.SetState(kOverlayShown);
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudMap, &x, &y);
  HudLayout_GetSize(kHudMap, &w, &h);
  auto white = [&] {
    int n = 0;
    for (int py = y; py < y + h; ++py)
      for (int px = x; px < x + w; ++px) n += Sum(At(px, py)) > 3 * 200;
    return n;
  };
  Frame([&] { map.Draw(); });  // moved from (0, 0) since the last frame
  EXPECT_EQ(white(), 0);
  Frame([&] { map.Draw(); });
  EXPECT_GT(white(), 0);
  gGameSetup.linearTrack = 1;
  Frame([&] { map.Draw(); });
  EXPECT_EQ(white(), 0);
}

TEST_F(SoftGauges, MirrorFrameAroundItsView) {
  Open();
  HudLayout_SetRearViewOn();
  HRearview mirror;
  mirror.SetState(kOverlayShown);
  Frame([&] { mirror.Draw(); });  // the first frame moves it from (0, 0)
  Frame([&] { mirror.Draw(); });
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudMirror, &x, &y);
  HudLayout_GetSize(kHudMirror, &w, &h);
  const Rgb inside = At(x + w / 2, y + h / 2);
  // The bevel lies just outside the mirror's rectangle, darkest at it.
  ASSERT_GE(y, 2);
  const Rgb top = At(x + w / 2, y - 1), left = At(x - 1, y + h / 2), below = At(x + w / 2, y + h);
  EXPECT_LT(Sum(top), Sum(inside));
  EXPECT_LT(Sum(left), Sum(inside));
  EXPECT_NE(Sum(below), Sum(inside));
  EXPECT_EQ(Sum(inside), Sum(At(5, 470)));  // the view area itself untouched
  ASSERT_NE(GameView_MirrorView(), nullptr);
  EXPECT_FLOAT_EQ(GameView_MirrorView()->x0, static_cast<float>(x) / 640.0f);
}

}  // namespace
}  // namespace gauge_test
