// The connection manager: the one interface through which the network game
// reaches other machines.  A host record admits players (game gathering,
// then a packet-layer link and the manager's hello handshake); a client
// record finds games, reads their description and players, and connects to
// one.  Each record has a worker thread fed through a NetMailbox; everything
// reaches the game through one event callback.
//
// Kinds: a network provider's GUID (UDP, which opens TCP beside it, or IPX),
// CONMAN_MODEM (the host answers calls on its modem, index = the port
// argument; a client dials the number that is its address text) or
// CONMAN_LOCAL (the same-machine link, asked for by channel name; any host
// kind takes same-machine players).  Same-machine players send a hello but
// are not asked for the password: the link's shared objects are this user's
// alone.
//
// Handshake: the client's first message is the hello FF, password (at most
// 15 characters) NUL, long text NUL, short text NUL; the host answers FE 01
// (accepted) or FE 02 (refused).  Game messages start with bytes below 200.
#pragma once

#include <cstdint>

#include "kiln/net/conn.h"

constexpr intptr_t CONMAN_MODEM = 1;
constexpr intptr_t CONMAN_LOCAL = 3;
constexpr int32_t CONMAN_PACKETLIMIT = 250;
constexpr uint32_t CONMAN_LINKFLAGS = 0x8004;
constexpr int32_t CONMAN_PASSWORDCHARS = 15;
// Game data starts with a byte of at most 200; the sends refuse anything
// else (with an error), since the far end's manager would take it.
constexpr int32_t CONMAN_LASTGAMEBYTE = 200;

enum ConmanEventCode : int32_t {
  CONMAN_FOUND = 0,
  CONMAN_FINDDONE = 1,
  CONMAN_PLAYER = 2,
  CONMAN_PLAYERSDONE = 3,
  CONMAN_CONNECTED = 4,
  CONMAN_CONNECTFAILED = 5,
  CONMAN_ASKJOIN = 6,
  CONMAN_JOINED = 7,
  CONMAN_JOINFAILED = 8,
  CONMAN_CLOSED = 9,
  CONMAN_TIMEDOUT = 10,
  CONMAN_USERMESSAGE = 11,
  CONMAN_DATA = 12,
  CONMAN_NOANSWER = 13,
};

// Reasons of event 5 (bits) and event 8 (values).
constexpr int32_t CONMAN_R_PASSWORD = 1, CONMAN_R_NOANSWER = 2, CONMAN_R_FULL = 4, CONMAN_R_REFUSED = 8;
constexpr int32_t CONMAN_J_NOLINK = 0, CONMAN_J_PASSWORD = 1, CONMAN_J_NOHELLO = 2;

// An event record: the code, then for codes 0, 2, 5 and 8 a length and that
// many bytes (0: address 20, description 52, player count; 2: NetPeerInfo;
// 5 and 8: the reason), for 11 and 12 data and length.
struct ConmanEvent {
  int32_t code;
  int32_t length;
  uint8_t bytes[96];
  const void* data;
};

struct ConmanPlayer;
// (record, player handle or null, event) → the answer where one is asked.
using ConmanCallback = int32_t (*)(void* record, const NetPeerInfo* player, const ConmanEvent* event);

struct ConmanHost;
struct ConmanClient;

ConmanHost* CONMAN_hostcreate(ConmanCallback callback, const NetGuid* kind, const NetGuid* session,
                              const NetGameDesc* desc, void* user, int32_t port, const char* password);
