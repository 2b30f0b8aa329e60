#include "frontend/common/cars/fe_playercar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "frontend/common/base/fe_datastream.h"
#include "game/common/app/setup_stream.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_parts_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"

namespace {

class PlayerCarTest : public FESampleParts {};

uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// An independent model of the per-car records: {code, car, value},
// {code, car, text packed four characters a word with its NUL, padded},
// {code, car, count, values}.
struct Expected {
  std::vector<uint32_t> w;
  void Int(uint32_t code, uint32_t car, uint32_t v) { w.insert(w.end(), {code, car, v}); }
  void Text(uint32_t code, uint32_t car, const std::string& t) {
    w.insert(w.end(), {code, car});
    const size_t words = (t.size() + 1 + 3) / 4;
    for (size_t k = 0; k < words; ++k) {
      uint32_t word = 0;
      for (size_t b = 0; b < 4; ++b) {
        const size_t i = k * 4 + b;
        if (i < t.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(t[i])) << (8 * b);
      }
      w.push_back(word);
    }
  }
  void List(uint32_t code, uint32_t car, const std::vector<uint32_t>& v) {
    w.insert(w.end(), {code, car, static_cast<uint32_t>(v.size())});
    w.insert(w.end(), v.begin(), v.end());
  }
};

// Records of a stream by code (the last of each code), decoded through the
// stream's own size rule.
std::map<int32_t, std::vector<uint32_t>> ByCode(const std::vector<uint32_t>& words) {
  std::map<int32_t, std::vector<uint32_t>> out;
  size_t at = 0;
  while (at < words.size() && words[at] != 0) {
    const int32_t n = GameSetup_RecordSize(&words[at], words.size() - at);
    if (n <= 0) break;
    out[static_cast<int32_t>(words[at])] = std::vector<uint32_t>(words.begin() + at + 2, words.begin() + at + n);
    at += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

// A new car: the model's standard parts fitted in part order, the default
// set-up also stored, a fresh market record.
TEST_F(PlayerCarTest, NewCarFromTheModel) {
  FEPlayerCar car;
  car.damage[2] = 9.0f;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 1, 2, 3, 4, 5, 6));
  std::vector<int> fitted, standard;
  for (const PartRecord& p : car.GetParts()) fitted.push_back(p->number);
  for (const PartRecord& p : car.GetStandardParts()) standard.push_back(p->number);
  EXPECT_EQ(standard, (std::vector<int>{106, 101, 102, 103, 105}));
  EXPECT_EQ(fitted, (std::vector<int>{106, 101, 102, 103, 105}));
  EXPECT_NE(car.GetParts()[0].get(), car.GetStandardParts()[0].get());
  EXPECT_EQ(car.owned, 1);
  EXPECT_EQ(car.damage[2], 0.0f);
  const float defaults[kPlayerCarSetupValues] = {50, 50, 50, 0, 0, 0, 1, 30, 30, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < kPlayerCarSetupValues; ++i) {
    EXPECT_EQ(car.setup[i], defaults[i]) << i;
    EXPECT_EQ(car.storedSetup[i], defaults[i]) << i;
  }
  // Resetting after storing keeps the stored set-up for restoring.
  car.setup[kSetupBrakeBias] = 62.0f;
  car.StoreSetup();
  car.ResetSetup();
  EXPECT_EQ(car.setup[kSetupBrakeBias], 50.0f);
  car.RestoreSetup();
  EXPECT_EQ(car.setup[kSetupBrakeBias], 62.0f);
}

// A standard part missing from the parts table drops the car with a
// warning; it never stops the program.
TEST_F(PlayerCarTest, MissingStandardPartDropsTheCar) {
  CarListEntry e = tools::ListWriter_RefCar();
  e.standard[2] = 999;
  FEPlayerCar car;
  EXPECT_FALSE(car.Init(e, 0, 0, 0, 0, 0, -1));
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warning_contains("standard part 999"));
}

