/*
 * Builds sample car, track and personality records in memory, turns them into bytes and saves them
 * as list files. A record maker clears a record and fills its fields, a sample function gathers
 * records into a vector, and a bytes function writes them one after another through a ByteWriter.
 * ListWriter_WriteFolder runs these chains and hands the results to Save, taking the tournament
 * bytes from the career writer. The steps before Save touch no disk, so a list can also be built
 * and inspected in memory.
 */
#include "tools/lib/list_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/career_writer.h"
#include "tools/lib/hud_art.h"

namespace tools {

namespace {

// Zeroing the field first makes the bytes after the text predictable, and copying at most width -
// 1 characters keeps the last byte 0. A longer text is cut without a report: a field of 8 keeps 7
// characters. The width must be that of the array itself, so callers pass sizeof the field, not of
// a pointer to it.
void SetText(char* field, size_t width, const char* text) {
  memset(field, 0, width);
  strncpy(field, text, width - 1);
}

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    // The inner block ends the stream's life, which flushes and closes it before the rename below.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      KILN_ERROR("ListWriter_WriteFolder - cannot write %s\n", temp.string().c_str());
      return false;
    }
  }
  std::error_code ec;
  // The error_code form reports a failure through ec instead of throwing. The temporary file then
  // stays in the folder.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    KILN_ERROR("ListWriter_WriteFolder - cannot rename %s\n", temp.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

CarListEntry ListWriter_Car(int16_t id, const char* modelCode, const char* shortName, const char* showcaseBank,
                            int16_t kind) {
  CarListEntry e;
  // Has to come before the assignments below, which it would otherwise wipe.
  CarListEntry_Clear(&e);
  e.id = id;
  SetText(e.modelCode, sizeof e.modelCode, modelCode);
  SetText(e.shortName, sizeof e.shortName, shortName);
  SetText(e.showcaseBank, sizeof e.showcaseBank, showcaseBank);
  // The spec, AI spec and sound names all repeat the model code, so changing modelCode later, as
  // ListWriter_SampleCars does, leaves these three as they were.
  SetText(e.specName, sizeof e.specName, modelCode);
  SetText(e.aiSpecName, sizeof e.aiSpecName, modelCode);
  SetText(e.soundName, sizeof e.soundName, modelCode);
  e.kind = kind;
  e.era = 521;
  e.carClass = 1;
  HudArt_CarGaugeWords(e.gauges);  // the sample HUD's dial faces
  return e;
}

CarListEntry ListWriter_RefCar() {
  CarListEntry e = ListWriter_Car(kListRefCarId, kCarListModelCode, kCarListShortName, kCarListShowcaseBank, 0);
  SetText(e.displayName, sizeof e.displayName, "REF Reference Coupe");
  SetText(e.showcaseSheet, sizeof e.showcaseSheet, "refcar_show");
  SetText(e.logoSheet, sizeof e.logoSheet, "refcar_logo");
  e.bodyStyle = 2;
  e.logo = 3;
  e.firstYear = kListRefCarFirstYear;
  e.lastYear = kListRefCarLastYear;
  e.basePrice = kListRefCarBasePrice;
  e.priceTable[0] = 100.0f;
  e.priceTable[1] = 97.0f;
  e.priceTable[2] = kListRefCarPrice1952;
  // Index 3 gives 95.5 - 1 = 94.5 and index 16 gives 95.5 - 14 = 81.5. The latter is behind
  // kListSampleRefCarPrice1950: 5000 x 81.5 / 100 = 4075, so a change here needs that constant
  // changed too.
  for (int i = 3; i < kCarListPriceYears; ++i) e.priceTable[i] = kListRefCarPrice1952 - static_cast<float>(i - 2);
  e.abs = 1;
  e.traction = 1;
  e.tach0Rpm = 210;
  e.tach1000Rpm = 240;
  e.speedo0Km = 200;
  e.speedo100Km = 290;
  const int16_t ratings[kCarListRatings] = {70, 55, 60, 80, 45};
  memcpy(e.ratings, ratings, sizeof ratings);
  const int16_t standard[] = {106, 101, 102, 103, 105};
  // Set by hand, so it has to follow the length of the array above. The five parts all lie within
  // the compatible range 100 to 106 filled in below.
  e.standardCount = 5;
  memcpy(e.standard, standard, sizeof standard);
  e.compatibleCount = 7;
  for (int i = 0; i < 7; ++i) e.compatible[i] = static_cast<int16_t>(100 + i);
  e.exteriorCount = 2;
  e.exterior[0] = {{0, 0, 0, 0}, 0xFFC01010u, 0xFFFFFFFFu, 0xFF101010u};
  e.exterior[1] = {{0, 0, 0, 0}, 0xFF1030C0u, 0xFFE0E0E0u, 0xFF202020u};
  e.interiorCount = 1;
  e.interior[0].colour = 0xFF403020u;
  return e;
}

std::vector<CarListEntry> ListWriter_SampleCars() {
  std::vector<CarListEntry> cars;
  CarListEntry ref = ListWriter_RefCar();
  ref.firstYear = kListSampleRefCarFirstYear;
  ref.carClass = kListSampleRefCarClass;
  cars.push_back(ref);
  // Starts from a fresh reference car, not from ref, so this one keeps first year 1950 and class
  // 1.
  CarListEntry cased = ListWriter_RefCar();
  cased.id = 2;
  SetText(cased.modelCode, sizeof cased.modelCode, "RefCar");
  cars.push_back(cased);
  CarListEntry roadster = ListWriter_Car(3, "roadster", "roadster", "roadster", kCarKindOwnable);
  roadster.firstYear = 1953;
  roadster.lastYear = 1960;
  roadster.basePrice = 15000;
  cars.push_back(roadster);
  cars.push_back(ListWriter_Car(20, "van", "van", "van", kCarKindTraffic));
  cars.push_back(ListWriter_Car(30, "cruiser", "cruiser", "cruiser", kCarKindPolice));
  return cars;
}

