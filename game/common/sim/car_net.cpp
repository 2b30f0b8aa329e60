/*
 * Sends a car's motion as a fixed-size record and moves the replicas of remote cars by the records
 * that arrive. Receiving only checks a record and stores it in the car's inbox under a lock; the
 * main thread later copies it into car->net, so the car itself is touched on one thread. From
 * there a replica is either extrapolated from its last record to the current race tick and blended
 * towards the result, or handed to the AI while records come too late. The race tick and world
 * size reach the receiving side through atomics, which the main thread has to keep publishing.
 */
#include "game/common/sim/car_net.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_math.h"
#include "game/common/sim/car_objects.h"
#include "game/common/sim/car_sim.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/fixed.h"

using namespace csim;

namespace {

// A quaternion component of 1.0 is stored as 16384, so a 16-bit word holds values from -2.0 to
// just under 2.0.
constexpr float kQuatOne = 16384.0f;
// Accepted squared length of a received quaternion, in units of 1.0.
constexpr float kQuatMinSq = 0.25f, kQuatMaxSq = 2.25f;
// Bounds of positions while no world is loaded.
constexpr float kNoWorldHalfSize = 100000.0f;
// Latencies are in race ticks, and the motion code counts 64 ticks as one second. The fifth late
// state in a row triggers a snap, while a single one above kVeryLateLatency does so at once.
constexpr int32_t kLateLatency = 64;
constexpr int32_t kVeryLateLatency = 128;
constexpr int32_t kLateStatesForSnap = 4;
// Lower than kLateLatency on purpose: a latency from 32 to 64 counts as neither late nor good and
// resets both counters, so a car near one limit doesn't flip between the two modes.
constexpr int32_t kGoodLatency = 32;
constexpr int32_t kGoodStatesToRecover = 8;
constexpr float kJumpDistance = 20.0f;
constexpr int32_t kExtrapolationLimit = 256;
constexpr float kCatchUpJump = 250.0f;

// One inbox per setup car: the newest record stored by the receive thread.
struct Inbox {
  std::mutex lock;
  CarNetRecord record;
  // Outlives the main thread's pickup of the record, so a repeated or older record is still
  // recognised when the inbox is empty.
  int32_t lastTick = 0;              // under lock
  std::atomic<bool> pending{false};  // a record waits for the main thread
};
Inbox gInbox[kCarMaxSetupCars];

// Copies for the receive thread, which thus never reads the race tick or the world tree itself.
std::atomic<int32_t> gNowTick{0};
std::atomic<float> gWorldHalfSize{kNoWorldHalfSize};

// Rounds and then clamps, so a value out of range sticks at the limit instead of wrapping to the
// opposite sign. For example -2.5 becomes -3 and 40000 becomes 32767.
int16_t Saturate16(double v) {
  double r = v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);  // half away from zero
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

int32_t Fixed16(float v) { return static_cast<int32_t>(std::lround(static_cast<double>(v) * 65536.0)); }

Mat3 MatrixOfQuat(const int16_t q[4]) {
  int32_t m16[9];
  NetCar_QuatToMatrix(q, m16);
  Mat3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = static_cast<float>(m16[i]) * (1.0f / 65536.0f);
  return m;
}

// Velocity travels in hundredths, so 1250 means 12.5 and the largest component is 327.67.
Vec3 NetVelocity(const CarNetState& n) {
  return V3(n.velocity[0] * 0.01f, n.velocity[1] * 0.01f, n.velocity[2] * 0.01f);
}
Vec3 NetPosition(const CarNetState& n) { return V3(n.position[0], n.position[1], n.position[2]); }

// The lap fraction of a node: its place within its section's share of the
// lap.
float NodeLapFraction(const SimPath& path, int node) {
  float start = 0, end = 0;
  int count = 1, first = 0;
  path.GetSectionInfo(node, &start, &end, &count, &first);
  if (count <= 0) count = 1;
  // With a section from 0.2 to 0.3 that has 10 nodes starting at node 40, node 45 gives 0.2 + 0.1
  // * 5 / 10 = 0.25.
  return start + (end - start) * static_cast<float>(node - first) / static_cast<float>(count);
}

void ClearSuspension(Car_tObj* car) {
  for (CarWheel& w : car->wheels) w.suspension = 0;
}

// Rests the car on the ground under it.
void ContactAndLower(Car_tObj* car) {
  // The contact step has to run first because it measures car->clearance. A negative clearance,
  // meaning points below the ground plane, raises the car.
  Vec3 n{};
  CarSim_GroundContact(car, &n);
  car->position.y -= car->clearance;
  car->clearance = 0;
  ClearSuspension(car);
}

}  // namespace

