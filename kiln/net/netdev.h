// Network devices: every point-to-point link of the network core (a TCP
// stream, a packet layer over a line, the same-machine link) is a NetDevice
// record owned by its user and driven through a NetDeviceOps table.
//
// A device sits on the open list while it is up and on the closed list from
// going down by itself until its final close.  One low-timer task polls every
// open device that has a poll function; it exists while at least one such
// device is counted.  Results are 0 for failure and nonzero for success; a
// refused send is retried by its caller.  Intervals count KILN timer ticks.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiln/cmn/queue.h"

struct CONN;
struct NetDevice;
struct NetLayerStack;

// A transport address: 20 bytes, unused bytes zero.  TCP/IP and UDP keep an
// IPv4 socket address (family 2 little-endian, port and address in network
// byte order) in the first 16; IPX keeps network (4), node (6), socket (2).
struct NetAddress {
  uint8_t bytes[20];
};

// The line below a packet layer (a serial port, a modem call, a datagram
// line).  A framed line returns exactly one frame per read.
struct NetLineOps {
  // Starts the line; it calls arrived(device) whenever input may be waiting.
  int32_t (*open)(NetDevice* device, void (*arrived)(NetDevice* device));
  void (*close)(NetDevice* device);
  int32_t (*isopen)(NetDevice* device);
  int32_t (*txroom)(NetDevice* device);
  int32_t (*rxavail)(NetDevice* device);
  int32_t (*read)(NetDevice* device, void* buffer, int32_t size);
  int32_t (*write)(NetDevice* device, const void* data, int32_t length);
  uint16_t framecapacity;  // bytes one frame can carry
  uint8_t minpayload;      // smallest maximum payload a packet layer may use
  uint8_t framed;          // 1: every read is one frame; 0: a byte stream
};

// A device type.  open with a null device returns the size of the private
// state the type needs for (a, b) and opens nothing.  The length word of a
// send has the length in its low 24 bits and flags in the top 8; the top bit
// asks for unsequenced delivery.
struct NetDeviceOps {
  int32_t cls;  // 1 TCP stream, 0 reliable and link-layer packets, 5 unreliable, 3 same machine
  int64_t (*open)(NetDevice* device, const void* line, intptr_t a, intptr_t b);
  int32_t (*send)(NetDevice* device, const void* data, uint32_t lengthword);
  int32_t (*cansend)(NetDevice* device);
  int32_t (*poll)(NetDevice* device);  // null when the type needs no polling
  int32_t (*close)(NetDevice* device);
};

constexpr uint32_t NET_UNSEQUENCED = 0x80000000u;
constexpr uint32_t NET_LENGTHMASK = 0x00FFFFFFu;
// Alive countdown while an open waits for its peer.
constexpr int32_t NET_OPENWAIT = 1000000000;

// Device kinds (set by the opener).
enum : uint16_t { NETKIND_DATAGRAM = 0, NETKIND_TCP = 1, NETKIND_MEMDATA = 5, NETKIND_MODEM = 6 };

// Link flags of packet-layer opens: the low byte is the window order (a
// window of 2^order / 2 - 1 packets each way); 0x4000 selects the reliable
// layer over a datagram line.
constexpr uint32_t NETLINK_RELIABLE = 0x4000;

struct NetTapiParams {
  int32_t mode[2];
  const char* initcommand;
  int32_t reserved[2];
  const char* dialcommand;
  const char* number;  // null: wait for a call
};

// Caller-owned; value-initialise it (NetDevice d{}) before the first open.
struct NetDevice {
  NetDevice* link;  // open or closed list
  void* user;
  const NetDeviceOps* ops;
  uintptr_t lineword[2];  // the line may keep its state here
  void* priv;             // device type's state; supplied by the caller or allocated by the type
  int32_t (*waitabort)(NetDevice* device);  // nonzero aborts a blocking open
  void (*closed)(NetDevice* device);        // the device went down by itself
  int32_t (*expiry)(NetDevice* device);     // new alive countdown, 0 lets it die
  int32_t (*receive)(NetDevice* device, const void* data, int32_t length);  // 0 = offer again
  std::atomic<int32_t> alive;  // 0 = down
  std::atomic<int32_t> downing;  // NETDEV_godown is moving it to the closed list
  uint16_t kind;
  uint16_t ackinterval;  // polls of silence before a bare acknowledgement
  uint16_t nakinterval;  // polls between repeated retransmission requests
  uint16_t rtxinterval;  // polls before a frame is sent again
  NetLayerStack* layers;
  NetAddress peer;
  intptr_t linestate;
  CONN* conn;
  NetTapiParams tapi;
};

// Polls a link may go without a valid frame before it is declared dead
// (the network session sets 15 seconds of ticks; the library starts at 400).
extern std::atomic<int32_t> CONNpackettimeout;

// Creates the two device lists once; the first open calls it.
void NETDEV_init();
// The type's open result (see NetDeviceOps::open).  Defaults fill interval
// words that are 0 (2, 4, 6) and callbacks that are null.
int64_t NETDEV_open(NetDevice* device, const NetDeviceOps* ops, const void* line, intptr_t a,
                    intptr_t b);
// Through the layer stack; 0 when the device is down.
int32_t NETDEV_send(NetDevice* device, const void* data, uint32_t lengthword);
// 0 when down, -1 when the type has no cansend, else its result.
int32_t NETDEV_cansend(NetDevice* device);
// The type's close result; 0 for a device without state.
int32_t NETDEV_close(NetDevice* device);
// Closes every device of the open list, then every device of the closed list.
void NETDEV_closeall();
// One pass of the poll task: polls every open device whose type polls and
// whose alive countdown is nonzero.
void NETDEV_pollall();
// Number of open devices with a poll function (the poll task runs while > 0).
int32_t NETDEV_pollcount();
// 1 while the poll task is registered with the low timer.
int32_t NETDEV_polltaskrunning();

// The two lists (for device types).
LockedQueue* NETDEV_openlist();
LockedQueue* NETDEV_closedlist();
// The device goes down by itself: when it is on the open list it is taken
// off, its countdown becomes 0, lineclose (if any) runs, its closed callback
// runs and it joins the closed list.  1 when it was on the open list.
int32_t NETDEV_godown(NetDevice* device, void (*lineclose)(NetDevice* device));
// Takes the device off both lists, once another thread taking it down has
// put it on the closed list.
void NETDEV_unlist(NetDevice* device);
// 1 when the device is on the list.
int32_t NETDEV_onlist(LockedQueue* list, NetDevice* device);

// The time base of the network core.  now() is the tick count, rate() the
// ticks per second, waittick() waits one tick during a blocking open (on
// the main thread it pumps the task list; negative aborts).  Tests install
// a virtual clock; null restores the KILN timer.
struct NetClock {
  int32_t (*now)();
  int32_t (*rate)();
  int32_t (*waittick)();
};
const NetClock* NETDEV_setclock(const NetClock* clock);
int32_t NET_ticks();
int32_t NET_rate();
int32_t NET_waittick();

// The wait of a blocking open: waits a tick at a time until the peer has
// been heard (*heard nonzero), the countdown died or the wait-abort callback
// (or the clock) aborted; reloads the countdown to NET_OPENWAIT each round.
// 1 when heard.
int32_t NETDEV_waitpeer(NetDevice* device, const std::atomic<uint8_t>* heard);
