/*
 * Simulates particle effects and draws them as billboards and streaks. The manager keeps the
 * definitions read from two data files and one system per emitter key; a touch creates or renews a
 * system and stores its squared distance. An update emits particles from a shared page pool into
 * the system's linked list, then moves, ages and returns them. Drawing expands that list into
 * vertex buffers shared by the systems and sends them through the manager's material. Updates
 * lower the touch count and drawing needs it full, so the order is update, touch, draw.
 */
#include "game/common/render/particles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_pool.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/material.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"

namespace {

constexpr int kInstallPathShared = 27;
// Touch count given by a touch. Each update takes one off, so an untouched system gets 99 more
// updates and is removed by the 100th.
constexpr int32_t kTouchFull = 100;
constexpr float kGravityFactor = 0.005f;
constexpr float kSizeScale = 10.0f;
constexpr float kStreakLength = 3.0f;
constexpr float kStreakLift = 0.025f;
constexpr int32_t kQuadChunk = 55;     // particles per quad draw (220 vertices)
constexpr int32_t kStreakChunk = 80;   // particles per streak draw (240 vertices)
constexpr int32_t kPrimTriangles = 3, kPrimQuads = 4;
constexpr uint32_t kStateAlphaRef = 36;
constexpr int kBlendSlot = 2, kBiasSlot = 4;
constexpr int32_t kPoolPage = 256;
// A hostile rate (a huge maximum over a one-update period) must not stall
// an update: at most this many emissions are counted per update.
constexpr int32_t kMaxEmissionsPerUpdate = 1024;

int32_t gParticleSteps = 0;
std::unique_ptr<ParticleManager> gManager;

// ---- draw buffers (one system's particles) ----
BillboardPoint gBillboards[kParticleDrawLimit];
// Sized for four vertices per particle, the quad case; streaks use three. The contents last only
// for one chunk of one draw, so two systems must not draw at the same time.
alignas(16) Vec4 gPositions[kParticleDrawLimit * 4];
uint32_t gColours[kParticleDrawLimit * 4];
Vec4 gStreakEnds[kParticleDrawLimit];
float gUVs[kParticleDrawLimit * 4 * 2];

// Every quad has the same four corners, so the table is filled once and each draw only points into
// it.
void FillUVTable() {
  static const float corner[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int i = 0; i < kParticleDrawLimit; ++i) std::memcpy(gUVs + 8 * i, corner, sizeof corner);
}

// ---- the pool ----
struct Pool {
  // Guards the page list, the free list and the count together.
  std::mutex lock;
  // Each page is its own allocation, so growing this vector never moves a particle that a system's
  // list points to.
  std::vector<std::unique_ptr<Particle[]>> pages;
  Particle* free = nullptr;
  int64_t inUse = 0;
};
Pool& ThePool() {
  static Pool pool;
  return pool;
}

bool Finite(float f) { return std::isfinite(f); }
bool InWorld(const Vec3& p) {
  return Finite(p.x) && Finite(p.y) && Finite(p.z) && std::fabs(p.x) <= kWorldHalfSize &&
         std::fabs(p.y) <= kWorldHalfSize && std::fabs(p.z) <= kWorldHalfSize;
}

// Scales a definition's maximum by the budget in 256ths: 50 at budget 128 gives 25. The product is
// taken in 64 bits because the maximum comes from a file and may be any 32-bit value.
int32_t LiveLimitFor(uint32_t maximum) {
  const int64_t b = Particles_Budget();
  return static_cast<int32_t>(std::min<int64_t>(int64_t(maximum) * b / 256, kParticleDrawLimit));
}

// The emission rate that keeps about `maximum` particles alive.
float RateFor(const ParticleDefinition& d) {
  const float m = static_cast<float>(d.maximum);
  // Widened to 64 bits so that n + p below cannot wrap.
  const uint64_t l = d.lifetime, n = d.onTime, p = d.pause;
  float rate;
  // With a pause and a lifetime of at least the on time, one burst has to supply the whole
  // maximum. Maximum 60, on 20, pause 40, lifetime 30 gives 60 / 20 = 3 per update.
  if (p != 0 && l >= n) {
    if (l <= n + p) {
      rate = m / static_cast<float>(n);
    } else {
      // The lifetime spans several periods, so their bursts share the maximum: with lifetime 120
      // in the same case it spans 2 periods and the rate is 60 / (2 * 20) = 1.5.
      rate = m / ((static_cast<float>(l) / static_cast<float>(n + p)) * static_cast<float>(n));
    }
  } else {
    // Steady emission, or particles that die within the on time: maximum 50 and lifetime 40 give
    // 1.25 per update.
    rate = m / static_cast<float>(l);
  }
  // A zero period gives no emission rather than an endless one.
  return std::isfinite(rate) ? rate : 0.0f;
}

int32_t NearestInt(double v) {
  // True only for NaN, which std::clamp would let through to the cast.
  if (!(v == v)) return 0;
  const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // The clamp comes before the cast because converting a double outside the int32_t range is
  // undefined.
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, lo, hi)));
}

}  // namespace

