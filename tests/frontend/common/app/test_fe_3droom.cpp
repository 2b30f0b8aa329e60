// The 3D rooms and the 3D car control: the rooms' registry, the dealer's row
// and its floor reflection pass, the turntables on a test clock, the wall's
// turn per track, the car control's clicks and moving parts, and frames on
// the software driver: the garage's car and its shadow, the victory
// screen's movie, the wall's track pictures, a car's reflection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_movie.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_playercar.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_3dobject.h"
#include "frontend/common/controls/fe_car3d.h"
#include "frontend/common/controls/fe_carlogo.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/car_render.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_object_layers.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_race.h"
#include "game/common/render/tex_budget.h"
#include "game/common/render/tex_page.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/quarry_display.h"
#include "tools/lib/fe_rooms_writer.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/display.h"
#include "library/bmgl2/include/texture.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/frontend/common/fe_sample_folder.h"
#include "tests/frontend/fert/fert_fixture.h"
#include "tests/game/common/render/render_context_fixture.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/param_writer.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_rooms_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/mad_writer.h"

namespace {

int32_t g_ticks = 0;
int32_t Ticks() { return g_ticks; }
constexpr int32_t kRate = 128;

std::vector<int32_t> g_sounds;
void RecordSound(int32_t sample) { g_sounds.push_back(sample); }

// A clock the test moves, and a registry for the accessors the rooms read.
int64_t FullTexture() { return 64 << 20; }
uint64_t FullMemory() { return 256u << 20; }

class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full machine: the dealer's row slides (a lite one jumps).
    FEMachineProbe probe;
    probe.freeTextureBytes = &FullTexture;
    probe.physicalBytes = &FullMemory;
    FEMachine_SetProbe(probe);
    FEScreen_SetMetrics(640, 480, 640, 480, 16);
    g_ticks = 1000;
    FERT_SetTickClock(&Ticks, kRate);
    AccessorRegistry_Create();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    AccessorRegistry_Destroy();
    FERT_SetTickClock(nullptr, 0);
    FEMachine_SetProbe(FEMachineProbe{});
  }
};

}  // namespace

