#include "kiln/net/conman.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/net/gather.h"
#include "kiln/net/memdata.h"
#include "kiln/net/modem.h"
#include "kiln/net/tcp.h"

namespace {

// P_BUSY: taken by a thread that is still deciding (the game's answer, a
// same-machine or modem link coming up); the reaper leaves it alone.
// P_HELLO: linked, its hello awaited (all such players at once, each to
// its own deadline, so an idle link holds up no other).
enum PlayerState : int32_t { P_FREE, P_ANNOUNCED, P_TOLINK, P_JOINED, P_REAP, P_BUSY, P_HELLO };
enum : int32_t {
  PF_LINKUP = 1,
  PF_GATHERED = 2,
  PF_MODEM = 4,
  PF_LOCAL = 8,
  PF_TIMEDOUT = 16,
  PF_JOINED = 32,
  PF_SECONDARY = 64,
  // The link went down by itself.  Kept on the player, not only posted:
  // the host thread meets it whatever state the join is in (a link closed
  // before its join was decided, or a notice that found the mailbox full).
  PF_DOWN = 128
};
enum : int32_t {
  MSG_FIND = 0,
  MSG_LIST = 1,
  MSG_CONNECT = 2,
  MSG_INFO = 3,
  MSG_LOCAL = 4,
  MSG_ANSWER = 5,
  MSG_WAKE = 6,
  MSG_DOWN = 7
};
constexpr size_t kLocalNameBytes = 104;  // channel name text in a same-machine request; its size follows
constexpr int32_t kNumberChars = 19;     // a modem address is its number text

bool is_modem(const NetGuid* kind) { return reinterpret_cast<intptr_t>(kind) == CONMAN_MODEM; }
bool is_local(const NetGuid* kind) { return reinterpret_cast<intptr_t>(kind) == CONMAN_LOCAL; }

int32_t seconds(int32_t s) { return s * NET_rate(); }
bool passed(int32_t deadline) { return deadline != 0 && NET_ticks() - deadline >= 0; }
// How long a full host lets a new link stay silent before a newcomer may
// end it (a real caller's hello follows its link at once).
int32_t helloGrace() { return NET_rate(); }
// Player records a host keeps beyond its game's player limit.
constexpr int32_t kHelloSpare = 16;
// How long a place freed for a turned-away caller waits for it.
constexpr int32_t kHoldSeconds = 3;

ConmanEvent event(int32_t code) {
  ConmanEvent e{};
  e.code = code;
  return e;
}
ConmanEvent reason_event(int32_t code, int32_t reason) {
  ConmanEvent e = event(code);
  e.length = 4;
  std::memcpy(e.bytes, &reason, 4);
  return e;
}

}  // namespace

struct ConmanPlayer {
  NetPeerInfo info;  // its address is the player handle
  ConmanHost* host;
  NetDevice device;
  std::atomic<int32_t> deadline;
  std::atomic<int32_t> flags;
  std::atomic<int32_t> handshake;  // bit 0 hello received, bit 1 password matched
  std::atomic<int32_t> state;
  std::atomic<int32_t> linkedat{0};  // the tick its link came up (P_HELLO)
  // A place freed for a caller the full table turned away: until heldtill
  // passes only a caller from heldfor (address and port) takes it.  Under
  // the host's lock; kept through reset_player.
  NetAddress heldfor{};
  int32_t heldtill = 0;
  // Held by a send for the whole of its use of the device, and by the
  // reaper while it takes PF_LINKUP away: a device is closed and made anew
  // only with no send on it.  Taken after the host's lock, before KILN's.
  std::mutex sendLock;
};

struct ConmanHost {
  void* user;
  CONN main;
  const NetGuid* kind;
  NetGuid session;
  char password[CONMAN_PASSWORDCHARS + 1];
  int32_t port;
  ConmanCallback callback;
  CONN secondary;
  std::atomic<int32_t> secondaryopen;
  NetMailbox mailbox;
  NetMailboxMsg messages[5];
  NetGameDesc desc;
  std::thread thread;
  std::thread answerer;  // modem answering
  std::atomic<int32_t> running, accepting, started, ended;
  std::atomic<int32_t> answering;  // the modem-answer thread runs
  std::recursive_mutex lock;  // player states
  std::vector<ConmanPlayer> players;
};

struct ConmanClient {
  void* user;
  CONN main;
  const NetGuid* kind;
  NetGuid session;
  int32_t port;
  ConmanCallback callback;
  CONN secondary;
  std::atomic<int32_t> secondaryopen;
  NetMailbox mailbox;
  NetMailboxMsg messages[10];
  NetPeerInfo self;
  std::thread thread;
  std::atomic<int32_t> running, connopen, answered, answer, started, ended;
  NetDevice device;
  std::atomic<int32_t> deadline;
  std::atomic<int32_t> linkflags;  // bit 0 up, bit 4 timed out, bit 5 connected
  char number[kNumberChars + 1];   // the number a modem connect dials
  // Ticks of silence the link outlives (0: the packet timeout alone), and
  // the tick its game data last arrived.
  std::atomic<int32_t> silence;
  std::atomic<int32_t> heard;
};

int32_t CONMAN_isnetwork(const NetGuid* kind) { return reinterpret_cast<uintptr_t>(kind) > 3 ? 1 : 0; }
int32_t CONMAN_ismodem(const NetGuid* kind) { return is_modem(kind) ? 1 : 0; }

int32_t CONMAN_backoff(int32_t attempt) {
  if (attempt < 1) return 0;
  if (attempt >= 6) return 60;
  return std::min(1 << attempt, 60);
}

int32_t CONMAN_hello(const char* password, const NetPeerInfo* self, uint8_t* out, int32_t size) {
  std::vector<uint8_t> m{0xFF};
  auto text = [&](const char* t, size_t max) {
    const size_t n = t ? strnlen(t, max) : 0;
    m.insert(m.end(), t, t + n);
    m.push_back(0);
  };
  text(password, CONMAN_PASSWORDCHARS);
  text(self->longname, 51);
  text(self->shortname, 19);
  if (static_cast<int32_t>(m.size()) > size) return 0;
  std::memcpy(out, m.data(), m.size());
  return static_cast<int32_t>(m.size());
}

int32_t CONMAN_parsehello(const uint8_t* data, int32_t length, const char* password, NetPeerInfo* out,
                          int32_t* matched) {
  if (!data || length < 2 || data[0] != 0xFF) return 0;
  const char* p = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + length);
  auto take = [&](char* dst, size_t cap) -> bool {
    const char* z = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (!z) return false;
    if (dst) {
      const size_t n = std::min(static_cast<size_t>(z - p), cap - 1);
      std::memset(dst, 0, cap);
      std::memcpy(dst, p, n);
    }
    p = z + 1;
    return true;
  };
  char pw[CONMAN_PASSWORDCHARS + 2];
  if (!take(pw, sizeof pw)) return 0;
  const char* want = password ? password : "";
  *matched = std::strlen(pw) <= CONMAN_PASSWORDCHARS && std::strcmp(pw, want) == 0 ? 1 : 0;
  if (p < end) take(out->longname, sizeof out->longname);
  if (p < end) take(out->shortname, sizeof out->shortname);
  return 1;
}

