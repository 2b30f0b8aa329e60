/*
 * Checks the helpers around a game run: splitting and joining the command line, the table of
 * install folders, callback lists ordered by priority, the random generator, the choice of what
 * follows a run, and an address space check. The install folders and the generator keep their
 * state outside the tests, so the tests set it afresh before reading it. The callback tests log
 * into the shared gRan through Record and Other, which is why it is cleared before each run of a
 * list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/common/app/app_cmdline.h"
#include "game/common/app/app_main.h"
#include "game/common/app/callback_list.h"
#include "game/common/app/game_random.h"
#include "game/common/app/install_paths.h"
#include "tests/common/error_capture.h"

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::warning_contains;
using testing_support::error_contains;

namespace {

// The splitter takes a writable buffer ending in zero, and the word pointers may lead into it, so
// the words are copied into strings before buf is gone.
std::vector<std::string> Split(const std::string& text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  const char* words[kAppMaxWords];
  const int n = App_SplitCommandLine(buf.data(), words);
  return std::vector<std::string>(words, words + n);
}

std::string Words(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) s += (i > first ? " w" : "w") + std::to_string(i);
  return s;
}

TEST(CommandLine, SplitsAtBlanksOnly) {
  EXPECT_EQ(Split(""), (std::vector<std::string>{"AppName"}));
  EXPECT_EQ(Split("NUM_LAPS=3  FE=0"), (std::vector<std::string>{"AppName", "NUM_LAPS=3", "FE=0"}));
  EXPECT_EQ(Split("  a "), (std::vector<std::string>{"AppName", "a"}));
  // Tabs and quotation marks are ordinary characters here; a quoted pair still falls into two
  // words.
  EXPECT_EQ(Split("a\tb c"), (std::vector<std::string>{"AppName", "a\tb", "c"}));
  EXPECT_EQ(Split("\"a b\""), (std::vector<std::string>{"AppName", "\"a", "b\""}));
  const char* words[kAppMaxWords];
  EXPECT_EQ(App_SplitCommandLine(nullptr, words), 1);
  EXPECT_STREQ(words[0], "AppName");
}

TEST(CommandLine, AtMost32Words) {
  // Exactly 31 words after AppName fit.
  std::vector<std::string> w = Split(Words(1, 31));
  // Stops the test on a short result, since w[31] below would read past the end.
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(w[31], "w31");
  // 40 words: the last word keeps the 31st to the 40th with their blanks.
  w = Split(Words(1, 40));
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(w[30], "w30");
  EXPECT_EQ(w[31], Words(31, 40));
  // 32 words: the last one holds words 31 and 32.
  w = Split(Words(1, 32));
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(w[31], "w31 w32");
}

TEST(CommandLine, JoinArgs) {
  const char* argv[] = {"corvane", "FE=0", "NUM_LAPS=2"};
  // argv[0], the program name, is left out, so a single argument gives an empty string.
  EXPECT_EQ(App_JoinArgs(3, argv), "FE=0 NUM_LAPS=2");
  EXPECT_EQ(App_JoinArgs(1, argv), "");
}

TEST(InstallPaths, LinesAndLineEnds) {
  clear_errors();
  clear_warnings();
  // The first three characters of a line are dropped whatever they are, and an entry's number is
  // its place in the table, not the digits written there. The third line has no line end and still
  // counts.
  EXPECT_EQ(InstallPaths_Parse("00 /data/ai/\r\n01 /data/sim/\r\n02 C:\\x\\"), 3);
  EXPECT_STREQ(InstallPaths_Get(0), "/data/ai/");
  EXPECT_STREQ(InstallPaths_Get(1), "/data/sim/");
  EXPECT_STREQ(InstallPaths_Get(2), "C:\\x\\");
  EXPECT_EQ(InstallPaths_Get(3), nullptr);
  EXPECT_EQ(InstallPaths_Get(-1), nullptr);
  EXPECT_EQ(InstallPaths_Get(kInstallPathCount), nullptr);

  // LF only, blank lines between entries are skipped; a 3-character prefix
  // followed by the folder gives the folder alone.
  EXPECT_EQ(InstallPaths_Parse("aa:data/\n\n\nbb:save/\n"), 2);
  EXPECT_STREQ(InstallPaths_Get(0), "data/");
  EXPECT_STREQ(InstallPaths_Get(1), "save/");

  // Short lines give empty entries and do not swallow the next line.
  EXPECT_EQ(InstallPaths_Parse("abc\nx\nzz\n00 next/\n"), 4);
  EXPECT_STREQ(InstallPaths_Get(0), "");
  EXPECT_STREQ(InstallPaths_Get(1), "");
  EXPECT_STREQ(InstallPaths_Get(2), "");
  EXPECT_STREQ(InstallPaths_Get(3), "next/");
  // The last two bytes of a file are not a line.
  EXPECT_EQ(InstallPaths_Parse("00 a/\nxy"), 1);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST(InstallPaths, MoreThan60Lines) {
  clear_errors();
  clear_warnings();
  std::string text;
  // 75 lines against room for 60: entries 0 to 59 are kept, the last being dir59/, and the rest is
  // dropped with a warning.
  for (int i = 0; i < 75; ++i) text += "nn dir" + std::to_string(i) + "/\r\n";
  EXPECT_EQ(InstallPaths_Parse(text), kInstallPathCount);
  EXPECT_STREQ(InstallPaths_Get(59), "dir59/");
  EXPECT_TRUE(warning_contains("more than 60 lines"));
  InstallPaths_Free();
  EXPECT_EQ(InstallPaths_Get(0), nullptr);
  clear_errors();
  clear_warnings();
  EXPECT_FALSE(InstallPaths_Load("/nonexistent/install.txt"));
  EXPECT_TRUE(error_contains("cannot read"));
}

// ---- callback lists ----

std::vector<int> gRan;
void Record(void* a) { gRan.push_back(static_cast<int>(reinterpret_cast<intptr_t>(a))); }
// The added 1000 tells in gRan which function ran: argument 2 logs 2 from Record and 1002 from
// Other.
void Other(void* a) { gRan.push_back(1000 + static_cast<int>(reinterpret_cast<intptr_t>(a))); }
// Carries a small number inside the pointer itself, so the result must not be dereferenced.
void* Arg(int i) { return reinterpret_cast<void*>(static_cast<intptr_t>(i)); }

TEST(CallbackList, PriorityOrderAndInsertionOrder) {
  CallbackList* l = CallbackList_Create("Sc32", 8);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->name, "Sc32");
  // Priorities 30, 6, 30, 50, 21; the argument names the order of adding.
  const int prio[] = {30, 6, 30, 50, 21};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(CallbackList_Add(l, &Record, Arg(i), prio[i]));
  gRan.clear();
  CallbackList_Run(l);
  EXPECT_EQ(gRan, (std::vector<int>{1, 4, 0, 2, 3}));  // 6, 21, 30 (first), 30 (second), 50
  // No priority may exceed its follower's; the last is compared with 99, which is above every
  // priority added here.
  for (int i = 0; i < l->count; ++i) EXPECT_LE(l->entries[i].priority, i + 1 < l->count ? l->entries[i + 1].priority : 99);
  CallbackList_Destroy(l);
}

TEST(CallbackList, RemovalAndNullEntries) {
  CallbackList* l = CallbackList_Create("Sc64", 6);
  CallbackList_Add(l, &Record, Arg(1), 10);
  CallbackList_Add(l, nullptr, Arg(7), 20);
  CallbackList_Add(l, &Record, Arg(2), 30);
  CallbackList_Add(l, &Other, Arg(2), 30);
  gRan.clear();
  CallbackList_Run(l);  // the null entry keeps its place and is skipped
  EXPECT_EQ(gRan, (std::vector<int>{1, 2, 1002}));
  // An entry is found by function and argument together, so an unknown pair changes nothing, and
  // removing Record with 2 leaves Other with 2.
  EXPECT_FALSE(CallbackList_Remove(l, &Record, Arg(9)));  // never added
  EXPECT_EQ(l->count, 4);
  EXPECT_TRUE(CallbackList_Remove(l, nullptr, Arg(7)));
  EXPECT_TRUE(CallbackList_Remove(l, &Record, Arg(2)));  // same argument, other function stays
  gRan.clear();
  CallbackList_Run(l);
  EXPECT_EQ(gRan, (std::vector<int>{1, 1002}));
  EXPECT_TRUE(CallbackList_Remove(l, &Record, Arg(1)));
  EXPECT_TRUE(CallbackList_Remove(l, &Other, Arg(2)));
  EXPECT_EQ(l->count, 0);
  EXPECT_FALSE(CallbackList_Remove(l, &Other, Arg(2)));
  gRan.clear();
  CallbackList_Run(l);
  EXPECT_TRUE(gRan.empty());
  CallbackList_Destroy(l);
}

TEST(CallbackList, FullListRefusesWithReport) {
  clear_errors();
  clear_warnings();
  CallbackList* l = CallbackList_Create("Sc32", 2);
  EXPECT_TRUE(CallbackList_Add(l, &Record, Arg(1), 5));
  EXPECT_TRUE(CallbackList_Add(l, &Record, Arg(2), 5));
  // Priority 1 would go first, but a full list turns the entry down instead of pushing another
  // out.
  EXPECT_FALSE(CallbackList_Add(l, &Record, Arg(3), 1));
  EXPECT_TRUE(error_contains("CallbackList_Add - list Sc32 is full"));
  EXPECT_EQ(l->count, 2);
  gRan.clear();
  CallbackList_Run(l);
  EXPECT_EQ(gRan, (std::vector<int>{1, 2}));
  CallbackList_Destroy(l);
  EXPECT_EQ(CallbackList_Create("bad", -1), nullptr);
}

// ---- GameRandom ----

TEST(GameRandom, Seeds) {
  // The seed sets how many numbers are drawn ahead. 0, 500 and 1000 leave the start state
  // untouched, which fits a count taken as the remainder by 500; 4294967295 then gives 295.
  for (uint32_t seed : {0u, 500u, 1000u}) {
    GameRandom_Seed(seed);
    EXPECT_EQ(GameRandom_GetState().multiplier, 123456789u);
    EXPECT_EQ(GameRandom_GetState().state, 987654321u);
  }
  GameRandom_Seed(1);
  EXPECT_EQ(GameRandom_GetState().state, (987654321u * 123456789u) & 0xFFFFu);
  // A negative RAND_SEED is taken as unsigned: -1 is 4294967295, 295 draws.
  GameRandom_Seed(static_cast<uint32_t>(-1));
  const GameRandomState a = GameRandom_GetState();
  GameRandom_Seed(295);
  EXPECT_EQ(GameRandom_GetState().state, a.state);
  // Draw: product of multiplier and state, wrapping; state keeps 16 bits.
  GameRandom_Seed(0);
  const uint32_t p = GameRandom_Next();
  EXPECT_EQ(p, 123456789u * 987654321u);
  EXPECT_EQ(GameRandom_GetState().state, p & 0xFFFFu);
  // The second draw multiplies by the 16 bits kept, not by the whole first product.
  EXPECT_EQ(GameRandom_Next(), 123456789u * (p & 0xFFFFu));
}

// ---- the automatic replay after a run ----

TEST(AutomaticReplay, DecisionTable) {
  // For type 0 an exit request outranks a restart request, which outranks the replay value, as {0,
  // 0, 1, 1} and {0, 2, 0, 1} show. Type 3 answers an exit request with End, yet still obeys a
  // restart.
  struct Row {
    int type, replay, exit, again;
    AfterRun expect;
  } rows[] = {
      {0, 0, 0, 0, AfterRun::Playback},  // a race ends: its own playback
      {0, 1, 0, 0, AfterRun::Playback},
      {0, 0, 0, 1, AfterRun::Restart},   // restart request
      {0, 1, 0, 1, AfterRun::Restart},
      {0, 2, 0, 0, AfterRun::End},       // a playback that ends
      {0, 2, 0, 1, AfterRun::Restart},
      {0, 3, 0, 0, AfterRun::End},       // left the race
      {0, 3, 1, 0, AfterRun::Playback},  // exit request: playback whatever REPLAY holds
      {0, 0, 1, 1, AfterRun::Playback},
      {0, 2, 1, 1, AfterRun::Playback},
      {4, 0, 0, 0, AfterRun::Playback},
      {3, 0, 0, 0, AfterRun::End},       // network races never replay
      {3, 0, 1, 0, AfterRun::End},
      {3, 0, 0, 1, AfterRun::Restart},
  };
  for (const Row& r : rows)
    EXPECT_EQ(App_DecideAfterRun(r.type, r.replay, r.exit, r.again), r.expect)
        << r.type << " " << r.replay << " " << r.exit << " " << r.again;
}

TEST(AddressSpace, CheckReservesAndReleases) {
  // The size asked for is 128 * 1024 * 1024 bytes.
  EXPECT_TRUE(App_CheckAddressSpace(134217728ull));
}

}  // namespace
