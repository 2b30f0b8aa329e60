// PLAYGAME in a joined network game on a test session: the host's first
// press only marks it ready (no race), a second one starts the race, and Escape while
// waiting for the start reports the leave once and starts nothing.
#include <gtest/gtest.h>

#include "frontend/common/fe_application.h"
#include "frontend/common/fe_callbacklist.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "kiln/cmn/keyboard.h"

namespace {

class TestSession : public NetSession {
 public:
  int32_t WaitForAllPlayers() override {
    ++barriers;
    return 0;
  }
  int barriers = 0;
};

uint32_t EscapeKey() { return 27; }
uint32_t NoKey() { return 0; }

class PlayGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameSetup;
    GameSetup_ClearBlock();
    session_.hasConnection.store(true);
    session_.joined.store(true);
    session_.localSlot.store(0);
    NetSession_Register(&session_);
    KEY_init();
    app_.BeginForTest();
  }
  void TearDown() override {
    app_.EndForTest();
    KEY_setstate(10, reinterpret_cast<intptr_t>(&KEY_getkeysub));
    KEY_shutdown();
    NetSession_Register(nullptr);
    gGameSetup = saved_;
  }
  TestSession session_;
  FEApplication app_;
  GameSetupBlock saved_{};
};

TEST_F(PlayGameTest, HostsFirstPressOnlyMarksReady) {
  session_.startsReceived.store(1);  // the start has come back
  KEY_setstate(10, reinterpret_cast<intptr_t>(&NoKey));
  FECallBackList commands("ID_NONE");
  commands.PlayGame();
  EXPECT_EQ(gGameSetup.cars[0].ready, 1);
  EXPECT_FALSE(commands.IsBusy());
  EXPECT_EQ(app_.GetResult(), 1);  // no race yet
  session_.startsReceived.store(1);  // the next start request is answered too
  commands.PlayGame();  // ready now: the race starts
  EXPECT_TRUE(commands.IsBusy());
  EXPECT_EQ(app_.GetResult(), 0);
  EXPECT_GE(session_.barriers, 4);
}

TEST_F(PlayGameTest, EscapeWhileWaitingReportsTheLeave) {
  KEY_setstate(10, reinterpret_cast<intptr_t>(&EscapeKey));  // no start ever comes
  FECallBackList commands("ID_NONE");
  commands.PlayGame();
  EXPECT_TRUE(session_.finishSent.load());
  EXPECT_FALSE(commands.IsBusy());
  EXPECT_EQ(app_.GetResult(), 1);
  EXPECT_EQ(session_.barriers, 0);
  EXPECT_EQ(gGameSetup.cars[0].ready, 0);
}

}  // namespace
