// Writers of the sound library's codec data: an LSB-first bit writer, frame
// codec streams built from given fields (the two-state prefix code of the
// coded mode, the ternary mode, zero runs and escapes), and voice codec
// frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tools {

// Bits go in least significant bit first, each byte filled from its low end.
class BitWriter {
 public:
  void put(uint32_t value, int n);   // the low n bits of value, n = 0..32
  // Writes bits in reading order ("1101" puts 1, 1, 0, 1).
  void putcode(const char* bits);
  int64_t bits() const { return count_; }
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint8_t> bytes_;
  int64_t count_ = 0;
};

// Frame codec stream header: T = 32 - v, base gain (u + 1) * 8, gain ratio
// w * 0.001 + 1.04.
struct FrameHeaderFields {
  int v = 0, u = 0, w = 0;
};

struct FrameSubframeFields {
  int lag = 0;          // code: lag = code + 108 samples
  int pitchgain = 0;    // 0..15 (fifteenths)
  int gain = 0;         // index into the gain table
  int phase = 0;
  int fill = 1;         // 1: the other positions are 0; 0: interpolated
  std::array<int, 54> values{};   // excitation on positions phase + 2k
};

struct FrameFields {
  // Coefficient indices as stored: 6 bits for the first four, 5 bits (the
  // table index less 16) for the other eight.
  std::array<int, 12> coef{};
  std::array<FrameSubframeFields, 4> sub{};
};

// Table indices of a zero coefficient (6-bit and 5-bit fields).
constexpr int kFrameZero6 = 32;
constexpr int kFrameZero5 = 16;
// A frame whose coefficients are all zero: first index 0 (coded mode under
// any threshold) or, for the ternary mode, 32 (never below a threshold).
FrameFields frame_identity(bool ternary = false);

void frame_write_header(BitWriter& w, const FrameHeaderFields& h);
// Writes one codeword of the coded mode for `value` in `state` (escapes for
// magnitudes of 7 and more); returns the next state.
int frame_write_code(BitWriter& w, int state, int value);
// A zero run of n + 7 positions (n = 0..63) in `state`; the next state is 0.
void frame_write_zero_run(BitWriter& w, int state, int n);
// Writes a frame; the mode follows from the first coefficient index and the
// stream's threshold T.  Coded mode writes runs of 7 or more zeros as zero
// runs.  Returns false when a ternary frame holds a value other than -2, 0, 2.
bool frame_write(BitWriter& w, const FrameFields& f, int threshold);

// Deterministic varied frames for tools, benchmarks and sample data: every
// fifth frame in the ternary mode, the others coded.
void frame_sample_frames(BitWriter& w, int frames, uint32_t seed, int threshold);
// A whole stream (header with T = 32, then `frames` such frames of 432
// samples).
std::vector<uint8_t> frame_sample_stream(int frames, uint32_t seed = 1);

// A voice codec frame (14 bytes) from its fields.
std::array<uint8_t, 14> vox_frame(int pitch, int gain, const std::array<int, 10>& k);

}  // namespace tools
