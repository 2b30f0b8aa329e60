// tsan: the window thread and its message tables.
// The main window: handler table, key queue, key-down table and the
// built-in message handlers, driven through the headless backend.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"
#include "tests/kiln/cmn/window_fixture.h"

namespace {

int32_t Dummy(GraphState*, GraphWindow*, uint32_t, uintptr_t, intptr_t, intptr_t*) { return 0; }
int32_t Other(GraphState*, GraphWindow*, uint32_t, uintptr_t, intptr_t, intptr_t*) { return 0; }

std::vector<std::pair<uint32_t, uint32_t>> g_defaults;  // (message, wparam) that reached the default
intptr_t RecordDefault(GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  g_defaults.emplace_back(m, static_cast<uint32_t>(wp));
  return GRAPH_defaultproc(w, m, wp, lp);
}

using Window = HeadlessTest;

TEST_F(Window, HandlerTableHoldsAtMost128SortedIds) {
  ASSERT_EQ(GRAPH_handlercount(), 0);
  // Ids in scrambled order, some above 0x7FFFFFFF (compared as signed).
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 128; ++i) ids.push_back((i * 2654435761u) ^ (i & 1 ? 0x80000000u : 0));
  for (uint32_t id : ids) ASSERT_EQ(GRAPH_setmsghandler(id, &Dummy), 1) << id;
  EXPECT_EQ(GRAPH_setmsghandler(0x12345, &Dummy), 0);  // full
  EXPECT_EQ(GRAPH_getmsghandler(0x12345), nullptr);
  for (uint32_t id : ids) EXPECT_EQ(GRAPH_getmsghandler(id), &Dummy) << id;
  // Replacing keeps the count; removing makes room; unknown removal is 0.
  EXPECT_EQ(GRAPH_setmsghandler(ids[5], &Other), 1);
  EXPECT_EQ(GRAPH_getmsghandler(ids[5]), &Other);
  EXPECT_EQ(GRAPH_setmsghandler(0x12345, nullptr), 0);
  EXPECT_EQ(GRAPH_setmsghandler(ids[7], nullptr), 1);
  EXPECT_EQ(GRAPH_setmsghandler(0x12345, &Dummy), 1);
  EXPECT_EQ(GRAPH_handlercount(), 128);
  for (size_t i = 0; i < ids.size(); ++i)
    if (i != 7) {
      EXPECT_NE(GRAPH_getmsghandler(ids[i]), nullptr) << i;
    }
  EXPECT_EQ(GRAPH_getmsghandler(ids[7]), nullptr);
}

TEST_F(Window, InitInstallsTheHandlersOnceAndSurvivesShutdown) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  const uint32_t ids[] = {28,  6,   5,   3,   16,  2,   15,  20,  26,  274, 1126, 258, 256, 260,
                          257, 261, 513, 519, 516, 515, 521, 518, 514, 520, 517,  512, 536};
  EXPECT_EQ(GRAPH_handlercount(), 27);
  for (uint32_t id : ids) EXPECT_NE(GRAPH_getmsghandler(id), nullptr) << id;
  EXPECT_TRUE(win()->record().open);
  EXPECT_EQ(win()->record().title, SYS_classname());
  GRAPH_shutdown();
  EXPECT_EQ(GRAPH_getwindowhandle(), nullptr);
  EXPECT_FALSE(win()->record().open);
  EXPECT_EQ(GRAPH_postmessage(KWM_PAINT, 0, 0, 0), 0);  // no window
  EXPECT_EQ(GRAPH_isactive(), 0);
  // A second window reuses the table.
  GRAPH_setmsghandler(0x7000, &Dummy);
  ASSERT_NE(GRAPH_init(320, 200, 0), nullptr);
  EXPECT_EQ(GRAPH_handlercount(), 28);
  EXPECT_EQ(GRAPH_isactive(), 1);
}

