// The program's main window: named "Corvane" by the single-instance guard.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/common/app/app_window.h"
#include "kiln/pc/instance.h"
#include "tests/kiln/cmn/window_fixture.h"
#include "tests/common/temp_dir.h"

namespace {

TEST_F(HeadlessTest, TheWindowIsTitledCorvane) {
  const testing_support::TempDir tmp("appwindow");
  const std::string dir = tmp.str();
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  SYS_setclassname(nullptr);  // as at start-up: no name yet
  ASSERT_TRUE(AppWindow_SingleInstance());
  EXPECT_STREQ(SYS_classname(), "Corvane");
  ASSERT_NE(GRAPH_init(320, 200, 0), nullptr);
  EXPECT_EQ(HEADLESS_window()->record().title, "Corvane");
  GRAPH_shutdown();
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
