// The race frame: the race views drawn each frame (main view, HUD, mirror,
// pointer, flip), the renderer's race set-up and de-init, the renderer's
// random generator and the noise tables.
#pragma once

#include <cstdint>
#include <memory>

class GameRenderView;

class RaceViews {
 public:
  static constexpr uint32_t kSkyBlue = 0xff77bbffu;
  static constexpr uint32_t kQuarterClear = 0xff000000u;
  static constexpr float kMirrorDistanceFactor = 0.33333334f;
  // Particles step once per two timer ticks; after a stall of more than 12
  // ticks the clock is set two behind the current tick, and a time behind
  // the clock (its source changed) restarts it there.  Under LOCKSIM the
  // time is the race's tick in timer ticks (two a race tick): the
  // simulation then advances by passes, not by the clock, and the particles
  // follow it, so a locked run draws the same particles every time.
  static constexpr int32_t kParticleTicks = 2;
  static constexpr int32_t kParticleStall = 12;

  RaceViews();
  ~RaceViews();
  RaceViews(const RaceViews&) = delete;
  RaceViews& operator=(const RaceViews&) = delete;

  void SetLetterbox(bool on);
  void RenderFrame();
  void RenderMainView();
  void RenderMirrorView();
  void DrawViewContents(GameRenderView* view);
  // The particle clock against a timer tick; runs the due steps.
  void StepParticles(int32_t now);
  // The time the particle clock runs on (above).
  static int32_t ParticleTime();
  void SetParticleClock(int32_t tick) { particleClock_ = tick; }
  int32_t ParticleClock() const { return particleClock_; }

  GameRenderView* Main() const { return main_; }
  GameRenderView* Hud() const { return hud_; }
  GameRenderView* Quarter() const { return quarter_; }
  float FrameDrawDistance() const { return drawDistance_; }

 private:
  GameRenderView* main_ = nullptr;
  GameRenderView* hud_ = nullptr;
  GameRenderView* quarter_ = nullptr;
  int32_t particleClock_ = 0;
  float drawDistance_ = 0;
};

// The race's views (null outside a race run).
RaceViews* RaceViews_Get();
void RaceViews_Create();
void RaceViews_Destroy();

// The mirror view (made by the HUD's rear-view overlay; null until then).
GameRenderView* GameView_CreateMirrorView(float x0, float y0, float x1, float y1, float nearZ,
                                          float farZ);
GameRenderView* GameView_MirrorView();
void GameView_DestroyMirrorView();

void Render_InitRace();
void Render_TrackLoaded();
void Render_CreateCuller();
void Render_DeInitRace();
void Render_UploadTextures();

// The renderer's generator: each draw p = M x S (32 bits), S = p's low 16
// bits, the result p's bits 8-23.
void RenderRandom_Seed(uint32_t seed);
uint32_t RenderRandom_Draw();
// s x (r x 2^-15) - s for a draw r: a value in [-s, s).
float RenderRandom_Uniform(float s);
uint32_t RenderRandom_State();

// The sky scrollers' noise tables, made from the library generator (whose
// state is put back afterwards).
constexpr int kNoiseFloats = 267;
constexpr int kNoisePermutation = 4096;
void Noise_InitTables();
const float* Noise_Floats();
const uint16_t* Noise_Permutation();
