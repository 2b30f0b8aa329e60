/*
 * Copies one transfer's details into a NetDataPacket for the caller, with data still pointing into
 * the transfer's own buffer.
 */
#include "game/common/net/net_session_hud.h"

#include "game/common/net/net_session.h"

bool NetPlayer_FindDataPacket(const NetPlayer* player, int32_t id, NetDataPacket* out) {
  if (!player || !out) return false;
  const NetDataTransfer* t = player->FindDataPacket(id);
  if (!t) return false;
  out->id = t->id;
  out->data = t->buffer.data();
  out->size = t->Size();
  out->count = t->count;
  return true;
}
