#include "frontend/common/app/fe_callbacklist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_forwarding.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/screens/fe_career_screens.h"
#include "frontend/common/screens/fe_carsetup_screen.h"
#include "frontend/common/screens/fe_comms_screens.h"
#include "frontend/common/screens/fe_garage.h"
#include "frontend/common/screens/fe_mainmenu.h"
#include "frontend/common/screens/fe_options_screen.h"
#include "frontend/common/screens/fe_parts_screens.h"
#include "frontend/common/screens/fe_records_screens.h"
#include "frontend/common/screens/fe_shop_screens.h"
#include "frontend/fert/window.h"
#include "game/common/app/app_main.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_race.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int32_t kQuitString = 811;
// The in-race options' question: yes leaves the race, not the game.
constexpr int32_t kLeaveRaceString = 835;
constexpr int32_t kRemoveReplayString = 808;
constexpr int32_t kReadyCode = 597;  // ".READY"
constexpr uint32_t kEscape = 27;
constexpr int kInstallPathSave = 48;
constexpr const char* kReplayList = "Replay.List";
constexpr const char* kReplayExtension = ".rpl";

FECallBackListFlags g_flags;

struct Registration {
  std::string id;
  FECallBackList_Factory make;
};
std::vector<Registration> g_registrations;
std::map<std::string, FECallBackList_Factory>* g_registry = nullptr;

FECallBackList* MakePlain(const char* id) { return new FECallBackList(id); }

// In a network game: connected, not lost, joined and seated.
bool InNetworkGame(NetSession* s) { return s && s->InGame() && !s->dropped.load(); }

int32_t& CarReady(int32_t car) { return gGameSetup.cars[car].ready; }

void SendReady(int32_t car, int32_t value) {
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  if (!FEDataStream_WriteCarInt(cursor, kReadyCode, car, value)) return;
  cursor.Finish();
  NetSession_SendSetupStream(block.data(), block.size());
}

void RunBarrier(NetSession* s) {
  if (s->Connected() && !s->dropped.load()) s->WaitForAllPlayers();
}

// Tells the game this player left the start, once.
void ReportLeave(NetSession* s) {
  if (s->finishSent.load()) return;
  s->startsReceived.store(0);
  NetSession_SendFinish(-2, -1);
  s->finishSent.store(true);
}

std::string SaveFolder() {
  const char* dir = InstallPaths_Get(kInstallPathSave);
  return dir ? dir : "";
}

// A replay's name from the list names a file of the save folder only.
bool ReplayNameSafe(const std::string& name) {
  return !name.empty() && DataPath_NameSafe(name.c_str()) && name.find_first_of("/\\") == std::string::npos;
}

// Deletes the replay the list selects, then fills the list again from the
// save folder.
void RemoveSelectedReplay() {
  auto* list = AccessorRegistry_FindAs<FECharVectAccessor>(kReplayList);
  if (!list) return;
  const std::string name = list->GetStrings().empty() ? "" : list->GetText();
  if (!name.empty() && !ReplayNameSafe(name)) {
    KILN_WARNING("The replay \"%s\" is not a file of the save folder; nothing is removed\n", name.c_str());
  } else if (!name.empty()) {
    const std::string path = SaveFolder() + name + kReplayExtension;
    std::error_code ec;
    if (DataPath_FileExists(path.c_str()) && !std::filesystem::remove(FEListFile_FullPath(path), ec))
      KILN_WARNING("The replay %s could not be removed\n", path.c_str());
  }
  while (!list->GetStrings().empty()) list->RemoveString(0);
  for (const std::string& replay : FECallBackList_ReplayNames()) list->AddString(replay.c_str(), true);
}

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}

int32_t IndexOf(const char* name) {
  auto* a = Find<FEPositionableAccessor>(name);
  return a ? a->GetIndex() : -1;
}

// The track steppers: the next or previous item, wrapping, of a list, and
// the direction the track selection animates in.
void StepTrack(const char* accessor, bool forwards) {
  if (auto* a = Find<FEPositionableAccessor>(accessor)) forwards ? a->NextWrap() : a->PrevWrap();
  g_flags.trackStepDirection = forwards ? 0 : 1;
}

// Every race setting of the knockout's slots 1 to 7 picked at random.
void MakeRandomKnockout() {
  static const char* const kSettings[] = {"Track%d.Traffic", "Track%d.Direction", "Track%d.Laps", "Track%d.Track"};
  for (int slot = 1; slot <= 7; ++slot)
    for (const char* pattern : kSettings) {
      char name[32];
      std::snprintf(name, sizeof name, pattern, slot);
      auto* a = Find<FEPositionableAccessor>(name);
      if (!a) continue;
      const int32_t count = a->GetCount();
      if (count > 0) a->SetIndex(std::rand() % count);
    }
}

