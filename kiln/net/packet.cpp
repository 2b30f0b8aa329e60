// The reliable packet layer.  One state block holds the link header, the
// send slots, the receive-window slots, the spare slot and the receive
// buffer.  All link state changes under the link's lock; packets are handed
// up and the device is taken down outside it, so a receiver may send on the
// same link and the poll (which holds the open list's lock) never waits for
// a thread that waits for that list.
#include "kiln/net/packet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/fastmem.h"
#include "kiln/net/layer.h"
#include "kiln/net/linkcommon.h"

namespace {

constexpr int32_t kHeader = 6;

// Apart from the spare, a slot stays in one of two circuits. A send slot goes from freeq to sent
// and back once acknowledged; a receive slot goes from window to received and back to window under
// a new label.
struct Slot {
  Slot* link;
  uint32_t seq;  // queue key: the sequence, or in the receive window the label it waits for
  // In the sent queue this counts polls until the frame is due again. In the window it counts
  // pumps until another request for that sequence may go out.
  int32_t timer;
  int32_t length;  // payload bytes of the frame held
  uint8_t frame[1];  // header and payload; the slot is sized for the maximum payload
};

struct PacketLink {
  NetDevice* device;
  const NetLineOps* line;
  int32_t maxpayload;
  uint8_t allocated;
  // Set once the pump has looked for a gap and cleared by the next data frame, so the gap check
  // runs once per arrival and not on every pump.
  uint8_t gapreported;
  std::atomic<uint8_t> heard;
  // Control frames are built here, so an acknowledgement or close can go out even when freeq is
  // empty.
  Slot* spare;
  uint8_t* rxbuf;
  int32_t rxsize;
  int32_t rxfill;
  int32_t garbage;
  int32_t ackcountdown;
  uint32_t nextsend;
  uint32_t highack;
  // Retransmissions one poll may make. It grows by 1 per poll and falls to 0 when an
  // acknowledgement makes progress.
  int32_t budget;
  LockedQueue freeq;
  LockedQueue sent;
  uint32_t nextdeliver;
  // Stays at nextdeliver plus the window size: open sets both that way and deliver advances both
  // under one hold of the lock.
  uint32_t nextlabel;
  LockedQueue window;
  LockedQueue received;
  std::recursive_mutex lock;
  PacketStats stats;
};

uint32_t slot_key(void* item, void*) { return static_cast<Slot*>(item)->seq; }

struct Sizes {
  int32_t maxpayload;
  int32_t n;
  size_t slot;
  size_t header;
  int32_t rxsize;
  size_t total;
};

// Computes the layout that PACKET_open carves up, and is also the answer to a size query, so both
// must come from here. The payload limit is raised to at least 6 and the line's minimum, then
// capped at 255.
Sizes sizes_for(const NetLineOps* line, intptr_t maxpayload, intptr_t flags) {
  Sizes s{};
  int64_t mp = std::max<int64_t>({static_cast<int64_t>(maxpayload), 6, line ? line->minpayload : 0});
  s.maxpayload = static_cast<int32_t>(std::min<int64_t>(mp, PACKET_MAXFRAMEPAYLOAD));
  // Flags 0x4005 give order 5 and n = 32 / 2 - 1 = 15. The cap of 7 gives n = 63, which keeps
  // 7-bit sequences unambiguous: a duplicate from 63 back widens to 65 ahead, past the last window
  // label at 62 ahead.
  const int32_t order = std::clamp(static_cast<int32_t>(flags & 0xFF), 2, 7);
  s.n = (1 << order) / 2 - 1;
  // Rounding to 16 keeps consecutive slots aligned. With 64-bit pointers and a 255-byte payload,
  // 20 + 6 + 255 = 281 becomes 288.
  s.slot = (offsetof(Slot, frame) + kHeader + static_cast<size_t>(s.maxpayload) + 15) & ~size_t{15};
  s.header = (sizeof(PacketLink) + 15) & ~size_t{15};
  const bool framed = line && line->framed;
  // A framed line needs room for one largest frame (262 bytes). A byte stream gets room for two
  // (524), so a partial frame left at the end does not block the next read.
  s.rxsize = framed ? kHeader + PACKET_MAXFRAMEPAYLOAD + 1 : 2 * (kHeader + PACKET_MAXFRAMEPAYLOAD) + 2;
  s.total = s.header + static_cast<size_t>(2 * s.n + 1) * s.slot + static_cast<size_t>(s.rxsize);
  return s;
}

PacketLink* link_of(NetDevice* device) {
  return device ? static_cast<PacketLink*>(device->priv) : nullptr;
}


// The CRC covers the whole frame with its own two bytes taken as zero. Working on a copy lets the
// same function serve sender and receiver without altering the frame; length must not exceed 255
// or the copy overruns tmp.
uint16_t frame_crc(const uint8_t* frame, int32_t length) {
  uint8_t tmp[kHeader + PACKET_MAXFRAMEPAYLOAD];
  std::memcpy(tmp, frame, static_cast<size_t>(kHeader + length));
  tmp[4] = tmp[5] = 0;
  return crc16(tmp, kHeader + length);
}

// The acknowledgement a frame carries: the lowest sequence still missing
// minus 1 (under the link lock).
uint8_t ack_value(PacketLink* k) {
  // The window is sorted by label, so its head is the lowest sequence not yet received. With 1 and
  // 3 stored and 2 missing, the head is 2 and the acknowledgement 1. An empty window means all
  // labels have arrived, and nextlabel is the next one missing.
  Slot* first = static_cast<Slot*>(QUEUE_nth(&k->window, 0));
  const uint32_t missing = first ? first->seq : k->nextlabel;
  return static_cast<uint8_t>((missing - 1) & 0x7F);
}

// Fills in the acknowledgement and CRC and writes the frame (link lock held).
bool write_frame(PacketLink* k, uint8_t* frame, int32_t length) {
  // Filled in on each write, so a retransmitted frame carries the current acknowledgement. It must
  // precede the CRC, which covers it.
  frame[3] = ack_value(k);
  const uint16_t crc = frame_crc(frame, length);
  frame[4] = static_cast<uint8_t>(crc >> 8);
  frame[5] = static_cast<uint8_t>(crc);
  // Any frame carries the acknowledgement, so writing one postpones the bare acknowledgement.
  k->ackcountdown = k->device->ackinterval;
  const int32_t want = kHeader + length;
  return k->line->write(k->device, frame, want) == want;
}

bool write_control(PacketLink* k, uint8_t code) {
  uint8_t* f = k->spare->frame;
  f[0] = PACKET_START;
  f[1] = 0;
  f[2] = code;
  return write_frame(k, f, 0);
}

// Acknowledgements are cumulative: one value releases each sent slot up to it. With highack 126, a
// received 1 widens to 129 and counts only if 129 was already sent; stale or impossible values
// change nothing.
void process_ack(PacketLink* k, uint8_t a) {
  const uint32_t v = PACKET_widen(a, k->highack);
  if (v < k->nextsend && v > k->highack) {
    k->highack = v;
    k->budget = 0;
  }
  while (Slot* s = static_cast<Slot*>(QUEUE_nth(&k->sent, 0))) {
    if (s->seq > k->highack) break;
    QUEUE_remove(&k->sent, s);
    QUEUE_addhead(&k->freeq, s);
  }
}

// What a parse asks the pump to do outside the lock.
struct ParseResult {
  int32_t consumed = 0;
  bool valid = false;
  bool stored = false;
  bool closed = false;
  std::vector<uint8_t> unsequenced;
  bool has_unsequenced = false;
};

// Parses one frame at p (n bytes); link lock held.
ParseResult parse_one(PacketLink* k, const uint8_t* p, int32_t n) {
  ParseResult r;
  const int32_t i = LINK_findstart(p, n, PACKET_START, kHeader, &r.consumed);
  if (i < 0) return r;
  const int32_t L = p[i + 1];
  if (L > k->maxpayload) {
    // An impossible length means this was no real start. If the length byte is itself 0xFE it may
    // begin the real frame, so it is kept for the next parse.
    r.consumed = i + (p[i + 1] == PACKET_START ? 1 : 2);
    return r;
  }
  if (n - i < kHeader + L) {
    // The frame is incomplete: only the bytes before it are consumed. When it already sits at the
    // front this is 0, which ends the caller's loop until more input arrives.
    r.consumed = i;
    return r;
  }
  const uint8_t* f = p + i;
  const uint16_t crc = static_cast<uint16_t>(f[4] << 8 | f[5]);
  if (frame_crc(f, L) != crc) {
    r.consumed = i + 3;
    return r;
  }
  r.valid = true;
  r.consumed = i + kHeader + L;
  NetDevice* d = k->device;
  // Any intact frame proves the peer is there, whatever its code. A countdown seen at 0 is left
  // alone, so a late frame does not revive a device that is down.
  if (d->alive.load() != 0) d->alive.store(CONNpackettimeout.load());
  if (f[3] <= 127) process_ack(k, f[3]);
  k->heard.store(1);
  const uint8_t code = f[2];
  if (L > 0 && code <= 127) {
    k->gapreported = 0;
    const uint32_t s = PACKET_widen(code, k->nextdeliver);
    // Only a sequence the window is waiting for has a slot here. Duplicates and packets beyond the
    // window find none and are dropped, though their acknowledgement has already been used.
    Slot* slot = static_cast<Slot*>(QUEUE_removekey(&k->window, s));
    if (slot) {
      std::memcpy(slot->frame, f, static_cast<size_t>(kHeader + L));
      slot->length = L;
      slot->seq = s;
      QUEUE_insertsorted(&k->received, slot);
      r.stored = true;
    }
  } else if (L > 0 && code == PACKET_UNSEQUENCED) {
    r.unsequenced.assign(f + kHeader, f + kHeader + L);
    r.has_unsequenced = true;
  } else if (L == 0 && code <= 127) {
    Slot* head = static_cast<Slot*>(QUEUE_nth(&k->sent, 0));
    if (head) {
      // An empty frame with a sequence code asks for that packet again. Widening against the
      // oldest unacknowledged sequence recovers the full number.
      Slot* s = static_cast<Slot*>(QUEUE_findkey(&k->sent, PACKET_widen(code, head->seq)));
      // Setting the timer to 0 makes the next poll resend, but only if the last write is not too
      // recent. With rtxinterval 6 the limit is 4: a timer of 6, 5 or 4 is left alone, and 3 or
      // less becomes 0, so repeated requests do not cause a burst of copies.
      if (s && s->timer < d->rtxinterval / 2 + 1) s->timer = 0;
    }
  } else if (L == 0 && code == PACKET_CLOSE) {
    r.closed = true;
  }
  return r;
}

void line_close(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (k) k->line->close(device);
}

// Reads the line once and parses what came; returns whether a data packet
// was stored.  Unsequenced packets go up and a peer close takes the device
// down after the lock is released.
bool read_and_parse(PacketLink* k) {
  NetDevice* d = k->device;
  std::vector<std::vector<uint8_t>> up;
  bool stored = false, closed = false;
  {
    // Covers reading, parsing and compacting, since all of them use rxbuf. Unsequenced payloads
    // are copied out because the buffer may be reused once the lock is released.
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    const bool framed = k->line->framed != 0;
    LINK_fill(d, k->line, k->rxbuf, k->rxsize, &k->rxfill);
    int32_t pos = 0;
    while (pos < k->rxfill && d->alive.load() != 0 && !closed) {
      ParseResult r = parse_one(k, k->rxbuf + pos, k->rxfill - pos);
      if (r.consumed == 0) break;
      pos += r.consumed;
      if (!r.valid) {
        ++k->garbage;
        ++k->stats.garbage;
      }
      stored |= r.stored;
      closed |= r.closed;
      if (r.has_unsequenced) up.push_back(std::move(r.unsequenced));
      // One read gave one frame, so whatever follows it is not searched for another.
      if (framed) break;
    }
    LINK_consume(k->line, k->rxbuf, k->rxsize, &k->rxfill, pos);
  }
  for (auto& u : up) LAYER_receive(d, u.data(), static_cast<int32_t>(u.size()));
  if (closed) NETDEV_godown(d, line_close);
  return stored;
}

// Hands in-order packets up; stops at the first refusal.
void deliver(PacketLink* k) {
  NetDevice* d = k->device;
  for (;;) {
    Slot* s;
    {
      std::lock_guard<std::recursive_mutex> hold(k->lock);
      // Taking the slot out under the lock gives this thread sole use of it during the unlocked
      // receive call; another thread looking for the same sequence finds nothing.
      s = static_cast<Slot*>(QUEUE_removekey(&k->received, k->nextdeliver));
    }
    if (!s) return;
    if (!LAYER_receive(d, s->frame + kHeader, s->length)) {
      std::lock_guard<std::recursive_mutex> hold(k->lock);
      // A refused packet goes back under the same sequence and is offered again by a later pump.
      // Neither nextdeliver nor nextlabel moves, so a receiver that keeps refusing stops the
      // window from advancing.
      QUEUE_insertsorted(&k->received, s);
      return;
    }
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    // The emptied slot now waits for the sequence one window further on: with 15 slots, the one
    // that held packet 1 is relabelled 16.
    s->seq = k->nextlabel++;
    k->nextdeliver += 1;
    s->timer = 0;
    ++k->stats.delivered;
    QUEUE_insertsorted(&k->window, s);
  }
}

void receive_pump(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return;
  {
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    k->garbage = 0;
  }
  // Bounded, so a line that never runs dry cannot hold the caller forever.
  for (int32_t pass = 0; pass < 64; ++pass) {
    const bool input = device->alive.load() != 0 && k->line->rxavail(device);
    if (input) read_and_parse(k);
    // Runs even when there was no input, so packets refused earlier are offered again.
    deliver(k);
    if (!input) break;
  }
  if (device->alive.load() == 0) return;
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  bool gap = false;
  if (!k->gapreported) {
    k->gapreported = 1;
    // Something is stored but the next packet to deliver is not, so a frame was lost or overtaken.
    gap = QUEUE_count(&k->received) > 0 && QUEUE_headkey(&k->received) != k->nextdeliver;
  }
  if (gap || k->garbage) {
    Slot* missing = static_cast<Slot*>(QUEUE_nth(&k->window, 0));
    if (missing) {
      const int32_t was = missing->timer--;
      // A request goes out only when the timer has run down. With nakinterval 4, the next four
      // pumps that find a gap or garbage see 4, 3, 2 and 1 and stay quiet; the fifth sees 0 and
      // asks again. A failed write leaves the timer below 0, so the next such pump retries.
      if (was <= 0 && write_control(k, static_cast<uint8_t>(missing->seq & 0x7F))) {
        missing->timer = device->nakinterval;
        ++k->stats.naks_sent;
      }
    }
  }
}

void free_link(NetDevice* device, PacketLink* k) {
  QUEUE_destroy(&k->freeq);
  QUEUE_destroy(&k->sent);
  QUEUE_destroy(&k->window);
  QUEUE_destroy(&k->received);
  // Read before the destructor ends the object's life. The block came from placement new, so the
  // destructor must be called by hand before the memory is released.
  const bool allocated = k->allocated;
  k->~PacketLink();
  LINK_freeblock(device, k, allocated);
}

}  // namespace