TEST_F(RoomTest, TheRegistryMakesEachRoomUnderItsOwnId) {
  FE3DRoomRegistry_ClearRegistrations();
  FE3DRoomRegistry_RegisterBuiltIns();
  FE3DRoomRegistry_Build();
  struct Case {
    const char* id;
    bool (*isClass)(FE3DRoom*);
  } cases[] = {
      {"ID_DEALER", [](FE3DRoom* r) { return dynamic_cast<FEDealership3DRoom*>(r) != nullptr; }},
      {"ID_NONE", [](FE3DRoom* r) { return dynamic_cast<FEEmpty3DRoom*>(r) != nullptr; }},
      {"ID_FACTORY", [](FE3DRoom* r) { return dynamic_cast<FEFactory3DRoom*>(r) != nullptr; }},
      {"ID_GARAGE", [](FE3DRoom* r) { return dynamic_cast<FEGarage3DRoom*>(r) != nullptr; }},
      {"ID_TRACK", [](FE3DRoom* r) { return dynamic_cast<FETrackSelect3DRoom*>(r) != nullptr; }},
      {"ID_VICTORY", [](FE3DRoom* r) { return dynamic_cast<FEVictory3DRoom*>(r) != nullptr; }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FE3DRoom> room(FE3DRoomRegistry_Create(c.id));
    ASSERT_NE(room, nullptr) << c.id;
    EXPECT_TRUE(c.isClass(room.get())) << c.id;
    EXPECT_STREQ(room->GetScreenId(), c.id);
  }
  // A screen's default room and IDs that differ only in case have none.
  for (const char* id : {"ID_TESTROOM", "id_garage", "", "NONE"})
    EXPECT_EQ(std::unique_ptr<FE3DRoom>(FE3DRoomRegistry_Create(id)), nullptr) << id;
  FE3DRoomRegistry_Free();
  EXPECT_EQ(std::unique_ptr<FE3DRoom>(FE3DRoomRegistry_Create("ID_GARAGE")), nullptr);
  FE3DRoomRegistry_ClearRegistrations();
}

// The dealer's row around "DealerCar.Car": no stall left of the first car,
// "dealer2c" on the last car and right of it; a change of car blocks input
// for the 256-tick slide, a jump of two ends the slide at the first frame
// drawn.
TEST_F(RoomTest, DealerRowStallsAndSwaps) {
  auto* cars = new FEIntAccessor("DealerCar.Car", 0, 0, 0, 3, 0, nullptr);  // four cars
  FEDealership3DRoom room("ID_DEALER");
  const float step = room.Values().xOff;
  auto stalls = [&] {
    std::string s;
    for (const auto& d : room.LastDrawnStalls()) s += d.model + "@" + std::to_string(int(std::lround(d.x / step))) + " ";
    return s;
  };
  room.Update();
  room.Draw3D();
  EXPECT_EQ(stalls(), "dealer2a@0 dealer2b@1 ");
  EXPECT_FALSE(room.IsInputBlocked());

  cars->SetIndex(1);  // one forward: a slide
  room.Update();
  EXPECT_TRUE(room.IsInputBlocked());
  g_ticks += 128;
  room.Update();
  room.Draw3D();
  EXPECT_TRUE(room.IsInputBlocked());
  // Half-way (t = 0.5): z has slid, x is a sixth of a stall from home, so
  // the first car's stall stands a sixth left of the middle.
  ASSERT_FALSE(room.LastDrawnStalls().empty());
  EXPECT_EQ(room.LastDrawnStalls().front().model, "dealer2a");
  EXPECT_NEAR(room.LastDrawnStalls().front().x, -step / 6, 1e-4f);
  EXPECT_NEAR(room.LastDrawnStalls().front().z, room.Values().z - room.Values().zOff, 1e-4f);
  g_ticks += 129;
  room.Update();
  EXPECT_FALSE(room.IsInputBlocked());

  cars->SetIndex(3);  // a jump of two: blocked until the next frame drawn
  room.Update();
  EXPECT_TRUE(room.IsInputBlocked());
  room.Draw3D();
  EXPECT_EQ(stalls(), "dealer2b@-1 dealer2c@0 dealer2c@1 ");
  room.Update();
  EXPECT_FALSE(room.IsInputBlocked());
}

// The first pass draws the row's reflection before the row: every stall
// the normal pass draws, in the same places, at secondary level 1, then
// the shown car at level 3 (and the outgoing one while swapping); a lite
// machine draws none.
TEST_F(RoomTest, DealerFirstPassReflectsTheRowUnlessLite) {
  auto* cars = new FEIntAccessor("DealerCar.Car", 0, 0, 0, 3, 0, nullptr);  // four cars
  const struct {
    int32_t index;
    const char* stalls;
  } cases[] = {{0, "dealer2a dealer2b "}, {2, "dealer2b dealer2b dealer2c "}, {3, "dealer2b dealer2c dealer2c "}};
  // The shown car (no model in this folder: placed and submitted all the same).
  FE3DObject car(FE3DObject::kCarKind, "nosuchcar", -1, -1, -1, -1, 0, -1, 0, nullptr);
  for (const auto& c : cases) {
    cars->SetIndex(c.index);
    FEDealership3DRoom room("ID_DEALER");
    room.SetCarObject(&car);
    room.Update();
    room.Draw3D();
    std::string names, drawn;
    for (const auto& d : room.LastDrawnStalls()) drawn += d.model + " ";
    const auto& pass = room.LastFirstPass();
    for (size_t i = 0; i + 1 < pass.size(); ++i) {
      names += pass[i].model + " ";
      EXPECT_EQ(pass[i].secondaryLod, 1) << c.index << " " << pass[i].model;
      EXPECT_FLOAT_EQ(pass[i].x, room.LastDrawnStalls()[i].x);
    }
    EXPECT_EQ(names, c.stalls) << c.index;
    EXPECT_EQ(drawn, c.stalls) << c.index;
    ASSERT_FALSE(pass.empty());
    EXPECT_EQ(pass.back().model, "car");
    EXPECT_EQ(pass.back().secondaryLod, 3);
  }

  // Lite: nothing reflected, the row still drawn.
  FEMachineProbe lite;
  lite.freeTextureBytes = [] { return int64_t(1) << 20; };
  lite.physicalBytes = &FullMemory;
  FEMachine_SetProbe(lite);
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  ASSERT_TRUE(FEMachine_IsLite());
  cars->SetIndex(1);
  FEDealership3DRoom room("ID_DEALER");
  room.Update();
  room.Draw3D();
  EXPECT_TRUE(room.LastFirstPass().empty());
  EXPECT_EQ(room.LastDrawnStalls().size(), 3u);
}

// The turntable: one turn per `spin` seconds of the clock; spin 0 keeps the
// angle where it stands, and GetSpin answers it.
TEST_F(RoomTest, TurntableTurnsWithTheClockAndSpinZeroFreezes) {
  FEGarage3DRoom room("ID_GARAGE");
  EXPECT_FLOAT_EQ(room.Values().spin, 30.0f);
  g_ticks = kRate * 30 * 2 + kRate * 15;  // two and a half turns
  room.Draw3D();
  EXPECT_NEAR(room.GetSpin(), 2.5f, 1e-5f);
  room.Values().spin = 0;
  g_ticks += kRate * 7;
  room.Draw3D();
  EXPECT_NEAR(room.GetSpin(), 2.5f, 1e-5f);
  room.Values().spin = 10;
  room.Draw3D();
  EXPECT_NEAR(room.GetSpin(), float(g_ticks) / (kRate * 10), 1e-5f);
}

// The wall turns a face for every change of the track shown or of its
// mirror or reverse flag: up after the previous-track command, down after
// the next-track one, the way the command went even where the list wraps
// (the next track after the last is the first: still down); input is
// blocked while it turns, and four steps up end at a whole turn (1.0).
TEST_F(RoomTest, TrackWallTurnsAFacePerTrackOrDirectionTheWayTheCommandWent) {
  auto* track = new FEIntAccessor("Track1.Track", 0, 0, 0, 3, 0, nullptr);
  const std::vector<TrackListEntry> tracks(4);
  bool mirror = false, reverse = false;
  FETrackSelect3DRoom room("ID_TRACK");
  room.SetTrackSource([&](TrackRaceSettings* out) {
    out->mirror = mirror;
    out->reverse = reverse;
    return &tracks[size_t(std::clamp(track->GetIndex(), 0, 3))];
  });
  FECallBackList commands("ID_TESTCOMMANDS");
  auto settle = [&](const char* what) {
    g_ticks += 10;
    room.Update();
    EXPECT_TRUE(room.IsInputBlocked()) << what;
    for (int i = 0; i < 40 && room.IsInputBlocked(); ++i) {
      g_ticks += 10;
      room.Update();
    }
    EXPECT_FALSE(room.IsInputBlocked()) << what;
  };
  FECallBackList_Flags().trackStepDirection = 0;  // the last command a step on
  // The page opening on a mirrored track turns nothing.
  mirror = true;
  room.Update();
  g_ticks += 10;
  room.Update();
  EXPECT_FALSE(room.IsInputBlocked());
  EXPECT_EQ(room.Wall().WantedFace(), 0);
  mirror = false;
  settle("plain again after a step on");
  EXPECT_EQ(room.Wall().WantedFace(), 3);
  struct Step {
    const char* what;
    std::function<void()> change;
    int32_t face;
  } steps[] = {
      {"previous track, 0 to the last", [&] { commands.RunCommand("TRACK1DEC"); }, 0},
      {"next track, the last to 0", [&] { commands.RunCommand("TRACK1INC"); }, 3},
      {"next track, 0 to 1", [&] { commands.RunCommand("TRACK1INC"); }, 2},
      {"mirrored after a step on", [&] { mirror = true; }, 1},
      {"previous track, 1 to 0", [&] { commands.RunCommand("TRACK1DEC"); }, 2},
      {"reversed after a step back", [&] { reverse = true; }, 3},
      {"plain after a step back", [&] { reverse = mirror = false; }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    settle(s.what);
    EXPECT_EQ(room.Wall().WantedFace(), s.face);
    EXPECT_EQ(room.Wall().ReachedFace(), s.face);
  }
  // Up from face 3 to face 0 ends at a whole turn.
  EXPECT_FLOAT_EQ(room.GetSpin(), 1.0f);
  // Nothing changed: the wall stays.
  g_ticks += 100;
  room.Update();
  EXPECT_FALSE(room.IsInputBlocked());
  EXPECT_EQ(room.Wall().WantedFace(), 0);
}

TEST(RoomMovies, VictoryMovieByEra) {
  const struct {
    int32_t year;
    const char* movie;
  } cases[] = {{1949, "%ser1pc-av.mad"}, {1950, "%ser2pc-av.mad"}, {1969, "%ser2pc-av.mad"},
               {1970, "%ser3pc-av.mad"}, {1990, "%ser4pc-av.mad"}, {2200, "%ser4pc-av.mad"}};
  for (const auto& c : cases) EXPECT_STREQ(Room_VictoryMovie(c.year, 1950, 1970, 1990), c.movie) << c.year;
  // The career's first era, as the stage chooses it.
  FEVictory3DRoom stage("ID_VICTORY");
  EXPECT_EQ(stage.MovieName(), "%ser2pc-av.mad");
}

// ---- the 3D car's clicks and moving parts ----

class Car3DMotionTest : public ::testing::Test {
 protected:
  void SetUp() override { g_sounds.clear(); }
  FECar3DMotion m{&RecordSound};
  int32_t roof = -1;
};

// A closed door: the first click arms it and opens it (sample 48); one 65
// ticks after the last close-up change enters the close-up; clicks within 64
// ticks of that are ignored; the next leaves, and the door is disarmed.
TEST_F(Car3DMotionTest, ArmedDoorEntersAndLeavesTheCloseUp) {
  uint32_t now = 10000;
  m.ObserveRoof(0, now);
  EXPECT_EQ(m.OnClick(kZoneLeftDoor, now, &roof), FECar3DMotion::kMoved);
  EXPECT_TRUE(m.DoorArmed(kZoneLeftDoor));
  EXPECT_EQ(g_sounds, std::vector<int32_t>{48});
  // Opening at 1 / 0.302 levels a tick: still moving after 60 ticks, a
  // click then is ignored.
  m.Step(now += 60);
  EXPECT_EQ(m.GetPart(kZoneLeftDoor).level, int32_t(60 / 0.302));
  EXPECT_EQ(m.OnClick(kZoneLeftDoor, now, &roof), FECar3DMotion::kIgnored);
  m.Step(now += 20);
  EXPECT_EQ(m.GetPart(kZoneLeftDoor).level, 255);
  EXPECT_FALSE(m.GetPart(kZoneLeftDoor).active);
  EXPECT_EQ(m.OnClick(kZoneLeftDoor, now, &roof), FECar3DMotion::kEnteredCloseUp);
  EXPECT_TRUE(m.InCloseUp());
  EXPECT_FLOAT_EQ(m.Blend(now + 32), 0.5f);
  EXPECT_EQ(m.OnClick(kZoneFront, now + 63, &roof), FECar3DMotion::kIgnored);
  EXPECT_TRUE(m.InCloseUp());
  EXPECT_EQ(m.OnClick(kZoneLeftDoor, now + 64, &roof), FECar3DMotion::kLeftCloseUp);
  EXPECT_FALSE(m.InCloseUp());
  EXPECT_FALSE(m.DoorArmed(kZoneLeftDoor));
  EXPECT_FLOAT_EQ(m.Blend(now + 64 + 16), 0.75f);
  // The open door now closes (no arming while it was opening), and shuts
  // with sample 49 after 255 * 0.389 ticks.
  now += 200;
  EXPECT_EQ(m.OnClick(kZoneLeftDoor, now, &roof), FECar3DMotion::kMoved);
  EXPECT_EQ(m.GetPart(kZoneLeftDoor).direction, -1);
  m.Step(now + 99);
  EXPECT_EQ(m.GetPart(kZoneLeftDoor).level, 255 - int32_t(99 / 0.389));
  m.Step(now + 100);
  EXPECT_EQ(m.GetPart(kZoneLeftDoor).level, 0);
  EXPECT_EQ(g_sounds, (std::vector<int32_t>{48, 49}));
}

// An armed door clicked within 65 ticks of the close-up's end (left by a
// click elsewhere, so the door stays armed and open) only closes; at 65
// ticks the same click enters the close-up again.
TEST_F(Car3DMotionTest, CloseUpWaitsSixtyFiveTicksAfterTheLastOne) {
  uint32_t now = 500;
  m.ObserveRoof(0, now);
  m.OnClick(kZoneRightDoor, now, &roof);
  m.Step(now += 100);
  ASSERT_EQ(m.OnClick(kZoneRightDoor, now, &roof), FECar3DMotion::kEnteredCloseUp);
  ASSERT_EQ(m.OnClick(kZoneFront, now += 64, &roof), FECar3DMotion::kLeftCloseUp);
  ASSERT_TRUE(m.DoorArmed(kZoneRightDoor));
  FECar3DMotion later = m;
  EXPECT_EQ(m.OnClick(kZoneRightDoor, now + 64, &roof), FECar3DMotion::kMoved);
  EXPECT_FALSE(m.InCloseUp());
  EXPECT_EQ(m.GetPart(kZoneRightDoor).direction, -1);
  EXPECT_EQ(later.OnClick(kZoneRightDoor, now + 65, &roof), FECar3DMotion::kEnteredCloseUp);
}

// The roof: a click toggles the roof accessor's index and moves the roof
// (sample 13) without a second start from that index; an index changed by
// another control starts the roof on the next frame with sample 13.
TEST_F(Car3DMotionTest, RoofMovesByClickOrByItsAccessor) {
  uint32_t now = 0;
  m.ObserveRoof(1, now);  // open at load
  EXPECT_EQ(m.GetPart(kZoneRoof).level, 255);
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_EQ(m.OnClick(kZoneRoof, now, &roof), FECar3DMotion::kMoved);
  EXPECT_EQ(roof, 0);
  m.ObserveRoof(0, now + 1);  // the control wrote it: seen
  EXPECT_EQ(g_sounds, std::vector<int32_t>{13});
  m.Step(now += 383);  // 255 levels at 2/3 a tick
  EXPECT_EQ(m.GetPart(kZoneRoof).level, 0);
  EXPECT_EQ(g_sounds, std::vector<int32_t>{13});  // the roof has no shutting sound
  m.ObserveRoof(1, now += 5);  // another control opened it
  EXPECT_EQ(g_sounds, (std::vector<int32_t>{13, 13}));
  EXPECT_TRUE(m.GetPart(kZoneRoof).active);
  EXPECT_EQ(m.GetPart(kZoneRoof).direction, 1);
  m.Step(now + 30);
  EXPECT_EQ(m.GetPart(kZoneRoof).level, 20);
}

TEST(Car3DZones, ZoneBySideAndHeight) {
  // A car drawn in 100..400 x 100..260: the roof above y 150; a sixth of
  // the width (50) at each end.
  const struct {
    int32_t x, y;
    float spin;
    bool roof;
    int32_t zone;
  } cases[] = {
      {250, 150, 0.75f, true, kZoneRoof},      {250, 151, 0.75f, true, kZoneLeftDoor},
      {250, 120, 0.75f, false, kZoneLeftDoor}, {120, 200, 0.75f, true, kZoneFront},
      {380, 200, 0.75f, true, kZoneRear},      {120, 200, 2.25f, true, kZoneRear},
      {380, 200, 0.25f, true, kZoneFront},     {250, 200, 0.25f, true, kZoneRightDoor},
      {250, 200, 0.5f, true, kZoneFront},      {250, 200, 0.95f, true, kZoneRear},
      {250, 200, 0.05f, true, kZoneRear},       {250, 200, -0.25f, true, kZoneLeftDoor},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FECar3D_ZoneAt(c.x, c.y, 100, 100, 400, 260, c.spin, c.roof), c.zone)
        << c.x << "," << c.y << " at " << c.spin;
}

// The part and damage table is 2 rows of 60 words: entries outside it are
// skipped with a warning, never written past the table.
TEST(Car3DDamage, EntriesOutsideTheTableAreSkipped) {
  testing_support::clear_warnings();
  const FECar3DDamageTable t =
      FECar3D_DamageTable({{0, 0, 1}, {1, 59, 2}, {2, 0, 3}, {0, 60, 4}, {-1, 5, 5}, {1, 3, 6}, {1, -1, 7}});
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[1 * 60 + 59], 2);
  EXPECT_EQ(t[1 * 60 + 3], 6);
  EXPECT_EQ(t[59], -1);  // {1, -1} would have landed here, {0, 60} at 60
  EXPECT_EQ(t[60], -1);
  EXPECT_EQ(std::count(t.begin(), t.end(), -1), 120 - 3);
  EXPECT_TRUE(testing_support::warning_contains("outside the 2 x 60 table"));
}

// ---- a garage frame on the software driver ----

namespace {

struct Rgb {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

// Writes the frame as a plain 24-bit PPM beside the test's files.
void SaveFrame(const std::vector<uint16_t>& px, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6 640 480 255\n");
  for (uint16_t v : px) {
    const unsigned char c[3] = {uint8_t(((v >> 11) & 31) * 255 / 31), uint8_t(((v >> 5) & 63) * 255 / 63),
                                uint8_t((v & 31) * 255 / 31)};
    std::fwrite(c, 1, 3, f);
  }
  std::fclose(f);
}

// ---- texture pages, reflections and the rooms' pictures on the software driver ----

struct MovieClock : FEMovieHost {
  int32_t Ticks() override { return g_ticks; }
  int32_t TickRate() override { return kRate; }
  int64_t NowMs() override { return int64_t(g_ticks) * 1000 / kRate; }
  bool Active() override { return true; }
  void WaitWhileInactive() override {}
  void Pump() override {}
  bool StopPressed() override { return false; }
  int32_t SoundLatencyMs() override { return 0; }
};

Rgb FromRgb16(uint16_t v) { return Rgb{int((v >> 11) & 31) * 255 / 31, int((v >> 5) & 63) * 255 / 63, int(v & 31) * 255 / 31}; }
Rgb FromArgb(uint32_t c) { return Rgb{int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }
// A 1555 texel as 8-bit channels.
Rgb From1555(uint16_t v) { return Rgb{int((v >> 10) & 31) * 255 / 31, int((v >> 5) & 31) * 255 / 31, int(v & 31) * 255 / 31}; }
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The texel (x, y) of page `page` of the model, as drawn there last.
Rgb PageTexel(R3DCar* model, int32_t page, int32_t x, int32_t y) {
  TexturePage* p = model ? model->Paint().Page(page) : nullptr;
  Shape* texels = nullptr;
  if (!p || !p->texture || !p->texture->Lock(nullptr, &texels) || !texels) return Rgb{-1, -1, -1};
  const uint8_t* row = SHAPE_pixels(texels) + SHAPE_rowbytes(texels) * y;
  const int32_t bits = SHAPE_bitdepth(texels);
  uint32_t v = 0;
  std::memcpy(&v, row + (bits == 32 ? 4 : 2) * x, bits == 32 ? 4 : 2);
  p->texture->Unlock();
  // The driver keeps the page as 32-bit ARGB or as 1555.
  return bits == 32 ? FromArgb(v) : From1555(uint16_t(v));
}

// A room drawn on the software driver over the sample folder.
int32_t RoomCarScale(const std::string& file);

class RoomFrame : public RenderContextTest {
 protected:
  void Open() {
    BMGL_installdisplay();
    ctx_ = std::make_unique<GameRenderContext>("!soft", 0, false, "");
    ASSERT_TRUE(ctx_->Open());
    FESample_UseFolders();
    g_ticks = 1000;
    FERT_SetTickClock(&Ticks, kRate);
    FEMovie_SetHost(&clock_);
    AccessorRegistry_Create();
    GfxOptions_Get().frontendMode = 1;
    // The program's car method mask with car chrome on: the car's chrome,
    // sky and lamp passes are built, so a room drawn after the car finds
    // what they left in the vertex buffer.
    GfxOptions_Get().carMethodFlags = 3;
    MethodCache_Create();
    RegisterGameLayers();
    R3DObjectLayers_Register();
    CarRender_Init();
    TexBudget_SetupFrontend();
    view_ = ctx_->CreateView(GameRenderView::kMain, 0, 0, 1, 1, kBackground, 1, 100);
    testing_support::clear_warnings();
  }
  // The sample garage, shown and still, with a green sample car at the size
  // its layout gives.
  void OpenGarageWithAGreenCar() {
    Open();
    room_ = std::make_unique<FEGarage3DRoom>("ID_GARAGE");
    fov_ = room_->Values().fieldOfView;
    room_->SetFade(0, FEMenu::kShown);
    room_->Values().spin = 0;
    constexpr int32_t kGreen = int32_t(0xFF20C040u);
    car_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kGreen, 0, 1, -1, 0, nullptr);
    car_->SetScale(float(RoomCarScale("garage.lay")) / 100.0f);
    room_->SetCarObject(car_.get());
  }
  void TearDown() override {
    room_.reset();
    car_.reset();
    if (view_ && ctx_) ctx_->EndView();
    delete view_;
    CarRender_Shutdown();
    MethodCache_Destroy();
    InstallPaths_Free();
    AccessorRegistry_Destroy();
    FEMovie_SetHost(nullptr);
    FERT_SetTickClock(nullptr, 0);
    RenderContextTest::TearDown();
  }
  // Draws the room (or the car alone) into a cleared page and reads it
  // back; saved as "<name>.ppm" beside the sample folder (and in
  // CORVANE_KEEP_FRAMES when set).
  std::vector<uint16_t> Frame(const std::string& name, const std::function<void()>& draw) {
    if (ctx_->CurrentView()) ctx_->EndView();
    view_->fov = fov_;
    FEShapeCache_UploadTextures();
    ctx_->BeginView(view_);
    draw();
    ctx_->FlushBuckets();
    std::vector<uint16_t> px(640 * 480);
    EXPECT_EQ(QUARRY_entries().readrect(0, 0, 640, 480, px.data()), 1);
    SaveFrame(px, FESample_Folder().slash() + name + ".ppm");
    if (const char* keep = std::getenv("CORVANE_KEEP_FRAMES")) SaveFrame(px, std::string(keep) + "/" + name + ".ppm");
    return px;
  }
  std::pair<float, float> Project(float x, float y, float z) {
    float in[3] = {x, y, z}, out[4];
    Camera::Current()->ProjectPoints(1, in, out);
    return {out[0], out[1]};
  }
  static Rgb At(const std::vector<uint16_t>& px, std::pair<float, float> p) {
    const int x = std::clamp(int(p.first), 0, 639), y = std::clamp(int(p.second), 0, 479);
    return FromRgb16(px[size_t(y) * 640 + size_t(x)]);
  }

  static constexpr uint32_t kBackground = 0xFF101030u;
  MovieClock clock_;
  float fov_ = 45;
  std::unique_ptr<FE3DRoom> room_;
  std::unique_ptr<FE3DObject> car_;
  GameRenderView* view_ = nullptr;
};

class GarageFrame : public RoomFrame {};

}  // namespace

// The garage with the sample car turned side on: car pixels inside the
// projection of the car's body box, and the car's shadow on the floor
// under it, darker than the floor beside the car under the same light.
TEST_F(GarageFrame, CarInsideItsBoundsAndItsShadowOnTheFloor) {
  Open();
  g_ticks = 0;
  auto* garage = new FEGarage3DRoom("ID_GARAGE");
  room_.reset(garage);
  ASSERT_NE(garage->Scene()->GetModel(), nullptr) << "the garage model";
  fov_ = room_->Values().fieldOfView;
  room_->SetFade(0, FEMenu::kShown);
  // Side on and still: the turntable stopped at a quarter turn.
  room_->Values().spin = 0;
  room_->Values().yRot = 0.25f;
  constexpr int32_t kGreen = int32_t(0xFF20C040u);
  car_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kGreen, 0, 1, -1, 0, nullptr);
  ASSERT_NE(car_->GetModel(), nullptr);
  room_->SetCarObject(car_.get());
  const std::vector<uint16_t> px = Frame("garage", [&] { room_->Draw3D(); });
  ASSERT_FALSE(HasFailure());
  ASSERT_NE(Camera::Current(), nullptr);
  auto project = [&](float x, float y, float z) { return Project(x, y, z); };
  auto at = [&](std::pair<float, float> p) { return At(px, p); };
  const FERoomValues& v = room_->Values();
  // The body box (x +-0.9, y 0.3..1.3, z +-2.25 on its ground) turned a
  // quarter: 4.5 across the view, 1.8 deep.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (float x : {-2.25f, 2.25f})
    for (float y : {0.3f, 1.3f})
      for (float z : {-0.9f, 0.9f}) {
        const auto p = project(v.x + x, v.y + y, v.z + z);
        x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
      }
  ASSERT_GT(x0, 10.0f);
  ASSERT_LT(x1, 630.0f);
  ASSERT_GT(y0, 10.0f);
  ASSERT_LT(y1, 470.0f);
  // Inside: the green paint under the grey light, across the side.
  for (float fx : {0.2f, 0.5f, 0.8f}) {
    const Rgb c = at({x0 + fx * (x1 - x0), y0 + 0.55f * (y1 - y0)});
    EXPECT_TRUE(c.g > 2 * c.r && c.g > c.b && c.g > 40) << fx << ": " << c.r << "," << c.g << "," << c.b;
  }
  // The floor under the car's middle, just inside its near edge (seen
  // under the body between the wheels), against the floor a metre and a
  // half beyond the car's end at the same depth.
  const Rgb shadow = at(project(v.x, v.y, v.z - 0.6f));
  const Rgb floor = at(project(v.x + 3.8f, v.y, v.z - 0.6f));
  const Rgb floorColour{int(tools::kGarageFloorColour >> 16 & 255), int(tools::kGarageFloorColour >> 8 & 255),
                        int(tools::kGarageFloorColour & 255)};
  EXPECT_GT(floor.Sum(), 120) << floor.r << "," << floor.g << "," << floor.b;
  EXPECT_LE(floor.Sum(), floorColour.Sum() + 6);
  EXPECT_LT(shadow.Sum() * 10, floor.Sum() * 7) << "shadow " << shadow.r << "," << shadow.g << "," << shadow.b
                                                << " floor " << floor.r << "," << floor.g << "," << floor.b;
  // Neither point is the clear colour: the floor is drawn there.
  EXPECT_GT(shadow.Sum(), 0x10 + 0x10 + 0x30 + 6);
}

// The rooms' scenery keeps its 20 part switches on: every box of each
// sample scene model stands on one (the floors on 0, the rest from 1) and
// is built, the frontend's own switch 6 held on too; as a car (the
// switches its style sets, none here) the same pack builds nothing.
TEST_F(RoomFrame, SceneryShowsThePiecesOnItsPartSwitches) {
  Open();
  for (const std::string& name : tools::FeRoomsWriter_ModelNames()) {
    const std::vector<tools::RoomBox> boxes = tools::FeRoomsWriter_Boxes(name);
    for (const tools::RoomBox& b : boxes) {
      EXPECT_GE(b.partSwitch, 0) << name;
      EXPECT_LT(b.partSwitch, R3DCar::kPartSwitches) << name;
    }
    FE3DObject scene(FE3DObject::kSceneryKind, name.c_str(), -1, -1, -1, -1, 0, -1, 0, nullptr);
    R3DCar* model = scene.GetModel();
    ASSERT_NE(model, nullptr) << name;
    ASSERT_NE(model->Lod(0), nullptr) << name;
    EXPECT_TRUE(model->PartSwitches()) << name;
    EXPECT_EQ(model->Lod(0)->Pieces().size(), boxes.size()) << name;
    EXPECT_EQ(model->State().switches[6], 1) << name;
    model->SetPartSwitches(false);
    model->BuildLevelsOfDetail();
    EXPECT_EQ(model->Lod(0)->Pieces().size(), 0u) << name;
  }
}

// Only the pages the model has can be drawn into: page 5 of the victory
// model gives a window over its texels; other numbers (and a page without
// a texture) warn and give none.
TEST_F(RoomFrame, ATexturePageOutsideTheModelWarnsAndDrawsNothing) {
  Open();
  auto* stage = new FEVictory3DRoom("ID_VICTORY");
  room_.reset(stage);
  R3DCar* model = stage->Scene()->GetModel();
  ASSERT_NE(model, nullptr);
  for (int32_t page : {0, -1, 6, 100, 4}) {
    testing_support::clear_warnings();
    EXPECT_EQ(model->BeginTexturePageDraw(page), nullptr) << page;
    EXPECT_TRUE(testing_support::warning_contains("R3DCar::BeginTexturePageDraw")) << page;
    model->EndTexturePageDraw(page);  // nothing to end
  }
  const Rgb before = PageTexel(model, 5, 3, 3);
  DrawWindow* w = model->BeginTexturePageDraw(5);
  ASSERT_NE(w, nullptr);
  WINDOW_clear(SHAPE_bitdepth(w->shape) == 32 ? 0xFFFF0000u : 0xFC00u);  // red
  model->EndTexturePageDraw(5);
  EXPECT_TRUE(Near(PageTexel(model, 5, 3, 3), Rgb{255, 0, 0}, 8));
  EXPECT_FALSE(Near(before, Rgb{255, 0, 0}, 8));
}

// The victory stage's screen shows the era movie's frame: its page holds
// the movie's colour after an Update, and the screen's middle is drawn in
// that colour under the room's grey light (black before).
TEST_F(RoomFrame, VictoryScreenShowsTheMovie) {
  Open();
  auto* stage = new FEVictory3DRoom("ID_VICTORY");
  room_.reset(stage);
  ASSERT_NE(stage->Movie(), nullptr);
  ASSERT_FALSE(stage->Movie()->IsBroken()) << stage->MovieName();
  R3DCar* model = stage->Scene()->GetModel();
  ASSERT_NE(model, nullptr);
  stage->SetFade(0, FEMenu::kShown);
  stage->Values().spin = 0;
  stage->Values().yRot = 0.5f;  // the screen towards the camera
  fov_ = stage->Values().fieldOfView;
  const FERoomValues& v = stage->Values();
  const std::string name = stage->MovieName().substr(2, stage->MovieName().size() - 6);
  const uint32_t colour = tools::MadFrameToArgb(tools::MadFlatFrame(tools::kFECareerMovieWidth,
                                                                    tools::kFECareerMovieHeight,
                                                                    tools::FECareer_MoviePair(name)),
                                                tools::kFECareerMovieWidth, tools::kFECareerMovieHeight)[0];
  const Rgb movie = FromArgb(colour);

  const std::vector<uint16_t> blank = Frame("victory-blank", [&] { stage->Draw3D(); });
  const auto middle = Project(v.x, v.y + 2.5f, v.z + 4.9f);
  const Rgb before = At(blank, middle);
  stage->Update();
  EXPECT_TRUE(Near(PageTexel(model, 5, 20, 20), movie, 12)) << movie.r << "," << movie.g << "," << movie.b;
  const std::vector<uint16_t> shown = Frame("victory", [&] { stage->Draw3D(); });
  const Rgb after = At(shown, middle);
  EXPECT_LT(before.Sum(), 40) << before.r << "," << before.g << "," << before.b;
  // Lit by a grey light: each channel the movie's scaled alike.
  ASSERT_GT(after.Sum(), 60) << after.r << "," << after.g << "," << after.b;
  const float k = float(after.Sum()) / float(movie.Sum());
  EXPECT_TRUE(Near(after, Rgb{int(movie.r * k), int(movie.g * k), int(movie.b * k)}, 24))
      << after.r << "," << after.g << "," << after.b << " movie " << movie.r << "," << movie.g << "," << movie.b;
}

// The wall's panels show the track's picture 0 with its direction's label
// (slot 1, page 3, first); a mirrored track shows them mirrored: the
// picture's halves change sides on the page and on the screen, the label's
// place is mirrored across the picture.
TEST_F(RoomFrame, WallPanelShowsTheTrackPictureMirroredForAMirroredTrack) {
  Open();
  const TrackListEntry farm = tools::ListWriter_SampleTracks().front();
  const Rgb left = FromArgb(tools::FeRoomsWriter_WallPictureColour(0, false));
  const Rgb right = FromArgb(tools::FeRoomsWriter_WallPictureColour(0, true));
  const struct {
    bool mirror, reverse;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  float redMinusBlue[2] = {0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mirror ? "mirrored" : "plain") + (c.reverse ? " reversed" : " forward"));
    g_ticks = 1000;
    auto* wall = new FETrackSelect3DRoom("ID_TRACK");
    room_.reset(wall);
    wall->SetTrackSource([&](TrackRaceSettings* out) {
      out->mirror = c.mirror;
      out->reverse = c.reverse;
      return &farm;
    });
    wall->Update();
    EXPECT_EQ(wall->PanelSlot(), 1);
    EXPECT_EQ(wall->PictureIndex(), 0);
    wall->SetFade(0, FEMenu::kShown);
    fov_ = wall->Values().fieldOfView;
    const int32_t page = FETrackSelect3DRoom::PanelPage(1);
    EXPECT_EQ(page, 3);
    R3DCar* wallModel = wall->WallModel();
    ASSERT_NE(wallModel, nullptr);
    const int32_t n = tools::kWallPictureSize;
    EXPECT_TRUE(Near(PageTexel(wallModel, page, 4, 4), c.mirror ? right : left, 12));
    EXPECT_TRUE(Near(PageTexel(wallModel, page, n - 5, 4), c.mirror ? left : right, 12));
    const Rgb label = FromArgb(tools::FeRoomsWriter_WallLabelColour(c.reverse));
    const int32_t lx = c.mirror ? n - tools::kWallLabelX - tools::kWallLabelWidth : tools::kWallLabelX;
    EXPECT_TRUE(Near(PageTexel(wallModel, page, lx + 2, tools::kWallLabelY + 4), label, 12));
    // The label's transparent edge column lets the picture through.
    const Rgb edge = PageTexel(wallModel, page, c.mirror ? lx + tools::kWallLabelWidth - 1 : lx, tools::kWallLabelY + 4);
    EXPECT_FALSE(Near(edge, label, 12));
    // The other slots wait for their slides.
    EXPECT_FALSE(Near(PageTexel(wallModel, FETrackSelect3DRoom::PanelPage(2), 4, 4), right, 12));

    // On screen, from inside the wall at the end of the camera's way in.
    wall->Draw3D();
    g_ticks += 301;
    wall->Update();
    const std::vector<uint16_t> px =
        Frame(std::string("trackwall") + (c.mirror ? "-mirrored" : "") + (c.reverse ? "-reversed" : ""),
              [&] { wall->Draw3D(); });
    double redX = 0, blueX = 0;
    int reds = 0, blues = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const Rgb p = FromRgb16(px[size_t(y) * 640 + size_t(x)]);
        if (p.r > 30 && p.r > 2 * p.g && p.r > 2 * p.b) redX += x, ++reds;
        if (p.b > 30 && p.b > 2 * p.g && p.b > 2 * p.r) blueX += x, ++blues;
      }
    ASSERT_GT(reds, 200);
    ASSERT_GT(blues, 200);
    if (!c.reverse) redMinusBlue[c.mirror ? 1 : 0] = float(redX / reds - blueX / blues);
  }
  // The halves swap sides on screen for the mirrored track.
  EXPECT_LT(redMinusBlue[0] * redMinusBlue[1], 0.0f) << redMinusBlue[0] << " " << redMinusBlue[1];
}

