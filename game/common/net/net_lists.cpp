// Game lists, server lists and pings.
#include "game/common/net/net_lists.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/net/ping.h"

namespace {

// Pending pings by entry serial; the ICMP thread only marks a record done,
// the entry takes the answer at its next GetPing.
struct PingRecord {
  // A serial rather than a pointer ties the record to its entry, since entries may be erased while
  // an answer is still on its way.
  uint32_t serial;
  bool done;
  int32_t ms;
};
// Guards gPings and gPingRunning, which the ICMP thread and the list's users share. gSerial is
// atomic and needs no lock.
std::mutex gPingLock;
std::vector<PingRecord> gPings;
bool gPingRunning = false;
std::atomic<uint32_t> gSerial{0};

void PingAnswer(uint32_t serial, int32_t ms) {
  std::lock_guard<std::mutex> g(gPingLock);
  for (PingRecord& r : gPings)
    if (r.serial == serial && !r.done) {
      r.done = true;
      r.ms = ms;
      return;
    }
  // The entry went away: the answer is dropped.
}

void SplitName(const NetGameDesc& d, char* name, size_t nameSize, char* info, size_t infoSize) {
  // The name field may fill its array with no 0 byte, so each search and copy is bounded by n.
  // "Fast Lap~2 laps" has n = 15 and the tilde at 8, which gives a name of 8 bytes and an info
  // text of 15 - 8 - 1 = 6.
  const size_t n = strnlen(d.name, sizeof d.name);
  const char* tilde = static_cast<const char*>(std::memchr(d.name, '~', n));
  const size_t nameLen = tilde ? size_t(tilde - d.name) : n;
  std::snprintf(name, nameSize, "%.*s", int(nameLen), d.name);
  if (tilde) std::snprintf(info, infoSize, "%.*s", int(n - nameLen - 1), tilde + 1);
  else info[0] = 0;
}

NetGameEntry* FindId(NetGameList* list, int32_t id) {
  for (NetGameEntry& e : *list)
    if (e.id == id) return &e;
  return nullptr;
}

void RemoveId(NetGameList* list, int32_t id) {
  // The pings are cancelled first, because the serial needed to find a record goes away with the
  // entry.
  for (NetGameEntry& e : *list)
    if (e.id == id) NetPing_Cancel(&e);
  list->erase(std::remove_if(list->begin(), list->end(), [&](const NetGameEntry& e) { return e.id == id; }),
              list->end());
}

}  // namespace

NetGameEntry::NetGameEntry(const uint8_t ann[NETANNOUNCE_BYTES], int32_t id_) : id(id_) {
  // Serials start at 1 and are separate from the list id, so an entry created later under the same
  // id does not take the old one's ping answer.
  serial = gSerial.fetch_add(1) + 1;
  Refresh(ann);
}

NetGameEntry::NetGameEntry(const char* text, int32_t id_) : id(id_) {
  serial = gSerial.fetch_add(1) + 1;
  NetGameDesc d{};
  std::snprintf(d.name, sizeof d.name, "%s", text ? text : "");
  // A server entry has no announcement of its own, so one is encoded with no address and 0
  // players; UpdateGameList later writes the counts into it. The text is kept whole as the name,
  // because GetPing reads the address from its start.
  NetAnnounceEncode(nullptr, &d, 0, announcement);
  std::snprintf(name, sizeof name, "%s", text ? text : "");
}

void NetGameEntry::Refresh(const uint8_t ann[NETANNOUNCE_BYTES]) {
  std::memcpy(announcement, ann, NETANNOUNCE_BYTES);
  NetGameDesc d{};
  NetAddress at;
  int32_t players = 0;
  // If decoding fails, the earlier name and info stay, although the raw bytes have been replaced.
  if (NetAnnounceDecode(announcement, NETANNOUNCE_BYTES, &at, &d, &players))
    SplitName(d, name, sizeof name, info, sizeof info);
  // Marks the entry as answered, so the next NetGameList_RoundEnd keeps it.
  unseen = false;
}

int32_t NetGameEntry::Players() const {
  // The count is read as unsigned, lowest byte first, and capped: 0xFFFFFFFF gives 256, not -1.
  const uint32_t p = uint32_t(announcement[72]) | uint32_t(announcement[73]) << 8 |
                     uint32_t(announcement[74]) << 16 | uint32_t(announcement[75]) << 24;
  return int32_t(std::min<uint32_t>(p, 256));
}

// Meant to be polled: it does not wait for an answer but returns the last known ping, after taking
// over a finished record and, when due, starting a new ping.
int32_t NetGameEntry::GetPing(int32_t nowTicks, int32_t rate) {
  std::lock_guard<std::mutex> g(gPingLock);
  if (!gPingRunning) return ping;
  for (auto it = gPings.begin(); it != gPings.end(); ++it)
    if (it->serial == serial && it->done) {
      SetPing(it->ms);
      gPings.erase(it);
      break;
    }
  // The subtraction is done in 64 bits so that it cannot overflow. With a rate of 32, more than
  // 160 ticks must have passed; at exactly 160 no ping starts.
  if (pingPending || int64_t(nowTicks) - lastPingTicks <= int64_t(5) * rate) return ping;
  // Set before the name is parsed, so an entry without a dotted address is not tried again at each
  // poll.
  lastPingTicks = nowTicks;
  long long a[4];
  // The name starts with a dotted address (a lobby's server entries read
  // "address.port.name"); each number is taken modulo 256.
  if (std::sscanf(name, "%lld.%lld.%lld.%lld", &a[0], &a[1], &a[2], &a[3]) != 4) return ping;
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(((a[0] % 256) + 256) % 256), int(((a[1] % 256) + 256) % 256),
                int(((a[2] % 256) + 256) % 256), int(((a[3] % 256) + 256) % 256));
  // gPingLock is held until the record is added, so a quick answer from the ICMP thread waits in
  // PingAnswer and then finds it. The mutex is not recursive: the answer must not come from inside
  // this call.
  if (!ICMP_ping(text, PingAnswer, serial)) return ping;
  gPings.push_back({serial, false, -1});
  pingPending = true;
  return ping;
}