// ---- the record ----

void NetCar_MatrixToQuat(const int32_t m16[9], int16_t out[4]) {
  // All in 16.16: the library's table square root and 64-bit quotients.
  auto m = [&](int r, int c) { return int64_t{m16[3 * r + c]}; };
  // The sums are formed in 64 bits and clamped here, because the fixed-point library functions
  // take 32-bit words.
  auto word = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  // Half the square root of v (a negative v counts as 0).
  auto halfRoot = [&](int64_t v) { return FIXED_sqrt(word(v < 0 ? 0 : v)) / 2; };
  // n / k, with k = 4 x the component found by the root (1.0 when that is 0).
  auto over = [&](int64_t n, int32_t root) {
    int32_t rest = 0;
    return FIXED_divmod(word(n), root > 0 ? 4 * root : 65536, &rest);
  };
  int32_t x, y, z, w;
  const int64_t trace = m(0, 0) + m(1, 1) + m(2, 2);
  // Each branch takes the root of a component known to be large and divides by it, which keeps the
  // quotients accurate; a positive trace means w is above one half. The identity has trace 3.0, so
  // w = sqrt(4.0) / 2 = 1.0 and the other three are 0. The differences and sums match the signs in
  // NetCar_QuatToMatrix, so change both together.
  if (trace > 0) {
    w = halfRoot(65536 + trace);
    x = over(m(1, 2) - m(2, 1), w);
    y = over(m(2, 0) - m(0, 2), w);
    z = over(m(0, 1) - m(1, 0), w);
  } else if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2)) {
    x = halfRoot(65536 + m(0, 0) - m(1, 1) - m(2, 2));
    w = over(m(1, 2) - m(2, 1), x);
    y = over(m(0, 1) + m(1, 0), x);
    z = over(m(2, 0) + m(0, 2), x);
  } else if (m(1, 1) >= m(2, 2)) {
    y = halfRoot(65536 - m(0, 0) + m(1, 1) - m(2, 2));
    w = over(m(2, 0) - m(0, 2), y);
    x = over(m(0, 1) + m(1, 0), y);
    z = over(m(1, 2) + m(2, 1), y);
  } else {
    z = halfRoot(65536 - m(0, 0) - m(1, 1) + m(2, 2));
    w = over(m(0, 1) - m(1, 0), z);
    x = over(m(2, 0) + m(0, 2), z);
    y = over(m(1, 2) + m(2, 1), z);
  }
  // 16.16 results, shifted right by 2 (1.0 = 16384).
  const int32_t q[4] = {x, y, z, w};
  // Clamped before narrowing, so a component that comes out too large cannot change sign.
  for (int i = 0; i < 4; ++i) {
    const int32_t f = q[i] >> 2;
    out[i] = static_cast<int16_t>(f > INT16_MAX ? INT16_MAX : f < INT16_MIN ? INT16_MIN : f);
  }
}

// Writes the body axes as rows, the layout of Car_tObj's body. A quaternion that is not quite of
// unit length gives a matrix that is not orthonormal, so the replica code orthonormalises after
// using it.
void NetCar_QuatToMatrix(const int16_t q[4], int32_t m[9]) {
  const int64_t x = q[0], y = q[1], z = q[2], w = q[3];
  // Products of 14-bit components carry 28 fraction bits: >> 12 gives 16.16.
  auto f = [](int64_t v) { return static_cast<int32_t>(v >> 12); };
  // A half turn about x has x = 16384: 2 * x * x >> 12 is 131072, so m[4] and m[8] become -65536,
  // that is -1.0. The products need 64 bits, since twice the sum of two squares can pass the
  // 32-bit range.
  m[0] = 65536 - f(2 * (y * y + z * z));
  m[1] = f(2 * (x * y + w * z));
  m[2] = f(2 * (x * z - w * y));
  m[3] = f(2 * (x * y - w * z));
  m[4] = 65536 - f(2 * (x * x + z * z));
  m[5] = f(2 * (y * z + w * x));
  m[6] = f(2 * (x * z + w * y));
  m[7] = f(2 * (y * z - w * x));
  m[8] = 65536 - f(2 * (x * x + y * y));
}

