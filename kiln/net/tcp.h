// The TCP/IP provider: a listening host with one service thread (accepts,
// receives and flushes every TCP stream device in the process) and the TCP
// stream device type, which connects to a peer or takes over a connection
// the host accepted.  Packets travel on the stream as a 16-bit big-endian
// length followed by the packet, at most 1024 bytes.
//
// This file also keeps the machine's local IPv4 address text that every IP
// transport and the connection manager use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/net/conn.h"
#include "kiln/net/netdev.h"

constexpr int32_t TCP_MAXPACKET = 1024;
// Frames the service thread takes from one connection in a pass before it
// serves the others (and the listener) again.
constexpr int32_t TCP_FRAMESPERPASS = 64;

// The stream's framing: the frame at the start of the bytes.  Its packet
// length when the whole frame is there, TCP_FRAMEPARTIAL while bytes are
// missing, TCP_FRAMEBAD for a length word above maxpacket (the device drops
// the connection).
constexpr int32_t TCP_FRAMEPARTIAL = -1;
constexpr int32_t TCP_FRAMEBAD = -2;
int32_t TCP_frame(const uint8_t* data, size_t size, int32_t maxpacket);
// Writes the frame of a packet (length word, packet): its size, 0 for a
// length outside 0..TCP_MAXPACKET.  out holds 2 + length bytes.
int32_t TCP_putframe(uint8_t* out, const void* data, int32_t length);

// The local address rule: the set-up override when one is set, else the
// first IPv4 address of an interface that is up and not loopback, else
// 127.0.0.1 (a machine with only loopback still races with itself).
// Writes the dotted text (at least 16 bytes); 1 when an address was found.
int32_t NET_localaddress(char* out);
// Overrides the address lookup (null or "" restores the lookup) and
// refreshes the local address text.
void NET_setlocaladdress(const char* text);
// The text last refreshed by TCP_init, UDP init or NET_tcpavailable.
const char* NET_localaddresstext();
// The address that listening and datagram sockets opened from now on bind:
// INADDR_ANY (0, the default) or, for a game that only this machine may
// reach, 127.0.0.1 (0x7F000001).  Host byte order.
void NET_setlistenaddress(uint32_t address);
uint32_t NET_listenaddress();
// 1 when a local address is known and a TCP socket can be created.
int32_t NET_tcpavailable();

// Registers the provider once (when TCP is usable); its GUID or null.
const NetGuid* TCP_register(const char* name);

int32_t TCP_init();  // 1024, or 0 when unusable; calls are counted
void TCP_shutdown();
struct TcpHost;
// Listens on the port (0: any) of every address; null on failure.
TcpHost* TCP_host(int32_t port, CONN* conn, void (*received)(CONN* conn, const NetAddress* from));
int32_t TCP_unhost(TcpHost* host);
int32_t TCP_hostport(const TcpHost* host);
// Dotted text or a host name to an IPv4 form; port 0 keeps the default.
int32_t TCP_resolve(void* handle, const char* text, int32_t port, NetAddress* out);

// The stream device's send: refuses (0, with an error report) packets above
// the device's maximum and sends while an earlier frame is still unsent.
int32_t CONN_send(NetDevice* device, const void* data, uint32_t lengthword);
const NetDeviceOps* TCP_deviceops();
// Connections the kernel holds for the host's listening socket until the
// service thread takes them.  A short queue turns a burst of callers into
// waves a second apart (the kernel drops the calls it has no room for, and
// the callers send again after 1, 3, 7 ... s), so a burst would keep the
// listener busy, and a real caller's call dropped, for far longer than
// taking the connections in takes.
constexpr int TCP_LISTENBACKLOG = 1024;
// Seconds an accepted connection waits for a device to claim it.
constexpr int32_t TCP_ACCEPTWAIT = 4;
// The send buffer of an accepted connection (the kernel doubles it): what
// waits in the kernel for one peer stays bounded, so a peer that does not
// read soon fills it and the game's own bounded queue behind it.  Left to
// itself the kernel grows it to megabytes, minutes of a busy game's
// messages.
constexpr int TCP_ACCEPTSNDBUF = 32 * 1024;

extern NetProvider TCP_provider;
extern const NetConnOps TCP_connops;
