/*
 * Encodes, decodes and paints small movies made of tagged chunks. MadMovie cuts a frame into 16 x
 * 16 macroblocks, codes their six 8 x 8 blocks into MadBits and wraps the bits in a chunk; it then
 * decodes its own output, so that the next predicted frame builds on the picture a player will
 * have. MadDecode walks the chunks of a finished movie and uses the same frame decoder. The
 * quantiser factors are state inside the video library, so VIDEO_setquant has to run before a
 * frame is coded or decoded. The start-up movies are drawn on a Canvas and go through the same
 * encoder.
 */
#include "tools/lib/mad_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/video.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/snd_stream_writer.h"

namespace tools {

// ---- Bits ---------------------------------------------------------------------------

void MadBits::Put(uint32_t value, int bits) {
  // Bits go in from the highest of the given count down, and each 16-bit word is filled from its
  // top bit. Putting 0b10 with length 2 into a fresh word makes it 0x8000. Bits of value above the
  // count are ignored.
  for (int i = bits - 1; i >= 0; --i) {
    if (used_ == 16) {
      words_.push_back(0);
      used_ = 0;
    }
    words_.back() = static_cast<uint16_t>(words_.back() | ((value >> i) & 1) << (15 - used_));
    ++used_;
  }
}

// Zero takes one bit; other values take a two-bit prefix and four bits, covering 1 to 16 and -16
// to -1. So 3 becomes 10 0010 and -2 becomes 11 1110. A value outside that range loses its upper
// bits: 17 would be written like 1.
void MadBits::SmallValue(int32_t v) {
  if (v == 0) {
    Put(0, 1);
  } else if (v > 0) {
    Put(0b10, 2);
    Put(static_cast<uint32_t>(v - 1), 4);
  } else {
    Put(0b11, 2);
    Put(static_cast<uint32_t>(v + 16), 4);
  }
}

std::vector<uint8_t> MadBits::Bytes() const {
  std::vector<uint8_t> out;
  for (uint16_t w : words_) {
    // Words are stored low byte first although their bits fill from the top, so the earliest bits
    // of the stream sit in the second byte.
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  // A few words of zeros after the data, as the decoder reads ahead.
  out.resize(out.size() + 4, 0);
  return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The block's samples (signed, raster order) of block b of a macroblock.
void block_samples(const std::vector<uint32_t>& f, int32_t w, int32_t mbx, int32_t mby, int b, int32_t s[64]) {
  // One 32-bit word covers two neighbouring pixels: left luma in the top byte, right luma next,
  // then one shared byte for each of the two colour parts. A row is therefore w / 2 words.
  const int32_t pairs = w / 2;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      uint32_t v;
      if (b < 4) {
        // Blocks 0 to 3 are the luma quarters of the macroblock: bit 0 of b picks the right half,
        // bit 1 the lower half.
        const int32_t X = mbx * 16 + (b & 1) * 8 + c, Y = mby * 16 + (b >> 1) * 8 + r;
        const uint32_t word = f[static_cast<size_t>(Y) * pairs + X / 2];
        v = (X & 1) ? (word >> 16) & 255 : word >> 24;
      } else {
        // Blocks 4 and 5 are the colour parts. One word per two pixels already halves them across;
        // taking every second row halves them downwards, and the odd rows' colour is not used.
        const uint32_t word = f[static_cast<size_t>(mby * 16 + 2 * r) * pairs + mbx * 8 + c];
        v = b == 4 ? (word >> 8) & 255 : word & 255;
      }
      // Moves the middle of the 0 to 127 range to zero, so the grey value 0x40 becomes 0.
      s[r * 8 + c] = static_cast<int32_t>(v) - 64;
    }
}

void put_code(MadBits& bits, int run, int level) {
  int32_t count = 0;
  const VideoCode* codes = VIDEO_codetable(&count);
  const int mag = level < 0 ? -level : level;
  // The table holds magnitudes without sign, so a match is followed by one sign bit. Pairs not in
  // the table fall through to the longer form below.
  for (int32_t i = 0; i < count; ++i) {
    if (codes[i].run == run && codes[i].level == mag) {
      bits.Put(codes[i].bits, codes[i].length);
      bits.Put(level < 0 ? 1 : 0, 1);
      return;
    }
  }
  // The long form is a six-bit prefix, the level as ten bits in two's complement and the run in
  // six bits, hence the limit of 511 either way. Level -3 after a run of 2 gives 0x3FD << 6 | 2 =
  // 0xFF42.
  const int32_t l = level < -511 ? -511 : level > 511 ? 511 : level;
  bits.Put(0b000001, 6);
  bits.Put((static_cast<uint32_t>(l) & 0x3FF) << 6 | static_cast<uint32_t>(run & 63), 16);
}

void encode_block(MadBits& bits, const int32_t s[64], bool dcOnly) {
  double mean = 0;
  bool flat = true;
  for (int i = 0; i < 64; ++i) {
    mean += s[i];
    flat &= s[i] == s[0];
  }
  mean /= 64;
  // The first value of a block is twice its mean in eight signed bits, so a mean of 10 is written
  // as 20. Samples of 0 to 127, centred on 64, give -128 to 126; the clamp catches brighter ones.
  int32_t dc = static_cast<int32_t>(std::lround(2 * mean));
  dc = dc < -128 ? -128 : dc > 127 ? 127 : dc;
  bits.Put(static_cast<uint32_t>(dc) & 255, 8);
  // A flat block has no detail beyond its mean, so the transform below would yield only zeros.
  if (!(dcOnly || flat)) {
    // Y(u, v) of the target; the decoder makes Y = level x f x r_u x r_v.
    int levels[64] = {};
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        if (!u && !v) continue;
        double y = 0;
        // Plain cosine transform: u counts waves across the columns and v waves down the rows. The
        // position 8 * u + v used below therefore holds the horizontal frequency in its upper
        // three bits.
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            y += s[r * 8 + c] * std::cos((2 * c + 1) * u * kPi / 16) * std::cos((2 * r + 1) * v * kPi / 16);
        // Normalises the sums, with an eighth for frequency 0 and a quarter for the others in each
        // direction, and scales to 16.16 fixed point.
        y *= 65536.0 / ((u ? 4 : 8) * (v ? 4 : 8));
        const double ru = u ? 2 * std::cos(u * kPi / 16) : 1, rv = v ? 2 * std::cos(v * kPi / 16) : 1;
        const int p = 8 * u + v;
        const double f = VIDEO_quantfactor(p);
        // Dividing by the factors the decoder will multiply by leaves the level to store. A factor
        // of 0 gives level 0 instead of a division by zero.
        levels[p] = f > 0 ? static_cast<int>(std::lround(y / (f * ru * rv))) : 0;
      }
    int run = 0;
    // Starts at 1 because position 0 went out as the mean. Each nonzero level is written with the
    // count of zeros before it in scan order; zeros after the last one are not written.
    for (int n = 1; n < 64; ++n) {
      const int level = levels[VIDEO_scanposition(n)];
      if (!level) {
        ++run;
        continue;
      }
      put_code(bits, run, level);
      run = 0;
    }
  }
  // End-of-block code, needed after a mean-only block too, since the next block's bits follow
  // directly.
  bits.Put(0b10, 2);
}

void put_le(std::vector<uint8_t>& v, uint32_t x, int n) {
  // Little-endian, the lowest n bytes: 24 in four bytes is 18 00 00 00.
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Decodes one frame's data with the library decoder.
void decode_frame(const uint8_t* data, size_t size, bool inter, int32_t scale, int32_t w, int32_t h,
                  const std::vector<uint32_t>& previous, std::vector<uint32_t>* out) {
  // Starts from mid grey, 0x40 in each byte, so a pixel the decoder leaves alone has a defined
  // value.
  out->assign(static_cast<size_t>(w) * h / 2, 0x40404040u);
  VIDEO_setquant(data, size, inter ? 1 : 0, scale);
  // Macroblocks carry no position in the bits, so this order has to match the encoder's: left to
  // right, then down. Width and height should be multiples of 16, as a remainder would be neither
  // coded nor decoded.
  for (int32_t my = 0; my < h / 16; ++my)
    for (int32_t mx = 0; mx < w / 16; ++mx)
      VIDEO_decodemacroblock(previous.empty() ? nullptr : previous.data(), out->data(), w, h, mx, my);
}

}  // namespace

// ---- Movie ----------------------------------------------------------------------------

MadMovie::MadMovie(int32_t width, int32_t height, int32_t scale, uint32_t durationFixed)
    : w_(width), h_(height), scale_(scale), duration_(durationFixed) {}

// Writes a 24-byte header and the data. The size at byte 4 counts the header too, the duration is
// at 12, width at 16, height at 18 and scale at 21; MadDecode reads these same places.
void MadMovie::Chunk(const char tag[4], const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c(tag, tag + 4);
  put_le(c, static_cast<uint32_t>(24 + data.size()), 4);
  put_le(c, 0, 4);
  put_le(c, duration_, 4);
  put_le(c, static_cast<uint32_t>(w_), 2);
  put_le(c, static_cast<uint32_t>(h_), 2);
  c.push_back(0);
  c.push_back(static_cast<uint8_t>(scale_));
  c.push_back(0);
  c.push_back(0);
  c.insert(c.end(), data.begin(), data.end());
  bytes_.insert(bytes_.end(), c.begin(), c.end());
}

void MadMovie::Key(const std::vector<uint32_t>& frame, bool dcOnly) {
  VIDEO_setquant(nullptr, 0, 0, scale_);  // the factors the encoder divides by
  MadBits bits;
  for (int32_t my = 0; my < h_ / 16; ++my)
    for (int32_t mx = 0; mx < w_ / 16; ++mx)
      for (int b = 0; b < 6; ++b) {
        int32_t s[64];
        block_samples(frame, w_, mx, my, b, s);
        encode_block(bits, s, dcOnly);
      }
  const std::vector<uint8_t> data = bits.Bytes();
  Chunk("MADk", data);
  // The reference is the decoded picture, not the input. Coding loses detail, and predicting from
  // the exact input would let encoder and player drift apart.
  decode_frame(data.data(), data.size(), false, scale_, w_, h_, {}, &reference_);
}

// Applies one prediction setting to the whole frame. Kind 0 predicts all six blocks of a
// macroblock, kind 1 those in the mask, and the remaining kind none. Blocks that are not predicted
// are coded in full from target, or from the current reference when target is empty.
void MadMovie::Predicted(const MadPredict& how, const std::vector<uint32_t>& target, bool disposable) {
  // Loads the factors for predicted frames, the 1 being the inter flag, before any block is
  // quantised with them.
  VIDEO_setquant(nullptr, 0, 1, scale_);
  const std::vector<uint32_t>& content = target.empty() ? reference_ : target;
  MadBits bits;
  for (int32_t my = 0; my < h_ / 16; ++my)
    for (int32_t mx = 0; mx < w_ / 16; ++mx) {
      uint32_t mask = 0;
      if (how.kind == 0) {
        bits.Put(1, 1);
        mask = 0x3f;
      } else if (how.kind == 1) {
        bits.Put(0b01, 2);
        bits.Put(how.mask & 0x3f, 6);
        mask = how.mask & 0x3f;
      } else {
        bits.Put(0b00, 2);
      }
      // The motion vector follows the mode bits just where some blocks may use it; a macroblock
      // coded whole has none.
      if (how.kind != 2) {
        bits.SmallValue(how.mx);
        bits.SmallValue(how.my);
      }
      for (int b = 0; b < 6; ++b) {
        if (mask & (1u << b)) {
          // A predicted block costs a single small number, so its content comes from the reference
          // and target has no say in it.
          bits.SmallValue(how.d);
        } else {
          int32_t s[64];
          block_samples(content, w_, mx, my, b, s);
          encode_block(bits, s, false);
        }
      }
    }
  const std::vector<uint8_t> data = bits.Bytes();
  Chunk(disposable ? "MADe" : "MADm", data);
  // A separate buffer is needed because decode_frame overwrites its output while still reading the
  // previous picture.
  std::vector<uint32_t> decoded;
  decode_frame(data.data(), data.size(), true, scale_, w_, h_, reference_, &decoded);
  // A disposable frame leaves the reference alone, so the frame after it predicts from the same
  // picture as it did.
  if (!disposable) reference_ = decoded;
}

void MadMovie::Sound(const std::vector<uint8_t>& body) { Raw("SCDl", body); }

// Appends a chunk with the short eight-byte header. The size includes those eight bytes, so a body
// of 4 is stored with size 12.
void MadMovie::Raw(const char tag[4], const std::vector<uint8_t>& body) {
  bytes_.insert(bytes_.end(), tag, tag + 4);
  put_le(bytes_, static_cast<uint32_t>(8 + body.size()), 4);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
}

std::vector<uint32_t> MadFlatFrame(int32_t width, int32_t height, uint32_t pair) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height / 2, pair);
}

