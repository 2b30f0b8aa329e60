// The frontend's shape sheets and sample art; see fe_art.h.
#include "tools/lib/fe_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/font_builtin.h"
#include "tools/lib/embedded_files.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

// Shifts 24, 16, 8 and 0 pick alpha, red, green and blue.
uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }
// An 8-bit channel cut to `bits` and widened back by repeating its bits.
uint32_t Widen(uint32_t v, int bits) {
  // Needs bits of 1 to 8; with 0 the loop below would not end, which is why FEArt_Decoded handles
  // a missing alpha itself.
  const uint32_t cut = v >> (8 - bits);
  uint32_t out = 0;
  int have = 0;
  // Appends whole copies until at least 8 bits are there; the return then drops the surplus low
  // bits. With 5 bits, 0xB4 is cut to 10110, doubled to 1011010110 and shifted by 2 to 0xB5. Zero
  // stays 0 and 0xFF stays 0xFF.
  for (; have < 8; have += bits) out = (out << bits) | cut;
  return (out >> (have - 8)) & 0xFF;
}

// Joins the top bits of each channel, alpha highest and blue lowest; a = 0 leaves alpha out. As
// 5:6:5, 0xFFC03020 gives 24, 12 and 4, which pack to 0xC184.
uint32_t Pack(uint32_t argb, int a, int r, int g, int b) {
  uint32_t v = 0;
  if (a) v = Channel(argb, 24) >> (8 - a);
  v = (v << r) | Channel(argb, 16) >> (8 - r);
  v = (v << g) | Channel(argb, 8) >> (8 - g);
  v = (v << b) | Channel(argb, 0) >> (8 - b);
  return v;
}

// `text` in the built-in font, each font pixel a `scale` square, centred
// on x = centre with its grid top at y.
void Lettering(std::vector<uint32_t>* px, int32_t w, int32_t h, const char* text, int32_t centre, int32_t y,
               int32_t scale, uint32_t ink) {
  // Counts whole character cells, so the space after the last letter takes part in the centring.
  const int32_t width = int32_t(std::strlen(text)) * FONT_BUILTIN_ADVANCE * scale;
  int32_t left = centre - width / 2;
  for (const char* p = text; *p; ++p, left += FONT_BUILTIN_ADVANCE * scale) {
    const uint8_t code = static_cast<uint8_t>(*p);
    // The design table starts at code 32. A character outside 32 to 126 draws nothing, but the
    // loop header still moves on by one cell.
    if (code < 32 || code > 126) continue;
    const FontDesign& d = FONT_builtindesigns()[code - 32];
    // Narrow designs are centred within their cell.
    const int32_t dx = (FONT_BUILTIN_ADVANCE - FONT_designwidth(d)) / 2;
    for (int32_t r = 0; r < FONT_designheight(d) * scale; ++r)
      for (int32_t c = 0; c < FONT_designwidth(d) * scale; ++c) {
        // A hard threshold: a font pixel is either full ink or left alone, with no blending into
        // the background.
        if (FONT_designnibble(d, c / scale, r / scale) < 8) continue;
        const int32_t x = left + dx * scale + c, yy = y + (d.top * scale) + r;
        // Clipping is done per pixel, so lettering may hang over an edge of the image.
        if (x >= 0 && x < w && yy >= 0 && yy < h) (*px)[size_t(yy) * w + x] = ink;
      }
  }
}

// The legal screen: the game's name large in gold over an evening sky, a
// road with its lane marks across the middle, and the words under it.
std::vector<uint32_t> LegalScreen() {
  const int32_t w = kFEArtLegalWidth, h = kFEArtLegalHeight;
  std::vector<uint32_t> px(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    // t grows from 0 at the top towards 255 at the bottom, which takes the sky from (16, 24, 64)
    // towards (56, 74, 124).
    const uint32_t t = uint32_t(y * 255 / h);
    const uint32_t sky = 0xFF000000u | (16 + t * 40 / 255) << 16 | (24 + t * 50 / 255) << 8 | (64 + t * 60 / 255);
    for (int32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = sky;
  }
  // The band is written without a clip, so the screen must be at least 120 rows high.
  const int32_t roadTop = 96, roadBottom = 120;
  for (int32_t y = roadTop; y < roadBottom; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The lane marks fill the road's two middle rows, 107 and 108, for 18 of every 32 pixels;
      // the first and last road rows are solid lines.
      const bool mark = y >= 107 && y < 109 && x % 32 < 18;
      const bool edge = y == roadTop || y == roadBottom - 1;
      px[size_t(y) * w + x] = mark || edge ? 0xFFF0F0F0u : 0xFF505458u;
    }
  // The shadow has to come first, since the gold letters then cover most of it.
  Lettering(&px, w, h, "CORVANE", w / 2 + 2, 18 + 2, 4, 0xFF000000u);  // its shadow
  Lettering(&px, w, h, "CORVANE", w / 2, 18, 4, kFEArtLegalTitle);
  Lettering(&px, w, h, "A sample data set", w / 2, 128, 1, kFEArtLegalText);
  Lettering(&px, w, h, "made for this game", w / 2, 144, 1, kFEArtLegalText);
  return px;
}

}  // namespace

