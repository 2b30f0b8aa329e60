// The network session: registration, the missing-file notice, the race
// calls of the local car (controls and car states) and the automatic start
// of a game run without the frontend.
#include "game/common/net/net_session.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/registry.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_server.h"
#include "kiln/net/dgram.h"
#include "kiln/net/modem.h"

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
int32_t NetSession_LanPortSetting() {
  VLXRegistryManager reg;
  reg.Open();
  const uint32_t stored = reg.GetDword(kRegLanPort);
  reg.Close();
  if (stored < 1 || stored > 65535) {
    KILN_WARNING("NetSession_LanPortSetting - THE LAN PORT SETTING %u IS NOT A PORT, USING %d", stored,
                 kNetLanDefaultPort);
    return kNetLanDefaultPort;
  }
  return int32_t(stored);
}

bool NetSession_TakeWords(std::vector<const char*>* words, std::string* error) {
  static constexpr char kModemWord[] = "MODEM=";
  constexpr size_t kModemWordLength = sizeof kModemWord - 1;
  for (size_t i = 1; i < words->size();) {
    const char* w = (*words)[i] ? (*words)[i] : "";
    if (strncasecmp(w, kModemWord, kModemWordLength) != 0) {
      ++i;
      continue;
    }
    const char* value = w + kModemWordLength;
    if (strcasecmp(value, "loopback") == 0) {
      // The loopback modem answers under its number in a folder private to
      // this user; a folder that is not is refused (reported).
      if (!TAPI_setbackend(TAPI_LOOPBACK, nullptr)) {
        *error = "MODEM=loopback: the loopback modem's folder cannot be used";
        return false;
      }
    } else if (strcasecmp(value, "none") == 0) {
      TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
    } else {
      *error = std::string("MODEM \"") + value + "\" is not loopback or none";
      return false;
    }
    words->erase(words->begin() + std::ptrdiff_t(i));
  }
  return true;
}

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
  // This platform's IPX is the emulation over UDP: the program's LAN games
  // meet other copies of the program, looked for on the "LAN Port" setting.
  IPX_setsapport(NetSession_LanPortSetting());
  IPX_setemulation(1);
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
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
  IPX_setemulation(0);
  IPX_setsapport(kNetLanDefaultPort);
}
void NetSession_Register(NetSession* session) { gSession.store(session); }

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
  NetSession* s = NetSession_Get();
  if (s && gGameSetup.commsPositional == 0) {
    s->PublishControls(frame);
    return;
  }
  if (ControlFrames_Put(localCar, frame)) ControlFrames_AddAvailable(1);
}

void NetSession_SetUnpacedRace(bool on) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->unpaced.store(on);
  if (NetServer* server = s->Server()) server->SetUnpaced(on);
}

void NetSession_SetLockstepRace(bool on) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->lockstep.store(on);
  if (NetServer* server = s->Server()) server->SetLockstep(on);
}

bool NetSession_UnpacedRace() {
  NetSession* s = NetSession_Get();
  if (!s || !s->unpaced.load() || !s->InGame()) return false;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  return s->players.size() == 1 && s->players.front().slot == s->localSlot.load();
}

void NetSession_SendCarState(int32_t tick) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected() || gGameSetup.commsPositional != 1 || (tick & 7) != 7) return;
  const int32_t slot = s->localSlot.load();
  const Car_tObj* car = Car_Get(gGameSetup.localCar);
  if (!car || slot < 0 || slot >= NETFRAME_SLOTS) return;
  uint8_t msg[NETCARSTATE_BYTES] = {NETMSG_CAR_STATE, uint8_t(slot), 0, 0};
  CarNet_PackState(car, msg + 4);
  std::lock_guard<std::recursive_mutex> g(s->lock);
  if (s->Client()) s->Client()->SendFast(msg, NETCARSTATE_BYTES);
}

// The headless start: a run without the frontend (FE=0) has no lobby to
// launch the race (with the frontend the lobby pages do), so the host sends
// the start once enough players sit in its game, the others on receiving
// it.  The README's two-machine race and the network program tests run this
// way.
bool NetSession_AutoStart(NetSession* s, int32_t players, int32_t timeoutMs, const std::function<bool()>& keepWaiting,
                          std::string* why) {
  const auto say = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!s || !s->InGame()) return say("not in a game");
  const int32_t want = std::clamp(players, 1, NETFRAME_SLOTS);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  bool stopped = false;
  const auto wait = [&](auto done) {
    while (!done()) {
      if (!s->InGame() || std::chrono::steady_clock::now() >= until) return false;
      if (keepWaiting && !keepWaiting()) {
        stopped = true;
        return false;
      }
      SYNCTASK_run(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  const int32_t seen = s->startsReceived.load();
  if (s->hosting.load()) {
    if (!wait([&] { return std::popcount(s->presenceMask.load() & 0xFFu) >= want; })) {
      if (stopped) return say("given up");
      if (!s->InGame()) return say("the game was lost");
      return say(std::to_string(std::popcount(s->presenceMask.load() & 0xFFu)) + " of " + std::to_string(want) +
                 " players came");
    }
    s->SendRace(NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT);
    if (!wait([&] { return s->startsReceived.load() != seen; }))
      return say(stopped ? "given up" : "the start did not come back from the game");
  } else {
    // The host may have seen this player seated, and started, before this
    // call: any start received in this session counts.
    if (!wait([&] { return s->startsReceived.load() > 0; }))
      return say(stopped ? "given up" : !s->InGame() ? "the game was lost" : "the host did not start the race");
    s->SendRace(NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT);
  }
  return true;
}
