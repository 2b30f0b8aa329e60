// Game messages: building, checking, control frames, announcements.
#include "game/common/net/net_msg.h"

#include <algorithm>
#include <cstring>

#include "game/common/net/net_conn.h"
#include "kiln/cmn/error.h"
#include "kiln/net/conn.h"

// Turns game messages, control frames and game announcements into bytes and back, and sends built
// messages out. An outgoing message is built in a local buffer and handed to the connection. An
// incoming packet is checked against the size or shape its type has for the sender's direction
// before its fields reach a view. The view's pointers lead into the caller's packet, so the packet
// must outlive the view. Control frames lose low bits on the way, while announcements have a fixed
// layout.
int32_t NetMsgBuild(uint8_t* out, uint8_t type, int32_t value, int32_t value32, const char* text) {
  int32_t n = 0;
  out[n++] = type;
  // Only the low 24 bits travel: -2 goes out as FF FE after a first FF, and NetMsgValue24 extends
  // the sign again.
  if (value != NETMSG_ABSENT) {
    uint32_t v = uint32_t(value);
    out[n++] = uint8_t(v >> 16);
    out[n++] = uint8_t(v >> 8);
    out[n++] = uint8_t(v);
  }
  if (value32 != NETMSG_ABSENT) {
    uint32_t v = uint32_t(value32);
    out[n++] = uint8_t(v >> 24);
    out[n++] = uint8_t(v >> 16);
    out[n++] = uint8_t(v >> 8);
    out[n++] = uint8_t(v);
  }
  // With both numbers present the text starts at byte 8, so at most 191 characters fit before the
  // closing 0.
  if (text) {
    while (*text && n < NETMSG_MAXBYTES - 1) out[n++] = uint8_t(*text++);
    out[n++] = 0;
  }
  return n;
}

namespace {

// The fields a type carries, by direction.
struct Shape {
  bool value, value32, text;
};

// Covers only types made of the optional fields; NetMsgRead handles the binary ones first. On
// false, s is left unset.
bool ShapeOf(uint8_t type, NetFrom from, Shape* s) {
  bool server = from == NetFrom::server;
  switch (type) {
    case NETMSG_JOINED: case NETMSG_SEAT: *s = {true, false, true}; return true;
    case NETMSG_LEFT: case NETMSG_GAME_GONE: case NETMSG_JOIN_GAME: case NETMSG_SERVER_GONE:
    case NETMSG_READY_TOGGLE: case NETMSG_STATE:
      *s = {true, false, false}; return true;
    // A client's start is a bare request; the server's carries a value and the clock that
    // ReceiveRace sets.
    case NETMSG_START: *s = server ? Shape{true, true, false} : Shape{false, false, false}; return true;
    case NETMSG_FINISH: case NETMSG_PING: case NETMSG_HOST_CLOCK: *s = {true, true, false}; return true;
    case NETMSG_SERVER: *s = {true, true, true}; return true;
    case NETMSG_LEAVE_GAME: *s = {false, false, false}; return true;
    case NETMSG_CHAT: *s = server ? Shape{true, true, true} : Shape{true, false, true}; return true;
    default: return false;
  }
}

int32_t Bad(const char* what, int32_t type, int32_t length) {
  KILN_WARNING("NetMsgRead - BAD MESSAGE %d OF %d BYTES: %s", type, length, what);
  return 0;
}

}  // namespace

// On failure the view may already be partly filled, so use it only after a 1.
int32_t NetMsgRead(const uint8_t* data, int32_t length, NetFrom from, NetMsgView* out) {
  *out = NetMsgView{};
  if (!data || length < 1) return Bad("empty", -1, length);
  if (length > NETPACKET_MAXBYTES) return Bad("too long", data[0], length);
  uint8_t type = data[0];
  out->type = type;
  out->body = data + 1;
  out->bodyLength = length - 1;
  bool server = from == NetFrom::server;
  // Here the first byte is also the first frame's action byte, which is why PublishControls
  // refuses action codes above 21 (21 << 3 | 7 is 175).
  if (type < NETMSG_JOINED) {
    int32_t want = server ? NETFRAME_ROOMBYTES : NETFRAME_BYTES;
    return length == want ? 1 : Bad("control frame length", type, length);
  }
  switch (type) {
    case NETMSG_GAME:
      if (length != NETGAME_BYTES) return Bad("length", type, length);
      out->value = NetMsgValue24(data + 1);
      out->body = data + 4;
      out->bodyLength = NETANNOUNCE_BYTES;
      return 1;
    case NETMSG_SETUP:
      if (length < 4) return Bad("length", type, length);
      // Skips the type, the sender's seat and two more bytes; a packet with no records passes with
      // an empty body.
      out->body = data + 4;
      out->bodyLength = length - 4;
      return 1;
    case NETMSG_CAR_STATE:
      return length == NETCARSTATE_BYTES ? 1 : Bad("length", type, length);
    case NETMSG_DATA_FIRST: case NETMSG_DATA_NEXT:
      return length >= NETDATA_HEADBYTES ? 1 : Bad("length", type, length);
    case NETMSG_VOICE: case NETMSG_VOICE_ALT:
      return length == NETVOICE_BYTES ? 1 : Bad("length", type, length);
    case NETMSG_CLOCK_START:
      if (!server) return length == 1 ? 1 : Bad("length", type, length);
      // The 4-byte form leaves value32 absent, and ReceiveRace does not take a start time from it.
      if (length != 4 && length != 8) return Bad("length", type, length);
      out->value = NetMsgValue24(data + 1);
      if (length == 8) out->value32 = NetMsgValue32(data + 4);
      return 1;
    default: break;
  }
  Shape s;
  if (!ShapeOf(type, from, &s)) return Bad("unknown type", type, length);
  int32_t at = 1;
  if (s.value) {
    if (length < at + 3) return Bad("short", type, length);
    out->value = NetMsgValue24(data + at);
    at += 3;
  }
  if (s.value32) {
    if (length < at + 4) return Bad("short", type, length);
    out->value32 = NetMsgValue32(data + at);
    at += 4;
  }
  if (s.text) {
    if (length > NETMSG_MAXBYTES) return Bad("too long", type, length);
    // The search stays inside the packet. The first 0 ends the text, so a 0 in the middle fails
    // the length check below. A value and "Hi" make 7 bytes: text at 4, its 0 at 6, at ends as 7.
    const void* end = at < length ? std::memchr(data + at, 0, size_t(length - at)) : nullptr;
    if (!end) return Bad("text without its 0 byte", type, length);
    out->text = reinterpret_cast<const char*>(data + at);
    at = int32_t(static_cast<const uint8_t*>(end) - data) + 1;
  }
  if (at != length) return Bad("trailing bytes", type, length);
  out->body = nullptr;
  out->bodyLength = 0;
  return 1;
}

