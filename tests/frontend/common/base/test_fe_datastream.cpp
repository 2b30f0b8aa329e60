// The setup record writers: the words of each record, read back by the
// stream's own record walk; the cursor's room, growth and refusals; the car
// index of the local player's records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/base/fe_datastream.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/net/net_conn.h"
#include "game/common/net/net_session.h"
#include "tests/common/error_capture.h"

namespace {

using Words = std::vector<uint32_t>;

// Codes of each kind (setup_keys.h ranges).
constexpr int32_t kRaceType = 16;     // integer
// The named codes cover the kinds of key the writers tell apart. A refusal test passes one kind's
// code to another kind's writer, so a code swapped for one of a different kind changes what these
// tests prove.
constexpr int32_t kTrackName = 271;   // text
constexpr int32_t kPlaylist = 323;    // integer list
constexpr int32_t kDriverName = 315;  // per-car text
constexpr int32_t kColorConfig = 329; // per-car integer list
constexpr int32_t kBinding = 336;     // input binding
constexpr int32_t kRaceNumber = 589;  // per-car integer

// The negative value shows that list values go into the unsigned words as two's complement bits:
// -20 is stored as 0xFFFFFFEC.
constexpr int32_t kFive[5] = {10, -20, 30, 40, 50};
constexpr int32_t kColours[4] = {int32_t(0xFF102030), 1, 2, 3};
constexpr int32_t kThree[3] = {1, 2, 3};

// Little-endian text words: character i is byte i % 4 of word i / 4.
constexpr uint32_t W(char a, char b = 0, char c = 0, char d = 0) {
  // Each character goes through uint8_t first, because a negative char would otherwise be
  // sign-extended over the higher bytes. W('a', 'b') is 0x6261, with the two upper bytes zero.
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

class Writers : public ::testing::Test {
 protected:
  // Messages captured before a test would spoil its checks that no errors or warnings were raised,
  // so both lists start empty.
  void SetUp() override {
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
};

// Each case writes one record into a block of its own and compares the exact words. It then asks
// the stream's own reader for the length, so writer and reader are checked against each other as
// well as against the table.
TEST_F(Writers, EachRecordHasItsWordsAndTheStreamWalkReadsItsLength) {
  struct Case {
    const char* name;
    bool (*write)(FEDataStreamCursor&);
    Words words;
  };
  // A text takes length / 4 + 1 words after its code, so at least one zero byte ends it: 3
  // characters give 1 word, 4 give 2. In the per-car records the car comes straight after the
  // code, before any count or value.
  const Case cases[] = {
      {"int", [](FEDataStreamCursor& c) { return FEDataStream_WriteInt(c, kRaceType, -7); },
       {16, uint32_t(-7)}},
      {"binding through the int writer", [](FEDataStreamCursor& c) { return FEDataStream_WriteInt(c, kBinding, 0x1203); },
       {336, 0x1203}},
      {"3 characters take one word", [](FEDataStreamCursor& c) { return FEDataStream_WriteString(c, kTrackName, "abc"); },
       {271, W('a', 'b', 'c')}},
      {"4 characters take two, the second zero",
       [](FEDataStreamCursor& c) { return FEDataStream_WriteString(c, kTrackName, "abcd"); },
       {271, W('a', 'b', 'c', 'd'), 0}},
      {"5 characters take two", [](FEDataStreamCursor& c) { return FEDataStream_WriteString(c, kTrackName, "abcde"); },
       {271, W('a', 'b', 'c', 'd'), W('e')}},
      {"empty text takes one zero word", [](FEDataStreamCursor& c) { return FEDataStream_WriteString(c, kTrackName, ""); },
       {271, 0}},
      {"a text ends at its NUL",
       [](FEDataStreamCursor& c) { return FEDataStream_WriteString(c, kTrackName, std::string_view("ab\0zzzz", 7)); },
       {271, W('a', 'b')}},
      {"list of 0 is code and count", [](FEDataStreamCursor& c) { return FEDataStream_WriteIntList(c, kPlaylist, 0, nullptr); },
       {323, 0}},
      {"list of 5", [](FEDataStreamCursor& c) { return FEDataStream_WriteIntList(c, kPlaylist, 5, kFive); },
       {323, 5, 10, uint32_t(-20), 30, 40, 50}},
      {"car int: the car before the value",
       [](FEDataStreamCursor& c) { return FEDataStream_WriteCarInt(c, kRaceNumber, 8, 42); }, {589, 8, 42}},
      {"car text", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarString(c, kDriverName, 2, "Mira"); },
       {315, 2, W('M', 'i', 'r', 'a'), 0}},
      {"car list", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarIntList(c, kColorConfig, 1, 4, kColours); },
       {329, 1, 4, 0xFF102030, 1, 2, 3}},
      {"car list in place", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarIntListV(c, kColorConfig, 3, {7, 8, 9}); },
       {329, 3, 3, 7, 8, 9}},
      {"car list in place, none", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarIntListV(c, kColorConfig, 0, {}); },
       {329, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The block starts with a junk word, so a cursor from AtStart that kept old content would fail
    // the comparison below.
    Words block{0xDEADBEEF};
    FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
    ASSERT_TRUE(k.write(c));
    // The position counts the record's words only. The end word is added by Finish, which is why
    // the expected block gets its extra zero after this check.
    EXPECT_EQ(c.Position(), k.words.size());
    c.Finish();
    Words want = k.words;
    want.push_back(0);
    EXPECT_EQ(block, want);
    // The two readers count differently: the record size leaves the end word out, while the stream
    // check includes it. For the plain int record that is 2 and 3.
    EXPECT_EQ(GameSetup_RecordSize(block.data(), block.size()), int32_t(k.words.size()));
    EXPECT_EQ(GameSetup_CheckStream(block.data(), block.size()), int64_t(want.size()));
  }
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_TRUE(testing_support::warnings().empty());
}

TEST_F(Writers, AWrittenStreamAppliesToTheSetupBlock) {
  // The stream is applied to the global setup block, so a copy is kept and put back at the end.
  // The checks in between are EXPECTs because a failing ASSERT would return early and leave the
  // changed block to later tests.
  const GameSetupBlock saved = gGameSetup;
  Words block;
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  const int32_t songs[3] = {4, 1, 9};
  const int32_t colours[4] = {11, 22, 33, 44};
  FEDataStream_WriteInt(c, kRaceType, 3);
  FEDataStream_WriteString(c, kTrackName, "harbour");
  FEDataStream_WriteIntList(c, kPlaylist, 3, songs);
  FEDataStream_WriteCarString(c, kDriverName, 4, "Ines");
  FEDataStream_WriteCarIntList(c, kColorConfig, 4, 4, colours);
  FEDataStream_WriteCarInt(c, kRaceNumber, 6, 77);
  c.Finish();
  // The result is the number of records applied, one for each of the six writes above, not a
  // number of words.
  EXPECT_EQ(GameSetup_ApplyStream(block.data(), block.size()), 6);
  EXPECT_EQ(gGameSetup.raceType, 3);
  EXPECT_STREQ(gGameSetup.trackName, "harbour");
  EXPECT_EQ(gGameSetup.playlist[0], 4);
  EXPECT_EQ(gGameSetup.playlist[2], 9);
  EXPECT_STREQ(gGameSetup.cars[4].driverName, "Ines");
  EXPECT_EQ(gGameSetup.cars[4].colorConfig[3], 44);
  EXPECT_EQ(gGameSetup.cars[6].raceNumber, 77);
  gGameSetup = saved;
}

// The cursor must enlarge the block while records are being written, without losing or splitting
// any. The walk afterwards counts the records again from the words alone.
TEST_F(Writers, TheBlockGrowsPastItsFirstSizeAndEveryRecordReadsBack) {
  // More than the 8192 bytes the in-race block starts with, in records of
  // every size class.
  Words block(8192 / 4, 0u);
  FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
  int64_t records = 0;
  std::vector<int32_t> twenty(20);
  // The loop runs until 6144 words are written, three times the starting 2048. A round takes 27 to
  // 30 words: 23 for the list, 2 for the int and 2 to 5 for a text of 0 to 12 characters.
  for (int32_t i = 0; c.Position() < 3 * 8192 / 4; ++i) {
    for (int32_t k = 0; k < 20; ++k) twenty[size_t(k)] = i * 100 + k;
    ASSERT_TRUE(FEDataStream_WriteCarIntList(c, 331, i % 9, 20, twenty.data()));
    ASSERT_TRUE(FEDataStream_WriteString(c, kTrackName, std::string(size_t(i % 13), char('a' + i % 26))));
    ASSERT_TRUE(FEDataStream_WriteInt(c, kRaceType, i));
    records += 3;
  }
  c.Finish();
  ASSERT_GT(block.size() * 4, 2u * 8192u);
  // Walk it: every record whole, the last list's values intact.
  size_t pos = 0;
  int64_t seen = 0;
  // A zero in a code's place ends the walk. Zeros inside records, such as car 0 or an empty text,
  // are never taken for the end because each step jumps a whole record.
  while (block[pos] != 0) {
    const int32_t n = GameSetup_RecordSize(block.data() + pos, block.size() - pos);
    ASSERT_GT(n, 0) << "at word " << pos;
    pos += size_t(n);
    ++seen;
  }
  EXPECT_EQ(seen, records);
  // The walk stops on the end word, so that word must be the block's last: Finish leaves no spare
  // room from the growth behind it.
  EXPECT_EQ(pos + 1, block.size());
  EXPECT_FALSE(c.Refused());
}

// The cursor has to keep one word free for the end word, so a record is refused even when it would
// fit by itself. With 6 words used, an int of 2 would fill all 8 and leave nothing for the end.
TEST_F(Writers, ARecordThatWouldPassTheLimitIsNotWrittenAndTheStreamStaysWhole) {
  // A limit of 8 words: 7 for records and the end word.
  struct Case {
    const char* name;
    int32_t firstInts;  // int records (2 words each) written first
    bool lastIsCarInt;  // then a car int (3 words), else an int
    bool fits;
  };
  const Case cases[] = {
      {"2 + 3 of 7", 1, true, true},
      {"4 + 3 fills the 7 exactly", 2, true, true},
      {"6 + 3 passes", 3, true, false},
      {"6 + 2 leaves no word for the end", 3, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::clear_warnings();
    Words block;
    FEDataStreamCursor c = FEDataStreamCursor::AtStart(block, 8);
    for (int32_t i = 0; i < k.firstInts; ++i) ASSERT_TRUE(FEDataStream_WriteInt(c, kRaceType, i));
    // The position is noted before the last write so that a refusal can be shown to leave the
    // cursor where it was, with no part of the record written.
    const size_t before = c.Position();
    const bool wrote = k.lastIsCarInt ? FEDataStream_WriteCarInt(c, kRaceNumber, 0, 5)
                                      : FEDataStream_WriteInt(c, kRaceType, 5);
    EXPECT_EQ(wrote, k.fits);
    EXPECT_EQ(c.Refused(), !k.fits);
    EXPECT_EQ(c.Position(), before + (k.fits ? (k.lastIsCarInt ? 3 : 2) : 0));
    // Both refused cases have three ints before them, 3 x 2 = 6 words, so one warning text serves
    // for both.
    EXPECT_EQ(testing_support::warning_contains("the setup stream is full (6 of 8 words)"), !k.fits);
    c.Finish();
    EXPECT_LE(block.size(), 8u);
    // After a refusal the block must still be a complete stream. The exact fit ends at 7 + 1 = 8
    // words, the refused cases at 6 + 1 = 7.
    EXPECT_EQ(GameSetup_CheckStream(block.data(), block.size()), int64_t(block.size()));
  }
  EXPECT_TRUE(testing_support::errors().empty());
}

// A refused record sits between two good ones, so the final block shows both that it left no words
// behind and that the cursor still takes records afterwards.
TEST_F(Writers, RefusedRecordsWriteNothingAndLaterRecordsStillGoIn) {
  struct Case {
    const char* name;
    bool (*write)(FEDataStreamCursor&);
    const char* warning;
  };
  // The rows cover a key of the wrong kind, a code that is no key, a car outside 0 to 8, and a
  // count that is negative or has no values. Code 0 cannot start a record, since a zero there ends
  // the stream.
  const Case cases[] = {
      {"a text key through the int writer", [](FEDataStreamCursor& c) { return FEDataStream_WriteInt(c, kTrackName, 1); },
       "FEDataStream_WriteInt - code 271 is not a key this writer writes"},
      {"a per-car key through the int writer", [](FEDataStreamCursor& c) { return FEDataStream_WriteInt(c, kRaceNumber, 1); },
       "FEDataStream_WriteInt - code 589"},
      {"code 0", [](FEDataStreamCursor& c) { return FEDataStream_WriteInt(c, 0, 1); }, "code 0 is not"},
      {"a code past the table", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarInt(c, 4000, 0, 1); },
       "code 4000 is not"},
      {"a list key through the car list writer",
       [](FEDataStreamCursor& c) { return FEDataStream_WriteCarIntList(c, kPlaylist, 0, 3, kThree); }, "code 323 is not"},
      {"car -1", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarInt(c, kRaceNumber, -1, 1); },
       "car -1 is outside 0..8"},
      {"car 9", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarString(c, kDriverName, 9, "x"); },
       "car 9 is outside 0..8"},
      {"a negative count", [](FEDataStreamCursor& c) { return FEDataStream_WriteIntList(c, kPlaylist, -2, kThree); },
       "a count of -2 is negative"},
      {"a count without values", [](FEDataStreamCursor& c) { return FEDataStream_WriteCarIntList(c, kColorConfig, 0, 3, nullptr); },
       "a count of 3 without its values"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Without this, a warning from an earlier row could satisfy the check of a later one; several
    // of the expected texts are short fragments.
    testing_support::clear_warnings();
    Words block;
    FEDataStreamCursor c = FEDataStreamCursor::AtStart(block);
    ASSERT_TRUE(FEDataStream_WriteInt(c, kRaceType, 1));
    EXPECT_FALSE(k.write(c));
    EXPECT_TRUE(c.Refused());
    EXPECT_TRUE(testing_support::warning_contains(k.warning)) << testing::PrintToString(testing_support::warnings());
    ASSERT_TRUE(FEDataStream_WriteInt(c, kRaceType, 2));
    c.Finish();
    EXPECT_EQ(block, (Words{16, 1, 16, 2, 0}));
  }
  EXPECT_TRUE(testing_support::errors().empty());
}

