#include <gtest/gtest.h>

#include "tests/common/error_capture.h"

int main(int argc, char** argv) {
  testing_support::install_error_capture();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
