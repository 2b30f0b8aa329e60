// tsan: the watchdog thread's flags, read by the test
// The program started from its menus (FE=1, headless, a menu script that
// quits at once) on the sample data with one data file replaced by a named
// pipe that nothing writes.  Opening a pipe for reading waits for a writer,
// so a reader that opens it hangs the start-up: every data file is opened
// only when it is a regular file, and anything else is a warning and counts
// as missing.  A watchdog makes a hang fail instead of block: once the run
// has taken far longer than it should, it opens the pipe for writing (which
// succeeds only while a reader waits in its open) and closes it again, so
// the stuck open returns, and the test fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/env_word.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kWatchdogAfter = std::chrono::seconds(90);

using testing_support::EnvWord;

// Releases readers stuck on the pipe once the run is overdue; counts them.
class Watchdog {
 public:
  explicit Watchdog(const fs::path& pipe)
      : thread_([this, pipe] {
          const auto due = std::chrono::steady_clock::now() + kWatchdogAfter;
          while (!done_.load()) {
            if (std::chrono::steady_clock::now() >= due) {
              const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                ::close(fd);
                released_.fetch_add(1);
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~Watchdog() { Stop(); }
  int Stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    return released_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> released_{0};
  std::thread thread_;
};

struct Row {
  const char* what;
  const char* file;  // relative to the data folder
};

class ProgramFifoTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramFifoTest, StartUpEndsAndTellsThePipeIsNoFile) {
  const Row& row = GetParam();
  testing_support::TempDir dir("fiforun");
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(dir.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  std::ofstream(dir / "quit.fes") << "quit\n";
  ASSERT_TRUE(fs::remove(dir / row.file)) << row.file;
  ASSERT_EQ(::mkfifo((dir / row.file).c_str(), 0600), 0) << row.file;

  std::string out;
  int status = -1, released = 0;
  {
    const EnvWord headless("CORVANE_HEADLESS", "1");
    const EnvWord sound("SND_DEVICE", "null");
    const EnvWord config("XDG_CONFIG_HOME", (dir / "config").string());
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    Watchdog watchdog(dir / row.file);
    status = testing_support::run_program("corvane", "FE=1 FESCRIPT=quit.fes", &out);
    released = watchdog.Stop();
    fs::current_path(old);
  }
  EXPECT_EQ(released, 0) << "the start-up waited on the pipe " << row.file << "\n" << out;
  // It ends by itself; what a missing file costs (a warning, or a refusal
  // for the track list) is that file's own rule.
  EXPECT_NE(status, -1) << out;
  EXPECT_NE(out.find(std::string(row.file) + " is not a regular file; it counts as missing"), std::string::npos)
      << out;
  // The pipe is left where it was.
  EXPECT_TRUE(fs::is_fifo(dir / row.file));
}
const Row kRows[] = {
    {"CarList", "lists/vlx5.car"},
    {"TrackList", "lists/vlx5.trk"},
    {"PersonalityList", "lists/vlx5.per"},
    {"PartsList", "lists/vlx5.prt"},
    {"StringBank", "text/FEStrings.loc"},
    {"ShapeSheet", "art/Pointer.fsh"},
    {"IntroMovie", "movies/brandintro-av.mad"},
};

INSTANTIATE_TEST_SUITE_P(DataFiles, ProgramFifoTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.what); });

}  // namespace
