// Game messages: one packet whose first byte is its type.  Types below 176
// are control frames (3 bytes from a client, 24 from a room); 176..198 are
// the messages below, built by NetMsgBuild / NetMessenger::Send as
//   type, value (3 bytes, 24-bit two's complement, big-endian, optional),
//   value32 (4 bytes, big-endian, optional), text (bytes and a 0 byte).
// Each type has one fixed shape per direction; NetMsgRead checks the shape
// (lengths, the text's closing 0 byte) before anything is read.
#pragma once

#include <cstdint>
#include <vector>

#include "game/common/app/control_state.h"

enum NetMsgType : uint8_t {
  NETMSG_JOINED = 176,
  NETMSG_LEFT = 177,
  NETMSG_SEAT = 178,
  NETMSG_START = 179,
  NETMSG_GAME = 180,
  NETMSG_GAME_GONE = 181,
  NETMSG_JOIN_GAME = 182,
  NETMSG_FINISH = 183,
  NETMSG_SERVER = 184,
  NETMSG_SERVER_GONE = 185,
  NETMSG_LEAVE_GAME = 186,
  NETMSG_CHAT = 187,
  NETMSG_SETUP = 188,
  NETMSG_READY_TOGGLE = 189,
  NETMSG_CAR_STATE = 190,
  NETMSG_DATA_FIRST = 191,
  NETMSG_DATA_NEXT = 192,
  NETMSG_VOICE = 193,
  NETMSG_VOICE_ALT = 194,
  NETMSG_PING = 195,
  NETMSG_HOST_CLOCK = 196,
  NETMSG_CLOCK_START = 197,
  NETMSG_STATE = 198,
};

// States carried by NETMSG_STATE (the server's numbers; the session's
// status table, NetSession_StatusText, uses the same).
enum NetState : int32_t {
  NETSTATE_ACCEPTED = 4,
  NETSTATE_DROPPED = 5,
  NETSTATE_EJECTED = 9,
  NETSTATE_VERSION = 10,
  NETSTATE_FULL = 11,
  NETSTATE_HOSTLEFT = 12,
};

constexpr int32_t NETMSG_ABSENT = INT32_MIN;  // value / value32 not sent
constexpr int32_t NETMSG_MAXBYTES = 200;      // the largest built message
constexpr int32_t NETPACKET_MAXBYTES = 240;   // the largest packet on a connection
constexpr int32_t NETFRAME_BYTES = 3;         // one player's wire control frame
constexpr int32_t NETFRAME_SLOTS = 8;
constexpr int32_t NETFRAME_ROOMBYTES = NETFRAME_BYTES * NETFRAME_SLOTS;
constexpr int32_t NETCARSTATE_BYTES = 40;
constexpr int32_t NETVOICE_BYTES = 72;
constexpr int32_t NETDATA_HEADBYTES = 8;
constexpr int32_t NETANNOUNCE_BYTES = 76;
constexpr int32_t NETGAME_BYTES = 4 + NETANNOUNCE_BYTES;  // message 180

// Builds a message into out (NETMSG_MAXBYTES); returns its length.  A text
// longer than the room left is cut so the message, its 0 byte included, is
// exactly NETMSG_MAXBYTES long.
int32_t NetMsgBuild(uint8_t* out, uint8_t type, int32_t value, int32_t value32, const char* text);

// 24-bit big-endian two's complement at data[0..2], sign-extended.
inline int32_t NetMsgValue24(const uint8_t* p) {
  int32_t v = int32_t(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  return (v & 0x800000) ? v - 0x1000000 : v;
}
inline int32_t NetMsgValue32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// Which end sent the packet: the shapes of 179, 183, 187 and 197 and of the
// control frames differ by direction.
enum class NetFrom { client, server };

// A checked message.  value and value32 are NETMSG_ABSENT where the shape
// has none; text is null where it has none; body/bodyLength are the bytes
// behind the type for the binary shapes (frames, 180, 188, 190-194).
struct NetMsgView {
  uint8_t type = 0;
  int32_t value = NETMSG_ABSENT;
  int32_t value32 = NETMSG_ABSENT;
  const char* text = nullptr;
  const uint8_t* body = nullptr;
  int32_t bodyLength = 0;
};

// 1 and the view when data is a well-formed message of its type for that
// direction; 0 (with an error report) otherwise.
int32_t NetMsgRead(const uint8_t* data, int32_t length, NetFrom from, NetMsgView* out);

// Control frames.  Packing clamps steering to -64..63 and throttle and brake
// to 0..127, keeps bits 1..6 of steering and the top 5 bits of throttle and
// brake; the link toggle rides in bit 2 of byte 0.
void NetFramePack(const ControlState& state, bool linkToggle, uint8_t out[NETFRAME_BYTES]);
ControlState NetFrameUnpack(const uint8_t in[NETFRAME_BYTES]);
inline bool NetFrameLink(const uint8_t in[NETFRAME_BYTES]) { return (in[0] & 4) != 0; }

// The 76-byte game announcement: host address (20), game description (52),
// players (32-bit little-endian).
struct NetGameDesc;
struct NetAddress;
void NetAnnounceEncode(const NetAddress* host, const NetGameDesc* desc, int32_t players,
                       uint8_t out[NETANNOUNCE_BYTES]);
int32_t NetAnnounceDecode(const uint8_t* data, int32_t length, NetAddress* host, NetGameDesc* desc,
                          int32_t* players);
// The default description: name "VlxNet", at most 8 players.
void NetDefaultDesc(NetGameDesc* desc);
// Message 180: type, game id, announcement (80 bytes).
int32_t NetMsgBuildGame(uint8_t* out, int32_t gameId, const uint8_t announcement[NETANNOUNCE_BYTES]);

class CConnection;
struct NetPeer;

// Sends built messages through a connection: to each recipient in list
// order when peer is null and there is a list, else once to peer (a null
// peer on a client connection means the server).
class NetMessenger {
 public:
  NetMessenger(CConnection* connection, const std::vector<NetPeer*>* recipients)
      : connection_(connection), recipients_(recipients) {}
  void Send(uint8_t type, int32_t value, int32_t value32, const char* text, NetPeer* peer);
  void Send(uint8_t type, int32_t value, int32_t value32, NetPeer* peer) {
    Send(type, value, value32, nullptr, peer);
  }
  // Any already built packet, with the same fan-out.
  void SendRaw(const uint8_t* data, int32_t length, NetPeer* peer);
  CConnection* connection() const { return connection_; }

 private:
  CConnection* connection_;
  const std::vector<NetPeer*>* recipients_;
};
