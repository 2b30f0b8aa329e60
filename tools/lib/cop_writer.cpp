/*
 * Serialises cop entries into one buffer and saves it. Entries vary in length and carry no size
 * field, so the type word alone tells a reader how far to step.
 */
#include "tools/lib/cop_writer.h"
#include "tools/lib/save_bytes.h"

#include <cstdio>

#include "kiln/cmn/bytes.h"

namespace tools {

std::vector<uint8_t> CopFileBytes(const std::vector<CopFileEntry>& entries, int32_t countOverride) {
  ByteWriter w;
  w.i32(countOverride >= 0 ? countOverride : static_cast<int32_t>(entries.size()));
  for (const CopFileEntry& e : entries) {
    w.i32(e.type);
    w.i32(e.node);
    switch (e.type) {
      case 3:
        w.i32(e.direction);
        for (float p : e.position) w.f32(p);
        for (float m : e.orientation) w.f32(m);
        w.f32(e.speedKmh);
        w.f32(e.releaseFactor);
        w.i32(e.driveToNode);
        break;
      case 5:
        // Type and node fill bytes 0 to 7; these twelve zero words fill 8 to 55. The record count
        // then sits at 56 and the records, five words each, start at 64.
        for (int i = 8; i < 56; i += 4) w.i32(0);
        w.i32(e.records);
        w.i32(0);  // the word a loader may use for its own bookkeeping
        for (int32_t r = 0; r < e.records * 5; ++r) w.i32(0);
        break;
      default:
        // Every type other than 3 and 5 takes this five-word form.
        w.i32(e.direction);
        w.i32(0);
        w.i32(e.moving);
        break;
    }
  }
  return w.buffer();
}

bool WriteCopFile(const std::string& path, const std::vector<CopFileEntry>& entries) {
  const std::vector<uint8_t> b = CopFileBytes(entries);
  return TOOLS_savebytes(path, b);
}

}  // namespace tools
