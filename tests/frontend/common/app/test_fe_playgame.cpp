// PLAYGAME in a joined network game on a test session: the host's first
// press only marks it ready (no race), a second one starts the race, and Escape while
// waiting for the start reports the leave once and starts nothing.
#include <gtest/gtest.h>

#include "frontend/common/app/fe_application.h"
#include "frontend/common/app/fe_callbacklist.h"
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

// Alone in the machine's own game (a single race of the set-up page) the
// host's first press starts the race: nobody else is waited for.  With a
// second player in it, the first press only marks the host ready.
TEST_F(PlayGameTest, AloneInTheOwnGameOnePressStarts) {
  KEY_setstate(10, reinterpret_cast<intptr_t>(&NoKey));
  session_.aloneGame.store(true);
  const struct {
    size_t players;
    bool starts;
  } cases[] = {{2, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    gGameSetup.cars[0].ready = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(session_.lock);
      session_.players.assign(c.players, NetPlayer{});
      for (size_t i = 0; i < c.players; ++i) session_.players[i].carIndex = int32_t(i);
    }
    session_.startsReceived.store(1);
    FECallBackList commands("ID_NONE");
    commands.PlayGame();
    EXPECT_EQ(gGameSetup.cars[0].ready, 1);
    EXPECT_EQ(commands.IsBusy(), c.starts);
    EXPECT_EQ(app_.GetResult(), c.starts ? 0 : 1);
  }
}

// Leaving the page with a start under way: the machine's own game is left
// (the next Race hosts it again); another machine's game refuses the page
// change and stays.
TEST_F(PlayGameTest, LeavingThePageLeavesOnlyTheOwnGame) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    session_.hasConnection.store(true);
    session_.joined.store(true);
    session_.localSlot.store(0);
    session_.aloneGame.store(own);
    session_.startsReceived.store(1);
    app_.GoBack(0);
    EXPECT_EQ(session_.Connected(), !own);
  }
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
