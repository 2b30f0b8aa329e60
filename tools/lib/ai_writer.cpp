/*
 * Builds the AI data files as byte images in memory, makes sample contents for them and saves a
 * full set to disk. Each byte builder starts with a zero word and appends its values in the order
 * given, without checking how many there are, so the caller supplies the right count.
 * WriteAIDataFiles joins the parts: it derives a racing line from the track model, pairs the
 * sample tables with their builders and saves the results.
 */
#include "tools/lib/ai_writer.h"

#include <cmath>
#include <filesystem>

#include "kiln/cmn/bytes.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/trackgen.h"

namespace fs = std::filesystem;

namespace tools {

std::vector<uint8_t> AILineSpeedBytes(const std::vector<float>& xz) {
  ByteWriter w;
  w.u32(0);
  for (float v : xz) w.f32(v);
  return w.buffer();
}

std::vector<float> AIRacingLine(const TrackGenModel& m, float maxOffset) {
  const size_t n = m.nodes.size();
  std::vector<float> turn(n, 0.0f), out;
  // Turn at each node: sine of the change of direction to the next node,
  // positive toward the node's right.
  for (size_t i = 0; i < n; ++i) {
    const SimPathNode& a = m.nodes[i];
    // The path is treated as a closed loop: the last node is compared with the first.
    const SimPathNode& b = m.nodes[(i + 1) % n];
    // Dot product of this node's right vector with the next node's forward vector in the x, z
    // plane; it is 0 on a straight.
    turn[i] = a.right.x * b.forward.x + a.right.z * b.forward.z;
  }
  // The sharpest turn of the path sets the full offset.
  const int window = 20;
  std::vector<float> smooth(n, 0.0f);
  float sharpest = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    float s = 0.0f;
    // Averages 41 nodes centred on i, which starts the sideways move before the turn and ends it
    // after. Adding n first keeps the index from going negative on paths of 20 nodes or more: with
    // n = 100, i = 0 and k = -20 it gives node 80.
    for (int k = -window; k <= window; ++k) s += turn[static_cast<size_t>(static_cast<long>(i + n) + k) % n];
    smooth[i] = s / static_cast<float>(2 * window + 1);
    sharpest = std::fmax(sharpest, std::fabs(smooth[i]));
  }
  for (size_t i = 0; i < n; ++i) {
    const SimPathNode& a = m.nodes[i];
    // The ratio lies between -1 and 1, so no node moves further than maxOffset: half the sharpest
    // turn with 1.5 gives 0.75. A path with no turn would divide by zero, so it keeps its centre
    // line.
    const float off = sharpest > 0.0f ? maxOffset * smooth[i] / sharpest : 0.0f;
    out.push_back(a.position.x + a.right.x * off);
    out.push_back(a.position.z + a.right.z * off);
  }
  return out;
}

std::vector<uint8_t> AIPersonalityBytes(const std::vector<AIPersonalityRow>& rows) {
  ByteWriter w;
  w.u32(0);
  for (const AIPersonalityRow& r : rows)
    for (int32_t v : r) w.i32(v);
  return w.buffer();
}

std::vector<AIPersonalityRow> SampleAIPersonalities() {
  std::vector<AIPersonalityRow> rows;
  for (int32_t p = 0; p < 9; ++p) {
    AIPersonalityRow r{};
    for (int32_t i = 0; i < 14; ++i) r[static_cast<size_t>(i)] = (p + i) % 4;
    // Replaces the value the loop gave this column; for p = 1 it changes from 0 to 1.
    r[3] = p % 4;  // lane bias
    r[4] = 1;      // braking 1.0
    rows.push_back(r);
  }
  return rows;
}

std::vector<uint8_t> AIScriptBytes(const AIScriptTable& steps) {
  ByteWriter w;
  w.u32(0);
  for (const auto& s : steps) {
    w.i32(s[0]);
    w.i32(s[1]);
  }
  return w.buffer();
}

// Makes 9 x 7 x 4 = 252 steps with the set outermost and the step innermost. The file has no
// index, so this nesting alone places a step. Set 8, kind 6, step 3 gives {9, 4}.
AIScriptTable SampleAIScripts() {
  AIScriptTable t;
  for (int32_t set = 0; set < 9; ++set)
    for (int32_t kind = 0; kind < 7; ++kind)
      for (int32_t step = 0; step < 4; ++step) t.push_back({(kind + step) % 12, 1 + (set + step) % 4});
  return t;
}

std::vector<uint8_t> AIGlueBytes(const std::vector<float>& values) {
  ByteWriter w;
  w.u32(0);
  for (float v : values) w.f32(v);
  return w.buffer();
}

std::vector<uint8_t> AITuningBytes(float wValue, int32_t skillWord) {
  ByteWriter w;
  w.u32(0);
  for (int32_t r = 0; r < 6; ++r) {
    w.i32(32 * (r + 1));
    w.i32(r);
    w.i32(r + 1);
    // 65536 / 32 = 2048, which is 1/32 in 16.16.
    w.i32(static_cast<int32_t>(65536.0 / (32.0 * 1.0)));
  }
  for (int32_t r = 0; r < 22 * 3; ++r) w.i32(skillWord);
  for (int32_t r = 0; r < 12; ++r) {
    w.i32(r);
    w.i32(65536);
    w.i32(32768);
  }
  // Rounded to the nearest 16.16 step, so 0.25 becomes 16384.
  w.i32(static_cast<int32_t>(std::lround(wValue * 65536.0f)));
  w.zeros(48);
  return w.buffer();
}

bool WriteAIDataFiles(const std::string& aiDir, const std::string& lineDir, const TrackGenModel& track) {
  // Directory errors are not checked here; a directory that could not be made shows up as a failed
  // save below.
  std::error_code ec;
  fs::create_directories(aiDir, ec);
  fs::create_directories(lineDir, ec);
  const fs::path ai(aiDir), line(lineDir);
  const std::vector<float> glue(21, 1.0f);
  const std::vector<uint8_t> lsp = AILineSpeedBytes(AIRacingLine(track));
  // The chain stops at the first failed save, so later files are not written and earlier ones
  // stay.
  return TOOLS_savebytes((ai / "prsonal.bin").string(), AIPersonalityBytes(SampleAIPersonalities())) &&
         TOOLS_savebytes((ai / "scripts.bin").string(), AIScriptBytes(SampleAIScripts())) &&
         TOOLS_savebytes((ai / "glue.bin").string(), AIGlueBytes(glue)) &&
         TOOLS_savebytes((ai / "hhglue.bin").string(), AIGlueBytes(glue)) &&
         TOOLS_savebytes((ai / "tuning.bin").string(), AITuningBytes(0.05f)) &&
         TOOLS_savebytes((line / (track.name + "0.lsp")).string(), lsp) &&
         TOOLS_savebytes((line / (track.name + "1.lsp")).string(), lsp);
}

}  // namespace tools