std::vector<uint32_t> MadPatternFrame(int32_t width, int32_t height, int32_t seed) {
  std::vector<uint32_t> f(static_cast<size_t>(width) * height / 2);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t k = 0; k < width / 2; ++k) {
      auto luma = [&](int32_t x) {
        // A slope that repeats every 50 steps plus a checkerboard of 8-pixel squares. With a seed
        // of 0 or more the luma runs from 40 to at most 109. For seed 1, pixel (0, 0) is 40 + 7 =
        // 47 and pixel (8, 0) is 40 + 31 + 20 = 91.
        const int32_t v = 40 + (x * 3 + y * 2 + seed * 7) % 50 + ((x / 8 + y / 8) % 2) * 20;
        return static_cast<uint32_t>(v > 127 ? 127 : v);
      };
      const uint32_t cb = static_cast<uint32_t>(50 + (k + seed) % 30), cr = static_cast<uint32_t>(70 - (y / 2) % 25);
      f[static_cast<size_t>(y) * (width / 2) + k] = luma(2 * k) << 24 | luma(2 * k + 1) << 16 | cb << 8 | cr;
    }
  return f;
}

// ---- Reader ------------------------------------------------------------------------------

namespace {
// Decoded frames are all kept in memory, so this limits what a movie of many tiny chunks can make
// the decoder hold.
constexpr size_t kMaxFrames = 256;
}

