// The multiplayer command screens; see fe_comms_screens.h.
#include "frontend/common/screens/fe_comms_screens.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/screens/fe_mainmenu.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {

// Runs the multiplayer pages over one shared network session: the game lists, the lobby server,
// direct address and modem connections, and the lobbies of host and guest. Commands start a join
// or host a game, and the pages then poll the session in their updates to see what came of it,
// moving on, trying again or going back. The session's players, modems and text fields are read
// and written under its lock, while its status, joined and closing values are atomic. One-shot
// flags in the pages keep a step from being repeated on the next frame. The players' ready flags
// lie in the global game setup, indexed by car or by seat.
constexpr int32_t kLan = 0, kInternet = 1, kModem = 2;
constexpr int32_t kNetworkGameType = 3;
constexpr int32_t kLobbyRetrySeconds = 5;

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}

void SetIndex(const char* name, int32_t index) {
  if (auto* a = Find<FEPositionableAccessor>(name)) a->SetIndex(index);
}

// Looks only among the top screen's own children. While another page or a dialog is on top, the
// control is usually not found and SetEnabled does nothing.
FEControl* TopControl(const char* name) {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (!top) return nullptr;
  const int32_t i = top->FindChild(name);
  return i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
}

void SetEnabled(const char* name, bool enabled) {
  if (FEControl* c = TopControl(name)) enabled ? c->Enable() : c->Disable();
}

void Message(const std::string& text) {
  FEComms_NoteMessage(text);
  (new FEDialogOneItemSelfDeleting(text.c_str(), 0))->Open();
}
void Message(int32_t textId) {
  const char* text = FEStrings_Get(textId);
  Message(std::string(text ? text : ""));
}

void GoTo(const char* page, bool keep) {
  if (FEApplication* app = FEApplication_Get()) app->GoToScreen(page, 0, keep);
}

// With no application or no top screen this is false, so steps that wait for it are put off.
bool TopShown() {
  FEApplication* app = FEApplication_Get();
  FEMenu* top = app ? app->GetTopScreen() : nullptr;
  return top && top->IsShown();
}

// Unlike TopShown, a missing backdrop counts as shown, so that its absence does not hold up
// leaving the page.
bool BackdropShown() {
  FEApplication* app = FEApplication_Get();
  FEMenu* backdrop = app ? app->GetBackdrop() : nullptr;
  return !backdrop || backdrop->IsShown();
}

// The network name into the session's player-name field.
void UseNetworkName(NetSession* s) {
  // The name is an argument of "%s", so a percent sign in it stays plain text; snprintf cuts a
  // long name to the field and ends it with a null.
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  std::snprintf(s->playerName, sizeof s->playerName, "%s", PlayerInfo_GetNetworkName());
}

// The session's own address wins over the one kept in the registry. The inner block frees the
// session lock before the registry is read.
std::string LobbyAddress(NetSession* s) {
  {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    // strnlen bounds the read, as a field filled to its last byte may have no closing null.
    if (s->lobbyAddress[0]) return std::string(s->lobbyAddress, strnlen(s->lobbyAddress, sizeof s->lobbyAddress));
  }
  RegistryManager registry(kRegistryCompany, kRegistryProduct);
  registry.Open();
  char address[kRegistryTextMax + 1] = "";
  registry.GetString(kRegPrimaryAddress, address);
  return address;
}

// Re-selects the car lists' current entries, so that they apply again.
void ReselectCars() {
  // An index below 0 means no entry is chosen, and that list is left alone.
  for (const char* name : {"OwnedCars.Car", "zMergedList.Car"})
    if (auto* a = Find<FEPositionableAccessor>(name); a && a->GetIndex() >= 0) a->SetIndex(a->GetIndex());
}

// Every player of the game has its ready flag set (its seat's, in the
// lobby, where no car is numbered yet).
bool EveryoneReady(NetSession* s) {
  // A game without players is not ready, which keeps an empty list from passing the loop. A player
  // with carIndex -1 and slot 2 is judged by cars[2].ready; a seat outside the setup's cars counts
  // as not ready.
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  if (s->players.empty()) return false;
  for (const NetPlayer& p : s->players) {
    const int32_t car = p.carIndex >= 0 ? p.carIndex : p.slot;
    if (car < 0 || car >= kGameSetupNumCars || gGameSetup.cars[car].ready == 0) return false;
  }
  return true;
}

