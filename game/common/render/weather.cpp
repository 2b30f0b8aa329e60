// Rain, snow and windscreen drops (weather.h).
#include "game/common/render/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/common/app/app_trace.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/race_camera.h"
#include "game/common/render/render_batch.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_pool.h"
#include "game/common/render/weather_sky.h"
#include "kiln/cmn/math_rand.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr int32_t kTrianglePrimitive = 3;
constexpr int32_t kBatchUser = 0;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kDriverView = 1;

// Field counts and speeds.
constexpr int32_t kFewestDrops = 3;
// Cap on the drops AdjustCount adds in one update, so a rising amount thickens gradually: going
// from 0 live to a target of 50 adds 20, 20, then 10.
constexpr int32_t kNewDropsPerUpdate = 20;
constexpr int32_t kSpeedTicks = 10;          // n is limited to this for the camera speed
constexpr float kSpeedScale = 4096.0f;       // (64 ticks a second) squared
constexpr float kJumpSpeed2 = 10000.0f;      // 100 units a second
constexpr float kFastSpeed2 = 2025.0f;       // 45 units a second
constexpr int32_t kRefillLiveFloor = 20;
constexpr float kGustRise = 0.004f, kGustFall = 0.0015f, kGustChance = 0.0015f;
constexpr float kWrapInset = 0.01f;
constexpr int32_t kSwirlStep = 128;
constexpr float kSwirlScale = 9.0f;

// Windscreen.
constexpr int32_t kNewScreenDropsPerUpdate = 5;
constexpr float kCornerRise = 0.08f;
constexpr float kScreenAreaFactor = 0.7692308f;
constexpr float kStreamSpeed = 22.222221f;
constexpr float kScreenSpeedScale = 64.0f;
constexpr uint8_t kFadedAlpha = 0x0F;
constexpr float kEaseStep = 0.01f, kEaseFraction = 1.0f / 60.0f;
constexpr float kDefaultQuad[4][4] = {
    {1, 1.4f, -0.55f, 1}, {-1, 1.4f, -0.55f, 1}, {-1, 0.8f, -0.95f, 1}, {1, 0.8f, -0.95f, 1}};

// One age bracket of a windscreen drop. Grow uses the first row whose ageLimit is above the drop's
// age; length and width are full sizes, which Grow halves, and alpha is the value approached by
// alphaStep a tick.
struct DropPhase {
  int32_t ageLimit;
  float length, width, growth;
  int32_t alpha, alphaStep;
};
// Rows 0 to 2 raise alpha towards 255 and row 3 takes it to 0 from age 60. A drop at 255 there
// falls below kFadedAlpha (15) after 241 ticks, well before age 400. Past that age Grow leaves
// size and alpha alone.
constexpr DropPhase kDropPhases[WindscreenDrops::kPhases] = {
    {20, 0.05f, 0.05f, 0.2f, 255, 1},   {40, 0.025f, 0.025f, 0.2f, 255, 1},
    {60, 0.025f, 0.025f, 0.03f, 255, 1}, {400, 0.025f, 0.025f, 0.03f, 0, 1},
    {100000, 0, 0, 0, 0, 1}};

// In each axis triple the third number is the second less the first (-3, 10, 13). Keep them in
// step: new drops are placed from minimum and spread, while Wrap tests minimum and maximum.
const PrecipParams kSnow = {-15, 15, 30, -3, 10, 13, 1, 30, 29, 0.2f, 0.2f,
                            {0.01f, -0.04f, 0}, {0.02f, -0.02f, 0.15f}, "snow", "sno", true};
const PrecipParams kRain = {-15, 15, 30, -3, 10, 13, 2.5f, 15, 12.5f, 0.2f, 0.5f,
                            {0, -0.8f, 0}, {0, -0.32f, 0}, "rain", "ran", false};

// A RenderRandom draw in [min, min + spread).
float RandomIn(float min, float spread) {
  // The draw is scaled as a 16-bit fraction: 32768 with min -15 and spread 30 gives 0.
  return min + spread * (static_cast<float>(RenderRandom_Draw()) * (1.0f / 65536.0f));
}

// The square root from the float's bits, as the particles take it.
float FastSqrt(float v) {
  int32_t bits;
  std::memcpy(&bits, &v, 4);
  // The shift halves the exponent and the constant puts back half of its bias. 4.0 (0x40800000)
  // becomes 0x40000000, exactly 2.0, but 2.0 gives 1.5, so this is an estimate. Zero gives a tiny
  // positive number, not 0.
  bits = (bits >> 1) + 0x1FC00000;
  float r;
  std::memcpy(&r, &bits, 4);
  return r;
}