void ClearAccountInfo() {
  for (const char* name : {"COMMS.ACCOUNTID", FEStringAccessor::kPasswordName})
    if (auto* a = Find<FEStringAccessor>(name)) a->Clear();
}

// The top page's control of that name through the cache.  Null when there
// is no top page (the cache untouched) or the page has no such control.
FEControl* CachedControl(const char* name, FEControlCache* cache) {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (!top) return nullptr;
  if (cache && cache->screen == top && cache->control) return cache->control;
  const int32_t i = top->FindChild(name);
  FEControl* c = i >= 0 ? dynamic_cast<FEControl*>(top->GetChildAt(i)) : nullptr;
  if (cache) *cache = {top, c};
  return c;
}

}  // namespace

FECallBackListFlags& FECallBackList_Flags() { return g_flags; }

void FECallBackList::SetControlEnabled(const char* name, bool enable, FEControlCache* cache) {
  if (FEControl* c = CachedControl(name, cache)) enable ? c->Enable() : c->Disable();
}

void FECallBackList::SetControlHidden(const char* name, bool hidden, FEControlCache* cache) {
  if (FEControl* c = CachedControl(name, cache)) hidden ? c->Hide() : c->Show();
}

void FECallBackList::SetControlSelected(const char* name, bool selected, FEControlCache* cache) {
  FEControl* c = CachedControl(name, cache);
  if (!c || c->IsSelected() == selected) return;
  selected ? c->Select() : c->Deselect();
}

std::vector<std::string> FECallBackList_ReplayNames() { return FEProfiles_ListReplays(); }

FECallBackList::FECallBackList(const char* id)
    : id_(id ? id : ""),
      quit_(std::make_unique<FEDialogTwoItem>(kQuitString, 0, 0)),
      removeReplay_(std::make_unique<FEDialogTwoItem>(kRemoveReplayString, 0, 0)) {
  g_flags.testDrive = false;
  g_flags.replay = false;
  AddCommand("QUIT", [](FECallBackList* c) { c->Quit(); });
  AddCommand("PLAYGAME", [](FECallBackList* c) { c->PlayGame(); });
  AddCommand("GOBACK", [](FECallBackList* c) { c->GoBack(); });
  AddCommand("GOBACKMINUSONE", [](FECallBackList* c) { c->GoBackMinusOne(); });
  AddCommand("OPTIONS", [](FECallBackList* c) { c->Options(); });
  AddCommand("TESTDRIVEUSED", [](FECallBackList* c) { c->TestDriveUsed(); });
  AddCommand("TESTDRIVENEW", [](FECallBackList* c) { c->TestDriveNew(); });
  AddCommand("TESTDRIVECARSETUP", [](FECallBackList* c) { c->TestDriveCarSetup(); });
  AddCommand("STARTREPLAY", [](FECallBackList* c) { c->StartReplay(); });
  AddCommand("KILLREPLAY", [](FECallBackList* c) { c->KillReplay(); });
  AddCommand("CHEATALLCARS", [](FECallBackList*) {
    CarList_SetAllCars();
    CarList_RebuildModeLists();
  });
  AddCommand("MAKERANDOMKNOCKOUT", [](FECallBackList*) { MakeRandomKnockout(); });
  AddCommand("CLEARACCOUNTINFO", [](FECallBackList*) { ClearAccountInfo(); });
  static const struct {
    const char* inc;
    const char* dec;
    const char* accessor;
  } kSteppers[] = {{"TRACK1INC", "TRACK1DEC", "Track1.Track"},
                   {"KNOCKOUTTRACKINC", "KNOCKOUTTRACKDEC", "Knockout.Track"},
                   {"TOURNREMAININC", "TOURNREMAINDEC", "Tournament.RemainingTracks"},
                   {"LOOPEDINC", "LOOPEDDEC", "LoopedTrack.Track"}};
  for (const auto& s : kSteppers) {
    const char* accessor = s.accessor;
    AddCommand(s.inc, [accessor](FECallBackList*) { StepTrack(accessor, true); });
    AddCommand(s.dec, [accessor](FECallBackList*) { StepTrack(accessor, false); });
  }
  FEShopScreens_BindSourceCommands(this);
}

FECallBackList::~FECallBackList() = default;

void FECallBackList::AddCommand(const char* name, Command handler) { commands_[name ? name : ""] = std::move(handler); }

bool FECallBackList::RunCommand(const char* name) {
  auto it = commands_.find(name ? name : "");
  if (it == commands_.end()) return false;
  Command handler = it->second;  // a handler may rebind its own name
  if (handler) handler(this);
  return true;
}

