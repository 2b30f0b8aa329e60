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
