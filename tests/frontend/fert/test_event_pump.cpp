// tsan: the keys and mouse button changes the window thread queues, read by the pump.
// The event pump driven headless: keys through the headless window, the
// mouse through the headless input backend, the tick clock stepped here.
#include "frontend/fert/event_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kiln/cmn/timer.h"
#include "tests/kiln/cmn/window_fixture.h"

namespace {

int32_t g_now = 0;
int32_t FakeTicks() { return g_now; }

std::vector<std::string> g_log;

class Recorder : public FERT::Target {
 public:
  std::function<void(Recorder*)> onFrame;
  std::function<void(Recorder*, int32_t)> onTimer;
  int32_t frames = 0;
  void Update() override {
    ++frames;
    g_log.push_back("frame");
    if (onFrame) onFrame(this);
  }
  bool OnKey(const FERT::Event& e) override {
    g_log.push_back("key " + std::string(1, char(static_cast<const FERT::KeyPressEvent&>(e).key)));
    return true;
  }
  bool OnMouseMove(const FERT::Event& e) override {
    int32_t x, y;
    static_cast<const FERT::MouseMoveEvent&>(e).GetPosition(&x, &y);
    g_log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    return true;
  }
  bool OnMouseDown(const FERT::Event& e) override { return Button("down", e); }
  bool OnMouseUp(const FERT::Event& e) override { return Button("up", e); }
  bool OnTimer(const FERT::Event& e) override {
    int32_t id = static_cast<const FERT::TimerEvent&>(e).timer;
    g_log.push_back("timer " + std::to_string(id) + " @" + std::to_string(g_now));
    if (onTimer) onTimer(this, id);
    return true;
  }
  bool HandleEvent(const FERT::Event& e) override {
    if (e.type == FERT::EVENT_WHEEL)
      g_log.push_back("wheel " + std::to_string(static_cast<const FERT::MouseWheelEvent&>(e).wheel));
    return Target::HandleEvent(e);
  }

 private:
  bool Button(const char* what, const FERT::Event& e) {
    const auto& b = static_cast<const FERT::MouseButtonEvent&>(e);
    g_log.push_back(std::string(what) + " " + std::to_string(b.button) + " at " + std::to_string(b.x) + "," +
                    std::to_string(b.y));
    return true;
  }
};

// Logs each poll with the queue length after it.
class LoggingPump : public FERT::EventPump {
 public:
  void Poll() override {
    EventPump::Poll();
    g_log.push_back("poll q=" + std::to_string(Queued()));
  }
};

class Pump : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    g_now = 0;
    g_log.clear();
    FERT_SetTickClock(&FakeTicks, 128);
    TimerList_Init();
    ASSERT_EQ(KEY_init(), 1);
    KEY_setstate(10, reinterpret_cast<intptr_t>(&KEY_getkeysub));
    ASSERT_EQ(MOUSE_init(), 1);
    MOUSE_setbounds(0, 0, -100, 640, 480, 100);
    ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE), 1);
    MOUSE_setstate(INPUT_STATE_X, 100);
    MOUSE_setstate(INPUT_STATE_Y, 100);
  }
  void TearDown() override {
    TimerList_Free();
    FERT_SetTickClock(nullptr, 0);
    HeadlessTest::TearDown();
  }
  // Takes the first poll's view of the mouse and drops its events.
  static void Settle(FERT::EventPump* pump) {
    pump->Poll();
    while (FERT::Event* e = pump->Pop()) delete e;
    g_log.clear();
  }
  // The window's pointer (the frontend's mode) at (10, 10), its first poll
  // taken by the pump.
  void WindowPointer(FERT::EventPump* pump) {
    ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
    ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_WINDOW), 1);
    Send(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(10, 10));
    Settle(pump);
  }
};

TEST_F(Pump, TwoKeysGiveTwoIterationsEachWithAFrame) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  LoggingPump pump;
  Settle(&pump);
  Recorder r;
  pump.SetHandler(&r);
  Send(KWM_KEYDOWN, 'A', GRAPH_keylparam(1, 30, false), 'a');
  Send(KWM_KEYDOWN, 'B', GRAPH_keylparam(1, 48, false), 'b');
  r.onFrame = [&](Recorder* t) {
    if (t->frames == 3) pump.Quit();
  };
  pump.Run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"poll q=2", "key a", "frame", "poll q=1", "key b", "frame", "poll q=0",
                                             "frame"}));
}

