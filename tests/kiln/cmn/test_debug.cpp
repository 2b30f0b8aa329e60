// tsan: error output and the system lock, reached from a second thread.
// Error output modes, assertions and the dialog provider.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kiln/pc/datapath.h"
#include "kiln/cmn/debug.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/thread.h"
#include "kiln/pc/debugger.h"
#include "kiln/pc/dialog.h"

namespace {

std::vector<std::string> g_debugger;
std::vector<std::pair<std::string, int32_t>> g_hook;
// The sink and the hook are plain function pointers with no context argument, so what they record
// has to live in globals.
void sink(const char* text) { g_debugger.emplace_back(text); }
void hook(const char* name, int32_t code) { g_hook.emplace_back(name, code); }

struct Box {
  std::string text, caption;
  int32_t buttons;
  bool system_lock_held;
};

// Records the boxes shown and gives a preset answer, so error output can be tested without a
// screen or a user. It also notes whether the system lock was held at the time of the call.
class RecordingDialog : public DialogProvider {
 public:
  int32_t answer = DIALOG_IDOK;
  std::vector<Box> boxes;
  int32_t show(const char* text, const char* caption, int32_t buttons, int32_t) override {
    // Is the SystemLock held by someone?  Ask from another thread.
    bool held = false;
    // The thread showing the box may itself own the lock, and an owner's try_lock says nothing
    // useful. A second thread gets a true answer, and the join makes its result visible before it
    // is stored.
    std::thread probe([&] {
      LockNode* l = THREAD_systemlock();
      // Released at once, so that the probe leaves the lock as it found it.
      if (l->cs.try_lock()) l->cs.unlock();
      else held = true;
    });
    probe.join();
    boxes.push_back({text, caption, buttons, held});
    return answer;
  }
};

class ErrorOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive a test and would carry lines over from the one before.
    g_debugger.clear();
    g_hook.clear();
    SYS_setdebugoutputsink(&sink);
    DataPath_SetMissingFileHook(&hook);
    DIALOG_setprovider(&dialog);
  }
  void TearDown() override {
    SYS_setdebugoutputsink(nullptr);
    DataPath_SetMissingFileHook(nullptr);
    // The provider points at a member of this fixture, so it must be detached before the fixture
    // is destroyed.
    DIALOG_setprovider(nullptr);
    DIALOG_clearscript();
    Error_SetMode(ERROR_MODE_BOX);
  }
  RecordingDialog dialog;
};

TEST_F(ErrorOutput, SilentModeStillTellsTheHook) {
  Error_SetMode(ERROR_MODE_SILENT);
  EXPECT_EQ(Error_Report("TRACK_load - missing %s", "x.crp"), 0);
  EXPECT_TRUE(g_debugger.empty());
  EXPECT_TRUE(dialog.boxes.empty());
  ASSERT_EQ(g_hook.size(), 1u);
  // The hook receives the formatted text, without the newline that the other outputs add.
  EXPECT_EQ(g_hook[0].first, "TRACK_load - missing x.crp");
  EXPECT_EQ(g_hook[0].second, -2);
  Error_SetMode(9);  // unknown modes are silent and return the mode
  EXPECT_EQ(Error_Output("text"), 9);
  EXPECT_TRUE(g_debugger.empty());
}

TEST_F(ErrorOutput, DebuggerModeCutsAt253Characters) {
  Error_SetMode(ERROR_MODE_DEBUGGER);
  std::string longtext(300, 'q');
  EXPECT_EQ(Error_Output(longtext.c_str()), 0);
  ASSERT_EQ(g_debugger.size(), 1u);
  EXPECT_EQ(g_debugger[0], std::string(253, 'q') + "\n");
  // The hook gets the whole text.
  EXPECT_EQ(g_hook.back().first.size(), 300u);

  // Mode 3 writes the line too, then breaks only when a debugger is there.
  Error_SetMode(ERROR_MODE_BREAK);
  // With a debugger attached this mode would stop the test run, so the call is made only without
  // one.
  if (!SYS_debuggerpresent()) {
    EXPECT_EQ(Error_Output("short"), 0);
    EXPECT_EQ(g_debugger.back(), "short\n");
  }
}

TEST_F(ErrorOutput, ReportFileLineAppendsTheRecordedLocation) {
  Error_SetMode(ERROR_MODE_DEBUGGER);
  KILN_setsource("a", 7);
  Error_ReportFileLine("%d", 5);
  ASSERT_EQ(g_debugger.size(), 1u);
  EXPECT_EQ(g_debugger[0], "5 [FILE=a, LINE=7]\n");

  // Installed as the library error callback, it reports KILN_ERROR sites.
  KilnErrorCallback previous = KILN_seterrorcallback(&Error_ReportFileLine);
  // KILN_ERROR records its own line, so this statement must stay directly above it.
  int line = __LINE__ + 1;
  KILN_ERROR("FOO_bar - BAD %d", 3);
  // Put back before the ASSERT below, which would leave the function early on failure and keep the
  // callback installed.
  KILN_seterrorcallback(previous);
  ASSERT_EQ(g_debugger.size(), 2u);
  EXPECT_EQ(g_debugger[1], "FOO_bar - BAD 3 [FILE=" __FILE__ ", LINE=" + std::to_string(line) + "]\n");

  // A huge message stays bounded.
  std::string huge(5000, 'z');
  Error_ReportFileLine("%s", huge.c_str());
  // 253 characters plus the newline; the file and line suffix falls beyond the cut.
  EXPECT_EQ(g_debugger[2].size(), 254u);
}

