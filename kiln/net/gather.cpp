/*
 * Finds, hosts and joins games over a datagram transport and carries link frames between players.
 * Arrivals enter through LINE_dispatch: a source with an open line goes to that line's pump, the
 * rest to GATHER_dispatch, which acts on a one-letter type. A client call places a request from
 * its own stack on the CONN, resends its message and waits until a dispatch fills it in. A server
 * keeps its players in slots marked by a bit mask, and GATHER_tick expires silent ones. Dispatches
 * can run on other threads, so a server or request is unpublished before its memory goes.
 */
#include "kiln/net/gather.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/lowtimer.h"
#include "kiln/net/dgram.h"
#include "kiln/net/llpacket.h"
#include "kiln/net/packet.h"
#include "kiln/net/tcp.h"

namespace {

// The contents count only while the slot's bit in slotmask is set; freeing a slot clears the bit
// and leaves the old record behind. number is the index plus one.
struct Slot {
  NetPeerInfo peer;
  std::atomic<int32_t> countdown;
  int32_t number;
};

// One calloc block, with the slot array running past the end of the struct, released with free.
// The zeroed block means that no slot is taken, the server is open and the password is terminated
// after its 16 characters.
struct GatherServer {
  CONN* conn;
  std::atomic<int32_t> closed;
  char gameid[GATHER_GAMEIDBYTES];
  char password[17];
  int32_t (*joined)(CONN* conn, const NetPeerInfo* peer);
  std::atomic<uint32_t> slotmask;
  NetGameDesc desc;
  int32_t slots;  // player limit - 1
  Slot slot[1];   // slots entries follow
};

// Lives on the waiting caller's stack and is shared through c->request, so a CONN carries one at a
// time. An id of 0 marks a game search, or a player request that was already answered. A nonzero
// result ends the wait in run_request.
struct GatherRequest {
  std::atomic<uint32_t> id;
  std::atomic<int32_t> result;
  uint32_t mask;
  CONN* conn;
  void (*found)(CONN* conn, const NetAddress* at, const NetGameDesc* desc);
  int32_t players;  // of the last game found
  void (*player)(CONN* conn, const NetPeerInfo* peer);
  NetGameDesc desc;
  std::atomic<uint8_t> dropped;
};

struct Line {
  NetDevice* device;
  CONN* conn;
  NetAddress peer;
};

std::atomic<int64_t> g_ignored{0};

// The shortest datagram of each gathering message that dispatch reads.
int32_t MinimumLength(uint8_t type) {
  switch (type) {
    case 'w': return 1;
    case 'r': return 4;
    case 'd': return GATHER_INFOBYTES;
    case 'g': case 'p': case '?': return GATHER_PLAYERREQBYTES;
    case 'j': return GATHER_JOINBYTES;
    case 'a': return GATHER_ANSWERBYTES;
    default: return 0;
  }
}

std::recursive_mutex g_linelock;  // held while a line's pump runs, which may dispatch
Line g_lines[GATHER_LINES];
int32_t g_linecount = 0;

std::mutex g_connlock;  // the open gathering CONNs
std::vector<CONN*> g_open;
std::atomic<uint32_t> g_requestid{1};
// Per thread, because the found callback runs on the dispatching thread: GATHER_foundplayers
// called from inside it gives the count for the game being reported, whatever other threads
// dispatch.
thread_local int32_t t_foundplayers = 0;

// Words of a CONN and a line that other threads (the datagram receive
// thread, the packet layers' threads, the gathering timer) read while the
// owner changes them.
template <class V>
V ld(const V& v) {
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
template <class V>
void st(V& v, V x) {
  __atomic_store_n(&v, x, __ATOMIC_RELEASE);
}
void* tr(CONN* c) { return ld(c->transport); }

// The server's address, the game description and the game id change while
// the receive thread answers with them: copies go under this lock, which
// is held for nothing else.
std::mutex g_statelock;

NetAddress server_address(CONN* c) {
  std::lock_guard<std::mutex> h(g_statelock);
  return c->serveraddress;
}
void set_server_address(CONN* c, const NetAddress& at) {
  std::lock_guard<std::mutex> h(g_statelock);
  c->serveraddress = at;
}

const NetTransportOps& T(CONN* c) { return c->provider->transport; }
GatherServer* server_of(CONN* c) { return static_cast<GatherServer*>(__atomic_load_n(&c->server, __ATOMIC_SEQ_CST)); }

// A dispatch counts itself on the CONN before it looks at the server or the
// request; whoever takes one away (and frees it, or lets it go out of
// scope) waits until no dispatch that may have seen it still runs.
thread_local CONN* t_dispatching = nullptr;

// outer brings back the previous CONN when dispatches nest, so that after an inner one ends,
// settle still knows this thread is inside the outer one and does not wait for itself.
struct Dispatching {
  CONN* c;
  CONN* outer;
  explicit Dispatching(CONN* conn) : c(conn), outer(t_dispatching) {
    c->dispatching.fetch_add(1);
    t_dispatching = c;
  }
  ~Dispatching() {
    t_dispatching = outer;
    c->dispatching.fetch_sub(1);
  }
  Dispatching(const Dispatching&) = delete;
  Dispatching& operator=(const Dispatching&) = delete;
};

void settle(CONN* c) {
  if (t_dispatching == c) return;  // called from inside a dispatch: it is this thread's own
  while (c->dispatching.load() != 0) std::this_thread::yield();
}

// The pointer is cleared before the count is read, while a dispatch raises the count before it
// loads the pointer. With sequentially consistent operations a dispatch either sees null or is
// seen by settle; weaker ordering would let the two miss each other.
void unpublish_server(CONN* c) {
  __atomic_store_n(&c->server, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST);
  settle(c);
}
void unpublish_request(CONN* c) {
  __atomic_store_n(&c->request, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST);
  settle(c);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

bool same(CONN* c, const NetAddress* a, const NetAddress* b) {
  return T(c).compare ? T(c).compare(tr(c), a, b) != 0 : std::memcmp(a, b, 20) == 0;
}
bool from_server(CONN* c, const NetAddress* from) {
  const NetAddress server = server_address(c);
  return same(c, from, &server);
}

int32_t send_to(CONN* c, const NetAddress* to, uint8_t type, const void* data, int32_t length) {
  return tr(c) && T(c).sendto ? T(c).sendto(tr(c), to, type, data, length) : 0;
}

// The CONN's open line count, read without the line table's lock (a
// dispatch may run under a packet layer's lock).
int32_t lines_of(CONN* c) { return __atomic_load_n(&c->lines, __ATOMIC_ACQUIRE); }

bool has_line(CONN* c, const NetAddress* peer) {
  std::lock_guard<std::recursive_mutex> h(g_linelock);
  for (int32_t i = 0; i < g_linecount; ++i)
    if (g_lines[i].conn == c && same(c, &g_lines[i].peer, peer)) return true;
  return false;
}

void free_slot(GatherServer* s, int32_t i) { s->slotmask.fetch_and(~(1u << i)); }

// A lookup also restarts the slot's countdown, so calling it stands for having heard from that
// player. The '*' and '=' cases call it for this effect alone. Returns -1 for an address without a
// slot.
int32_t find_slot(CONN* c, GatherServer* s, const NetAddress* at) {
  const uint32_t mask = s->slotmask.load();
  for (int32_t i = 0; i < s->slots; ++i) {
    if (!(mask >> i & 1) || !same(c, &s->slot[i].peer.address, at)) continue;
    s->slot[i].countdown.store(GATHER_ALIVE);
    return i;
  }
  return -1;
}

int32_t used_slots(uint32_t mask) { return __builtin_popcount(mask); }

// Offsets: request id 0, own address 4, session 24, description 40, slot mask 108, with numbers
// high byte first. decode_info reads the same offsets, so the two must change together.
void encode_info(CONN* c, GatherServer* s, uint32_t id, uint8_t out[GATHER_INFOBYTES]) {
  std::memset(out, 0, GATHER_INFOBYTES);
  put32(out, id);
  std::memcpy(out + 4, c->self.address.bytes, 20);
  const uint8_t* g = c->session.bytes;
  // The session's leading fields are stored low byte first and are put together before writing:
  // stored bytes 78 56 34 12 mean 0x12345678 and go out as 12 34 56 78.
  put32(out + 24, uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24);
  put16(out + 28, uint16_t(g[4] | g[5] << 8));
  put16(out + 30, uint16_t(g[6] | g[7] << 8));
  std::memcpy(out + 32, g + 8, 8);
  NetGameDesc desc;
  {
    std::lock_guard<std::mutex> h(g_statelock);
    desc = s->desc;
  }
  // Copying 31 bytes leaves offset 71 zero, so the name is terminated inside its 32 bytes.
  std::memcpy(out + 40, desc.name, 31);
  std::memcpy(out + 72, desc.bytes, 4);
  put16(out + 76, desc.words[0]);
  put16(out + 78, desc.words[1]);
  put32(out + 80, desc.dwords[0]);
  put32(out + 84, desc.dwords[1]);
  put32(out + 88, desc.playerlimit);
  put32(out + 108, s->slotmask.load());
}

void decode_info(const uint8_t* in, NetGameDesc* desc, uint32_t* mask) {
  NetGameDesc d{};
  std::memcpy(d.name, in + 40, 31);
  std::memcpy(d.bytes, in + 72, 4);
  d.words[0] = uint16_t(in[76] << 8 | in[77]);
  d.words[1] = uint16_t(in[78] << 8 | in[79]);
  d.dwords[0] = be32(in + 80);
  d.dwords[1] = be32(in + 84);
  d.playerlimit = be32(in + 88);
  *desc = d;
  *mask = be32(in + 108);
}

void gather_task() { GATHER_tick(); }

// The gathering timer task runs while a gathering CONN is open.  It is
// registered under a lock of its own: the low timer runs the task (which
// takes the CONN list's lock) under the timer's lock, so the CONN list's
// lock is never held while registering.
std::mutex g_tasklock;
bool g_taskon = false;  // under g_tasklock

// Both callers hold g_tasklock from the list change through this call, so g_taskon stays in step
// with the list: the task is added with the first open CONN and removed after the last.
void update_task() {
  bool any;
  {
    std::lock_guard<std::mutex> h(g_connlock);
    any = !g_open.empty();
  }
  if (any && !g_taskon) LOWTIMER_add(gather_task);
  if (!any && g_taskon) LOWTIMER_remove(gather_task);
  g_taskon = any;
}

// Runs a request: sends until answered or the timeout passes.
int32_t run_request(CONN* c, GatherRequest* r, uint8_t type, uint8_t* message, int32_t length, int32_t timeout) {
  // A new id for each run lets dispatch reject answers to earlier runs, while resends keep the id,
  // so a late answer to the first send still counts. Id and result are set before the request is
  // published, because an answer may be matched from then on.
  const uint32_t id = g_requestid.fetch_add(1);
  r->id.store(id);
  r->result.store(0);
  put32(message, id);
  __atomic_store_n(&c->request, static_cast<void*>(r), __ATOMIC_SEQ_CST);
  const int32_t end = NET_ticks() + timeout;
  while (NET_ticks() - end < 0 && r->result.load() == 0) {
    const NetAddress server = server_address(c);
    const int32_t sent = send_to(c, &server, type, message, length);
    // A queued send gets CONNgatherretry ticks to be answered; one that was not accepted is tried
    // again after a single tick.
    int32_t wait = sent ? std::max<int32_t>(1, CONNgatherretry.load()) : 1;
    while (wait-- > 0 && r->result.load() == 0 && NET_ticks() - end < 0)
      if (NET_waittick() < 0) {
        unpublish_request(c);
        return r->result.load();
      }
  }
  // The request is on the caller's stack, so no dispatch may still hold it on return. Reading
  // result afterwards also counts an answer that a dispatch was just finishing.
  unpublish_request(c);
  return r->result.load();
}

// True for a client only. A server sets serveralive as well, so the second test keeps a host from
// passing as a member of its own game.
bool joined(CONN* c) { return ld(c->serveralive) != 0 && !ld(c->server); }

void leave_state(CONN* c) {
  st(c->keepalive, 0);
  st(c->serveralive, 0);
}

int32_t gather_leave(CONN* c);

// A player's connect record as any asker of the player list may see it:
// the identity text without what follows its first '~' (a sign-on's extra
// text, such as an account password, is never handed out).
NetPeerInfo public_peer(const NetPeerInfo& peer) {
  NetPeerInfo shown = peer;
  char* cut = static_cast<char*>(std::memchr(shown.longname, '~', sizeof shown.longname));
  // The rest of the field is cleared, not just cut with one zero, because the record is encoded
  // for sending: "player1~extra" becomes "player1" followed by zeros.
  if (cut) std::memset(cut, 0, size_t(shown.longname + sizeof shown.longname - cut));
  shown.longname[sizeof shown.longname - 1] = 0;
  return shown;
}

int32_t gather_open(CONN* c, const NetGuid* session, const NetGuid*, int32_t port, const char* longname,
                    const char* shortname) {
  if (!c->provider || !T(c).init || !T(c).open) return 0;
  {
    std::lock_guard<std::mutex> h(g_connlock);
    if (g_open.empty() && !T(c).init()) return 0;
  }
  st(c->transport, T(c).open(port, c, LINE_dispatch));
  if (!tr(c)) return 0;
  T(c).localaddress(tr(c), &c->self.address);
  st(c->open, 1);
  if (session) c->session = *session;
  std::memset(c->self.longname, 0, sizeof c->self.longname);
  std::memset(c->self.shortname, 0, sizeof c->self.shortname);
  if (longname) std::strncpy(c->self.longname, longname, 51);
  if (shortname) std::strncpy(c->self.shortname, shortname, 19);
  std::lock_guard<std::mutex> t(g_tasklock);
  {
    std::lock_guard<std::mutex> h(g_connlock);
    g_open.push_back(c);
  }
  update_task();
  return 250;
}

int32_t gather_close(CONN* c) {
  if (!tr(c)) return 1;
  if (ld(c->server) || ld(c->serveralive)) gather_leave(c);
  st(c->open, 0);
  // Clearing open makes line_isopen return 0, by which the users of the links can tell that they
  // should close. The lines need the transport, so it is kept until they are gone, for at most
  // 100000 rounds.
  for (int32_t guard = 0; lines_of(c) > 0 && guard < 100000; ++guard)
    if (NET_waittick() < 0) break;
  {
    // GATHER_tick holds g_connlock for its whole pass. Once the CONN is off the list, no tick can
    // still be using the transport that is closed next.
    std::lock_guard<std::mutex> t(g_tasklock);
    {
      std::lock_guard<std::mutex> h(g_connlock);
      g_open.erase(std::remove(g_open.begin(), g_open.end(), c), g_open.end());
    }
    update_task();
  }
  T(c).close(tr(c));
  st(c->transport, static_cast<void*>(nullptr));
  return 1;
}

int32_t gather_findgames(CONN* c, void (*found)(CONN*, const NetAddress*, const NetGameDesc*), int32_t duration,
                         intptr_t) {
  if (!tr(c)) return 0;
  GatherRequest r{};
  r.conn = c;
  r.found = found;
  // id stays 0, which dispatch reads as a search that takes any number of replies. Publishing
  // before the query goes out keeps a quick answer from being missed.
  __atomic_store_n(&c->request, static_cast<void*>(&r), __ATOMIC_SEQ_CST);
  char id[GATHER_GAMEIDBYTES];
  GATHER_gameid(&c->session, id);
  bool sent = false;
  const int32_t end = NET_ticks() + duration;
  while (NET_ticks() - end < 0 && !r.dropped.load()) {
    // The query is repeated only until the transport accepts it once; the remaining duration is
    // spent listening. The return value says whether it was sent, not whether a game was found.
    if (!sent) sent = T(c).query && T(c).query(tr(c), id) != 0;
    if (NET_waittick() < 0) break;
  }
  if (sent && T(c).endquery) T(c).endquery(tr(c));
  unpublish_request(c);
  return sent ? 1 : 0;
}

// Joining the current server again returns 1 at once; joining another leaves the current one
// first. Otherwise the result is 0 when no answer came in time, or the status from the 'a' reply,
// so callers should compare it with GATHER_JOINED.
int32_t gather_join(CONN* c, const NetAddress* at, const char* password) {
  if (!tr(c) || !at) return 0;
  if (joined(c)) {
    const NetAddress server = server_address(c);
    if (same(c, at, &server)) return 1;
    gather_leave(c);
  }
  uint8_t m[GATHER_JOINBYTES] = {};
  // Layout: id at 0, written by run_request, server address at 4, password at 24 and own record at
  // 40. A 16-character password fills its field without a terminator, which is why the server
  // compares with a limit of 16.
  std::memcpy(m + 4, at->bytes, 20);
  if (password) std::strncpy(reinterpret_cast<char*>(m + 24), password, 16);
  NETPEERINFO_encode(&c->self, m + 40);
  // Must precede the run: run_request sends to this address, and dispatch accepts an 'a' only from
  // it.
  set_server_address(c, *at);
  GatherRequest r{};
  r.conn = c;
  return run_request(c, &r, 'j', m, GATHER_JOINBYTES, 2 * NET_rate());
}

// Naming a server overwrites the stored server address, which a joined CONN needs to recognize its
// own server, so an explicit address is refused while joined. A null address means the joined
// server.
bool target_ok(CONN* c, const NetAddress* at) {
  if (at) {
    if (joined(c)) return false;
    set_server_address(c, *at);
    return true;
  }
  return joined(c);
}

int32_t gather_gameinfo(CONN* c, const NetAddress* at, NetGameDesc* out) {
  if (!tr(c) || !target_ok(c, at)) return 0;
  uint8_t m[GATHER_INFOBYTES] = {};
  GatherRequest r{};
  r.conn = c;
  const int32_t ok = run_request(c, &r, 'r', m, GATHER_INFOBYTES, 2 * NET_rate());
  if (ok && out) *out = r.desc;
  return ok ? 1 : 0;
}

int32_t gather_listplayers(CONN* c, const NetAddress* at, void (*player)(CONN*, const NetPeerInfo*)) {
  if (!tr(c)) return 0;
  GatherServer* s = server_of(c);
  // A host lists its own game without using the network and returns the number of records, its own
  // included. The remote path below returns 1 or 0 instead.
  if (s && at && same(c, at, &c->self.address)) {
    int32_t calls = 0;
    if (player) player(c, &c->self);
    ++calls;
    const uint32_t mask = s->slotmask.load();
    for (int32_t i = 0; i < s->slots; ++i)
      if (mask >> i & 1) {
        if (player) player(c, &s->slot[i].peer);
        ++calls;
      }
    return calls;
  }
  if (!target_ok(c, at)) return 0;
  GatherRequest r{};
  r.conn = c;
  uint8_t info[GATHER_INFOBYTES] = {};
  if (!run_request(c, &r, 'r', info, GATHER_INFOBYTES, 2 * NET_rate())) return 0;
  const uint32_t mask = r.mask;
  r.player = player;
  int32_t answered = 1;
  // Index -1 asks for the server's own record, then each set bit is asked for: mask 5 requests -1,
  // 0 and 2. A '?' for a slot vacated in the meantime counts as answered, so the walk goes on; a
  // timeout ends it.
  for (int32_t index = -1; index < 31 && answered && !r.dropped.load(); ++index) {
    if (index >= 0 && !(mask >> index & 1)) continue;
    uint8_t m[GATHER_PLAYERREQBYTES] = {};
    std::memcpy(m + 4, server_address(c).bytes, 20);
    put32(m + 24, uint32_t(index));
    answered = run_request(c, &r, 'g', m, GATHER_PLAYERREQBYTES, 2 * NET_rate());
  }
  return answered ? 1 : 0;
}

int32_t gather_createserver(CONN* c, const NetGameDesc* desc, const char* password,
                            int32_t (*joincb)(CONN*, const NetPeerInfo*)) {
  if (!tr(c) || !desc) return 0;
  if (joined(c)) gather_leave(c);
  if (ld(c->server)) return 0;
  const int32_t limit = NETGAMEDESC_players(desc);
  const int32_t slots = std::max(limit - 1, 1);
  // The host takes one place without a slot, so a limit of 8 gives 7 slots.
  const size_t bytes = sizeof(GatherServer) + sizeof(Slot) * static_cast<size_t>(slots);
  GatherServer* s = static_cast<GatherServer*>(std::calloc(1, bytes));
  if (!s) return 0;
  s->conn = c;
  s->desc = *desc;
  if (s->desc.playerlimit == 0) s->desc.playerlimit = 32;
  s->slots = limit - 1;
  s->joined = joincb;
  if (password) std::strncpy(s->password, password, 16);
  GATHER_gameid(&c->session, s->gameid);
  st(c->keepalive, GATHER_KEEPALIVE);
  set_server_address(c, c->self.address);
  st(c->serveralive, GATHER_ALIVE);
  if (T(c).advertise && !T(c).advertise(tr(c), s->gameid)) {
    std::free(s);
    leave_state(c);
    return 0;
  }
  // Published last, so another thread's dispatch sees either no server or a complete one. For the
  // same reason the failure path above can free the block without waiting for dispatches.
  st(c->server, static_cast<void*>(s));
  return 1;
}

int32_t gather_setdescription(CONN* c, const NetGameDesc* desc) {
  GatherServer* s = server_of(c);
  if (!s || !desc) return 0;
  std::lock_guard<std::mutex> h(g_statelock);
  const uint32_t limit = s->desc.playerlimit;
  s->desc = *desc;
  s->desc.playerlimit = limit;  // the slot table keeps its size
  return 1;
}

// Closing ends the advertisement and makes dispatch ignore 'w' and 'j', but players keep their
// slots and the tick stops counting them down. With freeflag the block is released too, after
// unpublish_server has dealt with dispatches that may hold the pointer.
int32_t gather_closeserver(CONN* c, int32_t freeflag) {
  GatherServer* s = server_of(c);
  if (!s) return 0;
  if (!s->closed.load()) {
    if (T(c).unadvertise) T(c).unadvertise(tr(c), s->gameid);
    std::lock_guard<std::mutex> h(g_statelock);
    std::memset(s->gameid, 0, sizeof s->gameid);
    s->closed.store(1);
  }
  if (freeflag) {
    unpublish_server(c);
    std::free(s);
  }
  return 1;
}

int32_t gather_reopenserver(CONN* c) {
  GatherServer* s = server_of(c);
  if (!s || !s->closed.load()) return 0;
  char id[GATHER_GAMEIDBYTES];
  GATHER_gameid(&c->session, id);
  if (T(c).advertise && !T(c).advertise(tr(c), id)) return 0;
  {
    std::lock_guard<std::mutex> h(g_statelock);
    std::memcpy(s->gameid, id, sizeof id);
  }
  s->closed.store(0);
  // No '*' went out while the server was closed. A keepalive of 1 makes the next tick with players
  // send a round, and full countdowns give them time to answer it.
  st(c->keepalive, 1);
  for (int32_t i = 0; i < s->slots; ++i) s->slot[i].countdown.store(GATHER_ALIVE);
  return 1;
}

int32_t gather_leave(CONN* c) {
  if (ld(c->serveralive) == 0 && !ld(c->server)) return 1;
  uint8_t m[24];
  const uint32_t seq = g_requestid.fetch_add(1);
  std::memcpy(m, &seq, 4);  // host byte order, unread by receivers
  const NetAddress server = server_address(c);
  std::memcpy(m + 4, server.bytes, 20);
  if (GatherServer* s = server_of(c)) {
    if (!s->closed.load() && T(c).unadvertise) T(c).unadvertise(tr(c), s->gameid);
    // Clearing the mask leaves the slot records in place, so the addresses can still be read for
    // the 'b' messages. A host tells each of its players; a client tells only its server.
    const uint32_t mask = s->slotmask.exchange(0);
    for (int32_t i = 0; i < s->slots; ++i)
      if (mask >> i & 1) send_to(c, &s->slot[i].peer.address, 'b', m, 24);
    unpublish_server(c);
    std::free(s);
  } else {
    send_to(c, &server, 'b', m, 24);
  }
  leave_state(c);
  return 1;
}

int32_t gather_openlink(CONN* c, NetDevice* device, int32_t limit, uint32_t flags) {
  // A zero low byte in flags picks UNRELY_ops whatever the higher bits say; only otherwise does
  // NETLINK_RELIABLE decide.
  const NetDeviceOps* ops = (flags & 0xFF) == 0 ? &UNRELY_ops : (flags & NETLINK_RELIABLE) ? &PACKET_ops : &LLPACKET_ops;
  const int32_t rate = NET_rate();
  // Intervals left at 0 get defaults scaled from the rate: a rate of 60 gives 2, 4 and 4. A rate
  // of 10 would divide down to 0, so each is held at 1 or more.
  if (!device->ackinterval) device->ackinterval = static_cast<uint16_t>(std::max(1, rate / 30));
  if (!device->nakinterval) device->nakinterval = static_cast<uint16_t>(std::max(1, rate / 15));
  if (!device->rtxinterval) device->rtxinterval = static_cast<uint16_t>(std::max(1, rate / 15));
  device->kind = NETKIND_DATAGRAM;
  device->conn = c;
  return NETDEV_open(device, ops, &GATHER_lineops, limit, flags) ? 1 : 0;
}

int32_t gather_localinfo(CONN*, void*) { return 0; }
int32_t gather_setreceive(CONN* c, NetConnReceive receive) {
  c->receive = receive;
  return 1;
}
int32_t gather_broadcast(CONN* c, const void* data, int32_t length) { return send_to(c, nullptr, '<', data, length); }

// ---- the datagram line ----

using Arrived = void (*)(NetDevice*);

void discard_frames(CONN* c, const NetAddress* peer) {
  if (tr(c) && T(c).discard) T(c).discard(tr(c), peer, '=');
}

// linestate is 0 when closed, -1 when open with no frame read yet, and 1 after the first frame.
// arrived is kept in lineword[0], from where LINE_dispatch calls it.
int32_t line_open(NetDevice* d, void (*arrived)(NetDevice*)) {
  d->lineword[0] = reinterpret_cast<uintptr_t>(arrived);
  CONN* c = d->conn;
  if (!c || !tr(c)) {
    st(d->linestate, intptr_t{0});
    return 0;
  }
  // Frames still waiting from an earlier link with this peer would otherwise be read as part of
  // the new one.
  discard_frames(c, &d->peer);
  {
    std::lock_guard<std::recursive_mutex> h(g_linelock);
    if (g_linecount >= GATHER_LINES) {
      st(d->linestate, intptr_t{0});
      return KILN_ERROR("LINE_open - ALL %d DATAGRAM LINES ARE OPEN.\n", GATHER_LINES);
    }
    g_lines[g_linecount++] = {d, c, d->peer};
  }
  __atomic_fetch_add(&c->lines, 1, __ATOMIC_ACQ_REL);
  st(d->linestate, intptr_t{-1});
  return 1;
}

void line_close(NetDevice* d) {
  CONN* c = d->conn;
  bool had = false;
  {
    // LINE_dispatch holds this lock while a pump uses the device, so once the entry is gone no
    // other thread's pump is running on it. had keeps a repeated close from lowering the CONN's
    // line count twice.
    std::lock_guard<std::recursive_mutex> h(g_linelock);
    for (int32_t i = 0; i < g_linecount; ++i)
      if (g_lines[i].device == d) {
        std::memmove(&g_lines[i], &g_lines[i + 1], sizeof(Line) * static_cast<size_t>(g_linecount - i - 1));
        --g_linecount;
        had = true;
        break;
      }
  }
  if (had && c) {
    __atomic_fetch_sub(&c->lines, 1, __ATOMIC_ACQ_REL);
    discard_frames(c, &d->peer);
  }
  st(d->linestate, intptr_t{0});
}

int32_t line_isopen(NetDevice* d) { return ld(d->linestate) != 0 && d->conn && ld(d->conn->open) ? 1 : 0; }
int32_t line_txroom(NetDevice* d) {
  CONN* c = d->conn;
  // Room for one frame is offered only when nothing is queued, which leaves send buffers for the
  // gathering messages that share them.
  return c && tr(c) && T(c).sendidle && T(c).sendidle(tr(c)) ? 258 : 0;
}
int32_t line_rxavail(NetDevice* d) {
  CONN* c = d->conn;
  // An upper bound, since waiting datagrams of any type and source count: 3 of them give 774 even
  // if none is a frame for this line.
  return c && tr(c) && T(c).pending ? 258 * T(c).pending(tr(c)) : 0;
}

int32_t line_read(NetDevice* d, void* buffer, int32_t size) {
  CONN* c = d->conn;
  if (!c || !tr(c)) return 0;
  for (;;) {
    NetAddress from = d->peer;
    uint8_t type = '=';
    uint8_t data[DGRAM_MAXDATA];
    // This returns anything but '=' frames of other peers, so gathering messages turn up here, are
    // dispatched, and the search for a frame goes on. Frames are dispatched as well, which
    // refreshes the sender's countdown.
    int32_t n = T(c).recvfrom(tr(c), &from, &type, data, sizeof data);
    if (!type) return 0;
    int32_t more = 1;
    GATHER_dispatch(c, &from, type, data, n, &more);
    // '!' is the refusal of a 'q'. The address is checked because a '!' from any source can be
    // returned here, and only the peer's own may end this device.
    if (type == '!' && same(c, &from, &d->peer)) {
      d->alive.store(0);
      return 0;
    }
    if (type == '=') {
      if (ld(d->linestate) != 0) st(d->linestate, intptr_t{1});
      n = std::min(n, size);
      std::memcpy(buffer, data, static_cast<size_t>(n));
      return n;
    }
  }
}

int32_t line_write(NetDevice* d, const void* data, int32_t length) {
  CONN* c = d->conn;
  if (!c || !tr(c)) return 0;
  // Until the first frame has been read, each write sends a 'q' first, so a lost one is made good
  // by the next write. If the 'q' cannot be queued, the frame is not sent either.
  if (ld(d->linestate) == -1 && !send_to(c, &d->peer, 'q', nullptr, 0)) return 0;
  return send_to(c, &d->peer, '=', data, length) ? length : 0;
}

}  // namespace

const NetLineOps GATHER_lineops{line_open, line_close, line_isopen, line_txroom, line_rxavail, line_read,
                                line_write, 258, 173, 1};

const NetConnOps GATHER_connops{0,
                                nullptr,
                                gather_open,
                                gather_close,
                                gather_findgames,
                                gather_join,
                                gather_gameinfo,
                                gather_createserver,
                                gather_setdescription,
                                gather_closeserver,
                                gather_reopenserver,
                                gather_leave,
                                gather_listplayers,
                                NET_killplayer,
                                gather_openlink,
                                gather_localinfo,
                                GATHER_dispatch,
                                gather_setreceive,
                                gather_broadcast};

void GATHER_gameid(const NetGuid* session, char out[GATHER_GAMEIDBYTES]) {
  const uint8_t* g = session->bytes;
  std::memset(out, 0, GATHER_GAMEIDBYTES);
  // g[3] is converted to unsigned before the shift, because a byte of 0x80 or more shifted by 24
  // would overflow int.
  std::snprintf(out, GATHER_GAMEIDBYTES, "BMGAME:%08x.%04x%04x.%02x%02x%02x%02x.%02x%02x%02x%02x",
                unsigned(g[0] | g[1] << 8 | g[2] << 16) | unsigned(g[3]) << 24, unsigned(g[4] | g[5] << 8),
                unsigned(g[6] | g[7] << 8), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

void GATHER_tick() {
  std::lock_guard<std::mutex> h(g_connlock);
  for (CONN* c : g_open) {
    if (!tr(c)) continue;
    // Counting the pass as a dispatch keeps the server block alive: a thread that wants to free it
    // waits in settle until this iteration ends.
    const Dispatching counted(c);
    GatherServer* s = server_of(c);
    if (!s) {
      // A client's countdown runs only while it has no open line. A '*' from the server refills
      // it; at 0 joined() turns false.
      if (lines_of(c) == 0 && ld(c->serveralive) > 0) st(c->serveralive, ld(c->serveralive) - 1);
      continue;
    }
    if (s->closed.load() || s->slotmask.load() == 0) continue;
    bool round = false;
    if (ld(c->keepalive) < 2) {
      st(c->keepalive, GATHER_KEEPALIVE);
      round = true;
    } else {
      st(c->keepalive, ld(c->keepalive) - 1);
    }
    for (int32_t i = 0; i < s->slots; ++i) {
      if (!(s->slotmask.load() >> i & 1)) continue;
      // fetch_sub returns the old value. A slot at 1 drops to 0 and lasts through this tick; the
      // next tick reads 0 and frees it.
      if (s->slot[i].countdown.fetch_sub(1) <= 0) {
        free_slot(s, i);
        continue;
      }
      if (round) send_to(c, &s->slot[i].peer.address, '*', nullptr, 0);
    }
  }
}

int32_t NET_killplayer(CONN* c, const NetAddress* at) {
  GatherServer* s = c ? server_of(c) : nullptr;
  if (!s) return KILN_ERROR("NET_killplayer - ONLY THE GAME SERVER MAY CALL killnetplayer.\n");
  const int32_t i = at ? find_slot(c, s, at) : -1;
  if (i >= 0) {
    // Sent before the slot is freed, because the address is read from the slot. An address without
    // a slot is passed over silently.
    send_to(c, &s->slot[i].peer.address, 'K', nullptr, 0);
    free_slot(s, i);
  }
  return 0;
}

uint32_t GATHER_slotmask(CONN* c) {
  GatherServer* s = c ? server_of(c) : nullptr;
  return s ? s->slotmask.load() : 0;
}

int32_t GATHER_foundplayers() { return t_foundplayers; }

int32_t GATHER_linecount() {
  std::lock_guard<std::recursive_mutex> h(g_linelock);
  return g_linecount;
}

void LINE_dispatch(CONN* c, const NetAddress* from) {
  {
    // Held while the pump runs, so line_close on another thread cannot pull the device away. The
    // lock is recursive because the pump may dispatch, and has_line takes it again.
    std::lock_guard<std::recursive_mutex> h(g_linelock);
    for (int32_t i = 0; i < g_linecount; ++i) {
      if (g_lines[i].conn != c || !same(c, &g_lines[i].peer, from)) continue;
      NetDevice* d = g_lines[i].device;
      Arrived arrived = reinterpret_cast<Arrived>(d->lineword[0]);
      if (arrived) arrived(d);
      return;
    }
  }
  if (!tr(c)) return;
  // Each pass takes the newest waiting datagram that is not an '=' from another source, so one
  // call may handle several senders. The bound of 16 keeps a steady stream from holding the thread
  // here.
  for (int32_t guard = 0; guard < DGRAM_BUFFERS * 2; ++guard) {
    NetAddress source = *from;
    uint8_t type = '=';
    uint8_t data[GATHER_INFOBYTES];
    const int32_t n = T(c).recvfrom(tr(c), &source, &type, data, sizeof data);
    if (!type) return;
    int32_t more = 1;
    GATHER_dispatch(c, &source, type, data, n, &more);
  }
}

int32_t GATHER_dispatch(CONN* c, const NetAddress* from, uint8_t type, const void* raw, int32_t length,
                        int32_t* more) {
  if (!c || !from || length < 0) return 0;
  const Dispatching counted(c);
  GatherRequest local{};
  void* const pending = __atomic_load_n(&c->request, __ATOMIC_SEQ_CST);
  // With no request pending the zeroed local one takes its place: its id of 0 and null callbacks
  // make the reply cases break out without separate null tests.
  GatherRequest* p = pending ? static_cast<GatherRequest*>(pending) : &local;
  const uint8_t* m = static_cast<const uint8_t*>(raw);
  GatherServer* s = server_of(c);
  // This only counts. A short message still enters the switch, where the cases that read its data
  // check the length themselves.
  if (length < MinimumLength(type)) g_ignored.fetch_add(1);
  switch (type) {
    case 'w': {
      if (!s || s->closed.load() || length < 1) break;
      char id[33] = {};
      std::memcpy(id, m, static_cast<size_t>(std::min(length, 32)));
      {
        std::lock_guard<std::mutex> h(g_statelock);
        if (std::strncmp(id, s->gameid, 32) != 0) break;
      }
      uint8_t out[GATHER_INFOBYTES];
      encode_info(c, s, 0, out);
      send_to(c, from, 'd', out, GATHER_INFOBYTES);
      break;
    }
    case 'r':
      if (s && length >= 4) {
        uint8_t out[GATHER_INFOBYTES];
        encode_info(c, s, be32(m), out);
        send_to(c, from, 'd', out, GATHER_INFOBYTES);
      }
      break;
    case 'd': {
      if (length < GATHER_INFOBYTES) break;
      const uint32_t id = be32(m);
      // A search takes any 'd' with id 0 from any address. An info request takes only its own
      // nonzero id, and only from the server it asked.
      const bool findreply = id == 0 && p->id.load() == 0 && p->found && !p->dropped.load();
      const bool inforeply = !p->found && p->id.load() != 0 && id == p->id.load() && from_server(c, from);
      if (!findreply && !inforeply) break;
      if (joined(c) && !p->found) st(c->keepalive, GATHER_KEEPALIVE);
      decode_info(m, &p->desc, &p->mask);
      // The set bits are the players in slots, and the host is added: mask 5 gives 3.
      p->players = used_slots(p->mask) + 1;
      if (findreply) {
        t_foundplayers = p->players;
        p->found(c, from, &p->desc);
      }
      p->result.store(1);
      break;
    }
    case 'g': {
      if (!s || length < GATHER_PLAYERREQBYTES) break;
      const int32_t index = static_cast<int32_t>(be32(m + 24));
      uint8_t out[GATHER_PLAYERBYTES] = {};
      std::memcpy(out, m, GATHER_PLAYERREQBYTES);
      if (index == -1) {
        NetPeerInfo shown = public_peer(c->self);
        NETPEERINFO_encode(&shown, out + 28);
        send_to(c, from, 'p', out, GATHER_PLAYERBYTES);
      } else if (index >= 0 && index < s->slots && (s->slotmask.load() >> index & 1)) {
        NetPeerInfo shown = public_peer(s->slot[index].peer);
        NETPEERINFO_encode(&shown, out + 28);
        send_to(c, from, 'p', out, GATHER_PLAYERBYTES);
      } else {
        send_to(c, from, '?', out, GATHER_PLAYERREQBYTES);
      }
      break;
    }
    case 'p':
    case '?': {
      if (length < GATHER_PLAYERREQBYTES || !from_server(c, from)) break;
      if (joined(c)) st(c->keepalive, GATHER_KEEPALIVE);
      if (!p->player || be32(m) != p->id.load() || p->id.load() == 0) break;
      if (type == 'p' && length >= GATHER_PLAYERBYTES && !p->dropped.load()) {
        NetPeerInfo peer{};
        NETPEERINFO_decode(m + 28, NETPEERINFO_BYTES, &peer);
        p->player(c, &peer);
      }
      // The callback comes before result is set, because the requester moves on as soon as result
      // is nonzero. Clearing id makes a duplicate answer fail the test above, so a player is not
      // reported twice.
      p->id.store(0);
      p->result.store(1);
      break;
    }
    case 'j': {
      if (!s || s->closed.load() || length < GATHER_JOINBYTES) break;
      uint8_t out[GATHER_ANSWERBYTES] = {};
      std::memcpy(out, m, 4);
      int32_t status = 0, slot = -1;
      // A joiner repeats its 'j' until it hears an answer. An address that already has a slot gets
      // the same slot again, without another password check or call of joined.
      const int32_t already = find_slot(c, s, from);
      if (already >= 0) {
        status = GATHER_JOINED;
        slot = already;
      } else if (used_slots(s->slotmask.load()) >= s->slots) {
        status = GATHER_FULL;
      } else if (s->password[0] && std::strncmp(s->password, reinterpret_cast<const char*>(m + 24), 16) != 0) {
        status = GATHER_BADPASSWORD;
      } else {
        // The lowest free slot is taken: mask 11 (binary 1011) gives slot 2. The full test above
        // ensures that one exists.
        for (int32_t i = 0; i < s->slots; ++i)
          if (!(s->slotmask.load() >> i & 1)) {
            slot = i;
            break;
          }
        NetPeerInfo peer{};
        NETPEERINFO_decode(m + 40, NETPEERINFO_BYTES, &peer);
        peer.address = *from;  // the datagram's own source, not the joiner's idea of it
        s->slot[slot].peer = peer;
        s->slot[slot].countdown.store(GATHER_ALIVE);
        s->slot[slot].number = slot + 1;
        // Set before the callback, so that the player already counts in the slot mask while joined
        // decides. A refusal or CONN_JOINLATER clears the bit again.
        s->slotmask.fetch_or(1u << slot);
        const int32_t answer = s->joined ? s->joined(c, &peer) : 1;
        if (answer == CONN_JOINLATER) {
          free_slot(s, slot);
          break;  // no answer: the joiner asks again
        }
        if (answer == 0) {
          free_slot(s, slot);
          status = GATHER_REFUSED;
        } else {
          status = GATHER_JOINED;
        }
      }
      if (status == GATHER_JOINED) std::memcpy(out + 4, m + 4, 20);
      put32(out + 24, uint32_t(status));
      put32(out + 28, uint32_t(slot));
      send_to(c, from, 'a', out, GATHER_ANSWERBYTES);
      break;
    }
    case 'a': {
      if (length < GATHER_ANSWERBYTES || !from_server(c, from)) break;
      if (p->id.load() == 0 || be32(m) != p->id.load()) break;
      const int32_t status = static_cast<int32_t>(be32(m + 24));
      if (status == GATHER_JOINED) {
        st(c->serveralive, GATHER_ALIVE);
        st(c->keepalive, GATHER_KEEPALIVE);
      }
      // A result of 0 means "not answered yet", so a status of 0 is stored as GATHER_REFUSED;
      // otherwise run_request would go on resending.
      p->result.store(status ? status : GATHER_REFUSED);
      break;
    }
    case 'q':
      // A peer whose line to us is already open is bringing up its own end
      // of that link: nothing to decide.
      if (has_line(c, from)) break;
      if (!c->newpeer || !c->newpeer(c, from)) send_to(c, from, '!', nullptr, 0);
      break;
    case '*':
      // A server only refreshes the slot, while a client echoes the '*'. A round is therefore one
      // message each way and does not bounce on.
      if (s) {
        find_slot(c, s, from);
      } else if (ld(c->keepalive) && ld(c->serveralive) && from_server(c, from)) {
        st(c->serveralive, GATHER_ALIVE);
        send_to(c, from, '*', nullptr, 0);
      }
      break;
    case '=':
      if (s) find_slot(c, s, from);
      else if (joined(c) && from_server(c, from)) st(c->keepalive, GATHER_KEEPALIVE);
      // Link frames from a source without a line would sit in the receive
      // buffers for good, and a few of them would crowd the links out.
      if (!has_line(c, from)) {
        g_ignored.fetch_add(1);
        discard_frames(c, from);
      }
      break;
    case 'K':
    case 'b':
      // A server frees the sender's slot. A client gives up its membership only when the message
      // comes from its own server.
      if (s) {
        const int32_t i = find_slot(c, s, from);
        if (i >= 0) free_slot(s, i);
      } else if (from_server(c, from)) {
        leave_state(c);
      }
      break;
    case '<':
      if (c->receive) c->receive(c, from, type, m, length);
      break;
    default:
      g_ignored.fetch_add(1);
      break;
  }
  // With no line open, nobody will read the waiting '=' frames, so those from all sources are
  // dropped to free receive buffers.
  if (lines_of(c) == 0) discard_frames(c, nullptr);
  if (more) *more = type == '!' ? 0 : 1;
  return type == '=' ? 1 : 0;
}

int64_t GATHER_ignoredcount() { return g_ignored.load(); }

const NetGuid* UDP_register(const char* name) {
  if (name) UDP_provider.name = name;
  if (!NET_tcpavailable()) return nullptr;
  return NETPROVIDER_register(&UDP_provider, &GATHER_connops);
}

const NetGuid* IPX_register(const char* name) {
  if (name) IPX_provider.name = name;
  if (!IPX_provider.transport.init()) return nullptr;
  // Binds a port of the system's choosing to learn whether an emulated socket can be opened at
  // all. With a null user no threads start, so the probe can be destroyed at once.
  void* probe = IPX_open(0, nullptr, nullptr);
  if (!probe) return nullptr;
  DGRAM_destroy(static_cast<DatagramSocket*>(probe));
  return NETPROVIDER_register(&IPX_provider, &GATHER_connops);
}
