// Case-blind name resolution stays bounded for hostile names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "kiln/pc/posixfile.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

TEST(PathResolve, LongNamesAreRefusedAndPartsAreMatchedWithoutCase) {
  const testing_support::TempDir tmp("resolve");
  const fs::path dir = tmp.path();
  fs::create_directories(dir / "Data" / "Sim");
  std::ofstream(dir / "Data" / "Sim" / "Car.SIM") << "x";
  std::string out;
  // Folder by folder, case-blind, with '\' between folders.
  ASSERT_TRUE(PATH_resolve((dir.string() + "\\data\\SIM\\car.sim").c_str(), &out));
  EXPECT_EQ(out, (dir / "Data" / "Sim" / "Car.SIM").string());
  // A part found in no case keeps the rest as written.
  ASSERT_TRUE(PATH_resolve((dir.string() + "/DATA/new/File.txt").c_str(), &out));
  EXPECT_EQ(out, (dir / "Data" / "new" / "File.txt").string());
  // A name of a few thousand parts just under the limit still resolves.
  std::string many = dir.string() + "/data";
  while (many.size() + 4 < PATH_MAX - 1) many += "/a/.";
  ASSERT_TRUE(PATH_resolve(many.c_str(), &out));
  EXPECT_EQ(out.rfind((dir / "Data").string(), 0), 0u);
  // Names the system cannot open are refused before they are walked: a
  // million parts return at once.
  std::string huge;
  for (int i = 0; i < 1000000; ++i) huge += "/x";
  EXPECT_FALSE(PATH_resolve(huge.c_str(), &out));
  EXPECT_FALSE(PATH_resolve(std::string(PATH_MAX, 'a').c_str(), &out));
}
