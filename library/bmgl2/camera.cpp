// Matrices, matrix stacks and the camera.
#include "library/bmgl2/include/camera.h"

#include <cmath>
#include <cstring>

#include "kiln/cmn/math.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/vertexpipe.h"

namespace {

// Provides 4x4 matrices, matrix stacks and a camera that combines them to cull spheres and project
// points. Vectors are rows multiplied from the left, so in a product the left matrix applies first
// and a translation sits in m[12] to m[14]. Stacks and projection raise serial numbers when they
// change, and the camera compares these to decide which products to redo. A viewport change
// reaches the projection when that is next set, which Begin does again from the stored parameters.
// One camera is current at a time, here and in the render control.
Camera* g_current = nullptr;

// Builds the float from its exact bits, so the constants below do not depend on decimal rounding.
float fbits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Turns a full angle in degrees into half of it in radians: a field of view of 90 gives about
// 0.7854, whose tangent is about 1.
const float kHalfDegree = fbits(0x3c0efa2eu);   // just below pi / 360
const float kQuarterTurn = fbits(0x3fc90fd0u);  // 1.570795

}  // namespace

// ---- Matrix4 ------------------------------------------------------------------

void Matrix4::Multiply(const Matrix4& a, const Matrix4& b, Matrix4* out) {
  // The product is built in a local array, so out may be a or b; PostMultiply and PreMultiply rely
  // on this.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] +
                     a.m[4 * i + 2] * b.m[8 + j] + a.m[4 * i + 3] * b.m[12 + j];
  std::memcpy(out->m, r, sizeof r);
}

// Applies b after the transform already held, while PreMultiply applies its argument before it.
void Matrix4::PostMultiply(const Matrix4& b) { Multiply(*this, b, this); }
void Matrix4::PreMultiply(const Matrix4& a) { Multiply(a, *this, this); }

void Matrix4::SetIdentity() { SetScale(1, 1, 1, 1); }

void Matrix4::SetScale(float sx, float sy, float sz, float sw) {
  std::memset(m, 0, sizeof m);
  m[0] = sx;
  m[5] = sy;
  m[10] = sz;
  m[15] = sw;
}

void Matrix4::SetTranslation(float x, float y, float z) {
  SetIdentity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Matrix4::SetRotation(float degrees, float x, float y, float z) {
  const float turns = degrees / 360.0f;
  // Whole turns are removed and the sign is kept: 450 degrees become 0.25 turns and -90 become
  // -0.25.
  const float t = turns - std::trunc(turns);
  const Vec3 axis{x, y, z};
  Mat3 r;
  MAT3_setrotationaxis(&axis, t, &r);
  const float zero[3] = {0, 0, 0};
  SetFromMat3(r.m, zero);
}

void Matrix4::SetFromMat3(const float rows[9], const float translation[3]) {
  for (int i = 0; i < 3; ++i) {
    m[4 * i] = rows[3 * i];
    m[4 * i + 1] = rows[3 * i + 1];
    m[4 * i + 2] = rows[3 * i + 2];
    m[4 * i + 3] = 0.0f;
  }
  m[12] = translation[0];
  m[13] = translation[1];
  m[14] = translation[2];
  m[15] = 1.0f;
}

void Matrix4::GetMat3(float rows[9], float translation[3]) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows[3 * i + j] = m[4 * i + j];
  translation[0] = m[12];
  translation[1] = m[13];
  translation[2] = m[14];
}

// Holds for a rotation plus translation, where the transpose of the 3x3 part is its inverse. A
// matrix with scale needs Invert instead. m[15] is saved and put back because SetFromMat3 sets it
// to 1.
void Matrix4::InvertRigid() {
  float r[9], t[3];
  GetMat3(r, t);
  float rt[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rt[3 * i + j] = r[3 * j + i];
  // -t x R^T: component j is -(t . row j of R).
  const float nt[3] = {-(t[0] * r[0] + t[1] * r[1] + t[2] * r[2]),
                       -(t[0] * r[3] + t[1] * r[4] + t[2] * r[5]),
                       -(t[0] * r[6] + t[1] * r[7] + t[2] * r[8])};
  const float w = m[15];
  SetFromMat3(rt, nt);
  m[15] = w;
}

void MAT4_transpose(const float* source, float* destination) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[4 * j + i] = source[4 * i + j];
  std::memcpy(destination, r, sizeof r);
}

