// Test support: a fresh folder of the test's own, removed with all it holds
// when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  // Made with mkdtemp under the system's temporary folder ($TMPDIR, else
  // /tmp) as "corvane_<tag>_XXXXXX", so parallel tests never share one.
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The folder's name with a '/' at the end, for APIs that join names on.
  std::string slash() const { return path_.string() + "/"; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
