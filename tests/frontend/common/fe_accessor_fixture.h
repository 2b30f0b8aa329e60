// Test support for the accessors: a fixture that makes the registry around
// each test, and a network session double whose state the test sets and
// which records the setup streams it is asked to send.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_colour.h"
#include "tests/common/error_capture.h"

namespace fe_accessor_test {

class FakeSession : public FEAccessorSession {
 public:
  FEAccessorSessionState state;
  bool host = false;
  std::vector<std::vector<uint32_t>> sent;

  // In a game that has not ended, admitted.
  void JoinGame(bool asHost) {
    state = {true, true, false, true};
    host = asHost;
  }
  FEAccessorSessionState State() override { return state; }
  bool IsHost() override { return host; }
  void SendSetupStream(const uint32_t* words, size_t count) override { sent.emplace_back(words, words + count); }
};

class AccessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::clear_errors();
    testing_support::clear_warnings();
    AccessorRegistry_Create();
    FEAccessor_SetSession(&session);
    PlayerInfo_ClearCustomColours();
    FEColourAccessor_SetCustomEditorOpen(false);
  }
  void TearDown() override {
    FEAccessor_SetSession(nullptr);
    AccessorRegistry_Destroy();
    PlayerInfo_ClearCustomColours();
  }
  FakeSession session;
};

}  // namespace fe_accessor_test
