#include "tools/lib/particle_writer.h"

#include <algorithm>

#include "game/common/render/gfx_options.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/save_bytes.h"

namespace tools {

void ParticleWriter_SetTexture(ParticleDefinition* d, const char* name) {
  for (int i = 0; i < 4; ++i) d->texture[3 - i] = static_cast<uint8_t>(name[i]);
}

namespace {

void PutDefinition(ByteWriter& w, const ParticleDefinition& d) {
  w.u8(d.flags);
  for (int i = 0; i < 3; ++i) w.u8(0);
  w.u32(d.maximum);
  w.f32(d.spreadX);
  w.f32(d.speed);
  w.f32(d.spreadZ);
  w.f32(d.sideSpreadA);
  w.f32(d.speedSpread);
  w.f32(d.sideSpreadC);
  w.f32(d.drag);
  for (uint8_t c : d.texture) w.u8(c);
  w.u32(d.blend);
  w.i32(d.biasNumerator);
  w.u16(0);
  w.i8(d.keyCount);
  w.u8(0);
  w.f32(d.spare52);
  w.f32(d.spare56);
  w.f32(d.sizeBirth);
  w.f32(d.sizeEnd);
  w.u32(d.lifetime);
  w.u32(d.onTime);
  w.u32(d.pause);
  w.u32(d.preRun);
  w.f32(d.gravity);
  w.f32(d.gravitySpread);
  w.u32(0);
  w.u32(0);
  w.f32(d.spinSpread);
  w.f32(d.innerFraction);
  for (uint32_t k : d.keys) w.u32(k);
}

// A base definition of the sample files: additive, one bias, two keys.
ParticleDefinition Base(const char* texture, uint32_t maximum, uint32_t lifetime, float speed,
                        uint32_t from, uint32_t to) {
  ParticleDefinition d;
  d.maximum = maximum;
  d.speed = speed;
  d.speedSpread = speed * 0.25f;
  d.sideSpreadA = 0.05f;
  d.sideSpreadC = 0.05f;
  d.drag = 0.94f;
  ParticleWriter_SetTexture(&d, texture);
  d.blend = 1;
  d.biasNumerator = -5;
  d.keyCount = 2;
  d.spare52 = 1.0f;
  d.spare56 = 1.0f;
  d.sizeBirth = 0.05f;  // drawn ten times larger: half a unit
  d.sizeEnd = 0.15f;
  d.lifetime = lifetime;
  d.onTime = lifetime;
  d.gravity = 0.5f;
  d.spinSpread = 360.0f;
  d.innerFraction = 0.5f;
  d.keys[0] = from;
  d.keys[1] = to;
  return d;
}

}  // namespace

std::vector<uint8_t> ParticleWriter_Build(const std::vector<ParticleDefinitionEntry>& entries) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(entries.size()));
  for (const ParticleDefinitionEntry& e : entries) {
    w.u32(e.id);
    PutDefinition(w, e.definition);
  }
  return w.buffer();
}

std::vector<uint8_t> ParticleWriter_Emitter(const ParticleEmitterSource& s) {
  ByteWriter w;
  for (float f : {s.position.x, s.position.y, s.position.z, s.floor, s.sideA.x, s.sideA.y, s.sideA.z,
                  s.direction.x, s.direction.y, s.direction.z})
    w.f32(f);
  w.u32(s.id);
  w.u32(s.spare);
  return w.buffer();
}

std::vector<ParticleDefinitionEntry> ParticleWriter_SampleWorld() {
  // The lamp's steam: white puffs added over what lies behind them, fading
  // as they rise.  (Grey puffs laid over the sky and the lamp's glow read
  // as a dark disc over a faint ring of light.)
  ParticleDefinition steam = Base("SMOK", 60, 60, 0.08f, 0x70FFFFFFu, 0x00FFFFFFu);
  steam.spreadX = 0.3f;
  steam.spreadZ = 0.3f;
  steam.gravity = -0.2f;  // rises
  steam.keyCount = 3;
  steam.keys[1] = 0x40FFFFFFu;
  steam.keys[2] = 0x00FFFFFFu;
  steam.sizeEnd = 0.4f;
  ParticleDefinition fountain = Base("SPRK", 40, 30, 0.3f, 0xFFFFFF80u, 0x00FF4000u);
  fountain.flags = kParticleBounce | kParticleStreak;
  fountain.onTime = 20;
  fountain.pause = 40;
  fountain.preRun = 10;
  return {{ParticleId("STEM"), steam}, {ParticleId("FOUN"), fountain}};
}

