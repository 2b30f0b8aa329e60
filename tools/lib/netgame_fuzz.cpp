#include "tools/lib/netgame_fuzz.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_msg.h"
#include "game/common/net/net_session.h"

using Bytes = std::vector<uint8_t>;

namespace {
int32_t Drop(void*, const uint8_t*, int32_t) { return 1; }
void Chat(const char* text, int32_t, int32_t) {
  volatile size_t n = std::strlen(text);
  (void)n;
}
}  // namespace

// The input is a run of packets, each a length byte and that many bytes,
// delivered to one session as data events.
int NETGAME_fuzzdispatch(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  NetSession s;
  s.AttachClient(new CConClient(Drop, nullptr));
  s.chatCallback = Chat;
  size_t at = 0;
  while (at < size) {
    const size_t want = data[at];
    ++at;
    const size_t n = std::min<size_t>(want, size - at);
    Bytes packet(data + at, data + at + n);  // exact size: over-reads are caught
    at += n;
    ConmanEvent e{CONMAN_DATA, int32_t(n), {}, packet.data()};
    s.Receive(&e);
  }
  return s.players.size() <= 8 ? 1 : 0;
}

std::vector<Bytes> NETGAME_dispatchseeds() {
  std::vector<Bytes> seeds;
  Bytes run;
  auto add = [&](uint8_t type, int32_t v, int32_t v32, const char* text) {
    uint8_t b[NETMSG_MAXBYTES];
    int32_t n = NetMsgBuild(b, type, v, v32, text);
    run.push_back(uint8_t(n));
    run.insert(run.end(), b, b + n);
  };
  add(NETMSG_STATE, 4, NETMSG_ABSENT, nullptr);
  add(NETMSG_SEAT, 1, NETMSG_ABSENT, "Game");
  add(NETMSG_JOINED, 0, NETMSG_ABSENT, "Host");
  add(NETMSG_CHAT, 0, -1, "hi");
  add(NETMSG_LEFT, 0, NETMSG_ABSENT, nullptr);
  add(NETMSG_STATE, 10, NETMSG_ABSENT, nullptr);
  seeds.push_back(run);
  return seeds;
}

// Three texts separated by 0 bytes: identity, name, address.
int NETGAME_fuzzconnecttexts(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  std::string all(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t at = 0;
  for (std::string& p : parts) {
    if (at > all.size()) break;
    size_t e = all.find('\0', at);
    p = all.substr(at, e == std::string::npos ? std::string::npos : e - at);
    at = e == std::string::npos ? all.size() + 1 : e + 1;
  }
  NetPeerInfo r;
  NetConnectRecord(parts[0].c_str(), "", parts[1].c_str(), "1.0", &r);
  char name[20], proto[8], info[20];
  NetSplitText2(r.shortname, name, sizeof name, proto, sizeof proto, info, sizeof info);
  char out[64];
  int32_t port = 0;
  NetParseAddress(parts[2].c_str(), 9400, out, sizeof out, &port);
  return r.longname[51] == 0 && r.shortname[19] == 0 && std::strcmp(proto, NET_PROTOCOL) == 0 ? 1 : 0;
}

std::vector<Bytes> NETGAME_connecttextseeds() {
  auto seed = [](const char* s, size_t n) { return Bytes(s, s + n); };
  return {seed("c\0Ann\0" "127.0.0.1.2000", 20), seed("c12~x\0Bartholomew-the-Great\0" "383.0.0.1", 37),
          seed("s\0\0race.example", 15)};
}
