#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/cars/fe_partsmarket.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_usedcars.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/mad_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/sav_writer.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class KilnTool : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const Bytes& b) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Runs kilntool with the arguments; returns its exit status, output in *out.
  int run(const std::string& args, std::string* out) const {
    return testing_support::run_program("kilntool", args, out);
  }

  testing_support::TempDir tmp_{"kilntool"};
  fs::path dir_ = tmp_.path();
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST_F(KilnTool, ListsAndExtractsBothArchiveKinds) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    write("a.viv", tools::big_write(kind, {{"Track.crp", text("track data")},
                                           {"cars\\Car.fsh", text("car")}}));
    std::string out;
    ASSERT_EQ(run("list " + path("a.viv"), &out), 0) << out;
    EXPECT_NE(out.find("kind " + std::to_string(kind) + ", 2 entries"), std::string::npos) << out;
    EXPECT_NE(out.find("Track.crp"), std::string::npos);
    EXPECT_NE(out.find("cars\\Car.fsh"), std::string::npos);

    fs::remove_all(path("x"));
    fs::create_directory(path("x"));
    ASSERT_EQ(run("extract " + path("a.viv") + " " + path("x"), &out), 0) << out;
    EXPECT_EQ(read("x/Track.crp"), text("track data"));
    EXPECT_EQ(read("x/cars/Car.fsh"), text("car"));
    // One entry by name, in any case.
    fs::remove_all(path("y"));
    fs::create_directory(path("y"));
    ASSERT_EQ(run("extract " + path("a.viv") + " " + path("y") + " TRACK.CRP", &out), 0) << out;
    EXPECT_TRUE(fs::exists(path("y/TRACK.CRP")));
    EXPECT_FALSE(fs::exists(path("y/cars")));
  }
}