// The order and widths of these writes are the wire format and must match the reads in
// CarNet_UnpackState.
void CarNet_PackState(const Car_tObj* car, uint8_t out[kCarNetRecordSize]) {
  int32_t m16[9];
  for (int i = 0; i < 9; ++i) m16[i] = Fixed16(car->body.m[i]);
  int16_t q[4];
  NetCar_MatrixToQuat(m16, q);
  ByteWriter w;
  w.u8(static_cast<uint8_t>(car->steer));
  // The receiver lowers the car onto its ground only when this byte is 0, so a jumping car keeps
  // its height there.
  w.u8(car->clearance > 0.5f ? 1 : 0);
  w.u8(car->brake);
  w.u8(car->actionByte);
  w.i32(CarSim_RaceTick());
  // Sent in thousandths; NetCar_Extrapolate multiplies by 0.001 to undo it.
  w.i16(Saturate16(static_cast<double>(car->angularVelocity.y) * 1000.0));
  for (int16_t c : q) w.i16(c);
  w.i16(Saturate16(static_cast<double>(car->velocity.x) * 100.0));
  w.i16(Saturate16(static_cast<double>(car->velocity.y) * 100.0));
  w.i16(Saturate16(static_cast<double>(car->velocity.z) * 100.0));
  w.f32(car->position.x);
  w.f32(car->position.y);
  w.f32(car->position.z);
  // The writes above add up to 36 bytes, and the copy relies on the writer holding at least
  // kCarNetRecordSize bytes.
  std::memcpy(out, w.buffer().data(), kCarNetRecordSize);
}

// Fills a local record and copies it to out only after every check has passed, so a refused record
// leaves out unchanged.
bool CarNet_UnpackState(const uint8_t* bytes, size_t size, CarNetRecord* out) {
  if (!bytes || size != kCarNetRecordSize) {
    KILN_WARNING("CarNet_UnpackState - a car-state record has %zu bytes, not %zu\n", bytes ? size : 0,
                 kCarNetRecordSize);
    return false;
  }
  ByteReader r(bytes, size);
  CarNetRecord rec;
  rec.steer = r.i8();
  rec.airborne = r.u8();
  rec.brake = r.u8();
  rec.action = r.u8();
  rec.tick = r.i32();
  rec.yawRate = r.i16();
  for (int16_t& c : rec.orientation) c = r.i16();
  for (int16_t& c : rec.velocity) c = r.i16();
  for (float& c : rec.position) c = r.f32();
  if (!r.ok()) {
    KILN_WARNING("CarNet_UnpackState - the car-state record is truncated\n");
    return false;
  }
  // This has to come before the world bounds test in NetCar_ReceiveState: a NaN compares false
  // with any limit and would pass there.
  for (float c : rec.position)
    if (!std::isfinite(c)) {
      KILN_WARNING("CarNet_UnpackState - the car-state record's position is not a number\n");
      return false;
    }
  // The squared limits accept lengths from 0.5 to 1.5, which leaves ample room for rounding but
  // refuses an all-zero quaternion.
  float lenSq = 0.0f;
  for (int16_t c : rec.orientation) lenSq += (c / kQuatOne) * (c / kQuatOne);
  if (lenSq < kQuatMinSq || lenSq > kQuatMaxSq) {
    KILN_WARNING("CarNet_UnpackState - the car-state record's orientation is not a unit quaternion\n");
    return false;
  }
  *out = rec;
  return true;
}

// ---- receiving ----

CarNetReceive NetCar_ReceiveState(int32_t carNumber, const uint8_t* bytes, size_t size) {
  if (carNumber < 0 || carNumber >= kCarMaxSetupCars) {
    KILN_WARNING("NetCar_ReceiveState - car %d is not one of the race's cars\n", carNumber);
    return kCarNetRefused;
  }
  // All checks run before the inbox is locked, so a refused record changes neither the stored
  // record nor lastTick.
  CarNetRecord rec;
  if (!CarNet_UnpackState(bytes, size, &rec)) return kCarNetRefused;
  const float half = gWorldHalfSize.load(std::memory_order_relaxed);
  for (float c : rec.position)
    if (std::fabs(c) > half) {
      KILN_WARNING("NetCar_ReceiveState - car %d's position (%g, %g, %g) lies outside the world\n", carNumber,
                   static_cast<double>(rec.position[0]), static_cast<double>(rec.position[1]),
                   static_cast<double>(rec.position[2]));
      return kCarNetRefused;
    }
  // Widened to 64 bits so that adding the margin cannot overflow. A tick far in the future must
  // not get in, because it would raise lastTick and make every genuine later record stale.
  const int64_t now = gNowTick.load(std::memory_order_relaxed);
  if (static_cast<int64_t>(rec.tick) > now + kCarNetMaxTicksAhead) {
    KILN_WARNING("NetCar_ReceiveState - car %d's state of tick %d is ahead of race tick %lld\n", carNumber,
                 rec.tick, static_cast<long long>(now));
    return kCarNetRefused;
  }
  Inbox& in = gInbox[carNumber];
  std::lock_guard<std::mutex> g(in.lock);
  // Drops duplicates and records that arrive out of order. As lastTick starts at 0, a record needs
  // a tick of at least 1.
  if (rec.tick <= in.lastTick) return kCarNetStale;
  in.lastTick = rec.tick;
  // Overwrites a record the main thread has not taken yet, as only the newest state matters.
  in.record = rec;
  in.pending.store(true, std::memory_order_release);
  return kCarNetStored;
}