std::vector<ParticleDefinitionEntry> ParticleWriter_SampleCar() {
  ParticleDefinition smoke = Base("SMOK", 40, 50, 0.05f, 0xA0E0E0E0u, 0x00A0A0A0u);
  smoke.gravity = -0.3f;
  smoke.sizeEnd = 0.25f;
  smoke.blend = 0;
  ParticleDefinition sparks = Base("SPRK", 30, 20, 1.0f, 0xFFFFFFA0u, 0x40FF6000u);
  sparks.flags = kParticleBounce | kParticleOneShot | kParticleStreak;
  sparks.onTime = 4;
  sparks.pause = 20;
  sparks.gravity = 4.0f;
  sparks.sizeBirth = 0.01f;
  sparks.sizeEnd = 0.005f;
  // The spray's direction is a velocity in metres a second; a particle
  // steps once per 1/32 s, so a speed of 1/32 throws the drops at that
  // velocity (up about 5 m/s behind a fast car), and the gravity of 2 (0.01
  // m a step squared, near 9.8 m/s^2) brings them down within their life.
  ParticleDefinition spray = Base("DROP", 50, 25, 1.0f / 32.0f, 0x80D0E0FFu, 0x00D0E0FFu);
  spray.gravity = 2.0f;
  ParticleDefinition dirt = Base("DIRT", 40, 30, 0.1f, 0xFF806040u, 0x00604020u);
  dirt.flags = kParticleBounce;
  dirt.gravity = 3.0f;
  dirt.blend = 0;
  ParticleDefinition gravel = dirt;
  gravel.keys[0] = 0xFF909090u;
  gravel.keys[1] = 0x00505050u;
  gravel.sizeBirth = gravel.sizeEnd = 0.04f;
  ParticleDefinition sand = dirt;
  sand.keys[0] = 0xFFE0C080u;
  sand.keys[1] = 0x00C0A060u;
  sand.drag = 0.9f;
  return {{ParticleId("SMRT"), smoke}, {ParticleId("CSPK"), sparks}, {ParticleId("WTSP"), spray},
          {ParticleId("RDDT"), dirt},  {ParticleId("RDGR"), gravel}, {ParticleId("RDSN"), sand}};
}

bool ParticleWriter_WriteSampleFiles(const std::string& root) {
  return TOOLS_savebytes(root + "/particle.dat", ParticleWriter_Build(ParticleWriter_SampleWorld())) &&
         TOOLS_savebytes(root + "/carpart.dat", ParticleWriter_Build(ParticleWriter_SampleCar()));
}

int PARTICLE_fuzz(const uint8_t* data, size_t size) {
  std::vector<ParticleDefinitionEntry> entries;
  if (!ParticleDefinitions_Parse(data, size, "fuzz", &entries)) return 0;
  ParticleManager* manager = ParticleSystems_CreateManager();
  for (const ParticleDefinitionEntry& e : entries) manager->AddDefinition(e.id, e.definition);
  // Each definition's system runs a few updates at full budget: the rates,
  // limits and pre-runs stay bounded whatever the file holds.
  const int32_t kept = GfxOptions_Get().particleBudget;
  GfxOptions_Get().particleBudget = 256;
  for (const ParticleDefinitionEntry& e : entries) {
    ParticleEmitterSource s;
    s.id = e.id;
    s.sideA = Vec3{1, 0, 0};
    s.direction = Vec3{0, 1, 0};
    RGenericParticleSystem system(0.0f, &s, true);
    system.Restart();
    for (int i = 0; i < 8; ++i) system.Update();
    if (system.LiveCount() > kParticleDrawLimit) KILN_ERROR("PARTICLE_fuzz - over the draw limit");
  }
  GfxOptions_Get().particleBudget = kept;
  ParticleSystems_DestroyManager();
  return 1;
}

std::vector<std::vector<uint8_t>> PARTICLE_seeds() {
  return {ParticleWriter_Build(ParticleWriter_SampleWorld()),
          ParticleWriter_Build(ParticleWriter_SampleCar())};
}

}  // namespace tools
