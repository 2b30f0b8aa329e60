// The frontend font handle: a loaded ".ffn" font and the text font that
// draws it.  Fonts are loaded through the resource cache with FEFont_Load
// and FEFont_Free as its load and free functions.  Main thread only.
#pragma once

#include <cstdint>

class TextFont;

struct FEFont {
  void* data = nullptr;  // the ".ffn" file, a block of the loading pool
  int64_t size = 0;
  TextFont* font = nullptr;
};

// Unloads the shape sheets' textures, loads the font file into the pool
// (argument: a pool id, see FEHeap_Resolve) and makes its text font on the
// render context's texture manager, with default stage states.  Null,
// reported, when the file cannot be read or is not a font; nothing is left
// allocated then.
void* FEFont_Load(const char* name, int32_t pool);
// Deletes the text font, frees the font data and the record.
void FEFont_Free(void* font);