// ---- main thread ----

void CarNet_ResetAll() {
  // lastTick has to go back to 0, or a race whose ticks start low again would have its records
  // refused as stale.
  for (Inbox& in : gInbox) {
    std::lock_guard<std::mutex> g(in.lock);
    in.record = CarNetRecord{};
    in.lastTick = 0;
    in.pending.store(false, std::memory_order_release);
  }
  CarNet_PublishRaceState();
}

void CarNet_PublishRaceState() {
  gNowTick.store(CarSim_RaceTick(), std::memory_order_relaxed);
  const WTree* tree = WorldCollision_Tree();
  // Without a world tree a wide fixed bound stands in, so records can still be checked.
  gWorldHalfSize.store(tree ? tree->Params().halfSize : kNoWorldHalfSize, std::memory_order_relaxed);
}

// Returns true only when a newer record was copied into car->net. A record that is dropped further
// down has still been taken out of the inbox.
bool NetCar_ServiceState(Car_tObj* car) {
  if (car->carNumber < 0 || car->carNumber >= kCarMaxSetupCars) return false;
  Inbox& in = gInbox[car->carNumber];
  // Avoids the lock when nothing waits. A record stored just after this test is picked up by the
  // next call.
  if (!in.pending.load(std::memory_order_acquire)) return false;
  CarNetRecord R;
  {
    std::lock_guard<std::mutex> g(in.lock);
    R = in.record;
    // Cleared under the same lock as the copy, so a record stored right afterwards sets the flag
    // again and is not lost.
    in.pending.store(false, std::memory_order_relaxed);
  }
  CarNetState& n = car->net;
  // This machine's own car is driven here, never by records.
  if (R.tick <= n.tick || (gGameSetup.numCars > 0 && car->carNumber == gGameSetup.localCar)) return false;
  // A tick of 0 marks a car that has had no record yet, which holds because accepted ticks are at
  // least 1.
  const bool first = n.tick == 0;
  n.steer = R.steer;
  n.airborne = R.airborne;
  n.brake = R.brake;
  n.action = R.action;
  n.tick = R.tick;
  n.yawRate = R.yawRate;
  std::memcpy(n.orientation, R.orientation, sizeof n.orientation);
  std::memcpy(n.velocity, R.velocity, sizeof n.velocity);
  std::memcpy(n.position, R.position, sizeof n.position);
  // The absolute difference makes a record from ahead of this machine's tick count as latency too;
  // it is kept at 1 or more.
  const int64_t late = std::llabs(static_cast<int64_t>(CarSim_RaceTick()) - R.tick);
  n.latency = static_cast<int32_t>(late < 1 ? 1 : (late > INT32_MAX ? INT32_MAX : late));
  n.extrapolations = 0;
  // Running average with one eighth weight for the new value: an average of 8 and a latency of 40
  // give (40 + 56) / 8 = 12.
  n.latencyAvg = static_cast<int32_t>((static_cast<int64_t>(n.latency) + 7 * static_cast<int64_t>(n.latencyAvg)) / 8);
  if (n.latency > kLateLatency) {
    ++n.lateCount;
    if (n.lateCount > kLateStatesForSnap || n.latency > kVeryLateLatency) {
      // Snaps only on entering the pending state; further late records leave the car to the AI
      // instead of jerking it each time.
      if (!n.snapPending) NetCar_Snap(car);
      n.snapPending = 1;
    }
  } else {
    n.lateCount = 0;
  }
  if (n.latency < kGoodLatency) {
    ++n.goodCount;
    if (n.goodCount > kGoodStatesToRecover) n.snapPending = 0;
  } else {
    n.goodCount = 0;
  }
  if (first) car->netDriven = 1;
  return true;
}

