/*
 * Turns slice and value pairs into key files: a version word, a count word, then the pairs in the
 * order given, unsorted.
 */
#include "tools/lib/key_writer.h"

#include "kiln/cmn/bytes.h"
#include "tools/lib/crp_writer.h"

namespace tools {

std::vector<uint8_t> KeyWriter_Build(const std::vector<RenderKeyPair>& pairs, uint32_t version) {
  ByteWriter w;
  w.u32(version);
  w.u32(static_cast<uint32_t>(pairs.size()));
  for (const RenderKeyPair& p : pairs) {
    w.i32(p.slice);
    w.f32(p.value);
  }
  return w.buffer();
}

bool KeyWriter_WriteTrack(const std::string& folder, const std::string& track,
                          const std::vector<RenderKeyPair>& forward,
                          const std::vector<RenderKeyPair>& backwards) {
  // The && stops at the first failure: if the forward file can't be saved, the backwards one is
  // not tried.
  return TOOLS_savebytes(folder + "/" + track + "_forward.key", KeyWriter_Build(forward)) &&
         TOOLS_savebytes(folder + "/" + track + "_backwards.key", KeyWriter_Build(backwards));
}

std::vector<RenderKeyPair> KeyWriter_SamplePairs() {
  return {{0, 650.0f}, {40, 420.0f}, {80, 300.0f}, {120, 520.0f}, {100000, 650.0f}};
}

}  // namespace tools