// The result lies from r to r + 127. For r = 126, s = 126 stays 126, s = 2 gives 130 and s = 125
// gives 253, so a value just behind the reference lands far ahead and callers reject it.
uint32_t PACKET_widen(uint32_t s, uint32_t r) {
  uint32_t v = (r & ~0x7Fu) | (s & 0x7F);
  if (v < r) v += 128;
  return v;
}

int32_t PACKET_frame(uint8_t* out, uint8_t code, uint8_t ack, const void* payload, int32_t length) {
  length = std::clamp(length, 0, PACKET_MAXFRAMEPAYLOAD);
  out[0] = PACKET_START;
  out[1] = static_cast<uint8_t>(length);
  out[2] = code;
  out[3] = ack;
  if (length) std::memcpy(out + kHeader, payload, static_cast<size_t>(length));
  const uint16_t crc = frame_crc(out, length);
  out[4] = static_cast<uint8_t>(crc >> 8);
  out[5] = static_cast<uint8_t>(crc);
  return kHeader + length;
}

const NetDeviceOps PACKET_ops = {0, PACKET_open, PACKET_send, PACKET_cansend, PACKET_poll, PACKET_close};

int64_t PACKET_open(NetDevice* device, const void* lineptr, intptr_t maxpayload, intptr_t flags) {
  const NetLineOps* line = static_cast<const NetLineOps*>(lineptr);
  const Sizes sz = sizes_for(line, maxpayload, flags);
  if (!device) return static_cast<int64_t>(sz.total);
  if (!line) {
    KILN_ERROR("PACKET_open - NO LINE\n");
    return 0;
  }
  bool allocated = false;
  uint8_t* block = LINK_block(device, sz.total, &allocated);
  if (!block) return 0;
  PacketLink* k = new (block) PacketLink;
  k->device = device;
  k->line = line;
  k->maxpayload = sz.maxpayload;
  k->allocated = allocated;
  k->gapreported = 0;
  k->heard.store(0);
  k->rxsize = sz.rxsize;
  k->rxfill = 0;
  k->garbage = 0;
  k->ackcountdown = device->ackinterval;
  // Sequences start at 1, so a highack of 0 means that nothing has been acknowledged.
  k->nextsend = 1;
  k->highack = 0;
  k->budget = 0;
  k->nextdeliver = 1;
  k->stats = {};
  QUEUE_init(&k->freeq, nullptr, nullptr);
  QUEUE_init(&k->sent, slot_key, nullptr);
  QUEUE_init(&k->window, slot_key, nullptr);
  QUEUE_init(&k->received, slot_key, nullptr);
  // After the header come n send slots, n window slots, the spare and then the receive buffer, the
  // same order and sizes that sizes_for added up.
  uint8_t* p = block + sz.header;
  auto next_slot = [&]() {
    Slot* s = reinterpret_cast<Slot*>(p);
    std::memset(s, 0, sz.slot);
    p += sz.slot;
    return s;
  };
  for (int32_t i = 0; i < sz.n; ++i) QUEUE_addtail(&k->freeq, next_slot());
  for (int32_t i = 0; i < sz.n; ++i) {
    Slot* s = next_slot();
    s->seq = static_cast<uint32_t>(i + 1);
    QUEUE_insertsorted(&k->window, s);
  }
  k->nextlabel = static_cast<uint32_t>(sz.n + 1);
  k->spare = next_slot();
  k->rxbuf = p;

  // Must be set before LINK_open, because receive_pump finds the link through priv and may run as
  // soon as the line is open.
  device->priv = block;
  if (LINK_open(device, line, receive_pump, &k->heard)) return 1;
  free_link(device, k);
  return 0;
}

