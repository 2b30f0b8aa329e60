// tsan: car-state records received on a connection thread while the main thread steps the cars.
// Network car state: the 36-byte record (layout, rounding, saturation,
// quaternions), refusal of malformed and hostile records, stale and late
// records with the snap and recovery rules, the jump and blend of a
// replica, the session's receive path (the connection names the car), the
// controls of a network-driven car, and the receive thread racing the main
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_contact.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"

using namespace csim;
using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::warning_contains;

namespace {

float Axis3(const Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

Mat3 Yaw(float turns) {
  Mat3 m;
  CarSim_RotationFromAngles(&m, 0.0f, turns, 0.0f);
  return m;
}

// A record as a peer would send it.
std::vector<uint8_t> Record(int32_t tick, const Vec3& position, const Vec3& velocity = V3(0, 0, 0),
                            int8_t steer = 0, uint8_t brake = 0, uint8_t action = 0,
                            const int16_t q[4] = nullptr) {
  static const int16_t kIdentity[4] = {0, 0, 0, 16384};
  if (!q) q = kIdentity;
  ByteWriter w;
  w.i8(steer);
  w.u8(0);
  w.u8(brake);
  w.u8(action);
  w.i32(tick);
  w.i16(0);
  for (int i = 0; i < 4; ++i) w.i16(q[i]);
  w.i16(static_cast<int16_t>(velocity.x * 100));
  w.i16(static_cast<int16_t>(velocity.y * 100));
  w.i16(static_cast<int16_t>(velocity.z * 100));
  w.f32(position.x);
  w.f32(position.y);
  w.f32(position.z);
  return w.buffer();
}

// A race of two human cars: car 0 is this machine's, car 1 a replica of a
// peer's car, under positional updates.
struct NetRace {
  NetRace() : race("stadium") {
    race.SetCars(2);
    gGameSetup.cars[1].carClass = 1;
    gGameSetup.commsPositional = 1;
    gGameSetup.feGameType = 3;
    ok = race.Start(true);
    local = race.car(0);
    replica = race.car(1);
    CarNet_PublishRaceState();
  }
  ~NetRace() { GameSetup_ClearBlock(); }
  // Sets the race tick the receive checks and the latency read.
  void At(int32_t tick) {
    CarSim_SetRaceTick(tick);
    CarNet_PublishRaceState();
  }
  CarNetReceive Send(int32_t tick, const Vec3& p) {
    std::vector<uint8_t> r = Record(tick, p);
    return NetCar_ReceiveState(1, r.data(), r.size());
  }
  tools::CarTestRace race;
  Car_tObj* local = nullptr;
  Car_tObj* replica = nullptr;
  bool ok = false;
};

}  // namespace

TEST(CarNetRecord, LayoutRoundingAndSaturation) {
  Car_tObj car{};
  car.body = Yaw(0.1f);
  car.position = V3(123.25f, -4.5f, 1e4f);
  car.steer = -5;
  car.brake = 200;
  car.actionByte = 0x29;
  car.clearance = 0.6f;
  car.angularVelocity.y = -0.0625f;
  struct Case {
    float v, expected;
  } cases[] = {{12.125f, 1213}, {-0.125f, -13}, {300.0f, 30000}, {400.0f, 32767}, {-400.0f, -32768}};
  for (const Case& c : cases) {
    car.velocity = V3(c.v, 0, 0);
    CarSim_SetRaceTick(77);
    uint8_t bytes[kCarNetRecordSize];
    CarNet_PackState(&car, bytes);
    ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.i8(), -5);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u8(), 200);
    EXPECT_EQ(r.u8(), 0x29);
    EXPECT_EQ(r.i32(), 77);
    EXPECT_EQ(r.i16(), -63);  // -62.5 rounds away from zero
    r.skip(8);
    EXPECT_EQ(r.i16(), c.expected) << c.v;
    CarNetRecord rec;
    ASSERT_TRUE(CarNet_UnpackState(bytes, sizeof bytes, &rec));
    EXPECT_EQ(rec.position[0], 123.25f);
    EXPECT_EQ(rec.position[2], 1e4f);
  }
  CarSim_SetRaceTick(0);
}

