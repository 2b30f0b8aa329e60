/*
 * Opens the display, keeps the record of its mode and runs the views drawn on it. Open creates the
 * render system and display, records a mode, applies the options and builds the pixel-space screen
 * camera. Each frame a view is begun, which loads its matrix, projection and viewport into its
 * camera, and ended before the next one begins. Mode changes go through ChangeMode; views notice
 * them in Apply by comparing mode numbers. The display mode record and the context pointer are
 * shared by the whole file.
 */
#include "game/common/render/render_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if KILN_HAVE_SDL2
#include <SDL.h>
#endif

#include "game/common/app/activation.h"
#include "game/common/app/app_print.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r_custom_layers.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"

namespace {

GameRenderContext* gContext = nullptr;
int32_t gDesktopOverride = 0;

constexpr float kViewportNear = 1.0f, kViewportFar = 65536.0f;
constexpr float kAspectWidth = 640.0f, kAspectHeight = 480.0f;
constexpr int32_t kWindowedWidth = 640, kWindowedHeight = 480, kWindowedDepth = 16;
constexpr uint32_t kStateFilter = 7;

// Falls back to the driver's own size, separately for width and height, while the mode record
// holds no positive value.
void DisplaySize(float* w, float* h) {
  const GameDisplayMode& m = GameDisplayMode_Get();
  *w = static_cast<float>(m.width > 0 ? m.width : QUARRY_displaywidth());
  *h = static_cast<float>(m.height > 0 ? m.height : QUARRY_displayheight());
}

void CountUploads(const DtexSlotInfo*, const DtexSlotInfo*) {
  if (gContext) gContext->CountUpload();
}

}  // namespace

// ---- CameraMatrix ----------------------------------------------------------------

void CameraMatrix::Identity() {
  static constexpr float kI[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(a, kI, sizeof a);
  std::memcpy(b, kI, sizeof b);
  std::fill(t, t + 3, 0.0f);
  std::fill(p, p + 3, 0.0f);
}

// A = transpose of B; t = -p x A (row vector): the camera-space position of
// the world's origin.
void CameraMatrix::Derive() {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[3 * r + c] = b[3 * c + r];
  // With no rotation and the camera at (1, 2, 3), t is (-1, -2, -3).
  for (int c = 0; c < 3; ++c) t[c] = -(p[0] * a[c] + p[1] * a[3 + c] + p[2] * a[6 + c]);
}

void CameraMatrix::SetPosition(const float position[3]) {
  std::copy(position, position + 3, p);
  Derive();
}

void CameraMatrix::SetRotation(const float rows[9]) {
  std::copy(rows, rows + 9, b);
  Derive();
}

// Negates the forward row, which turns the sign of camera-space depth: without rotation and with
// the camera at z = 5, t[2] goes from -5 to 5. A second call undoes the first.
void CameraMatrix::FlipForDevice() {
  for (int c = 0; c < 3; ++c) b[6 + c] = -b[6 + c];
  Derive();
}

// ---- GameRenderView ------------------------------------------------------------------

GameRenderView::~GameRenderView() {
  // Ending the view here keeps the context from holding a pointer to a deleted view. It happens in
  // the destructor's body, while the camera still exists.
  if (gContext && gContext->CurrentView() == this) gContext->EndView();
}

// The view's corners are fractions of the display. The lower half (y from 0.5 to 1) of a 640x480
// mode becomes 240 pixels high, starting at row 240.
void GameRenderView::ComputeViewport() {
  float w, h;
  DisplaySize(&w, &h);
  camera->SetViewport((x1 - x0) * w, (y1 - y0) * h, x0 * w, y0 * h, kViewportNear, kViewportFar);
}

void GameRenderView::SetClearColour(uint32_t colour) {
  clearColour = colour;
  camera->SetClearColour(colour);
}

void GameRenderView::SetVerticalExtent(float top, float bottom) {
  y0 = top;
  y1 = bottom;
  ComputeViewport();
}

void GameRenderView::Apply() {
  const int32_t mode = GameDisplayMode_Get().mode;
  // The rectangle in pixels depends on the display size, so it is worked out again when the mode
  // number has changed since the last time.
  if (modeSerial != mode) {
    modeSerial = mode;
    ComputeViewport();
  }
  // The flip is done on a copy; on the view's own matrix, each further Apply would reverse the
  // direction again.
  CameraMatrix device = matrix;
  device.FlipForDevice();
  camera->View().Modify()->SetFromMat3(device.a, device.t);
  // Measured on a 640x480 screen whatever the real mode: a full view gets 4/3, a half-height one
  // 640/240, about 2.67.
  const float aspect = ((x1 - x0) * kAspectWidth) / ((y1 - y0) * kAspectHeight);
  // The library halves the field of view it is given.
  camera->SetPerspective(2.0f * fov, aspect, nearZ, farZ);
  // BeginView calls Apply before it marks the view active, so the parameters are not loaded here
  // then but at its end, after the camera has begun.
  if (active)
    if (RenderControl* rc = RenderControl::Current()) rc->LoadViewParameters();
}

void GameRenderView::SetNearFar(float n, float f) {
  nearZ = n;
  farZ = f;
  const float aspect = ((x1 - x0) * kAspectWidth) / ((y1 - y0) * kAspectHeight);
  camera->SetPerspective(2.0f * fov, aspect, nearZ, farZ);
  if (active)
    if (RenderControl* rc = RenderControl::Current()) rc->LoadViewParameters();
}

void GameRenderView::UpdateDepthFactor() {
  // For near 0.5 and far 100.5 the factor is 50.25 / 100 = 0.5025. Equal planes would divide by
  // zero, so the old factor stays.
  if (active && gContext && farZ != nearZ) gContext->SetDepthFactor(nearZ * farZ / (farZ - nearZ));
}

// Overwrites the camera's view and projection but not the view's matrix, field of view or planes,
// so the next Apply brings the perspective back.
void GameRenderView::SetScreenProjection() {
  float w, h;
  DisplaySize(&w, &h);
  GameRenderContext::SetPixelProjection(camera.get(), w, h);
  if (active)
    if (RenderControl* rc = RenderControl::Current()) rc->LoadViewParameters();
}

// ---- GameRenderContext ----------------------------------------------------------

int32_t Render_DesktopDepth() {
  if (gDesktopOverride > 0) return gDesktopOverride;
#if KILN_HAVE_SDL2
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0)
    return static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
#endif
  return 32;
}
void Render_SetDesktopDepthOverride(int32_t bits) { gDesktopOverride = bits; }

