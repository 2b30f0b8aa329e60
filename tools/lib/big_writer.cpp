/*
 * Builds a BIG archive in memory in two stages. All positions are computed first, because the
 * directory comes before the data yet has to name each entry's offset; the bytes are then written
 * in the same order. Input that does not fit the format is refused before anything is written.
 */
#include "tools/lib/big_writer.h"

#include "kiln/cmn/bytes.h"

namespace tools {

std::vector<uint8_t> big_write(int kind, const std::vector<BigEntry>& entries) {
  if (kind != 1 && kind != 2) return {};
  // The fixed part of a directory record: an offset and a size of 3 bytes each, or 4 bytes each
  // for kind 2.
  const size_t fields = kind == 1 ? 6 : 8;
  size_t header = kind == 1 ? 6 : 16;
  for (const auto& e : entries) {
    if (e.name.find('\0') != std::string::npos) return {};
    header += fields + e.name.size() + 1;
  }
  std::vector<size_t> offsets;
  size_t end = header;
  for (const auto& e : entries) {
    end = (end + 3) & ~size_t{3};
    offsets.push_back(end);
    end += e.data.size();
  }
  // The stored header length leaves out the first 4 bytes, so the limit applies to header - 4.
  if (kind == 1 && (header - 4 > 0xFFFF || entries.size() > 0xFFFF || end > 0xFFFFFF)) return {};
  if (kind == 2 && end > 0xFFFFFFFFu) return {};

  ByteWriter w;
  if (kind == 1) {
    w.u8(0xC0);
    w.u8(0xFB);
    w.u16be(static_cast<uint16_t>(header - 4));
    w.u16be(static_cast<uint16_t>(entries.size()));
  } else {
    w.bytes("BIGF", 4);
    w.u32be(static_cast<uint32_t>(end));  // archive size; readers ignore it
    w.u32be(static_cast<uint32_t>(entries.size()));
    w.u32be(static_cast<uint32_t>(header));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (kind == 1) {
      w.u24be(static_cast<uint32_t>(offsets[i]));
      w.u24be(static_cast<uint32_t>(entries[i].data.size()));
    } else {
      w.u32be(static_cast<uint32_t>(offsets[i]));
      w.u32be(static_cast<uint32_t>(entries[i].data.size()));
    }
    w.cstr(entries[i].name);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Pads up to the offset promised in the directory. A kind 1 archive with one entry "a.txt" has
    // an 18-byte header, so 2 zeros precede its data at 20.
    w.zeros(offsets[i] - w.size());
    w.bytes(entries[i].data.data(), entries[i].data.size());
  }
  return std::move(w.buffer());
}

}  // namespace tools
