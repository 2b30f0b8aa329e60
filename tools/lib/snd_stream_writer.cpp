/*
 * Builds sound-stream files in memory and composes the sample songs from them. Each writing method
 * of StreamWriter appends to one byte vector, so the order of calls is the order in the file: the
 * header, then the data chunks, then the end. All but append pass through chunk, which frames a
 * payload with its tag and size; append adds bytes as they are. The song functions each drive a
 * local writer and return its bytes, which song_archive packs under their names.
 */
#include "tools/lib/snd_stream_writer.h"
#include "tools/lib/save_bytes.h"

#include "tools/lib/big_writer.h"
#include "tools/lib/snd_codec_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace tools {

namespace {
// Low byte first, the opposite of the values param writes.
void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A parameter chunk of the bank grammar: tag, length, big-endian value.
void param(std::vector<uint8_t>* out, int tag, int32_t value, int width) {
  out->push_back(static_cast<uint8_t>(tag));
  out->push_back(static_cast<uint8_t>(width));
  // Bytes above the width are dropped, so a 2-byte rate must stay below 65536. Rate 22050 (0x5622)
  // under tag 132 becomes 132, 2, 0x56, 0x22.
  for (int i = width - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}
}  // namespace

// The first letter lands in the lowest byte, so put32 writes the four letters in reading order.
// The step through uint8_t keeps a negative char from setting the higher bytes.
uint32_t stream_tag(const char name[5]) {
  return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
         uint32_t(uint8_t(name[3])) << 24;
}

void StreamWriter::chunk(uint32_t tag, const std::vector<uint8_t>& payload) {
  put32(&bytes_, tag);
  // The size counts the chunk's own 8-byte head: the empty end chunk has size 8.
  put32(&bytes_, static_cast<uint32_t>(payload.size() + 8));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void StreamWriter::header(const StreamHeaderSpec& s) {
  std::vector<uint8_t> p = {0, 0, 0, 0};   // 4-byte entry head
  param(&p, 132, s.rate, 2);
  param(&p, 130, s.channels, 1);
  param(&p, 129, s.bits, 1);
  param(&p, 131, s.compression, 1);
  param(&p, 133, s.total, 4);
  if (s.split) {
    param(&p, 128, 1, 1);
    param(&p, 160, s.code, 1);
  }
  // The length is a single byte, so a payload here may hold at most 255 bytes.
  for (const auto& [tag, payload] : s.extra) {
    p.push_back(static_cast<uint8_t>(tag));
    p.push_back(static_cast<uint8_t>(payload.size()));
    p.insert(p.end(), payload.begin(), payload.end());
  }
  // Closes the parameter list; it has no length or value after it.
  p.push_back(255);
  chunk(stream_tag("SCHl"), p);
}

void StreamWriter::count(uint32_t value) {
  std::vector<uint8_t> p;
  put32(&p, value);
  chunk(stream_tag("SCCl"), p);
}

void StreamWriter::data(uint32_t frames, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> p;
  put32(&p, frames);
  p.insert(p.end(), payload.begin(), payload.end());
  chunk(stream_tag("SCDl"), p);
}

void StreamWriter::pcm(const std::vector<int16_t>& in, int32_t channels, bool split) {
  // Frames per channel: channels must not be zero, and the input should hold whole frames.
  const size_t n = in.size() / static_cast<size_t>(channels);
  std::vector<uint8_t> p;
  if (split) {
    // Offsets count from the first byte after the table: two channels of 100 frames give 0 and
    // 200.
    for (int32_t c = 0; c < channels; ++c) put32(&p, static_cast<uint32_t>(c * n * 2));
    for (int32_t c = 0; c < channels; ++c)
      for (size_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(in[i * channels + c]);
        p.push_back(static_cast<uint8_t>(v));
        p.push_back(static_cast<uint8_t>(v >> 8));
      }
  } else {
    for (int16_t s : in) {
      p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
      p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  }
  data(static_cast<uint32_t>(n), p);
}

void StreamWriter::end() { chunk(stream_tag("SCEl"), {}); }

void StreamWriter::append(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

bool StreamWriter::save(const std::string& path) const {
  return TOOLS_savebytes(path, bytes_);
}

std::vector<uint8_t> frame_song(int32_t rate, int32_t chunks, int32_t frames, uint32_t seed) {
  StreamWriter w;
  StreamHeaderSpec h;
  h.rate = rate;
  h.compression = 9;
  h.total = chunks * frames * 432;
  w.header(h);
  for (int32_t c = 0; c < chunks; ++c) {
    BitWriter bits;
    if (c == 0) frame_write_header(bits, FrameHeaderFields{0, 3, 20});
    // Each chunk gets its own seed, so the chunks of a song do not repeat the same input.
    frame_sample_frames(bits, frames, seed + static_cast<uint32_t>(c), 32);
    std::vector<uint8_t> payload = {static_cast<uint8_t>(c == 0 ? 1 : 0)};
    const std::vector<uint8_t> b = bits.bytes();
    payload.insert(payload.end(), b.begin(), b.end());
    w.data(static_cast<uint32_t>(frames * 432), payload);
  }
  w.end();
  return w.bytes();
}

std::vector<uint8_t> tune_song(int32_t seconds, uint32_t seed) {
  constexpr int32_t kRate = kTuneSongRate, kChunk = kRate / 4, kNote = kRate / 4;
  // A pentatonic scale over two octaves from A3 (Hz).
  constexpr double kScale[] = {220.0, 246.94, 277.18, 329.63, 369.99, 440.0, 493.88, 554.37, 659.26, 739.99};
  constexpr double kTwoPi = 6.283185307179586;
  // Zero or negative seconds still give a one-second tune.
  const int32_t total = std::max(seconds, 1) * kRate;
  std::vector<double> melody, bass;
  // Unsigned arithmetic wraps, so a seed gives the same tune on every run.
  uint32_t r = seed * 2654435761u + 7u;
  int32_t step = 5;
  for (int32_t n = 0; n * kNote < total; ++n) {
    r = r * 1664525u + 1013904223u;
    // The melody moves at most two scale steps a note, starting from 440 Hz, and is held at the
    // ends of the scale.
    step = std::clamp(step + int32_t((r >> 16) % 5) - 2, 0, int32_t(std::size(kScale)) - 1);
    melody.push_back(kScale[step]);
    // One bass note for four melody notes, an octave below one of the three lowest scale notes:
    // 110, 123.47 or 138.59 Hz.
    if (n % 4 == 0) bass.push_back(kScale[(r >> 8) % 3] / 2);
  }
  StreamWriter w;
  StreamHeaderSpec h;
  h.rate = kRate;
  h.total = total;
  w.header(h);
  std::vector<int16_t> chunk;
  for (int32_t i = 0; i < total; ++i) {
    const int32_t n = i / kNote, bar = i / (4 * kNote);
    // Time restarts with each note and each bar, so every sine begins at zero together with its
    // envelope.
    const double t = double(i % kNote) / kRate, tb = double(i % (4 * kNote)) / kRate;
    // The last factor fades the note in over 2.5 ms, which softens the click of a sudden start.
    const double lead = std::sin(kTwoPi * melody[size_t(n)] * t) * std::exp(-6.0 * t) * std::min(1.0, t * 400);
    const double low = std::sin(kTwoPi * bass[size_t(bar)] * tb) * std::exp(-1.5 * tb) * std::min(1.0, tb * 400);
    // The two peaks add up to at most 15000, well inside 16 bits.
    chunk.push_back(int16_t(std::lround(9000.0 * lead + 6000.0 * low)));
    // The second condition writes out whatever remains at the end, even if it is shorter than a
    // chunk.
    if (int32_t(chunk.size()) == kChunk || i + 1 == total) {
      w.pcm(chunk, 1, false);
      chunk.clear();
    }
  }
  w.end();
  return w.bytes();
}

// A frame song uses its seed plus the chunk number, so the seeds are spaced to keep chunks of
// different songs apart: the first uses 1 to 3, the second 9 and 10.
std::vector<uint8_t> song_archive() {
  // The frontend's music choice offers the songs whose names begin with
  // "game" (in any case): the third and fifth, the CD player's, are tunes
  // long enough for its length and time to mean something.
  return big_write(2, {{"Sample Band - Opening.asf", frame_song(22050, 3, 4, 1)},
                       {"Sample Band - Win Lap.asf", frame_song(22050, 2, 3, 9)},
                       {"game-Grid Walk-Sample Band.asf", tune_song(20, 17)},
                       {"menu-Lobby-Sample Band.asf", frame_song(22050, 2, 2, 25)},
                       {"GAME-Last Lap-Sample Band.asf", tune_song(24, 33)},
                       {"menu-Pit Wall-Sample Band.asf", frame_song(22050, 2, 2, 41)},
                       {"win-Flag Fall-Sample Band.asf", frame_song(22050, 2, 3, 49)},
                       {"lose-Long Road-Sample Band.asf", frame_song(22050, 2, 3, 57)}});
}

}  // namespace tools
