// The program as a player starts it (headless, no frontend, LOCKSIM, dummy
// devices) on the sample data with one input damaged or one set-up value
// changed.  What the program goes on after is a printed warning and a race
// run to its end with exit status 0; what it cannot race is refused with its
// message and a non-zero exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "game/common/app/replay.h"
#include "game/common/app/setup_block.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/env_word.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The scripted controls hold the exit key from this poll on: a short race.
constexpr const char* kScript = "LOCKSIM=1 CONTROLSEED=3 CONTROLEXIT=24";

using testing_support::EnvWord;

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Writes the sample data into `dir`, with `feLines` added to its "fe.txt".
bool WriteFolder(const fs::path& dir, const std::string& feLines) {
  if (!testing_support::WriteSampleRaceFolder(dir.string())) return false;
  std::ofstream fe(dir / "fe.txt", std::ios::app);
  fe << "\nDRIVER = soft\nNUM_LAPS = 1\n" << feLines << "\n";
  return static_cast<bool>(fe);
}

// Runs the program in `dir` on the scripted controls, with the set-up
// words `words` (shell words) on its command line.
ProgramRun RunIn(const fs::path& dir, const std::string& words = "") {
  ProgramRun run;
  const EnvWord headless("CORVANE_HEADLESS", "1");
  const EnvWord sound("SND_DEVICE", "null");  // the sound library runs, with no device behind it
  const EnvWord config("XDG_CONFIG_HOME", (dir / "config").string());
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  run.status = testing_support::run_program("corvane", std::string(kScript) + " " + words, &run.out);
  fs::current_path(old);
  return run;
}

// One run over a fresh sample folder whose files `poke` changed first.
ProgramRun RunProgram(const std::function<bool(const fs::path&)>& poke, const std::string& feLines,
                      const std::string& words = "") {
  const testing_support::TempDir folder("warnrun");
  if (!WriteFolder(folder.path(), feLines) || (poke && !poke(folder.path()))) {
    ADD_FAILURE() << "the sample folder could not be made";
    return ProgramRun{};
  }
  return RunIn(folder.path(), words);
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Save(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

// Cuts a file to its first `keep` bytes.
std::function<bool(const fs::path&)> Cut(const std::string& name, size_t keep) {
  return [name, keep](const fs::path& dir) {
    std::vector<uint8_t> b = Bytes(dir / name);
    if (b.size() <= keep) return false;
    b.resize(keep);
    return Save(dir / name, b);
  };
}

std::function<bool(const fs::path&)> Remove(const std::string& name) {
  return [name](const fs::path& dir) { return fs::remove(dir / name); };
}

std::function<bool(const fs::path&)> Write(const std::string& name, const std::string& text) {
  return [name, text](const fs::path& dir) { return Save(dir / name, std::vector<uint8_t>(text.begin(), text.end())); };
}

// A replay the program recorded of the sample race, its frame data then
// overwritten from the first block on with bytes no block starts with.
bool MalformedReplay(const fs::path& dir) {
  const testing_support::TempDir folder("warnrec");
  if (!WriteFolder(folder.path(), "") || RunIn(folder.path()).status != 0) return false;
  std::vector<uint8_t> b = Bytes(folder / "save" / "replay.rpl");
  const size_t frames = kGameSetupBlockSize + 4;
  if (b.size() < frames + 64) return false;
  // A block is a plane of 8 raw bytes, then chunks whose first byte is their
  // length, at least 2: chunks of length 1 are malformed.
  for (size_t i = frames; i < frames + 64; ++i) b[i] = 1;
  return Save(dir / "save" / "damaged.rpl", b);
}

// A replay the program recorded of the sample race, saved as `name` with
// its set-up naming the track `track` or car 0's model `car` (when given):
// names from a file from anywhere.
std::function<bool(const fs::path&)> RenamedReplay(const std::string& name, const char* track, const char* car) {
  return [name, track, car](const fs::path& dir) {
    const testing_support::TempDir folder("warnrec");
    if (!WriteFolder(folder.path(), "") || RunIn(folder.path()).status != 0) return false;
    const std::vector<uint8_t> b = Bytes(folder / "save" / "replay.rpl");
    const auto image = std::make_unique<ReplayImage>();
    if (!Replay_ImageFromBytes(b.data(), b.size(), image.get())) return false;
    if (track) std::snprintf(image->setup.trackName, sizeof image->setup.trackName, "%s", track);
    if (car) std::snprintf(image->setup.cars[0].fileName, sizeof image->setup.cars[0].fileName, "%s", car);
    return Save(dir / "save" / name, Replay_ImageBytes(*image));
  };
}

// A replay the program recorded of the sample race, saved under each of
// the names.
std::function<bool(const fs::path&)> ReplayCopies(const std::vector<std::string>& names) {
  return [names](const fs::path& dir) {
    const testing_support::TempDir folder("warnrec");
    if (!WriteFolder(folder.path(), "") || RunIn(folder.path()).status != 0) return false;
    const std::vector<uint8_t> b = Bytes(folder / "save" / "replay.rpl");
    for (const std::string& name : names)
      if (!Save(dir / "save" / name, b)) return false;
    return true;
  };
}

// True when a printed line starts with "Warning: " and holds `text`.
bool WarningPrinted(const std::string& out, const std::string& text) {
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind("Warning: ", 0) == 0 && line.find(text) != std::string::npos) return true;
    at = end + 1;
  }
  return false;
}

