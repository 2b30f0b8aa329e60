/*
 * Packs codec fields into a bit stream through one BitWriter that the frame functions share by
 * reference. A stream is a header followed by frames with no padding between them, so the order of
 * calls is the format. frame_write puts the fixed fields first, then writes the excitation in the
 * ternary or the coded form; the coded form mixes single codewords with zero runs and hands the
 * state from one to the next. The sample functions feed repeatable pseudo-random fields through
 * the same path.
 */
#include "tools/lib/snd_codec_writer.h"

#include <algorithm>
#include <cstdlib>

namespace tools {

// A new byte starts at every eighth bit, so fields may straddle bytes: put(5, 3) then put(1, 1)
// gives the byte 0x0D. Bits of value above n are dropped silently, so a field must fit its width.
void BitWriter::put(uint32_t value, int n) {
  for (int i = 0; i < n; ++i) {
    if ((count_ & 7) == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (count_ & 7)));
    ++count_;
  }
}

void BitWriter::putcode(const char* bits) {
  for (const char* p = bits; *p; ++p) put(*p == '1' ? 1u : 0u, 1);
}

std::vector<uint8_t> BitWriter::bytes() const { return bytes_; }

FrameFields frame_identity(bool ternary) {
  FrameFields f;
  for (int c = 0; c < 4; ++c) f.coef[c] = kFrameZero6;
  f.coef[0] = ternary ? kFrameZero6 : 0;
  for (int c = 4; c < 12; ++c) f.coef[c] = kFrameZero5;
  return f;
}

void frame_write_header(BitWriter& w, const FrameHeaderFields& h) {
  w.put(0, 1);
  w.put(static_cast<uint32_t>(h.v), 4);
  w.put(static_cast<uint32_t>(h.u), 4);
  w.put(static_cast<uint32_t>(h.w), 6);
}

namespace {

void ones(BitWriter& w, int n) {
  for (int i = 0; i < n; ++i) w.put(1, 1);
}

void escape(BitWriter& w, int magnitude, bool positive) {
  ones(w, magnitude - 7);
  w.put(0, 1);
  w.put(positive ? 1 : 0, 1);
}

}  // namespace

int frame_write_code(BitWriter& w, int state, int value) {
  const int m = std::abs(value);
  const bool positive = value > 0;
  if (state == 0) {
    if (m == 0) {
      w.putcode("00");
      return 0;
    }
    if (m == 1) {
      w.putcode(positive ? "10" : "01");
      return 0;
    }
    if (m <= 6) {
      ones(w, m);
      w.put(0, 1);
      w.put(positive ? 1 : 0, 1);
      return 1;
    }
    // Leading ones keep the codes apart: in state 0 up to 6 start a plain value, 7 and a 0 an
    // escape, 8 a zero run. State 1 needs one fewer for the last two.
    w.putcode("11111110");
    escape(w, m, positive);
    return 1;
  }
  if (m == 0) {
    w.putcode("00");
    return 0;
  }
  if (m == 1) {
    w.putcode(positive ? "011" : "010");
    return 0;
  }
  if (m <= 6) {
    ones(w, m - 1);
    w.put(0, 1);
    w.put(positive ? 1 : 0, 1);
    return 1;
  }
  w.putcode("1111110");
  escape(w, m, positive);
  return 1;
}

void frame_write_zero_run(BitWriter& w, int state, int n) {
  ones(w, state == 0 ? 8 : 7);
  w.put(static_cast<uint32_t>(n), 6);
}

bool frame_write(BitWriter& w, const FrameFields& f, int threshold) {
  for (int c = 0; c < 4; ++c) w.put(static_cast<uint32_t>(f.coef[c]), 6);
  for (int c = 4; c < 12; ++c) w.put(static_cast<uint32_t>(f.coef[c]), 5);
  // The threshold must equal the 32 - v of the header already written, as the stream holds no
  // other mark of the mode.
  const bool coded = f.coef[0] < threshold;
  for (const FrameSubframeFields& s : f.sub) {
    w.put(static_cast<uint32_t>(s.lag), 8);
    w.put(static_cast<uint32_t>(s.pitchgain), 4);
    w.put(static_cast<uint32_t>(s.gain), 6);
    w.put(static_cast<uint32_t>(s.phase), 1);
    w.put(static_cast<uint32_t>(s.fill), 1);
    if (!coded) {
      for (int v : s.values) {
        if (v == 0) {
          w.put(0, 1);
        } else if (v == 2 || v == -2) {
          w.putcode(v > 0 ? "11" : "10");
        } else {
          // The fields and values before the bad one are already in w at this point.
          return false;
        }
      }
      continue;
    }
    // Each subframe starts again in state 0, whatever the last one ended in.
    int state = 0;
    for (int k = 0; k < 54;) {
      int run = 0;
      while (k + run < 54 && s.values[static_cast<size_t>(k + run)] == 0) ++run;
      if (run >= 7) {
        // A subframe of 54 zeros gives n = 47. Shorter runs than 7 go out as single zero codes.
        const int n = run > 70 ? 63 : run - 7;
        frame_write_zero_run(w, state, n);
        state = 0;
        k += n + 7;
        continue;
      }
      state = frame_write_code(w, state, s.values[static_cast<size_t>(k)]);
      ++k;
    }
  }
  return true;
}

void frame_sample_frames(BitWriter& w, int frames, uint32_t seed, int threshold) {
  uint32_t r = seed * 2654435761u + 12345u;
  auto next = [&r](int range) {
    r = r * 1664525u + 1013904223u;
    return static_cast<int>((r >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < frames; ++i) {
    FrameFields f;
    const bool ternary = i % 5 == 4;
    // With threshold 32 this draws 32..39 for ternary frames and 16..27 for coded ones.
    f.coef[0] = ternary ? std::max(threshold, 32) + next(8) : std::min(threshold, 32) / 2 + next(12);
    for (int c = 1; c < 4; ++c) f.coef[c] = 24 + next(17);
    for (int c = 4; c < 12; ++c) f.coef[c] = 12 + next(9);
    for (FrameSubframeFields& s : f.sub) {
      s.lag = next(256);
      s.pitchgain = next(10);
      s.gain = 16 + next(20);
      s.phase = next(2);
      s.fill = next(2);
      for (int& v : s.values) {
        const int d = next(10);
        if (ternary) {
          v = d < 6 ? 0 : (d < 8 ? -2 : 2);
        } else {
          v = d < 5 ? 0 : next(7) - 3;
        }
      }
    }
    frame_write(w, f, threshold);
  }
}

std::vector<uint8_t> frame_sample_stream(int frames, uint32_t seed) {
  BitWriter w;
  const FrameHeaderFields h{0, 3, 20};
  frame_write_header(w, h);
  frame_sample_frames(w, frames, seed, 32 - h.v);
  return w.bytes();
}

std::array<uint8_t, 14> vox_frame(int pitch, int gain, const std::array<int, 10>& k) {
  std::array<uint8_t, 14> f{};
  f[0] = static_cast<uint8_t>(pitch & 0xFF);
  f[1] = static_cast<uint8_t>((pitch >> 8) & 0xFF);
  f[2] = static_cast<uint8_t>(gain);
  // Byte 13 is not written and stays 0.
  for (int i = 0; i < 10; ++i) f[static_cast<size_t>(3 + i)] = static_cast<uint8_t>(static_cast<int8_t>(k[static_cast<size_t>(i)]));
  return f;
}

}  // namespace tools
