#include <gtest/gtest.h>
#include <stdlib.h>

#include "kiln/pc/save_file.h"
#include "tests/common/child_programs.h"
#include "tests/common/error_capture.h"

namespace {
// A save that failed is kept until the frontend tells the player: one a
// test leaves would be told in whichever test shows a page next.  The test
// that leaves one fails here, and the failure is dropped.
class KeptSaveFailureCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    SaveFileFailure failure;
    if (SAVEFILE_takefailure(&failure))
      ADD_FAILURE() << "the test left a kept save failure (" << failure.file << ", " << failure.count
                    << " file(s)): take it where the test checks it";
  }
};
}  // namespace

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
  // Ahead of the printer, so that the test's result line shows the failure.
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  listeners.Append(new KeptSaveFailureCheck);
  if (printer) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
