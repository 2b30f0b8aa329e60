// Test support: the game program run from a data folder of its own.  For the
// life of the object (or until Leave) the folder is the working folder; for
// its life the program runs
// headless with the null sound device, and its settings, run folder (the
// single-instance lock) and home lie inside the folder, so programs of tests
// running side by side never meet.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/common/env_word.h"

namespace testing_support {

class ProgramFolder {
 public:
  explicit ProgramFolder(const std::filesystem::path& dir)
      : run_(MakeRunFolder(dir)),
        headless_("CORVANE_HEADLESS", "1"),
        sound_("SND_DEVICE", "null"),
        config_("XDG_CONFIG_HOME", (dir / "config").string()),
        runtime_("XDG_RUNTIME_DIR", run_),
        home_("HOME", dir.string()),
        old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ProgramFolder() { Leave(); }
  // The working folder is the one before again (the settings stay).
  void Leave() {
    if (left_) return;
    left_ = true;
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

 private:
  static std::string MakeRunFolder(const std::filesystem::path& dir) {
    const std::filesystem::path run = dir / "config" / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    return run.string();
  }

  std::string run_;
  EnvWord headless_, sound_, config_, runtime_, home_;
  std::filesystem::path old_;
  bool left_ = false;
};

}  // namespace testing_support
