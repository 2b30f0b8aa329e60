// The race side of the network session: the start message, the race clock
// that follows the host's, finishes and places, and the link grades.
#include "game/common/net/net_race.h"

#include <algorithm>

#include <chrono>
#include <cstddef>
#include <deque>
#include <thread>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/loading_screen.h"
#include "game/common/app/race_setup.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_net.h"
#include "game/common/sim/car_objects.h"
#include "kiln/net/netdev.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"

namespace {

bool ValidSlot(int32_t s) { return s >= 0 && s < NETFRAME_SLOTS; }
constexpr size_t kMaxPendingActions = 32;

// Each player's ready flag from the ready mask (false while not seated).
void SyncReady(NetSession* s) {
  const bool seated = s->localSlot.load() >= 0;
  const uint32_t mask = s->readyMask.load();
  for (NetPlayer& p : s->players) p.ready = seated && ValidSlot(p.slot) && (mask >> p.slot & 1);
}

}  // namespace

int32_t NetRace_Grade(double x, bool positional) {
  const double bad = positional ? 1.0 : 0.5, late = positional ? 0.3 : 0.2;
  return x > bad ? 2 : x > late ? 1 : 0;
}

void NetSession::SendRace(uint8_t type, int32_t value, int32_t value32) {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (!Connected() || !messenger_) return;
  messenger_->Send(type, value, value32, nullptr);
}

void NetSession::SendRaceRaw(const uint8_t* data, int32_t length) {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (!Connected() || !messenger_) return;
  messenger_->SendRaw(data, length, nullptr);
}

bool NetSession::AppendSetupRecord(const uint32_t* record, size_t avail) {
  const int32_t words = GameSetup_RecordSize(record, avail);
  if (words <= 0) return false;
  const int32_t bytes = 4 * words;
  if (bytes > NETPACKET_MAXBYTES - 4) {
    KILN_ERROR("NetSession_AddSetupRecord - record %u of %d bytes does not fit a message", record[0], bytes);
    return false;
  }
  std::lock_guard<std::recursive_mutex> g(lock);
  if (setupLength > 4 && setupLength + bytes > NETPACKET_MAXBYTES) FlushSetup();
  for (int32_t i = 0; i < words; ++i)
    for (int32_t b = 0; b < 4; ++b) setupBuffer[setupLength++] = uint8_t(record[i] >> (8 * b));
  return true;
}

void NetSession::FlushSetup() {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (setupLength <= 4) return;
  setupBuffer[0] = NETMSG_SETUP;
  const int32_t slot = localSlot.load();
  setupBuffer[1] = ValidSlot(slot) ? uint8_t(slot) : 0;
  setupBuffer[2] = setupBuffer[3] = 0;
  SendRaceRaw(setupBuffer, setupLength);
  setupLength = 4;
}

void NetSession::ReceiveSetup(const uint8_t* data, int32_t length) {
  // The game stamps the sender's seat in byte 1.  Race-wide records are
  // taken only from the host's seat (the first player), car records only
  // for the sender's own car (the host also numbers the computer cars and
  // the starting places).  A player's car is the index the race set-up
  // numbered; before that (in the lobby, where the frontend writes each
  // player's records for its seat) it is its seat.  The records taken wait
  // in peerRecords: this runs on the receive thread, and the set-up block
  // belongs to the thread that runs the frontend and the race.
  if (!data || length < 4 || length > NETPACKET_MAXBYTES) return;
  std::lock_guard<std::recursive_mutex> g(lock);
  // A malformed record from a peer is a warning: the session goes on.
  KilnWarningScope peerData;
  const int32_t sender = data[1];
  const NetPlayer* from = nullptr;
  for (const NetPlayer& p : players)
    if (p.slot == sender) from = &p;
  if (!from) return;
  const bool fromHost = !players.empty() && players.front().slot == sender;
  const size_t count = size_t(length - 4) / 4;
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = data + 4 + 4 * i;
    words[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  for (size_t i = 0; i < count;) {
    if (words[i] == 0) return;
    const int32_t size = GameSetup_RecordSize(&words[i], count - i);
    if (size <= 0) return;  // reported; the rest cannot be stepped
    const int32_t code = int32_t(words[i]);
    bool allowed = fromHost;
    if (!fromHost && GameSetup_RecordHasCarIndex(code))
      allowed = size >= 2 && int32_t(words[i + 1]) == (from->carIndex >= 0 ? from->carIndex : from->slot);
    if (!allowed) {
      // Not this sender's to set.
    } else if (peerRecords.size() >= NETSETUP_MAXQUEUEDRECORDS ||
               peerRecordWords + size_t(size) > NETSETUP_MAXQUEUEDWORDS) {
      if (!peerRecordsDropped)
        KILN_WARNING("NetSession::ReceiveSetup - %zu set-up records from other players wait to be applied; "
                     "later ones are dropped\n", peerRecords.size());
      peerRecordsDropped = true;
    } else {
      peerRecords.emplace_back(words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + size_t(size)));
      peerRecordWords += size_t(size);
    }
    i += size_t(size);
  }
}

