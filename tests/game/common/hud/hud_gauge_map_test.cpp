// The track map on the recording sink: outline points, connectors and
// bounds, the camera per mode and zoom, marker colours and flashing police
// cars, the lap text, and what is drawn while shown or fading.
#include "game/common/hud/hud_gauge_map.h"

#include <cmath>
#include <memory>

#include "game/common/world/sim_path.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/vertexpipe.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

std::vector<MapPathNode> Circle(int n, float cx, float cz, float r, int sections = 1) {
  std::vector<MapPathNode> out;
  for (int i = 0; i < n; ++i) {
    MapPathNode m;
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    m.x = cx + r * std::cos(a);
    m.z = cz + r * std::sin(a);
    m.section = i * sections / n;
    out.push_back(m);
  }
  return out;
}

TEST(HudMapOutline, PointsBoundsAndConnectors) {
  // A circle at (500, 500): the bounds start at the world origin.
  const MapOutline o = HTrackMap_BuildOutlineFrom(Circle(1000, 500, 500, 300));
  EXPECT_GT(o.points.size(), 150u);
  EXPECT_LE(o.points.size(), 400u);
  // The points lie on the circle, so its extremes are met within a unit.
  EXPECT_NEAR(o.width, 800, 1);
  EXPECT_NEAR(o.depth, 800, 1);
  EXPECT_NEAR(o.size, 800.0f, 1.0f);
  EXPECT_NEAR(o.centreX, 400, 1);
  EXPECT_NEAR(o.centreZ, 400, 1);
  EXPECT_TRUE(o.connectors.empty());

  // Two sections: the first run ends with its last node, the last run not.
  auto two = Circle(100, 0, 0, 100, 2);
  const MapOutline t = HTrackMap_BuildOutlineFrom(two);
  bool sawEnd = false;
  for (const auto& p : t.points) sawEnd |= p.section == 0 && p.x == two[49].x && p.z == two[49].z;
  EXPECT_TRUE(sawEnd);
  EXPECT_EQ(t.points.back().section, 1);

  // A straight path spends a point per node up to 400; junction connectors
  // past 100 are left out.
  std::vector<MapPathNode> line;
  for (int i = 0; i < 600; ++i) {
    MapPathNode m;
    m.x = static_cast<float>(i);
    m.junction = true;
    m.jx = m.x;
    m.jz = 10;
    line.push_back(m);
  }
  const MapOutline s = HTrackMap_BuildOutlineFrom(line);
  EXPECT_EQ(s.points.size(), 400u);
  EXPECT_EQ(s.connectors.size(), 4u * 100u);
  EXPECT_TRUE(HTrackMap_BuildOutlineFrom({}).points.empty());
}

class TrackMap : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    SimPath* path = SimPath_Create();
    std::vector<SimPathNode> nodes;
    for (const MapPathNode& m : Circle(200, 500, 500, 300)) {
      SimPathNode n;
      n.position = Vec3{m.x, 0, m.z};
      n.forward = Vec3{1, 0, 0};
      nodes.push_back(n);
    }
    nodes[10].forward = Vec3{0, 0, 1};
    ASSERT_TRUE(path->Build(nodes, {}));
    cars_[0].position = Vec3{50, 0, 60};
    cars_[0].body.m[0] = 1;  // right along x, forward along z
    cars_[0].body.m[4] = 1;
    cars_[0].body.m[8] = 1;
    cars_[0].halfExtent = Vec3{1, 0.7f, 2};
    cars_[0].locator.node = 10;
  }
  void TearDown() override {
    SimPath_Destroy();
    GaugeTest::TearDown();
  }
};

TEST_F(TrackMap, CameraPerModeAndZoom) {
  Open();
  HTrackMap map;
  const float size = map.Outline().size;
  ASSERT_GT(size, 0.0f);
  struct Case {
    int32_t mode, scale;
    bool whole;
    float f;
    int32_t factor;
  } cases[] = {{1, 4, true, size * 0.5f + 200.0f, 60},
               {2, 4, true, size * 0.5f + 200.0f, 60},
               {1, 3, false, 458.9f, 20},
               {2, 1, false, 185.0f, 20},
               {3, 4, false, 20.0f, 1},
               {3, 1, false, 5.0f, 1}};
  for (const Case& c : cases) {
    HudLayout_SetMap(c.mode);
    HudLayout_SetMapScale(c.scale);
    const MapCamera cam = map.Camera(c.mode, HudLayout_GetMapZoom(), &cars_[0]);
    EXPECT_EQ(cam.wholeTrack, c.whole) << c.mode << " " << c.scale;
    EXPECT_NEAR(cam.scale, c.f, 0.01f) << c.mode << " " << c.scale;
    EXPECT_EQ(cam.markerFactor, c.factor) << c.mode << " " << c.scale;
    EXPECT_EQ(cam.centreX, c.whole ? static_cast<float>(map.Outline().centreX) : 50.0f);
  }
  // Turned with the car, with the track's node, or north up.
  EXPECT_NEAR(map.Camera(1, 185.0f, &cars_[0]).rotation, 0.0f, 0.01f);   // 360 x atan2(1, 0) - 90
  EXPECT_NEAR(map.Camera(3, 5.0f, &cars_[0]).rotation, 0.0f, 0.01f);     // forward (0, 0, 1)
  cars_[0].locator.node = 11;                                              // forward (1, 0, 0)
  EXPECT_NEAR(map.Camera(3, 5.0f, &cars_[0]).rotation, 90.0f, 0.01f);
  EXPECT_EQ(map.Camera(2, 185.0f, &cars_[0]).rotation, 0.0f);
  gGameSetup.mirror = 1;
  EXPECT_TRUE(map.Camera(2, 185.0f, &cars_[0]).mirrored);
}

