#include "frontend/common/cars/fe_carlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "tests/common/error_capture.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/list_writer.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

CarListSettings Settings(int32_t gameType, int32_t year, bool packs = true) {
  CarListSettings s;
  s.gameType = gameType;
  s.year = year;
  s.modelPackExists = [packs](const CarListEntry&) { return packs; };
  return s;
}

void Load(const std::vector<CarListEntry>& cars, const CarListSettings& s) {
  const std::vector<uint8_t> bytes = tools::ListWriter_CarBytes(cars);
  CarList_LoadBytes(bytes.data(), bytes.size(), s);
}

bool Holds(const std::vector<const CarListEntry*>* list, int16_t id) {
  if (!list) return false;
  for (const CarListEntry* e : *list)
    if (e->id == id) return true;
  return false;
}

std::string gDebug;
void CaptureDebug(const char* text) { gDebug += text; }

class CarListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CarList_ResetAllCars();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    CarList_Free();
    CarList_ResetAllCars();
    CarData_ClearFolders();
  }
};

}  // namespace

// The listgen tool writes the sample lists; from its folder only the
// reference car passes the model filter: the same model whose model code
// differs only by letter case, the roadster, the van and the police car are
// dropped.
TEST_F(CarListTest, ListgenFolderKeepsOnlyTheReferenceModel) {
  testing_support::TempDir dir("carlist");
  std::string out;
  ASSERT_EQ(testing_support::run_program("listgen", "--out '" + dir.str() + "'", &out), 0) << out;
  EXPECT_EQ(ReadFile(dir / "vlx5.car"), tools::ListWriter_CarBytes(tools::ListWriter_SampleCars()));
  EXPECT_EQ(ReadFile(dir / "vlx5.car").size(), 5 * kCarListEntrySize);

  CarData_SetFolder(kCarDataLists, dir.slash().c_str());
  CarList_Load(Settings(3, 1950));
  ASSERT_EQ(CarList_Count(), 1);
  EXPECT_EQ(CarList_All()[0]->id, tools::kListRefCarId);
  EXPECT_STREQ(CarList_All()[0]->displayName, "REF Reference Coupe");
  EXPECT_TRUE(testing_support::errors().empty());

  // A missing file leaves every list empty, quietly.
  CarData_SetFolder(kCarDataLists, (dir.slash() + "none/").c_str());
  CarList_Load(Settings(3, 1950));
  EXPECT_EQ(CarList_Count(), 0);
  EXPECT_EQ(CarList_GetById(1), nullptr);
  EXPECT_TRUE(testing_support::errors().empty());
}

// The record count is the size / 1648: trailing bytes are no record.
TEST_F(CarListTest, TrailingBytesAfterWholeRecordsAreIgnored) {
  std::vector<CarListEntry> cars(3, tools::ListWriter_RefCar());
  for (int i = 0; i < 3; ++i) cars[i].id = static_cast<int16_t>(i + 1);
  std::vector<uint8_t> bytes = tools::ListWriter_CarBytes(cars);
  bytes.insert(bytes.end(), 10, 0x41);
  ASSERT_EQ(bytes.size(), 3 * 1648 + 10u);
  CarList_LoadBytes(bytes.data(), bytes.size(), Settings(3, 1950));
  EXPECT_EQ(CarList_Count(), 3);
  // Less than one record is none.
  CarList_LoadBytes(bytes.data(), 1647, Settings(3, 1950));
  EXPECT_EQ(CarList_Count(), 0);
}

// Each of the three filter strings is compared with letter case; the list
// providers answer only while the list holds exactly one record.
TEST_F(CarListTest, FilterIsCaseSensitiveAndProvidersNeedExactlyOneRecord) {
  const struct {
    const char* name;
    size_t offset;  // the field in CarListEntry
  } fields[] = {{"model code", offsetof(CarListEntry, modelCode)},
                {"short name", offsetof(CarListEntry, shortName)},
                {"showcase bank", offsetof(CarListEntry, showcaseBank)}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    CarListEntry e = tools::ListWriter_RefCar();
    char* text = reinterpret_cast<char*>(&e) + f.offset;
    text[0] = char(text[0] ^ 0x20);  // the first letter in the other case ("Refcar", "ref Coupe")
    Load({e}, Settings(3, 1950));
    EXPECT_EQ(CarList_Count(), 0);
    EXPECT_EQ(CarList_ModeList(), nullptr);
  }

  Load({tools::ListWriter_RefCar()}, Settings(3, 1950));
  EXPECT_NE(CarList_ModeList(), nullptr);
  EXPECT_NE(CarList_InstalledList(), nullptr);
  EXPECT_NE(CarList_PastList(), nullptr);
  EXPECT_NE(CarList_DealerList(), nullptr);

  Load({tools::ListWriter_RefCar(), tools::ListWriter_RefCar()}, Settings(3, 1950));
  EXPECT_EQ(CarList_Count(), 2);
  EXPECT_EQ(CarList_ModeList(), nullptr);
  EXPECT_EQ(CarList_InstalledList(), nullptr);
  EXPECT_EQ(CarList_PastList(), nullptr);
  EXPECT_EQ(CarList_DealerList(), nullptr);
}

