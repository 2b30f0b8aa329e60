/*
 * Binds module names to save and load callbacks and derives two views from one table: a name index
 * for dispatching sections on reading, and a reversed list for writing. Both views hold pointers
 * into the table given to FESaveModules_Init, so that table must stay alive and unchanged until
 * FESaveModules_Free or the next Init. The views and the accessor section sit in one static state
 * that no lock guards. The accessor section is separate from the table and survives both Init and
 * Free.
 */
#include "frontend/common/accessors/fe_savemodules.h"

#include <map>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// Adapts a plain save call to the FESaveModuleSaver signature. It answers true once the call
// returns, so the caller learns nothing here about how the write went.
bool SavePersonalities(ByteWriter& out) {
  Personalities_Save(out);
  return true;
}

bool SaveTournament(ByteWriter& out) {
  Tournament_Save(out);
  return true;
}

bool SaveMissions(ByteWriter& out) {
  Missions_Save(out);
  return true;
}

bool SavePartsMarket(ByteWriter& out) {
  PartsMarket_Save(out);
  return true;
}

bool SaveKnockout(ByteWriter& out) {
  Knockout_Save(out);
  return true;
}

bool SaveUsedCarMarket(ByteWriter& out) {
  UsedCarMarket_Save(out);
  return true;
}

bool SavePlayerInfo(ByteWriter& out) {
  PlayerInfo_Save(out);
  return true;
}

// The track records keep their own working copy: saving a profile writes
// that file and adds nothing to the profile.  An empty table (the records
// never read) leaves the file alone instead of emptying it.
bool SaveTrackRecords(ByteWriter&) {
  if (TrackRecords_Count() == 0) return true;
  KilnWarningScope survivable;  // a records file that cannot be written does not stop the profile
  TrackRecords_Save();
  return true;
}

// byName and saveOrder own nothing: their pointers aim at the elements of *table, and growing that
// vector would leave them dangling.
struct State {
  const std::vector<FESaveModule>* table = nullptr;
  std::map<std::string, const FESaveModule*> byName;
  std::vector<const FESaveModule*> saveOrder;
  FEAccessorSection accessor;
};

// Built on the first call, so it is ready even for code that runs during static initialization.
State& S() {
  static State s;
  return s;
}

}  // namespace

// The table is static, so pointers taken by Init stay valid for the rest of the run.
const std::vector<FESaveModule>& FESaveModules_Registered() {
  static const std::vector<FESaveModule> table = {
      {"CDPlayer", &CDPlayer_Save, &CDPlayer_Read},
      {"Knockout", &SaveKnockout, &Knockout_Read},
      {"Personalities", &SavePersonalities, &Personalities_ReadModule},
      {"UsedCarMarket", &SaveUsedCarMarket, &UsedCarMarket_Read},
      {"TrackRecords", &SaveTrackRecords, &FESaveModules_LoadNothing},
      {"PlayerInfo", &SavePlayerInfo, &PlayerInfo_Read},
      {"Tournament", &SaveTournament, &FESaveModules_LoadNothing},
      {"PartsMarket", &SavePartsMarket, &PartsMarket_Read},
      {"Missions", &SaveMissions, &FESaveModules_LoadNothing},
  };
  return table;
}

void FESaveModules_Init(const std::vector<FESaveModule>* table) {
  State& s = S();
  s.table = table ? table : &FESaveModules_Registered();
  s.byName.clear();
  s.saveOrder.clear();
  // With a duplicate name the later entry wins the lookup, while both entries stay in saveOrder.
  for (const FESaveModule& m : *s.table) s.byName[m.name] = &m;
  // Entries A, B, C are stored as C, B, A; &*it turns the reverse iterator into the element's
  // address.
  for (auto it = s.table->rbegin(); it != s.table->rend(); ++it) s.saveOrder.push_back(&*it);
}

void FESaveModules_Free() {
  State& s = S();
  s.table = nullptr;
  s.byName.clear();
  s.saveOrder.clear();
}

const std::vector<const FESaveModule*>& FESaveModules_SaveOrder() { return S().saveOrder; }

const FESaveModule* FESaveModules_Find(const std::string& name) {
  const auto it = S().byName.find(name);
  return it == S().byName.end() ? nullptr : it->second;
}

void FESaveModules_SetAccessorSection(const FEAccessorSection& section) { S().accessor = section; }

// Defaults go into the returned copy, member by member: setting just `save` still yields the
// registry's reader, and the stored section keeps its null.
FEAccessorSection FESaveModules_AccessorSection() {
  FEAccessorSection a = S().accessor;
  if (!a.save) a.save = &AccessorRegistry_SaveSection;
  if (!a.load) a.load = &AccessorRegistry_ReadSection;
  return a;
}

// Touches neither argument: the reader does not advance and `apply` keeps what the caller put
// there.
bool FESaveModules_LoadNothing(ByteReader&, FESaveModuleApply*) { return true; }