// A track without a picture sheet leaves the panels as they were, with one
// warning however often the panels are refreshed.
TEST_F(RoomFrame, WallWithoutPicturesWarnsOnceAndKeepsItsPanels) {
  Open();
  TrackListEntry none = tools::ListWriter_SampleTracks().front();
  std::snprintf(none.wallName, sizeof none.wallName, "%s", "nopictures");
  auto* wall = new FETrackSelect3DRoom("ID_TRACK");
  room_.reset(wall);
  ASSERT_NE(wall->WallModel(), nullptr);
  const Rgb blank = PageTexel(wall->WallModel(), 3, 4, 4);
  bool mirror = false;
  wall->SetTrackSource([&](TrackRaceSettings* out) {
    out->mirror = mirror;
    return &none;
  });
  testing_support::clear_warnings();
  wall->Update();
  EXPECT_TRUE(testing_support::warning_contains("nopictures"));
  EXPECT_TRUE(Near(PageTexel(wall->WallModel(), 3, 4, 4), blank, 0));
  testing_support::clear_warnings();
  mirror = true;  // a forced refresh
  wall->Update();
  EXPECT_FALSE(testing_support::warning_contains("nopictures"));
}

// A car drawn in the secondary mode is its reflection: the same car
// upside down under its ground, below the ground's line on screen, where
// the normal draw stands above it.
TEST_F(RoomFrame, SecondaryModeDrawsTheCarMirroredUnderItsGround) {
  Open();
  constexpr int32_t kGreen = int32_t(0xFF20C040u);
  car_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kGreen, 0, 1, -1, 0, nullptr);
  ASSERT_NE(car_->GetModel(), nullptr);
  fov_ = 37.5f;
  car_->SetPosition(0, -0.6f, 6.0f);
  car_->SetRotationY(0.25f);
  car_->GetModel()->Lighting().valid = 1;
  auto rows = [&](const std::vector<uint16_t>& px) {
    int top = 480, bottom = -1;
    const uint16_t clear = px[0];
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (px[size_t(y) * 640 + size_t(x)] != clear) top = std::min(top, y), bottom = std::max(bottom, y);
    return std::pair<int, int>(top, bottom);
  };
  const auto normal = rows(Frame("car-normal", [&] { car_->Draw(); }));
  car_->SetSecondaryLod(3);
  const auto reflected = rows(Frame("car-reflected", [&] {
    car_->DrawSecondary();
    EXPECT_TRUE(car_->GetModel()->Reflected());
    EXPECT_EQ(car_->GetModel()->SecondaryLod(), 3);
  }));
  const float ground = Project(0, -0.6f, 6.0f).second;
  ASSERT_GE(normal.second, 0) << "the car is drawn";
  ASSERT_GE(reflected.second, 0) << "the reflection is drawn";
  EXPECT_LT(normal.first, ground - 20);
  EXPECT_LE(normal.second, ground + 12);
  EXPECT_GE(reflected.first, ground - 12);
  EXPECT_GT(reflected.second, ground + 20);
}

