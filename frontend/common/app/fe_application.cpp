#include "frontend/common/accessors/fe_accessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/app/fe_3droom.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_app_hooks.h"

#include <atomic>
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/accessors/fe_comms.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_racelaunch.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/accessors/fe_showcase.h"
#include "frontend/common/app/fe_bottombar.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/app/fe_racestart.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_sound.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_carlist.h"
#include "frontend/common/cars/fe_knockout.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_personality.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_parts.h"
#include "frontend/common/controls/fe_slider.h"
#include "frontend/fert/window.h"
#include "game/common/app/activation.h"
#include "game/common/app/app_main.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/audio/audio_music.h"
#include "game/common/audio/audio_sfx.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car_parts.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/save_file.h"

namespace {

constexpr int32_t kReadyCode = 597;  // ".READY"
constexpr int32_t kKeyEscape = 27, kKeyEquals = 61, kKeyB = 98;
constexpr int32_t kMusicFadeTicks = 1500, kMusicSilenceTicks = 150;
constexpr int32_t kScreenshotLimit = 100000;  // numbers tried before giving up

FEApplication* g_app = nullptr;
FEApplication::UpdateHook g_globalHook = nullptr;
void* g_globalHookUser = nullptr;
int32_t g_screenshotCounter = 0;
// Run's display mode: 640 x 480 at 16 bits, two pages.
constexpr int32_t kModeWidth = 640, kModeHeight = 480, kModeDepth = 16, kModeKind = 2;
constexpr int32_t kPointerBusy = 9;

int32_t BaseFadeAmount() {
  if (!g_app || !g_app->GetLayer(0) || !g_app->GetLayer(0)->current) return -1;
  return g_app->GetBaseScreenFadeAmount();
}
void FadeInDone() {
  if (g_app) g_app->PostMouseMove();
}

// Saves that failed (each a warning already: the profiles, HUD layouts,
// records, settings, replays and screenshots share one save path) are told
// to the player in one message, and a message still on the stack holds
// those that fail after it until it goes.
FEDialog* g_saveMessage = nullptr;
void TellFailedSaves() {
  for (int32_t i = 0; g_saveMessage && i < FEDialogs_Count(); ++i)
    if (FEDialogs_At(i) == g_saveMessage) return;
  g_saveMessage = nullptr;
  SaveFileFailure failure;
  if (!SAVEFILE_takefailure(&failure)) return;
  g_saveMessage = FEDialogOneItemSelfDeletingFromText(SAVEFILE_message(failure).c_str(), 0);
  g_saveMessage->Open();
}

// A page the frontend could not open (its layout missing, or left out as
// damaged) is told to the player once a run, not only printed: the page he
// asked for, or the one the frontend meant to show, is not there.
// A page shown whose layout lost part of itself (cut short, or controls lost
// to bytes the reader skips) is told the same way, once a run.
std::vector<std::string> g_missingPages;  // to tell
std::vector<std::string> g_damagedPages;  // to tell
std::set<std::string> g_toldPages;        // told this run
void KeepMissingPage(const std::string& name) {
  if (g_toldPages.insert(name).second) g_missingPages.push_back(name);
}
void KeepDamagedPage(const std::string& name) {
  if (FEScreenCache_LayoutDamage(name.c_str()) && g_toldPages.insert(name).second) g_damagedPages.push_back(name);
}
// A page comes in: loaded, judged (its damage kept to tell), in use and
// fading in.  Every page is brought in here, whether its layer was empty
// (a first page, a new layer) or it follows the page that faded out.
void BringInPage(FEMenu* page) {
  page->Load();
  KeepDamagedPage(FEScreenCache_PageName(page->GetLayoutName()));
  page->SendInUse();
  page->FadeIn();
}
void TellMissingPages() {
  std::string text;
  if (!g_missingPages.empty()) {
    text = "The page \"" + g_missingPages.front() + "\" cannot be shown: its layout file (" +
           LayoutCache_GetDirectory() + g_missingPages.front() + ".lay) is missing or damaged.";
    if (g_missingPages.size() > 1) text += " Other pages cannot be shown either.";
    g_missingPages.clear();
  } else if (!g_damagedPages.empty()) {
    const std::string& page = g_damagedPages.front();
    const std::string* lost = FEScreenCache_LayoutDamage(page.c_str());
    text = "The page \"" + page + "\" is damaged: its layout file (" + LayoutCache_GetDirectory() + page + ".lay) " +
           (lost ? *lost : std::string("is damaged")) + ". The page shows what could be read of it.";
    if (g_damagedPages.size() > 1) text += " Other pages are damaged too.";
    g_damagedPages.clear();
  } else {
    return;
  }
  FEDialogOneItemSelfDeletingFromText(text.c_str(), 0)->Open();
}
bool InRaceOptions() { return g_app && g_app->IsInRaceOptions(); }

void Trace(const char* step) { AppTrace_Add(step); }

constexpr const char* kBottomBarLayout = "bottombar.lay";

// The running application's answers to its dialogs, sliders and bar.
FEAppHooks AppHooks() {
  FEAppHooks h;
  h.coverAllScreens = [] {
    if (g_app) g_app->CoverAllScreens();
  };
  h.updateCoveredScreens = [] {
    if (g_app) g_app->UpdateCoveredScreens();
  };
  h.postMouseMoves = [] {
    if (g_app) g_app->PostMouseMoves();
  };
  h.postMouseMove = [] {
    if (g_app) g_app->PostMouseMove();
  };
  h.canGoBack = [] { return g_app && g_app->CanGoBack(); };
  h.hasOneLayer = [] { return g_app && g_app->HasOneLayer(); };
  h.topScreenCanPlayGame = [](int32_t* value) {
    FEMenu* top = g_app ? g_app->GetTopScreen() : nullptr;
    if (!top) return false;
    *value = top->GetCanPlayGame();
    return true;
  };
  h.hasCommandScreen = [] { return g_app && g_app->GetCommandScreen(); };
  h.isOptionsScreen = [] { return g_app && g_app->GetCommandScreen() && g_app->GetCommandScreen()->IsOptionsScreen(); };
  h.canPlayNow = [] { return g_app && g_app->GetCommandScreen() && g_app->GetCommandScreen()->CanPlayNow(); };
  h.usesPlainBottomBar = [] {
    return g_app && g_app->GetCommandScreen() && g_app->GetCommandScreen()->UsesPlainBottomBar();
  };
  h.usesAltColours = [] {
    return g_app && g_app->GetCommandScreen() && g_app->GetCommandScreen()->UsesAltColours();
  };
  h.gameType = [] {
    auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
    return type ? type->GetIndex() : 0;
  };
  h.careerBackdropEra = [] { return Career_GetBackdropEra(); };
  h.careerYear = [] { return Career_GetYear(); };
  h.playerName = [] { return PlayerInfo_GetName(); };
  return h;
}

// What the player info asks while buying and selling: the game type, the
// refusals' one-button dialogs and the front-end sounds.
PlayerInfoHooks PlayerInfoFromApplication() {
  PlayerInfoHooks h;
  h.gameType = [] {
    auto* type = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
    return type ? type->GetIndex() : 0;
  };
  h.dialog = [](int32_t text, int32_t button) { (new FEDialogOneItemSelfDeleting(text, button))->Open(); };
  h.sound = [](int32_t sample) { FESound_Play(sample); };
  return h;
}

// A control's parent is a screen when it is a frontend screen (a page, a
// backdrop, the bar).
FEControlScreenHooks ScreenHooks() {
  FEControlScreenHooks h;
  h.isScreen = [](FERT::Target* parent) { return dynamic_cast<FEMenu*>(parent) != nullptr; };
  h.isCovered = [](FERT::Target* screen) {
    auto* m = dynamic_cast<FEMenu*>(screen);
    return m && m->IsCovered();
  };
  return h;
}

// The knockout's view of the game options.
KnockoutHooks KnockoutFromAccessors() {
  KnockoutHooks h;
  h.opponentCount = [] {
    auto* a = AccessorRegistry_FindAs<FEIntAccessor>("Game.NumKOOpponents");
    return a ? a->GetValue() : 4;
  };
  h.difficulty = [] {
    auto* a = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.Difficutly");
    return a ? a->GetIndex() : 1;
  };
  h.regenerateRivals = &FEOpponentCars_Regenerate;
  h.rivalCar = [](int32_t index) -> FEPlayerCar* {
    auto* a = AccessorRegistry_FindAs<FEOpponentCarAccessor>("OpponentCar.Car");
    return a ? a->GetOpponentCar(index) : nullptr;
  };
  return h;
}

// An install folder, "" when the table has none.
const char* Dir(int entry) {
  const char* d = InstallPaths_Get(entry);
  return d ? d : "";
}

}  // namespace

