// Link-layer packets.  All link state changes under the link's lock;
// packets go up and the device goes down outside it (see packet.cpp).
#include "kiln/net/llpacket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/net/layer.h"
#include "kiln/net/linkcommon.h"

namespace {

constexpr int32_t kMaxFrame = 1024;  // bound on the link's maximum frame size

// One buffer unit for both directions. The frame bytes run on past frame[1]; sizes_for gives the
// true stride. The queues chain slots through link, so a slot sits on one queue at a time.
struct Slot {
  Slot* link;
  uint32_t key;       // sequence, or in the receive window the label it waits for
  int32_t sendtime;   // ticks; -1 = not yet written whole
  int32_t framelen;   // header + payload + repeated records
  uint8_t retransmitted;
  uint8_t frame[1];
};

// Head of a single block that also holds the slots and the receive buffer behind it. Send slots go
// from freeq to sent and back; receive slots go from window to outoforder or inorderq and back to
// window once delivered.
struct LLPacketLink {
  NetDevice* device;
  const NetLineOps* line;
  std::recursive_mutex lock;
  // Held over the line's read into rxbuf, outside `lock`: a datagram line's
  // read hands the other messages it meets (a game's announcement) up to the
  // connection manager and the session, whose locks a sender holds while it
  // takes `lock` (lock order: rxlock, then the upper layers' locks, then lock).
  std::mutex rxlock;
  int32_t maxpayload;  // largest frame, header included
  uint8_t allocated;
  uint8_t instance;
  std::atomic<uint8_t> heard;
  Slot* spare;
  uint8_t* rxbuf;
  int32_t rxsize;
  int32_t erroravg;
  // In-order packets taken since the last data frame was written; store uses it to decide how soon
  // to acknowledge.
  int32_t inorder;
  int32_t ackcountdown;
  // Polls left until the oldest unacknowledged slot is resent. -1 means nothing is outstanding, -2
  // that a write failed and the next poll must write the slots whose sendtime is -1.
  int32_t rtxcountdown;
  // The smoothed round trip in ticks times 8, and below it the deviation times 4, so integer steps
  // keep their fractions. Both zero means there is no estimate yet.
  int32_t srtt8;
  int32_t rttvar4;
  int32_t timeout;
  LLPacketStats stats;
  int32_t opentime;
  uint16_t nextsend;
  // Last sequence the peer acknowledged. The packets still in sent lie after it and before
  // nextsend.
  uint16_t highack;
  uint16_t lastdelivered;
  // The label the next delivered slot gets when it returns to the window; advancing it is what
  // moves the window forward.
  uint16_t nextlabel;
  LockedQueue freeq;
  LockedQueue sent;
  LockedQueue window;
  LockedQueue outoforder;
  LockedQueue inorderq;
};

std::atomic<uint32_t> g_instances{0};

uint32_t slot_key(void* item, void*) { return static_cast<Slot*>(item)->key; }

struct Sizes {
  int32_t maxpayload;
  int32_t n;
  size_t slot;
  size_t header;
  int32_t rxsize;
  size_t total;
};

// Works out the block layout. With limit 512 and low flag bits 5, n is 16, giving 15 send slots,
// 15 receive slots and one spare. The order is clamped to 2..10, so n runs from 2 to 512. A null
// line is accepted here because a size query may come without one.
Sizes sizes_for(const NetLineOps* line, intptr_t limit, intptr_t flags) {
  Sizes s{};
  const int64_t mp = std::max<int64_t>({static_cast<int64_t>(limit), 6, line ? line->minpayload : 0});
  s.maxpayload = static_cast<int32_t>(std::min<int64_t>(mp, kMaxFrame));
  const int32_t order = std::clamp(static_cast<int32_t>(flags & 0xFF), 2, 10);
  s.n = (1 << order) / 2;
  // Rounding the stride up to 16 keeps the next slot in the block aligned for its pointer and
  // integers.
  s.slot = (offsetof(Slot, frame) + static_cast<size_t>(s.maxpayload) + 15) & ~size_t{15};
  s.header = (sizeof(LLPacketLink) + 15) & ~size_t{15};
  s.rxsize = std::max(256, s.maxpayload);
  s.total = s.header + static_cast<size_t>(2 * s.n - 1) * s.slot + static_cast<size_t>(s.rxsize);
  return s;
}

LLPacketLink* link_of(NetDevice* device) {
  return device ? static_cast<LLPacketLink*>(device->priv) : nullptr;
}


uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void line_close(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  if (k) k->line->close(device);
}

// Retransmission countdown from the oldest unacknowledged slot.
void recompute_rtx(LLPacketLink* k) {
  // A failed write is still waiting for the next poll; overwriting -2 here would lose that
  // request.
  if (k->rtxcountdown == -2) return;
  Slot* oldest = static_cast<Slot*>(QUEUE_nth(&k->sent, 0));
  if (!oldest) {
    k->rtxcountdown = -1;
    return;
  }
  // A timeout of 30 with the slot sent at tick 100 and now 110 leaves 20. An overdue slot clamps
  // to 0 and expires at the next poll.
  const int64_t due = static_cast<int64_t>(k->timeout) + oldest->sendtime - NET_ticks();
  k->rtxcountdown = static_cast<int32_t>(std::clamp<int64_t>(due, 0, INT32_MAX));
}

// Sequenced and unsequenced frames: stamps the acknowledgement and writes.
bool write_data(LLPacketLink* k, Slot* s) {
  // Stamped at each write, so a resent frame carries the current acknowledgement and not the one
  // from its first try.
  put16(s->frame, k->lastdelivered);
  const bool ok = k->line->write(k->device, s->frame, s->framelen) == s->framelen;
  // -1 marks a frame the line did not take whole. LLPACKET_poll finds such slots by it, and
  // process_ack leaves them out of the round-trip sample.
  s->sendtime = ok ? NET_ticks() : -1;
  k->inorder = 0;
  k->ackcountdown = NET_rate();
  return ok;
}

// Builds the frame in the spare slot, so the caller must hold the link's lock. The payload length
// stays 0, which parse_frame requires before it accepts a close.
bool write_control(LLPacketLink* k, uint16_t code) {
  uint8_t* f = k->spare->frame;
  put16(f, k->lastdelivered);
  put16(f + 2, code);
  f[4] = 0;
  f[5] = 0;
  return k->line->write(k->device, f, LLPACKET_HEADER) == LLPACKET_HEADER;
}

void clamp_timeout(LLPacketLink* k) {
  const int32_t rate = NET_rate();
  // The lower bound is a twentieth of the rate rounded up: a rate of 70 gives 4 ticks at least and
  // 4200 at most.
  k->timeout = std::clamp(k->timeout, (rate + 19) / 20, 60 * rate);
}

void process_ack(LLPacketLink* k, uint16_t a) {
  const uint16_t h = k->highack, s = k->nextsend;
  // 16-bit wrap-around test for an acknowledgement after highack and before nextsend. With highack
  // 5 and nextsend 9, values 6 to 8 give 0 to 2, below 3, and pass; 5 gives 65535 and 9 gives 3,
  // so a repeated or too high one changes nothing.
  if (static_cast<uint16_t>(a - h - 1) < static_cast<uint16_t>(s - h - 1)) {
    k->highack = a;
    const int32_t now = NET_ticks();
    int32_t best = -1;
    // Slots freed behind a retransmitted one waited for it at the peer: their
    // age is the repair's, not a round trip, so such an acknowledgement
    // gives no sample (an estimate fed with repairs grows the timeout on
    // every loss until the link stalls for seconds).
    bool repaired = false;
    // A slot never sent again that is acknowledged answers its first
    // write: the link carries at the estimate's pace again.
    bool plain = false;
    while (Slot* slot = static_cast<Slot*>(QUEUE_removehead(&k->sent))) {
      repaired = repaired || slot->retransmitted;
      plain = plain || !slot->retransmitted;
      if (!slot->retransmitted && slot->sendtime != -1) {
        // Takes the youngest age among the freed slots: older ones may have waited for a later
        // acknowledgement, which would make the round trip look longer than it is.
        const int32_t age = now - slot->sendtime;
        if (best < 0 || age < best) best = age;
      }
      // Sent is in sequence order, so popping from the head up to the acknowledged key frees
      // everything the cumulative acknowledgement covers.
      const bool last = slot->key == a;
      QUEUE_addhead(&k->freeq, slot);
      if (last) break;
    }
    if (best >= 0 && !repaired) {
      // An answer within the same tick counts as one tick, so the first sample cannot leave both
      // estimates at zero, which stands for no estimate.
      const int32_t m = std::max(best, 1);
      // The first sample seeds the estimate: 8 ticks give srtt8 64 and rttvar4 16. A following
      // sample of 12 has error 4 and makes srtt8 68, while rttvar4 stays 16 (16 - 4 + 4).
      if (k->srtt8 == 0 && k->rttvar4 == 0) {
        k->srtt8 = 8 * m;
        k->rttvar4 = 2 * m;
      } else {
        const int32_t e = m - k->srtt8 / 8;
        k->erroravg = k->erroravg / 2 + e;
        k->srtt8 += e;
        k->rttvar4 = k->rttvar4 - k->rttvar4 / 4 + std::abs(e);
      }
    }
    // The back-off of the expiries goes only when the estimate holds again:
    // with a sample, or when a slot never sent again is acknowledged.  An
    // acknowledgement of nothing but resent slots may answer the first
    // write of a round trip that grew: dropping the back-off there would
    // keep the timeout below it for good and resend every packet.
    if (plain && (k->srtt8 != 0 || k->rttvar4 != 0)) {
      // For srtt8 64 and rttvar4 16 this is 8 + 16 = 24, plus a quarter is 30, plus a half is 45
      // ticks, before the clamp.
      const int32_t x = k->srtt8 / 8 + k->rttvar4;
      const int32_t t = x + (x >> 2);
      k->timeout = t + (t >> 1);
      clamp_timeout(k);
    }
  }
  recompute_rtx(k);
}

// The lookup by label is also the duplicate test: a sequence already stored has used up its label,
// and one beyond the window has none yet. Both give null.
Slot* take_window_slot(LLPacketLink* k, uint16_t s) {
  return static_cast<Slot*>(QUEUE_removekey(&k->window, s));
}

// Stores a received packet under sequence s; false when it has no slot.
bool store(LLPacketLink* k, uint16_t s, const uint8_t* payload, int32_t length) {
  Slot* slot = take_window_slot(k, s);
  if (!slot) {
    ++k->stats.dropped;
    return false;
  }
  slot->key = s;
  slot->framelen = LLPACKET_HEADER + length;
  slot->frame[5] = static_cast<uint8_t>(length);
  std::memcpy(slot->frame + LLPACKET_HEADER, payload, static_cast<size_t>(length));
  // A gap remains before this packet, so it waits sorted by sequence until the missing one
  // arrives.
  if (s != LLPACKET_next(k->lastdelivered)) {
    QUEUE_insertsorted(&k->outoforder, slot);
    return true;
  }
  // The first two in-order packets let the acknowledgement wait half of NET_rate() polls, in the
  // hope that outgoing data carries it. From the third on, -1 makes the next poll send it.
  k->ackcountdown = k->inorder < 2 ? NET_rate() / 2 : -1;
  ++k->inorder;
  // Moves the packet and the run it completes: if 5 arrives with 6 and 7 parked, lastdelivered
  // ends at 7. Packets thus count as acknowledged before the receive callback has taken them.
  while (slot) {
    k->lastdelivered = static_cast<uint16_t>(slot->key);
    QUEUE_addtail(&k->inorderq, slot);
    slot = static_cast<Slot*>(QUEUE_removekey(&k->outoforder, LLPACKET_next(k->lastdelivered)));
  }
  return true;
}

// What is left to do once the link's lock is released. The unsequenced payload is a copy because
// rxbuf may be refilled by then.
struct Parsed {
  bool stored = false;
  bool closed = false;
  std::vector<uint8_t> unsequenced;
  bool has_unsequenced = false;
};

// One datagram of n bytes (link lock held).
Parsed parse_frame(LLPacketLink* k, const uint8_t* f, int32_t n) {
  Parsed r;
  // A short frame, or one whose length runs past the datagram, is dropped before it can touch the
  // alive countdown, the acknowledgement or heard.
  if (n < LLPACKET_HEADER) return r;
  const int32_t L = f[5];
  if (LLPACKET_HEADER + L > n) return r;
  NetDevice* d = k->device;
  // A well-formed frame of whatever kind restarts the countdown, but a device already at 0 is left
  // down.
  if (d->alive.load() != 0) d->alive.store(CONNpackettimeout.load());
  process_ack(k, be16(f));
  k->heard.store(1);
  const uint16_t seq = be16(f + 2);
  if (L > 0 && seq < LLPACKET_SEQSPAN) {
    r.stored |= store(k, seq, f + LLPACKET_HEADER, L);
    int32_t pos = LLPACKET_HEADER + L;
    // Walks the repeated records; one that runs past the datagram ends the walk. In frame 10,
    // distance 1 stands for 9: if 9 was lost, 10 was parked just above and storing 9 releases
    // both.
    while (pos + 2 <= n) {
      const int32_t m = f[pos];
      const uint8_t dist = f[pos + 1];
      if (pos + 2 + m > n) break;
      // Repeats mostly name packets that have arrived already. Looking for the label first keeps
      // them from being counted as dropped.
      if (m > 0 && QUEUE_findkey(&k->window, LLPACKET_repeated(seq, dist))) {
        if (store(k, LLPACKET_repeated(seq, dist), f + pos + 2, m)) {
          ++k->stats.filled;
          r.stored = true;
        }
      }
      pos += 2 + m;
    }
  } else if (L > 0 && seq == LLPACKET_UNSEQUENCED) {
    r.unsequenced.assign(f + LLPACKET_HEADER, f + LLPACKET_HEADER + L);
    r.has_unsequenced = true;
  } else if (L == 0 && seq == LLPACKET_CLOSE) {
    r.closed = true;
  }
  return r;
}

// Hands queued packets up in order, with the link's lock held for the queue steps but released
// around LAYER_receive.
void deliver(LLPacketLink* k) {
  NetDevice* d = k->device;
  for (;;) {
    Slot* s;
    {
      std::lock_guard<std::recursive_mutex> hold(k->lock);
      s = static_cast<Slot*>(QUEUE_removehead(&k->inorderq));
    }
    if (!s) return;
    if (!LAYER_receive(d, s->frame + LLPACKET_HEADER, s->framelen - LLPACKET_HEADER)) {
      std::lock_guard<std::recursive_mutex> hold(k->lock);
      // The packet was refused: it goes back to the head to keep the order, and a later receive
      // event offers it again.
      QUEUE_addhead(&k->inorderq, s);
      return;
    }
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    ++k->stats.delivered;
    // The freed slot now waits for the next sequence past the window. With 15 slots labelled 1 to
    // 15, delivering the first brings its slot back as 16. A receiver that refuses packets
    // therefore stops the window from advancing.
    s->key = k->nextlabel;
    k->nextlabel = LLPACKET_next(k->nextlabel);
    QUEUE_insertsorted(&k->window, s);
  }
}

void receive_event(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return;
  // Bounds the work of one callback to 64 datagrams. The pass without input still runs deliver,
  // which gives a packet refused earlier another chance.
  for (int32_t pass = 0; pass < 64; ++pass) {
    const bool input = device->alive.load() != 0 && k->line->rxavail(device);
    Parsed r;
    if (input) {
      // Held until the parse is done, since both the read and parse_frame work on the one rxbuf.
      std::lock_guard<std::mutex> reading(k->rxlock);
      const int32_t got = k->line->read(device, k->rxbuf, k->rxsize);
      if (got > 0) {
        std::lock_guard<std::recursive_mutex> hold(k->lock);
        const int32_t n = std::min(got, k->rxsize);
        k->stats.bytesreceived += n + 28;
        r = parse_frame(k, k->rxbuf, n);
      }
    }
    if (r.has_unsequenced) LAYER_receive(device, r.unsequenced.data(), static_cast<int32_t>(r.unsequenced.size()));
    if (r.closed) {
      NETDEV_godown(device, line_close);
      return;
    }
    deliver(k);
    if (!input) break;
  }
}

void free_link(NetDevice* device, LLPacketLink* k) {
  QUEUE_destroy(&k->freeq);
  QUEUE_destroy(&k->sent);
  QUEUE_destroy(&k->window);
  QUEUE_destroy(&k->outoforder);
  QUEUE_destroy(&k->inorderq);
  // Read out before the destructor ends the object; the block itself is then given back only if
  // LINK_block allocated it.
  const bool allocated = k->allocated;
  k->~LLPacketLink();
  LINK_freeblock(device, k, allocated);
}

}  // namespace