// Takes over the velocity and orientation of the last record but leaves the position where it is,
// so the car does not jump.
void NetCar_Snap(Car_tObj* car) {
  car->netDriven = 1;
  car->velocity = NetVelocity(car->net);
  car->body = MatrixOfQuat(car->net.orientation);
  MatrixOrthonormalize(&car->body);
  Car_UpdateTrackPosition(car);
  car->ai.trackFollow = 0;
  car->locator.section = -1;
  CarSim_UpdateWorldPoints(car);
}

// Stands the car on the ground at its present place, keeping its heading. Callers set the
// position, body and velocity first, since all three are read here.
void NetCar_Settle(Car_tObj* car) {
  Car_UpdateTrackPosition(car);
  const Vec3 up = car->groundUp;
  // The two cross products project the old forward axis onto the ground plane. On a slope right
  // comes out shorter than 1, which the orthonormalising below corrects.
  const Vec3 right = Cross(up, Row(car->body, 2));
  const Vec3 fwd = Cross(right, up);
  car->body = FromRows(right, up, fwd);
  MatrixOrthonormalize(&car->body);
  car->orthoCountdown = 32;
  car->planarSpeed = Octagonal(car->velocity.x, car->velocity.z);
  ContactAndLower(car);
  car->ai.trackFollow = 0;
  car->locator.section = -1;
  CarSim_UpdateWorldPoints(car);
}

// Moves the car towards a target pose: beyond kJumpDistance it takes the pose outright and
// settles, otherwise it closes part of the gap on each call.
void NetCar_ApplyState(Car_tObj* car, float w, const Vec3& P, const Vec3& V, const Mat3& M) {
  const Vec3 d = P - car->position;
  const float dist = Length(d);
  if (dist > kJumpDistance) {
    car->angularVelocity = V3(0, w, 0);
    car->velocity = V;
    car->body = M;
    car->position = P;
    NetCar_Settle(car);
    return;
  }
  car->planarSpeed = Octagonal(V.x, V.z);
  // The share grows with the gap and the two formulas meet at 6: 0.08 up to there, 0.2 at 15,
  // about 0.27 at 20.
  car->position += d * (dist > 6.0f ? 0.013333333f * dist : 0.08f);
  // Mixing is only done for headings less than a quarter turn apart; between opposed axes the
  // weighted sum would shrink towards zero and lose its direction.
  if (Dot(Row(car->body, 2), Row(M, 2)) >= 0.0f) {
    for (int i = 0; i < 9; ++i) car->body.m[i] = 0.8f * car->body.m[i] + 0.2f * M.m[i];
  } else {
    car->body = M;
  }
  MatrixOrthonormalize(&car->body);
  car->orthoCountdown = 32;
}

// Starts from the last record on each call, not from the previous extrapolation, so errors do not
// pile up between records.
void NetCar_Extrapolate(Car_tObj* car) {
  CarNetState& n = car->net;
  Vec3 V = NetVelocity(n);
  Vec3 P = NetPosition(n);
  const float w = n.yawRate * 0.001f;
  Mat3 M = MatrixOfQuat(n.orientation);
  // Negative when the record is ahead of this machine's tick; the motion below then runs
  // backwards.
  const int32_t t = CarSim_RaceTick() - n.tick;
  ++n.extrapolations;

  const float g = w / 64.0f;  // turns per tick
  const float ft = static_cast<float>(t);
  Mat3 turn;
  // The velocity is turned by half the angle, because the average heading over the interval stands
  // for the whole curved path.
  CarSim_RotationFromAngles(&turn, 0.0f, -ft / 2.0f * g, 0.0f);
  V = ToWorld(turn, V);
  // With 32 ticks elapsed and a speed of 20 the point moves 20 * 32 / 64 = 10.
  P += V * (ft / 64.0f);
  CarSim_RotationFromAngles(&turn, 0.0f, ft * g, 0.0f);
  MAT3_multiply(&M, &turn, &M);

  // A point off the road walks towards the path until it is on it, then two
  // steps further; the walk is bounded.
  TrackLocator probe = car->locator;
  // The probe is a copy, so searching for the road leaves the car's own locator alone.
  probe.UpdatePathNode(P);
  probe.Update(P, true);
  const SimPath* path = SimPath_Get();
  if ((probe.surface & 15) == 0 && path && probe.node >= 0 && probe.node < path->nodeCount) {
    const Vec3 target = path->nodes[probe.node].position;
    int after = -1;
    // after is -1 while searching, becomes 2 on reaching the road and counts down to 0, which ends
    // the loop. Each step is one unit long, so kCarNetMaxRoadSteps also limits the distance
    // walked.
    for (int32_t s = 0; s < kCarNetMaxRoadSteps && after != 0; ++s) {
      const Vec3 u = NormaliseMul(target - P);
      if (IsZero(u)) break;
      P += u;
      if (after > 0) {
        --after;
        continue;
      }
      probe.Update(P, true);
      if ((probe.surface & 15) != 0) after = 2;
    }
  }

  NetCar_ApplyState(car, w, P, V, M);
  car->requestedGear = 1;
  car->gear = 1;
  car->ai.speed = Length(V);
  // Runs after the blend because it measures the ground under the new position; the world points
  // are then rebuilt, as the car has moved.
  if (n.airborne == 0) ContactAndLower(car);
  CarSim_UpdateWorldPoints(car);
  // More than four seconds without a fresh record gives the car to the AI from the next
  // NetCar_OrientationStep on.
  if (t > kExtrapolationLimit || t < -kExtrapolationLimit) n.snapPending = 1;
}

