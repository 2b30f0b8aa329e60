/*
 * Keeps a registry of network providers and a list of open connections, and routes each connection
 * call to the provider that opened it. CONN_open tries the registered entries in turn and records
 * the chosen operations table in the CONN; later calls go through that table, or through the
 * provider's transport table with the transport handle. Providers must therefore be registered
 * before the first open. Codecs for the shared records and a two-queue mailbox that passes
 * requests between threads complete it.
 */
#include "kiln/net/conn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/globallock.h"

std::atomic<int32_t> CONNgatherretry{0};

namespace {

struct Registered {
  NetProvider* provider;
  const NetConnOps* ops;
};

// Entries 0 to g_count - 1 are filled in; readers take the count once and walk that far without
// the lock.
Registered g_registry[NETPROVIDER_MAX];
std::atomic<int32_t> g_count{0};
std::mutex g_listinit;
std::atomic<bool> g_listready{false};
LockedQueue g_conns;

void conns_at_exit() { CONN_shutdown(); }

// Sets up the connection list on first use. The flag is tested again under the mutex because two
// threads can both find it false, and it is set last so that nobody sees a half-made list.
void ensure_list() {
  if (g_listready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_listinit);
  if (g_listready.load()) return;
  QUEUE_init(&g_conns, nullptr, nullptr);
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(conns_at_exit); });
  int32_t expected = 0;
  // The exchange succeeds only while the interval is still 0, so a value set earlier by a client
  // survives. The division rounds up: a rate of 60 gives 6 ticks.
  CONNgatherretry.compare_exchange_strong(expected, (NET_rate() + 9) / 10);
  g_listready.store(true, std::memory_order_release);
}

// Clearing the whole field first guarantees the terminator after a cut name and leaves no stale
// bytes behind a short one. A null name becomes empty.
void copy_name(char* out, size_t size, const char* in) {
  std::memset(out, 0, size);
  if (in) std::strncpy(out, in, size - 1);
}

void read_name(ByteReader& r, char* out, size_t size) {
  r.bytes(out, size);
  out[size - 1] = 0;
}

}  // namespace

bool NETGUID_equal(const NetGuid* a, const NetGuid* b) {
  return a && b && std::memcmp(a->bytes, b->bytes, 16) == 0;
}

NetAddress NETADDR_ipv4(uint32_t address, uint16_t port) {
  NetAddress a{};
  a.bytes[0] = 2;
  a.bytes[2] = static_cast<uint8_t>(port >> 8);
  a.bytes[3] = static_cast<uint8_t>(port);
  for (int i = 0; i < 4; ++i) a.bytes[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
  return a;
}

// Either output pointer may be null when the caller wants only the other value or just the family
// check.
int32_t NETADDR_getipv4(const NetAddress* a, uint32_t* address, uint16_t* port) {
  if (!a || a->bytes[0] != 2 || a->bytes[1] != 0) return 0;
  if (port) *port = static_cast<uint16_t>(a->bytes[2] << 8 | a->bytes[3]);
  if (address) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | a->bytes[4 + i];
    *address = v;
  }
  return 1;
}

void NETPEERINFO_encode(const NetPeerInfo* info, uint8_t out[NETPEERINFO_BYTES]) {
  std::memcpy(out, info->address.bytes, 20);
  std::memcpy(out + 20, info->longname, 52);
  std::memcpy(out + 72, info->shortname, 20);
  // The last byte of each name field is forced to zero, so a name that fills its array still
  // arrives terminated.
  out[20 + 51] = 0;
  out[72 + 19] = 0;
}

int32_t NETPEERINFO_decode(const uint8_t* data, size_t size, NetPeerInfo* out) {
  ByteReader r(data, size);
  // Decoding into a local record leaves the caller's record untouched when the data is too short.
  NetPeerInfo v{};
  r.bytes(v.address.bytes, 20);
  read_name(r, v.longname, sizeof v.longname);
  read_name(r, v.shortname, sizeof v.shortname);
  if (!r.ok()) return 0;
  *out = v;
  return 1;
}