// The results go through locals, so `out` may be the same array as `a` or `b`.
void Cross(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void Normalise(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero or NaN length leaves the vector as it was instead of dividing by it.
  if (!(l > 0.0f)) return;
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

// World vector to view space: its components along the camera's right, up
// and forward rows.
void ToView(const float b[9], const float w[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = b[3 * r] * w[0] + b[3 * r + 1] * w[1] + b[3 * r + 2] * w[2];
}

// A drop count from an amount: round to nearest (ties to even); NaN and
// negatives give 0, and the count never passes the room there is.
int32_t RoundCount(float v, int32_t most) {
  if (!(v > 0.0f)) return 0;
  // Tested before the cast, because converting a float too large for int32_t is undefined.
  if (v >= static_cast<float>(most)) return most;
  return static_cast<int32_t>(std::nearbyint(v));
}

// Bank textures are stored under owner 0, hence the fixed owner. A null pool gives null, just as
// an unknown name does.
Texture* FindTexture(TexturePool* pool, const char* name) {
  return pool ? pool->FindTexture(0, TexPool_Name(name)) : nullptr;
}

StateBlock AdditiveStates() {
  StateBlock s;
  s.InitMaterial();
  s.v[2] = 1;
  return s;
}

// Draws `count` vertices of position, UV and colour arrays in chunks.
void DrawChunks(RenderBatch* batch, const float (*verts)[4], const float (*uv)[2],
                const uint32_t* colours, int32_t count, int32_t chunk) {
  if (batch == nullptr) return;
  // `chunk` must be a multiple of three, or a triangle would be split between two draws. With 90
  // vertices and chunks of 60 it draws 60, then 30; a count of 0 draws nothing.
  for (int32_t at = 0; at < count; at += chunk) {
    const int32_t n = std::min(chunk, count - at);
    batch->SetPositions(verts[at], n);
    batch->SetPassUV(0, uv[at]);
    batch->SetPassColours(0, colours + at);
    batch->Draw(n);
  }
}

// Everything the weather keeps between frames. lastTick is the race tick of the last unfrozen
// update, from which Weather_Draw works out how many ticks to advance.
struct WeatherState {
  int32_t lastTick = 0;
  PrecipField snow{kSnow};
  PrecipField rain{kRain};
  WindscreenDrops screen;
};
// Exists from Weather_Create to Weather_Free. The other Weather_ functions test it first, so
// calling them outside that span does nothing or returns null or 0.
std::unique_ptr<WeatherState> gWeather;
WeatherPanelQuery gPanelQuery = nullptr;

// A query set through Weather_SetPanelQuery replaces the HUD manager's answer entirely.
bool PanelOpen() { return gPanelQuery ? gPanelQuery() : HudManager_IsPanelOpen(); }

int32_t DropFactor() { return GfxOptions_Get().weatherDrops; }

// One triangle a drop: the corners' texture coordinates alternate between
// the two halves of the square, every vertex white with w 1.
void FillDropTriangles(int32_t drops, const float even[3][2], const float odd[3][2], float (*uv)[2],
                       uint32_t* colours, float (*verts)[4]) {
  // Runs once, from the constructors. The later geometry steps write only x, y and z, so the w of
  // 1 set here must stay in place.
  for (int32_t i = 0; i < drops; ++i)
    for (int32_t v = 0; v < 3; ++v) {
      const float* t = (i & 1) ? odd[v] : even[v];
      uv[i * 3 + v][0] = t[0];
      uv[i * 3 + v][1] = t[1];
      colours[i * 3 + v] = kWhite;
      verts[i * 3 + v][3] = 1.0f;
    }
}

}  // namespace

const PrecipParams& PrecipParams_Snow() { return kSnow; }
const PrecipParams& PrecipParams_Rain() { return kRain; }

// ---- PrecipField --------------------------------------------------------------------

PrecipField::PrecipField(const PrecipParams& params) : p_(params) {
  // One full turn in 128 steps, so entry 32 is 1 and entry 96 is -1. Swirl looks its phase up
  // here.
  for (int32_t i = 0; i < 128; ++i)
    sine_[i] = static_cast<float>(std::sin(static_cast<double>(i) / 128.0 * 2.0 * M_PI));
  static constexpr float kEven[3][2] = {{0, 0}, {1, 1}, {0, 1}};
  static constexpr float kOdd[3][2] = {{0, 0}, {1, 0}, {1, 1}};
  FillDropTriangles(kMaxDrops, kEven, kOdd, uv_, colours_, verts_);
  states_ = AdditiveStates();
  batch_ = new RenderBatch(kBatchUser, kTrianglePrimitive, 1, verts_, kChunkVertices);
  batch_->SetupPass(0, nullptr, uv_, &states_, colours_, 0);
  ResetSwirl();
}

PrecipField::~PrecipField() { delete batch_; }

void PrecipField::SetTexture(Texture* texture) {
  texture_ = texture;
  if (batch_) batch_->SetPassTexture(0, texture, 0);
}

// Starts each swirl group at a random phase and also marks every drop inactive. Fill and Refill
// must therefore call PlaceAll after it, or nothing would move.
void PrecipField::ResetSwirl() {
  for (int32_t k = 0; k < kSwirls; ++k) {
    swirlPhase_[k] = static_cast<int32_t>(MATH_frand() * 1000.0f);
    swirlOffset_[k][0] = swirlOffset_[k][1] = swirlOffset_[k][2] = 0.0f;
  }
  swirlPrevious_ = 0.0f;
  std::memset(active_, 0, sizeof active_);
}

void PrecipField::TakeAmount(float a, int32_t dropFactor) {
  // The target is worked out again only when the amount changes, so the drop factor is read at
  // that moment.
  if (a == amount_) return;
  amount_ = a;
  // With a factor of 10, an amount of 0.5 gives 4.5, which rounds to 4 drops. An amount of 0.25
  // gives 2, which is under kFewestDrops and becomes 0, so a stray drop or two never shows.
  const int32_t t = RoundCount(a * static_cast<float>(dropFactor) - 0.5f, kMaxDrops);
  target_ = t < kFewestDrops ? 0 : t;
}

void PrecipField::PlaceAll(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    pos_[i][0] = RandomIn(p_.xMin, p_.xSpread);
    pos_[i][1] = RandomIn(p_.yMin, p_.ySpread);
    pos_[i][2] = RandomIn(p_.zMin, p_.zSpread);
    active_[i] = 1;
  }
}

// Brings the field to its full count at once, without AdjustCount's gradual climb, so a freshly
// loaded track starts with its weather already falling.
void PrecipField::Fill(float a, int32_t dropFactor) {
  ResetSwirl();
  TakeAmount(a, dropFactor);
  speed2_ = 0.0f;
  live_ = target_;
  PlaceAll(live_);
}

// Scatters the whole field afresh for the present target, for when the old positions are of no use
// after a large camera move.
void PrecipField::Refill() {
  ResetSwirl();
  speed2_ = 0.0f;
  live_ = target_;
  PlaceAll(live_);
  ++refills_;
}

// Puts the drop one whole spread below the minimum on each axis, outside the box; for snow x
// becomes -45 and z -28, behind the camera. Its triangle is still built and submitted while its
// index is below live_, so the position is what hides it.
void PrecipField::Park(int32_t i) {
  pos_[i][0] = p_.xMin - p_.xSpread;
  pos_[i][1] = p_.yMin - p_.ySpread;
  pos_[i][2] = p_.zMin - p_.zSpread;
  active_[i] = 0;
}

// The rotation change r (old view space to new) and the camera's
// displacement (old position - new), and the squared speed.
void PrecipField::CameraMotion(const CameraMatrix& camera, int32_t n, float r[9],
                               float delta[3]) {
  static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(r, kIdentity, sizeof kIdentity);
  delta[0] = delta[1] = delta[2] = 0.0f;
  // The first call has no earlier camera to compare with, so it reports no turn and no movement
  // instead of a jump from the origin.
  if (cameraSet_) {
    // New B times old B transposed.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r[3 * i + j] = camera.b[3 * i] * savedRotation_[3 * j] +
                       camera.b[3 * i + 1] * savedRotation_[3 * j + 1] +
                       camera.b[3 * i + 2] * savedRotation_[3 * j + 2];
    // Old minus new, because drops that stand still in the world shift against the camera's
    // movement.
    for (int k = 0; k < 3; ++k) delta[k] = savedPosition_[k] - camera.p[k];
  }
  // Saved only after the differences are taken; the next call measures from here.
  std::memcpy(savedRotation_, camera.b, sizeof savedRotation_);
  std::memcpy(savedPosition_, camera.p, sizeof savedPosition_);
  cameraSet_ = true;
  const float m = static_cast<float>(std::min(n, kSpeedTicks));
  // Height is left out, so falling or climbing does not count as speed. One unit in one tick gives
  // 4096, the square of 64 units a second. `n` must be at least 1, which Update ensures, since it
  // divides.
  speed2_ = (delta[0] * delta[0] + delta[2] * delta[2]) * kSpeedScale / (m * m);
}

void PrecipField::AdjustCount() {
  // A sparse field at very high speed is scattered anew rather than topped up: with target_ 50
  // this needs live_ at 12 or less.
  if (target_ > 4 * live_ && speed2_ > kJumpSpeed2) {
    Refill();
  } else if (live_ < target_) {
    const int32_t add = std::min(kNewDropsPerUpdate, target_ - live_);
    for (int32_t i = live_; i < live_ + add; ++i) {
      active_[i] = 1;
      pos_[i][0] = RandomIn(p_.xMin, p_.xSpread);
      // At speed new drops enter at the far face, since the camera runs into them; otherwise they
      // enter at the top and fall into view.
      if (speed2_ > kFastSpeed2) {
        pos_[i][1] = RandomIn(p_.yMin, p_.ySpread);
        pos_[i][2] = p_.zMax;
      } else {
        pos_[i][1] = p_.yMax;
        pos_[i][2] = RandomIn(p_.zMin, p_.zSpread);
      }
    }
    live_ += add;
  } else if (live_ > target_) {
    // With no drops wanted at speed, all are parked so the trim below empties the field at once.
    // Otherwise surplus drops stay until Wrap parks them. The trim removes inactive drops only
    // from the end, as live_ is the length of a prefix of the arrays.
    if (target_ == 0 && speed2_ > kFastSpeed2)
      for (int32_t i = 0; i < live_; ++i) Park(i);
    while (live_ > 0 && !active_[live_ - 1]) --live_;
  }
}

// A gust builds over about 250 ticks (1 / 0.004). Passing the target sets the target to 0, and the
// gust then dies away over about 670 ticks. Once both are 0, each call may start another, with a
// chance that grows with the ticks passed.
void PrecipField::Gusts(int32_t n) {
  const float t = static_cast<float>(n);
  if (gust_ < gustTarget_) {
    gust_ += t * kGustRise;
    if (gust_ > gustTarget_) gustTarget_ = 0.0f;
  } else if (gust_ > gustTarget_) {
    gust_ -= t * kGustFall;
    if (gust_ < gustTarget_) gust_ = gustTarget_ = 0.0f;
  } else if (MATH_frand() < t * kGustChance) {
    gustTarget_ = 1.0f;
  }
}

void PrecipField::Swirl(int32_t n) {
  for (int32_t k = 0; k < kSwirls; ++k) {
    // Only the phase modulo 65536 picks the sine entry, so it is kept there.
    swirlPhase_[k] = static_cast<int32_t>((int64_t{swirlPhase_[k]} + int64_t{n} * kSwirlStep) & 0xFFFF);
    // Maps the 16-bit phase to a table entry: 16384 gives 32, a quarter turn. The 64-bit product
    // leaves no room for overflow.
    const int32_t e = static_cast<int32_t>((int64_t{swirlPhase_[k]} * 128 / 65536) % 128);
    const float s = sine_[e];
    const float d = s - swirlPrevious_;
    // The sideways offsets scale with gust_ and the vertical one does not, so in calm air the
    // drops only bob up and down.
    swirlOffset_[k][0] = gust_ * p_.wind[0] * d * kSwirlScale;
    swirlOffset_[k][1] = d;
    swirlOffset_[k][2] = d * p_.wind[2] * gust_ * kSwirlScale;
    swirlPrevious_ = s;
  }
}

// Sends each active drop that left the box to the opposite face and draws its other two
// coordinates anew, so the same pattern does not come round again. The returned count lets Update
// notice a jump of the camera.
int32_t PrecipField::Wrap() {
  int32_t wrapped = 0;
  for (int32_t i = 0; i < live_; ++i) {
    if (!active_[i]) continue;
    float* q = pos_[i];
    bool w = false;
    if (q[2] > p_.zMax || q[2] < p_.zMin) {
      q[2] = q[2] > p_.zMax ? p_.zMin : p_.zMax;
      q[0] = RandomIn(p_.xMin, p_.xSpread);
      q[1] = RandomIn(p_.yMin, p_.ySpread);
      w = true;
    }
    if (q[0] > p_.xMax || q[0] < p_.xMin) {
      q[0] = q[0] > p_.xMax ? p_.xMin : p_.xMax;
      q[1] = RandomIn(p_.yMin, p_.ySpread);
      q[2] = RandomIn(p_.zMin, p_.zSpread);
      w = true;
    }
    if (q[1] > p_.yMax || q[1] < p_.yMin) {
      // Puts the drop just inside the face: for snow a y above 10 becomes -2.99.
      q[1] = q[1] > p_.yMax ? p_.yMin + kWrapInset : p_.yMax - kWrapInset;
      q[0] = RandomIn(p_.xMin, p_.xSpread);
      q[2] = RandomIn(p_.zMin, p_.zSpread);
      w = true;
    }
    // A position that is not a number wraps nowhere: park it.
    if (!(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]))) {
      Park(i);
      continue;
    }
    if (w) {
      ++wrapped;
      // Drops beyond the target retire here, once they have left the box, so a falling count does
      // not make visible ones vanish.
      if (i >= target_) Park(i);
    }
  }
  return wrapped;
}

