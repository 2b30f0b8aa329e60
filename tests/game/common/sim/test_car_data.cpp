// Car data formats as our writers make them: ".sim" and ".ais" specs, the
// parts table, car model packs, the sequential data reader; truncated and
// corrupt inputs refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/render/r3d_car.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_parts.h"
#include "game/common/sim/car_sim.h"
#include "game/common/sim/car_specs.h"
#include "game/common/sim/udff_reader.h"
#include "kiln/cmn/bytes.h"
#include "support/utility/udata.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"

namespace fs = std::filesystem;
using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::warning_contains;
using testing_support::error_contains;
using testing_support::errors;

namespace {

GameSetupCar NeutralSetup() {
  GameSetupCar c{};
  tools::SetReferenceSetupCar(&c);
  return c;
}

CarSpecs LoadedReference(const GameSetupCar& setup, Parts_tCarParts* const* parts = nullptr,
                         float* gripRatio = nullptr) {
  CarSpecs s{};
  std::vector<uint8_t> bytes = tools::CarSimBytes(tools::ReferenceCarSpecs());
  EXPECT_TRUE(CarSpecs_Read(bytes.data(), bytes.size(), &s));
  CarSpecs_ConvertUnits(&s, setup);
  float g = CarSpecs_Modify(&s, setup, parts);
  if (gripRatio) *gripRatio = g;
  return s;
}

}  // namespace

TEST(CarSpecsFile, WriterMakesFullRecordsThatReadBack) {
  CarSpecs ref = tools::ReferenceCarSpecs();
  std::vector<uint8_t> sim = tools::CarSimBytes(ref);
  ASSERT_EQ(sim.size(), kCarSpecsFileSize);
  CarSpecs back{};
  ASSERT_TRUE(CarSpecs_Read(sim.data(), sim.size(), &back));
  EXPECT_EQ(back.mass, 1400.0f);
  EXPECT_EQ(back.gearCount, 6);
  EXPECT_EQ(back.finalDrive, 3.5f);
  EXPECT_EQ(back.maxRpm, 7000.0f);
  EXPECT_EQ(back.torque[10], 400.0f);  // 5000 rpm
  EXPECT_EQ(back.aiCornerScale, ref.aiCornerScale);
  // Rewritten, the record gives the same bytes up to the derived block.
  std::vector<uint8_t> again = tools::CarSimBytes(back);
  EXPECT_TRUE(std::equal(sim.begin(), sim.begin() + 328, again.begin()));
  // A longer file is read only as far as the record goes.
  sim.resize(600, 0xEE);
  EXPECT_TRUE(CarSpecs_Read(sim.data(), sim.size(), &back));

  std::vector<uint8_t> ais = tools::CarAisBytes(tools::ReferenceAISpecs());
  ASSERT_EQ(ais.size(), kAISpecsFileSize);
  AISpecs a{};
  ASSERT_TRUE(AISpecs_Read(ais.data(), ais.size(), &a));
  EXPECT_EQ(a.cornerSpeed[0], tools::ReferenceAISpecs().cornerSpeed[0]);
  EXPECT_EQ(a.lookAhead[23], tools::ReferenceAISpecs().lookAhead[23]);
}

