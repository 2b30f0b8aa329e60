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

// The font table: the seven frontend fonts, loaded once per frontend run
// from the art folder ("<name>.ffn") through the resource cache into the
// frontend heap, and found by name.
constexpr int32_t kFEFontCount = 7;
// "univers7b", "univers8b", "univers11b", "univers17b", "universC11b",
// "universC11m", "universC12b", in this order.
const char* FEFonts_Name(int32_t index);
// Acquires the seven fonts; a font that cannot be loaded stays null (a
// warning).
void FEFonts_Load();
// The font of the first table name equal to name ignoring case; null for a
// name not in the table or a font that did not load.
FEFont* FEFonts_Find(const char* name);
// Releases the seven fonts.
void FEFonts_Release();
