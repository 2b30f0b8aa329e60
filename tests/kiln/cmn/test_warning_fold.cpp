// tsan: the warning fold table and its counts, printed from many threads
// Repeated warnings print once and then with their count; every warning is
// still counted and reaches an installed callback.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/warnings.h"
#include "kiln/cmn/print.h"
#include "tests/common/error_capture.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

int32_t alert_device(int32_t channel, const char* text) {
  if (channel != PRINT_ALERT) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  g_lines.emplace_back(text);
  return 0;
}

// The printing callback on, its lines kept; the capture is put back after.
class WarningFold : public ::testing::Test {
 protected:
  void SetUp() override {
    KILN_flushwarnings();
    previous_ = KILN_setwarningcallback(nullptr);
    PRINT_init();
    PRINT_setdevice(3, "fold", &alert_device);
    PRINT_enabledevice(3, 1);
    PRINT_enabledevice(PRINT_DEVICE_CONSOLE, 0);
    Lines();
  }
  void TearDown() override {
    KILN_flushwarnings();
    KILN_setwarningcallback(previous_);
    PRINT_reset();
  }
  // The lines printed since the last call.
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> out;
    out.swap(g_lines);
    return out;
  }
  KilnWarningCallback previous_ = nullptr;
};

std::string Line(const std::string& text, const std::string& note, const char* file, int line) {
  return "Warning: " + text + note + " [FILE=" + file + ", LINE=" + std::to_string(line) + "]\n";
}

TEST_F(WarningFold, RepeatsPrintWithTheirCountAndTheFlushPrintsTheRest) {
  struct Case {
    const char* what;
    int repeats;
    std::vector<std::string> printed, flushed;
  } cases[] = {
      {"once", 1, {Line("F - x", "", "a.cpp", 7)}, {}},
      {"twice: the second is only counted", 2, {Line("F - x", "", "a.cpp", 7)},
       {Line("F - x", " (seen 2 times in all)", "a.cpp", 7)}},
      {"every frame for a while",
       1005,
       {Line("F - x", "", "a.cpp", 7), Line("F - x", " (seen 10 times)", "a.cpp", 7),
        Line("F - x", " (seen 100 times)", "a.cpp", 7), Line("F - x", " (seen 1000 times)", "a.cpp", 7)},
       {Line("F - x", " (seen 1005 times in all)", "a.cpp", 7)}},
      {"a count printed last needs no flush line", 100,
       {Line("F - x", "", "a.cpp", 7), Line("F - x", " (seen 10 times)", "a.cpp", 7),
        Line("F - x", " (seen 100 times)", "a.cpp", 7)},
       {}},
  };
  for (const Case& c : cases) {
    const uint64_t before = KILN_warningcount();
    for (int i = 0; i < c.repeats; ++i) KILN_warning("a.cpp", 7, "F - x\n");
    EXPECT_EQ(KILN_warningcount() - before, uint64_t(c.repeats)) << c.what;
    EXPECT_EQ(Lines(), c.printed) << c.what;
    KILN_flushwarnings();
    EXPECT_EQ(Lines(), c.flushed) << c.what;
  }
}

TEST_F(WarningFold, SourcesAreCallSiteAndTextAndBounded) {
  // Two texts of one site and one text at two sites are separate sources.
  KILN_warning("a.cpp", 1, "F - one");
  KILN_warning("a.cpp", 1, "F - two");
  KILN_warning("a.cpp", 2, "F - one");
  KILN_warning("b.cpp", 1, "F - one");
  KILN_warning("a.cpp", 1, "F - one");
  EXPECT_EQ(Lines(), (std::vector<std::string>{Line("F - one", "", "a.cpp", 1), Line("F - two", "", "a.cpp", 1),
                                               Line("F - one", "", "a.cpp", 2), Line("F - one", "", "b.cpp", 1)}));
  KILN_flushwarnings();
  Lines();

  // A site that makes a new text each time (a packet's bytes, a counter)
  // prints eight, then one line saying the rest are counted.
  for (int i = 0; i < 500; ++i) KILN_warning("peer.cpp", 9, "F - bad message %d", i);
  std::vector<std::string> printed = Lines();
  ASSERT_EQ(printed.size(), 11u);  // 8 texts, the 9th with the note, its 10th and 100th counts
  EXPECT_EQ(printed[7], Line("F - bad message 7", "", "peer.cpp", 9));
  EXPECT_EQ(printed[8],
            Line("F - bad message 8", " (more warnings from here are counted, not printed)", "peer.cpp", 9));
  EXPECT_EQ(printed[9], Line("F - bad message 17", " (seen 10 times)", "peer.cpp", 9));
  KILN_flushwarnings();
  EXPECT_EQ(Lines(), (std::vector<std::string>{Line("F - bad message 8", " (seen 492 times in all)", "peer.cpp", 9)}));

  // Past 256 sources every new one is counted on one shared source.
  std::vector<std::string> files;
  for (int i = 0; i < 260; ++i) files.push_back("f" + std::to_string(i) + ".cpp");
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 260; ++i) KILN_warning(files[size_t(i)].c_str(), 1, "F - x");
  printed = Lines();
  ASSERT_EQ(printed.size(), 257u);
  EXPECT_EQ(printed[255], Line("F - x", "", "f255.cpp", 1));
  EXPECT_EQ(printed[256],
            Line("F - x", " (too many kinds of warning: new ones are counted, not printed)", "f256.cpp", 1));
}

TEST_F(WarningFold, AnInstalledCallbackSeesEveryWarning) {
  KILN_setwarningcallback(previous_);
  testing_support::clear_warnings();
  for (int i = 0; i < 50; ++i) KILN_warning("a.cpp", 3, "F - frame");
  EXPECT_EQ(testing_support::warnings(), std::vector<std::string>(50, "F - frame"));
  EXPECT_TRUE(Lines().empty());
  KILN_setwarningcallback(nullptr);
}

// Threads warn from shared and own sites while another flushes: every
// warning is counted, and what prints stays a few lines a source.
TEST_F(WarningFold, ThreadsShareTheTable) {
  constexpr int kThreads = 4, kEach = 20000;
  const uint64_t before = KILN_warningcount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      const std::string own = "thread" + std::to_string(t) + ".cpp";
      for (int i = 0; i < kEach; ++i) {
        KILN_warning("shared.cpp", 1, "F - flood");
        KILN_warning(own.c_str(), 2, "F - own %d", i % 3);
      }
    });
  std::thread flusher([] {
    for (int i = 0; i < 50; ++i) {
      KILN_flushwarnings();
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  flusher.join();
  KILN_flushwarnings();
  EXPECT_EQ(KILN_warningcount() - before, uint64_t(2 * kThreads * kEach));
  const std::vector<std::string> printed = Lines();
  // A flush empties the table, so between two of the 51 flushes (52
  // stretches) each of the 13 sources prints at most a first line, five
  // counts and its total: far fewer lines than the 160000 warnings.
  EXPECT_LE(printed.size(), 13u * 52 * (1 + 5 + 1));
  EXPECT_FALSE(printed.empty());
}

}  // namespace
