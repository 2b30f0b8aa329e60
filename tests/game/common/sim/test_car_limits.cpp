// Car values under hostile set-ups: tuning keys and part values far outside
// anything a frontend offers keep a car finite, and the damage words of the
// set-up are read as the float bit patterns they carry.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_testrace.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/save_bytes.h"

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::warning_contains;

namespace {

// Converts to 16.16 fixed point, the form of the tuning keys: Fix(-3.5) gives -229376. The
// magnitude must stay below 32768, or the product no longer fits an int32_t and the conversion is
// undefined; the 30000 used below becomes 1966080000, which still fits.
constexpr int32_t Fix(double v) { return static_cast<int32_t>(v * 65536.0); }

// Collects the single floats by address, then walks the per-gear arrays and the torque table. The
// list is kept by hand, so a float added to CarSpecs goes unchecked until it is entered here.
bool AllFinite(const CarSpecs& s) {
  const float* f[] = {&s.mass, &s.wheelbase, &s.topSpeed, &s.grip, &s.finalDrive,
                      &s.brakeForce, &s.brakeBias, &s.frontWeightShare, &s.frontDriveShare,
                      &s.pitchDamping, &s.rollDamping, &s.pitchStiffness, &s.rollStiffness,
                      &s.pitchCompliance, &s.rollCompliance, &s.rideHeight, &s.suspensionTravel,
                      &s.frontDownforce, &s.rearDownforce, &s.toe, &s.aiSteerGain,
                      &s.tyreCircumference, &s.invMaxRpm, &s.dragCoeff, &s.yawToAxle,
                      &s.invYawToAxle, &s.invGrip};
  for (const float* v : f)
    if (!std::isfinite(*v)) return false;
  // Runs over all the slots, not just the first gearCount, so slots of unused gears must hold
  // finite numbers too.
  for (int i = 0; i < kCarGearSlots; ++i)
    if (!std::isfinite(s.gearRatio[i]) || !std::isfinite(s.speedPerRpm[i]) ||
        !std::isfinite(s.gearForce[i]) || !std::isfinite(s.invGearTopSpeed[i]))
      return false;
  for (float t : s.torque)
    if (!std::isfinite(t)) return false;
  return true;
}

// Values the simulation divides by or uses as fractions.
void ExpectUsable(const CarSpecs& s, const char* what) {
  // Finiteness is tested separately because plus infinity would pass the lower-bound checks below.
  // These are EXPECT checks, so one run reports each value that is off, not only the first.
  EXPECT_TRUE(AllFinite(s)) << what;
  EXPECT_GT(s.grip, 0.0f) << what;
  EXPECT_GT(s.pitchStiffness, 0.0f) << what;
  EXPECT_GT(s.rollStiffness, 0.0f) << what;
  // Zero is allowed here, unlike for the values above: a negative travel ends at exactly 0, as
  // NegativeSuspensionTravelIsReportedAndBounded expects.
  EXPECT_GE(s.suspensionTravel, 0.0f) << what;
  EXPECT_GE(s.rollCompliance, 0.0f) << what;
  EXPECT_GT(s.mass, 0.0f) << what;
  EXPECT_GT(s.topSpeed, 0.0f) << what;
  // These four are fractions, so both ends are checked; 0 and 1 themselves are allowed.
  for (float v : {s.pitchDamping, s.rollDamping, s.brakeBias, s.frontWeightShare}) {
    EXPECT_GE(v, 0.0f) << what;
    EXPECT_LE(v, 1.0f) << what;
  }
}

// One tuning change and the label printed when it fails. The setter is a plain function pointer,
// so the lambdas in the table must not capture anything.
struct KeyCase {
  const char* name;
  void (*set)(GameSetupCar*);
};

// Each setter writes only its own keys and leaves the rest of the set-up as SetCars made it. The
// values go close to the ends of the 16.16 range or to negative amounts; -3.5 for the final ratio
// is the reference car's final drive of 3.5 with its sign turned.
const KeyCase kKeyCases[] = {
    {"SUSPENSIONTRAVEL -1000", [](GameSetupCar* c) { c->suspensionTravel = Fix(-1000); }},
    {"SUSPENSIONTRAVEL -30000", [](GameSetupCar* c) { c->suspensionTravel = Fix(-30000); }},
    {"SUSPENSIONTRAVEL 30000", [](GameSetupCar* c) { c->suspensionTravel = Fix(30000); }},
    {"SHOCKRATE -2", [](GameSetupCar* c) { c->shockRate = Fix(-2); }},
    {"SHOCKRATE -11", [](GameSetupCar* c) { c->shockRate = Fix(-11); }},
    {"SHOCKRATE 30000", [](GameSetupCar* c) { c->shockRate = Fix(30000); }},
    {"RIDEHEIGHT -1000/6", [](GameSetupCar* c) { c->rideHeight = Fix(-1000.0 / 6.0); }},
    {"RIDEHEIGHT 30000", [](GameSetupCar* c) { c->rideHeight = Fix(30000); }},
    {"TIREPRESSURE -30/-30", [](GameSetupCar* c) {
       c->frontTirePressure = Fix(-30);
       c->rearTirePressure = Fix(-30);
     }},
    {"TIREPRESSURE -264/0", [](GameSetupCar* c) {
       c->frontTirePressure = Fix(-264);
       c->rearTirePressure = 0;
     }},
    {"DOWNFORCE -250/-250", [](GameSetupCar* c) {
       c->frontDownforce = Fix(-250);
       c->rearDownforce = Fix(-250);
     }},
    {"FINALRATIO -3.5", [](GameSetupCar* c) { c->finalRatio = Fix(-3.5); }},
    {"BRAKEBIAS -30000", [](GameSetupCar* c) { c->brakeBias = Fix(-30000); }},
    {"every key at its minimum", [](GameSetupCar* c) {
       // The smallest int32_t stands for -32768.0 in 16.16 and has no positive counterpart, so
       // code that negates the raw word would overflow. All the keys take it at once, which also
       // tries out their combinations.
       int32_t* keys[] = {&c->frontDownforce, &c->rearDownforce, &c->brakeBias, &c->rideHeight,
                          &c->suspensionTravel, &c->steeringToe, &c->shockRate,
                          &c->frontTirePressure, &c->rearTirePressure, &c->finalRatio,
                          &c->reverseRatio};
       for (int32_t* k : keys) *k = std::numeric_limits<int32_t>::min();
       for (int32_t& g : c->gearRatio) g = std::numeric_limits<int32_t>::min();
     }},
};

}  // namespace

