// The game render context: the game's one owner of the 3D library.  It
// opens the rendering driver and the display device, keeps the display-mode
// record the game reads (GameDisplayMode_Get, gfx_options.h), changes
// modes, and creates, begins and ends the game's views.
//
// A view (GameRenderView) is a viewport of the display given as fractions,
// with its own library camera, planes, clear colour and camera matrix.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/render/render_buckets.h"

class Camera;
class DisplayDevice;
class RenderSystem;
class TextureManager;

// The camera transform of a view: rotation A (world to camera, the
// transpose of B), translation, orientation B (rows right, up, forward) and
// position.
struct CameraMatrix {
  float a[9];
  float t[3];
  float b[9];
  float p[3];
  void Identity();
  void SetPosition(const float position[3]);
  void SetRotation(const float rows[9]);
  // Negates B's third row (the forward axis), then A and the translation.
  void FlipForDevice();

 private:
  void Derive();
};

class GameRenderView {
 public:
  static constexpr int32_t kMain = 0, kMirror = 1, kHud = 3, kQuarter = 4;

  ~GameRenderView();
  void SetClearColour(uint32_t colour);
  void SetVerticalExtent(float y0, float y1);
  void Apply();
  void SetNearFar(float nearZ, float farZ);
  void UpdateDepthFactor();
  void SetScreenProjection();
  // Viewport from the fractions and the display size.
  void ComputeViewport();

  int32_t modeSerial = 0;
  int32_t kind = 0;
  std::unique_ptr<Camera> camera;
  float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  float nearZ = 0.15f, farZ = 700.0f;
  uint32_t clearColour = 0;
  int32_t targetKind = 0, targetPlayer = 0;
  CameraMatrix matrix{};
  bool drawWorld = false, drawObjects = false;
  float drawDistance = 0;
  int32_t skyMode = 0;
  float fov = 45.0f;
  bool active = false;
};

class GameRenderContext {
 public:
  static constexpr float kDefaultNear = 0.15f;
  static constexpr float kDefaultFar = 700.0f;
  static constexpr int64_t kTexturePoolBytes = 25165824;  // 24 MB

  // Start-up results: 0, or the exit code the program ends with.
  static constexpr int32_t kOpened = 0;

  GameRenderContext(const char* driverName, int32_t device, bool windowed,
                    const char* resolution);
  ~GameRenderContext();
  GameRenderContext(const GameRenderContext&) = delete;
  GameRenderContext& operator=(const GameRenderContext&) = delete;

  // Opens the display, records the mode, probes and applies the options.
  // Failures show their message box; the answer then is false and ExitCode
  // the code the program ends with.
  bool Open();
  int32_t ExitCode() const { return exitCode_; }

  static GameRenderContext* Get();

  void SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t pages);
  void ChangeMode(int32_t mode);
  void BeginFrame();
  void Flip();
  void UploadTextures(bool on);
  void FlipCullForMirror();
  GameRenderView* CreateView(int32_t kind, float x0, float y0, float x1, float y1,
                             uint32_t clearColour, float nearZ, float farZ);
  void BeginView(GameRenderView* view);
  void EndView();
  void FlushBuckets() { buckets_.Draw(); }
  void SetScreenProjection(GameRenderView* view = nullptr);
  // Sets the pixel projection on a camera of a width x height display.
  static void SetPixelProjection(Camera* camera, float width, float height);

  bool Windowed() const { return windowed_; }
  float DepthFactor() const { return depthFactor_; }
  void SetDepthFactor(float f) { depthFactor_ = f; }
  GameRenderView* CurrentView() const { return current_; }
  RenderBuckets& Buckets() { return buckets_; }
  DisplayDevice* Display() const { return display_.get(); }
  TextureManager* Textures() const { return textures_; }
  Camera* ScreenCamera() const { return screen_.get(); }
  int32_t UploadCount() const { return uploads_; }
  void CountUpload() { ++uploads_; }
  // Allocates the dynamic-texture pool (24 MB) and prints whether it could.
  void AllocateTexturePool();

 private:
  void RecordMode(int32_t mode);

  float near_ = kDefaultNear, far_ = kDefaultFar;
  float depthFactor_ = 0;
  GameRenderView* current_ = nullptr;
  RenderBuckets buckets_;
  int32_t uploads_ = 0;
  bool windowed_;
  int32_t exitCode_ = 0;
  char driver_[256] = {};
  int32_t device_;
  std::unique_ptr<RenderSystem> system_;
  std::unique_ptr<DisplayDevice> display_;
  TextureManager* textures_ = nullptr;
  std::unique_ptr<Camera> screen_;
};

// The desktop's bits per pixel: from SDL while its video runs, else 32 (a
// headless run).  A non-zero override answers instead (tests).
int32_t Render_DesktopDepth();
void Render_SetDesktopDepthOverride(int32_t bits);
