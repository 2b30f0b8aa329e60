// tsan: the data paths and the file devices used from a watchdog's thread
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "kiln/cmn/file.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posix_io.h"
#include "tests/common/error_capture.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {

std::vector<std::pair<std::string, int32_t>> g_missing;
void missing_hook(const char* name, int32_t code) { g_missing.emplace_back(name, code); }

class DataPathTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    install_ = dir_.root() + "install/";
    cd_ = dir_.root() + "cd/";
    std::filesystem::create_directories(install_);
    std::filesystem::create_directories(cd_);
    DataPaths_SetRoots(install_.c_str(), cd_.c_str());
    g_missing.clear();
    DataPath_SetMissingFileHook(missing_hook);
  }
  std::string install_, cd_;
};

std::string block_text(void* block) {
  std::string s(static_cast<const char*>(block), static_cast<size_t>(MEM_size(block)));
  MEM_free(block);
  return s;
}

}  // namespace

// A name is taken from the installation folder first, the CD second; a name
// in neither goes to the hook once, with -2, and the operation is not run.
TEST_F(DataPathTest, LookupOrderOfTheTwoRoots) {
  write_text(install_ + "Tracks/only_install.txt", "I");
  write_text(cd_ + "Tracks/only_cd.txt", "C");
  write_text(install_ + "Tracks/both.txt", "I");
  write_text(cd_ + "Tracks/both.txt", "C");
  struct Case {
    const char* name;
    const char* want;  // null: missing
  } cases[] = {
      {"tracks\\only_install.txt", "I"},
      {"Tracks/only_cd.txt", "C"},
      {"TRACKS\\BOTH.TXT", "I"},
      {"tracks/neither.txt", nullptr},
  };
  for (const Case& c : cases) {
    g_missing.clear();
    testing_support::clear_errors();
    void* block = DataPath_LoadFile(c.name, 0);
    std::string resolved;
    bool found = DataPath_ResolvePath(c.name, &resolved);
    if (c.want) {
      ASSERT_NE(block, nullptr) << c.name;
      EXPECT_EQ(block_text(block), c.want) << c.name;
      EXPECT_TRUE(found);
      EXPECT_EQ(resolved.rfind(c.want[0] == 'I' ? install_ : cd_, 0), 0u) << resolved;
      EXPECT_TRUE(g_missing.empty()) << c.name;
      EXPECT_EQ(DataPath_FileExists(c.name), 1);
      EXPECT_EQ(DataPath_FileSize(c.name), 1);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_FALSE(found);
      EXPECT_TRUE(resolved.empty());
      // One call for the load and one for the resolve, each -2.
      ASSERT_EQ(g_missing.size(), 2u);
      EXPECT_EQ(g_missing[0], std::make_pair(std::string(c.name), DATAPATH_MISSING));
      EXPECT_EQ(g_missing[1], std::make_pair(std::string(c.name), DATAPATH_MISSING));
      // The operation was not run, so it reported nothing itself.
      EXPECT_TRUE(testing_support::errors().empty());
    }
  }
  // Without a CD root only the installation folder counts.
  DataPaths_SetRoots(install_.c_str(), "");
  g_missing.clear();
  EXPECT_EQ(DataPath_LoadFileQuiet("Tracks/only_cd.txt", 0), nullptr);
  ASSERT_EQ(g_missing.size(), 1u);
  EXPECT_EQ(g_missing[0].second, -2);
}