// The dealer's row with its reflection pass first: the car in the middle
// stall in front of the stall's back wall; the reflection stays under the
// stall's floor, so around the car the frame matches a lite machine's (no
// first pass).  (Beside the floor, under the first stall's side wall, the
// wall's reflection shows.)
TEST_F(RoomFrame, DealerRowShowsTheCarInItsStallOverItsReflection) {
  Open();
  auto* cars = new FEIntAccessor("DealerCar.Car", 0, 0, 0, 3, 0, nullptr);  // four cars
  cars->SetIndex(1);
  FEMachineProbe full;
  full.freeTextureBytes = &FullTexture;
  full.physicalBytes = &FullMemory;
  FEMachine_SetProbe(full);
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  constexpr int32_t kGreen = int32_t(0xFF20C040u);
  car_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kGreen, 0, 1, -1, 0, nullptr);
  auto* dealer = new FEDealership3DRoom("ID_DEALER");
  room_.reset(dealer);
  dealer->SetFade(0, FEMenu::kShown);
  dealer->SetCarObject(car_.get());
  dealer->Values().spin = 0;
  fov_ = dealer->Values().fieldOfView;
  dealer->Update();  // the row slides onto car 1 first
  g_ticks += 300;
  dealer->Update();
  ASSERT_FALSE(dealer->Swap().Swapping());
  const std::vector<uint16_t> shown = Frame("dealer", [&] { dealer->Draw3D(); });
  ASSERT_FALSE(dealer->LastFirstPass().empty());
  const FERoomValues& v = dealer->Values();
  const Rgb body = At(shown, Project(v.x, v.y + 0.8f, v.z));
  EXPECT_TRUE(body.g > 2 * body.r && body.g > body.b) << body.r << "," << body.g << "," << body.b;
  const Rgb wall = At(shown, Project(v.x, v.y + 2.6f, v.z + 3.1f));
  EXPECT_FALSE(Near(wall, FromArgb(kBackground), 6)) << wall.r << "," << wall.g << "," << wall.b;
  EXPECT_FALSE(wall.g > 2 * wall.r);

  FEMachineProbe lite = full;
  lite.freeTextureBytes = [] { return int64_t(1) << 20; };
  FEMachine_SetProbe(lite);
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  const std::vector<uint16_t> plain = Frame("dealer-lite", [&] { dealer->Draw3D(); });
  EXPECT_TRUE(dealer->LastFirstPass().empty());
  const auto [x0, y0] = Project(v.x - 2.0f, v.y + 3.0f, v.z);
  const auto [x1, y1] = Project(v.x + 2.0f, v.y + 0.05f, v.z);
  int differ = 0;
  for (int y = std::max(0, int(y0)); y < std::min(480, int(y1)); ++y)
    for (int x = std::max(0, int(x0)); x < std::min(640, int(x1)); ++x)
      differ += shown[size_t(y) * 640 + size_t(x)] != plain[size_t(y) * 640 + size_t(x)];
  EXPECT_EQ(differ, 0);
  FEMachine_SetProbe(FEMachineProbe{});
}

