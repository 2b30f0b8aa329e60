// The frontend's side of a network game: the game description this
// machine hosts with, the "Comms Data Area" accessors, the facts of the
// game shown in layout texts ("Comms.Data"), and the connection-error
// handling every multiplayer command screen (and the main menu) runs.
//
// The description (NetGameDesc, 52 bytes on the wire): the game name
// ("Comms.GameName", at most 32 bytes, NUL-padded, not terminated when it
// fills the field), the positional flag ("Comms.Positional"), the laps
// (the index of "Track1.Laps" on a circuit, else 0), the direction and the
// track ("Track1.Direction", "Track1.Track") and 8 players.  While this
// machine hosts, FEComms_UpdateGameDescription re-sends it once per change.
//
// The password ("COMMS.PASSWORD") is read here by nobody: only the main
// menu's sign-on copies it into the session's sign-on field.
//
// Main thread only; the session's words are atomics and its lists are read
// under its lock.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "kiln/net/conn.h"

class FEDataArea;
class NetSession;

// Dialog texts of the connection states and the screens.
constexpr int32_t kFECommsConnectingString = 817;
constexpr int32_t kFECommsLostString = 830;
constexpr int32_t kFECommsNoSuchAddressString = 832;  // a connection never made: the address
constexpr int32_t kFECommsNoAnswerString = 833;       // ... nobody answered there
constexpr int32_t kFECommsNotCreatedString = 834;     // a game that could not be hosted
constexpr int32_t kFECommsNoServerString = 840;       // a listed server with no game server behind it
constexpr int32_t kFECommsBadAccountString = 831;
constexpr int32_t kFECommsPersonaTakenString = 819;
constexpr int32_t kFECommsRenameString = 821;
constexpr int32_t kFECommsWrongVersionString = 818;
constexpr int32_t kFECommsGameFullString = 822;
constexpr int32_t kFECommsRefusedFullString = 820;  // status 11: the game server found the game full
constexpr int32_t kFECommsFullString = 286;
constexpr int32_t kFECommsGameNameString = 601;
constexpr int32_t kFECommsDefaultNameString = 602;
constexpr int32_t kFECommsMissingCarString = 814;
constexpr int32_t kFECommsNoAddressString = 816;
constexpr int32_t kFECommsNoNumberString = 823;
// The Modem page's lines while no modem is listed: that none is, and how
// one comes ("Comms.Data" keys NOMODEM and NOMODEMHOW).
constexpr int32_t kFECommsNoModemString = 836;
constexpr int32_t kFECommsNoModemHowString = 837;
// The longest texts of the accessors.
constexpr int32_t kFECommsGameNameMax = 15;
constexpr int32_t kFECommsRenameMax = 8;
// The create dialog's field takes what the game's name keeps: a longer
// name typed there would be cut without a word.
constexpr int32_t kFECommsGameNameInputMax = kFECommsGameNameMax;
constexpr int32_t kFECommsMaxPlayers = 8;
// Set-up keys of the per-car lobby values.
constexpr int32_t kFECommsCarNameKey = 321;  // .FEMULTIPLAYERCARNAME
constexpr int32_t kFECommsCarIdKey = 550;    // .FEMULTIPLAYERCARID
constexpr int32_t kFECommsReadyKey = 597;    // .READY

// What the last update check that ran found, the line of the pages that go
// online ("Comms.Data" key UPDATECHECK): "" until a check has ended.
void FEComms_SetUpdateNote(const std::string& note);
std::string FEComms_UpdateNote();

// Builds the description from the accessors (zeros where they are missing).
void FEComms_BuildGameDescription(NetGameDesc* out);
// Two descriptions differ by name (compared up to the field's end), bytes
// 32..35, the direction and track words or the two words at 40..47; the
// player limit is not compared.
bool FEComms_DescriptionsDiffer(const NetGameDesc& a, const NetGameDesc& b);
// Hosts a game with the description (device: 0, or the modem's index),
// the network name as the player name.  False when the session refused or
// there is none.
bool FEComms_HostGame(int32_t device);
// Every frame: while this machine hosts its game, a changed description is
// handed to the session.  True when one was sent.
bool FEComms_UpdateGameDescription();
// Forgets the last description sent (a Run's start).
void FEComms_ForgetDescription();

// The connection-error handling of the command screens (a Run's start and
// end); disabling deletes the handler's dialogs.
void FEComms_EnableErrorHandling();
void FEComms_DisableErrorHandling();
bool FEComms_ErrorHandlingEnabled();

// The game the player joined by address (the direct-address page, a modem
// number, the command line): when its host removes the player, the new
// name of the "Another name" question joins it again and the frontend goes
// to its lobby.  Forgotten when the player goes to the lobby service or a
// games list, whose removals sign on to the lobby again.
void FEComms_NoteJoinedGame(int32_t kind, int32_t index, const char* address);
void FEComms_ForgetJoinedGame();

// The address a lobby server entry names ("a.b.c.d[.port]"): its first
// four "."-fields, digits only, each up to 255, and the fifth when it is
// digits only, a port up to 65535.  False, out untouched, when the text
// starts with no such address: the rest of an entry (its name) never
// reaches Join.
bool FEComms_ServerAddress(const char* entry, std::string* out);

// The local player's car index and its ready flag in the set-up block.
int32_t FEComms_LocalReady();
// Sets the local ready flag and sends it (with the car list's records
// when withCar) as a set-up stream.
void FEComms_SendLocalReady(int32_t ready, bool withCar);

// The text of the last message dialog the multiplayer screens opened ("" at
// a Run's start), as it was shown.
const std::string& FEComms_LastMessage();
void FEComms_NoteMessage(const std::string& text);

// "Comms Data Area": the accessors of the multiplayer pages.
FEDataArea* FEdaComms_Area();

// "Comms.Data": facts of the game by keyword (TRACKNAME, TRACKDIRECTION,
// TRACKTRAFFIC, TRACKLAPS, MYIPADDRESS, GAMENAME, POSITIONALUPDATES; any
// other "NOT FOUND").  No text, no record, saves nothing.
class FEMultiplayerDataAccessor : public FEAccessor {
 public:
  explicit FEMultiplayerDataAccessor(const char* name);
  const char* GetText() override { return ""; }
  const char* GetField(const char* keyword) override;
  void Save(ByteWriter&) override {}
  bool Read(ByteReader&, std::function<void()>*) override { return true; }

 private:
  std::string field_;
};

// The base of the multiplayer command screens and the main menu: each
// frame reads the session's status and shows what went wrong (see
// fe_comms.cpp for the table), ending or keeping the connection.
class FECommsErrorHandler : public FECallBackList {
 public:
  explicit FECommsErrorHandler(const char* id);
  void Update() override;
};
