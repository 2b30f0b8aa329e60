// Writer of sound-stream files: tagged chunks ("SCHl" header, "SCCl" count,
// "SCDl" data, "SCEl" end) that a KILN stream reads and the sound library's
// streams play.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct StreamHeaderSpec {
  int32_t rate = 22050;
  int32_t channels = 1;
  int32_t bits = 16;
  int32_t compression = 0;   // 0 PCM, 7 ADPCM, 9 compressed frames
  int32_t total = 0;         // sample frames of the request
  bool split = false;        // data chunks store channels one after another
  int32_t code = 0;          // format code, written when split
  std::vector<std::pair<int, std::vector<uint8_t>>> extra;   // further tags
};

class StreamWriter {
 public:
  void header(const StreamHeaderSpec& spec);
  void count(uint32_t value);
  // 16-bit PCM data chunk from interleaved samples; with `split` the
  // channels are stored one after another behind an offset table.
  void pcm(const std::vector<int16_t>& interleaved, int32_t channels, bool split = false);
  // A data chunk of `frames` frames with the payload as given.
  void data(uint32_t frames, const std::vector<uint8_t>& payload);
  void chunk(uint32_t tag, const std::vector<uint8_t>& payload);
  void end();
  void append(const std::vector<uint8_t>& bytes);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool save(const std::string& path) const;   // temporary name, then renamed

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t stream_tag(const char name[5]);

// A song: one request of mono frame-codec data at `rate`, `chunks` data
// chunks of `frames` codec frames (432 samples each).  The first chunk
// starts the codec stream (flag byte 1, then the stream header); the
// others continue it (flag byte 0) from a fresh byte.
std::vector<uint8_t> frame_song(int32_t rate, int32_t chunks, int32_t frames, uint32_t seed);
// The rate of a tune song: 16-bit mono at 17400 Hz is 34.8 bytes a
// millisecond, the rate the music layer takes a song's length from its size
// at (size x 10 / 348 ms), so the length it shows is the time it plays.
constexpr int32_t kTuneSongRate = 17400;
// A short tune: one request of 16-bit mono PCM at kTuneSongRate, `seconds`
// long, in data chunks of a quarter second: a melody of plucked notes (four
// a second, on a pentatonic scale the seed walks) over a bass note each
// bar.
std::vector<uint8_t> tune_song(int32_t seconds, uint32_t seed);
// A song archive: a BIG archive (kind 2) of eight songs named
// "Sample Band - Opening.asf" (3 chunks of 4 frames), "Sample Band - Win
// Lap.asf" (2 of 3), "game-Grid Walk-Sample Band.asf" (a 20 s tune),
// "menu-Lobby-Sample Band.asf" (2 of 2), "GAME-Last Lap-Sample Band.asf"
// (a 24 s tune), "menu-Pit Wall-Sample Band.asf" (2 of 2), "win-Flag
// Fall-Sample Band.asf" and "lose-Long Road-Sample Band.asf" (2 of 3): the
// frontend's play list offers the two "game" ones, the menus shuffle the
// two "menu" ones, and a race's end plays the "win" or the "lose" one.
std::vector<uint8_t> song_archive();

}  // namespace tools
