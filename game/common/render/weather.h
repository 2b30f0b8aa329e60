// Weather: rain and snow as fields of small textured triangles that live in
// a box in front of the camera (view space: x to the side, y up, z ahead),
// fall with a wind, drift with gusts (snow also swirls), stay fixed in the
// world while the camera moves and wrap round the box; and drops running
// over the windscreen of the car the camera sits in.
//
// How much falls comes from the sky's rain and snow amounts at the camera's
// place on the track (WeatherSky_Amounts); the most drops a field may hold
// from the effects level (GfxOptions::weatherDrops, 60..300).  Drop places
// come from RenderRandom; swirl phases, gust chances and windscreen places
// from MATH_frand, windscreen alphas from MATH_rand.
//
// Life: Weather_Create at the renderer's race set-up, Weather_TrackLoaded
// after the track loads, Weather_Draw once per view, Weather_Free at
// de-init.  Main thread only.
#pragma once

#include <cstdint>

#include "kiln/cmn/vec_ops.h"
#include "library/bmgl2/include/renderstate.h"

class GameRenderView;
class RenderBatch;
class Texture;
struct CameraMatrix;

// The fixed values of one kind of field.
struct PrecipParams {
  float xMin, xMax, xSpread;
  float yMin, yMax, ySpread;
  float zMin, zMax, zSpread;
  float width, height;  // of one drop
  float wind[3];        // world units per tick
  float gust[3];        // world units per tick at full gust
  const char* texture;  // fallback name; the numbered name swaps the last letter for the kind digit
  const char* numbered; // first three letters of the numbered name ("sno", "ran")
  bool swirl;
};
const PrecipParams& PrecipParams_Snow();
const PrecipParams& PrecipParams_Rain();

class PrecipField {
 public:
  static constexpr int32_t kMaxDrops = 401;
  static constexpr int32_t kSwirls = 8;
  static constexpr int32_t kChunkVertices = 249;

  explicit PrecipField(const PrecipParams& params);
  ~PrecipField();
  PrecipField(const PrecipField&) = delete;
  PrecipField& operator=(const PrecipField&) = delete;

  // Swirl phases from MATH_frand, offsets 0, every drop inactive.
  void ResetSwirl();
  // Takes amount `a`: the target is round(a x dropFactor - 0.5), 0 below 3,
  // at most kMaxDrops.  Only recomputed when the amount changed.
  void TakeAmount(float a, int32_t dropFactor);
  // Track load: swirl reset, the amount, speed 0, every target drop placed
  // at random in the box and made active.
  void Fill(float a, int32_t dropFactor);
  // Advances the field by n ticks with amount a under the view camera.
  // Frozen (a HUD panel open in a live race): no wind and no swirl, the
  // drops still follow the camera.
  void Update(int32_t n, float a, int32_t dropFactor, const CameraMatrix& camera, bool frozen);
  // Draws the live drops as triangles in chunks of kChunkVertices.
  void Draw();
  void SetTexture(Texture* texture);

  // Views for tests and the draw.
  int32_t Live() const { return live_; }
  int32_t Target() const { return target_; }
  float Amount() const { return amount_; }
  float GustLevel() const { return gust_; }
  float GustTarget() const { return gustTarget_; }
  float SquaredSpeed() const { return speed2_; }
  bool Active(int32_t i) const { return active_[i] != 0; }
  const float* Position(int32_t i) const { return pos_[i]; }
  // Vertex v (0-2) of drop i: x, y, z, w.
  const float* Vertex(int32_t i, int32_t v) const { return verts_[i * 3 + v]; }
  const float* Uv(int32_t i, int32_t v) const { return uv_[i * 3 + v]; }
  const float* SwirlOffset(int32_t k) const { return swirlOffset_[k]; }
  int32_t Refills() const { return refills_; }
  void SetGust(float level, float target) {
    gust_ = level;
    gustTarget_ = target;
  }

 private:
  void PlaceAll(int32_t count);
  void Refill();
  void CameraMotion(const CameraMatrix& camera, int32_t n, float r[9], float delta[3]);
  void AdjustCount();
  void Gusts(int32_t n);
  void Swirl(int32_t n);
  int32_t Wrap();
  void Park(int32_t i);
  void Geometry(const CameraMatrix& camera);

