// The render context: transform and classification of a draw, the material
// state table, texture-stage mode caches and driver switches.
#include "library/bmgl2/include/rendercontrol.h"

#include <cstring>

#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/vertexpipe.h"

namespace {

// Not owned. The destructor clears it if it refers to the object being destroyed, so Current
// doesn't return a dangling pointer.
RenderControl* g_current = nullptr;
constexpr float kBiasScale = 0.000030517578125f;  // 2^-15

}  // namespace

RenderControl::RenderControl() { FillActiveVertices(0); }

RenderControl::~RenderControl() {
  if (g_current == this) g_current = nullptr;
}

RenderControl* RenderControl::Current() { return g_current; }
void RenderControl::SetCurrent(RenderControl* rc) { g_current = rc; }

// Lists all of the first count vertices and ends them with -1, the mark at which the layers' loops
// stop. At the full count the mark lands at index kMaxVertices, so the array needs one entry more
// than that.
void RenderControl::FillActiveVertices(int count) {
  if (count < 0) count = 0;
  if (count > kMaxVertices) count = kMaxVertices;
  for (int i = 0; i < count; ++i) mActiveVertices[i] = i;
  mActiveVertices[count] = -1;
  mActiveCursor = mActiveVertices;
}

// Positions written anew lay the vertex records out again, 32 or 40 bytes
// each: a pass with its own transform (a 40-byte pass after 32-byte ones)
// finds in them none of the colours and UVs an earlier pass of the draw
// copied, so every stream is copied again.
void RenderControl::RestartRecords() {
  for (int32_t& p : mFillPosition) p = 0;
}

// Transforms into buffers of the caller's choice and sets the outside and inside flags. Unlike
// TransformVertices it leaves the active list and the primitive codes alone. outcodes must not be
// null, since it is read back below.
void RenderControl::TransformArray(int count, const void* coords, void* out, uint32_t* outcodes,
                                   int outstride) {
  if (mCamera == nullptr || count <= 0) return;
  // The pipeline reads the matrix through the pointer at run time, so the camera's matrices must
  // be up to date before the run.
  mCamera->UpdateMatrices();
  const bool ortho = mCamera->Orthographic();
  const float depth[2] = {ortho ? 0.0f : mCamera->Near(), ortho ? 1.0f : mCamera->Far()};
  VertexPipe_SetMatrix(mCamera->Full().m);
  VertexPipe_SetDepthRange(depth);
  VertexPipe_SetOutcodes(outcodes);
  VertexPipe_SetInStride(16);
  VertexPipe_SetOutStride(outstride);
  VertexPipe_SetOutcodeStride(4);
  VertexPipe_Run(ortho ? kVertexPipeOrthographic : kVertexPipePerspective, count, coords, out);
  if (out == mVertexBuffer) RestartRecords();
  // The AND starts with all bits set and the OR with none, so the first code passes unchanged
  // through both.
  uint32_t a = 0xffffffffu, o = 0;
  for (int i = 0; i < count; ++i) {
    a &= outcodes[i];
    o |= outcodes[i];
  }
  // A bit left in the AND means that all points lie beyond the same side. Two points beyond
  // different sides, say with bits 1 and 2, give an AND of 0 and an OR of 3: not dropped, but not
  // wholly inside either.
  if (a & OC_DROPMASK) mFlags |= RC_ALLOUTSIDE;
  if ((o & OC_CLIPMASK) == 0) mFlags |= RC_ALLINSIDE;
}

