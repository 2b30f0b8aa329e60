// The link-layer packet layer: ordered, checked delivery over a lossy,
// unordered framed line (a datagram line).  Frames (16-bit fields
// big-endian): acknowledgement (last sequence delivered in order),
// sequence 0..65531 or a control code, a 0 byte, payload length, payload,
// then up to two earlier unacknowledged packets repeated as {length,
// distance, payload} so a single lost datagram usually costs nothing.
// Cumulative acknowledgements, a round-trip estimate for the retransmission
// timeout with exponential back-off, delayed acknowledgements, keep-alives.
#pragma once

#include <cstdint>

#include "kiln/net/netdev.h"

constexpr uint16_t LLPACKET_SEQSPAN = 65532;  // sequences 0..65531
constexpr uint16_t LLPACKET_CLOSE = 0xFFFF;
constexpr uint16_t LLPACKET_UNSEQUENCED = 0xFFFE;
constexpr uint16_t LLPACKET_BAREACK = 0xFFFD;
constexpr int32_t LLPACKET_HEADER = 6;

extern const NetDeviceOps LLPACKET_ops;
// open(device, line, packet limit, link flags); with a null device the size
// of the link state.  Byte-stream lines are refused.
int64_t LLPACKET_open(NetDevice* device, const void* line, intptr_t limit, intptr_t flags);
int32_t LLPACKET_send(NetDevice* device, const void* data, uint32_t lengthword);
// The number of free send slots.
int32_t LLPACKET_cansend(NetDevice* device);
int32_t LLPACKET_poll(NetDevice* device);
int32_t LLPACKET_close(NetDevice* device);

// The sequence after s (65531 is followed by 0).
uint16_t LLPACKET_next(uint16_t s);
// The distance byte of a repeat of sequence r inside the frame of sequence s.
uint8_t LLPACKET_distance(uint16_t s, uint16_t r);
// The sequence a repeat with distance d stands for inside the frame of s.
uint16_t LLPACKET_repeated(uint16_t s, uint8_t d);

struct LLPacketStats {
  int64_t filled;         // packets stored from repeated records
  int64_t dropped;        // packets with no window slot (duplicates, beyond the window)
  int64_t retransmissions;
  int64_t delivered;
  int64_t bytesreceived;  // each datagram counts its length + 28
  int32_t timeout;        // current retransmission timeout, ticks
};
LLPacketStats LLPACKET_stats(NetDevice* device);
