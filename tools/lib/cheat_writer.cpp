/*
 * Turns plain cheat words into scrambled rows and prints those rows as C++ source. Each step keeps
 * the order of its input, so the row number in a printed comment is the code's index in the list.
 */
#include "tools/lib/cheat_writer.h"

#include <cstdio>

namespace tools {

const std::vector<PlainCheatCode>& CheatWriter_PlainCodes() {
  static const std::vector<PlainCheatCode> codes = {
      {"SIDEWAYS", kCheatRally}, {"MINIME", kCheatTinyCar},     {"ONEMODEL", kCheatFixedSpec},
      {"THANKYOU", kCheatCreditsLine}, {"LEADFOOT", kCheatHeavy}, {"SIRENS", kCheatCops},
      {"DEMOLISH", kCheatDerby},
  };
  return codes;
}

std::vector<CheatCodeRow> CheatWriter_Rows(const std::vector<PlainCheatCode>& codes) {
  std::vector<CheatCodeRow> rows;
  for (const PlainCheatCode& c : codes) rows.push_back({FECheatCodes_Scramble(FECheatCodes_Pad(c.text)), c.bit});
  return rows;
}

std::string CheatWriter_RowsText(const std::vector<CheatCodeRow>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    char line[160];
    const CheatCode& b = rows[r].scrambled;
    // With the longest int and size_t a line still stays under 100 characters, so 160 leaves room.
    std::snprintf(line, sizeof line,
                  "    {{0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}, %d},  // row %zu\n", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], rows[r].bit, r);
    out += line;
  }
  return out;
}

}  // namespace tools