TEST_F(TrackMap, MarkerColoursAndFlashingPolice) {
  Open();
  HTrackMap map;
  uint32_t c[4];
  struct Case {
    uint32_t colour, shown;
  } cases[] = {{0x00000005u, 0xFF202020u}, {0x00101010u, 0xFF202020u}, {0x00140000u, 0x00140000u},
               {0xFF3080C0u, 0xFF3080C0u}};
  for (const Case& k : cases) {
    setups_[1].colorConfig[0] = static_cast<int32_t>(k.colour);
    ASSERT_TRUE(map.MarkerColours(&cars_[1], 1, 500, c));
    EXPECT_EQ(c[0], k.shown) << std::hex << k.colour;
    EXPECT_EQ(c[2], k.shown);
  }
  cars_[1].race.place = 0;
  EXPECT_FALSE(map.MarkerColours(&cars_[1], 1, 500, c));  // unplaced racer
  gGameSetup.feGameType = 9;
  EXPECT_TRUE(map.MarkerColours(&cars_[1], 1, 500, c));
  cars_[1].active = 0;
  EXPECT_FALSE(map.MarkerColours(&cars_[1], 1, 500, c));
  cars_[2].kind = kCarTraffic;
  EXPECT_FALSE(map.MarkerColours(&cars_[2], 2, 500, c));

  // A police car switches colour once more than 32 ticks have passed.
  cars_[3].kind = kCarCop;
  ASSERT_TRUE(map.MarkerColours(&cars_[3], 3, 40, c));
  EXPECT_EQ(c[0], kMapCopRed);
  EXPECT_EQ(c[1], kMapCopBlue);
  EXPECT_EQ(c[3], kMapCopRed);
  map.MarkerColours(&cars_[3], 3, 72, c);
  EXPECT_EQ(c[0], kMapCopRed);
  map.MarkerColours(&cars_[3], 3, 73, c);
  EXPECT_EQ(c[0], kMapCopBlue);
  // A new map (a new race) starts over.
  HTrackMap next;
  next.MarkerColours(&cars_[3], 3, 20, c);
  EXPECT_EQ(c[0], kMapCopBlue);
}

TEST_F(TrackMap, MarkerQuadsAndLapText) {
  float q[12];
  HTrackMap::MarkerQuad(&cars_[0], 20.0f, q);
  // P + Z(m b) + X(m a): forward 40, side 20 from (50, 0, 60).
  EXPECT_EQ(q[0], 70.0f);
  EXPECT_EQ(q[2], 100.0f);
  EXPECT_EQ(q[6], 30.0f);
  EXPECT_EQ(q[8], 20.0f);
  char out[16];
  gGameSetup.numLaps = 3;
  cars_[0].race.lapsDone = 0;
  HTrackMap::LapText(&cars_[0], out);
  EXPECT_STREQ(out, "1/");
  cars_[0].race.lapsDone = 3;  // finished: not one more than the laps
  HTrackMap::LapText(&cars_[0], out);
  EXPECT_STREQ(out, "3/");
}

TEST_F(TrackMap, DrawsOutlineAndMarkersWhileShownAndKeepsDrawingWhileFading) {
  Open();
  HudLayout_SetMap(2);
  HudLayout_SetMapScale(2);
  HTrackMap map;
  map.SetState(kOverlayShown);
  map.Draw();
  const auto prims = Prim_TakeDrawn();
  const auto d = Flush();
  int quads = 0, lines = 0;
  for (const PrimRecord& p : prims) quads += p.kind == 4, lines += p.kind == 2;
  EXPECT_EQ(quads, 1);        // the backing
  EXPECT_GT(lines, 50);       // grid and outline
  EXPECT_EQ(Count(d, "quad"), kCars);  // one marker per racer, drawn at once
  EXPECT_FALSE(map.IsDisabled());

  // Mode 3 draws no outline.
  HudLayout_SetMap(3);
  map.Draw();
  int outline = 0;
  for (const PrimRecord& p : Prim_TakeDrawn()) outline += p.kind == 2 && p.colour == 0xFFFFFFFFu;
  EXPECT_EQ(outline, 0);
  Flush();

  // Map off: drawn only while the tray fades out.
  HudLayout_SetMap(0);
  EXPECT_TRUE(map.IsDisabled());
  map.Draw();
  EXPECT_TRUE(Flush().empty());
  map.SetState(kOverlayFadingOut);
  map.Draw();
  EXPECT_TRUE(Prim_TakeDrawn().empty());  // sliding: only the panel, no layers
  EXPECT_EQ(Count(Flush(), "quad"), 1);
  gGameSetup.replay = 2;
  map.Draw();
  EXPECT_TRUE(Flush().empty());
}