TEST(CarSpecsFile, TruncatedAndCorruptSpecsAreRefused) {
  const std::vector<uint8_t> good = tools::CarSimBytes(tools::ReferenceCarSpecs());
  struct Case {
    const char* what;
    size_t offset;  // field to overwrite, or SIZE_MAX to cut the file
    float value;
    bool asInt;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"truncated", SIZE_MAX, 0, false, "shorter than 452"},
      {"seven gears", 80, 7, true, "forward gears"},
      {"no gears", 80, 0, true, "forward gears"},
      {"negative mass", 64, -5, false, "out of range"},
      {"rpm limit above the torque table", 148, 12000, false, "out of range"},
      {"not a number", 244, nan, false, "not a number"},
      {"zero rim", 140, 0, false, "out of range"},
  };
  for (const Case& c : cases) {
    clear_errors();
    clear_warnings();
    std::vector<uint8_t> b = good;
    if (c.offset == SIZE_MAX) {
      b.resize(451);
    } else if (c.asInt) {
      int32_t v = static_cast<int32_t>(c.value);
      memcpy(&b[c.offset], &v, 4);
    } else {
      memcpy(&b[c.offset], &c.value, 4);
    }
    CarSpecs s{};
    EXPECT_FALSE(CarSpecs_Read(b.data(), b.size(), &s)) << c.what;
    EXPECT_TRUE(error_contains(c.message)) << c.what;
  }
  clear_errors();
  clear_warnings();
  std::vector<uint8_t> ais = tools::CarAisBytes(tools::ReferenceAISpecs());
  AISpecs a{};
  EXPECT_FALSE(AISpecs_Read(ais.data(), 303, &a));
  EXPECT_TRUE(error_contains("shorter than 304"));
  EXPECT_FALSE(AISpecs_Read(nullptr, 0, &a));
}

TEST(CarSpecsLoad, NeutralTuningKeepsTheFileValues) {
  GameSetupCar setup = NeutralSetup();
  setup.transmission = 0;  // manual: gear force x 1.05
  CarSpecs s = LoadedReference(setup);
  EXPECT_EQ(s.gearCount, 8);
  EXPECT_NEAR(s.topSpeed, 150.0f * 0.44642857f, 1e-4);
  EXPECT_NEAR(s.wheelbase, 2.6f, 1e-6);
  EXPECT_NEAR(s.brakeBias, 0.6f, 1e-6);
  EXPECT_NEAR(s.frontWeightShare, 0.5f, 1e-6);
  EXPECT_NEAR(s.rideHeight, 0.1f, 1e-6);  // from .RIDEHEIGHT
  // grip x (pitchStiffness + 9) x 0.1 is the only change to grip.
  EXPECT_NEAR(s.grip, 1.0f * (1.0f + 9.0f) * 0.1f, 1e-6);
  // 225/45 R17: (0.45 x 2 x 225 + 17 x 25.4) mm x pi.
  EXPECT_NEAR(s.tyreCircumference, 1.99267f, 1e-4);
  const float first = 3.5f * 3.3f * 60.0f / s.tyreCircumference;
  EXPECT_NEAR(s.gearRatio[2], first, 1e-3);
  EXPECT_NEAR(s.speedPerRpm[2], 1.0f / first, 1e-7);
  // The file's kilograms divide the gear force: 1st gear about 0.026 per N.m.
  EXPECT_NEAR(s.gearForce[2], first / 1400.0f * 0.1f * 1.0f * 1.05f, 1e-6);
  EXPECT_NEAR(400.0f * s.gearForce[2], 10.4f, 0.1f);
  // Neutral: ratio 0 gives 0.1 and no force.
  EXPECT_EQ(s.speedPerRpm[1], 0.1f);
  EXPECT_EQ(s.gearForce[1], 0.0f);
  EXPECT_LT(s.gearRatio[0], 0.0f);  // reverse turns the engine backwards
  // Drag balances drive in top gear at the top speed.
  const int top = s.gearCount - 1;
  float u = std::fmin(s.gearRatio[top] * s.topSpeed, s.maxRpm);
  float drive = CarSpecs_TorqueAt(s.torque, std::floor(u)) * s.gearForce[top];
  EXPECT_NEAR(s.dragCoeff * s.topSpeed * s.topSpeed * s.topSpeed, drive, drive * 1e-4);
  EXPECT_NEAR(s.yawToAxle, 2.6f * 0.5f * 0.025f * 256.0f, 1e-4);
  EXPECT_NEAR(s.invGrip * s.grip, 1.0f, 1e-6);
}

