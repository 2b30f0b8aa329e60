// The main menu's command screen; see fe_mainmenu.h.
#include "frontend/common/screens/fe_mainmenu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_intro.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_cheats.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/controls/fe_badges.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/window.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/update.h"
#include "game/common/audio/audio_music.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/pc/save_file.h"

namespace {

constexpr const char* kUserList = "UserList.UserList";
constexpr const char* kNameInput = "UserList.NameInput";
constexpr int32_t kAttractMusicFadeMs = 200 * 1000 / 128;  // 200 ticks
constexpr int32_t kNetworkGameType = 3;
constexpr int32_t kGameTypeKnockout = 2;
constexpr int32_t kProtocolLan = 0, kProtocolInternet = 1;
// How long a single race's own game may take to open (its server and the
// local link come up through the loopback address), in 1 ms waits.
constexpr int32_t kSingleRaceHostWaitMs = 10000;
constexpr uint32_t kEscape = 27;

// Buttons of modes this frontend does not offer (every race is a network
// race), the credits button, and the protocols that are never offered.
constexpr const char* kAlwaysDisabled[] = {
    "ID_SINGLEPLAYERBUTTON", "ID_FACTORYDRIVERBUTTON", "ID_EVOLUTIONBUTTON", "ID_CHRONICLEBUTTON",
    "ID_LOADGAMEBUTTON",     "ID_LOADREPLAYBUTTON",    "ID_CREDITSBUTTON",   "ID_QUICKKNOCKOUTBUTTON",
    "ID_KNOCKOUTBUTTON",     "ID_COMMSLAN",            "ID_COMMSMODEM",      "ID_COMMSPEER",
};

void PlayAttract() {
  AudioMusic_Stop(kAttractMusicFadeMs);
  FEIntro_ReplayIntro();
  AudioMusic_Play("Menu*", 0);
}
FEMainScreen_AttractPlayer g_attract = nullptr;

FEControl* TopControl(const char* name) {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (!top) return nullptr;
  const int32_t i = top->FindChild(name);
  return i < 0 ? nullptr : dynamic_cast<FEControl*>(top->GetChildAt(i));
}

void SetEnabled(const char* name, bool enabled) {
  if (FEControl* c = TopControl(name)) enabled ? c->Enable() : c->Disable();
}

FECharVectAccessor* UserList() { return AccessorRegistry_FindAs<FECharVectAccessor>(kUserList); }
FEStringAccessor* NameInput() { return AccessorRegistry_FindAs<FEStringAccessor>(kNameInput); }

// The selected profile's base name, or "" when the list has none.
std::string SelectedProfile() {
  FECharVectAccessor* list = UserList();
  if (!list || list->GetStrings().empty() || list->GetIndex() < 0) return "";
  return list->GetText();
}

void CancelKnockout() {
  if (Knockout_IsActive()) Knockout_Cancel();
}

void SetIntAccessor(const char* name, int32_t value) {
  if (auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>(name)) a->SetIndex(value);
}

// Copies at most max bytes of text into a fixed field, always terminated.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t max) {
  const size_t n = text ? strnlen(text, max < N - 1 ? max : N - 1) : 0;
  std::memcpy(field, text ? text : "", n);
  field[n] = '\0';
}

FECallBackList* Make(const char* id) { return new FEMainScreen(id); }

// The game types the race set-up page races: a single race and its two
// variants.
constexpr int32_t kLastSetUpGameType = 2;

}  // namespace

void FEMainScreen_SetAttractPlayer(FEMainScreen_AttractPlayer player) { g_attract = player; }

FEMainScreen::FEMainScreen(const char* id)
    : FECommsErrorHandler(id),
      delete_(std::make_unique<FEDialogTwoItem>(kMainMenuDeleteQuestionString, 0, 0)),
      idleTick_(FERT_Ticks()) {
  AddCommand("SETMODENET", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->SetModeNet(); });
  AddCommand("SIGNON", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->SignOn(); });
  AddCommand("SETTYPEMULTIPLAYER", [](FECallBackList*) { SetIntAccessor("Game.GameType", kNetworkGameType); });
  AddCommand("CREATEPLAYERDONE", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->CreatePlayerDone(); });
  AddCommand("CREATEPLAYERENTER", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->CreatePlayerEnter(); });
  AddCommand("REMOVEPLAYER", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->RemovePlayer(); });
  AddCommand("SETNAMETHENBACK", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->SetNameThenBack(); });
  AddCommand("PLAYSINGLE", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->PlaySingle(); });
  AddCommand("TOURNAMENT", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->Tournament(); });
  AddCommand("KNOCKOUT", [](FECallBackList* c) { static_cast<FEMainScreen*>(c)->Knockout(); });
  // Coming back to the main menu leaves any network game.
  if (NetSession* s = NetSession_Get()) s->Disconnect();
}

