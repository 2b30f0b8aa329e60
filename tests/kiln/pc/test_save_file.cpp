// Saving through the one save path with hostile things planted in and
// around the save folder: links and folders at the file's and the
// temporary file's names, a read-only folder and a full disk.  After each
// save nothing outside the save folder differs, nothing planted in it was
// removed or followed, no temporary file is left, and the file holds either
// the new bytes or, when the save failed, its earlier bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kiln/pc/save_file.h"
#include "tests/common/denied_writes.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// What a folder holds, for comparing before and after: each entry's kind,
// mode and bytes or link target, by its path inside the folder.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) what += "link " + fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode)) what += "file " + Read(it->path());
    else what += "folder";
    out[it->path().lexically_relative(root).string()] = what;
  }
  return out;
}

enum class During { kNothing, kReadOnlyFolder, kFullDisk };

struct Case {
  const char* name;
  // Plants things in the save folder and outside it.
  std::function<void(const fs::path& save, const fs::path& outside)> plant;
  During during;
  bool saves;
};

const std::string kName = "8Player.sav";

const Case kCases[] = {
    {"no file yet", [](const fs::path&, const fs::path&) {}, During::kNothing, true},
    {"an earlier file", [](const fs::path& s, const fs::path&) { Write(s / kName, "earlier"); }, During::kNothing,
     true},
    {"a link at the temporary name to a file outside",
     [](const fs::path& s, const fs::path& o) {
       Write(o / "victim", "outside bytes");
       fs::create_symlink(o / "victim", s / (kName + ".tmp"));
     },
     During::kNothing, true},
    {"a link at the temporary name to no file yet",
     [](const fs::path& s, const fs::path& o) { fs::create_symlink(o / "made", s / (kName + ".tmp")); },
     During::kNothing, true},
    {"a hard link at the temporary name to a file outside",
     [](const fs::path& s, const fs::path& o) {
       Write(o / "victim", "outside bytes");
       fs::create_hard_link(o / "victim", s / (kName + ".tmp"));
     },
     During::kNothing, true},
    {"a folder at the temporary name",
     [](const fs::path& s, const fs::path&) {
       fs::create_directory(s / (kName + ".tmp"));
       Write(s / (kName + ".tmp") / "kept", "inside");
       Write(s / (kName + ".tmp1"), "a file left before");
     },
     During::kNothing, true},
    {"a link at the file's name to a read-only file outside",
     [](const fs::path& s, const fs::path& o) {
       Write(o / "victim", "outside bytes", fs::perms(0444));
       fs::create_symlink(o / "victim", s / kName);
     },
     During::kNothing, true},
    {"a folder at the file's name",
     [](const fs::path& s, const fs::path&) {
       fs::create_directory(s / kName);
       Write(s / kName / "kept", "inside");
     },
     During::kNothing, false},
    {"a read-only save folder", [](const fs::path& s, const fs::path&) { Write(s / kName, "earlier"); },
     During::kReadOnlyFolder, false},
    {"a full disk", [](const fs::path& s, const fs::path&) { Write(s / kName, "earlier"); }, During::kFullDisk,
     false},
};

TEST(SaveFile, HostileSaveFoldersLoseNothingAndReachNothingOutside) {
  const std::string bytes(64 * 1024, 'n');  // more than the full disk takes
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir("savefile");
    const fs::path save = dir / "save", outside = dir / "outside";
    fs::create_directory(save);
    fs::create_directory(outside);
    c.plant(save, outside);
    const auto saveBefore = Snapshot(save), outsideBefore = Snapshot(outside);
    testing_support::clear_warnings();
    testing_support::clear_errors();
    SaveFileFailure drop;
    SAVEFILE_takefailure(&drop);

    bool saved = false;
    {
      std::unique_ptr<testing_support::ReadOnlyFolder> readOnly;
      std::unique_ptr<testing_support::FullDisk> full;
      if (c.during == During::kReadOnlyFolder) readOnly = std::make_unique<testing_support::ReadOnlyFolder>(save);
      if (c.during == During::kFullDisk) full = std::make_unique<testing_support::FullDisk>(4096);
      saved = SAVEFILE_write("Test", (save / kName).string(), bytes.data(), int64_t(bytes.size()));
      // A file that fails again is not told again.
      if (!saved) {
        EXPECT_FALSE(SAVEFILE_write("Test", (save / kName).string(), bytes.data(), int64_t(bytes.size())));
      }
    }

    EXPECT_EQ(saved, c.saves);
    EXPECT_EQ(Snapshot(outside), outsideBefore) << "something outside the save folder changed";
    auto saveAfter = Snapshot(save);
    if (saved) {
      struct stat st {};
      ASSERT_EQ(::lstat((save / kName).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "the file's name is a regular file of its own";
      EXPECT_EQ(Read(save / kName), bytes);
      saveAfter.erase(kName);
      auto expected = saveBefore;
      expected.erase(kName);
      EXPECT_EQ(saveAfter, expected) << "a planted thing changed, or a temporary file was left";
    } else {
      EXPECT_EQ(saveAfter, saveBefore) << "the earlier file changed, or a temporary file was left";
    }

    SaveFileFailure failure;
    EXPECT_EQ(SAVEFILE_takefailure(&failure), !c.saves);
    EXPECT_EQ(testing_support::warning_contains(kName), !c.saves);
    if (!c.saves) {
      EXPECT_EQ(failure.file, kName);
      EXPECT_EQ(failure.count, 1) << "told once";
      EXPECT_EQ(testing_support::errors().size(), 0u) << "a failed save is not an error";
    }
  }
}

}  // namespace