template <class T>
FECallBackList* Make(const char* id) {
  return new T(id);
}

// The way of play the screen of this ID stands for.
void SetGameMode(const char* id) {
  // Screens that GameMode does not know give -1 and leave the current mode unchanged.
  const int32_t mode = FECommsScreens_GameMode(id);
  if (mode >= 0) SetIndex("Comms.GameMode", mode);
}

}  // namespace

// These mode numbers are not the connection kinds passed to Join: the LAN page is mode 1 but kind
// 0, and the direct address page is mode 3 while it joins with kind 1. The IDs must match those
// registered at the end of the file.
int32_t FECommsScreens_GameMode(const char* screenId) {
  const std::string id = screenId ? screenId : "";
  if (id == "ID_COMMSSERVERSCREEN" || id == "ID_COMMSWEBGAMESSCREEN") return 0;
  if (id == "ID_COMMSLANGAMESSCREEN") return 1;
  if (id == "ID_COMMSMODEMSCREEN") return 2;
  if (id == "ID_PEERTOPEERIP") return 3;
  return -1;
}

// ---------------------------------------------------------------- games lists

FECommsGamesScreen::FECommsGamesScreen(const char* id, int32_t kind) : FECommsErrorHandler(id), kind_(kind) {
  SetGameMode(id);
  AddCommand("JOIN", [](FECallBackList* c) { static_cast<FECommsGamesScreen*>(c)->Join(); });
  AddCommand("CREATE", [](FECallBackList* c) { static_cast<FECommsGamesScreen*>(c)->Create(); });
  AddCommand("REFRESH", [](FECallBackList*) {
    if (auto* games = Find<FEGameListAccessor>("Comms.GamesList")) games->Refresh();
  });
  SetIndex("Comms.Positional", 0);
}

FECommsGamesScreen::~FECommsGamesScreen() = default;

// Only opens the name question; the game is hosted from Update once the question is answered. An
// empty game name is first filled with a default built from the player's name.
void FECommsGamesScreen::Create() {
  auto* name = Find<FEStringAccessor>("Comms.GameName");
  if (!name) return;
  if (name->Length() == 0) {
    // A missing mode accessor counts as mode 0, which takes the network name; the other modes take
    // the profile name.
    const int32_t mode = Find<FEPositionableAccessor>("Comms.GameMode")
                             ? Find<FEPositionableAccessor>("Comms.GameMode")->GetIndex()
                             : 0;
    const char* player = mode != 0 ? PlayerInfo_GetName() : PlayerInfo_GetNetworkName();
    const char* format = FEStrings_Get(kFECommsDefaultNameString);
    // The format is ours; the player's name is only its argument.
    std::string text = format ? format : "%s";
    // Only the first "%s" is replaced, and at + 2 steps over its two characters: "%s's game" with
    // the name Player gives "Player's game". A format without "%s" is used as it stands.
    const size_t at = text.find("%s");
    text = at == std::string::npos ? text : text.substr(0, at) + (player ? player : "") + text.substr(at + 2);
    name->Clear();
    name->AppendText(text.c_str());
  }
  name_ = std::make_unique<FEDialogInputCancel>(kFECommsGameNameString, 0, kFECommsGameNameInputMax, 0, 0);
  name_->SetInputText(name->GetText());
  name_->OpenClearing(false);
}

void FECommsGamesScreen::Join() {
  auto* games = Find<FEGameListAccessor>("Comms.GamesList");
  NetSession* s = NetSession_Get();
  if (!games || !s) return;
  if (games->IsSelectedGameVersionDifferent()) {
    Message(kFECommsGameFullString);
  } else if (games->IsSelectedGameFull()) {
    Message(kFECommsFullString);
  } else {
    // The name goes into the session before the join, so that the join starts with the current
    // one.
    UseNetworkName(s);
    FEComms_ForgetJoinedGame();
    // A game that went from the list meanwhile is not joined: the page
    // stays, its list as it is now.
    if (s->Join(kind_, games->GetSelectedGameAddress(), nullptr)) GoTo("joingame", true);
  }
}