// ---- definitions ------------------------------------------------------------------------

uint32_t ParticleDefinition_TextureKey(const ParticleDefinition& d) {
  // The first character goes into the highest byte, so 'R', 'A', 'L', 'G' gives 0x52414C47.
  return uint32_t(d.texture[3]) | uint32_t(d.texture[2]) << 8 | uint32_t(d.texture[1]) << 16 |
         uint32_t(d.texture[0]) << 24;
}

// Fallback used when there is no manager or it holds no definitions, and stored under id 0 when
// the first data file yields none.
ParticleDefinition ParticleDefinition_BuiltIn() {
  ParticleDefinition d;
  d.flags = 0;
  d.maximum = 50;
  d.spreadX = 0;
  d.speed = 0.2f;
  d.spreadZ = 0;
  d.sideSpreadA = 0.06f;
  d.speedSpread = 0.1f;
  d.sideSpreadC = 0.06f;
  d.drag = 0.95f;
  const uint8_t name[4] = {'R', 'A', 'L', 'G'};
  std::memcpy(d.texture, name, 4);
  d.blend = 1;
  d.biasNumerator = -5;
  // Three keys, so Particles_Colour never reaches the fourth entry of the table below.
  d.keyCount = 3;
  d.spare52 = 1.0f;
  d.spare56 = 1.0f;
  d.sizeBirth = 0.2f;
  d.sizeEnd = 0.8f;
  d.lifetime = 40;
  d.onTime = 40;
  d.pause = 0;
  d.preRun = 0;
  d.gravity = 1.0f;
  d.gravitySpread = 0;
  d.spinSpread = 720;
  d.innerFraction = 0.5f;
  const uint32_t keys[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF000000u, 0xFF0000FFu};
  std::memcpy(d.keys, keys, sizeof keys);
  return d;
}

namespace {
// Reads the fields in stored order, so no two reads may be swapped. The skips step over bytes that
// are not kept and hold the later fields at their offsets: spare52 starts at byte 52, spare56 at
// 56 and the lifetime at 68.
void ReadDefinition(ByteReader& r, ParticleDefinition* d) {
  d->flags = r.u8();
  r.skip(3);
  d->maximum = r.u32();
  d->spreadX = r.f32();
  d->speed = r.f32();
  d->spreadZ = r.f32();
  d->sideSpreadA = r.f32();
  d->speedSpread = r.f32();
  d->sideSpreadC = r.f32();
  d->drag = r.f32();
  for (uint8_t& c : d->texture) c = r.u8();
  d->blend = r.u32();
  d->biasNumerator = r.i32();
  r.skip(2);
  d->keyCount = r.i8();
  r.skip(1);
  d->spare52 = r.f32();
  d->spare56 = r.f32();
  d->sizeBirth = r.f32();
  d->sizeEnd = r.f32();
  d->lifetime = r.u32();
  d->onTime = r.u32();
  d->pause = r.u32();
  d->preRun = r.u32();
  d->gravity = r.f32();
  d->gravitySpread = r.f32();
  r.skip(8);
  d->spinSpread = r.f32();
  d->innerFraction = r.f32();
  for (uint32_t& k : d->keys) k = r.u32();
}

// Covers the floats that the simulation and drawing compute with; the two spare fields are left
// out.
bool AllFinite(const ParticleDefinition& d) {
  const float f[] = {d.spreadX,   d.speed,   d.spreadZ,       d.sideSpreadA, d.speedSpread,
                     d.sideSpreadC, d.drag,  d.sizeBirth,     d.sizeEnd,     d.gravity,
                     d.gravitySpread, d.spinSpread, d.innerFraction};
  for (float v : f)
    if (!Finite(v)) return false;
  return true;
}

// Printable form of an id for messages, lowest byte first; bytes outside 32 to 126 show as '?'.
std::string IdText(uint32_t id) {
  char s[5];
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
    s[i] = c >= 32 && c < 127 ? c : '?';
  }
  s[4] = 0;
  return s;
}
}  // namespace