namespace {

// ---- host ----

ConmanPlayer* player_of(const NetPeerInfo* handle) {
  return handle ? reinterpret_cast<ConmanPlayer*>(const_cast<NetPeerInfo*>(handle)) : nullptr;
}

int32_t fire(ConmanHost* h, ConmanPlayer* p, const ConmanEvent& e) {
  return h->callback ? h->callback(h, p ? &p->info : nullptr, &e) : 0;
}

bool same_address(CONN* c, const NetAddress* a, const NetAddress* b) {
  if (c->provider && c->provider->transport.compare) return c->provider->transport.compare(c->transport, a, b) != 0;
  return std::memcmp(a, b, 20) == 0;
}

// A player in the state whose address, as the CONN it came through knows it,
// is at: gathering players by the main CONN's rule, players who came over
// TCP beside it by the TCP rule (their addresses are not datagram ones).
ConmanPlayer* find_state(ConmanHost* h, int32_t state, const NetAddress* at, bool secondary = false) {
  CONN* c = secondary ? &h->secondary : &h->main;
  for (ConmanPlayer& p : h->players) {
    const int32_t f = p.flags.load();
    if (p.state.load() != state || !(f & PF_GATHERED) || ((f & PF_SECONDARY) != 0) != secondary) continue;
    if (same_address(c, &p.info.address, at)) return &p;
  }
  return nullptr;
}

void post(NetMailbox* mb, int32_t type, const void* payload, size_t n) {
  NetMailboxMsg* m = MAILBOX_get(mb);
  if (!m) return;
  m->type = type;
  std::memset(m->payload, 0, sizeof m->payload);
  if (payload) std::memcpy(m->payload, payload, std::min(n, sizeof m->payload));
  MAILBOX_post(mb, m);
}

int32_t link_abort(NetDevice* d) {
  ConmanPlayer* p = static_cast<ConmanPlayer*>(d->user);
  return !p || passed(p->deadline.load()) || !p->host->running.load() ? 1 : 0;
}
void link_closed(NetDevice* d) {
  ConmanPlayer* p = static_cast<ConmanPlayer*>(d->user);
  p->flags.fetch_or(PF_DOWN);
  NetDevice* dp = d;
  post(&p->host->mailbox, MSG_DOWN, &dp, sizeof dp);
}
int32_t link_expired(NetDevice* d) {
  static_cast<ConmanPlayer*>(d->user)->flags.fetch_or(PF_TIMEDOUT);
  return 0;
}
int32_t link_receive(NetDevice* d, const void* data, int32_t length) {
  ConmanPlayer* p = static_cast<ConmanPlayer*>(d->user);
  const uint8_t* m = static_cast<const uint8_t*>(data);
  if (length > 0 && m[0] > 200) {
    if (m[0] == 0xFF && !(p->handshake.load() & 1)) {
      int32_t matched = 0;
      NetPeerInfo names = p->info;
      if (CONMAN_parsehello(m, length, p->host->password, &names, &matched)) {
        std::memcpy(p->info.longname, names.longname, sizeof names.longname);
        std::memcpy(p->info.shortname, names.shortname, sizeof names.shortname);
        p->handshake.store(1 | (matched ? 2 : 0));
      }
    }
    return 1;
  }
  if (!(p->flags.load() & PF_JOINED)) return 0;  // held until the join is decided
  ConmanEvent e = event(CONMAN_DATA);
  e.data = data;
  e.length = length;
  return fire(p->host, p, e);
}

void reset_player(ConmanHost* h, ConmanPlayer* p) {
  p->info = NetPeerInfo{};
  p->device.~NetDevice();
  new (&p->device) NetDevice{};
  p->host = h;
  p->deadline = 0;
  p->flags = 0;
  p->handshake = 0;
  p->device.user = p;
  p->device.waitabort = link_abort;
  p->device.closed = link_closed;
  p->device.expiry = link_expired;
  p->device.receive = link_receive;
}

// Whether a free place may go to a caller from `at`: no hold on it, a hold
// that has passed, or one for that very caller.
bool may_take(const ConmanPlayer& q, const NetAddress* at) {
  return q.heldtill == 0 || NET_ticks() - q.heldtill >= 0 || std::memcmp(q.heldfor.bytes, at->bytes, 20) == 0;
}

int32_t add_player(ConmanHost* h, const NetPeerInfo* peer, bool secondary) {
  ConmanPlayer* p = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    if (find_state(h, P_ANNOUNCED, &peer->address, secondary)) return 1;
    if (find_state(h, P_JOINED, &peer->address, secondary)) return 0;
    // A place held for this caller first, then any other it may take.
    for (ConmanPlayer& q : h->players)
      if (q.state.load() == P_FREE && q.heldtill != 0 && std::memcmp(q.heldfor.bytes, peer->address.bytes, 20) == 0) {
        p = &q;
        break;
      }
    for (ConmanPlayer& q : h->players)
      if (!p && q.state.load() == P_FREE && may_take(q, &peer->address)) p = &q;
    if (!p) {
      // Full: the oldest link still silent (no hello) is ended at the next
      // pass.  A caller over TCP ends only one silent past the grace time
      // (a real caller's hello follows its link at once) and is turned away
      // now: it comes back on another connection, from another port.  A
      // joiner over the gathering ends the oldest silent one whatever its
      // age, is not answered now and asks again, and the place is held for
      // it (its address and port) for a few seconds: connections that
      // never finish their hello, however many come and however fast they
      // come back, cannot keep a real player out.
      ConmanPlayer* idle = nullptr;
      for (ConmanPlayer& q : h->players)
        if (!secondary && q.heldtill != 0 && NET_ticks() - q.heldtill < 0 &&
            std::memcmp(q.heldfor.bytes, peer->address.bytes, 20) == 0)
          return CONN_JOINLATER;  // its place is being freed
      for (ConmanPlayer& q : h->players)
        if (q.state.load() == P_HELLO && !(q.handshake.load() & 1) && q.heldtill == 0 &&
            (!secondary || NET_ticks() - q.linkedat.load() >= helloGrace()) &&
            (!idle || q.linkedat.load() - idle->linkedat.load() < 0))
          idle = &q;
      if (!idle) return 0;
      idle->deadline = NET_ticks();
      if (secondary) return 0;
      idle->heldfor = peer->address;
      idle->heldtill = NET_ticks() + seconds(kHoldSeconds);
      return CONN_JOINLATER;
    }
    p->heldtill = 0;
    reset_player(h, p);
    p->state = P_BUSY;  // reserved while the game decides
    p->info = *peer;
    p->flags = PF_GATHERED | (secondary ? PF_SECONDARY : 0);
    p->deadline = NET_ticks() + seconds(10);
  }
  const int32_t accepted = fire(h, p, event(CONMAN_ASKJOIN));
  p->state = accepted ? P_ANNOUNCED : P_FREE;
  return accepted ? 1 : 0;
}