// One race object serves all the cases. In each round SetCars comes first, because it puts the car
// back to neutral; the key is written after that and before Start, which builds the specs from the
// set-up.
TEST(CarLimits, AnyTuningKeyKeepsTheCarFiniteOnTheTrack) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  for (const KeyCase& c : kKeyCases) {
    race.SetCars(1);
    c.set(&gGameSetup.cars[0]);
    clear_errors();
    clear_warnings();
    // An ASSERT, since the lines below use the specs and the car that a successful Start provides.
    // A failure here ends the whole test, so the later keys are not tried.
    ASSERT_TRUE(race.Start()) << c.name;
    ExpectUsable(*race.car(0)->specs, c.name);
    // Full throttle, then braking while steering: the car stays finite.
    race.car(0)->controlFrame = tools::CarFrame(20, 126, 0);
    // At 64 ticks a second this is 5 s of driving, and the 192 ticks below are 3 s of braking.
    race.Ticks(320);
    race.car(0)->controlFrame = tools::CarFrame(-40, 0, 126);
    race.Ticks(192);
    // Only the state after both runs is looked at here; the spec value test further down checks
    // each tick while the car slows.
    const Car_tObj* car = race.car(0);
    for (float p : {car->position.x, car->position.y, car->position.z})
      EXPECT_TRUE(std::isfinite(p)) << c.name;
    for (float v : {car->velocity.x, car->velocity.y, car->velocity.z})
      EXPECT_TRUE(std::isfinite(v)) << c.name;
  }
}

TEST(CarLimits, NegativeSuspensionTravelIsReportedAndBounded) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  race.SetCars(1);
  gGameSetup.cars[0].suspensionTravel = Fix(-1000);
  clear_errors();
  clear_warnings();
  ASSERT_TRUE(race.Start(false));
  EXPECT_TRUE(warning_contains("after parts and tuning is outside"));
  // An exact comparison is right because the value is the bound itself and not the result of a
  // calculation.
  EXPECT_EQ(race.car(0)->specs->suspensionTravel, 0.0f);
  // A neutral car reports nothing.
  race.SetCars(1);
  // The captured messages outlive a Start, so without clearing them the warning of the first car
  // would still be found and the check below would fail.
  clear_errors();
  clear_warnings();
  ASSERT_TRUE(race.Start(false));
  EXPECT_FALSE(warning_contains("after parts and tuning"));
}