// Replaces the contents of `out`. A size that does not match the count fails the whole block,
// while a single bad definition is only skipped and the result can still be true.
bool ParticleDefinitions_Parse(const uint8_t* data, size_t size, const char* name,
                               std::vector<ParticleDefinitionEntry>* out) {
  out->clear();
  ByteReader r(data, size);
  const uint32_t count = r.u32();
  // The size must match exactly. The product is taken in 64 bits so a huge count cannot wrap to a
  // matching size, and the test precedes the reserve so such a count allocates nothing.
  if (!r.ok() || uint64_t(count) * kParticleEntryBytes + 4 != size) {
    KILN_ERROR("ParticleManager::LoadDefinitions - %s: %zu bytes do not hold %u definitions of %zu",
               name, size, r.ok() ? count : 0u, kParticleEntryBytes);
    return false;
  }
  out->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ParticleDefinitionEntry e;
    e.id = r.u32();
    ReadDefinition(r, &e.definition);
    if (!AllFinite(e.definition)) {
      KILN_ERROR("ParticleManager::LoadDefinitions - %s: '%s' holds a value that is not a number",
                 name, IdText(e.id).c_str());
      continue;
    }
    if (e.definition.preRun > kParticleMaxPreRun) {
      KILN_WARNING("ParticleManager::LoadDefinitions - %s: '%s' pre-runs %u updates; cut to %u", name,
                   IdText(e.id).c_str(), e.definition.preRun, kParticleMaxPreRun);
      e.definition.preRun = kParticleMaxPreRun;
    }
    out->push_back(e);
  }
  return r.ok();
}

// Fills a local first, so `*out` is untouched when the data is short or a value is rejected.
bool ParticleEmitterSource_Read(const uint8_t* data, size_t size, ParticleEmitterSource* out) {
  ByteReader r(data, size);
  ParticleEmitterSource s;
  s.position.x = r.f32();
  s.position.y = r.f32();
  s.position.z = r.f32();
  s.floor = r.f32();
  // Braces evaluate their elements from left to right, so x, y and z are read in stored order;
  // function call arguments would not promise that.
  s.sideA = Vec3{r.f32(), r.f32(), r.f32()};
  s.direction = Vec3{r.f32(), r.f32(), r.f32()};
  s.id = r.u32();
  s.spare = r.u32();
  if (!r.ok()) {
    KILN_ERROR("ParticleEmitterSource_Read - %zu bytes hold no emitter (%zu needed)", size,
               kParticleEmitterBytes);
    return false;
  }
  // Puts the floor height through the same world test as the position.
  const Vec3 floor{s.position.x, s.floor, s.position.z};
  if (!InWorld(s.position) || !InWorld(floor) || !Finite(s.sideA.x) || !Finite(s.sideA.y) ||
      !Finite(s.sideA.z) || !Finite(s.direction.x) || !Finite(s.direction.y) ||
      !Finite(s.direction.z)) {
    KILN_ERROR("ParticleEmitterSource_Read - an emitter lies outside the world or holds a value "
               "that is not a number");
    return false;
  }
  *out = s;
  return true;
}

// ---- pool -------------------------------------------------------------------------------

Particle* ParticlePool_Take() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (pool.free == nullptr) {
    pool.pages.push_back(std::make_unique<Particle[]>(kPoolPage));
    Particle* page = pool.pages.back().get();
    // Chains the new page in index order and ends the chain at its last particle.
    for (int32_t i = 0; i < kPoolPage; ++i) page[i].next = i + 1 < kPoolPage ? &page[i + 1] : nullptr;
    pool.free = page;
  }
  Particle* p = pool.free;
  pool.free = p->next;
  ++pool.inUse;
  *p = Particle{};
  return p;
}

// Null is ignored. A particle must be out of its system's list and returned only once, because its
// `next` now becomes the free-list link.
void ParticlePool_Return(Particle* p) {
  if (p == nullptr) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  p->next = pool.free;
  pool.free = p;
  --pool.inUse;
}

int64_t ParticlePool_InUse() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.inUse;
}

void ParticlePool_Trim() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  // Pages are freed together or not at all: one particle still in use would be left pointing into
  // freed memory.
  if (pool.inUse != 0) return;
  pool.free = nullptr;
  pool.pages.clear();
}

// Share of the full particle count in 256ths. 256 is full; at 0 touches, updates and draws do
// nothing.
int32_t Particles_Budget() { return std::clamp(GfxOptions_Get().particleBudget, 0, 256); }

