// tsan: the failures kept for the player, and the temporary names of savers of one file at once.
// Savers on two threads replace one file at the same time: each takes a
// temporary name of its own (none writes into the other's), so every save
// succeeds, the file always holds one saver's bytes whole, and no temporary
// file is left; failures kept on both threads are taken whole by a third.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kiln/pc/save_file.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

TEST(SaveFileThreads, SaversOfOneFileAtOnceNeverMixTheirBytes) {
  testing_support::TempDir dir("savethreads");
  const std::string path = (dir / "shared.sav").string();
  const std::string a(20000, 'a'), b(30000, 'b');
  std::atomic<int> failed{0};
  std::atomic<bool> go{false};
  auto saver = [&](const std::string& bytes) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 100; ++i)
      if (!SAVEFILE_write("Test", path, bytes.data(), int64_t(bytes.size()))) failed.fetch_add(1);
  };
  std::thread first(saver, a), second(saver, b);
  go.store(true);
  std::string seen;
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path, std::ios::binary);
    seen.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(seen.empty() || seen == a || seen == b) << seen.size() << " bytes";
  }
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shared.sav"});
}

TEST(SaveFileThreads, FailuresKeptOnTwoThreadsAreTakenWhole) {
  testing_support::TempDir dir("savethreads");
  SaveFileFailure drop;
  SAVEFILE_takefailure(&drop);
  std::atomic<bool> done{false};
  int taken = 0;
  std::thread taker([&] {
    SaveFileFailure f;
    while (!done.load())
      if (SAVEFILE_takefailure(&f)) {
        EXPECT_FALSE(f.file.empty());
        EXPECT_FALSE(f.reason.empty());
        taken += f.count;
      }
  });
  auto saver = [&](const char* prefix) {
    for (int i = 0; i < 50; ++i) {
      const std::string path = (dir / "missing" / (prefix + std::to_string(i))).string();
      EXPECT_FALSE(SAVEFILE_write("Test", path, "x", 1));
    }
  };
  std::thread first(saver, "a"), second(saver, "b");
  first.join();
  second.join();
  done.store(true);
  taker.join();
  SaveFileFailure rest;
  if (SAVEFILE_takefailure(&rest)) taken += rest.count;
  EXPECT_EQ(taken, 100);  // each file once
}