// The grid's step is the layout spacing scaled to the display in whole
// pixels; lines that would be under a pixel apart are not drawn at all, and
// sizes near the 32-bit limit do not overflow.
TEST(HudMapGrid, LinesPerAxisAreBoundedByTheDisplay) {
  struct Case {
    int32_t map, spacing, display;
    int64_t step, count;
    bool dense;
  } cases[] = {
      {160, 16, 640, 64, 9, false},       {150, 16, 480, 51, 8, false},
      {16, 16, 640, 0, 0, false},         {160, 0, 640, 0, 0, false},
      {160, -4, 640, 0, 0, false},        {200000, 1, 640, 0, 0, true},
      {2000000000, 1000000000, 4000, 2000, 1, false},
  };
  for (const Case& c : cases) {
    const MapGridAxis g = HTrackMap_GridAxis(c.map, c.spacing, c.display);
    EXPECT_EQ(g.step, c.step) << c.map << " " << c.spacing;
    EXPECT_EQ(g.count, c.count) << c.map << " " << c.spacing;
    EXPECT_EQ(g.tooDense, c.dense) << c.map << " " << c.spacing;
  }
}

// A layout whose map is huge and whose grid spacing is one unit draws no
// grid (the lines would pile up on the edge) and says so once.
TEST_F(TrackMap, AGridUnderAPixelApartIsNotDrawnAndIsReportedOnce) {
  for (HudRecordPair& p : files_.pairs) {
    p.size[kHudMap][0] = p.size[kHudMap][1] = 200000;
    p.layout.mapGridSpacing = 1;
    p.layout.mapGridColour = 0x40ABCDEFu;
  }
  Open();
  HudLayout_SetMap(2);
  HTrackMap map;
  map.SetState(kOverlayShown);
  for (int pass = 0; pass < 2; ++pass) {
    map.Draw();
    int grid = 0;
    for (const PrimRecord& p : Prim_TakeDrawn()) grid += p.kind == 2 && p.colour == 0x40ABCDEFu;
    EXPECT_EQ(grid, 0);
    Flush();
  }
  int reports = 0;
  for (const std::string& w : testing_support::warnings()) reports += w.find("HTrackMap - grid spacing 1") != std::string::npos;
  EXPECT_EQ(reports, 1);
}

// The map draws with the oversize coordinate mode off and then restores it
// from the render context's stored shift: on again with its shift and scale
// 2^n when the shift is not 0, left off when it is 0.  Also while the tray
// only slides (fading), when no layer is drawn.
TEST_F(TrackMap, SwitchesTheOversizeModeOffAndRestoresItFromTheStoredShift) {
  Open();
  HudLayout_SetMap(2);
  auto rc = std::make_unique<RenderControl>();
  RenderControl* const before = RenderControl::Current();
  RenderControl::SetCurrent(rc.get());
  HTrackMap map;
  struct Case {
    int32_t stored;
    uint32_t flags;
    int guard;
    float scale;
    int32_t state;
    uint32_t wantFlags;
    int wantGuard;
    float wantScale;
  } cases[] = {
      {0, RC_OVERSIZED | RC_DX7 | RC_ALLINSIDE, 1, 2.0f, kOverlayShown, RC_DX7, 0, 1.0f},
      {1, RC_DX7, 0, 1.0f, kOverlayShown, RC_DX7 | RC_OVERSIZED, 1, 2.0f},
      {3, 0, 0, 1.0f, kOverlayFadingOut, RC_OVERSIZED, 3, 8.0f},
  };
  for (const Case& c : cases) {
    rc->mShift = c.stored;
    rc->mFlags = c.flags;
    rc->mClipExtent = c.scale;
    Transform_SetScaleShift(c.guard);
    map.SetState(c.state);
    map.Draw();
    EXPECT_EQ(rc->mFlags, c.wantFlags) << c.stored;
    EXPECT_EQ(Transform_SetScaleShift(0), c.wantGuard) << c.stored;
    EXPECT_EQ(rc->mClipExtent, c.wantScale) << c.stored;
    Prim_TakeDrawn();
    Flush();
  }
  RenderControl::SetCurrent(before);
}

}  // namespace
}  // namespace gauge_test
