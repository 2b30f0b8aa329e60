/*
 * Binds command names to handlers for a menu page, and page ids to the factories that make these
 * command screens. Registrations gather in a table, and a build step turns them into the lookup
 * map, so one added later waits for the next build. Race commands meet in PlayGame(): replay and
 * test drive set shared flags first, and a network game must get the players' agreement before the
 * race starts. busy_ carries the outcome between those steps. Quitting and removing a replay open
 * a dialog, and Update() acts on the answer.
 */
#include "frontend/common/fe_callbacklist.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "frontend/common/fe_accessor_kinds.h"
#include "frontend/common/fe_application.h"
#include "frontend/common/fe_career_screens.h"
#include "frontend/common/fe_carsetup_screen.h"
#include "frontend/common/fe_comms_screens.h"
#include "frontend/common/fe_datastream.h"
#include "frontend/common/fe_dialog.h"
#include "frontend/common/fe_listfile.h"
#include "frontend/common/fe_mainmenu.h"
#include "frontend/common/fe_options_screen.h"
#include "frontend/common/fe_shop_screens.h"
#include "frontend/common/fe_parts_screens.h"
#include "frontend/common/fe_racestart.h"
#include "frontend/common/fe_garage.h"
#include "game/common/app/install_paths.h"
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
constexpr int32_t kRemoveReplayString = 808;
constexpr int32_t kReadyCode = 597;  // ".READY"
constexpr uint32_t kEscape = 27;
constexpr int kInstallPathSave = 48;
constexpr const char* kReplayList = "Replay.List";
constexpr const char* kReplayExtension = ".rpl";

// One set shared by all command screens; the constructor of each new screen clears the test drive
// and replay requests.
FECallBackListFlags g_flags;

struct Registration {
  std::string id;
  FECallBackList_Factory make;
};
// Kept apart from the map so that the map can be freed and built again without registering anew.
std::vector<Registration> g_registrations;
// Null before the first build and after a free; the lookups check for that.
std::map<std::string, FECallBackList_Factory>* g_registry = nullptr;

FECallBackList* MakePlain(const char* id) { return new FECallBackList(id); }

// In a network game: connected, not lost, joined and seated.
bool InNetworkGame(NetSession* s) { return s && s->InGame() && !s->dropped.load(); }

// Gives a reference into the shared setup block, so callers can assign through it. The index is
// not checked here and must be in range.
int32_t& CarReady(int32_t car) { return gGameSetup.cars[car].ready; }

// Sends the value only; the caller sets its own copy through CarReady(). If the value cannot be
// written to the stream, nothing is sent.
void SendReady(int32_t car, int32_t value) {
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  if (!FEDataStream_WriteCarInt(cursor, kReadyCode, car, value)) return;
  // Has to come before data() and size() are read, so that the block is complete when it is sent.
  cursor.Finish();
  NetSession_SendSetupStream(block.data(), block.size());
}

void RunBarrier(NetSession* s) {
  // With the link lost or dropped there is nobody to wait for, so the barrier is passed at once.
  if (s->Connected() && !s->dropped.load()) s->WaitForAllPlayers();
}

// Tells the game this player left the start, once.
void ReportLeave(NetSession* s) {
  if (s->finishSent.load()) return;
  // Forgets a start that has already arrived, so a later attempt waits for a new one.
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
  // The text is asked for only when the list has entries; an empty list gives an empty name, which
  // removes nothing.
  const std::string name = list->GetStrings().empty() ? "" : list->GetText();
  if (!name.empty() && !ReplayNameSafe(name)) {
    KILN_WARNING("The replay \"%s\" is not a file of the save folder; nothing is removed\n", name.c_str());
  } else if (!name.empty()) {
    const std::string path = SaveFolder() + name + kReplayExtension;
    std::error_code ec;
    // The error_code form of remove reports failure instead of throwing. A file that is already
    // gone is passed over without a warning.
    if (DataPath_FileExists(path.c_str()) && !std::filesystem::remove(FEListFile_FullPath(path), ec))
      KILN_WARNING("The replay %s could not be removed\n", path.c_str());
  }
  while (!list->GetStrings().empty()) list->RemoveString(0);
  // The refill also follows a refused or failed removal, so the list shows what the folder holds.
  for (const std::string& replay : FECallBackList_ReplayNames()) list->AddString(replay.c_str(), true);
}

}  // namespace

FECallBackListFlags& FECallBackList_Flags() { return g_flags; }

