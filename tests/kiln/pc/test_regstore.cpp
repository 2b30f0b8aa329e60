// tsan: the settings store opened on a watchdog's thread
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/pc/regstore.h"
#include "kiln/pc/username.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks a settings store that keeps each key as a text file in a folder tree, and a helper that
// copies the account name into a caller's buffer. The fixture points the store's global root at a
// fresh temporary folder and clears captured errors, so a test can plant or read files under root_
// directly and compare them with what the REGSTORE calls report. The usual path is to create or
// open a key, set or query values, close it, then look at the folder. Because the root is global,
// tests that change it rely on TearDown to put it back.
class RegStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    REGSTORE_setroot(root_.c_str());
    testing_support::clear_errors();
  }
  void TearDown() override {
    // A null root returns the store to its default location. This runs before tmp_ is destroyed,
    // so the store is not left pointing at the temporary folder.
    REGSTORE_setroot(nullptr);
  }
  testing_support::TempDir tmp_{"regstore"};
  fs::path root_;
};

TEST_F(RegStoreTest, ValuesSurviveReopeningAndKeepTheirBytes) {
  const char* path = "SOFTWARE\\Maker\\Some Product";
  // Opening does not create: a key with no folder gives null, and only the createkey call below
  // makes it.
  EXPECT_EQ(REGSTORE_openkey(path), nullptr);
  bool created = false;
  RegStoreKey* key = REGSTORE_createkey(path, &created);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(created);
  // The literal has ten bytes, so a length of 11 takes in its terminator and the appended NUL
  // makes 12. The value therefore holds '=', '%', both line-end bytes, non-ASCII bytes and
  // trailing zeros, all of which have to survive a line-based file.
  const std::string odd = std::string("a=b%c\nd\r\xC3\xA9", 11) + std::string(1, '\0');
  ASSERT_TRUE(REGSTORE_setvalue(key, "Odd = Name%", REGSTORE_STRING, odd.data(), odd.size()));
  const uint8_t number[4] = {1, 2, 3, 0x84};
  ASSERT_TRUE(REGSTORE_setvalue(key, "Number", REGSTORE_DWORD, number, 4));
  ASSERT_TRUE(REGSTORE_setvalue(key, "Number", REGSTORE_DWORD, number, 4));  // replaced, not added
  REGSTORE_closekey(key);

  // The leading SOFTWARE part is not a folder on disk: SOFTWARE\Maker\Some Product is stored under
  // root_/Maker/Some Product.
  EXPECT_TRUE(fs::exists(root_ / "Maker" / "Some Product" / "values.reg"));
  for (const auto& e : fs::directory_iterator(root_ / "Maker" / "Some Product"))
    EXPECT_EQ(e.path().filename(), "values.reg");  // no temporary file left

  // The flag still holds true from the first call, so the check below also proves that createkey
  // writes false for an existing key.
  key = REGSTORE_createkey(path, &created);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(created);
  char buf[64];
  // The size goes in as the buffer's capacity and comes back as the value's length, so it has to
  // be set again before each query.
  uint32_t size = sizeof buf, type = 0;
  // Names match without regard to case: "odd = name%" finds the value stored as "Odd = Name%".
  ASSERT_EQ(REGSTORE_queryvalue(key, "odd = name%", &type, buf, &size), REGSTORE_OK);
  EXPECT_EQ(type, REGSTORE_STRING);
  EXPECT_EQ(std::string(buf, size), odd);
  size = 4;
  ASSERT_EQ(REGSTORE_queryvalue(key, "Number", &type, buf, &size), REGSTORE_OK);
  EXPECT_EQ(type, REGSTORE_DWORD);
  EXPECT_EQ(std::memcmp(buf, number, 4), 0);
  // One byte too few: the query reports MOREDATA and sets size to the 4 bytes needed, so a caller
  // can retry with a larger buffer.
  size = 3;
  EXPECT_EQ(REGSTORE_queryvalue(key, "Number", &type, buf, &size), REGSTORE_MOREDATA);
  EXPECT_EQ(size, 4u);
  size = 4;
  EXPECT_EQ(REGSTORE_queryvalue(key, "Missing", &type, buf, &size), REGSTORE_MISSING);
  REGSTORE_closekey(key);
}

