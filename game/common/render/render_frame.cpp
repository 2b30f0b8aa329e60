/*
 * Draws the race frame by frame and sets the renderer up and down around a race. Render_InitRace
 * runs before the track loads, Render_TrackLoaded and Render_CreateCuller after it, and
 * Render_DeInitRace at the end. Within a run, RaceViews::RenderFrame steps the particles, takes
 * the frame's draw distance from the keyframes, then draws main view, HUD, mirror and pointer
 * before the flip. The main and mirror views share DrawViewContents and differ in the sky mode,
 * distance and culling set beforehand. The mirror view, saved render states, random generator and
 * noise tables are file-wide state.
 */
#include "game/common/render/render_frame.h"

#include "game/common/render/r_custom_layers.h"

#include <algorithm>
#include <memory>

#include "game/common/app/app_trace.h"
#include "game/common/app/loading_screen.h"
#include "game/common/app/race_loop.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_registry.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_keyframes.h"
#include "game/common/render/night_lighting.h"
#include "game/common/render/render_services.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/weather.h"
#include "game/common/world/article_quadtree.h"
#include "game/common/world/world_conditions.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/timer.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"

namespace {

std::unique_ptr<RaceViews> gViews;
GameRenderView* gMirror = nullptr;
std::unique_ptr<RenderState> gSavedStates;

constexpr uint32_t kRandomMultiplier = 123456789u;
constexpr uint32_t kRandomState = 987654321u;
constexpr uint32_t kSeedSteps = 500u;
// Equal to kRandomMultiplier modulo 65536 (both leave 52501), so one seeding step moves the state
// exactly as one RenderRandom_Draw does. Change one and the other has to follow.
constexpr int32_t kSeedFactor = -13035;

uint32_t gRandomM = kRandomMultiplier;
uint32_t gRandomS = kRandomState;

float gNoise[kNoiseFloats];
uint16_t gPermutation[kNoisePermutation];

constexpr uint32_t kStateFogMode = 21;
constexpr int32_t kDepthLessEqual = 3;

GameRenderContext* Context() { return GameRenderContext::Get(); }

// Replay modes 2 and 3 play a replay back.
bool ReplayPlayback() { return gGameSetup.replay == 2 || gGameSetup.replay == 3; }

}  // namespace

// ---- RaceViews ------------------------------------------------------------------------

RaceViews::RaceViews() {
  GameRenderContext* c = Context();
  if (c == nullptr) return;
  const float n = GameRenderContext::kDefaultNear, f = GameRenderContext::kDefaultFar;
  main_ = c->CreateView(GameRenderView::kMain, 0, 0, 1, 1, kSkyBlue, n, f);
  hud_ = c->CreateView(GameRenderView::kHud, 0, 0, 1, 1, 0, n, f);
  quarter_ = c->CreateView(GameRenderView::kQuarter, 0.5f, 0.5f, 1, 1, kQuarterClear, n, f);
  SetLetterbox(gGameSetup.widescreen != 0);
  // Starting at the present time means the first frame has no backlog of particle steps.
  particleClock_ = ParticleTime();
}

RaceViews::~RaceViews() {
  GameRenderContext* c = Context();
  // A view still open is ended while its object exists, before the deletes below.
  if (c && c->CurrentView()) c->EndView();
  delete main_;
  GameView_DestroyMirrorView();
  delete hud_;
  delete quarter_;
}

void RaceViews::SetLetterbox(bool on) {
  if (main_ == nullptr) return;
  if (on) {
    // Keeps the middle 70% of the height: on 480 lines that is 336 lines, with 72 left free at
    // each edge.
    main_->SetVerticalExtent(0.15f, 0.85f);
  } else {
    main_->SetVerticalExtent(0.0f, 1.0f);
  }
}

void RaceViews::StepParticles(int32_t now) {
  // The clock stays where it is during a pause, so a long pause counts as a stall afterwards and
  // costs a single step.
  if (gRace.paused || gRace.replayPauseApplied) return;
  int32_t n = now - particleClock_;
  if (n < 0) {
    particleClock_ = now;
    return;
  }
  // At most six steps run in one call: a gap of 12 gives six, while a gap of 13 is cut to 2 and
  // gives one.
  if (n > kParticleStall) {
    particleClock_ = now - kParticleTicks;
    n = kParticleTicks;
  }
  // An odd tick is carried over: a gap of 5 runs two steps and leaves the clock one tick behind
  // now.
  while (n >= kParticleTicks) {
    ParticleSystems_UpdateAll();
    particleClock_ += kParticleTicks;
    n -= kParticleTicks;
  }
}

int32_t RaceViews::ParticleTime() {
  if (RaceLoop_LockSim() != 0) return gRace.tick * kParticleTicks;
  return TIMER_ticks();
}