void FECommsGamesScreen::Update() {
  FECommsErrorHandler::Update();
  NetSession* s = NetSession_Get();
  auto* games = Find<FEGameListAccessor>("Comms.GamesList");
  // The list is refreshed before the shown test below, so it stays current even while the page is
  // not shown.
  if (games) games->Refresh();
  if (s && s->InGame() && !refreshedInGame_) {
    refreshedInGame_ = true;
    if (games) games->Refresh();
  }
  if (!TopShown()) return;
  // A closing session ends the page before the name question is looked at, so no game is hosted on
  // it.
  if (s && s->closing.load()) {
    GoBack();
    return;
  }
  // Result 1 accepts the name and goes on to host; another result only drops the question.
  if (name_ && name_->TakeAnswered()) {
    if (name_->GetResult() == 1) {
      if (auto* name = Find<FEStringAccessor>("Comms.GameName")) {
        // The typed text must be in the accessor before name_ is reset, because the dialog that
        // holds it is deleted there.
        name->Clear();
        name->AppendText(name_->GetInputText());
      }
      name_.reset();
      // The LAN page hosts a LAN game; a server's games page creates one on
      // that server.  A game that cannot be hosted is said, and the page
      // stays.
      NetSession* session = NetSession_Get();
      if (session && kind_ == kLan) session->kind.store(kLan);
      if (FEComms_HostGame(0))
        GoTo("creategame", true);
      else
        Message(kFECommsNotCreatedString);
    } else {
      name_.reset();
    }
  }
}

FECommsLanGamesScreen::FECommsLanGamesScreen(const char* id) : FECommsGamesScreen(id, kLan) {
  if (NetSession* s = NetSession_Get()) {
    // An earlier session is dropped before the LAN one is joined, and the name is set in between
    // so that the join has it.
    s->Disconnect();
    UseNetworkName(s);
    s->Join(kLan, 0, nullptr);
  }
  SetIndex("Comms.Positional", 0);
}

void FECommsLanGamesScreen::Update() {
  FECommsGamesScreen::Update();
  // The base update has just refreshed the list, so the count is this frame's. If the third row
  // was chosen and only two games remain, index 2 is out of range and goes back to 0.
  auto* games = Find<FEGameListAccessor>("Comms.GamesList");
  // Join joins the chosen game: the first one found is chosen until the
  // player chooses another.
  if (games && games->GetCount() > 0 && (games->GetIndex() < 0 || games->GetIndex() >= games->GetCount()))
    games->SetIndex(0);
  SetEnabled("ID_COMMSJOINGAME", games && games->GetCount() > 0);
}

FECommsWebGamesScreen::FECommsWebGamesScreen(const char* id) : FECommsGamesScreen(id, kInternet) {
  // Runs after the base constructor, which set this position to 0, and so replaces that value.
  SetIndex("Comms.Positional", 1);
  waitStart_ = FERT_Ticks();
}

// True means the page is leaving and the caller must skip its normal update. Once the server has
// been reached, reached_ stays set and a later loss is left to the ordinary error handling.
bool FECommsWebGamesScreen::LeaveWhenNoServer() {
  NetSession* s = NetSession_Get();
  if (!s || reached_ || left_) return left_;
  if (s->Connected() && s->joined.load()) {
    reached_ = true;
    return false;
  }
  // Two cases end the wait: a failure, meaning a lost connection or one still connecting after the
  // time limit, and an idle session without a connection, which counts as called off. Only the
  // failure shows a message.
  const int32_t status = s->status.load();
  const bool failed = status == NETSTATUS_LOST ||
                      (status == NETSTATUS_CONNECTING &&
                       FERT_Ticks() - waitStart_ > int64_t(kFECommsServerWaitSeconds) * FERT_TickRate());
  const bool calledOff = status == NETSTATUS_IDLE && !s->Connected();
  if (!failed && !calledOff) return false;
  // Said here, not as a lost connection: it is the server list's entry
  // that leads nowhere, and the list is where the player goes on.
  left_ = true;
  // left_ is already set here, so later frames return at the top and neither disconnect nor show
  // the message again.
  s->Disconnect();
  if (failed) Message(kFECommsNoServerString);
  FECommsErrorHandler::GoBack();
  return true;
}

