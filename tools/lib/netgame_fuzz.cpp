#include "tools/lib/netgame_fuzz.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_msg.h"
#include "game/common/net/net_server.h"
#include "game/common/net/net_session.h"
#include "game/common/net/net_voice.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"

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

// The input is a run of packets (a length byte, then the bytes) delivered
// to a session seated in slot 1 of a racing game of four players, each
// driving the car of its slot, with a voice chat.  The set-up block the
// packets change is restored afterwards.
int NETGAME_fuzzrace(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const GameSetupBlock saved = gGameSetup;
  int ok = 1;
  {
    NetSession s;
    s.AttachClient(new CConClient(Drop, nullptr));
    const auto deliver = [&](const uint8_t* bytes, size_t n) {
      Bytes packet(bytes, bytes + n);  // exact size: over-reads are caught
      ConmanEvent e{CONMAN_DATA, int32_t(n), {}, packet.data()};
      s.Receive(&e);
    };
    uint8_t b[NETMSG_MAXBYTES];
    deliver(b, size_t(NetMsgBuild(b, NETMSG_STATE, NETSTATE_ACCEPTED, NETMSG_ABSENT, nullptr)));
    deliver(b, size_t(NetMsgBuild(b, NETMSG_SEAT, 1, NETMSG_ABSENT, "Race")));
    for (int32_t slot = 0; slot < 4; ++slot)
      deliver(b, size_t(NetMsgBuild(b, NETMSG_JOINED, slot, NETMSG_ABSENT, "P")));
    for (NetPlayer& p : s.players) p.carIndex = p.slot;
    s.voice = new VoiceChat(&s);
    ControlFrames_Reset();
    size_t at = 0;
    while (at < size) {
      const size_t want = data[at];
      ++at;
      const size_t n = std::min<size_t>(want, size - at);
      deliver(data + at, n);
      at += n;
      ControlFrames_Reset();  // the race loop keeps taking frames
      s.ApplyPeerRecords();   // and applies the set-up records that came
    }
    if (s.players.size() > 8) ok = 0;
    for (const NetPlayer& p : s.players)
      for (const NetDataTransfer& t : p.transfers)
        if (t.count < 0 || t.count > t.Size() || t.Size() > NETDATA_MAXBYTES) ok = 0;
    s.Disconnect();
  }
  ControlFrames_Stop();
  gGameSetup = saved;
  return ok;
}