// Clears out first, then adds frames as it goes. After a failure the frames decoded up to that
// point are still in out, which KILNTOOL_mad makes use of.
bool MadDecode(const std::vector<uint8_t>& bytes, MadFrames* out) {
  *out = MadFrames{};
  ByteReader in(bytes.data(), bytes.size());
  std::vector<uint32_t> reference;
  while (in.remaining() > 0) {
    const size_t at = in.pos();
    char tag[4];
    in.bytes(tag, 4);
    const uint32_t size = in.u32();
    // The test for size < 8 has to stand before size - 8, which is unsigned and would wrap to a
    // huge number.
    if (!in.ok() || size < 8 || size - 8 > in.remaining()) {
      KILN_ERROR("MadDecode - chunk at %zu runs past the end of the movie\n", at);
      return false;
    }
    const uint8_t* body = in.view(size - 8);
    if (tag[0] == 'S' && tag[1] == 'C') {
      ++out->soundChunks;
      continue;
    }
    // Chunks with other tags are counted and passed over, not treated as errors.
    if (std::memcmp(tag, "MAD", 3) != 0 || (tag[3] != 'k' && tag[3] != 'm' && tag[3] != 'e')) {
      ++out->skippedChunks;
      continue;
    }
    // Keeps size - 24 below from wrapping.
    if (size < 24) {
      KILN_ERROR("MadDecode - video chunk at %zu is %u bytes, below its 24-byte header\n", at, size);
      return false;
    }
    ByteReader head(body, size - 8);
    head.skip(4);
    const uint32_t duration = head.u32();
    const int32_t w = head.u16(), h = head.u16();
    head.skip(1);
    const int32_t scale = head.u8();
    // Frames are built from whole 16 x 16 macroblocks, and the upper limits are the library's own.
    if (w <= 0 || h <= 0 || w % 16 || h % 16 || w > VIDEO_MAXWIDTH || h > VIDEO_MAXHEIGHT) {
      KILN_ERROR("MadDecode - frame size %d x %d is not a multiple of 16 up to %d x %d\n", w, h, VIDEO_MAXWIDTH,
                 VIDEO_MAXHEIGHT);
      return false;
    }
    // The first video chunk fixes size and duration for the movie. Later chunks must agree on the
    // size, while their duration is not looked at.
    if (out->width == 0) {
      out->width = w;
      out->height = h;
      out->duration = duration;
    } else if (w != out->width || h != out->height) {
      KILN_ERROR("MadDecode - frame size changes from %d x %d to %d x %d\n", out->width, out->height, w, h);
      return false;
    }
    if (out->frames.size() >= kMaxFrames) {
      KILN_ERROR("MadDecode - more than %zu frames\n", kMaxFrames);
      return false;
    }
    const bool key = tag[3] == 'k';
    // A movie may open with a predicted frame; it then builds on plain grey.
    if (!key && reference.empty()) reference.assign(static_cast<size_t>(w) * h / 2, 0x40404040u);
    std::vector<uint32_t> frame;
    // The body starts after tag and size, so 16 more bytes reach the end of the 24-byte header. A
    // key frame gets an empty previous picture.
    decode_frame(body + 16, size - 24, !key, scale, w, h, key ? std::vector<uint32_t>{} : reference, &frame);
    // The copy has to be taken before the move below empties frame.
    if (tag[3] != 'e') reference = frame;
    out->frames.push_back(std::move(frame));
  }
  if (out->frames.empty()) {
    KILN_ERROR("MadDecode - no MAD chunks found\n");
    return false;
  }
  return true;
}