  PrecipParams p_;
  float amount_ = -1.0f;
  int32_t live_ = 0, target_ = 0;
  float pos_[kMaxDrops][3] = {};
  uint8_t active_[kMaxDrops] = {};
  float verts_[kMaxDrops * 3][4] = {};
  uint32_t colours_[kMaxDrops * 3] = {};
  float uv_[kMaxDrops * 3][2] = {};
  float gust_ = 0.0f, gustTarget_ = 0.0f;
  float savedRotation_[9] = {};
  float savedPosition_[3] = {};
  bool cameraSet_ = false;
  float speed2_ = 0.0f;
  int32_t swirlPhase_[kSwirls] = {};
  float swirlOffset_[kSwirls][3] = {};
  float swirlPrevious_ = 0.0f;
  float sine_[128] = {};
  StateBlock states_;
  RenderBatch* batch_ = nullptr;
  Texture* texture_ = nullptr;
  int32_t refills_ = 0;
};

class WindscreenDrops {
 public:
  static constexpr int32_t kMaxDrops = 201;
  static constexpr int32_t kAskedDrops = 150;
  static constexpr int32_t kPhases = 5;

  WindscreenDrops();
  ~WindscreenDrops();
  WindscreenDrops(const WindscreenDrops&) = delete;
  WindscreenDrops& operator=(const WindscreenDrops&) = delete;

  // Takes four corner points (x, y, z, w) as the windscreen.
  void SetQuad(const float corners[4][4]);
  // Track load with rain r and snow s.
  void Reset(float r, float s);
  void Update(int32_t n, float r, float s, const CameraMatrix& camera);
  // The windscreen's draw (corners handed over by the car).
  void Draw(const float corners[4][4], bool reset);
  void SetTexture(Texture* texture);

  int32_t Live() const { return live_; }
  int32_t Target() const { return target_; }
  bool SnowMode() const { return snowMode_; }
  bool Streaming() const { return streaming_; }
  bool Active(int32_t i) const { return drops_[i].active != 0; }
  uint8_t Alpha(int32_t i) const { return static_cast<uint8_t>(colours_[i * 3] >> 24); }
  int32_t Age(int32_t i) const { return drops_[i].age; }
  float Length(int32_t i) const { return drops_[i].length; }
  const float* Position(int32_t i) const { return verts_[i * 3]; }
  const float* Corner(int32_t k) const { return corner_[k]; }
  float CountFactor() const { return countFactor_; }
  bool QuadPending() const { return quadPending_; }
  // Sets drop i's alpha on its three vertices (tests).
  void SetAlpha(int32_t i, uint8_t alpha);

 private:
  struct Drop {
    float dir[3], target[3], side[3];
    float length, halfWidth;
    uint16_t age;
    uint8_t active;
  };
  void Place(int32_t i);
  void TargetDirection(int32_t i);
  void Make(int32_t i);
  void TakeAmount(float r, float s);
  void Grow(int32_t i, int32_t n);

  Drop drops_[kMaxDrops] = {};
  float verts_[kMaxDrops * 3][4] = {};
  uint32_t colours_[kMaxDrops * 3] = {};
  float uv_[kMaxDrops * 3][2] = {};
  float corner_[4][4] = {};
  float centre_[3] = {}, normal_[3] = {}, up_[3] = {}, bottom_[3] = {}, reference_[3] = {};
  float width_ = 0, height_ = 0;
  float yLo_ = 0, yHi_ = 0, xLo_ = 0, xHi_ = 0;
  float countFactor_ = 0;
  float amount_ = -1.0f;
  int32_t live_ = 0, target_ = 0;
  bool snowMode_ = false, streaming_ = false, upsideDown_ = false;
  bool positionSet_ = false;
  float savedPosition_[3] = {};
  bool quadPending_ = true;
  StateBlock states_;
  RenderBatch* batch_ = nullptr;
};

// Race set-up: builds the snow and rain fields and the windscreen drops and
// finds their textures ("sno0".."sno3"/"snow" and "ran0".."ran3"/"rain" in
// the particle pool by the effects level's weather kind, "SPLT" in the
// common pool).
void Weather_Create();
void Weather_Free();
void Weather_TrackLoaded();
// Per view: updates the fields (once per game tick step) and draws them in
// the view of sky mode 2.
void Weather_Draw(GameRenderView* view);
// Called by the car the camera looks out of with its windscreen corners.
void Weather_DrawWindscreen(const float corners[4][4], bool reset);
// The car's four window points (model space, its matrix on the camera's
// model stack) as the corners, without a reset.
void Weather_DrawWindscreen(const Vec3 points[4]);

// The panel question of the frozen case (null: HudManager_IsPanelOpen).
using WeatherPanelQuery = bool (*)();
void Weather_SetPanelQuery(WeatherPanelQuery query);

// Test views (null before Weather_Create).
PrecipField* Weather_Snow();
PrecipField* Weather_Rain();
WindscreenDrops* Weather_Windscreen();
int32_t Weather_LastTick();