std::vector<Bytes> NETGAME_raceseeds() {
  Bytes run;
  auto raw = [&](Bytes m) {
    run.push_back(uint8_t(m.size()));
    run.insert(run.end(), m.begin(), m.end());
  };
  auto add = [&](uint8_t type, int32_t v, int32_t v32) {
    uint8_t b[NETMSG_MAXBYTES];
    const int32_t n = NetMsgBuild(b, type, v, v32, nullptr);
    raw(Bytes(b, b + n));
  };
  add(NETMSG_START, 0, 100000);
  for (int32_t v : {1, 9, 1, 9}) add(NETMSG_READY_TOGGLE, v, NETMSG_ABSENT);
  add(NETMSG_CLOCK_START, 0, 100100);
  add(NETMSG_HOST_CLOCK, 0, 101000);
  Bytes frame(NETFRAME_ROOMBYTES, 0);
  frame[0] = 0x0D;  // action code 1, flag bit 0, toggle
  raw(frame);
  raw({NETMSG_SETUP, 0, 0, 0, 0, 0, 0, 0});
  Bytes state = {NETMSG_CAR_STATE, 1, 0, 0};  // this machine's seat: the latest frame only
  state.resize(NETCARSTATE_BYTES, 0);
  state[4 + 16] = 0x00;
  state[4 + 17] = 0x40;  // orientation w = 1.0
  raw(state);
  raw({NETMSG_DATA_FIRST, 2, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  raw({NETMSG_DATA_NEXT, 2, 0, 0, 8, 0, 0, 0, 9, 10, 11, 12});
  Bytes voice(NETVOICE_BYTES, 0x55);
  voice[0] = NETMSG_VOICE;
  voice[1] = 0;
  raw(voice);
  add(NETMSG_FINISH, 2, 3000);
  add(NETMSG_FINISH, 3, -2);
  return {run};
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

namespace {
int32_t DropPlayer(void*, const NetPeerInfo*, const uint8_t*, int32_t) { return 1; }
int32_t FirstIsLocal(const NetPeerInfo* p);
const NetPeerInfo* gFuzzHost = nullptr;
int32_t FirstIsLocal(const NetPeerInfo* p) { return p == gFuzzHost ? 1 : 0; }
int64_t gFuzzNow = 0;
int64_t FuzzNow() { return gFuzzNow; }

// Splits a run into packets: a byte whose low 2 bits pick the sender and
// whose upper bits (0..63) add milliseconds to the clock, a length byte,
// then that many bytes.
template <typename F>
void EachPacket(const uint8_t* data, size_t size, F f) {
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t head = data[at];
    const size_t want = data[at + 1];
    at += 2;
    const size_t n = std::min<size_t>(want, size - at);
    Bytes packet(data + at, data + at + n);  // exact size: over-reads are caught
    at += n;
    f(head, packet);
  }
}

void AddPacket(Bytes* run, uint8_t head, const uint8_t* b, int32_t n) {
  run->push_back(head);
  run->push_back(uint8_t(n));
  run->insert(run->end(), b, b + n);
}
}  // namespace

// A hosted server with the host and two players seated, fed packets from
// them (and from a refused peer), its clock and tick running between them.
int NETGAME_fuzzserverdata(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  CConHost host(DropPlayer, nullptr);
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "Fuzz~1.0");
  NetServerOptions o;
  o.isLocal = FirstIsLocal;
  o.now = FuzzNow;
  gFuzzNow = 1000;
  NetServer server(&host, d, o);
  NetPeerInfo peers[4];
  const char* versions[4] = {"1.0", "1.0", "1.0", "0.1"};
  for (int i = 0; i < 4; ++i) {
    NetConnectRecord("c", "", "P", versions[i], &peers[i]);
    if (i == 0) gFuzzHost = &peers[0];
    server.OnAsk(&peers[i]);
    server.OnJoined(&peers[i]);
  }
  EachPacket(data, size, [&](uint8_t head, const Bytes& packet) {
    gFuzzNow += head >> 2;
    server.OnData(&peers[head & 3], packet.data(), int32_t(packet.size()));
    server.Tick();
  });
  NetRoom* room = server.Room();
  return room && room->Players() <= NETFRAME_SLOTS ? 1 : 0;
}

std::vector<Bytes> NETGAME_serverdataseeds() {
  Bytes run;
  uint8_t b[NETMSG_MAXBYTES];
  auto add = [&](uint8_t head, uint8_t type, int32_t v, int32_t v32, const char* text) {
    AddPacket(&run, head, b, NetMsgBuild(b, type, v, v32, text));
  };
  add(0, NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr);
  add(1, NETMSG_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr);
  add(0, NETMSG_CLOCK_START, NETMSG_ABSENT, NETMSG_ABSENT, nullptr);
  const uint8_t frame[3] = {0x19, 0xDB, 0xE0};
  AddPacket(&run, 0, frame, 3);
  AddPacket(&run, 1, frame, 3);
  AddPacket(&run, 2, frame, 3);
  add(63 << 2 | 1, NETMSG_CHAT, -1, NETMSG_ABSENT, "hi");
  const uint8_t setup[12] = {NETMSG_SETUP, 5, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0};
  AddPacket(&run, 2, setup, 12);
  add(1, NETMSG_READY_TOGGLE, 9, NETMSG_ABSENT, nullptr);
  add(1, NETMSG_PING, 0, 30, nullptr);
  add(1, NETMSG_FINISH, -2, -1, nullptr);
  add(0, NETMSG_LEFT, 2, NETMSG_ABSENT, nullptr);
  add(3, NETMSG_CHAT, -1, NETMSG_ABSENT, "refused");
  add(0, NETMSG_LEFT, 0, NETMSG_ABSENT, nullptr);
  return {run};
}

// Packets applied to a game list and a server list; packets of 76 bytes
// or more also as LAN answers, a first byte of 1 ending a round.
int NETGAME_fuzzlists(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  NetGameList games, servers;
  int32_t counter = 0;
  EachPacket(data, size, [&](uint8_t head, const Bytes& packet) {
    switch (head & 3) {
      case 0: NetSession_UpdateGameList(&games, packet.data(), int32_t(packet.size())); break;
      case 1:
        NetSession_UpdateGameList(&servers, packet.data(), int32_t(packet.size()));
        NetSession_UpdateGameList(&servers, packet.data(), int32_t(packet.size()));
        break;
      case 2: NetGameList_Answer(&games, packet.data(), int32_t(packet.size()), &counter, head >> 2); break;
      default: NetGameList_RoundEnd(&games); break;
    }
  });
  for (const NetGameEntry& e : games) {
    volatile size_t n = std::strlen(e.name) + std::strlen(e.info) + size_t(e.Players());
    (void)n;
  }
  return games.size() <= NETLIST_MAXENTRIES && servers.size() <= NETLIST_MAXENTRIES ? 1 : 0;
}

std::vector<Bytes> NETGAME_listseeds() {
  Bytes run;
  uint8_t b[NETMSG_MAXBYTES];
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "Harbour~1.2");
  uint8_t ann[NETANNOUNCE_BYTES], g[NETGAME_BYTES];
  NetAnnounceEncode(nullptr, &d, 3, ann);
  AddPacket(&run, 0, g, NetMsgBuildGame(g, 0xFFFFFF, ann));
  AddPacket(&run, 0, b, NetMsgBuild(b, NETMSG_GAME_GONE, 0xFFFFFF, NETMSG_ABSENT, nullptr));
  AddPacket(&run, 1, b, NetMsgBuild(b, NETMSG_SERVER, 7, (2 << 16) + 4, "10.0.0.5.9400 North"));
  AddPacket(&run, 1, b, NetMsgBuild(b, NETMSG_SERVER_GONE, 7, NETMSG_ABSENT, nullptr));
  AddPacket(&run, 2 | 10 << 2, ann, NETANNOUNCE_BYTES);
  AddPacket(&run, 3, ann, 0);
  return {run};
}
