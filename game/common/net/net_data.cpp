// Data transfers: a block larger than one packet (the player's picture) goes
// to every other player of the game as a first chunk (191, with the total
// size) and later chunks (192, with their offset), each an 8-byte header
// and at most 232 bytes.  The game relays them in order over the sequenced
// connection, so the receiver appends chunks as they come.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/error.h"

namespace {
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

NetDataTransfer* NetPlayer::AddDataPacket(int32_t id, const uint8_t* data, int32_t size) {
  if (NetDataTransfer* t = FindDataPacket(id)) return t;
  // Sizes and ids come from a peer: a refusal is a warning, the game goes on.
  if (size <= 0 || size > NETDATA_MAXBYTES) {
    KILN_WARNING("NetPlayer::AddDataPacket - transfer %d of %d bytes refused (1 to %d)", id, size,
                 NETDATA_MAXBYTES);
    return nullptr;
  }
  int64_t held = 0;
  for (const NetDataTransfer& t : transfers) held += t.Size();
  if (transfers.size() >= NETDATA_MAXTRANSFERS || held + size > NETDATA_MAXPLAYERBYTES) {
    KILN_WARNING("NetPlayer::AddDataPacket - transfer %d of %d bytes refused: player %d holds %zu transfers of "
                 "%lld bytes (at most %zu, %lld bytes)",
                 id, size, slot, transfers.size(), static_cast<long long>(held), NETDATA_MAXTRANSFERS,
                 static_cast<long long>(NETDATA_MAXPLAYERBYTES));
    return nullptr;
  }
  NetDataTransfer& t = transfers.emplace_back();
  t.id = id;
  t.buffer.assign(size_t(size), 0);
  if (data) std::memcpy(t.buffer.data(), data, size_t(size));
  return &t;
}

NetDataTransfer* NetPlayer::FindDataPacket(int32_t id) {
  for (NetDataTransfer& t : transfers)
    if (t.id == id) return &t;
  return nullptr;
}

const NetDataTransfer* NetPlayer::FindDataPacket(int32_t id) const {
  return const_cast<NetPlayer*>(this)->FindDataPacket(id);
}

bool NetSession_SendDataPacket(int32_t transfer, const void* data, size_t size) {
  NetSession* s = NetSession_Get();
  if (!s || !s->InGame() || !data || size == 0) return false;
  if (transfer < 0 || transfer > 0xFFFF || size > size_t(NETDATA_MAXBYTES)) {
    KILN_ERROR("NetSession_SendDataPacket - transfer %d of %zu bytes refused (ids 0 to 65535, at most %d bytes)",
               transfer, size, NETDATA_MAXBYTES);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard<std::recursive_mutex> g(s->lock);
  if (NetPlayer* own = s->FindPlayerBySlot(s->localSlot.load())) {
    if (!own->FindDataPacket(transfer)) {
      if (NetDataTransfer* t = own->AddDataPacket(transfer, bytes, int32_t(size))) t->count = t->Size();
    }
  }
  for (const NetDataTransfer& t : s->outgoing)
    if (t.id == transfer) return true;
  NetDataTransfer& t = s->outgoing.emplace_back();
  t.id = transfer;
  t.buffer.assign(bytes, bytes + size);
  return true;
}

void NetSession::SendNextDataChunk() {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (outgoing.empty() || !client_) return;
  NetDataTransfer& t = outgoing.front();
  if (t.count < t.Size()) {
    uint8_t packet[NETDATA_HEADBYTES + NETDATA_CHUNKBYTES];
    packet[0] = t.count == 0 ? NETMSG_DATA_FIRST : NETMSG_DATA_NEXT;
    const int32_t slot = localSlot.load();
    packet[1] = uint8_t(slot >= 0 && slot < NETFRAME_SLOTS ? slot : 0);
    packet[2] = uint8_t(t.id);
    packet[3] = uint8_t(t.id >> 8);
    PutLe32(packet + 4, uint32_t(t.count == 0 ? t.Size() : t.count));
    const int32_t n = std::min(t.Size() - t.count, NETDATA_CHUNKBYTES);
    std::memcpy(packet + NETDATA_HEADBYTES, t.buffer.data() + t.count, size_t(n));
    client_->Send(nullptr, packet, NETDATA_HEADBYTES + n);
    client_->TakeSent();  // the chunk does not hold back the next step's
    t.count += n;
  }
  if (t.count >= t.Size()) outgoing.pop_front();
}

void NetSession::ReceiveData(const uint8_t* data, int32_t length) {
  if (length < NETDATA_HEADBYTES || !Connected()) return;
  const int32_t slot = data[1];
  if (slot == localSlot.load()) return;
  NetPlayer* p = FindPlayerBySlot(slot);
  if (!p) return;
  const int32_t id = int32_t(data[2]) | int32_t(data[3]) << 8;
  if (data[0] == NETMSG_DATA_FIRST) {
    // The total comes from the peer: AddDataPacket refuses one outside
    // 1..NETDATA_MAXBYTES.
    const uint32_t total = Le32(data + 4);
    p->AddDataPacket(id, nullptr, total > uint32_t(NETDATA_MAXBYTES) ? -1 : int32_t(total));
  }
  NetDataTransfer* t = p->FindDataPacket(id);
  if (!t || t->Complete()) return;
  const int32_t n = std::min(length - NETDATA_HEADBYTES, t->Size() - t->count);
  std::memcpy(t->buffer.data() + t->count, data + NETDATA_HEADBYTES, size_t(n));
  t->count += n;
}
