// Transport providers, connections and mailboxes.
//
// A provider is a static record naming a transport by a 16-byte GUID with
// two tables: the transport functions over its sockets and the connection
// operations that implement sessions on top of them.  Providers are entered
// in a registry (at most 8) at start-up; a CONN opens by trying them in
// registration order and is then used through its provider's operations.
// A mailbox hands requests to a worker thread.
//
// The shared records NetPeerInfo (92 bytes) and NetGameDesc (52 bytes) have
// byte-exact little-endian codecs; NetAddress is its own 20 bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kiln/cmn/queue.h"
#include "kiln/cmn/thread.h"
#include "kiln/net/netdev.h"

// A GUID in its usual byte layout: 32-bit, 16-bit, 16-bit little-endian,
// then eight bytes.
struct NetGuid {
  uint8_t bytes[16];
};
constexpr NetGuid NETGUID_make(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]) {
  NetGuid g{};
  for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<uint8_t>(d1 >> (8 * i));
  g.bytes[4] = static_cast<uint8_t>(d2);
  g.bytes[5] = static_cast<uint8_t>(d2 >> 8);
  g.bytes[6] = static_cast<uint8_t>(d3);
  g.bytes[7] = static_cast<uint8_t>(d3 >> 8);
  for (int i = 0; i < 8; ++i) g.bytes[8 + i] = d4[i];
  return g;
}
bool NETGUID_equal(const NetGuid* a, const NetGuid* b);

// {F784E080-575D-11D0-9E56-00A024CE2BB3}
inline constexpr NetGuid NETGUID_TCP =
    NETGUID_make(0xF784E080, 0x575D, 0x11D0, {0x9E, 0x56, 0x00, 0xA0, 0x24, 0xCE, 0x2B, 0xB3});
// {0E48FCE0-FA91-11CF-A8BB-00A0C9008A48}
inline constexpr NetGuid NETGUID_UDP =
    NETGUID_make(0x0E48FCE0, 0xFA91, 0x11CF, {0xA8, 0xBB, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48});
// {121EC2E0-499E-11CF-AD1C-0020AFD3BD3F}
inline constexpr NetGuid NETGUID_IPX =
    NETGUID_make(0x121EC2E0, 0x499E, 0x11CF, {0xAD, 0x1C, 0x00, 0x20, 0xAF, 0xD3, 0xBD, 0x3F});

// IPv4 form: family 2 (little-endian), port and address in network order.
NetAddress NETADDR_ipv4(uint32_t address, uint16_t port);
// 1 with the address and port (host order) of an IPv4 form, else 0.
int32_t NETADDR_getipv4(const NetAddress* a, uint32_t* address, uint16_t* port);

constexpr size_t NETPEERINFO_BYTES = 92;
constexpr size_t NETGAMEDESC_BYTES = 52;

struct NetPeerInfo {
  NetAddress address;
  char longname[52];   // NUL-terminated, 51 characters kept
  char shortname[20];  // NUL-terminated, 19 characters kept
};

struct NetGameDesc {
  char name[32];  // NUL-terminated
  uint8_t bytes[4];
  uint16_t words[2];
  uint32_t dwords[2];
  uint32_t playerlimit;  // 0 means 32
};

// Encoders write exactly the record's byte size; decoders need that many
// bytes (0 when fewer) and always leave the names NUL-terminated.
void NETPEERINFO_encode(const NetPeerInfo* info, uint8_t out[NETPEERINFO_BYTES]);
int32_t NETPEERINFO_decode(const uint8_t* data, size_t size, NetPeerInfo* out);
void NETGAMEDESC_encode(const NetGameDesc* desc, uint8_t out[NETGAMEDESC_BYTES]);
int32_t NETGAMEDESC_decode(const uint8_t* data, size_t size, NetGameDesc* out);
// The player limit that sizes a host's tables: 32 for 0, else the value
// bounded to 1..256.
int32_t NETGAMEDESC_players(const NetGameDesc* desc);

struct CONN;
using NetConnReceive = void (*)(CONN* conn, const NetAddress* from, uint8_t type, const void* data,
                                int32_t length);
using NetEnumFunction = int32_t (*)(const NetGuid* guid, const char* name, intptr_t limit, intptr_t reserved);