int32_t add_player_cb(CONN* c, const NetPeerInfo* peer) {
  return add_player(static_cast<ConmanHost*>(c->owner), peer, false);
}

int32_t new_link(CONN* c, const NetAddress* at) {
  ConmanHost* h = static_cast<ConmanHost*>(c->owner);
  std::lock_guard<std::recursive_mutex> hold(h->lock);
  const bool secondary = c == &h->secondary;
  ConmanPlayer* p = find_state(h, P_ANNOUNCED, at, secondary);
  if (!p) {
    if (find_state(h, P_JOINED, at, secondary) || find_state(h, P_TOLINK, at, secondary) ||
        find_state(h, P_HELLO, at, secondary))
      return 1;
    if (!secondary) return 0;
    NetPeerInfo peer{};
    peer.address = *at;
    if (add_player(h, &peer, true) != 1) return 0;
    p = find_state(h, P_ANNOUNCED, at, true);
    if (!p) return 0;
  }
  if (!h->accepting.load()) {
    p->state = P_REAP;
    return 0;
  }
  p->device.peer = *at;
  p->state = P_TOLINK;
  post(&h->mailbox, MSG_WAKE, nullptr, 0);
  return 1;
}

void send_answer(ConmanPlayer* p, uint8_t value) {
  const uint8_t a[2] = {0xFE, value};
  for (int32_t i = 0; i < 200 && p->device.alive.load() && !NETDEV_send(&p->device, a, 2); ++i) NET_waittick();
  if (value == 1) return;
  // A refused caller hangs up once it has the answer; closing first could
  // drop the answer still queued on a serial line.  At most 2 s.
  const int32_t end = NET_ticks() + seconds(2);
  while (p->device.alive.load() && NET_ticks() - end < 0)
    if (NET_waittick() < 0) break;
}

void reap(ConmanHost* h) {
  for (ConmanPlayer& p : h->players) {
    if (p.state.load() != P_REAP) continue;
    int32_t f;
    {
      // No send may start on the device from here, and none is still on it.
      std::lock_guard<std::mutex> sending(p.sendLock);
      f = p.flags.fetch_and(~PF_LINKUP);
    }
    if ((f & PF_GATHERED) && !(f & PF_SECONDARY)) NET_killplayer(&h->main, &p.info.address);
    if (f & PF_LINKUP) NETDEV_close(&p.device);
    else if (p.device.priv) NETDEV_close(&p.device);
    reset_player(h, &p);
    p.state = P_FREE;
    if ((f & PF_MODEM) && h->running.load()) {
      if (NetMailboxMsg* m = MAILBOX_get(&h->mailbox)) {
        m->type = MSG_ANSWER;
        MAILBOX_post(&h->mailbox, m);
      } else {
        fire(h, nullptr, event(CONMAN_NOANSWER));
      }
    }
  }
}

ConmanPlayer* take_free(ConmanHost* h) {
  std::lock_guard<std::recursive_mutex> hold(h->lock);
  for (ConmanPlayer& q : h->players)
    if (q.state.load() == P_FREE) {
      reset_player(h, &q);
      q.state = P_BUSY;
      return &q;
    }
  return nullptr;
}

// The link is up: waits (5 s) for the hello; 1 when it came.
bool wait_hello(ConmanHost* h, ConmanPlayer* p) {
  p->flags.fetch_or(PF_LINKUP);
  p->deadline = NET_ticks() + seconds(5);
  while (!(p->handshake.load() & 1) && !passed(p->deadline.load()) && p->device.alive.load() && h->running.load())
    if (NET_waittick() < 0) break;
  return (p->handshake.load() & 1) != 0;
}

void join(ConmanHost* h, ConmanPlayer* p) {
  {
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    p->state = P_JOINED;
    p->flags.fetch_or(PF_JOINED);
  }
  fire(h, p, event(CONMAN_JOINED));
}

// The player's link is up and has not gone down by itself.
bool link_up(ConmanPlayer* p) { return !(p->flags.load() & PF_DOWN) && p->device.alive.load() != 0; }

// The link did not come to a join: it closes.
void unlink_player(ConmanPlayer* p) {
  p->flags.fetch_and(~PF_LINKUP);
  NETDEV_close(&p->device);
}

// The modem-answer thread: answers calls on the host's modem until one
// caller is accepted (it joins) or the host stops.
void answer_calls(ConmanHost* h) {
  ConmanPlayer* p = take_free(h);
  bool joined = false;
  while (p && h->running.load()) {
    reset_player(h, p);
    p->flags = PF_MODEM;
    const int32_t index = h->port;
    std::memcpy(p->device.peer.bytes + 8, &index, 4);
    p->device.tapi.mode[0] = 0;
    p->device.tapi.mode[1] = 1;
    p->device.tapi.number = nullptr;  // answer
    if (!TapiDeviceOpen(&p->device, CONMAN_PACKETLIMIT, CONMAN_LINKFLAGS)) {
      // The line could not be opened (no modem, or the host stops).
      if (h->running.load()) fire(h, nullptr, event(CONMAN_NOANSWER));
      break;
    }
    bool accepted = false;
    if (wait_hello(h, p)) {
      if (p->handshake.load() & 2) accepted = fire(h, p, event(CONMAN_ASKJOIN)) != 0;
      send_answer(p, accepted ? 1 : 2);
    }
    if (accepted) {
      join(h, p);
      joined = true;
      break;
    }
    unlink_player(p);
  }
  if (p && !joined) {
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    reset_player(h, p);
    p->state = P_FREE;
  }
  h->answering = 0;
}

// (Re)starts modem answering unless it runs; false when it cannot.
bool start_answering(ConmanHost* h) {
  if (h->answering.load()) return true;
  if (h->answerer.joinable()) h->answerer.join();
  h->answering = 1;
  try {
    h->answerer = std::thread(answer_calls, h);
  } catch (...) {
    h->answering = 0;
    return false;
  }
  return true;
}

// A same-machine player: the server end of the named channel.  No password
// is asked: the link's shared objects belong to this user alone.
void host_local(ConmanHost* h, const char* name, int32_t size) {
  ConmanPlayer* p = take_free(h);
  if (!p) return;
  p->flags = PF_LOCAL;
  if (CONMAN_isnetwork(h->kind)) CONMAN_localaddress(h, &p->info.address);
  std::strcpy(p->info.longname, "local");
  if (!fire(h, p, event(CONMAN_ASKJOIN))) {
    fire(h, p, reason_event(CONMAN_JOINFAILED, CONMAN_J_NOLINK));
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    reset_player(h, p);
    p->state = P_FREE;
    return;
  }
  int32_t reason = CONMAN_J_NOLINK;
  if (MEMDATA_deviceopen(&p->device, name, size, MEMDATA_SERVER)) {
    if (wait_hello(h, p)) {
      send_answer(p, 1);
      join(h, p);
      return;
    }
    reason = passed(p->deadline.load()) ? CONMAN_J_NOHELLO : CONMAN_J_NOLINK;
    unlink_player(p);
  }
  fire(h, p, reason_event(CONMAN_JOINFAILED, reason));
  p->state = P_REAP;
}

