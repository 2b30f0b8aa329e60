// Test support: an environment variable set for the life of an object and
// given back its old value (or removed) after it.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

class EnvWord {
 public:
  EnvWord(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvWord() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvWord(const EnvWord&) = delete;
  EnvWord& operator=(const EnvWord&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace testing_support