TEST(CarLimits, HostilePartValuesKeepTheSpecsUsable) {
  // A NaN compares false with everything, so a limit written as two plain comparisons lets it
  // through. That is why NaN and infinity are tried beside the merely huge numbers.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct PartCase {
    int16_t type;
    float p, q, weight, drag;
  } cases[] = {
      {kPartBrakes, -3.0f, 0.0f, 0.0f, 0.0f},     {kPartSuspension4, -3.0f, -5000.0f, 0.0f, 0.0f},
      {kPartSuspension4, -4.0f, 0.0f, 0.0f, 0.0f}, {kPartSuspension5, -4.0f, 0.0f, 0.0f, 0.0f},
      {kPartSuspension5, -11.0f, 0.0f, 0.0f, 0.0f}, {kPartSuspension8, -3.0f, 0.0f, 0.0f, 0.0f},
      {kPartAero, -200.0f, -1e30f, 0.0f, 0.0f},    {kPartTyres, -3.0f, -3.0f, 0.0f, 0.0f},
      {kPartTyres, 1e30f, -1e30f, 0.0f, 0.0f},     {kPartTyres, nan, inf, 0.0f, 0.0f},
      {kPartOther7, 0.0f, 0.0f, -1e6f, -100.0f},   {kPartOther7, 0.0f, 0.0f, nan, nan},
      {kPartSuspension4, inf, inf, inf, inf},
  };
  for (const PartCase& c : cases) {
    Parts_tCarParts part = tools::MakeCarPart(1, c.type, "Hostile");
    part.valueP = c.p;
    part.valueQ = c.q;
    part.weight = c.weight;
    part.drag = c.drag;
    // The part sits in slot 0 and the other slots are null, so CarSpecs_Modify has to cope with
    // empty slots as well as with the part's values.
    Parts_tCarParts* parts[kCarPartSlots] = {&part};
    CarSpecs s{};
    const std::vector<uint8_t> bytes = tools::CarSimBytes(tools::ReferenceCarSpecs());
    // The specs are read afresh for each case, since CarSpecs_ConvertUnits and CarSpecs_Modify
    // change them in place. A second pass would convert values that are already converted and
    // carry over the previous part.
    ASSERT_TRUE(CarSpecs_Read(bytes.data(), bytes.size(), &s));
    GameSetupCar setup{};
    tools::SetReferenceSetupCar(&setup);
    CarSpecs_ConvertUnits(&s, setup);
    const float gripRatio = CarSpecs_Modify(&s, setup, parts);
    const std::string what = "type " + std::to_string(c.type) + " P " + std::to_string(c.p);
    ExpectUsable(s, what.c_str());
    // The grip ratio is returned and is not a field of the specs, so ExpectUsable does not cover
    // it.
    EXPECT_TRUE(std::isfinite(gripRatio)) << what;
  }
}

TEST(CarLimits, DamageWordsAreFloatBitPatterns) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  race.SetCars(1);
  // bit_cast stores the float's bits in the integer word: 12.5f becomes 0x41480000. An ordinary
  // conversion would store the number 12, whose bits read as a float are a tiny value close to
  // zero.
  gGameSetup.cars[0].damageZones[3] = std::bit_cast<int32_t>(12.5f);
  gGameSetup.cars[0].damageZones[4] = std::bit_cast<int32_t>(std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(race.Start(false));
  EXPECT_EQ(race.car(0)->damageZones[3], 12.5f);
  EXPECT_EQ(race.car(0)->damageZones[4], 0.0f);
  // Part wear: the installed part's word is a float too.
  race.SetCars(1);
  // partIndex holds the part's number in the parts table, not its position there; the index 0 is
  // the car's part slot, and partDamage uses the same slot.
  gGameSetup.cars[0].partIndex[0] = 101;  // the sample brakes
  gGameSetup.cars[0].partDamage[0] = std::bit_cast<int32_t>(37.5f);
  ASSERT_TRUE(race.Start(false));
  ASSERT_NE(race.car(0)->parts[0], nullptr);
  EXPECT_EQ(race.car(0)->parts[0]->number, 101);
  EXPECT_EQ(race.car(0)->parts[0]->wear, 37.5f);
  EXPECT_EQ(GameSetup_WordAsFloat(std::bit_cast<int32_t>(0.75f)), 0.75f);
  EXPECT_EQ(GameSetup_WordAsFloat(0x7F800000), 0.0f);  // infinity
}