std::vector<std::string> FECallBackList_ReplayNames() {
  std::vector<std::string> names;
  const std::string ext = kReplayExtension;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list. increment(ec) is used because
  // ++ would throw on an error.
  for (std::filesystem::directory_iterator it(FEListFile_FullPath(SaveFolder()), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    // A file named just ".rpl" has no name to show and is skipped. The comparison is
    // case-sensitive, so "LAP.RPL" is not listed.
    if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0) continue;
    // Cuts at the last dot only: "a.b.rpl" becomes "a.b".
    names.push_back(file.substr(0, file.rfind('.')));
  }
  // The directory's own order is no order at all: the list is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

FECallBackList::FECallBackList(const char* id)
    : id_(id ? id : ""),
      quit_(std::make_unique<FEDialogTwoItem>(kQuitString, 0, 0)),
      removeReplay_(std::make_unique<FEDialogTwoItem>(kRemoveReplayString, 0, 0)) {
  // Runs for derived screens too, so opening a new page drops a test drive or replay request left
  // by the one before.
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
  // Called last, so a command it binds under one of the names above replaces that one. The derived
  // part of the object does not exist yet at this point.
  FEShopScreens_BindSourceCommands(this);
}

FECallBackList::~FECallBackList() = default;

// Binding a name again replaces its handler, which lets a derived screen's constructor change a
// command bound by the base.
void FECallBackList::AddCommand(const char* name, Command handler) { commands_[name ? name : ""] = std::move(handler); }

// True means the name is bound, even to an empty handler that does nothing.
bool FECallBackList::RunCommand(const char* name) {
  auto it = commands_.find(name ? name : "");
  if (it == commands_.end()) return false;
  Command handler = it->second;  // a handler may rebind its own name
  if (handler) handler(this);
  return true;
}

void FECallBackList::Update() {
  // Only result 1 acts; another answer leaves the player in the frontend.
  if (quit_->TakeAnswered() && quit_->GetResult() == 1)
    if (FEApplication* app = FEApplication_Get()) app->LeaveFrontend(false);
  if (removeReplay_->TakeAnswered() && removeReplay_->GetResult() == 1) RemoveSelectedReplay();
}

void FECallBackList::GoBack() {
  if (FEApplication* app = FEApplication_Get()) app->GoBack(0);
}
void FECallBackList::GoBackMinusOne() {
  if (FEApplication* app = FEApplication_Get()) app->GoBack(-1);
}
void FECallBackList::Quit() {
  // A repeated command while the dialog is up does not open it again.
  if (quit_->IsClosed()) quit_->Open();
}
void FECallBackList::TestDriveUsed() {
  // The flags are set before the call because PlayGame() can start the race before it returns.
  g_flags.testDrive = true, g_flags.testDriveGameType = 7;
  PlayGame();
}
void FECallBackList::TestDriveNew() {
  g_flags.testDrive = true, g_flags.testDriveGameType = 6;
  PlayGame();
}
void FECallBackList::TestDriveCarSetup() {
  g_flags.testDrive = true, g_flags.testDriveGameType = 8;
  PlayGame();
}
void FECallBackList::StartReplay() {
  g_flags.replay = true;
  PlayGame();
}
void FECallBackList::KillReplay() {
  if (removeReplay_->IsClosed()) removeReplay_->Open();
}
void FECallBackList::Options() {
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen("options", 0, true);
}

// Entered with busy_ set; leaving it set means all players agreed and PlayGame() may start the
// race, clearing it means no race this time.
void FECallBackList::NetworkPlayGame() {
  NetSession* s = NetSession_Get();
  const int32_t local = FEComms_GetLocalCarIndex();  // 0..8
  // Remembers the state before this press, since the shared value may be cleared while waiting.
  bool ready = CarReady(local) != 0;
  if (local != 0) {
    CarReady(local) = 0;
    SendReady(local, 0);
  }
  NetSession_SendStartRequest();
  // The wait ends on a start, a lost game or Escape. It holds up the frame loop, so it sleeps
  // briefly and runs the sync tasks itself.
  while (InNetworkGame(s) && s->startsReceived.load() == 0) {
    if ((KEY_read() & 0xFF) == kEscape) break;
    THREAD_sleep(1);
    SYNCTASK_run(0);
  }
  // The counter is read again, so a start that came in just as Escape was pressed still counts.
  if (!InNetworkGame(s) || s->startsReceived.load() == 0) {
    ReportLeave(s);
    busy_ = false;
    return;
  }
  RunBarrier(s);
  // For car 0 the first press finds ready false, marks it and starts nothing; a second press finds
  // it true and can go on to the race.
  if (local == 0 && !ready) {
    ready = true;
    busy_ = false;  // the host's first press only marks it ready
  }
  CarReady(local) = ready ? 1 : 0;
  SendReady(local, ready ? 1 : 0);
  // This second wait lies between sending the ready values and reading the other players' below.
  RunBarrier(s);
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  // The range test comes before CarReady(), which does not check its index. One seated player who
  // is not ready is enough to call the race off.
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
  // A guest in a network game does not choose the track, so it is not refused for lacking one.
  const bool choosesTrack = !InNetworkGame(s) || NetSession_IsHost();
  if (newRace && choosesTrack && FERaceStart_RefuseWithoutTracks()) return;
  busy_ = true;
  if (InNetworkGame(s)) NetworkPlayGame();
  // Outside a network game busy_ is still set from above, so the race starts directly.
  if (busy_) {
    FEApplication* app = FEApplication_Get();
    if (!app || !app->StartRace(g_flags.replay)) busy_ = false;
    return;
  }
  // Reached when the network players did not agree. ReportLeave() sends once, so it does not
  // matter if NetworkPlayGame() has already reported.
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
  FECommsScreens_Register();
}

void FECallBackListRegistry_ClearRegistrations() { g_registrations.clear(); }

void FECallBackListRegistry_Build() {
  delete g_registry;
  g_registry = new std::map<std::string, FECallBackList_Factory>;
  // For an id registered twice the later registration wins.
  for (const Registration& r : g_registrations) (*g_registry)[r.id] = r.make;
}

void FECallBackListRegistry_Free() {
  delete g_registry;
  g_registry = nullptr;
}

bool FECallBackListRegistry_Has(const char* id) { return g_registry && g_registry->count(id ? id : "") != 0; }

// An unknown id, or a call while no map is built, gives the plain screen under that id. The new
// object is not kept here but passes to the caller.
FECallBackList* FECallBackListRegistry_Create(const char* id) {
  const std::string key = id ? id : "";
  if (g_registry) {
    auto it = g_registry->find(key);
    if (it != g_registry->end()) return it->second(key.c_str());
  }
  KILN_WARNING("No command screen is registered as \"%s\"; the page gets the plain one\n", key.c_str());
  return new FECallBackList(key.c_str());
}
