// What the three packet layers (reliable, unreliable and link-layer
// packets) share around their own frames: bringing the line up and waiting
// to hear the peer, the alive countdown at the start of every poll, and the
// close with its farewell frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "kiln/net/netdev.h"

// The block for a layer's state: the one the device brings (priv), else a
// zeroed one allocated here (*allocated set; the layer frees it).  Null
// when none could be had.
uint8_t* LINK_block(NetDevice* device, size_t size, bool* allocated);
// Gives back a block LINK_block allocated (the device then has none).
void LINK_freeblock(NetDevice* device, void* block, bool allocated);
// Reads the line into the receive buffer behind the fill bytes it keeps; a
// framed line's read is one frame, always from the start.
void LINK_fill(NetDevice* device, const NetLineOps* line, uint8_t* buffer, int32_t size, int32_t* fill);
// After the parse used bytes from the start: a framed line's buffer
// empties; a byte stream keeps the rest at the start, and a full buffer
// that parsed nothing is dropped (it would never drain).
void LINK_consume(const NetLineOps* line, uint8_t* buffer, int32_t size, int32_t* fill, int32_t used);
// On a byte stream, the next frame's start byte in n bytes: its index; -1
// when no whole header follows one, *consumed then the bytes that can go
// (all of them without a start byte, else those before it).
int32_t LINK_findstart(const uint8_t* p, int32_t n, uint8_t start, int32_t header, int32_t* consumed);
// With the layer's state on the device (priv), opens the line with arrived
// as its data-arrived callback and waits until the peer is heard
// (NETDEV_waitpeer); a device going down meanwhile calls no closed callback.
// 1 when up (the alive countdown is then CONNpackettimeout, and a device
// going down from then on calls its closed callback); 0 when the line did
// not open, the wait ended unheard or the device went down before it was
// up: the line is closed and the device is off both lists, and the caller
// frees its state.
int32_t LINK_open(NetDevice* device, const NetLineOps* line, void (*arrived)(NetDevice* device),
                  const std::atomic<uint8_t>* heard);
// The start of every poll: the alive countdown drops (the expiry callback
// may give more); a dead countdown or a line that is no longer open takes
// the device down (lineclose closes the line).  0 when it went down: the
// poll ends there.
int32_t LINK_pollalive(NetDevice* device, const NetLineOps* line, void (*lineclose)(NetDevice* device));
// The close.  A device on the open list that is still alive writes its
// farewell frame (farewell() up to 4 times while the line is open, a tick
// after each failure), waits 3 ticks, closes the line and joins the closed
// list.  A device on the closed list leaves it and its line is closed once
// more, which waits for a data-arrived callback still running.  1 when the
// caller may now free its state, 0 when there was nothing to close.
int32_t LINK_close(NetDevice* device, const NetLineOps* line, const std::function<bool()>& farewell);