TEST(CarSpecsLoad, GuardedEdgesOfTheLoad) {
  // Both tyre pressures 0: the front share stays, grip x 0.8.
  GameSetupCar setup = NeutralSetup();
  setup.frontTirePressure = setup.rearTirePressure = 0;
  CarSpecs s = LoadedReference(setup);
  EXPECT_NEAR(s.frontWeightShare, 0.5f, 1e-6);
  EXPECT_NEAR(s.grip, 1.0f * 10.0f * 0.1f * 0.8f, 1e-6);
  EXPECT_TRUE(std::isfinite(s.frontWeightShare));

  // A top gear that would read the torque table past its end at the top
  // speed: the drag reads the table's last points.
  CarSpecs file = tools::ReferenceCarSpecs();
  file.maxRpm = 10000.0f;
  file.topSpeed = 400.0f;
  file.gearRatio[7] = 3.0f;
  std::vector<uint8_t> b = tools::CarSimBytes(file);
  CarSpecs t{};
  ASSERT_TRUE(CarSpecs_Read(b.data(), b.size(), &t));
  CarSpecs_ConvertUnits(&t, setup);
  CarSpecs_Modify(&t, setup, nullptr);
  EXPECT_TRUE(std::isfinite(t.dragCoeff));
  EXPECT_GT(t.dragCoeff, 0.0f);
  EXPECT_EQ(CarSpecs_TorqueAt(t.torque, 10000.0f), 100.0f);
  EXPECT_EQ(CarSpecs_TorqueAt(t.torque, 1e9f), 100.0f);
  EXPECT_EQ(CarSpecs_TorqueAt(t.torque, -5.0f), 200.0f);

  // .TINYCAR scales before the parts.
  GameSetupCar tiny = NeutralSetup();
  tiny.tinyCar = 1;
  CarSpecs ts = LoadedReference(tiny);
  EXPECT_NEAR(ts.wheelbase, 2.6f * 0.8f, 1e-5);
  EXPECT_NEAR(ts.grip, 1.25f, 1e-5);
}

TEST(CarSpecsLoad, PartsChangeTheSpec) {
  std::vector<Parts_tCarParts> parts = tools::SampleCarParts();
  Parts_tCarParts blocks[kCarPartSlots];
  Parts_tCarParts* ptr[kCarPartSlots];
  for (int i = 0; i < kCarPartSlots; ++i) {
    CarParts_Clear(&blocks[i]);
    ptr[i] = &blocks[i];
  }
  blocks[0] = parts[0];  // "Turbo": adds 0.67 of its curve, induction 1
  blocks[1] = parts[1];  // brakes x (1.4 + 3) / 4
  blocks[2] = parts[2];  // "Gear Box": five gears, final drive 3.7
  blocks[3] = parts[3];  // race tyres
  GameSetupCar setup = NeutralSetup();
  float gripRatio = 0;
  CarSpecs s = LoadedReference(setup, ptr, &gripRatio);
  EXPECT_EQ(s.induction, 1);
  EXPECT_NEAR(s.torque[10], 400.0f + 0.67f * 30.0f, 1e-3);
  EXPECT_NEAR(s.brakeForce, 10.0f * 4.4f / 4.0f, 1e-5);
  EXPECT_EQ(s.gearCount, 7);
  EXPECT_EQ(s.shiftTime, 4);
  EXPECT_NEAR(s.mass, 1425.0f, 1e-3);
  EXPECT_EQ(s.tyreClass, 2);
  EXPECT_GT(gripRatio, 1.0f);

  // A gearbox part claiming more gears than the tables hold is refused.
  clear_errors();
  clear_warnings();
  blocks[2].gearCount = 7;
  CarSpecs r = LoadedReference(setup, ptr);
  EXPECT_EQ(r.gearCount, 8);
  EXPECT_TRUE(warning_contains("has 7 gears"));
}