// Links the players waiting for a link and decides those whose hello came
// (or whose time ran out).  Nothing here waits on one player: each keeps
// its own deadline while the host thread goes on serving the others.
void link_players(ConmanHost* h) {
  for (ConmanPlayer& p : h->players) {
    if (!h->running.load()) return;
    if (p.state.load() == P_TOLINK) {
      p.deadline = NET_ticks() + seconds(5);
      CONN* c = (p.flags.load() & PF_SECONDARY) ? &h->secondary : &h->main;
      if (!CONN_openlink(&p.device, CONMAN_PACKETLIMIT, CONMAN_LINKFLAGS, c)) {
        fire(h, &p, reason_event(CONMAN_JOINFAILED, CONMAN_J_NOLINK));
        p.state = P_REAP;
        continue;
      }
      p.flags.fetch_or(PF_LINKUP);
      p.deadline = NET_ticks() + seconds(5);
      p.linkedat = NET_ticks();
      p.state = P_HELLO;
    }
    if (p.state.load() != P_HELLO) continue;
    int32_t reason = CONMAN_J_NOLINK;
    if (!link_up(&p)) {
      // Gone before its join was decided (a hello sent and the connection
      // closed at once): it fails here and takes no seat.
    } else if (p.handshake.load() & 1) {
      const bool ok = (p.handshake.load() & 2) != 0;
      send_answer(&p, ok ? 1 : 2);
      if (ok) {
        join(h, &p);
        continue;
      }
      reason = CONMAN_J_PASSWORD;
    } else if (passed(p.deadline.load())) {
      reason = CONMAN_J_NOHELLO;
    } else if (p.device.alive.load()) {
      continue;  // still waiting
    }
    unlink_player(&p);
    fire(h, &p, reason_event(CONMAN_JOINFAILED, reason));
    p.state = P_REAP;
  }
}

// A joined player whose link went down leaves (host lock held).
void drop_downed(ConmanHost* h, ConmanPlayer* p) {
  p->flags.fetch_and(~PF_JOINED);
  fire(h, p, event((p->flags.load() & PF_TIMEDOUT) ? CONMAN_TIMEDOUT : CONMAN_CLOSED));
  p->state = P_REAP;
}

void user_message(CONN* c, const NetAddress*, uint8_t, const void* data, int32_t length) {
  ConmanEvent e = event(CONMAN_USERMESSAGE);
  e.data = data;
  e.length = length;
  if (c->owner) fire(static_cast<ConmanHost*>(c->owner), nullptr, e);
}

void host_thread(ConmanHost* h) {
  bool ok = true;
  if (CONMAN_isnetwork(h->kind)) {
    h->main.owner = h;
    ok = CONN_open(&h->main, new_link, &h->session, h->kind, h->port, "<<longname>>", "<<shortname>>") != 0;
    if (ok) h->port = CONN_localport(&h->main);
    if (ok && NETGUID_equal(h->kind, &NETGUID_UDP) && TCP_register("TCP")) {
      h->secondary.owner = h;
      h->secondaryopen =
          CONN_open(&h->secondary, new_link, &h->session, &NETGUID_TCP, h->port, "<<longname>>", "<<shortname>>") != 0;
    }
    if (ok) {
      CONN_setreceive(&h->main, user_message);
      ok = CONN_createserver(&h->main, &h->desc, "", add_player_cb) != 0;
    }
  } else if (is_modem(h->kind)) {
    h->running = 1;  // the answering thread watches it
    ok = start_answering(h);
    if (!ok) h->running = 0;
  } else {
    ok = is_local(h->kind);
  }
  if (ok) {
    h->accepting = 1;
    h->running = 1;
  }
  h->started = 1;
  bool advertised = true;
  while (h->running.load()) {
    if (NetMailboxMsg* m = MAILBOX_wait(&h->mailbox, 2)) {
      if (m->type == MSG_LOCAL) {
        char name[kLocalNameBytes + 1] = {};
        std::memcpy(name, m->payload, kLocalNameBytes);
        int32_t size = 0;
        std::memcpy(&size, m->payload + kLocalNameBytes, 4);
        MAILBOX_free(&h->mailbox, m);
        m = nullptr;
        host_local(h, name, size);
      } else if (m->type == MSG_ANSWER) {
        if (!start_answering(h)) fire(h, nullptr, event(CONMAN_NOANSWER));
      } else if (m->type == MSG_DOWN) {
        NetDevice* d = nullptr;
        std::memcpy(&d, m->payload, sizeof d);
        // The player by its device's place: the device itself may be in
        // another thread's hands again by now (a modem line answering anew).
        ConmanPlayer* p = nullptr;
        for (ConmanPlayer& q : h->players)
          if (&q.device == d) p = &q;
        std::lock_guard<std::recursive_mutex> hold(h->lock);
        if (p && p->state.load() == P_JOINED) drop_downed(h, p);
      }
      if (m) MAILBOX_free(&h->mailbox, m);
    }
    {
      // Joined players whose link went down, whether or not their notice
      // came (it is lost when the mailbox is full, and a notice handled
      // before the join finds nobody to drop).
      std::lock_guard<std::recursive_mutex> hold(h->lock);
      for (ConmanPlayer& p : h->players)
        if (p.state.load() == P_JOINED && (p.flags.load() & PF_DOWN)) drop_downed(h, &p);
    }
    if (!CONMAN_isnetwork(h->kind)) {
    } else if (advertised && !h->accepting.load()) {
      CONN_closeserver(&h->main, 0);
      advertised = false;
    } else if (!advertised && h->accepting.load()) {
      advertised = CONN_reopenserver(&h->main) != 0;
    }
    {
      std::lock_guard<std::recursive_mutex> hold(h->lock);
      for (ConmanPlayer& p : h->players)
        if (p.state.load() == P_ANNOUNCED && passed(p.deadline.load())) {
          fire(h, &p, reason_event(CONMAN_JOINFAILED, CONMAN_J_NOHELLO));
          p.state = P_REAP;
        }
    }
    link_players(h);
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    reap(h);
  }
  if (h->answerer.joinable()) h->answerer.join();
  {
    std::lock_guard<std::recursive_mutex> hold(h->lock);
    for (ConmanPlayer& p : h->players)
      if (p.state.load() != P_FREE) p.state = P_REAP;
    reap(h);
  }
  if (ok && CONMAN_isnetwork(h->kind)) CONN_leave(&h->main);
  if (CONN_isopen(&h->main)) CONN_close(&h->main);
  if (h->secondaryopen.exchange(0)) CONN_close(&h->secondary);
  h->ended = 1;
}