// Transport functions (handle = what open returned).  A slot a provider does
// not implement is null or returns 0.
struct NetTransportOps {
  int32_t (*init)();  // largest packet, 0 when unusable
  void (*shutdown)();
  void* (*open)(int32_t port, CONN* conn, void (*received)(CONN* conn, const NetAddress* from));
  void (*close)(void* handle);
  int32_t (*port)(void* handle);
  int32_t (*advertise)(void* handle, const char* gameid);
  int32_t (*unadvertise)(void* handle, const char* gameid);
  int32_t (*query)(void* handle, const char* gameid);
  int32_t (*endquery)(void* handle);
  int32_t (*resolve)(void* handle, const char* text, int32_t port, NetAddress* out);
  int32_t (*addresstotext)(void* handle, const NetAddress* address, char* text, int32_t* port);
  int32_t (*compare)(void* handle, const NetAddress* a, const NetAddress* b);
  int32_t (*localaddress)(void* handle, NetAddress* out);
  int32_t (*sendidle)(void* handle);
  int32_t (*pending)(void* handle);
  int32_t (*sendto)(void* handle, const NetAddress* to, uint8_t type, const void* data, int32_t length);
  int32_t (*recvfrom)(void* handle, NetAddress* from, uint8_t* type, void* buffer, int32_t size);
  int32_t (*discard)(void* handle, const NetAddress* from, uint8_t type);
  int32_t (*setidle)(void* handle, void (*idle)());
};

struct NetConnOps {
  int32_t cls;  // 1 stream provider, 0 gathering provider
  int32_t (*enumerate)(NetEnumFunction function, intptr_t a, intptr_t b, intptr_t c);
  int32_t (*open)(CONN* conn, const NetGuid* session, const NetGuid* provider, int32_t port,
                  const char* longname, const char* shortname);  // packet limit, 0 on failure
  int32_t (*close)(CONN* conn);
  int32_t (*findgames)(CONN* conn, void (*found)(CONN* conn, const NetAddress* at, const NetGameDesc* desc),
                       int32_t duration, intptr_t reserved);
  int32_t (*join)(CONN* conn, const NetAddress* at, const char* password);
  int32_t (*gameinfo)(CONN* conn, const NetAddress* at, NetGameDesc* out);
  int32_t (*createserver)(CONN* conn, const NetGameDesc* desc, const char* password,
                          int32_t (*joined)(CONN* conn, const NetPeerInfo* peer));
  int32_t (*setdescription)(CONN* conn, const NetGameDesc* desc);
  int32_t (*closeserver)(CONN* conn, int32_t freeflag);
  int32_t (*reopenserver)(CONN* conn);
  int32_t (*leave)(CONN* conn);
  int32_t (*listplayers)(CONN* conn, const NetAddress* at, void (*player)(CONN* conn, const NetPeerInfo* peer));
  int32_t (*killplayer)(CONN* conn, const NetAddress* at);
  int32_t (*openlink)(CONN* conn, NetDevice* device, int32_t limit, uint32_t flags);
  int32_t (*localinfo)(CONN* conn, void* out);
  int32_t (*dispatch)(CONN* conn, const NetAddress* from, uint8_t type, const void* data, int32_t length,
                      int32_t* more);
  int32_t (*setreceive)(CONN* conn, NetConnReceive receive);
  int32_t (*broadcast)(CONN* conn, const void* data, int32_t length);
};

struct NetProvider {
  const char* name;
  NetGuid guid;  // its address is the provider's identity
  NetTransportOps transport;
};

struct CONN {
  CONN* link;
  void* owner;  // kept when the CONN is (re)opened
  const NetConnOps* ops;
  NetProvider* provider;
  void* transport;
  int32_t (*newpeer)(CONN* conn, const NetAddress* peer);  // nonzero accepts
  NetConnReceive receive;
  void* server;   // gathering server record, null when not hosting
  void* request;  // pending gathering request
  NetAddress serveraddress;
  NetPeerInfo self;
  NetGuid session;
  int32_t open;
  int32_t keepalive;
  int32_t serveralive;
  int32_t lines;
  std::atomic<int32_t> dispatching;  // gathering dispatches running on it now
};

