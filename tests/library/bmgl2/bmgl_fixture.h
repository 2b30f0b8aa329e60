// A recording driver opened for the 3D library's tests, with a fresh render
// context and render-state cache made current.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"
#include "library/bmgl2/include/vertexpipe.h"
#include "tests/drivers/driver_fixture.h"
#include "kiln/cmn/xform.h"

class BmglTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    XFORM_init();
    VertexPipe_Reset();
    TEXSTAGE_reset();
  }
  void TearDown() override {
    RenderState::SetCurrent(nullptr);
    state_.reset();
    RenderControl::SetCurrent(nullptr);
    rc_.reset();
    TEXSTAGE_reset();
    VertexPipe_Reset();
    DriverTest::TearDown();
  }
  // Opens the record driver (environment set by the caller first), makes a
  // context and cache current, and forgets the calls so far.
  void OpenRecord() {
    RecordTo();
    ASSERT_EQ(QUARRY_selectdll("record"), 1);
    ASSERT_EQ(QUARRY_open(0), 1);
    rc_ = std::make_unique<RenderControl>();
    RenderControl::SetCurrent(rc_.get());
    state_ = std::make_unique<RenderState>();
    RenderState::SetCurrent(state_.get());
    ClearCalls();
  }
  static std::string F(float f) {
    int32_t b;
    std::memcpy(&b, &f, sizeof b);
    return std::to_string(b);
  }
  std::unique_ptr<RenderControl> rc_;
  std::unique_ptr<RenderState> state_;
};