// Halves the float's exponent by shifting its bits and adds back half of the exponent bias. 4
// gives exactly 2, while 2 gives 1.5 instead of 1.414. Meant for inputs that are not negative; 0
// gives a tiny positive number.
float Particles_ApproxSqrt(float squared) {
  int32_t bits;
  std::memcpy(&bits, &squared, 4);
  bits = (bits >> 1) + 0x1FC00000;
  float r;
  std::memcpy(&r, &bits, 4);
  return r;
}

// Blends the four bytes of neighbouring keys separately, with t running from 0 at birth to 1 at
// the end of life. A key count below 2 or above 4 gives the first key unchanged.
uint32_t Particles_Colour(const ParticleDefinition& d, float t) {
  const int32_t n = d.keyCount;
  if (n <= 1 || n > 4) return d.keys[0];
  auto channel = [](uint32_t c, int s) { return static_cast<int32_t>((c >> s) & 0xFF); };
  uint32_t out = 0;
  if (n == 2) {
    for (int s = 0; s < 32; s += 8) {
      const int32_t a = channel(d.keys[0], s), b = channel(d.keys[1], s);
      const int32_t v = a + static_cast<int32_t>(t * static_cast<float>(b - a));
      out |= (static_cast<uint32_t>(v) & 0xFF) << s;
    }
    return out;
  }
  // Held just under 1 so that the last blend stays between the last two keys.
  const float tt = t < 1.0f ? t : 0.9999f;
  const float f = tt * static_cast<float>(n - 1);
  // Subtracting a half before rounding picks the segment. With three keys t = 0.25 gives f = 0.5,
  // k = 0 and a fraction of 0.5, so a byte going from 255 to 0 becomes 128.
  int32_t k = static_cast<int32_t>(std::nearbyint(f - 0.5f));
  // Keeps both k and k + 1 inside the keys in use.
  k = std::clamp(k, 0, n - 2);
  const float frac = f - static_cast<float>(k);
  for (int s = 0; s < 32; s += 8) {
    const int32_t a = channel(d.keys[k], s), b = channel(d.keys[k + 1], s);
    const int32_t v = a + static_cast<int32_t>(frac * static_cast<float>(b - a));
    out |= (static_cast<uint32_t>(v) & 0xFF) << s;
  }
  return out;
}

// ---- RGenericParticleSystem ---------------------------------------------------------------

RGenericParticleSystem::RGenericParticleSystem(float squaredDist, ParticleEmitterSource* source,
                                               bool preRun)
    : source_(source) {
  squaredDistance = squaredDist;
  // Must come before the pre-run, which emits with the limit and rate set here.
  TakeDefinition(source_->id);
  if (definition_.sizeBirth == 0.0f && definition_.sizeEnd == 0.0f) systemFlags_ |= kSystemNoQuads;
  // A one-shot system stays idle until Restart is called.
  emitting = (definition_.flags & kParticleOneShot) == 0;
  if (preRun) {
    Attach(source_);
    RunPreRun();
  }
}

RGenericParticleSystem::~RGenericParticleSystem() { Clear(); }

// Also derives the second side axis, which InitParticle reads, so this has to run before the first
// emission.
void RGenericParticleSystem::Attach(ParticleEmitterSource* source) {
  source_ = source;
  emitterPos_ = &source_->position;
  sideC_ = Cross(source_->sideA, source_->direction);
}

void RGenericParticleSystem::RunPreRun() {
  // Cut again here because definitions passed straight to AddDefinition do not go through the
  // parser's limit.
  const uint32_t n = std::min(definition_.preRun, kParticleMaxPreRun);
  for (uint32_t i = 0; i < n; ++i) Update();
}

void RGenericParticleSystem::TakeDefinition(uint32_t id) {
  ParticleManager* m = ParticleManager_Get();
  static const ParticleDefinition builtIn = ParticleDefinition_BuiltIn();
  // Copied, so the system does not depend on the manager's table afterwards.
  definition_ = m ? m->Find(id) : builtIn;
  texture_ = nullptr;
  if (TexturePool* pool = SharedBanks_Particles()) {
    texture_ = pool->FindTexture(0, ParticleDefinition_TextureKey(definition_));
    if (texture_ != nullptr) {
      StateBlock s = texture_->Stages();
      s.v[0] = 0;
      texture_->SetStageStates(s);
    }
  }
  limit_ = LiveLimitFor(definition_.maximum);
  rate_ = RateFor(definition_);
}