constexpr int32_t NETPROVIDER_MAX = 8;
// Enters a provider (once; a second entry of the same record returns its
// GUID again).  Null when the registry is full.
const NetGuid* NETPROVIDER_register(NetProvider* provider, const NetConnOps* ops);
int32_t NETPROVIDER_count();
// Closes every open CONN and empties the registry (process exit and tests).
void CONN_shutdown();
// The gathering retry interval in ticks (0 until a CONN opens or a client sets it).
extern std::atomic<int32_t> CONNgatherretry;

int32_t CONN_open(CONN* conn, int32_t (*newpeer)(CONN*, const NetAddress*), const NetGuid* session,
                  const NetGuid* provider, int32_t port, const char* longname, const char* shortname);
int32_t CONN_close(CONN* conn);
int32_t CONN_isopen(CONN* conn);  // 1 when in the CONN list
int32_t CONN_enumerate(NetEnumFunction function, intptr_t a, intptr_t b, intptr_t c);
int32_t CONN_findgames(CONN* conn, void (*found)(CONN*, const NetAddress*, const NetGameDesc*), int32_t duration,
                       intptr_t reserved);
int32_t CONN_join(CONN* conn, const NetAddress* at, const char* password);
int32_t CONN_gameinfo(CONN* conn, const NetAddress* at, NetGameDesc* out);
// `joined` answers a join: 1 takes the joiner, 0 refuses it, and
// CONN_JOINLATER gives no answer yet (the server is making room for it):
// the joiner asks again, as it does when an answer is lost.
constexpr int32_t CONN_JOINLATER = 2;
int32_t CONN_createserver(CONN* conn, const NetGameDesc* desc, const char* password,
                          int32_t (*joined)(CONN*, const NetPeerInfo*));
int32_t CONN_setdescription(CONN* conn, const NetGameDesc* desc);
int32_t CONN_closeserver(CONN* conn, int32_t freeflag);
int32_t CONN_reopenserver(CONN* conn);
int32_t CONN_leave(CONN* conn);
int32_t CONN_listplayers(CONN* conn, const NetAddress* at, void (*player)(CONN*, const NetPeerInfo*));
int32_t CONN_killplayer(CONN* conn, const NetAddress* at);
// Clears the line state, sets the owning CONN, fills interval words that are
// 0 from the timer rate ((rate + 59) / 60, (rate + 59) / 60, (rate + 49) / 50)
// and calls the provider's openlink.
int32_t CONN_openlink(NetDevice* device, int32_t limit, uint32_t flags, CONN* conn);
int32_t CONN_localinfo(CONN* conn, void* out);
int32_t CONN_broadcast(CONN* conn, const void* data, int32_t length);
int32_t CONN_setreceive(CONN* conn, NetConnReceive receive);
int32_t CONN_compareaddress(CONN* conn, const NetAddress* a, const NetAddress* b);
int32_t CONN_resolve(CONN* conn, const char* text, int32_t port, NetAddress* out);
int32_t CONN_addresstotext(CONN* conn, const NetAddress* address, char* text, int32_t* port);
int32_t CONN_localport(CONN* conn);
int32_t CONN_setidle(CONN* conn, void (*idle)());

// Mailbox of a worker thread.  Posted messages are taken oldest first.
struct NetMailboxMsg {
  NetMailboxMsg* link;
  int32_t type;
  uint8_t payload[108];
};
struct NetMailbox {
  KHANDLE event;
  LockedQueue freeq;
  LockedQueue posted;
};
void MAILBOX_init(NetMailbox* mailbox, NetMailboxMsg* messages, int32_t count);
NetMailboxMsg* MAILBOX_get(NetMailbox* mailbox);  // null when none is free
void MAILBOX_post(NetMailbox* mailbox, NetMailboxMsg* message);
// The oldest posted message; when none is posted, waits at most ticks
// (0 = without limit) for a post.  Null when nothing came.
NetMailboxMsg* MAILBOX_wait(NetMailbox* mailbox, int32_t ticks);
void MAILBOX_free(NetMailbox* mailbox, NetMailboxMsg* message);
void MAILBOX_destroy(NetMailbox* mailbox);