// The sender's quaternion is made in 16.16 with the library's table square
// root, which lies up to about 0.8% off the curve: the exact words below are
// its values (the root of 4.0 is 132160, not 131072), and the receiver's
// orthonormal body comes back within the table's precision.
TEST(CarNetRecord, QuaternionsRoundTrip) {
  Mat3 turned;
  CarSim_RotationFromAngles(&turned, 0.05f, 0.3f, -0.02f);
  struct Case {
    Mat3 body;
    std::vector<int16_t> words;  // x, y, z, w sent; empty: not pinned
  } cases[] = {
      {FromRows(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)), {0, 0, 0, 16520}},
      {FromRows(V3(1, 0, 0), V3(0, -1, 0), V3(0, 0, -1)), {16520, 0, 0, 0}},  // half a turn about x
      {FromRows(V3(-1, 0, 0), V3(0, 1, 0), V3(0, 0, -1)), {0, 16520, 0, 0}},  // about y
      {FromRows(V3(-1, 0, 0), V3(0, -1, 0), V3(0, 0, 1)), {0, 0, 16520, 0}},  // about z
      {Yaw(0.1f), {}},
      {Yaw(0.25f), {}},
      {turned, {}},
  };
  for (const Case& c : cases) {
    Car_tObj car{};
    car.body = c.body;
    uint8_t bytes[kCarNetRecordSize];
    CarNet_PackState(&car, bytes);
    ByteReader r(bytes + 10, 8);
    int16_t q[4];
    for (int16_t& w : q) w = r.i16();
    if (!c.words.empty()) EXPECT_EQ(std::vector<int16_t>(q, q + 4), c.words);
    float len = 0;
    for (int16_t w : q) len += (w / 16384.0f) * (w / 16384.0f);
    EXPECT_NEAR(len, 1.0f, 0.02f);
    // The receiver's body: the quaternion's matrix, made orthonormal again.
    int32_t back16[9];
    NetCar_QuatToMatrix(q, back16);
    Mat3 back;
    for (int i = 0; i < 9; ++i) back.m[i] = back16[i] / 65536.0f;
    MatrixOrthonormalize(&back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], c.body.m[i], 0.02f) << i;
  }
  CarSim_SetRaceTick(0);
}

TEST(CarNetRecord, MalformedRecordsAreRefused) {
  const std::vector<uint8_t> good = Record(5, V3(1, 2, 3));
  CarNetRecord rec;
  ASSERT_TRUE(CarNet_UnpackState(good.data(), good.size(), &rec));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int16_t zeroQ[4] = {0, 0, 0, 0};
  std::vector<uint8_t> shortRec(good.begin(), good.end() - 1), longRec = good;
  longRec.push_back(0);
  Case cases[] = {
      {"short", shortRec, "35 bytes"},
      {"long", longRec, "37 bytes"},
      {"NaN position", Record(5, V3(nan, 0, 0)), "not a number"},
      {"infinite position", Record(5, V3(0, 0, -inf)), "not a number"},
      {"zero quaternion", Record(5, V3(0, 0, 0), V3(0, 0, 0), 0, 0, 0, zeroQ), "unit quaternion"},
  };
  for (const Case& c : cases) {
    // A peer's record: refused with a warning, never the error path.
    clear_errors();
    clear_warnings();
    EXPECT_FALSE(CarNet_UnpackState(c.bytes.data(), c.bytes.size(), &rec)) << c.name;
    EXPECT_TRUE(warning_contains(c.message)) << c.name;
    EXPECT_EQ(NetCar_ReceiveState(1, c.bytes.data(), c.bytes.size()), kCarNetRefused) << c.name;
    EXPECT_TRUE(testing_support::errors().empty()) << c.name;
  }
  clear_warnings();
  EXPECT_EQ(NetCar_ReceiveState(9, good.data(), good.size()), kCarNetRefused);
  EXPECT_TRUE(warning_contains("car 9 is not one of"));
}