uint16_t LLPACKET_next(uint16_t s) { return s >= LLPACKET_SEQSPAN - 1 ? 0 : static_cast<uint16_t>(s + 1); }

uint8_t LLPACKET_distance(uint16_t s, uint16_t r) {
  // Adding the span before the remainder handles the wrap: sequence 1 repeating 65531 gives 2, and
  // LLPACKET_repeated(1, 2) leads back to 65531.
  const int32_t d = (static_cast<int32_t>(s) - r + LLPACKET_SEQSPAN) % LLPACKET_SEQSPAN;
  return static_cast<uint8_t>(d & 0xFF);
}

uint16_t LLPACKET_repeated(uint16_t s, uint8_t d) {
  int32_t r = static_cast<int32_t>(s) - d;
  if (r < 0) r += LLPACKET_SEQSPAN;
  return static_cast<uint16_t>(r);
}

const NetDeviceOps LLPACKET_ops = {0, LLPACKET_open, LLPACKET_send, LLPACKET_cansend, LLPACKET_poll,
                                   LLPACKET_close};

int64_t LLPACKET_open(NetDevice* device, const void* lineptr, intptr_t limit, intptr_t flags) {
  const NetLineOps* line = static_cast<const NetLineOps*>(lineptr);
  const Sizes sz = sizes_for(line, limit, flags);
  if (!device) return static_cast<int64_t>(sz.total);
  if (!line || !line->framed) {
    KILN_ERROR("packet -- attempt to read without Link Layer decoding. Implement a link layer for serial!\n");
    return 0;
  }
  bool allocated = false;
  uint8_t* block = LINK_block(device, sz.total, &allocated);
  if (!block) return 0;
  LLPacketLink* k = new (block) LLPacketLink;
  k->device = device;
  k->line = line;
  k->maxpayload = sz.maxpayload;
  k->allocated = allocated;
  k->instance = static_cast<uint8_t>(g_instances.fetch_add(1) + 1);
  k->heard.store(0);
  k->rxsize = sz.rxsize;
  k->erroravg = 0;
  k->inorder = 0;
  k->ackcountdown = -1;
  k->rtxcountdown = -1;
  k->srtt8 = 0;
  k->rttvar4 = 0;
  k->timeout = 3 * NET_rate();
  k->stats = {};
  k->opentime = NET_ticks();
  // Both ends start as if sequence 0 had been delivered, so the first packet is 1 and the window
  // labels below begin at 1 too.
  k->nextsend = 1;
  k->highack = 0;
  k->lastdelivered = 0;
  QUEUE_init(&k->freeq, nullptr, nullptr);
  QUEUE_init(&k->sent, nullptr, nullptr);
  QUEUE_init(&k->window, slot_key, nullptr);
  QUEUE_init(&k->outoforder, slot_key, nullptr);
  QUEUE_init(&k->inorderq, nullptr, nullptr);
  uint8_t* p = block + sz.header;
  // Cuts the block in order: n - 1 send slots, n - 1 window slots, the spare, then the receive
  // buffer. This must agree with the total from sizes_for.
  auto next_slot = [&]() {
    Slot* s = reinterpret_cast<Slot*>(p);
    std::memset(s, 0, sz.slot);
    p += sz.slot;
    return s;
  };
  for (int32_t i = 0; i < sz.n - 1; ++i) QUEUE_addtail(&k->freeq, next_slot());
  uint16_t label = 1;
  for (int32_t i = 0; i < sz.n - 1; ++i) {
    Slot* s = next_slot();
    s->key = label;
    label = LLPACKET_next(label);
    QUEUE_insertsorted(&k->window, s);
  }
  k->nextlabel = label;
  k->spare = next_slot();
  k->rxbuf = p;

  // Must be set before LINK_open: receive_event finds the link through priv and may run while the
  // open still waits for the peer.
  device->priv = block;
  if (LINK_open(device, line, receive_event, &k->heard)) return 1;
  free_link(device, k);
  return 0;
}