void FECommsWebGamesScreen::Update() {
  // Asked before the base update, whose error handling would otherwise see the lost connection
  // first. While leaving, only the plain command-screen update runs.
  if (LeaveWhenNoServer()) {
    FECallBackList::Update();
    return;
  }
  FECommsGamesScreen::Update();
  NetSession* s = NetSession_Get();
  // Being connected is not enough: both buttons also wait until the session has joined.
  const bool inRoom = s && s->Connected() && s->joined.load();
  auto* games = Find<FEGameListAccessor>("Comms.GamesList");
  SetEnabled("ID_COMMSCREATEGAME", inRoom);
  SetEnabled("ID_COMMSJOINGAME", inRoom && games && games->GetCount() > 0);
}

// ---------------------------------------------------------------- servers

FECommsServerScreen::FECommsServerScreen(const char* id) : FECommsErrorHandler(id) {
  AddCommand("ENTER", [](FECallBackList* c) { static_cast<FECommsServerScreen*>(c)->Enter(); });
  SetGameMode(id);
  SetIndex("Comms.Positional", 1);
  FEComms_ForgetJoinedGame();
  if (NetSession* s = NetSession_Get()) {
    // Kept in address_ because the retries in Update join the same address again.
    address_ = LobbyAddress(s);
    // Not online yet: the update check runs before the lobby is joined
    // (the main menu's Sign on ran it before it signed on).
    if (!s->Connected()) {
      check_ = std::make_unique<FEUpdateCheck>();
      check_->Start();
      // Polled once at once, so that a check which has already finished does not wait for the next
      // frame.
      GoOnlineAfterCheck();
    }
  }
  waitStart_ = FERT_Ticks();
}

FECommsServerScreen::~FECommsServerScreen() = default;

// Does nothing until the check has an outcome, then acts on it once: go back, or join the lobby.
void FECommsServerScreen::GoOnlineAfterCheck() {
  if (!check_) return;
  const FEUpdateCheck::Outcome o = check_->Update();
  if (o == FEUpdateCheck::kChecking) return;
  // The outcome was copied into o, so the check can go first; with check_ empty, Update stops
  // calling here and goes on to its connection logic.
  check_.reset();
  if (o == FEUpdateCheck::kStayOffline) {
    GoBack();
    return;
  }
  if (NetSession* s = NetSession_Get()) s->Join(kInternet, 0, address_.c_str());
  // The waiting time starts anew, so the time spent on the check does not count against the
  // connection.
  waitStart_ = FERT_Ticks();
}

void FECommsServerScreen::Update() {
  FECommsErrorHandler::Update();
  // The update check's line shows once a check ran.
  SetControlHidden("ID_UPDATENOTE", FEComms_UpdateNote().empty());
  // While the check runs, nothing below happens: no retry, no refresh of the server list and no
  // change to the enter button.
  if (check_) {
    GoOnlineAfterCheck();
    return;
  }
  NetSession* s = NetSession_Get();
  // Only an attempt still under way is tried again: a refused or lost
  // connection (said once, by the error handling) and one the player
  // called off leave the page quiet, to be left by Back.
  if (s && s->status.load() == NETSTATUS_CONNECTING && !(s->Connected() && s->joined.load())) {
    // At 1000 ticks a second this is true after more than 5000 ticks; the attempt is then dropped
    // and begun again with a new start time.
    if (FERT_Ticks() - waitStart_ > kLobbyRetrySeconds * FERT_TickRate()) {
      s->Disconnect();
      s->Join(kInternet, 0, address_.c_str());
      waitStart_ = FERT_Ticks();
    }
  } else {
    // Outside an attempt the start time follows the clock, so the next attempt gets its full five
    // seconds.
    waitStart_ = FERT_Ticks();
  }
  auto* servers = Find<FECommInfoAccessor>("Comms.ServerList");
  if (servers) servers->Refresh();
  SetEnabled("ID_COMMSENTERSERVER",
             s && s->Connected() && s->joined.load() && servers && servers->GetCount() > 0);
}