// Each drop is a triangle hanging down from P along the world's down
// direction; neighbouring drops are the two halves of a quad.
void PrecipField::Geometry(const CameraMatrix& camera) {
  static constexpr float kDown[3] = {0, -1, 0};
  float d[3];
  ToView(camera.b, kDown, d);
  // A level camera gives D (0, -1, 0) and S (-1, 0, 0), so the width runs to the left. S is not
  // normalised: the drops narrow as the camera tilts and have no width when it looks straight
  // down.
  const float s[3] = {d[1], -d[0], 0.0f};  // (0, 0, -1) x D
  const float h[3] = {d[0] * p_.height, d[1] * p_.height, d[2] * p_.height};
  const float w[3] = {s[0] * p_.width, s[1] * p_.width, 0.0f};
  for (int32_t i = 0; i < live_; ++i) {
    const float* q = pos_[i];
    float* v0 = verts_[i * 3];
    float* v1 = verts_[i * 3 + 1];
    float* v2 = verts_[i * 3 + 2];
    for (int k = 0; k < 3; ++k) {
      v0[k] = q[k];
      // Both orders must match the UV tables of the constructor, where u runs along the width and
      // v along the height. Even drops are P, P+w+h, P+h; odd ones are P, P+w, P+w+h.
      if (i & 1) {
        v1[k] = q[k] + w[k];
        v2[k] = q[k] + w[k] + h[k];
      } else {
        v1[k] = q[k] + w[k] + h[k];
        v2[k] = q[k] + h[k];
      }
    }
  }
}

