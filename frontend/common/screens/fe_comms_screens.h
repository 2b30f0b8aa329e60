// The multiplayer command screens: from the protocol choice to a network
// game and its lobby.
//
//   "ID_COMMSLANGAMESSCREEN"  FECommsLanGamesScreen  games on the local network
//   "ID_COMMSWEBGAMESSCREEN"  FECommsWebGamesScreen  games of a lobby server
//   "ID_COMMSSERVERSCREEN"    FECommsServerScreen    the lobby's servers (ENTER)
//   "ID_PEERTOPEERIP"         FECommsPeerToPeerIP    host (CREATE) or join by
//                                                    address (CONNECT)
//   "ID_COMMSMODEMSCREEN"     FECommsModemScreen     modems (DIAL, CREATE)
//   "ID_COMMSCREATESCREEN"    FECommsCreateScreen    the lobby of the game this
//                                                    machine hosts ("creategame")
//   "ID_COMMSJOINSCREEN"      FECommsJoinScreen      the lobby of a joined game
//                                                    ("joingame": READY)
//
// In a lobby the players' cars, names and ready flags travel as set-up
// records (.FEMULTIPLAYERCARID 550, .FEMULTIPLAYERCARNAME 321, the colour
// 549, .READY 597) of each player's seat.  The host's play button is
// enabled only while every player is ready and no start is under way; its
// PLAYGAME starts the race on every machine (a joined lobby runs its own
// PLAYGAME once the start reached it).
//
// Every screen is an FECommsErrorHandler (fe_comms.h).  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/accessors/fe_comms.h"

class FEDialogInputCancel;
class FEGameListAccessor;

// The game mode ("Comms.GameMode") a page of the network page's ways of
// play puts the menus in, by the page's command-screen ID: 0 online (the
// servers and a server's games), 1 the local network, 2 the modem, 3 a
// direct address; -1 for any other ID.  Each of these screens sets it when
// made, so the games lists draw their columns for the way the player came.
int32_t FECommsScreens_GameMode(const char* screenId);

class FECommsGamesScreen : public FECommsErrorHandler {
 public:
  explicit FECommsGamesScreen(const char* id, int32_t kind);
  ~FECommsGamesScreen() override;
  void Update() override;
  // The selected game: refused (822 another version, 286 full) or joined.
  void Join();
  // Asks for the game's name (601).
  void Create();
  FEDialogInputCancel* NameDialog() const { return name_.get(); }

 protected:
  int32_t kind_;
  bool refreshedInGame_ = false;
  std::unique_ptr<FEDialogInputCancel> name_;
};

class FECommsLanGamesScreen : public FECommsGamesScreen {
 public:
  explicit FECommsLanGamesScreen(const char* id);
  void Update() override;
};

// A server's games page, entered with the connection to the chosen
// server under way: once no game server answers for it (the connection
// failed, or none came within kFECommsServerWaitSeconds) the page says so
// and goes back to the servers; a connection the player called off goes
// back without a word.
class FECommsWebGamesScreen : public FECommsGamesScreen {
 public:
  static constexpr int32_t kFECommsServerWaitSeconds = 10;
  explicit FECommsWebGamesScreen(const char* id);
  void Update() override;

 private:
  // True when the page left for the servers.
  bool LeaveWhenNoServer();
  bool reached_ = false, left_ = false;
  int64_t waitStart_ = 0;
};

class FEUpdateCheck;

// The Online page: going online (the lobby's sign-on) runs the update check
// first; a check the player calls off, a repair or a declined update go
// back instead.
class FECommsServerScreen : public FECommsErrorHandler {
 public:
  explicit FECommsServerScreen(const char* id);
  ~FECommsServerScreen() override;
  void Update() override;
  // Joins the selected server: only the address its entry starts with.
  void Enter();
  void GoBack() override;

 private:
  // Joins the lobby once the check found nothing.
  void GoOnlineAfterCheck();

  std::string address_;
  int32_t waitStart_ = 0;
  std::unique_ptr<FEUpdateCheck> check_;
};

class FECommsPeerToPeerIP : public FECommsErrorHandler {
 public:
  explicit FECommsPeerToPeerIP(const char* id);
  void Update() override;
  // Hosts a game and goes to its lobby.
  void Create();
  // Joins the address of "Comms.IPList" (816 when there is none).
  void Connect();
  void GoBack() override;

 private:
  bool connecting_ = false;
};

class FECommsModemScreen : public FECommsErrorHandler {
 public:
  explicit FECommsModemScreen(const char* id);
  void Update() override;
  void Dial();
  void Create();

 private:
  bool dialling_ = false;
};

class FECommsCreateScreen : public FECommsErrorHandler {
 public:
  explicit FECommsCreateScreen(const char* id);
  void Update() override;
  // Connected, in a game, every player ready and no start under way.
  bool CanPlayNow() override;
  void EjectPlayer();
  void GoBack() override;

 private:
  bool started_ = false;
  bool sawGame_ = false;
  bool leaving_ = false;
  bool wentBack_ = false;
};

class FECommsJoinScreen : public FECommsErrorHandler {
 public:
  explicit FECommsJoinScreen(const char* id);
  ~FECommsJoinScreen() override;
  void Update() override;
  // Toggles the local ready flag unless a player's car is not installed
  // here (814 names the player and the car).
  void Ready();
  void GoBack() override;

 private:
  // The first player whose car is missing here: 814 shown, true.
  bool MissingCar();
  bool started_ = false;
  bool sawGame_ = false;
  bool wentBack_ = false;
  bool playing_ = false;
};

// Adds the screens' IDs to the command-screen registration table.
void FECommsScreens_Register();
