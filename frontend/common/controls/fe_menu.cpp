/*
 * Implements the menu screens and the cache that makes and owns them. A screen is found by a
 * normalised layout path, created on first request and read in two stages, first its template and
 * then its layout, which a preload does in one go. Once loaded, a screen passes updates, messages
 * and drawing to its children and runs its own fade through UpdateFade. The cache must be set up
 * by FEScreenCache_Init before a screen can be had, and FEScreenCache_Free ends the life of every
 * screen it gave out.
 */
#include "frontend/common/controls/fe_menu.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "frontend/common/base/fe_machine.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/fert/attribute.h"
#include "frontend/fert/event_pump.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"

namespace {

constexpr size_t kLayoutNameChars = 200;
constexpr size_t kScreenIdChars = 98;

// These hooks stay null until they are set, and each use tests for that, so menus also work
// without them.
FEMenu_FadeInDoneHook g_fadeInDone = nullptr;
FEMenu_BaseFadeSource g_baseFade = nullptr;
// Set by the running application: whether it serves the in-race options.
bool (*g_inRaceOptions)() = nullptr;

// Owns the screens by key. Callers get plain pointers, which stay valid until FEScreenCache_Free,
// since no entry is removed before that.
struct Cache {
  std::map<std::string, std::unique_ptr<FEMenu>> screens;
};
Cache* g_cache = nullptr;

// Gives every spelling of a name the same key: "Main", "main" and "MAIN.LAY" all become the folder
// followed by "main.lay". Only the name is lowered; the folder keeps its case.
std::string CacheKey(const char* name) {
  const char* dir = InstallPaths_Get(41);
  std::string key = dir ? dir : "";
  std::string lower = name ? name : "";
  // The cast is needed because tolower is undefined for negative values, which a plain char above
  // 127 can have.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  key += lower;
  if (key.find(".lay") == std::string::npos) key += ".lay";
  return key;
}

// The window looks layouts up by the name after the layout folder.
std::string WindowName(const std::string& path) {
  const std::string dir = LayoutCache_GetDirectory();
  // The folder must match exactly, case included; a path from elsewhere is returned whole.
  if (!dir.empty() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
  return path;
}

}  // namespace

std::string FEScreenCache_Key(const char* name) { return CacheKey(name); }

bool FEScreenCache_HasLayout(const char* name) {
  return LayoutCache_Find(std::string(LayoutCache_GetDirectory()) + WindowName(CacheKey(name))) != nullptr;
}

const std::string* FEScreenCache_LayoutDamage(const char* name) {
  return LayoutCache_Damage(std::string(LayoutCache_GetDirectory()) + WindowName(CacheKey(name)));
}

std::string FEScreenCache_PageName(const std::string& layoutName) {
  std::string page = WindowName(layoutName);
  // The size test leaves a name that is nothing but the extension as it is; "screenempty.lay"
  // becomes "screenempty".
  if (page.size() > 4 && page.compare(page.size() - 4, 4, ".lay") == 0) page.resize(page.size() - 4);
  return page;
}

namespace {

// The full flag counts only when the screen is first made. One already in the cache is returned as
// it is, and Load can still be called on it later.
FEMenu* GetScreen(const char* name, bool full) {
  if (!g_cache) return nullptr;
  // Looking up a new key leaves an empty slot, which marks the screen as not yet made. References
  // into a std::map survive insertions, so slot stays good even if loading adds other screens.
  std::unique_ptr<FEMenu>& slot = g_cache->screens[CacheKey(name)];
  if (!slot) {
    slot = std::make_unique<FEMenu>();
    const std::string key = CacheKey(name);
    if (full) {
      slot->LoadScreenTemplate(key.c_str());
      slot->Load();
    } else {
      slot->LoadScreenTemplate(key.c_str());
    }
  }
  return slot.get();
}

}  // namespace

void FEMenu_SetFadeInDoneHook(FEMenu_FadeInDoneHook hook) { g_fadeInDone = hook; }
void FEMenu_SetBaseFadeSource(FEMenu_BaseFadeSource source) { g_baseFade = source; }
void FEMenu_SetInRaceSource(bool (*source)()) { g_inRaceOptions = source; }

void FEMenu::Update() {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    FERT::Control* child = GetChildAt(i);
    if (!child) continue;
    const int32_t before = FERT_Ticks();
    child->Update();
    // A child whose update took more than one tick gets one more at once; the second is not timed,
    // so there is no further repeat.
    if (FERT_Ticks() - before > 1) child->Update();
  }
}

