// The ICMP ping service: a worker thread takes requests from a mailbox,
// sends four echoes (32 bytes 0x20..0x3F, 2500 ms each, 100 ms apart) and
// reports the round-trip time of the last answered one, or -1.  Echoes go
// through an unprivileged ping socket, else a raw socket; with neither the
// service does not run and requests are refused.
#pragma once

#include <cstdint>

using IcmpCallback = void (*)(uint32_t user, int32_t milliseconds);

// The echo backend (tests install a fake one).  open returns a handle or
// -1; echo returns 0 when the call failed, else 1 with *rtt the round trip
// (or -1 when the reply did not come or was not a success).
struct IcmpBackend {
  int32_t (*open)();
  int32_t (*echo)(int32_t handle, uint32_t address, const uint8_t* payload, int32_t length, int32_t timeoutms,
                  int32_t* rtt);
  void (*close)(int32_t handle);
};
// Null restores the socket backend.  Takes effect at the next start.
void ICMP_setbackend(const IcmpBackend* backend);

int32_t ICMP_start();
// Dotted IPv4 text only (no name lookup); 1 when queued.
int32_t ICMP_ping(const char* address, IcmpCallback callback, uint32_t user);
void ICMP_stop();
int32_t ICMP_running();
