// The whole sample data folder for the frontend's 3D tests (cars, rooms,
// tracks), written once for the test program, and its install paths.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/common/app/install_paths.h"
#include "kiln/cmn/filesys.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/car_writer.h"

// The sample data folder, made at the first call.
inline const testing_support::TempDir& FESample_Folder() {
  static testing_support::TempDir* dir = [] {
    auto* d = new testing_support::TempDir("fesample");
    EXPECT_TRUE(tools::WriteSampleDataFolder(d->str()));
    return d;
  }();
  return *dir;
}

// The sample's install paths with its folders made absolute, and the file
// system started.
inline void FESample_UseFolders() {
  const std::string root = FESample_Folder().slash();
  std::ifstream in(root + "install.txt");
  std::string line, text;
  while (std::getline(in, line)) {
    if (line.size() < 3) continue;
    text += line.substr(0, 3) + root + line.substr(3) + "\n";
  }
  ASSERT_GT(InstallPaths_Parse(text), 0);
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
}
