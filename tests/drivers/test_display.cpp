// tsan: the display devices, opened from the main thread while the window thread runs.
// Opening, driving and closing the display through the display devices,
// checked against the recording driver's call log; the stand-alone display;
// the texel-centre test on the software driver.
#include <future>
#include <thread>

#include "kiln/cmn/lock.h"
#include "kiln/cmn/timer.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/dialog.h"
#include "kiln/pc/quarry_display.h"
#include "kiln/cmn/window.h"
#include "tests/drivers/driver_fixture.h"

namespace {

using Display = DriverTest;

TEST_F(Display, OpenSequenceMatchesTheProtocol) {
  RecordTo();
  DisplayDevice_SetDriver("record", 2);
  RenderSystem system;
  {
    FullScreenDisplay display(&system);
    ASSERT_TRUE(display.Open());
    EXPECT_EQ(system.Display(), &display);
    std::vector<std::string> expected = {
        "setstate 31 107", "about",         "setstate 18 0",     "setstate 25 ptr",
        "setstate 19 ptr", "init",          "setstate 37 0",     "selectdisplay 2",
        "setvideomode 1 2 1", "setstate 39 ptr", "about",        "window 2"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(QUARRY_currentmode(), 1);  // notified by the driver
    EXPECT_EQ(QUARRY_displaywidth(), 640);
    EXPECT_EQ(QUARRY_displaydepth(), 16);
    EXPECT_EQ(QUARRY_displaypages(), 2);
    EXPECT_EQ(QUARRY_currentwindow(), 2);
    EXPECT_EQ(display.GetModeCount(), 4);
    EXPECT_EQ(display.GetDriverValue(), 42);
    float w = 0, h = 0;
    display.GetSize(&w, &h);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);

    ClearCalls();
    display.SetClearColour(0xff102030u);
    display.BeginFrame();
    display.Clear();
    display.ClearDepth();
    display.Flip();
    expected = {"window 2",    "setstate 3 4279246896", "clip 0 0 640 480", "clearwindow",
                "flushwindow", "window 3",              "clearwindow",      "window 2",
                "pageflip"};
    EXPECT_EQ(Calls(), expected);

    ClearCalls();
    ASSERT_TRUE(display.SetMode(3));
    EXPECT_EQ(display.GetMode(), 3);
    EXPECT_EQ(QUARRY_currentmode(), 3);
    EXPECT_EQ(QUARRY_displaywidth(), 800);
    EXPECT_EQ(QUARRY_displayheight(), 600);
    expected = {"setvideomode 3 2 2", "about", "window 2"};
    EXPECT_EQ(Calls(), expected);
    // The same mode again still goes to the driver.
    ClearCalls();
    ASSERT_TRUE(display.SetMode(3));
    EXPECT_EQ(Calls().front(), "setvideomode 3 2 2");
    ClearCalls();
  }
  std::vector<std::string> expected = {"setstate 37 0", "restore"};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(QUARRY_about(), nullptr);  // the driver library is closed
  EXPECT_EQ(QUARRY_isopen(), 0);
}

TEST_F(Display, WindowedOpenAndDeviceZero) {
  RecordTo();
  DisplayDevice_SetDriver("record", 0);
  RenderSystem system;
  WindowedDisplay display(&system);
  ASSERT_TRUE(display.Open());
  std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setstate 18 1"), calls.end());
  for (const std::string& c : calls) EXPECT_EQ(c.rfind("selectdisplay", 0), std::string::npos);
  const QuarryWindow* window = QUARRY_windowrecord();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->width, 640);
  EXPECT_EQ(window->fullscreen, 0);
}

TEST_F(Display, FailedOpenLeavesNothingBound) {
  struct Case {
    const char* var;
    const char* value;
  } cases[] = {{"QUARRY_RECORD_INIT", "0"}, {"QUARRY_RECORD_BADMODES", "1"}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    if (c.var) setenv(c.var, c.value, 1);
    DisplayDevice_SetDriver(c.var ? "record" : "nosuchdriver", 0);
    RenderSystem system;
    FullScreenDisplay display(&system);
    EXPECT_FALSE(display.Open()) << (c.var ? c.var : "missing driver");
    EXPECT_EQ(QUARRY_about(), nullptr);
    EXPECT_EQ(QUARRY_isopen(), 0);
    EXPECT_EQ(system.Display(), nullptr);
    if (c.var) unsetenv(c.var);
  }
  RenderSystem system;
  struct Base : DisplayDevice {
    using DisplayDevice::DisplayDevice;
    void Flip() override {}
    void Clear() override {}
    void GetSize(float*, float*) override {}
  } base(&system);
  EXPECT_FALSE(base.Open());
}

