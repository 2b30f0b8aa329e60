// STAND-IN network session; see net_session.h.
#include "game/common/net/net_session.h"

#include <cstdio>

#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/error.h"
#include "kiln/net/dgram.h"

namespace {
std::atomic<NetSession*> gSession{nullptr};
}

NetSession::NetSession() = default;
NetSession::~NetSession() {
  Disconnect();
  NetSession* self = this;
  gSession.compare_exchange_strong(self, nullptr);
}

NetSession* NetSession_Get() { return gSession.load(); }
namespace {
DataPathMissingFileHook gPreviousHook = nullptr;
bool gHookInstalled = false;

// A data file the game could not find is told to the game server's log.
void ReportMissingFile(const char* name, int32_t) {
  NetSession* s = NetSession_Get();
  if (!s || !name) return;
  char text[160];
  std::snprintf(text, sizeof text, "Missing file %.120s", name);
  s->SendNotice(text, -2);
}
}  // namespace

NetSession* NetSession_Create() {
  NetSession* s = new NetSession();
  if (UDP_register("UDP") || IPX_register("IPX")) {
    NetSession_Register(s);
    gPreviousHook = DataPath_SetMissingFileHook(ReportMissingFile);
    gHookInstalled = true;
  }
  return s;
}

void NetSession_Delete(NetSession* session) {
  if (session && session == NetSession_Get() && gHookInstalled) {
    DataPath_SetMissingFileHook(gPreviousHook);
    gHookInstalled = false;
  }
  delete session;
}
void NetSession_Register(NetSession* session) { gSession.store(session); }

bool NetSession_SendDataPacket(int32_t transfer, const void* data, size_t size) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected() || (!data && size > 0)) return false;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  const uint8_t* b = static_cast<const uint8_t*>(data);
  s->sentData.emplace_back(transfer, std::vector<uint8_t>(b, b + size));
  return true;
}

bool NetSession_IsHost() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return false;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  return !s->players.empty() && s->players.front().slot == s->localSlot.load();
}

NetPlayer* NetSession_FindPlayerByCar(int32_t car) {
  NetSession* s = NetSession_Get();
  if (!s || car < 0) return nullptr;
  for (NetPlayer& p : s->players)
    if (p.carIndex == car) return &p;
  return nullptr;
}

void NetSession_SendControls(const ControlState& frame, int32_t localCar) {
  if (ControlFrames_Stopped()) return;
  if (ControlFrames_Put(localCar, frame)) ControlFrames_AddAvailable(1);
}

namespace {
constexpr uint8_t kCarStateMessage = 190;
constexpr uint8_t kNoSlot = 254;
}  // namespace

void NetSession_SendCarState(int32_t tick) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected() || gGameSetup.commsPositional != 1 || (tick & 7) != 7) return;
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!car) return;
  std::vector<uint8_t> msg(2 + kCarNetRecordSize);
  msg[0] = kCarStateMessage;
  const int32_t slot = s->localSlot.load();
  msg[1] = slot >= 0 && slot < kNoSlot ? static_cast<uint8_t>(slot) : kNoSlot;
  CarNet_PackState(car, msg.data() + 2);
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->sentCarStates.push_back(std::move(msg));
}

bool NetSession_ReceiveCarState(int32_t connectionSlot, const uint8_t* message, size_t size) {
  NetSession* s = NetSession_Get();
  if (!s) return false;
  if (!message || size != 2 + kCarNetRecordSize || message[0] != kCarStateMessage) {
    KILN_ERROR("NetSession_ReceiveCarState - not a car-state message (%zu bytes)\n", message ? size : 0);
    return false;
  }
  int32_t car = -1;
  {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    if (connectionSlot == s->localSlot.load()) {
      KILN_ERROR("NetSession_ReceiveCarState - a car state for this machine's own slot %d\n", connectionSlot);
      return false;
    }
    for (const NetPlayer& p : s->players)
      if (p.slot == connectionSlot) car = p.carIndex;
  }
  if (car < 0) {
    KILN_ERROR("NetSession_ReceiveCarState - connection slot %d drives no car\n", connectionSlot);
    return false;
  }
  return NetCar_ReceiveState(car, message + 2, kCarNetRecordSize) != kCarNetRefused;
}
