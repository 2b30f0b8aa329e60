// Loading a car's ".sim" and ".ais" specs named by its set-up record.
#include <cstring>
#include <string>
#include <vector>

#include "game/common/app/setup_block.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_specs.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

std::string FieldText(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n]) ++n;
  return std::string(field, n);
}

// The named file of the folder, else its default file (reported when that
// is missing too).  A name that is not a plain file name is not opened.
bool LoadNamedOrDefault(int entry, const std::string& name, const char* ext, std::vector<uint8_t>* out,
                        std::string* used) {
  if (!name.empty() && DataPath_PlainName((name + ext).c_str()) &&
      CarData_LoadFile(entry, name + ext, out, false)) {
    *used = name + ext;
    return true;
  }
  *used = std::string("default") + ext;
  return CarData_LoadFile(entry, *used, out, true);
}

}  // namespace

bool CarSpecs_Load(Car_tObj* car) {
  if (!car || !car->setup || !car->specs) return false;
  std::vector<uint8_t> bytes;
  std::string used;
  std::string name = FieldText(car->setup->specName, sizeof car->setup->specName);
  bool read = LoadNamedOrDefault(kCarDataSim, name, ".sim", &bytes, &used) &&
              CarSpecs_Read(bytes.data(), bytes.size(), car->specs);
  if (!read && used != "default.sim") {
    // The named spec was unusable: the default stands in for it.
    read = CarData_LoadFile(kCarDataSim, "default.sim", &bytes, true) &&
           CarSpecs_Read(bytes.data(), bytes.size(), car->specs);
  }
  if (!read) {
    KILN_ERROR("CarSpecs_Load - no usable spec for \"%s\"\n", name.c_str());
    return false;
  }
  CarSpecs_ConvertUnits(car->specs, *car->setup);
  CarSpecs_ApplyModifiers(car);
  return true;
}

void CarSpecs_ApplyModifiers(Car_tObj* car) {
  car->gripRatio = CarSpecs_Modify(car->specs, *car->setup, car->parts);
}

bool AISpecs_Load(Car_tObj* car) {
  if (!car || !car->setup || !car->aiSpecs || !car->specs) return false;
  std::vector<uint8_t> bytes;
  std::string used;
  std::string name = FieldText(car->setup->aiSpecName, sizeof car->setup->aiSpecName);
  AISpecs a{};
  bool read = LoadNamedOrDefault(kCarDataAI, name, ".ais", &bytes, &used) &&
              AISpecs_Read(bytes.data(), bytes.size(), &a);
  if (!read && used != "default.ais")
    read = CarData_LoadFile(kCarDataAI, "default.ais", &bytes, true) && AISpecs_Read(bytes.data(), bytes.size(), &a);
  if (!read) {
    KILN_ERROR("AISpecs_Load - no usable AI spec for \"%s\"\n", name.c_str());
    return false;
  }
  AISpecs_Normalise(&a, car->gripRatio, AISpecs_TrackSpeedFactor(name.c_str()));
  car->specs->aiSteerGain *= AISpecs_CarTrackFactor(name.c_str());
  *car->aiSpecs = a;
  return true;
}