int32_t NetSession::ApplyPeerRecords() {
  std::deque<std::vector<uint32_t>> waiting;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    waiting.swap(peerRecords);
    peerRecordWords = 0;
    peerRecordsDropped = false;
  }
  // Each was checked against its sender when it came; what the block
  // refuses (a car outside the race) is a warning.
  KilnWarningScope peerData;
  for (const std::vector<uint32_t>& r : waiting) GameSetup_ApplyPeerRecord(r.data(), r.size());
  return int32_t(waiting.size());
}

int32_t NetSession_ApplyPeerRecords() {
  NetSession* s = NetSession_Get();
  return s ? s->ApplyPeerRecords() : 0;
}

void NetSession_AddSetupRecord(const uint32_t* record, size_t words) {
  NetSession* s = NetSession_Get();
  if (!s || !record || words == 0) return;
  {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->sentSetupRecords.emplace_back(record, record + words);
  }
  if (s->Connected()) s->AppendSetupRecord(record, words);
}

void NetSession_FlushSetupRecords() {
  NetSession* s = NetSession_Get();
  if (!s) return;
  ++s->flushes;
  if (s->Connected()) s->FlushSetup();
}

void NetSession_SendSetupStream(const uint32_t* words, size_t count) {
  NetSession* s = NetSession_Get();
  if (!s || !words || count == 0) return;
  {
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->sentSetupStreams.emplace_back(words, words + count);
  }
  if (!s->Connected()) return;
  for (size_t i = 0; i < count && words[i] != 0;) {
    const int32_t size = GameSetup_RecordSize(words + i, count - i);
    if (size <= 0) return;
    if (s->AppendSetupRecord(words + i, count - i)) s->FlushSetup();
    i += size_t(size);
  }
}

void NetSession::ReceiveFrames(const uint8_t* frame) {
  if (ControlFrames_Stopped() || ignoreControlFrames.load()) return;
  std::copy(frame, frame + NETFRAME_ROOMBYTES, lastRoomFrame);
  const int64_t now = Now();
  const int32_t local = localSlot.load();
  for (int32_t i = 0; i < NETFRAME_SLOTS; ++i) {
    NetSlotLink& l = links[i];
    const bool t = NetFrameLink(frame + NETFRAME_BYTES * i);
    if (i == local) {
      if (t == l.expected && !ownSeen) {
        l.intervalMs = int32_t(std::clamp<int64_t>(now - l.lastToggleMs, 0, INT32_MAX));
        ownSeen = true;
      }
    } else if (t == l.expected) {
      l.expected = !l.expected;
      if (l.lastToggleMs != 0) l.intervalMs = int32_t(std::clamp<int64_t>(now - l.lastToggleMs, 0, INT32_MAX));
      l.lastToggleMs = now;
    }
  }
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < NETFRAME_SLOTS; ++i) {
      if (const NetPlayer* p = FindPlayerBySlot(i); p && p->carIndex >= 0) frameCars[i] = p->carIndex;
      const int32_t car = frameCars[i];
      if (car < 0) continue;
      uint8_t wire[NETFRAME_BYTES];
      std::copy(frame + NETFRAME_BYTES * i, frame + NETFRAME_BYTES * (i + 1), wire);
      wire[0] = pass == 0 ? uint8_t(wire[0] & ~4u) : uint8_t(wire[0] & 3u);
      if (!ControlFrames_Put(car, NetFrameUnpack(wire)) && local >= 0 && !aborted.load()) {
        aborted.store(true);
        ignoreControlFrames.store(true);
        awaitingClock.store(false);
        SendRace(NETMSG_FINISH, -2, -1);
        finishSent.store(true);
      }
    }
    ++framesReceived;
    ControlFrames_AddAvailable(1);  // the race's count of network frames
    hostFrames.fetch_add(1);        // what a lockstep race loop may step up to
  }
}