FEApplication* FEApplication_Get() { return g_app; }

namespace {
std::atomic<int32_t> g_runCount{0};
}  // namespace

int32_t FEApplication_RunCount() { return g_runCount.load(); }


void FEApplication_SetGlobalUpdateHook(FEApplication::UpdateHook hook, void* user) {
  g_globalHook = hook;
  g_globalHookUser = user;
}

// ---------------------------------------------------------------- layers

ScreenLayer::~ScreenLayer() {
  if (current) current->SendNotInUse();
  if (pending && pending != current) pending->SendNotInUse();
}

void ScreenLayer::SetPending(const char* name, bool keep) {
  if (pending) return;
  pending = FEScreenCache_Get(name);
  if (!pending) return;
  if (keep) PushHistory(name);
  if (current) {
    current->FadeOut();
    return;
  }
  current = pending;
  pending = nullptr;
  BringInPage(current);
}

void ScreenLayer::GoBack() {
  if (history_.empty()) return;
  history_.pop_back();
  if (!history_.empty()) {
    if (!pending) pending = FEScreenCache_Get(history_.back().c_str());
    AudioSfx_PlayFrontEnd(1);
  } else {
    AudioSfx_PlayFrontEnd(4);
  }
  if (current) current->FadeOut();
}

// ---------------------------------------------------------------- application