// Which derived lists a model joins, by availability, game type, the
// all-cars flag, its years and whether its pack exists.
TEST_F(CarListTest, DerivedListsByAvailabilityGameTypeAndYear) {
  const struct {
    int16_t availability;
    int32_t gameType;
    bool allCars;
    bool mode;
  } modeCases[] = {
      {0, 0, false, true},  {1, 0, false, false}, {1, 0, true, true},  {1, 3, false, true},
      {1, 4, false, true},  {2, 0, false, true},  {2, 4, false, false}, {3, 0, true, false},
      {3, 3, false, false}, {3, 4, false, true},
  };
  for (const auto& c : modeCases) {
    SCOPED_TRACE(::testing::Message() << "availability " << c.availability << " game type " << c.gameType
                                      << (c.allCars ? " all cars" : ""));
    CarList_ResetAllCars();
    if (c.allCars) CarList_SetAllCars();
    CarListEntry e = tools::ListWriter_RefCar();
    e.availability = c.availability;
    Load({e}, Settings(c.gameType, 1950));
    EXPECT_EQ(Holds(CarList_ModeList(), e.id), c.mode);
  }
  CarList_ResetAllCars();

  // First year 1952, last 1958: on sale from 1952 to 1958; in the career's
  // past-models list from 1952 on.
  const struct {
    int32_t year;
    bool dealer, past;
  } yearCases[] = {{1951, false, false}, {1952, true, true}, {1958, true, true}, {1959, false, true}};
  for (const auto& c : yearCases) {
    SCOPED_TRACE(c.year);
    CarListEntry e = tools::ListWriter_RefCar();
    e.firstYear = 1952;
    e.lastYear = 1958;
    Load({e}, Settings(4, c.year));
    EXPECT_EQ(Holds(CarList_DealerList(), e.id), c.dealer);
    EXPECT_EQ(Holds(CarList_PastList(), e.id), c.past);
  }

  // Outside the career the installed and past lists follow the model pack;
  // a model with availability 2 or 3 is never sold.
  CarListEntry e = tools::ListWriter_RefCar();
  Load({e}, Settings(0, 1950, false));
  EXPECT_FALSE(Holds(CarList_InstalledList(), e.id));
  EXPECT_FALSE(Holds(CarList_PastList(), e.id));
  EXPECT_FALSE(CarList_IsInstalled(e.id));
  Load({e}, Settings(0, 1950, true));
  EXPECT_TRUE(CarList_IsInstalled(e.id));
  for (int16_t a : {2, 3}) {
    e.availability = a;
    Load({e}, Settings(0, 1950));
    EXPECT_FALSE(Holds(CarList_DealerList(), e.id)) << a;
  }
}

// Traffic and police cars go to their own lists; the lookups fall back to
// the first of their list, and a missing cop is named on the debug output.
TEST_F(CarListTest, LookupsAndCopFallback) {
  CarListEntry own = tools::ListWriter_RefCar();
  CarListEntry cop1 = own, cop2 = own, van = own;
  cop1.id = 30;
  cop1.kind = kCarKindPolice;
  cop2.id = 31;
  cop2.kind = kCarKindPolice;
  van.id = 20;
  van.kind = kCarKindTraffic;
  Load({own, van, cop1, cop2}, Settings(3, 1950));

  EXPECT_EQ(CarList_GetById(0x10000 + 20)->id, 20);  // the low 16 bits
  EXPECT_EQ(CarList_GetById(99)->id, own.id);
  EXPECT_EQ(CarList_GetTraffic(20)->id, 20);
  EXPECT_EQ(CarList_GetTraffic(21)->id, 20);
  EXPECT_EQ(CarList_GetCop(31)->id, 31);
  gDebug.clear();
  SYS_setdebugoutputsink(&CaptureDebug);
  const CarListEntry* cop = CarList_GetCop(77);
  SYS_setdebugoutputsink(nullptr);
  ASSERT_NE(cop, nullptr);
  EXPECT_EQ(cop->id, 30);
  EXPECT_EQ(gDebug, "Cop not found: 77\n");

  Load({own}, Settings(3, 1950));
  EXPECT_EQ(CarList_GetCop(30), nullptr);
  EXPECT_EQ(CarList_GetTraffic(20), nullptr);
}

// The derived lists are ordered by era, then class, then first model year.
TEST_F(CarListTest, DerivedListsSortByEraClassAndYear) {
  const struct {
    int16_t id;
    int32_t era, cls;
    int16_t year;
  } rows[] = {{1, 523, 1, 1950}, {2, 521, 2, 1950}, {3, 521, 1, 1955}, {4, 522, 1, 1949}, {5, 521, 1, 1951}};
  std::vector<const CarListEntry*> list;
  std::vector<CarListEntry> entries;
  for (const auto& r : rows) {
    CarListEntry e = tools::ListWriter_RefCar();
    e.id = r.id;
    e.era = r.era;
    e.carClass = r.cls;
    e.firstYear = r.year;
    entries.push_back(e);
  }
  for (const CarListEntry& e : entries) list.push_back(&e);
  CarList_SortEntries(list);
  std::vector<int16_t> ids;
  for (const CarListEntry* e : list) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<int16_t>{5, 3, 2, 4, 1}));
}

