// fontgen <folder>: writes the built-in font as "builtin.ffn" (made again
// from its glyph designs through the font writer, the same bytes the
// library builds), the cars' licence and race-decal fonts ("license.ffn",
// "racedecal.ffn") and the sample fonts of the font writer, one
// "<name>.ffn" each.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "kiln/cmn/font.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/tool_help.h"

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv,
                "usage: fontgen <folder>\nWrites builtin.ffn (the built-in font) and the sample fonts into "
                "<folder>.\n"))
    return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "fontgen", "usage: fontgen <folder>\n", {})) return 2;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fontgen <folder>\n");
    return 2;
  }
  Tool_InstallErrorPrinter("fontgen");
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
  for (const FfnSample& s : fonts) {
    FILE* f = std::fopen((dir + "/" + s.name + ".ffn.tmp").c_str(), "wb");
    ok = ok && f && std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) == s.bytes.size();
    if (f) std::fclose(f);
    ok = ok && std::rename((dir + "/" + s.name + ".ffn.tmp").c_str(), (dir + "/" + s.name + ".ffn").c_str()) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "fontgen: could not write into %s\n", argv[1]);
    return 1;
  }
  std::printf("fonts written to %s\n", argv[1]);
  return 0;
}