std::vector<uint8_t> MadSampleMovie() {
  // Small but varied: 64 x 32 is eight macroblocks, and the five frames include key, predicted and
  // disposable ones, with a sound chunk among them.
  MadMovie m(64, 32, 8);
  m.Key(MadPatternFrame(64, 32, 1));
  m.Sound({1, 2, 3, 4});
  m.Predicted(MadPredict::All(0, 0, 0));
  m.Predicted(MadPredict::Masked(0x05, -1, 1, 2), MadPatternFrame(64, 32, 2));
  m.Predicted(MadPredict::All(3, -2, -1), {}, true);
  m.Key(MadFlatFrame(64, 32, 0x50403F41u), true);
  return m.Build();
}

namespace {

// A picture in RGB the start-up movies are painted in, then packed as the
// movie's YUV pairs (the decoder's conversion reversed).
struct Canvas {
  int32_t w, h;
  std::vector<uint32_t> rgb;
  Canvas(int32_t width, int32_t height) : w(width), h(height), rgb(size_t(width) * height, 0) {}
  // The right and bottom edges are exclusive. Clipping to the canvas lets callers draw shapes that
  // are partly or wholly outside it.
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) rgb[size_t(y) * w + x] = c;
  }
  // Packs two pixels into one word, so the width has to be even. The top byte of a colour is
  // ignored.
  std::vector<uint32_t> Pairs() const {
    std::vector<uint32_t> f(size_t(w) * h / 2);
    auto luma = [](uint32_t c) {
      return 0.299 * double(c >> 16 & 0xFF) + 0.587 * double(c >> 8 & 0xFF) + 0.114 * double(c & 0xFF);
    };
    // Rounds and limits to seven bits, the range of the movie's samples.
    auto seven = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 127L)); };
    for (int32_t y = 0; y < h; ++y)
      for (int32_t k = 0; k < w / 2; ++k) {
        const uint32_t a = rgb[size_t(y) * w + 2 * k], b = rgb[size_t(y) * w + 2 * k + 1];
        const double ya = luma(a), yb = luma(b), ym = (ya + yb) / 2;
        const double bm = (double(a & 0xFF) + double(b & 0xFF)) / 2;
        const double rm = (double(a >> 16 & 0xFF) + double(b >> 16 & 0xFF)) / 2;
        // The divisors are the usual blue and red difference factors, doubled because the samples
        // have half the range. A grey pair has no difference, so both come to 63.5, rounded to 64.
        const uint32_t cb = seven(63.5 + (bm - ym) / (2 * 1.772)), cr = seven(63.5 + (rm - ym) / (2 * 1.402));
        // Luma is halved as well: white gives (255 - 1) / 2 = 127, and black gives -0.5, which
        // ends up as 0.
        f[size_t(y) * (w / 2) + k] = seven((ya - 1) / 2) << 24 | seven((yb - 1) / 2) << 16 | cb << 8 | cr;
      }
    return f;
  }
};

