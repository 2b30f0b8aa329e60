// The session object: its client, the receive dispatch, the pacing timer,
// the player records of the current game.  The race calls live in
// net_session.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "game/common/net/net_voice.h"
#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/net/netdev.h"
#include <climits>

namespace {

// Keyboard codes of left Ctrl and left Alt, and what holding both sends.
constexpr int kKeyLeftCtrl = 29, kKeyLeftAlt = 56;
constexpr char kChatKeysNotice[] = "CTRL-ALT!";
constexpr int32_t kServerLogTarget = -2;  // a chat target: the server's log only

}  // namespace

// Session statuses and the state codes a server sends share one number space, because Dispatch
// stores a state message's value straight into status. An unlisted code gives an empty string,
// never null.
const char* NetSession_StatusText(int32_t status) {
  switch (status) {
    case NETSTATUS_IDLE: return "Not Connected";
    case NETSTATUS_LOOKING: return "Looking For Games";
    case NETSTATUS_CREATING: return "Creating Game";
    case NETSTATUS_CONNECTING: return "Connecting";
    case NETSTATUS_OK: return "Connection Ok";
    case NETSTATUS_LOST: return "Connection Lost";
    case NETSTATUS_BADACCOUNT: return "Invalid Account";
    case NETSTATUS_PERSONATAKEN: return "Persona Taken";
    case NETSTATE_EJECTED: return "Ejected";
    case NETSTATE_VERSION: return "Wrong Version";
    case NETSTATE_FULL: return "Game Full";
    case NETSTATE_HOSTLEFT: return "Host Left";
    default: return "";
  }
}

// Takes at most five bytes, stopping early at a line end or a zero, so "1.23\r\n" gives "1.23" and
// "1.2.345" gives "1.2.3". When nothing precedes the stop, out is left as it was and the caller
// keeps its earlier version.
bool NetSession_VersionFromFile(const uint8_t* bytes, size_t size, char out[6]) {
  size_t n = 0;
  while (n < size && n < 5 && bytes[n] != '\r' && bytes[n] != '\n' && bytes[n] != 0) ++n;
  if (n == 0) return false;
  std::memcpy(out, bytes, n);
  out[n] = 0;
  return true;
}

// Takes ownership of the client, which Disconnect later deletes along with the messenger. The old
// pointers are overwritten without being freed, so callers run Disconnect first. Clearing closed
// lets Receive accept events again, and the negative nextStep_ makes TimerStep start its pacing
// afresh.
void NetSession::AttachClient(CConClient* client) {
  std::lock_guard<std::recursive_mutex> g(lock);
  client_ = client;
  messenger_ = new NetMessenger(client, nullptr);
  if (gGameSetup.voiceOverNet == 1 && !voice) voice = new VoiceChat(this);
  hasConnection.store(client != nullptr);
  closing.store(false);
  closed.store(false);
  nextStep_ = -1;
}

// Forgets the game but not the connection: client_ and status are untouched. It also puts kind
// back to 1, which is why Host and Join store their kind again after Disconnect.
void NetSession::ClearLists() {
  std::lock_guard<std::recursive_mutex> g(lock);
  players.clear();
  localSlot.store(-2);
  joined.store(false);
  presenceMask.store(0);
  readyMask.store(0);
  kind.store(1);
  outgoing.clear();
  NetGameList_Clear(&games);
  NetGameList_Clear(&servers);
  modems.clear();
}

// The result points into players, which join and leave messages and ClearLists change, so hold the
// session lock for as long as it is used.
NetPlayer* NetSession::FindPlayerBySlot(int32_t slot) {
  if (!Connected()) return nullptr;
  for (NetPlayer& p : players)
    if (p.slot == slot) return &p;
  return nullptr;
}

// Dispatch calls the callback with the lock held, so taking it here keeps the pointer from
// changing in the middle of a message.
void NetSession::SetChatCallback(NetChatCallback callback) {
  std::lock_guard<std::recursive_mutex> g(lock);
  chatCallback = callback;
}

void NetSession_SetChatCallback(NetChatCallback callback) {
  if (NetSession* s = NetSession_Get()) s->SetChatCallback(callback);
}

void NetSession::SendNotice(const char* text, int32_t target) {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (!Connected() || !messenger_ || !text) return;
  messenger_->Send(NETMSG_CHAT, target, NETMSG_ABSENT, text, nullptr);
}