TEST_F(Display, PollTaskRunsWhileOpen) {
  RecordTo();
  setenv("QUARRY_RECORD_REFUSE", "38", 1);  // accepts 37: wants polling
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  ASSERT_EQ(QUARRY_open(0), 1);
  ClearCalls();
  // The task list runs at most once per tick: move the clock between runs.
  TIMER_clock.fetch_add(1);
  SYNCTASK_run(0);
  TIMER_clock.fetch_add(1);
  SYNCTASK_run(0);
  std::vector<std::string> expected = {"setstate 37 0", "setstate 37 0"};
  EXPECT_EQ(Calls(), expected);
  QUARRY_close(1);
  ClearCalls();
  TIMER_clock.fetch_add(1);
  SYNCTASK_run(0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(GRAPH_getwindowhandle(), nullptr);
}

TEST_F(Display, GraphicsHookClosesTheDriver) {
  RecordTo();
  ASSERT_EQ(QUARRY_selectdll("record"), 1);
  ASSERT_EQ(QUARRY_open(0), 1);
  ClearCalls();
  QUARRY_rungraphicshook();
  EXPECT_EQ(QUARRY_isopen(), 0);
  std::vector<std::string> calls = Calls();
  EXPECT_EQ(calls.back(), "restore");
  ClearCalls();
  QUARRY_rungraphicshook();  // uninstalled itself
  EXPECT_TRUE(Calls().empty());
}

// The abort box's provider: prints what the box would find open.
class OpenAtBox : public DialogProvider {
 public:
  int32_t show(const char* text, const char*, int32_t, int32_t) override {
    std::fprintf(stderr, "box \"%s\": driver open %d, window %d\n", text, QUARRY_isopen(),
                 GRAPH_getwindowhandle() ? 1 : 0);
    return DIALOG_IDOK;
  }
};

TEST_F(Display, AbortClosesTheDriverBeforeItsBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static OpenAtBox box;
        DIALOG_setprovider(&box);
        if (QUARRY_selectdll("record") != 1 || QUARRY_open(0) != 1) std::_Exit(9);
        SYS_abort("driver fault");
      },
      ::testing::ExitedWithCode(3), "box \"driver fault\": driver open 0, window 0");
  // The stand-alone display's hook closes the display the same way.
  EXPECT_EXIT(
      {
        static OpenAtBox box;
        DIALOG_setprovider(&box);
        if (QUARRY_opendisplay(640, 480, 16, 2, 0) != 1) std::_Exit(9);
        SYS_abort("display fault");
      },
      ::testing::ExitedWithCode(3), "box \"display fault\": driver open 0, window 0");
}

// On any other thread the hook leaves the driver to the main thread: it
// takes the graphics lock, asks the main thread to minimise the window and
// hands the lock to the box, which leaves it once closed.
TEST_F(Display, AbortOnAnotherThreadHoldsTheGraphicsLock) {
  ASSERT_EQ(QUARRY_opendisplay(640, 480, 16, 2, 0), 1);
  SysAbortCallback hook = SYS_setabortcallback(nullptr);
  SYS_setabortcallback(hook);
  ASSERT_NE(hook, nullptr);
  std::promise<LockNode*> taken;
  std::promise<void> release;
  std::thread aborting([&] {
    LockNode* lock = hook();
    taken.set_value(lock);
    release.get_future().wait();
    GRAPH_leaveabortlock(lock);
  });
  LockNode* lock = taken.get_future().get();
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(lock->cs.try_lock());  // held by the aborting thread
  EXPECT_EQ(QUARRY_isopen(), 1);      // nothing closed from that thread
  EXPECT_FALSE(HEADLESS_window()->record().minimized);
  GRAPH_pump();  // the main thread carries out the request
  EXPECT_TRUE(HEADLESS_window()->record().minimized);
  release.set_value();
  aborting.join();
  EXPECT_TRUE(lock->cs.try_lock());
  lock->cs.unlock();
  // The main thread's own abort still closes the display; the hook then
  // uninstalls itself.
  EXPECT_EQ(hook(), nullptr);
  EXPECT_EQ(QUARRY_isopen(), 0);
  EXPECT_EQ(SYS_setabortcallback(nullptr), nullptr);
}

TEST_F(Display, StandAloneDisplayPicksModeAndClosesWhatItOpened) {
  RecordTo();
  setenv("QUARRY_DRIVERNAME", "record", 1);
  setenv("QUARRY_RECORD_MODES", "640x480x16,800x600x32,800x600x16:1:2:0", 1);
  ASSERT_EQ(QUARRY_opendisplay(800, 600, 16, 2, 1), 1);
  // 800x600x16 has no depth pages, so 800x600x32 (score 16) wins.
  EXPECT_EQ(QUARRY_currentmode(), 2);
  EXPECT_EQ(QUARRY_displaydepth(), 32);
  QUARRY_closedisplay();
  EXPECT_EQ(QUARRY_currentmode(), 0);
  EXPECT_EQ(QUARRY_about(), nullptr);

  // Without a depth-pages mode the driver's flag allows a retry without one.
  setenv("QUARRY_RECORD_MODES", "640x480x16,800x600x16:1:2:0", 1);
  setenv("QUARRY_RECORD_CAPS", "16", 1);
  ClearCalls();
  ASSERT_EQ(QUARRY_opendisplay(800, 600, 16, 2, 1), 1);
  std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setvideomode 2 2 0"), calls.end());
  QUARRY_closedisplay();
}

TEST_F(Display, SoftwareDriverSamplesTexelCentres) {
  DisplayDevice_SetDriver("soft", 0);
  RenderSystem system;
  FullScreenDisplay display(&system);
  ASSERT_TRUE(display.Open());
  ASSERT_NE(display.Description(), nullptr);
  EXPECT_EQ(display.Description()->id, QUARRY_ID_SOFT);
  EXPECT_EQ(display.Description()->modes[1].width, 640);
  EXPECT_EQ(display.Description()->modes[1].bits, 16);
  EXPECT_NE(display.Description()->driver_kind, QUARRY_KIND_OVERLAY);
  EXPECT_FALSE(display.TexelTest()->Run());
  EXPECT_EQ(display.TexelTest()->LastCount(), 64);
  // The states the test changed are back.
  EXPECT_EQ(QUARRY_getstate(QS_CULL), QCULL_CCW);
  EXPECT_EQ(QUARRY_getstate(QS_FILTER), 1);
  ASSERT_TRUE(display.SetMode(2));  // 640x480x32
  EXPECT_EQ(QUARRY_displaydepth(), 32);
  EXPECT_FALSE(display.TexelTest()->Run());
}

}  // namespace
