// Serial line buffers: a terminal (or any byte-stream) file descriptor
// handed over by a modem line becomes a buffered byte stream.  One I/O
// thread waits in poll() on every attached descriptor and an eventfd that
// callers kick, and moves bytes between each descriptor and its two
// 512-byte rings, so the packet layer above never blocks on the device.
//
// Ports are numbered 0..15.  Every call takes the table lock and checks the
// port number; the rings never block a caller (writes take what fits, reads
// take what is there).  An attached descriptor is switched to non-blocking
// and, when it is a terminal, to raw mode; the port owns it from then on and
// closes it when the port is closed.
#pragma once

#include <cstdint>

#include "kiln/net/netdev.h"

constexpr int32_t SERIAL_PORTS = 16;
constexpr int32_t SERIAL_RING = 512;

// The port number, or -1.  port -1 takes the highest free number.
int32_t SERIAL_attach(int32_t port, int fd);
// Closes the port (and its descriptor); waits until the I/O thread let go
// of it.  Closing the last port ends the I/O thread.
void SERIAL_close(int32_t port);
void SERIAL_closeall();
int32_t SERIAL_write(int32_t port, int32_t length, const void* data);     // bytes taken
int32_t SERIAL_writeall(int32_t port, int32_t length, const void* data);  // length or 0
int32_t SERIAL_txfree(int32_t port);
int32_t SERIAL_rxavail(int32_t port);
int32_t SERIAL_peek(int32_t port, int32_t length, void* out);
int32_t SERIAL_read(int32_t port, int32_t length, void* out);
// 1 while the port is attached and its descriptor has not failed (hang-up,
// read error).
int32_t SERIAL_isopen(int32_t port);
// 1 while the I/O thread runs.
int32_t SERIAL_threadrunning();

// A NetLineOps byte stream over a serial port: the device's lineword[0]
// holds the port number.  The I/O thread calls the data-arrived callback
// after each read that added bytes; closing the line waits until a running
// callback has returned (unless the callback itself closes it).
extern const NetLineOps SERIAL_lineops;