void FECallBackList::Update() {
  FEControlCache* c = switches_;
  // No page offers these: wherever they appear they stay disabled.
  SetControlEnabled("ID_MERGEDLISTCARSETUP", false, &c[kMergedCarSetup]);
  SetControlEnabled("ID_CARCOMPAREBUTTON", false, &c[kCarCompare]);
  SetControlEnabled("ID_LOCATIONSETUPBUTTON", false, &c[kLocationSetup]);
  SetControlEnabled("ID_OPPONENTSBUTTON", false, &c[kOpponents]);
  if (quit_->TakeAnswered() && quit_->GetResult() == 1)
    if (FEApplication* app = FEApplication_Get()) app->LeaveFrontend(false);
  if (removeReplay_->TakeAnswered() && removeReplay_->GetResult() == 1) RemoveSelectedReplay();
  // Found by name each frame: the accessors come and go with the Run.
  auto* merged = Find<FEMergedCarListAccessor>("zMergedList.Car");
  const bool owned = merged && merged->IsOwnedCarSelected();
  SetControlHidden("ID_MERGEDLISTCOLOR", owned, &c[kMergedColour]);
  SetControlHidden("ID_MERGEDLISTCARSETUP", !owned, &c[kMergedCarSetup]);
  auto* replays = Find<FEPositionableAccessor>(kReplayList);
  const bool haveReplay = replays && replays->GetCount() > 0;
  SetControlEnabled("ID_LOADREPLAYBUTTON", haveReplay, &c[kLoadReplay]);
  SetControlEnabled("ID_REMOVEREPLAYBUTTON", haveReplay, &c[kRemoveReplay]);
  const int32_t g = IndexOf("Game.GameType");
  const bool host = NetSession_IsHost();
  SetControlEnabled("ID_DAMAGE", g != 4 && g != 9 && (g != 3 || host), &c[kDamage]);
  auto* settings = Find<FECarSettingsCarAccessor>("CARSETTINGS.CAR");
  if (const CarListEntry* car = settings ? settings->GetSelectedModel() : nullptr) {
    SetControlEnabled("ID_ABS", car->abs != 0, &c[kAbs]);
    SetControlEnabled("ID_TRACTION", car->traction != 0, &c[kTraction]);
    SetControlEnabled("ID_ROOF", car->convertible != 0, &c[kRoof]);
  }
  if (g == 3) SetControlEnabled("ID_COLLISION", IndexOf("Comms.Positional") == 1 && host, &c[kCollision]);
  SetControlEnabled("ID_LAPSSELECTOR", Track_IsCircuit(g, g == 2 ? IndexOf("Knockout.TrackNumber") : 0), &c[kLaps]);
  // The race types that take "Track1.Direction" (a guest races the host's).
  SetControlEnabled("ID_DIRECTION", g == 0 || g == 1 || (g == 3 && host), &c[kDirection]);
}

void FECallBackList::GoBack() {
  if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
}
void FECallBackList::GoBackMinusOne() {
  if (FEApplication* app = FEApplication_Get()) app->GoBack(-1);
}
void FECallBackList::Quit() {
  if (!quit_->IsClosed()) return;
  const FEApplication* app = FEApplication_Get();
  quit_->SetTextId(app && app->IsInRaceOptions() ? kLeaveRaceString : kQuitString);
  quit_->Open();
}
void FECallBackList::TestDriveUsed() { TestDrive(7); }
void FECallBackList::TestDriveNew() { TestDrive(6); }
void FECallBackList::TestDriveCarSetup() { TestDrive(8); }
// Every race of the menus is a network race: a test drive away from any
// network game is raced in this machine's own game, as the set-up page's
// single race is (the program leaves that game after the race).  A test
// drive that does not leave for its race is no longer asked for, and the
// game opened for it is left.
void FECallBackList::TestDrive(int32_t gameType) {
  if (busy_) return;
  g_flags.testDrive = true, g_flags.testDriveGameType = gameType;
  NetSession* s = NetSession_Get();
  const bool ownGame = s && !InNetworkGame(s);
  if (ownGame && !FEMainScreen_OpenOwnGame()) {
    g_flags.testDrive = false;
    return;
  }
  PlayGame();
  if (busy_) return;
  g_flags.testDrive = false;
  if (ownGame && s->aloneGame.load()) s->Disconnect();
}
void FECallBackList::StartReplay() {
  // A replay that cannot be played is said here; the menus stay.
  auto* list = AccessorRegistry_Find(kReplayList);
  const std::string name = std::string(list && list->GetText() ? list->GetText() : "") + ".rpl";
  std::string why;
  if (!Replay_CheckFile(name.c_str(), &why)) {
    const std::string text = "The replay \"" + name + "\" cannot be played: " + why + ".";
    FEDialogOneItemSelfDeletingFromText(text.c_str(), 0)->Open();  // the dialog stack owns it
    return;
  }
  g_flags.replay = true;
  PlayGame();
}
void FECallBackList::KillReplay() {
  if (removeReplay_->IsClosed()) removeReplay_->Open();
}
void FECallBackList::Options() {
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen("options", 0, true);
}