// A replay name of 64 characters, and that name cut to 63.
#define LONG_REPLAY "race_of_sunday_the_second_with_a_name_too_long_for_a_file_na.rpl"
#define LONG_REPLAY_CUT "race_of_sunday_the_second_with_a_name_too_long_for_a_file_na.rp"

struct Row {
  const char* name;
  std::function<bool(const fs::path&)> poke;
  std::string feLines;
  const char* warning;  // on a line that starts "Warning: "
  const char* printed = "";  // a further line the program prints
  const char* notPrinted = nullptr;  // text no line of the program holds
  const char* words = "";  // set-up words on the command line (shell words)
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ProgramWarningTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramWarningTest, RaceRunsToItsEndAndTheWarningIsPrinted) {
  const Row& row = GetParam();
  const ProgramRun run = RunProgram(row.poke, row.feLines, row.words);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(WarningPrinted(run.out, row.warning)) << row.warning << "\n" << run.out;
  EXPECT_NE(run.out.find(row.printed), std::string::npos) << row.printed << "\n" << run.out;
  if (row.notPrinted) {
    EXPECT_EQ(run.out.find(row.notPrinted), std::string::npos) << row.notPrinted << "\n" << run.out;
  }
  // The race ran (the exit key ended it) and the program shut down after it.
  EXPECT_NE(run.out.find("Race run ended at tick"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Sim De-init Done"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("terminate execution"), std::string::npos) << run.out;
}

const Row kRows[] = {
    {"NoRacingLine", Remove("tracks/stadium0.lsp"), "", "AIDataRecord_LineSpeed_t::Load - no racing line"},
    {"ShortRacingLine", Cut("tracks/stadium0.lsp", 6), "", "AIDataRecord_LineSpeed_t::Load - no racing line"},
    {"NoPersonalities", Remove("ai/prsonal.bin"), "", "\"prsonal.bin\" is missing"},
    {"NoScripts", Remove("ai/scripts.bin"), "", "\"scripts.bin\" is missing"},
    // A race against one opponent reads the head-to-head glue; other races
    // read "glue.bin" (here a pursuit whose other car is a cop).
    {"NoHeadToHeadGlue", Remove("ai/hhglue.bin"), "", "\"hhglue.bin\" is missing"},
    {"NoGlue", Remove("ai/glue.bin"), "RACE_TYPE = 1\nCAR[1].CLASS = 8\n", "\"glue.bin\" is missing"},
    {"NoTuning", Remove("ai/tuning.bin"), "", "\"tuning.bin\" is missing"},
    {"NegativePersonality", nullptr, "CAR[1].PERSONALITY = -2\n", "car 1 has .PERSONALITY -2; personality 0 is used"},
    {"ShortReplay", Write("save/short.rpl", "0123456789"), "REPLAY = 2\nREPLAY_FILENAME = short.rpl\n",
     "Replay_Load - the file has 10 bytes"},
    {"MalformedReplay", MalformedReplay, "REPLAY = 2\nREPLAY_FILENAME = damaged.rpl\n",
     "the frame data is malformed"},
    {"ReplayNameOutsideTheSaveFolder", nullptr, "REPLAY = 2\nREPLAY_FILENAME = ../x\n",
     "REPLAY_FILENAME \"../x\" is not a plain file name"},
    // A name with a space or a tab, in fe.txt or on the command line, is
    // refused as it was given, never played as another name (the name
    // without them, or cut at them): the replays of those names are there.
    {"ReplayNameWithASpace", ReplayCopies({"my", "my.rpl", "myrace.rpl"}),
     "REPLAY = 2\nREPLAY_FILENAME = my race.rpl\n",
     "REPLAY_FILENAME \"my race.rpl\" is not a plain file name (letters, digits, '_', '-' and '.'); replay.rpl is "
     "tried in its place",
     "", "File Loaded"},
    {"ReplayNameWithATab", ReplayCopies({"my", "my.rpl", "myrace.rpl"}), "REPLAY = 2\nREPLAY_FILENAME = my\trace.rpl\n",
     "REPLAY_FILENAME \"my\\x09race.rpl\" is not a plain file name", "", "File Loaded"},
    {"ReplayNameWithASpaceOnTheCommandLine", ReplayCopies({"my", "my.rpl", "myrace.rpl"}), "",
     "REPLAY_FILENAME \"my race.rpl\" is not a plain file name", "", "File Loaded",
     "REPLAY=2 REPLAY_FILENAME='my race.rpl'"},
    {"ReplayNameWithATabOnTheCommandLine", ReplayCopies({"my", "my.rpl", "myrace.rpl"}), "",
     "REPLAY_FILENAME \"my\\x09race.rpl\" is not a plain file name", "", "File Loaded",
     "REPLAY=2 \"REPLAY_FILENAME=my$(printf '\\t')race.rpl\""},
    // A long name is the file's whole name: no other replay plays unsaid.
    {"ReplayOfALongNameThatIsMissing", nullptr, "REPLAY = 2\nREPLAY_FILENAME = race_of_sunday_2.rpl\n",
     "the replay \"race_of_sunday_2.rpl\" cannot be read"},
    // A name longer than a file name may be is refused whole: never cut to
    // the name of another replay there (that one is a good replay).
    {"ReplayNameLongerThanAFileName", RenamedReplay(LONG_REPLAY_CUT, nullptr, nullptr),
     "REPLAY = 2\nREPLAY_FILENAME = " LONG_REPLAY "\n",
     "REPLAY_FILENAME \"" LONG_REPLAY "\" is longer than 63 characters", "", LONG_REPLAY_CUT " File Loaded"},
    // Replays whose race is not installed here: refused before the race
    // (the race runs as set up), never the error box.
    {"ReplayTrackNotInstalled", RenamedReplay("notrack.rpl", "nosuchtrack", nullptr),
     "REPLAY = 2\nREPLAY_FILENAME = notrack.rpl\n", "the replay's track \"nosuchtrack\" is not installed",
     "The replay cannot be played: its track \"nosuchtrack\" is not installed"},
    {"ReplayTrackOutsideTheDataFolder", RenamedReplay("climb.rpl", "../../../../etc/hosts", nullptr),
     "REPLAY = 2\nREPLAY_FILENAME = climb.rpl\n", "the replay's track \"../../../../etc/hosts\" is not installed"},
    {"ReplayCarNotInstalled", RenamedReplay("nocar.rpl", nullptr, "nosuchcar"),
     "REPLAY = 2\nREPLAY_FILENAME = nocar.rpl\n", "the replay's car 0 \"nosuchcar\" is not installed"},
    {"ReplayCarOutsideTheDataFolder", RenamedReplay("passwd.rpl", nullptr, "/etc/passwd"),
     "REPLAY = 2\nREPLAY_FILENAME = passwd.rpl\n", "the replay's car 0 \"/etc/passwd\" is not installed"},
    {"DriverNameUnfitForTheLayoutFile", nullptr, "CAR[0].DRIVERNAME = Dr: Who\n",
     "player name unfit for a file name; default layout used"},
    {"EmptyLayoutFile", Write("save/XXhud1XX.hud", ""), "", "HudLayout_AppendForDisplay - no template for layout 0"},
    {"BadHudFont", Cut("hud/hudfont1", 40), "", "FONT_create - damaged font data"},
    {"BadHudSheet", Cut("hud/tach.fsh", 40), "", "HudSheet_Inspect - image 0 missing or outside the sheet"},
    {"BadHudTextTable", Cut("hud/hud.loc", 20), "", "LOC_open"},
    {"DamagedSoundBankKeepsItsTag", Cut("sound/SND_coll.bnk", 24), "", "SNDbankadd - BAD BANK IMAGE",
     "DID NOT ADD 'SND_coll.bnk'"},
    // The loading screen's backdrop: drawn as nothing when its picture is gone.
    {"NoEraBackdrop", Remove("art/era0.fsh"), "", "DataPath_LoadShapeFile - UNABLE TO LOAD FILE"},
    {"ClampedTuningValue", nullptr, "CAR[0].FRONTDOWNFORCE = 100000,0\n", "after parts and tuning is outside"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramWarningTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// Set-ups that would race nothing, or nothing that ends: refused before the
// race with a message and a non-zero exit status.
TEST(ProgramRefusalTest, SetUpsThatCannotBeRacedExitWithTheirMessage) {
  const struct {
    const char* feLines;
    const char* message;
  } cases[] = {
      {"NUMCARS = 0\n", "NUMCARS 0: a race needs at least one car"},
      {"FEGAME_TYPE = 3\n", "FEGAME_TYPE 3 is a network race: set HOSTGAME or JOINGAME"},
      {"COMM_MODE = 7\n", "COMM_MODE 7 is not a mode"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(nullptr, c.feLines);
    EXPECT_NE(run.status, 0) << c.feLines << run.out;
    EXPECT_NE(run.status, -1) << c.feLines << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.feLines << run.out;
    EXPECT_EQ(run.out.find("Race run ended at tick"), std::string::npos) << c.feLines << run.out;
  }
}

}  // namespace