// Also writes the new id into the emitter source. Live particles survive if the maximum is
// unchanged: they keep their own gravity and spin but take the new lifetime, drag, sizes and
// colours.
void RGenericParticleSystem::SetDefinition(uint32_t id) {
  if (source_->id == id) return;
  source_->id = id;
  const uint32_t oldMaximum = definition_.maximum;
  TakeDefinition(id);
  if (definition_.maximum != oldMaximum) Clear();
}

void RGenericParticleSystem::Restart() {
  emitting = true;
  cycle = 0;
}

void RGenericParticleSystem::Clear() {
  while (head_ != nullptr) {
    Particle* p = head_;
    head_ = p->next;
    ParticlePool_Return(p);
  }
  live_ = 0;
}

void RGenericParticleSystem::InitParticle(Particle* p, const Vec3& spawn) {
  const ParticleDefinition& d = definition_;
  // The draws are taken in this order on every run.
  const float dx = RenderRandom_Uniform(d.spreadX);
  const float dz = RenderRandom_Uniform(d.spreadZ);
  p->x = spawn.x + dx;
  p->z = spawn.z + dz;
  p->y = spawn.y;
  p->w = 1.0f;
  const float speed = d.speed + RenderRandom_Uniform(d.speedSpread);
  const float a = RenderRandom_Uniform(d.sideSpreadA);
  const float c = RenderRandom_Uniform(d.sideSpreadC);
  const Vec3& b = source_->direction;
  const Vec3& sa = source_->sideA;
  // Velocity is built on the emitter's direction and its two side axes. None is normalised here,
  // so their lengths scale the result.
  p->vx = speed * b.x + a * sa.x + c * sideC_.x;
  p->vy = speed * b.y + a * sa.y + c * sideC_.y;
  p->vz = speed * b.z + a * sa.z + c * sideC_.z;
  p->age = 0;
  // With gravity 1 and no spread, 0.005 comes off the vertical velocity in every update.
  p->gravityStep = (d.gravity + RenderRandom_Uniform(d.gravitySpread)) * kGravityFactor;
  p->spin = RenderRandom_Uniform(d.spinSpread);
}

void RGenericParticleSystem::Emit(const Vec3& spawn) {
  const ParticleDefinition& d = definition_;
  // Full emission inside the inner part of the draw distance, falling off
  // linearly beyond it (and below zero past the draw distance, so the owed
  // emissions fall too).
  const float range = std::max(GfxOptions_Get().drawDistance, kMinDrawDistance);
  const float r0 = range * d.innerFraction;
  float g = 1.0f;
  // Compares squares, so systems in the inner part need no square root.
  if (!(r0 * r0 >= squaredDistance)) {
    const float dist = Particles_ApproxSqrt(squaredDistance);
    // Range 100, inner fraction 0.5 and distance 75 give 25 / 50 = 0.5. An inner fraction of 1
    // divides by 0, which the next line turns into no emission.
    g = (range - dist) / ((1.0f - d.innerFraction) * range);
    if (!Finite(g)) g = 0.0f;
  }
  accumulator += rate_ * g * multiplier;
  // `accumulator` is what is owed and `emissions` what has been counted. From 0 at 1.25 per
  // update, the first four updates emit one particle each and the fifth, at 6.25, emits two. What
  // the cap cuts off stays owed for the next update.
  for (int32_t n = 0; accumulator > emissions + 1.0f && n < kMaxEmissionsPerUpdate; ++n) {
    if (live_ < limit_) {
      Particle* p = ParticlePool_Take();
      p->next = head_;
      head_ = p;
      ++live_;
      InitParticle(p, spawn);
    }
    // Counted even when the system is full, so missed particles are dropped rather than released
    // in a burst once there is room.
    emissions += 1.0f;
  }
  ++cycle;
}

void RGenericParticleSystem::StepParticles() {
  const ParticleDefinition& d = definition_;
  const bool bounce = (d.flags & kParticleBounce) != 0;
  const float life = static_cast<float>(d.lifetime);
  // Points at the link that leads to the current particle, so removing the head needs no special
  // case.
  Particle** link = &head_;
  while (Particle* p = *link) {
    // Moves with the velocity left by the previous step; bounce, gravity and drag then shape the
    // next move.
    p->x += p->vx;
    p->y += p->vy;
    p->z += p->vz;
    if (bounce && p->y < source_->floor) {
      p->y = source_->floor;
      // Turns the fall into a rise at half the speed.
      p->vy *= -0.5f;
    }
    p->vy -= p->gravityStep;
    // Drag above 1 leaves x alone but still scales z.
    if (d.drag < 1.0f) p->vx *= d.drag;
    p->vz *= d.drag;
    p->age += 1.0f;
    // With lifetime 40 a particle survives the step that brings it to age 40 and goes in the next
    // one.
    if (p->age > life) {
      *link = p->next;
      --live_;
      ParticlePool_Return(p);
    } else {
      link = &p->next;
    }
  }
}