namespace {
bool AloneInOwnGame(NetSession* s) {
  if (!s || !s->aloneGame.load()) return false;
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  return s->players.size() <= 1;
}
}  // namespace

void FECallBackList::NetworkPlayGame() {
  NetSession* s = NetSession_Get();
  const int32_t local = FEComms_GetLocalCarIndex();  // 0..8
  bool ready = CarReady(local) != 0;
  if (local != 0) {
    CarReady(local) = 0;
    SendReady(local, 0);
  }
  NetSession_SendStartRequest();
  // The program asked to end (its window closed) waits no longer.
  while (InNetworkGame(s) && s->startsReceived.load() == 0 && !App_Interrupted()) {
    if ((KEY_read() & 0xFF) == kEscape) break;
    THREAD_sleep(1);
    SYNCTASK_run(0);
  }
  if (!InNetworkGame(s) || s->startsReceived.load() == 0) {
    ReportLeave(s);
    busy_ = false;
    return;
  }
  RunBarrier(s);
  if (local == 0 && !ready) {
    ready = true;
    // The host's first press only marks it ready, unless it is alone in
    // the machine's own game: nobody else is waited for, so it starts.
    if (!AloneInOwnGame(s)) busy_ = false;
  }
  CarReady(local) = ready ? 1 : 0;
  SendReady(local, ready ? 1 : 0);
  RunBarrier(s);
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  for (const NetPlayer& p : s->players)
    if (p.carIndex >= 0 && p.carIndex < kGameSetupNumCars && CarReady(p.carIndex) == 0) busy_ = false;
}

void FECallBackList::PlayGame() {
  if (busy_) return;
  NetSession* s = NetSession_Get();
  // Where this machine chooses the track for a new race, no track means no
  // race: the set-up page says so before anything is sent or started.  The
  // in-race options resume the race they came from; a replay has its own.
  const FEApplication* app = FEApplication_Get();
  const bool newRace = !g_flags.replay && !(app && app->IsInRaceOptions());
  const bool choosesTrack = !InNetworkGame(s) || NetSession_IsHost();
  if (newRace && choosesTrack && FERaceStart_RefuseWithoutTracks()) return;
  if (newRace && FERaceStart_RefuseWithoutNetworkGame()) return;
  busy_ = true;
  if (InNetworkGame(s)) NetworkPlayGame();
  if (busy_) {
    FEApplication* app = FEApplication_Get();
    if (!app || !app->StartRace(g_flags.replay)) busy_ = false;
    return;
  }
  if (InNetworkGame(s)) ReportLeave(s);
}

void FECallBackListRegistry_Register(const char* id, FECallBackList_Factory make) {
  if (!id || !make) return;
  g_registrations.push_back({id, make});
}

void FECallBackListRegistry_RegisterBuiltIns() {
  FECallBackListRegistry_Register("ID_NONE", &MakePlain);
  FECareerScreens_Register();
  FEScreenOptions_Register();
  FEMainScreen_Register();
  FEShopScreens_Register();
  FECarSetupScreen_Register();
  FEPartsScreens_Register();
  FEGarage_Register();
  FERecordsScreens_Register();
  FECommsScreens_Register();
}

void FECallBackListRegistry_ClearRegistrations() { g_registrations.clear(); }

void FECallBackListRegistry_Build() {
  delete g_registry;
  g_registry = new std::map<std::string, FECallBackList_Factory>;
  for (const Registration& r : g_registrations) (*g_registry)[r.id] = r.make;
}

void FECallBackListRegistry_Free() {
  delete g_registry;
  g_registry = nullptr;
}

bool FECallBackListRegistry_Has(const char* id) { return g_registry && g_registry->count(id ? id : "") != 0; }

FECallBackList* FECallBackListRegistry_Create(const char* id) {
  const std::string key = id ? id : "";
  if (g_registry) {
    auto it = g_registry->find(key);
    if (it != g_registry->end()) return it->second(key.c_str());
  }
  KILN_WARNING("No command screen is registered as \"%s\"; the page gets the plain one\n", key.c_str());
  return new FECallBackList(key.c_str());
}
