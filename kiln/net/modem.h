// The modem line: a byte-stream NetLineOps line under the reliable packet
// layer (device kind 6).  This platform has no telephony service, so the
// line runs on one of two backends:
// - unavailable (the default): every telephony call fails with
//   TAPI_OPERATIONUNAVAIL, no modem is listed and opens fail;
// - the loopback modem, for tests and two copies of the program on one
//   machine: an answering line opens a pseudo-terminal and publishes its
//   slave path under its number in a private folder (mode 0700, owned by
//   the user); a dialled number (digits only) is looked up there and the
//   slave opened.  Busy and no-answer outcomes can be scripted per number.
#pragma once

#include <cstdint>

#include "kiln/net/netdev.h"

constexpr int32_t TAPI_OPERATIONUNAVAIL = static_cast<int32_t>(0x80000049u);

// Line status codes.
enum : int32_t {
  TAPISTATUS_NONE = 0,
  TAPISTATUS_NOTHREAD = 1,
  TAPISTATUS_OPEN = 2,
  TAPISTATUS_NODEVICES = 7,
  TAPISTATUS_CONNECTED = 9,
  TAPISTATUS_SETUPFAILED = 10,
  TAPISTATUS_DISCONNECTED = 11,
  TAPISTATUS_BUSY = 12,
  TAPISTATUS_NOANSWER = 13,
  TAPISTATUS_REQUESTFAILED = 15,
};
constexpr int32_t TAPISTATUS_BADMODEM = static_cast<int32_t>(0x80000002u);

enum TapiBackend : int32_t { TAPI_UNAVAILABLE = 0, TAPI_LOOPBACK = 1 };
// Selects the backend; the loopback modem publishes in folder (null: a
// private folder under $XDG_RUNTIME_DIR or /tmp).  0 when the folder is not
// private to this user.
int32_t TAPI_setbackend(int32_t backend, const char* folder);
// The number an answering loopback line publishes under (digits only).
int32_t TAPI_setanswernumber(const char* number);
// Scripts the outcome of dialling a number: TAPISTATUS_BUSY,
// TAPISTATUS_NOANSWER, or 0 to clear.
void TAPI_script(const char* number, int32_t outcome);

struct TapiModem {
  uint32_t device;
  uint32_t flags;  // bit 0: no active call when listed
  char name[64];
};
// The telephony start-up call of the backend: 0, or TAPI_OPERATIONUNAVAIL.
int32_t TAPI_initialize();
int32_t TapiEnumModems();
int32_t TapiSelectModem(int32_t index);
const TapiModem* TapiGetModem(int32_t index);
// The status of the last line opened or dialled.
int32_t TAPI_linestatus();

extern const NetLineOps TAPI_lineops;
// Opens the packet layer over the modem line (reliable unless the link
// flags' low byte is 0); the device's tapi parameters name the number (null:
// answer) and the third word of its peer field the modem index.
int32_t TapiDeviceOpen(NetDevice* device, int32_t maxpayload, uint32_t flags);