FEApplication::FEApplication() : pump_(std::make_unique<FERT::EventPump>()) {
  AppTrace_Add("FEApplication::FEApplication");
}

FEApplication::~FEApplication() {
  AppTrace_Add("FEApplication::~FEApplication");
  if (g_app == this) {
    g_app = nullptr;
    AudioMusic_SetFrontendRunning(false);
  }
  // What was kept to tell this application's player goes with it: a later
  // application (another program run in this process) tells its own.
  g_missingPages.clear();
  g_damagedPages.clear();
  g_toldPages.clear();
  g_saveMessage = nullptr;
}

ScreenLayer* FEApplication::GetLayer(int32_t index) const {
  if (index < 0 || index >= int32_t(layers_.size())) return nullptr;
  return layers_[size_t(index)].get();
}

FEMenu* FEApplication::GetBaseScreen() const {
  if (layers_.empty()) return nullptr;
  const ScreenLayer* l = layers_.front().get();
  return l->pending ? l->pending : l->current;
}

FEMenu* FEApplication::GetTopScreen() const { return layers_.empty() ? nullptr : layers_.back()->current; }

FERT::Window* FEApplication_GetTopScreen() { return g_app ? g_app->GetTopScreen() : nullptr; }

int32_t FEApplication::GetBaseScreenFadeState() const {
  const FEMenu* m = layers_.empty() ? nullptr : layers_.front()->current;
  return m ? m->GetFadeState() : FEMenu::kShown;
}

int32_t FEApplication::GetBaseScreenFadeAmount() const {
  const FEMenu* m = layers_.empty() ? nullptr : layers_.front()->current;
  return m ? m->GetFadeAmount(false) : 0;
}

bool FEApplication::FindControlPos(const char* name, int32_t* x, int32_t* y) const {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    FEMenu* m = (*it)->current;
    if (!m) continue;
    const int32_t i = m->FindChild(name);
    if (i < 0) continue;
    const FERT::Point p = m->GetChildAt(i)->GetPos();
    if (x) *x = p.x;
    if (y) *y = p.y;
    return true;
  }
  return false;
}

int32_t FEApplication_GetControlX(const char* name) {
  int32_t x = 0;
  if (g_app) g_app->FindControlPos(name, &x, nullptr);
  return x;
}

void FEApplication_UpdateCoveredScreens() {
  if (g_app) g_app->UpdateCoveredScreens();
}

void FEApplication::InstallHooks() {
  FEAppHooks_Set(AppHooks());
  FEControl_SetScreenHooks(ScreenHooks());
  PlayerInfo_SetHooks(PlayerInfoFromApplication());
}

void FEApplication::ClearHooks() {
  FEAppHooks_Set({});
  FEControl_SetScreenHooks({});
  PlayerInfo_SetHooks({});
}

bool FEApplication::CanGoBack() const {
  if (backLock_) return false;
  if (inRace_ == 1) return true;
  return layers_.size() == 1 && layers_.front()->History().size() != 1;
}

// Refuses navigation once a joined network game has started; before that,
// leaving a page withdraws the player's ready state.
void FEApplication::NetworkWithdrawReady(bool* refused) {
  *refused = false;
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  const bool inGame = !s->dropped.load() && s->joined.load();
  if (inGame && s->localSlot.load() >= 0 && s->startsReceived.load() > 0) {
    // The machine's own game (a single race of the set-up page) is left
    // with its page, and the next Race hosts it again; another machine's
    // game keeps the player until its race starts.
    if (s->aloneGame.load()) {
      s->Disconnect();
      return;
    }
    *refused = true;
    return;
  }
  if (!inGame) return;
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  const int32_t local = FEComms_GetLocalCarIndex();
  if (local >= 0) FEDataStream_WriteCarInt(cursor, kReadyCode, local, 0);
  cursor.Finish();
  NetSession_SendSetupStream(block.data(), block.size());
}

void FEApplication::GoToScreen(const char* name, int32_t mode, bool keep) {
  // A page whose layout is missing (or was left out of the cache for its
  // size) would show nothing to leave it by: the frontend stays where it is.
  if (!FEScreenCache_HasLayout(name ? name : "")) {
    KILN_WARNING("FEApplication::GoToScreen - the page \"%s\" has no layout; the frontend stays on the page it shows\n",
                 name ? name : "");
    KeepMissingPage(name ? name : "");
    return;
  }
  bool refused = false;
  NetworkWithdrawReady(&refused);
  if (refused || layers_.empty()) return;
  if (mode > 0) {
    if (FEMenu* top = layers_.back()->current) {
      top->Update();
      for (int32_t i = 0; i < top->GetChildCount(); ++i) top->GetChildAt(i)->OnMouseLeave(FERT::Event(FERT::EVENT_MOUSELEAVE));
    }
    layers_.push_back(std::make_unique<ScreenLayer>());
    if (FEMenu* below = layers_[layers_.size() - 2]->current) below->Update();
    layers_.back()->SetPending(name, keep);
  } else if (mode == 0 || layers_.size() < 2) {
    layers_.back()->SetPending(name, keep);
  } else {
    if (FEMenu* top = layers_.back()->current) top->FadeOut();
    layers_[layers_.size() - 2]->SetPending(name, keep);
  }
  UpdateCoveredScreens();
  AudioSfx_PlayFrontEnd(0);
  ApplyBaseScreenSettings();
}

