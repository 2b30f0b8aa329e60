// Screens and the screen cache.
//
// FEMenu is a screen: a runtime window loaded from one ".lay" layout, with a
// fade (state 0 hidden, 1 fading in, 2 shown, 3 fading out; amount 0 fully
// visible to 512 invisible), a covered flag and the screen attributes that
// choose the backdrop, the command screen, the room and the music.  A fade
// waits three updates, then runs half a second of FERT ticks.
//
// The screen cache makes one screen per layout, keyed by the layout folder
// followed by the lower-cased name (".lay" added when the key lacks it),
// and keeps it until FEScreenCache_Free.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/fert/window.h"

class FEMenu : public FERT::Window {
 public:
  static constexpr int32_t kHidden = 0, kFadingIn = 1, kShown = 2, kFadingOut = 3;
  static constexpr int32_t kFadeMax = 512;

  FEMenu() = default;
  ~FEMenu() override = default;

  // Updates every child; a child whose update took more than one tick is
  // updated again.
  void Update() override;
  // Keeps the path and reads only the screen template (once).
  void LoadScreenTemplate(const char* path) override;
  // The full layout, then "FINISHEDLOAD" and "ONTOPMAYHAVECHANGED" (once).
  void LoadLayout(const char* path) override;

  virtual const char* GetScreenId() const { return screenId_.c_str(); }
  void SetScreenId(const char* id);
  void SendInUse() { Broadcast("INUSE"); }
  void SendNotInUse() { Broadcast("NOTINUSE"); }
  // Loads the controls of the kept layout when not yet loaded.
  void Load();
  void FadeIn();
  void FadeOut();
  void UpdateFade();

  std::string GetDataScreen() const;        // "ID_SCREEN" when empty
  std::string GetDataCallBackList() const;  // "ID_NONE" when empty
  std::string GetDataRoom() const;          // "ID_TESTROOM" when empty
  int32_t GetCanPlayGame() const;           // 0 when absent
  std::string GetMusicFile() const;         // "" when absent

  void Broadcast(const char* message);
  // The frame's 3D passes over the screen's controls (FEControl's
  // Render3DEarly, Render3D), first child first, and the help-text pass (the
  // window's second pass: each control's help text).
  void Render3DEarly();
  void Render3D();
  void DrawHelpText(FERT::Point origin);

  void SetCovered();
  void SetUncovered();
  bool IsCovered() const { return covered_; }
  // With `base`, never less than the base screen's amount while an
  // application runs.
  int32_t GetFadeAmount(bool base = false) const;
  void SetFade(int32_t amount, int32_t state) { fadeAmount_ = amount, fadeState_ = state; }
  int32_t GetFadeState() const { return fadeState_; }
  bool IsFading() const { return fadeState_ == kFadingIn || fadeState_ == kFadingOut; }
  bool IsHidden() const { return fadeState_ == kHidden; }
  bool IsShown() const { return fadeState_ == kShown; }
  bool IsLoaded() const { return loaded_; }
  const std::string& GetLayoutName() const { return layoutName_; }

 private:
  std::string StringData(const char* name, const char* fallback) const;

  int32_t countdown_ = 3;
  int32_t fadeStart_ = 0;
  int32_t fadeState_ = kHidden;
  int32_t fadeAmount_ = kFadeMax;
  std::string layoutName_;  // at most 200 characters
  std::string screenId_;    // at most 98 characters
  bool loaded_ = false;
  bool templateRead_ = false;
  bool covered_ = false;
};

// The hook a fade-in's end calls (the application posts a mouse move so
// hover states appear under a still pointer).  Null: nothing.
using FEMenu_FadeInDoneHook = void (*)();
void FEMenu_SetFadeInDoneHook(FEMenu_FadeInDoneHook hook);
// The base screen's fade amount for GetFadeAmount(true); -1 when there is
// no running application or no base screen.
using FEMenu_BaseFadeSource = int32_t (*)();
void FEMenu_SetBaseFadeSource(FEMenu_BaseFadeSource source);

// The cache key of a layout name: the layout folder and the lower-cased
// name, ".lay" added when missing.
std::string FEScreenCache_Key(const char* name);
// Whether the layout cache holds the layout a screen of that name loads
// (the name as the screen's load looks it up).
bool FEScreenCache_HasLayout(const char* name);
// What the page's layout lost to damage (LayoutCache_Damage), or null when
// it is whole or not there.
const std::string* FEScreenCache_LayoutDamage(const char* name);
// The page name of a screen's layout name ("fe/layouts/options.lay" ->
// "options").
std::string FEScreenCache_PageName(const std::string& layoutName);
void FEScreenCache_Init();
// The cached screen of a layout name, made (template only) on first use.
FEMenu* FEScreenCache_Get(const char* name);
// As Get, but a screen made here loads its controls at once.
FEMenu* FEScreenCache_Preload(const char* name);
// The backdrop for a screen ID; its screen ID is set to the one asked.  An
// ID that names no backdrop gets the plain one ("screenempty",
// "screenveryempty" on a lite machine).
FEMenu* FEScreenCache_GetBackdrop(const char* id);
// The layout name of the backdrop for an ID on this machine; null for an
// ID that names none (a page of that ID keeps the backdrop shown).
const char* FEScreenCache_BackdropLayout(const char* id);
void FEScreenCache_RefreshAll();
// "NOTINUSE" to every screen, then deletes them.
void FEScreenCache_Free();
int32_t FEScreenCache_Count();
void FEMenu_SetInRaceSource(bool (*source)());
