// Command screens: what the buttons of a page do.  The application keeps one
// command screen, the one its base screen's "data.callbacklist" names; a
// button runs a command by name (RunCommand).  A command screen loads no
// layout; it fades only so that the application can swap it.  Every frame
// it switches controls of the top page by name (Update): the buttons no
// page may use, the merged list's colour or set-up button, the replay
// buttons, and the race options the game type and the chosen car allow.
//
// The registry is a table filled by explicit calls (FECallBackListRegistry_
// Register) before the frontend starts; Build turns it into a map by ID and
// Free drops the map.  An ID nobody registered makes a plain command screen
// with the base commands, so a page naming it still works.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/controls/fe_menu.h"

class FEControl;
class FEDialogTwoItem;
namespace FERT {
class Window;
}

// A control the per-frame switches found by name, kept with the page it was
// found on: while that page stays on top the control is used again without
// a search; another top page has its own control looked up.
struct FEControlCache {
  FERT::Window* screen = nullptr;
  FEControl* control = nullptr;
};

class FECallBackList : public FEMenu {
 public:
  using Command = std::function<void(FECallBackList*)>;

  explicit FECallBackList(const char* id);
  ~FECallBackList() override;

  // Once a frame: disables the car-compare, location and opponents buttons
  // and the merged list's set-up button; answers the quit and remove-replay
  // questions (yes, the first button: leave the frontend; remove the
  // selected replay); shows the merged list's set-up button for an owned
  // car and its colour button otherwise; enables the replay buttons while
  // "Replay.List" has a replay; enables damage, the car's options,
  // collisions and laps by the game type, the chosen car and the host.
  void Update() override;
  const char* GetScreenId() const override { return id_.c_str(); }

  virtual bool CanPlayNow() { return true; }
  virtual bool IsOptionsScreen() { return false; }
  virtual bool UsesPlainBottomBar() { return false; }
  virtual bool UsesAltColours() { return false; }
  virtual void GoBack();
  virtual void GoBackMinusOne();
  virtual void Quit();
  virtual void TestDriveUsed();
  virtual void TestDriveNew();
  virtual void TestDriveCarSetup();
  virtual void StartReplay();
  virtual void KillReplay();
  virtual void PlayGame();
  virtual void Options();
  // Runs once, when the application has made this its command screen (its
  // base screen is current and it has begun to fade in).
  virtual void Start() {}

  // Binds a name to a handler, replacing an earlier binding.
  void AddCommand(const char* name, Command handler);
  // An unknown name does nothing.  True when the name was bound.
  bool RunCommand(const char* name);
  bool HasCommand(const char* name) const { return commands_.count(name ? name : "") != 0; }

  // Act on the top page's control of that name (nothing without a top page
  // or such a control): enable or disable it, hide or show it, select or
  // deselect it (only when it is not already so).  A cache, when given,
  // keeps the control found (null when there is none) for the next call.
  static void SetControlEnabled(const char* name, bool enable, FEControlCache* cache = nullptr);
  static void SetControlHidden(const char* name, bool hidden, FEControlCache* cache = nullptr);
  static void SetControlSelected(const char* name, bool selected, FEControlCache* cache = nullptr);

  // The two-button questions this screen owns.
  FEDialogTwoItem* QuitQuestion() { return quit_.get(); }
  FEDialogTwoItem* RemoveReplayQuestion() { return removeReplay_.get(); }
  bool IsBusy() const { return busy_; }

 private:
  // TESTDRIVENEW, TESTDRIVEUSED and TESTDRIVECARSETUP: the test drive of
  // game type 6, 7 or 8, then PLAYGAME.
  void TestDrive(int32_t gameType);
  void NetworkPlayGame();
  std::string id_;
  std::map<std::string, Command> commands_;
  std::unique_ptr<FEDialogTwoItem> quit_, removeReplay_;
  bool busy_ = false;
  // The controls Update switches, in its order.
  enum Switch {
    kMergedCarSetup, kCarCompare, kLocationSetup, kOpponents, kMergedColour, kLoadReplay, kRemoveReplay, kDamage,
    kAbs, kTraction, kRoof, kCollision, kLaps, kDirection, kSwitches
  };
  FEControlCache switches_[kSwitches];
};

// The module flags the commands set and the race start reads.
struct FECallBackListFlags {
  bool testDrive = false;
  int32_t testDriveGameType = 0;
  bool replay = false;
  // 0 after a track step forwards (the INC commands), 1 after one back.
  int32_t trackStepDirection = 0;
};
FECallBackListFlags& FECallBackList_Flags();
// The replays of the save folder the Replays list offers: those
// FEProfiles_ListReplays lists.
std::vector<std::string> FECallBackList_ReplayNames();

using FECallBackList_Factory = FECallBackList* (*)(const char* id);
// Adds an ID to the registration table (a later registration of the same ID
// wins when the map is built).
void FECallBackListRegistry_Register(const char* id, FECallBackList_Factory make);
// Registers the command screens this build has, in their documented order.
void FECallBackListRegistry_RegisterBuiltIns();
void FECallBackListRegistry_ClearRegistrations();
void FECallBackListRegistry_Build();
void FECallBackListRegistry_Free();
bool FECallBackListRegistry_Has(const char* id);
// The registered screen for the ID; a plain one for an ID nobody registered.
FECallBackList* FECallBackListRegistry_Create(const char* id);