void NetSession::PublishControls(const ControlState& state) {
  std::lock_guard<std::recursive_mutex> g(lock);
  const int32_t local = localSlot.load();
  if (!Connected() || !client_ || !ValidSlot(local)) return;
  if (packerFill == 3) {
    packerFill = packerSteer = packerThrottle = packerBrake = 0;
    packerFlags = 0;
    pendingActions.clear();
  }
  packerSteer += state.steering;
  packerThrottle += state.throttle;
  packerBrake += state.brake;
  packerFlags |= state.action & 3;
  // The frame's first byte is also the packet's type: codes that would take
  // it to 176 or more cannot travel.
  const uint8_t code = state.action >> 3;
  if (code != 0) {
    if ((code << 3 | 7) >= NETMSG_JOINED)
      KILN_ERROR("NetSession::PublishControls - action code %d cannot be sent", code);
    else if (pendingActions.size() < kMaxPendingActions)
      pendingActions.push_back(code);
  }
  if (++packerFill < 2) return;
  ControlState out{};
  out.action = packerFlags;
  if (!pendingActions.empty()) {
    out.action |= uint8_t(pendingActions.front() << 3);
    pendingActions.pop_front();
  }
  out.steering = int8_t(packerSteer / 2);
  out.throttle = uint8_t(packerThrottle / 2);
  out.brake = uint8_t(packerBrake / 2);
  packerFill = packerSteer = packerThrottle = packerBrake = 0;
  packerFlags = 0;
  // The toggle flips once the game has echoed the last one.
  NetSlotLink& l = links[local];
  if (ownSeen) {
    l.expected = !l.expected;
    l.lastToggleMs = Now();
    ownSeen = false;
  }
  uint8_t wire[NETFRAME_BYTES];
  NetFramePack(out, l.expected, wire);
  client_->SendFast(wire, NETFRAME_BYTES);
}

void NetSession::ReceiveCarState(const uint8_t* data, int32_t length) {
  if (length != NETCARSTATE_BYTES || ControlFrames_Stopped() || !Connected()) return;
  const int32_t slot = data[1];
  NetPlayer* p = FindPlayerBySlot(slot);
  if (!p) return;
  if (slot != localSlot.load() && p->carIndex >= 0)
    NetCar_ReceiveState(p->carIndex, data + 4, kCarNetRecordSize);
  p->latestFrame = int32_t(uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16 |
                           uint32_t(data[11]) << 24);
}