// ---- client ----

int32_t cfire(ConmanClient* c, const ConmanEvent& e) { return c->callback ? c->callback(c, nullptr, &e) : 0; }

int32_t client_abort(NetDevice* d) {
  ConmanClient* c = static_cast<ConmanClient*>(d->user);
  return passed(c->deadline.load()) || !c->running.load() ? 1 : 0;
}
void client_closed(NetDevice* d) {
  NetDevice* dp = d;
  post(&static_cast<ConmanClient*>(d->user)->mailbox, MSG_DOWN, &dp, sizeof dp);
}
// The link went the packet timeout without a valid frame: it lives on
// while the silence since its last game data is shorter than the client's
// allowance, else it times out.
int32_t client_expired(NetDevice* d) {
  ConmanClient* c = static_cast<ConmanClient*>(d->user);
  const int32_t allowed = c->silence.load();
  const int32_t silent = static_cast<int32_t>(static_cast<uint32_t>(NET_ticks()) - static_cast<uint32_t>(c->heard.load()));
  if (allowed > 0 && silent >= 0 && silent < allowed) return allowed - silent;
  c->linkflags.fetch_or(16);
  return 0;
}
int32_t client_receive(NetDevice* d, const void* data, int32_t length) {
  ConmanClient* c = static_cast<ConmanClient*>(d->user);
  const uint8_t* m = static_cast<const uint8_t*>(data);
  c->heard.store(NET_ticks());
  if (length > 0 && m[0] > 200) {
    if (m[0] == 0xFE && length >= 2) {
      c->answer = m[1];
      c->answered = 1;
    }
    return 1;
  }
  // The host sends game data only after answering yes, at once: the data
  // that follows a yes is taken even before the connect thread has seen the
  // answer.  Held instead, it would wait for the link's next arrival, which
  // may never come (the host waits for this player's reply to it).
  if (!(c->linkflags.load() & 32) && !(c->answered.load() && c->answer.load() == 1)) return 0;
  ConmanEvent e = event(CONMAN_DATA);
  e.data = data;
  e.length = length;
  return cfire(c, e);
}

int32_t refuse_peer(CONN*, const NetAddress*) { return 0; }

void client_user_message(CONN* conn, const NetAddress*, uint8_t, const void* data, int32_t length) {
  ConmanEvent e = event(CONMAN_USERMESSAGE);
  e.data = data;
  e.length = length;
  if (conn->owner) cfire(static_cast<ConmanClient*>(conn->owner), e);
}

void report_game(ConmanClient* c, const NetAddress* at, const NetGameDesc* desc, int32_t players) {
  ConmanEvent e = event(CONMAN_FOUND);
  e.length = 76;
  std::memcpy(e.bytes, at->bytes, 20);
  NETGAMEDESC_encode(desc, e.bytes + 20);
  std::memcpy(e.bytes + 72, &players, 4);
  cfire(c, e);
}

// Runs on the datagram receive thread during a find.
void game_found(CONN* conn, const NetAddress* at, const NetGameDesc* desc) {
  if (conn->owner) report_game(static_cast<ConmanClient*>(conn->owner), at, desc, GATHER_foundplayers());
}

void player_found(CONN* conn, const NetPeerInfo* peer) {
  ConmanClient* c = static_cast<ConmanClient*>(conn->owner);
  if (!c || std::memcmp(peer->address.bytes, conn->serveraddress.bytes, 20) == 0) return;
  ConmanEvent e = event(CONMAN_PLAYER);
  e.length = NETPEERINFO_BYTES;
  NETPEERINFO_encode(peer, e.bytes);
  cfire(c, e);
}

void reset_link(ConmanClient* c) {
  c->device.~NetDevice();
  new (&c->device) NetDevice{};
  c->device.user = c;
  c->device.waitabort = client_abort;
  c->device.closed = client_closed;
  c->device.expiry = client_expired;
  c->device.receive = client_receive;
  c->linkflags = 0;
  c->heard = NET_ticks();
}

// Sends the hello and waits for the answer: 1 or 2, 3 when none came in time, 0 when the link went down.
int32_t send_hello(ConmanClient* c, const char* password) {
  c->answered = 0;
  c->answer = 0;
  uint8_t m[96];
  const int32_t n = CONMAN_hello(password, &c->self, m, sizeof m);
  c->deadline = NET_ticks() + seconds(5);
  while (!NETDEV_send(&c->device, m, static_cast<uint32_t>(n)))
    if (passed(c->deadline.load()) || !c->device.alive.load() || NET_waittick() < 0) return 0;
  while (!c->answered.load() && !passed(c->deadline.load()) && c->device.alive.load() && c->running.load())
    if (NET_waittick() < 0) break;
  if (c->answered.load()) return c->answer.load();
  return passed(c->deadline.load()) ? 3 : 0;
}

// The link is up: the hello and the host's answer decide.
void finish_connect(ConmanClient* c, const char* password) {
  c->linkflags.fetch_or(1);
  const int32_t answer = send_hello(c, password);
  if (answer == 1) {
    c->linkflags.fetch_or(32);
    cfire(c, event(CONMAN_CONNECTED));
    return;
  }
  const int32_t reason = answer == 2 ? CONMAN_R_PASSWORD : answer == 3 ? CONMAN_R_NOANSWER : 0;
  c->linkflags.fetch_and(~1);
  NETDEV_close(&c->device);
  if (CONMAN_isnetwork(c->kind)) CONN_leave(&c->main);
  cfire(c, reason_event(CONMAN_CONNECTFAILED, reason));
}

void connect_network(ConmanClient* c, const NetAddress* at, const char* password, int32_t limit) {
  reset_link(c);
  const int32_t end = limit ? NET_ticks() + limit : 0;
  int32_t status = 0;
  bool linked = false;
  for (int32_t attempt = 0; !passed(end) && status == 0 && c->running.load(); ++attempt) {
    if (attempt > 0) {
      const int32_t wake = NET_ticks() + seconds(CONMAN_backoff(attempt));
      while (NET_ticks() - wake < 0 && !passed(end) && c->running.load())
        if (NET_waittick() < 0) break;
    }
    const int32_t phase = NET_ticks() + seconds(5);
    const int32_t retry = CONNgatherretry.exchange(NET_rate());
    while (status == 0 && NET_ticks() - phase < 0 && !passed(end) && c->running.load()) {
      status = CONN_join(&c->main, at, "");
      if (status == 0) NET_waittick();
    }
    CONNgatherretry.store(retry);
    if (status == 0 && c->secondaryopen.load()) {
      int32_t left = seconds(attempt + 5);
      if (end) left = std::min(left, end - NET_ticks());
      c->deadline = NET_ticks() + std::max(left, 1);
      c->device.peer = *at;
      if (CONN_openlink(&c->device, CONMAN_PACKETLIMIT, CONMAN_LINKFLAGS, &c->secondary)) {
        status = 1;
        linked = true;
      } else {
        reset_link(c);
      }
    }
  }
  if (status == 1 && !linked) {
    c->deadline = end;
    c->device.peer = *at;
    if (!CONN_openlink(&c->device, CONMAN_PACKETLIMIT, CONMAN_LINKFLAGS, &c->main)) {
      CONN_leave(&c->main);
      cfire(c, reason_event(CONMAN_CONNECTFAILED, 0));
      return;
    }
    linked = true;
  }
  if (!linked) {
    const int32_t reason = status == 0 ? CONMAN_R_NOANSWER
                           : status == -1 ? CONMAN_R_PASSWORD
                           : status == -2 ? CONMAN_R_FULL
                           : status == -3 ? CONMAN_R_REFUSED
                                          : 0;
    cfire(c, reason_event(CONMAN_CONNECTFAILED, reason));
    return;
  }
  finish_connect(c, password);
}