FEMainScreen::~FEMainScreen() = default;

bool FEMainScreen_OpenOwnGame() {
  NetSession* s = NetSession_Get();
  if (!s) {
    KILN_WARNING("FEMainScreen_OpenOwnGame - no network session: a race cannot be started\n");
    return false;
  }
  if (s->InGame()) return true;
  s->kind.store(kProtocolInternet);
  s->localOnly.store(true);
  const bool hosted = s->Host(nullptr, 0);
  s->localOnly.store(false);  // read only while Host opens the sockets
  s->aloneGame.store(hosted);
  for (int32_t waited = 0; hosted && !s->InGame() && waited < kSingleRaceHostWaitMs; ++waited) {
    if (s->closing.load() || s->status.load() == NETSTATUS_LOST) break;
    if ((KEY_read() & 0xFF) == kEscape) break;
    THREAD_sleep(1);
    SYNCTASK_run(0);
  }
  if (s->InGame()) return true;
  KILN_WARNING("FEMainScreen_OpenOwnGame - the race's own game did not open (%s)\n",
               NetSession_StatusText(s->status.load()));
  s->Disconnect();
  return false;
}

bool FEMainScreen::HostSingleRace() { return FEMainScreen_OpenOwnGame(); }

void FEMainScreen::PlaySingle() {
  if (HostSingleRace()) RunCommand("PLAYGAME");
}

void FEMainScreen::Knockout() {
  SetIntAccessor("Game.GameType", kGameTypeKnockout);
  CarList_RebuildModeLists();
  Track_ResetSelections();
  SetIntAccessor("zMergedList.Car", 0);
}

void FEMainScreen::Tournament() {
  SetIntAccessor("Game.GameType", kGameTypeCareer);
  CarList_RebuildModeLists();
  FEApplication* app = FEApplication_Get();
  if (!PlayerInfo_IsCareerBegun()) {
    if (app) app->GoToScreen("careerfirst", 0, false);
    PlayerInfo_SetCareerBegun();
  } else if (app) {
    app->GoToScreen("tournament", 0, true);
  }
}

void FEMainScreen::Start() {
  FECommsErrorHandler::Start();
  FollowPage();
}

// The screen stays while its pages change (the menus and the set-up page
// share it), so the page is looked at each frame.
void FEMainScreen::FollowPage() {
  FEApplication* app = FEApplication_Get();
  FEMenu* base = app ? app->GetBaseScreen() : nullptr;
  if (base && !base->IsLoaded()) return;  // its controls tell what page it is
  const std::string page = base ? base->GetLayoutName() : "";
  if (page == page_) return;
  page_ = page;
  // A page where the game is played, or this screen's own page with the
  // Race button (the set-up page keeps the bar's Play off: its Race opens
  // the machine's own game first).
  const bool setUpPage = base && (base->GetCanPlayGame() ||
                                  (base->GetDataCallBackList() == GetScreenId() && base->FindChild("ID_PLAY") >= 0));
  if (!setUpPage) return;
  // Someone else's network game keeps its own type.
  NetSession* s = NetSession_Get();
  if (s && s->InGame() && !s->aloneGame.load()) return;
  auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
  if (!type || (type->GetIndex() >= 0 && type->GetIndex() <= kLastSetUpGameType)) return;
  type->SetIndex(0);
  CarList_RebuildModeLists();
}

bool FEMainScreen::HandleEvent(const FERT::Event& event) {
  idleTick_ = FERT_Ticks();
  return FECommsErrorHandler::HandleEvent(event);
}

void FEMainScreen::Message(int32_t textId) {
  lastMessage_ = textId;
  (new FEDialogOneItemSelfDeleting(textId, 0))->Open();  // the dialog stack owns it
}

void FEMainScreen::LoadFailed(bool always) {
  const std::string refusal = FEProfiles_TakeRefusal();
  if (refusal.empty()) {
    if (always) Message(kMainMenuLoadFailedString);
    return;
  }
  // String 806, then what became of the refused file.
  lastMessage_ = kMainMenuLoadFailedString;
  const char* text = FEStrings_Get(kMainMenuLoadFailedString);
  const std::string message = std::string(text ? text : "") + " " + refusal;
  (new FEDialogOneItemSelfDeleting(message.c_str(), 0))->Open();
}

