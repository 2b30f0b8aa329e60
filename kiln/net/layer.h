// Protocol layers between a device's user and its device type.  Every send
// passes down through the pushed layers before it reaches the type's send;
// every received packet passes up through them before it reaches the
// device's receive callback.  A send may be several pieces that are joined
// only at the bottom.
//
// The position in the stack is carried by each call (a NetLayerWalk), not
// kept in the stack, so a send and a receive may run through the layers of
// one device at the same time.
#pragma once

#include <cstdint>

#include "kiln/cmn/queue.h"

struct NetDevice;
struct NetLayerStack;

struct NetSendVector {
  uint32_t flags;   // top 8 bits of a length word, low 24 bits zero
  uint32_t length;  // at most 2^24 - 1
  const void* data;
};

// Where one send or receive is in the stack.
struct NetLayerWalk {
  NetLayerStack* stack;
  int32_t index;  // the layer running
};

using NetLayerHandler = int32_t (*)(NetDevice* device, void* user, int32_t count,
                                    NetSendVector* vectors, NetLayerWalk* walk);

struct NetLayer {
  NetLayer* link;
  NetLayerHandler send;
  NetLayerHandler receive;
  void* user;
};

struct NetLayerStack {
  LockedQueue layers;  // head = pushed last, nearest the device
};

// 1, or 0 when the stack cannot be allocated.  Creates the stack on first use.
int32_t LAYER_push(NetDevice* device, NetLayerHandler send, NetLayerHandler receive, void* user);
// Destroys the stack and clears the device's pointer.
void LAYER_free(NetDevice* device);
// 0 when the device is null or down, else the result of the layers and the type.
int32_t LAYER_send(NetDevice* device, int32_t count, const NetSendVector* vectors);
int32_t LAYER_passdown(NetDevice* device, int32_t count, NetSendVector* vectors, NetLayerWalk* walk);
// Nonzero when the packet was taken; device types call it for every packet.
int32_t LAYER_receive(NetDevice* device, const void* data, int32_t length);
int32_t LAYER_passup(NetDevice* device, int32_t count, NetSendVector* vectors, NetLayerWalk* walk);