TEST_F(RegStoreTest, PathsCannotLeaveTheRoot) {
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE\\..\\..\\etc"), nullptr);
  // SOFTWARE alone is refused too, since it names no key below the root.
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE"), nullptr);
  EXPECT_EQ(REGSTORE_openkey(nullptr), nullptr);
  EXPECT_TRUE(testing_support::error_contains("REGSTORE_createkey"));
}

TEST_F(RegStoreTest, DefaultRootFollowsTheConfigFolder) {
  // Drops the fixture's root so that the default applies. The root follows the environment from
  // call to call, which is why the changes below need no further setroot.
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
  // The lookup gives null for a user without an entry, so the exact path is compared only when
  // there is an absolute home to compare with.
  const passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    EXPECT_EQ(REGSTORE_root(), std::string(pw->pw_dir) + "/.config/corvane");
  }
}

TEST_F(RegStoreTest, UnwritableFolderIsNamedWithTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const std::filesystem::path locked = root_ / "locked";
  std::filesystem::create_directories(locked);
  // Read and execute let the owner list and enter the folder but not make entries in it, so
  // creating the key's folder fails with EACCES.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  REGSTORE_setroot(locked.c_str());
  EXPECT_EQ(REGSTORE_createkey("SOFTWARE\\Maker\\Game"), nullptr);
  EXPECT_TRUE(testing_support::error_contains(locked.string()));
  EXPECT_TRUE(testing_support::error_contains(std::strerror(EACCES)));
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this line and the
  // folder becomes writable again.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A missing file reads as an empty string, so comparing the result with non-empty bytes also
// proves that the file exists.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before the store opens it.
void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A damaged settings file: the entries that read are kept (and written back
// clean), the damaged bytes are kept beside it, and one warning says so.
TEST_F(RegStoreTest, ADamagedFileKeepsWhatReadsAndItsBytes) {
  // A line is a type, a space, the name up to '=', then the data with %XX for escaped bytes. A
  // dword needs exactly four bytes, and a string carries its closing NUL as %00.
  const std::string port = "dword Game Port=%B8%01%00%00\n";
  const std::string address = "string Primary Address=lobby.example.net%00\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> kept;  // names that still read
    // Damage is separate from loss: in the last case the cut line still yields Primary Address,
    // yet its missing line end counts as damage.
    bool damaged;
  } cases[] = {
      {"clean, with CR LF line ends", "# c\r\ndword Game Port=%B8%22%00%00\r\n" + address,
       {"Game Port", "Primary Address"}, false},
      {"clean, with CR line ends", "dword Game Port=%B8%22%00%00\rstring Primary Address=x%00\r",
       {"Game Port", "Primary Address"}, false},
      {"a line without '=' between two good ones", port + "string Language\n" + address,
       {"Game Port", "Primary Address"}, true},
      {"a bad escape", port + "string Language=Eng%4\n" + address, {"Game Port", "Primary Address"}, true},
      {"an unknown type", port + "strnig Language=English\n" + address, {"Game Port", "Primary Address"}, true},
      {"a number of the wrong size", "dword Game Port=%B8%22\n" + address, {"Primary Address"}, true},
      {"binary noise", port + std::string("\x01\xff\x00garbage", 10) + "\n" + address,
       {"Game Port", "Primary Address"}, true},
      {"cut inside the last line", port + "string Primary Address=lobby.ex", {"Game Port", "Primary Address"},
       true},
  };
  const char* path = "SOFTWARE\\Maker\\Game";
  const fs::path folder = root_ / "Maker" / "Game";
  for (const Case& c : cases) {
    // Also removes the values.reg.bad of the case before, so each damaged case gets that name and
    // not a numbered one.
    fs::remove_all(folder);
    WriteAll(folder / "values.reg", c.bytes);
    testing_support::clear_warnings();
    RegStoreKey* key = REGSTORE_createkey(path);
    ASSERT_NE(key, nullptr) << c.what;
    std::vector<std::string> kept;
    // The names are tried in the order the kept lists use, because the vectors are compared
    // element by element.
    for (const char* name : {"Game Port", "Language", "Primary Address"}) {
      char buf[64];
      uint32_t size = sizeof buf;
      if (REGSTORE_queryvalue(key, name, nullptr, buf, &size) == REGSTORE_OK) kept.push_back(name);
    }
    REGSTORE_closekey(key);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(testing_support::warnings().size(), c.damaged ? 1u : 0u) << c.what;
    if (!c.damaged) {
      // Opening and closing a clean file does not rewrite it: comments and CR or CR LF line ends
      // stay byte for byte.
      EXPECT_EQ(ReadAll(folder / "values.reg"), c.bytes) << c.what;
      continue;
    }
    EXPECT_TRUE(testing_support::warning_contains("values.reg.bad")) << c.what;
    EXPECT_EQ(ReadAll(folder / "values.reg.bad"), c.bytes) << c.what;
    // Written back clean: opening again warns no more and keeps the same.
    testing_support::clear_warnings();
    key = REGSTORE_openkey(path);
    ASSERT_NE(key, nullptr) << c.what;
    for (const std::string& name : c.kept) {
      char buf[64];
      uint32_t size = sizeof buf;
      EXPECT_EQ(REGSTORE_queryvalue(key, name.c_str(), nullptr, buf, &size), REGSTORE_OK) << c.what << name;
    }
    REGSTORE_closekey(key);
    EXPECT_TRUE(testing_support::warnings().empty()) << c.what;
  }
  // A file over the bound keeps every byte aside, not only those read.
  fs::remove_all(folder);
  // The port line comes before 2 MiB of filler and the address after it. The entry past the bound
  // is not read, so it survives only in the .bad copy.
  const std::string big = port + std::string(size_t(2) << 20, '#') + "\n" + address;
  WriteAll(folder / "values.reg", big);
  RegStoreKey* key = REGSTORE_openkey(path);
  ASSERT_NE(key, nullptr);
  REGSTORE_closekey(key);
  EXPECT_EQ(ReadAll(folder / "values.reg.bad"), big);
  EXPECT_EQ(ReadAll(folder / "values.reg"), "# Corvane settings\n" + port);
  // A second damaged file does not replace the first one's bytes.
  WriteAll(folder / "values.reg", "junk\n");
  REGSTORE_closekey(REGSTORE_openkey(path));
  EXPECT_EQ(ReadAll(folder / "values.reg.bad2"), "junk\n");
}

// A file that cannot be read (a pipe, no permission) is moved aside and the
// key starts again; the open never waits on a pipe.
TEST_F(RegStoreTest, AnUnreadableFileIsMovedAsideNotWaitedOn) {
  const fs::path folder = root_ / "Maker" / "Game";
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "values.reg").c_str(), 0600), 0);
  // The explicit launch policy matters: a deferred task would not start, and wait_for would never
  // report it ready.
  auto opened = std::async(std::launch::async, [] { return REGSTORE_createkey("SOFTWARE\\Maker\\Game"); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the stuck open go (a writer ends its wait) before failing.
    const int fd = ::open((folder / "values.reg").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    // The future's destructor also waits for the task, so without the writer above the test would
    // hang here instead of failing.
    opened.wait();
    FAIL() << "the open waited on a pipe";
  }
  RegStoreKey* key = opened.get();
  ASSERT_NE(key, nullptr);
  REGSTORE_closekey(key);
  // The pipe itself is renamed, not copied, so the .bad entry is still a pipe.
  EXPECT_TRUE(fs::is_fifo(folder / "values.reg.bad"));
  EXPECT_TRUE(fs::is_regular_file(folder / "values.reg"));
  EXPECT_TRUE(testing_support::warning_contains("not a regular file"));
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
  // Room for two characters and the terminator: "player" would come back as "pl", and the cut
  // still counts as success.
  char tiny[3];
  ASSERT_TRUE(SYS_getusername(tiny, sizeof tiny));
  EXPECT_EQ(std::string(tiny), std::string(pw->pw_name).substr(0, 2));
}

}  // namespace