void FEApplication::GoBack(int32_t mode) {
  bool refused = false;
  NetworkWithdrawReady(&refused);
  if (refused || layers_.empty()) return;
  ScreenLayer* top = layers_.back().get();
  if (mode == -1) {
    if (!top->History().empty()) {
      top->ClearHistory();
      AudioSfx_PlayFrontEnd(4);
      if (top->current) top->current->FadeOut();
    }
  } else {
    top->GoBack();
  }
  ApplyBaseScreenSettings();
  UpdateCoveredScreens();
}

void FEApplication::SwitchScreens() {
  for (auto& layer : layers_) {
    if (!layer->current || layer->current->IsHidden()) {
      if (layer->current && layer->current != layer->pending) layer->current->SendNotInUse();
      layer->current = layer->pending;
      layer->pending = nullptr;
      if (layer->current) {
        BringInPage(layer->current);
        // A page keeps the covered state it had when it was last shown (a
        // message that opened while it faded out covered it): it takes the
        // state of where it comes now, covered under a dialog or a layer.
        bool dialogOpen = false;
        for (int32_t i = 0; i < FEDialogs_Count() && !dialogOpen; ++i)
          dialogOpen = FEDialogs_At(i) && FEDialogs_At(i)->IsOpen();
        if (layer == layers_.back() && !dialogOpen)
          layer->current->SetUncovered();
        else
          layer->current->SetCovered();
      }
      PostMouseMoves();
      UpdateBottomBarButtons();
    }
    if (layer->current) layer->current->UpdateFade();
  }
  if (bar_) bar_->UpdateFade();
  // Empty top layers close; layer 0 stays, so a page can always come back
  // and the backdrop and command screen stay until a new base screen.
  bool closed = false;
  while (layers_.size() > 1 && !layers_.back()->current && !layers_.back()->pending) {
    layers_.pop_back();
    UpdateCoveredScreens();
    closed = true;
  }
  if (closed) UpdateBottomBarButtons();
  FEMenu* base = GetBaseScreen();

  if (backdrop_) {
    backdrop_->UpdateFade();
    if (backdrop_->IsHidden()) {
      backdrop_->SendNotInUse();
      backdrop_ = nullptr;
    }
  }
  if (commands_) {
    commands_->UpdateFade();
    if (commands_->IsHidden()) commands_.reset();
  }
  if (room_) {
    room_->UpdateFade();
    if (room_->IsHidden()) {
      room_->SendNotInUse();
      room_.reset();
    }
  }
  if (closing_ || !base) return;
  if (!backdrop_) {
    backdrop_ = FEScreenCache_GetBackdrop(base->GetDataScreen().c_str());
    if (backdrop_) {
      backdrop_->SendInUse();
      backdrop_->FadeIn();
    }
  }
  if (!commands_) {
    commands_.reset(FECallBackListRegistry_Create(base->GetDataCallBackList().c_str()));
    commands_->SendInUse();
    commands_->FadeIn();
    commands_->Start();
  }
  // An ID with no room class gives none; it is asked again next frame.
  if (!room_) {
    room_.reset(FE3DRoomRegistry_Create(base->GetDataRoom().c_str()));
    if (room_) {
      room_->SendInUse();
      room_->FadeIn();
    }
  }
}

void FEApplication::ApplyBaseScreenSettings() {
  FEMenu* base = GetBaseScreen();
  if (base) {
    // A backdrop ID with no layout keeps the backdrop shown.
    const std::string screenId = base->GetDataScreen();
    if (backdrop_ && screenId != backdrop_->GetScreenId() && FEScreenCache_BackdropLayout(screenId.c_str()))
      backdrop_->FadeOut();
    if (commands_ && base->GetDataCallBackList() != commands_->GetScreenId()) {
      // The options are kept on disk as soon as their page is left.
      if (commands_->IsOptionsScreen()) FEProfiles_SavePresent();
      commands_->FadeOut();
    }
    if (room_ && base->GetDataRoom() != room_->GetScreenId()) room_->FadeOut();
    std::string music = base->GetMusicFile();
    if (music.empty()) music = "menu*";
    if (music != music_) {
      AudioMusic_Stop(kMusicFadeTicks);
      if (music != "NONE") AudioMusic_Play(music.c_str(), 0);
      music_ = music;
    }
    if (music == "NONE") AudioMusic_Stop(kMusicSilenceTicks);
  }
  UpdateCoveredScreens();
}

void FEApplication::UpdateCoveredScreens() {
  for (size_t i = 0; i < layers_.size(); ++i) {
    FEMenu* m = layers_[i]->current;
    if (!m) continue;
    if (i + 1 < layers_.size()) m->SetCovered();
    else m->SetUncovered();
  }
  if (bar_ && layers_.size() > 1) bar_->SetCovered();
  else if (bar_) bar_->SetUncovered();
  PostMouseMoves();
}