TEST_F(KilnTool, RefusesEntryNamesThatLeaveTheFolder) {
  write("evil.viv", tools::big_write(2, {{"../escaped.txt", text("x")}, {"/abs.txt", text("y")},
                                         {"ok.txt", text("z")}}));
  fs::create_directory(path("out"));
  std::string out;
  EXPECT_EQ(run("extract " + path("evil.viv") + " " + path("out"), &out), 1);
  EXPECT_NE(out.find("refusing entry name ../escaped.txt"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(path("escaped.txt")));
  EXPECT_EQ(read("out/ok.txt"), text("z"));
}

TEST_F(KilnTool, UnpacksEveryCodecAndCopiesPlainFiles) {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "lap " + std::to_string(i % 7) + " ";
  const Bytes data = text(s);
  std::vector<Bytes> packed = {tools::pack_lz(data.data(), data.size()),
                               tools::pack_huffman(data.data(), data.size(), 0x32),
                               tools::pack_pairs(data.data(), data.size())};
  std::string out;
  for (size_t i = 0; i < packed.size(); ++i) {
    SCOPED_TRACE(i);
    write("p.bin", packed[i]);
    ASSERT_EQ(run("unpack " + path("p.bin") + " " + path("u.bin"), &out), 0) << out;
    EXPECT_EQ(read("u.bin"), data);
  }
  write("plain.txt", data);
  ASSERT_EQ(run("unpack " + path("plain.txt") + " " + path("u2.bin"), &out), 0) << out;
  EXPECT_NE(out.find("not packed"), std::string::npos);
  EXPECT_EQ(read("u2.bin"), data);
  // A damaged file is refused with a message, and leaves no output.
  Bytes bad = packed[0];
  bad.resize(bad.size() / 2);
  write("bad.bin", bad);
  EXPECT_EQ(run("unpack " + path("bad.bin") + " " + path("u3.bin"), &out), 1);
  EXPECT_NE(out.find("PACK_decodelz"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(path("u3.bin")));
  EXPECT_EQ(run("nonsense", &out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos);
}

// Archives and their entries are read through the file system: an
// "archive|entry" name unpacks one entry straight from the archive.
TEST_F(KilnTool, ReadsArchiveEntriesThroughTheFileSystem) {
  const Bytes data = text("an entry packed inside an archive, an entry packed inside");
  write("data.viv", tools::big_write(2, {{"Inner.BIN", tools::pack_lz(data.data(), data.size())}}));
  std::string out;
  ASSERT_EQ(run("unpack '" + path("data.viv") + "|inner.bin' " + path("u.bin"), &out), 0) << out;
  EXPECT_EQ(read("u.bin"), data);
  EXPECT_EQ(run("unpack '" + path("data.viv") + "|none.bin' " + path("v.bin"), &out), 1);
  EXPECT_EQ(run("list " + path("missing.viv"), &out), 1);
  EXPECT_NE(out.find("cannot open"), std::string::npos) << out;
}

TEST_F(KilnTool, ListsShapeBanksAndExtractsOneAsTga) {
  FshWriter w;
  w.Add("red", 0x78, 2, 1, {0x00, 0xF8, 0x1F, 0x00}).Text("two pixels");
  w.AddPacked("pack", 0x7B, 4, 4, Bytes(16, 3));
  write("a.fsh", w.Build());
  std::string out;
  ASSERT_EQ(run("fsh " + path("a.fsh"), &out), 0) << out;
  EXPECT_NE(out.find("SHPI, 2 entries"), std::string::npos) << out;
  EXPECT_NE(out.find("red  type 0x78 2x1 16 bits label \"two pixels\""), std::string::npos) << out;
  EXPECT_NE(out.find("pack type 0xFB 4x4 8 bits packed"), std::string::npos) << out;
  ASSERT_EQ(run("fsh " + path("a.fsh") + " red " + path("red.tga"), &out), 0) << out;
  const Bytes tga = read("red.tga");
  ASSERT_EQ(tga.size(), 18u + 8);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[12], 2);
  EXPECT_EQ(tga[16], 32);
  const Bytes pixels(tga.begin() + 18, tga.end());
  EXPECT_EQ(pixels, (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF}));  // red, then blue
  EXPECT_NE(run("fsh " + path("a.fsh") + " none " + path("x.tga"), &out), 0);
  Bytes bad = w.Build();
  bad[8] = 200;  // a directory longer than the file
  write("bad.fsh", bad);
  EXPECT_NE(run("fsh " + path("bad.fsh"), &out), 0);
  EXPECT_NE(out.find("not a readable shape bank: directory of 200 entries"), std::string::npos) << out;
}

TEST_F(KilnTool, MadListsFramesAndWritesOneAsAnImage) {
  write("intro.mad", tools::MadSampleMovie());
  std::string out;
  ASSERT_EQ(run("mad " + path("intro.mad"), &out), 0) << out;
  EXPECT_NE(out.find("64 x 32, 66.000 ms a frame, 5 frames, 1 sound chunks, 0 skipped"), std::string::npos) << out;
  // Frame 4 is a flat key frame coded by block means: luma (80 + 64) / 2 = 72,
  // Cb 63, Cr 65: R = 145 + 2 x round(1.402 x 1.5) = 149,
  // G = 145 + 2 x round(0.172) + 2 x round(-1.071) = 143, B = 145 + 2 x round(-0.886) = 143.
  ASSERT_EQ(run("mad " + path("intro.mad") + " 4 " + path("f.tga"), &out), 0) << out;
  const Bytes tga = read("f.tga");
  ASSERT_EQ(tga.size(), 18u + 64 * 32 * 4);
  for (size_t px = 0; px < 64 * 32; px += 97) {
    ASSERT_EQ(tga[18 + px * 4], 143) << px;
    ASSERT_EQ(tga[18 + px * 4 + 1], 143) << px;
    ASSERT_EQ(tga[18 + px * 4 + 2], 149) << px;
  }
  EXPECT_NE(run("mad " + path("intro.mad") + " 5 " + path("g.tga"), &out), 0);
  Bytes cut = tools::MadSampleMovie();
  cut.resize(cut.size() - 3);
  write("cut.mad", cut);
  EXPECT_NE(run("mad " + path("cut.mad"), &out), 0);
}

namespace {

TEST_F(KilnTool, DescribesFontsAndDrawsTextAsTga) {
  write("lead.ffn", ffn_samples()[6].bytes);
  std::string out;
  ASSERT_EQ(run("ffn " + path("lead.ffn"), &out), 0) << out;
  EXPECT_NE(out.find("37 glyphs, flags 0x00020000, plain ramp, lead bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("atlas type 0x7A 128x45"), std::string::npos) << out;
  ASSERT_EQ(run("ffn builtin '|' " + path("bar.tga"), &out), 0) << out;
  const Bytes tga = read("bar.tga");
  ASSERT_GE(tga.size(), 18u);
  const int w = tga[12] | tga[13] << 8, h = tga[14] | tga[15] << 8;
  ASSERT_EQ(tga.size(), 18u + 4u * w * h);
  // '|' is one column seven rows tall: exactly seven white pixels.
  int white = 0;
  for (size_t i = 18; i + 3 < tga.size(); i += 4) white += tga[i] == 0xFF && tga[i + 1] == 0xFF && tga[i + 2] == 0xFF;
  EXPECT_EQ(white, 7);
  write("bad.ffn", ffn_damaged()[1].bytes);
  EXPECT_EQ(run("ffn " + path("bad.ffn"), &out), 1);
  EXPECT_NE(out.find("damaged font data: glyph table outside the data"), std::string::npos) << out;
  // An atlas too thin for the glyph reader is refused at load: no picture.
  Bytes thin = ffn_samples()[1].bytes;
  thin[thin[28] | thin[29] << 8] = 0x79;  // 1 bit a pixel
  write("thin.ffn", thin);
  EXPECT_EQ(run("ffn " + path("thin.ffn") + " A " + path("thin.tga"), &out), 1);
  EXPECT_NE(out.find("atlas has fewer than 4 bits a pixel"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(path("thin.tga")));
}

// A profile's sections with their offsets and payload sizes; a damaged
// profile lists the sections before the damage and fails, and so does one
// without every section the game writes.
TEST_F(KilnTool, SavListsAProfilesSections) {
  std::vector<tools::SavSection> sections = {{"Personalities", {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}},
                                             {"Missions", {}},
                                             {"accessor", {2, 0, 0, 0, 'x', 'y'}}};
  write("a.sav", tools::SavWriter_Bytes(sections));
  std::string out;
  ASSERT_EQ(run("sav " + path("a.sav"), &out), 1) << out;
  EXPECT_NE(out.find("lacks the section PartsMarket (7 missing)"), std::string::npos) << out;
  // Offsets: 0; 14 + 10 = 24; 24 + 9 = 33.
  for (const char* line : {"000000 Personalities  10 bytes", "000024 Missions       0 bytes",
                           "000033 accessor       6 bytes", "3 sections, 48 bytes"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  write("bad.sav", tools::SavWriter_Corrupt("parts count past the end"));
  EXPECT_EQ(run("sav " + path("bad.sav"), &out), 1);
  EXPECT_NE(out.find("000000 Missions"), std::string::npos) << out;
  EXPECT_NE(out.find("section PartsMarket is cut short"), std::string::npos) << out;
  EXPECT_EQ(out.find("Tournament"), std::string::npos) << out;
}

// The game refuses these profiles, and so does the tool, with the reason;
// a FIFO is refused at once instead of waiting for a writer.  The whole
// sample passes.
TEST_F(KilnTool, SavFailsOnProfilesTheGameRefuses) {
  ASSERT_EQ(mkfifo(path("fifo.sav").c_str(), 0600), 0);
  const struct {
    const char* file;
    Bytes bytes;
    int status;
    const char* message;
  } rows[] = {
      {"whole.sav", tools::SavWriter_Bytes(tools::SavWriter_SampleSections()), 0, "10 sections"},
      {"empty.sav", {}, 1, "the file is empty"},
      {"cut.sav", tools::SavWriter_Corrupt("last byte cut"), 1, "section accessor is cut short"},
      {"boundary.sav", tools::SavWriter_Corrupt("cut where the accessor section starts"), 1,
       "lacks the section accessor (1 missing)"},
      {"fifo.sav", {}, 1, "is not a regular file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    if (std::string(r.file) != "fifo.sav") write(r.file, r.bytes);
    std::string out;
    EXPECT_EQ(run("sav " + path(r.file), &out), r.status) << out;
    EXPECT_NE(out.find(r.message), std::string::npos) << out;
  }
}

// A profile as the game writes it: the save modules and the accessors every
// data area makes, in their start state.
Bytes GameProfile() {
  PartsMarket_Init();
  FESaveModules_Init();
  AccessorRegistry_Create();
  PlayerInfo_Init();
  FEDataAreaRegistry_CreateAll();
  UsedCarMarket_Init();
  Bytes bytes;
  EXPECT_TRUE(FEProfiles_Build(&bytes));
  UsedCarMarket_Free();
  FEDataAreaRegistry_DestroyAll();
  PlayerInfo_Free();
  AccessorRegistry_Destroy();
  FESaveModules_Free();
  PartsMarket_Shutdown();
  return bytes;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The sections' lengths are not the last word: a profile whose last
// accessor entry is cut, with the section's length lowered to match, reads
// as whole sections, but the game refuses it (the entry does not fit), and
// so does the tool; an entry under a name no accessor has is a warning in
// the game, and a failure here.  The game's own profile passes.
TEST_F(KilnTool, SavReadsTheProfileAsTheGameDoes) {
  const Bytes whole = GameProfile();
  std::vector<tools::SavSection> sections;
  std::string error;
  ASSERT_TRUE(tools::SavWriter_Sections(whole, &sections, &error)) << error;
  ASSERT_EQ(sections.back().name, "accessor");
  const size_t lengthAt = whole.size() - sections.back().payload.size();
  const std::string last = "zMergedList.Car";
  const size_t lastAt = std::string(whole.begin(), whole.end()).rfind(last + '\0');
  ASSERT_NE(lastAt, std::string::npos);
  ASSERT_GT(whole.size(), lastAt + last.size() + 2);  // its entry holds bytes to cut

  Bytes cut = whole;
  cut.pop_back();
  Put32(cut, lengthAt, uint32_t(sections.back().payload.size() - 4 - 1));
  Bytes stranger = whole;
  const std::string entry = std::string("No.Such.Accessor") + '\0';
  stranger.insert(stranger.end(), entry.begin(), entry.end());
  Put32(stranger, lengthAt, uint32_t(sections.back().payload.size() - 4 + entry.size()));
  const struct {
    const char* file;
    Bytes bytes;
    int status;
    const char* message;
  } rows[] = {
      {"game.sav", whole, 0, nullptr},
      {"cutentry.sav", cut, 1, "the entry of \"zMergedList.Car\""},
      {"stranger.sav", stranger, 1, "entries under names no accessor has were skipped"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    write(r.file, r.bytes);
    std::string out;
    EXPECT_EQ(run("sav " + path(r.file) + " " + dir_.string(), &out), r.status) << out;
    if (r.message) {
      EXPECT_NE(out.find(r.message), std::string::npos) << out;
    }
  }
}

}  // namespace