void FECommsServerScreen::Enter() {
  NetSession* s = NetSession_Get();
  auto* servers = Find<FECommInfoAccessor>("Comms.ServerList");
  if (!s || !servers || servers->GetCount() == 0) return;
  // With no entry chosen the first one is used; the count was tested above, so there is one.
  const char* entry = servers->ItemText(servers->GetIndex() < 0 ? 0 : servers->GetIndex());
  std::string address;
  // An entry from which no address can be read is logged, and the current connection is left as it
  // is.
  if (!FEComms_ServerAddress(entry, &address)) {
    KILN_WARNING("The lobby server entry names no address; it is not joined\n");
    return;
  }
  UseNetworkName(s);
  s->Join(kInternet, 0, address.c_str());
}

void FECommsServerScreen::GoBack() {
  // The session is dropped before the page goes, so the lobby connection does not outlive this
  // screen.
  if (NetSession* s = NetSession_Get()) s->Disconnect();
  FECommsErrorHandler::GoBack();
}

// ---------------------------------------------------------------- direct address

FECommsPeerToPeerIP::FECommsPeerToPeerIP(const char* id) : FECommsErrorHandler(id) {
  SetGameMode(id);
  AddCommand("CREATE", [](FECallBackList* c) { static_cast<FECommsPeerToPeerIP*>(c)->Create(); });
  AddCommand("CONNECT", [](FECallBackList* c) { static_cast<FECommsPeerToPeerIP*>(c)->Connect(); });
}

void FECommsPeerToPeerIP::Create() {
  NetSession* s = NetSession_Get();
  if (!s) return;
  // FEComms_HostGame is given no connection kind here, so the session's kind is set before the
  // call.
  s->kind.store(kInternet);
  if (FEComms_HostGame(0))
    GoTo("creategame", true);
  else
    Message(kFECommsNotCreatedString);
}

void FECommsPeerToPeerIP::Connect() {
  auto* list = Find<FECharVectAccessor>("Comms.IPList");
  // The text is read only when the list has entries and one is chosen; otherwise the address is
  // empty and the player gets the message instead of a join.
  const std::string address = list && !list->GetStrings().empty() && list->GetIndex() >= 0 ? list->GetText() : "";
  if (address.empty()) {
    Message(kFECommsNoAddressString);
    return;
  }
  NetSession* s = NetSession_Get();
  if (!s) return;
  UseNetworkName(s);
  FEComms_NoteJoinedGame(kInternet, 0, address.c_str());
  // Join's result only says whether to wait; Update opens the joined lobby once the session is in
  // a game.
  connecting_ = s->Join(kInternet, 0, address.c_str());
}

void FECommsPeerToPeerIP::Update() {
  FECommsErrorHandler::Update();
  NetSession* s = NetSession_Get();
  // connecting_ tells a game joined from here apart from one hosted by Create, which also puts the
  // session in a game but opens the host's page.
  if (connecting_ && s && s->InGame()) {
    connecting_ = false;
    GoTo("joingame", true);
  }
}

void FECommsPeerToPeerIP::GoBack() {
  if (NetSession* s = NetSession_Get()) s->Disconnect();
  FECommsErrorHandler::GoBack();
}

// ---------------------------------------------------------------- modem

