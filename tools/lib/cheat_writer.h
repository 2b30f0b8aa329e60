// The cheat-code table: the seven plain codes with their bits, and the
// scrambled rows the frontend stores (frontend/common/cars/fe_cheats.h), written
// as C++ initialiser rows by `cheatgen`.
#pragma once

#include <string>
#include <vector>

#include "frontend/common/cars/fe_cheats.h"

namespace tools {

struct PlainCheatCode {
  const char* text;  // at most 8 characters
  int32_t bit;
};

// The codes in table order (bits 0, 1, 3, 6, 8, 5, 7).
const std::vector<PlainCheatCode>& CheatWriter_PlainCodes();
// The rows: each code zero-padded to 8 bytes and scrambled.
std::vector<CheatCodeRow> CheatWriter_Rows(const std::vector<PlainCheatCode>& codes);
// The rows as C++ initialisers, one a line: "    {{0x.., ...}, bit},  // n".
std::string CheatWriter_RowsText(const std::vector<CheatCodeRow>& rows);

}  // namespace tools