void NetSession::ReceiveRace(const NetMsgView& m) {
  const bool seated = localSlot.load() >= 0;
  switch (m.type) {
    case NETMSG_START:
      readyMask.store(presenceMask.load());
      framesReceived = 0;
      std::fill(std::begin(frameCars), std::end(frameCars), -1);
      hostFrames.store(0);
      ignoreControlFrames.store(false);
      // A player who left the last race of this game races this one.
      leftRace.store(false);
      aborted.store(false);
      awaitingClock.store(true);
      finishSent.store(false);
      for (NetSlotLink& l : links) l = NetSlotLink{};
      ownSeen = true;
      barrierMask.store(0);
      hostClockHeld = false;
      hostClockValue = 0;
      packerFill = 3;
      raceClock.Set(m.value32, Tick32());
      SyncReady(this);
      startsReceived.fetch_add(1);
      return;
    case NETMSG_READY_TOGGLE: {
      // Bits 0-7 for a slot's first toggle, 8-15 for its second.
      const int32_t bit = m.value & 0xFF;
      if (bit < 16) barrierMask.fetch_xor(1u << bit);
      return;
    }
    case NETMSG_CLOCK_START:
      if (awaitingClock.load()) {
        if (m.value32 == NETMSG_ABSENT) return;
        hostStartTime = m.value32;
        awaitingClock.store(false);
      } else if (ValidSlot(m.value & 0xFF)) {
        // A late joiner learns who is racing.
        readyMask.fetch_or(1u << (m.value & 0xFF));
        SyncReady(this);
      }
      return;
    case NETMSG_HOST_CLOCK:
      hostClockValue = m.value32;
      hostClockArrival = seated ? Tick32() : 0;
      hostClockHeld = true;
      return;
    case NETMSG_FINISH: {
      NetPlayer* p = FindPlayerBySlot(m.value);
      if (!p) return;
      if (m.value32 == -2) {
        readyMask.fetch_and(~(1u << p->slot));
        SyncReady(this);
        return;
      }
      // Latest frames count from the race start; a finish from the end of
      // the countdown.
      p->finishValue = m.value32 < 0 ? -1 : m.value32;
      p->latestFrame = m.value32 < 0 ? -1 : m.value32 + NETRACE_COUNTDOWN_TICKS;
      return;
    }
    default: return;
  }
}

int32_t NetSession::WaitForAllPlayers() {
  AppTrace_Add("NetSession::WaitForAllPlayers");
  ++barriers;
  struct Round {
    int32_t add;
    int32_t shift;
    bool high;
    const char* text;
  };
  static const Round kRounds[4] = {{0, 0, true, "Wait to go high1\n"},
                                   {8, 8, true, "Wait to go high2\n"},
                                   {0, 0, false, "Wait to go low1\n"},
                                   {8, 8, false, "Wait to go low2\n"}};
  for (const Round& r : kRounds) {
    SendRace(NETMSG_READY_TOGGLE, localSlot.load() + r.add, NETMSG_ABSENT);
    PRINT_printf(5, "%s", r.text);
    for (;;) {
      LoadingScreen_Show(-1);
      if (!closing.load() && aborted.load()) return 0;
      if (!InGame() || localSlot.load() < 0 || KEY_read() == 27) {
        PRINT_printf(5, "Abort\n");
        if (localSlot.load() >= 0 && !aborted.load()) {
          std::lock_guard<std::recursive_mutex> g(lock);
          aborted.store(true);
          ignoreControlFrames.store(true);
          awaitingClock.store(false);
          SendRace(NETMSG_FINISH, -2, -1);
          finishSent.store(true);
        }
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      SYNCTASK_run(0);
      ApplyPeerRecords();
      const uint32_t ready = readyMask.load() & 0xFF;
      const uint32_t seen = (barrierMask.load() >> r.shift) & 0xFF;
      if (r.high ? (seen & ready) == ready : (seen & ready) == 0) break;
    }
  }
  // The players sent their records before their toggles: every record sent
  // before this barrier has come, and is applied here.
  ApplyPeerRecords();
  return 1;
}

void NetSession_StartBarrierAndReset() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  s->WaitForAllPlayers();
  if (!s->Connected()) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  for (NetPlayer& p : s->players) {
    p.finishValue = -1;
    p.latestFrame = -1;
    p.carIndex = -1;
  }
}

void NetSession_StartBarrier() {
  NetSession* s = NetSession_Get();
  if (s && s->Connected()) s->WaitForAllPlayers();
}

void NetSession::SlewRaceClock() {
  if (!hostClockHeld) return;
  const bool seated = localSlot.load() >= 0;
  const int32_t tick = Tick32();
  const int32_t target = int32_t(uint32_t(hostClockValue) - uint32_t(hostClockArrival) +
                                 uint32_t(seated ? tick : 0));
  if (lockstep.load() && int32_t(uint32_t(raceClock.Now(tick)) - uint32_t(target)) > NETRACE_CLOCKBACKMS)
    raceClock.Set(target, tick);
  else
    raceClock.Slew(target, tick);
}

