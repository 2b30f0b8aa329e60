// Test support: the set-up stream a menus Run leaves for its race (a menu
// script's "<script>.stream<N>" dump): little-endian words, records walked
// by their sizes to the end word.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_dataarea.h"
#include "game/common/app/setup_stream.h"

namespace menutest {

using SetupRecords = std::vector<std::vector<uint32_t>>;

// The file's bytes as little-endian words (a cut last word left out).
inline std::vector<uint32_t> StreamWords(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> w(bytes.size() / 4);
  for (size_t i = 0; i < w.size(); ++i)
    for (int b = 0; b < 4; ++b) w[i] |= uint32_t(uint8_t(bytes[4 * i + size_t(b)])) << (8 * b);
  return w;
}

// The records up to the end word or the first record of no size.
inline SetupRecords StreamRecords(const std::vector<uint32_t>& w) {
  SetupRecords out;
  for (size_t at = 0; at < w.size() && w[at] != 0;) {
    const int32_t size = GameSetup_RecordSize(&w[at], w.size() - at);
    if (size <= 0) break;
    out.emplace_back(w.begin() + std::ptrdiff_t(at), w.begin() + std::ptrdiff_t(at + size_t(size)));
    at += size_t(size);
  }
  return out;
}

inline SetupRecords StreamRecords(const std::filesystem::path& p) { return StreamRecords(StreamWords(p)); }

// The last record of the key (for the car, or a plain one with car -1): its
// first value word, or INT32_MIN without one.
inline int32_t StreamIntOf(const SetupRecords& records, const char* key, int32_t car = -1) {
  const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
  int32_t value = INT32_MIN;
  for (const auto& r : records) {
    if (r[0] != code) continue;
    if (car < 0 && r.size() == 2) value = int32_t(r[1]);
    if (car >= 0 && r.size() > 2 && r[1] == uint32_t(car)) value = int32_t(r[2]);
  }
  return value;
}

// The last text record of `key` (its words as little-endian characters, up
// to the first zero); empty without one.
inline std::string StreamTextOf(const SetupRecords& records, const char* key) {
  const uint32_t code = uint32_t(FEDataArea_KeyCode(key));
  std::string s;
  for (const auto& r : records) {
    if (r.empty() || r[0] != code) continue;
    s.clear();
    for (size_t i = 1; i < r.size(); ++i)
      for (int b = 0; b < 4; ++b) s.push_back(char(r[i] >> (8 * b)));
  }
  return s.substr(0, s.find('\0'));
}

}  // namespace menutest
