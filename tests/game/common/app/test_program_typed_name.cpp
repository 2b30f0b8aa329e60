// A name typed fast and a button clicked at once: the program gets the
// typed characters and then the click from its window (as the window system
// hands them over, in that order, before the menus poll them), and every
// letter lands in the field before the click acts: the profile typed "Anna"
// is made as "Anna", and the account name "4700" typed before a click on
// the password field keeps its letters (none goes into the password).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/game/common/app/menu_program.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramTypedName, LettersTypedBeforeAClickAreAllInTheFieldWhenItActs) {
  const testing_support::TempDir folder("typedname");
  const fs::path dir = folder.path();
  ASSERT_TRUE(menutest::MakeFolder(dir));
  // The profile page: the name field clicked, "A" typed (Create comes on),
  // then "nna" typed and Create clicked at once.  Then the main menu's
  // account and password fields: "4700" typed in the account field (the
  // same key twice), the password field clicked at once and "pw" typed there.
  std::ofstream(dir / "typed.fes") << "page selectname\npress ID_NAMEINPUT\ntype A\nwait text UserList.NameInput A\n"
                                      "type nna\npress ID_CREATEPLAYEROKBUTTON\n"
                                      "page gamesetup\ngoto mainmenu\npage mainmenu\npress ID_ACCOUNT\ntype 4700\n"
                                      "press ID_PASSWORD\ntype pw\nwait text COMMS.ACCOUNTID 4700\n"
                                      "wait text COMMS.PASSWORD pw\nquit\n";
  const menutest::Run run = menutest::RunProgram(dir, {"FE=1", "NOINTROMOVIES=1", "LOCKSIM=1", "FESCRIPT=typed.fes"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Frontend script: stuck"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Frontend script: done"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Saving for Anna="), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir / "save" / "8Anna.sav"));
  EXPECT_FALSE(fs::exists(dir / "save" / "8Ann.sav"));
  EXPECT_FALSE(fs::exists(dir / "save" / "8Ana.sav"));
}

}  // namespace
