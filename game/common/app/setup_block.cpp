/*
 * Turns the game-setup block into file bytes and back, one 32-bit word at a time. The setup key
 * table decides which words are text; write and read share that one map, so text bytes keep their
 * order while other words pass as integers. Reading leaves texts as they came, so a block from a
 * file needs GameSetup_TerminateTexts before its texts are used as C strings.
 */
#include "game/common/app/setup_block.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "game/common/app/setup_keys.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

constexpr size_t kWords = kGameSetupBlockSize / 4;
static_assert(kGameSetupBlockSize % 4 == 0);

// True for the words of the block that belong to a text field.
const std::array<bool, kWords>& TextWords() {
  // Built on the first call and then reused. A 64-byte text at offset 92 marks words 23 to 38.
  static const std::array<bool, kWords> map = [] {
    std::array<bool, kWords> m{};
    for (const SetupKey* k = GameSetup_KeyTable(); k->code; ++k) {
      const SetupKind kind = GameSetup_KindOfCode(k->code);
      if (kind != SetupKind::String && kind != SetupKind::CarString) continue;
      if (k->var.place == SetupVarPlace::Block) {
        for (uint32_t b = 0; b < k->var.width; b += 4) m[(k->var.offset + b) / 4] = true;
      } else if (k->var.place == SetupVarPlace::Car) {
        // A car key's offset counts from the start of its car, so one key marks a field in all
        // nine cars: offset 380 in car 1 is byte 3236 + 1408 + 380 = 5024, word 1256.
        for (int car = 0; car < kGameSetupNumCars; ++car)
          for (uint32_t b = 0; b < k->var.width; b += 4)
            m[(kGameSetupRaceSize + car * kGameSetupCarSize + k->var.offset + b) / 4] = true;
      }
    }
    return m;
  }();
  return map;
}

}  // namespace

void GameSetup_ClearBlock() { std::memset(&gGameSetup, 0, sizeof gGameSetup); }

void GameSetup_WriteBlock(const GameSetupBlock& block, ByteWriter& out) {
  const auto& text = TextWords();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  for (size_t w = 0; w < kWords; ++w) {
    if (text[w]) {
      out.bytes(bytes + w * 4, 4);
    } else {
      int32_t v;
      std::memcpy(&v, bytes + w * 4, 4);
      out.i32(v);
    }
  }
}

bool GameSetup_ReadBlock(ByteReader& in, GameSetupBlock& block) {
  // Checked before the first word is stored, so a short input leaves the block unchanged.
  if (in.remaining() < kGameSetupBlockSize) {
    KILN_ERROR("GameSetup_ReadBlock - %zu bytes left, the block needs %zu\n", in.remaining(),
               kGameSetupBlockSize);
    in.fail();
    return false;
  }
  const auto& text = TextWords();
  auto* bytes = reinterpret_cast<uint8_t*>(&block);
  for (size_t w = 0; w < kWords; ++w) {
    if (text[w]) {
      in.bytes(bytes + w * 4, 4);
    } else {
      const int32_t v = in.i32();
      std::memcpy(bytes + w * 4, &v, 4);
    }
  }
  return in.ok();
}

void GameSetup_TerminateTexts(GameSetupBlock& block) {
  auto* bytes = reinterpret_cast<uint8_t*>(&block);
  for (const SetupKey* k = GameSetup_KeyTable(); k->code; ++k) {
    const SetupKind kind = GameSetup_KindOfCode(k->code);
    if ((kind != SetupKind::String && kind != SetupKind::CarString) || k->var.width == 0) continue;
    if (k->var.place == SetupVarPlace::Block && k->var.offset + k->var.width <= kGameSetupRaceSize) {
      // A text that fills its whole field loses its last character.
      bytes[k->var.offset + k->var.width - 1] = 0;
    } else if (k->var.place == SetupVarPlace::Car && k->var.offset + k->var.width <= kGameSetupCarSize) {
      for (int car = 0; car < kGameSetupNumCars; ++car)
        bytes[kGameSetupRaceSize + car * kGameSetupCarSize + k->var.offset + k->var.width - 1] = 0;
    }
  }
}

float GameSetup_WordAsFloat(int32_t word) {
  const float f = std::bit_cast<float>(word);
  // 0x3F800000 gives 1.0; 0x7F800000, infinity, gives 0.
  return std::isfinite(f) ? f : 0.0f;
}
