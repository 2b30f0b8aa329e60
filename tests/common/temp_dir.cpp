/*
 * Makes a uniquely named folder on construction and deletes it on destruction; failure to make one
 * fails the running test.
 */
#include "tests/common/temp_dir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

TempDir::TempDir(const std::string& tag) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const std::string pattern = (base / ("corvane_" + tag + "_XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data())) {
    path_ = name.data();
  } else {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    path_ = base;  // never removed (see the destructor)
  }
}

TempDir::~TempDir() {
  if (path_.filename().string().rfind("corvane_", 0) != 0) return;
  std::error_code ec;
  // With an error code, a failed removal does not throw from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