TEST(CarNetState, StaleFarAwayAndFutureRecords) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  const Vec3 p = r.replica->position;
  r.At(1000);
  EXPECT_EQ(r.Send(900, p), kCarNetStored);
  EXPECT_EQ(r.Send(900, p), kCarNetStale);  // not newer than the last one
  EXPECT_EQ(r.Send(899, p), kCarNetStale);
  ASSERT_TRUE(NetCar_ServiceState(r.replica));
  EXPECT_EQ(r.replica->net.tick, 900);
  EXPECT_EQ(r.replica->netDriven, 1);
  EXPECT_FALSE(NetCar_ServiceState(r.replica));  // nothing new

  // Hostile values: outside the world's bounds, far in the future.
  clear_errors();
  clear_warnings();
  EXPECT_EQ(r.Send(950, V3(9000.0f, 0, 0)), kCarNetRefused);
  EXPECT_TRUE(warning_contains("outside the world"));
  EXPECT_EQ(r.Send(1000 + kCarNetMaxTicksAhead + 1, p), kCarNetRefused);
  EXPECT_TRUE(warning_contains("ahead of race tick 1000"));
  EXPECT_TRUE(testing_support::errors().empty());
  // A refused record does not block later ones.
  EXPECT_EQ(r.Send(1000 + kCarNetMaxTicksAhead, p), kCarNetStored);
  EXPECT_EQ(r.Send(960, p), kCarNetStale);
  ASSERT_TRUE(NetCar_ServiceState(r.replica));
  EXPECT_EQ(r.replica->net.tick, 1000 + kCarNetMaxTicksAhead);
  // A restart forgets the last ticks.
  r.race.Restart(false);
  r.At(10);
  EXPECT_EQ(r.Send(5, p), kCarNetStored);
}

TEST(CarNetState, LateRecordsSnapAndGoodOnesRecover) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  const Vec3 p = r.replica->position;
  int32_t now = 2000;
  // Four records 65 ticks late: counted; the fifth snaps.
  for (int i = 1; i <= 5; ++i) {
    r.At(++now);
    ASSERT_EQ(r.Send(now - 65, p), kCarNetStored);
    ASSERT_TRUE(NetCar_ServiceState(r.replica));
    EXPECT_EQ(r.replica->net.lateCount, i);
    EXPECT_EQ(r.replica->net.snapPending, i == 5 ? 1 : 0) << i;
  }
  EXPECT_EQ(r.replica->net.latency, 65);
  // Eight good records keep the snap pending; the ninth ends it.
  for (int i = 1; i <= 9; ++i) {
    r.At(++now);
    ASSERT_EQ(r.Send(now - 3, p), kCarNetStored);
    ASSERT_TRUE(NetCar_ServiceState(r.replica));
    EXPECT_EQ(r.replica->net.snapPending, i == 9 ? 0 : 1) << i;
  }
  EXPECT_EQ(r.replica->net.lateCount, 0);
  // One record 129 ticks late snaps at once: the replica takes the sent
  // velocity and orientation.
  r.At(now += 200);
  std::vector<uint8_t> rec = Record(now - 129, p, V3(0, 0, 12.5f));
  ASSERT_EQ(NetCar_ReceiveState(1, rec.data(), rec.size()), kCarNetStored);
  ASSERT_TRUE(NetCar_ServiceState(r.replica));
  EXPECT_EQ(r.replica->net.snapPending, 1);
  EXPECT_FLOAT_EQ(r.replica->velocity.z, 12.5f);
  EXPECT_EQ(r.replica->net.latencyAvg > 0, true);
}

TEST(CarNetState, JumpOrBlendTowardsTheState) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.replica;
  const Mat3 M = c->body;
  // 25 m away: the replica jumps there (and is settled on the ground).
  Vec3 p0 = c->position;
  NetCar_ApplyState(c, 0.0f, p0 + V3(0, 0, 25), V3(0, 0, 3), M);
  EXPECT_FLOAT_EQ(c->position.z, p0.z + 25.0f);
  EXPECT_FLOAT_EQ(c->velocity.z, 3.0f);
  // 4 m away: it moves 8 % of the way.
  p0 = c->position;
  NetCar_ApplyState(c, 0.0f, p0 + V3(4, 0, 0), V3(0, 0, 3), M);
  EXPECT_NEAR(c->position.x - p0.x, 0.32f, 1e-5f);
  // 10 m away: 0.0133 x 10 of the way.
  p0 = c->position;
  NetCar_ApplyState(c, 0.0f, p0 + V3(10, 0, 0), V3(0, 0, 3), M);
  EXPECT_NEAR(c->position.x - p0.x, 1.3333333f, 1e-4f);
  // An orientation facing the other way is taken at once; a near one is
  // blended.
  const Mat3 back = Yaw(0.5f);
  NetCar_ApplyState(c, 0.0f, c->position, V3(0, 0, 0), back);
  EXPECT_NEAR(Dot(Row(c->body, 2), Row(back, 2)), 1.0f, 1e-4f);
  const Mat3 slight = Yaw(0.55f);
  NetCar_ApplyState(c, 0.0f, c->position, V3(0, 0, 0), slight);
  const float blended = Dot(Row(c->body, 2), Row(slight, 2));
  EXPECT_LT(blended, 0.9999f);
  EXPECT_GT(blended, Dot(Row(back, 2), Row(slight, 2)));
}

