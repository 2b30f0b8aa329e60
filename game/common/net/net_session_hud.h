// The network session's answers the HUD gauges read: a player's data
// transfers (the player picture is transfer 0) and the finish times of the
// network race.
//
// STAND-IN: the network race is not built.  The program's session is never
// registered, so every call answers "no player" in a run; tests register a
// session of their own and fill its players.
#pragma once

#include <cstdint>

struct NetPlayer;

// One incoming data transfer as received so far: `count` of its `size`
// bytes are in `data`.  Peer data: check it before use.
struct NetDataPacket {
  int32_t id = -1;
  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t count = 0;
  bool Complete() const { return count >= size; }
};

// The player's transfer with this id; false when it has none.  Call under
// the session's lock.
bool NetPlayer_FindDataPacket(const NetPlayer* player, int32_t id, NetDataPacket* out);

// The finish time (ticks) of the player driving car `car`, or -1: not
// connected, no such player, not finished, or (in a positional race) a
// player still racing whose latest frame is not past it could yet finish
// earlier.
int32_t NetSession_GetFinishTime(int32_t car);
