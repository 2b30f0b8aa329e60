/*
 * Runs one fuzz input through one of five AI data readers and builds a well-formed starting input
 * for each. The first byte modulo 5 selects the reader, and AI_dataseeds puts each seed's index in
 * that same byte, so seed i reaches reader i. The racing line parses the copied bytes directly,
 * while the other four readers share a UdffReader that is closed before the result is returned.
 */
#include "tools/lib/ai_fuzz.h"

#include "game/common/ai/ai_data.h"
#include "game/common/sim/udff_reader.h"
#include "tools/lib/ai_writer.h"

int AI_fuzzdata(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the block is caught by the sanitizer.
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const int which = size > 0 ? bytes[0] % 5 : 0;
  if (which == 0) {
    AIDataRecord_LineSpeed_t line;
    line.nodeCount = 64;
    // 516 bytes, a leading word plus 64 nodes of two floats, whatever size the input has.
    line.dataSize = 64 * 8 + 4;
    line.Parse(p, size);
    float xz[2];
    line.GetEntry(63, xz);
    return line.fromFile ? 1 : 0;
  }
  // Empty input selects reader 0 above, so at least one byte is present here.
  UdffReader* h = Udff_Opena(nullptr, p ? p : data, size, 0);
  bool ok = false;
  switch (which) {
    case 1: ok = AI_ReadPersonalities(h); break;
    case 2: ok = AI_ReadScripts(h); break;
    case 3: ok = AI_ReadGlue(h, "glue.bin"); break;
    default: ok = AI_ReadTuning(h); AI_FreeTuning(); break;
  }
  Udff_Close(h);
  return ok ? 1 : 0;
}

std::vector<std::vector<uint8_t>> AI_dataseeds() {
  std::vector<float> line;
  for (int i = 0; i < 64; ++i) {
    line.push_back(0.5f * static_cast<float>(i));
    line.push_back(-1.0f);
  }
  std::vector<std::vector<uint8_t>> seeds = {
      tools::AILineSpeedBytes(line), tools::AIPersonalityBytes(tools::SampleAIPersonalities()),
      tools::AIScriptBytes(tools::SampleAIScripts()), tools::AIGlueBytes(std::vector<float>(21, 1.1f)),
      tools::AITuningBytes(0.25f, 7)};
  // The order of the list must match the reader numbers in AI_fuzzdata.
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i][0] = static_cast<uint8_t>(i);
  return seeds;
}
