#include "frontend/common/app/fe_racestart.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_comms.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_racelaunch.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_menu.h"
#include "game/common/app/activation.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/mouse.h"

namespace {

bool gFirstRun = true;
FERaceStart_MessageSink gSink = nullptr;
// The pages the player came through to the lobby of the network game whose
// race the frontend last left for (the bottom layer's history then), kept
// over the race for the next Run; empty after any other race.
std::vector<std::string> gNetworkPath;
// The test drive (game type 6, 7 or 8) whose race the frontend last left
// for, else 0; kept over the race for the next Run.  The launch writes every
// race as a network race (type 3), so the set-up block does not tell a test
// drive, and the in-race options' command screen clears the request.
int32_t gLastTestDrive = 0;
// The pages the player came through to the last test drive or career race
// (the bottom layer's history when it started), kept over the race for the
// next Run, so that Back retraces them; empty after any other race.
std::vector<std::string> gRacePath;

constexpr int32_t kTypeSingle = 0, kTypeCircuit = 1, kTypeKnockout = 2, kTypeNetwork = 3, kTypeCareer = 4,
                  kTypeTestDriveTournament = 5, kTypeNewCar = 6, kTypeUsedCar = 7, kTypeCarSetup = 8,
                  kTypeMission = 9, kTypeEraEvent = 10, kTypeVictory = 11;
// The race-start sounds: one of five from the first.
constexpr int32_t kStartSoundFirst = 20, kStartSounds = 5;
// The mouse state words of the pointer's position.
constexpr int32_t kMouseX = 3, kMouseY = 4;

int32_t IndexOf(const char* accessor, int32_t fallback) {
  auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(accessor);
  return a ? a->GetIndex() : fallback;
}

bool IsLobbyPage(const std::string& page) { return page == "creategame" || page == "joingame"; }

// Step 6's network pages: the pages the player came through to the game's
// lobby, then the host's or the guest's lobby.  Without such a way (the
// game was not reached through the menus) the connection kind's pages
// stand in.  Back retraces them: a page without a layout is left out.
void NetworkPages(FEEntryPlan& plan, const std::string& screen) {
  std::vector<std::string> path;
  const auto lobby = std::find_if(gNetworkPath.rbegin(), gNetworkPath.rend(), IsLobbyPage);
  if (lobby != gNetworkPath.rend()) path.assign(gNetworkPath.begin(), std::prev(lobby.base()));
  if (path.empty()) {
    path.push_back(screen);
    switch (IndexOf("Comms.GameMode", -1)) {
      case 0: path.insert(path.end(), {"serverlist", "udpip"}); break;
      case 1: path.push_back("local"); break;
      case 2: path.push_back("modem"); break;
      case 3: path.push_back("peertopeerip"); break;
      default: break;
    }
  }
  for (const std::string& page : path)
    if (page == path.front() || FEScreenCache_HasLayout(page.c_str())) plan.history.push_back(page);
  plan.pending = NetSession_IsHost() ? "creategame" : "joingame";
}

// The way to the race's `page` as the player came: the pages before
// its last showing, then the page itself.  False when the way does not hold
// the page (the race was not asked for from it).
bool PagesToRace(FEEntryPlan& plan, const char* page) {
  const auto at = std::find(gRacePath.rbegin(), gRacePath.rend(), page);
  if (at == gRacePath.rend()) return false;
  plan.history.assign(gRacePath.begin(), std::prev(at.base()));
  plan.pending = page;
  return true;
}

// `type`: the game type of the last race (the test drive's own type after a
// test drive).
void AfterRace(FEEntryPlan& plan, const std::string& n, bool knockoutActive, int32_t type) {
  auto pendingAfter = [&](std::initializer_list<const char*> history, const char* pending) {
    plan.history.push_back(n);
    for (const char* h : history) plan.history.push_back(h);
    plan.pending = pending;
  };
  // A test drive comes back on its page, the way to it as the player came;
  // without that way, on its page in the career's garage.
  switch (type) {
    case kTypeNewCar:
      if (!PagesToRace(plan, "dealership")) pendingAfter({"tournament", "garage"}, "dealership");
      return;
    case kTypeUsedCar:
      if (!PagesToRace(plan, "usedcars")) pendingAfter({"tournament", "garage"}, "usedcars");
      return;
    case kTypeCarSetup:
      if (!PagesToRace(plan, "carsetup")) pendingAfter({"tournament", "garage"}, "carsetup");
      return;
    case kTypeCareer:
      if (gGameSetup.tournamentLastRace && gGameSetup.tournamentEndOfEra && Career_IsEraVictoryDue()) {
        pendingAfter({"VictoryRoom"}, "endofera");
        return;
      }
      if (gGameSetup.tournamentLastRace) {
        pendingAfter({}, "tournament");
        return;
      }
      // The career page the race was started from, when it was (the
      // sample's events are one race each, with no pre-race page).
      if (!FEScreenCache_HasLayout("prerace") && PagesToRace(plan, "tournament")) return;
      pendingAfter({"tournament"}, "prerace");
      return;
    case kTypeTestDriveTournament:
      // The practice run over, the career page races the event again.
      if (auto* game = AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")) game->SetValue(kTypeCareer);
      if (!FEScreenCache_HasLayout("prerace") && PagesToRace(plan, "tournament")) return;
      pendingAfter({"tournament"}, "prerace");
      return;
    case kTypeVictory: pendingAfter({}, "victoryroom"); return;
    case kTypeEraEvent: pendingAfter({}, "tournament"); return;
    case kTypeMission:
      if (FEResults_NoResults()) {
        pendingAfter({}, "factorydriver");
      } else if (Missions_IsVictory()) {
        plan.history.push_back(n);
        if (!Missions_AreComplete()) plan.history.push_back("factorydriver");
        plan.goTo = {{"factoryvictory", 0}, {"levelvictory", 1}};
      } else if (Missions_AreComplete()) {
        plan.pending = n;
      } else {
        pendingAfter({}, "factorydriver");
      }
      return;
    default: break;
  }
  if (knockoutActive) {
    pendingAfter({}, "knockoutraceinfo");
    return;
  }
  switch (type) {
    case kTypeSingle: pendingAfter({}, "quickrace"); return;
    case kTypeCircuit: pendingAfter({}, "quickknockout"); return;
    case kTypeKnockout: pendingAfter({}, "knockout"); return;
    default: plan.pending = n; return;
  }
}

// Step 7: no profile.
void NoProfile(FEEntryPlan& plan, const std::string& n) {
  FEProfiles_SaveDefault();
  const bool host = gGameSetup.hostGame != 0;
  const std::string address(gGameSetup.joinGame, strnlen(gGameSetup.joinGame, sizeof gGameSetup.joinGame));
  const std::string profile(gGameSetup.fePlayerFilename,
                            strnlen(gGameSetup.fePlayerFilename, sizeof gGameSetup.fePlayerFilename));
  NetSession* session = NetSession_Get();
  if ((host || !address.empty()) && !profile.empty() && FEProfiles_Load(profile, false)) {
    plan.profileLoaded = true;
    plan.history = {"gamesetup", "peertopeerip"};
    if (host) {
      // The game is described (name, track, laps...) and hosted under the
      // loaded player's network name, as the create page would: the game
      // the program hosted at its start, before any profile was loaded,
      // is left first, as the main menu leaves one before the create page.
      if (session) {
        if (session->InGame()) session->Disconnect();
        FEComms_HostGame(0);
      }
      plan.pending = "creategame";
    } else {
      FEComms_NoteJoinedGame(1, 0, address.c_str());
      if (session) session->Join(1, 0, address.c_str());
      plan.pending = "joingame";
    }
    return;
  }
  plan.pending = n;
  plan.goTo = {{"selectname", 1}};
  plan.placePointer = true;
}

// A car-list entry's name for a message ("" when the id has none).
std::string CarName(int32_t id) {
  const CarListEntry* e = CarList_GetById(id);
  return e ? e->displayName : "";
}

void ShowMessage(int32_t textId, const std::vector<std::string>& args) {
  const std::string text = FERaceStart_Message(textId, args);
  if (gSink) {
    gSink(textId, text);
    return;
  }
  FEDialogOneItemSelfDeletingFromText(text.c_str(), 0)->Open();
}

// Game type 3: every seated player's car must be installed.
bool NetworkCarsInstalled() {
  if (!FERaceLaunch_InNetworkGame()) return true;
  NetSession* s = NetSession_Get();
  std::string player;
  int32_t missing = 0;
  {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    for (const NetPlayer& p : s->players) {
      if (p.carIndex < 0 || p.carIndex >= kGameSetupNumCars) continue;
      const int32_t id = gGameSetup.cars[p.carIndex].feMultiplayerCarId;
      if (id > 0 && !CarList_IsInstalled(id)) {
        player.assign(p.name, strnlen(p.name, sizeof p.name));
        missing = id;
        break;
      }
    }
  }
  if (missing == 0) return true;
  ShowMessage(kFEStartPlayerCarNotInstalled, {player, CarName(missing)});
  return false;
}

// The merged car list's car for the single-race types.
bool ChosenCarInstalled() {
  FELaunchCar car;
  if (!FERaceLaunch_ChosenCar(&car)) return true;
  const CarListEntry* entry = car.owned ? &car.owned->GetModel() : car.entry;
  if (!entry || CarList_IsInstalled(entry->id)) return true;
  ShowMessage(kFEStartCarNotInstalled, {entry->displayName});
  return false;
}

}  // namespace

bool FEEntry_IsFirstRun() { return gFirstRun; }
void FEEntry_SetFirstRun(bool firstRun) {
  gFirstRun = firstRun;
  if (firstRun) {  // the program starts: no race has left anything to come back to
    FEProfiles_ReleaseHeld();
    gNetworkPath.clear();
    gLastTestDrive = 0;
    gRacePath.clear();
  }
}

void FERaceStart_SetMessageSink(FERaceStart_MessageSink sink) { gSink = sink; }

bool FERaceStart_RefuseWithoutTracks() {
  if (!TrackList_IsLoaded() || !TrackList_All().empty()) return false;
  KILN_WARNING("FERaceStart - no track is installed; the race is not started\n");
  ShowMessage(kFEStartNoTrack, {});
  return true;
}

bool FERaceStart_RefuseWithoutNetworkGame() {
  if (FECallBackList_Flags().testDrive || FERaceLaunch_InNetworkGame()) return false;
  const int32_t type = IndexOf("Game.GameType", 0);
  if (type != kTypeSingle && type != kTypeNetwork) return false;
  ShowMessage(kFEStartNoNetworkGame, {});
  return true;
}

std::string FERaceStart_Message(int32_t textId, const std::vector<std::string>& args) {
  const char* format = FEStrings_Get(textId);
  const std::string f = format ? format : "";
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
      continue;
    }
    out += f[i];
  }
  return out;
}

