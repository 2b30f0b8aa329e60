// The sample car parts table loaded and the parts market started, for the
// tests of the player's car and the market.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/common/cars/fe_partsmarket.h"
#include "game/common/sim/car_parts.h"
#include "tests/common/error_capture.h"
#include "tools/lib/car_writer.h"

class FESampleParts : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = tools::CarPartsBytes(tools::SampleCarParts());
    CarParts_LoadBytes(bytes.data(), bytes.size());
    PartsMarket_Init();
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    PartsMarket_Shutdown();
    CarParts_Free();
  }
};
