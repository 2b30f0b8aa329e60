// The frontend application: one object per Run, the event pump's handler
// while Run is active.  It owns the screen layers (bottom first; layer 0
// lives from Run's start to its end), the command screen and the bottom bar,
// borrows the backdrop from the screen cache, routes events (command screen
// first, then, unless a fade blocks input, the open dialogs alone, else the
// bottom bar, the top screen, the backdrop and its own keys) and draws the
// frame.  While it runs it answers what the dialogs, sliders and bar ask
// (fe_app_hooks.h) and tells the controls which parents are screens and
// whether they are covered.
//
// Navigation never swaps a screen at once: GoToScreen and GoBack make a
// screen pending and fade the current one out; SwitchScreens, once a frame,
// brings the pending one in when the current one is hidden.  The base screen
// (layer 0's pending, else current screen) decides the backdrop, the command
// screen and the music.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/controls/fe_menu.h"
#include "frontend/fert/event_pump.h"
#include "frontend/fert/target.h"

class FE3DRoom;
class FEBottomBarMenu;
class FECallBackList;
class FEControl;
class FEDialogTwoItem;

// One layer of screens: the current screen, the one waiting for it to fade
// out, and the history of layout names shown (oldest first).  Screens belong
// to the screen cache; the layer owns its history only.
class ScreenLayer {
 public:
  ScreenLayer() = default;
  // "NOTINUSE" to the current and the pending screen.
  ~ScreenLayer();
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

  // The first request of a frame wins.
  void SetPending(const char* name, bool keep);
  void PushHistory(const char* name) { history_.emplace_back(name ? name : ""); }
  void GoBack();

  FEMenu* current = nullptr;
  FEMenu* pending = nullptr;
  const std::vector<std::string>& History() const { return history_; }
  void ClearHistory() { history_.clear(); }

 private:
  std::vector<std::string> history_;
};

// The renderer's side of the frontend: the display mode, the views, the
// renderer's own resources and one frame's passes.  The program gives Run
// the game renderer's (game/common/app/fe_game_renderer.h); without one Run
// sets no mode, shows no progress and draws nothing (tests of navigation).
// Run calls the start-up entries in the order they are declared, the frame
// entries once per frame, the tear-down entries at its end.  Main thread.
class FERenderer {
 public:
  static constexpr int32_t kFirstPass = 0, kSecondPass = 1;

  virtual ~FERenderer() = default;
  // ---- start-up ----
  virtual void SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t kind) = 0;
  // One step (0..9) of the load-progress screen; only on a Run that is not
  // the program's first.
  virtual void ShowLoadProgress(int32_t step) = 0;
  // The race's textures dropped before the frontend makes its own: texture
  // memory unloaded, dynamic textures shut down, their allocation raised.
  // Not from the in-race options nor on the program's first Run.
  virtual void ReleaseRaceTextures() = 0;
  // The renderer marked as serving the frontend, the graphics options applied.
  virtual void EnterFrontend() = 0;
  // Outside the in-race options: the renderer's material store; then its
  // common texture sheets and the car renderer.
  virtual void CreateMaterialStore() = 0;
  virtual void StartCarRenderer() = 0;
  // The four views: per pass a 3D view (field of view 45) and a 2D view
  // (opaque black, the 640 x 480 pixel camera).
  virtual void CreateViews() = 0;
  // The 2D pass's render states (depth mode 1, depth function 3).
  virtual void Set2DStates() = 0;
  // From the in-race options: the dynamic-texture types made again.
  virtual void CreateDynamicTextureTypes() = 0;
  // ---- one frame ----
  virtual void BeginFrame() = 0;
  // A pass's 3D view current with its states; End3D draws the render
  // buckets and ends the view.
  virtual void Begin3D(int32_t pass) = 0;
  virtual void End3D() = 0;
  // A pass's 2D camera begun (depth write on, depth function 3) and ended.
  virtual void Begin2D(int32_t pass) = 0;
  virtual void End2D() = 0;
  virtual void Present() = 0;
  // The first pass's 3D view takes this field of view (degrees) from the
  // next frame on (the rooms set it).
  virtual void SetRoomFieldOfView(float degrees) { (void)degrees; }
  // ---- tear-down ----
  virtual void DeleteViews() = 0;
  // Outside the in-race options: the car renderer stopped, the common
  // sheets freed, the material store deleted.
  virtual void StopCarRenderer() = 0;
};

class FEApplication : public FERT::Target {
 public:
  FEApplication();
  ~FEApplication() override;

  // Runs the frontend from the named screen; the records of a race set-up go
  // to `records` (ended by a 0 word).  1 quit (from the in-race options:
  // leave the race), 0 race (back to the race).
  int32_t Run(const char* screen, std::vector<uint32_t>& records, int32_t inRace);
  // The last Run had no page to start from (its layout missing, over the
  // size cap or not a layout): it showed nothing and answered 1 (quit).
  bool StartPageMissing() const { return startPageMissing_; }

  // The frame: screen switch; updates of the backdrop, command screen,
  // layers, bar buttons, bar and dialogs; drawing; then a start
  // confirmation answered yes starts the race.
  void Update() override;
  bool HandleEvent(const FERT::Event& event) override;
  // Escape runs the command screen's Quit while the bar's "ID_EXITBUTTON"
  // does not show disabled; B its GoBack while the bar's "ID_BACKBUTTON"
  // does not, the back lock is clear and going back is possible; "="
  // saves a screenshot.
  bool OnKey(const FERT::Event& event) override;

