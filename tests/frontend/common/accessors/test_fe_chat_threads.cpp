// tsan: the chat callback and the chat receive queue, called on the session's receive thread while chat boxes come into and leave use and pump on the main thread
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "frontend/common/accessors/fe_chat.h"
#include "frontend/common/accessors/fe_sessionlists.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "tests/frontend/common/fe_accessor_fixture.h"

namespace {

int32_t WireSend(void*, const uint8_t*, int32_t) { return 1; }

class ChatThreads : public fe_accessor_test::AccessorTest {};

// The receive thread delivers chat messages through the session's receive
// path the whole time; the main thread brings a box into use, pumps and
// takes it out of use again and again.  Once a box has left use nothing is
// queued, whatever the thread is doing.
TEST_F(ChatThreads, TheReceiveThreadQueuesWhileBoxesComeAndGo) {
  NetSession s;
  s.AttachClient(new CConClient(WireSend, nullptr));
  ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
  ASSERT_EQ(s.Receive(&up), 1);
  NetSession_Register(&s);
  FEChat_Begin();

  std::atomic<bool> stop{false};
  std::atomic<int32_t> delivered{0};
  std::atomic<bool> done{false};
  // Waits until the thread has delivered n more messages (or stopped).
  const auto waitFor = [&](int32_t n) {
    const int32_t target = delivered.load() + n;
    while (delivered.load() < target && !done.load()) std::this_thread::yield();
  };
  std::thread receiver([&] {
    uint8_t buf[NETMSG_MAXBYTES];
    for (int32_t i = 0; i < 2000000 && !stop.load(); ++i) {
      const std::string text = "line " + std::to_string(i);
      const int32_t n = NetMsgBuild(buf, NETMSG_CHAT, i & 7, -1, text.c_str());
      ConmanEvent e{CONMAN_DATA, n, {}, buf};
      s.Receive(&e);
      delivered.fetch_add(1);
    }
    done.store(true);
  });

  int32_t shown = 0;
  for (int32_t round = 0; round < 50; ++round) {
    FEChatView view("ChatBox", 10, 100);
    view.Use(400, nullptr);
    for (int32_t frame = 0; frame < 5; ++frame) {
      waitFor(1);
      view.Pump(nullptr);
    }
    shown += int32_t(FEChat_Lines().size());
    view.Unuse();
    EXPECT_EQ(FEChat_Waiting(), 0);
    waitFor(2);
    EXPECT_EQ(FEChat_Waiting(), 0);  // out of use: nothing kept
  }
  stop.store(true);
  receiver.join();
  EXPECT_GT(shown, 0);
  FEChat_End();
  NetSession_Register(nullptr);
  s.Disconnect();
}

}  // namespace
