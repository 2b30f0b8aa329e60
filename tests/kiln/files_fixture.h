// Shared helpers of the file-system tests: a temporary folder removed at the
// end, small file writers, and a fixture that sets up the memory pool and the
// file system and shuts both down again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/cmn/filesys.h"
#include "kiln/cmn/mem.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/posixfile.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace files_test {

// The tests' own folder, named as the file system tests join names.
class TempDir {
 public:
  TempDir() : dir_("files"), path_(dir_.str()) {}
  const std::string& path() const { return path_; }
  // The folder with a trailing '/', or a path inside it.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  std::string root() const { return path_ + "/"; }

 private:
  testing_support::TempDir dir_;
  std::string path_;
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::clear_errors();
    MEM_initramsize(64u << 20);
    ASSERT_EQ(FILESYS_init(256, 0, 256), 1);
  }
  void TearDown() override {
    DataPaths_Shutdown();
    DataPath_SetMissingFileHook(nullptr);
    FILESYS_shutdown();
    PATH_reset();
    MEM_shutdown();
  }
  TempDir dir_;
};

}  // namespace files_test