void RenderControl::TransformVertices(int outstride) {
  if (mCamera == nullptr) {
    // Without a camera the draw is marked as outside, which makes the coordinates layer end the
    // chain.
    mFlags |= RC_ALLOUTSIDE;
    return;
  }
  const int count = mVertexCount > static_cast<uint32_t>(kMaxVertices)
                        ? kMaxVertices
                        : static_cast<int>(mVertexCount);
  mCamera->UpdateMatrices();
  const bool ortho = mCamera->Orthographic();
  mNear = ortho ? 0.0f : mCamera->Near();
  mFar = ortho ? 1.0f : mCamera->Far();
  const float depth[2] = {mNear, mFar};
  VertexPipe_SetMatrix(mCamera->Full().m);
  VertexPipe_SetDepthRange(depth);
  VertexPipe_SetOutcodes(mOutcodes);
  VertexPipe_SetInStride(16);
  VertexPipe_SetOutStride(outstride);
  VertexPipe_SetOutcodeStride(4);
  if (count > 0 && mCoords != nullptr)
    VertexPipe_Run(ortho ? kVertexPipeOrthographic : kVertexPipePerspective, count, mCoords,
                   mVertexBuffer);
  RestartRecords();
  // With no vertices the AND keeps all its bits, so an empty draw counts as outside.
  uint32_t a = 0xffffffffu, o = 0;
  for (int i = 0; i < count; ++i) {
    a &= mOutcodes[i];
    o |= mOutcodes[i];
  }
  FillActiveVertices(count);
  if (a & OC_DROPMASK) {
    mFlags |= RC_ALLOUTSIDE;
    return;
  }
  mFlags |= RC_PROJECTPENDING;
  LoadViewParameters();
  // When no vertex needs clipping the per-primitive codes are not computed, so mPrimCodes
  // describes this draw only if the all-inside flag is not set.
  if ((o & OC_CLIPMASK) == 0) {
    mFlags |= RC_ALLINSIDE;
    return;
  }
  ComputePrimitiveClipCodes();
}

void RenderControl::LoadViewParameters() {
  if (mCamera == nullptr) return;
  const Camera& c = *mCamera;
  mScaleX = c.HalfWidth();
  mScaleY = c.HalfHeight();
  mCentreX = c.CentreX() + 0.01f;
  mCentreY = c.CentreY() + 0.01f;
  if (c.Orthographic()) {
    mFlags |= RC_ORTHOGRAPHIC;
    mNear = 0.0f;
    mFar = 1.0f;
    // An orthographic depth already runs from 0 to 1, so a scale of 1 and an offset of 0 pass it
    // on unchanged.
    mDepthScale = 1.0f;
    mDepthOffset = 0.0f;
  } else {
    mFlags |= RC_PERSPECTIVE;
    mNear = c.Near();
    mFar = c.Far();
    mDepthScale = c.DepthScale();
    mDepthOffset = c.DepthOffset();
  }
}

void RenderControl::ComputePrimitiveClipCodes() {
  const int n = mVertexCount > static_cast<uint32_t>(kMaxVertices) ? kMaxVertices
                                                                   : static_cast<int>(mVertexCount);
  // Folds k outcodes into one record. A non-zero andcode means that the whole primitive is beyond
  // one side; a zero orcode means that it needs no clipping.
  auto fold = [&](int rec, int first, int k) {
    uint32_t a = 0xffffffffu, o = 0;
    for (int i = first; i < first + k; ++i) {
      a &= mOutcodes[i];
      o |= mOutcodes[i];
    }
    mPrimCodes[rec].andcode = a & OC_DROPMASK;
    mPrimCodes[rec].orcode = o & OC_CLIPMASK;
  };
  switch (mPrimType) {
    case 1:
      // Strip triangles overlap, so five vertices give records 0 to 2. The other kinds use
      // separate groups and ignore an incomplete last one: seven vertices make two triangles.
      for (int k = 0; k + 2 < n; ++k) fold(k, k, 3);
      break;
    case 2:
      for (int k = 0; 2 * k + 2 <= n; ++k) fold(k, 2 * k, 2);
      break;
    case 3:
      for (int k = 0; 3 * k + 3 <= n; ++k) fold(k, 3 * k, 3);
      break;
    case 4:
      for (int k = 0; 4 * k + 4 <= n; ++k) fold(k, 4 * k, 4);
      break;
    default:
      break;
  }
}

// Sends one table entry to the driver. Storing the value is left to the caller, except where entry
// 0 is refused.
void RenderControl::SetEntry(int entry, int32_t value) {
  const uint32_t state = mTable[entry].state;
  switch (entry) {
    case 0: {
      // The old value is read before the attempt. If the driver refuses the new one, the old value
      // is sent again and also stored in the table, which then shows what is really in force.
      const quarry_value old = QUARRY_getstate(state);
      if (QUARRY_setstate(state, value) == 0) {
        QUARRY_setstate(state, old);
        mTable[0].value = static_cast<int32_t>(old);
      }
      break;
    }
    case 1:
      QUARRY_setstate(state, value);
      break;
    case 2:
      // A value of -1 sets states 404 and 405 in place of the entry's own state.
      if (value == -1) {
        QUARRY_setstate(404, 7);
        QUARRY_setstate(405, 6);
      } else {
        QUARRY_setstate(state, value);
      }
      break;
    case 3: {
      const RenderState* rs = RenderState::Current();
      QUARRY_setstate(state, value == 1 ? (rs ? rs->CullMode() : 1) : 0);
      break;
    }
    case 4: {
      const RenderState* rs = RenderState::Current();
      // The table keeps the value without the global bias. After a change of that bias
      // ApplyStateBlock sees an equal value and sends nothing, so ResendStateTable is needed. The
      // cull mode above works the same way.
      const int32_t bias = value + (rs ? rs->DepthBias() : 0);
      SendDepthBias(state, bias);
      break;
    }
    // Entry 5 is cached and compared like the others, but nothing is sent for it.
    default:
      break;
  }
}

