// Game gathering: the session protocol of the datagram providers (UDP and
// the IPX emulation).  A host announces a game under an id made from the
// session GUID; others find it, read its description, join it (password,
// player limit), list its players and keep the membership alive.  The
// datagram line carries a packet layer's frames inside '=' messages so that
// links run over the same socket.  Every message is one datagram: a type
// letter and its data, numbers big-endian unless noted.
#pragma once

#include <cstdint>

#include "kiln/net/conn.h"

constexpr int32_t GATHER_KEEPALIVE = 100;  // ticks between keep-alive rounds
constexpr int32_t GATHER_ALIVE = 450;      // ticks a silent member or game lives
constexpr int32_t GATHER_LINES = 128;      // datagram lines per process
constexpr int32_t GATHER_GAMEIDBYTES = 48;

constexpr int32_t GATHER_INFOBYTES = 172;
constexpr int32_t GATHER_JOINBYTES = 136;
constexpr int32_t GATHER_ANSWERBYTES = 32;
constexpr int32_t GATHER_PLAYERREQBYTES = 28;
constexpr int32_t GATHER_PLAYERBYTES = 120;

// Join statuses.
constexpr int32_t GATHER_JOINED = 1;
constexpr int32_t GATHER_BADPASSWORD = -1;
constexpr int32_t GATHER_FULL = -2;
constexpr int32_t GATHER_REFUSED = -3;

extern const NetConnOps GATHER_connops;
extern const NetLineOps GATHER_lineops;

// "BMGAME:%08x.%04x%04x.%02x..." from the session GUID (42 characters).
void GATHER_gameid(const NetGuid* session, char out[GATHER_GAMEIDBYTES]);
// One run of the gathering timer task (the low timer runs it every tick
// while a gathering CONN is open; tests call it under their clock).
void GATHER_tick();
// The transport's receive callback: hands a datagram to the line that waits
// for it or dispatches the waiting gathering messages.
void LINE_dispatch(CONN* conn, const NetAddress* from);
int32_t GATHER_dispatch(CONN* conn, const NetAddress* from, uint8_t type, const void* data, int32_t length,
                        int32_t* more);
// Datagrams dispatch has dropped unread since the process started: those of
// an unknown type, those of a known type too short for it, and link frames
// from a source without a line.
int64_t GATHER_ignoredcount();
int32_t NET_killplayer(CONN* conn, const NetAddress* at);
// Used slot mask and slot count of a host's server (0 when not hosting).
uint32_t GATHER_slotmask(CONN* conn);
// Inside a game-found callback: the players of that game, the host included.
int32_t GATHER_foundplayers();
// Open datagram lines of the process.
int32_t GATHER_linecount();