FEArtShape FEArt_Flat(const std::string& name, uint8_t type, int32_t x, int32_t y, int16_t width, int16_t height,
                      uint32_t argb) {
  // Pixels, text and hot spot keep their defaults. Empty pixels are what makes FEArt_Sheet fill
  // the shape with argb.
  FEArtShape s;
  s.name = name;
  s.type = type;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.argb = argb;
  return s;
}

// Gives the colour that is left once argb has been cut to the type's bits and widened again, for
// comparing with what was stored. As type 0x78, 0xFFC03020 comes back as 0xFFC63021.
uint32_t FEArt_Decoded(uint8_t type, uint32_t argb) {
  auto widen = [&](int a, int r, int g, int b) {
    // No alpha bits mean opaque. A single bit splits at 0x80: below it alpha is 0, from there on
    // 0xFF.
    const uint32_t alpha = a == 0 ? 0xFF : (a == 1 ? (Channel(argb, 24) >> 7) * 0xFF : Widen(Channel(argb, 24), a));
    return alpha << 24 | Widen(Channel(argb, 16), r) << 16 | Widen(Channel(argb, 8), g) << 8 | Widen(Channel(argb, 0), b);
  };
  // The mask drops the high bit, which only marks a packed shape and does not change the pixel
  // format.
  switch (type & 0x7F) {
    case 0x78: return widen(0, 5, 6, 5);
    case 0x7E: return widen(1, 5, 5, 5);
    case 0x6D: return widen(4, 4, 4, 4);
    default: return argb;
  }
}