// Car numbers: the smallest number no live car carries.
TEST_F(PlayerCarTest, CarNumbersReuseTheSmallestFree) {
  const size_t before = FEPlayerCar_LiveCount();
  auto a = std::make_unique<FEPlayerCar>(), b = std::make_unique<FEPlayerCar>();
  ASSERT_TRUE(a->Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  ASSERT_TRUE(b->Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  ASSERT_EQ(before, 0u);
  EXPECT_EQ(a->number, 0u);
  EXPECT_EQ(b->number, 1u);
  FEPlayerCar c;
  ASSERT_TRUE(c.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  EXPECT_EQ(c.number, 2u);
  a.reset();
  FEPlayerCar d;
  ASSERT_TRUE(d.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  EXPECT_EQ(d.number, 0u);
  EXPECT_EQ(FEPlayerCar_LiveCount(), 3u);
}

// The save record: the 1880-byte image, S, I and S + I {number, wear}
// pairs; two standard and three fitted parts make 1928 bytes, which load
// back to the same bytes.
TEST_F(PlayerCarTest, SaveLoadRoundTrip) {
  CarListEntry e = tools::ListWriter_RefCar();
  e.standardCount = 2;  // 106 and 101
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(e, 0xFF112233u, 0xFF445566u, 1, 2, 3, 4));
  Parts_Buy(*CarParts_FindPart(103), 1950, nullptr);
  Parts_Install(PartsMarket_Stock()[0].get(), car);
  car.GetParts()[0]->wear = 12.5f;
  car.damage[4] = 0.25f;
  car.mileage = 3000;
  ByteWriter w;
  car.Save(w);
  ASSERT_EQ(w.size(), 1928u);
  const std::vector<uint8_t>& b = w.buffer();
  auto i32 = [&](size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  EXPECT_EQ(i32(1652), static_cast<int32_t>(0xFF112233u));
  EXPECT_EQ(i32(1688), 3000);
  EXPECT_EQ(i32(1880), 2);
  EXPECT_EQ(i32(1884), 3);
  EXPECT_EQ(i32(1888), 106);  // the first standard part
  EXPECT_EQ(i32(1904), 106);  // the first fitted part, its wear after it
  EXPECT_EQ(static_cast<uint32_t>(i32(1908)), Bits(12.5f));

  FEPlayerCar back;
  ByteReader r(b.data(), b.size());
  ASSERT_TRUE(back.Load(r));
  EXPECT_EQ(back.number, car.number);
  EXPECT_EQ(back.GetParts().size(), 3u);
  ByteWriter again;
  back.Save(again);
  EXPECT_EQ(again.buffer(), b);
}

// Eighty cars saved back to back load back whole: the counts are bounded by
// the bytes, not by a fixed number of cars.
TEST_F(PlayerCarTest, EightyCarsInOneBlock) {
  ByteWriter w;
  for (int i = 0; i < 80; ++i) {
    FEPlayerCar car;
    ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), static_cast<uint32_t>(i), 0, 0, 0, 0, i));
    car.Save(w);
  }
  ByteReader r(w.buffer().data(), w.size());
  int loaded = 0;
  while (r.remaining() > 0) {
    FEPlayerCar car;
    ASSERT_TRUE(car.Load(r)) << loaded;
    EXPECT_EQ(car.raceNumber, loaded);
    ++loaded;
  }
  EXPECT_EQ(loaded, 80);
}

// Hostile save records are refused with a message and nothing read past
// their bytes; unknown part numbers stop the load.
TEST_F(PlayerCarTest, HostileSaveRecordsAreRefused) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  ByteWriter w;
  car.Save(w);
  const std::vector<uint8_t> good = w.buffer();
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    size_t cut;  // bytes dropped from the end
    const char* error;
  } cases[] = {
      {"standard count huge", 1880, 0x7FFFFFFF, 0, "do not fit"},
      {"fitted count negative", 1884, 0xFFFFFFFF, 0, "do not fit"},
      {"counts one pair too many", 1884, 6, 0, "do not fit"},
      {"counts that overflow 32 bits together", 1880, 0x7FFFFFFF, 0, "do not fit"},
      {"image cut short", 0, 0, good.size() - 100, "cut short"},
      {"pairs cut short", 0, 0, 4, "do not fit"},
      {"unknown part", 1888, 4242, 0, "Part 4242 not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::clear_errors();
    std::vector<uint8_t> b = good;
    if (c.at) put32(b, c.at, c.value);
    if (std::string(c.name) == "counts that overflow 32 bits together") put32(b, 1884, 0x7FFFFFFF);
    b.resize(b.size() - c.cut);
    ByteReader r(b.data(), b.size());
    FEPlayerCar loaded;
    EXPECT_FALSE(loaded.Load(r));
    EXPECT_TRUE(testing_support::error_contains(c.error));
  }
}

