// Render batches (immediate primitives: prim_draw.h).
//
// A RenderBatch is a reusable material with its own array of stream slots:
// leading slots (positions; with two textures also a second stream), then
// one group per pass (single texture: UV, texture, state block, colours;
// two textures: those and extra A, extra B).  Its owner points the slots at
// its arrays and draws with one call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/bmgl2/include/material.h"

class Texture;

class RenderBatch {
 public:
  static constexpr uint8_t kNone = 255;

  // Single-texture layout: slot 0 the positions (16 bytes per vertex).
  RenderBatch(int32_t user, int32_t primitive, int32_t passes, const void* positions,
              int32_t count);
  // Two-texture layout: slot 0 the positions, slot 1 the second stream.
  static std::unique_ptr<RenderBatch> InitTwoTexture(int32_t user, int32_t primitive,
                                                     int32_t passes, const void* positions,
                                                     const void* second, int32_t count,
                                                     int32_t secondSize);
  ~RenderBatch();
  RenderBatch(const RenderBatch&) = delete;
  RenderBatch& operator=(const RenderBatch&) = delete;

  void SetupPass(int32_t pass, Texture* texture, const void* uv, const void* states,
                 const void* colours, int32_t clamp);
  void SetupTwoTexturePass(int32_t pass, Texture* texture, const void* uv, const void* states,
                           const void* extraA, int32_t extraASize, const void* colours,
                           const void* extraB, int32_t extraBSize, int32_t clamp);
  void SetPositions(const void* positions, int32_t count);
  void SetPassUV(int32_t pass, const void* data);
  void SetPassColours(int32_t pass, const void* data);
  void SetPassStateBlock(int32_t pass, const void* data);
  void SetPassTexture(int32_t pass, Texture* texture, int32_t clamp);
  void SetSecondStream(const void* data, int32_t size);
  void SetPassExtraA(int32_t pass, const void* data, int32_t size);
  void SetPassExtraB(int32_t pass, const void* data, int32_t size);
  // -1 draws the stored count; 0 draws nothing.
  void Draw(int32_t count);

  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  // The slot of a pass's entry (0 UV, 1 texture, 2 state block, 3 colours,
  // 4 extra A, 5 extra B); -1 when the layout has none.
  int32_t PassSlot(int32_t pass, int32_t entry) const;
  const BMGL::StreamSlot& Slot(int32_t i) const { return slots_[static_cast<size_t>(i)]; }
  BMGL::Material* GetMaterial() { return material_.get(); }
  int32_t VertexCount() const { return count_; }
  int32_t User() const { return user_; }

 private:
  RenderBatch(int32_t user, int32_t primitive, int32_t passes, int32_t count, bool two);
  void Set(int32_t pass, int32_t entry, const void* data, uint32_t size);
  void AddPassLayers(bool two);
  void PrepareTexture(Texture* texture, int32_t clamp);

  std::unique_ptr<BMGL::EmptyMaterial> material_;
  std::vector<BMGL::StreamSlot> slots_;
  int32_t passes_;
  int32_t count_;
  int32_t primitive_;
  int32_t user_;
  uint8_t index_[8];
  uint8_t perPass_;
  uint8_t leading_;
};
