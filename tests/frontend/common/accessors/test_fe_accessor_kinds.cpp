// The value accessor kinds: item texts, ranges, the colour list around its
// custom entry, text lists at their maximum, text editing, the display
// modes and the frontend texts the choice accessors show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_strings.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/loc_writer.h"

namespace {

using fe_accessor_test::AccessorTest;
using Words = std::vector<uint32_t>;

constexpr int32_t kCarColour = 549;  // per-car integer key

// The block must outlive the cursor that writes into it. Finish closes it with a 0 word, so {0}
// means that no record was written.
Words RecordsOf(FEAccessor& a) {
  Words block;
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  a.WriteSetupRecord(c);
  c.Finish();
  return block;
}

// ---- Integers and decimals.

TEST_F(AccessorTest, IntegerItemsAreTheirValues) {
  FEIntAccessor year("Chronicle.Year", 0, 1948, 1948, 1996, 0, nullptr);
  // Both ends count: 1996 - 1948 + 1 = 49, so the last item is 48 and item 49 has no text.
  EXPECT_EQ(year.GetCount(), 49);
  EXPECT_EQ(year.GetValue(), 1948);
  EXPECT_STREQ(year.ItemText(48), "1996");
  EXPECT_STREQ(year.ItemText(0), "1948");
  EXPECT_STREQ(year.GetText(), "1948");
  EXPECT_EQ(year.ItemText(49), nullptr);
  EXPECT_EQ(year.ItemText(-1), nullptr);
  year.SetValue(1960);
  // The index is the distance from the minimum: 1960 - 1948 = 12.
  EXPECT_EQ(year.GetIndex(), 12);
  EXPECT_STREQ(year.GetText(), "1960");
  // A value below the range is clamped to the minimum. Subtracting 1948 from INT32_MIN in 32 bits
  // would overflow, so the clamp has to come before such a subtraction.
  year.SetValue(INT32_MIN);
  EXPECT_EQ(year.GetValue(), 1948);
  // A full 32-bit range is counted without overflow and shows its ends.
  FEIntAccessor wide("Game.Wide", 0, 0, INT32_MIN, INT32_MAX, 0, nullptr);
  // The range holds 2^32 values, more than the count can express, so the count stops at INT32_MAX.
  EXPECT_EQ(wide.GetCount(), INT32_MAX);
  EXPECT_STREQ(wide.ItemText(0), "-2147483648");
}

// Item texts built for the old range must not survive SetRange. The range -2..5 has 8 items like
// the starting 0..7, so a rebuild made only when the count changes would still show "0" for item
// 0. A maximum below the minimum gives an empty list.
TEST_F(AccessorTest, ANewRangeRebuildsTheItemTexts) {
  struct Case {
    int32_t minimum, maximum, count;
    int32_t item;
    const char* text;
  } cases[] = {{0, 3, 4, 3, "3"}, {10, 13, 4, 1, "11"}, {-2, 5, 8, 0, "-2"}, {5, 4, 0, 0, nullptr}};
  for (const Case& c : cases) {
    FEIntAccessor a("Game.Range", 0, 2, 0, 7, 0, nullptr);
    for (int32_t i = 0; i < 8; ++i) ASSERT_NE(a.ItemText(i), nullptr);  // every text built
    a.SetRange(c.minimum, c.maximum);
    EXPECT_EQ(a.GetCount(), c.count) << c.minimum << ".." << c.maximum;
    if (c.text)
      EXPECT_STREQ(a.ItemText(c.item), c.text) << c.minimum << ".." << c.maximum;
    else
      EXPECT_EQ(a.ItemText(c.item), nullptr);
  }
}

// The count is the span divided by the step, plus one: 1.0 / 0.05 + 1 = 21. Steps such as 0.05 are
// not exact in floats, so the quotient needs rounding; plain truncation could lose the last item.
// The last row shows that asking for 4 decimals yields an empty text.
TEST_F(AccessorTest, DecimalItemsShowTheirDecimalsAndNeverMinusZero) {
  struct Case {
    float minimum, maximum, step;
    int32_t decimals, count, item;
    const char* text;
  } cases[] = {
      {-0.5f, 0.5f, 0.05f, 2, 21, 10, "0.00"},
      {-0.1f, 0.1f, 0.01f, 2, 21, 10, "0.00"},  // 10 x 0.01 - 0.1 is a hair below 0 in floats
      {-0.5f, 0.5f, 0.05f, 2, 21, 0, "-0.50"},
      {-0.5f, 0.5f, 0.05f, 2, 21, 20, "0.50"},
      {-1.0f, 0.0f, 0.1f, 1, 11, 10, "0.0"},
      {0.0f, 10.0f, 2.5f, 0, 5, 2, "5"},
      {0.0f, 3.0f, 0.5f, 1, 7, 3, "1.5"},
      {1.0f, 2.0f, 0.125f, 3, 9, 1, "1.125"},
      {0.0f, 1.0f, 0.5f, 4, 3, 1, ""},
  };
  for (const Case& c : cases) {
    FEFloatAccessor a("Setup.Float", c.minimum, c.maximum, c.step, c.decimals);
    EXPECT_EQ(a.GetCount(), c.count) << c.minimum << ".." << c.maximum << " by " << c.step;
    EXPECT_STREQ(a.ItemText(c.item), c.text) << c.minimum << ".." << c.maximum << " item " << c.item;
  }
  FEFloatAccessor camber("Setup.Camber", -0.5f, 0.5f, 0.05f, 2);
  camber.SetValue(0.26f);
  // The value snaps to the nearest step: (0.26 + 0.5) / 0.05 is about 15.2, so index 15, which
  // stands for 0.25.
  EXPECT_EQ(camber.GetIndex(), 15);
  EXPECT_NEAR(camber.GetValue(), 0.25f, 1e-6f);
  EXPECT_EQ(camber.GetSetupKeyCode(), 0);
  // A step that cannot count items holds one value, with a warning.
  FEFloatAccessor broken("Setup.Broken", 0.0f, 1.0f, 0.0f, 1);
  // A step of 0 would mean dividing by zero when the items are counted.
  EXPECT_EQ(broken.GetCount(), 1);
  EXPECT_TRUE(testing_support::warning_contains("Setup.Broken"));
}

// ---- Colours.

constexpr uint32_t kModel[3] = {0xFF110000, 0xFF002200, 0xFF000033};
// The colour accessor is given a count function and a colour function instead of a fixed list, so
// these stand in for a car model's paint schemes.
int32_t ThreeModelColours() { return 3; }
int32_t NoModelColours() { return 0; }
uint32_t ModelColour(int32_t i) { return kModel[i]; }

TEST_F(AccessorTest, ColourSteppingPassesOverTheCustomEntry) {
  PlayerInfo_SetCustomColour(1, 0xFFAA0000);
  PlayerInfo_SetCustomColour(5, 0xFF00BB00);
  FEColourAccessor c("GenericCar.Colour", kCarColour, ThreeModelColours, ModelColour, 1);
  // The three model colours take indexes 0 to 2, the custom entry sits at 3, and the filled custom
  // slots follow at 4 and 5. Empty slots take no place in the list, so slot 1 is index 4 and slot
  // 5 is index 5.
  EXPECT_EQ(c.GetCount(), 6);
  EXPECT_EQ(c.GetCurrentColour(), kModel[0]);
  c.SetIndex(2);
  c.Next();
  EXPECT_EQ(c.GetIndex(), 4);
  EXPECT_EQ(c.GetCurrentColour(), 0xFFAA0000u);
  c.Prev();
  EXPECT_EQ(c.GetIndex(), 2);
  EXPECT_EQ(c.GetCurrentColour(), kModel[2]);
  c.SetIndex(3);  // the custom entry: nothing changes
  // The custom entry is not a colour, so choosing it by index leaves both the index and the
  // current colour as they were.
  EXPECT_EQ(c.GetIndex(), 2);
  EXPECT_EQ(c.GetCurrentColour(), kModel[2]);
  // The argument is a slot, not an index. Slot 5 has one filled slot before it, so its index is 3
  // model colours + 1 custom entry + 1 = 5; that both numbers are 5 is chance.
  c.SelectCustomColour(5);
  EXPECT_EQ(c.GetIndex(), 5);
  EXPECT_EQ(c.GetCurrentColour(), 0xFF00BB00u);
  c.SetIndex(6);  // past the end: the first model colour
  EXPECT_EQ(c.GetIndex(), 0);
  EXPECT_EQ(c.GetCurrentColour(), kModel[0]);
  EXPECT_TRUE(c.IsSeparator(3));
  // Without the custom colours the list is the model's.
  c.SetCustomColoursShown(false);
  EXPECT_EQ(c.GetCount(), 3);
  // The two ends differ: Next from the last colour goes round to the first, while Prev at the
  // first stays. The plain positionable accessor stays put at both ends.
  c.SetIndex(2);
  c.Next();  // past the end: back to the first
  EXPECT_EQ(c.GetIndex(), 0);
  c.Prev();  // before the start: clamped
  EXPECT_EQ(c.GetIndex(), 0);
}

// Unlike a plain positionable accessor, the record holds the colour itself and not its index, so a
// colour that is in no list can be written as well.
TEST_F(AccessorTest, ColourRecordsCarryTheColourExceptWhileTheEditorIsOpen) {
  FEColourAccessor c("GenericCar.Colour", kCarColour, ThreeModelColours, ModelColour, 1);
  c.SetIndex(1);
  EXPECT_EQ(RecordsOf(c), (Words{549, 0, kModel[1], 0}));
  c.SetCurrentColour(0x80123456);
  EXPECT_EQ(RecordsOf(c), (Words{549, 0, 0x80123456, 0}));
  FEColourAccessor_SetCustomEditorOpen(true);
  EXPECT_EQ(RecordsOf(c), (Words{0}));
  // The editor state belongs to no single accessor, so it is put back before the test goes on.
  FEColourAccessor_SetCustomEditorOpen(false);
  // No model colours and no custom ones: only the custom entry, and the
  // current colour stays.
  FEColourAccessor none("Empty.Colour", kCarColour, NoModelColours, ModelColour, 0);
  EXPECT_EQ(none.GetCount(), 1);
  none.SetCurrentColour(0xFF777777);
  // With no model colours the custom entry is item 0 and the only item, so neither this call nor
  // Next has a colour to move to.
  none.SetIndex(0);
  none.Next();
  EXPECT_EQ(none.GetCurrentColour(), 0xFF777777u);
}

TEST_F(AccessorTest, CustomColoursAreCountedBySlot) {
  PlayerInfo_SetCustomColour(2, 0xFF000001);
  PlayerInfo_SetCustomColour(4, 0xFF000002);
  PlayerInfo_SetCustomColour(7, 0xFF000003);
  PlayerInfo_SetCustomColour(8, 0xFF000009);  // no such slot
  EXPECT_EQ(PlayerInfo_CountCustomColours(), 3);
  // n counts the filled slots from 0 in slot order, so n = 1 is slot 4. An n outside the filled
  // ones, such as 5 or -1, gives the first filled colour.
  struct Case {
    int32_t n;
    uint32_t colour;
  } nth[] = {{0, 0xFF000001}, {1, 0xFF000002}, {2, 0xFF000003}, {5, 0xFF000001}, {-1, 0xFF000001}};
  for (const Case& c : nth) EXPECT_EQ(PlayerInfo_GetNthCustomColour(c.n), c.colour) << c.n;
  // Only filled slots strictly below the given one count: slot 7 is filled itself, yet its answer
  // is 2, for slots 2 and 4. Slot numbers out of range answer 0.
  struct Before {
    int32_t slot, count;
  } before[] = {{0, 0}, {2, 0}, {3, 1}, {5, 2}, {7, 2}, {-1, 0}, {9, 0}};
  for (const Before& b : before) EXPECT_EQ(PlayerInfo_CountCustomColoursBefore(b.slot), b.count) << b.slot;
  PlayerInfo_ClearCustomColours();
  // With every slot empty there is no first colour to fall back on, and the answer is 0.
  EXPECT_EQ(PlayerInfo_GetNthCustomColour(0), 0u);
}

// ---- Text lists.

std::vector<std::string> Ten() {
  std::vector<std::string> v;
  for (int i = 0; i < 10; ++i) v.push_back("p" + std::to_string(i));
  return v;
}

// A full list makes room at the end opposite to the insertion. The fixed first text counts towards
// the maximum of 10 but is neither dropped nor displaced, so "first" then means the place right
// after it.
TEST_F(AccessorTest, AddingToAFullListDropsFromTheOtherEnd) {
  struct Case {
    const char* what;
    const char* fixedFirst;
    bool atEnd;
    std::vector<std::string> expected;
  } cases[] = {
      {"inserted first, the last dropped", nullptr, false,
       {"t", "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}},
      {"appended, the first dropped", nullptr, true, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "t"}},
      {"inserted after the fixed first", "F", false, {"F", "t", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}},
      {"appended, the one after the fixed first dropped", "F", true,
       {"F", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FECharVectAccessor list("Replay.List", 0, false, false, 10, nullptr, c.fixedFirst);
    // Ten appended: with a fixed first text "p0" was dropped already.
    for (const std::string& s : Ten()) list.AddString(s.c_str(), true);
    // With "F" in place the ten appended texts would make 11, so "p0" has gone and the list holds
    // "F", "p1" to "p9". That is why appending "t" then drops "p1".
    ASSERT_EQ(list.GetCount(), 10);
    list.AddString("t", c.atEnd);
    EXPECT_EQ(list.GetStrings(), c.expected);
    EXPECT_EQ(list.GetCount(), 10);
  }
}

TEST_F(AccessorTest, ATextListShowsItsDefaultWhileEmptyAndRemovesByText) {
  FECharVectAccessor withDefault("Profiles.List", 0, false, false, 0, "none yet", nullptr);
  EXPECT_STREQ(withDefault.GetText(), "none yet");
  // A maximum of 0 does not limit the list to nothing: the four texts added below all stay.
  FECharVectAccessor bare("Profiles.Bare", 0, false, true, 0, nullptr, nullptr);
  // Without a default an empty list answers an empty text, not null.
  EXPECT_STREQ(bare.GetText(), "");
  EXPECT_TRUE(bare.IsEmpty());
  for (const char* s : {"a", "b", "a", "c"}) bare.AddString(s, true);
  // The index only picks the text; the first item equal to it is removed. Item 2 is the second
  // "a", but item 0 goes, leaving "b", "a", "c". An index outside the list, like 7 below, removes
  // nothing.
  bare.RemoveString(2);  // the first "a" goes
  EXPECT_EQ(bare.GetStrings(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(bare.GetCount(), 3);
  bare.RemoveString(7);
  EXPECT_EQ(bare.GetCount(), 3);
}

// ---- Free text.

TEST_F(AccessorTest, InsertCharRefusesPercentAndWhatFileNamesCannotHold) {
  struct Case {
    char c;
    bool plain, fileNameSafe;
  } cases[] = {
      {'a', true, true},    {'%', false, false}, {'\0', false, false}, {'\b', true, true},
      {'\t', true, false},  {'\x1f', true, false}, {'\\', true, false}, {'/', true, false},
      {':', true, false},   {'*', true, false},  {'?', true, false},  {'"', true, false},
      {'<', true, false},   {'>', true, false},  {'|', true, false},  {'.', true, true},
      {' ', true, true},    {'\xe9', true, true},
  };
  for (const Case& c : cases) {
    FEStringAccessor plain("Text.Plain", 0, 7, 0, false), safe("Text.Safe", 0, 7, 0, true);
    plain.AppendText("ab");
    safe.AppendText("ab");
    // Position 1 lies between the two letters, so an accepted character gives "a", the character,
    // "b".
    EXPECT_EQ(plain.InsertChar(c.c, 1), c.plain) << int(c.c);
    EXPECT_EQ(safe.InsertChar(c.c, 1), c.fileNameSafe) << int(c.c);
    EXPECT_EQ(plain.Length(), c.plain ? 3 : 2);
    if (c.fileNameSafe) {
      EXPECT_EQ(safe.GetText(), std::string("a") + c.c + "b");
    }
  }
}

TEST_F(AccessorTest, TextEditingKeepsWithinItsMaximum) {
  // The maximum of 7 counts characters without the closing NUL, so "abcdefg" just fits and any
  // further insertion is refused, wherever it would go.
  FEStringAccessor s("Comms.Name", 0, 7, 0, false);
  EXPECT_TRUE(s.AppendText("abcdefg"));
  EXPECT_FALSE(s.AppendChar('h'));
  EXPECT_STREQ(s.GetText(), "abcdefg");
  EXPECT_FALSE(s.InsertChar('x', 0));
  EXPECT_TRUE(s.DeleteChar(0));
  EXPECT_STREQ(s.GetText(), "bcdefg");
  EXPECT_FALSE(s.InsertChar('x', 9)) << "a position past the end";
  EXPECT_FALSE(s.InsertChar('x', -1));
  // A position equal to the length is allowed and appends; 9 was refused because the text had 6
  // characters.
  EXPECT_TRUE(s.InsertChar('x', 6));
  EXPECT_STREQ(s.GetText(), "bcdefgx");
  EXPECT_TRUE(s.DeleteLast());
  EXPECT_FALSE(s.DeleteChar(-1));
  EXPECT_FALSE(s.DeleteChar(7));
  // A text accessor answers its whole text whatever the keyword.
  EXPECT_STREQ(s.GetField("ANY"), "bcdefg");
  s.SetInt(-1234567);
  // The number needs 8 characters with its sign, so the last digit is cut off to fit the maximum.
  EXPECT_STREQ(s.GetText(), "-123456");
  s.Clear();
  EXPECT_FALSE(s.DeleteLast());
  EXPECT_EQ(s.Length(), 0);
}

// ---- Display modes.

struct Mode {
  int32_t w, h, d;
  bool usable;
};
// Two of the four modes are usable, and they are not the first two, so an index in the accessor's
// list differs from the mode's index here.
const Mode kModes[] = {{320, 200, 16, false}, {640, 480, 16, true}, {800, 600, 32, true}, {1024, 768, 16, false}};
int32_t ModeCount() { return 4; }
bool ModeGet(int32_t i, int32_t* w, int32_t* h, int32_t* d) {
  *w = kModes[i].w;
  *h = kModes[i].h;
  *d = kModes[i].d;
  return true;
}
bool ModeUsable(int32_t i) { return kModes[i].usable; }
int32_t TooManyModes() { return 100000; }
// Maps any index back onto the four modes, so that the 100000 claimed ones never read past the
// table.
bool ModeGetAny(int32_t i, int32_t* w, int32_t* h, int32_t* d) { return ModeGet(i % 4, w, h, d); }
bool AnyUsable(int32_t) { return true; }

TEST_F(AccessorTest, TheResolutionListHoldsTheUsableModesAndWritesTheChosenOne) {
  const FEDisplayModeSource source{ModeCount, ModeGet, ModeUsable};
  FEDisplayModes_SetSource(&source);
  {
    FEScreenResolutionAccessor r("Options.Resolution");
    EXPECT_EQ(r.GetStrings(), (std::vector<std::string>{"640 x 480 x 16", "800 x 600 x 32"}));
    r.SetIndex(1);
    EXPECT_EQ(r.GetSelectedWidth(), 800);
    EXPECT_EQ(r.GetSelectedHeight(), 600);
    // List index 1 is mode 2 of the table. Width, height and depth go out as three records with
    // keys of their own, which is why the accessor itself reports no setup key.
    EXPECT_EQ(RecordsOf(r), (Words{62, 800, 63, 600, 64, 32, 0}));
    EXPECT_FALSE(r.HasSetupKey());
  }
  // A driver that claims a huge number of modes gets a bounded list.
  const FEDisplayModeSource many{TooManyModes, ModeGetAny, AnyUsable};
  FEDisplayModes_SetSource(&many);
  int32_t count = 0;
  {
    FEScreenResolutionAccessor r("Options.Many");
    count = r.GetCount();
  }
  // The source is a local object passed by address, so it is withdrawn before the test returns.
  // The block above has already destroyed the accessor, and the count was copied out for the
  // check.
  FEDisplayModes_SetSource(nullptr);
  EXPECT_EQ(count, kFEMaxDisplayModes);
  EXPECT_TRUE(testing_support::warning_contains("display modes"));
}

// ---- Frontend texts.

class AccessorTextsTest : public AccessorTest, protected FEFolder {
 protected:
  // The folder is made before the base set-up and the strings are loaded last, once both are
  // there.
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    const std::vector<std::pair<uint16_t, std::string>> ids = {
        {410, "Forward"}, {411, "Reverse"}, {412, "Mirror"},  {413, "Mirror reverse"},
        {416, "Rev"},     {417, "Mir"},     {418, "Mir rev"}, {704, "Yes"},
        {705, "No"},      {450, "Easy"},    {451, "Medium"},  {452, "Hard"},
        {460, "E"},       {461, "M"},       {462, "H"}};
    LoadStrings(ids);
  }
  void TearDown() override {
    // The strings are released before the heap is destroyed, and the folder, made first, goes
    // last.
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }
};

TEST_F(AccessorTextsTest, ChoicesShowTheirFrontendTexts) {
  // The id list ends at 0, which is not an item, so the count is 4. The first direction has no
  // separate short text and shows its long one for both.
  const int32_t directions[] = {410, 411, 412, 413, 0};
  FEDirectionAccessor dir("Track1.Direction", 13, directions, 2);
  struct Case {
    int32_t index;
    const char* text;
    const char* shortText;
  } cases[] = {{0, "Forward", "Forward"}, {1, "Reverse", "Rev"}, {2, "Mirror", "Mir"}, {3, "Mirror reverse", "Mir rev"}};
  EXPECT_EQ(dir.GetCount(), 4);
  for (const Case& c : cases) {
    dir.SetIndex(c.index);
    EXPECT_STREQ(dir.GetText(), c.text);
    EXPECT_STREQ(dir.ShortText(), c.shortText);
    EXPECT_STREQ(dir.GetField("SHORT"), c.shortText);
  }
  // The two lists run in parallel: index 1 picks 451 for the long text and 461 for the short one.
  const int32_t longIds[] = {450, 451, 452, 0}, shortIds[] = {460, 461, 462, 0};
  FELocalizedTextAccessor difficulty("Game.Difficutly", 0, longIds, shortIds, 0, nullptr, nullptr);
  difficulty.SetIndex(1);
  EXPECT_STREQ(difficulty.GetText(), "Medium");
  EXPECT_STREQ(difficulty.ShortText(), "M");
  EXPECT_EQ(difficulty.GetStringId(), 451);
  // Any value other than 0 counts as true, so 5 shows "Yes"; after toggling, the stored value is a
  // plain 0 or 1.
  FEBoolAccessor yes("Options.Flag", 0, 5, 0);
  EXPECT_STREQ(yes.GetText(), "Yes");
  EXPECT_TRUE(yes.Toggle() == false);
  EXPECT_STREQ(yes.GetText(), "No");
  yes.Lock();
  // While locked, Toggle still returns true, but the flag stays false, so the state has to be read
  // with IsTrue.
  EXPECT_TRUE(yes.Toggle());
  EXPECT_FALSE(yes.IsTrue());
  yes.Unlock();
  yes.Toggle();
  EXPECT_EQ(yes.GetValue(), 1);
}

}  // namespace
