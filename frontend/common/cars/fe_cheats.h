// Cheat codes: a code typed where a new profile name goes sets one bit of
// the cheat-flag word.  The word starts clear and bits are only ever set
// while the program runs; it is not saved.
//
// The code table holds each code already scrambled by FECheatCodes_Scramble
// (a fixed permutation of the 64 bits of the zero-padded 8-byte code), so the
// program's data never holds a code as text.  `cheatgen` writes the table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

constexpr size_t kCheatCodeBytes = 8;
constexpr int kCheatCodeCount = 7;
// The front-end sound a recognised code plays.
constexpr int32_t kCheatSound = 12;

// What the bits do (tested by the race launch, the car records and the
// credits).
enum CheatBit : int32_t {
  kCheatRally = 0, kCheatTinyCar = 1, kCheatGlassCar = 2, kCheatFixedSpec = 3, kCheatCops = 5,
  kCheatCreditsLine = 6, kCheatDerby = 7, kCheatHeavy = 8,
};

using CheatCode = std::array<uint8_t, kCheatCodeBytes>;

struct CheatCodeRow {
  CheatCode scrambled;
  int32_t bit;
};

// The first 8 bytes of the text, zero-padded when it is shorter (null: all
// zero).
CheatCode FECheatCodes_Pad(const char* text);
// The fixed bit permutation: bit i of the code moves to bit (i x 27 + 5)
// mod 64 (bit 0 of byte 0 is bit 0).
CheatCode FECheatCodes_Scramble(const CheatCode& code);
// The program's table, in match order.
const std::array<CheatCodeRow, kCheatCodeCount>& FECheatCodes_Table();

// True when the text is a code of the table: the first matching row's bit is
// set and `playSound` (when given) is called with kCheatSound.
bool FECheatCodes_Enter(const char* text, const std::function<void(int32_t)>& playSound = {});
// Bits outside 0..31 are never set.
bool FECheatCodes_IsActive(int32_t bit);
// True once any code was entered (the garage then offers its tricks).
bool FECheatCodes_AnyActive();
// Clears the word, as at program start (tests and a new run only).
void FECheatCodes_Reset();