TEST(CarPartsFile, TableLoadFindAndOrder) {
  std::vector<uint8_t> bytes = tools::CarPartsBytes(tools::SampleCarParts());
  ASSERT_EQ(bytes.size(), 7 * kCarPartRecordSize);
  // 725 bytes give two records.
  CarParts_Free();
  CarParts_LoadBytes(bytes.data(), 725);
  EXPECT_EQ(CarParts_Count(), 2);
  CarParts_LoadBytes(bytes.data(), bytes.size());
  ASSERT_EQ(CarParts_Count(), 7);
  const Parts_tCarParts* box = CarParts_FindPart(102);
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->name, "Gear Box");
  EXPECT_EQ(box->gearCount, 5);
  EXPECT_NEAR(box->gearRatio[2], 3.0f, 0);
  // Round trip of a record.
  ByteWriter w;
  CarParts_WriteRecord(*box, w);
  EXPECT_TRUE(std::equal(w.buffer().begin(), w.buffer().end(), bytes.begin() + 2 * kCarPartRecordSize));

  clear_errors();
  clear_warnings();
  EXPECT_EQ(CarParts_FindPart(999), nullptr);
  EXPECT_TRUE(error_contains("Part 999 not found."));

  const Parts_tCarParts* t = CarParts_Table();
  EXPECT_TRUE(t[0].LessThan(t[1]));   // engine before brakes
  EXPECT_FALSE(t[1].LessThan(t[0]));
  Parts_tCarParts a = t[0], b = t[0];
  b.basePrice = a.basePrice + 1;
  EXPECT_TRUE(a.LessThan(b));
  b = a;
  b.number = static_cast<int16_t>(a.number + 1);
  EXPECT_TRUE(a.LessThan(b));
  // An empty or missing file leaves the table as it was.
  CarParts_LoadBytes(bytes.data(), 100);
  EXPECT_EQ(CarParts_Count(), 7);
  CarParts_Free();
  EXPECT_EQ(CarParts_Count(), 0);
}

