#include "kiln/net/linkcommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/error.h"

namespace {
void parked_closed(NetDevice*) {}
}  // namespace

uint8_t* LINK_block(NetDevice* device, size_t size, bool* allocated) {
  *allocated = false;
  if (device->priv) return static_cast<uint8_t*>(device->priv);
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size));
  *allocated = block != nullptr;
  return block;
}

void LINK_freeblock(NetDevice* device, void* block, bool allocated) {
  if (!allocated) return;
  std::free(block);
  device->priv = nullptr;
}

void LINK_fill(NetDevice* device, const NetLineOps* line, uint8_t* buffer, int32_t size, int32_t* fill) {
  if (line->framed) *fill = 0;
  const int32_t room = size - *fill;
  const int32_t got = room > 0 ? line->read(device, buffer + *fill, room) : 0;
  if (got > 0) *fill += std::min(got, room);
}

void LINK_consume(const NetLineOps* line, uint8_t* buffer, int32_t size, int32_t* fill, int32_t used) {
  if (line->framed) {
    *fill = 0;
    return;
  }
  if (used == 0 && *fill == size) used = *fill;
  std::memmove(buffer, buffer + used, static_cast<size_t>(*fill - used));
  *fill -= used;
}

int32_t LINK_findstart(const uint8_t* p, int32_t n, uint8_t start, int32_t header, int32_t* consumed) {
  int32_t i = 0;
  while (i < n && p[i] != start) ++i;
  if (i < n && n - i >= header) return i;
  *consumed = i;
  return -1;
}

int32_t LINK_open(NetDevice* device, const NetLineOps* line, void (*arrived)(NetDevice*),
                  const std::atomic<uint8_t>* heard) {
  device->link = nullptr;
  device->alive.store(0);
  void (*const closed)(NetDevice*) = device->closed;
  device->closed = parked_closed;
  if (CONNpackettimeout.load() == 0) KILN_ERROR("CONNpackettimeout - MUST BE NONZERO\n");
  if (line->open(device, arrived)) {
    device->alive.store(NET_OPENWAIT);
    LockedQueue* const open = NETDEV_openlist();
    QUEUE_addhead(open, device);
    if (NETDEV_waitpeer(device, heard)) {
      // Up unless it went down since it was heard.  The owner's callback
      // goes back under the open list's lock, under which a device going
      // down leaves the list (NETDEV_godown): one that goes down from here
      // on calls it, one that went down before fails the open.
      QUEUE_lock(open);
      const bool up = NETDEV_onlist(open, device) != 0;
      if (up) {
        device->closed = closed;
        device->alive.store(CONNpackettimeout.load());
      }
      QUEUE_unlock(open);
      if (up) return 1;
    }
    device->alive.store(0);
    line->close(device);
  }
  // Off both lists first: a thread taking it down meanwhile may still be
  // calling its (parked) closed callback.
  NETDEV_unlist(device);
  device->closed = closed;
  return 0;
}

int32_t LINK_pollalive(NetDevice* device, const NetLineOps* line, void (*lineclose)(NetDevice*)) {
  if (device->alive.fetch_sub(1) - 1 <= 0) {
    const int32_t more = device->expiry(device);
    device->alive.store(more > 0 ? more : 0);
  }
  if (device->alive.load() == 0 || !line->isopen(device)) {
    NETDEV_godown(device, lineclose);
    return 0;
  }
  return 1;
}

int32_t LINK_close(NetDevice* device, const NetLineOps* line, const std::function<bool()>& farewell) {
  if (QUEUE_remove(NETDEV_openlist(), device)) {
    if (device->alive.exchange(0) != 0) {
      for (int32_t attempt = 0; attempt < 4 && line->isopen(device); ++attempt) {
        if (farewell()) break;
        NET_waittick();
      }
    }
    for (int32_t i = 0; i < 3; ++i) NET_waittick();
    line->close(device);
    QUEUE_addtail(NETDEV_closedlist(), device);
  }
  if (!QUEUE_remove(NETDEV_closedlist(), device)) return 0;
  // Closing the line again waits for a data-arrived callback that may still
  // be running on the line's thread after the device went down by itself.
  line->close(device);
  return 1;
}