namespace {

struct PageBox {
  std::string name;
  int32_t x0, y0, x1, y1;
};
// The sample pages that stand before a room.
std::vector<tools::FeSampleLayout> RoomPages() {
  std::vector<tools::FeSampleLayout> all = tools::FECarScreensShop_Layouts();
  for (tools::FeSampleLayout& l : tools::FECarScreensParts_Layouts()) all.push_back(std::move(l));
  for (tools::FeSampleLayout& l : tools::FECareer_Layouts()) all.push_back(std::move(l));
  return all;
}

// What a sample page lays over its room: its buttons, choosers, value
// boxes, colour boxes, check boxes, logos, movies and its panel fills (the quick-fix
// tray, a message's band), at their places.
std::vector<PageBox> PageControls(const std::string& file) {
  std::vector<PageBox> out;
  for (const tools::FeSampleLayout& l : RoomPages()) {
    if (l.file != file) continue;
    for (const tools::FeInstance& c : l.layout.controls) {
      int32_t w = 0, h = 0;
      const bool panel = c.name.find("TRAY") != std::string::npos || c.name.find("BAND") != std::string::npos;
      if (c.id == "VLX5.GOTOBUTTON") w = 120, h = 24;
      else if (c.id == "VLX5.ColorBox") w = 150, h = 20;
      else if (c.id == "VLX5.CheckBox") w = 120, h = 16;
      else if (c.id != "VLX5.AccessorIterator" && c.id != "VLX5.AccessorWatch" && c.id != "VLX5.CarLogo" &&
               c.id != "VLX5.MOVIEBOX" &&
               (c.id != "VLX5.GOURAUDBOX" || !panel))
        continue;
      int32_t x = 0, y = 0;
      for (const tools::ParamEntry& v : c.values) {
        if (v.key == "pos") std::sscanf(v.value.c_str(), "%d,%d", &x, &y);
        if (v.key == "size") std::sscanf(v.value.c_str(), "%d,%d", &w, &h);
      }
      out.push_back({c.name, x, y, x + w, y + h});
    }
  }
  return out;
}

// The "roomscale" the page's room car (position type 0) is given.
int32_t RoomCarScale(const std::string& file) {
  for (const tools::FeSampleLayout& l : RoomPages())
    if (l.file == file)
      for (const tools::FeInstance& c : l.layout.controls)
        if (c.id == "VLX5.3DCAR")
          for (const tools::ParamEntry& v : c.values)
            if (v.key == "roomscale") return std::atoi(v.value.c_str());
  return 100;
}

// The "closeup" the page's room car is given (percent of the way in).
int32_t RoomCarCloseUp(const std::string& file) {
  for (const tools::FeSampleLayout& l : RoomPages())
    if (l.file == file)
      for (const tools::FeInstance& c : l.layout.controls)
        if (c.id == "VLX5.3DCAR")
          for (const tools::ParamEntry& v : c.values)
            if (v.key == "closeup") return std::atoi(v.value.c_str());
  return 100;
}

}  // namespace