void FEMenu::LoadScreenTemplate(const char* path) {
  if (loaded_ || templateRead_) return;
  layoutName_.assign(path ? path : "");
  if (layoutName_.size() > kLayoutNameChars) layoutName_.resize(kLayoutNameChars);
  // Set before the window reads the template, so a nested call returns at the test above.
  templateRead_ = true;
  FERT::Window::LoadScreenTemplate(WindowName(layoutName_).c_str());
  if (FERT::Control* bg = GetBackground()) bg->Refresh();
}

void FEMenu::LoadLayout(const char* path) {
  if (loaded_) return;
  FERT::Window::LoadLayout(WindowName(path ? path : "").c_str());
  if (FERT::Control* bg = GetBackground()) bg->Refresh();
  // Set before the broadcasts, so a handler that asks for a load again gets an immediate return.
  loaded_ = true;
  Broadcast("FINISHEDLOAD");
  Broadcast("ONTOPMAYHAVECHANGED");
}

void FEMenu::SetScreenId(const char* id) {
  screenId_.assign(id ? id : "");
  if (screenId_.size() > kScreenIdChars) screenId_.resize(kScreenIdChars);
}

void FEMenu::Load() {
  if (loaded_) return;
  // Uses the name kept by LoadScreenTemplate, which therefore has to be called first.
  LoadLayout(layoutName_.c_str());
}

void FEMenu::FadeIn() { countdown_ = 3, fadeState_ = kFadingIn; }
void FEMenu::FadeOut() { countdown_ = 3, fadeState_ = kFadingOut; }

// The first three calls after a fade starts only count down with no time elapsed, and the fourth
// starts the clock. From then on the amount follows real ticks over half a second: at 60 ticks a
// second, 15 ticks give half of kFadeMax. Fading in runs from kFadeMax down to 0, fading out the
// other way.
void FEMenu::UpdateFade() {
  int64_t elapsed = 0;
  if (countdown_ > 0) {
    --countdown_;
  } else {
    if (countdown_ == 0) {
      fadeStart_ = FERT_Ticks();
      // Minus one marks the clock as running, so that later calls keep the same start.
      countdown_ = -1;
    }
    // At least 1, as the elapsed time is divided by it.
    const int64_t half = std::max<int32_t>(FERT_TickRate() / 2, 1);
    const int64_t ticks = std::max<int64_t>(int64_t(FERT_Ticks()) - fadeStart_, 0);
    elapsed = ticks * kFadeMax / half;
  }
  if (fadeState_ == kFadingIn) {
    fadeAmount_ = int32_t(std::max<int64_t>(kFadeMax - elapsed, 0));
    if (fadeAmount_ == 0) {
      // The state changes before the hook runs, so a fade started from within the hook is not
      // overwritten.
      fadeState_ = kShown;
      if (g_fadeInDone) g_fadeInDone();
    }
  } else if (fadeState_ == kFadingOut) {
    fadeAmount_ = int32_t(std::min<int64_t>(elapsed, kFadeMax));
    if (fadeAmount_ == kFadeMax) fadeState_ = kHidden;
  }
}

std::string FEMenu::StringData(const char* name, const char* fallback) const {
  FERT::Control* bg = GetBackground();
  auto* a = bg ? dynamic_cast<FERT::StringAttribute*>(bg->FindAttribute(name)) : nullptr;
  // An empty value counts as missing, so the fallback covers both.
  if (!a || !*a->Value()) return fallback;
  return a->Value();
}

std::string FEMenu::GetDataScreen() const { return StringData("data.screen", "ID_SCREEN"); }
std::string FEMenu::GetDataCallBackList() const { return StringData("data.callbacklist", "ID_NONE"); }
std::string FEMenu::GetDataRoom() const { return StringData("data.room", "ID_TESTROOM"); }
std::string FEMenu::GetMusicFile() const { return StringData("data.musicfile", ""); }

int32_t FEMenu::GetCanPlayGame() const {
  FERT::Control* bg = GetBackground();
  auto* a = bg ? dynamic_cast<FERT::IntAttribute*>(bg->FindAttribute("data.canplaygame")) : nullptr;
  return a ? a->Value() : 0;
}