void CONMAN_hostdestroy(ConmanHost* host);
int32_t CONMAN_setdescription(ConmanHost* host, const NetGameDesc* desc);
int32_t CONMAN_closegame(ConmanHost* host);
int32_t CONMAN_opengame(ConmanHost* host);
int32_t CONMAN_dropplayer(ConmanHost* host, const NetPeerInfo* player);
int32_t CONMAN_sendplayer(ConmanHost* host, const NetPeerInfo* player, const void* data, int32_t length);
int32_t CONMAN_sendplayerfast(ConmanHost* host, const NetPeerInfo* player, const void* data, int32_t length);
// Same-machine link request (the server end of the channel; the names the
// same-machine link accepts).  1 when posted.
int32_t CONMAN_hostlocalname(ConmanHost* host, const char* channel, int32_t ringsize);
int32_t CONMAN_islocalplayer(const NetPeerInfo* player);
int32_t CONMAN_isnetplayer(const NetPeerInfo* player);
int32_t CONMAN_ismodemplayer(const NetPeerInfo* player);
NetDevice* CONMAN_playerdevice(const NetPeerInfo* player);
int32_t CONMAN_hostport(ConmanHost* host);
void* CONMAN_hostuser(ConmanHost* host);

ConmanClient* CONMAN_clientcreate(ConmanCallback callback, const NetGuid* kind, const NetGuid* session,
                                  const NetPeerInfo* self, void* user, int32_t port);
void CONMAN_clientdestroy(ConmanClient* client);
int32_t CONMAN_findgames(ConmanClient* client, int32_t duration);
int32_t CONMAN_gameinfo(ConmanClient* client, const NetAddress* at);
int32_t CONMAN_listplayers(ConmanClient* client, const NetAddress* at);
// timelimit in ticks (0: none); password null for none.
int32_t CONMAN_connect(ConmanClient* client, const NetAddress* at, int32_t timelimit, const char* password);
int32_t CONMAN_send(ConmanClient* client, const void* data, int32_t length);
int32_t CONMAN_sendfast(ConmanClient* client, const void* data, int32_t length);
// The client end of a same-machine channel; 0 while linked.
int32_t CONMAN_clientlocalname(ConmanClient* client, const char* channel, int32_t ringsize);
NetDevice* CONMAN_device(ConmanClient* client);
// Ticks of silence from the host (no game data) the client's link outlives
// from now on, when longer than the packet timeout; 0 (the start) leaves
// the packet timeout alone.
void CONMAN_setsilence(ConmanClient* client, int32_t ticks);
int32_t CONMAN_clientlocalinfo(ConmanClient* client, void* out);
void* CONMAN_clientuser(ConmanClient* client);

// The hello message (returns its length) and the host's password rule:
// the whole NUL-terminated texts must be equal.  0 for a malformed hello.
int32_t CONMAN_hello(const char* password, const NetPeerInfo* self, uint8_t* out, int32_t size);
int32_t CONMAN_parsehello(const uint8_t* data, int32_t length, const char* password, NetPeerInfo* out,
                          int32_t* matched);
// Seconds slept before connect attempt n (n >= 1): 2, 4, 8 ... at most 60.
int32_t CONMAN_backoff(int32_t attempt);

int32_t CONMAN_isnetwork(const NetGuid* kind);
int32_t CONMAN_ismodem(const NetGuid* kind);

// Addresses through either record's main CONN.  A modem address is its
// number text (19 characters); same-machine records have none (0), and
// compare the 20 bytes.  The local address of a CONN bound to every address
// is the machine's own address with the same port.
int32_t CONMAN_addresstotext(ConmanHost* host, const NetAddress* at, char* text, int32_t* port);
int32_t CONMAN_addresstotext(ConmanClient* client, const NetAddress* at, char* text, int32_t* port);
int32_t CONMAN_resolve(ConmanHost* host, const char* text, int32_t port, NetAddress* out);
int32_t CONMAN_resolve(ConmanClient* client, const char* text, int32_t port, NetAddress* out);
int32_t CONMAN_localaddress(ConmanHost* host, NetAddress* out);
int32_t CONMAN_localaddress(ConmanClient* client, NetAddress* out);
int32_t CONMAN_compareaddress(ConmanHost* host, const NetAddress* a, const NetAddress* b);
int32_t CONMAN_compareaddress(ConmanClient* client, const NetAddress* a, const NetAddress* b);
// Network kinds: a gathering user message to every machine of the game.
int32_t CONMAN_broadcast(ConmanHost* host, const void* data, int32_t length);
int32_t CONMAN_broadcast(ConmanClient* client, const void* data, int32_t length);
