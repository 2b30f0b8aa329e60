// Files of the source tree built into the tools library (cmake/embed.cmake):
// generated data the sample data writers copy out, so that making the
// sample data needs nothing beyond the build.
//
//   size_t n = 0;
//   const EmbeddedFile* f = tools_font_data(&n);   // tools/data/fonts/*.ffn
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EmbeddedFile {
  const char* name;  // the file name, without its folder
  const unsigned char* bytes;
  size_t size;
};

// The generated fonts of tools/data/fonts (DejaVu Sans, see LICENSE there).
const EmbeddedFile* tools_font_data(size_t* count);

// The bytes of the named embedded font; empty when there is none.
std::vector<uint8_t> EmbeddedFont(const std::string& name);