TEST(CarLimits, SpecValuesThatPassTheReaderKeepTheCarFiniteAndDriving) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  struct SpecCase {
    const char* name;
    void (*set)(CarSpecs*);
    const char* reported;  // the value named in the warning; null: none
  } cases[] = {
      {"reference", [](CarSpecs*) {}, nullptr},
      {"drive force 3e38", [](CarSpecs* s) { s->driveForceScale = 3e38f; }, "driveForceScale"},
      {"drive force -3e38", [](CarSpecs* s) { s->driveForceScale = -3e38f; }, "driveForceScale"},
      {"engine brake -3e38", [](CarSpecs* s) { s->engineBrakeScale = -3e38f; }, "engineBrakeScale"},
      {"engine brake 3e38", [](CarSpecs* s) { s->engineBrakeScale = 3e38f; }, "engineBrakeScale"},
      {"tyre width 3e38", [](CarSpecs* s) { s->tyreWidth = 3e38f; }, "tyreWidth"},
      {"tyre aspect 3e38", [](CarSpecs* s) { s->tyreAspect = 3e38f; }, "tyreAspect"},
      {"rim 3e38", [](CarSpecs* s) { s->rimDiameter = 3e38f; }, "rimDiameter"},
      {"rim 1e-30", [](CarSpecs* s) { s->rimDiameter = 1e-30f; s->tyreAspect = 0.0f; }, "rimDiameter"},
      // Hard acceleration takes more than the whole load off the front wheels.
      {"centre of mass 2 m up", [](CarSpecs* s) { s->cgHeight = 200.0f; }, nullptr},
  };
  // Each case starts from a new reference spec, so the extreme values do not add up from one case
  // to the next.
  for (const SpecCase& c : cases) {
    CarSpecs spec = tools::ReferenceCarSpecs();
    c.set(&spec);
    // The value goes in through the car's spec file, so it also has to get past the reader's own
    // checks. The file must be written before Start, which loads it, and each case replaces the
    // one before.
    ASSERT_TRUE(TOOLS_savebytes(race.dir + "/sim/refcar.sim", tools::CarSimBytes(spec))) << c.name;
    race.SetCars(1);
    clear_errors();
    testing_support::clear_warnings();
    ASSERT_TRUE(race.Start()) << c.name;
    Car_tObj* car = race.car(0);
    ExpectUsable(*car->specs, c.name);
    EXPECT_TRUE(std::isfinite(car->specs->tyreCircumference)) << c.name;
    // The reference tyre is (0.45 x 2 x 225 + 17 x 25.4) mm x pi, about 1.99 m. The gear ratios
    // divide by this length, so a rim of 1e-30 with aspect 0 would make them explode if it were
    // used as it stands.
    EXPECT_GT(car->specs->tyreCircumference, 0.3f) << c.name;
    EXPECT_LT(car->specs->tyreCircumference, 11.0f) << c.name;
    const bool reported = error_contains("after parts and tuning") ||
                          testing_support::warning_contains("after parts and tuning");
    // Compared both ways: the cases with a null name must start without a report, so a limit drawn
    // too tight fails here too.
    EXPECT_EQ(reported, c.reported != nullptr) << c.name;
    if (c.reported) {
      // The trailing space makes the whole field name match, not just the beginning of a longer
      // one.
      const std::string text = std::string(c.reported) + " ";
      EXPECT_TRUE(error_contains(text) || testing_support::warning_contains(text)) << c.name;
    }
    // 5 s of full throttle move the car on (the reference car: 83 m; a
    // stuck one: under 1 m).
    const Vec3 start = car->position;
    car->controlFrame = tools::CarFrame(0, 126, 0);
    race.Ticks(320);
    // Height is left out, so a car that only falls or bounces does not count as driving.
    const float dx = car->position.x - start.x, dz = car->position.z - start.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 15.0f) << c.name;
    // Coasting (the engine brakes), then braking: every tick stays finite.
    bool finite = true;
    // The loop gives each control frame 192 ticks, 3 s, and gathers the outcome in one flag, so a
    // bad value is reported once and not on each later tick.
    for (uint32_t frame : {tools::CarFrame(0, 0, 0), tools::CarFrame(0, 0, 126)}) {
      car->controlFrame = frame;
      for (int t = 0; t < 192; ++t) {
        race.Tick();
        for (float v : {car->position.x, car->position.y, car->position.z, car->velocity.x, car->velocity.y,
                        car->velocity.z, car->rpm})
          finite = finite && std::isfinite(v);
      }
    }
    EXPECT_TRUE(finite) << c.name;
  }
}