// The game's name in 5 x 7 letters.
constexpr const char* kTitle = "CORVANE";
// A letter is seven rows of five characters run together, so a new one needs exactly 35: Title
// reads row * 5 + col without a length check. Unknown letters come out blank.
const char* Glyph(char c) {
  switch (c) {
    case 'C': return " ### #   ##    #    #    #   # ### ";
    case 'O': return " ### #   ##   ##   ##   ##   # ### ";
    case 'R': return "#### #   ##   ##### #  # #   ##   #";
    case 'V': return "#   ##   ##   ##   ##   # # #   #  ";
    case 'A': return " ### #   ##   #######   ##   ##   #";
    case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
    case 'E': return "######    #    #### #    #    #####";
    default: return "                                   ";
  }
}
// The first `letters` letters of the name, each cell `cell` pixels, its
// left at x and top at y.
void Title(Canvas* c, int32_t x, int32_t y, int32_t cell, int32_t letters, uint32_t colour) {
  for (int32_t i = 0; i < letters && kTitle[i]; ++i) {
    const char* g = Glyph(kTitle[i]);
    for (int32_t row = 0; row < 7; ++row)
      for (int32_t col = 0; col < 5; ++col)
        if (g[row * 5 + col] == '#')
          c->Fill(x + i * 6 * cell + col * cell, y + row * cell, x + i * 6 * cell + (col + 1) * cell,
                  y + (row + 1) * cell, colour);
  }
}
// Seven letters take 7 x 6 - 1 = 41 cells, the gap after the last not counted. At 6 pixels a cell
// that is 246.
int32_t TitleWidth(int32_t cell) { return (int32_t(std::strlen(kTitle)) * 6 - 1) * cell; }

