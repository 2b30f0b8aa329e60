// Accessors: the registry's names and order, the positionable accessor's
// index rules and texts, its setup records, and sharing on a session double.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "tests/frontend/common/fe_accessor_fixture.h"

namespace {

using fe_accessor_test::AccessorTest;
using Words = std::vector<uint32_t>;

// A key's kind sets the shape of its record: an integer key writes {code, value}, a per-car key
// {code, car, value}, and a text key its code followed by the text packed four bytes a word. The
// expected word lists in the tests below follow these shapes.
constexpr int32_t kTrackDirection = 13;  // integer key
constexpr int32_t kRaceType = 16;        // integer key
constexpr int32_t kCarColour = 549;      // per-car integer key
constexpr int32_t kTrackName = 271;      // text key

// One counter serves all the List objects, and setting an index up front counts too, so a test
// zeroes it just before the action it measures.
int gChanges = 0;
void CountChange(FEAccessor*) { ++gChanges; }

// A list of `count` items that is not otherwise special.
struct List : FEPositionableAccessor {
  // The order differs from the base constructor's, so that the arguments a test rarely varies can
  // be left out. The defaults give a local accessor without a setup key that starts set.
  List(const char* name, int32_t count, bool canBeUnset = false, int32_t code = 0, int32_t mode = 0,
       RecordValueCallback rv = nullptr)
      : FEPositionableAccessor(name, code, count, mode, canBeUnset, CountChange, rv) {}
};

// The words one WriteSetupRecord leaves, the end word included.
Words RecordsOf(FEAccessor& a) {
  // Finish adds the closing 0 word, so an accessor that writes nothing yields {0} and not an empty
  // block.
  Words block;
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  a.WriteSetupRecord(c);
  c.Finish();
  return block;
}

// ---- Registry.

TEST_F(AccessorTest, ATakenNameIsRegisteredWithTheNextFreeNumber) {
  // Held by pointer so that one of them can be destroyed in the middle of the test.
  auto first = std::make_unique<List>("Track.Records", 1);
  auto second = std::make_unique<List>("Track.Records", 1);
  auto third = std::make_unique<List>("Track.Records", 1);
  EXPECT_STREQ(first->GetName(), "Track.Records");
  EXPECT_STREQ(second->GetName(), "Track.Records2");
  EXPECT_STREQ(third->GetName(), "Track.Records3");
  EXPECT_EQ(AccessorRegistry_Find("Track.Records"), first.get());
  EXPECT_EQ(AccessorRegistry_Find("Track.Records2"), second.get());
  EXPECT_EQ(AccessorRegistry_Find("Track.Records3"), third.get());
  // A destroyed accessor leaves; its name is free again, the others stay.
  second.reset();
  EXPECT_EQ(AccessorRegistry_Find("Track.Records2"), nullptr);
  EXPECT_EQ(AccessorRegistry_Find("Track.Records3"), third.get());
  // The lowest free number is taken, not one past the highest: 3 is still in use, yet the new
  // accessor becomes number 2.
  List fourth("Track.Records", 1);
  EXPECT_STREQ(fourth.GetName(), "Track.Records2");
  EXPECT_EQ(AccessorRegistry_Find("track.records"), nullptr) << "names are compared exactly";
}

TEST_F(AccessorTest, WalksGoInByteOrderAndFindChecksTheKind) {
  // By unsigned bytes, a prefix first: "B" < "a" < "a.c" < "ab" < "b" < "\xC3\xA9".
  List e("\xC3\xA9", 1, false, 20), b("b", 1, false, 17), ab("ab", 1, false, 18), a("a", 1, false, 16),
      ac("a.c", 1, false, 15), B("B", 1, false, 19);
  // The accessors were made in a scrambled order, so creation order cannot pass for name order
  // here.
  std::vector<std::string> names;
  for (FEAccessor* x : AccessorRegistry_InOrder()) names.push_back(x->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a.c", "ab", "b", "\xC3\xA9"}));
  // The setup records come in the same order.
  Words block;
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  AccessorRegistry_WriteAllSetupRecords(c);
  c.Finish();
  // Each accessor stands at index 0, which gives one {code, 0} pair apiece. The codes were handed
  // out so that name order reads 19, 16, 15, 18, 17, 20, and the last 0 ends the block.
  EXPECT_EQ(block, (Words{19, 0, 16, 0, 15, 0, 18, 0, 17, 0, 20, 0, 0}));
  EXPECT_EQ(AccessorRegistry_FindAs<FEPositionableAccessor>("a"), &a);
  // The name exists, but the object is not an integer accessor, so the typed lookup answers null
  // instead of a wrongly cast pointer.
  EXPECT_EQ(AccessorRegistry_FindAs<FEIntAccessor>("a"), nullptr);
  EXPECT_EQ(AccessorRegistry_Find("missing"), nullptr);
}

// ---- Index rules.

TEST_F(AccessorTest, SteppingClampsAndTheWrapsGoRound) {
  enum Op { NextWrap, PrevWrap, Next, Prev, Step };
  struct Case {
    const char* what;
    int32_t start;
    Op op;
    // Used by Step alone. The rows with INT32_MAX and INT32_MIN need a StepBy that clamps without
    // overflowing: 4 + INT32_MAX does not fit in 32 bits.
    int32_t n;
    int32_t expected;
  } cases[] = {
      {"next wrap at the last", 4, NextWrap, 0, 0},
      {"next wrap inside", 2, NextWrap, 0, 3},
      {"prev wrap at the first", 0, PrevWrap, 0, 4},
      {"prev wrap inside", 3, PrevWrap, 0, 2},
      {"next at the last stays", 4, Next, 0, 4},
      {"prev at the first stays", 0, Prev, 0, 0},
      {"step past the end", 0, Step, 10, 4},
      {"step before the start", 4, Step, -10, 0},
      {"step by the largest", 4, Step, INT32_MAX, 4},
      {"step by the smallest", 1, Step, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Destroyed at the end of each turn, which frees the name for the next row.
    List a("Game.List", 5);
    a.SetIndex(c.start);
    // The SetIndex above already ran the callback, so counting starts after it.
    gChanges = 0;
    switch (c.op) {
      case NextWrap: a.NextWrap(); break;
      case PrevWrap: a.PrevWrap(); break;
      case Next: a.Next(); break;
      case Prev: a.Prev(); break;
      case Step: a.StepBy(c.n); break;
    }
    EXPECT_EQ(a.GetIndex(), c.expected);
    EXPECT_EQ(gChanges, 1) << "the change callback runs once, also when the index stays";
  }
}

TEST_F(AccessorTest, AnEmptyListThatCanBeUnsetStaysUnsetSilently) {
  // With no items there is no valid index to move to, so an accessor that may be unset keeps index
  // -1 and does not run its callback.
  List unsettable("Game.Empty", 0, true);
  gChanges = 0;
  unsettable.SetIndex(3);
  EXPECT_FALSE(unsettable.IsSet());
  EXPECT_EQ(unsettable.GetIndex(), -1);
  EXPECT_EQ(gChanges, 0);
  // One that cannot be unset is set at 0, and told so.
  List plain("Game.Plain", 0, false);
  // The requested 3 falls back to 0 even though the list has no item 0. The count of 1 below comes
  // from this call alone, as the unsettable list added nothing.
  plain.SetIndex(3);
  EXPECT_TRUE(plain.IsSet());
  EXPECT_EQ(plain.GetIndex(), 0);
  EXPECT_EQ(gChanges, 1);
  // With items, Reapply sets an unset accessor at 0.
  List later("Game.Later", 4, true);
  EXPECT_EQ(later.GetIndex(), -1);
  later.Reapply();
  EXPECT_EQ(later.GetIndex(), 0);
}

// An index that no longer fits goes to 0, not to the new last item: index 4 with 2 items left
// becomes 0, not 1. Index 2 with 2 items is the first that falls outside, index 1 stays, and
// growing the list to 9 leaves index 3 alone.
TEST_F(AccessorTest, SetCountMovesAnIndexPastTheNewEndToTheStart) {
  struct Case {
    int32_t index, newCount, expected;
  } cases[] = {{4, 2, 0}, {1, 2, 1}, {2, 2, 0}, {3, 0, 0}, {3, 9, 3}};
  for (const Case& c : cases) {
    List a("Game.List", 5);
    a.SetIndex(c.index);
    a.SetCount(c.newCount);
    EXPECT_EQ(a.GetIndex(), c.expected) << c.index << " to count " << c.newCount;
    EXPECT_EQ(a.GetCount(), c.newCount);
    // A row is 14 high, so 2 items give 28 and an empty list gives 0.
    EXPECT_EQ(a.ListHeight(), c.newCount * 14);
  }
  // The unset flag stays as it was.
  List u("Game.Unset", 5, true);
  u.SetCount(2);
  EXPECT_FALSE(u.IsSet());
}

// PERCENT is the index over the count - 1 steps between the first and last item: 2 of 4 gives 50,
// and 1 of 3 gives 33 with the fraction dropped. Lists of one or no items have no steps to divide
// by and answer 100. Keywords are matched by case, and one that is not known comes back as its own
// text.
TEST_F(AccessorTest, FieldsByKeyword) {
  struct Case {
    int32_t count, index;
    bool unset;
    const char* keyword;
    const char* expected;
  } cases[] = {
      {5, 2, false, "PERCENT", "50"},
      {4, 1, false, "PERCENT", "33"},
      {5, 4, false, "PERCENT", "100"},
      {1, 0, false, "PERCENT", "100"},
      {0, 0, false, "PERCENT", "100"},
      {5, 0, true, "PERCENT", "-25"},  // unset: index -1 of 4 steps
      {5, 2, false, "percent", "percent"},
      {5, 2, false, "LONG", "LONG"},
  };
  for (const Case& c : cases) {
    List a("Game.List", c.count, c.unset);
    // Unset rows skip this call, so the accessor keeps its starting index of -1.
    if (!c.unset) a.SetIndex(c.index);
    EXPECT_STREQ(a.GetField(c.keyword), c.expected) << c.count << "/" << c.index << " " << c.keyword;
  }
}

// ---- Setup records.

bool Chosen77(FEPositionableAccessor*, int32_t* out) {
  *out = 77;
  // Returning true makes the record carry the value in out instead of the index.
  return true;
}
// Fills out and still returns false, which shows that the return value decides and a leftover 77
// is ignored.
bool Declines(FEPositionableAccessor*, int32_t* out) {
  *out = 77;
  return false;
}

// Unless a callback supplies a value, the index is written as it is, so an unset accessor writes
// -1 as an unsigned word. Key code 0 means no record at all, leaving just the end word.
TEST_F(AccessorTest, SetupRecordsCarryTheIndexOrTheChosenValue) {
  struct Case {
    const char* what;
    int32_t code;
    bool unset;
    FEPositionableAccessor::RecordValueCallback rv;
    Words words;
  } cases[] = {
      {"unset", kTrackDirection, true, nullptr, {13, uint32_t(-1), 0}},
      {"set", kTrackDirection, false, nullptr, {13, 3, 0}},
      {"no key", 0, false, nullptr, {0}},
      {"per car: the local car is 0 outside a game", kCarColour, false, nullptr, {549, 0, 3, 0}},
      {"the callback's value", kTrackDirection, false, Chosen77, {13, 77, 0}},
      {"a callback that declines", kTrackDirection, false, Declines, {13, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List a("Track1.Direction", 5, true, c.code, 0, c.rv);
    if (!c.unset) a.SetIndex(3);
    EXPECT_EQ(RecordsOf(a), c.words);
  }
}

// ---- Sharing.

TEST_F(AccessorTest, ShouldShareNeedsAnAdmittedGameAndTheRightMode) {
  // The fields are, in order: in a session, connected, game ended, admitted. Each of the last four
  // rows changes one of them, and any such change is enough to stop sharing.
  const FEAccessorSessionState inGame{true, true, false, true};
  struct Case {
    const char* what;
    // Mode 0 stays local, mode 1 shares from any machine, mode 2 shares from the host only, and an
    // unknown mode does not share.
    int32_t mode;
    FEAccessorSessionState state;
    bool host;
    bool shares;
  } cases[] = {
      {"local on the host", 0, inGame, true, false},
      {"mode 1 off the host", 1, inGame, false, true},
      {"mode 2 off the host", 2, inGame, false, false},
      {"mode 2 on the host", 2, inGame, true, true},
      {"an unknown mode", 3, inGame, true, false},
      {"no session", 1, {false, true, false, true}, true, false},
      {"no connection", 1, {true, false, false, true}, true, false},
      {"the game ended", 1, {true, true, true, true}, true, false},
      {"not admitted", 1, {true, true, false, false}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.state = c.state;
    session.host = c.host;
    // The session double outlives each row, so records from the row before must go first.
    session.sent.clear();
    List a("Game.NumOpponents", 5, false, kRaceType, c.mode);
    EXPECT_EQ(a.ShouldShare(), c.shares);
    // Moves the index from 0 to 1, hence the single record {16, 1, 0} when the row shares.
    a.Next();
    if (c.shares) {
      ASSERT_EQ(session.sent.size(), 1u);
      EXPECT_EQ(session.sent[0], (Words{16, 1, 0}));
    } else {
      EXPECT_TRUE(session.sent.empty());
    }
  }
}

// Goes through the different ways a value can change or be sent again, including loading a
// profile, because each of them has to respect the host-only mode.
TEST_F(AccessorTest, HostOnlyValuesNeverLeaveAnotherMachine) {
  session.JoinGame(false);
  List laps("Track1.Laps", 8, false, 15, kFEAccessorSharedHost);
  FEStringAccessor name("Game.Name", kTrackName, 10, kFEAccessorSharedHost, false);
  laps.Next();
  laps.NextWrap();
  laps.PrevWrap();
  laps.SetIndex(5);
  laps.Reapply();
  name.AppendText("abc");
  name.Reapply();
  AccessorRegistry_ReapplyShared();
  ByteWriter w;
  // A saved positionable accessor is read back here from one 32-bit index. 6 lies within the 8
  // items, so it is applied, but off the host it is still not sent.
  w.i32(6);
  ByteReader r(w.buffer().data(), w.size());
  EXPECT_TRUE(laps.Load(r));
  EXPECT_EQ(laps.GetIndex(), 6);
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(AccessorTest, OnTheHostEachNextSendsOneRecord) {
  session.JoinGame(true);
  List laps("Track1.Laps", 8, false, 15, kFEAccessorSharedHost);
  List quiet("Game.NumOpponents", 8, false, 0, kFEAccessorSharedHost);  // no key: nothing to send
  laps.Next();
  quiet.Next();
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0], (Words{15, 1, 0}));
  laps.Next();
  // A record goes out per step with the new index; steps are not gathered into one block.
  ASSERT_EQ(session.sent.size(), 2u);
  EXPECT_EQ(session.sent[1], (Words{15, 2, 0}));
}

TEST_F(AccessorTest, TextsAreSharedOnlyWhenReappliedAndRejoiningResendsByMode) {
  session.JoinGame(false);
  FEStringAccessor name("Game.Name", kTrackName, 10, kFEAccessorSharedAll, false);
  name.AppendText("abcd");
  EXPECT_TRUE(session.sent.empty()) << "editing shares nothing";
  List all("A.All", 4, false, 16, kFEAccessorSharedAll);
  List hostOnly("B.Host", 4, false, 17, kFEAccessorSharedHost);
  List local("C.Local", 4, false, 18, kFEAccessorLocal);
  // Empties the log so that the comparison below sees only what reapplying sends.
  session.sent.clear();
  AccessorRegistry_ReapplyShared();
  // Name order: "A.All", then "Game.Name"; the host-only one stays here.
  const uint32_t abcd = 'a' | 'b' << 8 | 'c' << 16 | uint32_t('d') << 24;
  // The four letters fill one word completely, so the closing NUL needs a word of its own; the
  // last 0 is the block's end word.
  EXPECT_EQ(session.sent, (std::vector<Words>{{16, 0, 0}, {271, abcd, 0, 0}}));
  session.sent.clear();
  session.host = true;
  AccessorRegistry_ReapplyShared();
  // On the host the mode 2 accessor joins the other two, while the local one still sends nothing.
  EXPECT_EQ(session.sent.size(), 3u);
  session.sent.clear();
  session.state.admitted = false;
  AccessorRegistry_ReapplyShared();
  EXPECT_TRUE(session.sent.empty());
}

}  // namespace