// Expands along the first row with alternating signs and recurses on the minors. The minor array
// has 9 elements, so n may be at most 4.
float MAT4_determinant(const float* a, int n) {
  if (n <= 0) return 1.0f;
  if (n == 1) return a[0];
  if (n == 2) return a[0] * a[3] - a[1] * a[2];
  float minor[9];
  float det = 0.0f;
  float sign = 1.0f;
  for (int c = 0; c < n; ++c) {
    int k = 0;
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (j != c) minor[k++] = a[n * i + j];
    det += sign * a[c] * MAT4_determinant(minor, n - 1);
    sign = -sign;
  }
  return det;
}

void Matrix4::Invert(Matrix4* out) const {
  const float det = MAT4_determinant(m, 4);
  // A determinant this close to zero leaves out untouched, and the caller is not told. Small
  // scales count as well: a uniform scale of 0.02 has determinant 0.000008 and is not inverted.
  if (det > -1e-5f && det < 1e-5f) return;
  float r[16];
  float minor[9];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Cofactor of element (j, i).
      int k = 0;
      for (int a = 0; a < 4; ++a) {
        if (a == j) continue;
        for (int b = 0; b < 4; ++b)
          if (b != i) minor[k++] = m[4 * a + b];
      }
      const float sign = ((i + j) & 1) ? -1.0f : 1.0f;
      r[4 * i + j] = sign * MAT4_determinant(minor, 3) / det;
    }
  }
  std::memcpy(out->m, r, sizeof r);
}

void Matrix4::InvertInPlace() { Invert(this); }

// Takes the point's fourth component as 1 and does not divide by the resulting one, so it suits
// view and model matrices rather than a perspective result.
void Matrix4::TransformPoint(const float in[3], float out[3]) const {
  const float r[3] = {in[0] * m[0] + in[1] * m[4] + in[2] * m[8] + m[12],
                      in[0] * m[1] + in[1] * m[5] + in[2] * m[9] + m[13],
                      in[0] * m[2] + in[1] * m[6] + in[2] * m[10] + m[14]};
  std::memcpy(out, r, sizeof r);
}

void Matrix4::TransformVec4(const float in[4], float out[4]) const {
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j];
  std::memcpy(out, r, sizeof r);
}

// May run in place, since TransformVec4 finishes its result before writing it.
void Matrix4::TransformArray(int count, const float* in, float* out) const {
  for (int i = 0; i < count; ++i) TransformVec4(in + 4 * i, out + 4 * i);
}

void Matrix4::TransformStrided(int count, const void* in, int instride, void* out,
                               int outstride) const {
  // Strides are in bytes, and 0 means tightly packed vectors of four floats. Copying through v
  // keeps records free of float alignment needs.
  if (instride == 0) instride = 16;
  if (outstride == 0) outstride = 16;
  const unsigned char* src = static_cast<const unsigned char*>(in);
  unsigned char* dst = static_cast<unsigned char*>(out);
  for (int i = 0; i < count; ++i) {
    float v[4];
    std::memcpy(v, src + static_cast<long>(i) * instride, sizeof v);
    TransformVec4(v, v);
    std::memcpy(dst + static_cast<long>(i) * outstride, v, sizeof v);
  }
}

// ---- MatrixStack ----------------------------------------------------------------

MatrixStack::MatrixStack(int capacity) : mCapacity(capacity > 0 ? capacity : 1) {
  mMatrices = new Matrix4[mCapacity];
  mMatrices[0].SetIdentity();
  mTop = mMatrices;
}

MatrixStack::~MatrixStack() { delete[] mMatrices; }

void MatrixStack::Push() {
  // A full stack ignores the push, and Pop likewise keeps the bottom matrix. In both cases the
  // serial stays as it was, since the top did not change.
  if (mIndex + 1 >= mCapacity) return;
  mMatrices[mIndex + 1] = mMatrices[mIndex];
  ++mIndex;
  mTop = mMatrices + mIndex;
  mDirty = true;
  ++mSerial;
}