void RaceViews::RenderFrame() {
  GameRenderContext* c = Context();
  if (c == nullptr || main_ == nullptr) return;
  c->BeginFrame();
  // Particles move once here, before any view, so the main view and the mirror show them in the
  // same state.
  StepParticles(ParticleTime());
  RenderKeyframes* keys = RenderKeyframes_Get();
  const float k = keys ? keys->Value(RaceCamera_CurrentSlice()) : 0.0f;
  drawDistance_ = GfxSetup_DrawDistance(k);
  GfxSetup_UpdateSortLayerMode();
  RenderMainView();
  c->BeginView(hud_);
  c->EndView();
  HudManager_Draw(hud_);
  RenderMirrorView();
  HudManager_DrawPointer(hud_);
  c->BeginView(hud_);
  c->EndView();
  c->Flip();
}

void RaceViews::RenderMainView() {
  GameRenderContext* c = Context();
  main_->drawWorld = true;
  main_->drawObjects = true;
  // Mode 2 draws the sky and the sun flare; the mirror's mode 1 draws the sky alone.
  main_->skyMode = 2;
  main_->drawDistance = drawDistance_;
  RaceCamera_UpdateView(main_, GameRenderView::kMain);
  if (RenderState* rs = RenderState::Current()) rs->SetCullMode(gGameSetup.mirror > 0 ? 1 : 2);
  main_->SetClearColour(Sky_ClearColour());
  c->BeginView(main_);
  DrawViewContents(main_);
  c->EndView();
  Bundles_EndView(main_);
}

void RaceViews::RenderMirrorView() {
  GameRenderView* mirror = gMirror;
  if (ReplayPlayback() || !HudManager_IsRearViewShown() || mirror == nullptr) return;
  GameRenderContext* c = Context();
  mirror->drawWorld = true;
  mirror->drawObjects = true;
  mirror->skyMode = 1;
  // With a frame distance of 600 the mirror sees 200, unless kMinDrawDistance is larger.
  mirror->drawDistance =
      std::max(drawDistance_ * kMirrorDistanceFactor, kMinDrawDistance);
  RaceCamera_UpdateView(mirror, GameRenderView::kMirror);
  RaceCamera_SetMirrorFlag(true);
  // Reflection reverses a triangle's winding, so the mirror has to cull the side the main view
  // keeps. RenderMainView sets its own mode each time, so none is put back here.
  if (RenderState* rs = RenderState::Current()) rs->SetCullMode(gGameSetup.mirror > 0 ? 2 : 1);
  mirror->SetClearColour(Sky_ClearColour());
  c->BeginView(mirror);
  DrawViewContents(mirror);
  c->EndView();
  Bundles_EndView(mirror);
  // The flag is meant for the mirror's drawing alone; an early return added above would leave it
  // set for the next main view.
  RaceCamera_SetMirrorFlag(false);
}

// The order matters: the sky goes down first, the cull runs before the objects are drawn, and
// particles, sun flare and weather come last. The caller has set the view's flags, distance and
// cull mode and has begun the view.
void RaceViews::DrawViewContents(GameRenderView* v) {
  GameRenderContext* c = Context();
  // The trace tells which windings the view culls (the two views cull
  // opposite ones; a mirrored track swaps both).
  if (AppTrace_Enabled())
    if (const RenderState* rs = RenderState::Current())
      AppTrace_Add(rs->CullMode() == 1 ? "DrawViewContents cull 1" : "DrawViewContents cull 2");
  NightLighting_UpdateView(v);
  LightFlares_PrepareView(v);
  const bool sky = gGameSetup.skyOff == 0;
  Sky_FollowView(v);
  if (v->skyMode != 0 && sky) Sky_Draw(v);
  if (v->drawWorld)
    if (FrustumCuller* culler = FrustumCuller_Get()) {
      // The culler takes the camera transform: rotation A and translation.
      Mat3 rotation;
      std::copy(v->matrix.a, v->matrix.a + 9, rotation.m);
      const Vec3 t{v->matrix.t[0], v->matrix.t[1], v->matrix.t[2]};
      culler->Cull(rotation, t, v->drawDistance, v->fov);
    }
  if (v->drawObjects) Objects_DrawAll(v);
  if (RenderState* rs = RenderState::Current()) {
    // Sets the depth state outright, so the buckets do not depend on what sky and object drawing
    // left.
    rs->SetDepthWrite(1);
    rs->SetDepthFunc(kDepthLessEqual);
  }
  c->FlushBuckets();
  ParticleSystems_DrawAll();
  CarParticles_DrawAll();
  if (v->skyMode == 2 && sky) Sky_DrawSunFlare(v);
  Weather_Draw(v);
}

RaceViews* RaceViews_Get() { return gViews.get(); }
void RaceViews_Create() { gViews = std::make_unique<RaceViews>(); }
void RaceViews_Destroy() { gViews.reset(); }

GameRenderView* GameView_CreateMirrorView(float x0, float y0, float x1, float y1, float nearZ,
                                          float farZ) {
  // There is at most one mirror, owned here: a second call frees the first, even when no context
  // is there to make the new one, and callers must not delete the pointer they get.
  GameView_DestroyMirrorView();
  GameRenderContext* c = Context();
  if (c == nullptr) return nullptr;
  gMirror = c->CreateView(GameRenderView::kMirror, x0, y0, x1, y1, RaceViews::kSkyBlue, nearZ, farZ);
  return gMirror;
}
GameRenderView* GameView_MirrorView() { return gMirror; }
void GameView_DestroyMirrorView() {
  delete gMirror;
  gMirror = nullptr;
}