FEEntryPlan FEEntry_Choose(const std::string& n, int32_t inRace) {
  FEEntryPlan plan;
  bool profile = inRace == 1;
  if (!profile && !gFirstRun) {
    // The profile this copy had, not the one "player.lst" names: another
    // copy sharing the save folder may have loaded that one since.
    std::optional<std::string> last = FEProfiles_HeldName();
    if (!last) last = FEProfiles_GetLastName();
    if (last) profile = FEProfiles_Load(*last, false);
    plan.profileLoaded = profile;
  }
  if (!profile) {
    NoProfile(plan, n);
    gFirstRun = false;
    return plan;
  }
  if (FECallBackList_Flags().replay) {
    plan.goTo = {{"gamesetup", 0}, {"loadreplay", 1}};
    return plan;
  }
  if (inRace == 1) {
    plan.pending = n;
    return plan;
  }
  FEResults_Fold();
  plan.folded = true;
  // After a test drive its own type chooses the pages, else the set-up
  // block's type of the last launch.
  const int32_t type = gLastTestDrive != 0 ? gLastTestDrive : gGameSetup.feGameType;
  gLastTestDrive = 0;
  if (FEResults_NoResults() && (type < kTypeTestDriveTournament || type > kTypeMission)) {
    Knockout_Cancel();
    if (type == kTypeVictory) {
      plan.history.push_back(n);
      plan.pending = "victoryroom";
    } else {
      plan.pending = n;
    }
    return plan;
  }
  const bool knockoutActive = Knockout_IsActive();
  if (FERaceLaunch_InNetworkGame()) {
    NetworkPages(plan, n);
    return plan;
  }
  AfterRace(plan, n, knockoutActive, type);
  return plan;
}