TEST_F(Window, FailedInitGivesBackTheClassUseAndTheActiveFlag) {
  win()->edit([](HeadlessWindowBackend::Record& r) { r.fail_open = true; });
  EXPECT_EQ(GRAPH_init(640, 480, 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("GRAPH_init - the window could not be created"));
  EXPECT_EQ(GRAPH_classusecount(), 0);
  EXPECT_EQ(GraphMain.active, 0);
  win()->edit([](HeadlessWindowBackend::Record& r) { r.fail_open = false; });
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  EXPECT_EQ(GRAPH_classusecount(), 1);
  GRAPH_shutdown();
  EXPECT_EQ(GRAPH_classusecount(), 0);
}

TEST_F(Window, KeyQueueLengthRepeatAndOverflow) {
  GRAPH_setkeybuffer(0);
  EXPECT_EQ(GRAPH_keybufferlength(), 1);
  GRAPH_putkey('a', 30, 0);
  EXPECT_EQ(GRAPH_getkey(), 0u);  // a queue of length 1 never holds a key
  GRAPH_setkeybuffer(100);
  EXPECT_EQ(GRAPH_keybufferlength(), 32);

  GRAPH_setkeybuffer(4);
  for (uint32_t c : {'1', '2', '3', '4'}) GRAPH_putkey(c, 2, 0);
  EXPECT_EQ(GRAPH_peekkey() & 0xFFFF, '2');  // the oldest was dropped
  EXPECT_EQ(GRAPH_peekkey() & 0xFFFF, '2');  // peeking does not consume
  EXPECT_EQ(DrainKeys(), (std::vector<uint32_t>{(2u << 16) | '2', (2u << 16) | '3', (2u << 16) | '4'}));

  // A key-down with repeat 40 and a code is queued 32 times: 31 survive.
  GRAPH_setkeybuffer(32);
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  GRAPH_putkey('x', 45, 0);
  Send(KWM_KEYDOWN, KVK_UP, GRAPH_keylparam(40, 72, true));
  std::vector<uint32_t> keys = DrainKeys();
  EXPECT_EQ(keys.size(), 31u);
  for (uint32_t k : keys) EXPECT_EQ(k, (72u << 16) | 0x4800);
}

TEST_F(Window, EntriesThatTranslateToNothingAreSkipped) {
  // Caps Lock (scan 58) carries no code and translates to nothing: it is
  // consumed on the way to the next key, even by a peek.
  GRAPH_putkey(0, 58, 0);
  GRAPH_putkey('q', 16, 0);
  EXPECT_EQ(GRAPH_peekkey(), (16u << 16) | 'q');
  EXPECT_EQ(KEY_capslock(), 1);
  EXPECT_EQ(GRAPH_getkey(), (16u << 16) | 'q');
  EXPECT_EQ(GRAPH_getkey(), 0u);
}

TEST_F(Window, KeyCodeTable) {
  struct Case {
    uint32_t vkey, code;
  } cases[] = {{KVK_PRIOR, 0x4900},   {KVK_NUMPAD9, 0x4900}, {KVK_NEXT, 0x5100},    {KVK_NUMPAD3, 0x5100},
               {KVK_END, 0x4F00},     {KVK_NUMPAD1, 0x4F00}, {KVK_HOME, 0x4700},    {KVK_NUMPAD7, 0x4700},
               {KVK_LEFT, 0x4B00},    {KVK_NUMPAD4, 0x4B00}, {KVK_UP, 0x4800},      {KVK_NUMPAD8, 0x4800},
               {KVK_RIGHT, 0x4D00},   {KVK_NUMPAD6, 0x4D00}, {KVK_DOWN, 0x5000},    {KVK_NUMPAD2, 0x5000},
               {KVK_INSERT, 0x5200},  {KVK_NUMPAD0, 0x5200}, {KVK_DELETE, 0x5300},  {KVK_NUMPAD5, 0x4C00},
               {KVK_F1, 0x3B00},      {KVK_F5, 0x3F00},      {KVK_F10, 0x4400},     {KVK_F11, 0x8700},
               {KVK_F12, 0x8800},     {'A', 0},              {KVK_ESCAPE, 0},       {KVK_DECIMAL, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GRAPH_keycode(KWM_KEYDOWN, c.vkey), c.code) << c.vkey;
    EXPECT_EQ(GRAPH_keycode(KWM_SYSKEYDOWN, c.vkey), c.code) << c.vkey;
    EXPECT_EQ(GRAPH_keycode(KWM_KEYUP, c.vkey), 0u) << c.vkey;
  }
}

TEST_F(Window, KeyMessagesFillTheQueueAndTheKeyDownTable) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  // A key without a code is translated: its character follows.
  Send(KWM_KEYDOWN, 'A', GRAPH_keylparam(1, 30, false), 'a');
  EXPECT_EQ(KeyDownTable[30], 1);
  // Num-pad 8 with Num Lock gives the up-arrow code and no character.
  Send(KWM_KEYDOWN, KVK_NUMPAD8, GRAPH_keylparam(1, 72, false), '8');
  Send(KWM_CHAR, 27, GRAPH_keylparam(3, 1, false));
  EXPECT_EQ(DrainKeys(), (std::vector<uint32_t>{(30u << 16) | 'a', (72u << 16) | 0x4800, (1u << 16) | 27,
                                                (1u << 16) | 27, (1u << 16) | 27}));
  // Releasing either shift key clears both entries.
  Send(KWM_KEYDOWN, KVK_SHIFT, GRAPH_keylparam(1, 42, false));
  Send(KWM_KEYDOWN, KVK_SHIFT, GRAPH_keylparam(1, 54, false));
  Send(KWM_KEYUP, KVK_SHIFT, GRAPH_keylparam(1, 54, false, false, true, true));
  EXPECT_EQ(KeyDownTable[42], 0);
  EXPECT_EQ(KeyDownTable[54], 0);
  Send(KWM_KEYUP, 'A', GRAPH_keylparam(1, 30, false, false, true, true));
  EXPECT_EQ(KeyDownTable[30], 0);
  // The remap table changes the scan code the table and queue see.
  uint8_t remap[128];
  for (int i = 0; i < 128; ++i) remap[i] = static_cast<uint8_t>(i);
  remap[72] = 200;
  GRAPH_setscanremap(remap);
  KEY_cleardowntable();
  Send(KWM_KEYDOWN, KVK_UP, GRAPH_keylparam(1, 72, true));
  EXPECT_EQ(KeyDownTable[200], 1);
  EXPECT_EQ(KeyDownTable[72], 0);
  GRAPH_setscanremap(nullptr);
}