void NETGAMEDESC_encode(const NetGameDesc* desc, uint8_t out[NETGAMEDESC_BYTES]) {
  ByteWriter w;
  w.bytes(desc->name, 31);
  // The 31 name bytes and this zero fill the 32-byte field; with 4 + 4 + 8 + 4 more bytes the
  // record comes to 52.
  w.u8(0);
  w.bytes(desc->bytes, 4);
  w.u16(desc->words[0]);
  w.u16(desc->words[1]);
  w.u32(desc->dwords[0]);
  w.u32(desc->dwords[1]);
  w.u32(desc->playerlimit);
  std::memcpy(out, w.buffer().data(), NETGAMEDESC_BYTES);
}

int32_t NETGAMEDESC_decode(const uint8_t* data, size_t size, NetGameDesc* out) {
  ByteReader r(data, size);
  NetGameDesc v{};
  read_name(r, v.name, sizeof v.name);
  r.bytes(v.bytes, 4);
  v.words[0] = r.u16();
  v.words[1] = r.u16();
  v.dwords[0] = r.u32();
  v.dwords[1] = r.u32();
  v.playerlimit = r.u32();
  if (!r.ok()) return 0;
  *out = v;
  return 1;
}

int32_t NETGAMEDESC_players(const NetGameDesc* desc) {
  if (desc->playerlimit == 0) return 32;
  // The bound is applied while the value is unsigned, so a huge limit such as 0xFFFFFFFF gives 256
  // instead of a negative number.
  return static_cast<int32_t>(std::min<uint32_t>(desc->playerlimit, 256));
}

// Stores the two pointers, not copies, so both records must outlive their registration. The lock
// keeps two callers from claiming the same slot.
const NetGuid* NETPROVIDER_register(NetProvider* provider, const NetConnOps* ops) {
  if (!provider || !ops) return nullptr;
  LockNode* g = kiln_globallock();
  LOCK_enter(g);
  const NetGuid* result = nullptr;
  const int32_t n = g_count.load();
  for (int32_t i = 0; i < n; ++i)
    if (g_registry[i].provider == provider) result = &provider->guid;
  if (!result && n < NETPROVIDER_MAX) {
    g_registry[n] = {provider, ops};
    // Raised only after the slot is written, since readers that don't take the lock trust every
    // entry below the count.
    g_count.store(n + 1);
    result = &provider->guid;
  }
  LOCK_leave(g);
  return result;
}

int32_t NETPROVIDER_count() { return g_count.load(); }

void CONN_shutdown() {
  if (g_listready.load()) {
    // The bound ends the loop after 65536 passes even if connections keep appearing.
    for (int32_t guard = 0; guard < 1 << 16; ++guard) {
      CONN* c = static_cast<CONN*>(QUEUE_nth(&g_conns, 0));
      if (!c) break;
      if (!CONN_close(c)) QUEUE_remove(&g_conns, c);
    }
  }
  LockNode* g = kiln_globallock();
  LOCK_enter(g);
  g_count.store(0);
  LOCK_leave(g);
}

// Goes by list membership and not by the open field, so CONN_open can ask about a CONN that has
// not been set up yet.
int32_t CONN_isopen(CONN* conn) {
  ensure_list();
  return conn && QUEUE_indexof(&g_conns, conn) >= 0 ? 1 : 0;
}

int32_t CONN_open(CONN* conn, int32_t (*newpeer)(CONN*, const NetAddress*), const NetGuid* session,
                  const NetGuid* provider, int32_t port, const char* longname, const char* shortname) {
  if (!conn) return 0;
  ensure_list();
  if (CONN_isopen(conn)) CONN_close(conn);
  void* owner = conn->owner;
  // Rebuilding the object resets every field, including the atomic one. Only owner is carried
  // over, so it must hold a definite value before the call.
  conn->~CONN();
  new (conn) CONN{};
  conn->owner = owner;
  const int32_t n = g_count.load();
  for (int32_t i = 0; i < n; ++i) {
    const Registered& r = g_registry[i];
    conn->newpeer = newpeer;
    conn->provider = r.provider;
    conn->ops = r.ops;
    // A provider with an enumerate function is tried whatever GUID was asked for, and its open
    // decides; one without it must match the GUID exactly.
    if (!r.ops->open || !(r.ops->enumerate || NETGUID_equal(&r.provider->guid, provider))) continue;
    if (session) conn->session = *session;
    copy_name(conn->self.longname, sizeof conn->self.longname, longname);
    copy_name(conn->self.shortname, sizeof conn->self.shortname, shortname);
    const int32_t limit = r.ops->open(conn, session, provider, port, longname, shortname);
    if (limit) {
      __atomic_store_n(&conn->open, 1, __ATOMIC_RELEASE);  // line threads read it
      QUEUE_addhead(&g_conns, conn);
      return limit;
    }
  }
  return 0;
}