// Wear by group (the mean of the group's parts; bodywork halves two means),
// the text the screens show, repair costs and repairs.
TEST_F(PlayerCarTest, WearAndRepairByGroup) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  EXPECT_EQ(car.GroupWear(PartGroup::Engine), 0.0f);
  Parts_Buy(*CarParts_FindPart(100), 1950, nullptr);  // a second engine (another name)
  Parts_Install(PartsMarket_Stock()[0].get(), car);
  Parts_Buy(*CarParts_FindPart(104), 1950, nullptr);  // the wing, type 6
  Parts_Install(PartsMarket_Stock()[0].get(), car);
  for (PartRecord& p : car.GetParts()) {
    if (p->number == 106) p->wear = 10.0f;
    if (p->number == 100) p->wear = 30.0f;
    if (p->number == 104) p->wear = 40.0f;
    if (p->number == 103) p->wear = 5.0f;
  }
  const struct {
    PartGroup group;
    float wear;
    const char* text;
  } cases[] = {
      {PartGroup::Engine, 20.0f, "80"},
      {PartGroup::Bodywork, 20.0f, "80"},  // (40 + no type-7 part) / 2
      {PartGroup::Tyres, 5.0f, "95"},
      {PartGroup::Brakes, 0.0f, "100"},
      {PartGroup::Overall, (20.0f + 20.0f + 5.0f) * 0.11111111f, "95"},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(car.GroupWear(c.group), c.wear, 1e-5) << static_cast<int>(c.group);
    EXPECT_EQ(car.WearText(c.group), c.text) << static_cast<int>(c.group);
  }
  // 1953: engine 106 (1050, wear 10) repairs for 210, engine 100 (base 2500
  // from 1950: 2625, wear 30) for 60% = 1575.
  EXPECT_EQ(car.GroupRepairCost(PartGroup::Engine, 1953), 210 + 1575);
  int64_t cash = 0;
  car.RepairGroup(PartGroup::Engine, 1953, [&](int64_t a) { cash += a; });
  EXPECT_EQ(cash, -(210 + 1575));
  EXPECT_EQ(car.GroupWear(PartGroup::Engine), 0.0f);
  EXPECT_EQ(car.GroupWear(PartGroup::Tyres), 5.0f);

  // The cosmetic repair clears the damage zones and repairs the body part.
  car.damage[7] = 0.8f;
  car.FindBodyPart()->wear = 50.0f;
  cash = 0;
  car.RepairGroup(PartGroup::Cosmetic, 1950, [&](int64_t a) { cash += a; });
  EXPECT_EQ(car.damage[7], 0.0f);
  EXPECT_EQ(car.FindBodyPart()->wear, 0.0f);
  EXPECT_EQ(cash, -1545);  // 100 points x 1545 (1500 from 1948, in 1950)
  // What is left in 1953: the wing (606, 40 points: 80% = 484) and the
  // tyres (420, 5 points: 10% = 42).
  EXPECT_EQ(car.TotalRepairCost(1953), 484 + 42);
}

// The required-parts check names every missing standard part.
TEST_F(PlayerCarTest, RequiredPartsMessage) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  auto strings = [](int32_t id) { return "S" + std::to_string(id); };
  std::string message;
  EXPECT_TRUE(car.CheckRequiredParts(strings, &message));
  // Take the gearbox (102) and the tyres (103) off.
  for (int n : {102, 103})
    for (const PartRecord& p : car.GetParts())
      if (p->number == n) {
        Parts_Uninstall(p.get(), car);
        break;
      }
  EXPECT_FALSE(car.CheckRequiredParts(strings, &message));
  const int32_t gearbox = tools::kSamplePartNameBase + 2, tyres = tools::kSamplePartNameBase + 3;
  EXPECT_EQ(message, "S650   S" + std::to_string(gearbox) + ", S" + std::to_string(tyres));
}

