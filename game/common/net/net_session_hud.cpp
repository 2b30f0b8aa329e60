#include "game/common/net/net_session_hud.h"

#include <limits>
#include <mutex>

#include "game/common/net/net_session.h"

bool NetPlayer_FindDataPacket(const NetPlayer* player, int32_t id, NetDataPacket* out) {
  // The session keeps one transfer per player: the picture, transfer 0.
  if (!player || id != 0 || !out || player->picture.empty()) return false;
  if (player->picture.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  out->id = 0;
  out->data = player->picture.data();
  out->size = static_cast<int32_t>(player->picture.size());
  out->count = player->pictureComplete ? out->size : 0;
  return true;
}