int32_t CONN_close(CONN* conn) {
  if (!conn || !CONN_isopen(conn)) return 0;
  // The provider closes while the CONN is still listed and marked open. A second close finds it
  // unlisted and returns 0 without reaching the provider.
  const int32_t r = conn->ops && conn->ops->close ? conn->ops->close(conn) : 0;
  QUEUE_remove(&g_conns, conn);
  __atomic_store_n(&conn->open, 0, __ATOMIC_RELEASE);
  return r;
}

// Stops as soon as a callback or provider returns 0, and returns that 0; an empty registry gives
// 1.
int32_t CONN_enumerate(NetEnumFunction function, intptr_t a, intptr_t b, intptr_t c) {
  int32_t result = 1;
  const int32_t n = g_count.load();
  for (int32_t i = 0; i < n && result; ++i) {
    const Registered& r = g_registry[i];
    if (r.ops->enumerate) result = r.ops->enumerate(function, a, b, c);
    else if (c <= 32 && function) result = function(&r.provider->guid, r.provider->name, 250, 0);
  }
  return result;
}

// A null CONN or an empty slot yields 0. The conn argument is evaluated several times, so pass a
// plain variable.
#define CONN_FORWARD(slot, ...) \
  (conn && conn->ops && conn->ops->slot ? conn->ops->slot(conn, ##__VA_ARGS__) : 0)

int32_t CONN_findgames(CONN* conn, void (*found)(CONN*, const NetAddress*, const NetGameDesc*), int32_t duration,
                       intptr_t reserved) {
  return CONN_FORWARD(findgames, found, duration, reserved);
}
int32_t CONN_join(CONN* conn, const NetAddress* at, const char* password) {
  return CONN_FORWARD(join, at, password);
}
int32_t CONN_gameinfo(CONN* conn, const NetAddress* at, NetGameDesc* out) {
  return CONN_FORWARD(gameinfo, at, out);
}
int32_t CONN_createserver(CONN* conn, const NetGameDesc* desc, const char* password,
                          int32_t (*joined)(CONN*, const NetPeerInfo*)) {
  return CONN_FORWARD(createserver, desc, password, joined);
}
int32_t CONN_setdescription(CONN* conn, const NetGameDesc* desc) { return CONN_FORWARD(setdescription, desc); }
int32_t CONN_closeserver(CONN* conn, int32_t freeflag) { return CONN_FORWARD(closeserver, freeflag); }
int32_t CONN_reopenserver(CONN* conn) { return CONN_FORWARD(reopenserver); }
int32_t CONN_leave(CONN* conn) {
  // Leaving on a CONN that isn't open counts as done, hence 1 where the forwarding macro would
  // give 0.
  if (!CONN_isopen(conn)) return 1;
  return CONN_FORWARD(leave);
}
int32_t CONN_listplayers(CONN* conn, const NetAddress* at, void (*player)(CONN*, const NetPeerInfo*)) {
  return CONN_FORWARD(listplayers, at, player);
}
int32_t CONN_killplayer(CONN* conn, const NetAddress* at) { return CONN_FORWARD(killplayer, at); }
int32_t CONN_localinfo(CONN* conn, void* out) { return CONN_FORWARD(localinfo, out); }
int32_t CONN_broadcast(CONN* conn, const void* data, int32_t length) {
  return CONN_FORWARD(broadcast, data, length);
}

int32_t CONN_openlink(NetDevice* device, int32_t limit, uint32_t flags, CONN* conn) {
  if (!device || !conn || !conn->ops || !conn->ops->openlink) return 0;
  device->linestate = 0;
  device->conn = conn;
  const int32_t rate = NET_rate();
  // Rounding up keeps a positive rate from producing a zero interval: at 60 ticks a second the
  // three become 1, 1 and 2. Values the caller has already set are kept.
  if (!device->ackinterval) device->ackinterval = static_cast<uint16_t>((rate + 59) / 60);
  if (!device->nakinterval) device->nakinterval = static_cast<uint16_t>((rate + 59) / 60);
  if (!device->rtxinterval) device->rtxinterval = static_cast<uint16_t>((rate + 49) / 50);
  return conn->ops->openlink(conn, device, limit, flags);
}

int32_t CONN_setreceive(CONN* conn, NetConnReceive receive) {
  if (!conn) return 0;
  // Stored even when the provider has no setreceive slot, in which case the result is still 0.
  conn->receive = receive;
  return CONN_FORWARD(setreceive, receive);
}

#define CONN_TRANSPORT(slot, ...)                                                               \
  (conn && conn->provider && conn->provider->transport.slot                                     \
       ? conn->provider->transport.slot(conn->transport, ##__VA_ARGS__)                         \
       : 0)

int32_t CONN_compareaddress(CONN* conn, const NetAddress* a, const NetAddress* b) {
  return CONN_TRANSPORT(compare, a, b);
}
int32_t CONN_resolve(CONN* conn, const char* text, int32_t port, NetAddress* out) {
  return CONN_TRANSPORT(resolve, text, port, out);
}
int32_t CONN_addresstotext(CONN* conn, const NetAddress* address, char* text, int32_t* port) {
  return CONN_TRANSPORT(addresstotext, address, text, port);
}
int32_t CONN_localport(CONN* conn) { return CONN_TRANSPORT(port); }
int32_t CONN_setidle(CONN* conn, void (*idle)()) { return CONN_TRANSPORT(setidle, idle); }

// The caller supplies the message array, which must stay in place as long as the mailbox is used;
// count limits how many requests can be outstanding.
void MAILBOX_init(NetMailbox* mailbox, NetMailboxMsg* messages, int32_t count) {
  QUEUE_init(&mailbox->freeq, nullptr, nullptr);
  QUEUE_init(&mailbox->posted, nullptr, nullptr);
  for (int32_t i = 0; i < count; ++i) QUEUE_addtail(&mailbox->freeq, &messages[i]);
  mailbox->event = EVENT_create();
}

NetMailboxMsg* MAILBOX_get(NetMailbox* mailbox) {
  return static_cast<NetMailboxMsg*>(QUEUE_removehead(&mailbox->freeq));
}

void MAILBOX_post(NetMailbox* mailbox, NetMailboxMsg* message) {
  // Queue first, then signal: a worker woken before the message was queued would find nothing.
  // Adding at the head while MAILBOX_wait removes from the tail gives oldest-first order.
  QUEUE_addhead(&mailbox->posted, message);
  EVENT_set(mailbox->event);
}

NetMailboxMsg* MAILBOX_wait(NetMailbox* mailbox, int32_t ticks) {
  void* m = QUEUE_removetail(&mailbox->posted);
  if (!m && ticks > 0) {
    // A timed wait looks only once more after waking, so a leftover signal can return null before
    // the ticks have run out. Callers must accept an early null.
    EVENT_waitticks(mailbox->event, ticks);
    m = QUEUE_removetail(&mailbox->posted);
  }
  // Without a limit, a signal left from posts already taken does not end
  // the wait.
  while (!m && ticks <= 0) {
    if (!EVENT_wait(mailbox->event)) break;
    m = QUEUE_removetail(&mailbox->posted);
  }
  return static_cast<NetMailboxMsg*>(m);
}

void MAILBOX_free(NetMailbox* mailbox, NetMailboxMsg* message) { QUEUE_addhead(&mailbox->freeq, message); }

// The worker must have finished with the mailbox, since a wait still in progress would be using
// the closed event.
void MAILBOX_destroy(NetMailbox* mailbox) {
  QUEUE_destroy(&mailbox->freeq);
  QUEUE_destroy(&mailbox->posted);
  EVENT_close(mailbox->event);
  mailbox->event = nullptr;
}
