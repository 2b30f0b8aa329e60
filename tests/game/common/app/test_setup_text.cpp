/*
 * Checks the way from setup text to setup words and back: lines of a text file and words of a
 * command line become records in an FEDataStream, and GameSetup_WriteText turns a stream into text
 * again. A record starts with the key's code, followed by a value or a counted list, with a car
 * number in front for per-car keys; text is packed four characters to a word. The fixture starts
 * and ends the setup module around each of its tests and points the data paths at a temporary
 * folder, where the parser finds the files written by Write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "game/common/app/app_main.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/app/setup_text.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/save_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::clear_errors;
using testing_support::clear_warnings;
using testing_support::error_contains;
using testing_support::warning_contains;
using testing_support::errors;

namespace {

class SetupTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSetup_Init();
    clear_errors();
    clear_warnings();
    dir_ = tmp_.path();
    DataPaths_SetRoots((dir_.string() + "/").c_str(), "");
  }
  void TearDown() override {
    DataPaths_Shutdown();
    GameSetup_Shutdown();
  }
  // Binary mode keeps line ends exactly as given, which the \r\n cases need. The folder is made
  // first because names such as sub/second.txt carry one, and the temporary stream closes the file
  // before a parser opens it.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // The records (without the end word) a text file gives.
  std::vector<uint32_t> FromFile(const std::string& text) {
    Write("case.txt", text);
    FEDataStream s;
    SetupStreamWriter w(s);
    GameSetup_ParseFile("case.txt", w);
    return s.words;
  }
  std::vector<uint32_t> FromArgs(std::vector<const char*> words) {
    FEDataStream s;
    SetupStreamWriter w(s);
    GameSetup_ParseArgs(static_cast<int>(words.size()), words.data(), w);
    return s.words;
  }
  testing_support::TempDir tmp_{"setuptext"};
  fs::path dir_;
};

using Words = std::vector<uint32_t>;

// Wraps a negative value to its 32-bit word, -2 to 0xFFFFFFFE. A bare negative constant in a
// braced Words list would be a narrowing error.
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }

TEST(SetupText, ParseNumber) {
  // Commas combine parts into one number: two parts give first * 65536 + second, and 1,0,2,3 gives
  // 1048576 + 2 * 256 + 3 = 1049091. Plain numbers wrap to 32 bits, an unknown name gives 0, and
  // of two numbers split by a blank the last one counts.
  const std::pair<const char*, int32_t> cases[] = {
      {"0x10", 16}, {"-2", -2}, {"network", 4}, {"NETWORK", 4}, {"auto", 1}, {"AI", 2},
      {"0xfF", 255}, {"3,5", 3 * 65536 + 5}, {"1,0,2,3", 1048576 + 2 * 256 + 3},
      {"SC_P", 25}, {"nosuchsymbol", 0}, {"12abc", 12}, {"", 0},
      {"4294967295", -1}, {"4294967296", 0}, {"-2147483648", INT32_MIN},
      {"0x80000000", INT32_MIN}, {"-1,0,0,0", -1048576}, {"7 8", 8},
  };
  for (const auto& [text, v] : cases) EXPECT_EQ(GameSetup_ParseNumber(text), v) << text;
}

TEST(SetupText, ReadToken) {
  std::string out;
  std::string_view cursor = " Ana log ,\t1, 2\r\nrest";
  // The token loses its blanks, inner ones too, and the cursor moves beyond the delimiter, so the
  // next call starts at the tab before 1.
  EXPECT_EQ(GameSetup_ReadToken(cursor, ',', 63, out), 6u);
  EXPECT_EQ(out, "Analog");
  EXPECT_EQ(GameSetup_ReadToken(cursor, '\n', 3, out), 3u);  // cut, rest of line dropped
  EXPECT_EQ(out, "1,2");
  EXPECT_EQ(cursor, "rest");
  std::string_view onDelimiter = ",x";
  EXPECT_EQ(GameSetup_ReadToken(onDelimiter, ',', 63, out), 0u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(onDelimiter, "x");
}

TEST_F(SetupTextTest, LinesGiveRecords) {
  // A binding word holds its kind in the low byte (Joystick 0, Analog 1, Button 2, Key 3) and the
  // combined number above it, hence the * 256. The parts 1, 0, 2, 3 so land at bits 28, 24, 16 and
  // 8.
  const Words analogWord{338, U(1 + (1048576 + 2 * 256 + 3) * 256)};
  struct Case { const char* line; Words rec; };
  // Car ranges are cut to cars 0 to 8: 7 to 12 gives two records and car 9 gives none. Lists carry
  // a count before their items, and 3,,5 counts two because the empty item is skipped. Text is
  // stored low byte first with a closing zero: the track name is cut to 15 characters and fills
  // four words, while the 20 characters of race_of_sunday_2.rpl need a sixth word just for the
  // zero.
  const Case cases[] = {
      {"NUM_LAPS = 0x10\n", {17, 16}},
      {"SKILL = -2\n", {18, U(-2)}},
      {"COMM_MODE = network\n", {19, 4}},
      {"  num_laps\t=\t3 \r\n", {17, 3}},
      {"CAR[7 to 12].CLASS = AI\n", {544, 7, 2, 544, 8, 2}},
      {"CAR[2].TRANSMISSION = auto\n", {545, 2, 1}},
      {"CAR[-3 TO 1].COLOUR = 5\n", {549, 0, 5, 549, 1, 5}},
      {"CAR[9].COLOUR = 5\n", {}},
      {"CAR[0].TYPE = cvr2\n", {543, 0, 35}},
      {"CAR[0].TYPE = 11\n", {543, 0, 11}},
      {"CAR[1].CAMERA = 1, 2\n", {328, 1, 2, 1, 2}},
      {"CAR[3].DRIVERNAME = Ana Lund\n", {315, 3, 0x4C616E41, 0x00646E75}},
      {"C1_GAS = Analog, 1, 0, 2, 3\n", analogWord},
      {"I_PAUSE = Key, SC_P\n", {502, 3 + 25 * 256}},
      {"I_PAUSE = Joystick, 7\n", {502, 7 * 256}},
      {"C2_BRAKE = Button, 1, 4\n", {419, 2 + (65536 + 4) * 256}},
      {"PLAYLIST = 3,,5\n", {323, 2, 3, 5}},
      {"PLAYLIST =\n", {323, 0}},
      {"TRACK_NAME = abcdefghijklmnopqrst\n", {271, 0x64636261, 0x68676665, 0x6C6B6A69, 0x006F6E6D}},
      // A file name keeps every character: cut, it would name another file.
      {"REPLAY_FILENAME = race_of_sunday_2.rpl\n",
       {272, 0x65636172, 0x5F666F5F, 0x646E7573, 0x325F7961, 0x6C70722E, 0x00000000}},
      // Its blanks and tabs inside too: the name is then refused whole.
      {"REPLAY_FILENAME =  my race.rpl \r\n", {272, 0x7220796D, 0x2E656361, 0x006C7072}},
      {"REPLAY_FILENAME = my\trace.rpl\n", {272, 0x7209796D, 0x2E656361, 0x006C7072}},
      {"FE = 0\n", {}},
      {"# NUM_LAPS = 3\n", {}},
      {"NUM_LAPS = 3 # three laps\n", {17, 3}},
      {"NOSUCHKEY = 3\n", {}},
      {"plain words only\n", {}},
      {"WASREPLAY = 1\n", {49, 1}},
  };
  for (const Case& c : cases) {
    // FE gives no record but changes this switch, so it is put back to 1 before each line. The
    // table's last line is not FE, so the 0 checked after the loop comes from the parse just
    // before that check.
    App_FrontendSwitch() = 1;
    EXPECT_EQ(FromFile(c.line), c.rec) << c.line;
  }
  EXPECT_EQ(FromFile("FE = 0\n"), Words{});
  EXPECT_EQ(App_FrontendSwitch(), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(SetupTextTest, CommandLineWordsAreAssignmentsWithoutComments) {
  // The separate words SKILL, = and 2 are no assignment, so SKILL gets no record and NUM_LAPS
  // still reads 3.
  EXPECT_EQ(FromArgs({"corvane", "NUM_LAPS=3", "SKILL", "=", "2", "CAR[1].ABS=1", "#SKILL=4"}),
            (Words{17, 3, 570, 1, 1}));  // "#SKILL" is an unknown key name here
  // The command line was split at its blanks: a word that sets nothing is
  // the rest of the value before it, as on a line of fe.txt.
  EXPECT_EQ(FromArgs({"corvane", "REPLAY_FILENAME=my", "race.rpl", "NUM_LAPS=3"}),
            (Words{272, 0x7220796D, 0x2E656361, 0x006C7072, 17, 3}));
}

TEST_F(SetupTextTest, MisplacedPerCarKeysAreRejectedWithAMessage) {
  EXPECT_EQ(FromFile(".TRANSMISSION = 1\nNUM_LAPS = 4\n"), (Words{17, 4}));
  EXPECT_TRUE(error_contains(".TRANSMISSION is a per-car key"));
  clear_errors();
  clear_warnings();
  // Three misplaced lines each leave a message and no record, and parsing goes on to the good line
  // after them.
  EXPECT_EQ(FromFile("CAR[1].NUM_LAPS = 2\nCAR = 3\nNUM_LAPS[2] = 1\nSKILL = 1\n"), (Words{18, 1}));
  EXPECT_TRUE(error_contains("NUM_LAPS is not a per-car key"));
  EXPECT_TRUE(error_contains("CAR needs a car range"));
  EXPECT_TRUE(error_contains("only CAR takes a car range"));
}

TEST_F(SetupTextTest, IncludesNestAndACycleStopsWithAMessage) {
  // An include is written as @name or IMPORT = name, and the ending .txt may be left out. The
  // included records stand where the include line was, so SKILL follows those of both nested
  // files. A missing file raises no error.
  Write("fe.txt", "NUM_LAPS = 1\n@ first\nSKILL = 9\n");
  Write("first.txt", "COPS = 2\nIMPORT = sub/second.txt\n");
  Write("sub/second.txt", "FOG = 3\n@missing\n");
  FEDataStream s = GameSetup_BuildStream(0, nullptr);
  EXPECT_EQ(s.words, (Words{17, 1, 21, 2, 31, 3, 18, 9, 0}));
  EXPECT_TRUE(errors().empty());

  Write("fe.txt", "NUM_LAPS = 1\n@loop\n");
  Write("loop.txt", "COPS = 2\n@back\n");
  // loop.txt is still being read when back.txt asks for it, so that include is refused with a
  // warning and reading goes on with SKILL = 4.
  Write("back.txt", "FOG = 3\n@loop\nSKILL = 4\n");
  s = GameSetup_BuildStream(0, nullptr);
  EXPECT_EQ(s.words, (Words{17, 1, 21, 2, 31, 3, 18, 4, 0}));
  EXPECT_TRUE(warning_contains("include cycle"));

  clear_errors();
  clear_warnings();
  Write("fe.txt", "@self\n");
  Write("self.txt", "NUM_LAPS = 1\n@self\n");
  s = GameSetup_BuildStream(0, nullptr);
  EXPECT_EQ(s.words, (Words{17, 1, 0}));
  EXPECT_TRUE(warning_contains("include cycle"));
}

TEST_F(SetupTextTest, IncludesStayInsideTheDataFolders) {
  Write("inner/fe.txt", "");
  // A real file just outside the root set below: if an include reached it, its NUM_LAPS record
  // would turn up in the stream.
  std::ofstream(dir_ / "outside.txt") << "NUM_LAPS = 7\n";
  DataPaths_SetRoots(((dir_ / "inner").string() + "/").c_str(), "");
  std::error_code ec;
  fs::create_symlink(dir_ / "outside.txt", dir_ / "inner" / "link.txt", ec);
  const std::string abs = "IMPORT = " + (dir_ / "outside.txt").string() + "\n";
  // Tries a parent path, an absolute path, a parent path with backslashes, and a link inside the
  // folder whose target lies outside.
  Write("inner/case.txt", "@../outside\nIMPORT = /etc/passwd\n@sub\\..\\..\\outside\n@link\n");
  FEDataStream s;
  SetupStreamWriter w(s);
  GameSetup_ParseFile("case.txt", w);
  EXPECT_TRUE(s.words.empty());
  EXPECT_TRUE(error_contains("only names inside the data folders"));
  if (!ec) {
    EXPECT_TRUE(error_contains("leads outside its data folder"));
  }
}

// The installation folder first, then the CD root; a file on the CD may
// not lead outside the CD root either.
TEST_F(SetupTextTest, IncludesComeFromTheInstallFolderThenTheCd) {
  // both.txt exists under the two roots with different values, so NUM_LAPS = 1 in the stream shows
  // which one was taken.
  Write("install/fe.txt", "@both\n@cdonly\n@cdlink\n");
  Write("install/both.txt", "NUM_LAPS = 1\n");
  Write("cd/both.txt", "NUM_LAPS = 9\n");
  Write("cd/cdonly.txt", "SKILL = 2\n");
  std::ofstream(dir_ / "outside.txt") << "COPS = 7\n";
  std::error_code ec;
  fs::create_symlink(dir_ / "outside.txt", dir_ / "cd" / "cdlink.txt", ec);
  DataPaths_SetRoots(((dir_ / "install").string() + "/").c_str(),
                     ((dir_ / "cd").string() + "/").c_str());
  FEDataStream s = GameSetup_BuildStream(0, nullptr);
  EXPECT_EQ(s.words, (Words{17, 1, 18, 2, 0}));
  if (!ec) {
    EXPECT_TRUE(error_contains("cdlink.txt leads outside its data folder"));
  }
}

TEST_F(SetupTextTest, LaterValuesWinAndOrderIsKept) {
  Write("fe.txt", "SKILL = 1\nCAR[1].CLASS = 1\nNUM_LAPS = 5\nCAR[2].CLASS = 2\n");
  const char* argv[] = {"corvane", "SKILL=2", "CAR[1].CLASS=4"};
  FEDataStream s = GameSetup_BuildStream(3, argv);
  // Records of fe.txt come first and those of the command line after them, so dropping earlier
  // duplicates lets the command line win. For per-car keys the car counts too: 544 for car 1 keeps
  // its last value 4, while 544 for car 2 stays.
  EXPECT_EQ(s.words, (Words{18, 1, 544, 1, 1, 17, 5, 544, 2, 2, 18, 2, 544, 1, 4, 0}));
  GameSetup_RemoveDuplicates(s);
  EXPECT_EQ(s.words, (Words{17, 5, 544, 2, 2, 18, 2, 544, 1, 4, 0}));
}

// One record of every key that the text can carry, with values that use
// every bit of the words (every Analog axis, negative numbers, empty lists).
FEDataStream EveryKindStream() {
  FEDataStream s;
  SetupStreamWriter w(s);
  std::mt19937 rng(1234);
  int n = 0;
  for (const SetupKey* k = GameSetup_KeyTable(); k->code; ++k, ++n) {
    const int32_t code = k->code;
    if (code == 1 || code == 7) continue;  // IMPORT and FE give no records
    const int32_t car = n % 9;
    const int32_t v = static_cast<int32_t>(rng());
    const std::string text = "t" + std::to_string(code) + "_" + std::string(n % 10, 'x');
    std::vector<int32_t> list;
    // Zero to four items, shifted right by 0, 7, 14 and 21 bits, so that lists mix long and short
    // numbers.
    for (int i = 0; i < n % 5; ++i) list.push_back(static_cast<int32_t>(rng()) >> (i * 7));
    switch (GameSetup_KindOfCode(code)) {
      case SetupKind::Integer: w.Int(code, v); break;
      case SetupKind::String: w.Text(code, text.substr(0, 15)); break;
      case SetupKind::CarString: w.CarText(code, car, text.substr(0, 15)); break;
      case SetupKind::IntList: w.List(code, list); break;
      case SetupKind::CarIntList: w.CarList(code, car, list); break;
      case SetupKind::CarInteger: w.CarInt(code, car, v); break;
      case SetupKind::Binding: {
        // Every kind word, named kinds and kinds without a name (6..255).
        const uint32_t kind = static_cast<uint32_t>(n % 256);
        w.Binding(code, static_cast<int32_t>((static_cast<uint32_t>(v) & ~0xFFu) | kind));
        break;
      }
    }
  }
  // Every Analog axis and a key with a symbol name.
  for (uint32_t axis = 0; axis < 8; ++axis)
    w.Binding(338, static_cast<int32_t>((3u << 28) | (axis << 24) | (20u << 16) | (240u << 8) | 1u));
  w.Binding(338, static_cast<int32_t>(0xF7FFFF01u));  // device -1, bit 27 set
  w.Binding(502, 3 + 25 * 256);
  w.List(323, {});
  w.CarList(330, 8, std::vector<int32_t>(120, INT32_MIN));
  w.Finish();
  return s;
}

TEST_F(SetupTextTest, FeOutReadsBackToTheSameStream) {
  const FEDataStream s = EveryKindStream();
  const std::string out = (dir_ / "fe_out.txt").string();
  ASSERT_TRUE(GameSetup_WriteText(s, out));
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  // The written text closes with a zero byte, and the parse below has to take it without an error
  // or an extra record.
  EXPECT_EQ(text.back(), '\0');
  EXPECT_NE(text.find("c1_gas = Analog, 3, 7, 20, 240\n"), std::string::npos);
  EXPECT_NE(text.find("i_pause = Key, SC_P\n"), std::string::npos);
  EXPECT_NE(text.find("playlist =\n"), std::string::npos);

  FEDataStream back;
  SetupStreamWriter w(back);
  GameSetup_ParseFile("fe_out.txt", w);
  // GameSetup_ParseFile adds no end word. The first stream was finished too, so this one must be
  // before the sizes can match.
  w.Finish();
  EXPECT_TRUE(errors().empty());
  ASSERT_EQ(back.words.size(), s.words.size());
  EXPECT_EQ(back.words, s.words);
}

TEST_F(SetupTextTest, FormatRecordLines) {
  struct Case { Words rec; const char* line; };
  // 25 prints as SC_P after Key but stays 25 after kind 6, which has no name. In 255 - 3 * 256 the
  // low byte is 255 and the signed rest is -3. Pov has a signed part in the top byte and 16 bits
  // below it, so 0x1234 prints as 4660.
  const Case cases[] = {
      {{17, U(-3)}, "num_laps = -3\n"},
      {{545, 2, 1}, "car[2].transmission = 1\n"},
      {{328, 8, 2, 4, 5}, "car[8].camera = 4, 5\n"},
      {{333, 1, 0}, "car[1].damagezones =\n"},
      {{338, 1 + (1048576 + 2 * 256 + 3) * 256}, "c1_gas = Analog, 1, 0, 2, 3\n"},
      {{502, 3 + 25 * 256}, "i_pause = Key, SC_P\n"},
      {{502, 4 + 200 * 256}, "i_pause = Intface, 200\n"},
      {{502, 6 + 25 * 256}, "i_pause = 6, 25\n"},
      {{502, static_cast<uint32_t>(255 - 3 * 256)}, "i_pause = 255, -3\n"},
      {{419, 5 + (U(-2) << 24) + 0x1234 * 256}, "c2_brake = Pov, -2, 4660\n"},
      {{2, 5}, "UNDEFINED[2] = 5\n"},
      {{700, 3, 4}, "car[3].UNDEFINED[700] = 4\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Just a pointer is passed, so the length must come from the record itself: the code gives the
    // layout, and a list's count word the number of items.
    GameSetup_FormatRecord(c.rec.data(), out);
    EXPECT_EQ(out, c.line);
  }
}

TEST_F(SetupTextTest, WriteTextReportsAnUnwritableFile) {
  FEDataStream s;
  s.words = {17, 3, 0};
  EXPECT_FALSE(GameSetup_WriteText(s, (dir_ / "no" / "such" / "fe_out.txt").string()));
  EXPECT_TRUE(testing_support::warning_contains("GameSetup_WriteText"));
  EXPECT_FALSE(error_contains("GameSetup_WriteText"));
  // The failure is kept for the frontend to tell (taken here, so that no
  // later test's page is covered by the message).
  SaveFileFailure failure;
  ASSERT_TRUE(SAVEFILE_takefailure(&failure));
  EXPECT_EQ(failure.file, "fe_out.txt");
}

// Needs the built setupdump program. The shell changes into the test's folder first, because -root
// . and the fe_out.txt read below both depend on the working directory.
TEST(SetupDump, PrintsTheStreamAndWritesFeOut) {
  const testing_support::TempDir tmp("setupdump");
  const fs::path dir = tmp.path();
  std::ofstream(dir / "fe.txt") << "NUM_LAPS = 3\nCAR[8].TRANSMISSION = auto\nI_PAUSE = Key, SC_P\n";
  const std::string cmd = "cd '" + dir.string() + "' && " CORVANE_BINARY_DIR "/setupdump -root . "
                          "SKILL=2 TRACK_NAME=Harbour > out.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream printed(dir / "out.txt");
  const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("NUM_LAPS = 3"), std::string::npos) << text;
  EXPECT_NE(text.find("car 8 .TRANSMISSION = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("I_PAUSE = Key 25"), std::string::npos) << text;
  EXPECT_NE(text.find("TRACK_NAME = \"Harbour\""), std::string::npos) << text;
  std::ifstream feOut(dir / "fe_out.txt");
  const std::string out((std::istreambuf_iterator<char>(feOut)), std::istreambuf_iterator<char>());
  EXPECT_NE(out.find("skill = 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("car[8].transmission = 1\n"), std::string::npos) << out;
}

}  // namespace