int32_t NetPing_Start() {
  std::lock_guard<std::mutex> g(gPingLock);
  if (gPingRunning) return 1;
  // Records from an earlier run are dropped before answers can come in again.
  gPings.clear();
  gPingRunning = ICMP_start() != 0;
  return gPingRunning ? 1 : 0;
}

void NetPing_Stop() {
  {
    std::lock_guard<std::mutex> g(gPingLock);
    if (!gPingRunning) return;
    // Cleared before ICMP_stop, so that GetPing adds no new records while the thread is ending;
    // the records are cleared after it.
    gPingRunning = false;
  }
  ICMP_stop();  // outside the lock: a last answer may still be coming in
  std::lock_guard<std::mutex> g(gPingLock);
  gPings.clear();
}

bool NetPing_Running() {
  std::lock_guard<std::mutex> g(gPingLock);
  return gPingRunning;
}

// Once the record is gone, a late answer matches nothing. Whatever erases an entry from a list
// calls this first.
void NetPing_Cancel(const NetGameEntry* entry) {
  std::lock_guard<std::mutex> g(gPingLock);
  gPings.erase(std::remove_if(gPings.begin(), gPings.end(),
                              [&](const PingRecord& r) { return r.serial == entry->serial; }),
               gPings.end());
}

int32_t NetSession_UpdateGameList(NetGameList* list, const uint8_t* data, int32_t length) {
  NetMsgView m;
  // Returns 0 for a message that is not about the list, and 1 for one that is, even if a full list
  // or an unknown id means nothing changes.
  if (!list || !NetMsgRead(data, length, NetFrom::server, &m)) return 0;
  switch (m.type) {
    case NETMSG_GAME: {
      // The mask keeps the low 24 bits, so a value of -1 becomes 16777215 and matches the same id
      // in the other messages.
      const int32_t id = m.value & 0xFFFFFF;  // read unsigned
      if (NetGameEntry* e = FindId(list, id)) {
        // Refreshing in place keeps the entry's serial and ping, which a new entry would lose.
        e->Refresh(m.body);
      } else if (list->size() < NETLIST_MAXENTRIES) {
        list->emplace_back(m.body, id);
      }
      return 1;
    }
    case NETMSG_GAME_GONE:
    case NETMSG_SERVER_GONE:
      // Ids are read unsigned, as 180 creates them.
      RemoveId(list, m.value & 0xFFFFFF);
      return 1;
    case NETMSG_SERVER: {
      const int32_t id = m.value & 0xFFFFFF;
      NetGameEntry* e = FindId(list, id);
      if (!e) {
        if (list->size() >= NETLIST_MAXENTRIES) return 1;
        e = &list->emplace_back(m.text, id);
        return 1;  // created with zero counts; the second application sets them
      }
      // One value carries both counts. For 0x0003000C, bytes 72-75 become 12, 0, 0, 0, which
      // Players() reads as 12, and bytes 40-43 become 0, 0, 3, 0.
      const uint32_t v = uint32_t(m.value32);
      const uint32_t players = v & 0xFFFF;
      for (int i = 0; i < 4; ++i) e->announcement[72 + i] = uint8_t(players >> (8 * i));
      // The game count in the high half of the description's 32-bit field
      // at bytes 40-43 of the announcement, unshifted.
      const uint32_t games = v & 0xFFFF0000u;
      for (int i = 0; i < 4; ++i) e->announcement[40 + i] = uint8_t(games >> (8 * i));
      return 1;
    }
    default:
      return 0;
  }
}

void NetGameList_Answer(NetGameList* list, const uint8_t* bytes, int32_t length, int32_t* idCounter,
                        int32_t elapsedMs) {
  // The full size is required because Refresh copies NETANNOUNCE_BYTES from the answer.
  if (!bytes || length < NETANNOUNCE_BYTES) {
    KILN_WARNING("NetGameList_Answer - SHORT ANSWER (%d BYTES)", length);
    return;
  }
  NetGameEntry* e = nullptr;
  for (NetGameEntry& x : *list)
    if (std::memcmp(x.announcement, bytes, 20) == 0) e = &x;
  if (e) {
    e->Refresh(bytes);
  } else {
    // Tested before the counter moves, so a refused game uses up no id. The counter wraps from
    // 0xFFFFFF to 0.
    if (list->size() >= NETLIST_MAXENTRIES) return;
    *idCounter = (*idCounter + 1) & 0xFFFFFF;
    e = &list->emplace_back(bytes, *idCounter);
  }
  e->SetPing(elapsedMs);
}

// Drops the entries that have not been refreshed since the last round end, then marks the rest. If
// A and B are marked and only A answers, B goes at the next call and A is marked again.
void NetGameList_RoundEnd(NetGameList* list) {
  for (NetGameEntry& e : *list)
    if (e.unseen) NetPing_Cancel(&e);
  list->erase(std::remove_if(list->begin(), list->end(), [](const NetGameEntry& e) { return e.unseen; }),
              list->end());
  for (NetGameEntry& e : *list) e.unseen = true;
}

void NetGameList_Clear(NetGameList* list) {
  // As in RemoveId, the records must go while the entries still hold their serials.
  for (NetGameEntry& e : *list) NetPing_Cancel(&e);
  list->clear();
}