// A modem connect dials the number of the address text.
void dial(ConmanClient* c, const NetAddress* at, const char* password, int32_t limit) {
  reset_link(c);
  std::memset(c->number, 0, sizeof c->number);
  std::memcpy(c->number, at->bytes, kNumberChars);
  const int32_t index = c->port;
  std::memcpy(c->device.peer.bytes + 8, &index, 4);
  c->device.tapi.mode[0] = 0;
  c->device.tapi.mode[1] = 1;
  c->device.tapi.number = c->number;
  c->device.tapi.initcommand = "AT&F";
  c->device.tapi.dialcommand = "ATD";
  c->deadline = limit ? NET_ticks() + limit : 0;
  if (!TapiDeviceOpen(&c->device, CONMAN_PACKETLIMIT, CONMAN_LINKFLAGS)) {
    cfire(c, reason_event(CONMAN_CONNECTFAILED, 0));
    return;
  }
  finish_connect(c, password);
}

// A same-machine connect: the client end of the named channel.
void connect_local(ConmanClient* c, const char* name, int32_t size) {
  reset_link(c);
  c->deadline = 0;
  if (!MEMDATA_deviceopen(&c->device, name, size, MEMDATA_CLIENT)) {
    cfire(c, reason_event(CONMAN_CONNECTFAILED, 0));
    return;
  }
  c->linkflags.fetch_or(1);
  if (send_hello(c, "") == 1) {
    c->linkflags.fetch_or(32);
    cfire(c, event(CONMAN_CONNECTED));
    return;
  }
  c->linkflags.fetch_and(~1);
  NETDEV_close(&c->device);
  cfire(c, reason_event(CONMAN_CONNECTFAILED, 0));
}

void client_thread(ConmanClient* c) {
  bool ok = false;
  if (CONMAN_isnetwork(c->kind)) {
    int32_t expected = 0;
    CONNgatherretry.compare_exchange_strong(expected, (NET_rate() + 3) / 4);
    c->main.owner = c;
    ok = CONN_open(&c->main, refuse_peer, &c->session, c->kind, c->port, c->self.longname, c->self.shortname) != 0;
    if (ok && NETGUID_equal(c->kind, &NETGUID_UDP) && TCP_register("TCP"))
      c->secondaryopen =
          CONN_open(&c->secondary, refuse_peer, &c->session, &NETGUID_TCP, 0, "<<longname>>", "<<shortname>>") != 0;
    if (ok) {
      CONN_setreceive(&c->main, client_user_message);
      c->connopen = 1;
    }
  } else {
    ok = true;  // modem and same-machine clients open their link on request
  }
  if (ok) c->running = 1;
  c->started = 1;
  while (c->running.load()) {
    NetMailboxMsg* m = MAILBOX_wait(&c->mailbox, 2);
    if (!m) continue;
    NetAddress at{};
    std::memcpy(at.bytes, m->payload, 20);
    switch (m->type) {
      case MSG_FIND: {
        int32_t duration = 0;
        std::memcpy(&duration, m->payload, 4);
        CONN_findgames(&c->main, game_found, duration, 0);
        cfire(c, event(CONMAN_FINDDONE));
        break;
      }
      case MSG_INFO: {
        NetGameDesc d{};
        if (CONN_gameinfo(&c->main, &at, &d)) {
          if (d.playerlimit) d.playerlimit -= 1;
          report_game(c, &at, &d, -1);
        }
        cfire(c, event(CONMAN_FINDDONE));
        break;
      }
      case MSG_LIST:
        CONN_listplayers(&c->main, &at, player_found);
        cfire(c, event(CONMAN_PLAYERSDONE));
        break;
      case MSG_CONNECT:
        if (!(c->linkflags.load() & 1)) {
          char password[CONMAN_PASSWORDCHARS + 1] = {};
          std::memcpy(password, m->payload + 20, CONMAN_PASSWORDCHARS);
          int32_t limit = 0;
          std::memcpy(&limit, m->payload + 36, 4);
          if (CONMAN_isnetwork(c->kind)) connect_network(c, &at, password, limit);
          else if (is_modem(c->kind)) dial(c, &at, password, limit);
          else cfire(c, reason_event(CONMAN_CONNECTFAILED, 0));
        }
        break;
      case MSG_LOCAL:
        if (!(c->linkflags.load() & 1)) {
          char name[kLocalNameBytes + 1] = {};
          std::memcpy(name, m->payload, kLocalNameBytes);
          int32_t size = 0;
          std::memcpy(&size, m->payload + kLocalNameBytes, 4);
          connect_local(c, name, size);
        }
        break;
      case MSG_DOWN:
        if (c->linkflags.load() & 32) {
          c->linkflags.fetch_and(~32);
          cfire(c, event((c->linkflags.load() & 16) ? CONMAN_TIMEDOUT : CONMAN_CLOSED));
          // The dead link is put away, so the client can connect again.
          if (c->connopen.load()) CONN_leave(&c->main);
          NETDEV_close(&c->device);
          c->linkflags.fetch_and(~1);
        }
        break;
      default:
        break;
    }
    MAILBOX_free(&c->mailbox, m);
  }
  if (c->linkflags.load() & 1) {
    if (c->connopen.load()) CONN_leave(&c->main);
    NETDEV_close(&c->device);
  }
  if (CONN_isopen(&c->main)) CONN_close(&c->main);
  if (c->secondaryopen.exchange(0)) CONN_close(&c->secondary);
  c->ended = 1;
}

// The far end's manager takes every message whose first byte is above 200
// for itself and drops it: such game data would vanish while the send
// reported success.
bool game_message(const char* who, const void* data, int32_t length) {
  if (length <= 0 || !data) return false;
  if (static_cast<const uint8_t*>(data)[0] > CONMAN_LASTGAMEBYTE) {
    KILN_ERROR("%s - message starts with byte %d, above %d: the connection manager's own\n", who,
               static_cast<const uint8_t*>(data)[0], CONMAN_LASTGAMEBYTE);
    return false;
  }
  return true;
}

}  // namespace