void MatrixStack::Pop() {
  if (mIndex == 0) return;
  --mIndex;
  mTop = mMatrices + mIndex;
  mDirty = true;
  ++mSerial;
}

// The change is recorded before the caller writes. Call it again for each later edit: a write
// through a pointer kept across UpdateMatrices raises no serial and would not reach the combined
// matrices.
Matrix4* MatrixStack::Modify() {
  mDirty = true;
  ++mSerial;
  return mTop;
}

// ---- Camera ---------------------------------------------------------------------

Camera::Camera(DisplayDevice* device) : mDevice(device) {
  mFull.SetIdentity();
  mProjection.SetIdentity();
  mModelView.SetIdentity();
  g_current = this;
}

// Removes both global references to this camera, but leaves them alone if another camera has taken
// its place.
Camera::~Camera() {
  if (g_current == this) g_current = nullptr;
  RenderControl* rc = RenderControl::Current();
  if (rc != nullptr && rc->mCamera == this) rc->mCamera = nullptr;
}

Camera* Camera::Current() { return g_current; }

// Clips the requested rectangle to the display and keeps the picture as if it were unclipped. A
// 640 wide view at x = -320 on a 640 wide display leaves 320 pixels: the scale becomes 640 / 320 =
// 2 and the offset 2 * (0 - 160) / 320 = -1. Without a device the display size is 0, so the
// viewport is empty.
void Camera::SetViewport(float w, float h, float x, float y, float nearcull, float farcull) {
  float dw = 0, dh = 0;
  if (mDevice != nullptr) mDevice->GetSize(&dw, &dh);
  float cx = x < 0 ? 0 : x, cy = y < 0 ? 0 : y;
  float right = x + w, bottom = y + h;
  if (right < 0) right = 0;
  if (bottom < 0) bottom = 0;
  if (cx > dw) cx = dw;
  if (right > dw) right = dw;
  if (cy > dh) cy = dh;
  if (bottom > dh) bottom = dh;
  const float width = right - cx, height = bottom - cy;
  mNearCull = nearcull;
  mFarCull = farcull;
  mPScaleX = mPScaleY = mOScaleX = mOScaleY = 1.0f;
  mPOffsetX = mPOffsetY = mOOffsetX = mOOffsetY = 0.0f;
  if (width * height == 0.0f) {
    mWidth = mHeight = mX = mY = 0;
    mHalfW = mHalfH = mCentreX = mCentreY = 0;
    return;
  }
  mWidth = width;
  mHeight = height;
  mX = cx;
  mY = cy;
  mHalfW = width / 2;
  mHalfH = height / 2;
  mCentreX = cx + mHalfW;
  mCentreY = cy + mHalfH;
  if (width != w || height != h) {
    mPScaleX = mOScaleX = w / width;
    mPScaleY = mOScaleY = h / height;
    mPOffsetX = mOOffsetX = 2 * ((w / 2 + x) - mCentreX) / width;
    mPOffsetY = mOOffsetY = 2 * ((h / 2 + y) - mCentreY) / height;
  }
}

void Camera::GetViewport(float* w, float* h, float* x, float* y, float* nearcull,
                         float* farcull) const {
  if (w) *w = mWidth;
  if (h) *h = mHeight;
  if (x) *x = mX;
  if (y) *y = mY;
  if (nearcull) *nearcull = mNearCull;
  if (farcull) *farcull = mFarCull;
}

// The y scale is negative because screen y grows downwards. The offsets sit in the z row, so they
// grow with depth and come out constant after the divide by depth.
int32_t Camera::SetPerspective(float fov, float aspect, float nearz, float farz) {
  const float a = fov * kHalfDegree;
  const float ta = std::tan(a);
  mProjection.SetIdentity();
  mProjection.m[0] = mPScaleX / ta;
  mProjection.m[5] = -(mPScaleY / ta) * aspect;
  mProjection.m[8] = -mPOffsetX;
  mProjection.m[9] = -mPOffsetY;
  mProjection.m[10] = -1.0f;
  mProjection.m[15] = 1.0f;
  mNear = nearz;
  mFar = farz;
  mFov = fov;
  mAspect = aspect;
  // Chosen so that (depth * scale + offset) / depth runs from 0 at near to 1 at far. With near 1
  // and far 101 the scale is 1.01 and the offset -1.01: depth 1 gives 0 and depth 101 gives 1.
  mDepthScale = farz / (farz - nearz);
  mDepthOffset = -nearz * mDepthScale;
  mKind = 0;
  ++mProjSerial;
  const float b = a * aspect;
  mTanA = ta;
  mCosA = std::sin(kQuarterTurn - a);
  mTanB = std::tan(b);
  mCosB = std::sin(kQuarterTurn - b);
  return mProjSerial;
}