void RGenericParticleSystem::Update() {
  // An idle, empty system does no work, and its cycle stands still too.
  if (head_ == nullptr && !emitting) return;
  const Vec3 spawn = (systemFlags_ & kSystemRelative) || emitterPos_ == nullptr
                         ? source_->position
                         : *emitterPos_;
  const ParticleDefinition& d = definition_;
  const uint64_t n = d.onTime, period = uint64_t(d.onTime) + d.pause;
  // With on time 20 and pause 40, a start at cycle 0 emits in 21 updates (0 to 20). The count then
  // runs on to 61, and the update that finds it above 60 only wraps it to 1. Without a pause
  // emission never stops here.
  if (emitting && (d.pause == 0 || cycle <= n)) {
    Emit(spawn);
  } else if (cycle > period) {
    cycle = static_cast<uint32_t>(cycle - period);
    // After Restart, a one-shot system with a pause ends here, once its first period is over.
    if (d.flags & kParticleOneShot) emitting = false;
  } else {
    ++cycle;
  }
  // Runs after emission, so a new particle already moves and has age 1 when it is first drawn.
  StepParticles();
}

void RGenericParticleSystem::Draw() {
  if (head_ == nullptr) return;
  ParticleManager* m = ParticleManager_Get();
  BMGL::Material* mat = m ? m->GetMaterial() : nullptr;
  // Drawn only inside a view: a material, a render context and a begun camera.
  if (mat == nullptr || RenderControl::Current() == nullptr || Camera::Current() == nullptr) return;
  const ParticleDefinition& d = definition_;
  QUARRY_setstate(kStateAlphaRef, 1);
  int32_t bias = 0;
  if (d.biasNumerator != 0) {
    GameRenderContext* c = GameRenderContext::Get();
    // Without a render context the factor is 0 and so is the bias.
    const double factor = c ? c->DepthFactor() : 0.0;
    // A system at the eye would divide by 0: it takes the largest bias.
    bias = NearestInt(static_cast<double>(d.biasNumerator) * factor /
                      std::max<double>(squaredDistance, 1e-6));
  }
  mat->States().v[kBiasSlot] = bias;

  // Particles of a relative system are shifted by the emitter's position at draw time, so they
  // follow it; the others hold world positions and stay behind when it moves.
  const bool relative = (systemFlags_ & kSystemRelative) && emitterPos_ != nullptr;
  const Vec3 origin = relative ? *emitterPos_ : Vec3{0, 0, 0};
  const float life = d.lifetime ? static_cast<float>(d.lifetime) : 1.0f;
  const bool streaks = (d.flags & kParticleStreak) != 0;
  int32_t count = 0;
  for (const Particle* p = head_; p && count < kParticleDrawLimit; p = p->next, ++count) {
    const float t = p->age / life;
    BillboardPoint& b = gBillboards[count];
    b.x = p->x + origin.x;
    b.y = p->y + origin.y;
    b.z = p->z + origin.z;
    // Copies the raw bits of w; the streak pass below copies them back into a float.
    std::memcpy(&b.fourth, &p->w, 4);
    b.colour = Particles_Colour(d, t);
    // Sizes 0.2 at birth and 0.8 at the end give (0.5 * 0.6 + 0.2) * 10 = 5 at half life.
    b.size = (t * (d.sizeEnd - d.sizeBirth) + d.sizeBirth) * kSizeScale;
    b.angle = t * p->spin;
    if (streaks)
      gStreakEnds[count] = Vec4{b.x - kStreakLength * p->vx, b.y - kStreakLength * p->vy,
                                b.z - kStreakLength * p->vz, p->w};
  }

  mat->States().v[kBlendSlot] = static_cast<int32_t>(d.blend);
  RenderState* rs = RenderState::Current();
  // Particles still test against the depth buffer settings in force but leave no depth, so they do
  // not cut holes in one another. Writing is switched on again at the end, whatever it was before.
  if (rs) rs->SetDepthWrite(0);
  BMGL::StreamSlot* slots = mat->Slots();
  if (!(systemFlags_ & kSystemNoQuads)) {
    for (int32_t first = 0; first < count; first += kQuadChunk) {
      const int32_t k = std::min(kQuadChunk, count - first);
      // Leaving the loop instead of the method lets the streaks still be drawn and depth writing
      // be restored.
      if (!Billboard_MakeQuads(k, gBillboards + first, gPositions, gColours)) break;
      // Each chunk is built at the start of the same buffers, so DrawArrays must be done with them
      // before the next chunk overwrites them.
      slots[0].data = gPositions;
      slots[1].data = gColours;
      slots[2].data = gUVs + 8 * first;
      slots[3].data = texture_;
      mat->DrawArrays(kPrimQuads, 4 * k);
    }
  }
  if (streaks) {
    for (int32_t first = 0; first < count; first += kStreakChunk) {
      const int32_t k = std::min(kStreakChunk, count - first);
      for (int32_t i = 0; i < k; ++i) {
        const BillboardPoint& b = gBillboards[first + i];
        float w;
        std::memcpy(&w, &b.fourth, 4);
        // A thin triangle: the particle, the same point lifted by 0.025, and a tail three updates
        // of motion behind it.
        gPositions[3 * i] = Vec4{b.x, b.y + kStreakLift, b.z, w};
        gPositions[3 * i + 1] = gStreakEnds[first + i];
        gPositions[3 * i + 2] = Vec4{b.x, b.y, b.z, w};
        gColours[3 * i] = gColours[3 * i + 1] = gColours[3 * i + 2] = b.colour;
      }
      slots[0].data = gPositions;
      slots[1].data = gColours;
      slots[2].data = gUVs;
      slots[3].data = nullptr;
      mat->DrawArrays(kPrimTriangles, 3 * k);
    }
  }
  if (rs) rs->SetDepthWrite(1);
}