// Dealer price: base up to the first year, then base x table[y - first] /
// 100 truncated; years past the table use its last entry; a table value
// that is not a number gives 0 and a huge one saturates.
TEST_F(CarListTest, DealerPriceByYear) {
  CarListEntry e = tools::ListWriter_RefCar();  // 5000, from 1950, table[2] 95.5, table[52] 45.5
  const struct {
    int32_t year;
    int32_t price;
  } cases[] = {{1949, 5000}, {1950, 5000}, {1951, 4850}, {1952, 4775}, {2002, 2275}, {2400, 2275}};
  for (const auto& c : cases) EXPECT_EQ(FECarList_GetDealerPrice(e, c.year), c.price) << c.year;
  e.priceTable[2] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(FECarList_GetDealerPrice(e, 1952), 0);
  e.priceTable[2] = 1e30f;
  EXPECT_EQ(FECarList_GetDealerPrice(e, 1952), INT32_MAX / 100);
}

// The record's byte layout, checked at hand-computed offsets of the
// writer's output, and the colours stored most significant byte first.
TEST_F(CarListTest, RecordLayoutAndColourByteOrder) {
  const CarListEntry e = tools::ListWriter_RefCar();
  ByteWriter w;
  CarListEntry_Write(e, w);
  const std::vector<uint8_t>& b = w.buffer();
  ASSERT_EQ(b.size(), kCarListEntrySize);
  auto i16 = [&](size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); };
  auto i32 = [&](size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  EXPECT_EQ(i16(0), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[52]), kCarListShortName);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[127]), "refcar");
  EXPECT_EQ(i32(432), 521);
  EXPECT_EQ(i16(504), 1950);
  EXPECT_EQ(i16(514), 1958);
  EXPECT_EQ(i32(520), 5000);
  EXPECT_EQ(b[738], 1);
  EXPECT_EQ(i32(752), 210);
  EXPECT_EQ(i16(956), 5);
  EXPECT_EQ(i16(958), 106);
  EXPECT_EQ(i16(998), 2);
  const uint8_t body[4] = {0xFF, 0xC0, 0x10, 0x10};
  EXPECT_EQ(memcmp(&b[1004], body, 4), 0);
  EXPECT_EQ(i16(1320), 1);
  const uint8_t inside[4] = {0xFF, 0x40, 0x30, 0x20};
  EXPECT_EQ(memcmp(&b[1328], inside, 4), 0);

  ByteReader r(b.data(), b.size());
  CarListEntry back;
  ASSERT_TRUE(CarListEntry_Read(r, &back));
  EXPECT_EQ(back.exterior[0].body, 0xFFC01010u);
  ByteWriter again;
  CarListEntry_Write(back, again);
  EXPECT_EQ(again.buffer(), b);
}

// Hostile records: texts without their NUL are cut inside the field, counts
// outside their tables are held to them (warnings), a short record is
// refused.
TEST_F(CarListTest, HostileRecordsAreRepairedOrRefused) {
  const CarListEntry e = tools::ListWriter_RefCar();
  ByteWriter w;
  CarListEntry_Write(e, w);
  const std::vector<uint8_t> good = w.buffer();
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    const char* warning;
  } cases[] = {
      {"sound name fills its field", 377, std::vector<uint8_t>(51, 'x'), "does not end in its field"},
      {"display name fills its field", 2, std::vector<uint8_t>(50, 'y'), "does not end in its field"},
      {"compatible count huge", 814, {0xFF, 0x7F}, "outside its table"},
      {"standard count negative", 956, {0xFB, 0xFF}, "outside its table"},
      {"colour count 21", 998, {21, 0}, "outside its table"},
      {"interior count huge", 1320, {0x00, 0x70}, "outside its table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::clear_warnings();
    std::vector<uint8_t> b = good;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
    ByteReader r(b.data(), b.size());
    CarListEntry out;
    ASSERT_TRUE(CarListEntry_Read(r, &out));
    EXPECT_TRUE(testing_support::warning_contains(c.warning));
    EXPECT_LT(strlen(out.soundName), sizeof out.soundName);
    EXPECT_LT(strlen(out.displayName), sizeof out.displayName);
    EXPECT_GE(out.compatibleCount, 0);
    EXPECT_LE(out.compatibleCount, kCarListMaxCompatible);
    EXPECT_GE(out.standardCount, 0);
    EXPECT_LE(out.standardCount, kCarListMaxStandard);
    EXPECT_LE(out.exteriorCount, kCarListMaxColours);
    EXPECT_LE(out.interiorCount, kCarListMaxColours);
  }
  ByteReader shortReader(good.data(), good.size() - 1);
  CarListEntry out;
  EXPECT_FALSE(CarListEntry_Read(shortReader, &out));
  EXPECT_FALSE(shortReader.ok());
}