void FEApplication::ChooseFirstScreens(const std::string& screen) {
  const FEEntryPlan plan = FEEntry_Choose(screen, inRace_);
  ScreenLayer* bottom = GetLayer(0);
  if (!bottom) return;
  for (const std::string& h : plan.history) bottom->PushHistory(h.c_str());
  if (!plan.pending.empty()) bottom->SetPending(plan.pending.c_str(), true);
  for (const auto& [name, mode] : plan.goTo) GoToScreen(name.c_str(), mode, true);
  if (plan.placePointer) {
    MOUSE_setstate(kMouseX, kFEEntryPointerX);
    MOUSE_setstate(kMouseY, kFEEntryPointerY);
  }
  // A race that ended because this machine lost its game says so over the
  // first page after it.
  if (NetSession* s = NetSession_Get(); s && inRace_ != 1 && s->raceLost.exchange(false)) {
    const char* text = FEStrings_Get(kFECommsLostString);
    FEComms_NoteMessage(text ? text : "");
    (new FEDialogOneItemSelfDeleting(kFECommsLostString, 0))->Open();
  }
}

bool FEApplication::StartRace(bool skipChecks) {
  if (!skipChecks) {
    const FECallBackListFlags& flags = FECallBackList_Flags();
    const int32_t g = flags.testDrive ? flags.testDriveGameType : IndexOf("Game.GameType", 0);
    const bool unchecked = g == kTypeNetwork || g == kTypeCareer || (g >= kTypeNewCar && g <= kTypeVictory);
    if (!unchecked && !ChosenCarInstalled()) return false;
    if (g == kTypeNetwork && !NetworkCarsInstalled()) return false;
    if (g == kTypeCareer || g == kTypeTestDriveTournament) {
      if (!Career_CanCarEnterEvent()) {
        if (auto* type = AccessorRegistry_FindAs<FEIntAccessor>("Game.GameType")) type->SetValue(kTypeCareer);
        // Without a car the player is told so, not that the car may not enter.
        ShowMessage(PlayerInfo_GetOwnedList().empty() ? kFEStartNoCar : kFEStartCarMayNotEnter, {});
        return false;
      }
      // The career never asks for a confirmation of the start
      // (Career_WantsStartConfirmation is false): no question opens here.
    }
    if (g == kTypeCareer && Career_GetEventIndex() == Career_GetFirstEventIndex()) {
      const int32_t fee = Career_GetEntryFee();
      if (fee > PlayerInfo_GetCash()) {
        ShowMessage(kFEStartNoEntryFee, {});
        return false;
      }
      PlayerInfo_AddCash(-int64_t(fee));
    }
  }
  startConfirm_.reset();
  // The way to this game's lobby, for the pages after its race.
  if (inRace_ != 1) {
    const FECallBackListFlags& flags = FECallBackList_Flags();
    gLastTestDrive = flags.testDrive && !flags.replay ? flags.testDriveGameType : 0;
    gNetworkPath.clear();
    gRacePath.clear();
    const int32_t game = IndexOf("Game.GameType", 0);
    const bool pagesBack = gLastTestDrive != 0 || game == kTypeCareer || game == kTypeTestDriveTournament;
    if (pagesBack && !layers_.empty()) gRacePath = layers_.front()->History();
    if (FERaceLaunch_InNetworkGame() && !layers_.empty()) gNetworkPath = layers_.front()->History();
  }
  NetSession_SetChatCallback(nullptr);  // no chat box is there to take it
  App_WaitWhileInactive();
  pump_->Quit();
  AudioSfx_PlayFrontEnd(int32_t(MATH_rand() % kStartSounds) + kStartSoundFirst);
  result_ = 0;
  return true;
}
