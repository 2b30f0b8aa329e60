// The profile's accessor section: its bytes, laid out by hand and by the
// tools writer; each kind read back and written again byte for byte; and
// sections that are empty, cut short, lying or written by a build with an
// accessor more.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tools/lib/fe_accessor_writer.h"

namespace {

using fe_accessor_test::AccessorTest;
using Bytes = std::vector<uint8_t>;
using testing_support::error_contains;
using testing_support::errors;
using tools::FEAccessorEntry;

// Serves with ModelColour as the callbacks of the colour accessors: the count, and the colour at
// an index. ModelColour(1) gives 0xFF000011, the colour loaded and then expected in the sent
// record of the last test.
int32_t ThreeColours() { return 3; }
uint32_t ModelColour(int32_t i) { return 0xFF000010u + uint32_t(i); }
// Change() sets laps to index 2, so three ids have to stand before the closing 0.
const int32_t kIds[] = {450, 451, 452, 0};

// One accessor of each kind, at its starting value.
struct EveryKind {
  FEIntAccessor year{"Chronicle.Year", 0, 1948, 1948, 1996, 0, nullptr};
  FEBoolAccessor flag{"Options.Flag", 0, 0, 0};
  FEFloatAccessor camber{"Setup.Camber", -0.5f, 0.5f, 0.05f, 2};
  FELocalizedTextAccessor laps{"Track1.Laps", 15, kIds, 2, nullptr, nullptr};
  FEDirectionAccessor direction{"Track1.Direction", 13, kIds, 2};
  FECharVectAccessor recent{"Replay.Recent", 0, false, true, 10, nullptr, nullptr};
  FESpecialUserListCharVectAccessor users{"Profiles.Users", 0, true, 10, nullptr, nullptr};
  FEColourAccessor colour{"GenericCar.Colour", 549, ThreeColours, ModelColour, 1};
  FEStringAccessor name{"Profile.Name", 0, 12, 0, true};
  FEStringAccessor password{FEStringAccessor::kPasswordName, 0, 7, 0, false};

