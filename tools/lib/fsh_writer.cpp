/*
 * Lays out shape banks in memory from a list of described shapes, and provides a sample bank and a
 * TGA encoder. Shapes and their attachment records are only collected at first; offsets and links
 * are worked out when the bank is built, which leaves the list unchanged. A built bank is a
 * 16-byte header, a directory of 8 bytes per entry, then the shapes, each followed by its chain of
 * records on 4-byte boundaries.
 */
#include "tools/lib/fsh_writer.h"
#include "tools/lib/save_bytes.h"

#include <cstdio>
#include <cstring>

#include "tools/lib/pack_writer.h"

namespace {

// Stores the low byte first; the buffer must already reach at + 4, as nothing grows here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Rounds up to a multiple of four: 25 becomes 28, and 28 stays 28.
size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Bytes of a pixel row, as the reader counts them.
size_t row_bytes(uint8_t type, int32_t width) {
  static const uint8_t bits[128] = {
      0, 4, 8, 15, 24, 32, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      15, 32, 24, 0, 24, 0, 0, 0, 0, 16, 32, 0, 32, 15, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      4, 8, 15, 24, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 1, 4, 8, 0, 32, 15, 24};
  // Bit 7 only marks a packed shape, so it is masked off before the lookup.
  const int b = bits[type & 0x7F];
  if ((type & 0x7F) == 0x7B) return static_cast<size_t>(width);
  // 15-bit pixels take up 16 bits, and a partial byte counts as a whole one: five 4-bit pixels are
  // 20 bits, so 3 bytes.
  return (static_cast<size_t>(width) * (b == 15 ? 16 : b) + 7) / 8;
}

}  // namespace

// The count is stored as given and not compared with the entries, so the caller must keep the two
// in step.
FshShape& FshShape::Clut(uint8_t clut_type, const std::vector<uint8_t>& entries, int16_t count) {
  FshRecord r;
  r.type = clut_type;
  r.body.assign(12, 0);  // width (count), height, hot spot, position
  r.body[0] = static_cast<uint8_t>(count);
  r.body[1] = static_cast<uint8_t>(count >> 8);
  r.body[2] = 1;
  r.body.insert(r.body.end(), entries.begin(), entries.end());
  attachments.push_back(std::move(r));
  return *this;
}

FshShape& FshShape::Text(const std::string& text) {
  FshRecord r;
  r.type = 0x6F;
  r.body.assign(4, 0);
  r.body.insert(r.body.end(), text.begin(), text.end());
  // The closing zero lets a reader take the label as a C string.
  r.body.push_back(0);
  attachments.push_back(std::move(r));
  return *this;
}

FshShape& FshShape::Bar(const std::vector<uint8_t>& data) {
  FshRecord r;
  r.type = 0x7C;
  r.body.assign(4, 0);
  r.body.insert(r.body.end(), data.begin(), data.end());
  attachments.push_back(std::move(r));
  return *this;
}

FshShape& FshWriter::Add(const std::string& name, uint8_t type, int16_t width, int16_t height,
                         std::vector<uint8_t> pixels) {
  FshShape s;
  s.name = name;
  s.type = type;
  s.width = width;
  s.height = height;
  s.data = std::move(pixels);
  shapes_.push_back(std::move(s));
  // The reference points into shapes_, so a later Add, AddPacked or Duplicate may invalidate it;
  // finish one shape before starting the next.
  return shapes_.back();
}

FshShape& FshWriter::AddPacked(const std::string& name, uint8_t type, int16_t width, int16_t height,
                               const std::vector<uint8_t>& pixels) {
  // Width and height still describe the unpacked image; only the data is replaced by the packed
  // block.
  FshShape& s = Add(name, static_cast<uint8_t>(type | 0x80), width, height, {});
  s.data = tools::pack_lz(pixels.data(), pixels.size());
  return s;
}

// index counts entries in the order they were added and must name one that has its own shape,
// because Build takes the offset recorded for that entry.
void FshWriter::Duplicate(const std::string& name, size_t index) {
  FshShape s;
  s.name = name;
  s.duplicate_of = static_cast<int32_t>(index);
  shapes_.push_back(std::move(s));
}

