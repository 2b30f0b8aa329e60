#include "game/common/app/frontend_renderer.h"

#include "game/common/render/model_materials.h"

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/app/fe_intro.h"
#include "frontend/common/cars/fe_career.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "game/common/app/app_trace.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_race.h"
#include "game/common/render/render_startup.h"
#include "game/common/render/tex_budget.h"
#include "kiln/cmn/dtex.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr int32_t kDepthMode = 1, kDepthFunc = 3, kCullMode = 2;

GameRenderContext* Context() {
  GameRenderContext* c = GameRenderContext::Get();
  return c && c->Display() ? c : nullptr;
}

void States3D(bool depthWrite) {
  RenderState* rs = RenderState::Current();
  if (!rs) return;
  rs->SetCullMode(kCullMode);
  if (depthWrite) rs->SetDepthWrite(1);
  rs->SetDepthFunc(kDepthFunc);
}

// What the menus' cars ask of the menus (r3d_car.h): the game type shown
// and the current mission's track.
int32_t MenuGameType() {
  auto* type = dynamic_cast<FEPositionableAccessor*>(AccessorRegistry_Find("Game.GameType"));
  return type ? type->GetIndex() : 0;
}
const char* MissionTrack() {
  if (!Missions_GetCurrent()) return nullptr;
  const TrackListEntry* t = TrackList_FindById(Missions_GetTrackId());
  return t ? t->fileName : nullptr;
}

}  // namespace

FrontendRenderer::FrontendRenderer() = default;

FrontendRenderer::~FrontendRenderer() { DeleteViews(); }

GameRenderView* FrontendRenderer::View(int32_t index) const {
  return index >= 0 && index < 4 ? views_[index].get() : nullptr;
}

void FrontendRenderer::SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t kind) {
  if (Context()) GameRenderContext_SetDisplayMode(width, height, depth, kind);
}

void FrontendRenderer::ShowLoadProgress(int32_t step) {
  if (Context()) FEIntro_ShowLoadProgress(step);
}

void FrontendRenderer::ReleaseRaceTextures() {
  GameRenderContext* c = Context();
  if (!c) return;
  AppTrace_Add("FrontendRenderer release race textures");
  TextureManager_Unload();
  DTEX_shutdown();
  c->AllocateTexturePool();
}

void FrontendRenderer::EnterFrontend() {
  GfxSetup_SetFrontendMode(1);
  if (Context()) GfxSetup_ApplyOptions();
}

// The renderer keeps no material store of its own: its materials live with
// the car renderer's model cache, whose render methods come from the method
// cache.  Before the program's first race nothing has made that cache, and
// a car model without methods draws nothing: the frontend makes it then
// (the race start makes it afresh).
void FrontendRenderer::CreateMaterialStore() {
  if (Context() && !MethodCache_Get()) MethodCache_Create();
}

void FrontendRenderer::StartCarRenderer() {
  if (!Context()) return;
  CarRender_Init();  // loads the common car sheet
  const R3DCarFrontendQueries queries{&MenuGameType, &MissionTrack};
  R3DCar_SetFrontendQueries(&queries);
  carRenderer_ = true;
}

void FrontendRenderer::CreateViews() {
  GameRenderContext* c = Context();
  if (!c) return;
  DeleteViews();
  // The 3D views' near and far planes are the race views': the rooms and
  // the turning cars stand 5 to 8 metres away (planes at 0 and 1 clipped
  // them all).  The 2D views map pixels and ignore them.
  const float n = GameRenderContext::kDefaultNear, f = GameRenderContext::kDefaultFar;
  for (int32_t i = 0; i < 4; ++i) {
    const bool twoD = i % 2 == 1;
    views_[i].reset(c->CreateView(twoD ? kKind2D : kKind3D, 0, 0, 1, 1, twoD ? kClear2D : 0u, n, f));
    GameRenderView* v = views_[i].get();
    if (twoD) {
      // Screen pixels to the view: x * 2/640 - 1, y * -2/480 + 1.
      v->camera->SetViewport(kWidth, kHeight, 0, 0, 0, kFarDepth);
      GameRenderContext::SetPixelProjection(v->camera.get(), kWidth, kHeight);
    } else {
      v->fov = kFieldOfView;
      v->matrix.Identity();
    }
  }
}

void FrontendRenderer::Set2DStates() {
  if (!Context()) return;
  if (RenderState* rs = RenderState::Current()) {
    rs->SetDepthMode(kDepthMode);
    rs->SetDepthFunc(kDepthFunc);
  }
}

// The dynamic-texture pool's twelve type budgets of the frontend (the race
// installed its own for the track).
void FrontendRenderer::CreateDynamicTextureTypes() {
  if (!Context()) return;
  AppTrace_Add("FrontendRenderer dynamic-texture types");
  TexBudget_SetupFrontend();
}

void FrontendRenderer::BeginFrame() {
  GameRenderContext* c = Context();
  if (!c || !views_[1]) return;
  c->BeginFrame();
  // The whole page starts opaque black with its depth cleared; the views
  // draw over it.
  Camera* cam = views_[1]->camera.get();
  cam->Begin();
  cam->SetClearColour(kClear2D);
  cam->Clear();
  c->Display()->ClearDepth();
  cam->End();
}

void FrontendRenderer::Begin3D(int32_t pass) {
  GameRenderContext* c = Context();
  GameRenderView* v = View(pass == kFirstPass ? 0 : 2);
  if (!c || !v) return;
  c->BeginView(v);
  States3D(pass == kFirstPass);
}

void FrontendRenderer::End3D() {
  GameRenderContext* c = Context();
  if (!c || !c->CurrentView()) return;
  c->FlushBuckets();
  c->EndView();
}

void FrontendRenderer::Begin2D(int32_t pass) {
  GameRenderView* v = View(pass == kFirstPass ? 1 : 3);
  if (!Context() || !v) return;
  camera2D_ = v;
  v->camera->Begin();
  if (RenderState* rs = RenderState::Current()) {
    rs->SetDepthWrite(1);
    rs->SetDepthFunc(kDepthFunc);
  }
}

void FrontendRenderer::End2D() {
  if (camera2D_) camera2D_->camera->End();
  camera2D_ = nullptr;
}

void FrontendRenderer::Present() {
  if (GameRenderContext* c = Context()) c->Flip();
}

void FrontendRenderer::SetRoomFieldOfView(float degrees) {
  if (GameRenderView* v = View(0)) v->fov = degrees;
}

void FrontendRenderer::DeleteViews() {
  if (camera2D_) End2D();
  for (auto& v : views_) v.reset();
}

void FrontendRenderer::StopCarRenderer() {
  if (!carRenderer_) return;
  CarRender_Shutdown();
  R3DCar_SetFrontendQueries(nullptr);
  carRenderer_ = false;
}
