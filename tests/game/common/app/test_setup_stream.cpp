/*
 * Exercises the set-up stream, a run of 32-bit words in which each record starts with a key's code
 * and a zero word ends the whole. Records built by hand or with SetupStreamWriter are applied to
 * the global gGameSetup, which is then written out as bytes so that its layout can be checked by
 * offset. The key and symbol tables are checked on their own, without the fixture. Tests that
 * apply records use the fixture, because the block, the variables outside it and the device
 * operations are shared by the process and have to be put back each time.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug.h"
#include "tests/common/error_capture.h"

namespace {

using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::warning_contains;
using testing_support::error_contains;
using testing_support::errors;

// Finds a key by name so that the tests need not repeat its number. An unknown name fails the test
// but does not stop it: -1 is returned instead of reading through the null pointer.
int32_t Code(const char* name) {
  const SetupKey* k = GameSetup_FindKeyByName(name);
  EXPECT_NE(k, nullptr) << name;
  return k ? k->code : -1;
}

// The block as its file bytes.
std::vector<uint8_t> BlockBytes() {
  ByteWriter w;
  GameSetup_WriteBlock(gGameSetup, w);
  return w.buffer();
}

// Does no bounds check: the four bytes from off must lie inside b.
int32_t IntAt(const std::vector<uint8_t>& b, size_t off) {
  ByteReader r(b.data() + off, 4);
  return r.i32();
}

// Offsets of the nonzero bytes of the block.
std::set<size_t> NonZero(const std::vector<uint8_t>& b) {
  // The set is ordered, so its first and last elements are the lowest and highest offsets written.
  std::set<size_t> s;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i]) s.insert(i);
  return s;
}

class SetupStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Init comes before the clearing, so anything it reports is not taken for an error of the
    // test.
    GameSetup_Init();
    clear_errors();
    clear_warnings();
  }
  void TearDown() override {
    // Takes away a bind operation that a test may have installed, so it is not called from a later
    // one.
    GameSetup_SetDeviceOps(kDeviceAnalog, nullptr, nullptr);
    GameSetup_Shutdown();
  }
  FEDataStream s;
};

TEST(SetupKeys, TableHoldsEveryCodeOnceWithTheDocumentedGaps) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  int count = 0;
  int32_t previous = 0;
  // A code of 0 ends the table, so no real key can use it.
  for (const SetupKey* k = GameSetup_KeyTable(); k->code; ++k, ++count) {
    // Strictly rising codes rule out duplicates, and starting from 0 makes the first one positive.
    EXPECT_GT(k->code, previous);
    previous = k->code;
    codes.insert(k->code);
    // Names are compared in upper case because the lookup ignores case: "car" and "CAR" find the
    // same key, so two names differing only in case would hide one another.
    std::string upper = k->name;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_TRUE(names.insert(upper).second) << k->name;
    EXPECT_EQ(GameSetup_FindKeyByCode(k->code), k);
    // Every stored variable is as wide as its kind needs.
    const SetupKind kind = GameSetup_KindOfCode(k->code);
    if (k->var.place == SetupVarPlace::Block || k->var.place == SetupVarPlace::Car) {
      // Offsets of race variables count from the start of the block, those of car variables from
      // the start of one car's record, so each has its own limit.
      const size_t limit = k->var.place == SetupVarPlace::Block ? kGameSetupRaceSize : kGameSetupCarSize;
      EXPECT_LE(k->var.offset + k->var.width, limit) << k->name;
      if (kind == SetupKind::Integer || kind == SetupKind::CarInteger) {
        EXPECT_EQ(k->var.width, 4u) << k->name;
      }
      // Asked only of keys stored in the block or a car. CAR, for one, is written with a car index
      // and yet changes nothing in the block.
      EXPECT_EQ(k->var.place == SetupVarPlace::Car, GameSetup_RecordHasCarIndex(k->code)) << k->name;
    }
    EXPECT_EQ(k->var.place == SetupVarPlace::Bindings, kind == SetupKind::Binding) << k->name;
  }
  EXPECT_EQ(count, kSetupKeyCount);
  // With codes rising from 1 to 598 and these eight absent, the table can hold at most 590 keys.
  for (int32_t missing : {2, 47, 270, 294, 314, 322, 326, 327}) EXPECT_EQ(codes.count(missing), 0u);
  EXPECT_EQ(*codes.begin(), 1);
  EXPECT_EQ(*codes.rbegin(), 598);

  // Many of these stand at the edges of runs, where a key lost or added would shift what follows.
  // C1_COMMAND1, C2_COMMAND1 and MAINEXIT lie 80 codes apart (334, 414, 494), and the four
  // LEAVERACE keys of C1 lie 18 apart from 342 to 396.
  const std::pair<const char*, int32_t> spots[] = {
      {"C1_COMMAND1", 334}, {"C1_GAS", 338}, {"C1_LONGPRESS_LEAVERACE", 342},
      {"C1_LEAVERACE", 360}, {"C1_COMMAND1_LEAVERACE", 378}, {"C1_COMMAND2_LEAVERACE", 396},
      {"C1_COMMAND2_TOGGLEHUD", 413}, {"C2_COMMAND1", 414}, {"MAINEXIT", 494}, {"I_UP", 495},
      {"I_HUDTRANSPARENCY", 525}, {"PSX_SELECT", 526}, {"PSX_SQUARE", 541}, {"car", 542},
      {".loadingamount", 598}, {"SPEECHLOCATIONNAME19", 293}, {"TOURNAMENTRACESAFEBONUSES10", 242},
      {"J1MAX0", 133}, {"J1MIN1", 148}, {"FFROADGRIPVOLUME0", 141}, {".SIXTHRATIO", 557}};
  for (const auto& [name, code] : spots) EXPECT_EQ(Code(name), code) << name;
  EXPECT_EQ(GameSetup_FindKeyByName("NOSUCHKEY"), nullptr);
}

TEST(SetupKeys, SymbolsDeviceKindsAndModelCodes) {
  int n = 0;
  for (const SetupSymbol* s = GameSetup_SymbolTable(); s->name; ++s) ++n;
  EXPECT_EQ(n, kSetupSymbolCount);
  const std::pair<const char*, int32_t> values[] = {
      {"sc_esc", 1}, {"SC_Z", 44}, {"SC_PRTSRC", 55}, {"SC_CENTER", 76}, {"SC_LEFT", 75},
      {"SC_RIGHT", 77}, {"SC_DEL", 83}, {"SC_P", 25}, {"SC_F10", 68}, {"HumanCop", 65},
      {"network", 4}, {"LastCam", 21}, {"SQUARE", 32768}, {"nothing", 0}};
  // The length is passed along with the name, and case does not matter: "sc_esc" and "SC_Z" are
  // both found.
  for (const auto& [name, v] : values) EXPECT_EQ(GameSetup_SymbolValue(name, strlen(name)), v) << name;
  EXPECT_EQ(GameSetup_FindDeviceKind("analog"), kDeviceAnalog);
  EXPECT_EQ(GameSetup_FindDeviceKind("POV"), kDevicePov);
  EXPECT_EQ(GameSetup_FindDeviceKind("Joystick"), kDeviceNull);
  // The array has one entry more than kModelCodeCount, and this last one marks a bad code.
  // Comparing with a std::string compares the text, not the pointers.
  EXPECT_EQ(GameSetup_ModelCodes()[kModelCodeCount], std::string("BAD!"));
  for (int i = 0; i < kModelCodeCount; ++i) EXPECT_LT(strlen(GameSetup_ModelCodes()[i]), 7u);
}

TEST_F(SetupStreamTest, RecordSizesForEveryKind) {
  struct Case { const char* what; std::vector<uint32_t> rec; int32_t size; };
  // Builds one text record; an empty head gives the plain form, otherwise head[0] is the car.
  // Finish is not called, so the end word is not part of the measured words.
  const auto text = [](int32_t code, std::vector<uint32_t> head, const char* t) {
    FEDataStream st;
    SetupStreamWriter sw(st);
    if (head.empty()) sw.Text(code, t);
    else sw.CarText(code, static_cast<int32_t>(head[0]), t);
    return st.words;
  };
  // Sizes are in words and include the code. Text is stored with its NUL and padded to whole
  // words: "abc" fills one word, "abcd" needs a second, and the eight letters for a car need three
  // after the code and the index, five in all. A list takes its count word plus one word for each
  // value.
  const Case cases[] = {
      {"integer", {17, 3}, 2},
      {"string of 3", text(271, {}, "abc"), 2},
      {"string of 4", text(271, {}, "abcd"), 3},
      {"empty string", text(271, {}, ""), 2},
      {"per-car string of 3", text(315, {4}, "abc"), 3},
      {"per-car string of 8", text(315, {4}, "abcdefgh"), 5},
      {"list of 0", {323, 0}, 2},
      {"list of 3", {323, 3, 1, 2, 3}, 5},
      {"per-car list of 0", {328, 8, 0}, 3},
      {"per-car list of 2", {328, 8, 2, 5, 6}, 5},
      {"binding", {338, 0x103}, 2},
      {"per-car integer", {543, 8, 11}, 3},
      {"unknown code past the table", {700, 1, 2}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(GameSetup_RecordSize(c.rec.data(), c.rec.size()), c.size) << c.what;
  EXPECT_TRUE(errors().empty());
}

TEST_F(SetupStreamTest, MalformedRecordsAreRefusedWithoutWritingPastAField) {
  // These three values sit directly behind fields that are written below, so a write running past
  // its field would change them.
  gGameSetup.linearTrack = 77;            // just after FE_PLAYER_FILENAME
  gGameSetup.widescreen = 55;             // just after PLAYLIST
  gGameSetup.cars[8].speechColour = 66;   // just after .LICENSE
  const std::vector<uint8_t> before = BlockBytes();

  struct Case { const char* what; std::vector<uint32_t> rec; };
  // Most rows fail on length: 0x41414141 is four letters with no zero byte, and a count of 5 is
  // followed by two values. The rows for cars 9, -1 and 12 are complete records, so the index
  // alone is at fault; the last one even carries a proper "ABC" with its NUL.
  const Case refused[] = {
      {"text without its NUL", {271, 0x41414141, 0x41414141}},
      {"list count past the end", {323, 5, 1, 2}},
      {"negative count", {323, 0xFFFFFFFF}},
      {"integer cut short", {17}},
      {"per-car integer cut short", {543, 3}},
      {"per-car list without its count", {328, 2}},
      {"car 9", {543, 9, 11}},
      {"car -1", {545, 0xFFFFFFFF, 1}},
      {"per-car string for car 12", {315, 12, 0x00434241}},
  };
  for (const Case& c : refused) {
    clear_errors();
    clear_warnings();
    EXPECT_FALSE(GameSetup_ApplyRecord(c.rec.data(), c.rec.size())) << c.what;
    EXPECT_FALSE(errors().empty()) << c.what;
  }
  EXPECT_EQ(BlockBytes(), before);
  // Each pass cleared the errors, so this looks at the message for car 12 alone.
  EXPECT_TRUE(error_contains("outside 0..8"));

  // Texts are cut to their field with a NUL; lists to the field's capacity.
  FEDataStream st;
  SetupStreamWriter w(st);
  w.Text(273, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  w.CarText(316, 8, std::string(200, 'L'));
  std::vector<int32_t> many(60);
  // The playlist holds 40 values, so 1039 is the last to fit; 1040 would land on widescreen.
  for (int i = 0; i < 60; ++i) many[i] = 1000 + i;
  w.List(323, many);
  w.Finish();
  clear_errors();
  clear_warnings();
  // The result is the number of records applied. Overlong values are shortened and still count,
  // unlike the malformed records above.
  EXPECT_EQ(GameSetup_ApplyStream(st.words.data(), st.words.size()), 3);
  // The field is 16 bytes wide: 15 letters and the NUL. The licence likewise keeps 63 of its 200
  // letters.
  EXPECT_EQ(std::string(gGameSetup.fePlayerFilename), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(gGameSetup.linearTrack, 77);
  EXPECT_EQ(std::string(gGameSetup.cars[8].license), std::string(63, 'L'));
  EXPECT_EQ(gGameSetup.cars[8].speechColour, 66);
  EXPECT_EQ(gGameSetup.playlist[39], 1039);
  EXPECT_EQ(gGameSetup.widescreen, 55);
}

TEST_F(SetupStreamTest, ApplyWritesExactlyTheDocumentedOffsets) {
  struct Int { const char* key; int32_t car; size_t offset; };
  // The race part takes 3236 bytes and each car 1408. Car 8 is the last, so a wrong car size shows
  // most here: its record runs from 14500 to 15908, the end of the block.
  const size_t car8 = 3236 + 8 * 1408;
  ASSERT_EQ(car8, 14500u);
  const Int ints[] = {
      {"FEGAME_TYPE", -1, 0}, {"NUM_LAPS", -1, 8}, {"COMM_MODE", -1, 28}, {"COPS", -1, 44},
      {"LOCAL_CAR", -1, 52}, {"REPLAY", -1, 60}, {"SGGE", -1, 80}, {"LINEAR_TRACK", -1, 172},
      {"LAPRECORDS8", -1, 236}, {"TOURNRACEINDEX", -1, 920}, {"TOURNAMENTRACEWINNINGS1", -1, 924},
      {"TOURNAMENTRACESAFEBONUSES10", -1, 1000}, {"TOURNAMENTRALLY", -1, 1020},
      {"FACTORYDRIVERFAILID3", -1, 1080}, {"FACTORYDRIVERMINRANK", -1, 1108},
      {"SPEECHNUMLOCATIONS", -1, 1112}, {"RAND_SEED", -1, 1612}, {"HOSTGAME", -1, 1656},
      {"VOICEOVERNET", -1, 1724}, {"CONFIGP1", -1, 1732}, {"J1MIN0", -1, 1888},
      {"J1MAX0", -1, 1920}, {"J1MAX1", -1, 1924}, {"J2MIN1", -1, 1956}, {"J2MAX0", -1, 1984},
      {"FFROADGRIPVOLUME0", -1, 2144}, {"SCENENUMBER", -1, 2200}, {"AMBIENTLEVEL", -1, 2248},
      {"NUMPLAYLISTSONGS", -1, 2256}, {"WIDESCREEN", -1, 2420}, {"SPECULAR", -1, 2428},
      {"CARDETAIL", -1, 2432}, {"TRIPLEBUFFER", -1, 2444}, {"NOMIP", -1, 2492},
      {"SKYOFF", -1, 2508}, {"SCREENLAYOUT", -1, 2512}, {"SPEEDOTOTALUNITS", -1, 2612},
      {"CHEAT", -1, 2620}, {"TAVERLIN", -1, 2632}, {"FENOUSELESSART", -1, 2680},
      {"NUMSMACKABLES", -1, 3220}, {"NUMOPPONENTRACECARS", -1, 3232},
      {".TYPE", 8, car8 + 0}, {".CLASS", 8, car8 + 8}, {".TRANSMISSION", 8, car8 + 12},
      {".ABS", 8, car8 + 36}, {".FINALRATIO", 8, car8 + 240}, {".REVERSERATIO", 8, car8 + 244},
      {".FIRSTRATIO", 8, car8 + 252}, {".SIXTHRATIO", 8, car8 + 272},
      {".SUSPENSIONTRAVEL", 8, car8 + 292}, {".SUSPENSIONSTIFFNESS", 8, car8 + 304},
      {".SHOCKRATE", 8, car8 + 308}, {".DRIVER", 8, car8 + 336},
      {".SKILLRANGEDEFAULT", 8, car8 + 368}, {".STARTINGPOS", 8, car8 + 372},
      {".BODYSTYLE", 8, car8 + 808}, {".CABRIODOWN", 8, car8 + 1292},
      {".PASSENGER", 8, car8 + 1312}, {".FEMULTIPLAYERCARID", 8, car8 + 1396},
      {".LOADINGAMOUNT", 8, car8 + 1404}, {".COLOUR", 0, 3236 + 16},
  };
  for (const Int& c : ints) {
    // Starting from zeros means that every nonzero byte found later came from this one record.
    GameSetup_ClearBlock();
    const int32_t code = Code(c.key);
    // A car of -1 marks a race key, whose record has no index word.
    std::vector<uint32_t> rec = c.car < 0 ? std::vector<uint32_t>{uint32_t(code), 0x81020304u}
                                          : std::vector<uint32_t>{uint32_t(code), uint32_t(c.car), 0x81020304u};
    ASSERT_TRUE(GameSetup_ApplyRecord(rec.data(), rec.size())) << c.key;
    const auto bytes = BlockBytes();
    // The four bytes of the value differ and none is zero, so a swapped order or a narrower store
    // would show. Exactly four nonzero bytes then prove that nothing else was touched.
    EXPECT_EQ(IntAt(bytes, c.offset), int32_t(0x81020304u)) << c.key;
    EXPECT_EQ(NonZero(bytes).size(), 4u) << c.key;
  }

  struct Text { const char* key; int32_t car; size_t offset; };
  const Text texts[] = {
      {"TRACK_NAME", -1, 92}, {"FE_PLAYER_FILENAME", -1, 156}, {"TRACKRECORDSNAME1", -1, 240},
      {"TRACKRECORDSCAR8", -1, 720}, {"SPEECHLOCATIONNAME19", -1, 1420}, {"DRIVER", -1, 1616},
      {"JOINGAME", -1, 1660}, {"USERNAME", -1, 1692}, {".DRIVERNAME", 8, car8 + 380},
      {".LICENSE", 8, car8 + 448}, {".SOUNDNAME", 8, car8 + 744},
      {".FEMULTIPLAYERCARNAME", 8, car8 + 1332},
  };
  for (const Text& c : texts) {
    GameSetup_ClearBlock();
    FEDataStream st;
    SetupStreamWriter w(st);
    if (c.car < 0) w.Text(Code(c.key), "Quay");
    else w.CarText(Code(c.key), c.car, "Quay");
    ASSERT_TRUE(GameSetup_ApplyRecord(st.words.data(), st.words.size())) << c.key;
    const auto bytes = BlockBytes();
    // Five bytes are compared so that the NUL is included; the explicit length keeps it in the
    // expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + c.offset), 5),
              std::string("Quay\0", 5)) << c.key;
    EXPECT_EQ(NonZero(bytes), (std::set<size_t>{c.offset, c.offset + 1, c.offset + 2, c.offset + 3}))
        << c.key;
  }

  struct List { const char* key; int32_t car; size_t offset; size_t capacity; };
  const List lists[] = {
      {"PLAYLIST", -1, 2260, 40}, {"SPEECHSTARTSLICE", -1, 1436, 20}, {"SPEECHENDSLICE", -1, 1516, 20},
      {".CAMERA", 8, car8 + 520, 4}, {".COLORCONFIG", 8, car8 + 536, 4},
      {".GEOMCONFIG", 8, car8 + 812, 120}, {".PARTINDEX", 8, car8 + 40, 20},
      {".PARTDAMAGE", 8, car8 + 120, 20}, {".DAMAGEZONES", 8, car8 + 200, 10},
  };
  for (const List& c : lists) {
    GameSetup_ClearBlock();
    std::vector<int32_t> values(c.capacity);
    // Repeats i + 1 in all four bytes, so no byte is zero and neighbours differ. The longest list
    // has 120 values and ends in 0x78787878, still without a carry between bytes.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(0x01010101u * (i + 1));
    FEDataStream st;
    SetupStreamWriter w(st);
    if (c.car < 0) w.List(Code(c.key), values);
    else w.CarList(Code(c.key), c.car, values);
    ASSERT_TRUE(GameSetup_ApplyRecord(st.words.data(), st.words.size())) << c.key;
    const auto bytes = BlockBytes();
    EXPECT_EQ(IntAt(bytes, c.offset), 0x01010101) << c.key;
    EXPECT_EQ(IntAt(bytes, c.offset + 4 * (c.capacity - 1)), int32_t(0x01010101u * c.capacity)) << c.key;
    const auto nz = NonZero(bytes);
    // The lowest and highest nonzero offsets must be the two ends of the field, so a list that
    // starts early or runs over is caught.
    EXPECT_EQ(*nz.begin(), c.offset) << c.key;
    EXPECT_EQ(*nz.rbegin(), c.offset + 4 * c.capacity - 1) << c.key;
  }
}

TEST_F(SetupStreamTest, KeysOutsideTheBlockAndKeysWithoutVariables) {
  FEDataStream st;
  SetupStreamWriter w(st);
  w.Int(Code("DEBUGMODE"), 3);
  w.Int(Code("FE"), 0);
  w.Int(Code("LOCKSIM"), 1);
  w.Int(Code("PRELOAD"), 1);
  w.Int(Code("TRACKLOCALEID0"), 2);
  w.Int(Code("TRACKDIRECTION0"), 1);
  w.Int(Code("TRACKTRAFFIC0"), 4);
  w.Int(Code("TRACKLAPS0"), 5);
  w.Text(Code("REPLAY_FILENAME"), "last.rpl");
  w.Int(Code("WASREPLAY"), 1);
  w.CarInt(Code("CAR"), 3, 9);
  w.Int(Code("VIDEO"), 7);
  w.Finish();
  // Read before the stream is applied, to show that DEBUGMODE changes the stored set-up mode and
  // not the one in use.
  const int32_t modeInForce = Error_GetMode();
  // All twelve records count as applied, WASREPLAY, CAR and VIDEO among them, though the block
  // stays empty.
  EXPECT_EQ(GameSetup_ApplyStream(st.words.data(), st.words.size()), 12);
  EXPECT_TRUE(NonZero(BlockBytes()).empty());
  EXPECT_EQ(Error_SetupMode(), 3);
  EXPECT_EQ(Error_GetMode(), modeInForce);  // applied at start-up, not on loading
  EXPECT_EQ(App_FrontendSwitch(), 0);
  EXPECT_EQ(RaceLoop_LockSim(), 1);
  EXPECT_STREQ(Replay_FileName(), "last.rpl");
  // A reference, not a copy: the checks after Init below rely on it to see the reset values.
  const SetupFrontendVars& fe = GameSetup_FrontendVars();
  EXPECT_EQ(fe.preload, 1);
  EXPECT_EQ(fe.trackLocaleId0, 2);
  EXPECT_EQ(fe.trackDirection0, 1);
  EXPECT_EQ(fe.trackTraffic0, 4);
  EXPECT_EQ(fe.trackLaps0, 5);

  // Init puts every one back to its default, each time it runs.
  for (int pass = 0; pass < 2; ++pass) {
    GameSetup_Init();
    EXPECT_EQ(Error_SetupMode(), 2) << pass;
    EXPECT_EQ(App_FrontendSwitch(), 1) << pass;
    EXPECT_EQ(RaceLoop_LockSim(), 0) << pass;
    EXPECT_EQ(Replay_FileName()[0], '\0') << pass;
    EXPECT_EQ(fe.preload, 0) << pass;
    EXPECT_EQ(fe.trackLocaleId0, 0) << pass;
    EXPECT_EQ(fe.trackDirection0, 0) << pass;
    EXPECT_EQ(fe.trackTraffic0, 0) << pass;
    EXPECT_EQ(fe.trackLaps0, 0) << pass;
    // Sets everything again, so that the second Init also has values to undo and its checks are
    // not met by the first reset.
    ASSERT_EQ(GameSetup_ApplyStream(st.words.data(), st.words.size()), 12);
  }
}

// RecordBind leaves its argument and the number of calls here for the test to read. The count has
// to be set to zero before use.
int32_t g_boundArgument;
int g_bindCalls;
void RecordBind(int32_t argument) {
  g_boundArgument = argument;
  ++g_bindCalls;
}

TEST_F(SetupStreamTest, BindingsAreStoredAndBoundByDeviceKind) {
  g_bindCalls = 0;
  GameSetup_SetDeviceOps(kDeviceAnalog, nullptr, RecordBind);
  // The low byte of a binding is the device kind and the upper 24 bits are its argument. This
  // gives 0xF1020301: kind 1, analog, with the top bit of the argument set.
  const uint32_t analog = 1u + (0xF1020304u & ~0xFFu);
  // Kind 3 is a key and 25 its scan code, the value of SC_P.
  const uint32_t key[] = {uint32_t(Code("I_PAUSE")), 3u + 25u * 256u};
  const uint32_t gas[] = {uint32_t(Code("C1_GAS")), analog};
  ASSERT_TRUE(GameSetup_ApplyRecord(key, 2));
  // Bindings are indexed by the key's code, so I_PAUSE is found at 502.
  EXPECT_EQ(InputBindings[502], int32_t(3 + 25 * 256));
  EXPECT_EQ(g_bindCalls, 0);  // Key has no bind operation
  ASSERT_TRUE(GameSetup_ApplyRecord(gas, 2));
  EXPECT_EQ(InputBindings[338], int32_t(analog));
  EXPECT_EQ(g_bindCalls, 1);
  // The shift has to be a signed one: 0xF1020301 becomes 0xFFF10203, where an unsigned shift would
  // give the positive 0x00F10203.
  EXPECT_EQ(g_boundArgument, int32_t(analog) >> 8);  // sign kept
  EXPECT_LT(g_boundArgument, 0);
  // A kind byte past the table is stored and bound to nothing.
  const uint32_t odd[] = {uint32_t(Code("PSX_START")), 0x1209u};
  ASSERT_TRUE(GameSetup_ApplyRecord(odd, 2));
  EXPECT_EQ(InputBindings[529], 0x1209);
  EXPECT_TRUE(NonZero(BlockBytes()).empty());
  // Clearing the block leaves the bindings.
  GameSetup_ClearBlock();
  EXPECT_EQ(InputBindings[338], int32_t(analog));
}

TEST_F(SetupStreamTest, AStreamWithABadRecordIsNotAppliedAtAll) {
  // The first two records are sound and the list claims 100 values with only two present. That
  // numLaps stays 0 shows that the whole stream is examined before the first record is applied.
  const std::vector<uint32_t> bad = {17, 3, 18, 2, 323, 100, 1, 2};
  EXPECT_EQ(GameSetup_ApplyStream(bad.data(), bad.size()), -1);
  EXPECT_EQ(gGameSetup.numLaps, 0);
  // Both records are complete here; only the closing zero word is absent, and that alone refuses
  // the stream.
  const std::vector<uint32_t> noEnd = {17, 3, 18, 2};
  EXPECT_EQ(GameSetup_ApplyStream(noEnd.data(), noEnd.size()), -1);
  EXPECT_TRUE(error_contains("no end word"));
  EXPECT_EQ(gGameSetup.skill, 0);
}

TEST_F(SetupStreamTest, StreamsAndTheBlockTravelAsLittleEndianBytes) {
  SetupStreamWriter w(s);
  w.Int(17, -2);
  w.CarText(315, 4, "Ana");
  w.Finish();
  ByteWriter out;
  GameSetup_StreamToBytes(s, out);
  // Code 315 is 0x13B, hence 0x3B, 1; -2 becomes 0xFE followed by three 0xFF. The text takes one
  // word with its NUL, and the last four zeros are the end word.
  const std::vector<uint8_t> expect = {17, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x3B, 1, 0, 0,
                                       4, 0, 0, 0, 'A', 'n', 'a', 0, 0, 0, 0, 0};
  EXPECT_EQ(out.buffer(), expect);
  ByteReader in(out.buffer().data(), out.size());
  FEDataStream back;
  ASSERT_TRUE(GameSetup_StreamFromBytes(in, out.size(), back));
  EXPECT_EQ(back.words, s.words);
  ByteReader odd(out.buffer().data(), out.size());
  // Seven bytes are not a whole number of words.
  EXPECT_FALSE(GameSetup_StreamFromBytes(odd, 7, back));

  // The block: 15908 bytes, texts as bytes, integers little-endian.
  gGameSetup.numLaps = 0x01020304;
  std::strcpy(gGameSetup.cars[8].driverName, "Tove");
  const auto bytes = BlockBytes();
  ASSERT_EQ(bytes.size(), kGameSetupBlockSize);
  // NUM_LAPS lies at offset 8, so the lowest byte, 4, comes first and the highest, 1, is at 11.
  EXPECT_EQ(bytes[8], 4);
  EXPECT_EQ(bytes[11], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[14500 + 380])), "Tove");
  GameSetupBlock copy{};
  ByteReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(GameSetup_ReadBlock(r, copy));
  // Compares the complete structure, so a field left out by either the writer or the reader shows
  // if it is nonzero.
  EXPECT_EQ(std::memcmp(&copy, &gGameSetup, sizeof copy), 0);
  ByteReader shortInput(bytes.data(), 100);
  EXPECT_FALSE(GameSetup_ReadBlock(shortInput, copy));
}

// The limit counts record words but not the end word. Two words and then three fill the five
// allowed, so the next record is refused as a whole, with no code left behind. Finish reports the
// loss by returning false but still adds the zero, which makes six words and leaves a stream that
// is properly ended.
TEST_F(SetupStreamTest, WriterStopsAtItsLimit) {
  SetupStreamWriter w(s, 5);
  EXPECT_TRUE(w.Int(17, 1));
  EXPECT_TRUE(w.CarInt(543, 0, 1));
  EXPECT_FALSE(w.Int(18, 1));
  EXPECT_TRUE(w.full());
  EXPECT_TRUE(warning_contains("full"));
  EXPECT_FALSE(w.Finish());
  EXPECT_EQ(s.words, (std::vector<uint32_t>{17, 1, 543, 0, 1, 0}));
}

}  // namespace