TEST(CarNetState, ReplicaFollowsItsStateBetweenRecords) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  NetSession session;
  session.hasConnection.store(true);
  session.joined.store(true);
  session.localSlot.store(0);
  session.players = {NetPlayer{0, 0, {0, 0}}, NetPlayer{3, 1, {0, 0}}};
  for (NetPlayer& pl : session.players) pl.ready = true;  // both racing
  NetSession_Register(&session);
  Car_tObj* c = r.replica;
  const Vec3 p = c->position;
  r.At(r.race.tick());
  // The game stamps the sender's seat in byte 1.  A state naming this
  // machine's own seat only moves that player's latest frame; one for a
  // seat without a player is dropped.
  std::vector<uint8_t> sent;
  session.AttachClient(new CConClient(
      [](void* h, const uint8_t* d, int32_t n) {
        static_cast<std::vector<uint8_t>*>(h)->assign(d, d + n);
        return 1;
      },
      &sent));
  std::vector<uint8_t> rec = Record(r.race.tick() - 2, p + V3(0, 0, 2), V3(0, 0, 16), -40, 77, 0x03);
  auto msg = [&](uint8_t slot) {
    std::vector<uint8_t> m(4 + rec.size(), 0);
    m[0] = 190;
    m[1] = slot;
    std::copy(rec.begin(), rec.end(), m.begin() + 4);
    return m;
  };
  ControlFrames_Reset();  // the race runs: states are taken
  std::vector<uint8_t> own = msg(0);
  session.Dispatch(own.data(), int32_t(own.size()));
  EXPECT_EQ(session.players[0].latestFrame, r.race.tick() - 2);
  EXPECT_EQ(session.players[1].latestFrame, -1);
  std::vector<uint8_t> nobody = msg(5);
  session.Dispatch(nobody.data(), int32_t(nobody.size()));
  std::vector<uint8_t> cut = msg(3);
  cut.pop_back();
  session.Dispatch(cut.data(), int32_t(cut.size()));
  EXPECT_EQ(session.players[1].latestFrame, -1);
  std::vector<uint8_t> good = msg(3);
  session.Dispatch(good.data(), int32_t(good.size()));
  EXPECT_EQ(session.players[1].latestFrame, r.race.tick() - 2);

  // The race runs: the replica takes the sender's inputs and moves along
  // the state (16 m/s along +z) while this machine's car stands.
  c->throttleInput = 99;
  r.race.Ticks(64);
  EXPECT_EQ(c->netDriven, 1);
  EXPECT_EQ(c->steerInput, -40);
  EXPECT_EQ(c->brakeInput, 77);
  EXPECT_EQ(c->handbrake, 1);
  EXPECT_EQ(c->horn, 1);
  EXPECT_EQ(c->throttleInput, 99);
  EXPECT_EQ(c->aiDrive, 0);
  EXPECT_GT(c->net.extrapolations, 0);
  EXPECT_GT(c->position.z, p.z + 6.0f);
  EXPECT_EQ(r.local->netDriven, 0);

  // This machine's car state goes out on ticks 7, 15, ... only: type, the
  // local seat, two 0 bytes and the record (golden: seat 2).
  session.localSlot.store(2);
  sent.clear();
  NetSession_SendCarState(6);
  EXPECT_TRUE(sent.empty());
  CarSim_SetRaceTick(7);
  NetSession_SendCarState(7);
  ASSERT_EQ(sent.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 4), (std::vector<uint8_t>{0xBE, 2, 0, 0}));
  uint8_t packed[kCarNetRecordSize];
  CarNet_PackState(r.local, packed);
  EXPECT_TRUE(std::equal(packed, packed + kCarNetRecordSize, sent.begin() + 4));
  NetSession_Register(nullptr);
}

