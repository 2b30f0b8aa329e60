// The network session's answers the HUD gauges read: a player's data
// transfers (the player picture is transfer 0) and, from net_race.h, the
// finish times of the network race.
#pragma once

#include <cstdint>

#include "game/common/net/net_race.h"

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