void NetCar_AICatchUp(Car_tObj* car) {
  CarNetState& n = car->net;
  const Vec3 V = NetVelocity(n);
  const Vec3 P = NetPosition(n);
  const int32_t t = CarSim_RaceTick() - n.tick;
  ++n.extrapolations;
  const SimPath* path = SimPath_Get();
  if (!path || path->nodeCount <= 0 || path->lapLength <= 0) return;
  TrackLocator probe = car->locator;
  probe.UpdatePathNode(P);
  const int node = probe.node;
  if (node < 0 || node >= path->nodeCount) return;
  const Vec3 F = path->nodes[node].forward;
  const float e = Dot(F, V);
  // Lap length in world units, counting 6 per path node; the division by 6 further down turns a
  // gap back into nodes.
  const float L6 = 6.0f * static_cast<float>(path->lapLength);
  const int own = car->locator.node >= 0 && car->locator.node < path->nodeCount ? car->locator.node : node;
  // The gap along the track from the replica to where its owner should be now, positive when the
  // owner is ahead. With L6 = 6000, fractions 0.50 and 0.49, e = 30 and t = 64, it is (0.50 +
  // 0.005 - 0.49) * 6000 = 90.
  const float g = (NodeLapFraction(*path, node) + e * static_cast<float>(t) / 64.0f / L6 -
                   NodeLapFraction(*path, own)) *
                  L6;
  if (std::fabs(g) > kCatchUpJump) {
    const int m = path->StepNode(node, static_cast<int>(std::lround(g / 6.0f)), -1);
    const Vec3 mf = m >= 0 && m < path->nodeCount ? path->nodes[m].forward : F;
    car->angularVelocity = V3(0, 0, 0);
    car->velocity = mf * e;
    SetRow(car->body, 2, mf);
    car->position = P;
    NetCar_Settle(car);
  } else if (g < 0.0f) {
    // The replica is ahead of its owner: it brakes.
    const float u = Dot(F, car->velocity);
    // No braking once the replica is slower than its owner by more than half the gap: with a gap
    // of 8 and an owner at 30, a replica at 25 rolls on and one at 27 brakes. A nearly standing
    // pair more than 5 apart is left alone too.
    if ((std::fabs(e - u) >= 1.0f || std::fabs(u) >= 1.0f || -g <= 5.0f) && !(e - u > -g / 2.0f)) {
      const long b = std::lround(std::fmax(-g, 10.0f) * 25.5f);
      const uint8_t brake = static_cast<uint8_t>(b > 255 ? 255 : b);
      car->ai.brake = brake;
      car->ai.throttle = static_cast<uint8_t>(car->ai.throttle > brake ? car->ai.throttle - brake : 0);
    }
  }
}

// Publishes before any early return, so the receiving side's limits stay current even for cars
// that no record drives.
void NetCar_OrientationStep(Car_tObj* car) {
  CarNet_PublishRaceState();
  if (gGameSetup.commsPositional == 0) return;
  NetCar_ServiceState(car);
  if (!car->netDriven) return;
  if (NetSession_GetLinkQuality(car->carNumber) > 2) return;
  // While a snap is pending the AI drives and extrapolation is skipped, so the two never move the
  // car in the same step.
  if (car->net.snapPending) {
    car->aiDrive = 1;
  } else {
    car->aiDrive = 0;
    if (car->net.tick != 0) NetCar_Extrapolate(car);
  }
}