  // Values unlike the starting ones.
  void Change() {
    // No new value equals its starting one, so a field that was not saved or not loaded shows up
    // in the comparisons. The texts go in before SetIndex(1), because that index needs a second
    // text to point at.
    year.SetValue(1990);
    flag.SetIndex(1);
    camber.SetIndex(3);
    laps.SetIndex(2);
    direction.SetIndex(1);
    recent.AddString("one.rpl", true);
    recent.AddString("two.rpl", true);
    recent.SetIndex(1);
    users.AddString("8Ann", true);
    users.AddString("3Bob", true);
    users.SetIndex(1);
    colour.SetIndex(2);
    // Unlike ModelColour(2), which is 0xFF000012, so the entry has to carry the index and the
    // colour separately; neither can be worked out from the other.
    colour.SetCurrentColour(0x80FEDCBA);
    name.AppendText("Driver 1");
    password.AppendText("secret");
  }
};

Bytes SaveSection() {
  ByteWriter w;
  // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value and does not
  // compile in a function returning Bytes.
  EXPECT_TRUE(AccessorRegistry_SaveSection(w));
  return w.buffer();
}

// The same values from a hand layout: L, then the entries in name order.
Bytes HandSection() {
  // The entries are built apart from the section because L goes first and counts only the bytes
  // after itself. The order is by byte value: "COMMS" comes before "Chronicle" since 'O' is less
  // than 'h', and "Profile." before "Profiles" since '.' is less than 's'.
  ByteWriter e;
  auto name = [&](const char* n) { e.cstr(n); };
  name("COMMS.PASSWORD"), e.u8(0);                                      // saved empty
  name("Chronicle.Year"), e.i32(42);                                    // 1990 - 1948
  name("GenericCar.Colour"), e.i32(2), e.u32(0x80FEDCBA);
  name("Options.Flag"), e.i32(1);
  name("Profile.Name"), e.cstr("Driver 1");
  name("Profiles.Users"), e.i32(1);                                     // no texts: never saved
  // A text list is its count, then each text with its NUL, then the chosen index. The loader has
  // to get through the texts to reach the index.
  name("Replay.Recent"), e.i32(2), e.cstr("one.rpl"), e.cstr("two.rpl"), e.i32(1);
  name("Setup.Camber"), e.i32(3);
  name("Track1.Direction"), e.i32(1);
  name("Track1.Laps"), e.i32(2);
  ByteWriter s;
  s.i32(static_cast<int32_t>(e.size()));
  s.bytes(e.buffer().data(), e.size());
  return s.buffer();
}

TEST_F(AccessorTest, TheSectionHoldsEachAccessorsBytesInNameOrder) {
  {
    // The inner scope matters: accessors leave the registry when they are destroyed, which is what
    // makes the second save below an empty one.
    EveryKind k;
    k.Change();
    EXPECT_EQ(SaveSection(), HandSection());
  }
  // No accessors: L = 0.
  EXPECT_EQ(SaveSection(), (Bytes{0, 0, 0, 0}));
}

TEST_F(AccessorTest, EachKindReadsBackAndWritesTheSameBytes) {
  // Differs from the saved 0x80FEDCBA, so the colour check after the load cannot pass on this
  // value.
  PlayerInfo_SetCustomColour(0, 0xFF0000AA);
  // Declared outside the block so that the bytes outlive the first set, which is gone before a
  // second set with the same names is built.
  Bytes saved;
  {
    EveryKind k;
    k.Change();
    saved = SaveSection();
  }
  EveryKind fresh;
  // The entry holds nothing but the index 1, so both texts must be in the list before the load for
  // that index to name one.
  fresh.users.AddString("8Ann", true);  // the user list's texts come from the folder
  fresh.users.AddString("3Bob", true);
  Bytes block = saved;
  block.push_back(0xEE);  // what follows the section in the profile
  ByteReader r(block.data(), block.size());
  ASSERT_TRUE(AccessorRegistry_LoadSection(r));
  EXPECT_EQ(r.pos(), saved.size());
  EXPECT_EQ(fresh.year.GetValue(), 1990);
  EXPECT_EQ(fresh.colour.GetCurrentColour(), 0x80FEDCBAu);
  EXPECT_EQ(fresh.recent.GetStrings(), (std::vector<std::string>{"one.rpl", "two.rpl"}));
  EXPECT_STREQ(fresh.name.GetText(), "Driver 1");
  EXPECT_STREQ(fresh.password.GetText(), "");
  // Covers the kinds without a check of their own above, such as flag, camber and direction: a
  // value lost in loading would change these bytes.
  EXPECT_EQ(SaveSection(), saved);
  EXPECT_TRUE(errors().empty());
}

TEST_F(AccessorTest, AnOlderPasswordIsReadButNeverWrittenAgain) {
  FEStringAccessor password(FEStringAccessor::kPasswordName, 0, 7, 0, false);
  const Bytes older = tools::FEAccessorWriter_Section({{"COMMS.PASSWORD", tools::FEAccessorWriter_Text("hunter2")}});
  ByteReader r(older.data(), older.size());
  ASSERT_TRUE(AccessorRegistry_LoadSection(r));
  EXPECT_STREQ(password.GetText(), "hunter2");
  // The accessor still holds "hunter2" at this point, so the empty text comes from the saving and
  // not from an empty accessor.
  EXPECT_EQ(SaveSection(), tools::FEAccessorWriter_Section({{"COMMS.PASSWORD", tools::FEAccessorWriter_Text("")}}));
}

TEST_F(AccessorTest, LoadedValuesAreKeptWithinTheirAccessors) {
  FEIntAccessor opponents("Game.NumOpponents", 0, 4, 1, 7, 0, nullptr);
  FECharVectAccessor recent("Replay.Recent", 0, false, false, 3, nullptr, nullptr);
  FEStringAccessor name("Profile.Name", 0, 5, 0, true);
  const std::string longText(300, 'x');
  // Each entry is well formed but holds more than its accessor takes. Index 99 becomes 6, the last
  // of the values 1 to 7. The name loses '/' and ':' to give "abcdefgh" and is then cut to 5;
  // cutting first would leave only "abc".
  const Bytes s = tools::FEAccessorWriter_Section({
      {"Game.NumOpponents", tools::FEAccessorWriter_Index(99)},
      {"Profile.Name", tools::FEAccessorWriter_Text("a/b:cdefgh")},
      {"Replay.Recent", tools::FEAccessorWriter_Texts({"1", "2", longText, "4"}, 9)},
  });
  ByteReader r(s.data(), s.size());
  ASSERT_TRUE(AccessorRegistry_LoadSection(r));
  EXPECT_EQ(opponents.GetValue(), 7) << "the index is clamped to the count";
  EXPECT_STREQ(name.GetText(), "abcde") << "refused characters left out, then cut to the maximum";
  // Four texts go into a list of three, so the oldest, "1", drops out, and the text of 300
  // characters is kept as 199.
  EXPECT_EQ(recent.GetStrings(), (std::vector<std::string>{"2", std::string(199, 'x'), "4"}));
  // The saved index 9 ends on the last of the three texts kept.
  EXPECT_EQ(recent.GetIndex(), 2);
}

TEST_F(AccessorTest, NamesAreComparedWhole) {
  // The long name starts with the whole short one, so a comparison that stopped after 35
  // characters would give the value 5 to the wrong accessor.
  const std::string shortName(35, 'n'), longName = std::string(35, 'n') + "Extra";
  FEIntAccessor a(shortName.c_str(), 0, 1, 0, 9, 0, nullptr);
  FEIntAccessor b((std::string(40, 'm')).c_str(), 0, 1, 0, 9, 0, nullptr);
  const Bytes s = tools::FEAccessorWriter_Section({{std::string(40, 'm'), tools::FEAccessorWriter_Index(7)},
                                                   {longName, tools::FEAccessorWriter_Index(5)}});
  ByteReader r(s.data(), s.size());
  EXPECT_TRUE(AccessorRegistry_LoadSection(r));
  EXPECT_EQ(b.GetValue(), 7) << "a long name is found";
  EXPECT_EQ(a.GetValue(), 1) << "another accessor's entry is not applied to a name it begins with";
}

TEST_F(AccessorTest, EntriesOfARemovedAccessorAreSkippedAndTheSectionEndsInPlace) {
  FEIntAccessor a("A.First", 0, 0, 0, 9, 0, nullptr);
  FEColourAccessor c("C.Colour", 0, ThreeColours, ModelColour, 0);
  // Written by a build that had "B.Gone", a text list: its bytes follow its
  // name and the loader cannot tell where they end.
  const Bytes s = tools::FEAccessorWriter_Section({
      {"A.First", tools::FEAccessorWriter_Index(6)},
      {"B.Gone", tools::FEAccessorWriter_Texts({"old", "older"}, 1)},
      {"C.Colour", tools::FEAccessorWriter_Colour(1, 0xFF445566)},
  });
  Bytes block = s;
  block.insert(block.end(), {1, 2, 3});
  ByteReader r(block.data(), block.size());
  // The result is not checked, as the skipping depends on what the unknown bytes look like. What
  // must hold is that entries before the gap apply, the warning names the unknown entry, and the
  // reader stops at the section's length, leaving the three bytes behind it for the next reader.
  AccessorRegistry_LoadSection(r);
  EXPECT_EQ(a.GetValue(), 6);
  EXPECT_EQ(r.pos(), s.size());
  EXPECT_TRUE(testing_support::warning_contains("B.Gone"));
  // A removed accessor of an index: its four bytes read as short unknown
  // names, and the entries after it are found again.
  const Bytes removedIndex = tools::FEAccessorWriter_Section({
      {"A.First", tools::FEAccessorWriter_Index(2)},
      {"B.Gone", tools::FEAccessorWriter_Index(3)},
      {"C.Colour", tools::FEAccessorWriter_Colour(1, 0xFF445566)},
  });
  // The index 3 is stored as the bytes 3, 0, 0, 0, which read as a name of one character and two
  // empty names. That uses up exactly four bytes, so the next name read is "C.Colour".
  ByteReader r2(removedIndex.data(), removedIndex.size());
  EXPECT_TRUE(AccessorRegistry_LoadSection(r2));
  EXPECT_EQ(a.GetValue(), 2);
  EXPECT_EQ(c.GetIndex(), 1);
  EXPECT_EQ(c.GetCurrentColour(), 0xFF445566u);
}

TEST_F(AccessorTest, ASectionOfLengthZeroOrLessAppliesNothing) {
  // The length is signed: -1 taken as unsigned would be a section of about 4 GB and be refused,
  // while here the load succeeds.
  for (int32_t length : {0, -1, INT32_MIN}) {
    FEIntAccessor a("A.First", 0, 3, 0, 9, 0, nullptr);
    // Entries follow the length, but the section says it has none.
    const Bytes s = tools::FEAccessorWriter_SectionWithLength(length, {{"A.First", tools::FEAccessorWriter_Index(6)}});
    ByteReader r(s.data(), s.size());
    EXPECT_TRUE(AccessorRegistry_LoadSection(r));
    EXPECT_EQ(a.GetValue(), 3) << length;
    // Only the length itself is consumed; the entry behind it is left unread for whatever comes
    // next.
    EXPECT_EQ(r.pos(), 4u) << length;
  }
}

TEST_F(AccessorTest, ACutOrLyingSectionStopsWithAMessageAndEndsAtItsLength) {
  // A whole entry of 12 bytes, the name with its NUL and an index, put before each damaged one to
  // show whether a failed load has already changed something.
  const Bytes first = tools::FEAccessorWriter_Entries({{"A.First", tools::FEAccessorWriter_Index(6)}});
  struct Case {
    const char* what;
    std::vector<FEAccessorEntry> after;  // entries after "A.First"
    // Taken from the end of the last entry. In the final case 7 bytes are the index (4) and "de"
    // with its NUL (3), so the count still says 2 but one text is left.
    int32_t cut;                         // bytes of them cut from the section
    // Null marks the case whose entry is rebuilt in the loop, because the writer takes its count
    // from the texts it is given and cannot be told a false one.
    const char* message;
  } cases[] = {
      {"an index cut short", {{"Z.Int", tools::FEAccessorWriter_Index(2)}}, 2, "\"Z.Int\""},
      {"a name without its end", {{"Z.Int", {}}}, 1, "no end inside"},
      {"a colour without its colour", {{"Z.Colour", tools::FEAccessorWriter_Colour(1, 5)}}, 1, "\"Z.Colour\""},
      {"a text without its NUL", {{"Z.Text", tools::FEAccessorWriter_Text("abc")}}, 1, "\"Z.Text\""},
      {"a list counting more texts than bytes",
       {{"Z.List", tools::FEAccessorWriter_Texts({"a", "b"}, 0)}},
       0,
       nullptr},
      {"a list whose count is negative", {{"Z.List", tools::FEAccessorWriter_Index(-3)}}, 0, "\"Z.List\""},
      {"a list cut inside its texts", {{"Z.List", tools::FEAccessorWriter_Texts({"abc", "de"}, 0)}}, 7, "\"Z.List\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a message from the case before could satisfy the checks of this one.
    testing_support::clear_errors();
    FEIntAccessor a("A.First", 0, 3, 0, 9, 0, nullptr);
    FEIntAccessor zi("Z.Int", 0, 0, 0, 9, 0, nullptr);
    FEColourAccessor zc("Z.Colour", 0, ThreeColours, ModelColour, 0);
    FEStringAccessor zt("Z.Text", 0, 20, 0, false);
    FECharVectAccessor zl("Z.List", 0, false, false, 0, nullptr, nullptr);
    Bytes entries = first;
    Bytes rest = tools::FEAccessorWriter_Entries(c.after);
    if (c.message == nullptr) {
      // The lying count: 2^31 - 1 texts in a few bytes.
      rest = tools::FEAccessorWriter_Entries({{"Z.List", {}}});
      ByteWriter w;
      w.i32(INT32_MAX);
      w.cstr("a");
      w.i32(0);
      rest.insert(rest.end(), w.buffer().begin(), w.buffer().end());
    }
    rest.resize(rest.size() - size_t(c.cut));
    entries.insert(entries.end(), rest.begin(), rest.end());
    ByteWriter s;
    // Counted after the cut, so the length is true and the damage lies only inside the last entry.
    s.i32(static_cast<int32_t>(entries.size()));
    s.bytes(entries.data(), entries.size());
    s.u32(0xDDDDDDDD);  // the profile goes on
    ByteReader r(s.buffer().data(), s.size());
    EXPECT_FALSE(AccessorRegistry_LoadSection(r));
    // Even a failed load moves to the section's end, so the rest of the profile can still be read
    // from the right place.
    EXPECT_EQ(r.pos(), 4 + entries.size());
    EXPECT_EQ(a.GetValue(), 3) << "nothing applies, not even the entries before";
    EXPECT_EQ(zl.GetCount(), 0) << "no texts from a lying count";
    EXPECT_TRUE(error_contains("AccessorRegistry_LoadSection"));
    EXPECT_TRUE(error_contains(c.message ? c.message : "\"Z.List\""));
  }
}

TEST_F(AccessorTest, ASectionLongerThanTheProfileIsRefusedWhole) {
  FEIntAccessor a("A.First", 0, 3, 0, 9, 0, nullptr);
  const Bytes s = tools::FEAccessorWriter_Section({{"A.First", tools::FEAccessorWriter_Index(6)}});
  // Here the length itself cannot be met: 12 bytes announced with 11 present, far more than
  // present, or fewer than the four bytes a length needs.
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"one byte short", Bytes(s.begin(), s.end() - 1)},
      {"the largest length", tools::FEAccessorWriter_SectionWithLength(INT32_MAX, {{"A.First", tools::FEAccessorWriter_Index(6)}})},
      {"no length at all", Bytes{1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::clear_errors();
    ByteReader r(c.block.data(), c.block.size());
    EXPECT_FALSE(AccessorRegistry_LoadSection(r));
    EXPECT_EQ(a.GetValue(), 3);
    // With no believable end to resume from, the reader is left at the end of the block, unlike
    // the damaged sections above.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(errors().empty());
  }
}

TEST_F(AccessorTest, ALoadedSharedValueIsSentToTheGame) {
  session.JoinGame(true);
  EveryKind k;
  // Drops whatever was sent while joining and building the accessors, so the list below holds only
  // what the load sends.
  session.sent.clear();
  const Bytes s = tools::FEAccessorWriter_Section({{"GenericCar.Colour", tools::FEAccessorWriter_Colour(1, 0xFF000011)},
                                                   {"Track1.Laps", tools::FEAccessorWriter_Index(2)}});
  ByteReader r(s.data(), s.size());
  ASSERT_TRUE(AccessorRegistry_LoadSection(r));
  // Two records in entry order, each led by its accessor's setup key. The colour goes out as the
  // colour itself and not as index 1, laps as its index 2. Direction has a key too, but no entry
  // in the section, so it sends nothing.
  EXPECT_EQ(session.sent, (std::vector<std::vector<uint32_t>>{{549, 0, 0xFF000011, 0}, {15, 2, 0}}));
}

}  // namespace