std::vector<uint8_t> FshWriter::Build() const {
  const size_t n = shapes_.size();
  std::vector<uint8_t> out(16 + 8 * n, 0);
  std::memcpy(out.data(), signature_.c_str(), signature_.size() < 4 ? signature_.size() : 4);
  put32(out, 8, static_cast<uint32_t>(n));
  std::vector<uint32_t> offsets(n, 0);
  for (size_t k = 0; k < n; ++k) {
    const FshShape& s = shapes_[k];
    // A duplicate has no body of its own; its directory entry is filled in by the second loop,
    // once all offsets are known.
    if (s.duplicate_of >= 0) continue;
    const size_t at = align4(out.size());
    out.resize(at + 16, 0);
    offsets[k] = static_cast<uint32_t>(at);
    out[at] = s.type;
    put16(out, at + 4, s.width);
    put16(out, at + 6, s.height);
    put16(out, at + 8, s.hotx);
    put16(out, at + 10, s.hoty);
    // Each coordinate keeps its low 12 bits, so negatives are stored in two's complement: posx 7
    // and posy -2 give 0x0FFE0007.
    put32(out, at + 12,
          (static_cast<uint32_t>(s.posx) & 0xFFF) | ((static_cast<uint32_t>(s.posy) & 0xFFF) << 16) |
              (s.posflags & 0xF000F000u));
    out.insert(out.end(), s.data.begin(), s.data.end());
    size_t prev = at;
    for (const FshRecord& r : s.attachments) {
      const size_t ra = align4(out.size());
      out.resize(ra + 4, 0);
      out[ra] = r.type;
      out.insert(out.end(), r.body.begin(), r.body.end());
      // The upper 24 bits of a type word hold the distance to the next record, and the last record
      // keeps 0 there, which ends the chain. A 3 x 3 8-bit shape takes 16 + 9 = 25 bytes, so its
      // first record is 28 bytes on and the word becomes 0x00001C7B.
      put32(out, prev, out[prev] | static_cast<uint32_t>(ra - prev) << 8);
      prev = ra;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    const FshShape& s = shapes_[k];
    const uint32_t off = s.duplicate_of >= 0 ? offsets[static_cast<size_t>(s.duplicate_of)] : offsets[k];
    for (size_t i = 0; i < 4; ++i) out[16 + 8 * k + i] = i < s.name.size() ? static_cast<uint8_t>(s.name[i]) : 0;
    put32(out, 20 + 8 * k, off);
  }
  out.resize(align4(out.size()), 0);
  return out;
}

bool FshWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Build();
  return TOOLS_savebytes(path, bytes);
}

uint32_t fsh_entry_offset(const std::vector<uint8_t>& bank, size_t k) {
  // The offset follows the 16-byte header and the entry's own 4-byte name. The limit tested is the
  // end of the buffer, not the entry count.
  const size_t at = 20 + 8 * k;
  if (at + 4 > bank.size()) return 0;
  return bank[at] | bank[at + 1] << 8 | bank[at + 2] << 16 | static_cast<uint32_t>(bank[at + 3]) << 24;
}

std::vector<uint8_t> fsh_sample_bank() {
  FshWriter w;
  auto pixels = [](uint8_t type, int32_t width, int32_t height) {
    std::vector<uint8_t> p(row_bytes(type, width) * static_cast<size_t>(height));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    return p;
  };
  const uint8_t types[] = {0x7A, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x42, 0x79};
  const char* names[] = {"p4", "p8", "1555", "565", "888", "8888", "4444", "555r", "p1"};
  // A width of 5 makes the 4-bit and 1-bit rows end in the middle of a byte. sizeof gives the
  // number of types because each is one byte, and names must stay in the same order.
  for (size_t i = 0; i < sizeof types; ++i) w.Add(names[i], types[i], 5, 3, pixels(types[i], 5, 3));
  struct C {
    uint8_t type;
    size_t entry;
  } cluts[] = {{0x22, 3}, {0x23, 2}, {0x24, 3}, {0x29, 2}, {0x2A, 4}, {0x2C, 4}, {0x2D, 2}, {0x2E, 4}};
  for (const C& c : cluts) {
    char name[8];
    std::snprintf(name, sizeof name, "c%02x", c.type);
    // The 8-bit pixels can hold any index, so 256 entries leave none without a colour.
    const int16_t count = 256;
    std::vector<uint8_t> e(c.entry * count);
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i * 7 + (c.type == 0x22 ? 0 : 1));
    if (c.type == 0x22)
      for (uint8_t& b : e) b &= 63;
    w.Add(name, 0x7B, 4, 4, pixels(0x7B, 4, 4)).Clut(c.type, e, count);
  }
  FshShape& tagged = w.Add("tag", 0x7B, 3, 3, pixels(0x7B, 3, 3));
  tagged.hotx = 1;
  tagged.hoty = 2;
  tagged.posx = 7;
  tagged.posy = -2;
  tagged.Text("tagged shape").Bar({1, 2, 3, 4});
  w.AddPacked("pack", 0x78, 8, 4, pixels(0x78, 8, 4)).Text("packed");
  // Index 0 is "p4", so the two entries named "p8" lead to different shapes, and a lookup by name
  // has to choose.
  w.Duplicate("p8", 0);  // a later entry of the same name
  return w.Build();
}

std::vector<uint8_t> fsh_tga_from_argb(const std::vector<uint32_t>& argb, int32_t width, int32_t height) {
  std::vector<uint8_t> out(18, 0);
  // Image type 2 is uncompressed true colour; width and height follow at 12 and 14, low byte
  // first.
  out[2] = 2;
  out[12] = static_cast<uint8_t>(width);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 32;
  out[17] = 0x28;  // top row first, 8 alpha bits
  // Low byte first turns an ARGB word into the blue, green, red, alpha order of TGA. The caller
  // must pass width * height words, as the count is not checked.
  for (uint32_t c : argb)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(c >> (8 * i)));
  return out;
}