TEST(CarPartsFile, LoadsFromTheListFolder) {
  // The parts table is a list file: it is read from entry 42, not from the
  // folder of the ".sim" specs.
  const testing_support::TempDir tmp("parts");
  const fs::path dir = tmp.path();
  fs::create_directories(dir / "lists");
  fs::create_directories(dir / "sim");
  const std::vector<uint8_t> bytes = tools::CarPartsBytes(tools::SampleCarParts());
  std::ofstream(dir / "lists" / "vlx5.prt", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  CarData_ClearFolders();
  CarData_SetFolder(kCarDataSim, ((dir / "sim").string() + "/").c_str());
  CarData_SetFolder(kCarDataLists, ((dir / "lists").string() + "/").c_str());
  CarParts_Free();
  CarParts_Load();
  EXPECT_EQ(CarParts_Count(), 7);
  CarParts_Free();
  CarData_ClearFolders();
}

TEST(CarPartsFile, ApplyFillsBlocksAndGeometryWithinBounds) {
  std::vector<Parts_tCarParts> parts = tools::SampleCarParts();
  Parts_tCarParts bad = tools::MakeCarPart(200, kPartOther7, "Bad Config");
  bad.configCount = 12;  // more than the record holds: at most 8 are read
  const int16_t cfg[8][3] = {{0, 5, 11}, {2, 1, 1}, {1, 60, 1}, {-1, 0, 1},
                             {0, -3, 1}, {1, 59, 22}, {0, 0, 7}, {0, 1, 8}};
  memcpy(bad.config, cfg, sizeof cfg);
  parts.push_back(bad);
  std::vector<uint8_t> bytes = tools::CarPartsBytes(parts);
  CarParts_LoadBytes(bytes.data(), bytes.size());

  GameSetupCar setup{};
  Parts_tCarParts blocks[kCarPartSlots];
  Parts_tCarParts* ptr[kCarPartSlots];
  for (int i = 0; i < kCarPartSlots; ++i) ptr[i] = &blocks[i];
  int32_t numbers[kCarPartSlots] = {};

  // No parts: every block cleared, geometry all -1.
  for (Parts_tCarParts& b : blocks) memset(&b, 0x5A, sizeof b);
  EXPECT_TRUE(CarParts_ApplyToSetup(&setup, ptr, numbers));
  for (const Parts_tCarParts& b : blocks) {
    EXPECT_EQ(b.type, 0);
    EXPECT_EQ(b.valueP, 1.0f);
  }
  for (int32_t g : setup.geomConfig) EXPECT_EQ(g, -1);

  clear_errors();
  clear_warnings();
  setup.partIndex[0] = 103;  // tyres: sets {0,5} = 3 and {1,7} = 9
  setup.partIndex[4] = 200;  // later block: {0,5} = 11 wins; bad slots refused
  setup.partIndex[6] = 555;  // missing
  EXPECT_FALSE(CarParts_ApplyToSetup(&setup, ptr, numbers));
  EXPECT_TRUE(error_contains("Part 555 not found."));
  EXPECT_EQ(blocks[0].type, kPartTyres);
  EXPECT_EQ(numbers[0], 103);
  EXPECT_EQ(blocks[6].type, 0);
  EXPECT_EQ(setup.geomConfig[5], 11);
  EXPECT_EQ(setup.geomConfig[60 + 7], 9);
  EXPECT_EQ(setup.geomConfig[60 + 59], 22);
  EXPECT_EQ(setup.geomConfig[0], 7);
  EXPECT_EQ(setup.geomConfig[1], 8);
  EXPECT_TRUE(warning_contains("outside the table"));
  int refused = 0;
  for (const std::string& e : testing_support::warnings()) refused += e.find("outside the table") != std::string::npos;
  EXPECT_EQ(refused, 4);
  CarParts_Free();
}

TEST(CarModel, ContactPointsFromThePack) {
  GameSetupCar setup = NeutralSetup();
  Car_tObj car{};
  car.setup = &setup;
  R3DCar model(&car, 24, 14, 2);
  std::vector<uint8_t> pack = tools::CarModelPack(tools::ReferenceContactPoints());
  ASSERT_TRUE(model.LoadFromMemory(pack.data(), pack.size()));
  ASSERT_EQ(model.contactPointCount, 16);
  EXPECT_NEAR(car.halfExtent.x, 0.9f, 1e-6);
  EXPECT_NEAR(car.halfExtent.y, 0.65f, 1e-6);
  EXPECT_NEAR(car.halfExtent.z, 2.25f, 1e-6);
  EXPECT_NEAR(model.contactPoints[0].y, -0.65f, 1e-6);  // centred on the body

  // The lowest four become the wheels in the order FL, FR, RL, RR.
  std::vector<Vec3> shuffled = tools::ReferenceContactPoints();
  std::swap(shuffled[0], shuffled[15]);
  std::swap(shuffled[1], shuffled[3]);
  ASSERT_TRUE(CarSim_InitBodyPoints(&car, shuffled.data(), static_cast<int>(shuffled.size())));
  EXPECT_EQ(car.bodyPointCount, 16);
  const float wx[4] = {-0.8f, 0.8f, -0.8f, 0.8f}, wz[4] = {1.3f, 1.3f, -1.3f, -1.3f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(car.bodyPointsLocal[i].x, wx[i]);
    EXPECT_EQ(car.bodyPointsLocal[i].z, wz[i]);
  }

  // Tiny cars scale the points.
  setup.tinyCar = 1;
  ASSERT_TRUE(model.LoadFromMemory(pack.data(), pack.size()));
  EXPECT_NEAR(car.halfExtent.z, 0.9f, 1e-6);
}

TEST(CarModel, ModelsWithoutFourWheelPointsOrBadGroupsAreRefused) {
  Car_tObj car{};
  clear_errors();
  clear_warnings();
  std::vector<Vec3> three = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -1}};
  EXPECT_FALSE(CarSim_InitBodyPoints(&car, three.data(), 3));
  EXPECT_TRUE(error_contains("4 wheel points needed"));
  // Four low points, two of them on one wheel's corner.
  std::vector<Vec3> skewed = {{-1, 0, 1}, {-0.5f, 0, 1.5f}, {-1, 0, -1}, {1, 0, -1}, {0, 1, 0}};
  EXPECT_FALSE(CarSim_InitBodyPoints(&car, skewed.data(), 5));
  EXPECT_TRUE(error_contains("not one per wheel"));

  // A group whose count runs past its item.
  std::vector<uint8_t> pack = tools::CarModelPack(tools::ReferenceContactPoints());
  // Patch the item's count word (the value word of the first item entry).
  bool patched = false;
  for (size_t at = 16; at + 16 <= pack.size() && !patched; at += 16) {
    uint32_t tag = uint32_t(pack[at]) | uint32_t(pack[at + 1]) << 8 | uint32_t(pack[at + 2]) << 16 |
                   uint32_t(pack[at + 3]) << 24;
    if (tag == UDATA_TAG('B', 'n', 'd', 'P')) {
      uint32_t n = 1000;
      memcpy(&pack[at + 8], &n, 4);
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  clear_errors();
  clear_warnings();
  R3DCar model(&car, 24, 14, 2);
  EXPECT_FALSE(model.LoadFromMemory(pack.data(), pack.size()));
  EXPECT_TRUE(error_contains("does not fit its item"));
  EXPECT_EQ(model.contactPointCount, 0);
  // Not a pack at all.
  std::vector<uint8_t> junk(40, 0xAB);
  EXPECT_FALSE(model.LoadFromMemory(junk.data(), junk.size()));
}

TEST(UdffReader, ReadsWordsAndBytesAndStopsAtTheEnd) {
  const uint8_t data[] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 8};
  UdffReader* h = Udff_Opena(nullptr, data, sizeof data, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Udff_ReadInt(h), 1);
  EXPECT_EQ(Udff_ReadInt(h), 2);
  EXPECT_EQ(Udff_ReadInt(h), -1);
  uint8_t out[4] = {7, 7, 7, 7};
  Udff_ReadBytes(h, out, 0);
  EXPECT_EQ(Udff_Remaining(h), 2u);
  EXPECT_EQ(h->overrun, 0);
  Udff_ReadBytes(h, out, 1);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(Udff_ReadInt(h), 0);  // one byte left: past the end
  EXPECT_EQ(h->overrun, 1);
  EXPECT_EQ(Udff_Remaining(h), 0u);
  Udff_ReadBytes(h, out, 3);
  EXPECT_EQ(out[1], 7);  // nothing copied
  EXPECT_EQ(Udff_Close(h), 1);
  EXPECT_EQ(data[0], 1);  // a caller's block is left alone
  EXPECT_EQ(Udff_Close(nullptr), 0);
}