// A car seen from the side: body, cabin, windows and wheels, its nose at x,
// every length `k` times the 44-pixel car's.
void Car(Canvas* c, int32_t nose, int32_t ground, uint32_t paint, int32_t k) {
  const int32_t tail = nose - 44 * k;
  c->Fill(tail, ground - 14 * k, nose, ground - 5 * k, paint);
  c->Fill(tail + 10 * k, ground - 22 * k, nose - 12 * k, ground - 14 * k, paint);
  c->Fill(tail + 13 * k, ground - 20 * k, tail + 21 * k, ground - 14 * k, 0xFF9CC8E8u);
  c->Fill(tail + 23 * k, ground - 20 * k, nose - 15 * k, ground - 14 * k, 0xFF9CC8E8u);
  c->Fill(nose - 3 * k, ground - 12 * k, nose, ground - 9 * k, 0xFFFFF2A0u);  // a headlamp
  // The left edges of the two wheels. Each is nine units wide and reaches one unit below the
  // ground line.
  for (int32_t wheel : {tail + 6 * k, nose - 15 * k}) {
    c->Fill(wheel, ground - 7 * k, wheel + 9 * k, ground + 1 * k, 0xFF181818u);
    c->Fill(wheel + 3 * k, ground - 4 * k, wheel + 6 * k, ground - 2 * k, 0xFFB0B0B0u);
  }
}

// Frame i of the main start-up movie (320 x 240, doubled to fill the
// window): a car drives in along a road under an evening sky and stops; the
// name comes up letter by letter over it and brightens.
Canvas IntroFrame(int32_t w, int32_t h, int32_t i, int32_t frames) {
  Canvas c(w, h);
  // Lengths scale with k, which is 2 at a width of 320. The width has to be at least 160, since k
  // = 0 would make the lane loop below take a remainder by zero.
  const int32_t k = w / 160, horizon = h * 5 / 8, ground = h - 28 * k;
  for (int32_t y = 0; y < horizon; ++y) {
    // Blends from (40, 60, 150) at the top towards (220, 150, 90) at the horizon, one row at a
    // time.
    const int32_t t = y * 255 / horizon;
    c.Fill(0, y, w, y + 1, 0xFF000000u | uint32_t(40 + t * 180 / 255) << 16 | uint32_t(60 + t * 90 / 255) << 8 |
                               uint32_t(150 - t * 60 / 255));
  }
  c.Fill(0, horizon, w, h, 0xFF2E6B2Eu);                        // the fields
  c.Fill(0, ground - 10 * k, w, ground + 6 * k, 0xFF505458u);    // the road
  // The lane marks run towards the viewer's left while the car drives.
  const int32_t drive = std::min(i, frames / 2);
  // Starts at or left of the edge, so a mark slides out gradually. With k = 2 the shift is 12
  // pixels a frame and the spacing 48, so the pattern repeats every four frames.
  for (int32_t x = -(drive * 6 * k) % (24 * k); x < w; x += 24 * k)
    c.Fill(x, ground - 3 * k, x + 12 * k, ground - 1 * k, 0xFFF0F0F0u);
  // Runs from 8k to w / 2 + 22k, which is 16 to 204 at width 320. The car is 44k long, so it stops
  // centred. At the start its tail is off the canvas and Fill clips it.
  const int32_t nose = 8 * k + (w / 2 + 22 * k - 8 * k) * drive / (frames / 2);
  Car(&c, nose, ground - 1 * k, 0xFFC82020u, k);
  // Nothing before a third of the movie, then one more letter every two frames. With 48 frames the
  // first appears at frame 18 and the seventh at frame 30; the glow is full from frame 38.
  const int32_t letters = std::clamp((i - frames / 3) / 2, 0, 7);
  const int32_t glow = std::clamp((i - frames / 3) * 12, 0, 255);
  Title(&c, (w - TitleWidth(3 * k)) / 2, 8 * k, 3 * k, letters,
        0xFF000000u | uint32_t(200 + glow * 55 / 255) << 16 | uint32_t(170 + glow * 85 / 255) << 8 | 40u);
  return c;
}