void NetSession_SendStartRequest() {
  NetSession* s = NetSession_Get();
  if (s) s->SendRace(NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT);
}

void NetSession_SendClockStart() {
  APP_TRACE_CALL();
  NetSession* s = NetSession_Get();
  if (s) s->SendRace(NETMSG_CLOCK_START, NETMSG_ABSENT, NETMSG_ABSENT);
}

int64_t NetSession_GetRaceTime() {
  NetSession* s = NetSession_Get();
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  if (s->localSlot.load() < 0 || s->awaitingClock.load()) return 0;
  return int32_t(uint32_t(s->raceClock.Now(s->Tick32())) - uint32_t(s->hostStartTime));
}

void NetSession_SendFinish(int32_t value, int32_t value32) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->SendRace(NETMSG_FINISH, value, value32);
  s->finishSent.store(true);
}

void NetSession_RaceRunning(bool running) {
  NetSession* s = NetSession_Get();
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  s->raceSilenceS.store(running ? NETRACE_SILENCE_S : 0);
  if (CConClient* c = s->Client()) CONMAN_setsilence(c->handle(), running ? NETRACE_SILENCE_S * NET_rate() : 0);
}

void NetSession_LeaveRace() {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return;
  APP_TRACE_CALL();
  NetSession_RaceRunning(false);
  // The start of this race is spent: back in the lobby only the game's next
  // start (179) launches a race.  Kept, it took a joiner's next Ready into
  // a race of its own and kept the host's Race from starting one.  Cleared
  // before the -2, after which the next start may come.
  s->startsReceived.store(0);
  if (!s->finishSent.load()) NetSession_SendFinish(-1, -1);
  NetSession_SendFinish(-2, -1);
  s->ignoreControlFrames.store(true);
  s->leftRace.store(true);
}

int32_t NetSession_GetFinishTime(int32_t car) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected()) return -1;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  int32_t result = -1, m = -1;
  bool any = false;
  for (const NetPlayer& p : s->players) {
    if (p.carIndex == car && car >= 0) result = p.finishValue;
    if (p.finishValue == -1 && (!any || p.latestFrame < m)) m = p.latestFrame;
    if (p.finishValue == -1) any = true;
  }
  // Positional races: a finish at or after the frame the slowest unfinished
  // player has reached may still be beaten.  Both on the race-start base.
  if (gGameSetup.commsPositional == 1 && m != -1 && result >= 0 &&
      int64_t(result) + NETRACE_COUNTDOWN_TICKS >= m)
    return -1;
  return result;
}

int32_t NetSession_GetFinishPlace(int32_t car) {
  const int32_t t = NetSession_GetFinishTime(car);
  if (t < 0) return -1;
  NetSession* s = NetSession_Get();
  std::lock_guard<std::recursive_mutex> g(s->lock);
  int32_t place = 1;
  for (const NetPlayer& p : s->players)
    if (p.finishValue >= 0 && p.finishValue < t) ++place;
  return place;
}

int32_t NetSession_GetLinkQuality(int32_t car) {
  NetSession* s = NetSession_Get();
  if (!s || !s->Connected() || car < 0) return 3;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  const NetPlayer* p = nullptr;
  for (const NetPlayer& q : s->players)
    if (q.carIndex == car) p = &q;
  if (!p) return 3;
  if (!p->IsReady()) return 4;
  const bool positional = gGameSetup.commsPositional == 1;
  double x = 0;
  if (positional && p->slot == s->localSlot.load()) {
    x = std::max(p->ping, 0) * 0.001;
  } else if (positional) {
    const Car_tObj* c = Car_Get(car);
    x = c ? (int64_t(gRace.tick) - c->net.tick) / 64.0 : 0;
  } else if (s->localSlot.load() >= 0 && ValidSlot(p->slot)) {
    x = s->links[p->slot].intervalMs * 0.001;
  }
  return NetRace_Grade(x, positional);
}