void FEApplication::CoverAllScreens() {
  for (auto& layer : layers_) {
    if (layer->current) layer->current->SetCovered();
    if (layer->pending) layer->pending->SetCovered();
  }
  if (bar_) bar_->SetCovered();
  PostMouseMoves();
}

void FEApplication::PostMouseMove() {
  MouseState s{};
  if (!MOUSE_readstate(&s)) return;
  pump_->Post(new FERT::MouseMoveEvent(s.x, s.y));
}

void FEApplication::PostMouseMoves() {
  pump_->Post(new FERT::MouseMoveEvent(-1, -1));
  PostMouseMove();
}

// ---------------------------------------------------------------- events

bool FEApplication::HandleEvent(const FERT::Event& event) {
  bool handled = false;
  if (commands_) handled = commands_->HandleEvent(event);
  if (backdrop_ && backdrop_->IsFading()) return false;
  if (room_ && room_->IsInputBlocked()) return false;
  if (FEMenu* top = GetTopScreen(); top && top->IsFading()) return false;
  if (FEDialogs_AnyOpen()) return FEDialogs_HandleEvent(event);
  if (!handled && bar_) handled = bar_->HandleEvent(event);
  if (!handled)
    if (FEMenu* top = GetTopScreen()) handled = top->HandleEvent(event);
  if (!handled && backdrop_) handled = backdrop_->HandleEvent(event);
  if (!handled) handled = FERT::Target::HandleEvent(event);
  return handled;
}

