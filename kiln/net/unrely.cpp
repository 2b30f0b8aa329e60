// The unreliable packet layer: every intact frame is delivered once, lost or
// refused packets are gone.  Frames {0xFE, length, CRC-16 big-endian over
// the frame with the CRC bytes taken as zero, payload}; length 0 is a
// keep-alive, 255 the close marker.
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
#include "kiln/net/packet.h"

namespace {

constexpr int32_t kHeader = 4;
constexpr int32_t kCloseMarker = 255;

// The link sits at the start of one block and its receive buffer follows in the same block, so
// both are freed together. The lock guards the receive buffer, its fill count, the keep-alive
// countdown and the writing of frames.
struct UnrelyLink {
  NetDevice* device;
  const NetLineOps* line;
  int32_t maxpayload;
  uint8_t allocated;
  std::atomic<uint8_t> heard;
  uint8_t* rxbuf;
  int32_t rxsize;
  int32_t rxfill;
  int32_t keepalive;
  std::recursive_mutex lock;
};

struct Sizes {
  int32_t maxpayload;
  size_t header;
  int32_t rxsize;
  size_t total;
};

// The payload limit is the largest of the request, 6 and the line's minimum, capped at
// UNRELY_MAXFRAMEPAYLOAD: a request of 2 becomes at least 6. The link's size is rounded up to a
// multiple of 16 (100 would give 112), so the receive buffer behind it starts on such an offset.
Sizes sizes_for(const NetLineOps* line, intptr_t maxpayload) {
  Sizes s{};
  const int64_t mp = std::max<int64_t>({static_cast<int64_t>(maxpayload), 6, line ? line->minpayload : 0});
  s.maxpayload = static_cast<int32_t>(std::min<int64_t>(mp, UNRELY_MAXFRAMEPAYLOAD));
  s.header = (sizeof(UnrelyLink) + 15) & ~size_t{15};
  const bool framed = line && line->framed;
  s.rxsize = framed ? 254 + kHeader : 508 + kHeader;
  s.total = s.header + static_cast<size_t>(s.rxsize);
  return s;
}

UnrelyLink* link_of(NetDevice* device) {
  return device ? static_cast<UnrelyLink*>(device->priv) : nullptr;
}


// Works on a copy, so a received frame keeps its CRC bytes for the comparison and a frame being
// built may hold anything in them.
uint16_t frame_crc(const uint8_t* frame, int32_t payload) {
  uint8_t tmp[kHeader + 255];
  std::memcpy(tmp, frame, static_cast<size_t>(kHeader + payload));
  tmp[2] = tmp[3] = 0;
  return crc16(tmp, kHeader + payload);
}

void line_close(NetDevice* device) {
  UnrelyLink* k = link_of(device);
  if (k) k->line->close(device);
}

struct Parsed {
  int32_t consumed = 0;
  bool closed = false;
  bool has_payload = false;
  std::vector<uint8_t> payload;
};

// Looks at the first frame candidate in the n bytes and reports how many bytes the caller may
// drop. A consumed count of 0 means the bytes begin with an unfinished frame that needs more
// input.
Parsed parse_one(UnrelyLink* k, const uint8_t* p, int32_t n) {
  Parsed r;
  const int32_t i = LINK_findstart(p, n, PACKET_START, kHeader, &r.consumed);
  if (i < 0) return r;
  const int32_t L = p[i + 1];
  const bool close = L == kCloseMarker;
  const int32_t payload = close ? 0 : L;
  if (!close && L > k->maxpayload) {
    // Only the start byte is dropped when the bad length byte could itself start a frame: in FE FE
    // 03 the second FE gets its own try.
    r.consumed = i + (p[i + 1] == PACKET_START ? 1 : 2);
    return r;
  }
  if (n - i < kHeader + payload) {
    // Bytes before the start byte go, the partial frame stays. With the start at 5 the caller
    // advances by 5, parses again, gets 0 and stops.
    r.consumed = i;
    return r;
  }
  const uint8_t* f = p + i;
  if (frame_crc(f, payload) != static_cast<uint16_t>(f[2] << 8 | f[3])) {
    // Only the start and length bytes are skipped, not the claimed payload, because the length may
    // be the damaged part and a good frame may begin inside it.
    r.consumed = i + 2;
    return r;
  }
  NetDevice* d = k->device;
  // Each intact frame, keep-alives and close markers too, renews the timeout. A count already at 0
  // is left there, so a late frame does not revive a dead device.
  if (d->alive.load() != 0) {
    d->alive.store(CONNpackettimeout.load());
    k->heard.store(1);
  }
  if (close) {
    r.closed = true;
  } else if (L > 0) {
    r.has_payload = true;
    r.payload.assign(f + kHeader, f + kHeader + L);
  }
  r.consumed = i + kHeader + payload;
  return r;
}

// Parses under the lock but hands the payloads up after releasing it, so the layer above does not
// run with the link locked. Payloads are delivered before the device goes down, so those that came
// ahead of a close marker still arrive; bytes behind the marker are not parsed.
void receive_pump(NetDevice* device) {
  UnrelyLink* k = link_of(device);
  if (!k || device->alive.load() == 0 || !k->line->rxavail(device)) return;
  std::vector<std::vector<uint8_t>> up;
  bool closed = false;
  {
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    const bool framed = k->line->framed != 0;
    LINK_fill(device, k->line, k->rxbuf, k->rxsize, &k->rxfill);
    int32_t pos = 0;
    while (pos < k->rxfill && device->alive.load() != 0 && !closed) {
      Parsed r = parse_one(k, k->rxbuf + pos, k->rxfill - pos);
      if (r.consumed == 0) break;
      pos += r.consumed;
      closed |= r.closed;
      if (r.has_payload) up.push_back(std::move(r.payload));
      // A framed line gets one parse for each fill, whatever that parse consumed.
      if (framed) break;
    }
    LINK_consume(k->line, k->rxbuf, k->rxsize, &k->rxfill, pos);
  }
  for (auto& u : up) LAYER_receive(device, u.data(), static_cast<int32_t>(u.size()));
  if (closed) NETDEV_godown(device, line_close);
}

bool write_raw(UnrelyLink* k, int32_t length, const void* payload) {
  uint8_t f[256];
  const int32_t n = UNRELY_frame(f, length, payload);
  // Without room for the whole frame nothing is written, so a full line does not leave half a
  // frame on the stream.
  if (k->line->txroom(k->device) < n) return false;
  return k->line->write(k->device, f, n) == n;
}

void free_link(NetDevice* device, UnrelyLink* k) {
  // The flag lives inside the link, so it is read before the destructor ends the link's life.
  const bool allocated = k->allocated;
  k->~UnrelyLink();
  LINK_freeblock(device, k, allocated);
}

}  // namespace

