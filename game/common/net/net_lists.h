// Game lists, server lists and pings.
//
// The session keeps two lists of NetGameEntry for the frontend: the game
// list (LAN search answers and games a server announces, messages 180 and
// 181) and the server list (servers the lobby announces, 184 and 185).
// Listed hosts are pinged with the ICMP ping service; an answer that comes
// after its entry was removed is dropped (entries carry a serial the ping
// records name, never a pointer).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "game/common/net/net_msg.h"
#include "kiln/net/conn.h"

struct NetGameEntry {
  uint8_t announcement[NETANNOUNCE_BYTES] = {};
  char name[64] = "";
  char info[32] = "";
  int32_t lastPingTicks = 0;
  int32_t id = 0;
  int32_t ping = -1;
  bool unseen = false;
  bool pingPending = false;
  uint32_t serial = 0;  // names the entry to the ping service

  // From a game announcement (76 bytes) and an id.
  NetGameEntry(const uint8_t announcement[NETANNOUNCE_BYTES], int32_t id);
  // A server: a zero announcement whose description name holds the text.
  NetGameEntry(const char* text, int32_t id);
  NetGameEntry() = default;
  void Refresh(const uint8_t announcement[NETANNOUNCE_BYTES]);
  void SetPing(int32_t ms) {
    ping = ms;
    pingPending = false;
  }
  // The players count of the announcement (bounded 0..256).
  int32_t Players() const;
  // The ping of the entry's host: asks again when none is pending and five
  // seconds have passed (entries whose name is a dotted address only);
  // returns the stored value (-1 unknown).
  int32_t GetPing(int32_t nowTicks, int32_t rate);
};

using NetGameList = std::vector<NetGameEntry>;

// Applies 180 and 181 (game list) or 184 and 185 (server list) to a list;
// 1 when the message was one of these and well-formed.  nextId is the
// session's 24-bit game id counter (for LAN answers, unused here).
int32_t NetSession_UpdateGameList(NetGameList* list, const uint8_t* data, int32_t length);
// A LAN search answer (event 0's 76 bytes): refreshes the entry with the
// same host address or appends one with the next id; ping = elapsed ms.
void NetGameList_Answer(NetGameList* list, const uint8_t* bytes, int32_t length, int32_t* idCounter,
                        int32_t elapsedMs);
// The end of a search round: entries still unseen go, the others are
// marked unseen for the next round.
void NetGameList_RoundEnd(NetGameList* list);
// Empties a list, forgetting its pending pings.
void NetGameList_Clear(NetGameList* list);
// The largest number of entries a list keeps (a hostile lobby or server
// cannot grow it without bound).
constexpr size_t NETLIST_MAXENTRIES = 256;

// The ping service: started with the session's Internet connections.
int32_t NetPing_Start();
void NetPing_Stop();
bool NetPing_Running();
// Forgets every pending ping of the entry.
void NetPing_Cancel(const NetGameEntry* entry);
