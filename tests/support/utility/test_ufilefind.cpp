/*
 * Tests a wildcard scan that merges the install and cd data roots into one sorted list of names.
 * The roots are global state, set before a UFileFind is made; its names are then handed out one by
 * one until GetNext returns false. A second test checks where the names are stored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/cmn/filesys.h"
#include "kiln/cmn/heap.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "support/utility/ufilefind.h"
#include "tests/common/temp_dir.h"
#include "tests/kiln/files_fixture.h"

using namespace files_test;

namespace {
// The roots end in a slash because the tests append folder names to them directly.
class FolderScanTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    install_ = dir_.root() + "install/";
    cd_ = dir_.root() + "cd/";
    DataPaths_SetRoots(install_.c_str(), cd_.c_str());
  }
  std::string install_, cd_;
};
}  // namespace

// The folder scan lists both roots as one sorted set of names.
TEST_F(FolderScanTest, FolderScanSortedWithoutDuplicates) {
  for (const char* n : {"b.scn", "a.scn", "ab.scn", "Bz.scn", "x.txt"}) write_text(install_ + "Scenes/" + n, "x");
  for (const char* n : {"a.scn", "c.SCN", "a.scnx"}) write_text(cd_ + "scenes/" + n, "x");
  UFileFind find("scenes\\*.scn");
  std::vector<std::string> got;
  char name[FILE_PATHMAX];
  while (find.GetNext(name)) got.emplace_back(name);
  // Sorting goes by character code, so 'B' precedes 'a'. The a.scn present in both roots appears
  // once, c.SCN matches regardless of case, and a.scnx does not match.
  std::vector<std::string> want = {"Bz.scn", "a.scn", "ab.scn", "b.scn", "c.SCN"};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(find.GetNext(name));

  UFileFind none("scenes/*.none");
  EXPECT_FALSE(none.GetNext(name));
  UFileFind escape("../*");
  EXPECT_FALSE(escape.GetNext(name));

  DataPaths_SetRoots(install_.c_str(), "");
  UFileFind only("SCENES/*.scn");
  EXPECT_EQ(only.Count(), 4u);
}

// Once the memory layer runs, a scan's sorted names live in its cells: the
// scan cuts pages of heap slot 0 for them.
TEST(FolderScanMemory, TheNamesComeFromTheMemoryLayersCells) {
  testing_support::TempDir dir("scanmem");
  for (const char* n : {"a.scn", "b.scn", "c.scn"}) std::ofstream(dir.str() + "/" + n) << "x";
  MEM_init();
  ASSERT_EQ(UMemory_Init(1 << 20, 0, 256, 256), 1);
  ASSERT_EQ(UMemory_AddFastBlocks(8, 0), 8);
  DataPaths_SetRoots((dir.str() + "/").c_str(), "");
  {
    // The inner scope destroys the scan, and with it the names held in the cells, before the
    // memory layer is shut down.
    UFileFind find("*.scn");
    EXPECT_EQ(find.Count(), 3u);
    EXPECT_LT(UMemory_FreePageCount(0), 8);
    std::string first;
    ASSERT_TRUE(find.GetNext(&first));
    EXPECT_EQ(first, "a.scn");
  }
  DataPaths_Shutdown();
  UMemory_Shutdown();
  FILESYS_shutdown();
  MEM_shutdown();
}
