/*
 * Recognises typed cheat codes and keeps what they unlock in one file-wide flag word. Text is cut
 * or padded to eight bytes, put through a fixed bit permutation and compared with the scrambled
 * rows, so the table is never turned back. A match sets the row's bit, which the two query
 * functions read until the reset clears the word.
 */
#include "frontend/common/cars/fe_cheats.h"

#include <algorithm>

namespace {

uint32_t gFlags = 0;

// Written by `cheatgen`: the seven codes scrambled, with their bits.
constexpr std::array<CheatCodeRow, kCheatCodeCount> kTable = {{
    {{0xAB, 0xA1, 0xA2, 0xAA, 0xE1, 0xE8, 0x82, 0xA0}, 0},  // row 0
    {{0xE0, 0x20, 0xC1, 0xE8, 0xA0, 0xC8, 0x48, 0xA8}, 1},  // row 1
    {{0xA9, 0xA8, 0xE8, 0xC8, 0xA9, 0xC8, 0xE8, 0xC9}, 3},  // row 2
    {{0x89, 0xC8, 0xA0, 0xC2, 0xE8, 0xE3, 0xE3, 0xA8}, 6},  // row 3
    {{0x89, 0xC8, 0xE8, 0xAB, 0xC8, 0x80, 0xA9, 0xA8}, 8},  // row 4
    {{0xA9, 0x20, 0x81, 0xA9, 0x83, 0xC2, 0x42, 0xA0}, 5},  // row 5
    {{0xCA, 0xE0, 0xA8, 0xE8, 0x80, 0x89, 0xE1, 0xE8}, 7},  // row 6
}};

// 27 is odd, so i -> 27 i + 5 (mod 64) is a permutation; it spreads the bits
// of each byte over the other bytes.
constexpr uint32_t kStride = 27;
constexpr uint32_t kOffset = 5;

}  // namespace

CheatCode FECheatCodes_Pad(const char* text) {
  CheatCode code{};
  if (!text) return code;
  // Stops at the terminator, so short text keeps the zeros of the initialiser; bytes past the
  // eighth are ignored.
  for (size_t i = 0; i < kCheatCodeBytes && text[i] != '\0'; ++i) code[i] = static_cast<uint8_t>(text[i]);
  return code;
}

CheatCode FECheatCodes_Scramble(const CheatCode& code) {
  CheatCode out{};
  for (uint32_t i = 0; i < 64; ++i) {
    if (!((code[i / 8] >> (i % 8)) & 1)) continue;
    // Bit 1 goes to 32, bit 0 of byte 4; bit 3 goes to 86 mod 64 = 22, bit 6 of byte 2.
    const uint32_t j = (i * kStride + kOffset) % 64;
    out[j / 8] = static_cast<uint8_t>(out[j / 8] | (1u << (j % 8)));
  }
  return out;
}

const std::array<CheatCodeRow, kCheatCodeCount>& FECheatCodes_Table() { return kTable; }

bool FECheatCodes_Enter(const char* text, const std::function<void(int32_t)>& playSound) {
  const CheatCode typed = FECheatCodes_Scramble(FECheatCodes_Pad(text));
  const auto row = std::find_if(kTable.begin(), kTable.end(), [&](const CheatCodeRow& r) { return r.scrambled == typed; });
  if (row == kTable.end()) return false;
  if (playSound) playSound(kCheatSound);
  // The range test keeps the shift defined for a 32-bit word.
  if (row->bit >= 0 && row->bit < 32) gFlags |= 1u << row->bit;
  return true;
}

bool FECheatCodes_IsActive(int32_t bit) { return bit >= 0 && bit < 32 && ((gFlags >> bit) & 1u) != 0; }

bool FECheatCodes_AnyActive() { return gFlags != 0; }

void FECheatCodes_Reset() { gFlags = 0; }
