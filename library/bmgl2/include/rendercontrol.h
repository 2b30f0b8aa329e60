// The render context: the scratch state through which every material draw
// passes (vertex count, primitive type, streams, transformed vertices with
// their outcodes, primitive clip codes), the material state table, the
// texture-stage mode caches and the driver switches (oversized surface,
// DX7 kind).  One per display device; main thread only.
#pragma once

#include <cstdint>

#include "drivers/include/quarry_driver.h"

class Camera;
class Texture;

// Vertex formats shared by the batches and clippers.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
struct ScreenVertex2 {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
  float u2, v2;
};
static_assert(sizeof(ScreenVertex) == 32 && sizeof(ScreenVertex2) == 40);

// Outcode word bits.
enum : uint32_t {
  OC_NEAR = 0x1,
  OC_FAR = 0x2,
  OC_TOP = 0x4,  // guard band sides
  OC_BOTTOM = 0x8,
  OC_LEFT = 0x10,
  OC_RIGHT = 0x20,
  OC_VIEWSIDES = 0x3c00,  // the view's own sides
  OC_DROPMASK = 0x3c03,
  OC_CLIPMASK = 0x3f,
};

// Flags word bits.
enum : uint32_t {
  RC_PERSPECTIVE = 0x1,
  RC_ORTHOGRAPHIC = 0x2,
  RC_PROJECTPENDING = 0x8,
  RC_OWNDIFFUSE = 0x10,
  RC_OWNSPECULAR = 0x20,
  RC_OWNUV1 = 0x40,
  RC_OWNUV2 = 0x80,
  RC_ALLINSIDE = 0x100,
  RC_ALLOUTSIDE = 0x200,
  RC_OVERSIZED = 0x10000,
  RC_DX7 = 0x20000,
};

struct PrimCode {
  uint32_t andcode;
  uint32_t orcode;
};

class RenderControl {
 public:
  static constexpr int kMaxVertices = 252;
  static constexpr int kBufferBytes = 64512;
  static constexpr int kIndexBytes = 3024;

  RenderControl();
  ~RenderControl();
  RenderControl(const RenderControl&) = delete;
  RenderControl& operator=(const RenderControl&) = delete;

  static RenderControl* Current();
  static void SetCurrent(RenderControl* rc);

  // Transforms mCoords (mVertexCount points) into mVertexBuffer with the
  // current camera and classifies them.  The records are laid out anew:
  // the draw's streams are all copied again (RestartRecords).
  void TransformVertices(int outstride);
  // The same transform on caller arrays; sets only 0x100 and 0x200.  Into
  // mVertexBuffer it lays the records out anew as TransformVertices does.
  void TransformArray(int count, const void* coords, void* out, uint32_t* outcodes,
                      int outstride);
  // Forgets which streams this draw copied into the vertex records
  // (mFillPosition): the next batch copies every stream it is given.
  void RestartRecords();
  void LoadViewParameters();
  void ComputePrimitiveClipCodes();
  // Material state table: six values, sent where they differ from the cache.
  void ApplyStateBlock(const int32_t values[6]);
  void SendDepthBias(uint32_t state, int32_t value);
  void ResetModeStates();
  void SetModeStates(int mode);
  // Mode index is 1-based into the driver's mode list.
  void ConfigureForMode(int32_t mode);
  // Sends all six entries through their setters (after a mode change).
  void ResendStateTable();
  int32_t CullEntry() const { return mTable[3].value; }
  int32_t TableValue(int entry) const { return mTable[entry].value; }
  // Fills mActiveVertices with 0 .. count-1 and a negative end.
  void FillActiveVertices(int count);

  // Vertex batches: fill streams, drop, clip, project and draw the current
  // draw.  Positions are the providing layers' places in the material (-1:
  // none); a stream is copied only when its position is later than the one
  // already copied in this draw.
  void DrawStrip(const uint32_t* diffuse, const uint32_t* specular, const float* uv, int dpos,
                 int spos, int uvpos);
  void DrawLines(const uint32_t* diffuse, const uint32_t* specular, const float* uv, int dpos,
                 int spos, int uvpos);
  void DrawTriangles(const uint32_t* diffuse, const uint32_t* specular, const float* uv,
                     int dpos, int spos, int uvpos);
  void DrawQuads(const uint32_t* diffuse, const uint32_t* specular, const float* uv, int dpos,
                 int spos, int uvpos);
  void DrawStrip2(const uint32_t* diffuse, const uint32_t* specular, int op0, int op1, int dpos,
                  int spos, int uv1pos, int uv2pos);
  void DrawTriangles2(const uint32_t* diffuse, const uint32_t* specular, int op0, int op1,
                      int dpos, int spos, int uv1pos, int uv2pos);
  void DrawQuads2(const uint32_t* diffuse, const uint32_t* specular, int op0, int op1, int dpos,
                  int spos, int uv1pos, int uv2pos);
  // Sorts the triangles of the index list by their nearest vertex depth.
  void DepthSort();

  Camera* mCamera = nullptr;
  uint32_t mVertexCount = 0;
  int32_t mFillPosition[4] = {0, 0, 0, 0};
  const void* mCoords = nullptr;
  Texture* mTexture = nullptr;
  int32_t mPrimType = 3;
  float mNear = 0, mFar = 1;
  float mScaleX = 0, mScaleY = 0;
  float mDepthScale = 1;
  float mCentreX = 0, mCentreY = 0;
  float mDepthOffset = 0;
  uint32_t mOutcodes[kMaxVertices] = {};
  alignas(16) unsigned char mVertexBuffer[kBufferBytes] = {};
  alignas(4) unsigned char mIndices[kIndexBytes] = {};
  int32_t mPrimitiveCount = 0;
  const int32_t* mActiveCursor = nullptr;
  int32_t mActiveVertices[kMaxVertices + 1] = {};
  PrimCode mPrimCodes[kMaxVertices] = {};
  uint32_t mFlags = 0;
  float mClipExtent = 1.0f;
  // Coordinate shift the mode chose (0, or 1 on an oversized surface); what
  // a caller that switched the oversize mode off restores it from.
  int32_t mShift = 0;
  uint8_t mSortRequest = 0;
  QuarryMesh mMesh = {};  // what a DX7 driver is given through state 435
  int16_t mBuiltVertexCount = 0;
  uint16_t mBuiltIndexCount = 0;
  float mDepthBias = 0.0f;
  int32_t mTextureMode = 0;
  const void* mUV1 = nullptr;
  const void* mUV2 = nullptr;
  Texture* mTexture1 = nullptr;
  Texture* mTexture2 = nullptr;
  int32_t mStage0Op = -1, mStage1Op = -1;

 private:
  struct Entry {
    uint32_t state;
    int32_t value;
  };
  void SetEntry(int entry, int32_t value);
  Entry mTable[6] = {{6, 1}, {10, 2}, {56, 0}, {2, 0}, {24, 0}, {0, 0}};
};