// Frame i of the maker's movie (320 x 240): the name slides up out of the
// dark with a light sweeping across it and a red bar filling under it.
Canvas BrandFrame(int32_t w, int32_t h, int32_t i, int32_t frames) {
  Canvas c(w, h);
  c.Fill(0, 0, w, h, 0xFF101828u);
  const int32_t cell = std::max(1, w / 53);
  // At 320 x 240 a cell is 6 pixels and the name rises from y = 192 to y = 96 in the first half,
  // then rests.
  const int32_t y = h - 8 * cell - (h / 2 - 4 * cell) * std::min(i, frames / 2) / (frames / 2);
  Title(&c, (w - TitleWidth(cell)) / 2, y, cell, 7, 0xFFE0E0E8u);
  const int32_t sweep = -4 * cell + (w + 8 * cell) * i / frames;
  // Recolours just the pixels that differ from the background, so the light shows on the letters
  // alone. It has to come after Title and before the bar, which would otherwise be lit too.
  for (int32_t yy = 0; yy < h; ++yy)
    for (int32_t x = sweep; x < sweep + 3 * cell; ++x)
      if (x >= 0 && x < w && c.rgb[size_t(yy) * w + x] != 0xFF101828u) c.rgb[size_t(yy) * w + x] = 0xFFFFE070u;
  c.Fill(0, h - 2 * cell, w * (i + 1) / frames, h - cell, 0xFFC82020u);
  return c;
}

}  // namespace

std::vector<uint8_t> MadStartupMovie(bool brand, int32_t w, int32_t h) {
  const int32_t frames = brand ? 24 : 48;
  constexpr uint32_t kFifteenth = 0x42AAAA;  // 66.666 ms (15 a second) in 16.16
  // The rate divides evenly into 1470 samples a frame, so sound and picture keep the same length:
  // 48 frames make 70560 samples, or 3.2 seconds.
  constexpr int32_t kRate = 22050, kSamplesPerFrame = kRate / 15;
  MadMovie m(w, h, 6, kFifteenth);
  StreamWriter head;
  StreamHeaderSpec spec;
  spec.rate = kRate;
  spec.total = frames * kSamplesPerFrame;
  head.header(spec);
  // The sound header goes ahead of the first frame; the loop then adds one frame's sound after
  // each picture.
  m.Chunks(head.bytes());
  for (int32_t i = 0; i < frames; ++i) {
    // A key frame every eight; between them frames coded whole over the
    // last reference, every third a disposable one; the last frames still,
    // a copy of the reference.
    const Canvas c = brand ? BrandFrame(w, h, i, frames) : IntroFrame(w, h, i, frames);
    if (i % 8 == 0) m.Key(c.Pairs());
    else if (i >= frames - 4) m.Predicted(MadPredict::All(0, 0, 0));
    else m.Predicted(MadPredict::Coded(), c.Pairs(), i % 3 == 2);
    // A rising engine note.
    std::vector<int16_t> tone(kSamplesPerFrame);
    for (int32_t s = 0; s < kSamplesPerFrame; ++s) {
      // Time is counted from the start of the movie, so the wave carries on smoothly from one
      // chunk to the next.
      const double t = double(i * kSamplesPerFrame + s) / kRate;
      const double hz = (brand ? 220.0 : 90.0) + (brand ? 110.0 : 140.0) * t / (frames / 15.0);
      tone[static_cast<size_t>(s)] = static_cast<int16_t>(3000 * std::sin(2 * kPi * hz * t));
    }
    StreamWriter data;
    data.pcm(tone, 1);
    m.Chunks(data.bytes());
  }
  StreamWriter end;
  end.end();
  m.Chunks(end.bytes());
  return m.Build();
}

// Saves each movie under a temporary name and renames it once the stream is closed by the inner
// block. It stops at the first failure without a message, and a movie already renamed stays.
bool MadWriteStartupMovies(const std::string& dir) {
  for (bool brand : {true, false}) {
    const std::vector<uint8_t> bytes = MadStartupMovie(brand);
    const std::string path = dir + "/" + (brand ? "brandintro-av.mad" : "inPC-av.mad");
    const std::string temp = path + ".tmp";
    {
      std::ofstream o(temp, std::ios::binary | std::ios::trunc);
      o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!o) return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) return false;
  }
  return true;
}

