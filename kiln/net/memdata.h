// The same-machine link: two processes on one computer exchange messages
// through rings in named shared-memory blocks, one ring ("pipe") per
// direction, created by its writer and attached to by its reader.
//
// A pipe of base name B is the shared-memory object "/" + B + "Pipe" (mode
// 0600).  Its block (32-bit little-endian words): reader attached, writer
// attached, reader's heartbeat, writer's heartbeat, read position, write
// position, ring size S, then the ring of S (+ 3) bytes; behind the ring a
// control area holds a robust process-shared mutex (guarding the attach
// words), a process-shared semaphore counting the messages, and the
// creator's process id.  A message is a 4-byte length L >= 1 and L bytes; a
// length word of 0, or fewer than 4 bytes before the ring's end, sends the
// reader to the start of the ring.
//
// The server of channel N writes N + "_SERVER" and reads N + "_CLIENT"; the
// client the opposite.  Once both sides are attached each side removes its
// own pipe's name, so nothing stays behind; a name left by a process that
// died before that is removed by the next create.  Every length, position
// and size read from the other process is checked: a bad one takes the link
// down, never an access outside the block.  Callers should give channel
// names a process id and a random part (only letters, digits, '_', '-',
// '.' are accepted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kiln/net/netdev.h"

// Device operations (class 3).  open(device, channel name, ring size S,
// role 0 server / 1 client) blocks until the peer attached or the device's
// wait-abort callback asks to stop; with a null device it returns the size
// of the private state.
extern const NetDeviceOps MEMDATA_ops;
int64_t MEMDATA_open(NetDevice* device, const void* name, intptr_t size, intptr_t role);
int32_t MEMDATA_send(NetDevice* device, const void* data, uint32_t lengthword);
int32_t MEMDATA_cansend(NetDevice* device);
int32_t MEMDATA_poll(NetDevice* device);
int32_t MEMDATA_close(NetDevice* device);

// Sets interval words that are 0 to 1 and the kind to 5, then NETDEV_open.
int64_t MEMDATA_deviceopen(NetDevice* device, const char* name, int32_t size, int32_t role);

constexpr int32_t MEMDATA_SERVER = 0;
constexpr int32_t MEMDATA_CLIENT = 1;
constexpr int32_t MEMDATA_MINRING = 64;
constexpr int32_t MEMDATA_MAXRING = 1 << 24;

// A pipe block without its control area (header words, then the ring):
// MEMDATA_fill writes one message as the link's writer does (1 written, 0
// no room, -1 refused); MEMDATA_drain reads messages as the link's reader
// does, handing each to take (a 0 answer leaves it in the ring).  Drain
// returns the number taken, or -1 when a size, position or length word is
// not one the ring can hold (the link would go down).
int32_t MEMDATA_fill(uint8_t* block, size_t size, const void* data, uint32_t length);
int32_t MEMDATA_drain(uint8_t* block, size_t size, int32_t (*take)(void* arg, const uint8_t* data, uint32_t length),
                      void* arg);
constexpr size_t MEMDATA_HEADER = 28;  // the ring starts here; a block is MEMDATA_HEADER + S + 3 bytes

// The shared-memory object name of the pipe that `role` writes (writes =
// true) or reads on channel `name`; empty for a name that is not accepted.
std::string MEMDATA_pipename(const char* name, int32_t role, bool writes);