GameRenderContext* GameRenderContext::Get() { return gContext; }

GameRenderContext::GameRenderContext(const char* driverName, int32_t device, bool windowed,
                                     const char*)
    : windowed_(windowed), device_(device) {
  std::snprintf(driver_, sizeof driver_, "%s", driverName ? driverName : "");
  gContext = this;
}

GameRenderContext::~GameRenderContext() {
  // The current view and the screen camera go before the display they were created with, and the
  // display goes before the render system it was given.
  if (current_) EndView();
  buckets_.Free();
  screen_.reset();
  DTEX_setuploadhook(nullptr);
  display_.reset();
  system_.reset();
  // The context allocates the texture pool, so it gives it back: a pool left
  // behind would outlive the memory pools it lives in when memory is started
  // again, and the next start would make textures into a pool id that no
  // longer exists.  After the display closed, so that its own textures (the
  // default font's) are destroyed while the pool still holds them.
  DTEX_shutdown();
  if (gContext == this) gContext = nullptr;
}

void GameRenderContext::SetPixelProjection(Camera* camera, float width, float height) {
  camera->SetOrthographic(1.0f, 0.0f, 10.0f);
  Matrix4 scale, move;
  // At 640x480 pixel (0, 0) lands at (-1, 1), (320, 240) at the centre and (640, 480) at (1, -1);
  // the negative y scale makes rows count downwards.
  scale.SetScale(2.0f / width, -2.0f / height, -1.0f, 1.0f);
  move.SetTranslation(-1.0f, 1.0f, -0.1f);
  Matrix4 m;
  Matrix4::Multiply(scale, move, &m);  // scale first, then the move
  *camera->View().Modify() = m;
}