FECommsModemScreen::FECommsModemScreen(const char* id) : FECommsErrorHandler(id) {
  SetGameMode(id);
  AddCommand("DIAL", [](FECallBackList* c) { static_cast<FECommsModemScreen*>(c)->Dial(); });
  AddCommand("CREATE", [](FECallBackList* c) { static_cast<FECommsModemScreen*>(c)->Create(); });
  auto* modems = Find<FECharVectAccessor>("Comms.ModemList");
  NetSession* s = NetSession_Get();
  if (!s || !modems) return;
  // The modem session is joined before the modem list is read. The accessor's strings are then
  // emptied and refilled in the order of s->modems, which Dial relies on.
  s->Join(kModem, 0, nullptr);
  while (!modems->GetStrings().empty()) modems->RemoveString(0);
  // Held to the end of the constructor, since the loop walks the session's own vector of modems.
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  for (const NetSession::Modem& m : s->modems)
    modems->AddString(std::string(m.name, strnlen(m.name, sizeof m.name)).c_str(), true);
}

void FECommsModemScreen::Update() {
  FECommsErrorHandler::Update();
  auto* modems = Find<FECharVectAccessor>("Comms.ModemList");
  // One test drives the whole page: with a modem listed the two buttons are enabled and the
  // explanations hidden, and without one the reverse.
  const bool any = modems && !modems->GetStrings().empty();
  SetEnabled("ID_MODEMCREATEGAME", any);
  SetEnabled("ID_DIALBUTTON", any);
  // Why nothing is listed, only while nothing is.
  SetControlHidden("ID_NOMODEM", any);
  SetControlHidden("ID_NOMODEMHOW", any);
  NetSession* s = NetSession_Get();
  // As on the direct address page, dialling_ makes sure that only a game reached by dialling opens
  // the joined lobby, and only once.
  if (dialling_ && s && s->InGame()) {
    dialling_ = false;
    GoTo("joingame", true);
  }
}

void FECommsModemScreen::Dial() {
  auto* phones = Find<FECharVectAccessor>("Comms.PhoneList");
  const std::string number =
      phones && !phones->GetStrings().empty() && phones->GetIndex() >= 0 ? phones->GetText() : "";
  if (number.empty()) {
    Message(kFECommsNoNumberString);
    return;
  }
  NetSession* s = NetSession_Get();
  auto* modems = Find<FECharVectAccessor>("Comms.ModemList");
  if (!s || !modems) return;
  UseNetworkName(s);
  // No choice means the first row.
  const int32_t chosen = modems->GetIndex() < 0 ? 0 : modems->GetIndex();
  int32_t index = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    // Turns the row into the modem's own index, which may differ: row 1 may hold index 3, and 3 is
    // what Join gets. A row past the end of the session's modems leaves index 0.
    if (chosen < int32_t(s->modems.size())) index = s->modems[size_t(chosen)].index;
  }
  FEComms_NoteJoinedGame(kModem, index, number.c_str());
  dialling_ = s->Join(kModem, index, number.c_str());
}

void FECommsModemScreen::Create() {
  NetSession* s = NetSession_Get();
  auto* modems = Find<FECharVectAccessor>("Comms.ModemList");
  if (!s || !modems) return;
  s->Join(kModem, 0, nullptr);
  const int32_t chosen = modems->GetIndex() < 0 ? 0 : modems->GetIndex();
  if (FEComms_HostGame(chosen))
    GoTo("creategame", true);
  else
    Message(kFECommsNotCreatedString);
}

// ---------------------------------------------------------------- the host's lobby

FECommsCreateScreen::FECommsCreateScreen(const char* id) : FECommsErrorHandler(id) {
  AddCommand("EJECTPLAYER", [](FECallBackList* c) { static_cast<FECommsCreateScreen*>(c)->EjectPlayer(); });
  const int32_t car = FEComms_GetLocalCarIndex();
  // The host starts without a car name but marked ready, so EveryoneReady waits only for the
  // others.
  gGameSetup.cars[car].feMultiplayerCarName[0] = '\0';
  gGameSetup.cars[car].ready = 1;
  SetIndex("Game.GameType", kNetworkGameType);
}

