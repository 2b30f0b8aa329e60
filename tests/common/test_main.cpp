#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/common/child_programs.h"
#include "tests/common/error_capture.h"

int main(int argc, char** argv) {
  // Tests start the window and sound layers in this process and in the
  // programs they run: they choose SDL's dummy devices themselves, so a plain
  // ctest passes on a machine without a display or a sound card.  A test
  // that wants another driver sets it around its own run.
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  testing_support::install_error_capture();
  // A test program that is stopped takes the programs it started with it.
  testing_support::InstallChildCleanup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
