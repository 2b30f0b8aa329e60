// Render states: the display-wide render-state cache and the seven-value
// state blocks that materials and textures carry.  Main thread only.
#pragma once

#include <cstdint>

// Base added to the display's depth bias before it is sent.  It is its own
// value (the dynamic textures' palettised switch is a separate word).
int32_t RENDERSTATE_depthbiasbase();

// Seven values sent in order to the material state table of the render
// context or to the texture-stage table.
struct StateBlock {
  int32_t v[7] = {0, 0, 0, 0, 0, 0, 0};

  // {0, 1, 0, 0, 0, 0, 0}
  void InitTexture();
  // {1, 2, 0, 0, 0, -1}; the seventh value is not touched.
  void InitMaterial();
  void SetSlot0(int32_t x) { v[0] = x; }
  void SetSlot1(int32_t x) { v[1] = x; }
  void SetSlot3(int32_t x) { v[3] = x; }
  void SetSlot4(int32_t x) { v[4] = x; }
  // Values 5 and 6 (texture blocks: states 65 and 66).
  void SetTiling(int32_t x) {
    v[5] = x;
    v[6] = x;
  }
};

// The display's render-state cache.  Setters cache and send; the cull mode
// (only while the material state table's cull entry holds 1) and the depth
// bias are sent only when they change.
class RenderState {
 public:
  // Sets the defaults, sends them (Apply) and re-sends the texture stages.
  RenderState();
  ~RenderState();
  // States 40, 4, 9, 21, 14f, 22f, 23f, 15, 60, 57, 67f; never 2 or 24.
  void Apply();
  void SetDepthFunc(int32_t v);
  void SetDepthMode(int32_t v);
  void SetDepthWrite(int32_t v);
  void SetCullMode(int32_t v);
  void SetState9(int32_t v);
  void SetFogMode(int32_t v);
  void SetFogColour(uint32_t v);
  void SetState60(int32_t v);
  // Float states as their bit patterns.
  void SetFogDensity(uint32_t bits);
  void SetState22(uint32_t bits);
  void SetState23(uint32_t bits);
  void SetState67(uint32_t bits);
  void SetDepthBias(int32_t bias);
  // Sends the cache through the setters after a mode change: depth function,
  // cull, depth mode, 9, fog mode, fog density, 22, 23, fog colour, 60,
  // depth bias (cull and bias only when changed, so not at all).
  void Resend();

  int32_t CullMode() const { return mCullMode; }
  int32_t DepthBias() const { return mDepthBias; }
  int32_t DepthFunc() const { return mDepthFunc; }
  int32_t DepthMode() const { return mDepthMode; }
  int32_t DepthWrite() const { return mDepthWrite; }
  int32_t FogMode() const { return mFogMode; }
  int32_t State9() const { return mState9; }

  // The display's cache (set by the display device; null when none).
  static RenderState* Current();
  static void SetCurrent(RenderState* state);

 private:
  int32_t mSpare = 0;
  int32_t mDepthFunc = 3;
  int32_t mDepthMode = 1;
  int32_t mDepthWrite = 1;
  int32_t mCullMode = 1;
  int32_t mState9 = 0;
  int32_t mFogMode = 0;
  uint32_t mFogDensity = 0;
  uint32_t mState22 = 0;
  uint32_t mState23 = 0x3f7fff00u;
  uint32_t mFogColour = 0xffffffffu;
  int32_t mState60 = 0;
  int32_t mDepthBias = 0;
  uint32_t mState67 = 0x3f800000u;
};
