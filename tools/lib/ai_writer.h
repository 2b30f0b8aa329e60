// Writers of the computer drivers' data files: the racing line (".lsp"),
// personalities ("prsonal.bin"), reaction scripts ("scripts.bin"), glue
// values ("glue.bin", "hhglue.bin") and the tuning file ("tuning.bin"), and a
// racing line made from a track's sim path.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TrackGenModel;

namespace tools {

using AIPersonalityRow = std::array<int32_t, 14>;
using AIScriptTable = std::vector<std::array<int32_t, 2>>;  // {bit, duration} per step, in file order

// 4 bytes (0), then x, z per node.
std::vector<uint8_t> AILineSpeedBytes(const std::vector<float>& xz);
// A racing line for a model's path: each node moved toward the inside of the
// turn around it (at most maxOffset metres), as x, z pairs.
std::vector<float> AIRacingLine(const TrackGenModel& model, float maxOffset = 1.5f);
// Word 0, then the rows' 14 index words (9 rows expected; fewer are written
// as given).
std::vector<uint8_t> AIPersonalityBytes(const std::vector<AIPersonalityRow>& rows);
std::vector<AIPersonalityRow> SampleAIPersonalities();
// Word 0, then 9 x 7 x 4 steps of {bit, duration}.
std::vector<uint8_t> AIScriptBytes(const AIScriptTable& steps);
AIScriptTable SampleAIScripts();
// Word 0, then the floats.
std::vector<uint8_t> AIGlueBytes(const std::vector<float>& values);
// A tuning file whose weather value is w (16.16) and whose skill rows hold
// skillWord in every column.
std::vector<uint8_t> AITuningBytes(float w, int32_t skillWord = 0);

// Writes prsonal.bin, scripts.bin, glue.bin, hhglue.bin and tuning.bin into
// aiDir, and "<track>0.lsp" and "<track>1.lsp" of the model's racing line into
// lineDir.  False (reported) on failure.
bool WriteAIDataFiles(const std::string& aiDir, const std::string& lineDir, const TrackGenModel& track);

}  // namespace tools
