// The display's render-state cache and state blocks.
#include "library/bmgl2/include/renderstate.h"

#include <cstring>

#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Keeps a copy of the display's render states and passes changes on to QUARRY. A setter stores its
// value before sending it, so Apply can later replay the stored set to the device. Float states
// are held as raw bit patterns and turned into floats on the way out. The current-state pointer is
// not owned; the destructor clears it if it points at the dying object.
RenderState* g_current = nullptr;

void send(uint32_t state, int64_t v) { QUARRY_setstate(state, static_cast<quarry_value>(v)); }

void sendf(uint32_t state, uint32_t bits) {
  float f;
  // Copies the bits instead of converting the number: 0x3F800000 goes out as 1.0.
  std::memcpy(&f, &bits, sizeof f);
  QUARRY_setstatef(state, f);
}

}  // namespace

int32_t RENDERSTATE_depthbiasbase() { return 2; }

void StateBlock::InitTexture() {
  const int32_t d[7] = {0, 1, 0, 0, 0, 0, 0};
  std::memcpy(v, d, sizeof v);
}

void StateBlock::InitMaterial() {
  const int32_t d[6] = {1, 2, 0, 0, 0, -1};
  // Fills the first six entries; anything after them in v keeps what it held.
  std::memcpy(v, d, sizeof d);
}

RenderState::RenderState() {
  // Sends the members as initialised, so they must hold usable values before the constructor body
  // runs.
  Apply();
  TEXSTAGE_reapply();
}

RenderState::~RenderState() {
  if (g_current == this) g_current = nullptr;
}

RenderState* RenderState::Current() { return g_current; }
void RenderState::SetCurrent(RenderState* state) { g_current = state; }

void RenderState::Apply() {
  send(40, mDepthFunc);
  send(4, mDepthMode);
  send(9, mState9);
  send(21, mFogMode);
  sendf(14, mFogDensity);
  sendf(22, mState22);
  sendf(23, mState23);
  send(15, mFogColour);
  send(60, mState60);
  send(57, mDepthWrite);
  sendf(67, mState67);
}

void RenderState::SetDepthFunc(int32_t v) {
  mDepthFunc = v;
  send(40, v);
}
void RenderState::SetDepthMode(int32_t v) {
  mDepthMode = v;
  send(4, v);
}
void RenderState::SetDepthWrite(int32_t v) {
  mDepthWrite = v;
  send(57, v);
}
void RenderState::SetCullMode(int32_t v) {
  if (v == mCullMode) return;
  mCullMode = v;
  RenderControl* rc = RenderControl::Current();
  // The value is stored even when it is not sent here.
  if (rc != nullptr && rc->CullEntry() == 1) send(2, v);
}
void RenderState::SetState9(int32_t v) {
  mState9 = v;
  send(9, v);
}
void RenderState::SetFogMode(int32_t v) {
  mFogMode = v;
  send(21, v);
}
void RenderState::SetFogColour(uint32_t v) {
  mFogColour = v;
  send(15, v);
}
void RenderState::SetState60(int32_t v) {
  mState60 = v;
  send(60, v);
}
void RenderState::SetFogDensity(uint32_t bits) {
  mFogDensity = bits;
  sendf(14, bits);
}
void RenderState::SetState22(uint32_t bits) {
  mState22 = bits;
  sendf(22, bits);
}
void RenderState::SetState23(uint32_t bits) {
  mState23 = bits;
  sendf(23, bits);
}
void RenderState::SetState67(uint32_t bits) {
  mState67 = bits;
  sendf(67, bits);
}
void RenderState::SetDepthBias(int32_t bias) {
  if (bias == mDepthBias) return;
  mDepthBias = bias;
  // The cache holds the bias without the base, so the base is not added twice: bias 3 is stored as
  // 3 and sent as 5.
  const int32_t value = bias + RENDERSTATE_depthbiasbase();
  RenderControl* rc = RenderControl::Current();
  if (rc != nullptr) {
    rc->SendDepthBias(24, value);
  } else {
    send(24, value);
  }
}

void RenderState::Resend() {
  SetDepthFunc(mDepthFunc);
  SetCullMode(mCullMode);
  SetDepthMode(mDepthMode);
  SetState9(mState9);
  SetFogMode(mFogMode);
  SetFogDensity(mFogDensity);
  SetState22(mState22);
  SetState23(mState23);
  SetFogColour(mFogColour);
  SetState60(mState60);
  SetDepthBias(mDepthBias);
}
