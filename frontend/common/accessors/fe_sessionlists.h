// The session-list accessors: the network session's lists as list
// accessors of the multiplayer screens.
//
//   "Comms.GamesList"       FEGameListAccessor          the games found
//   "Comms.ServerList"      FECommInfoAccessor          lobby servers with a ping
//   "Comms.LobbyPlayerList" FELobbyPlayerListAccessor   the lobby's players
//   "Comms.PlayerList"      FEPlayerListAccessor        the game's players, 8 rows
//
// None is bound to a setup key or shared.  Each follows its list on
// Refresh and draws a whole table row in DrawItem, in columns placed under
// named controls of the open screens ("ID_GAMEPOS" ...).
//
// The games and servers are read live under the session's lock each time;
// the players are copied into rows under the lock on Refresh, so drawing
// their names needs none.  Every path that takes the lock releases it.
//
// Texts that come from other machines (game, server and player names,
// version texts, car names) are drawn as they are, never used as a format.
// A game's track number names a track only when the track list has that
// track; any other number shows no track name, and a positional flag other
// than 0 or 1 no mode.
//
// Main thread only (the session's lists change on its connection threads,
// under the same lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "game/common/net/net_lists.h"

class NetSession;

// Rows of the player lists are 12 pixels high; the game player list always
// has this many.
constexpr int32_t kFEPlayerRowHeight = 12;
constexpr int32_t kFEPlayerListRows = 8;
// Pings shown are held to this.
constexpr int32_t kFEMaxShownPing = 9999;
// The most players a game takes: a game with this many is full.
constexpr int32_t kFEMaxGamePlayers = 8;
// FE strings of the rows: an empty seat, the mode of a lockstep and of a
// positional game, the ready states, and the first track name (track
// number + this).
constexpr int32_t kFEStringEmptySeat = 287;
constexpr int32_t kFEStringLockstep = 281;
constexpr int32_t kFEStringPositional = 282;
constexpr int32_t kFEStringReady = 283;
constexpr int32_t kFEStringCarChosen = 280;
constexpr int32_t kFEStringNotReady = 284;
constexpr int32_t kFEStringTrackBase = 40;

// What the rows need of the application: the x of a named control of the
// open screens, and whether the backdrop screen is fully shown.  Null
// restores the application's (FEApplication_GetControlX, the backdrop's
// fade state 2).
struct FESessionListHooks {
  int32_t (*controlX)(const char* name) = nullptr;
  bool (*backdropShown)() = nullptr;
};
void FESessionLists_SetHooks(const FESessionListHooks* hooks);

// The games the session lists (LAN answers, a server's games).
class FEGameListAccessor : public FEPositionableAccessor {
 public:
  FEGameListAccessor(const char* name, int32_t setupKeyCode);
  // Count = the session's games (0 without a connection or once ended).
  void Refresh() override;
  // Rows are drawn by DrawItem; the text says so.
  const char* ItemText(int32_t index) override;
  // Position, name, players (and ping on the Internet kind), track, mode,
  // version.
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  // The selected game's id (what NetSession::Join takes), 0 when none.
  int32_t GetSelectedGameAddress();
  // False only when the selected game exists and has fewer than 8 players.
  bool IsSelectedGameFull();
  // False only when the selected game exists and its version text is this
  // machine's ("0.0" without a session).
  bool IsSelectedGameVersionDifferent();
};

// Lobby servers: only those whose ping is known take part.
class FECommInfoAccessor : public FEPositionableAccessor {
 public:
  // Called under the session's lock; null when there is no list.
  using ListFunction = const NetGameList* (*)(NetSession* session);
  FECommInfoAccessor(const char* name, int32_t setupKeyCode, ListFunction list);
  // Count = servers with a ping; SetCount only when it changed.
  void Refresh() override;
  // The i-th such server's name, "" when none.
  const char* ItemText(int32_t index) override;
  // The number of such servers, the name after its fifth ".", the game and
  // player counts and the ping.
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;

 private:
  ListFunction list_;
  std::string text_;
};
// The session's server list while it has a connection and the game has not
// ended.
const NetGameList* FESessionLists_Servers(NetSession* session);
// The text a server row shows of a name: what follows its fifth ".", or the
// whole name when it has fewer.
std::string FESessionLists_ServerShownName(const char* name);

// The game's players, copied into rows on Refresh, padded to 8 rows.
class FEPlayerListAccessor : public FEPositionableAccessor {
 public:
  struct Row {
    std::string name;
    int32_t slot = -1;  // -1: an empty seat
    int32_t ping = -1;
    bool ready = false;
  };

  FEPlayerListAccessor(const char* name, int32_t setupKeyCode);
  // The row rebuild: 8 empty-seat rows while the backdrop is not fully
  // shown; else one row per player of the game, then empty seats up to 8.
  // The count stays 8.
  void Refresh() override;
  const char* ItemText(int32_t index) override;
  // Position, name, ping, car colour, car name and ready state.
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
  int32_t ListHeight() override;
  int32_t ItemHeight(int32_t index) override;
  // The slot of a row (-1 when none); the first row holding a slot (0 when
  // none holds it).
  int32_t GetSlotAt(int32_t row) const;
  int32_t IndexOfSlot(int32_t slot) const;
  // The name of the row holding a slot, or null.
  const char* NameOfSlot(int32_t slot) const;
  const std::vector<Row>& Rows() const { return rows_; }

 protected:
  FEPlayerListAccessor(const char* name, int32_t setupKeyCode, bool lobby);
  std::vector<Row> rows_;
};

// The lobby's players: every player of the session, as many rows as there
// are.
class FELobbyPlayerListAccessor : public FEPlayerListAccessor {
 public:
  FELobbyPlayerListAccessor(const char* name, int32_t setupKeyCode);
  void Refresh() override;
  void DrawItem(int32_t index, FEFont* font, float x, float y, float width, float textX, uint32_t textColour,
                uint32_t rowColour) override;
};
