// The face picture converter: BMP, JPEG, TGA and ".fsh" pictures to the
// face sheet; see fe_face.h.  Every field of a source file is read through
// ByteReader (JPEG through the system's JPEG library) and every size is
// bounded before it sizes a buffer or a loop.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "frontend/common/cars/fe_face.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"

namespace {

// A decoded picture: rows top first, ARGB words.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

bool SizeFits(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kFEFaceSourceMax && height <= kFEFaceSourceMax;
}

uint32_t Bgr(const uint8_t* p, bool alpha) {
  return (alpha ? uint32_t{p[3]} << 24 : 0xFF000000u) | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// BMP: a 14-byte file header, an information header of 40 bytes or more,
// uncompressed 8-bit (palette), 24-bit or 32-bit rows of 4-byte multiples,
// bottom first unless the height is negative.
bool ReadBmp(const std::vector<uint8_t>& file, Picture* out, std::string* why) {
  ByteReader r(file.data(), file.size());
  r.skip(2);  // "BM"
  r.skip(8);  // file size, reserved
  const uint32_t dataAt = r.u32();
  const uint32_t infoSize = r.u32();
  const int64_t width = r.i32();
  const int64_t rawHeight = r.i32();
  const uint16_t planes = r.u16();
  const uint16_t bits = r.u16();
  const uint32_t compression = r.u32();
  r.skip(12);  // image size, resolution
  const uint32_t used = r.u32();
  if (!r.ok() || infoSize < 40) return *why = "a truncated header", false;
  const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (!SizeFits(width, height)) return *why = "a size of " + std::to_string(width) + "x" + std::to_string(rawHeight), false;
  if (planes != 1 || compression != 0 || (bits != 8 && bits != 24 && bits != 32))
    return *why = std::to_string(bits) + "-bit pixels of coding " + std::to_string(compression), false;
  std::vector<uint32_t> palette;
  if (bits == 8) {
    const uint64_t colours = used ? used : 256;
    if (colours > 256) return *why = "a palette of " + std::to_string(colours) + " colours", false;
    if (!r.seek(14 + static_cast<size_t>(infoSize))) return *why = "a truncated palette", false;
    for (uint64_t i = 0; i < colours; ++i) {
      const uint8_t* p = r.view(4);
      if (!p) return *why = "a truncated palette", false;
      palette.push_back(Bgr(p, false));
    }
  }
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (uint64_t{dataAt} + stride * static_cast<uint64_t>(height) > file.size()) return *why = "truncated pixels", false;
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->argb.assign(static_cast<size_t>(width * height), 0);
  for (int64_t row = 0; row < height; ++row) {
    const int64_t y = rawHeight < 0 ? row : height - 1 - row;
    const uint8_t* p = file.data() + dataAt + stride * static_cast<uint64_t>(row);
    for (int64_t x = 0; x < width; ++x) {
      uint32_t c;
      if (bits == 8)
        c = p[x] < palette.size() ? palette[p[x]] : 0xFF000000u;
      else
        c = Bgr(p + x * (bits / 8), bits == 32);
      out->argb[static_cast<size_t>(y * width + x)] = c;
    }
  }
  return true;
}

// TGA: an 18-byte header, an id field, no colour map, 24- or 32-bit pixels
// plain (type 2) or run-length coded (type 10), bottom first unless
// descriptor bit 5 is set.
bool ReadTga(const std::vector<uint8_t>& file, Picture* out, std::string* why) {
  ByteReader r(file.data(), file.size());
  const uint8_t idLength = r.u8();
  const uint8_t mapType = r.u8();
  const uint8_t type = r.u8();
  r.skip(5 + 4);  // colour map, origin
  const int64_t width = r.u16();
  const int64_t height = r.u16();
  const uint8_t bits = r.u8();
  const uint8_t descriptor = r.u8();
  r.skip(idLength);
  if (!r.ok()) return *why = "a truncated header", false;
  if (mapType != 0 || (type != 2 && type != 10) || (bits != 24 && bits != 32))
    return *why = "type " + std::to_string(type) + " with " + std::to_string(bits) + "-bit pixels", false;
  if (!SizeFits(width, height)) return *why = "a size of " + std::to_string(width) + "x" + std::to_string(height), false;
  const size_t bytes = bits / 8, count = static_cast<size_t>(width * height);
  // Plain pixels must all be in the file; coded ones take at least one byte a run.
  if (type == 2 && count * bytes > r.remaining()) return *why = "truncated pixels", false;
  std::vector<uint32_t> pixels;
  pixels.reserve(type == 2 ? count : std::min(count, r.remaining()));
  while (pixels.size() < count) {
    size_t run = 1;
    bool repeat = false;
    if (type == 10) {
      const uint8_t head = r.u8();
      run = (head & 0x7F) + 1u;
      repeat = head & 0x80;
    }
    if (run > count - pixels.size()) return *why = "a run past the picture's end", false;
    for (size_t k = 0; k < run; ++k) {
      const uint8_t* p = (k == 0 || !repeat) ? r.view(bytes) : nullptr;
      if (!r.ok()) return *why = "truncated pixels", false;
      pixels.push_back(p ? Bgr(p, bits == 32) : pixels.back());
    }
  }
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->argb.assign(count, 0);
  const bool topFirst = descriptor & 0x20;
  for (int64_t row = 0; row < height; ++row) {
    const int64_t y = topFirst ? row : height - 1 - row;
    std::memcpy(&out->argb[static_cast<size_t>(y * width)], &pixels[static_cast<size_t>(row * width)],
                static_cast<size_t>(width) * 4);
  }
  return true;
}

// JPEG through the JPEG library, from memory.  The library's errors, and
// its warnings about damaged data (a picture it would finish in grey), end
// the read with their message.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  e->manager.format_message(info, e->message);
  std::longjmp(e->back, 1);
}

void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);  // damaged data
}