TEST(CarNetState, AIDrivenCarsRunTheRacerSteps) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  static int calls;
  calls = 0;
  CarSim_SetRacerControls([](Car_tObj* car) {
    ++calls;
    car->ai.throttle = 120;
    car->ai.steer = 30;
  });
  r.local->aiDrive = 1;
  r.race.Ticks(2);
  CarSim_SetRacerControls(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.local->steerInput, 30);
  EXPECT_EQ(r.local->horn, 0);
}

// The receive thread stores records while the main thread runs the race's
// network steps on the same car (run under ThreadSanitizer to check the
// hand-over).
TEST(CarNetState, ReceiveThreadRacesTheMainThread) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  const Vec3 p = r.replica->position;
  r.At(6000);
  std::atomic<bool> go{false};
  constexpr int kRecords = 2000;
  std::thread receiver([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 1; i <= kRecords; ++i) {
      std::vector<uint8_t> rec = Record(4000 + i, p, V3(0, 0, 1));
      NetCar_ReceiveState(1, rec.data(), rec.size());
    }
  });
  go.store(true);
  int32_t lastSeen = 0;
  bool ordered = true;
  for (int i = 0; i < 200000 && r.replica->net.tick != 4000 + kRecords; ++i) {
    NetCar_ServiceState(r.replica);
    NetCar_OrientationStep(r.replica);
    ordered = ordered && r.replica->net.tick >= lastSeen;
    lastSeen = r.replica->net.tick;
  }
  receiver.join();
  NetCar_ServiceState(r.replica);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(r.replica->net.tick, 4000 + kRecords);
  EXPECT_EQ(r.replica->netDriven, 1);
}

TEST(CarNetState, AICatchUpJumpsOrBrakes) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.replica;
  const Vec3 fwd = Row(c->body, 2);
  auto state = [&](const Vec3& p, float speed) {
    CarNetState& n = c->net;
    n.tick = r.race.tick();
    n.position[0] = p.x;
    n.position[1] = p.y;
    n.position[2] = p.z;
    for (int k = 0; k < 3; ++k) n.velocity[k] = static_cast<int16_t>(std::lround(Axis3(fwd, k) * speed * 100));
    n.snapPending = 1;
  };
  CarSim_SetRaceTick(r.race.tick());
  // The owner is 280 m further on: the replica jumps to it.
  const Vec3 far = c->position + fwd * 280.0f;
  state(far, 10.0f);
  NetCar_AICatchUp(c);
  EXPECT_FLOAT_EQ(c->position.x, far.x);
  EXPECT_FLOAT_EQ(c->position.z, far.z);
  EXPECT_NEAR(Dot(c->velocity, fwd), 10.0f, 0.1f);
  // The owner is 30 m behind at the same speed: the replica brakes hard
  // and gives up its throttle (the brake saturates at 255).
  c->velocity = fwd * 10.0f;
  state(c->position - fwd * 30.0f, 10.0f);
  c->ai.throttle = 200;
  c->ai.brake = 0;
  const Vec3 before = c->position;
  NetCar_AICatchUp(c);
  EXPECT_EQ(c->ai.brake, 255);
  EXPECT_EQ(c->ai.throttle, 0);
  EXPECT_FLOAT_EQ(c->position.z, before.z);
  EXPECT_EQ(c->net.extrapolations, 2);
}

TEST(CarNetState, OffRoadStatesWalkBackBoundedly) {
  NetRace r;
  ASSERT_TRUE(r.ok);
  Car_tObj* c = r.replica;
  CarSim_SetRaceTick(r.race.tick());
  // A state 30 m beyond the stadium's outer wall (x = 106): the point walks
  // back onto the road and two steps further.
  CarNetState& n = c->net;
  n.tick = r.race.tick();
  n.orientation[0] = n.orientation[1] = n.orientation[2] = 0;
  n.orientation[3] = 16384;
  n.position[0] = 136.0f;
  n.position[1] = c->position.y;
  n.position[2] = c->position.z;
  n.airborne = 1;
  c->position.x = 103.0f;
  NetCar_Extrapolate(c);
  EXPECT_LT(c->position.x, 106.0f);
  EXPECT_GT(c->position.x, 103.0f);
  // Far from any road the walk stops after its bound: the replica jumps to
  // the point where it stopped.
  n.position[0] = 2100.0f;
  NetCar_Extrapolate(c);
  EXPECT_NEAR(c->position.x, 2100.0f - kCarNetMaxRoadSteps, 2.0f);
}
