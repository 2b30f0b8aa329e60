// The datagram engine and the UDP and IPX providers.  A DatagramSocket has
// 8 receive and 8 send buffers, a receive thread and a send thread; every
// datagram is a nonzero type byte followed by at most 281 data bytes.
//
// Linux has no IPX sockets: the IPX provider here is an emulation over UDP
// (labelled so in its name).  An emulated IPX address is network 0, node =
// the IPv4 address followed by two zero bytes, socket = the UDP port; the
// service advertisement listens on a fixed UDP port.  The emulation is off
// until a set-up switches it on; while off, IPX_register fails as on a
// machine without IPX.
#pragma once

#include <cstdint>

#include "kiln/net/conn.h"

constexpr int32_t DGRAM_BUFFERS = 8;
constexpr int32_t DGRAM_MAXRECEIVE = 282;  // type byte + data
constexpr int32_t DGRAM_MAXDATA = 281;
constexpr int32_t DGRAM_KIND_IP = 0;
constexpr int32_t DGRAM_KIND_IPX = 1;

struct DatagramSocket;
using DgramReceived = void (*)(CONN* user, const NetAddress* from);

// Takes over a bound UDP socket descriptor.  Without a user no threads run
// (probing).  Null on failure (the descriptor is then left to the caller).
DatagramSocket* DGRAM_create(CONN* user, DgramReceived received, int fd, int32_t kind);
int32_t DGRAM_destroy(DatagramSocket* socket);

// Transport functions shared by both providers (slots 13 on).
int32_t DGRAM_localaddress(void* socket, NetAddress* out);
int32_t DGRAM_sendidle(void* socket);
int32_t DGRAM_pending(void* socket);
// length, or 0 when no send buffer is free; a null address broadcasts.
int32_t DGRAM_sendto(void* socket, const NetAddress* to, uint8_t type, const void* data, int32_t length);
// The newest received datagram that is not of *type from another source
// than *from; its data length (0 and *type 0 when none qualifies).
int32_t DGRAM_recvfrom(void* socket, NetAddress* from, uint8_t* type, void* buffer, int32_t size);
int32_t DGRAM_discard(void* socket, const NetAddress* from, uint8_t type);
int32_t DGRAM_setidle(void* socket, void (*idle)());
int32_t DGRAM_port(void* socket);

// The IPv4 broadcast address of both providers (dotted text; default
// 255.255.255.255) and the port broadcasts go to (0, the default: the
// sending socket's own port).  0 for text that is not an IPv4 address.
int32_t DGRAM_setbroadcast(const char* text, int32_t port);

// UDP.
int32_t UDP_compare(void* socket, const NetAddress* a, const NetAddress* b);
void* UDP_open(int32_t port, CONN* user, DgramReceived received);
const NetGuid* UDP_register(const char* name);
extern NetProvider UDP_provider;

// IPX emulation.
void IPX_setemulation(int32_t on);
// The UDP port of the service advertisement (default 1106).
void IPX_setsapport(int32_t port);
void* IPX_open(int32_t port, CONN* user, DgramReceived received);
const NetGuid* IPX_register(const char* name);
extern NetProvider IPX_provider;
// Ten numbers (decimal, octal or 0x hexadecimal, 0..255, one separator
// character each) to network and node; the socket from port.
int32_t IPX_resolve(void* socket, const char* text, int32_t port, NetAddress* out);
// "0x.. " for each of the ten network and node bytes; text holds 60 bytes.
int32_t IPX_addresstotext(void* socket, const NetAddress* address, char* text, int32_t* port);
// Node and socket equal (the network is not compared).
int32_t IPX_compare(void* socket, const NetAddress* a, const NetAddress* b);
// The emulated IPX form of an IPv4 address and port, and back.
NetAddress IPX_fromipv4(uint32_t address, uint16_t port);
int32_t IPX_toipv4(const NetAddress* a, uint32_t* address, uint16_t* port);

// Service records (big-endian).  The query is 00 01 08 BE.
constexpr uint16_t SAP_SERVICETYPE = 0x08BE;
constexpr int32_t SAP_QUERYBYTES = 4;
constexpr int32_t SAP_RESPONSEBYTES = 66;
void SAP_query(uint8_t out[SAP_QUERYBYTES]);
// 1 for a 4-byte query of our service type or 0xFFFF.
int32_t SAP_isquery(const uint8_t* data, int32_t length);
void SAP_response(const char* name, const NetAddress* at, uint16_t hops, uint8_t out[SAP_RESPONSEBYTES]);
// Walks a response's 64-byte entries; calls found for each entry of our type
// whose 48-byte name equals name.  The number of matching entries.
int32_t SAP_parseresponse(const uint8_t* data, int32_t length, const char* name,
                          void (*found)(void* user, const NetAddress* at), void* user);
// The advertisement (one per process): answers queries, broadcasts every
// 60 s and once more with hops 16 when it stops.
int32_t SAP_start(void* socket, const NetAddress* at, const char* name);
int32_t SAP_stop();
int32_t SAP_running();
