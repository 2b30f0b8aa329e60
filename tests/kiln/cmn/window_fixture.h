// Shared set-up of the window and input tests: headless backends, a clean
// handler table and key state, and the window closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/joy.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/headless.h"
#include "tests/common/error_capture.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GRAPH_shutdown();
    INPUT_shutdown();
    MOUSE_shutdown();
    KEY_shutdown();
    JOY_shutdown();
    GRAPH_resetforTests();
    KEY_resetforTests();
    HEADLESS_window()->reset();
    HEADLESS_input()->reset();
    GRAPH_setbackend(HEADLESS_window());
    INPUT_setbackend(HEADLESS_input());
    testing_support::clear_errors();
  }
  void TearDown() override {
    GRAPH_shutdown();
    INPUT_shutdown();
    MOUSE_shutdown();
    KEY_shutdown();
    JOY_shutdown();
    GRAPH_setbackend(nullptr);
    INPUT_setbackend(nullptr);
  }
  static HeadlessWindowBackend* win() { return HEADLESS_window(); }
  static HeadlessInputBackend* in() { return HEADLESS_input(); }
  // Injects a native event and waits until the window thread handled it.
  static void Send(uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t character = 0) {
    win()->inject(message, wparam, lparam, character);
    ASSERT_EQ(GRAPH_sync(), 1);
  }
  static std::vector<uint32_t> DrainKeys() {
    std::vector<uint32_t> keys;
    while (uint32_t k = GRAPH_getkey()) keys.push_back(k);
    return keys;
  }
};
