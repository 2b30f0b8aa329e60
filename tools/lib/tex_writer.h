// Writers of the texture pool's files: the per-track texture budget ".dtx"
// (reader: game/common/render/tex_budget.h) and the two shared texture
// banks "common.fsh" and "particle.fsh" (reader: tex_pool.h, through the
// ".fsh" writer).
//
//   DtxCounts counts = DtxWriter_SampleCounts();
//   TOOLS_savebytes(dir + "/stadium.dtx", DtxWriter_Build(counts));
//   TexWriter_WriteSampleFiles(dir, dir + "/tracks", "stadium");
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The class-0 counts of the eleven budget records (128/fmt 2, 16/3, 16/7,
// 32/3, 32/7, 64/3, 64/7, 128/3, 128/7, 256/3, 256/7).
using DtxCounts = std::array<uint8_t, 11>;

// A ".dtx" file: the eleven counts, one byte each, nothing else.
std::vector<uint8_t> DtxWriter_Build(const DtxCounts& counts);
// The sample track's budget.
DtxCounts DtxWriter_SampleCounts();

// "common.fsh": 32-bit images "SHAD" (car shadow), "BLUR" (soft spot),
// "HEAD" (headlight pool), "SPLT" (splash, 16-bit 4444) and "SKDP" (skid
// mark), all square powers of two.
std::vector<uint8_t> TexWriter_CommonBank();
// "particle.fsh": "SMOK", "SPRK", "DIRT" and "DROP".
std::vector<uint8_t> TexWriter_ParticleBank();

// Writes <root>/common.fsh, <root>/particle.fsh and <trackFolder>/<track>.dtx.
bool TexWriter_WriteSampleFiles(const std::string& root, const std::string& trackFolder,
                                const std::string& track);

// Fuzz entry of ".dtx" (every input is a budget: missing bytes count 0).
int DTX_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> DTX_seeds();

}  // namespace tools
