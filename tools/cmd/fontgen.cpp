// fontgen <folder>: writes the built-in font as "builtin.ffn" (made again
// from its glyph designs through the font writer, the same bytes the
// library builds), the cars' licence and race-decal fonts ("license.ffn",
// "racedecal.ffn") and the sample fonts of the font writer, one
// "<name>.ffn" each.
//
// fontgen --typeface <ttf folder> <folder>: rasterises the DejaVu Sans
// faces found in <ttf folder> into the HUD's fonts ("hudfont1".."hudfont3",
// the names the layout templates give) at the sizes they are drawn at, and
// the large figures the sample art is drawn from ("hudnumerals").
// Only this step needs FreeType; a build without it has fontgen without
// the option, and the fonts it made are kept as generated data in
// tools/data/fonts (scripts/fonts.sh makes them again).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kiln/cmn/font.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/tool_help.h"

#ifdef CORVANE_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((path + ".tmp").c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  return ok && std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

#ifdef CORVANE_HAVE_FREETYPE

// A font the game draws with: its file name (without ".ffn"), the face
// file, the pixel height of the em square and its codes (all of 32..126
// when none are named).
struct TypefaceFont {
  const char* name;
  const char* face;
  int pixels;
  const char* codes;
};
// hudfont1: gauge labels and values, panel titles and buttons; hudfont2:
// names, table cells, tooltips and messages; hudfont3: the opponent
// list's and damage rows' figures.  hudnumerals: the large figures the
// sample data's countdown and medal pictures are drawn from
// (tools/lib/hud_gauge_writer.cpp); the game does not load it.
const TypefaceFont kTypefaceFonts[] = {
    {"hudfont1", "DejaVuSans-Bold.ttf", 12, nullptr},
    // Condensed: a racer's name in the opponent list has 55 pixels, which
    // the sample names ("Iron Hawk") fit only in the narrower face.
    {"hudfont2", "DejaVuSansCondensed.ttf", 11, nullptr},
    {"hudfont3", "DejaVuSans-Bold.ttf", 11, nullptr},
    {"hudnumerals", "DejaVuSans-Bold.ttf", 72, "0123456789"},
};
constexpr int kAtlasWidth = 256;

struct Bitmap {
  int code = 0, width = 0, height = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;  // 0..255, row by row
};

// Codes 32..126 (or those named) of the face at the size, as hinted anti-aliased bitmaps
// laid into a 4-bit atlas (coverage 0..15) with a pixel between glyphs.
bool Rasterise(FT_Library lib, const std::string& path, int pixels, const char* codes, FfnWriter* out) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "fontgen: cannot open the face %s\n", path.c_str());
    return false;
  }
  bool ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) == 0;
  std::vector<Bitmap> glyphs;
  int ascent = 0, below = 0;
  for (int code = 32; ok && code <= 126; ++code) {
    if (codes && !std::strchr(codes, code)) continue;
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
      ok = false;
      break;
    }
    const FT_GlyphSlot s = face->glyph;
    Bitmap b;
    b.code = code;
    b.width = static_cast<int>(s->bitmap.width);
    b.height = static_cast<int>(s->bitmap.rows);
    b.left = s->bitmap_left;
    b.top = s->bitmap_top;
    b.advance = static_cast<int>((s->advance.x + 32) >> 6);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) b.coverage.push_back(s->bitmap.buffer[y * s->bitmap.pitch + x]);
    if (b.height > 0) {
      ascent = std::max(ascent, b.top);
      below = std::max(below, b.height - b.top);
    }
    glyphs.push_back(std::move(b));
  }
  FT_Done_Face(face);
  if (!ok) {
    std::fprintf(stderr, "fontgen: cannot rasterise %s at %d pixels\n", path.c_str(), pixels);
    return false;
  }
  // Shelf packing in rows of the atlas width.
  std::vector<std::pair<int, int>> at;
  int x = 0, y = 0, row = 0;
  for (const Bitmap& b : glyphs) {
    if (x + b.width + 1 > kAtlasWidth) x = 0, y += row + 1, row = 0;
    at.emplace_back(x, y);
    x += b.width + 1;
    row = std::max(row, b.height);
  }
  out->Atlas4(kAtlasWidth, y + row + 1);
  out->cap = static_cast<int8_t>(ascent);
  out->descent = static_cast<int8_t>(below + 1);  // a pixel between lines
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Bitmap& b = glyphs[i];
    for (int gy = 0; gy < b.height; ++gy)
      for (int gx = 0; gx < b.width; ++gx)
        out->Plot(at[i].first + gx, at[i].second + gy,
                  (b.coverage[static_cast<size_t>(gy * b.width + gx)] * 15u + 127u) / 255u);
    out->Glyph(static_cast<uint16_t>(b.code), static_cast<uint8_t>(b.width), static_cast<uint8_t>(b.height),
               static_cast<uint16_t>(at[i].first), static_cast<uint16_t>(at[i].second),
               static_cast<int8_t>(b.advance), static_cast<int8_t>(b.left), static_cast<int8_t>(ascent - b.top));
  }
  return true;
}

