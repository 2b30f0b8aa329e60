// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, creating a profile where nothing can be saved: a
// read-only save folder, and a disk that takes no more bytes.  The game goes
// on (the name page stays, the script runs to its end, exit status 0, no
// error box), each file that could not be saved is a printed warning, the
// player is shown which file could not be saved and why, no temporary file
// is left, and every file of the save folder is as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "tests/common/denied_writes.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/fe_text_writer.h"

namespace fs = std::filesystem;

namespace {

std::string English(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

// Every file of the folder with its size and a hash of its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    out[e.path().filename().string()] =
        std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return out;
}

struct Row {
  const char* name;
  bool readOnly;  // else the disk is full
  int error;      // what the saves meet
  // The first file the start-up could not save: the settings (outside the
  // save folder, on the same full disk) or the records' working copy.
  const char* firstAtStart;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"AReadOnlySaveFolder", true, EACCES, "vlx5.trk"},
    {"AFullDisk", false, EFBIG, "values.reg"},  // a file size limit of 0: no file takes a byte
};

class ProgramSavesTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramSavesTest, CreatingAProfileWhereNothingCanBeSavedGoesOn) {
  const Row& row = GetParam();
  std::string wrapper;
  if (row.readOnly && !testing_support::ProgramWithoutModeOverrides(&wrapper))
    GTEST_SKIP() << "running as root without setpriv: a folder's mode cannot bind the program";
  const testing_support::TempDir folder("savesrun");
  const fs::path dir = folder.path(), save = dir / "save";
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  // The player is told at the start (the records' working copy and the
  // default profile are saved there), then when the creation fails (the
  // name's HUD layouts first): each message names the first file that
  // could not be saved, and is answered.
  auto told = [&row](const std::string& file) {
    return "The file " + file + " could not be saved (" + std::strerror(row.error) +
           "). Other files could not be saved either. Files saved before are kept as they were.";
  };
  std::ofstream(dir / "menus.fes") << "answer " << told(row.firstAtStart) << "\n"
                                   << "page selectname\ntext UserList.NameInput Tester\n"
                                   << "click ID_CREATEPLAYEROKBUTTON\nanswer " << English(805) << " "
                                   << told("XXhud1XX.hud") << "\npage selectname\nquit\n";
  std::ofstream(save / "notes.txt") << "an earlier file of the save folder";
  const auto before = Files(save);
  ASSERT_TRUE(before.count("XXhud1XX.hud"));
  testing_support::ProgramFolder in(dir);
  std::string out;
  int status = -1;
  {
    // The program inherits the folder's mode and the file size limit.
    std::unique_ptr<testing_support::ReadOnlyFolder> readOnly;
    std::unique_ptr<testing_support::FullDisk> full;
    if (row.readOnly) readOnly = std::make_unique<testing_support::ReadOnlyFolder>(save);
    else full = std::make_unique<testing_support::FullDisk>(0);
    status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", &out, wrapper);
  }
  in.Leave();

  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  EXPECT_EQ(out.find("Frontend script: stuck"), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate execution"), std::string::npos) << out;
  for (const char* warning : {"HudLayout_Save - cannot save", "FEListFile_Replace - cannot save"})
    EXPECT_NE(out.find(warning), std::string::npos) << warning << "\n" << out;
  EXPECT_EQ(Files(save), before) << "a file changed, a temporary file was left or a new file came";
}

INSTANTIATE_TEST_SUITE_P(Saves, ProgramSavesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