ConmanHost* CONMAN_hostcreate(ConmanCallback callback, const NetGuid* kind, const NetGuid* session,
                              const NetGameDesc* desc, void* user, int32_t port, const char* password) {
  if (!desc || port < 0 || port > 65535) return nullptr;
  ConmanHost* h = new ConmanHost{};
  MAILBOX_init(&h->mailbox, h->messages, 5);
  // Beyond the game's places, room for links still awaiting their hello:
  // idle connections do not take the places of callers who say hello.
  h->players = std::vector<ConmanPlayer>(
      static_cast<size_t>(desc->playerlimit ? NETGAMEDESC_players(desc) + kHelloSpare : 0));
  for (ConmanPlayer& p : h->players) reset_player(h, &p);
  h->user = user;
  h->kind = kind;
  if (session) h->session = *session;
  if (password) std::strncpy(h->password, password, CONMAN_PASSWORDCHARS);
  h->port = port;
  h->callback = callback;
  h->desc = *desc;
  h->thread = std::thread(host_thread, h);
  while (!h->started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!h->running.load()) {
    h->thread.join();
    MAILBOX_destroy(&h->mailbox);
    delete h;
    return nullptr;
  }
  return h;
}

void CONMAN_hostdestroy(ConmanHost* h) {
  if (!h || !h->running.load()) return;
  h->running = 0;
  post(&h->mailbox, MSG_WAKE, nullptr, 0);
  h->thread.join();
  MAILBOX_destroy(&h->mailbox);
  delete h;
}

int32_t CONMAN_setdescription(ConmanHost* h, const NetGameDesc* desc) {
  if (!h || !desc || !CONMAN_isnetwork(h->kind)) return 0;
  h->desc = *desc;
  return CONN_setdescription(&h->main, desc);
}
int32_t CONMAN_closegame(ConmanHost* h) {
  if (!h || !CONMAN_isnetwork(h->kind)) return 0;
  h->accepting = 0;
  post(&h->mailbox, MSG_WAKE, nullptr, 0);
  return 1;
}
int32_t CONMAN_opengame(ConmanHost* h) {
  if (!h || !CONMAN_isnetwork(h->kind)) return 0;
  h->accepting = 1;
  post(&h->mailbox, MSG_WAKE, nullptr, 0);
  return 1;
}
int32_t CONMAN_dropplayer(ConmanHost* h, const NetPeerInfo* player) {
  ConmanPlayer* p = player_of(player);
  if (!h || !p) return 0;
  std::lock_guard<std::recursive_mutex> hold(h->lock);
  if (p->state.load() != P_JOINED) return 0;
  p->flags.fetch_and(~PF_JOINED);
  p->state = P_REAP;
  reap(h);
  return 1;
}
int32_t CONMAN_sendplayer(ConmanHost*, const NetPeerInfo* player, const void* data, int32_t length) {
  ConmanPlayer* p = player_of(player);
  if (!p || !game_message("CONMAN_sendplayer", data, length)) return 0;
  std::lock_guard<std::mutex> sending(p->sendLock);
  if (!(p->flags.load() & PF_LINKUP)) return 0;
  return NETDEV_send(&p->device, data, static_cast<uint32_t>(length));
}
int32_t CONMAN_sendplayerfast(ConmanHost*, const NetPeerInfo* player, const void* data, int32_t length) {
  ConmanPlayer* p = player_of(player);
  if (!p || !game_message("CONMAN_sendplayerfast", data, length)) return 0;
  std::lock_guard<std::mutex> sending(p->sendLock);
  if (!(p->flags.load() & PF_LINKUP)) return 0;
  return NETDEV_send(&p->device, data, static_cast<uint32_t>(length) | NET_UNSEQUENCED);
}
int32_t CONMAN_islocalplayer(const NetPeerInfo* player) {
  ConmanPlayer* p = player_of(player);
  return p && (p->flags.load() & PF_LOCAL) ? 1 : 0;
}
int32_t CONMAN_isnetplayer(const NetPeerInfo* player) {
  ConmanPlayer* p = player_of(player);
  return p && (p->flags.load() & PF_GATHERED) ? 1 : 0;
}
int32_t CONMAN_ismodemplayer(const NetPeerInfo* player) {
  ConmanPlayer* p = player_of(player);
  return p && (p->flags.load() & PF_MODEM) ? 1 : 0;
}
NetDevice* CONMAN_playerdevice(const NetPeerInfo* player) {
  ConmanPlayer* p = player_of(player);
  return p && (p->flags.load() & PF_LINKUP) ? &p->device : nullptr;
}
int32_t CONMAN_hostport(ConmanHost* h) { return h ? h->port : 0; }
void* CONMAN_hostuser(ConmanHost* h) { return h ? h->user : nullptr; }

ConmanClient* CONMAN_clientcreate(ConmanCallback callback, const NetGuid* kind, const NetGuid* session,
                                  const NetPeerInfo* self, void* user, int32_t port) {
  if (!self || port < 0 || port > 65535) return nullptr;
  ConmanClient* c = new ConmanClient{};
  MAILBOX_init(&c->mailbox, c->messages, 10);
  c->user = user;
  c->kind = kind;
  if (session) c->session = *session;
  c->self = *self;
  c->self.longname[51] = 0;
  c->self.shortname[19] = 0;
  c->port = port;
  c->callback = callback;
  reset_link(c);
  c->thread = std::thread(client_thread, c);
  while (!c->started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!c->running.load()) {
    c->thread.join();
    MAILBOX_destroy(&c->mailbox);
    delete c;
    return nullptr;
  }
  return c;
}

void CONMAN_clientdestroy(ConmanClient* c) {
  if (!c || !c->running.load()) return;
  c->running = 0;
  post(&c->mailbox, MSG_WAKE, nullptr, 0);
  c->thread.join();
  MAILBOX_destroy(&c->mailbox);
  delete c;
}

namespace {
int32_t post_client(ConmanClient* c, int32_t type, const void* payload, size_t n, bool needconn = true) {
  if (!c || (needconn && !c->connopen.load())) return 0;
  NetMailboxMsg* m = MAILBOX_get(&c->mailbox);
  if (!m) return 0;
  m->type = type;
  std::memset(m->payload, 0, sizeof m->payload);
  std::memcpy(m->payload, payload, n);
  MAILBOX_post(&c->mailbox, m);
  return 1;
}
}  // namespace

int32_t CONMAN_findgames(ConmanClient* c, int32_t duration) { return post_client(c, MSG_FIND, &duration, 4); }
int32_t CONMAN_gameinfo(ConmanClient* c, const NetAddress* at) { return at ? post_client(c, MSG_INFO, at, 20) : 0; }
int32_t CONMAN_listplayers(ConmanClient* c, const NetAddress* at) {
  return at ? post_client(c, MSG_LIST, at, 20) : 0;
}
int32_t CONMAN_connect(ConmanClient* c, const NetAddress* at, int32_t timelimit, const char* password) {
  if (!c || !at || !(CONMAN_isnetwork(c->kind) || is_modem(c->kind)) || (c->linkflags.load() & 1)) return 0;
  uint8_t p[40] = {};
  std::memcpy(p, at->bytes, 20);
  if (password) std::strncpy(reinterpret_cast<char*>(p + 20), password, CONMAN_PASSWORDCHARS);
  std::memcpy(p + 36, &timelimit, 4);
  return post_client(c, MSG_CONNECT, p, sizeof p, CONMAN_isnetwork(c->kind) != 0);
}