int32_t LLPACKET_send(NetDevice* device, const void* data, uint32_t lengthword) {
  LLPacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  const int32_t length = static_cast<int32_t>(lengthword & NET_LENGTHMASK);
  // The length field is one byte, so 255 is the ceiling even for large frames; a limit of 100
  // allows 94.
  const int32_t most = std::min(255, k->maxpayload - LLPACKET_HEADER);
  const bool unsequenced = (lengthword & NET_UNSEQUENCED) != 0;
  // An empty sequenced packet is refused because parse_frame stores a sequence only when its
  // length is above 0.
  if (length > most || (length == 0 && !unsequenced)) {
    KILN_ERROR("LLPACKET_send - BAD PACKET LENGTH %d, MAXIMUM SIZE = %d\n", length, most);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  if (unsequenced) {
    // Built on the stack in slot layout so that write_data can take it. It uses no send slot and
    // is not kept, so a failed write is reported and not retried.
    alignas(16) uint8_t buf[offsetof(Slot, frame) + LLPACKET_HEADER + 255];
    Slot* s = reinterpret_cast<Slot*>(buf);
    s->retransmitted = 0;
    put16(s->frame + 2, LLPACKET_UNSEQUENCED);
    s->frame[4] = 0;
    s->frame[5] = static_cast<uint8_t>(length);
    std::memcpy(s->frame + LLPACKET_HEADER, data, static_cast<size_t>(length));
    s->framelen = LLPACKET_HEADER + length;
    return write_data(k, s) ? 1 : 0;
  }
  Slot* s = static_cast<Slot*>(QUEUE_removehead(&k->freeq));
  // The send window is full; the caller may try again once an acknowledgement has freed a slot.
  if (!s) return 0;
  const uint16_t seq = k->nextsend;
  k->nextsend = LLPACKET_next(seq);
  s->key = seq;
  s->retransmitted = 0;
  put16(s->frame + 2, seq);
  s->frame[4] = 0;
  s->frame[5] = static_cast<uint8_t>(length);
  if (length) std::memcpy(s->frame + LLPACKET_HEADER, data, static_cast<size_t>(length));
  s->framelen = LLPACKET_HEADER + length;
  const int32_t count = QUEUE_count(&k->sent);
  // Appends the payloads of the last two unacknowledged packets, newest first. With 100-byte
  // payloads and limit 512 the frame grows from 106 to 208 and then 310 bytes; a record that does
  // not fit ends the loop.
  for (int32_t i = 0; i < 2; ++i) {
    Slot* r = static_cast<Slot*>(QUEUE_nth(&k->sent, count - 1 - i));
    if (!r) continue;
    const int32_t m = r->framelen >= LLPACKET_HEADER ? r->frame[5] : 0;
    if (s->framelen + m + 2 > k->maxpayload) break;
    uint8_t* at = s->frame + s->framelen;
    at[0] = static_cast<uint8_t>(m);
    at[1] = LLPACKET_distance(seq, static_cast<uint16_t>(r->key));
    std::memcpy(at + 2, r->frame + LLPACKET_HEADER, static_cast<size_t>(m));
    s->framelen += 2 + m;
  }
  const bool ok = write_data(k, s);
  // Queued even when the write failed: the link now owns the packet and the caller gets 1. The -2
  // is set before recompute_rtx, which leaves it alone.
  QUEUE_addtail(&k->sent, s);
  if (!ok) k->rtxcountdown = -2;
  recompute_rtx(k);
  return 1;
}

int32_t LLPACKET_cansend(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  return QUEUE_count(&k->freeq);
}

int32_t LLPACKET_poll(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  if (!k) return 1;
  if (!LINK_pollalive(device, k->line, line_close)) return 1;
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  if (k->rtxcountdown == -2) {
    // Cleared first, or recompute_rtx below would return early. Another failed write sets -2
    // again. At most four slots are written per poll.
    k->rtxcountdown = 0;
    int32_t writes = 0;
    // The link lock guards every change of the queues: walk without their own.
    for (Slot* s = static_cast<Slot*>(k->sent.head); s && writes < 4; s = s->link) {
      if (s->sendtime != -1) continue;
      ++writes;
      if (!write_data(k, s)) {
        k->rtxcountdown = -2;
        break;
      }
    }
    recompute_rtx(k);
  } else if (k->rtxcountdown >= 0) {
    if (--k->rtxcountdown < 0) {
      // Expiry doubles the timeout up to 60 times the rate and resends just the oldest slot; the
      // peer may already hold the later ones and then acknowledges them together with it.
      k->timeout = std::min(k->timeout * 2, 60 * NET_rate());
      Slot* s = static_cast<Slot*>(QUEUE_nth(&k->sent, 0));
      if (s) {
        // Keeps this slot out of the round-trip estimate, since its acknowledgement could answer
        // either write.
        s->retransmitted = 1;
        ++k->stats.retransmissions;
        if (!write_data(k, s)) k->rtxcountdown = -2;
      }
      recompute_rtx(k);
    }
  }
  // Also the keep-alive: without outgoing data a bare acknowledgement goes out about once per
  // NET_rate() polls, and restarts the peer's alive countdown.
  if (k->ackcountdown-- <= 0) {
    write_control(k, LLPACKET_BAREACK);
    k->ackcountdown = NET_rate();
  }
  return 1;
}

int32_t LLPACKET_close(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  if (!k) return 0;
  {
    // Gives up what is unacknowledged so that no poll resends it. The lock is released before
    // LINK_close, which waits for a running receive callback that may need this lock.
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    while (void* s = QUEUE_removehead(&k->sent)) QUEUE_addhead(&k->freeq, s);
  }
  const bool closed = LINK_close(device, k->line, [k] {
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    return write_control(k, LLPACKET_CLOSE);
  });
  if (!closed) return 0;
  free_link(device, k);
  return 1;
}

LLPacketStats LLPACKET_stats(NetDevice* device) {
  LLPacketLink* k = link_of(device);
  // The priv of another device type has a different layout, so the operations table is checked
  // before the block is read.
  if (!k || device->ops != &LLPACKET_ops) return {};
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  LLPacketStats s = k->stats;
  s.timeout = k->timeout;
  return s;
}