// The car in the dealership's stall, on the garage's turntable, in the
// works and on the victory stages, at every eighth of its turn, stands whole
// on the screen and clear of the page's buttons and panels (and of those
// of the page laid over it: the era's prize over the victory stage): its
// pixels (where the room drawn with the car differs from the room without
// it) fall in no button's box and none at the screen's edge.
TEST_F(RoomFrame, TheRoomsCarStandsWholeBetweenThePagesButtons) {
  Open();
  auto* cars = new FEIntAccessor("DealerCar.Car", 0, 0, 0, 3, 0, nullptr);  // four cars
  cars->SetIndex(1);
  FEMachineProbe full;
  full.freeTextureBytes = &FullTexture;
  full.physicalBytes = &FullMemory;
  FEMachine_SetProbe(full);
  FEScreen_SetMetrics(640, 480, 640, 480, 16);
  constexpr int32_t kGreen = int32_t(0xFF20C040u);
  car_ = std::make_unique<FE3DObject>(FE3DObject::kCarKind, "refcar.crp", kGreen, 3, kGreen, 0, 1, -1, 0, nullptr);
  ASSERT_NE(car_->GetModel(), nullptr);
  const struct {
    const char* page;
    const char* over;  // a page laid over it, or ""
    std::function<FE3DRoom*()> make;
  } rooms[] = {{"dealership.lay", "", [] { return new FEDealership3DRoom("ID_DEALER"); }},
               {"garage.lay", "", [] { return new FEGarage3DRoom("ID_GARAGE"); }},
               {"factorydriver.lay", "", [] { return new FEFactory3DRoom("ID_FACTORY"); }},
               {"factoryvictory.lay", "", [] { return new FEVictory3DRoom("ID_FACTORYVICTORY"); }},
               {"victoryroom.lay", "VictoryMessage.lay", [] { return new FEVictory3DRoom("ID_VICTORY"); }}};
  for (const auto& r : rooms) {
    SCOPED_TRACE(r.page);
    // The page under the name the game opens it by ("victoryroom" after the
    // era's end and the prize's test drive).
    std::vector<PageBox> boxes = PageControls(r.page);
    ASSERT_FALSE(boxes.empty());
    for (const PageBox& b : PageControls(r.over)) boxes.push_back(b);
    // The size the page's room car control shows the car at.
    car_->SetScale(float(RoomCarScale(r.page)) / 100.0f);
    room_.reset(r.make());
    room_->SetFade(0, FEMenu::kShown);
    room_->Values().spin = 0;
    fov_ = room_->Values().fieldOfView;
    room_->SetCarObject(car_.get());
    room_->Update();
    g_ticks += 300;
    room_->Update();
    for (float turn : {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}) {
      SCOPED_TRACE(turn);
      // The turntable's clock at that part of a turn (one turn in 30 s).
      room_->Values().spin = 30;
      g_ticks = kRate * 30 * 4 + int32_t(turn * kRate * 30);
      room_->SetCarObject(car_.get());
      const std::vector<uint16_t> with =
          Frame(std::string("roomcar-") + r.page + "-" + std::to_string(int(turn * 8)), [&] { room_->Draw3D(); });
      room_->SetCarObject(nullptr);
      const std::vector<uint16_t> without = Frame("roomcar-empty", [&] { room_->Draw3D(); });
      int32_t x0 = 640, y0 = 480, x1 = -1, y1 = -1, pixels = 0;
      std::vector<int32_t> under(boxes.size(), 0);
      for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
          const size_t i = size_t(y) * 640 + size_t(x);
          if (with[i] == without[i]) continue;
          ++pixels;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
          for (size_t b = 0; b < boxes.size(); ++b)
            under[b] += x >= boxes[b].x0 && x < boxes[b].x1 && y >= boxes[b].y0 && y < boxes[b].y1;
        }
      ASSERT_GT(pixels, 2000) << "the car is drawn";
      EXPECT_GT(x0, 0);
      EXPECT_LT(x1, 639);
      EXPECT_GT(y0, 0);
      EXPECT_LT(y1, 479);
      for (size_t b = 0; b < boxes.size(); ++b)
        EXPECT_EQ(under[b], 0) << boxes[b].name << " (" << boxes[b].x0 << "," << boxes[b].y0 << ")-(" << boxes[b].x1
                               << "," << boxes[b].y1 << ") over the car drawn in (" << x0 << "," << y0 << ")-("
                               << x1 << "," << y1 << ")";
    }
  }
  room_.reset();
  FEMachine_SetProbe(FEMachineProbe{});
}