TEST_F(Pump, MouseMovesButtonsAndWheel) {
  LoggingPump pump;
  Settle(&pump);
  Recorder r;
  pump.SetHandler(&r);
  // A move and a press of the first button between two polls.
  in()->move_mouse(30, -20, 0, 0x1);
  r.onFrame = [&](Recorder* t) {
    if (t->frames == 1) pump.Quit();
  };
  pump.Run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"poll q=2", "move 130,80", "poll q=1", "down 0 at 130,80", "frame"}));
  EXPECT_TRUE(FERT_IsMouseButtonDown());

  struct Case {
    uint8_t buttons;
    int32_t wheel;
    std::vector<std::string> log;
    bool down;
  } cases[] = {
      {0x1 | 0x4, 0, {}, true},                        // the third byte is not watched
      {0x1 | 0x4 | 0x8, 0, {"down 2 at 130,80"}, true},  // the fourth is button 2
      {0x8, 0, {"up 0 at 130,80"}, false},
      {0x8 | 0x2, 0, {"down 1 at 130,80"}, true},
      {0x2, 0, {"up 2 at 130,80"}, false},
      {0x2, 3, {"wheel 3"}, false},
  };
  for (const Case& c : cases) {
    in()->move_mouse(0, 0, c.wheel, c.buttons);
    g_log.clear();
    pump.Poll();
    while (FERT::Event* e = pump.Pop()) pump.DispatchAndDelete(e);
    std::vector<std::string> log(g_log.begin() + 1, g_log.end());  // after the poll line
    EXPECT_EQ(log, c.log) << int(c.buttons);
    EXPECT_EQ(FERT_IsMouseButtonDown(), c.down) << int(c.buttons);
  }
}

TEST_F(Pump, ClicksShorterThanAPollAreEachSeenWhereTheyHappened) {
  // The window's pointer (the frontend's mode): presses and releases that
  // come between two polls are all seen, in order, at their positions.
  LoggingPump pump;
  WindowPointer(&pump);
  ASSERT_FALSE(HasFatalFailure());
  Recorder r;
  pump.SetHandler(&r);
  struct Case {
    std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> sent;  // message, position
    std::vector<std::string> log;
  } cases[] = {
      {{{KWM_LBUTTONDOWN, {200, 150}}, {KWM_LBUTTONUP, {200, 150}}},
       {"move 200,150", "down 0 at 200,150", "up 0 at 200,150"}},
      {{{KWM_LBUTTONDOWN, {50, 60}}, {KWM_LBUTTONUP, {52, 61}}, {KWM_MOUSEMOVE, {300, 300}}},
       {"move 50,60", "down 0 at 50,60", "move 52,61", "up 0 at 52,61", "move 300,300"}},
      {{{KWM_LBUTTONDOWN, {5, 5}}, {KWM_LBUTTONUP, {5, 5}}, {KWM_LBUTTONDOWN, {5, 5}}, {KWM_LBUTTONUP, {5, 5}}},
       {"move 5,5", "down 0 at 5,5", "up 0 at 5,5", "down 0 at 5,5", "up 0 at 5,5"}},
      {{{KWM_RBUTTONDOWN, {7, 8}}, {KWM_RBUTTONUP, {7, 8}}}, {"move 7,8", "down 1 at 7,8", "up 1 at 7,8"}},
  };
  for (const Case& c : cases) {
    for (const auto& [msg, at] : c.sent) {
      const uintptr_t wp = msg == KWM_LBUTTONDOWN ? uintptr_t(KMK_LBUTTON) : msg == KWM_RBUTTONDOWN ? uintptr_t(KMK_RBUTTON) : 0;
      Send(msg, wp, GRAPH_mouselparam(at.first, at.second));
    }
    g_log.clear();
    pump.Poll();
    while (FERT::Event* e = pump.Pop()) pump.DispatchAndDelete(e);
    std::vector<std::string> log(g_log.begin() + 1, g_log.end());  // after the poll line
    EXPECT_EQ(log, c.log) << c.log.front();
    EXPECT_FALSE(FERT_IsMouseButtonDown());
  }
  // Clicks made before the pump runs (during a race) are dropped when it starts.
  Send(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(9, 9));
  Send(KWM_LBUTTONUP, 0, GRAPH_mouselparam(9, 9));
  g_log.clear();
  r.onFrame = [&](Recorder* t) {
    if (t->frames >= 1) pump.Quit();
  };
  pump.Run();
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "down 0 at 9,9"), 0);
}