// Runs from the shared timer tick. Time is counted in 1/32 ms, so a step of 1000 is 31.25 ms,
// giving exactly 32 steps a second without fractions.
void NetSession::TimerStep(int64_t nowMs) {
  // The keyboard is read before the session's lock: its backend has a lock
  // of its own, never taken inside this one.
  uint8_t keys[256];
  KEY_readstate(keys);
  const bool chatKeys = keys[kKeyLeftCtrl] && keys[kKeyLeftAlt];
  std::lock_guard<std::recursive_mutex> g(lock);
  if (!client_) return;
  if (!chatKeys) {
    // The latch sends one notice per press: it is rearmed only once either key is up, however many
    // ticks the keys stay down.
    chatKeysLatch_ = false;
  } else if (!chatKeysLatch_) {
    chatKeysLatch_ = true;
    SendNotice(kChatKeysNotice, kServerLogTarget);
  }
  // The first tick after attaching makes the current moment due, so the loop below flushes at
  // once.
  if (nextStep_ < 0) nextStep_ = nowMs * 32;
  // A closing session keeps its client until Disconnect, but nothing more is paced out on it.
  if (closing.load()) return;
  SlewRaceClock();
  // At most a second of steps is made up after a stall.
  nextStep_ = std::max(nextStep_, nowMs * 32 - 32000);
  if (voice) {
    std::vector<VoiceChat::Message> out;
    voice->TakeOutgoing(&out);
    for (const VoiceChat::Message& m : out) client_->Send(nullptr, m.data(), NETVOICE_BYTES);
  }
  // Catches up on every step that is due. At nowMs 10000 the clock reads 320000; a nextStep_ of
  // 200000 was raised to 288000 above, so 33 steps run and leave it at 321000.
  while (nowMs * 32 >= nextStep_) {
    client_->Flush();
    // Data transfers use the steps in which nothing else went.
    if (!client_->TakeSent() && InGame()) SendNextDataChunk();
    nextStep_ += 1000;
  }
}

// Returns 1 for an event it handles, and 0 for an unknown code, a null event or one that comes
// after Disconnect has set closed.
int32_t NetSession::Receive(const ConmanEvent* event) {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (closed.load() || !event) return 0;
  switch (event->code) {
    case CONMAN_FOUND:
      if (lanListing.load())
        NetGameList_Answer(&games, event->bytes, std::min<int32_t>(event->length, sizeof event->bytes),
                           &gameIdCounter, int32_t(std::min<int64_t>(Now() - searchStartMs, INT32_MAX)));
      return 1;
    case CONMAN_FINDDONE:
      if (!lanListing.load()) return 1;
      NetGameList_RoundEnd(&games);
      if (!joined.load() && client_) {
        // The next round; a game that misses a whole round goes.
        searchStartMs = Now();
        client_->SearchGames(4 * NET_rate());
      }
      return 1;
    case CONMAN_CONNECTED:
      if (client_) client_->SetConnected(true);
      return 1;
    case CONMAN_CONNECTFAILED:
      failure.store(NETFAIL_NOANSWER);
      status.store(NETSTATUS_LOST);
      localSlot.store(-1);
      return 1;
    case CONMAN_CLOSED:
    case CONMAN_TIMEDOUT:
      if (event->code == CONMAN_TIMEDOUT && raceSilenceS.load() > 0 && !hosting.load())
        App_Print("Network game: the host was silent for %d s\n", int(raceSilenceS.load()));
      // A connection a state message already ended keeps that state's
      // status (ejected, wrong version, full, host left).
      if (!dropped.load()) status.store(NETSTATUS_LOST);
      // Only marks the session: the client is still delivering this event, and deleting it is left
      // to Disconnect.
      closing.store(true);
      ClearLists();
      return 1;
    case CONMAN_DATA:
      if (event->data && event->length > 0)
        Dispatch(static_cast<const uint8_t*>(event->data), event->length);
      return 1;
    default: return 0;
  }
}