bool GameRenderContext::Open() {
  GfxMachine_Measure();
  if (Render_DesktopDepth() < 8) {
    App_MessageBox("Invalid screen depth", "Please set your display to 256 colors or higher.\n");
    exitCode_ = 0;
    return false;
  }
  DisplayDevice_SetDriver(driver_, device_);
  system_ = std::make_unique<RenderSystem>();
  // On this platform the display runs in the program's window (or
  // headless), or over the whole screen when the set-up's WINDOW is 0; the
  // windowed flag only fixes the mode at 640x480x16.
  if (!windowed_ && gGameSetup.window == 0)
    display_ = std::make_unique<FullScreenDisplay>(system_.get());
  else
    display_ = std::make_unique<WindowedDisplay>(system_.get());
  if (!display_->Open()) {
    display_.reset();
    system_.reset();
    App_MessageBox("Error:", "3D graphics hardware could not be initialized.");
    exitCode_ = 1;
    return false;
  }
  // The first mode is recorded before the options are applied and before the set-up's wishes are
  // compared with it.
  RecordMode(1);
  GfxCaps_Probe();
  GfxSetup_ApplyOptions();
  const GameDisplayMode& m = GameDisplayMode_Get();
  MOUSE_setbounds(0, 0, 0, m.width, m.height, 0);
  if (gGameSetup.width != m.width || gGameSetup.height != m.height || gGameSetup.depth != m.depth) {
    if (windowed_) {
      ChangeMode(0);
    } else {
      const int32_t w = gGameSetup.width > 0 ? gGameSetup.width : m.width;
      // Tests the width on purpose: width and height are taken as a pair, either both from the
      // set-up or both from the current mode.
      const int32_t h = gGameSetup.width > 0 ? gGameSetup.height : m.height;
      const int32_t d = gGameSetup.depth > 0 ? gGameSetup.depth : m.depth;
      const int32_t found = QUARRY_findmode(w, h, d, 2, d >= 24 ? QUARRY_DEPTH_DEEP : QUARRY_DEPTH_SHALLOW);
      // No matching mode keeps the mode found at open.
      if (found > 0) ChangeMode(found);
    }
  }
  textures_ = TextureManager::Current();
  AllocateTexturePool();
  QUARRY_setdisplaysize(GameDisplayMode_Get().width, GameDisplayMode_Get().height);
  screen_ = std::make_unique<Camera>(display_.get());
  screen_->SetViewport(static_cast<float>(GameDisplayMode_Get().width),
                       static_cast<float>(GameDisplayMode_Get().height), 0, 0, kViewportNear,
                       kViewportFar);
  SetPixelProjection(screen_.get(), static_cast<float>(GameDisplayMode_Get().width),
                     static_cast<float>(GameDisplayMode_Get().height));
  screen_->SetClearColour(0);
  // The texel-centre test, then the pool is shut down (race set-up and the
  // frontend allocate it again before use).
  if (UVTest* test = display_->TexelTest()) test->Run();
  DTEX_shutdown();
  if (RenderState* rs = RenderState::Current()) rs->SetDepthMode(1);
  QUARRY_setstate(kStateFilter, 1);
  if (!windowed_) App_InstallActivationHook();
  return true;
}

void GameRenderContext::AllocateTexturePool() {
  // A failed allocation is printed and not reported to the caller.
  const int32_t ok = DTEX_init(kTexturePoolBytes);
  App_Print(ok ? "Increased texture allocation passed [%d]\n"
               : "Increased texture allocation FAILED [%d]\n",
            static_cast<int32_t>(kTexturePoolBytes));
  DTEX_setuploadhook(&CountUploads);
}

void GameRenderContext::RecordMode(int32_t mode) {
  GameDisplayMode& rec = GameDisplayMode_Get();
  if (windowed_) {
    // The size is fixed here, so in windowed operation a mode change alters the recorded number
    // and nothing else in the record.
    rec = GameDisplayMode{mode, kWindowedWidth, kWindowedHeight, kWindowedDepth};
    return;
  }
  const QuarryDescription* d = QUARRY_about();
  // Mode numbers start at 1 and run up to and including mode_count. Another number leaves the
  // record unchanged.
  if (!d || !d->modes || mode < 1 || mode > d->mode_count) return;
  const QuarryMode& q = d->modes[mode];
  // A 15-bit mode is recorded as 16, so a request for 16 bits at the same size counts as already
  // met.
  rec = GameDisplayMode{mode, q.width, q.height, q.bits == 15 ? 16 : q.bits};
}

void GameRenderContext::ChangeMode(int32_t mode) {
  if (mode == GameDisplayMode_Get().mode) return;
  if (!windowed_) {
    // A refused mode keeps the mode recorded before.
    if (!display_ || !display_->SetMode(mode)) return;
  }
  // The record is renewed first, because the window size and mouse bounds below are read from it.
  RecordMode(mode);
  GfxCaps_Probe();
  GfxSetup_ApplyOptions();
  const GameDisplayMode& m = GameDisplayMode_Get();
  // The program's window takes the new mode's size: the drivers show their
  // pages scaled to the window, so a window kept at the old size would show
  // the chosen mode at the old one.  A full-screen window keeps the screen.
  if (GraphMain.window && !GraphMain.fullscreen && m.width > 0 && m.height > 0 && (GraphMain.width != m.width || GraphMain.height != m.height))
    GRAPH_centerwindow(m.width, m.height);
  MOUSE_setbounds(0, 0, 0, m.width, m.height, 0);
#if KILN_HAVE_SDL2
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_DISABLE);
#endif
}

