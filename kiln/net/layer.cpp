/*
 * Runs packets through a device's stack of layers, each a pair of optional send and receive
 * handlers that may rewrite a packet held as a list of pieces. Sends step the layer index down to
 * 0 and end in the device's send op; receives step it up from 0 and end in the device's receive
 * callback, so the two directions meet the layers in opposite order. A handler continues the trip
 * by calling LAYER_passdown or LAYER_passup with the walk it was given, and stops the packet by
 * not calling it.
 */
#include "kiln/net/layer.h"

#include <cstring>
#include <new>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/net/netdev.h"

namespace {

int32_t bottom_send(NetDevice* device, int32_t count, const NetSendVector* vectors) {
  if (count <= 0 || !device->ops || !device->ops->send) return 0;
  if (count == 1) return device->ops->send(device, vectors[0].data, vectors[0].flags | vectors[0].length);
  uint32_t flags = 0;
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Flags are merged over all pieces, so one set on a single piece applies to the whole packet.
    flags |= vectors[i].flags & ~NET_LENGTHMASK;
    total += vectors[i].length & NET_LENGTHMASK;
  }
  // A larger total would spill into the flag bits that share the word with the length.
  if (total > NET_LENGTHMASK) {
    KILN_ERROR("LAYER_send - PACKET TOO LONG (%llu BYTES)\n", static_cast<unsigned long long>(total));
    return 0;
  }
  std::vector<uint8_t> joined(static_cast<size_t>(total));
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t n = vectors[i].length & NET_LENGTHMASK;
    if (n) std::memcpy(joined.data() + at, vectors[i].data, n);
    at += n;
  }
  return device->ops->send(device, joined.data(), flags | static_cast<uint32_t>(total));
}

NetLayer* layer_at(NetLayerStack* stack, int32_t index) {
  return static_cast<NetLayer*>(QUEUE_nth(&stack->layers, index));
}

}  // namespace

int32_t LAYER_push(NetDevice* device, NetLayerHandler send, NetLayerHandler receive, void* user) {
  if (!device) return 0;
  if (!device->layers) {
    NetLayerStack* stack = new (std::nothrow) NetLayerStack;
    if (!stack) return 0;
    QUEUE_init(&stack->layers, nullptr, nullptr);
    device->layers = stack;
  }
  NetLayer* layer = new (std::nothrow) NetLayer{nullptr, send, receive, user};
  // A stack just created stays on the device, empty; sending and receiving treat that as having no
  // layers.
  if (!layer) return 0;
  QUEUE_addhead(&device->layers->layers, layer);
  return 1;
}

void LAYER_free(NetDevice* device) {
  if (!device || !device->layers) return;
  NetLayerStack* stack = device->layers;
  // Detached before the layers are deleted; the user pointers stay with whoever pushed them.
  device->layers = nullptr;
  while (void* l = QUEUE_removehead(&stack->layers)) delete static_cast<NetLayer*>(l);
  QUEUE_destroy(&stack->layers);
  delete stack;
}

int32_t LAYER_send(NetDevice* device, int32_t count, const NetSendVector* vectors) {
  if (!device || device->alive.load() == 0 || count <= 0) return 0;
  NetLayerStack* stack = device->layers;
  const int32_t layers = stack ? QUEUE_count(&stack->layers) : 0;
  if (layers == 0) return bottom_send(device, count, vectors);
  // Room for one more piece per layer.
  std::vector<NetSendVector> scratch(static_cast<size_t>(count + layers));
  std::memcpy(scratch.data(), vectors, sizeof(NetSendVector) * static_cast<size_t>(count));
  // Starts one past the last index because LAYER_passdown decrements first.
  NetLayerWalk walk{stack, layers};
  return LAYER_passdown(device, count, scratch.data(), &walk);
}

int32_t LAYER_passdown(NetDevice* device, int32_t count, NetSendVector* vectors, NetLayerWalk* walk) {
  walk->index -= 1;
  if (walk->index < 0) return bottom_send(device, count, vectors);
  NetLayer* layer = layer_at(walk->stack, walk->index);
  if (!layer) return bottom_send(device, count, vectors);
  return layer->send ? layer->send(device, layer->user, count, vectors, walk)
                     : LAYER_passdown(device, count, vectors, walk);
}

int32_t LAYER_receive(NetDevice* device, const void* data, int32_t length) {
  if (!device) return 0;
  NetLayerStack* stack = device->layers;
  if (!stack || QUEUE_count(&stack->layers) == 0)
    return device->receive ? device->receive(device, data, length) : 0;
  NetSendVector v{0, static_cast<uint32_t>(length), data};
  // Starts at -1 because LAYER_passup increments first, to 0.
  NetLayerWalk walk{stack, -1};
  return LAYER_passup(device, 1, &v, &walk);
}

int32_t LAYER_passup(NetDevice* device, int32_t count, NetSendVector* vectors, NetLayerWalk* walk) {
  walk->index += 1;
  NetLayer* layer = walk->index < QUEUE_count(&walk->stack->layers) ? layer_at(walk->stack, walk->index)
                                                                     : nullptr;
  if (!layer) {
    if (count <= 0 || !device->receive) return 0;
    // Only the first piece is delivered, so a layer must leave the whole payload there.
    return device->receive(device, vectors[0].data, static_cast<int32_t>(vectors[0].length & NET_LENGTHMASK));
  }
  return layer->receive ? layer->receive(device, layer->user, count, vectors, walk)
                        : LAYER_passup(device, count, vectors, walk);
}