// The window thread writes the key-down table while other threads (the
// timer thread's controls poll) read it: every entry is an atomic byte (the
// thread sanitizer build checks this test).
TEST_F(Window, KeyDownTableIsReadWhileTheWindowThreadWritesIt) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    do {
      reads.fetch_add(KEY_downtable()[30].load() <= 1 ? 1 : 0);
    } while (!stop.load());
  });
  while (reads.load() == 0) std::this_thread::yield();  // reading before the first key
  for (int i = 0; i < 50; ++i) {
    Send(KWM_KEYDOWN, 'A', GRAPH_keylparam(1, 30, false), 'a');
    Send(KWM_KEYUP, 'A', GRAPH_keylparam(1, 30, false, false, true, true));
  }
  stop.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(KeyDownTable[30].load(), 0);
  DrainKeys();
}

TEST_F(Window, DeactivationClearsTheKeyDownTableAndShowsTheCursor) {
  ASSERT_NE(GRAPH_init(640, 480, 1), nullptr);
  EXPECT_FALSE(win()->record().cursor_visible);  // full screen hides it
  GRAPH_sethook(1, nullptr);
  EXPECT_EQ(GRAPH_hookinstalled(), 1);
  for (int scan : {1, 30, 57, 127}) KeyDownTable[scan] = 1;
  KeyDownTable[200] = 1;
  Send(KWM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(GRAPH_isactive(), 0);
  Send(KWM_ACTIVATE, KWA_INACTIVE, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(KeyDownTable[i], 0) << i;
  EXPECT_TRUE(win()->record().cursor_visible);
  EXPECT_EQ(GRAPH_hookinstalled(), 0);
  // Activation while minimised counts as a deactivation too.
  KeyDownTable[30] = 1;
  Send(KWM_ACTIVATE, KWA_ACTIVE | (1u << 16), 0);
  EXPECT_EQ(KeyDownTable[30], 0);
  // A real activation puts the wanted hook back; the application flag
  // follows the application-activation message.
  Send(KWM_ACTIVATEAPP, 1, 0);
  Send(KWM_ACTIVATE, KWA_ACTIVE, 0);
  EXPECT_EQ(GRAPH_hookinstalled(), 1);
  EXPECT_EQ(GRAPH_isactive(), 1);
  EXPECT_FALSE(win()->record().cursor_visible);  // active in full screen: hidden again
  GRAPH_unhook();
}

TEST_F(Window, HookReportsAltTabAndWindowsKeys) {
  static std::vector<std::pair<int32_t, int32_t>> reported;
  reported.clear();
  GRAPH_sethook(1, [](int32_t mod, int32_t key) {
    reported.emplace_back(mod, key);
    return static_cast<int32_t>(key != KVK_APPS);  // the menu key passes on
  });
  EXPECT_EQ(GRAPH_hookfilter(KVK_TAB, 1, 0), 1);
  EXPECT_EQ(GRAPH_hookfilter(KVK_ESCAPE, 1, 0), 1);
  EXPECT_EQ(GRAPH_hookfilter(KVK_SPACE, 1, 1), 1);
  EXPECT_EQ(GRAPH_hookfilter(KVK_SPACE, 1, 0), 0);
  EXPECT_EQ(GRAPH_hookfilter(KVK_ESCAPE, 0, 1), 1);
  EXPECT_EQ(GRAPH_hookfilter(KVK_LWIN, 0, 0), 1);
  EXPECT_EQ(GRAPH_hookfilter(KVK_APPS, 0, 0), 0);
  EXPECT_EQ(GRAPH_hookfilter('A', 0, 0), 0);
  EXPECT_EQ(reported, (std::vector<std::pair<int32_t, int32_t>>{
                          {56, 15}, {56, 1}, {56, 57}, {29, 1}, {0, KVK_LWIN}, {0, KVK_APPS}}));
  GRAPH_unhook();
}

TEST_F(Window, SystemCommandsAreFilteredInFullScreenOnly) {
  g_defaults.clear();
  GRAPH_setdefaultproc(&RecordDefault);
  const uint32_t pass[] = {KSC_MINIMIZE, KSC_MAXIMIZE, KSC_RESTORE};
  const uint32_t swallow[] = {KSC_KEYMENU, KSC_SCREENSAVE, KSC_MONITORPOWER};
  for (int fullscreen = 0; fullscreen < 2; ++fullscreen) {
    ASSERT_NE(GRAPH_init(640, 480, fullscreen), nullptr);
    g_defaults.clear();
    for (uint32_t c : pass) Send(KWM_SYSCOMMAND, c, 0);
    for (uint32_t c : swallow) Send(KWM_SYSCOMMAND, c | 2, 0);  // low bits are ignored
    size_t expect = fullscreen ? 3 : 6;
    EXPECT_EQ(g_defaults.size(), expect) << "fullscreen " << fullscreen;
    for (const auto& d : g_defaults) EXPECT_EQ(d.first, KWM_SYSCOMMAND);
    // The default processing of a pass-through command reached the system.
    EXPECT_FALSE(win()->record().minimized);  // restore came last
    GRAPH_shutdown();
  }
  GRAPH_setdefaultproc(nullptr);
}

TEST_F(Window, PowerSuspendIsRefusedAndPaintCountsChanges) {
  GraphWindow* w = GRAPH_init(640, 480, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GRAPH_windowproc(w, KWM_POWERBROADCAST, 0, 0), KBROADCAST_QUERY_DENY);
  EXPECT_EQ(GRAPH_windowproc(w, KWM_ERASEBKGND, 0, 0), 0);  // windowed: the default answers
  EXPECT_EQ(GRAPH_windowproc(w, KWM_PAINT, 0, 0), 1);
  static std::atomic<int32_t> changed{0};
  changed = 0;
  GRAPH_setwindowchanged([] { changed.fetch_add(1); });
  Send(KWM_MOVE, 0, GRAPH_mouselparam(33, 44));
  EXPECT_EQ(GraphMain.x, 33);
  EXPECT_EQ(GraphMain.y, 44);
  Send(KWM_PAINT, 0, 0);
  EXPECT_EQ(changed.load(), 2);
  GRAPH_setwindowchanged(nullptr);
  // Messages for another window are left to the default processing.
  GraphWindow other;
  EXPECT_EQ(GRAPH_windowproc(&other, KWM_POWERBROADCAST, 0, 0), 0);
}

TEST_F(Window, FullScreenSwitchesTheScreenSaverOffAndBack) {
  ASSERT_NE(GRAPH_init(640, 480, 1), nullptr);
  EXPECT_FALSE(win()->record().screensaver);
  win()->edit([](HeadlessWindowBackend::Record& r) { r.screensaver = true; });
  Send(KWM_SETTINGCHANGE, 0, 0);
  EXPECT_FALSE(win()->record().screensaver);
  GRAPH_shutdown();
  EXPECT_TRUE(win()->record().screensaver);
}

TEST_F(Window, MouseMessagesMoveTheWindowPosition) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  MOUSE_init();
  Send(KWM_LBUTTONDOWN, KMK_LBUTTON | KMK_MBUTTON, GRAPH_mouselparam(700, 10));
  int32_t b, x, y;
  MOUSE_windowstate(&b, &x, &y);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(x, 639);  // clamped into the rectangle, and the cursor put there
  EXPECT_EQ(y, 10);
  EXPECT_EQ(win()->record().cursor_x, 639);
  auto* st = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(st->buttons[0], 112);
  EXPECT_EQ(st->buttons[1], 0);
  EXPECT_EQ(st->buttons[2], 112);
  Send(KWM_LBUTTONUP, 0, GRAPH_mouselparam(-5, -5));
  MOUSE_windowstate(&b, &x, &y);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(Window, AfterAResizeThePointerIsWhereItIsOnThePicture) {
  // The 640 x 480 picture is stretched over the client area: a position in
  // the resized window is the same point of the picture, and putting the
  // cursor on a picture position puts it on that point of the window.
  struct Case {
    int32_t cw, ch, x, y, px, py;
  } cases[] = {
      {1280, 960, 640, 480, 320, 240},
      {1280, 960, 1279, 959, 639, 479},
      {320, 240, 100, 50, 200, 100},
      {800, 480, 400, 100, 320, 100},
      {640, 480, 123, 45, 123, 45},
  };
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  MOUSE_init();
  for (const Case& c : cases) {
    Send(KWM_SIZE, KSIZE_RESTORED, GRAPH_mouselparam(c.cw, c.ch));
    Send(KWM_LBUTTONDOWN, KMK_LBUTTON, GRAPH_mouselparam(c.x, c.y));
    Send(KWM_LBUTTONUP, 0, GRAPH_mouselparam(c.x, c.y));
    int32_t b, x, y;
    MOUSE_windowstate(&b, &x, &y);
    EXPECT_EQ(x, c.px) << c.cw << "x" << c.ch;
    EXPECT_EQ(y, c.py) << c.cw << "x" << c.ch;
    MOUSE_warp(c.px, c.py);
    ASSERT_EQ(GRAPH_sync(), 1);
    EXPECT_NEAR(win()->record().cursor_x, c.x, c.cw / 640 + 1) << c.cw << "x" << c.ch;
    EXPECT_NEAR(win()->record().cursor_y, c.y, c.ch / 480 + 1) << c.cw << "x" << c.ch;
  }
  // Minimising reports no size: the last one holds.
  Send(KWM_SIZE, KSIZE_RESTORED, GRAPH_mouselparam(1280, 960));
  Send(KWM_SIZE, KSIZE_MINIMIZED, 0);
  Send(KWM_MOUSEMOVE, 0, GRAPH_mouselparam(200, 100));
  int32_t b, x, y;
  MOUSE_windowstate(&b, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
}

TEST_F(Window, InitSwitchesTheLockKeysOffUnlessRemapped) {
  win()->edit([](HeadlessWindowBackend::Record& r) { r.locks[0] = r.locks[1] = r.locks[2] = true; });
  KEY_setstate(0, 32);
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  auto r = win()->record();
  EXPECT_FALSE(r.locks[0] || r.locks[1] || r.locks[2]);
  EXPECT_EQ(r.lock_toggles, 3);
  // Setting a lock to the state it has sends nothing.
  EXPECT_EQ(KEY_setlock(1, 0), 0);
  EXPECT_EQ(win()->record().lock_toggles, 3);
  EXPECT_EQ(KEY_setlock(1, 1), 0);
  EXPECT_EQ(KEY_setlock(1, 1), 1);
  EXPECT_EQ(win()->record().lock_toggles, 4);
}

TEST_F(Window, ClosingTheWindowEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TIMER_init(128);  // the quit task runs from the task list
        GRAPH_setbackend(HEADLESS_window());
        GRAPH_init(640, 480, 0);
        HEADLESS_window()->inject(KWM_SYSCOMMAND, KSC_CLOSE, 0);
        for (int i = 0; i < 500; ++i) {
          GRAPH_sync(10);
          GRAPH_runtasks();
          THREAD_sleep(5);
        }
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

using WindowPlace = HeadlessTest;

TEST_F(WindowPlace, PlacingCentringAndNotifiedMessages) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  ASSERT_EQ(GRAPH_sync(), 1);
  auto r = win()->record();
  EXPECT_EQ(r.x, (1024 - 640) / 2);  // a windowed window starts centred
  EXPECT_EQ(r.y, (768 - 480) / 2);
  GRAPH_placewindow(10, 20, 0, 0);  // 0: the current size
  r = win()->record();
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(GraphMain.x, 10);
  GRAPH_placewindow(0, 20, 320, 200);  // a zero coordinate centres
  r = win()->record();
  EXPECT_EQ(r.x, (1024 - 320) / 2);
  EXPECT_EQ(r.y, (768 - 200) / 2);
  EXPECT_EQ(GraphMain.width, 320);
  GRAPH_fillscreen();
  r = win()->record();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 1024);

  // A notified message is handled before messages posted earlier.
  static std::vector<uint32_t> order;
  order.clear();
  auto record = [](GraphState*, GraphWindow*, uint32_t m, uintptr_t, intptr_t, intptr_t*) -> int32_t {
    order.push_back(m);
    return 1;
  };
  GRAPH_setmsghandler(0x5001, record);
  GRAPH_setmsghandler(0x5002, record);
  GRAPH_lock();  // holds the window thread at its first dispatch
  GRAPH_postmessage(0x5001, 0, 0, 0);
  GRAPH_postmessage(0x5001, 0, 0, 0);
  GRAPH_postmessage(0x5002, 0, 0, 1);
  GRAPH_unlock();
  ASSERT_EQ(GRAPH_sync(), 1);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), 0x5001u);
  EXPECT_NE(std::find(order.begin(), order.end(), 0x5002u), order.end());
  EXPECT_LT(std::find(order.begin(), order.end(), 0x5002u) - order.begin(), 2);
}