std::vector<uint8_t> ListWriter_CarBytes(const std::vector<CarListEntry>& cars) {
  ByteWriter w;
  // No count or separator is added between records here, and an empty list gives an empty buffer.
  for (const CarListEntry& e : cars) CarListEntry_Write(e, w);
  return w.buffer();
}

TrackListEntry ListWriter_Track(int16_t id, const char* fileName, int32_t stringBase, int16_t circuit) {
  TrackListEntry t;
  TrackListEntry_Clear(&t);
  t.id = id;
  t.stringBase = stringBase;
  SetText(t.fileName, sizeof t.fileName, fileName);
  // The joined string is a temporary that lives until the end of the statement, long enough for
  // SetText to copy it. "farmland" gives "farmland_pic" and, below, "farmland_wall".
  SetText(t.pictureName, sizeof t.pictureName, (std::string(fileName) + "_pic").c_str());
  SetText(t.wallName, sizeof t.wallName, (std::string(fileName) + "_wall").c_str());
  t.circuit = circuit;
  return t;
}

std::vector<TrackListEntry> ListWriter_SampleTracks() {
  TrackListEntry farm = ListWriter_Track(kListFarmlandId, "farmland", kListFarmlandStrings, 1);
  farm.difficulty = 1;
  // The same number as the id of the police cruiser in ListWriter_SampleCars; keep the two in
  // step.
  for (int i = 0; i < kTrackPoliceCars; ++i) farm.police[i] = 30;
  farm.speechCount = 2;
  SetText(farm.speech[0].name, sizeof farm.speech[0].name, "barn");
  farm.speech[0].startSlice = 10;
  farm.speech[0].endSlice = 40;
  SetText(farm.speech[1].name, sizeof farm.speech[1].name, "bridge");
  farm.speech[1].startSlice = 120;
  farm.speech[1].endSlice = 150;
  const struct {
    const char* driver;
    const char* car;
    int32_t time;
  } times[] = {{"Alice", "Reference Coupe", 4000}, {"Bruno", "Reference Coupe", 4200}, {"Chen", "Roadster", 4500}};
  // The bound is the length of times, whose rows run from the fastest to the slowest. Entries of
  // best beyond the third stay as ListWriter_Track left them.
  for (int i = 0; i < 3; ++i) {
    SetText(farm.best[i].driver, sizeof farm.best[i].driver, times[i].driver);
    SetText(farm.best[i].car, sizeof farm.best[i].car, times[i].car);
    farm.best[i].time = times[i].time;
  }
  return {farm, ListWriter_Track(kListSkidpadId, "Skidpad", kListSkidpadStrings, 0),
          ListWriter_Track(kListQuarryId, "quarry", kListQuarryStrings, 1),
          ListWriter_Track(kListAutobahnId, "autobahn", kListAutobahnStrings, 1)};
}

std::vector<uint8_t> ListWriter_TrackBytes(const std::vector<TrackListEntry>& tracks) {
  ByteWriter w;
  for (const TrackListEntry& t : tracks) TrackListEntry_Write(t, w);
  return w.buffer();
}

std::vector<PersonalityRecord> ListWriter_SamplePersonalities() {
  std::vector<PersonalityRecord> v;
  for (int16_t i = 0; i < 9; ++i) {
    // The braces zero the record, so a field not set below is written as 0.
    PersonalityRecord r{};
    r.id = static_cast<int16_t>(40 + i);
    r.nameId = 7000 + i;
    r.personalityClass = static_cast<int16_t>(i / 3);
    // The race's computer drivers read the skills as 16.16 fractions of
    // full speed: 0.70 to 0.74 in the easiest class, 0.84 to 0.88 in the
    // middle one, 0.98 to 1.02 in the hardest.
    constexpr int32_t kOne = 1 << 16, kHundredth = kOne / 100;
    // kHundredth is 65536 / 100 cut to 655, so values land slightly low. For i = 4 the sum is 70 +
    // 14 + 2 = 86, and 86 x 655 = 56330, about 0.8595 of full speed.
    const int32_t skill = (70 + 14 * (i / 3) + 2 * (i % 3)) * kHundredth;
    r.skillSlow = skill - 2 * kHundredth;
    r.skillRangeSlow = 2 * kHundredth;
    r.skillMedium = skill;
    r.skillRangeMedium = 3 * kHundredth;
    r.skillFast = skill + 2 * kHundredth;
    r.skillRangeFast = 4 * kHundredth;
    r.skillDefault = skill;
    r.skillRangeDefault = 5 * kHundredth;
    v.push_back(r);
  }
  return v;
}

std::vector<uint8_t> ListWriter_PersonalityBytes(const std::vector<PersonalityRecord>& records) {
  ByteWriter w;
  for (const PersonalityRecord& r : records) PersonalityRecord_Write(r, w);
  return w.buffer();
}

bool ListWriter_WriteFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path d(dir);
  // The chain stops at the first failure, and files saved before it stay in place. The result of
  // create_directories is not tested: a folder that could not be made shows up when Save cannot
  // open its temporary file.
  return Save(d / "vlx5.car", ListWriter_CarBytes(ListWriter_SampleCars())) &&
         Save(d / "vlx5.trk", ListWriter_TrackBytes(ListWriter_SampleTracks())) &&
         Save(d / "vlx5.per", ListWriter_PersonalityBytes(ListWriter_SamplePersonalities())) &&
         Save(d / "vlx5.trn", CareerWriter_Bytes(CareerWriter_SampleTournaments()));
}

}  // namespace tools