void PrecipField::Update(int32_t n, float a, int32_t dropFactor, const CameraMatrix& camera,
                         bool frozen) {
  if (n < 1) return;
  float r[9], delta[3];
  // Must come before AdjustCount, which chooses where drops enter by the speed2_ set here.
  CameraMotion(camera, n, r, delta);
  TakeAmount(a, dropFactor);
  AdjustCount();
  if (live_ > 0) Gusts(n);
  float world[3] = {delta[0], delta[1], delta[2]};
  if (!frozen) {
    const float t = static_cast<float>(n);
    for (int k = 0; k < 3; ++k) {
      // The gust blends from the steady wind to the gust vector. Rain with no gust moves -0.8 * 2
      // = -1.6 in y over two ticks. When frozen, only the camera's movement remains.
      world[k] += p_.wind[k] * (1.0f - gust_) * t;
      if (gust_ > 0.0f) world[k] += p_.gust[k] * t * gust_;
    }
  }
  float motion[3];
  ToView(camera.b, world, motion);
  if (p_.swirl) Swirl(n);
  for (int32_t i = 0; i < live_; ++i) {
    // A parked drop that is wanted again is simply switched on; it still lies outside the box, so
    // Wrap puts it back at a face.
    if (!active_[i] && live_ < target_) active_[i] = 1;
    if (!active_[i]) continue;
    float* q = pos_[i];
    float t[3];
    // Turns the drop from the old view space into the new one, then adds the displacement, which
    // is already in the new one. The temporary is needed because each component reads all three
    // old ones.
    for (int k = 0; k < 3; ++k) t[k] = r[3 * k] * q[0] + r[3 * k + 1] * q[1] + r[3 * k + 2] * q[2];
    for (int k = 0; k < 3; ++k) q[k] = t[k] + motion[k];
    if (p_.swirl && !frozen)
      for (int k = 0; k < 3; ++k) q[k] += swirlOffset_[i % kSwirls][k];
  }
  const int32_t wrapped = Wrap();
  // If more than half the drops left the box in one update, as after a camera cut, they would
  // bunch on its faces, so the field is scattered again: 31 of 60 is enough, 30 is not.
  if (live_ > kRefillLiveFloor && wrapped * 2 > live_) Refill();
  // Comes last, since Wrap and Refill may still have moved drops.
  Geometry(camera);
}