void FEMainScreen::UpdateControls() {
  // Only the main menu's own pages: a page above or after them that has no
  // command screen of its own (the Network game page) keeps its controls as
  // its layout and its own screen set them.
  FEApplication* app = FEApplication_Get();
  const FEMenu* top = app ? app->GetTopScreen() : nullptr;
  if (!top || top->GetDataCallBackList() != GetScreenId()) return;
  SetEnabled("ID_COMMSPROTOCOL", true);
  for (const char* name : kAlwaysDisabled) SetEnabled(name, false);
  if (!NetSession_IsProtocolAvailable(kProtocolInternet)) {
    SetEnabled("ID_COMMSINTERNET", false);
    SetEnabled("ID_COMMSPEER", false);
  }
  if (!NetSession_IsProtocolAvailable(kProtocolLan)) SetEnabled("ID_COMMSLAN", false);
  FEStringAccessor* name = NameInput();
  SetEnabled("ID_CREATEPLAYEROKBUTTON", name && name->Length() > 0);
  FECharVectAccessor* list = UserList();
  const bool any = list && !list->GetStrings().empty();
  SetEnabled("ID_REMOVEBUTTON", any);
  if (TopControl("ID_REMOVEBUTTON")) SetEnabled("ID_CONTINUEBUTTON", any && list->GetIndex() >= 0);
  // The update check's line shows once a check ran.
  SetControlHidden("ID_UPDATENOTE", FEComms_UpdateNote().empty());
}

void FEMainScreen::Update() {
  FECommsErrorHandler::Update();
  FollowPage();
  UpdateControls();
  if (FERT_Ticks() - idleTick_ > kMainMenuIdleTicks) {
    (g_attract ? g_attract : &PlayAttract)();
    idleTick_ = FERT_Ticks();
  }
  if (delete_->TakeAnswered() && delete_->GetResult() == 1) {
    const std::string base = SelectedProfile();
    if (!base.empty() && FEProfiles_Delete(base))
      FEProfiles_RebuildUserList();
    else
      Message(kMainMenuDeleteFailedString);
  }
  if (signOnPending_ && NetSession_GetStatus() == NETSTATUS_OK) {
    signOnPending_ = false;
    if (FEApplication* app = FEApplication_Get()) app->GoToScreen("serverlist", -1, true);
  }
  UpdateCheck();
  CancelKnockout();
  // A profile refused elsewhere (the last one, at start): told here.
  LoadFailed(false);
}

void FEMainScreen::CreatePlayerDone() {
  FEStringAccessor* input = NameInput();
  const std::string name = input ? input->GetText() : "";
  if (name.empty()) return;
  if (FECheatCodes_Enter(name.c_str(), &FESound_Play)) {
    input->Clear();
    return;
  }
  if (FEProfiles_NameExists(name)) {
    Message(kMainMenuNameTakenString);
    return;
  }
  const int32_t slot = FEPlayerDriverPicture_GetSelected();
  if (!FEProfiles_Create(name, slot)) {
    // String 805, then which file could not be saved and why.
    SaveFileFailure failure;
    if (!SAVEFILE_takefailure(&failure)) {
      Message(kMainMenuCreateFailedString);
      return;
    }
    lastMessage_ = kMainMenuCreateFailedString;
    const char* text = FEStrings_Get(kMainMenuCreateFailedString);
    const std::string message = std::string(text ? text : "") + " " + SAVEFILE_message(failure);
    (new FEDialogOneItemSelfDeleting(message.c_str(), 0))->Open();
    return;
  }
  FECharVectAccessor* list = UserList();
  const std::string base = std::to_string(slot) + name;
  if (list) {
    list->AddString(base.c_str(), true);
    list->SetIndex(int32_t(list->GetStrings().size()) - 1);
  }
  FEProfiles_RebuildUserList();
  if (!FEProfiles_Load(base, true)) {
    LoadFailed(true);
    return;
  }
  CancelKnockout();
  if (FEApplication* app = FEApplication_Get()) app->GoBack(-1);
}

void FEMainScreen::CreatePlayerEnter() {
  if (FEStringAccessor* input = NameInput()) input->Clear();
  FEPlayerDriverPicture_SetSelected(kFEDriverPictureNone);
}

void FEMainScreen::RemovePlayer() {
  if (delete_->IsClosed()) delete_->Open();
}

void FEMainScreen::SetNameThenBack() {
  const std::string base = SelectedProfile();
  if (!base.empty()) {
    CarList_RebuildModeLists();
    if (FEProfiles_Load(base, false)) {
      CancelKnockout();
      GoBack();
    } else {
      LoadFailed(true);
    }
  }
  FEProfiles_RebuildUserList();
}

