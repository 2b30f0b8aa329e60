#include "game/common/net/net_session_hud.h"

#include <limits>
#include <mutex>

#include "game/common/app/setup_block.h"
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

int32_t NetSession_GetFinishTime(int32_t car) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return -1;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  int32_t result = -1, lowest = -1;
  for (const NetPlayer& p : s->players) {
    if (p.carIndex == car && car >= 0) result = p.finishValue;
    if (p.finishValue == -1 && (lowest == -1 || p.latestFrame < lowest)) lowest = p.latestFrame;
  }
  if (gGameSetup.commsPositional != 0 && lowest != -1 && result >= lowest) return -1;
  return result;
}