bool FEApplication::OnKey(const FERT::Event& event) {
  const int32_t key = static_cast<const FERT::KeyPressEvent&>(event).key;
  if (key == kKeyEscape) {
    const FEControl* exit = BarControl("ID_EXITBUTTON");
    if (!exit || exit->IsDisabled() || !commands_) return false;
    commands_->Quit();
    return true;
  }
  if (key == kKeyEquals) {
    char name[64];
    int32_t n = g_screenshotCounter;
    const char* dir = Dir(48);
    std::string path;
    for (int32_t tries = 0; tries < kScreenshotLimit; ++tries, ++n) {
      std::snprintf(name, sizeof name, "VLX%d.tga", n);
      path = std::string(dir) + name;
      if (!DataPath_FileExists(path.c_str())) break;
    }
    if (WINDOW_hidden() == 1) {
      // Written where the search looked: the save folder under the data
      // root, whatever the working folder.
      WINDOW_screenshot(1, FEListFile_FullPath(path).c_str());
      WINDOW_deselect();
    }
    g_screenshotCounter = n + 1;
    return false;
  }
  // A developer's run (the error reporter writing to the debugger) tunes
  // the room with the keys no screen took.
  const int32_t mode = Error_GetMode();
  if (room_ && (mode == ERROR_MODE_DEBUGGER || mode == ERROR_MODE_BREAK) && key != kKeyB) {
    room_->HandleDebugKey(key);
    return true;
  }
  if (key == kKeyB) {
    const FEControl* back = BarControl("ID_BACKBUTTON");
    const bool possible = inRace_ == 1 || (layers_.size() == 1 && layers_.front()->History().size() != 1);
    if (!back || back->IsDisabled() || backLock_ || !possible || !commands_) return false;
    commands_->GoBack();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- frame

void FEApplication::Update() {
  // A signal (or the window's close) asks the program to end: the frontend
  // leaves as a quit answered yes does.
  if (App_Interrupted() && !closing_) LeaveFrontend(false);
  SYNCTASK_run(0);
  // The other players' set-up records (ready flags, cars, the host's
  // choices) that came since the last frame, before the pages read them.
  NetSession_ApplyPeerRecords();
  SwitchScreens();
  if (backdrop_) backdrop_->Update();
  if (commands_) commands_->Update();
  FEComms_UpdateGameDescription();
  for (size_t i = 0; i < layers_.size(); ++i)
    if (FEMenu* m = layers_[i]->current) m->Update();
  UpdateBottomBarButtons();
  if (bar_) bar_->Update();
  if (room_) room_->Update();
  TellFailedSaves();
  TellMissingPages();
  FEDialogs_UpdateAll();
  DrawFrame();
  if (startConfirm_ && startConfirm_->TakeAnswered() && startConfirm_->GetResult() == 1) {
    startConfirmed_ = true;
    StartRace(false);
  }
  if (hook_) hook_(this, hookUser_);
  if (g_globalHook) g_globalHook(this, g_globalHookUser);
}

void FEApplication::DrawFrame() {
  FEShapeCache_UploadTextures();
  FEMousePointer_BeginFrame();
  if (FEMenu* top = GetTopScreen(); top && (top->IsFading() || top->IsHidden()))
    FEMousePointer_RequestState(kPointerBusy);
  if (room_ && room_->IsInputBlocked()) FEMousePointer_RequestState(kPointerBusy);
  if (!renderer_) return;
  FERenderer& r = *renderer_;
  r.BeginFrame();

  // First 3D pass: the room and what lies under every screen.
  FEDraw_SetDepth(kFEDrawFarDepth);
  r.Begin3D(FERenderer::kFirstPass);
  if (room_) room_->Draw3D();
  for (auto& layer : layers_)
    if (layer->current) layer->current->Render3DEarly();
  r.End3D();

  // First 2D pass: the backdrop, the bar's career tabs, the bottom screen,
  // the bar and the command screen.
  if (FEConfig_BigOvalOn()) {
    r.Begin2D(FERenderer::kFirstPass);
    FEDraw_BeginFrame();
    if (backdrop_) backdrop_->Draw({0, 0});
    if (bar_) bar_->DrawCareerTabs();
    if (!layers_.empty() && layers_.front()->current) layers_.front()->current->Draw({0, 0});
    if (bar_) bar_->Draw({0, 0});
    if (commands_) commands_->Draw({0, 0});
    FEDraw_Flush();
    FEDraw_BeginFrame();
    r.End2D();
  }

  // Second 3D pass: the 3D controls above the bottom screen.
  r.Begin3D(FERenderer::kSecondPass);
  for (auto& layer : layers_)
    if (layer->current) layer->current->Render3D();
  r.End3D();

  // Second 2D pass: the upper layers, the third pass, help texts above all
  // screens, the dialogs and last the pointer.
  r.Begin2D(FERenderer::kSecondPass);
  if (FEConfig_DepthClearOn()) FEDraw_BeginFrame();
  for (size_t i = 0; i < layers_.size(); ++i) {
    FEMenu* m = layers_[i]->current;
    if (!m) continue;
    if (i > 0) m->Draw({0, 0});
    m->DrawThirdPass({0, 0});
  }
  for (auto& layer : layers_)
    if (layer->current) layer->current->DrawHelpText({0, 0});
  FEDialogs_DrawAll();
  if (room_) room_->DrawDebugInfo();
  if (FEConfig_DebugPrintsOn()) {
    MouseState mouse{};
    if (MOUSE_readstate(&mouse)) FEMousePointer_Draw(mouse.x, mouse.y);
  }
  FEDraw_Flush();
  r.End2D();
  r.Present();
}

// ---------------------------------------------------------------- run

void FEApplication::LeaveFrontend(bool toRace) {
  App_WaitWhileInactive();
  AudioMusic_Stop(kMusicFadeTicks);
  pump_->Quit();
  result_ = toRace ? 0 : 1;
}

void FEApplication::OpenStartConfirmation(int32_t textId) {
  startConfirm_ = std::make_unique<FEDialogTwoItem>(textId, 0, 0);
  startConfirm_->Open();
}

void FEApplication::DisableBackButton() {
  backLock_ = true;
  if (bar_) bar_->DisableBack();
}

void FEApplication::EnableBackButton() {
  backLock_ = false;
  if (bar_) bar_->EnableBack();
}

void FEApplication::CreateBottomBar() {
  bar_ = std::make_unique<FEBottomBarMenu>();
  // The bar holds the ways back and on: without it, or with part of it
  // lost, the player is told as for a page.
  const std::string barPage = FEScreenCache_PageName(kBottomBarLayout);
  if (!FEScreenCache_HasLayout(barPage.c_str())) KeepMissingPage(barPage);
  else KeepDamagedPage(barPage);
  bar_->LoadLayout(kBottomBarLayout);
  bar_->SendInUse();
  bar_->FadeIn();
}

void FEApplication::ReleaseBottomBar() { bar_.reset(); }

void FEApplication::UpdateBottomBarButtons() {
  if (bar_) bar_->UpdateBackAndOptions();
}

FEControl* FEApplication::BarControl(const char* name) const {
  return bar_ ? dynamic_cast<FEControl*>(bar_->GetChildAt(bar_->FindChild(name))) : nullptr;
}

void FEApplication_RegisterClasses() {
  FEParts_Register();
  FEControl_Register();  // the class of every control id no class registers
  if (!FECallBackListRegistry_Has("ID_NONE")) FECallBackListRegistry_RegisterBuiltIns();
  if (!FE3DRoomRegistry_Has("ID_NONE")) FE3DRoomRegistry_RegisterBuiltIns();
}

void FEApplication::SetRoomFieldOfView(float degrees) {
  if (!std::isfinite(degrees) || degrees <= 0.0f || degrees >= 180.0f) {
    KILN_WARNING("FEApplication::SetRoomFieldOfView - %g is no field of view; %g kept\n", degrees, roomFieldOfView_);
    return;
  }
  roomFieldOfView_ = degrees;
  if (renderer_) renderer_->SetRoomFieldOfView(degrees);
}

void FEApplication::BeginForTest(int32_t inRace) {
  inRace_ = inRace;
  g_app = this;
  AudioMusic_SetFrontendRunning(true);
  FEMenu_SetBaseFadeSource(&BaseFadeAmount);
  FEMenu_SetFadeInDoneHook(&FadeInDone);
  FEMenu_SetInRaceSource(&InRaceOptions);
  InstallHooks();
  result_ = inRace == 1 ? 0 : 1;
  backLock_ = false;
  startConfirmed_ = false;
  layers_.clear();
  layers_.push_back(std::make_unique<ScreenLayer>());
}

void FEApplication::EndForTest() {
  startConfirm_.reset();
  room_.reset();
  commands_.reset();
  bar_.reset();
  if (backdrop_) backdrop_->SendNotInUse();
  backdrop_ = nullptr;
  while (!layers_.empty()) layers_.pop_back();
  FEMenu_SetBaseFadeSource(nullptr);
  FEMenu_SetFadeInDoneHook(nullptr);
  FEMenu_SetInRaceSource(nullptr);
  ClearHooks();
  while (FERT::Event* e = pump_->Pop()) delete e;
  g_app = nullptr;
  AudioMusic_SetFrontendRunning(false);
}

bool FEApplication::AllHidden() const {
  if (backdrop_ && !backdrop_->IsHidden()) return false;
  if (room_ && !room_->IsHidden()) return false;
  if (bar_ && !bar_->IsHidden()) return false;
  for (const auto& layer : layers_)
    if (layer->current && !layer->current->IsHidden()) return false;
  return true;
}

void FEApplication::EventLoop() {
  closing_ = false;
  App_WaitWhileInactive();
  pump_->SetHandler(this);
  pump_->Run();
  for (auto& layer : layers_)
    if (layer->current) layer->current->FadeOut();
  if (bar_) bar_->FadeOut();
  if (backdrop_) backdrop_->FadeOut();
  if (commands_) commands_->FadeOut();
  if (room_) room_->FadeOut();
  closing_ = true;
  while (!AllHidden()) Update();
  for (int i = 0; i < 3; ++i) Update();
  pump_->SetHandler(nullptr);
}

void FEApplication::ShutdownModules() {
  Trace("Knockout_UnbindAccessors");
  Knockout_UnbindAccessors();
  Trace("CDPlayer_Shutdown");
  CDPlayer_Shutdown();
  PlayerInfo_Free();
  Showcase_Free();
  CarList_Free();
  TrackList_Free();
  TrackRecords_Free();
  Trace("FEScreenCache_Free");
  FEScreenCache_Free();
  Trace("FEDataAreaRegistry_DestroyAll");
  FEDataAreaRegistry_DestroyAll();
  AccessorRegistry_Destroy();
  Trace("Controllers_Shutdown");
  Controllers_Shutdown();
  Trace("FECallBackListRegistry_Free");
  FECallBackListRegistry_Free();
  FE3DRoomRegistry_Free();
  Trace("ControlFactory_Shutdown");
  ControlFactory_Shutdown();
  Trace("FEDraw_Shutdown");
  FEDraw_Shutdown();
  Trace("FEDialogs_Shutdown");
  FEDialogs_Shutdown();
  UsedCarMarket_Free();
  PartsMarket_Shutdown();
  CarParts_Free();
  Trace("FESaveModules_Free");
  FESaveModules_Free();
  Trace("FEStrings_Free");
  FEStrings_Free();
  Personalities_Free();
}

void FEApplication::Progress(int32_t step) {
  if (showProgress_) renderer_->ShowLoadProgress(step);
}

int32_t FEApplication::Run(const char* screen, std::vector<uint32_t>& records, int32_t inRace) {
  g_runCount.fetch_add(1);
  AppTrace_Add("FEApplication::Run");
  g_missingPages.clear();
  g_damagedPages.clear();
  g_toldPages.clear();
  const std::string first = screen ? screen : "";
  FERenderer* r = renderer_;
  const bool raceOptions = inRace == 1;
  const bool firstRun = FEEntry_IsFirstRun();  // the first-screen choice clears it
  showProgress_ = r && !firstRun;
  if (r) r->SetDisplayMode(kModeWidth, kModeHeight, kModeDepth, kModeKind);
  Progress(0);
  inRace_ = inRace;
  FEHeap_Create();
  FEShapeCache_Init();
  Progress(1);
  if (r && !raceOptions && !firstRun) r->ReleaseRaceTextures();
  if (r) r->EnterFrontend();
  if (r && !raceOptions) r->CreateMaterialStore();
  Progress(2);
  if (r && !raceOptions) r->StartCarRenderer();
  Progress(3);
  g_app = this;
  AudioMusic_SetFrontendRunning(true);
  FEMenu_SetBaseFadeSource(&BaseFadeAmount);
  FEMenu_SetFadeInDoneHook(&FadeInDone);
  FEMenu_SetInRaceSource(&InRaceOptions);
  InstallHooks();
  result_ = raceOptions ? 0 : 1;
  roomFieldOfView_ = 45.0f;
  FEResourceCache_Create();
  FEFonts_Load();
  Progress(4);
  FEScreen_SetMetrics(kModeWidth, kModeHeight, kModeWidth, kModeHeight, kModeDepth);
  FERT_Start(Dir(36), Dir(37));
  Progress(5);
  FEStrings_Load();
  FESaveModules_Init();
  PartsMarket_Init();
  CarParts_Load();
  FEDraw_Init();
  FEChat_Begin();
  FEComms_ForgetDescription();
  FEComms_EnableErrorHandling();
  FEApplication_RegisterClasses();
  ControlFactory_Init();
  FECallBackListRegistry_Build();
  FE3DRoomRegistry_Build();
  Trace("Controllers_Init");
  Controllers_Init();
  AccessorRegistry_Create();
  FEDialogs_Init();
  FEScreenCache_Init();
  CarList_Load();
  TrackList_Load();
  Career_Load();
  TrackRecords_Load();
  PlayerInfo_Init();
  Trace("CDPlayer_Init");
  CDPlayer_Init();
  FEDataAreaRegistry_CreateAll();
  UsedCarMarket_Init();
  Personalities_Load();
  Knockout_BindAccessors(KnockoutFromAccessors());
  Progress(6);
  if (r) r->CreateViews();
  Progress(7);

  LayoutCache_SetDirectory(Dir(41));
  LayoutCache_Build();
  if (GameSetup_FrontendVars().preload == 1) {
    SYS_debugoutput("Starting to preparse lay files...\n");
    const int32_t start = FERT_Ticks();
    for (const std::string& key : LayoutCache_Keys()) {
      const std::string dir = LayoutCache_GetDirectory();
      const std::string name = key.compare(0, dir.size(), dir) == 0 ? key.substr(dir.size()) : key;
      FEScreenCache_Preload(name.c_str());
    }
    const int32_t end = FERT_Ticks();
    const int64_t rate = std::max<int32_t>(FERT_TickRate(), 1);
    char line[96];
    std::snprintf(line, sizeof line, "Finished parsing lay files (ticks %d to %d, %d secs)\n", start, end,
                  int32_t((int64_t(end) - start) / rate));
    SYS_debugoutput(line);
  }
  CreateBottomBar();
  layers_.push_back(std::make_unique<ScreenLayer>());
  Trace("FEMousePointer_Init");
  FEMousePointer_Init();
  Progress(8);
  // Without its first page the frontend has nothing to show or wait for:
  // it leaves at once (quit, or back to the race).
  const bool firstPage = LayoutCache_Find(FEScreenCache_Key(first.c_str())) != nullptr;
  startPageMissing_ = !firstPage;
  if (!firstPage) KILN_WARNING("The frontend has no page \"%s\" to start from\n", first.c_str());
  FEProfiles_RebuildUserList();
  if (firstPage) ChooseFirstScreens(first);
  ApplyBaseScreenSettings();
  UpdateBottomBarButtons();
  Progress(9);
  if (r) {
    r->Set2DStates();
    if (raceOptions) r->CreateDynamicTextureTypes();
  }
  KEY_flush();
  if (firstPage) {
    UpdateBottomBarButtons();
    music_.clear();
    ApplyBaseScreenSettings();
    EventLoop();
  }
  // Keys pressed in the menus were the pages' (taken or refused there):
  // the race, or the next Run, starts with none waiting.
  KEY_flush();
  KEY_clearpresses();
  Trace("AudioMusic_Stop");
  AudioMusic_Stop(kMusicFadeTicks);
  auto* gameType = AccessorRegistry_FindAs<FEPositionableAccessor>("Game.GameType");
  if (gameType && gameType->GetIndex() == 2 && !Knockout_IsActive()) Knockout_Start();
  Trace("FEProfiles_Save");
  FEProfiles_SavePresent();  // none when no profile is loaded (none made, or the loaded one deleted)

  Trace("FEMousePointer_Release");
  FEMousePointer_Release();
  Trace("release backdrop and command screen");
  if (backdrop_) backdrop_->SendNotInUse();
  backdrop_ = nullptr;
  if (room_) room_->SendNotInUse();
  room_.reset();
  commands_.reset();
  ReleaseBottomBar();
  startConfirm_.reset();

  if (result_ != 1) {
    Trace("write records");
    FERaceLaunch_WriteRunRecords(records, FECallBackList_Flags().replay, inRace == 1);
  }
  Trace("delete layers");
  while (!layers_.empty()) layers_.pop_back();
  FEChat_End();
  FEComms_DisableErrorHandling();
  ShutdownModules();
  if (r) r->DeleteViews();
  Trace("LayoutCache_Free");
  LayoutCache_Free();
  Trace("FERT_Stop");
  FERT_Stop();
  Trace("FEFonts_Release");
  FEFonts_Release();
  Trace("FEResourceCache_Free");
  FEResourceCache_Free();
  if (r && !raceOptions) r->StopCarRenderer();
  Trace("FEShapeCache_Shutdown");
  FEShapeCache_UnloadTextures();
  FEShapeCache_Shutdown();
  FEMenu_SetBaseFadeSource(nullptr);
  FEMenu_SetFadeInDoneHook(nullptr);
  FEMenu_SetInRaceSource(nullptr);
  ClearHooks();
  while (FERT::Event* e = pump_->Pop()) delete e;
  Trace("FEHeap_Destroy");
  FEHeap_Destroy();
  g_app = nullptr;
  AudioMusic_SetFrontendRunning(false);
  return result_;
}
