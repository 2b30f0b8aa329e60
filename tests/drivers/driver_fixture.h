// Shared set-up of the driver tests: the driver folder of this build, a
// clean environment, a temporary folder for logs and frames, and a full
// reset of the binding afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown leaves these variables as the test set them, so clearing them here keeps one test's
    // driver settings, or the caller's shell, from steering the next.
    for (const char* v : {"QUARRY_DRIVERNAME", "QUARRY_RECORD_LOG", "QUARRY_RECORD_MODES",
                          "QUARRY_RECORD_REFUSE", "QUARRY_RECORD_BADMODES", "QUARRY_RECORD_ID",
                          "QUARRY_RECORD_CAPS", "QUARRY_RECORD_DX7", "QUARRY_RECORD_CARD",
                          "QUARRY_RECORD_INIT", "QUARRY_RECORD_SURFACE", "QUARRY_RECORD_FORMATS",
                          "QUARRY_RECORD_CLUTS", "QUARRY_SOFT_KIND",
                          "QUARRY_SOFT_FRAMES", "QUARRY_SOFT_FRAMES_MAX", "QUARRY_SOFT_THREADS",
                          "QUARRY_SOFT_REFERENCE"})
      unsetenv(v);
    QUARRY_shutdown();
    GRAPH_setbackend(HEADLESS_window());
    QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
    dir_ = tmp_.str();
    log_ = dir_ + "/calls.log";
    // Comes last so that messages from the set-up above cannot satisfy a test's error_contains
    // check.
    testing_support::clear_errors();
  }
  void TearDown() override {
    QUARRY_shutdown();
    QUARRY_setdriverfolder(nullptr);
    GRAPH_shutdown();
  }
  // Tests call this before QUARRY_selectdll, so that the calls made while binding are logged too.
  void RecordTo() { setenv("QUARRY_RECORD_LOG", log_.c_str(), 1); }
  // Rereads the whole log on each call, one entry per line in file order; a missing file gives an
  // empty list.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void ClearCalls() const { std::ofstream(log_, std::ios::trunc); }

  // Destroyed with the fixture, after TearDown has shut the driver down, so the log's folder
  // outlasts the binding.
  testing_support::TempDir tmp_{"drivers"};
  std::string dir_, log_;
};