TEST_F(ErrorOutput, BoxModeAsksOnTheMainThreadAndTellsOnOthers) {
  Error_SetMode(ERROR_MODE_BOX);
  // Answering yes would end the process, as the death test below shows; no lets the call return
  // the button.
  dialog.answer = DIALOG_IDNO;
  EXPECT_EQ(Error_Report("SIM_step - odd"), DIALOG_IDNO);
  ASSERT_EQ(dialog.boxes.size(), 1u);
  EXPECT_EQ(dialog.boxes[0].caption, "Error: terminate execution?");
  EXPECT_EQ(dialog.boxes[0].text, "SIM_step - odd\n");
  EXPECT_EQ(dialog.boxes[0].buttons, DIALOG_YESNO);
  EXPECT_FALSE(dialog.boxes[0].system_lock_held);

  dialog.answer = DIALOG_IDOK;
  std::thread other([] { Error_Report("NET_recv - late"); });
  other.join();
  ASSERT_EQ(dialog.boxes.size(), 2u);
  EXPECT_EQ(dialog.boxes[1].caption, "Error: execution may continue.");
  EXPECT_EQ(dialog.boxes[1].buttons, DIALOG_OK);
  // On a second thread the box has just an OK button and is shown while the system lock is held;
  // on the main thread the lock was free.
  EXPECT_TRUE(dialog.boxes[1].system_lock_held);
}

TEST(ErrorOutputDeath, YesEndsTheProcessWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The answer is scripted inside the statement, so it is queued in the child process and not in
  // the parent. The pattern is matched against standard error, where the headless dialog prints
  // its caption.
  EXPECT_EXIT(
      {
        Error_SetMode(ERROR_MODE_BOX);
        DIALOG_scriptanswer(DIALOG_IDYES);
        Error_Report("fatal");
      },
      ::testing::ExitedWithCode(1), "Error: terminate execution\\?");
}

int32_t g_alert_calls = 0;
std::string g_alert_text;
// Counts alert lines alone; text for other channels is accepted and ignored.
int32_t alert_device(int32_t channel, const char* text) {
  if (channel == PRINT_ALERT) {
    ++g_alert_calls;
    g_alert_text = text;
  }
  return 0;
}

TEST(Assert, RetryIgnoreAndTheAlertLine) {
  PRINT_init();
  PRINT_setdevice(3, "test", &alert_device);
  PRINT_enabledevice(3, 1);
  // Turned off so that the alert lines reach just the recording device.
  PRINT_enabledevice(PRINT_DEVICE_CONSOLE, 0);
  // Scripted answers are used in order: the first assertion gets retry and returns 1, the second
  // gets ignore and returns 0.
  DIALOG_scriptanswer(DIALOG_IDRETRY);
  DIALOG_scriptanswer(DIALOG_IDIGNORE);
  EXPECT_EQ(ASSERT_report("layer.cpp", 12, "n > 0"), 1);
  EXPECT_EQ(g_alert_text, "layer.cpp(12) : Assertion Failed: n > 0\n");
  EXPECT_EQ(ASSERT_report("layer.cpp", 13, "p"), 0);
  EXPECT_EQ(g_alert_calls, 2);
  PRINT_reset();
}

TEST(AssertDeath, AbortEndsTheProcessWithAFailureCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DIALOG_scriptanswer(DIALOG_IDABORT);
        ASSERT_report("f.cpp", 1, "x");
      },
      ::testing::ExitedWithCode(3), "Assertion Failed!");
}

TEST(Dialog, HeadlessAnswersFromTheScriptThenTheFirstButton) {
  DIALOG_setprovider(nullptr);
  DIALOG_clearscript();
  DIALOG_scriptanswer(DIALOG_IDNO);
  testing::internal::CaptureStderr();
  EXPECT_EQ(DIALOG_show("question", "Title", DIALOG_YESNO, DIALOG_ICONWARNING), DIALOG_IDNO);
  // The script held one answer, so from here on the first button of each set is returned: yes,
  // abort, OK.
  EXPECT_EQ(DIALOG_show("question", "Title", DIALOG_YESNO, DIALOG_ICONWARNING), DIALOG_IDYES);
  EXPECT_EQ(DIALOG_show("q", "T", DIALOG_ABORTRETRYIGNORE, DIALOG_ICONERROR), DIALOG_IDABORT);
  EXPECT_EQ(DIALOG_show("q", "T", DIALOG_OK, DIALOG_ICONNONE), DIALOG_IDOK);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[Title] question"), std::string::npos);
}

TEST(Debugger, BreakWithoutADebuggerDoesNothing) {
  if (SYS_debuggerpresent()) GTEST_SKIP() << "running under a debugger";
  EXPECT_EQ(SYS_debugbreak(), 0);
}

}  // namespace