// Returns the frame's size: a length of 3 gives 7 bytes. Negative lengths become 0, a keep-alive,
// and 255 gives a close marker without reading the payload.
int32_t UNRELY_frame(uint8_t* out, int32_t length, const void* payload) {
  const bool close = length == kCloseMarker;
  const int32_t payloadlen = close ? 0 : std::clamp(length, 0, UNRELY_MAXFRAMEPAYLOAD);
  out[0] = PACKET_START;
  out[1] = static_cast<uint8_t>(close ? kCloseMarker : payloadlen);
  if (payloadlen) std::memcpy(out + kHeader, payload, static_cast<size_t>(payloadlen));
  const uint16_t crc = frame_crc(out, payloadlen);
  out[2] = static_cast<uint8_t>(crc >> 8);
  out[3] = static_cast<uint8_t>(crc);
  return kHeader + payloadlen;
}

const NetDeviceOps UNRELY_ops = {5, UNRELY_open, UNRELY_send, UNRELY_cansend, UNRELY_poll, UNRELY_close};

int64_t UNRELY_open(NetDevice* device, const void* lineptr, intptr_t maxpayload, intptr_t) {
  const NetLineOps* line = static_cast<const NetLineOps*>(lineptr);
  const Sizes sz = sizes_for(line, maxpayload);
  // Without a device the call is a size query: it returns the bytes a link needs and opens
  // nothing.
  if (!device) return static_cast<int64_t>(sz.total);
  if (!line) {
    KILN_ERROR("UNRELY_open - NO LINE\n");
    return 0;
  }
  bool allocated = false;
  uint8_t* block = LINK_block(device, sz.total, &allocated);
  if (!block) return 0;
  UnrelyLink* k = new (block) UnrelyLink;
  k->device = device;
  k->line = line;
  k->maxpayload = sz.maxpayload;
  k->allocated = allocated;
  k->heard.store(0);
  k->rxbuf = block + sz.header;
  k->rxsize = sz.rxsize;
  k->rxfill = 0;
  k->keepalive = device->ackinterval;
  // Must be set before LINK_open, which is given receive_pump: the pump finds its link through
  // priv.
  device->priv = block;
  if (LINK_open(device, line, receive_pump, &k->heard)) return 1;
  free_link(device, k);
  return 0;
}

int32_t UNRELY_send(NetDevice* device, const void* data, uint32_t lengthword) {
  UnrelyLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  const int32_t length = static_cast<int32_t>(lengthword & NET_LENGTHMASK);
  if (length > k->maxpayload) {
    KILN_ERROR("UNRELY_send - PACKET TOO LONG, MAXIMUM SIZE = %d\n", k->maxpayload);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  // The result is ignored on purpose of the layer's contract: a frame the line has no room for is
  // lost and the call still returns 1. A packet of length 0 goes out as a keep-alive, so the peer
  // delivers nothing for it.
  write_raw(k, length, data);
  return 1;
}

int32_t UNRELY_cansend(NetDevice* device) {
  UnrelyLink* k = link_of(device);
  if (!k || device->alive.load() == 0) return 0;
  // Asks for room for the largest frame, whatever the caller means to send next.
  return k->line->txroom(device) >= k->maxpayload + kHeader ? 1 : 0;
}

int32_t UNRELY_poll(NetDevice* device) {
  UnrelyLink* k = link_of(device);
  if (!k) return 0;
  if (!LINK_pollalive(device, k->line, line_close)) return 1;
  std::lock_guard<std::recursive_mutex> hold(k->lock);
  // With an interval of 3 the first three polls only count down and the fourth writes. Sending
  // data does not restart the count.
  if (k->keepalive-- <= 0) {
    k->keepalive = 0;  // stays run out: a keep-alive on every poll
    write_raw(k, 0, nullptr);
  }
  return 1;
}

int32_t UNRELY_close(NetDevice* device) {
  UnrelyLink* k = link_of(device);
  if (!k) return 0;
  // The close marker is written through the callback, under the lock. When LINK_close reports
  // failure the link stays allocated and the call may be repeated; it is freed only after success.
  const bool closed = LINK_close(device, k->line, [k] {
    std::lock_guard<std::recursive_mutex> hold(k->lock);
    return write_raw(k, kCloseMarker, nullptr);
  });
  if (!closed) return 0;
  free_link(device, k);
  return 1;
}
