// A small encoder of ".mad" movies (decoder: kiln/cmn/video.h) and the
// reader kilntool and the tests use.
//
// A movie is a stream of chunks {tag (4 bytes in file order), size (u32 LE,
// these 8 bytes included)}.  Video chunks ("MADk" key frame, "MADm"
// predicted reference frame, "MADe" disposable predicted frame) hold:
// bytes 12-15 the frame duration in ms as unsigned 16.16, 16-17 width, 18-19
// height, 21 the quantiser scale, and the coded macroblocks from byte 24.
// Chunks whose tag starts "SC" are sound; every other chunk is skipped.
//
//   MadMovie m(32, 16, 8);                        // 32 x 16, scale 8
//   m.Key(frame);                                 // coefficients
//   m.Predicted(MadPredict::All(0, 0, 0));        // a copy of the last frame
//   m.Sound({1, 2, 3});
//   std::vector<uint8_t> bytes = m.Build();
//
// Frames are frame buffers of packed 7-bit YUV pairs (width / 2 words a
// row).  The encoder's own decoded result is kept, so predicted frames
// predict from exactly what the decoder will hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

// Bits of a frame's macroblock data: 16-bit little-endian words filled
// from their top bit.
class MadBits {
 public:
  void Put(uint32_t value, int bits);
  void SmallValue(int32_t v);  // -16 .. 16
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint16_t> words_;
  int used_ = 16;  // bits used in the last word
};

// How a predicted frame codes each macroblock.
struct MadPredict {
  int kind = 0;       // 0 all predicted ("1"), 1 masked ("01" + mask), 2 all coded ("00")
  uint32_t mask = 0;  // kind 1: predicted blocks (bit 0 luma top-left .. 5 Cr)
  int32_t mx = 0, my = 0;
  int32_t d = 0;      // correction of every predicted block
  static MadPredict All(int32_t mx, int32_t my, int32_t d) { return {0, 0x3f, mx, my, d}; }
  static MadPredict Masked(uint32_t mask, int32_t mx, int32_t my, int32_t d) { return {1, mask, mx, my, d}; }
  static MadPredict Coded() { return {2, 0, 0, 0, 0}; }
};

class MadMovie {
 public:
  MadMovie(int32_t width, int32_t height, int32_t scale, uint32_t durationFixed = 66u << 16);
  // A key frame of `frame`; dcOnly codes every block by its mean alone.
  void Key(const std::vector<uint32_t>& frame, bool dcOnly = false);
  // A predicted frame: `target` gives the coded blocks' content.
  void Predicted(const MadPredict& how, const std::vector<uint32_t>& target = {}, bool disposable = false);
  void Sound(const std::vector<uint8_t>& bytes);
  // A chunk of any tag (tests: skipped chunks).
  void Raw(const char tag[4], const std::vector<uint8_t>& body);
  // Whole chunks as they are (a sound stream's chunks).
  void Chunks(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  std::vector<uint8_t> Build() const { return bytes_; }
  // The frame the decoder holds after the last reference frame.
  const std::vector<uint32_t>& Reference() const { return reference_; }

 private:
  void Chunk(const char tag[4], const std::vector<uint8_t>& data);
  int32_t w_, h_, scale_;
  uint32_t duration_;
  std::vector<uint32_t> reference_;
  std::vector<uint8_t> bytes_;
};

// A flat frame of one pair word, and a frame with a gradient and edges.
std::vector<uint32_t> MadFlatFrame(int32_t width, int32_t height, uint32_t pair);
std::vector<uint32_t> MadPatternFrame(int32_t width, int32_t height, int32_t seed);

// The reader: every video frame of a movie decoded in order.
struct MadFrames {
  int32_t width = 0, height = 0;
  uint32_t duration = 0;
  std::vector<std::vector<uint32_t>> frames;  // shown frames, disposable ones included
  int32_t soundChunks = 0, skippedChunks = 0;
};
// False (reported) for a damaged container: a chunk running past the end,
// a video chunk too short, a size that is not a multiple of 16 or too big,
// frame sizes that change, or no video chunk at all.  Frames decoded before
// the fault are kept.
bool MadDecode(const std::vector<uint8_t>& bytes, MadFrames* out);
// The sample movie (64 x 32: key, predicted, masked, disposable, sound),
// the fuzz seed and kilntool's test file.
std::vector<uint8_t> MadSampleMovie();
// The start-up movies of the movie directory (install path 35):
// "brandintro-av.mad" (24 frames: the game's name rising out of the dark)
// and "inPC-av.mad" (48 frames: a car driving in along a road, the name
// coming up over it), both 320 x 240 (doubled, they fill the 640 x 480
// window) at 1000 / 15 ms a frame with key,
// predicted and disposable frames and a 22050 Hz sound stream ("SCHl" ..
// "SCEl") between the frames.
// The same pictures drawn at another size (multiples of 16; tests show
// the main one at 160 x 96 in a movie page).
constexpr int32_t kMadStartupWidth = 320, kMadStartupHeight = 240;
std::vector<uint8_t> MadStartupMovie(bool brand, int32_t width = kMadStartupWidth,
                                     int32_t height = kMadStartupHeight);
// Writes both into dir; false when a file cannot be written.
bool MadWriteStartupMovies(const std::string& dir);
// Damaged variants of the sample: truncations, bad sizes, corrupt bits.
std::vector<std::vector<uint8_t>> MadDamagedMovies();

// A frame as ARGB words through the software conversion (type 0, 32 bits).
std::vector<uint32_t> MadFrameToArgb(const std::vector<uint32_t>& frame, int32_t width, int32_t height);

// kilntool mad FILE [N out.tga]: lists the chunks and frames, or writes frame
// N as a TGA.
int KILNTOOL_mad(int argc, char** argv, FILE* out);
int MAD_fuzz(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MAD_seeds();

}  // namespace tools
