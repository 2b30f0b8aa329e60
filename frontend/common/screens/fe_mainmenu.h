// The main menu's command screen ("ID_MAINSCREEN"): profiles (create,
// select, delete after question 803), cheat codes typed as a new name, the
// online sign-on and the update check before going online, and the attract
// movie after a minute without input.  A profile refused on loading, here
// or at start, is told in a dialog: string 806 and where its file is kept.  Every race of this frontend is a
// network race, so each frame the single-player buttons are disabled.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/accessors/fe_comms.h"

class FEDialog;
class FEDialogOneItemNonSelfDeleting;
class FEDialogTwoItem;

// A minute of the frontend's 128 Hz ticks without input starts the attract
// movie.
constexpr int32_t kMainMenuIdleTicks = 7680;
// Dialog texts.
constexpr int32_t kMainMenuNameTakenString = 801;
constexpr int32_t kMainMenuDeleteQuestionString = 803;
constexpr int32_t kMainMenuDeleteFailedString = 804;
constexpr int32_t kMainMenuCreateFailedString = 805;
constexpr int32_t kMainMenuLoadFailedString = 806;
constexpr int32_t kMainMenuCheckingString = 78;
constexpr int32_t kMainMenuRepairString = 77;
constexpr int32_t kMainMenuUpdateOfferString = 812;
// The line a check leaves where the player goes online: nothing found, or
// the check switched off (TAVERLIN 0).
constexpr int32_t kMainMenuNoUpdateString = 838;
constexpr int32_t kMainMenuCheckOffString = 839;
// The longest account name and password the sign-on takes.
constexpr size_t kMainMenuAccountMax = 32;
constexpr size_t kMainMenuPasswordMax = 7;

// Opens this machine's own game (a network game of the player alone, on the
// loopback address) for a race of the menus, unless the session is already
// in a game; waits, at most 10 s or until Escape, for it to open.  False,
// with a warning and the session left, when it does not open.
bool FEMainScreen_OpenOwnGame();

// The update check that runs before going online (what it found is the
// line FEComms_UpdateNote): dialog 78 while it runs
// (closing it calls the check off), 77 with an OK when the installation
// needs a repair, the offer (812 and the size in KB) when an update is
// found, whose first answer asks for the update's launch.  Main thread.
class FEUpdateCheck {
 public:
  enum Outcome {
    kIdle,        // no check pending
    kChecking,    // still running, or a dialog still open
    kGoOnline,    // nothing found: go on online
    kStayOffline  // the player closed a dialog: do not go online
  };
  FEUpdateCheck();
  ~FEUpdateCheck();
  // Starts the check ("Comms.GameMode" := its first entry).
  void Start();
  // What became of it, each frame; kGoOnline and kStayOffline once.
  Outcome Update();
  bool Pending() const { return pending_; }

 private:
  std::unique_ptr<FEDialogOneItemNonSelfDeleting> checking_, repair_;
  std::unique_ptr<FEDialogTwoItem> offer_;
  bool pending_ = false;
};

class FEMainScreen : public FECommsErrorHandler {
 public:
  explicit FEMainScreen(const char* id);
  ~FEMainScreen() override;

  // Control states, the attract movie, the delete answer, the sign-on and
  // the update check.
  void Update() override;
  // Any event restarts the idle count; none is handled here.
  bool HandleEvent(const FERT::Event& event) override;
  // The bottom bar shows no career cash or tabs here, even when the game
  // type is still the career's after Career and Back.
  bool UsesPlainBottomBar() override { return true; }
  // Each time a page where the game can be played, or this screen's own
  // page with the Race button "ID_PLAY" (the race set-up page), becomes the
  // base page (once loaded), the game type becomes a single race's (0)
  // unless it already is one of the set-up page's (0, 1, 2) or another
  // machine's network game is joined, and the car lists are rebuilt for
  // it: the career's type does not follow the player here.
  void Start() override;

  void CreatePlayerDone();
  void CreatePlayerEnter();
  void RemovePlayer();
  void SetNameThenBack();
  void SignOn();
  void SetModeNet();
  // PLAYSINGLE, the race set-up page's Race button: every race is a network
  // race, so away from a network game this machine hosts one for itself
  // alone (sockets on the loopback address, on the game port) and waits
  // for it to open (Escape gives up); then PLAYGAME, whose first press
  // only marks the host ready.  A game that does not open is a warning
  // and the page stays.
  void PlaySingle();
  // TOURNAMENT, the main menu's Career button: "Game.GameType" := 4 (the
  // garage, the parts and the used cars open only in a career), the car
  // lists rebuilt, then the career opening "careerfirst" (same layer, not
  // kept in the history) the first time, marking the career begun, else
  // "tournament" (same layer, kept).
  void Tournament();
  // KNOCKOUT, the race set-up page's Knockout button (which then goes to
  // the knockout page): "Game.GameType" := 2, the car lists rebuilt, the
  // track choices reset and the first car of "zMergedList.Car" chosen.
  // The knockout itself starts when the Run leaves for its first race.
  void Knockout();

  FEDialogTwoItem* DeleteQuestion() const { return delete_.get(); }
  // The text of the last message dialog the screen opened (0 when none).
  int32_t LastMessage() const { return lastMessage_; }
  bool SignOnPending() const { return signOnPending_; }
  bool UpdateCheckPending() const { return check_.Pending(); }

 private:
  void Message(int32_t textId);
  // String 806 (always, or only with a refusal); when a profile was refused
  // as damaged, with what became of its file (FEProfiles_TakeRefusal).
  void LoadFailed(bool always);
  bool HostSingleRace();
  void FollowPage();
  void UpdateControls();
  void UpdateCheck();
  // The sign-on itself, once the update check found nothing.
  void SignOnNow();

  std::unique_ptr<FEDialogTwoItem> delete_;
  std::string page_;  // the base page's layout as last seen
  FEUpdateCheck check_;
  int32_t idleTick_ = 0;
  int32_t lastMessage_ = 0;
  bool signOnPending_ = false;
  bool signOnAfterCheck_ = false;
};

// What the attract mode plays (tests replace it; null restores the
// intro movie with the music faded out and started again).
using FEMainScreen_AttractPlayer = void (*)();
void FEMainScreen_SetAttractPlayer(FEMainScreen_AttractPlayer player);

// Adds "ID_MAINSCREEN" to the command-screen registration table.
void FEMainScreen_Register();