void NetFramePack(const ControlState& state, bool linkToggle, uint8_t out[NETFRAME_BYTES]) {
  int32_t steer = std::clamp<int32_t>(state.steering, -64, 63);
  uint32_t throttle = std::min<uint32_t>(state.throttle, 127) >> 2;
  uint32_t brake = std::min<uint32_t>(state.brake, 127) >> 2;
  out[0] = uint8_t((state.action & ~4u) | (linkToggle ? 4u : 0u));
  // Steering bits 1..6 fill the upper six bits, the throttle's top two the rest. Steering 63 with
  // throttle 127 gives 0x7F and unpacks as 62 and 124.
  out[1] = uint8_t(((uint32_t(uint8_t(int8_t(steer))) >> 1) & 0x3F) << 2 | (throttle >> 3));
  out[2] = uint8_t((throttle & 7) << 5 | brake);
}

ControlState NetFrameUnpack(const uint8_t in[NETFRAME_BYTES]) {
  ControlState s{};
  s.action = uint8_t(in[0] & ~4u);
  // The signed shift keeps the sign; the mask clears the throttle bit that lands in bit 0.
  s.steering = int8_t((int8_t(in[1]) >> 1) & ~1);
  s.throttle = uint8_t(((in[1] & 3) << 5) | ((in[2] >> 3) & 0x1C));
  s.brake = uint8_t((in[2] & 0x1F) << 2);
  return s;
}

void NetAnnounceEncode(const NetAddress* host, const NetGameDesc* desc, int32_t players,
                       uint8_t out[NETANNOUNCE_BYTES]) {
  if (host) std::memcpy(out, host->bytes, 20);
  else std::memset(out, 0, 20);
  NETGAMEDESC_encode(desc, out + 20);
  uint32_t p = uint32_t(players);
  for (int i = 0; i < 4; ++i) out[72 + i] = uint8_t(p >> (8 * i));
}

int32_t NetAnnounceDecode(const uint8_t* data, int32_t length, NetAddress* host, NetGameDesc* desc,
                          int32_t* players) {
  // Longer input is accepted and the excess ignored.
  if (!data || length < NETANNOUNCE_BYTES) {
    KILN_WARNING("NetAnnounceDecode - SHORT ANNOUNCEMENT (%d BYTES)", length);
    return 0;
  }
  if (host) std::memcpy(host->bytes, data, 20);
  // On this failure host may already be overwritten, but players is untouched.
  if (!NETGAMEDESC_decode(data + 20, NETGAMEDESC_BYTES, desc)) return 0;
  // Read unsigned, so a count sent as -1 becomes 256 and not a negative number.
  uint32_t p = uint32_t(data[72]) | uint32_t(data[73]) << 8 | uint32_t(data[74]) << 16 | uint32_t(data[75]) << 24;
  *players = int32_t(std::min<uint32_t>(p, 256));
  return 1;
}

void NetDefaultDesc(NetGameDesc* desc) {
  *desc = NetGameDesc{};
  std::strcpy(desc->name, "VlxNet");
  desc->playerlimit = 8;
}

int32_t NetMsgBuildGame(uint8_t* out, int32_t gameId, const uint8_t announcement[NETANNOUNCE_BYTES]) {
  // Type and id take 4 bytes, so the announcement starts where NetMsgRead expects it.
  int32_t n = NetMsgBuild(out, NETMSG_GAME, gameId, NETMSG_ABSENT, nullptr);
  std::memcpy(out + n, announcement, NETANNOUNCE_BYTES);
  return n + NETANNOUNCE_BYTES;
}

void NetMessenger::Send(uint8_t type, int32_t value, int32_t value32, const char* text, NetPeer* peer) {
  uint8_t buf[NETMSG_MAXBYTES];
  int32_t n = NetMsgBuild(buf, type, value, value32, text);
  SendRaw(buf, n, peer);
}

void NetMessenger::SendRaw(const uint8_t* data, int32_t length, NetPeer* peer) {
  if (!connection_) return;
  // An empty list sends nothing; a given peer bypasses the list.
  if (!peer && recipients_) {
    for (NetPeer* p : *recipients_) connection_->Send(p, data, length);
  } else {
    connection_->Send(peer, data, length);
  }
}
