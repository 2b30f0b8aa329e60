// Writers of the particle definition files "particle.dat" and "carpart.dat"
// (reader: game/common/render/particles.h) and of the 48-byte emitter
// record a track's particle effect carries.
//
//   std::vector<uint8_t> bytes = ParticleWriter_Build(ParticleWriter_SampleCar());
//   ParticleWriter_WriteSampleFiles(root);   // <root>/particle.dat, <root>/carpart.dat
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/render/particles.h"

namespace tools {

// A texture name as a definition stores it: the characters last first.
void ParticleWriter_SetTexture(ParticleDefinition* d, const char* name);
// A definition file: count, then {identifier, 124-byte definition} each.
std::vector<uint8_t> ParticleWriter_Build(const std::vector<ParticleDefinitionEntry>& entries);
// One emitter record (12 little-endian words).
std::vector<uint8_t> ParticleWriter_Emitter(const ParticleEmitterSource& s);

// The sample files: "particle.dat" holds a world smoke "STEM" and a sparks
// fountain "FOUN"; "carpart.dat" the car kinds "SMRT", "CSPK", "WTSP",
// "RDDT", "RDGR" and "RDSN" (textures of the sample "particle.fsh").
std::vector<ParticleDefinitionEntry> ParticleWriter_SampleWorld();
std::vector<ParticleDefinitionEntry> ParticleWriter_SampleCar();
// Writes <root>/particle.dat and <root>/carpart.dat (each to a temporary
// name, then renamed).
bool ParticleWriter_WriteSampleFiles(const std::string& root);

// Fuzz entry of the definition files: parse, then run each definition's
// system a few updates.  1 when the file is taken.
int PARTICLE_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> PARTICLE_seeds();

}  // namespace tools