// Typed characters and clicks that come between two polls are handed on in
// the order the window got them: a name typed fast and a button clicked at
// once has all its letters before the click, and a field clicked and typed
// into at once has its click first.
TEST_F(Pump, KeysAndClicksBetweenTwoPollsKeepTheirOrder) {
  LoggingPump pump;
  WindowPointer(&pump);
  ASSERT_FALSE(HasFatalFailure());
  Recorder r;
  pump.SetHandler(&r);
  const std::vector<std::string> click = {"move 100,80", "down 0 at 100,80", "up 0 at 100,80"};
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), click.begin(), click.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  struct Case {
    const char* sent;  // letters, "|" for the click
    std::vector<std::string> log;
  } cases[] = {
      {"Ann|", with({"key A", "key n", "key n"}, {})},
      {"|Ann", with({}, {"key A", "key n", "key n"})},
      {"a|b", with({"key a"}, {"key b"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    for (const char* p = c.sent; *p; ++p) {
      if (*p != '|') {
        Send(KWM_CHAR, uintptr_t(*p), GRAPH_keylparam(1, 0, false));
        continue;
      }
      Send(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(100, 80));
      Send(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(100, 80));
      Send(KWM_LBUTTONUP, 0, GRAPH_mouselparam(100, 80));
    }
    g_log.clear();
    pump.Poll();
    while (FERT::Event* e = pump.Pop()) pump.DispatchAndDelete(e);
    std::vector<std::string> log(g_log.begin() + 1, g_log.end());  // after the poll line
    EXPECT_EQ(log, c.log);
    Send(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(10, 10));
    Settle(&pump);
  }
}

// A player typing fast presses the same key again before the menus poll:
// each press (key down, its character, key up, as the window system hands
// them over) is a letter of its own.
TEST_F(Pump, TheSameKeyPressedTwiceBetweenTwoPollsGivesTwoLetters) {
  LoggingPump pump;
  WindowPointer(&pump);
  ASSERT_FALSE(HasFatalFailure());
  Recorder r;
  pump.SetHandler(&r);
  struct Key {
    char letter, vkey;
    uint32_t scan;
  };
  const std::vector<std::vector<Key>> words = {
      {{'A', 'A', 30}, {'n', 'N', 49}, {'n', 'N', 49}, {'a', 'A', 30}},
      {{'4', '4', 5}, {'7', '7', 8}, {'0', '0', 11}, {'0', '0', 11}},
  };
  for (const auto& word : words) {
    std::vector<std::string> want;
    for (const Key& k : word) {
      Send(KWM_KEYDOWN, uintptr_t(k.vkey), GRAPH_keylparam(1, k.scan, false));
      Send(KWM_CHAR, uintptr_t(k.letter), GRAPH_keylparam(1, k.scan, false));
      Send(KWM_KEYUP, uintptr_t(k.vkey), GRAPH_keylparam(1, k.scan, false, false, true, true));
      want.push_back("key " + std::string(1, k.letter));
    }
    g_log.clear();
    pump.Poll();
    while (FERT::Event* e = pump.Pop()) pump.DispatchAndDelete(e);
    EXPECT_EQ(std::vector<std::string>(g_log.begin() + 1, g_log.end()), want);
  }
}

TEST_F(Pump, OneFramePerThreePointerEventsAndNullEventsAreSkipped) {
  FERT::EventPump pump;
  Settle(&pump);
  Recorder r;
  pump.SetHandler(&r);
  pump.Post(nullptr);
  EXPECT_EQ(pump.Queued(), 0u);
  pump.Post(new FERT::Event(FERT::EVENT_MOUSEENTER));
  for (int i = 0; i < 5; ++i) pump.Post(new FERT::MouseMoveEvent(i, i));
  pump.Post(new FERT::Event(FERT::EVENT_MOUSELEAVE));
  pump.Post(new FERT::MouseMoveEvent(9, 9));
  pump.Post(new FERT::KeyPressEvent('k'));  // any other event: a frame and the count restarts
  pump.Post(new FERT::MouseMoveEvent(8, 8));
  pump.Post(new FERT::MouseMoveEvent(7, 7));
  r.onFrame = [&](Recorder* t) {
    if (t->frames == 5) pump.Quit();
  };
  pump.Run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"move 0,0", "move 1,1", "frame", "move 2,2", "move 3,3", "move 4,4",
                                             "frame", "move 9,9", "key k", "frame", "move 8,8", "move 7,7",
                                             "frame", "frame"}));
  // Events left in the queue are freed with the pump (checked under ASan).
  pump.Post(new FERT::KeyPressEvent('z'));
}

