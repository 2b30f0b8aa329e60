// STAND-IN network session; see net_session.h.
#include "game/common/net/net_session.h"

#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"

namespace {
std::atomic<NetSession*> gSession{nullptr};
}

NetSession::NetSession() = default;
NetSession::~NetSession() {
  NetSession* self = this;
  gSession.compare_exchange_strong(self, nullptr);
}

bool NetSession::Host(const char*, int32_t) { return false; }
bool NetSession::Join(int32_t, int32_t, const char*) { return false; }
void NetSession::Leave() {
  AppTrace_Add("NetSession::Leave");
  joined.store(false);
  localSlot.store(-1);
}
int32_t NetSession::WaitForAllPlayers() {
  AppTrace_Add("NetSession::WaitForAllPlayers");
  ++barriers;
  return Connected() ? 1 : 0;
}

NetSession* NetSession_Get() { return gSession.load(); }
NetSession* NetSession_Create() { return new NetSession(); }
void NetSession_Delete(NetSession* session) { delete session; }
void NetSession_Register(NetSession* session) { gSession.store(session); }

void NetSession_BeginRaceSetup() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  s->WaitForAllPlayers();
  for (NetPlayer& p : s->players) p = NetPlayer{p.slot, -1, {-1, -1}};
}

void NetSession_SyncBarrier() {
  NetSession* s = NetSession_Get();
  if (s && s->Connected()) s->WaitForAllPlayers();
}

void NetSession_FinishRace() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  AppTrace_Add("NetSession_FinishRace");
  if (!s->finishSent.load()) NetSession_SendFinish(-1, -1);
  NetSession_SendFinish(-2, -1);
  s->leftRace.store(true);
}

void NetSession_SendFinish(int32_t, int32_t) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->finishSent.store(true);
}

int32_t NetSession_GetFinishPlace(int32_t) { return -1; }

bool NetSession_IsHost() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return false;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  return !s->players.empty() && s->players.front().slot == s->localSlot.load();
}

void NetSession_AddSetupRecord(const uint32_t* record, size_t words) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  s->sentSetupRecords.emplace_back(record, record + words);
}

void NetSession_FlushSetupRecords() {
  NetSession* s = NetSession_Get();
  if (s) ++s->flushes;
}

void NetSession_SendClockStart() { AppTrace_Add("NetSession_SendClockStart"); }

int64_t NetSession_GetRaceTime() { return 0; }

void NetSession_SendControls(const ControlState& frame, int32_t localCar) {
  if (ControlFrames_Stopped()) return;
  if (ControlFrames_Put(localCar, frame)) ControlFrames_AddAvailable(1);
}

void NetSession_SendCarState(int32_t) {}
