// A deleted profile stays deleted: the program makes a profile, deletes it
// on the Profiles page (Delete profile, then the question answered yes) and
// ends through Quit or the window's close.  Nothing saves the deleted
// profile again, and "player.lst" no longer names it, so the next start
// does not offer it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/game/common/app/menu_program.h"
#include "tools/lib/fe_text_writer.h"

namespace fs = std::filesystem;

namespace {

std::string English(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Row {
  const char* name;
  std::string end;  // how the program is left after the deletion
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ProgramProfileDeleteTest : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramProfileDeleteTest, TheDeletedProfileIsNotSavedAgain) {
  const Row& row = GetParam();
  ASSERT_FALSE(English(803).empty());
  const testing_support::TempDir folder("profiledelete");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  std::ofstream(dir / "delete.fes") << "page selectname\ntext UserList.NameInput Rosa\n"
                                       "click ID_CREATEPLAYEROKBUTTON\npage gamesetup\n"
                                       "goto selectname\npage selectname\nclick ID_REMOVEBUTTON\n"
                                       "wait dialog " << English(803) << "\nanswer " << English(803) << "\n"
                                    << row.end;
  const menutest::Run run =
      menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=delete.fes"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Frontend script: stuck"), std::string::npos) << run.out;
  // The profile was made, then deleted.
  EXPECT_NE(run.out.find("Saving for Rosa"), std::string::npos) << run.out;
  for (const auto& e : fs::directory_iterator(dir / "save"))
    EXPECT_EQ(e.path().filename().string().find("Rosa"), std::string::npos) << e.path();
  if (fs::exists(dir / "save" / "player.lst")) {
    EXPECT_EQ(Read(dir / "save" / "player.lst").find("Rosa"), std::string::npos);
  }
  EXPECT_EQ(run.out.find("cannot name a profile"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramProfileDeleteTest,
                         ::testing::Values(Row{"Quit", "click ID_QUITBUTTON\nwait dialog " + English(811) + "\nanswer " +
                                                           English(811) + "\n"},
                                           Row{"WindowClose", "close\n"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