namespace {

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A saved file keeps the mode the file it replaced had, whatever the umask;
// a new file (or one in place of a link) has 0666 less the umask.
TEST(SaveFile, TheSavedFileKeepsTheModeOfTheOneItReplaces) {
  struct Row {
    const char* name;
    int earlier;  // the earlier file's mode; -1 none, -2 a link to a 0600 file outside
    mode_t umask;
    mode_t expected;
  };
  const Row rows[] = {
      {"a private profile", 0600, 022, 0600},
      {"a group-readable file", 0640, 077, 0640},
      {"a read-only file", 0444, 022, 0444},
      {"no file yet", -1, 022, 0644},
      {"no file yet, private umask", -1, 077, 0600},
      {"a link to a private file outside", -2, 022, 0644},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::TempDir dir("savemode");
    const fs::path save = dir / "save", outside = dir / "outside";
    fs::create_directory(save);
    fs::create_directory(outside);
    if (row.earlier >= 0) Write(save / kName, "earlier", fs::perms(row.earlier));
    if (row.earlier == -2) {
      Write(outside / "victim", "outside", fs::perms(0600));
      fs::create_symlink(outside / "victim", save / kName);
    }
    const mode_t was = ::umask(row.umask);
    const bool saved = SAVEFILE_write("Test", (save / kName).string(), "new", 3);
    ::umask(was);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Read(save / kName), "new");
    EXPECT_EQ(ModeOf(save / kName), row.expected);
    if (row.earlier == -2) {
      EXPECT_EQ(ModeOf(outside / "victim"), 0600u);
    }
  }
}

}  // namespace

namespace {

// The files written bit by bit (dumps, captures, the modem's number file,
// the race script's hashes): a link planted at the temporary name or at the
// file's own name is never written through, and the file ends as a file of
// its own holding the bytes.
TEST(SaveFile, FilesWrittenBitByBitAreMadeNewAndNeverFollowALink) {
  testing_support::TempDir dir("savestream");
  const fs::path save = dir / "save", outside = dir / "outside";
  fs::create_directory(save);
  fs::create_directory(outside);
  Write(outside / "victim", "outside", fs::perms(0644));
  const fs::path dump = save / "dump.bin", log = save / "hashes.txt";
  fs::create_symlink(outside / "victim", save / "dump.bin.tmp");
  fs::create_symlink(outside / "victim", log);
  const auto outsideBefore = Snapshot(outside);

  std::string temporary;
  FILE* f = SAVEFILE_opentemporary(dump.string(), &temporary, 0600);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(temporary, dump.string() + ".tmp1");
  std::fputs("dumped", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_TRUE(SAVEFILE_puttemporary(temporary, dump.string()));
  EXPECT_EQ(Read(dump), "dumped");
  EXPECT_EQ(ModeOf(dump), 0600u) << "made with the mode asked for";
  EXPECT_TRUE(fs::is_symlink(save / "dump.bin.tmp")) << "the planted link stays as it was";

  FILE* g = SAVEFILE_opennew(log.string());
  ASSERT_NE(g, nullptr);
  std::fputs("tick 1\n", g);
  ASSERT_EQ(std::fclose(g), 0);
  EXPECT_FALSE(fs::is_symlink(log));
  EXPECT_EQ(Read(log), "tick 1\n");
  EXPECT_EQ(Snapshot(outside), outsideBefore) << "something outside the save folder changed";

  // A folder at the name is neither removed nor written into.
  fs::create_directory(save / "folder");
  EXPECT_EQ(SAVEFILE_opennew((save / "folder").string()), nullptr);
  EXPECT_TRUE(fs::is_directory(save / "folder"));
}

}  // namespace
