// inputcheck starts, opens its window, lists the devices and closes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

int RunInputCheck(const std::string& args, std::string* out) {
  const std::string cmd = std::string(CORVANE_BINARY_DIR "/inputcheck ") + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  out->clear();
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(InputCheck, RunsHeadlessAndWithTheDummyVideoDriver) {
  std::string out;
  ASSERT_EQ(RunInputCheck("--headless --seconds 0.2", &out), 0) << out;
  EXPECT_NE(out.find("window open, 640x480, backend headless"), std::string::npos) << out;
  EXPECT_NE(out.find("mouse x 0 y 0"), std::string::npos) << out;
  EXPECT_NE(out.find("inputcheck: closing"), std::string::npos) << out;
  ASSERT_EQ(RunInputCheck("--seconds 0.2", &out), 0) << out;  // scripts/test.sh sets SDL_VIDEODRIVER=dummy
  EXPECT_NE(out.find("inputcheck: closing"), std::string::npos) << out;
  EXPECT_EQ(RunInputCheck("--bogus", &out), 2);
}

}  // namespace