// ---- the car logo ----

// ---- the 3D car control on its own place (position type 1) ----

namespace {

// A car accessor of one car whose colours and parts the test sets.
class OneCar : public FECarAccessor {
 public:
  OneCar() : FECarAccessor("Test.Car", 0, 1, kFEAccessorLocal) { SetIndex(0); }
  const char* GetModelCode() override { return "refcar.crp"; }
  int32_t GetBodyStyle() override { return 0; }
  uint32_t GetExteriorColour() override { return exterior; }
  uint32_t GetInteriorColour() override { return 0xFF202020; }
  uint32_t GetStripe1Colour() override { return exterior; }
  uint32_t GetStripe2Colour() override { return 0; }
  int32_t GetPackage() override { return 1; }
  int32_t GetRaceNumber() override { return -1; }
  FEPlayerCar* GetSelectedCar() override { return car.get(); }
  const CarListEntry* GetSelectedModel() override { return nullptr; }
  uint32_t exterior = 0xFF20C040;
  std::unique_ptr<FEPlayerCar> car;
};

}  // namespace

// The turning car of a page (type 1, at the left): drawn by the control
// itself in the car's body colour under its fixed light, repainted when the
// colour changes; its table holds the fitted parts' geometry switches; an
// opened left door stands out on its file 6 (the right one on file 7 stays).
TEST_F(RoomFrame, TheControlsOwnCarShowsItsColoursPartsAndDoors) {
  Open();
  SymbolTable_Free();
  SymbolTable_Init();
  PartFactory_ClearRegistrations();
  ControlFactory_ClearRegistrations();
  FEParts_Register();
  ControlFactory_Init();
  OneCar cars;
  cars.car = std::make_unique<FEPlayerCar>();
  auto part = std::make_unique<Parts_tCarParts>();
  CarParts_Clear(part.get());
  part->configCount = 2;
  const int16_t geometry[2][3] = {{0, 7, 3}, {1, 2, 1}};
  std::memcpy(part->config, geometry, sizeof geometry);
  cars.car->GetParts().push_back(std::move(part));

  tools::FeTemplate t{"VLX5.3DCAR", "d", {{"size", "200,120"}},
                      {{"data", "DATA", {{"accessor", "Test.Car", "STRING"}, {"positiontype", "1", "INT"},
                                         {"damage", "0", "INT"}}}},
                      {{"normal", {}}}};
  std::unique_ptr<FECar3DControl> c(dynamic_cast<FECar3DControl*>(ControlFactory_Create("VLX5.3DCAR")));
  ASSERT_NE(c, nullptr);
  fert_test::Build(c.get(), t, {{"name", "ID_CAR3D", ""}, {"pos", "0,0", ""}});
  c->SendMessage("FINISHEDLOAD");
  c->SendMessage("INUSE");
  ASSERT_TRUE(c->ModelValid());
  ASSERT_NE(c->Object(), nullptr);
  R3DCar* model = c->Object()->GetModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(c->DamageTable()[7], 3);
  EXPECT_EQ(c->DamageTable()[60 + 2], 1);
  EXPECT_EQ(c->DamageTable()[8], -1);

  // Type 1 stands at (-2.4, 0.2, 8.1): the car's middle is left of centre.
  g_ticks = 0;  // the turn at 0: side on
  c->Update();
  const auto middle = [&] { return Project(-2.4f, 0.8f, 8.1f); };
  std::pair<float, float> at{};
  const std::vector<uint16_t> green = Frame("car3d_green", [&] {
    c->Render3D();
    at = middle();
  });
  EXPECT_LT(at.first, 320.0f);
  const Rgb g = At(green, at);
  EXPECT_TRUE(g.g > g.r + 30 && g.g > g.b) << g.r << "," << g.g << "," << g.b;
  // The fixed light: the lighting record is the control's, marked valid.
  EXPECT_EQ(model->Lighting().valid, 1);
  EXPECT_FLOAT_EQ(model->Lighting().lit[0].r, 0.9f);
  EXPECT_FLOAT_EQ(model->Lighting().lightDirection[2], 0.707f);

  cars.exterior = 0xFFD02020;
  c->Update();
  const std::vector<uint16_t> red = Frame("car3d_red", [&] { c->Render3D(); });
  const Rgb r = At(red, at);
  EXPECT_TRUE(r.r > r.g + 30 && r.r > r.b) << r.r << "," << r.g << "," << r.b;

  // The left door, opened and given time, swings out on file 6 (0.15 up
  // its axis); the right door's file 7 stays.
  int32_t roof = -1;
  ASSERT_EQ(c->Motion().OnClick(kZoneLeftDoor, uint32_t(g_ticks), &roof), FECar3DMotion::kMoved);
  g_ticks += 400;
  c->Update();
  EXPECT_EQ(c->Motion().GetPart(kZoneLeftDoor).level, 255);
  EXPECT_FLOAT_EQ(model->GetFilePosition(6).y, 0.15f);
  EXPECT_FLOAT_EQ(model->GetFilePosition(7).y, 0.0f);
  c->SendMessage("NOTINUSE");
  c.reset();
  ControlFactory_Shutdown();
  PartFactory_ClearRegistrations();
  SymbolTable_Free();
}