// These words are finite, so the test for NaN and infinity does not stop them; they are limited to
// 0..100 instead. The value 100 lies on the bound and must pass unchanged and without a warning.
TEST(CarLimits, DamageWordsOutsideThePercentRangeAreBoundedAndTheCarStillDrives) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  struct Case {
    const char* name;
    int32_t word;
    float zone;  // expected, 0..100
    bool warned;
  } cases[] = {
      {"largest finite float", 0x7f7fffff, 100.0f, true},
      {"8388608", std::bit_cast<int32_t>(8388608.0f), 100.0f, true},
      {"-1e30", std::bit_cast<int32_t>(-1e30f), 0.0f, true},
      {"-0.5", std::bit_cast<int32_t>(-0.5f), 0.0f, true},
      {"100 (in range)", std::bit_cast<int32_t>(100.0f), 100.0f, false},
  };
  for (const Case& c : cases) {
    race.SetCars(1);
    // All zones get the same word, so the warning looked for below, for index 9, shows that the
    // check goes beyond the first zones.
    for (int32_t& z : gGameSetup.cars[0].damageZones) z = c.word;
    gGameSetup.cars[0].partIndex[0] = 101;  // the sample brakes
    gGameSetup.cars[0].partDamage[0] = c.word;
    testing_support::clear_warnings();
    ASSERT_TRUE(race.Start()) << c.name;
    Car_tObj* car = race.car(0);
    for (float z : car->damageZones) EXPECT_EQ(z, c.zone) << c.name;
    EXPECT_EQ(testing_support::warning_contains(".DAMAGEZONES[9] is"), c.warned) << c.name;
    EXPECT_EQ(testing_support::warning_contains(".PARTDAMAGE[0] is"), c.warned) << c.name;
    // A wrecked car still drives: 5 s of full throttle move it on.
    const Vec3 start = car->position;
    car->controlFrame = tools::CarFrame(0, 126, 0);
    race.Ticks(320);
    for (float p : {car->position.x, car->position.y, car->position.z})
      EXPECT_TRUE(std::isfinite(p)) << c.name;
    const float dx = car->position.x - start.x, dz = car->position.z - start.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 20.0f) << c.name;
  }
}

TEST(CarDriverInputs, ResetKeepsTheReverseLatch) {
  tools::CarTestRace race("proving");
  ASSERT_TRUE(race.ready);
  race.SetCars(1);
  gGameSetup.cars[0].transmission = 1;  // automatic
  ASSERT_TRUE(race.Start());
  Car_tObj* c = race.car(0);
  CarSim_SetRaceTick(600);
  struct Case {
    int32_t stuckTimer;
    int8_t requested;
    bool finished;
    int8_t latchAfter;
  } cases[] = {
      {40, 0, false, 1},  // a reset runs: the latch stays
      {0, 2, false, 0},   // the gear differs: cleared
      {40, 2, false, 0},  // the gear differs, even during a reset
      {0, 0, true, 0},    // finished: cleared
  };
  // The fields are set again for each case because CarSim_UpdateDriverInputs writes to the car.
  // The latch starts at 1, so a 0 afterwards means that this call cleared it. Gear 0 is reverse
  // and gear 2 is first.
  for (const Case& k : cases) {
    c->gear = 0;
    c->requestedGear = k.requested;
    c->reverseLatch = 1;
    c->stuckTimer = k.stuckTimer;
    c->race.finishState = k.finished ? 2 : 0;
    c->throttleInput = 0;
    c->brakeInput = 0;
    c->planarSpeed = 3.0f;
    CarSim_UpdateDriverInputs(c);
    EXPECT_EQ(c->reverseLatch, k.latchAfter) << k.stuckTimer << " " << int(k.requested);
  }
  // During the reset the latch makes the car back away (throttle 128).
  c->gear = c->requestedGear = 0;
  c->reverseLatch = 1;
  c->stuckTimer = 40;
  // The last case above left the car finished, which clears the latch, so this has to be undone
  // before the reset is tried again.
  c->race.finishState = 0;
  CarSim_UpdateDriverInputs(c);
  EXPECT_EQ(c->throttle, 128);
  EXPECT_EQ(c->brake, 0);
}

