// A stand-in for the lobby service, for tests and netprobe: a connection-
// manager host on UDP (TCP beside it) that signs players on and lists game
// servers.  A sign-on's text 1 is "persona~password": a persona on the
// taken list gets state 7, a known account with its password state 4 and
// then the server list (message 184 each), anything else state 6.  The
// password is compared and dropped, never kept or printed.  A text 1
// starting with "p" or "s" is a dedicated server registering: it gets the
// server list, and its count reports (184) are kept.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ConmanHost;
struct NetPeerInfo;
struct ConmanEvent;

struct NetTestLobbyServer {
  int32_t id;
  uint32_t counts;  // (games << 16) + players
  std::string text;
};

class NetTestLobby {
 public:
  NetTestLobby() = default;
  ~NetTestLobby();
  NetTestLobby(const NetTestLobby&) = delete;
  NetTestLobby& operator=(const NetTestLobby&) = delete;

  void AddAccount(const std::string& persona, const std::string& password);
  void AddTaken(const std::string& persona);
  void AddServer(int32_t id, uint32_t counts, const std::string& text);
  // Hosts on the port (0: any); 1 when up.
  int32_t Start(int32_t port);
  int32_t Port() const;
  void Stop();
  // Sign-ons answered so far: (persona, state).
  std::vector<std::pair<std::string, int32_t>> Answers();
  // Registered servers' text 1 and their last reported counts (-1: none).
  std::vector<std::pair<std::string, int64_t>> Registered();

 private:
  static int32_t Event(void* record, const NetPeerInfo* player, const ConmanEvent* event);
  int32_t SignOn(const NetPeerInfo* player);
  void Report(const NetPeerInfo* player, const uint8_t* data, int32_t length);

  std::mutex lock_;
  ConmanHost* host_ = nullptr;
  std::vector<std::pair<std::string, std::string>> accounts_;
  std::vector<std::string> taken_;
  std::vector<NetTestLobbyServer> servers_;
  std::vector<std::pair<std::string, int32_t>> answers_;
  std::vector<std::pair<std::string, int64_t>> registered_;
  std::vector<const NetPeerInfo*> registeredPlayers_;
};