namespace {

void PutPixel(std::vector<uint8_t>* out, uint8_t type, uint32_t argb) {
  auto put = [&](uint32_t v, int bytes) {
    // Low byte first: 0xC184 is stored as 84 C1, and a 32-bit colour as blue, green, red, alpha.
    for (int k = 0; k < bytes; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  switch (type & 0x7F) {
    case 0x78: put(Pack(argb, 0, 5, 6, 5), 2); break;
    case 0x7E: put(Pack(argb, 1, 5, 5, 5), 2); break;
    case 0x6D: put(Pack(argb, 4, 4, 4, 4), 2); break;
    default: put(argb, 4); break;
  }
}

// Keeps the order of the input, so callers must supply rows from the top, left to right, as the
// drawing loops here do.
std::vector<uint8_t> EncodePixels(uint8_t type, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out;
  for (uint32_t c : argb) PutPixel(&out, type, c);
  return out;
}

}  // namespace

std::vector<uint8_t> FEArt_Pixels(uint8_t type, int16_t width, int16_t height, uint32_t argb) {
  // A zero or negative side gives no pixels instead of wrapping to a huge count.
  const size_t n = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int bytes) {
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  switch (type & 0x7F) {
    case 0x78: put(Pack(argb, 0, 5, 6, 5), 2); break;
    case 0x7E: put(Pack(argb, 1, 5, 5, 5), 2); break;
    case 0x6D: put(Pack(argb, 4, 4, 4, 4), 2); break;
    // Each pixel is palette index 1, the entry where FEArt_Sheet puts the shape's colour.
    case 0x7B: put(1, 1); break;
    // Two 4-bit pixels share a byte, both index 1. An odd width rounds up, so a row of 9 pixels
    // takes 5 bytes.
    case 0x7A: out.assign(static_cast<size_t>((width + 1) / 2) * static_cast<size_t>(height > 0 ? height : 0), 0x11); break;
    default: put(argb, 4); break;
  }
  return out;
}

std::vector<uint8_t> FEArt_Sheet(const std::vector<FEArtShape>& shapes) {
  FshWriter w;
  for (const FEArtShape& s : shapes) {
    // A shape's own pixels win over its flat colour. They are not counted here, so they must
    // number width times height.
    const std::vector<uint8_t> px =
        s.pixels.empty() ? FEArt_Pixels(s.type, s.width, s.height, s.argb) : EncodePixels(s.type, s.pixels);
    // The high bit of the type chooses the packed form; the writer is given the type without it.
    FshShape& shape = (s.type & 0x80) ? w.AddPacked(s.name, static_cast<uint8_t>(s.type & 0x7F), s.width, s.height, px)
                                      : w.Add(s.name, s.type, s.width, s.height, px);
    if (s.type == (0x78 | 0x80)) {
      // A packed 5:6:5 shape lies in DXT1 blocks.
      std::vector<uint16_t> words(px.size() / 2);
      // Rebuilds the 16-bit words from the low-first bytes of PutPixel, because the block packer
      // takes words. Its result replaces the data that AddPacked was given.
      for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(px[2 * i] | px[2 * i + 1] << 8);
      shape.data = pack_blocks(words.data(), static_cast<size_t>(s.width), static_cast<size_t>(s.height));
    }
    shape.posx = s.x;
    shape.posy = s.y;
    shape.hotx = s.hotx;
    shape.hoty = s.hoty;
    if ((s.type & 0x7F) == 0x7B) {
      std::vector<uint8_t> palette(256 * 4, 0);
      // Entry 1 is bytes 4 to 7. The other 255 entries stay zero, so a pixel with any other index
      // would not show the shape's colour.
      for (int k = 0; k < 4; ++k) palette[4 + k] = static_cast<uint8_t>(s.argb >> (8 * k));
      shape.Clut(0x2A, palette, 256);
    }
    if (!s.text.empty()) shape.Text(s.text);
  }
  return w.Build();
}

bool FEArt_WriteSheet(const std::string& path, const std::vector<FEArtShape>& shapes) {
  if (!TOOLS_savebytes(path, FEArt_Sheet(shapes))) {
    KILN_ERROR("FEArt_WriteSheet - cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Each case puts a fault next to at least one ordinary shape, so a test can see how a sheet is
// treated when only part of it is bad.
std::vector<FEArtShape> FEArt_BrokenShapes(FEArtFault fault) {
  switch (fault) {
    case FEArtFault::kType:
      return {FEArt_Flat("good", 0x7D, 0, 0, 8, 8, 0xFFFF0000), FEArt_Flat("bad4", 0x7A, 16, 0, 8, 8, 0xFF00FF00)};
    case FEArtFault::kMixedDepths:
      return {FEArt_Flat("deep", 0x7D, 0, 0, 8, 8, 0xFFFF0000), FEArt_Flat("thin", 0x78, 16, 16, 8, 8, 0xFF00FF00)};
    case FEArtFault::kOverlap:
      // The second shape spans x 250 to 259 and so crosses 256.
      return {FEArt_Flat("left", 0x7D, 0, 0, 8, 8, 0xFFFF0000), FEArt_Flat("edge", 0x7D, 250, 0, 10, 4, 0xFF00FF00)};
    case FEArtFault::kOutside:
      // Only the third shape has a negative position; the second, at x 300, lies beyond 256 but
      // not below zero.
      return {FEArt_Flat("in_0", 0x7D, 0, 0, 8, 8, 0xFFFF0000),
              FEArt_Flat("in_1", 0x7D, 300, 40, 8, 8, 0xFF00FF00),
              FEArt_Flat("out2", 0x7D, -16, 0, 8, 8, 0xFF0000FF)};
  }
  return {};
}

std::vector<uint8_t> FEArt_Bmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& argb,
                               bool topDown) {
  // Colours enter the palette in order of first appearance, up to 256. The pixel loop searches the
  // same list, so the index written is the colour's place here.
  std::vector<uint32_t> palette;
  if (bits == 8)
    for (uint32_t c : argb)
      if (palette.size() < 256 && std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
  // Rows are padded to four bytes: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes with 3 of padding.
  const uint32_t stride = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
  // The pixels follow the 14-byte file header, the 40-byte info header and four bytes for each
  // palette entry.
  const uint32_t dataAt = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  ByteWriter w;
  w.bytes("BM", 2);
  w.u32(dataAt + stride * static_cast<uint32_t>(height));
  w.u32(0);
  w.u32(dataAt);
  w.u32(40);
  w.i32(width);
  // In a BMP a negative height says that the rows run from the top down; a positive one means
  // bottom row first. The row loop below follows the same flag.
  w.i32(topDown ? -height : height);
  w.u16(1);
  w.u16(static_cast<uint16_t>(bits));
  w.u32(0);
  w.u32(stride * static_cast<uint32_t>(height));
  w.u32(2835);
  w.u32(2835);
  w.u32(static_cast<uint32_t>(palette.size()));
  w.u32(0);
  for (uint32_t c : palette) w.u32(c & 0xFFFFFF);
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = topDown ? row : height - 1 - row;
    const size_t start = w.size();
    for (int32_t x = 0; x < width; ++x) {
      // Read without a size check: argb must hold width times height colours, top row first,
      // whichever order the file uses.
      const uint32_t c = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      if (bits == 8) {
        w.u8(static_cast<uint8_t>(std::find(palette.begin(), palette.end(), c) - palette.begin()));
      } else {
        w.u8(static_cast<uint8_t>(c));
        w.u8(static_cast<uint8_t>(c >> 8));
        w.u8(static_cast<uint8_t>(c >> 16));
        if (bits == 32) w.u8(static_cast<uint8_t>(c >> 24));
      }
    }
    // Fills up to the stride from what the row really wrote, so the same line serves all depths.
    w.zeros(stride - (w.size() - start));
  }
  return w.buffer();
}

std::vector<uint8_t> FEArt_Tga(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& argb, bool rle,
                               bool topFirst) {
  ByteWriter w;
  w.u8(0);
  w.u8(0);
  // Type 2 is plain true colour, type 10 the run-length form of it.
  w.u8(rle ? 10 : 2);
  // Five bytes of colour map description and four of image origin, all unused here.
  w.zeros(5 + 4);
  w.u16(static_cast<uint16_t>(width));
  w.u16(static_cast<uint16_t>(height));
  w.u8(static_cast<uint8_t>(bits));
  // Bit 5 marks rows stored from the top; the low bits give the number of alpha bits, 8 for 32-bit
  // pixels.
  w.u8(static_cast<uint8_t>((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0)));
  // The pixels are first put in file order as one long list, so the run search below needs no
  // knowledge of rows and a run may pass from one row into the next.
  std::vector<uint32_t> order;
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = topFirst ? row : height - 1 - row;
    for (int32_t x = 0; x < width; ++x)
      order.push_back(argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
  }
  auto pixel = [&](uint32_t c) {
    w.u8(static_cast<uint8_t>(c));
    w.u8(static_cast<uint8_t>(c >> 8));
    w.u8(static_cast<uint8_t>(c >> 16));
    if (bits == 32) w.u8(static_cast<uint8_t>(c >> 24));
  };
  for (size_t i = 0; i < order.size();) {
    if (!rle) {
      pixel(order[i++]);
      continue;
    }
    // Runs of equal pixels as repeat packets, the rest one raw packet each.
    size_t run = 1;
    while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
    // The packet's count is stored less one in seven bits, hence the limit of 128. Five equal
    // pixels become 0x84 and one pixel.
    if (run > 1) {
      w.u8(static_cast<uint8_t>(0x80 | (run - 1)));
      pixel(order[i]);
    } else {
      // A raw packet with count 0 holds one pixel, so pixels that all differ cost one extra byte
      // each.
      w.u8(0);
      pixel(order[i]);
    }
    i += run;
  }
  return w.buffer();
}

std::vector<uint8_t> FEArt_Jpeg(int32_t width, int32_t height, const std::vector<uint32_t>& argb, int quality) {
  // Checked before libjpeg is touched, so there is nothing to release on this path. Extra pixels
  // are allowed and ignored.
  if (width < 1 || height < 1 || argb.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return {};
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so no cleanup path follows.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes the library allocate one and grow it; the caller has to free
  // it at the end.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also reset the
  // sampling factors, so those are changed only afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  // Equal factors keep the colour channels at full resolution, so sharp colour edges are not
  // smeared by subsampling.
  for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop. Alpha is dropped
  // and each row is reordered to red, green, blue.
  while (info.next_scanline < info.image_height) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = argb[static_cast<size_t>(info.next_scanline) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(c >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(c);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  // The size is final only after jpeg_finish_compress has flushed its output, and the copy must be
  // made before the buffer is freed.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

uint32_t FEArt_DriverColour(int32_t index) {
  static const uint32_t colours[kFEArtDriverPictures] = {0xFFC03020, 0xFF30A040, 0xFF2040C0, 0xFFD0C020,
                                                          0xFF9030B0, 0xFF20B0B0, 0xFFE08030, 0xFF808080,
                                                          0xFF6040A0, 0xFFA06040};
  // The index is made unsigned before the remainder, so a negative one still lands in the table.
  return colours[static_cast<uint32_t>(index) % kFEArtDriverPictures];
}

namespace {

// Driver picture i's pixel at (x, y) of 54 x 64: a head (hair on top, two
// eyes, a mouth) over the shoulders, on the picture's colour, which its
// corners keep.
uint32_t DriverFace(int32_t x, int32_t y, int32_t i) {
  static const uint32_t skins[4] = {0xFFF0C8A0, 0xFFD8A070, 0xFFA06840, 0xFFE8B890};
  static const uint32_t hairs[4] = {0xFF302010, 0xFF806020, 0xFF101010, 0xFFA04020};
  // Tests the pixel's centre against an ellipse with centre (cx, cy) and radii rx and ry.
  auto inside = [x, y](double cx, double cy, double rx, double ry) {
    const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
    return u * u + v * v <= 1.0;
  };
  // The first match wins, so the small features must be tested before the head that surrounds
  // them.
  if (inside(20, 27, 2.5, 2.5) || inside(34, 27, 2.5, 2.5)) return 0xFF101820;
  if (y >= 39 && y <= 40 && x >= 22 && x <= 32) return 0xFF802020;
  // The head covers y 9 to 46, and its part above y 18 is hair. Hair changes with each picture and
  // skin with every second one: picture 3 takes hair 3 and skin 1.
  if (inside(27, 28, 15, 19)) return y < 18 ? hairs[i % 4] : skins[(i / 2) % 4];
  // The ellipse's centre lies below the picture, so only its top, from y 56 down, shows as
  // shoulders. The tint shifts with the picture: 3 gives 0xFF44484C.
  if (inside(27, 74, 24, 18)) return 0xFF203040 + static_cast<uint32_t>(i) * 0x0C0804;
  return FEArt_DriverColour(i);
}

}  // namespace

std::vector<FEArtShape> FEArt_DriverShapes(bool packed) {
  std::vector<FEArtShape> out;
  // Each 54 x 64 face sits in a 64 x 64 cell: picture 5 goes to x 64, y 64.
  for (int32_t i = 0; i < kFEArtDriverPictures; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "dr%02d", i);
    // Four faces a row on one page.
    FEArtShape face = FEArt_Flat(name, packed ? 0x78 | 0x80 : 0x78, (i % 4) * 64, (i / 4) * 64, 54, 64,
                                 FEArt_DriverColour(i));
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 54; ++x) face.pixels.push_back(DriverFace(x, y, i));
    out.push_back(std::move(face));
  }
  return out;
}

std::vector<uint8_t> FEArt_SampleFaceJpeg() {
  // Driver face 3 drawn twice as large, under a red cap, on a sky blue.
  std::vector<uint32_t> px;
  for (int32_t y = 0; y < kFEArtSampleFaceHeight; ++y)
    for (int32_t x = 0; x < kFEArtSampleFaceWidth; ++x) {
      // Maps back to the nearest source pixel by integer division, so the face is enlarged without
      // smoothing.
      const int32_t fx = x * 54 / kFEArtSampleFaceWidth, fy = y * 64 / kFEArtSampleFaceHeight;
      uint32_t c = DriverFace(fx, fy, 3);
      // The background is known only by its colour. This works because no feature of face 3 has
      // that colour, so keep it so when changing the tables in DriverFace.
      if (c == FEArt_DriverColour(3)) c = kFEArtSampleFaceGround;
      // Given in the small face's coordinates and applied last, so it covers the hair.
      if (fy >= 7 && fy < 16 && fx >= 12 && fx <= 42) c = 0xFFD02020;  // the cap
      px.push_back(c);
    }
  return FEArt_Jpeg(kFEArtSampleFaceWidth, kFEArtSampleFaceHeight, px, 90);
}

// The three channels step at different rates, so the frame shown can be told from its colour.
// Frame 2 gives 0xFF4AEA2E. The masks keep a channel that passes its range from spilling into the
// next.
uint32_t FEArt_PointerColour(int32_t frame) {
  const uint32_t f = static_cast<uint32_t>(frame);
  return 0xFF000000u | ((0x40 + f * 5) & 0xFF) << 16 | ((0xF0 - f * 3) & 0xFF) << 8 | ((0x20 + f * 7) & 0xFF);
}

// The masks also clear the low bits that a 5:6:5 pixel cannot hold, so packing loses nothing. Tile
// 3 gives 0xFF68A038.
uint32_t FEArt_TileColour(int32_t tile) {
  const uint32_t t = static_cast<uint32_t>(tile);
  return 0xFF000000u | ((t * 37) & 0xF8) << 16 | ((0x80 + t * 11) & 0xFC) << 8 | ((0x30 + t * 5) & 0xF8);
}

namespace {

// Calls the painter once for each pixel, row by row from the top, and passes param through; each
// painter gives it its own meaning or ignores it.
FEArtShape Drawn(const std::string& name, int32_t x, int32_t y, int16_t width, int16_t height,
                 uint32_t (*pixel)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t param), int32_t param) {
  FEArtShape s = FEArt_Flat(name, 0x7D, x, y, width, height, 0);
  for (int32_t py = 0; py < height; ++py)
    for (int32_t px = 0; px < width; ++px) s.pixels.push_back(pixel(px, py, width, height, param));
  return s;
}

// The left half of a name logo: "REF" in 3 x 5 letters drawn three times
// their size, centred on the silver.
uint32_t LogoLetters(int32_t x, int32_t y, int32_t w, int32_t h, int32_t) {
  static const char* const kLetters[3][5] = {{"##.", "#.#", "##.", "#.#", "#.#"},
                                             {"###", "#..", "##.", "#..", "###"},
                                             {"###", "#..", "##.", "#..", "#.."}};
  constexpr int32_t kScale = 3, kGap = 3, kLetterW = 3 * kScale, kLetterH = 5 * kScale;
  // The word is 3 * 9 + 2 * 3 = 33 pixels wide and 15 high; half of what is left over goes before
  // it.
  const int32_t left = (w - (3 * kLetterW + 2 * kGap)) / 2, top = (h - kLetterH) / 2;
  const int32_t lx = x - left, ly = y - top;
  // Negative offsets have to go before the division, which rounds towards zero and would count -1
  // as part of the first letter.
  if (lx < 0 || ly < 0 || ly >= kLetterH) return kFEArtLogoLeft;
  // Letter and gap together take 12 pixels: offset 14 is letter 1, column 2, which scales down to
  // cell 0. Columns 9 to 11 are the gap.
  const int32_t letter = lx / (kLetterW + kGap), cx = lx % (kLetterW + kGap);
  if (letter >= 3 || cx >= kLetterW) return kFEArtLogoLeft;
  return kLetters[letter][ly / kScale][cx / kScale] == '#' ? kFEArtLogoInk : kFEArtLogoLeft;
}

uint32_t Arrow(int32_t x, int32_t y, int32_t, int32_t, int32_t frame) {
  // A right triangle with its corner at the top left: row y has y + 1 pixels, down to row 23. The
  // rest is fully transparent.
  return y < 24 && x <= y ? FEArt_PointerColour(frame) : 0u;
}
uint32_t Glint(int32_t x, int32_t y, int32_t w, int32_t h, int32_t) {
  // Distances are doubled so that the centre between two pixels stays a whole number. On 16 x 16
  // alpha falls from 240 at the middle to 16 in the corners.
  const int32_t d = std::abs(2 * x + 1 - w) + std::abs(2 * y + 1 - h);
  const int32_t a = 255 - d * 255 / (w + h);
  return static_cast<uint32_t>(a < 0 ? 0 : a) << 24 | 0xFFFFFFu;
}
uint32_t HueSaturation(int32_t x, int32_t y, int32_t w, int32_t h, int32_t) {
  // Hue in six ramps along x, saturation falling from the top to grey.
  const int32_t hue = x * 6 * 256 / w, part = hue / 256, f = hue % 256;
  int32_t r = 0, g = 0, b = 0;
  // At width 64, x = 16 gives hue 384, so part 1 with f = 128: red has fallen to 127 while green
  // is full.
  switch (part) {
    case 0: r = 255, g = f; break;
    case 1: r = 255 - f, g = 255; break;
    case 2: g = 255, b = f; break;
    case 3: g = 255 - f, b = 255; break;
    case 4: r = f, b = 255; break;
    default: r = 255, b = 255 - f; break;
  }
  // Full in the top row and 0 in the last, where mix gives 128 for each channel. The height must
  // be more than 1, as it divides by h - 1.
  const int32_t sat = 255 - y * 255 / (h - 1);
  auto mix = [&](int32_t c) { return static_cast<uint32_t>((c * sat + 128 * (255 - sat)) / 255); };
  return 0xFF000000u | mix(r) << 16 | mix(g) << 8 | mix(b);
}
uint32_t Ring(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius) {
  const int32_t dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;  // doubled distances from the centre
  // The doubled radius plus and minus 3 makes a band three pixels wide. Radius 4 keeps squared
  // distances from 25 to 121, so no root is needed.
  const int32_t d2 = dx * dx + dy * dy, in = 2 * radius - 3, out = 2 * radius + 3;
  return d2 >= in * in && d2 <= out * out ? 0xFFFFFFFFu : 0u;
}
// The top-left quarter of a white oval whose centre is the shape's
// bottom-right corner: alpha highest at the centre, 0 outside the rim.
uint32_t OvalQuarter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t) {
  // Offsets from the bottom-right corner, scaled so that the rim lies at d = 1.
  const double u = (x + 0.5 - w) / w, v = (y + 0.5 - h) / h, d = u * u + v * v;
  if (d > 1.0) return 0u;
  return static_cast<uint32_t>(255 * (1.0 - d)) << 24 | 0xFFFFFFu;
}

// A white triangle about the shape's middle pointing right (0) or down
// (1): u runs along the arrow, v across it.
uint32_t ArrowFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t down) {
  const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
  const double u = down ? dy : dx, v = down ? dx : dy;
  // Base at u = -4, 9 pixels across; tip at u = +4.
  if (u < -4 || u > 4) return 0u;
  // Half the arrow's width at u: 4.5 at the base, 2.25 in the middle and 0 at the tip.
  const double half = (4 - u) * 4.5 / 8;
  return std::abs(v) <= half ? 0xFFFFFFFFu : 0u;
}
// A white arrow about the shape's middle pointing `eighth` eighths of a
// turn clockwise from up: a head 12 pixels across its base, 7 long, ahead
// of the middle and a shaft 3 pixels wide behind it.
uint32_t BindingArrow(int32_t x, int32_t y, int32_t w, int32_t h, int32_t eighth) {
  const double turn = eighth * 3.14159265358979 / 4;
  const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
  // Turns the offset into the arrow's own axes, with y growing downwards. For eighth 0, u is -dy,
  // so it points up; for eighth 2, u is dx, so it points right.
  const double u = dx * std::sin(turn) - dy * std::cos(turn), v = dx * std::cos(turn) + dy * std::sin(turn);
  const bool head = u >= 0 && u <= 7 && std::abs(v) <= (7 - u) * 6 / 7;
  const bool shaft = u >= -7 && u < 0 && std::abs(v) <= 1.5;
  return head || shaft ? 0xFFFFFFFFu : 0u;
}
// The slider's flat arrows, a shade of grey each.
uint32_t SliderArrowColour(int32_t i) { return 0xFF000000u | static_cast<uint32_t>(0x202020 + i * 0x181008); }

std::vector<FEArtSheet> MakeSampleSheets() {
  std::vector<FEArtSheet> sheets;
  {
    FEArtSheet pointer{"Pointer.fsh", {}};
    // Eight frames of 32 pixels a row: frame 33 goes to x 32, y 128.
    for (int32_t i = 0; i < 34; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "p%03d", i);
      pointer.shapes.push_back(Drawn(name, (i % 8) * 32, (i / 8) * 32, 32, 32, Arrow, i));
    }
    sheets.push_back(std::move(pointer));
  }
  {
    FEArtSheet icons{"WeeIcons.fsh", {}};
    // The order of adding is the shape number, so these two must stay first for the arrow frames
    // to begin at 2.
    icons.shapes.push_back(Drawn("GLNT", 0, 0, 16, 16, Glint, 0));
    icons.shapes.push_back(Drawn("COLB", 16, 0, 64, 64, HueSaturation, 0));
    // Shapes 2 to 11 are arrow frames: the bottom bar's buttons animate
    // through them, and the parts list's headings take 3 and 4 (closed)
    // and 5 and 11 (open).  Each is a white triangle the drawer tints,
    // pointing right, or down at 5 and 11.  The slider finds its arrows by
    // name; they come after the badge.
    for (int32_t i = 2; i <= 11; ++i) {
      const int32_t k = i - 2;
      // Adding 10 gives two-digit numbers throughout, AF12 to AF21. The last argument is 1 for the
      // frames that point down. Eight fit in a row, so the last two start a second one at y 16.
      icons.shapes.push_back(Drawn("AF" + std::to_string(10 + i), 80 + (k % 8) * 16, (k / 8) * 16, 16, 13,
                                   ArrowFrame, i == 5 || i == 11));
    }
    // The binding arrows "arc0".."arc7", white arrows pointing by eighths
    // of a turn clockwise from up (the arrow keys' names are these).
    for (int32_t i = 0; i < 8; ++i)
      icons.shapes.push_back(Drawn("arc" + std::to_string(i), i * 16, 80, 16, 16, BindingArrow, i));
    // The chronicle timeline's model badge: a gold plate.
    icons.shapes.push_back(FEArt_Flat("BDGE", 0x7D, 0, 96, kFEArtBadgeWidth, kFEArtBadgeHeight, kFEArtBadgeColour));
    const char* slider[] = {"ARup", "ARov", "ARin", "A2up", "A2ov", "A2in"};
    // These share the badge's row from x 48 on, so a badge wider than 48 would overlap them.
    for (int32_t k = 0; k < 6; ++k)
      icons.shapes.push_back(FEArt_Flat(slider[k], 0x7D, 48 + k * 16, 96, 16, 16, SliderArrowColour(k)));
    sheets.push_back(std::move(icons));
  }
  {
    FEArtSheet circles{"circles.fsh", {}};
    for (int32_t i = 0; i < 5; ++i) {
      // Radii 4, 8, 12, 16 and 20 all fit the 48-pixel shape, whose middle is the hot spot.
      FEArtShape s = Drawn("cir" + std::to_string(i), i * 48, 0, 48, 48, Ring, 4 + 4 * i);
      s.hotx = s.hoty = 24;
      circles.shapes.push_back(std::move(s));
    }
    sheets.push_back(std::move(circles));
  }
  {
    // The oval highlight draws its shape four times, mirrored about the
    // screen point kFEArtOvalCentre: the shape's centre places its corner
    // there.
    FEArtShape oval = Drawn("Oval", 0, 0, kFEArtOvalQuarterWidth, kFEArtOvalQuarterHeight, OvalQuarter, 0);
    oval.hotx = static_cast<int16_t>(kFEArtOvalQuarterWidth - kFEArtOvalCentreX);
    oval.hoty = static_cast<int16_t>(kFEArtOvalQuarterHeight - kFEArtOvalCentreY);
    sheets.push_back({"ovalhilt.fsh", {oval}});
  }
  {
    FEArtSheet tabs{"careertabs.fsh", {}};
    const int32_t centres[] = {212, 320, 426};
    const uint32_t colours[] = {0xFFB04020, 0xFF2080B0, 0xFF40A040};
    for (int32_t i = 0; i < 3; ++i) {
      FEArtShape s = FEArt_Flat("Tab" + std::to_string(i + 1), 0x7D, 0, i * 32, 96, 24, colours[i]);
      // A negative hot spot moves the tab right. Centre 212 less half the 96-pixel width is 164,
      // stored as -164.
      s.hotx = static_cast<int16_t>(-(centres[i] - 48));
      tabs.shapes.push_back(std::move(s));
    }
    sheets.push_back(std::move(tabs));
  }
  {
    FEArtShape legal = FEArt_Flat("lgl0", 0x78, 0, 0, kFEArtLegalWidth, kFEArtLegalHeight, 0);
    // The drawn pixels replace the flat colour 0, and both sides take their size from the same two
    // constants.
    legal.pixels = LegalScreen();
    sheets.push_back({"legal.fsh", {legal}});
  }
  {
    FEArtSheet tiles{"loadscrn.fsh", {}};
    // Sixteen tiles a row: tile 20 goes to x 64, y 16.
    for (int32_t t = 0; t < 45; ++t) {
      char name[8];
      std::snprintf(name, sizeof name, "t%03d", t);
      tiles.shapes.push_back(FEArt_Flat(name, 0x78, (t % 16) * 16, (t / 16) * 16, 16, 16, FEArt_TileColour(t)));
    }
    sheets.push_back(std::move(tiles));
  }
  {
    // The player badge's licence cards, one sheet per licence level 0 to 3
    // (shape 0), and their shadow sheet (shapes 0 and 1: the card's shadow
    // and the strip under it).  The career keeps no licence level yet, so
    // the badges load none of them.
    const char* cards[] = {"license.fsh", "license2.fsh", "license3.fsh", "license4.fsh"};
    const uint32_t faces[] = {0xFF2050A0u, 0xFFE0E0E0u, 0xFFC0A040u, 0xFF303030u};
    for (int32_t i = 0; i < 4; ++i) sheets.push_back({cards[i], {FEArt_Flat("card", 0x7D, 0, 0, 128, 80, faces[i])}});
    sheets.push_back({"LicenseShadow.fsh",
                      {FEArt_Flat("shd0", 0x7D, 0, 0, 128, 80, 0x80000000u),
                       FEArt_Flat("shd1", 0x7D, 0, 80, 128, 8, 0x80000000u)}});
  }
  {
    // The name logos: the reference car's sheet (its logo number 3 is the
    // pair of shapes 6 and 7) and the chronicle's short-named copy.
    std::vector<FEArtShape> logos;
    for (int32_t i = 0; i < 8; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "lg%02d", i);
      const bool left = i % 2 == 0;
      // Logo n is shapes 2n and 2n + 1, the left half at n * 128 and the right half 64 further on;
      // shape 7 starts at x 448.
      const int32_t x = (i / 2) * 128 + (left ? 0 : 64);
      logos.push_back(left ? Drawn(name, x, 128, kFEArtLogoLeftWidth, kFEArtLogoHeight, LogoLetters, 0)
                           : FEArt_Flat(name, 0x7D, x, 128, kFEArtLogoRightWidth, kFEArtLogoHeight, kFEArtLogoRight));
    }
    sheets.push_back({"refcar_logo.fsh", logos});
    sheets.push_back({"rl.fsh", logos});
  }
  return sheets;
}

}  // namespace

const std::vector<FEArtSheet>& FEArt_SampleSheets() {
  // Built on the first call and then shared, so callers may keep the reference.
  static const std::vector<FEArtSheet> sheets = MakeSampleSheets();
  return sheets;
}

const std::vector<FEArtFont>& FEArt_FontFiles() {
  // The sample's generated faces at the nearest sizes: bold for the "b"
  // names, the regular face for "universC11m".
  static const std::vector<FEArtFont> fonts = {
      {"univers7b", "hudfont3.ffn"},   {"univers8b", "hudfont3.ffn"},   {"univers10b", "hudfont3.ffn"},   {"univers11b", "hudfont3.ffn"},
      {"univers17b", "hudfont1.ffn"},  {"universC11b", "hudfont3.ffn"}, {"universC11m", "hudfont2.ffn"},
      {"universC12b", "hudfont1.ffn"},
  };
  return fonts;
}

bool FEArt_WriteSampleFiles(const std::string& artDir) {
  // Adds the slash only where one is needed. An empty directory stays empty, which makes the paths
  // relative to the working directory.
  const std::string dir = artDir.empty() || artDir.back() == '/' ? artDir : artDir + "/";
  // Writing stops at the first failure, and files written before it stay on disk.
  if (!FEArt_WriteSheet(dir + "AllDrivr.fsh", FEArt_DriverShapes(true))) return false;
  for (const FEArtSheet& sheet : FEArt_SampleSheets())
    if (!FEArt_WriteSheet(dir + sheet.file, sheet.shapes)) return false;
  for (const FEArtFont& f : FEArt_FontFiles()) {
    const std::vector<uint8_t> bytes = EmbeddedFont(f.source);
    // EmbeddedFont returns no bytes for an unknown name, so a wrong source in the table is
    // reported here instead of leaving an empty font file.
    if (bytes.empty() || !TOOLS_savebytes(dir + f.name + ".ffn", bytes)) {
      KILN_ERROR("FEArt_WriteSampleFiles - cannot write the font %s\n", f.name);
      return false;
    }
  }
  return true;
}

}  // namespace tools