void RenderControl::ApplyStateBlock(const int32_t values[6]) {
  for (int e = 0; e < 6; ++e) {
    if (values[e] == mTable[e].value) continue;
    // Stored before sending, because SetEntry may put the old value of entry 0 back into the
    // table; the other order would overwrite that.
    mTable[e].value = values[e];
    SetEntry(e, values[e]);
  }
}

void RenderControl::ResendStateTable() {
  for (int e = 0; e < 6; ++e) SetEntry(e, mTable[e].value);
}

void RenderControl::SendDepthBias(uint32_t state, int32_t value) {
  // With the DX7 flag the bias is kept as a float instead of being sent: 16 becomes 16 / 32768,
  // about 0.00049.
  if (mFlags & RC_DX7) {
    mDepthBias = static_cast<float>(value) * kBiasScale;
  } else {
    QUARRY_setstate(state, value);
  }
}

// Sends the states without comparing, so cache and driver agree whatever was set before. Numbers
// with 0x10000 added address stage 1.
void RenderControl::ResetModeStates() {
  mTextureMode = -1;
  mStage0Op = -1;
  mStage1Op = -1;
  QUARRY_setstate(41, 8);
  mStage0Op = 8;
  QUARRY_setstate(0x10000 + 41, 0);
  mStage1Op = 0;
  QUARRY_setstate(42, 0);
  mTextureMode = 0;
}

// Sends only what differs from the caches. Mode 0 also restores both stage operations, while mode
// 1 leaves them as they are; another mode changes nothing.
void RenderControl::SetModeStates(int mode) {
  if (mode == mTextureMode) return;
  if (mode == 0) {
    if (mStage0Op != 8) {
      QUARRY_setstate(41, 8);
      mStage0Op = 8;
    }
    if (mStage1Op != 0) {
      QUARRY_setstate(0x10000 + 41, 0);
      mStage1Op = 0;
    }
    QUARRY_setstate(42, 0);
    mTextureMode = 0;
  } else if (mode == 1) {
    QUARRY_setstate(42, 1);
    mTextureMode = 1;
  }
}

void RenderControl::ConfigureForMode(int32_t mode) {
  int g = 0;
  QuarrySurfaceSize rec{};
  // The driver fills rec through the pointer passed as the value; a return of zero means that it
  // gave no answer, and the guard then stays 0.
  const bool answered = QUARRY_setstate(QS_SURFACESIZE, reinterpret_cast<quarry_value>(&rec)) != 0;
  const QuarryDescription* d = QUARRY_about();
  if (answered && d != nullptr &&
      d->modes != nullptr && mode >= 1 && mode <= d->mode_count) {
    const QuarryMode& m = d->modes[mode];
    // Both sides must exceed one and a half times the mode's size. For a 640 x 480 mode the
    // surface must be larger than 960 x 720, so 1024 x 768 qualifies.
    if (static_cast<float>(m.width) * 1.5f < rec.width &&
        static_cast<float>(m.height) * 1.5f < rec.height) {
      mFlags |= RC_OVERSIZED;
      g = 1;
    }
  }
  VertexPipe_SetGuard(g);
  mShift = g;
  // The extent is 2^g and must match the guard just given to the vertex pipeline, whose outcodes
  // are computed with it.
  mClipExtent = g ? 2.0f : 1.0f;
  // Only the first three characters of the tag are compared, so longer tags with this prefix match
  // too.
  if (d != nullptr && std::memcmp(d->kind_tag, "DX7", 3) == 0) mFlags |= RC_DX7;
}