  // Ends the event loop: the music fades out and the pump quits; the result
  // becomes 0 when toRace, else 1.
  void LeaveFrontend(bool toRace);
  // The race start (fe_racestart.cpp): unless skipChecks, the cars must be
  // installed and the career must allow the start (else a message box and
  // false); then leaves for the race.  True when it did.
  bool StartRace(bool skipChecks);
  // Run's first-screen choice (FEEntry_Choose) applied to the bottom layer.
  void ChooseFirstScreens(const std::string& screen);

  // ---- navigation ----
  void GoToScreen(const char* name, int32_t mode, bool keep);
  void GoBack(int32_t mode);
  void SwitchScreens();
  void ApplyBaseScreenSettings();
  void UpdateCoveredScreens();
  void CoverAllScreens();
  void PostMouseMove();
  void PostMouseMoves();
  bool CanGoBack() const;
  bool HasOneLayer() const { return layers_.size() == 1; }
  // The back lock, and the bar's back button with it.
  void DisableBackButton();
  void EnableBackButton();

  // ---- the bottom bar ----
  // Makes the bar from the layout folder's "bottombar.lay", sends it
  // "INUSE" and starts its fade-in (Run's start, before the first page).
  void CreateBottomBar();
  // Deletes the bar (Run's end).
  void ReleaseBottomBar();
  FEBottomBarMenu* GetBottomBar() const { return bar_.get(); }
  // The bar's back and options buttons from the layers and command screen.
  void UpdateBottomBarButtons();

  // ---- the start confirmation ----
  // Opens the question that asks to confirm a race start (the race start
  // calls it); answered yes, Update marks the start confirmed and starts
  // the race again.
  void OpenStartConfirmation(int32_t textId);
  FEDialogTwoItem* GetStartConfirmation() const { return startConfirm_.get(); }
  bool IsStartConfirmed() const { return startConfirmed_; }

  // ---- the 3D room ----
  // The room of the base screen's "data.room" (null: none); the first
  // 3D pass's field of view (45 at start-up), which the rooms set.
  FE3DRoom* GetRoom() const { return room_.get(); }
  void SetRoomFieldOfView(float degrees);
  float GetRoomFieldOfView() const { return roomFieldOfView_; }

  bool IsInRaceOptions() const { return inRace_ == 1; }
  int32_t GetInRaceFlag() const { return inRace_; }
  int32_t GetBaseScreenFadeState() const;
  int32_t GetBaseScreenFadeAmount() const;
  bool FindControlPos(const char* name, int32_t* x, int32_t* y) const;

  // ---- state (tests and the screens) ----
  FERT::EventPump* GetPump() const { return pump_.get(); }
  int32_t LayerCount() const { return int32_t(layers_.size()); }
  ScreenLayer* GetLayer(int32_t index) const;
  FEMenu* GetBackdrop() const { return backdrop_; }
  FECallBackList* GetCommandScreen() const { return commands_.get(); }
  FEMenu* GetBaseScreen() const;
  FEMenu* GetTopScreen() const;
  const std::string& GetMusicName() const { return music_; }
  int32_t GetResult() const { return result_; }
  bool IsClosing() const { return closing_; }

  // Sets the application up for navigation without Run: layer 0, the
  // screen cache and the registry must exist (tests of the layers).
  void BeginForTest(int32_t inRace = 0);
  void EndForTest();

  // A hook called at the end of every Update (the tests' script runner).
  using UpdateHook = void (*)(FEApplication* app, void* user);
  void SetUpdateHook(UpdateHook hook, void* user) { hook_ = hook, hookUser_ = user; }
  // The renderer the next Run draws through (null: none).
  void SetRenderer(FERenderer* renderer) { renderer_ = renderer; }

 private:
  void EventLoop();
  void Progress(int32_t step);
  void StartRenderer();
  void StopRenderer();
  void DrawFrame();
  void ShutdownModules();
  bool AllHidden() const;
  void NetworkWithdrawReady(bool* refused);
  // Installs (and clears) the answers of fe_app_hooks.h and the controls'
  // screen hooks for this application.
  void InstallHooks();
  static void ClearHooks();
  // The bar's control of that name when it is an FEControl, else null.
  FEControl* BarControl(const char* name) const;

  std::unique_ptr<FERT::EventPump> pump_;
  std::vector<std::unique_ptr<ScreenLayer>> layers_;
  std::unique_ptr<FECallBackList> commands_;
  std::unique_ptr<FE3DRoom> room_;
  float roomFieldOfView_ = 45.0f;
  std::unique_ptr<FEBottomBarMenu> bar_;
  std::unique_ptr<FEDialogTwoItem> startConfirm_;
  bool startConfirmed_ = false;
  FEMenu* backdrop_ = nullptr;
  bool closing_ = false;
  int32_t result_ = 1;
  bool startPageMissing_ = false;
  std::string music_;
  int32_t inRace_ = 0;
  bool backLock_ = false;
  UpdateHook hook_ = nullptr;
  void* hookUser_ = nullptr;
  FERenderer* renderer_ = nullptr;
  bool showProgress_ = false;
};

// A hook every application calls at the end of its Update, after its own
// (tests that run the whole program drive the frontend through it).
void FEApplication_SetGlobalUpdateHook(FEApplication::UpdateHook hook, void* user);

// The application of the Run in progress, or null.
FEApplication* FEApplication_Get();
// How many Runs have started in this process (an application object of a
// later Run may sit at an earlier one's address).
int32_t FEApplication_RunCount();
// The top layer's current screen, or null.
FERT::Window* FEApplication_GetTopScreen();
// The x of the first open screen's control of that name, 0 when none has one.
int32_t FEApplication_GetControlX(const char* name);
void FEApplication_UpdateCoveredScreens();
// The frontend's own classes registered by explicit calls, in their
// documented order (Run calls it; tests call it before their own).
void FEApplication_RegisterClasses();