std::vector<std::vector<uint8_t>> MadDamagedMovies() {
  const std::vector<uint8_t> good = MadSampleMovie();
  std::vector<std::vector<uint8_t>> out;
  // The cuts fall inside the size field, inside the first video chunk's data, halfway, and one
  // byte before the end.
  for (size_t cut : {size_t{5}, size_t{30}, good.size() / 2, good.size() - 1})
    out.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  // Changes one byte in a fresh copy, so the damages do not add up. The offsets used below lie in
  // the first chunk's header: size at 4 to 7, width at 16 and 17.
  auto poke = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    if (at < b.size()) b[at] = v;
    out.push_back(b);
  };
  poke(4, 0x07);   // chunk size below its header
  poke(7, 0x7F);   // chunk size past the end
  poke(16, 0x11);  // width not a multiple of 16
  poke(17, 0xFF);  // width far too big
  // Coded bits turned to noise: every code path of the block decoder.
  std::vector<uint8_t> noise = good;
  // A fixed start value gives the same noise on each run, so a failure can be repeated. The top
  // byte is used because the low bits of such a generator repeat quickly.
  uint32_t x = 12345;
  // Begins at 24 to leave the first header whole; otherwise the chunk would be refused before its
  // bits were read.
  for (size_t i = 24; i < 24 + (noise.size() - 24) / 3; ++i) {
    x = x * 1664525u + 1013904223u;
    noise[i] = static_cast<uint8_t>(x >> 24);
  }
  out.push_back(noise);
  std::vector<uint8_t> ones = good;
  for (size_t i = 24; i < 24 + 200 && i < ones.size(); ++i) ones[i] = 0xFF;
  out.push_back(ones);
  return out;
}

std::vector<uint32_t> MadFrameToArgb(const std::vector<uint32_t>& frame, int32_t width, int32_t height) {
  // Sets up the library's memory when pool 0 has no name yet, so the function also works in a
  // program that has not done so.
  if (!MEM_poolname(0)) MEM_initramsize(64u << 20);
  std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
  DrawWindow* win = WINDOW_new(width, height, 32, 0);
  if (!win) return argb;
  // Drawing goes to the library's current window, so the caller's is saved here and put back
  // before the temporary one is destroyed.
  DrawWindow saved = CurrentWindow;
  WINDOW_set(win);
  VIDEO_blityuv(0, 0, frame.data(), width, height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      argb[static_cast<size_t>(y) * width + x] = 0xFF000000u | WINDOW_getpixel(x, y);
  CurrentWindow = saved;
  WINDOW_kill(win);
  return argb;
}

// The arguments begin with the movie's name, not the program's. Returns 2 for wrong usage, 1 for a
// failure and 0 for success.
int KILNTOOL_mad(int argc, char** argv, FILE* out) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: kilntool mad FILE [N out.tga]\n");
    return 2;
  }
  std::ifstream f(argv[0], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "mad: cannot read %s\n", argv[0]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  MadFrames m;
  // A failed decode does not end the tool: the summary or a frame from before the damage can still
  // be had, and the exit code is then 1.
  const bool ok = MadDecode(bytes, &m);
  // A frame number without an output name also ends up here and just prints the summary.
  if (argc < 3) {
    std::fprintf(out, "%s: %d x %d, %.3f ms a frame, %zu frames, %d sound chunks, %d skipped\n", argv[0], m.width,
                 m.height, m.duration / 65536.0, m.frames.size(), m.soundChunks, m.skippedChunks);
    return ok ? 0 : 1;
  }
  // Text that is not a number reads as 0 and picks the first frame.
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n < 0 || static_cast<size_t>(n) >= m.frames.size()) {
    std::fprintf(stderr, "mad: no frame %ld (%zu frames)\n", n, m.frames.size());
    return 1;
  }
  const std::vector<uint32_t> argb = MadFrameToArgb(m.frames[static_cast<size_t>(n)], m.width, m.height);
  const std::vector<uint8_t> tga = fsh_tga_from_argb(argb, m.width, m.height);
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
  if (!o) {
    std::fprintf(stderr, "mad: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "frame %ld of %s -> %s\n", n, argv[0], argv[2]);
  return ok ? 0 : 1;
}

// Returns 1 when the bytes decode as a movie and 0 when they are refused.
int MAD_fuzz(const uint8_t* data, size_t size) {
  MadFrames m;
  return MadDecode(std::vector<uint8_t>(data, data + size), &m) ? 1 : 0;
}

std::vector<std::vector<uint8_t>> MAD_seeds() {
  std::vector<std::vector<uint8_t>> seeds = {MadSampleMovie()};
  return seeds;
}

}  // namespace tools