void PrecipField::Draw() {
  DrawChunks(batch_, verts_, uv_, colours_, live_ * 3, kChunkVertices);
}

// ---- WindscreenDrops ----------------------------------------------------------------

WindscreenDrops::WindscreenDrops() {
  static constexpr float kEven[3][2] = {{1, 0}, {1, 1}, {0, 0}};
  static constexpr float kOdd[3][2] = {{0, 1}, {0, 0}, {1, 1}};
  FillDropTriangles(kMaxDrops, kEven, kOdd, uv_, colours_, verts_);
  states_ = AdditiveStates();
  batch_ = new RenderBatch(kBatchUser, kTrianglePrimitive, 1, verts_, PrecipField::kChunkVertices);
  batch_->SetupPass(0, nullptr, uv_, &states_, colours_, 0);
  // Lets Update place drops before any real corners are known; quadPending_ makes the first Draw
  // that gets corners replace these.
  SetQuad(kDefaultQuad);
  quadPending_ = true;
}

WindscreenDrops::~WindscreenDrops() { delete batch_; }

void WindscreenDrops::SetTexture(Texture* texture) {
  if (batch_) batch_->SetPassTexture(0, texture, 0);
}

// Sorts the four corners, which may come in another order, then derives from them the plane, axes,
// bounds and drop share that Place, TargetDirection and Update rely on.
void WindscreenDrops::SetQuad(const float corners[4][4]) {
  float c[4][4];
  std::memcpy(c, corners, sizeof c);
  auto swap = [&c](int a, int b) {
    for (int k = 0; k < 4; ++k) std::swap(c[a][k], c[b][k]);
  };
  // Corners 0 and 1 the upper ones (0 with the larger x), 3 and 2 the lower
  // (3 with the larger x).
  if (c[2][1] - c[0][1] > kCornerRise)
    swap(0, 2);
  else if (c[3][1] - c[0][1] > kCornerRise)
    swap(0, 3);
  if (c[3][1] - c[1][1] > kCornerRise) swap(1, 3);
  // Putting the larger x first in both pairs keeps width_ from going negative.
  if (c[0][0] < c[1][0]) swap(0, 1);
  if (c[3][0] < c[2][0]) swap(2, 3);
  std::memcpy(corner_, c, sizeof c);
  for (int k = 0; k < 3; ++k) centre_[k] = (c[0][k] + c[1][k] + c[2][k] + c[3][k]) * 0.25f;
  const float e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
  const float e2[3] = {c[1][0] - c[2][0], c[1][1] - c[2][1], c[1][2] - c[2][2]};
  Cross(e1, e2, normal_);
  Normalise(normal_);
  width_ = c[0][0] - c[1][0];
  height_ = std::sqrt((c[1][1] - c[2][1]) * (c[1][1] - c[2][1]) +
                      (c[1][2] - c[2][2]) * (c[1][2] - c[2][2]));
  static constexpr float kLeft[3] = {-1, 0, 0};
  // Gives the direction up the glass, at right angles to both its normal and the x axis. For the
  // default quad it is about (0, 0.83, 0.55), from the lower edge to the upper.
  Cross(normal_, kLeft, up_);
  Normalise(up_);
  for (int k = 0; k < 3; ++k) {
    bottom_[k] = centre_[k] - up_[k] * height_ * 0.5f;
    // A point a quarter of the height below the centre; streaming drops run away from it.
    reference_[k] = centre_[k] - up_[k] * height_ * 0.25f;
  }
  const float dy = up_[1] * height_ * 0.5f;
  // The absolute value keeps yLo_ below yHi_ even when the up direction points downwards.
  yLo_ = centre_[1] - std::fabs(dy);
  yHi_ = centre_[1] + std::fabs(dy);
  xLo_ = centre_[0] - width_ * 0.5f;
  xHi_ = centre_[0] + width_ * 0.5f;
  // A small windscreen gets fewer drops. The default quad is 2 wide and about 0.72 high, which
  // gives 1.11 and is capped at 1. The test below turns NaN into 0.
  countFactor_ = std::min(height_ * width_ * kScreenAreaFactor, 1.0f);
  if (!(countFactor_ > 0.0f)) countFactor_ = 0.0f;
}