// AfterRecords looks for the end word and continues from there, while AtStart ignores what the
// block holds. A block whose records cannot be walked to an end word is started afresh with a
// warning.
TEST_F(Writers, TheCursorStartsAtTheBlocksStartOrAfterItsRecords) {
  struct Case {
    const char* name;
    bool after;
    Words block;
    Words want;  // after one int record (16, 9) and the end word
    bool warned;
  };
  // In the second row the records take 2 + 3 words, so the new one begins at word 5, over the old
  // end word, and the 77s behind it are dropped. In the last row a count of 900 would need 902
  // words, but the block has 4.
  const Case cases[] = {
      {"from the start drops what was there", false, {271, W('a'), 0}, {16, 9, 0}, false},
      {"after the records keeps them", true, {271, W('a'), 589, 2, 5, 0, 77, 77}, {271, W('a'), 589, 2, 5, 16, 9, 0}, false},
      {"after the records of a block of zeros", true, Words(2048, 0u), {16, 9, 0}, false},
      {"after the records of an empty block", true, {}, {16, 9, 0}, false},
      {"a block without an end word starts afresh", true, {16, 1, 16}, {16, 9, 0}, true},
      {"a list that runs past the block starts afresh", true, {323, 900, 1, 0}, {16, 9, 0}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::clear_errors();
    testing_support::clear_warnings();
    Words block = k.block;
    FEDataStreamCursor c = k.after ? FEDataStreamCursor::AfterRecords(block) : FEDataStreamCursor::AtStart(block);
    ASSERT_TRUE(FEDataStream_WriteInt(c, kRaceType, 9));
    c.Finish();
    EXPECT_EQ(block, k.want);
    EXPECT_EQ(testing_support::warning_contains("FEDataStreamCursor - the block of"), k.warned);
    EXPECT_TRUE(testing_support::errors().empty());
  }
}

// ---- the local car ----

int32_t WireSend(void*, const uint8_t*, int32_t length) { return length > 0 ? 1 : 0; }

// No network is used here: connection events and messages are handed straight to the session. The
// seats given are not 0, because 0 is also the answer when there is no seat.
class LocalCar : public ::testing::Test {
 protected:
  // The registered session is a member of this fixture, so it must be unregistered before the
  // fixture is destroyed, or the global registration would outlive it.
  void TearDown() override { NetSession_Register(nullptr); }
  void Connect() {
    s_.AttachClient(new CConClient(WireSend, nullptr));
    ConmanEvent up{CONMAN_CONNECTED, 0, {}, nullptr};
    s_.Receive(&up);
  }
  void Deliver(uint8_t type, int32_t value) {
    uint8_t buf[NETMSG_MAXBYTES];
    // Only a seat message is given a text; the other types pass null.
    const int32_t n = NetMsgBuild(buf, type, value, NETMSG_ABSENT, type == NETMSG_SEAT ? "Harbour" : nullptr);
    s_.Dispatch(buf, n);
  }
  void Event(int32_t kind) {
    ConmanEvent e{kind, 0, {}, nullptr};
    s_.Receive(&e);
  }
  NetSession s_;
};

TEST_F(LocalCar, TheSeatWhileSeatedOverALiveConnectionElseZero) {
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "no session";
  NetSession_Register(&s_);
  // A valid seat is stored by hand without a connection, so the zero that follows can only come
  // from the missing connection.
  s_.localSlot.store(3);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "a session without a connection";
  s_.localSlot.store(-1);
  Connect();
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "connected, no game yet (slot -1)";
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED);
  Deliver(NETMSG_SEAT, 5);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 5) << "seated";
  s_.ClearLists();
  ASSERT_EQ(s_.localSlot.load(), -2);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "connected, lists cleared (slot -2)";
  Deliver(NETMSG_SEAT, 2);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 2) << "seated again";
  s_.localSlot.store(12);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "a seat outside the cars";
  // A seat within range is put back before the ejection, so the zero after it cannot be due to the
  // 12 stored above.
  s_.localSlot.store(2);
  Deliver(NETMSG_STATE, NETSTATE_EJECTED);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "ejected";
}

TEST_F(LocalCar, ALostConnectionAnswersZeroEvenWithItsSeatKept) {
  NetSession_Register(&s_);
  Connect();
  Deliver(NETMSG_STATE, NETSTATE_ACCEPTED);
  Deliver(NETMSG_SEAT, 4);
  // This proves that the seat is in effect first; otherwise the zeros below would say nothing
  // about the lost connection.
  ASSERT_EQ(FEComms_GetLocalCarIndex(), 4);
  // The lost flag alone, with the connection and the seat still there.
  s_.dropped.store(true);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "lost";
  s_.dropped.store(false);
  // A closed connection; the seat word put back so only the closing answers.
  Event(CONMAN_CLOSED);
  s_.localSlot.store(4);
  EXPECT_EQ(FEComms_GetLocalCarIndex(), 0) << "closed";
}

}  // namespace
