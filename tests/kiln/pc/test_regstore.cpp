#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kiln/pc/regstore.h"
#include "kiln/pc/username.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class RegStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    REGSTORE_setroot(root_.c_str());
    testing_support::clear_errors();
  }
  void TearDown() override {
    REGSTORE_setroot(nullptr);
  }
  testing_support::TempDir tmp_{"regstore"};
  fs::path root_;
};

TEST_F(RegStoreTest, ValuesSurviveReopeningAndKeepTheirBytes) {
  const char* path = "SOFTWARE\\Maker\\Some Product";
  EXPECT_EQ(REGSTORE_openkey(path), nullptr);
  bool created = false;
  RegStoreKey* key = REGSTORE_createkey(path, &created);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(created);
  const std::string odd = std::string("a=b%c\nd\r\xC3\xA9", 11) + std::string(1, '\0');
  ASSERT_TRUE(REGSTORE_setvalue(key, "Odd = Name%", REGSTORE_STRING, odd.data(), odd.size()));
  const uint8_t number[4] = {1, 2, 3, 0x84};
  ASSERT_TRUE(REGSTORE_setvalue(key, "Number", REGSTORE_DWORD, number, 4));
  ASSERT_TRUE(REGSTORE_setvalue(key, "Number", REGSTORE_DWORD, number, 4));  // replaced, not added
  REGSTORE_closekey(key);

  EXPECT_TRUE(fs::exists(root_ / "Maker" / "Some Product" / "values.reg"));
  for (const auto& e : fs::directory_iterator(root_ / "Maker" / "Some Product"))
    EXPECT_EQ(e.path().filename(), "values.reg");  // no temporary file left

  key = REGSTORE_createkey(path, &created);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(created);
  char buf[64];
  uint32_t size = sizeof buf, type = 0;
  ASSERT_EQ(REGSTORE_queryvalue(key, "odd = name%", &type, buf, &size), REGSTORE_OK);
  EXPECT_EQ(type, REGSTORE_STRING);
  EXPECT_EQ(std::string(buf, size), odd);
  size = 4;
  ASSERT_EQ(REGSTORE_queryvalue(key, "Number", &type, buf, &size), REGSTORE_OK);
  EXPECT_EQ(type, REGSTORE_DWORD);
  EXPECT_EQ(std::memcmp(buf, number, 4), 0);
  size = 3;
  EXPECT_EQ(REGSTORE_queryvalue(key, "Number", &type, buf, &size), REGSTORE_MOREDATA);
  EXPECT_EQ(size, 4u);
  size = 4;
  EXPECT_EQ(REGSTORE_queryvalue(key, "Missing", &type, buf, &size), REGSTORE_MISSING);
  REGSTORE_closekey(key);
}

TEST_F(RegStoreTest, PathsCannotLeaveTheRoot) {
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE\\..\\..\\etc"), nullptr);
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE"), nullptr);
  EXPECT_EQ(REGSTORE_openkey(nullptr), nullptr);
  EXPECT_TRUE(testing_support::error_contains("REGSTORE_createkey"));
}

TEST_F(RegStoreTest, DefaultRootFollowsTheConfigFolder) {
  REGSTORE_setroot(nullptr);
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  EXPECT_EQ(REGSTORE_root(), root_.string() + "/corvane");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(REGSTORE_root(), "/home/someone/.config/corvane");
  // Without $HOME the account's home comes from the password database: the
  // root is never relative to the current folder.
  unsetenv("HOME");
  EXPECT_EQ(REGSTORE_root().front(), '/');
  const passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    EXPECT_EQ(REGSTORE_root(), std::string(pw->pw_dir) + "/.config/corvane");
  }
}

TEST_F(RegStoreTest, UnwritableFolderIsNamedWithTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const std::filesystem::path locked = root_ / "locked";
  std::filesystem::create_directories(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  REGSTORE_setroot(locked.c_str());
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE\\Maker\\Game"), nullptr);
  EXPECT_TRUE(testing_support::error_contains(locked.string()));
  EXPECT_TRUE(testing_support::error_contains(std::strerror(EACCES)));
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST(UserName, IsTheAccountNameCut) {
  const passwd* pw = getpwuid(geteuid());
  char name[32];
  if (!pw) {
    EXPECT_FALSE(SYS_getusername(name, sizeof name));
    return;
  }
  ASSERT_TRUE(SYS_getusername(name, sizeof name));
  EXPECT_EQ(std::string(name), std::string(pw->pw_name).substr(0, 31));
  char tiny[3];
  ASSERT_TRUE(SYS_getusername(tiny, sizeof tiny));
  EXPECT_EQ(std::string(tiny), std::string(pw->pw_name).substr(0, 2));
}

}  // namespace