void FEMainScreen::SignOn() {
  // Signing on goes online: the update check runs first.
  if (check_.Pending()) return;
  signOnAfterCheck_ = true;
  SetModeNet();
  UpdateCheck();
}

void FEMainScreen::SignOnNow() {
  signOnPending_ = true;
  NetSession* s = NetSession_Get();
  if (!s) return;
  FEAccessor* account = AccessorRegistry_Find("COMMS.ACCOUNTID");
  FEAccessor* password = AccessorRegistry_Find(FEStringAccessor::kPasswordName);
  {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    // The password goes only into the session's sign-on field, which the
    // lobby's sign-on alone sends; nothing here keeps or prints it.
    CopyField(s->persona, account ? account->GetText() : "", kMainMenuAccountMax);
    CopyField(s->password, password ? password->GetText() : "", kMainMenuPasswordMax);
    CopyField(s->playerName, PlayerInfo_GetNetworkName(), sizeof s->playerName - 1);
    if (!s->lobbyAddress[0]) {
      RegistryManager registry(kRegistryCompany, kRegistryProduct);
      registry.Open();
      char address[kRegistryTextMax + 1];
      registry.GetString(kRegPrimaryAddress, address);
      CopyField(s->lobbyAddress, address, sizeof s->lobbyAddress - 1);
    }
  }
  char address[sizeof s->lobbyAddress];
  CopyField(address, s->lobbyAddress, sizeof address - 1);
  FEComms_ForgetJoinedGame();
  s->Join(kProtocolInternet, 0, address);
}

void FEMainScreen::SetModeNet() { check_.Start(); }

void FEMainScreen::UpdateCheck() {
  const FEUpdateCheck::Outcome o = check_.Update();
  if (o == FEUpdateCheck::kGoOnline && signOnAfterCheck_) SignOnNow();
  if (o == FEUpdateCheck::kGoOnline || o == FEUpdateCheck::kStayOffline) signOnAfterCheck_ = false;
}

// ---------------------------------------------------------------- the update check

namespace {
std::string Text(int32_t id) {
  const char* t = FEStrings_Get(id);
  return t ? t : "";
}
}  // namespace

FEUpdateCheck::FEUpdateCheck() = default;
FEUpdateCheck::~FEUpdateCheck() = default;

void FEUpdateCheck::Start() {
  pending_ = true;
  SetIntAccessor("Comms.GameMode", 0);
  if (GameUpdater().StartCheck() == UGameUpdater::kChecking) {
    checking_ = std::make_unique<FEDialogOneItemNonSelfDeleting>(kMainMenuCheckingString, 0);
    checking_->Open();
  }
}

FEUpdateCheck::Outcome FEUpdateCheck::Update() {
  if (!pending_) return kIdle;
  uint32_t size = 0;
  const int32_t state = GameUpdater().GetState(&size);
  if (checking_) {
    if (state != UGameUpdater::kChecking) {
      checking_.reset();
    } else if (checking_->TakeAnswered()) {
      checking_.reset();
      pending_ = false;
      return kStayOffline;
    } else {
      return kChecking;
    }
  }
  if (repair_) {
    if (!repair_->TakeAnswered()) return kChecking;
    repair_.reset();
    pending_ = false;
    return kStayOffline;
  }
  if (offer_) {
    if (!offer_->TakeAnswered()) return kChecking;
    // The downloaded updater is never started: accepting only asks the
    // frontend to quit with the launch marked.
    if (offer_->GetResult() == 1) GameUpdater().RequestLaunch();
    offer_.reset();
    pending_ = false;
    return kStayOffline;
  }
  if (state == UGameUpdater::kCannotCheck) {
    FEComms_SetUpdateNote(Text(kMainMenuRepairString));
    repair_ = std::make_unique<FEDialogOneItemNonSelfDeleting>(kMainMenuRepairString, kFEDialogLabelOk);
    repair_->Open();
    return kChecking;
  }
  if (state == UGameUpdater::kUpdateAvailable) {
    const std::string offer = Text(kMainMenuUpdateOfferString);
    FEComms_SetUpdateNote(offer);
    char text[256];
    std::snprintf(text, sizeof text, "%s (%.1fKB)", offer.c_str(), size / 1024.0);
    offer_ = std::make_unique<FEDialogTwoItem>(text, 0, 0);
    offer_->Open();
    return kChecking;
  }
  if (state == UGameUpdater::kChecking) return kChecking;
  FEComms_SetUpdateNote(Text(gGameSetup.taverlin ? kMainMenuNoUpdateString : kMainMenuCheckOffString));
  pending_ = false;
  return kGoOnline;
}

void FEMainScreen_Register() { FECallBackListRegistry_Register("ID_MAINSCREEN", &Make); }