// Decodes into rgb (3 bytes a pixel, rows top first, sized once the
// header's size fits); only plain records live in this frame, which the
// library's error jump leaves.
bool DecodeJpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height,
                char* why, size_t whySize) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &JpegFail;
  errors.manager.emit_message = &JpegMessage;
  errors.message[0] = 0;
  if (setjmp(errors.back)) {
    std::snprintf(why, whySize, "a damaged JPEG file (%s)", errors.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  if (!SizeFits(info.image_width, info.image_height)) {
    std::snprintf(why, whySize, "a size of %ux%u", info.image_width, info.image_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    std::snprintf(why, whySize, "%d colour components", info.output_components);
    jpeg_destroy_decompress(&info);
    return false;
  }
  *width = static_cast<int32_t>(info.output_width);
  *height = static_cast<int32_t>(info.output_height);
  rgb->resize(size_t{info.output_width} * info.output_height * 3);
  uint8_t* pixels = rgb->data();
  const size_t stride = size_t{info.output_width} * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool ReadJpeg(const std::vector<uint8_t>& file, Picture* out, std::string* why) {
  std::vector<uint8_t> rgb;
  char reason[JMSG_LENGTH_MAX + 64] = {};
  int32_t width = 0, height = 0;
  if (!DecodeJpeg(file, &rgb, &width, &height, reason, sizeof reason)) return *why = reason, false;
  out->width = width;
  out->height = height;
  out->argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (size_t i = 0; i < out->argb.size(); ++i) {
    const uint8_t* p = &rgb[3 * i];
    out->argb[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return true;
}

// A picture of a shape sheet: the bank is checked whole, the picture drawn
// into a 32-bit window (unpacked and converted by the shape library).
bool ReadSheet(const std::vector<uint8_t>& file, int32_t index, Picture* out, std::string* why) {
  // The shape library reads a bank from a pool block.
  void* block = MEM_alloc("faceSource", static_cast<int64_t>(file.size()), 0);
  if (!block) return *why = "no memory for the sheet", false;
  std::memcpy(block, file.data(), file.size());
  auto* bank = static_cast<ShapeBank*>(block);
  char reason[256] = {};
  bool ok = false;
  if (!SHAPE_checkbank(bank, static_cast<int64_t>(file.size()), reason)) {
    *why = std::string("a damaged sheet (") + reason + ")";
  } else if (index < 0 || index >= SHAPE_count(bank)) {
    *why = "no picture " + std::to_string(index) + " among " + std::to_string(SHAPE_count(bank));
  } else {
    const Shape* shape = SHAPE_index(bank, index);
    const int32_t width = SHAPE_width(shape), height = SHAPE_height(shape);
    Shape* pixels = SizeFits(width, height) ? SHAPE_unpack(shape) : nullptr;
    DrawWindow* window = pixels ? WINDOW_new(width, height, 32, 0) : nullptr;
    if (!window) {
      *why = "picture " + std::to_string(index) + " of " + std::to_string(width) + "x" + std::to_string(height) +
             " cannot be drawn";
    } else {
      WINDOW_set(window);
      SHAPE_draw(pixels, 0, 0);
      out->width = width;
      out->height = height;
      out->argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          out->argb[static_cast<size_t>(y) * width + x] = Bgr(window->pixels + int64_t{y} * window->pitch + 4 * x, true);
      WINDOW_deselect();
      WINDOW_kill(window);
      ok = true;
    }
    if (pixels && pixels != shape) MEM_free(pixels);
  }
  MEM_free(block);
  return ok;
}

bool HasExtension(const std::string& name, const char* ext) {
  const size_t n = std::strlen(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ext[i]) return false;
  return true;
}

// The face sheet: one 5:6:5 shape "pic " of 54 x 64 at the area's corner.
std::vector<uint8_t> FaceSheet(const Picture& picture) {
  ByteWriter w;
  w.bytes("SHPI", 4);
  w.u32(0);  // total size, patched below
  w.u32(1);
  w.bytes("GIMX", 4);
  w.bytes("pic ", 4);
  w.u32(24);
  w.u8(0x78);
  w.zeros(3);
  w.i16(kFEFaceWidth);
  w.i16(kFEFaceHeight);
  w.zeros(8);  // centre and place
  for (int32_t y = 0; y < kFEFaceHeight; ++y) {
    const int64_t sy = int64_t{y} * picture.height / kFEFaceHeight;
    for (int32_t x = 0; x < kFEFaceWidth; ++x) {
      const int64_t sx = int64_t{x} * picture.width / kFEFaceWidth;
      const uint32_t c = picture.argb[static_cast<size_t>(sy * picture.width + sx)];
      w.u16(static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F)));
    }
  }
  w.patch_u32(4, static_cast<uint32_t>(w.size()));
  return w.buffer();
}

}  // namespace

bool FEFace_ConvertPicture(const char* source, const char* target, int32_t index) {
  if (!source || !target) return false;
  std::vector<uint8_t> file;
  if (!DataPath_LoadBytes(source, &file) || file.empty()) {
    KILN_WARNING("FEFace_ConvertPicture - cannot read the picture %s\n", source);
    return false;
  }
  Picture picture;
  std::string why;
  bool read = false;
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
    read = ReadBmp(file, &picture, &why);
  } else if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) {
    read = ReadJpeg(file, &picture, &why);
  } else if (HasExtension(source, ".tga")) {
    read = ReadTga(file, &picture, &why);
  } else if (HasExtension(source, ".fsh")) {
    read = ReadSheet(file, index, &picture, &why);
  } else {
    why = "not a picture this converter reads (BMP, JPEG, TGA, shape sheets)";
  }
  if (!read) {
    KILN_WARNING("FEFace_ConvertPicture - %s: %s\n", source, why.c_str());
    return false;
  }
  const std::vector<uint8_t> sheet = FaceSheet(picture);
  int32_t saved = 0;
  {
    KilnWarningScope optional;
    saved = DataPath_SaveFile(target, sheet.data(), static_cast<int64_t>(sheet.size()));
  }
  if (!saved) {
    KILN_WARNING("FEFace_ConvertPicture - cannot write the face sheet %s\n", target);
    return false;
  }
  return true;
}