// Picks a random point on the glass: r2 goes up from the bottom edge, and r1 goes across from
// +half the width at 0 to -half at 1. It sets only the drop's tip; Update builds the other two
// corners.
void WindscreenDrops::Place(int32_t i) {
  const float r1 = MATH_frand();
  const float r2 = MATH_frand();
  float* p = verts_[i * 3];
  for (int k = 0; k < 3; ++k) p[k] = bottom_[k] + r2 * height_ * up_[k];
  p[0] -= r1 * width_ - width_ * 0.5f;
}

// Sets where the drop should head: outwards from reference_ while streaming, else down the glass,
// or up it when the camera is upside down. Streaming reads the drop's position, so Place must run
// first.
void WindscreenDrops::TargetDirection(int32_t i) {
  Drop& d = drops_[i];
  if (streaming_) {
    const float* p = verts_[i * 3];
    for (int k = 0; k < 3; ++k) d.target[k] = p[k] - reference_[k];
    Normalise(d.target);
  } else {
    const float sign = upsideDown_ ? 1.0f : -1.0f;
    for (int k = 0; k < 3; ++k) d.target[k] = sign * up_[k];
  }
}

void WindscreenDrops::Make(int32_t i) {
  Place(i);
  TargetDirection(i);
  Drop& d = drops_[i];
  d.age = 0;
  // White with a random alpha, taken from the top byte of the draw, so drops made together do not
  // fade in step.
  const uint32_t colour = MATH_rand() | 0x00FFFFFFu;
  for (int v = 0; v < 3; ++v) colours_[i * 3 + v] = colour;
  // Starts already facing its target, so a new drop does not swing round first.
  std::memcpy(d.dir, d.target, sizeof d.dir);
  Cross(d.dir, normal_, d.side);
  d.active = 1;
}

void WindscreenDrops::TakeAmount(float r, float s) {
  const float amount = std::min(r + s, 1.0f);
  // Set before the early return, because the mix can change while the sum does not: rain 0.6 with
  // snow 0.2 and rain 0.2 with snow 0.6 both give 0.8, but only the second is snow mode.
  snowMode_ = r <= 0.5f && s >= 0.5f;
  if (amount == amount_) return;
  amount_ = amount;
  const int32_t asked = RoundCount(amount * static_cast<float>(kAskedDrops), kAskedDrops);
  // The share for the glass is cut to a whole number: 25 asked with a factor of 0.5 gives 12.
  target_ = std::clamp(static_cast<int32_t>(static_cast<float>(asked) * countFactor_), 0, kMaxDrops);
}

void WindscreenDrops::Reset(float r, float s) {
  for (Drop& d : drops_) d = Drop{};
  TakeAmount(r, s);
  live_ = target_;
  for (int32_t i = 0; i < target_; ++i) {
    Place(i);
    drops_[i].active = 1;
  }
}

void WindscreenDrops::SetAlpha(int32_t i, uint8_t alpha) {
  for (int v = 0; v < 3; ++v)
    colours_[i * 3 + v] = (colours_[i * 3 + v] & 0x00FFFFFFu) | uint32_t{alpha} << 24;
}

