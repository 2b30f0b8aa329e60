/*
 * Runs the game's profile reader over a byte buffer inside a temporary frontend state and reports
 * the outcome with its error and warning counts. SavCheck_GameReads builds that state step by
 * step, counts only around FEProfiles_Apply, then takes the state down in reverse order. The error
 * count and the previous callback are file-level, so one check must end before another begins.
 */
#include "tools/lib/sav_check.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/controls/fe_combobox.h"
#include "frontend/fert/catalogue.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "game/common/app/install_paths.h"
#include "game/common/sim/car_data.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"

namespace tools {

namespace {

constexpr int kLayoutEntry = 41;  // install entry of the page layouts

KilnErrorCallback gPrevious = nullptr;
int32_t gErrors = 0;

// Formats the message, counts it and hands it to the callback that was in force before. Text
// beyond 1023 characters is cut, and a null format counts as an empty message.
int32_t CountError(const char* format, ...) {
  ++gErrors;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  // Passed as an argument to "%s" because the finished text may itself hold percent signs.
  if (gPrevious) gPrevious("%s", text);
  return 0;
}

// The scroll accessors ("<control>.Sliderbar") that the list controls of
// the data folder's pages make with their pages: a profile saved while a
// page was loaded holds their entries, which only they can read.
std::vector<std::unique_ptr<FEPositionableAccessor>> ListScrollAccessors(const std::string& root) {
  std::vector<std::unique_ptr<FEPositionableAccessor>> made;
  const char* entry = InstallPaths_Get(kLayoutEntry);
  const std::string dir = root + (entry && entry[0] ? entry : "fe/layouts/");
  // A set, so a name used on several pages gets one accessor, and the order does not depend on how
  // the folder is listed.
  std::set<std::string> names;
  std::error_code ec;
  // A missing folder sets ec and the loop never runs. An error on one file only skips it, since
  // increment sets ec afresh.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".lay" || !it->is_regular_file(ec)) continue;
    if (std::filesystem::file_size(it->path(), ec) > uintmax_t(TEMPLATE_MAX_BYTES) || ec) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ParamFile file;
    if (!file.Parse(text.data(), text.size())) continue;
    for (int32_t s = 1; s < ParamText_GetSectionCount(file.Text()); ++s) {
      ParamText_SelectSection(file.Text(), s);
      const char* name = ParamText_GetValue(file.Text(), "name");
      if (name && FEComboBox_IsListClass(ParamText_GetValue(file.Text(), "id"))) names.insert(name);
    }
  }
  for (const std::string& name : names)
    made.push_back(std::make_unique<FEPositionableAccessor>((name + ".Sliderbar").c_str(), 0, 0, kFEAccessorLocal,
                                                            false, nullptr, nullptr));
  return made;
}

}  // namespace

SavCheckResult SavCheck_GameReads(const std::vector<uint8_t>& bytes, const std::string& dataDir) {
  SavCheckResult result;
  // Never empty from here on, which root.back() needs. "data" becomes "data/", so file names can
  // be appended directly.
  std::string root = dataDir.empty() ? "./" : dataDir;
  if (root.back() != '/') root += '/';
  std::error_code ec;
  // Comes before the page folder is looked up, because ListScrollAccessors asks InstallPaths_Get
  // for it.
  if (std::filesystem::is_regular_file(root + "install.txt", ec)) InstallPaths_Load((root + "install.txt").c_str());
  DataPaths_SetRoots(root.c_str(), "");
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  CarData_SetPathSource(&InstallPaths_Get);
  // As a frontend run starts them: the parts table, the save modules, the
  // accessors of every data area, then the modules a profile loads into.
  {
    KilnWarningScope quiet;  // a data folder without a parts table leaves it empty
    CarParts_Load();
  }
  // Read now, since the table is freed before the result is returned.
  result.parts = CarParts_Count();
  PartsMarket_Init();
  FESaveModules_Init();
  AccessorRegistry_Create();
  PlayerInfo_Init();
  FEDataAreaRegistry_CreateAll();
  std::vector<std::unique_ptr<FEPositionableAccessor>> scrolls = ListScrollAccessors(root);
  UsedCarMarket_Init();

  // The warning counter is a running total, so the result is a difference. Taking it here leaves
  // out warnings from the set-up above.
  const uint64_t warnings = KILN_warningcount();
  gErrors = 0;
  gPrevious = KILN_seterrorcallback(&CountError);
  result.taken = FEProfiles_Apply(bytes.data(), bytes.size());
  KILN_seterrorcallback(gPrevious);
  result.errors = gErrors;
  result.warnings = KILN_warningcount() - warnings;

  UsedCarMarket_Free();
  // Cleared by hand: left to the end of the function, these accessors would outlive the registry
  // destroyed below.
  scrolls.clear();
  FEDataAreaRegistry_DestroyAll();
  PlayerInfo_Free();
  AccessorRegistry_Destroy();
  FESaveModules_Free();
  PartsMarket_Shutdown();
  CarParts_Free();
  CarData_SetPathSource(nullptr);
  return result;
}

}  // namespace tools