// A width of 0 or less keeps the current size, height included, and a depth of 0 or less the
// current depth: (0, 0, 32, 2) asks for 32 bits at the present size. If no mode matches, nothing
// changes.
void GameRenderContext::SetDisplayMode(int32_t width, int32_t height, int32_t depth,
                                       int32_t pages) {
  const GameDisplayMode& m = GameDisplayMode_Get();
  if (width <= 0) {
    width = m.width;
    height = m.height;
  }
  if (depth <= 0) depth = m.depth;
  if (width == m.width && height == m.height && depth == m.depth) return;
  if (windowed_) return;
  const int32_t found = QUARRY_findmode(width, height, depth, pages > 0 ? pages : 2,
                                        depth >= 24 ? QUARRY_DEPTH_DEEP : QUARRY_DEPTH_SHALLOW);
  if (found > 0) ChangeMode(found);
}

void GameRenderContext::BeginFrame() {
  if (display_) display_->BeginFrame();
  if (gGameSetup.drawSync) {
    QuarryEntries& q = QUARRY_entries();
    if (q.sync) q.sync(0);
  }
}

void GameRenderContext::Flip() {
  if (display_) display_->Flip();
}

void GameRenderContext::UploadTextures(bool on) {
  if (!textures_) return;
  if (on) {
    textures_->Upload();
  } else {
    textures_->Unload();
  }
}

void GameRenderContext::FlipCullForMirror() {
  // Mirroring reverses the winding of triangles. 3 - mode swaps modes 1 and 2, so a second call
  // restores the first state.
  if (RenderState* rs = RenderState::Current()) rs->SetCullMode(3 - rs->CullMode());
}

// The caller owns the returned view; the context refers to it only while it is current. The mode
// number is stored because the viewport is computed here, which spares the first Apply from doing
// it again.
GameRenderView* GameRenderContext::CreateView(int32_t kind, float x0, float y0, float x1,
                                              float y1, uint32_t clearColour, float nearZ,
                                              float farZ) {
  auto* v = new GameRenderView();
  v->camera = std::make_unique<Camera>(display_.get());
  v->camera->SetClearColour(clearColour);
  v->modeSerial = GameDisplayMode_Get().mode;
  v->kind = kind;
  v->x0 = x0, v->y0 = y0, v->x1 = x1, v->y1 = y1;
  v->nearZ = nearZ, v->farZ = farZ;
  v->clearColour = clearColour;
  v->targetKind = kind;
  v->targetPlayer = 0;
  v->matrix.Identity();
  v->fov = 45.0f;
  v->active = false;
  v->ComputeViewport();
  return v;
}

// The previous view must have been ended: this replaces current_ without clearing the old view's
// active flag.
void GameRenderContext::BeginView(GameRenderView* view) {
  if (view == nullptr) return;
  TransformCache_Reset();
  current_ = view;
  view->Apply();
  view->active = true;
  if (view->farZ != view->nearZ) depthFactor_ = view->nearZ * view->farZ / (view->farZ - view->nearZ);
  view->camera->Begin();
  // Colour 0 means no clearing at all, neither colour nor depth, so the view draws over what is
  // already there. A value such as 0xFF000000 does clear.
  if (view->clearColour != 0) {
    view->camera->SetClearColour(view->clearColour);
    view->camera->Clear();
    // A view that clears its colour starts its depth afresh too (inside the
    // camera's rectangle); else the last frame's depths hide this frame.
    if (display_) display_->ClearDepth();
  }
  if (RenderControl* rc = RenderControl::Current()) rc->LoadViewParameters();
}

void GameRenderContext::EndView() {
  if (current_ == nullptr) return;
  current_->camera->End();
  current_->active = false;
  current_ = nullptr;
}

void GameRenderContext::SetScreenProjection(GameRenderView* view) {
  // Null stands for the current view; with none current the call does nothing.
  GameRenderView* v = view ? view : current_;
  if (v) v->SetScreenProjection();
}
