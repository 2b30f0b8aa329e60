// tsan: the abort box and the process glue, reached from other threads.
// Single instance, the abort box and the process glue.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kiln/pc/dialog.h"
#include "kiln/pc/instance.h"
#include "tests/kiln/cmn/window_fixture.h"
#include "tests/common/temp_dir.h"

namespace {

// Each test gets its own temporary folder as XDG_RUNTIME_DIR, so its lock files cannot meet those
// of a running program or another test.
class Instance : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    dir_ = tmp_.str();
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    HeadlessTest::TearDown();
  }
  testing_support::TempDir tmp_{"instance"};
  std::string dir_;
};

TEST_F(Instance, NamesAreSanitised) {
  struct Case {
    // Characters such as '/', blanks and ';' each become '_', and a leading dot gets a '_' in
    // front: "../../etc/passwd" turns into ".._.._etc_passwd", then "_.._.._etc_passwd". Empty and
    // null names give "_", so a lock file name is never left without its middle part.
    const char* in;
    const char* out;
  } cases[] = {{"Corvane", "Corvane"},
               {"../../etc/passwd", "_.._.._etc_passwd"},
               {"/usr/bin/corvane", "_usr_bin_corvane"},
               {"a b;c$(rm)", "a_b_c__rm_"},
               {".hidden", "_.hidden"},
               {"", "_"},
               {nullptr, "_"}};
  for (const Case& c : cases) EXPECT_EQ(INSTANCE_sanitise(c.in), c.out) << (c.in ? c.in : "(null)");
  EXPECT_EQ(INSTANCE_sanitise(std::string(300, 'x').c_str()).size(), 64u);
  EXPECT_EQ(INSTANCE_lockpath("../x"), dir_ + "/corvane-_.._x.lock");
  // A relative runtime folder is not used; the path falls back to /tmp, with the user id in it to
  // keep users apart.
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(INSTANCE_lockpath("Corvane"), "/tmp/corvane-" + std::to_string(getuid()) + "-Corvane.lock");
}

TEST_F(Instance, SecondProcessIsRefused) {
  std::string name = "corvane-test-" + std::to_string(getpid());
  // Another process holds the lock: this one cannot take it.
  int ready[2];
  // The pipe orders the two processes: the parent's read blocks until the child has tried the
  // lock, otherwise the parent could take it first.
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    char c = INSTANCE_trylock(name.c_str()) == 1 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    // The child must stay alive to keep the lock, so it sleeps here until the SIGKILL below.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(INSTANCE_trylock(name.c_str()), 0);
  // A second instance raises the first one's window and ends with code 0.
  EXPECT_EXIT(SYS_singleinstance(name.c_str()), ::testing::ExitedWithCode(0), "");
  kill(holder, SIGKILL);
  // Waiting makes sure the holder has really ended and its lock is released before the name is
  // tried again.
  waitpid(holder, nullptr, 0);
  // Once the holder is gone the name is free again, and stays held.
  EXPECT_EQ(SYS_singleinstance(name.c_str()), 0);
  // Even the process that holds the lock gets 0 from a second try, not 1.
  EXPECT_EQ(INSTANCE_trylock(name.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(INSTANCE_lockpath(name.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The link's target does not exist, so an open that followed the link could create it; the last
// check shows nothing was made there. The answer is -1, distinct from 0 for a lock held elsewhere.
TEST_F(Instance, LockFileThroughALinkIsRefused) {
  std::string path = INSTANCE_lockpath("linked");
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), path.c_str()), 0);
  EXPECT_EQ(INSTANCE_trylock("linked"), -1);
  EXPECT_TRUE(testing_support::error_contains("SYS_singleinstance - cannot open the lock file"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

using Abort = HeadlessTest;

TEST_F(Abort, ShowsTheBoxAndExitsWithAFailureCode) {
  // The 3 in the message comes from the argument; the exit code is 3 in the cases without it too.
  EXPECT_EXIT(SYS_abort("engine %s failed %d", "start", 3), ::testing::ExitedWithCode(3),
              "\\[Abort Message\\] engine start failed 3");
  // Off the main thread it ends the process at once, with the same code.
  EXPECT_EXIT(
      {
        std::thread t([] { SYS_abort("from a thread"); });
        t.join();
      },
      ::testing::ExitedWithCode(3), "from a thread");
  // Long texts are cut, not overrun.
  std::string huge(5000, 'z');
  EXPECT_EXIT(SYS_abort("%s", huge.c_str()), ::testing::ExitedWithCode(3), "zzzz");
}

TEST_F(Abort, ASecondAbortDuringTheBoxReturnsAtOnce) {
  EXPECT_EXIT(
      {
        SYS_setabortcallback([]() -> LockNode* {
          // This runs inside the outer SYS_abort, before its message is printed. The nested call
          // must return 1 rather than end the process, so the outer one can finish with code 3.
          int32_t again = SYS_abort("inner");
          fprintf(stderr, "inner answered %d\n", again);
          return nullptr;
        });
        SYS_abort("outer");
      },
      ::testing::ExitedWithCode(3), "inner answered 1(.|\n)*\\[Abort Message\\] outer");
}

TEST(Glue, EnvironmentAndStub) {
  testing_support::clear_errors();
  EXPECT_EQ(SYS_setenv("CORVANE_GLUE_TEST", "on"), 0);
  EXPECT_STREQ(getenv("CORVANE_GLUE_TEST"), "on");
  // A name holding '=' or an empty one cannot be an environment variable, so both answer -1.
  EXPECT_EQ(SYS_setenv("BAD=NAME", "x"), -1);
  EXPECT_EQ(SYS_setenv("", "x"), -1);
  movevideowindow();
  EXPECT_TRUE(testing_support::error_contains("movevideowindow - STUBBED.  REQUIRES LIBRARY WORK."));
  cpu_emms();
  cpu_femms();
  SUCCEED();
}

}  // namespace