void FEMenu::Broadcast(const char* message) {
  // A handler may add or remove children: walk by index, re-reading the count.
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (FERT::Control* child = GetChildAt(i)) child->SendMessage(message);
}

void FEMenu::Render3DEarly() {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* c = dynamic_cast<FEControl*>(GetChildAt(i))) c->Render3DEarly();
}

void FEMenu::Render3D() {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* c = dynamic_cast<FEControl*>(GetChildAt(i))) c->Render3D();
}

void FEMenu::DrawHelpText(FERT::Point origin) {
  // The controls draw their help texts (and ask for the hover pointer) in
  // the window's second pass.
  DrawSecondPass(origin);
}

void FEMenu::SetCovered() {
  // The flag is set before the message goes out, so children that look at it see the new state.
  covered_ = true;
  Broadcast("ONTOPMAYHAVECHANGED");
}

void FEMenu::SetUncovered() {
  covered_ = false;
  Broadcast("ONTOPMAYHAVECHANGED");
}

int32_t FEMenu::GetFadeAmount(bool base) const {
  if (!base || !g_baseFade) return fadeAmount_;
  // The stronger fade wins: 20 here and 50 from the source give 50.
  return std::max(fadeAmount_, g_baseFade());
}

void FEScreenCache_Init() {
  // A repeated call keeps the existing cache and its screens.
  if (!g_cache) g_cache = new Cache;
}

FEMenu* FEScreenCache_Get(const char* name) { return GetScreen(name, false); }
FEMenu* FEScreenCache_Preload(const char* name) { return GetScreen(name, true); }

const char* FEScreenCache_BackdropLayout(const char* id) {
  const std::string s = id ? id : "";
  const bool lite = FEMachine_IsLite();
  // Tested before the lite case, so a lite machine still gets an option oval. There the other IDs
  // fall to the full oval or the very empty screen, and null comes back only for an unknown ID on
  // a machine that is not lite.
  if (s == "ID_OPTIONOVAL") {
    const bool inRace = g_inRaceOptions && g_inRaceOptions();
    if (inRace && (gGameSetup.feNoUselessArt != 0 || lite || FEMachine_IsLowMemory()))
      return "screenoptionovallite";
    return "screenoptionoval";
  }
  if (lite) return s == "ID_FULLOVAL" ? "screenfulloval" : "screenveryempty";
  if (s == "ID_SCREEN") return "screenempty";
  if (s == "ID_DARKOVAL") return "screendarkoval";
  if (s == "ID_FULLOVAL") return "screenfulloval";
  if (s == "ID_MOVIEOVAL") return "screenmovieoval";
  return nullptr;
}

FEMenu* FEScreenCache_GetBackdrop(const char* id) {
  // An ID no backdrop answers to keeps the backdrop the application shows
  // (FEScreenCache_BackdropLayout is null for it); asked while none is
  // shown, as on a first page of such an ID, it gives the plain backdrop,
  // so that what waits for a shown backdrop (the game's players' list)
  // draws there as it does on the same page reached from another.
  const char* layout = FEScreenCache_BackdropLayout(id);
  if (!layout) layout = FEMachine_IsLite() ? "screenveryempty" : "screenempty";
  FEMenu* screen = FEScreenCache_Preload(layout);
  // Several IDs can share one cached screen, as ID_SCREEN and ID_DARKOVAL do on a lite machine, so
  // the ID is written on every request and the last one stays.
  if (screen) screen->SetScreenId(id);
  return screen;
}

void FEScreenCache_RefreshAll() {
  if (!g_cache) return;
  for (auto& [key, screen] : g_cache->screens)
    if (screen) screen->Refresh();
}

void FEScreenCache_Free() {
  if (!g_cache) return;
  // Every screen is told while all of them still exist, and only then are they deleted. The
  // pointer is cleared at the end so that FEScreenCache_Init can start afresh.
  for (auto& [key, screen] : g_cache->screens)
    if (screen) screen->SendNotInUse();
  delete g_cache;
  g_cache = nullptr;
}

int32_t FEScreenCache_Count() { return g_cache ? int32_t(g_cache->screens.size()) : 0; }
