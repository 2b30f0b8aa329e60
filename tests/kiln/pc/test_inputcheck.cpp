// inputcheck starts, opens its window, lists the devices and closes.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/run_program.h"

namespace {

// The returned value is compared with the program's exit code, and its printed text is left in
// *out for the searches below.
int RunInputCheck(const std::string& args, std::string* out) {
  return testing_support::run_program("inputcheck", args, out);
}

TEST(InputCheck, RunsHeadlessAndWithTheDummyVideoDriver) {
  std::string out;
  // ASSERT stops the test on a failed start, so the text searches run after a normal exit.
  ASSERT_EQ(RunInputCheck("--headless --seconds 0.2", &out), 0) << out;
  EXPECT_NE(out.find("window open, 640x480, backend headless"), std::string::npos) << out;
  EXPECT_NE(out.find("mouse x 0 y 0"), std::string::npos) << out;
  EXPECT_NE(out.find("inputcheck: closing"), std::string::npos) << out;
  ASSERT_EQ(RunInputCheck("--seconds 0.2", &out), 0) << out;  // scripts/test.sh sets SDL_VIDEODRIVER=dummy
  EXPECT_NE(out.find("inputcheck: closing"), std::string::npos) << out;
  // An unknown option must end with code 2, not the 0 of a normal run.
  EXPECT_EQ(RunInputCheck("--bogus", &out), 2);
}

}  // namespace