void FECommsCreateScreen::Update() {
  FECommsErrorHandler::Update();
  NetSession* s = NetSession_Get();
  if (!s) return;
  // Runs once, on the first frame in the game. The cars are selected again and the shared
  // accessors applied before the ready state is sent, so the choices are in place by then.
  if (!started_ && s->InGame()) {
    started_ = sawGame_ = true;
    ReselectCars();
    AccessorRegistry_ReapplyShared();
    FEComms_SendLocalReady(1, true);
  }
  // Once the page is leaving, by itself or by the player, a closing session must not make it go
  // back a second time.
  if (wentBack_ || leaving_) return;
  // sawGame_ separates a game that has ended from one that has not begun; without it the page
  // would leave while the session is still on its way into the game.
  if (BackdropShown() && (s->closing.load() || (sawGame_ && !s->InGame()))) {
    wentBack_ = true;
    FECommsErrorHandler::GoBack();
  }
}

bool FECommsCreateScreen::CanPlayNow() {
  NetSession* s = NetSession_Get();
  // A start already received blocks another one, so the race cannot be started twice from this
  // lobby.
  return s && s->InGame() && s->startsReceived.load() == 0 && EveryoneReady(s);
}

void FECommsCreateScreen::EjectPlayer() {
  auto* players = Find<FEPlayerListAccessor>("Comms.PlayerList");
  NetSession* s = NetSession_Get();
  if (!players || !s || players->GetIndex() < 0) return;
  // The chosen row is turned into the player's slot, which is what the session removes by; a
  // negative slot removes nobody.
  const int32_t slot = players->GetSlotAt(players->GetIndex());
  if (slot >= 0) s->RemovePlayer(slot);
  // Clears the choice, so that another eject needs a new one and does not hit whoever moves into
  // that row.
  players->SetIndex(-1);
}

void FECommsCreateScreen::GoBack() {
  // Set before Leave, because Update would otherwise take the ended game as a reason to go back as
  // well.
  leaving_ = true;
  if (NetSession* s = NetSession_Get(); s && s->Connected()) s->Leave();
  FECommsErrorHandler::GoBack();
}

// ---------------------------------------------------------------- a joined lobby

FECommsJoinScreen::FECommsJoinScreen(const char* id) : FECommsErrorHandler(id) {
  AddCommand("READY", [](FECallBackList* c) { static_cast<FECommsJoinScreen*>(c)->Ready(); });
  // Unlike the host, a guest starts as not ready and must say so with the READY command.
  gGameSetup.cars[FEComms_GetLocalCarIndex()].ready = 0;
  SetIndex("Game.GameType", kNetworkGameType);
}

FECommsJoinScreen::~FECommsJoinScreen() {
  NetSession* s = NetSession_Get();
  // Leaving the lobby withdraws the ready state, except when a race is starting, where playing_
  // keeps it.
  if (s && s->InGame() && !playing_) FEComms_SendLocalReady(0, false);
}

// Looks for the first player whose car is not installed here and, if there is one, shows a message
// naming the player and the car. Seats out of range and players without a car ID are passed over.
bool FECommsJoinScreen::MissingCar() {
  NetSession* s = NetSession_Get();
  if (!s) return false;
  // The names are copied under the lock, so the message is built and opened after the lock is
  // released.
  std::string player, car;
  {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    for (const NetPlayer& p : s->players) {
      const int32_t seat = p.carIndex >= 0 ? p.carIndex : p.slot;
      if (seat < 0 || seat >= kGameSetupNumCars) continue;
      const GameSetupCar& c = gGameSetup.cars[seat];
      if (c.feMultiplayerCarId <= 0 || CarList_IsInstalled(c.feMultiplayerCarId)) continue;
      player.assign(p.name, strnlen(p.name, sizeof p.name));
      car.assign(c.feMultiplayerCarName, strnlen(c.feMultiplayerCarName, sizeof c.feMultiplayerCarName));
      break;
    }
  }
  if (player.empty() && car.empty()) return false;
  // The names are remote texts: they fill the format's "%s" and nothing else.
  const char* format = FEStrings_Get(kFECommsMissingCarString);
  std::string text;
  const std::string f = format ? format : "%s %s";
  const std::string* args[2] = {&player, &car};
  int32_t next = 0;
  // The format is walked once and the names are appended, not scanned, so a "%s" inside a name
  // stays text. The player's name fills the first "%s" and the car's the second; a third would
  // become empty, and a percent sign before another letter is kept.
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      text += next < 2 ? *args[next++] : std::string();
      ++i;
    } else {
      text += f[i];
    }
  }
  Message(text);
  return true;
}

