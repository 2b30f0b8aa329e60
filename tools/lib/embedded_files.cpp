/*
 * Looks up an embedded font by its exact file name and returns a copy of the bytes.
 */
#include "tools/lib/embedded_files.h"

std::vector<uint8_t> EmbeddedFont(const std::string& name) {
  size_t n = 0;
  const EmbeddedFile* files = tools_font_data(&n);
  for (size_t i = 0; i < n; ++i)
    if (name == files[i].name) return std::vector<uint8_t>(files[i].bytes, files[i].bytes + files[i].size);
  return {};
}