TEST_F(WindowPlace, KeyWaitReturnsAKeyOrRunsOut) {
  KEY_setstate(10, reinterpret_cast<intptr_t>(&KEY_getkeysub));
  GRAPH_putkey('k', 37, 0);
  EXPECT_EQ(KEY_wait(0), static_cast<uint32_t>('k'));
  EXPECT_EQ(KEY_wait(3), 0u);  // three ticks pass with no key
}

}  // namespace

namespace {

TEST_F(WindowPlace, BackendChoice) {
  GRAPH_usesdlwindow(0);
  EXPECT_EQ(GRAPH_backend(), HEADLESS_window());
#ifdef KILN_HAVE_SDL2
  GRAPH_usesdlwindow(1);
  ASSERT_NE(GRAPH_backend(), nullptr);
  EXPECT_STREQ(GRAPH_backend()->name(), "sdl");
#endif
  GRAPH_setbackend(HEADLESS_window());
  ASSERT_NE(GRAPH_init(64, 48, 0), nullptr);
  GRAPH_usesdlwindow(1);  // not while a window is open
  EXPECT_EQ(GRAPH_backend(), HEADLESS_window());
}


// The window's close, with a program's close handler set: the window thread
// calls the handler for each close (the backend's close button, posted as
// the window system posts it) and the process goes on, the window open; the
// main thread reads what the handler set while closes come.
std::atomic<int32_t> g_closes{0};
void CountClose() { g_closes.fetch_add(1); }

TEST_F(Window, ACloseHandlerTakesTheCloseAndTheProcessGoesOn) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  g_closes = 0;
  GRAPH_setclosehandler(&CountClose);
  constexpr int32_t kCloses = 20;
  for (int32_t i = 0; i < kCloses; ++i) {
    ASSERT_EQ(GRAPH_postclose(), 1);
    // The close command, then the close and its quit message.
    for (int32_t n = 0; n < 100 && g_closes.load() <= i; ++n) ASSERT_EQ(GRAPH_sync(), 1);
  }
  GRAPH_setclosehandler(nullptr);
  EXPECT_EQ(g_closes.load(), kCloses);
  EXPECT_NE(GRAPH_getwindowhandle(), nullptr);
}

}  // namespace