int32_t PACKET_send(NetDevice* device, const void* data, uint32_t lengthword) {
  PacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  const int32_t length = static_cast<int32_t>(lengthword & NET_LENGTHMASK);
  if (length > k->maxpayload) {
    KILN_ERROR("PACKET_send - PACKET TOO LONG, MAXIMUM SIZE = %d\n", k->maxpayload);
    return 0;
  }
  // A sequenced frame of length 0 would read as a retransmission request.
  if (length == 0 && !(lengthword & NET_UNSEQUENCED)) {
    KILN_ERROR("PACKET_send - EMPTY SEQUENCED PACKET\n");
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  if (lengthword & NET_UNSEQUENCED) {
    uint8_t f[kHeader + PACKET_MAXFRAMEPAYLOAD];
    f[0] = PACKET_START;
    f[1] = static_cast<uint8_t>(length);
    f[2] = PACKET_UNSEQUENCED;
    if (length) std::memcpy(f + kHeader, data, static_cast<size_t>(length));
    // Not kept for retransmission, so the result is that of this single write.
    return write_frame(k, f, length) ? 1 : 0;
  }
  Slot* s = static_cast<Slot*>(QUEUE_removehead(&k->freeq));
  if (!s) return 0;
  s->seq = k->nextsend++;
  s->length = length;
  s->frame[0] = PACKET_START;
  s->frame[1] = static_cast<uint8_t>(length);
  s->frame[2] = static_cast<uint8_t>(s->seq & 0x7F);
  if (length) std::memcpy(s->frame + kHeader, data, static_cast<size_t>(length));
  s->timer = -1;
  // A failed write still counts as sent: the slot is queued with timer 0, the next poll writes it,
  // and the caller gets 1 and must not send it again.
  s->timer = write_frame(k, s->frame, length) ? device->rtxinterval : 0;
  QUEUE_insertsorted(&k->sent, s);
  return 1;
}

int32_t PACKET_cansend(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  // Needs both a free slot and line room for the largest frame, since the length of the coming
  // packet is not known here.
  return QUEUE_count(&k->freeq) > 0 && k->line->txroom(device) >= k->maxpayload + kHeader ? 1 : 0;
}

int32_t PACKET_poll(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (!k) return 0;
  if (!LINK_pollalive(device, k->line, line_close)) return 1;
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  k->budget += 1;
  int32_t used = 0;
  // The link lock guards every change of the queues: walk without their own.
  for (Slot* s = static_cast<Slot*>(k->sent.head); s; s = s->link) {
    if (s->timer > 0) --s->timer;
    // After an acknowledgement the first poll may resend one frame, the next two, and so on,
    // oldest first. Frames over the budget stay due for a later poll.
    if (s->timer <= 0 && used < k->budget) {
      ++used;
      ++k->stats.retransmissions;
      if (!write_frame(k, s->frame, s->length)) {
        // The line took no more, so the frame stays due and later ones are not tried in this poll.
        s->timer = 0;
        break;
      }
      s->timer = device->rtxinterval;
    }
  }
  // With ackinterval 2, polls after the last write see 2, 1 and 0, and the third sends. This also
  // keeps an idle link alive, as a valid frame reloads the peer's countdown.
  if (k->ackcountdown-- <= 0) write_control(k, PACKET_BAREACK);
  return 1;
}

int32_t PACKET_close(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (!k) return 0;
  const bool closed = LINK_close(device, k->line, [k] {
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    return write_control(k, PACKET_CLOSE);
  });
  // The state is freed only after a successful close; otherwise priv keeps its block.
  if (!closed) return 0;
  free_link(device, k);
  return 1;
}

PacketStats PACKET_stats(NetDevice* device) {
  PacketLink* k = link_of(device);
  // The state of another device type is not a PacketLink, so ops is checked before it is read.
  if (!k || device->ops != &PACKET_ops) return {};
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  return k->stats;
}

int32_t PACKET_unacked(NetDevice* device) {
  PacketLink* k = link_of(device);
  if (!k || device->ops != &PACKET_ops) return 0;
  return QUEUE_count(&k->sent);
}