namespace {
// A same-machine request: the channel name (refused when the link would not
// take it) and the ring size.
bool local_request(const char* name, int32_t size, uint8_t (&p)[kLocalNameBytes + 4]) {
  if (!name || std::strlen(name) >= kLocalNameBytes || MEMDATA_pipename(name, MEMDATA_SERVER, true).empty()) {
    KILN_ERROR("CONMAN_localname - channel name not usable\n");
    return false;
  }
  std::memset(p, 0, sizeof p);
  std::memcpy(p, name, std::strlen(name));
  std::memcpy(p + kLocalNameBytes, &size, 4);
  return true;
}
}  // namespace

int32_t CONMAN_hostlocalname(ConmanHost* h, const char* name, int32_t size) {
  uint8_t p[kLocalNameBytes + 4];
  if (!h || !h->running.load() || !local_request(name, size, p)) return 0;
  NetMailboxMsg* m = MAILBOX_get(&h->mailbox);
  if (!m) return 0;
  m->type = MSG_LOCAL;
  std::memset(m->payload, 0, sizeof m->payload);
  std::memcpy(m->payload, p, sizeof p);
  MAILBOX_post(&h->mailbox, m);
  return 1;
}

int32_t CONMAN_clientlocalname(ConmanClient* c, const char* name, int32_t size) {
  uint8_t p[kLocalNameBytes + 4];
  if (!c || (c->linkflags.load() & 1) || !local_request(name, size, p)) return 0;
  return post_client(c, MSG_LOCAL, p, sizeof p, false);
}
int32_t CONMAN_send(ConmanClient* c, const void* data, int32_t length) {
  if (!c || !(c->linkflags.load() & 1) || !game_message("CONMAN_send", data, length)) return 0;
  return NETDEV_send(&c->device, data, static_cast<uint32_t>(length));
}
int32_t CONMAN_sendfast(ConmanClient* c, const void* data, int32_t length) {
  if (!c || !(c->linkflags.load() & 1) || !game_message("CONMAN_sendfast", data, length)) return 0;
  return NETDEV_send(&c->device, data, static_cast<uint32_t>(length) | NET_UNSEQUENCED);
}
NetDevice* CONMAN_device(ConmanClient* c) { return c && (c->linkflags.load() & 1) ? &c->device : nullptr; }
void* CONMAN_clientuser(ConmanClient* c) { return c ? c->user : nullptr; }
void CONMAN_setsilence(ConmanClient* c, int32_t ticks) {
  if (c) c->silence.store(std::max(ticks, 0));
}

// ---- addresses, through the record's main CONN ----

namespace {

bool network_conn(const NetGuid* kind, CONN* c) { return CONMAN_isnetwork(kind) && CONN_isopen(c); }

int32_t addresstotext(const NetGuid* kind, CONN* c, const NetAddress* at, char* text, int32_t* port) {
  if (!at || !text || !network_conn(kind, c)) return 0;
  return CONN_addresstotext(c, at, text, port);
}

int32_t resolve(const NetGuid* kind, CONN* c, const char* text, int32_t port, NetAddress* out) {
  if (!text || !out) return 0;
  if (is_modem(kind)) {
    *out = NetAddress{};
    std::memcpy(out->bytes, text, strnlen(text, kNumberChars));
    return 1;
  }
  return network_conn(kind, c) ? CONN_resolve(c, text, port, out) : 0;
}

int32_t localaddress(const NetGuid* kind, CONN* c, NetAddress* out) {
  if (!out || !network_conn(kind, c) || !c->provider || !c->provider->transport.localaddress) return 0;
  *out = NetAddress{};
  c->provider->transport.localaddress(c->transport, out);
  char text[64] = {};
  int32_t port = 0;
  // Bound to every address: the machine's own address with the same port.
  if (CONN_addresstotext(c, out, text, &port) && std::strncmp(text, "0.", 2) == 0) {
    char local[64] = {};
    if (NET_localaddress(local)) CONN_resolve(c, local, port, out);
  }
  return 1;
}

int32_t compareaddress(const NetGuid* kind, CONN* c, const NetAddress* a, const NetAddress* b) {
  if (!a || !b) return 0;
  if (network_conn(kind, c)) return CONN_compareaddress(c, a, b);
  return std::memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0 ? 1 : 0;
}

}  // namespace

int32_t CONMAN_addresstotext(ConmanHost* h, const NetAddress* at, char* text, int32_t* port) {
  return h ? addresstotext(h->kind, &h->main, at, text, port) : 0;
}
int32_t CONMAN_addresstotext(ConmanClient* c, const NetAddress* at, char* text, int32_t* port) {
  return c ? addresstotext(c->kind, &c->main, at, text, port) : 0;
}
int32_t CONMAN_resolve(ConmanHost* h, const char* text, int32_t port, NetAddress* out) {
  return h ? resolve(h->kind, &h->main, text, port, out) : 0;
}
int32_t CONMAN_resolve(ConmanClient* c, const char* text, int32_t port, NetAddress* out) {
  return c ? resolve(c->kind, &c->main, text, port, out) : 0;
}
int32_t CONMAN_localaddress(ConmanHost* h, NetAddress* out) { return h ? localaddress(h->kind, &h->main, out) : 0; }
int32_t CONMAN_localaddress(ConmanClient* c, NetAddress* out) { return c ? localaddress(c->kind, &c->main, out) : 0; }
int32_t CONMAN_compareaddress(ConmanHost* h, const NetAddress* a, const NetAddress* b) {
  return h ? compareaddress(h->kind, &h->main, a, b) : 0;
}
int32_t CONMAN_compareaddress(ConmanClient* c, const NetAddress* a, const NetAddress* b) {
  return c ? compareaddress(c->kind, &c->main, a, b) : 0;
}
int32_t CONMAN_broadcast(ConmanHost* h, const void* data, int32_t length) {
  return h && network_conn(h->kind, &h->main) && data && length > 0 ? CONN_broadcast(&h->main, data, length) : 0;
}
int32_t CONMAN_broadcast(ConmanClient* c, const void* data, int32_t length) {
  return c && network_conn(c->kind, &c->main) && data && length > 0 ? CONN_broadcast(&c->main, data, length) : 0;
}
int32_t CONMAN_clientlocalinfo(ConmanClient* c, void* out) {
  return c && network_conn(c->kind, &c->main) ? CONN_localinfo(&c->main, out) : 0;
}