// Growth, fade and turn of one live drop over n ticks.
void WindscreenDrops::Grow(int32_t i, int32_t n) {
  Drop& d = drops_[i];
  // Added in 64 bits and held at 65535, so an old drop's age cannot run over and start its phases
  // again.
  d.age = static_cast<uint16_t>(std::min<int64_t>(int64_t{d.age} + n, 0xFFFF));
  int32_t ph = 0;
  while (ph < kPhases - 1 && kDropPhases[ph].ageLimit <= d.age) ++ph;
  if (ph <= 3) {
    const DropPhase& k = kDropPhases[ph];
    // Never past the target in one step, however long the frame.
    const float rate = std::min(k.growth * static_cast<float>(n) * 0.5f, 1.0f);
    // Closes part of the gap each call. A new drop of length 0 with n = 1 has rate 0.1 and grows
    // by 0.0025 towards 0.025.
    const float f = (k.length * 0.5f - d.length) * rate;
    d.length += f;
    float* p = verts_[i * 3];
    // Moves the tip back by half the growth, so the drop grows about its middle. When it shrinks,
    // f is negative and the tip moves forward.
    for (int c = 0; c < 3; ++c) p[c] -= 0.5f * f * d.dir[c];
    d.halfWidth += (k.width * 0.5f - d.halfWidth) * rate;
    int32_t a = Alpha(i);
    const int32_t step = n * k.alphaStep;
    // Steps towards the row's alpha from either side without passing it: 250 with a step of 10
    // stops at 255.
    a = a < k.alpha ? std::min(a + step, k.alpha) : std::max(a - step, k.alpha);
    SetAlpha(i, static_cast<uint8_t>(a));
  }
  if (std::memcmp(d.dir, d.target, sizeof d.dir) != 0) {
    bool far = false;
    // While any component is 0.01 or more away, the direction closes a sixtieth of the gap per
    // call. Nearer than that it snaps to the target, so the easing ends and the exact compare
    // above succeeds.
    for (int c = 0; c < 3; ++c) far = far || std::fabs(d.target[c] - d.dir[c]) >= kEaseStep;
    for (int c = 0; c < 3; ++c)
      d.dir[c] = far ? d.dir[c] + (d.target[c] - d.dir[c]) * kEaseFraction : d.target[c];
  }
  Cross(d.dir, normal_, d.side);
}

void WindscreenDrops::Update(int32_t n, float r, float s, const CameraMatrix& camera) {
  if (n < 1) return;
  TakeAmount(r, s);
  if (live_ < target_) {
    const int32_t add = std::min(kNewScreenDropsPerUpdate, target_ - live_);
    for (int32_t i = live_; i < live_ + add; ++i) Make(i);
    live_ += add;
  } else if (live_ > target_) {
    while (live_ > 0 && !drops_[live_ - 1].active) --live_;
  }
  if (live_ == 0) return;
  float dx = 0.0f, dz = 0.0f;
  if (positionSet_) {
    dx = camera.p[0] - savedPosition_[0];
    dz = camera.p[2] - savedPosition_[2];
  }
  std::memcpy(savedPosition_, camera.p, sizeof savedPosition_);
  positionSet_ = true;
  const float m = static_cast<float>(std::min(n, kSpeedTicks));
  const float v = FastSqrt(dx * dx + dz * dz) * kScreenSpeedScale / m;
  // One unit of travel in two ticks gives 32, above 22.2, so the drops stream. Snow mode never
  // streams.
  const bool streaming = v > kStreamSpeed && !snowMode_;
  // Entry 4 is the vertical part of the camera's up row. Written this way, zero and NaN also count
  // as upside down.
  const bool upsideDown = !(camera.b[4] > 0.0f);
  const bool turn = streaming != streaming_ || upsideDown != upsideDown_;
  // Stored before the loop, because TargetDirection reads both flags.
  streaming_ = streaming;
  upsideDown_ = upsideDown;
  for (int32_t i = 0; i < live_; ++i) {
    if (!drops_[i].active && live_ < target_) drops_[i].active = 1;
    if (turn && drops_[i].active) TargetDirection(i);
  }
  for (int32_t i = 0; i < live_; ++i) {
    if (!drops_[i].active) continue;
    Grow(i, n);
    const float* p = verts_[i * 3];
    const bool out = p[1] < yLo_ || p[1] > yHi_ || p[0] < xLo_ || p[0] > xHi_ || Alpha(i) < kFadedAlpha;
    if (out) {
      // A drop that left the glass or faded is made anew while it is wanted. A surplus one is
      // switched off and moved five heights below the bottom edge; the trim at the start of a
      // later update takes it off the end of the live range.
      if (i < target_) {
        Make(i);
      } else {
        drops_[i].active = 0;
        float* q = verts_[i * 3];
        q[0] = bottom_[0];
        q[1] = bottom_[1] - 5.0f * height_;
        q[2] = bottom_[2];
      }
    }
  }
  // Geometry: a thin triangle from P along the drop's direction.
  for (int32_t i = 0; i < live_; ++i) {
    const Drop& d = drops_[i];
    const float* p = verts_[i * 3];
    float* v1 = verts_[i * 3 + 1];
    float* v2 = verts_[i * 3 + 2];
    for (int c = 0; c < 3; ++c) {
      const float along = p[c] + d.length * d.dir[c];
      v1[c] = along - d.halfWidth * d.side[c];
      v2[c] = along + d.halfWidth * d.side[c];
    }
  }
}

// Draws the triangles the last Update built. New corners are taken after that, so they shape the
// drops from the next Update on; they are taken even when the view is not the driver's and nothing
// is drawn.
void WindscreenDrops::Draw(const float corners[4][4], bool reset) {
  if (live_ == 0) return;
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  if (view == nullptr || view->skyMode != 2) return;
  RenderState* rs = RenderState::Current();
  const int32_t depthWrite = rs ? rs->DepthWrite() : 1;
  // Drops do not write depth, so they cannot hide what is drawn after them. The old setting is put
  // back at the end.
  if (rs) rs->SetDepthWrite(0);
  if ((reset || quadPending_) && corners != nullptr) {
    SetQuad(corners);
    quadPending_ = false;
  }
  if (RaceCamera_GetMode(0) == kDriverView)
    DrawChunks(batch_, verts_, uv_, colours_, live_ * 3, PrecipField::kChunkVertices);
  if (rs) rs->SetDepthWrite(depthWrite);
}