// ---- movable systems and creators --------------------------------------------------------

RGenericMovableParticleSystem::RGenericMovableParticleSystem(float squaredDist,
                                                             const ParticleEmitterSource& source)
    : ParticleSourceCopy(source), RGenericParticleSystem(squaredDist, &copy, false) {
  // `copy` must already exist when the base constructor reads its id. The base is told not to
  // pre-run, so attaching and pre-running happen once, here.
  Attach(&copy);
  RunPreRun();
}

// The system reads its source through a pointer to `copy`, so the next update spawns at the new
// place. The axes do not change, so the derived side axis stays valid.
void RGenericMovableParticleSystem::SetEmitterPosition(const Vec3& position, float floor) {
  copy.position = position;
  copy.floor = floor;
}

RParticleSystem* RGenericParticleSystem::RGenericParticleCreator::Create(
    float squaredDistance, ParticleEmitterSource* source) {
  return new RGenericParticleSystem(squaredDistance, source, true);
}

RParticleSystem* RGenericMovableParticleSystem::RGenericMovableParticleCreator::Create(
    float squaredDistance, ParticleEmitterSource* source) {
  return new RGenericMovableParticleSystem(squaredDistance, *source);
}

// ---- manager --------------------------------------------------------------------------------

ParticleManager::ParticleManager() = default;
ParticleManager::~ParticleManager() { DeleteSystems(); }

void ParticleManager::AddDefinition(uint32_t id, const ParticleDefinition& d) {
  definitions_.emplace(id, d);  // keeps an existing entry
}

bool ParticleManager::AddDefinitions(const uint8_t* data, size_t size, const char* name) {
  std::vector<ParticleDefinitionEntry> entries;
  if (!ParticleDefinitions_Parse(data, size, name, &entries)) return false;
  for (const ParticleDefinitionEntry& e : entries) AddDefinition(e.id, e.definition);
  return true;
}

// Entries already present win, so for an id found in both files the first file's definition is
// kept. Failure to load the second file is not treated as an error.
void ParticleManager::LoadDefinitions() {
  definitions_.clear();
  const char* folder = InstallPaths_Get(kInstallPathShared);
  char path[2048];
  std::vector<uint8_t> bytes;
  std::snprintf(path, sizeof path, "%sparticle.dat", folder ? folder : "");
  if (!DataPath_LoadBytes(path, &bytes) || !AddDefinitions(bytes.data(), bytes.size(), path) ||
      definitions_.empty())
    AddDefinition(0, ParticleDefinition_BuiltIn());
  std::snprintf(path, sizeof path, "%scarpart.dat", folder ? folder : "");
  if (DataPath_LoadBytes(path, &bytes)) AddDefinitions(bytes.data(), bytes.size(), path);
}

