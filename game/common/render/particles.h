// Particle systems: smoke, dust, sparks and spray as point particles that one
// emitter sends out, step by a fixed update and draws as camera-facing
// textured quads (and thin streaks).
//
// Definitions come from two files of install path 27, "particle.dat" then
// "carpart.dat": a uint32 count, then count entries of {uint32 identifier,
// 124-byte definition}, read field by field.  The first entry of an
// identifier wins.  A file whose size is not count x 128 + 4 is refused whole
// (reported); when "particle.dat" gives nothing, the built-in definition
// stands under identifier 0.
//
// The manager keeps the systems the world makes for its emitters, keyed by a
// stable number the caller gives (its bundle, article and effect indices),
// never by an address, so the order of the update and draw loops, and with
// it the renderer's random draws, is the same on every run.  Systems step
// once per particle update (two timer ticks) and are deleted when not
// touched for 100 updates.  Car systems (car_particles.h) are owned by their
// car.  Particles come from one pooled free list under its own lock.
//
// Live particles per system are at most maximum x B / 256, B the effects
// level's particle budget (0, 100, 200 or 256), and never more than the 256
// the draw buffers hold.  Main thread only (the pool's lock aside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kiln/cmn/math.h"

class Texture;
namespace BMGL {
class Material;
}

// Identifiers are four characters in file order read as a little-endian word
// ("SMRT" is the bytes S M R T).
constexpr uint32_t ParticleId(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Definition flags.
constexpr uint8_t kParticleBounce = 1;   // particles bounce on the emitter's floor height
constexpr uint8_t kParticleOneShot = 2;  // idle until Restart, then one on/off cycle
constexpr uint8_t kParticleStreak = 4;   // also a streak back along the velocity

constexpr size_t kParticleDefinitionBytes = 124;
constexpr size_t kParticleEntryBytes = 4 + kParticleDefinitionBytes;
// The draw buffers hold one system's particles: no system keeps more.
constexpr int32_t kParticleDrawLimit = 256;
// A system's creation runs at most this many pre-run updates.
constexpr uint32_t kParticleMaxPreRun = 4096;

// One definition as the file stores it (offsets in the comments).
struct ParticleDefinition {
  uint8_t flags = 0;          // 0
  uint32_t maximum = 0;       // 4: live particles before the budget scaling
  float spreadX = 0;          // 8: position spread along world x (+-)
  float speed = 0;            // 12: speed along the emission direction
  float spreadZ = 0;          // 16: position spread along world z (+-)
  float sideSpreadA = 0;      // 20: velocity spread along the first side axis
  float speedSpread = 0;      // 24
  float sideSpreadC = 0;      // 28: velocity spread along the second side axis
  float drag = 0;             // 32: per update
  uint8_t texture[4] = {};    // 36: the texture name's characters, last first
  uint32_t blend = 0;         // 40: material blend state (0 normal, 1 additive, ...)
  int32_t biasNumerator = 0;  // 44: depth bias numerator (0 none)
  int8_t keyCount = 0;        // 50: colour keys used (1-4)
  float spare52 = 0;          // 52 and 56: stored, not read
  float spare56 = 0;
  float sizeBirth = 0;        // 60
  float sizeEnd = 0;          // 64 (both 0: no quads)
  uint32_t lifetime = 0;      // 68: in updates
  uint32_t onTime = 0;        // 72: emission period in updates
  uint32_t pause = 0;         // 76: 0 emits continuously
  uint32_t preRun = 0;        // 80: updates run when a system is made
  float gravity = 0;          // 84: per update squared, before the factor 0.005
  float gravitySpread = 0;    // 88
  float spinSpread = 0;       // 100: degrees over the whole life (+-)
  float innerFraction = 0;    // 104: of the draw distance, for full emission
  uint32_t keys[4] = {};      // 108: ARGB colour keys
};

// The texture pool key of a definition's texture (the stored characters
// reversed back).
uint32_t ParticleDefinition_TextureKey(const ParticleDefinition& d);
// The built-in definition (identifier 0) used when "particle.dat" gives none.
ParticleDefinition ParticleDefinition_BuiltIn();

// One file's entries in file order.  False, with an error report naming
// `name`, when the size is not count x 128 + 4; an entry with a float that is
// not finite is reported and left out.  A pre-run over kParticleMaxPreRun is
// cut to it.
struct ParticleDefinitionEntry {
  uint32_t id = 0;
  ParticleDefinition definition;
};
bool ParticleDefinitions_Parse(const uint8_t* data, size_t size, const char* name,
                               std::vector<ParticleDefinitionEntry>* out);

// The emitter record a system reads (the payload of a track's particle effect:
// 48 bytes, 12 little-endian words).
struct ParticleEmitterSource {
  Vec3 position{};
  float floor = 0;       // floor height for the bounce flag
  Vec3 sideA{};          // first side axis
  Vec3 direction{};      // emission direction B
  uint32_t id = 0;       // definition identifier
  uint32_t spare = 0;
};
constexpr size_t kParticleEmitterBytes = 48;
// Reads a payload; false (reported) when it is short or holds a coordinate
// that is not finite or lies outside the world.
bool ParticleEmitterSource_Read(const uint8_t* data, size_t size, ParticleEmitterSource* out);

struct Particle {
  Particle* next = nullptr;
  float x = 0, y = 0, z = 0, w = 1;
  float vx = 0, vy = 0, vz = 0;
  float age = 0;
  float gravityStep = 0;
  float spin = 0;
};

// The shared particle cells: pages of 256 carved as needed, a free list,
// taken and returned under one lock.  Pages are given back once every cell
// is home (ParticlePool_Trim).
Particle* ParticlePool_Take();
void ParticlePool_Return(Particle* p);
int64_t ParticlePool_InUse();
void ParticlePool_Trim();

// The effects level's particle budget B (0-256).
int32_t Particles_Budget();

class RParticleSystem {
 public:
  virtual ~RParticleSystem() = default;
  virtual void Draw() = 0;
  virtual void Update() = 0;
  virtual void Restart() = 0;
  virtual void SetEmitterPosition(const Vec3& /*position*/, float /*floor*/) {}

  int32_t touch = 0;             // 100 when touched; deleted at 0
  uint32_t cycle = 0;            // updates into the current on/off cycle
  float squaredDistance = 0;     // from the camera
  float emissions = 0;           // emissions so far
  float accumulator = 0;         // emissions owed
};

// System flags.
constexpr uint16_t kSystemRelative = 1;  // positions relative to the emitter position
constexpr uint16_t kSystemNoQuads = 2;   // both sizes 0

class RGenericParticleSystem : public RParticleSystem {
 public:
  // Reads `source` directly (the caller keeps it).  With `preRun` the
  // emitter position is the source, C = A x B and the definition's pre-run
  // updates run.
  RGenericParticleSystem(float squaredDistance, ParticleEmitterSource* source, bool preRun);
  ~RGenericParticleSystem() override;
  RGenericParticleSystem(const RGenericParticleSystem&) = delete;
  RGenericParticleSystem& operator=(const RGenericParticleSystem&) = delete;

  void Draw() override;
  void Update() override;
  void Restart() override;
  // Switches to another definition; live particles go back to the pool when
  // its maximum differs.
  void SetDefinition(uint32_t id);

  // Every particle back to the pool.
  void Clear();

  class RGenericParticleCreator;

  const ParticleDefinition& Definition() const { return definition_; }
  ParticleEmitterSource* Source() const { return source_; }
  const Particle* Head() const { return head_; }
  int32_t LiveCount() const { return live_; }
  int32_t LiveLimit() const { return limit_; }
  float Rate() const { return rate_; }
  Texture* GetTexture() const { return texture_; }
  Vec3 SideC() const { return sideC_; }
  void SetSideC(const Vec3& c) { sideC_ = c; }
  uint16_t SystemFlags() const { return systemFlags_; }
  void SetSystemFlags(uint16_t f) { systemFlags_ = f; }
  void SetEmitterPointer(const Vec3* p) { emitterPos_ = p; }

  bool emitting = false;
  float multiplier = 1.0f;       // callers scale the rate with it

 protected:
  void Attach(ParticleEmitterSource* source);
  void RunPreRun();

 private:
  void TakeDefinition(uint32_t id);
  void Emit(const Vec3& spawn);
  void InitParticle(Particle* p, const Vec3& spawn);
  void StepParticles();

  Particle* head_ = nullptr;
  ParticleDefinition definition_;
  ParticleEmitterSource* source_ = nullptr;
  uint16_t systemFlags_ = 0;
  Vec3 sideC_{};
  Texture* texture_ = nullptr;
  float rate_ = 0;
  const Vec3* emitterPos_ = nullptr;
  int32_t live_ = 0;
  int32_t limit_ = 0;
};

// The copy a movable system keeps, made before the system part reads it.
struct ParticleSourceCopy {
  explicit ParticleSourceCopy(const ParticleEmitterSource& s) : copy(s) {}
  ParticleEmitterSource copy;
};

// A system with its own copy of the source (world emitters that move); the
// source and the emitter position both refer to the copy.
class RGenericMovableParticleSystem : private ParticleSourceCopy, public RGenericParticleSystem {
 public:
  RGenericMovableParticleSystem(float squaredDistance, const ParticleEmitterSource& source);
  // Overwrites the copy's position and floor.
  void SetEmitterPosition(const Vec3& position, float floor) override;

  class RGenericMovableParticleCreator;
};

class RParticleCreator {
 public:
  virtual ~RParticleCreator() = default;
  virtual RParticleSystem* Create(float squaredDistance, ParticleEmitterSource* source) = 0;
};
class RGenericParticleSystem::RGenericParticleCreator : public RParticleCreator {
 public:
  RParticleSystem* Create(float squaredDistance, ParticleEmitterSource* source) override;
};
class RGenericMovableParticleSystem::RGenericMovableParticleCreator : public RParticleCreator {
 public:
  RParticleSystem* Create(float squaredDistance, ParticleEmitterSource* source) override;
};

struct ParticleTouch {
  RParticleSystem* system = nullptr;
  bool created = false;
};

class ParticleManager {
 public:
  ParticleManager();
  ~ParticleManager();
  ParticleManager(const ParticleManager&) = delete;
  ParticleManager& operator=(const ParticleManager&) = delete;

  // Empties the definitions, then reads "particle.dat" (or the built-in
  // definition) and "carpart.dat" of install path 27.
  void LoadDefinitions();
  // Adds one file's entries (first occurrence wins); false when refused.
  bool AddDefinitions(const uint8_t* data, size_t size, const char* name);
  void AddDefinition(uint32_t id, const ParticleDefinition& d);
  void ClearDefinitions() { definitions_.clear(); }
  // The definition of `id`, else the one with the lowest identifier (the
  // built-in one when there are none).
  const ParticleDefinition& Find(uint32_t id) const;
  size_t DefinitionCount() const { return definitions_.size(); }

  // The system of `key`, made by the creator from a copy of the source when
  // there is none; either way touched (counter 100) at this squared distance.
  ParticleTouch Touch(uint64_t key, const ParticleEmitterSource& source, RParticleCreator& creator,
                      float squaredDistance);
  RParticleSystem* FindSystem(uint64_t key) const;
  size_t SystemCount() const { return systems_.size(); }
  // Each system in key order: counter down, updated while above 0, else deleted.
  void UpdateAll();
  // Each system touched since the last update, in key order.
  void DrawAll();
  void DeleteSystems();

  void CreateMaterial();
  BMGL::Material* GetMaterial() const { return material_.get(); }

 private:
  struct WorldSystem {
    std::unique_ptr<ParticleEmitterSource> source;
    std::unique_ptr<RParticleSystem> system;
  };
  std::map<uint32_t, ParticleDefinition> definitions_;
  std::map<uint64_t, WorldSystem> systems_;
  std::unique_ptr<BMGL::Material> material_;
};

// The race's manager (null outside a race set-up).
ParticleManager* ParticleManager_Get();
// A manager with no definitions and no material made the race's, and its
// removal (tests and tools that feed definitions themselves).
ParticleManager* ParticleSystems_CreateManager();
void ParticleSystems_DestroyManager();

// The world's emitters: the drawable bundles hand each particle effect they
// draw here with a stable key and its payload bytes.  `movable` makes a
// system with its own copy of the source (animated articles).  Null when the
// budget is 0, there is no manager or the payload is refused.
RParticleSystem* ParticleSystems_TouchEmitter(uint64_t key, const uint8_t* payload, size_t size,
                                              float squaredDistance, bool movable);

// The race set-up and de-init, the particle step and the view's draw.
void ParticleSystems_Init();
void ParticleSystems_Shutdown();
void ParticleSystems_UpdateAll();
void ParticleSystems_DrawAll();
// Particle steps run since the last reset (tests).
int32_t ParticleSystems_StepCount();
void ParticleSystems_ResetStepCount();

// The square-root estimate of a squared distance: half the float's bit
// pattern plus 0x1FC00000.
float Particles_ApproxSqrt(float squared);
// The colour of a particle at life fraction t from a definition's keys.
uint32_t Particles_Colour(const ParticleDefinition& d, float t);