// Names are relative: absolute names and ".." parts are refused by saves,
// deletes and every other operation, and nothing is written outside.
TEST_F(DataPathTest, UnsafeNamesRefused) {
  write_text(dir_.root() + "outside.txt", "keep");
  const std::string outside_abs = dir_.root() + "outside.txt";
  const char* bad[] = {"../outside.txt", "..\\outside.txt", "saves/../../outside.txt",
                       "/tmp/x.sav", "\\x.sav", "C:\\x.sav", "..", "", "../x.viv|entry"};
  for (const char* name : bad) {
    testing_support::clear_errors();
    EXPECT_EQ(DataPath_SaveFile(name, "evil", 4), 0) << name;
    EXPECT_TRUE(testing_support::error_contains("refused file name")) << name;
    EXPECT_EQ(DataPath_SaveFileQuiet(name, "evil", 4), 0) << name;
    EXPECT_EQ(DataPath_DeleteFile(name, 100), 0) << name;
    EXPECT_EQ(DataPath_LoadFileQuiet(name, 0), nullptr) << name;
    EXPECT_EQ(DataPath_FOpen(name, "wb"), nullptr) << name;
    int32_t f = 1;
    EXPECT_EQ(DataPath_OpenFile(name, FILEMODE_SAVE, 100, &f), 0) << name;
    EXPECT_EQ(f, 0);
  }
  EXPECT_EQ(DataPath_DeleteFile(outside_abs.c_str(), 100), 0);
  EXPECT_EQ(read_file(outside_abs).size(), 4u);
  EXPECT_TRUE(g_missing.empty());

  // Saves go to the installation folder only, never the CD.
  write_text(cd_ + "saves/p.sav", "cd");
  std::filesystem::create_directories(install_ + "saves");
  EXPECT_EQ(DataPath_SaveFile("saves\\p.sav", "new", 3), 1);
  EXPECT_EQ(read_file(install_ + "saves/p.sav").size(), 3u);
  EXPECT_EQ(read_file(cd_ + "saves/p.sav").size(), 2u);
  EXPECT_TRUE(DataPath_SetFileAttributes("saves/p.sav", 1));
  struct stat st;
  ASSERT_EQ(::stat((install_ + "saves/p.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(DataPath_SetFileAttributes("saves/p.sav", 0));
  EXPECT_EQ(DataPath_DeleteFile("SAVES/P.SAV", 100), 1);
  EXPECT_FALSE(std::filesystem::exists(install_ + "saves/p.sav"));
  EXPECT_TRUE(std::filesystem::exists(cd_ + "saves/p.sav"));

  FILE* f = DataPath_FOpen("saves/log.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(install_ + "saves/log.txt"));
}

TEST_F(DataPathTest, CdRootFromEnvironmentAndProgramName) {
  ::setenv("CORVANE_CD_ROOT", cd_.c_str(), 1);
  DataPaths_Init();
  char root[FILE_PATHMAX];
  EXPECT_EQ(DataPath_GetCdRoot(root, sizeof root), static_cast<int32_t>(cd_.size()) + 1);
  EXPECT_EQ(std::string(root), cd_);
  EXPECT_STREQ(DataPath_InstallRoot(), "");
  ::setenv("CORVANE_CD_ROOT", "", 1);
  DataPaths_Init();
  EXPECT_EQ(DataPath_GetCdRoot(root, sizeof root), 1);
  EXPECT_STREQ(root, "");
  ::unsetenv("CORVANE_CD_ROOT");
  // Before the roots are set, names are used as given.
  DataPaths_Shutdown();
  write_text(dir_.root() + "plain.txt", "p");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  void* b = DataPath_LoadFileQuiet("PLAIN.txt", 0);
  std::filesystem::current_path(cwd);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(block_text(b), "p");
}

// Without CORVANE_CD_ROOT the CD is the first iso9660 or udf mount of the
// mount table that holds a file of the program's own name: a mount of
// another type holding it, or a CD without it, is passed over, and a
// mount point's blanks (written \040) are read back.
TEST_F(DataPathTest, CdRootIsTheFirstDiscMountHoldingTheProgram) {
  ::unsetenv("CORVANE_CD_ROOT");
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  ASSERT_FALSE(program.empty());
  const std::string disk = dir_.root() + "disk/", empty = dir_.root() + "empty cd/",
                    game = dir_.root() + "game cd/", later = dir_.root() + "later/";
  for (const std::string& d : {disk, empty, game, later}) std::filesystem::create_directories(d);
  write_text(disk + program, "x");
  write_text(game + program, "x");
  write_text(later + program, "x");
  auto escaped = [](std::string p) {
    p.pop_back();  // the table's mount points have no final separator
    for (size_t i = p.find(' '); i != std::string::npos; i = p.find(' ', i)) p.replace(i, 1, "\\040");
    return p;
  };
  const std::string table = dir_.root() + "mounts";
  write_text(table, "proc /proc proc rw 0 0\n/dev/sda1 " + escaped(disk) + " ext4 rw 0 0\n/dev/sr1 " +
                        escaped(empty) + " iso9660 ro 0 0\n/dev/sr0 " + escaped(game) +
                        " udf ro 0 0\n/dev/sr2 " + escaped(later) + " iso9660 ro 0 0\n");
  DataPaths_SetMountsFile(table.c_str());
  DataPaths_Init();
  char root[FILE_PATHMAX];
  DataPath_GetCdRoot(root, sizeof root);
  EXPECT_EQ(std::string(root), game);
  // A table of no disc holding the program: no CD.
  write_text(table, "/dev/sda1 " + escaped(disk) + " ext4 rw 0 0\n/dev/sr1 " + escaped(empty) + " iso9660 ro 0 0\n");
  DataPaths_Init();
  DataPath_GetCdRoot(root, sizeof root);
  EXPECT_STREQ(root, "");
  DataPaths_SetMountsFile(nullptr);
}

// A pipe (that nothing writes) in a data file's place: every reading
// operation counts it as missing at once, with a warning, instead of
// waiting in the open for a writer; a regular file of the same name on the
// CD is not hidden by it.  A watchdog releases a stuck open and fails.
TEST_F(DataPathTest, APipeInADataFilesPlaceIsMissingNotWaitedOn) {
  std::filesystem::create_directories(install_ + "lists");
  const std::string pipe = install_ + "lists/cars.lst";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<bool()> reads;  // true when the operation found a file
  } cases[] = {
      {"exists", [] { return DataPath_FileExists("lists/cars.lst") != 0; }},
      {"load", [] {
         void* b = DataPath_LoadFile("lists/cars.lst", 0);
         if (b) MEM_free(b);
         return b != nullptr;
       }},
      {"bytes", [] {
         std::vector<uint8_t> bytes;
         return DataPath_LoadBytes("lists/cars.lst", &bytes);
       }},
      {"stdio", [] {
         FILE* f = DataPath_FOpen("lists/cars.lst", "rb");
         if (f) std::fclose(f);
         return f != nullptr;
       }},
      {"file system", [] { return FILE_exists("lists/cars.lst") != 0; }},
      {"plain stdio", [pipe] {
         FILE* f = POSIXIO_fopenread("Test", pipe.c_str());
         if (f) std::fclose(f);
         return f != nullptr;
       }},
  };
  for (const Case& c : cases) {
    testing_support::clear_warnings();
    g_missing.clear();
    auto found = std::async(std::launch::async, c.reads);
    if (found.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      found.wait();
      ADD_FAILURE() << c.what << ": the open waited on the pipe";
      continue;
    }
    EXPECT_FALSE(found.get()) << c.what;
    if (std::strcmp(c.what, "file system") == 0) continue;  // the file layer itself tells nothing
    EXPECT_TRUE(testing_support::warning_contains("is not a regular file; it counts as missing")) << c.what;
  }
  // The CD's regular file of that name is found behind the pipe.
  write_text(cd_ + "lists/cars.lst", "C");
  EXPECT_EQ(block_text(DataPath_LoadFile("lists/cars.lst", 0)), "C");
}

// Making a file writable or read-only changes only a file of its own at the
// name: a link there to a read-only file outside, or a hard link to another
// one, is refused and the files outside keep their modes.  (The link's
// file has no other name: only the link itself may refuse it.)
TEST_F(DataPathTest, AttributesChangeNoFileThroughALink) {
  const std::string outside = dir_.root() + "outside.fsh", other = dir_.root() + "other.fsh";
  write_text(outside, "outside");
  write_text(other, "other");
  ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0444), 0);
  std::filesystem::create_directories(install_ + "save");
  std::filesystem::create_symlink(outside, install_ + "save/pic16.fsh");
  std::filesystem::create_hard_link(other, install_ + "save/hard.fsh");
  write_text(install_ + "save/own.fsh", "own");
  ASSERT_EQ(::chmod((install_ + "save/own.fsh").c_str(), 0444), 0);
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  EXPECT_FALSE(DataPath_SetFileAttributes("save/pic16.fsh", 0));
  EXPECT_FALSE(DataPath_SetFileAttributes("save/hard.fsh", 0));
  EXPECT_EQ(mode(outside), 0444u);
  EXPECT_EQ(mode(other), 0444u);
  EXPECT_TRUE(std::filesystem::is_symlink(install_ + "save/pic16.fsh"));
  EXPECT_TRUE(DataPath_SetFileAttributes("save/own.fsh", 0));
  EXPECT_EQ(mode(install_ + "save/own.fsh"), 0644u);
}