// The race records of a rival's car in a career race, word for word.
TEST_F(PlayerCarTest, GoldenRaceRecords) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0xFFC01010u, 0xFF403020u, 0xFFFFFFFFu, 0xFF101010u, 2, 7));
  car.GetParts()[0]->wear = 10.0f;  // 106
  car.damage[3] = 0.5f;
  car.setup[kSetupGear0 + 1] = 3.25f;  // first gear
  car.setup[kSetupGear0 + 7] = 4.0f;   // final drive
  FERaceRecordArgs a;
  a.carClass = 2;
  a.driverName = "Rival";
  a.gameType = 4;
  a.gameTypeIndex = 3;
  a.traction = true;
  a.random = [] { return 13; };
  a.transmissionIndex = 1;
  a.cameras[0] = 1, a.cameras[1] = 2, a.cameras[2] = 3, a.cameras[3] = 4;
  std::vector<uint32_t> block;
  FEDataStreamCursor out = FEDataStreamCursor::AtStart(block);
  car.WriteRaceRecords(3, out, a);
  out.Finish();

  Expected x;
  x.Int(573, 3, 13 % 8);
  x.Text(315, 3, "Rival");
  x.Text(321, 3, "REF Reference Coupe");
  x.Text(316, 3, "Rival");
  for (uint32_t code : {317u, 318u, 319u, 320u}) x.Text(code, 3, "refcar");
  x.Int(587, 3, 0);
  x.Int(586, 3, 2);
  x.Int(545, 3, 1);
  x.Int(543, 3, 11);
  x.Int(549, 3, 0xFFC01010u);
  x.Int(570, 3, 0);
  x.Int(571, 3, 1);
  x.Int(584, 3, 14);
  x.Int(585, 3, 0);
  x.Int(544, 3, 2);
  x.List(328, 3, {1, 2, 3, 4});
  x.List(329, 3, {0xFFC01010u, 0xFFFFFFFFu, 0xFF101010u, 0xFF403020u});
  x.Int(590, 3, 2);
  x.Int(589, 3, 7);
  x.Int(572, 3, 0);
  // 16.16 fixed point: 50 -> 3276800, 1 -> 65536, 30 -> 1966080.
  const uint32_t tuning[][2] = {{559, 3276800}, {560, 3276800}, {561, 3276800}, {562, 0}, {564, 0}, {565, 0},
                                {566, 65536},   {567, 1966080}, {568, 1966080}, {558, 0}, {552, 212992},
                                {553, 0},       {554, 0},       {555, 0},       {556, 0}, {557, 0}, {551, 262144}};
  for (const auto& t : tuning) x.Int(t[0], 3, t[1]);
  x.Int(593, 3, 210);
  x.Int(594, 3, 240);
  x.Int(595, 3, 200);
  x.Int(596, 3, 290);
  std::vector<uint32_t> parts(20, 0), wear(20, 0), zones(10, 0);
  const uint32_t fitted[] = {106, 101, 102, 103, 105};
  std::copy(std::begin(fitted), std::end(fitted), parts.begin());
  wear[0] = 0x41200000u;  // 10.0f
  zones[3] = 0x3F000000u;  // 0.5f
  x.List(331, 3, parts);
  x.List(332, 3, wear);
  x.List(333, 3, zones);
  x.w.push_back(0);  // the stream's end word
  EXPECT_EQ(block, x.w);
  EXPECT_FALSE(out.Refused());
}

// How the records change with the class, the game type and the cheats.
TEST_F(PlayerCarTest, RaceRecordsByClassGameTypeAndCheats) {
  FEPlayerCar car;
  ASSERT_TRUE(car.Init(tools::ListWriter_RefCar(), 0, 0, 0, 0, 0, -1));
  // 25 fitted parts: only the first 20 go to the race.
  for (int i = 0; i < 20; ++i) {
    car.GetParts().push_back(Parts_Copy(*CarParts_FindPart(104)));
    car.GetParts().back()->wear = 1.0f;
  }
  ASSERT_EQ(car.GetParts().size(), 25u);
  car.damage[0] = 2.0f;

  const struct {
    const char* name;
    int32_t carClass, gameType;
    bool cheats, mission;
    bool cabrio, passenger, wear, tiny, fixedSpec;
    uint32_t driver;
  } cases[] = {
      {"player, single race", 1, 0, false, false, false, false, false, false, false, 6},
      {"player, mission", 1, 9, false, true, false, true, false, false, false, 6},
      {"player, mission type without a mission", 1, 9, false, false, false, false, false, false, false, 6},
      {"rival, career, cheats", 2, 4, true, false, true, false, true, true, true, 3},
      {"traffic, cheats", 4, 5, true, false, true, false, true, false, false, 3},
      {"police, network", 8, 3, false, false, true, false, false, false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FERaceRecordArgs a;
    a.carClass = c.carClass;
    a.gameType = c.gameType;
    a.driverIndex = 6;
    a.random = [] { return 11; };
    a.tinyCarCheat = a.glassCarCheat = a.fixedSpecCheat = c.cheats;
    a.hasMission = c.mission;
    a.missionPassenger = 1;
    std::vector<uint32_t> block;
    FEDataStreamCursor out = FEDataStreamCursor::AtStart(block);
    car.WriteRaceRecords(0, out, a);
    out.Finish();
    EXPECT_FALSE(out.Refused());
    const auto rec = ByCode(block);
    EXPECT_EQ(rec.at(573)[0], c.driver);
    EXPECT_EQ(rec.count(587), c.cabrio ? 1u : 0u);
    EXPECT_EQ(rec.count(588), c.passenger ? 1u : 0u);
    EXPECT_EQ(rec.count(591), c.tiny ? 1u : 0u);
    EXPECT_EQ(rec.count(592), c.tiny ? 1u : 0u);
    const std::vector<uint32_t>& numbers = rec.at(331);
    ASSERT_EQ(numbers.size(), 21u);  // count, then 20 numbers
    EXPECT_EQ(numbers[20], 104u);
    EXPECT_EQ(rec.at(332)[20], c.wear ? Bits(1.0f) : 0u);
    EXPECT_EQ(rec.at(333)[1], c.wear ? Bits(2.0f) : 0u);
    std::vector<uint32_t> spec = rec.at(318);
    const char* name = reinterpret_cast<const char*>(spec.data());
    EXPECT_STREQ(name, c.fixedSpec ? kCheatSpecName : "refcar");
  }
}
