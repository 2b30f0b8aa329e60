// The font writer: the built-in font made again from its designs is the
// library's, fontgen writes it, and the sample data folder's font loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kiln/cmn/font.h"
#include "kiln/cmn/mem.h"
#include "tests/common/run_program.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/ffn_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(FfnWriter, TheBuiltinFontComesOutByteForByteAndFontgenWritesIt) {
  size_t size = 0;
  const uint8_t* library = FONT_builtindata(&size);
  const std::vector<uint8_t> written = ffn_builtin().Build();
  ASSERT_EQ(written.size(), size);
  EXPECT_EQ(std::memcmp(written.data(), library, size), 0);
  // The header of the built-in layout: table at 32, a 4-bit atlas 128 wide.
  EXPECT_EQ(std::memcmp(library, "FNTF", 4), 0);
  EXPECT_EQ(library[8] | library[9] << 8, 101);
  EXPECT_EQ(library[20], 32);
  const size_t atlas = library[28] | library[29] << 8;
  EXPECT_EQ(library[atlas], 0x7A);
  EXPECT_EQ(library[atlas + 4] | library[atlas + 5] << 8, 128);
  EXPECT_EQ(library[atlas + 6] | library[atlas + 7] << 8, 91);

  const fs::path dir = fs::temp_directory_path() / ("corvane_fontgen_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string out;
  ASSERT_EQ(testing_support::run_program("fontgen", dir.string(), &out), 0) << out;
  EXPECT_EQ(Slurp(dir / "builtin.ffn"), written);
  EXPECT_EQ(Slurp(dir / "tall.ffn").size(), ffn_samples()[7].bytes.size());
  EXPECT_EQ(Slurp(dir / "license.ffn"), written);
  EXPECT_EQ(Slurp(dir / "racedecal.ffn"), ffn_car_fonts()[1].bytes);
  fs::remove_all(dir);
}

TEST(FfnWriter, SampleDataFolderHasAFontThatLoads) {
  const fs::path dir = fs::temp_directory_path() / ("corvane_fontsample_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(tools::WriteSampleDataFolder(dir.string()));
  const std::vector<uint8_t> bytes = Slurp(dir / "fonts" / "sample.ffn");
  // The memory system is started here only when no earlier user of the
  // process did (the fonts another test keeps live in its pool), and taken
  // down only then.
  const bool started = MEM_poolname(0) == nullptr;
  if (started) MEM_initramsize(4u << 20);
  FontObject* f = FONT_create(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->glyphcount, 95);
  EXPECT_NE(FONT_findglyph(f, 'Z'), nullptr);
  FONT_destroy(f);
  // The cars' fonts: the race decal's digits at three times the size.
  const std::vector<uint8_t> decal = Slurp(dir / "cars" / "racedecal.ffn");
  f = FONT_create(decal.data(), static_cast<int64_t>(decal.size()));
  ASSERT_NE(f, nullptr);
  const uint8_t* seven = FONT_findglyph(f, '7');
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven[2], 15);
  EXPECT_EQ(seven[3], 21);
  EXPECT_EQ(static_cast<int8_t>(seven[8]), 24);
  EXPECT_EQ(f->capheight, 30);
  EXPECT_EQ(FONT_findglyph(f, 'A'), nullptr);
  FONT_destroy(f);
  EXPECT_TRUE(fs::exists(dir / "cars" / "license.ffn"));
  if (started) MEM_shutdown();
  fs::remove_all(dir);
}

}  // namespace