// ---- Race set-up and de-init ------------------------------------------------------------

void Render_InitRace() {
  APP_TRACE_CALL();
  // Copied before the race changes any state; Render_DeInitRace puts this copy back.
  if (RenderState* rs = RenderState::Current()) gSavedStates = std::make_unique<RenderState>(*rs);
  GfxSetup_SetFrontendMode(0);
  GfxSetup_ApplyOptions();
  if (TextureManager* tm = TextureManager::Current()) tm->Unload();
  DTEX_shutdown();
  if (GameRenderContext* c = Context()) c->AllocateTexturePool();
  RenderMethodCache_Create();
  World_SetConditions(gGameSetup.weather, gGameSetup.time);
  RenderKeyframes_Load(gGameSetup.trackName);
  TexBanks_Start();
  LoadingScreen_Show(3);
  Noise_InitTables();
  LightFlares_Init();
  ParticleSystems_Init();
  CarParticles_Init();
  LightRegistry_Init();
  Sky_LoadTrack(gGameSetup.trackName);
  Weather_Create();
  FlareTable_Create();
}

void Render_TrackLoaded() {
  APP_TRACE_CALL();
  LayerFullAmbient_Refresh();
  World_PostLoad();
  Sky_TrackLoaded();
  Weather_TrackLoaded();
  NightLighting_SetPlayerCar(gGameSetup.localCar);
}

void Render_CreateCuller() {
  APP_TRACE_CALL();
  NightLighting_Load();
  FrustumCuller_Create();
}

void Render_DeInitRace() {
  APP_TRACE_CALL();
  if (TextureManager* tm = TextureManager::Current()) tm->Unload();
  TexBanks_Free();
  LightFlares_Free();
  Weather_Free();
  Sky_Free();
  NightLighting_Free();
  RenderKeyframes_Free();
  FlareTable_Free();
  ParticleSystems_Shutdown();
  CarParticles_Shutdown();
  LightRegistry_Free();
  RenderMethodCache_Delete();
  FrustumCuller_Destroy();
  if (RenderState* rs = RenderState::Current()) {
    if (gSavedStates) *rs = *gSavedStates;
    gSavedStates.reset();
    // Fog goes off after the copy is put back, as the saved states could hold it on.
    rs->SetFogMode(0);
    rs->Apply();
  }
  QUARRY_setstate(kStateFogMode, 0);
}

void Render_UploadTextures() {
  APP_TRACE_CALL();
  if (GameRenderContext* c = Context()) c->UploadTextures(true);
}

// ---- RenderRandom -------------------------------------------------------------------------

void RenderRandom_Seed(uint32_t seed) {
  gRandomM = kRandomMultiplier;
  gRandomS = kRandomState;
  // Only the remainder by 500 counts: seeds 7 and 507 start the same sequence, seven draws on from
  // the fixed start.
  const uint32_t r = seed % kSeedSteps;
  for (uint32_t i = 0; i < r; ++i)
    gRandomS = (gRandomS * static_cast<uint32_t>(kSeedFactor)) & 0xFFFFu;
}

uint32_t RenderRandom_Draw() {
  const uint32_t p = gRandomM * gRandomS;
  // Multiplier and starting state are both odd, so the state stays odd and can never stick at
  // zero.
  gRandomS = p & 0xFFFFu;
  return static_cast<uint32_t>(static_cast<int32_t>(p) >> 8) & 0xFFFFu;
}

float RenderRandom_Uniform(float s) {
  const float r = static_cast<float>(RenderRandom_Draw());
  // A draw of 0 gives -s, 32768 gives 0 and 49152 gives s/2; 65535 falls just short of s.
  return s * (r * (1.0f / 32768.0f)) - s;
}

uint32_t RenderRandom_State() { return gRandomS; }

// ---- Noise tables -------------------------------------------------------------------------

void Noise_InitTables() {
  // One draw is kept as the seed for the end, so later library numbers do not follow on from the
  // fixed 12345.
  const uint32_t kept = MATH_rand();
  MATH_srand(12345);
  for (float& f : gNoise)
    f = static_cast<float>((static_cast<double>(MATH_rand()) / 4294967296.0 - 0.5) * 2.0);
  for (int i = 0; i < kNoisePermutation; ++i) gPermutation[i] = static_cast<uint16_t>(i);
  // Swaps only reorder, so each value from 0 to 4095 stays in the table exactly once. The mask
  // gives a valid index because the size is a power of two.
  for (int i = kNoisePermutation - 1; i >= 0; --i)
    std::swap(gPermutation[i], gPermutation[MATH_rand() & (kNoisePermutation - 1)]);
  MATH_srand(kept);
}

const float* Noise_Floats() { return gNoise; }
const uint16_t* Noise_Permutation() { return gPermutation; }