TEST(UdffReader, OpenErrors) {
  const testing_support::TempDir tmp("udff");
  const std::string dir = tmp.str();
  CarData_SetFolder(kCarDataAIFiles, (dir + "/").c_str());
  {
    std::ofstream f(dir + "/tuning.bin", std::ios::binary);
    const char bytes[] = {5, 0, 0, 0, 6, 0};
    f.write(bytes, sizeof bytes);
  }
  clear_errors();
  clear_warnings();
  UdffReader* h = Udff_Opena("tuning.bin", nullptr, 0, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->wrapsBlock, 0);
  EXPECT_EQ(Udff_ReadInt(h), 5);
  EXPECT_EQ(Udff_ReadInt(h), 0);
  EXPECT_EQ(h->overrun, 1);
  EXPECT_EQ(Udff_Close(h), 1);
  // A missing file: null, no report.
  EXPECT_EQ(Udff_Opena("missing.bin", nullptr, 0, 1), nullptr);
  EXPECT_TRUE(errors().empty());
  // Both or neither.
  EXPECT_EQ(Udff_Opena(nullptr, nullptr, 0, 1), nullptr);
  EXPECT_TRUE(error_contains("Udff_Opena - bad usage"));
  clear_errors();
  clear_warnings();
  const uint8_t block[4] = {};
  EXPECT_EQ(Udff_Opena("tuning.bin", block, 4, 0), nullptr);
  EXPECT_TRUE(errors().empty());
  // Names leading out of the folder are refused.
  EXPECT_EQ(Udff_Opena("../tuning.bin", nullptr, 0, 1), nullptr);
  EXPECT_TRUE(error_contains("refused file name"));
  CarData_ClearFolders();
}
