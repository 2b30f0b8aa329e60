// One player's control frame: 4 bytes sampled at 32 Hz, recorded by replays
// and carried by the network.
#pragma once

#include <cstdint>

struct ControlState {
  uint8_t action;    // bit 0 handbrake, bit 1 horn, bit 2 always 0, bits 3-7 action code
  int8_t steering;   // negative left, positive right
  uint8_t throttle;
  uint8_t brake;

  uint32_t Pack() const {
    return uint32_t(action) | uint32_t(uint8_t(steering)) << 8 | uint32_t(throttle) << 16 |
           uint32_t(brake) << 24;
  }
  static ControlState Unpack(uint32_t w) {
    return ControlState{uint8_t(w), int8_t(uint8_t(w >> 8)), uint8_t(w >> 16), uint8_t(w >> 24)};
  }
  bool operator==(const ControlState&) const = default;
};
