// The factory-driver career's logic; see fe_factory.h.
#include "frontend/common/accessors/fe_factory.h"

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "kiln/cmn/error.h"

namespace {

// "FactoryPeople" shapes of profiles 0..5.
constexpr int32_t kProfilePicture[kFactoryProfiles] = {2, 0, 3, 1, 4, 5};

// The list is built on first use and owns the factory accessors through its unique_ptrs. Being
// empty is also the sign that no accessors exist, which Factory_CreateAccessors tests.
std::vector<std::unique_ptr<FEAccessor>>& Made() {
  static std::vector<std::unique_ptr<FEAccessor>> made;
  return made;
}

// Looked up by name on each call, so no pointer is kept that Factory_DestroyAccessors could leave
// dangling. Callers must handle null.
FEPositionableAccessor* ProfileAccessor() {
  return AccessorRegistry_FindAs<FEPositionableAccessor>("Factory.ProfileNum");
}

}  // namespace

// Profile 1 also maps to shape 0, so a result of 0 does not tell a bad profile from a good one.
int32_t Factory_ProfilePictureShape(int32_t profile) {
  return profile >= 0 && profile < kFactoryProfiles ? kProfilePicture[profile] : 0;
}

std::string Factory_FormatWithName(const char* text, const char* name) {
  if (!text) return "";
  std::string out;
  if (FEText_FormatChecked(text, "s", {name ? name : ""}, &out) || FEText_FormatChecked(text, "", {}, &out))
    return out;
  KILN_WARNING("Factory - text \"%.40s\" takes other values than the player's name; shown unformatted\n", text);
  return text;
}

FEFactoryDriverDataAccessor::FEFactoryDriverDataAccessor() : FEAccessor("Factory.Data", 0, 0, nullptr) {}

const char* FEFactoryDriverDataAccessor::GetField(const char* keyword) {
  static const char* const kProfileFields[] = {"profilename", "profiletitle", "profileage", "profiledesc"};
  static const char* const kMissionFields[] = {"MISSONDESC", "NARRNAME", "ENDOFLEVEL", "TRACKNAME"};
  if (!keyword) return "NOT FOUND";
  for (int32_t i = 0; i < 4; ++i) {
    if (std::strcmp(keyword, kProfileFields[i]) != 0) continue;
    // The field's place in kProfileFields is its offset in the text bank, so the array's order
    // must match the bank. For profile 2 and "profileage", i is 2 and the id is 3501 + 8 + 2 =
    // 3511. The text is held in field_, so the returned pointer lasts only until the next profile
    // field is asked for.
    field_ = FEStrings_Get(kFactoryProfileText + 4 * Factory_GetProfile() + i);
    return field_.c_str();
  }
  // No mission record exists (Missions_GetCurrent is null): the mission's
  // texts are empty.
  for (const char* k : kMissionFields)
    if (std::strcmp(keyword, k) == 0) return "";
  return "NOT FOUND";
}

void Factory_CreateAccessors() {
  // A second call while the accessors exist would make another set under the same names.
  if (!Made().empty()) return;
  Made().emplace_back(new FEFactoryDriverDataAccessor());
  Made().emplace_back(new FEPositionableAccessor("Factory.ProfileNum", 0, kFactoryProfiles, 0, false, nullptr, nullptr));
  Made().emplace_back(new FEIntAccessor("Factory.MissionCheat", 0, 1, 1, kFactoryMissionCount, 0, nullptr));
}

void Factory_DestroyAccessors() {
  while (!Made().empty()) Made().pop_back();
}

namespace {
// Ownership stays with Made(), so the base class's Keep and DeleteKept are not used. PullFromGame
// is not overridden, so a pull leaves these accessors as they are.
class FEdaFactoryDriver : public FEDataArea {
 public:
  void CreateAccessors() override { Factory_CreateAccessors(); }
  void DestroyAccessors() override { Factory_DestroyAccessors(); }
};
}  // namespace

FEDataArea* FEdaFactoryDriver_Area() {
  static FEdaFactoryDriver area;
  return &area;
}

// The range check protects the users of the result: Factory_Data's text id is computed from it,
// and an index of -1 would land before the first profile's texts.
int32_t Factory_GetProfile() {
  FEPositionableAccessor* a = ProfileAccessor();
  const int32_t p = a ? a->GetIndex() : 0;
  return p >= 0 && p < kFactoryProfiles ? p : 0;
}

// Only the sign of step counts: 3 moves one profile forward, and 0 does nothing.
void Factory_StepProfile(int32_t step) {
  FEPositionableAccessor* a = ProfileAccessor();
  if (!a) return;
  if (step > 0) a->NextWrap();
  if (step < 0) a->PrevWrap();
}

bool Factory_AcceptPrizeCar() {
  PlayerCarChoice choice;
  choice.exterior = kFactoryPrizeExterior;
  choice.interior = kFactoryPrizeInterior;
  choice.stripe1 = choice.stripe2 = 0;
  choice.package = 0;
  choice.decal = -1;
  return PlayerInfo_AwardPrizeCar(Missions_GetPrizeCarId(), choice);
}

// Asking changes the answer, because the seen flag is set before the page name is returned. Call
// it once per opening: with mission 3015 current, and neither page seen, three calls give
// "factwelcome", "factfirst" and "missionbrief".
const char* Factory_FirstPage() {
  if (!PlayerInfo_IsFactoryWelcomeSeen()) {
    PlayerInfo_SetFactoryWelcomeSeen();
    return "factwelcome";
  }
  // The first mission's own page shows once; with no current mission the
  // brief stands.
  if (Missions_GetCurrentId() == kFactoryFirstMission && !PlayerInfo_IsFactoryFirstSeen()) {
    PlayerInfo_SetFactoryFirstSeen();
    return "factfirst";
  }
  return "missionbrief";
}