void Camera::SetOrthographic(float aspect, float nearz, float farz) {
  mKind = 1;
  mProjection.SetIdentity();
  mProjection.m[0] = mOScaleX;
  mProjection.m[5] = -(aspect * mOScaleY);
  mProjection.m[12] = mOOffsetX;
  mProjection.m[13] = mOOffsetY;
  // Depth is already linear from 0 to 1 in the matrix, so the separate scale and offset are 1 and
  // 0. With near 10 and far 110, z = -60 gives 0.6 - 0.1 = 0.5.
  mProjection.m[10] = -1.0f / (farz - nearz);
  mProjection.m[14] = -nearz / (farz - nearz);
  mOAspect = aspect;
  mONear = nearz;
  mOFar = farz;
  mODepthScale = 1.0f;
  mODepthOffset = 0.0f;
  ++mProjSerial;
}

void Camera::Begin() {
  g_current = this;
  RenderControl* rc = RenderControl::Current();
  if (rc != nullptr) rc->mCamera = this;
  // Sets the projection again from its stored values, which picks up the scales and offsets of a
  // viewport set since.
  if (mKind == 1) {
    SetOrthographic(mOAspect, mONear, mOFar);
  } else {
    SetPerspective(mFov, mAspect, mNear, mFar);
  }
  QuarryEntries& q = QUARRY_entries();
  if (q.clip)
    q.clip(static_cast<int32_t>(mX), static_cast<int32_t>(mY), static_cast<int32_t>(mX + mWidth),
           static_cast<int32_t>(mY + mHeight));
}

void Camera::End() {
  QuarryEntries& q = QUARRY_entries();
  if (q.flushwindow) q.flushwindow();
  if (g_current == this) g_current = nullptr;
  RenderControl* rc = RenderControl::Current();
  if (rc != nullptr && rc->mCamera == this) rc->mCamera = nullptr;
}

void Camera::Clear() {
  // The colour state has to be in place before the clear call that follows.
  QUARRY_setstate(3, mClearColour);
  QuarryEntries& q = QUARRY_entries();
  if (q.clearwindow) q.clearwindow();
}

// Must run before mFull is used. A stack change redoes both products, model first and then view; a
// projection change alone redoes just the last one. The serials decide this, not mDirty.
void Camera::UpdateMatrices() {
  bool changed = false;
  for (MatrixStack* s : {&mView, &mModel}) {
    if (s->mSerial != s->mSeen) {
      s->mSeen = s->mSerial;
      s->mDirty = false;
      changed = true;
    }
  }
  if (changed) {
    Matrix4::Multiply(mModel.Top(), mView.Top(), &mModelView);
    Matrix4::Multiply(mModelView, mProjection, &mFull);
    mProjSeen = mProjSerial;
  } else if (mProjSeen != mProjSerial) {
    mProjSeen = mProjSerial;
    Matrix4::Multiply(mModelView, mProjection, &mFull);
  }
}

// Returns true when the sphere touches the box, despite the name. It sums the squared distance
// from the centre to the box over the axes. With a box of -1 to 1 and centre (2, 2, 0), the sum is
// 2, so radius 1.2 (1.44 squared) misses although it reaches on each axis alone.
bool Camera::CullSphereOrtho(const float p[3], float r, float xmin, float xmax, float ymin,
                             float ymax, float zmin, float zmax) {
  const float r2 = r * r;
  float d = 0.0f;
  const float v[3] = {p[2], p[0], p[1]};
  const float lo[3] = {zmin, xmin, ymin};
  const float hi[3] = {zmax, xmax, ymax};
  for (int i = 0; i < 3; ++i) {
    if (v[i] < lo[i]) {
      d += (lo[i] - v[i]) * (lo[i] - v[i]);
    } else if (v[i] > hi[i]) {
      d += (v[i] - hi[i]) * (v[i] - hi[i]);
    }
    if (d > r2) return false;
  }
  return true;
}