int WriteTypefaceFonts(const std::string& faces, const std::string& dir) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    std::fprintf(stderr, "fontgen: FreeType did not start\n");
    return 1;
  }
  bool ok = true;
  for (const TypefaceFont& f : kTypefaceFonts) {
    FfnWriter w;
    if (!Rasterise(lib, faces + "/" + f.face, f.pixels, f.codes, &w)) {
      ok = false;
      continue;
    }
    const std::vector<uint8_t> bytes = w.Build();
    // The library must take what it wrote.
    FontObject* check = FONT_create(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (!check) {
      std::fprintf(stderr, "fontgen: the font library refuses %s\n", f.name);
      ok = false;
      continue;
    }
    FONT_destroy(check);
    if (!SaveBytes(dir + "/" + f.name + ".ffn", bytes)) {
      std::fprintf(stderr, "fontgen: could not write %s/%s.ffn\n", dir.c_str(), f.name);
      ok = false;
    }
  }
  FT_Done_FreeType(lib);
  if (ok) std::printf("typeface fonts written to %s\n", dir.c_str());
  return ok ? 0 : 1;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv,
                "usage: fontgen <folder>\nWrites builtin.ffn (the built-in font) and the sample fonts into "
                "<folder>.\n"
#ifdef CORVANE_HAVE_FREETYPE
                "usage: fontgen --typeface <ttf folder> <folder>\nRasterises DejaVu Sans from <ttf folder> into "
                "the HUD fonts hudfont1..hudfont3.ffn and hudnumerals.ffn in <folder>.\n"
#endif
                ))
    return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "fontgen", "usage: fontgen [--typeface <ttf folder>] <folder>\n",
                         {{"--typeface", true}}))
    return 2;
  Tool_InstallErrorPrinter("fontgen");
  if (argc == 4 && std::strcmp(argv[1], "--typeface") == 0) {
#ifdef CORVANE_HAVE_FREETYPE
    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    return WriteTypefaceFonts(argv[2], argv[3]);
#else
    std::fprintf(stderr, "fontgen: built without FreeType; --typeface is not available\n");
    return 2;
#endif
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: fontgen <folder>\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  const std::string dir = argv[1];
  const FfnWriter builtin = ffn_builtin();
  size_t size = 0;
  const uint8_t* library = FONT_builtindata(&size);
  const std::vector<uint8_t> bytes = builtin.Build();
  if (bytes.size() != size || std::memcmp(bytes.data(), library, size) != 0) {
    std::fprintf(stderr, "fontgen: the writer's built-in font differs from the library's\n");
    return 1;
  }
  bool ok = builtin.WriteFile(dir + "/builtin.ffn");
  std::vector<FfnSample> fonts = ffn_car_fonts();
  for (FfnSample& s : ffn_samples()) fonts.push_back(std::move(s));
  for (const FfnSample& s : fonts) ok = SaveBytes(dir + "/" + s.name + ".ffn", s.bytes) && ok;
  if (!ok) {
    std::fprintf(stderr, "fontgen: could not write into %s\n", argv[1]);
    return 1;
  }
  std::printf("fonts written to %s\n", argv[1]);
  return 0;
}
