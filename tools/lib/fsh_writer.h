// Writer of ".fsh" shape banks (reader: kiln/cmn/shape.h).
//
//   FshWriter w;                                   // signature "SHPI"
//   FshShape& s = w.Add("logo", 0x7B, 4, 2, pixels);  // 8-bit, 4 x 2
//   s.hotx = 2; s.posx = 10; s.posy = -3;
//   s.Clut(0x2A, argb_words_as_bytes, 256);        // palette record
//   s.Text("logo image");                          // 'o' label
//   s.Bar({1, 2, 3});                              // '|' data
//   w.AddPacked("pack", 0x78, 8, 8, pixels);       // pixels as a packed block
//   w.Duplicate("copy", 0);                        // a second entry, same shape
//   w.WriteFile(dir + "/art.fsh");
//
// Pixel bytes are given as the rows the type needs (SHAPE_typerowbytes x
// height).  Palette entries are given as their raw bytes in the record's
// format.  The damage helpers corrupt a built bank for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FshRecord {
  uint8_t type = 0;
  std::vector<uint8_t> body;  // the bytes after the 4-byte type word
};

struct FshShape {
  std::string name;  // first four characters are written
  uint8_t type = 0;
  int16_t width = 0, height = 0, hotx = 0, hoty = 0;
  int32_t posx = 0, posy = 0;
  uint32_t posflags = 0;      // bits 12-15 and 28-31 of the position word
  std::vector<uint8_t> data;  // pixels, or the packed block
  std::vector<FshRecord> attachments;
  int32_t duplicate_of = -1;  // >= 0: this entry points at that shape

  // Palette record: type 0x22..0x2E, `count` entries of raw bytes.
  FshShape& Clut(uint8_t clut_type, const std::vector<uint8_t>& entries, int16_t count);
  FshShape& Text(const std::string& text);
  FshShape& Bar(const std::vector<uint8_t>& data);
};

class FshWriter {
 public:
  explicit FshWriter(const char* signature = "SHPI") : signature_(signature) {}
  FshShape& Add(const std::string& name, uint8_t type, int16_t width, int16_t height,
                std::vector<uint8_t> pixels);
  // The pixels are written as a packed block (LZ) and the type gets bit 7.
  FshShape& AddPacked(const std::string& name, uint8_t type, int16_t width, int16_t height,
                      const std::vector<uint8_t>& pixels);
  // A directory entry that points at shape `index`.
  void Duplicate(const std::string& name, size_t index);
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;

 private:
  std::string signature_;
  std::vector<FshShape> shapes_;
};

// Offset of entry k's shape in a built bank.
uint32_t fsh_entry_offset(const std::vector<uint8_t>& bank, size_t k);

// A bank with one shape of every pixel type and every palette record type,
// an attachment of each kind, a packed shape and a duplicate name: the
// sample file and the fuzz seed.
std::vector<uint8_t> fsh_sample_bank();

// Writes a shape window's pixels as an uncompressed TGA from 32-bit ARGB
// words (kilntool's extraction).
std::vector<uint8_t> fsh_tga_from_argb(const std::vector<uint32_t>& argb, int32_t width, int32_t height);