// The time heard is stored before parsing, so even an unreadable message counts as a sign of life.
void NetSession::Dispatch(const uint8_t* data, int32_t length) {
  std::lock_guard<std::recursive_mutex> g(lock);
  heardMs.store(Now());
  NetMsgView m;
  if (!NetMsgRead(data, length, NetFrom::server, &m)) return;
  if (m.type == NETMSG_SETUP) {
    ReceiveSetup(data, length);
    return;
  }
  if (m.type < NETMSG_JOINED) {
    ReceiveFrames(data);
    return;
  }
  // Players named before this session has a seat are listed in players but set no bit in
  // presenceMask.
  const bool seated = localSlot.load() >= 0;
  auto validSlot = [](int32_t s) { return s >= 0 && s < NETFRAME_SLOTS; };
  switch (m.type) {
    case NETMSG_JOINED: {
      // The range check also guards the shift that builds the mask bit below.
      if (!validSlot(m.value)) return;
      // A slot already held is taken over by the new name, never doubled.
      NetPlayer* p = nullptr;
      for (NetPlayer& q : players)
        if (q.slot == m.value) p = &q;
      if (!p) p = &players.emplace_back();
      p->slot = m.value;
      std::snprintf(p->name, sizeof p->name, "%s", m.text);
      if (seated) presenceMask.fetch_or(1u << m.value);
      return;
    }
    case NETMSG_LEFT: {
      if (!validSlot(m.value)) return;
      players.erase(std::remove_if(players.begin(), players.end(),
                                   [&](const NetPlayer& p) { return p.slot == m.value; }),
                    players.end());
      if (seated) {
        presenceMask.fetch_and(~(1u << m.value));
        readyMask.fetch_and(~(1u << m.value));
      }
      return;
    }
    case NETMSG_SEAT:
      // The value -2 means no seat, the same value ClearLists stores; any other value must be a
      // real slot.
      if (m.value != -2 && !validSlot(m.value)) return;
      std::snprintf(gameName, sizeof gameName, "%s", m.text);
      readyMask.store(0);
      localSlot.store(m.value);
      NetGameList_Clear(&games);
      return;
    case NETMSG_GAME:
    case NETMSG_GAME_GONE:
      NetSession_UpdateGameList(&games, data, length);
      return;
    case NETMSG_SERVER:
      // Twice: a new server is created, then gets its counts.
      NetSession_UpdateGameList(&servers, data, length);
      NetSession_UpdateGameList(&servers, data, length);
      return;
    case NETMSG_SERVER_GONE:
      NetSession_UpdateGameList(&servers, data, length);
      return;
    case NETMSG_PING: {
      NetPlayer* p = nullptr;
      for (NetPlayer& q : players)
        if (q.slot == m.value) p = &q;
      if (!p) return;
      // Asked at 5000 and answered at 5080 gives 80, which goes out with the next SendPingRequest;
      // the ping kept for the player is the number carried in the message. The clamp covers a
      // clock that stepped back.
      ownRoundTrip = int32_t(std::clamp<int64_t>(Now() - p->pingRequestMs, 0, INT32_MAX));
      p->ping = m.value32;
      p->pingPending = false;
      return;
    }
    case NETMSG_CHAT:
      if (chatCallback && m.value32 != -2) chatCallback(m.text, m.value, m.value32);
      return;
    case NETMSG_STATE:
      // Within a game on a listing server, a refusal changes only the status and the connection
      // stays. Otherwise dropped is set, so the close event that follows does not replace this
      // status with a lost connection.
      status.store(m.value);
      if (m.value == NETSTATE_ACCEPTED) {
        joined.store(true);
      } else if (!inServerGame.load()) {
        closing.store(true);
        dropped.store(true);
        ClearLists();
      }
      return;
    case NETMSG_CAR_STATE:
      ReceiveCarState(data, length);
      return;
    case NETMSG_DATA_FIRST:
    case NETMSG_DATA_NEXT:
      ReceiveData(data, length);
      return;
    case NETMSG_VOICE:
    case NETMSG_VOICE_ALT:
      // StopVoice may already have cleared voice, in which case late voice messages are dropped.
      if (voice) voice->ReceiveFrames(data, length);
      return;
    case NETMSG_START:
    case NETMSG_READY_TOGGLE:
    case NETMSG_CLOCK_START:
    case NETMSG_HOST_CLOCK:
    case NETMSG_FINISH:
      ReceiveRace(m);
      return;
    default:
      // Control frames, set-up, transfer and voice messages are the
      // race's own.
      return;
  }
}

int32_t NetSession_Event(void* record, const NetPeerInfo*, const ConmanEvent* event) {
  // The manager hands its own client record; the session is its user value.
  auto* session = record ? static_cast<NetSession*>(CONMAN_clientuser(static_cast<ConmanClient*>(record))) : nullptr;
  return session ? session->Receive(event) : 0;
}

int32_t NetSession_GetStatus() {
  NetSession* s = NetSession_Get();
  return s ? s->status.load() : 0;
}

// Clears the pointer under the lock before stopping, so TimerStep and Dispatch can no longer reach
// the object being deleted. A repeated call finds null and does nothing.
void NetSession::StopVoice() {
  VoiceChat* v;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    v = voice;
    voice = nullptr;
  }
  if (!v) return;
  v->Stop();
  delete v;
}