TEST_F(Pump, RepeatingTimerPeriodAndCatchUp) {
  Recorder r;
  const int32_t id = FERT_SetTimer(&r, 150, true);
  EXPECT_EQ(TimerList_NextDue(), 19);
  struct Step {
    int32_t now;
    bool fires;
  } steps[] = {{18, false}, {19, true}, {37, false}, {38, true},
               // Stalled 60 ticks: due 57, 76, 95 are late, one per poll.
               {98, true}, {98, true}, {98, true}, {98, false}, {113, false}, {114, true}};
  for (const Step& s : steps) {
    g_now = s.now;
    g_log.clear();
    TimerList_Poll();
    EXPECT_EQ(g_log, s.fires ? std::vector<std::string>{"timer " + std::to_string(id) + " @" + std::to_string(s.now)}
                             : std::vector<std::string>{})
        << s.now;
  }
}

TEST_F(Pump, TimersTable) {
  Recorder a, b;
  // Two one-shot timers due at ticks 100 and 200 (782 ms and 1563 ms at 128 Hz).
  const int32_t t100 = FERT_SetTimer(&a, 782, false), t200 = FERT_SetTimer(&b, 1563, false);
  FERT_KillTimer(t200 + 1000);  // never issued: nothing changes
  for (int32_t now : {99, 100, 150, 200, 300}) {
    g_now = now;
    TimerList_Poll();
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{"timer " + std::to_string(t100) + " @100",
                                             "timer " + std::to_string(t200) + " @200"}));
  EXPECT_EQ(TimerList_Count(), 0);
  EXPECT_EQ(TimerList_NextDue(), INT32_MAX);

  // Killed after its due time, before the poll: nothing.
  g_log.clear();
  g_now = 1000;
  const int32_t late = FERT_SetTimer(&a, 150, true);
  g_now = 1030;
  FERT_KillTimer(late);
  TimerList_Poll();
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(TimerList_Count(), 0);

  // Ids keep counting across a stop and start.
  TimerList_Free();
  TimerList_Init();
  EXPECT_EQ(FERT_SetTimer(&a, 10, false), late + 1);
}

TEST_F(Pump, HandlersSetKillAndDeleteDuringThePass) {
  Recorder self, other;
  auto* doomed = new Recorder;
  const int32_t first = FERT_SetTimer(&self, 0, true);
  const int32_t victim = FERT_SetTimer(&other, 0, true);
  FERT_SetTimer(doomed, 0, true);
  int32_t added = 0;
  self.onTimer = [&](Recorder*, int32_t id) {
    FERT_KillTimer(id);                    // its own: no further event
    FERT_KillTimer(victim);                // a later one of the same pass
    added = FERT_SetTimer(&other, 0, false);  // visited from the next pass
    delete doomed;                         // its live timer dies with it
    doomed = nullptr;
  };
  g_now = 5;
  TimerList_Poll();
  EXPECT_EQ(g_log, (std::vector<std::string>{"timer " + std::to_string(first) + " @5"}));
  g_log.clear();
  TimerList_Poll();
  EXPECT_EQ(g_log, (std::vector<std::string>{"timer " + std::to_string(added) + " @5"}));
  EXPECT_EQ(TimerList_Count(), 0);

  // A target deleted with a live timer gets nothing (no read of the freed target).
  auto* gone = new Recorder;
  FERT_SetTimer(gone, 150, true);
  delete gone;
  g_log.clear();
  g_now = 500;
  TimerList_Poll();
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(TimerList_Count(), 0);
}

}  // namespace