// An unknown id gets the first entry in the table rather than a failure. The reference points into
// the table, so it must not be kept across LoadDefinitions.
const ParticleDefinition& ParticleManager::Find(uint32_t id) const {
  static const ParticleDefinition builtIn = ParticleDefinition_BuiltIn();
  auto it = definitions_.find(id);
  if (it != definitions_.end()) return it->second;
  return definitions_.empty() ? builtIn : definitions_.begin()->second;
}

ParticleTouch ParticleManager::Touch(uint64_t key, const ParticleEmitterSource& source,
                                     RParticleCreator& creator, float squaredDistance) {
  ParticleTouch result;
  auto it = systems_.find(key);
  if (it == systems_.end()) {
    WorldSystem w;
    // Held on the heap because the system keeps this pointer; the address stays the same when `w`
    // is moved into the map.
    w.source = std::make_unique<ParticleEmitterSource>(source);
    w.system.reset(creator.Create(squaredDistance, w.source.get()));
    it = systems_.emplace(key, std::move(w)).first;
    result.created = true;
  }
  result.system = it->second.system.get();
  // Done for new and existing systems alike. An existing system keeps the source it was created
  // with; only its touch count and distance are renewed.
  result.system->touch = kTouchFull;
  result.system->squaredDistance = squaredDistance;
  return result;
}

RParticleSystem* ParticleManager::FindSystem(uint64_t key) const {
  auto it = systems_.find(key);
  return it == systems_.end() ? nullptr : it->second.system.get();
}

void ParticleManager::UpdateAll() {
  // At budget 0 touch counts stand still as well, so no system expires.
  if (Particles_Budget() == 0) return;
  for (auto it = systems_.begin(); it != systems_.end();) {
    RParticleSystem* s = it->second.system.get();
    if (--s->touch > 0) {
      s->Update();
      ++it;
    } else {
      // Erasing destroys the system, which returns its particles to the pool; the returned
      // iterator carries the loop on.
      it = systems_.erase(it);
    }
  }
}

void ParticleManager::DrawAll() {
  if (Particles_Budget() == 0) return;
  // A full count means touched since the last update, so an emitter that is no longer touched
  // vanishes at once while its system lives on for a while.
  for (auto& [key, w] : systems_)
    if (w.system->touch == kTouchFull) w.system->Draw();
}

void ParticleManager::DeleteSystems() { systems_.clear(); }

void ParticleManager::CreateMaterial() {
  material_ = std::make_unique<BMGL::Material>();
  FillUVTable();
}

ParticleManager* ParticleManager_Get() { return gManager.get(); }

// Loads no definitions and makes no material, so until some are added Find answers with the
// built-in definition.
ParticleManager* ParticleSystems_CreateManager() {
  gManager = std::make_unique<ParticleManager>();
  return gManager.get();
}

void ParticleSystems_DestroyManager() {
  gManager.reset();
  // Has to follow the reset: destroying the systems returns their particles, and the pool keeps
  // its pages while one is in use.
  ParticlePool_Trim();
}

RParticleSystem* ParticleSystems_TouchEmitter(uint64_t key, const uint8_t* payload, size_t size,
                                              float squaredDistance, bool movable) {
  if (!gManager || Particles_Budget() == 0) return nullptr;
  ParticleEmitterSource source;
  // The payload is checked on every touch, but its contents, like `movable`, matter only when the
  // key has no system yet.
  if (!ParticleEmitterSource_Read(payload, size, &source)) return nullptr;
  if (movable) {
    RGenericMovableParticleSystem::RGenericMovableParticleCreator creator;
    return gManager->Touch(key, source, creator, squaredDistance).system;
  }
  RGenericParticleSystem::RGenericParticleCreator creator;
  return gManager->Touch(key, source, creator, squaredDistance).system;
}

// ---- race set-up, step and draw -------------------------------------------------------------

void ParticleSystems_Init() {
  APP_TRACE_CALL();
  gManager = std::make_unique<ParticleManager>();
  gManager->LoadDefinitions();
  gManager->CreateMaterial();
}

void ParticleSystems_Shutdown() {
  APP_TRACE_CALL();
  gManager.reset();
  // Frees the pages only now that the manager's systems have handed back their particles.
  ParticlePool_Trim();
}

void ParticleSystems_UpdateAll() {
  // Counts steps even when there is no manager or the budget is 0.
  ++gParticleSteps;
  if (gManager) gManager->UpdateAll();
}

void ParticleSystems_DrawAll() {
  APP_TRACE_CALL();
  if (gManager) gManager->DrawAll();
}

int32_t ParticleSystems_StepCount() { return gParticleSteps; }
void ParticleSystems_ResetStepCount() { gParticleSteps = 0; }