// The functions tested here take the track name and direction from the global set-up block, so
// each step sets those before it asks. The factors are table values returned unchanged, which is
// why they are compared exactly.
TEST(AISpecsTrack, GroupsFactorsAndSpeedSegments) {
  GameSetup_ClearBlock();
  // Groups by model, ignoring case; two race models join group 1 on "alps".
  struct Group {
    const char* model;
    int group;
  } groups[] = {{"CV10", 1}, {"cv14", 1}, {"CV16", 2}, {"CV30", 3}, {"CV40", 4},
                {"CVR1", 4}, {"refcar", 5}, {"", 5}};
  // The track name is empty at this point, so CVR1 is in group 4; on "alps" it moves to group 1
  // while CVR3 stays. Unknown and empty model names land in group 5.
  for (const Group& g : groups) EXPECT_EQ(AISpecs_ModelGroup(g.model), g.group) << g.model;
  strcpy(gGameSetup.trackName, "Alps");
  EXPECT_EQ(AISpecs_ModelGroup("CVR1"), 1);
  EXPECT_EQ(AISpecs_ModelGroup("CVR3"), 4);

  // The example row: "monaco1" forward.
  strcpy(gGameSetup.trackName, "MONACO1");
  gGameSetup.reverse = 0;
  const float byGroup[] = {1.175f, 1.22f, 1.275f, 1.325f, 1.5f};
  const char* models[] = {"CV10", "CV16", "CV24", "CV36", "refcar"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(AISpecs_TrackSpeedFactor(models[i]), byGroup[i]) << i;
  // The segments are filled as a side effect of AISpecs_TrackSpeedFactor, so they may only be read
  // after it has been called for the current track.
  const AITrackSpeedSegment* seg = AISpecs_TrackSpeedSegments();
  EXPECT_EQ(seg[0].firstNode, 30);
  EXPECT_EQ(seg[0].lastNode, 70);
  EXPECT_EQ(seg[0].factor, 1.15f);
  EXPECT_EQ(seg[4].firstNode, 200);
  EXPECT_EQ(seg[4].factor, 0.7f);
  EXPECT_EQ(seg[5].factor, 1.0f);
  EXPECT_EQ(AISpecs_LaneDivisor(), 12.0f);
  // A track without a row resets the segments and answers 1.0.
  strcpy(gGameSetup.trackName, "stadium");
  EXPECT_EQ(AISpecs_TrackSpeedFactor("CV10"), 1.0f);
  EXPECT_EQ(AISpecs_TrackSpeedSegments()[0].firstNode, 0);
  EXPECT_EQ(AISpecs_TrackSpeedSegments()[0].factor, 1.0f);

  // Car factors by track and direction.
  struct Car {
    const char* track;
    int reverse;
    const char* model;
    float factor;
  } cars[] = {
      {"castle", 0, "CVR2", 0.8f},    {"castle", 0, "CVT10", 0.85f}, {"castle", 1, "CV38", 0.9f},
      {"castle", 0, "CV10", 1.0f},    {"monaco2", 0, "cvr4", 0.85f}, {"monaco2", 0, "CV34", 0.925f},
      {"monaco3", 1, "CVT12", 1.1f},  {"monaco3", 0, "CVT12", 1.0f}, {"autobahn", 0, "CVR3", 0.85f},
      {"monaco1", 1, "CVR1", 0.85f},  {"monaco1", 0, "CVR1", 1.0f},  {"stadium", 0, "CVR1", 1.0f},
  };
  // The direction counts as well as the track: CVR1 on "monaco1" gets 0.85 in reverse and 1.0
  // forward. Pairs without an entry answer 1.0.
  for (const Car& c : cars) {
    strcpy(gGameSetup.trackName, c.track);
    gGameSetup.reverse = c.reverse;
    EXPECT_EQ(AISpecs_CarTrackFactor(c.model), c.factor) << c.track << " " << c.model;
  }
  EXPECT_TRUE(AISpecs_IsRaceClass("cvr3"));
  // The class is not decided by the prefix alone, as CVR5 is turned down although it starts like
  // the others.
  EXPECT_FALSE(AISpecs_IsRaceClass("CVR5"));
  // The block is global, so it is cleared to keep this track and direction from reaching tests
  // that run later in the same process.
  GameSetup_ClearBlock();
}
