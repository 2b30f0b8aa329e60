// The game renderer's side of the frontend (FERenderer, fe_application.h):
// what the program gives FEApplication::Run so the menus reach the window.
// It sets Run's display mode through the render context, shows the
// load-progress steps, marks the renderer as serving the frontend, starts
// and stops the car renderer, and owns the four frontend views: per pass a
// 3D view (field of view 45, identity camera; the rooms set the first
// pass's) and a 2D view whose camera
// maps the 640 x 480 screen's pixels to the view.  A frame begins with the
// screen cleared to the 2D views' opaque black.
//
// Without an open render context (a run with no display) every entry does
// nothing.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "frontend/common/app/fe_application.h"

class GameRenderView;

class FrontendRenderer : public FERenderer {
 public:
  static constexpr uint32_t kClear2D = 0xFF000000u;  // opaque black
  static constexpr float kFieldOfView = 45.0f;
  static constexpr float kWidth = 640.0f, kHeight = 480.0f;
  static constexpr float kFarDepth = 0.99998474f;
  static constexpr int32_t kKind3D = 6, kKind2D = 5;

  FrontendRenderer();
  ~FrontendRenderer() override;

  void SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t kind) override;
  void ShowLoadProgress(int32_t step) override;
  void ReleaseRaceTextures() override;
  void EnterFrontend() override;
  void CreateMaterialStore() override;
  void StartCarRenderer() override;
  void CreateViews() override;
  void Set2DStates() override;
  void CreateDynamicTextureTypes() override;
  void BeginFrame() override;
  void Begin3D(int32_t pass) override;
  void End3D() override;
  void Begin2D(int32_t pass) override;
  void End2D() override;
  void Present() override;
  void SetRoomFieldOfView(float degrees) override;
  void DeleteViews() override;
  void StopCarRenderer() override;

  // Views: 0 first-pass 3D, 1 first-pass 2D, 2 second-pass 3D, 3 second-pass 2D.
  GameRenderView* View(int32_t index) const;

 private:
  std::unique_ptr<GameRenderView> views_[4];
  GameRenderView* camera2D_ = nullptr;  // the 2D view whose camera is begun
  bool carRenderer_ = false;
};