void FECommsJoinScreen::Update() {
  FECommsErrorHandler::Update();
  NetSession* s = NetSession_Get();
  if (!s) return;
  if (!started_ && s->InGame()) {
    started_ = sawGame_ = true;
    ReselectCars();
    FEComms_SendLocalReady(0, true);
  }
  // The order of the tests matters: MissingCar opens a message, so it is asked only while the
  // local player is ready. Withdrawing the ready state then keeps the message from coming back
  // each frame.
  if (s->InGame() && FEComms_LocalReady() != 0 && MissingCar()) FEComms_SendLocalReady(0, false);
  // A game joined by address or by modem has no name to show: its row goes.
  FEAccessor* data = AccessorRegistry_Find("Comms.Data");
  const char* name = data ? data->GetField("GAMENAME") : nullptr;
  SetControlHidden("ID_GAMENAMELABEL", !name || !*name);
  SetControlHidden("ID_GAMENAME", !name || !*name);
  if (TopShown() && !wentBack_) {
    if (s->closing.load() || (sawGame_ && !s->InGame())) {
      wentBack_ = true;
      FECommsErrorHandler::GoBack();
      return;
    }
    if (s->InGame()) SetEnabled("READY", true);
    // A guest that finds itself the host goes over to the host's page and skips the start handling
    // below.
    if (s->InGame() && NetSession_IsHost()) {
      GoTo("creategame", false);
      return;
    }
  }
  // The menus closing (the player quit) start no race: the pages only fade
  // out, and a start that came meanwhile is not this player's to answer.
  const FEApplication* app = FEApplication_Get();
  const bool closing = app && app->IsClosing();
  if (!closing && s->Connected() && s->InGame() && s->startsReceived.load() > 0 && !playing_ && !IsBusy()) {
    // Set before PlayGame, so that the destructor does not withdraw the ready state if the page
    // goes while the race starts. If PlayGame leaves the screen not busy, no start is under way
    // and the flag is cleared, so a later frame can try again.
    playing_ = true;
    PlayGame();
    if (!IsBusy()) playing_ = false;
  }
}

// Works as a toggle: a ready state of 1 sends 0, and 0 sends 1. It is ignored once a start has
// arrived and refused while a player's car is missing here.
void FECommsJoinScreen::Ready() {
  NetSession* s = NetSession_Get();
  if (!s || !s->InGame() || s->startsReceived.load() > 0) return;
  if (MissingCar()) return;
  FEComms_SendLocalReady(FEComms_LocalReady() != 0 ? 0 : 1, false);
}

void FECommsJoinScreen::GoBack() {
  // Shares wentBack_ with Update, so whichever leaves first is the only one to go back.
  if (wentBack_) return;
  wentBack_ = true;
  if (NetSession* s = NetSession_Get(); s && s->Connected()) s->Leave();
  FECommsErrorHandler::GoBack();
}

void FECommsScreens_Register() {
  // Each ID is tied to a Make instance that creates its screen class. FECommsGamesScreen is only
  // the base of the LAN and web pages and has no ID of its own.
  FECallBackListRegistry_Register("ID_COMMSCREATESCREEN", &Make<FECommsCreateScreen>);
  FECallBackListRegistry_Register("ID_COMMSJOINSCREEN", &Make<FECommsJoinScreen>);
  FECallBackListRegistry_Register("ID_COMMSLANGAMESSCREEN", &Make<FECommsLanGamesScreen>);
  FECallBackListRegistry_Register("ID_COMMSWEBGAMESSCREEN", &Make<FECommsWebGamesScreen>);
  FECallBackListRegistry_Register("ID_COMMSMODEMSCREEN", &Make<FECommsModemScreen>);
  FECallBackListRegistry_Register("ID_PEERTOPEERIP", &Make<FECommsPeerToPeerIP>);
  FECallBackListRegistry_Register("ID_COMMSSERVERSCREEN", &Make<FECommsServerScreen>);
}
