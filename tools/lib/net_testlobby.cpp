/*
 * Answers sign-ons from tables the test fills in. The connection manager calls Event, which passes
 * a join to SignOn and later data to Report; both record results that the test reads back as
 * copies. One lock covers the tables and results. A sign-on sees the tables as they stand at that
 * moment, so entries must be added before the player joins.
 */
#include "tools/lib/net_testlobby.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "game/common/net/net_conn.h"
#include "game/common/net/net_msg.h"
#include "game/common/net/net_session.h"
#include "kiln/net/conman.h"

namespace {
// A refused send (the link's window is full) is offered again, bounded.
void SendRetry(ConmanHost* host, const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  // Gives up silently after 5000 tries, at least five seconds. SignOn calls this with the lock
  // held, so the add and read methods wait meanwhile.
  for (int i = 0; i < 5000 && !CONMAN_sendplayer(host, player, data, length); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

NetTestLobby::~NetTestLobby() { Stop(); }

void NetTestLobby::AddAccount(const std::string& persona, const std::string& password) {
  std::lock_guard<std::mutex> g(lock_);
  accounts_.emplace_back(persona, password);
}
void NetTestLobby::AddTaken(const std::string& persona) {
  std::lock_guard<std::mutex> g(lock_);
  taken_.push_back(persona);
}
void NetTestLobby::AddServer(int32_t id, uint32_t counts, const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  servers_.push_back({id, counts, text});
}

int32_t NetTestLobby::Start(int32_t port) {
  NetGameDesc d;
  NetDefaultDesc(&d);
  std::strcpy(d.name, "lobby");
  d.playerlimit = 16;
  // Passing this as the host's user value is how the static Event finds its object again.
  host_ = CONMAN_hostcreate(Event, &NETGUID_UDP, NetAppId(), &d, this, port, nullptr);
  return host_ ? 1 : 0;
}

int32_t NetTestLobby::Port() const { return host_ ? CONMAN_hostport(host_) : 0; }

void NetTestLobby::Stop() {
  if (host_) CONMAN_hostdestroy(host_);
  // Cleared so that a second Stop, such as the destructor's, does nothing.
  host_ = nullptr;
}

std::vector<std::pair<std::string, int32_t>> NetTestLobby::Answers() {
  std::lock_guard<std::mutex> g(lock_);
  return answers_;
}

std::vector<std::pair<std::string, int64_t>> NetTestLobby::Registered() {
  std::lock_guard<std::mutex> g(lock_);
  return registered_;
}

void NetTestLobby::Report(const NetPeerInfo* player, const uint8_t* data, int32_t length) {
  NetMsgView m;
  if (!NetMsgRead(data, length, NetFrom::client, &m) || m.type != NETMSG_SERVER) return;
  std::lock_guard<std::mutex> g(lock_);
  // The two lists run in parallel by index. Going through uint32_t keeps a reported count from
  // being negative, so it cannot be confused with the -1 that means none.
  for (size_t i = 0; i < registeredPlayers_.size(); ++i)
    if (registeredPlayers_[i] == player) registered_[i].second = uint32_t(m.value32);
}

int32_t NetTestLobby::SignOn(const NetPeerInfo* player) {
  // The length is bounded because a name may fill the field without a terminator.
  const std::string text1(player->longname, strnlen(player->longname, sizeof player->longname));
  uint8_t m[NETMSG_MAXBYTES];
  // Tested before any account, so a persona starting with either letter registers as a server:
  // "sam~x" is not looked up.
  if (!text1.empty() && (text1[0] == 'p' || text1[0] == 's')) {
    std::lock_guard<std::mutex> g(lock_);
    registered_.emplace_back(text1, -1);
    registeredPlayers_.push_back(player);
    for (const NetTestLobbyServer& s : servers_)
      SendRetry(host_, player, m, NetMsgBuild(m, NETMSG_SERVER, s.id, int32_t(s.counts), s.text.c_str()));
    return 1;
  }
  // Splits at the first tilde: "ann~a~b" is persona "ann" with password "a~b". Without a tilde the
  // whole text is the persona and the password is empty.
  const size_t tilde = text1.find('~');
  const std::string persona = text1.substr(0, tilde);
  const std::string password = tilde == std::string::npos ? "" : text1.substr(tilde + 1);
  std::lock_guard<std::mutex> g(lock_);
  int32_t state = NETSTATUS_BADACCOUNT;
  for (const std::string& t : taken_)
    if (t == persona) state = NETSTATUS_PERSONATAKEN;
  // Taken wins over a correct password.
  if (state != NETSTATUS_PERSONATAKEN)
    for (const auto& a : accounts_)
      if (a.first == persona && a.second == password) state = NETSTATE_ACCEPTED;
  answers_.emplace_back(persona, state);
  SendRetry(host_, player, m, NetMsgBuild(m, NETMSG_STATE, state, NETMSG_ABSENT, nullptr));
  if (state == NETSTATE_ACCEPTED)
    for (const NetTestLobbyServer& s : servers_)
      SendRetry(host_, player, m, NetMsgBuild(m, NETMSG_SERVER, s.id, int32_t(s.counts), s.text.c_str()));
  return 1;
}

int32_t NetTestLobby::Event(void* record, const NetPeerInfo* player, const ConmanEvent* event) {
  auto* self = static_cast<NetTestLobby*>(CONMAN_hostuser(static_cast<ConmanHost*>(record)));
  if (!self || !event) return 0;
  switch (event->code) {
    // Every join is let in; a bad sign-on is told so by the state message afterwards.
    case CONMAN_ASKJOIN: return 1;
    case CONMAN_JOINED: return player ? self->SignOn(player) : 0;
    case CONMAN_DATA:
      if (player && event->data && event->length > 0)
        self->Report(player, static_cast<const uint8_t*>(event->data), event->length);
      return 1;
    default: return 1;
  }
}