// ---- Weather --------------------------------------------------------------------------

void Weather_Create() {
  APP_TRACE_CALL();
  gWeather = std::make_unique<WeatherState>();
  // The numbered texture of the effects level's weather kind, else the
  // field's own name; none leaves the field untextured.
  const int32_t kind = std::clamp(GfxOptions_Get().weatherKind, 0, 3);
  for (PrecipField* f : {&gWeather->snow, &gWeather->rain}) {
    const PrecipParams& p = f == &gWeather->snow ? kSnow : kRain;
    // Builds names such as "sno2" for snow with kind 2. The clamp above keeps the last character a
    // single digit from 0 to 3.
    char name[5] = {p.numbered[0], p.numbered[1], p.numbered[2], static_cast<char>('0' + kind), 0};
    Texture* t = FindTexture(SharedBanks_Particles(), name);
    if (t == nullptr) t = FindTexture(SharedBanks_Particles(), p.texture);
    f->SetTexture(t);
  }
  gWeather->screen.SetTexture(FindTexture(SharedBanks_Common(), "SPLT"));
}

void Weather_Free() {
  APP_TRACE_CALL();
  gWeather.reset();
}

// Run after Weather_Create, which makes the state. It fills both fields and the windscreen at once
// for the present amounts, and counts ticks from 0 again.
void Weather_TrackLoaded() {
  APP_TRACE_CALL();
  if (!gWeather) return;
  gWeather->lastTick = 0;
  const WeatherAmounts a = WeatherSky_CurrentAmounts();
  gWeather->snow.Fill(a.snow, DropFactor());
  gWeather->rain.Fill(a.rain, DropFactor());
  gWeather->screen.Reset(a.rain, a.snow);
}

// Advances the weather by the ticks passed since the last unfrozen call, then draws rain and snow.
// The windscreen drops are only updated here; Weather_DrawWindscreen draws them.
void Weather_Draw(GameRenderView* view) {
  APP_TRACE_CALL();
  if (!gWeather || view == nullptr) return;
  WeatherState& w = *gWeather;
  const WeatherAmounts a = WeatherSky_Amounts(view);
  const int32_t factor = DropFactor();
  // With a panel open the fields still follow the camera but no wind moves them, and the
  // windscreen waits. lastTick is left alone, so ticks that pass meanwhile count in the first
  // update afterwards.
  if (PanelOpen() && gGameSetup.replay < 2) {
    w.snow.Update(1, a.snow, factor, view->matrix, true);
    w.rain.Update(1, a.rain, factor, view->matrix, true);
  } else {
    const int32_t n = gRace.tick - w.lastTick;
    w.lastTick = gRace.tick;
    // A second call within the same tick, or a tick count that went back, draws the drops without
    // moving them.
    if (n >= 1) {
      w.snow.Update(n, a.snow, factor, view->matrix, false);
      w.rain.Update(n, a.rain, factor, view->matrix, false);
      w.screen.Update(n, a.rain, a.snow, view->matrix);
    }
  }
  if ((w.snow.Live() == 0 && w.rain.Live() == 0) || view->skyMode != 2) return;
  // The drops are in view space: draw them with the camera at the origin.
  const CameraMatrix saved = view->matrix;
  view->matrix.Identity();
  if (view->camera) view->Apply();
  RenderState* rs = RenderState::Current();
  const int32_t depthWrite = rs ? rs->DepthWrite() : 1;
  const int32_t depthFunc = rs ? rs->DepthFunc() : 3;
  if (rs) rs->SetDepthWrite(0);
  w.rain.Draw();
  w.snow.Draw();
  if (rs) {
    rs->SetDepthWrite(depthWrite);
    rs->SetDepthFunc(depthFunc);
  }
  // The view is shared with the rest of the frame, so its matrix must be restored and applied
  // again, or later drawing would use the identity camera.
  view->matrix = saved;
  if (view->camera) view->Apply();
}

void Weather_DrawWindscreen(const float corners[4][4], bool reset) {
  if (gWeather) gWeather->screen.Draw(corners, reset);
}

void Weather_DrawWindscreen(const Vec3 points[4]) {
  const float corners[4][4] = {{points[0].x, points[0].y, points[0].z, 1.0f},
                               {points[1].x, points[1].y, points[1].z, 1.0f},
                               {points[2].x, points[2].y, points[2].z, 1.0f},
                               {points[3].x, points[3].y, points[3].z, 1.0f}};
  // Passes no reset, so these corners are used only while the windscreen still has its default
  // quad.
  Weather_DrawWindscreen(corners, false);
}

void Weather_SetPanelQuery(WeatherPanelQuery query) { gPanelQuery = query; }

PrecipField* Weather_Snow() { return gWeather ? &gWeather->snow : nullptr; }
PrecipField* Weather_Rain() { return gWeather ? &gWeather->rain : nullptr; }
WindscreenDrops* Weather_Windscreen() { return gWeather ? &gWeather->screen : nullptr; }
int32_t Weather_LastTick() { return gWeather ? gWeather->lastTick : 0; }