// Also returns true for a sphere to keep. The centre is taken through the view matrix alone, so it
// must be in world space, not model space.
bool Camera::CullSphere(const float centre[3], float r) const {
  float p[3];
  mView.Top().TransformPoint(centre, p);
  if (mKind == 1) {
    // The orthographic view volume in camera space: x and y over the unit
    // square scaled back from the projection, depth from near to far (the
    // camera looks down -z).
    const float sx = mProjection.m[0] != 0 ? 1.0f / std::fabs(mProjection.m[0]) : 0.0f;
    const float sy = mProjection.m[5] != 0 ? 1.0f / std::fabs(mProjection.m[5]) : 0.0f;
    const float ox = mProjection.m[0] != 0 ? -mProjection.m[12] / mProjection.m[0] : 0.0f;
    const float oy = mProjection.m[5] != 0 ? -mProjection.m[13] / mProjection.m[5] : 0.0f;
    return CullSphereOrtho(p, r, ox - sx, ox + sx, oy - sy, oy + sy, -mOFar, -mONear);
  }
  // Points ahead of the camera have negative z, so d is positive when the centre is nearer than
  // the near cull distance. At z = -105 with a far cull distance of 100, the centre is 5 beyond,
  // and a radius of 3 is rejected.
  const float d = p[2] + mNearCull;
  if (d > 0) {
    if (d > r) return false;
  } else if (-(p[2] + mFarCull) > r) {
    return false;
  }
  // s is negative ahead of the camera, so p[0] + s is how far x lies beyond the right side; the
  // cosine turns that into the distance from the plane. With a tangent of 1, z = -10 and x = 12,
  // that is 2 * 0.707 = 1.41, so radius 1 is rejected.
  const float s = p[2] * mTanA;
  if (p[0] + s > 0) {
    if ((p[0] + s) * mCosA > r) return false;
  } else if (p[0] - s < 0) {
    if (-(p[0] - s) * mCosA > r) return false;
  }
  const float t = p[2] * mTanB;
  if (p[1] + t > 0) {
    if ((p[1] + t) * mCosB > r) return false;
  } else if (p[1] - t < 0) {
    if (-(p[1] - t) * mCosB > r) return false;
  }
  return true;
}

// Writes four floats per point: screen x, screen y, depth and 1. The vertex pipe settings are
// shared state, so the old ones are saved and restored around the run.
void Camera::ProjectPoints(int count, const float* points, float* out) {
  UpdateMatrices();
  // Own strides: 12-byte points in, 16-byte records out, no outcodes.
  const float* oldm = VertexPipe_SetMatrix(mFull.m);
  const int oldin = VertexPipe_SetInStride(12);
  const int oldout = VertexPipe_SetOutStride(16);
  uint32_t* oldcodes = VertexPipe_SetOutcodes(nullptr);
  VertexPipe_Run(kVertexPipePerspective, count, points, out);
  VertexPipe_SetMatrix(oldm);
  VertexPipe_SetInStride(oldin);
  VertexPipe_SetOutStride(oldout);
  VertexPipe_SetOutcodes(oldcodes);
  const bool ortho = mKind == 1;
  for (int i = 0; i < count; ++i) {
    float* v = out + 4 * i;
    const float rhw = v[3];
    // Maps -1 to 1 onto the viewport: 0.5 in a 640 wide view at x = 0 gives 0.5 * 320 + 320 + 0.01
    // = 480.01.
    v[0] = v[0] * rhw * mHalfW + mCentreX + 0.01f;
    v[1] = v[1] * rhw * mHalfH + mCentreY + 0.01f;
    // Orthographic depth was scaled by the projection matrix and is kept; perspective depth gets
    // its near and far mapping here.
    v[2] = ortho ? v[2] * 1.0f + 0.0f : rhw * (v[2] * mDepthScale + mDepthOffset);
    v[3] = 1.0f;
  }
}
