// Test support: a temporary data root whose "tracks/" folder is the track
// folder (install entry 6), set up as the program sets its data paths.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "game/common/app/install_paths.h"
#include "kiln/pc/datapath.h"
#include "tests/common/temp_dir.h"

class WorldDataFolder {
 public:
  explicit WorldDataFolder(const std::string& tag) : tmp_("world_" + tag), root_(tmp_.path()) {
    std::filesystem::create_directories(root_ / "tracks");
    DataPaths_SetRoots((root_.string() + "/").c_str(), "");
    InstallPaths_Parse("D00\nD01\nD02\nD03\nD04\nD05\nD06tracks/\n");
  }
  ~WorldDataFolder() {
    InstallPaths_Free();
    DataPaths_Shutdown();
  }
  std::filesystem::path Tracks() const { return root_ / "tracks"; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(Tracks() / name, std::ios::binary);
    f << bytes;
  }

 private:
  testing_support::TempDir tmp_;
  std::filesystem::path root_;
};
