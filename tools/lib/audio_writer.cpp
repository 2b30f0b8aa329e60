// Writers of the game audio's files; see audio_writer.h.
#include "tools/lib/audio_writer.h"

#include <cstdio>

#include "kiln/cmn/bytes.h"

namespace tools {

bool spl_write(const std::string& path, const std::vector<int32_t>& values) {
  ByteWriter w;
  for (int32_t v : values) w.i32(v);
  const std::vector<uint8_t>& bytes = w.buffer();
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tools
