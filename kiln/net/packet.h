// Packet layers: device types that run over a NetLineOps line.
//
// The reliable layer turns a byte stream or a framed line into an ordered,
// checked link: frames {0xFE, length, sequence or code, acknowledgement,
// CRC-16 big-endian, payload} with a sliding window of 7-bit sequence
// numbers, cumulative acknowledgements, retransmission requests and timed
// retransmission; unsequenced packets travel beside the sequenced ones.
//
// The unreliable layer frames packets {0xFE, length, CRC-16, payload} and
// delivers every intact frame once, with keep-alives and a close marker.
#pragma once

#include <cstdint>

#include "kiln/net/netdev.h"

// Reliable layer.  open(device, line, maximum payload, link flags): the
// window order is the low byte of the flags (2..7 are used; others are
// clamped).  With a null device open returns the size of the state block.
extern const NetDeviceOps PACKET_ops;
int64_t PACKET_open(NetDevice* device, const void* line, intptr_t maxpayload, intptr_t flags);
int32_t PACKET_send(NetDevice* device, const void* data, uint32_t lengthword);
int32_t PACKET_cansend(NetDevice* device);
int32_t PACKET_poll(NetDevice* device);
int32_t PACKET_close(NetDevice* device);

// Reliable frame codes (byte 2).
constexpr uint8_t PACKET_START = 0xFE;
constexpr uint8_t PACKET_UNSEQUENCED = 0xFC;
constexpr uint8_t PACKET_BAREACK = 0xFB;
constexpr uint8_t PACKET_CLOSE = 0xFF;
// Largest payload of one frame (one length byte; 0xFF is never a length the
// receiver's start-byte hunt could confuse, but it is a valid length).
constexpr int32_t PACKET_MAXFRAMEPAYLOAD = 255;

// The 7-bit value s widened against the reference r: r with its low 7 bits
// replaced by s, plus 128 when that is below r.
uint32_t PACKET_widen(uint32_t s, uint32_t r);
// Writes a reliable frame (6 + length bytes) into out and returns its size.
int32_t PACKET_frame(uint8_t* out, uint8_t code, uint8_t ack, const void* payload, int32_t length);

// Counters of a reliable link (inspection and tests).
struct PacketStats {
  int64_t retransmissions;  // frames written again by the poll
  int64_t naks_sent;
  int64_t garbage;          // parses that consumed bytes without a valid frame
  int64_t delivered;
};
PacketStats PACKET_stats(NetDevice* device);
// Sequenced packets sent and not yet acknowledged.
int32_t PACKET_unacked(NetDevice* device);

// Unreliable layer.  open(device, line, maximum payload, link flags).
extern const NetDeviceOps UNRELY_ops;
int64_t UNRELY_open(NetDevice* device, const void* line, intptr_t maxpayload, intptr_t flags);
int32_t UNRELY_send(NetDevice* device, const void* data, uint32_t lengthword);
int32_t UNRELY_cansend(NetDevice* device);
int32_t UNRELY_poll(NetDevice* device);
int32_t UNRELY_close(NetDevice* device);
constexpr int32_t UNRELY_MAXFRAMEPAYLOAD = 252;
// Writes an unreliable frame (4 + length bytes; length 255 = the close
// marker with no payload) and returns its size.
int32_t UNRELY_frame(uint8_t* out, int32_t length, const void* payload);
