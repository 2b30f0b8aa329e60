// 4 x 4 matrices (row vectors, translation in row 3), matrix stacks and the
// camera: view and model stacks, a perspective or orthographic projection, a
// viewport on the display, sphere culling and point projection.
#pragma once

#include <cstdint>

class DisplayDevice;

struct Matrix4 {
  float m[16];

  static void Multiply(const Matrix4& a, const Matrix4& b, Matrix4* out);  // a x b
  void PostMultiply(const Matrix4& b);  // this = this x b
  void PreMultiply(const Matrix4& a);   // this = a x this
  void SetIdentity();
  void SetScale(float sx, float sy, float sz, float sw);
  void SetTranslation(float x, float y, float z);
  // Angle in degrees about the axis (x, y, z).
  void SetRotation(float degrees, float x, float y, float z);
  void SetFromMat3(const float rows[9], const float translation[3]);
  void GetMat3(float rows[9], float translation[3]) const;
  void Copy(const Matrix4& other) { *this = other; }
  // Rotation and translation only: transposes the 3 x 3 part, t = -t R^T.
  void InvertRigid();
  // General inverse; out is left unchanged when |determinant| < 1e-5.
  void Invert(Matrix4* out) const;
  void InvertInPlace();
  void TransformPoint(const float in[3], float out[3]) const;  // (x, y, z, 1) x M
  void TransformVec4(const float in[4], float out[4]) const;
  void TransformArray(int count, const float* in, float* out) const;
  void TransformStrided(int count, const void* in, int instride, void* out, int outstride) const;
};

void MAT4_transpose(const float* source, float* destination);
// Determinant of the n x n matrix stored row-major with n columns.
float MAT4_determinant(const float* matrix, int n);

class MatrixStack {
 public:
  explicit MatrixStack(int capacity);
  ~MatrixStack();
  MatrixStack(const MatrixStack&) = delete;
  MatrixStack& operator=(const MatrixStack&) = delete;
  void Push();  // ignored when full
  void Pop();   // ignored at the bottom
  Matrix4* Modify();
  const Matrix4& Top() const { return *mTop; }
  int Index() const { return mIndex; }
  int Capacity() const { return mCapacity; }
  int32_t Serial() const { return mSerial; }

 private:
  friend class Camera;
  Matrix4* mMatrices;
  Matrix4* mTop;
  int mIndex = 0;
  int mCapacity;
  int32_t mSerial = 1;
  int32_t mSeen = 0;
  bool mDirty = true;
};

class Camera {
 public:
  explicit Camera(DisplayDevice* device);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  void SetViewport(float w, float h, float x, float y, float nearcull, float farcull);
  void GetViewport(float* w, float* h, float* x, float* y, float* nearcull, float* farcull) const;
  int32_t SetPerspective(float fov, float aspect, float nearz, float farz);
  void SetOrthographic(float aspect, float nearz, float farz);
  void Begin();
  void End();
  void Clear();
  void UpdateMatrices();
  bool CullSphere(const float centre[3], float radius) const;
  // Box test: the squared distance from p to the box against r^2.
  static bool CullSphereOrtho(const float p[3], float r, float xmin, float xmax, float ymin,
                              float ymax, float zmin, float zmax);
  // Packed points of three floats to 16-byte screen records (x, y, depth,
  // 1.0); the pipeline strides are set for the call and restored.
  void ProjectPoints(int count, const float* points, float* out);

  MatrixStack& View() { return mView; }
  MatrixStack& Model() { return mModel; }
  const Matrix4& Full() const { return mFull; }
  const Matrix4& Projection() const { return mProjection; }
  bool Orthographic() const { return mKind == 1; }
  float Near() const { return mNear; }
  float Far() const { return mFar; }
  float DepthScale() const { return mDepthScale; }
  float DepthOffset() const { return mDepthOffset; }
  float HalfWidth() const { return mHalfW; }
  float HalfHeight() const { return mHalfH; }
  float CentreX() const { return mCentreX; }
  float CentreY() const { return mCentreY; }
  float ScaleX() const { return mPScaleX; }
  float ScaleY() const { return mPScaleY; }
  float OffsetX() const { return mPOffsetX; }
  float OffsetY() const { return mPOffsetY; }
  void SetClearColour(uint32_t c) { mClearColour = c; }

  // The camera between Begin and End (null when none).
  static Camera* Current();

 private:
  MatrixStack mView{40};
  MatrixStack mModel{40};
  uint32_t mClearColour = 63;
  float mNear = 1, mFar = 1000, mFov = 90, mAspect = 1;
  float mDepthScale = 1, mDepthOffset = 0;
  float mOAspect = 1, mOFar = 1, mONear = 0;
  float mODepthScale = 1, mODepthOffset = 0;
  float mTanA = 1, mCosA = 1, mTanB = 1, mCosB = 1;
  Matrix4 mFull{}, mProjection{}, mModelView{};
  DisplayDevice* mDevice;
  int32_t mProjSerial = 0, mProjSeen = -1;
  float mWidth = 0, mHeight = 0, mX = 0, mY = 0;
  float mNearCull = 0, mFarCull = 0;
  float mHalfW = 0, mHalfH = 0, mCentreX = 0, mCentreY = 0;
  float mPScaleX = 1, mPScaleY = 1, mPOffsetX = 0, mPOffsetY = 0;
  float mOScaleX = 1, mOScaleY = 1, mOOffsetX = 0, mOOffsetY = 0;
  int32_t mKind = 0;
};
