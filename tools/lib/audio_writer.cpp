// Writers of the game audio's files; see audio_writer.h.
#include "tools/lib/audio_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kiln/cmn/bytes.h"
#include "tools/lib/bnk_writer.h"

namespace tools {

bool spl_write(const std::string& path, const std::vector<int32_t>& values) {
  ByteWriter w;
  for (int32_t v : values) w.i32(v);
  const std::vector<uint8_t>& bytes = w.buffer();
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  // An empty list has no data to pass to fwrite and counts as success, giving an empty file.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed first on every path, and the close is checked because buffered bytes may
  // only fail to reach the disk then. The rename comes last, so a failed write leaves an existing
  // file at path untouched.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> crdl_table(const int8_t (&samples)[8], const std::vector<std::vector<int8_t>>& curves,
                                int version) {
  // The fixed part ends at 360, right after the second offset table (328 + 8 x 4); the curves are
  // appended behind it.
  std::vector<uint8_t> t(360, 0);
  std::memcpy(t.data(), "CRDl", 4);
  t[4] = static_cast<uint8_t>(version);
  for (int j = 0; j < 8; ++j) t[32 + j] = static_cast<uint8_t>(samples[j]);
  for (int j = 0; j < 8; ++j) {
    const uint32_t at = static_cast<uint32_t>(t.size());
    std::vector<int8_t> curve = j < static_cast<int>(curves.size()) ? curves[j] : std::vector<int8_t>{};
    // Shorter curves are padded with zeros and longer ones cut, which keeps every curve 512 bytes
    // apart.
    curve.resize(512, 0);
    for (int8_t b : curve) t.push_back(static_cast<uint8_t>(b));
    // Both offset tables point at the same curve, but each offset counts from its own field. For
    // curve 0 at 360, the field at 296 holds 64 and the one at 328 holds 32.
    for (uint32_t field : {296u + 4u * j, 328u + 4u * j}) {
      const uint32_t off = at - field;
      for (int b = 0; b < 4; ++b) t[field + b] = static_cast<uint8_t>(off >> (8 * b));
    }
  }
  return t;
}

std::vector<uint8_t> engine_bank(int32_t count, double base, int32_t oneshotFrames) {
  BnkWriter w;
  for (int32_t i = 0; i < count; ++i) {
    const bool once = i >= 6 && i <= 11;
    const int32_t frames = once ? oneshotFrames : 2205;
    // With base 220, sample 4 sounds at 330 Hz.
    const double hz = base * (1.0 + i / 8.0);
    std::vector<int16_t> tone(static_cast<size_t>(frames));
    for (int32_t n = 0; n < frames; ++n)
      tone[static_cast<size_t>(n)] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * hz * n / 22050.0));
    const int block = w.adddata16(tone);
    BnkSampleSpec s;
    if (once)
      s.layers = {bnk_pcmlayer(block, frames, 22050)};
    else
      s.layers = {bnk_pcmlayer(block, frames, 22050, {bnk_value(134, 0, 4), bnk_value(135, frames - 1, 4)})};
    w.addsample(s);
  }
  return w.build();
}

}  // namespace tools