TEST(CarLogo, ChronicleLogoNames) {
  const struct {
    const char* name;
    bool ok;
    int32_t pair;
    const char* sheet;
  } cases[] = {{"00logos", true, 0, "logos"}, {"37vl", true, 74, "vl"}, {"99x", true, 198, "x"},
               {"12", false, 0, ""},          {"1a2b", false, 0, ""},   {"", false, 0, ""},
               {"a12b", false, 0, ""}};
  for (const auto& c : cases) {
    int32_t pair = -1;
    std::string sheet;
    EXPECT_EQ(FECarLogo_ParseChronicleName(c.name, &pair, &sheet), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(pair, c.pair) << c.name;
    EXPECT_EQ(sheet, c.sheet) << c.name;
  }
  int32_t pair = 0;
  std::string sheet;
  EXPECT_FALSE(FECarLogo_ParseChronicleName(nullptr, &pair, &sheet));
}

// The close-up of the sample rooms' car: the camera goes the layout's part
// of the way in, and the car's side with its door stands across the
// screen: car paint over much of the frame, its middle (the door) painted,
// and the room still seen above the roof and beside the car's ends (all
// the way in the camera stands inside the car and shows none of it).
TEST_F(RoomFrame, TheCloseUpShowsTheCarsSideWithItsDoor) {
  OpenGarageWithAGreenCar();
  ASSERT_FALSE(HasFatalFailure());
  const float closeUp = float(RoomCarCloseUp("garage.lay")) / 100.0f;
  for (float turn : {0.25f, 0.75f}) {  // either side towards the camera
    SCOPED_TRACE(turn);
    room_->Values().yRot = turn;
    room_->SetBlend(closeUp);  // the close-up reached
    const std::vector<uint16_t> px =
        Frame("closeup-" + std::to_string(int(turn * 100)), [&] { room_->Draw3D(); });
    auto green = [&](int32_t x, int32_t y) {
      const Rgb c = FromRgb16(px[size_t(y) * 640 + size_t(x)]);
      return c.g > 2 * c.r && c.g > c.b && c.g > 40;
    };
    int32_t paint = 0, top = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x)
        if (green(x, y)) ++paint, top += y < 96;
    EXPECT_GT(paint, 640 * 480 / 5) << "the car close";
    EXPECT_LT(paint, 640 * 480 * 3 / 4) << "the room round it";
    EXPECT_LT(top, 640 * 96 / 10) << "above the roof";
    EXPECT_TRUE(green(320, 300)) << "the door in the middle of the side";
  }
}

// The sample car's door in the close-up, either side towards the camera:
// shut, it shows its side window, its handle and the dark seam round it;
// opened on its model file as the room's car control opens it (the side
// turned to the camera at 0.25 turns is the right door, file 7, at 0.75
// the left, file 6), it swings out and shows the dark doorway with the
// seat in it, its window still in sight; the far side's door opened
// shows no doorway on this side.
TEST_F(RoomFrame, TheCloseUpShowsTheSampleCarsDoorWhichSwingsOpenOnItsFile) {
  OpenGarageWithAGreenCar();
  ASSERT_FALSE(HasFatalFailure());
  R3DCar* model = car_->GetModel();
  ASSERT_NE(model, nullptr);
  room_->SetBlend(float(RoomCarCloseUp("garage.lay")) / 100.0f);
  // Pixels of each trim colour (the unlit trims draw their own colours).
  struct Seen {
    int32_t glass = 0, handle = 0, opening = 0, seat = 0;
  };
  const auto look = [&](const std::string& name) {
    const std::vector<uint16_t> px = Frame(name, [&] { room_->Draw3D(); });
    auto near = [](const Rgb& c, uint32_t argb) {
      return std::abs(c.r - int((argb >> 16) & 255)) <= 10 && std::abs(c.g - int((argb >> 8) & 255)) <= 10 &&
             std::abs(c.b - int(argb & 255)) <= 10;
    };
    // The window and the handle shine: the car's chrome pass adds its
    // reflection over their colours, a near-grey light of a few steps.
    auto shining = [](const Rgb& c, uint32_t argb) {
      const int dr = c.r - int((argb >> 16) & 255), dg = c.g - int((argb >> 8) & 255), db = c.b - int(argb & 255);
      const int lo = std::min({dr, dg, db}), hi = std::max({dr, dg, db});
      return lo >= -10 && hi <= 24 && hi - lo <= 12;
    };
    Seen s;
    for (uint16_t v : px) {
      const Rgb c = FromRgb16(v);
      s.glass += shining(c, tools::kCarDoorGlass);
      s.handle += shining(c, tools::kCarDoorHandle);
      s.opening += near(c, tools::kCarDoorOpening);
      s.seat += near(c, tools::kCarDoorSeat);
    }
    return s;
  };
  const struct {
    float turn;
    int32_t file, farFile;
    float swing;
  } sides[] = {{0.25f, 7, 6, -0.15f}, {0.75f, 6, 7, 0.15f}};
  for (const auto& side : sides) {
    SCOPED_TRACE(side.turn);
    room_->Values().yRot = side.turn;
    model->SetFilePosition(6, Vec3{0, 0, 0});
    model->SetFilePosition(7, Vec3{0, 0, 0});
    const std::string at = std::to_string(int(side.turn * 100));
    const Seen shut = look("door-shut-" + at);
    EXPECT_GT(shut.glass, 640 * 480 / 100) << "the side window";
    EXPECT_GT(shut.handle, 60) << "the handle";
    EXPECT_GT(shut.opening, 200) << "the seam round the door";
    EXPECT_LT(shut.opening, 2000) << "no doorway while the door is shut";
    EXPECT_EQ(shut.seat, 0);

    model->SetFilePosition(side.farFile, Vec3{0, -side.swing, 0});
    const Seen far = look("door-far-" + at);
    EXPECT_LT(far.opening, 2000) << "the far door opens on the far side";
    EXPECT_LT(far.seat, 50) << "no seat shows on the near side";
    model->SetFilePosition(side.farFile, Vec3{0, 0, 0});

    model->SetFilePosition(side.file, Vec3{0, side.swing, 0});
    const Seen open = look("door-open-" + at);
    EXPECT_GT(open.opening, 640 * 480 / 75) << "the doorway";
    EXPECT_GT(open.seat, 640 * 480 / 300) << "the seat in the doorway";
    EXPECT_GT(open.glass, 640 * 480 / 200) << "the open door's window";
  }
}

// A page's room car (place 0) is made at the size its layout gives
// ("roomscale", percent); without one, at the model's own size.
TEST_F(RoomFrame, TheRoomCarControlTakesItsSizeFromTheLayout) {
  Open();
  ControlFactory_Init();
  OneCar cars;
  cars.car = std::make_unique<FEPlayerCar>();
  for (const char* scale : {"50", ""}) {
    SCOPED_TRACE(scale);
    std::vector<tools::FeAttr> data = {{"accessor", "Test.Car", "STRING"}, {"positiontype", "0", "INT"}};
    if (*scale) data.push_back({"roomscale", scale, "INT"});
    tools::FeTemplate t{"VLX5.3DCAR", "d", {{"size", "200,120"}}, {{"data", "DATA", data}}, {{"normal", {}}}};
    std::unique_ptr<FECar3DControl> c(dynamic_cast<FECar3DControl*>(ControlFactory_Create("VLX5.3DCAR")));
    ASSERT_NE(c, nullptr);
    fert_test::Build(c.get(), t, {{"name", "ID_CAR3D", ""}, {"pos", "0,0", ""}});
    c->SendMessage("FINISHEDLOAD");
    c->SendMessage("INUSE");
    ASSERT_NE(c->Object(), nullptr);
    EXPECT_FLOAT_EQ(c->Object()->GetScale(), *scale ? 0.5f : 1.0f);
    c->SendMessage("NOTINUSE");
  }
  ControlFactory_Shutdown();
}
